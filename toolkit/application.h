#pragma once
#include <QApplication>
#include <QPointer>
#include <functional>
#include <vector>

// How an event reaches a window's handler: two roads, both through the guard.
// - Signals of the controls (a button's clicked, a menu item's triggered, ComboBox and MaskEdit
//   changed/exited, Image clicked, FormBase resized/closing): the window wires each with
//   connectHandler() (handler_guard.h), which runs the handler under guarded().
// - Event members, for the events whose handler answers back (refuses a move, swallows or
//   changes a key): StringGrid's onSelectCell, onKeyPress, onKeyDown and onKeyUp, and Edit's
//   onKeyPress (controls.h). The control calls the std::function under guarded() itself.
// - guarded() gives each handler one look at the disk and the wait cursor, and turns an
//   escaping error into the general error message; Qt never sees an exception. A message box
//   or a modal window shown inside a handler has the normal cursor. A window's FormCreate is
//   run under it directly by the window's constructor.
// - The event filters that remain are the toolkit's own (the grid's key filter over its
//   in-place editor, the combo box's, FormBase's that keeps the anchors); no window filters keys.
// - Application::notify() below is under all of it: the last net for exceptions, the masked
//   edit's click veto, the platform's F10 (menu bar) and Shift+F10 (context menu), the
//   receiver of the key being delivered (the grid's filter asks for it), and deferred
//   deletions held while a handler's message box runs its own loop.
namespace toolkit {

class FormBase;

// The application object: creates the windows in order (the first is the main window), runs
// the loop, terminates. Its notify() is the last net for exceptions and carries the masked
// edit's veto of a mouse click that would take the focus from an incomplete field.
//
// No object is deleted while an event is being delivered. A message box or a modal window
// shown from inside a handler (a key filter, a focus-out, a select-cell event, a refused
// press) runs its own loop while the event that led to it is still on the stack; a deferred
// deletion taken by that loop (a grid's in-place editor that the box's focus closed) would
// free an object Qt goes on using when the handler returns. notify() holds every deferred
// deletion that comes while another event is being delivered, and asks for it again once the
// outermost delivery has returned.
class Application : public QApplication {
    Q_OBJECT
public:
    Application(int &argc, char **argv);
    ~Application() override;

    // Creates a window with the factory (under the general error reporting: an error in its
    // creation handler is reported and start-up goes on with the window as far as it got).
    template <typename Form>
    void createForm(Form *&global)
    {
        global = new Form();
        registerForm(global);
    }
    static FormBase *mainForm();
    // Forgets the main window, so that the next window created becomes the main window (the
    // window set is destroyed and created again by tests). Deleting the main window does it too.
    static void forgetForms();
    int run();                // shows the main window and runs the loop
    static void terminate();  // ends the loop once the running handler returns

    bool notify(QObject *receiver, QEvent *event) override;
    // The widget a key event being delivered was sent to (before Qt passes it on to parents),
    // nullptr outside key delivery. The grid's key filter tells a key passed on by its editor
    // from one sent to the grid itself by it.
    static QObject *keyEventReceiver();

    // Deferred deletions held until the outermost event delivery returns (tests look at it).
    std::size_t heldDeletions() const { return m_heldDeletions.size(); }

private:
    static void setUpThreadsForLowMemory();
    void registerForm(FormBase *form);
    bool deliver(QObject *receiver, QEvent *event);
    void releaseHeldDeletions();

    int m_deliveryDepth = 0;  // events being delivered, one inside the other
    std::vector<QPointer<QObject>> m_heldDeletions;
};

}  // namespace toolkit
