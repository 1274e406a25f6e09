#pragma once
#include <QApplication>
#include <functional>

namespace toolkit {

class FormBase;

// The application object: creates the windows in order (the first is the main window), runs
// the loop, terminates. Its notify() is the last net for exceptions and carries the masked
// edit's veto of a mouse click that would take the focus from an incomplete field.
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

private:
    void registerForm(FormBase *form);
};

}  // namespace toolkit
