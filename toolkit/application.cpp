#include "toolkit/application.h"

#include <QFont>
#include <QLibraryInfo>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPointer>
#include <QSemaphore>
#include <QThreadPool>
#include <QTranslator>
#include <malloc.h>
#include <memory>
#include <utility>

#include "engine/open_files.h"
#include "toolkit/form_base.h"
#include "toolkit/handler_guard.h"
#include "toolkit/locale_service.h"
#include "toolkit/mask_edit.h"

namespace toolkit {

namespace {

QObject *g_keyEventReceiver = nullptr;

QPointer<FormBase> &mainFormPointer()
{
    static QPointer<FormBase> form;
    return form;
}

// The widget that a press on `target` would give the focus to: the first enabled widget up
// its parent chain that takes the focus by click, within its window; nullptr when none does.
QWidget *clickFocusTarget(QWidget *target)
{
    for (QWidget *w = target; w; w = w->parentWidget()) {
        if (w->isEnabled() && (w->focusPolicy() & Qt::ClickFocus))
            return w->focusProxy() ? w->focusProxy() : w;
        if (w->isWindow())
            break;
    }
    return nullptr;
}

bool isSameOrInside(const QWidget *widget, const QWidget *container)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (w == container)
            return true;
    }
    return false;
}

// The masked edit that has the focus of `target`'s window: the application's focus widget, or,
// while no window is active (a message box has just closed and the window system has not yet
// given the activation back), the widget the window's focus returns to.
MaskEdit *focusedMaskEdit(QWidget *target)
{
    if (QWidget *focus = QApplication::focusWidget())
        return qobject_cast<MaskEdit *>(focus);
    return QApplication::activeWindow() ? nullptr
                                        : qobject_cast<MaskEdit *>(target->window()->focusWidget());
}

// A press that would take the focus from a masked edit that cannot be left (its text changed
// and is incomplete) is refused: the focus stays, the press never reaches its widget. That
// edit, or nullptr when the press may go on.
MaskEdit *refusesPress(QObject *receiver, QEvent *event)
{
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonDblClick)
        return nullptr;
    auto *target = qobject_cast<QWidget *>(receiver);
    MaskEdit *edit = target ? focusedMaskEdit(target) : nullptr;
    if (!edit || edit->canLeave() || target->window() != edit->window() || !edit->isVisible())
        return nullptr;
    if (isSameOrInside(target, edit))
        return nullptr;
    QWidget *takesFocus = clickFocusTarget(target);
    return takesFocus && takesFocus != edit ? edit : nullptr;
}

// The platform's menu and context-menu keys, which Qt leaves to the window system: F10 puts
// the window's menu bar in its keyboard mode (the first menu marked, as the Alt key does),
// and again leaves it; Shift+F10 asks the focused control for its context menu, as the menu
// key does (at the current cell or the caret). True when the key was taken.
bool platformMenuKey(QObject *receiver, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    if (key->key() != Qt::Key_F10 || key->isAutoRepeat())
        return false;
    auto *widget = qobject_cast<QWidget *>(receiver);
    if (!widget || !widget->isEnabled())
        return false;
    if (modifiers == Qt::ShiftModifier) {
        const QPoint at = widget->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
        QContextMenuEvent request(QContextMenuEvent::Keyboard, at, widget->mapToGlobal(at),
                                  key->modifiers());
        QCoreApplication::sendEvent(widget, &request);
        return true;
    }
    if (modifiers != Qt::NoModifier || QApplication::activePopupWidget())
        return false;
    auto *window = qobject_cast<QMainWindow *>(widget->window());
    auto *bar = window ? qobject_cast<MenuBar *>(window->menuWidget()) : nullptr;
    if (!bar || !bar->isVisible() || !bar->isEnabled() || bar->actions().isEmpty())
        return false;
    bar->toggleKeyboardMode();
    return true;
}

}  // namespace

Application::Application(int &argc, char **argv) : QApplication(argc, argv)
{
    locale::installRussianFallback();
    // Qt's own texts (standard buttons, input errors) in Russian.
    auto *translator = new QTranslator(this);
    if (translator->load(QStringLiteral("qtbase_ru"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        installTranslator(translator);
    // Without it "MS Sans Serif" falls back to a face about a sixth wider.
    QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"));
    // The program ends by terminate() or the main window's close, never because every window
    // happens to be hidden for a moment.
    setQuitOnLastWindowClosed(false);
    setUpThreadsForLowMemory();
}

void Application::setUpThreadsForLowMemory()
{
#if defined(__GLIBC__)
    // The program's own work runs in one thread; Qt's helper threads share its heap. With
    // a heap of their own each would take 64 MB of address space, or not, by the timing of its
    // first allocation, and a process under a limit would then run out of memory by chance.
    mallopt(M_ARENA_MAX, 1);
#endif
    // Qt's raster painting hands the parts of a large fill to the global thread pool and waits
    // for them; a pool thread that cannot be started (the address space taken by a large
    // listing) would leave the painting waiting for ever. So all of the pool's threads are
    // started here, with small stacks, and never let go; later fills only queue to them.
    QThreadPool *pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    pool->setStackSize(256 * 1024);
    pool->setExpiryTimeout(-1);
    // Shared with the tasks, which may still be leaving acquire() when this returns.
    const auto started = std::make_shared<QSemaphore>();
    const auto release = std::make_shared<QSemaphore>();
    for (int i = 0; i < threads; ++i)
        pool->start([started, release] {
            started->release();
            release->acquire();  // each task holds its thread until all of them run
        });
    // A thread the system refuses never runs its task: the start-up goes on with the threads
    // it has.
    started->tryAcquire(threads, 1000);
    release->release(threads);
}

Application::~Application()
{
    // Held deletions are asked for again before the delivery that held them returns; one still
    // held here has no loop left to run it.
    for (const QPointer<QObject> &object : std::exchange(m_heldDeletions, {}))
        delete object.data();
}

FormBase *Application::mainForm()
{
    return mainFormPointer().data();
}

void Application::forgetForms()
{
    mainFormPointer() = nullptr;
}

int Application::run()
{
    if (FormBase *form = mainForm())
        form->showModeless();
    return exec();
}

void Application::terminate()
{
    QCoreApplication::quit();
}

QObject *Application::keyEventReceiver()
{
    return g_keyEventReceiver;
}

bool Application::notify(QObject *receiver, QEvent *event)
{
    // A deletion that comes while another event is being delivered waits for that delivery.
    if (event->type() == QEvent::DeferredDelete && m_deliveryDepth > 0) {
        m_heldDeletions.emplace_back(receiver);
        return true;
    }
    // An event delivered while a handler runs comes from a nested loop (a message box, a modal
    // window) or a repaint: other programs may have written meanwhile, so files are looked at
    // afresh after it.
    engine::DiskLook::renew();
    ++m_deliveryDepth;
    const bool result = deliver(receiver, event);
    engine::DiskLook::renew();
    if (--m_deliveryDepth == 0 && !m_heldDeletions.empty())
        releaseHeldDeletions();
    return result;
}

void Application::releaseHeldDeletions()
{
    // Asked for again, they run in the loop's next pass, with no delivery on the stack.
    for (const QPointer<QObject> &object : std::exchange(m_heldDeletions, {})) {
        if (object)
            object->deleteLater();
    }
}

bool Application::deliver(QObject *receiver, QEvent *event)
{
    const bool isKey = event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease;
    QObject *const outerReceiver = g_keyEventReceiver;
    if (isKey)
        g_keyEventReceiver = receiver;
    struct Restore {
        bool isKey;
        QObject *outer;
        ~Restore()
        {
            if (isKey)
                g_keyEventReceiver = outer;
        }
    } restore{isKey, outerReceiver};
    try {
        if (MaskEdit *edit = refusesPress(receiver, event)) {
            edit->refuseLeaving();
            return true;
        }
        if (platformMenuKey(receiver, event))
            return true;
        return QApplication::notify(receiver, event);
    } catch (const std::bad_alloc &) {
        engine::closeUnusedFiles();
        reportError(qobject_cast<QWidget *>(receiver), std::runtime_error(outOfMemoryText()));
    } catch (const std::exception &error) {
        reportError(qobject_cast<QWidget *>(receiver), error);
    } catch (...) {
        reportError(qobject_cast<QWidget *>(receiver), std::runtime_error("Непредвиденная ошибка"));
    }
    return false;
}

void Application::registerForm(FormBase *form)
{
    // The first window of a set is the main window; once it is gone the next set starts anew.
    if (!mainFormPointer())
        mainFormPointer() = form;
}

}  // namespace toolkit
