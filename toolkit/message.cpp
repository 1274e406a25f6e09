#include "toolkit/message.h"

#include <QApplication>
#include <QMessageBox>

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
    QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(), text, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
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
