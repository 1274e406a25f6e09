#pragma once
#include <QMetaObject>
#include <QMessageBox>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <functional>
#include <ostream>
#include <gtest/gtest.h>
#include <string>
#include <type_traits>
#include <vector>

#include "tests/support/tables.h"

class QWidget;

// Failures show texts as text.
inline void PrintTo(const QString &text, std::ostream *out) { *out << '"' << text.toStdString() << '"'; }

namespace toolkit {
class ComboBox;
class StringGrid;
}  // namespace toolkit
typedef struct _XDisplay Display;

// The window tests on a real X server. The program runs on the main thread as it does for a
// user (its window set, its own loop, real message boxes with their own loops); the test runs
// on a thread of its own and reaches the program only as a user does: mouse and keys go in
// through the X server (XTest on the test's own connection), and what the user would see is
// read on the program's thread between steps.
namespace realx {

// The program's thread: runs posted work and, for each test, one program run.
int runTests(int &argc, char **argv);
QObject *programContext();  // an object living on the program's thread

// Runs `work` on the program's thread and returns its result; the program's loop (or a nested
// one: a modal window, a message box) runs it between two events.
template <typename Work>
auto onProgram(Work &&work)
{
    using Result = std::invoke_result_t<Work>;
    if constexpr (std::is_void_v<Result>) {
        QMetaObject::invokeMethod(programContext(), std::forward<Work>(work),
                                  Qt::BlockingQueuedConnection);
    } else {
        Result result{};
        QMetaObject::invokeMethod(
            programContext(), [&] { result = work(); }, Qt::BlockingQueuedConnection);
        return result;
    }
}

bool windowManagerRuns();

// A stored text field's text, or empty for any other value.
std::string text(const engine::Value &value);

inline constexpr const char *kBolt = "Bolt M6";
inline constexpr const char *kNut = "Nut M6";
inline constexpr const char *kWasher = "Washer 8";  // the run has a window manager on its screen

class RealXTest : public ::testing::Test {
protected:
    testsupport::TempDir dir;  // the data directory

    void SetUp() override;     // the test's own X connection
    void TearDown() override;  // ends the program if it still runs; no message may stay open

    // The program's four tables in `dir`: a catalogue of three products, a hand-over list of
    // two (5 of kBolt, 10 of kNut), one balance card for storekeeper 1 ("0001", kBolt) and
    // one receipt (3 of kNut).
    void writeProgramTables();
    // The balance cards in `dir` with this card number, and the receipts of this designation
    // (NKL, CI, NCHTO, DOST, KOL, NKOL), in file order.
    std::vector<testsupport::Row> cards(const std::string &number);
    std::vector<testsupport::Row> receipts(const std::string &designation);
    // Data directory = dir; starts the program (window set, main window shown by the loop) and
    // waits until the main window is active.
    void startProgram();
    bool programRuns();
    // Waits until the program's loop has ended by itself.
    bool waitForProgramEnd(int timeoutMs = 5000);

    // Input through the X server. Each call returns once the server has taken the events and
    // the program had the chance to handle them.
    void click(QWidget *widget, QPoint local = QPoint(-1, -1));  // default: the middle
    void clickAt(QPoint global);
    void key(const char *keysym, const QStringList &modifiers = {});  // "Return", "Tab", "a", ...
    void type(const std::string &text);  // Latin letters, digits, space, '.', ',', '-'
    // A key held down as a person holds it, `ms` milliseconds, then let go.
    void holdKey(const char *keysym, int ms);
    // Waits as a person does between two actions, longer than a double click takes.
    void pauseAsAUser();
    void rightClick(QWidget *widget, QPoint local = QPoint(-1, -1));
    void middleClick(QWidget *widget, QPoint local = QPoint(-1, -1));
    // Turns the mouse wheel over the widget's middle by `notches`, down when positive.
    void turnWheel(QWidget *widget, int notches);
    // Asks the window manager to minimise the window, as its title bar button or a task bar
    // does (nothing happens without a manager).
    void minimise(QWidget *window);
    // The window is mapped and can be seen on the screen (not minimised, not hidden).
    bool viewable(QWidget *window);
    // Moves the pointer over the widget's middle.
    void pointAt(QWidget *widget);
    // The pointer's cursor as the X server shows it now (its serial number).
    unsigned long shownCursor();
    void settle();
    // A click in the middle of a grid's cell (in view: the test's grids are short).
    void clickCell(toolkit::StringGrid *grid, int col, int row);
    // Opens the drop-down's list with a click on its arrow and clicks the entry.
    void pickEntry(toolkit::ComboBox *combo, int index);
    // Tab until `widget` has the focus (at most `steps` times).
    bool tabTo(QWidget *widget, int steps = 15);
    QString cell(toolkit::StringGrid *grid, int col, int row);
    QWidget *focusWidget();

    // Waits (up to `timeoutMs`) until `condition`, run on the program's thread, holds.
    bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 5000);
    bool waitForActive(QWidget *window);
    bool waitForFocus(QWidget *widget);

    // A message box of the program that is shown and has the keyboard: its text; then answers
    // it with the key `answer` (a click on its OK button when null) through the X server and waits until it is gone. Empty (and a failure)
    // when none comes.
    QString answerMessage(const char *answer = "Return");
    // As answerMessage, and the click at `global` comes right after the answer, as from a fast
    // user: the server is held while both go in, so the program has the click before the
    // window system can give the window under the box its activation back.
    // The answer is a key: a click on the box's OK button under the held server would wait
    // for the manager's own click handling, so it is not offered.
    QString answerMessageAndClickAt(QPoint global, const char *answer = "Return");
    // Answers every message that comes (with Enter) until none comes for `quietMs`; their texts.
    QStringList answerMessages(int quietMs = 700);
    // No message box is open now (after the events sent so far were handled).
    bool noMessage();

    // The window's outer frame and the main window's, as the X server has them (the window
    // manager's frame around the client window, or the window itself without a manager).
    QRect outerFrame(QWidget *window);

private:
    // Waits for a message box of the program that is shown and has the keyboard; its text, and
    // `box` set to it (null, and a failure, when none comes).
    QString waitForMessage(QPointer<QMessageBox> &box);
    // Moves the pointer to `global` through the X server and presses and releases `button`.
    void pressButtonAt(QPoint global, unsigned int button);

    Display *m_display = nullptr;
};

}  // namespace realx
