#pragma once
#include <QObject>
#include <exception>
#include <new>
#include <stdexcept>
#include <utility>

#include "engine/open_files.h"
#include "toolkit/message.h"

namespace toolkit {

// What the user reads when a command needs more memory than there is.
inline const char *outOfMemoryText()
{
    return "Недостаточно памяти для выполнения команды. Сократите список поиском.";
}

// Runs a handler; an error that escapes it is shown by the general error reporting and the
// program goes on. Qt never sees an exception. While it runs the wait cursor is shown (a
// listing or a save of a million rows takes seconds); it is gone before an error is shown,
// and message boxes and modal windows opened by the handler show the normal one.
template <typename Handler>
void guarded(QWidget *owner, Handler &&handler)
{
    try {
        const WaitCursor busy;
        const engine::DiskLook look;  // each file stat'ed once per handler
        std::forward<Handler>(handler)();
    } catch (const std::bad_alloc &) {
        // The tables' mappings nobody holds go first, so that the message can be shown and
        // the program go on.
        engine::closeUnusedFiles();
        reportError(owner, std::runtime_error(outOfMemoryText()));
    } catch (const std::exception &error) {
        reportError(owner, error);
    } catch (...) {
        reportError(owner, std::runtime_error("Непредвиденная ошибка"));
    }
    // What the handler read of the tables goes back to the system's cache: the windows keep
    // their own copies of what they show.
    engine::releaseReadPages();
}

// Connects a signal to a window's handler, run under guarded().
template <typename Sender, typename Signal, typename Window, typename... Args>
QMetaObject::Connection connectHandler(Sender *sender, Signal signal, Window *window,
                                       void (Window::*handler)(Args...))
{
    return QObject::connect(sender, signal, window, [window, handler](Args... args) {
        guarded(window, [&] { (window->*handler)(std::forward<Args>(args)...); });
    });
}

}  // namespace toolkit
