#include "toolkit/form_base.h"

#include <algorithm>

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMenuBar>
#include <QMoveEvent>
#include <QResizeEvent>
#include <QScreen>
#include <QTimer>

#include "toolkit/application.h"
#include "toolkit/handler_guard.h"
#include "toolkit/message.h"

namespace toolkit {

namespace {
// What the window manager's frame adds around the window on each side; none while the window
// has no frame (not shown yet, or no window manager).
QMargins frameMargins(const QWidget &window)
{
    const QRect frame = window.frameGeometry();
    const QRect inner = window.geometry();
    return QMargins(inner.left() - frame.left(), inner.top() - frame.top(),
                    frame.right() - inner.right(), frame.bottom() - inner.bottom());
}

bool canTakeFocus(const QWidget &window, const QWidget &control)
{
    return control.isEnabled() && control.isVisibleTo(&window) &&
           (control.focusPolicy() & Qt::TabFocus) != 0;
}
}  // namespace

QPoint keptOnScreen(QPoint frameTopLeft, QSize outer, QPoint near)
{
    // The screen's area without the window manager's panels.
    QScreen *screen = QGuiApplication::screenAt(near);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return frameTopLeft;
    const QRect area = screen->availableGeometry();
    const int x =
        std::max(area.left(), std::min(frameTopLeft.x(), area.right() + 1 - outer.width()));
    const int y =
        std::max(area.top(), std::min(frameTopLeft.y(), area.bottom() + 1 - outer.height()));
    return QPoint(x, y);
}

void MenuBar::toggleKeyboardMode()
{
    // An Alt pressed and let go by itself, as the menu bar watches for it in its window. (The
    // event of a modifier key reports that modifier as held: Qt turns its bit over.)
    QWidget *window = parentWidget() ? parentWidget() : this;
    QKeyEvent altDown(QEvent::ShortcutOverride, Qt::Key_Alt, Qt::NoModifier);
    eventFilter(window, &altDown);
    QKeyEvent altUp(QEvent::KeyRelease, Qt::Key_Alt, Qt::NoModifier);
    eventFilter(window, &altUp);
}

FormBase::FormBase(QWidget *parent) : QMainWindow(parent)
{
    m_client = new QWidget(this);
    setCentralWidget(m_client);
    // The anchors follow the client area itself, which the window's layout sizes after the
    // window's own resize event.
    m_client->installEventFilter(this);
}

void FormBase::setClientSize(int width, int height)
{
    m_clientSize = QSize(width, height);
    if (!m_lastClient.isValid())
        m_lastClient = m_clientSize;
    fitToClientSize();
}

void FormBase::fitToClientSize()
{
    if (!m_clientSize.isValid())
        return;
    int menuHeight = 0;
    if (QWidget *menu = menuWidget(); menu && !menu->isHidden()) {
        // MenuBar's height, for a plain QMenuBar too.
        menu->setFixedHeight(MenuBar::kHeight);
        menuHeight = MenuBar::kHeight;
    }
    resize(m_clientSize.width(), m_clientSize.height() + menuHeight);
}

void FormBase::setBackground(const QColor &color)
{
    QPalette palette = m_client->palette();
    palette.setColor(QPalette::Window, color);
    m_client->setPalette(palette);
    m_client->setAutoFillBackground(true);
}

void FormBase::setPlacement(Placement placement, QPoint designPosition)
{
    m_placement = placement;
    m_designPosition = designPosition;
}

void FormBase::anchor(QWidget *control, int anchors)
{
    const QSize base = m_lastClient.isValid() ? m_lastClient : m_client->size();
    const Anchored entry{control, anchors, control->geometry(), base, control->geometry()};
    for (Anchored &a : m_anchored) {
        if (a.control == control) {
            a = entry;
            return;
        }
    }
    m_anchored.push_back(entry);
}

void FormBase::setTabOrder(std::initializer_list<QWidget *> controls)
{
    m_tabOrder.assign(controls.begin(), controls.end());
    for (std::size_t i = 1; i < m_tabOrder.size(); ++i)
        QWidget::setTabOrder(m_tabOrder[i - 1], m_tabOrder[i]);
}

void FormBase::startFocus()
{
    // Shown again, the window keeps the control it was left on, as the platform's windows do.
    QWidget *kept = focusWidget();
    if (m_shownBefore && kept && kept != this && canTakeFocus(*this, *kept))
        return;
    QWidget *first = nullptr;
    for (const QPointer<QWidget> &control : m_tabOrder) {
        if (control && canTakeFocus(*this, *control)) {
            first = control;
            break;
        }
    }
    if (!first && m_tabOrder.empty()) {
        for (QWidget *w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
            if (isAncestorOf(w) && !w->focusProxy() && canTakeFocus(*this, *w)) {
                first = w;
                break;
            }
        }
    }
    // The window's focus child: it gets the focus when the window is activated.
    if (first)
        first->setFocus(Qt::TabFocusReason);
}

QMargins FormBase::frameGuess() const
{
    // Before its own frame is known, a window gets the frame the window manager gave the
    // main window: every window of the program is of the same kind to it.
    QMargins frame = frameMargins(*this);
    if (frame.isNull()) {
        if (FormBase *main = Application::mainForm(); main && main != this && main->isVisible())
            frame = frameMargins(*main);
    }
    return frame;
}

void FormBase::applyAnchors()
{
    const QSize now = m_client->size();
    const QSize before = m_lastClient.isValid() ? m_lastClient : now;
    for (Anchored &a : m_anchored) {
        if (!a.control)
            continue;
        if (a.control->geometry() != a.applied) {  // moved by the program: its new place counts
            a.design = a.control->geometry();
            a.clientAtDesign = before;
        }
        const int dx = now.width() - a.clientAtDesign.width();
        const int dy = now.height() - a.clientAtDesign.height();
        QRect r = a.design;
        if (a.anchors & AnchorRight) {
            if (a.anchors & AnchorLeft)
                r.setWidth(std::max(0, r.width() + dx));
            else
                r.moveLeft(r.left() + dx);
        }
        if (a.anchors & AnchorBottom) {
            if (a.anchors & AnchorTop)
                r.setHeight(std::max(0, r.height() + dy));
            else
                r.moveTop(r.top() + dy);
        }
        if (a.control->geometry() != r)
            a.control->setGeometry(r);
        a.applied = a.control->geometry();
    }
    m_lastClient = now;
}

void FormBase::place()
{
    // The first show sizes the window around its client area (its menu may have come after
    // setClientSize); later shows keep the size the user gave it.
    if (!m_shownBefore) {
        fitToClientSize();
        m_shownBefore = true;
    }
    m_frameMayCome = false;
    QRect around;
    switch (m_placement) {
    case Placement::DesignPosition:
        // The position is that of the frame, whatever its size, as long as the screen has
        // room for the window there.
        move(keptOnScreen(m_designPosition, size().grownBy(frameGuess()), m_designPosition));
        return;
    case Placement::MainFormCenter:
        if (FormBase *main = Application::mainForm(); main && main != this) {
            around = main->frameGeometry();
            break;
        }
        [[fallthrough]];
    case Placement::DesktopCenter:
        if (QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen())
            around = screen->availableGeometry();
        break;
    }
    if (!around.isValid())
        return;
    // The outer frame is centred; move() places the frame's top left corner.
    const QMargins frame = frameGuess();
    const QSize outer = size().grownBy(frame);
    move(keptOnScreen(QPoint(around.x() + (around.width() - outer.width()) / 2,
                             around.y() + (around.height() - outer.height()) / 2),
                      outer, around.center()));
    m_placedWithFrame = frame;
    m_frameMayCome = true;
}


void FormBase::moveEvent(QMoveEvent *event)
{
    QMainWindow::moveEvent(event);
    // The window manager's frame comes after the window is shown; if it is not the one the
    // placement counted with, the window is centred again, once.
    if (!m_frameMayCome || !isVisible())
        return;
    const QMargins frame = frameMargins(*this);
    if (frame.isNull())
        return;
    m_frameMayCome = false;
    if (frame != m_placedWithFrame) {
        place();
        m_frameMayCome = false;
    }
}

void FormBase::showModal()
{
    if (m_modalLoop)
        return;  // already shown modally: its loop runs further down the stack
    QPointer<QWidget> previous = QApplication::activeWindow();
    // Qt takes a change of modality only from a hidden window.
    if (isVisible())
        hide();
    startFocus();
    place();
    setWindowModality(Qt::ApplicationModal);
    show();
    place();  // again with the frame known
    raise();
    activateWindow();

    QEventLoop loop;
    m_modalLoop = &loop;
    QPointer<FormBase> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self && self->isModalShown())
            guarded(self, [&] { runModalHook(*self); });
    });
    {
        const CursorForTheUser normal;  // over a window the user works in
        loop.exec(QEventLoop::DialogExec);
    }
    if (!self)
        return;
    m_modalLoop = nullptr;
    if (isVisible())
        hide();
    setWindowModality(Qt::NonModal);
    if (previous && previous->isVisible() && previous != this)
        previous->activateWindow();
}

void FormBase::showModeless()
{
    if (!isVisible()) {
        startFocus();
        place();
        show();
        place();  // again with the frame known
    }
    raise();
    activateWindow();
}

void FormBase::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
}

bool FormBase::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_client && event->type() == QEvent::Resize) {
        applyAnchors();
        emit resized();
    }
    return QMainWindow::eventFilter(watched, event);
}

void FormBase::closeEvent(QCloseEvent *event)
{
    emit closing();
    event->accept();
    if (Application::mainForm() == this) {
        QCoreApplication::quit();
        return;
    }
    if (m_modalLoop)
        m_modalLoop->quit();
}

void FormBase::hideEvent(QHideEvent *event)
{
    QMainWindow::hideEvent(event);
    m_frameMayCome = false;
    // Hidden by the program (not minimised): a modal showing ends with it.
    if (!event->spontaneous() && m_modalLoop)
        m_modalLoop->quit();
}

void FormBase::keyPressEvent(QKeyEvent *event)
{
    // Escape closes no window by itself; the key goes where QMainWindow sends it.
    QMainWindow::keyPressEvent(event);
}

}  // namespace toolkit
