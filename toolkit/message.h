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
// The title of the program's message boxes; until it is set, the application's name.
void setMessageTitle(const QString &title);
using MessageHook = std::function<void(const QString &text)>;
void setMessageHook(MessageHook hook);  // an empty hook restores the real boxes

// The wait cursor, over every window of the program, while a handler runs (guarded() holds
// one), and the normal cursor again while a handler waits for the user inside it (a message
// box, a modal window). Each gives the cursor back when it ends, an error included; they nest.
class WaitCursor {
public:
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
private:
    bool m_set = false;
};
class CursorForTheUser {
public:
    CursorForTheUser();
    ~CursorForTheUser();
    CursorForTheUser(const CursorForTheUser &) = delete;
    CursorForTheUser &operator=(const CursorForTheUser &) = delete;
private:
    bool m_set = false;
};

// The general error reporting: the error's message through showMessage().
void reportError(QWidget *owner, const std::exception &error);

// Called once a window has been shown modally, inside its modal loop (from a zero timer), so a
// test can act in it and close it. An empty hook removes it.
using ModalHook = std::function<void(FormBase &window)>;
void setModalHook(ModalHook hook);
void runModalHook(FormBase &window);  // used by FormBase::showModal

}  // namespace toolkit
