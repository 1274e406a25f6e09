#include "toolkit/message.h"

#include <QApplication>
#include <QCursor>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>

#include "toolkit/form_base.h"

namespace toolkit {

namespace {

MessageHook &messageHook()
{
    static MessageHook hook;
    return hook;
}

ModalHook &modalHook()
{
    static ModalHook hook;
    return hook;
}

QString &messageTitle()
{
    static QString title;
    return title;
}

}  // namespace

void setMessageTitle(const QString &title)
{
    messageTitle() = title;
}

void showMessage(const QString &text)
{
    if (const MessageHook hook = messageHook()) {  // a copy: the hook may replace itself
        hook(text);
        return;
    }
    // The program's messages have no icon and one OK button; the title is the program's name.
    // A box shown right after another one, before the window it was shown over is active
    // again, belongs to that window too.
    static QPointer<QWidget> lastOver;
    QPointer<QWidget> over = QApplication::activeWindow();
    if (!over)
        over = lastOver;
    {
        // The box belongs to no window: the window manager hides a window's own dialogs with
        // it, and a box hidden with a minimised window would block every other window of the
        // program out of sight. It is placed over the window it is shown for instead.
        const QString title =
            messageTitle().isEmpty() ? QApplication::applicationName() : messageTitle();
        QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok);
        box.setWindowModality(Qt::ApplicationModal);
        if (over && over->isVisible()) {
            box.adjustSize();
            const QRect around = over->frameGeometry();
            const QMargins frame(over->geometry().left() - around.left(),
                                 over->geometry().top() - around.top(),
                                 around.right() - over->geometry().right(),
                                 around.bottom() - over->geometry().bottom());
            const QSize outer = box.size().grownBy(frame);
            box.move(keptOnScreen(QPoint(around.x() + (around.width() - outer.width()) / 2,
                                         around.y() + (around.height() - outer.height()) / 2),
                                  outer, around.center()));
        }
        // The program's wait cursor is not the box's: the user is to answer it.
        const CursorForTheUser normal;
        box.exec();
    }
    // The window the box was shown over is active again, and its focus comes back to the
    // control that had it (not every window system does it by itself). The activation arrives
    // once the handler that showed the box has returned to the loop. A minimised window stays
    // as the user left it.
    lastOver = over;
    if (over && over->isVisible() && !over->isMinimized() && QApplication::activeWindow() != over)
        over->activateWindow();
}

WaitCursor::WaitCursor()
{
    if (!qGuiApp)
        return;
    const QCursor *shown = QGuiApplication::overrideCursor();
    if (shown && shown->shape() == Qt::WaitCursor)
        return;  // a handler run by another one: the cursor says so already
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    m_set = true;
}

WaitCursor::~WaitCursor()
{
    if (m_set && qGuiApp)
        QGuiApplication::restoreOverrideCursor();
}

CursorForTheUser::CursorForTheUser()
{
    if (!qGuiApp || !QGuiApplication::overrideCursor())
        return;
    QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
    m_set = true;
}

CursorForTheUser::~CursorForTheUser()
{
    if (m_set && qGuiApp)
        QGuiApplication::restoreOverrideCursor();
}

void setMessageHook(MessageHook hook)
{
    messageHook() = std::move(hook);
}

void reportError(QWidget *, const std::exception &error)
{
    showMessage(QString::fromUtf8(error.what()));
}

void setModalHook(ModalHook hook)
{
    modalHook() = std::move(hook);
}

void runModalHook(FormBase &window)
{
    if (const ModalHook hook = modalHook())
        hook(window);
}

}  // namespace toolkit
