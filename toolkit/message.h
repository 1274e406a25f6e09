#pragma once
#include <QString>
#include <exception>
#include <functional>

class QWidget;

namespace toolkit {

class FormBase;

// Shows one of the program's messages: a modal box with the text and an OK button, no icon.
// The call returns when the box is closed. With a hook installed the hook gets the text instead
// and nothing is shown (tests read every message this way).
void showMessage(const QString &text);
using MessageHook = std::function<void(const QString &text)>;
void setMessageHook(MessageHook hook);  // an empty hook restores the real boxes

// The general error reporting: the error's message through showMessage().
void reportError(QWidget *owner, const std::exception &error);

// Called once a window has been shown modally, inside its modal loop (from a zero timer), so a
// test can act in it and close it. An empty hook removes it.
using ModalHook = std::function<void(FormBase &window)>;
void setModalHook(ModalHook hook);
void runModalHook(FormBase &window);  // used by FormBase::showModal

}  // namespace toolkit
