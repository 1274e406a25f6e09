#include "toolkit/message.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>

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

}  // namespace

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
        QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(), text,
                        QMessageBox::Ok, over);
        box.setWindowModality(Qt::ApplicationModal);
        box.exec();
    }
    // The window the box was shown over is active again, and its focus comes back to the
    // control that had it (not every window system does it by itself). The activation arrives
    // once the handler that showed the box has returned to the loop.
    lastOver = over;
    if (over && over->isVisible() && QApplication::activeWindow() != over)
        over->activateWindow();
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
