/*
 * Runs the program on the main thread and the tests on a second one, and joins the two through an
 * X connection and posted calls. runTests starts the test thread and keeps processing events;
 * startProgram posts a whole program run into that loop, and the run's own loop then serves the
 * calls onProgram posts. Input helpers send XTest events on the fixture's connection and end in
 * settle, which lets the program catch up before the next step. SetUp must have opened that
 * connection before any input, and TearDown closes leftover windows and ends the run.
 */
#include "tests/realx/realx_fixture.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCoreApplication>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QThread>
#include <QWidget>
#include <atomic>
#include <cstdlib>
#include <chrono>
#include <thread>
#include <vector>

#include "app/window_set.h"
#include "data/data_store.h"
#include "forms/Unit1.h"
#include "toolkit/application.h"
#include "toolkit/combo_box.h"
#include "toolkit/string_grid.h"

// Last: Xlib defines names (None, Bool, Status) that Qt's headers use.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <X11/keysym.h>

namespace realx {

namespace {

// Written only while no test thread exists, before its start and after its join, so that thread
// can read it without a lock.
QObject *g_context = nullptr;
// Raised on the test's thread when a run is requested and lowered on the program's thread after
// the window set is destroyed, so it covers the whole span between.
std::atomic<bool> g_programRuns{false};
std::atomic<bool> g_testsDone{false};

void pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// A top-level window of the program under `root`: the window the manager put around it (its
// frame), or the window itself where no manager reparents it.
::Window outermost(Display *display, ::Window window)
{
    // Climbs from the client window, parent by parent, and stops at the last window below the
    // root. With client, frame and root it takes two queries and returns the frame.
    for (;;) {
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, window, &root, &parent, &children, &count))
            return window;
        // Xlib allocates the list of children even though only the parent is wanted here.
        if (children)
            XFree(children);
        if (parent == root || parent == 0)
            return window;
        window = parent;
    }
}

bool managerOnScreen(Display *display)
{
    // A window manager that follows the EWMH convention sets this property on the root window once
    // it has taken charge.
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char *data = nullptr;
    const int status = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False,
                                          XA_WINDOW, &type, &format, &items, &after, &data);
    // A property that is absent also gives Success, with no items, so the count has to be checked
    // too.
    const bool found = status == Success && items == 1;
    if (data)
        XFree(data);
    return found;
}

}  // namespace

QObject *programContext() { return g_context; }

// This reports what the environment announces; whether the manager has really taken the screen is
// checked once, in runTests.
bool windowManagerRuns() { return qgetenv("REALX_WINDOW_MANAGER") == "1"; }

std::string text(const engine::Value &value)
{
    const std::string *s = std::get_if<std::string>(&value);
    return s ? *s : std::string();
}

namespace {

std::vector<testsupport::Row> rowsHolding(const std::string &path, std::size_t field,
                                          const std::string &wanted)
{
    std::vector<testsupport::Row> found;
    // The table is read from disk on each call, so the result shows what the file holds at that
    // moment. A field that is not text compares as empty.
    for (const testsupport::Row &row : testsupport::readTable(path))
        if (text(row[field]) == wanted)
            found.push_back(row);
    return found;
}

}  // namespace

std::vector<testsupport::Row> RealXTest::cards(const std::string &number)
{
    return rowsHolding(dir.file(data::kCardsFile), 0, number);
}

std::vector<testsupport::Row> RealXTest::receipts(const std::string &designation)
{
    // Field 2, counted from zero, is the designation, such as kNut in the row writeProgramTables
    // stores.
    return rowsHolding(dir.file(data::kReceiptsFile), 2, designation);
}

int runTests(int &argc, char **argv)
{
    // Qt picks its platform while the application object is built, so the variable has to be set
    // before that; a value already given is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    // Xlib wants this ahead of its other calls, so it also precedes the application object.
    XInitThreads();  // the test's thread has its own connection; Qt has its own too
    toolkit::Application application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    QObject context;
    g_context = &context;

    if (windowManagerRuns()) {
        // The manager was started just before us: the tests need its frames and close requests.
        Display *display = XOpenDisplay(nullptr);
        // Up to 200 tries with 50 ms between them allow the manager about ten seconds.
        for (int i = 0; display && i < 200 && !managerOnScreen(display); ++i)
            pause(50);
        if (!display || !managerOnScreen(display)) {
            fprintf(stderr, "The window manager did not take the screen.\n");
            return 1;
        }
        XCloseDisplay(display);
    }

    int result = 0;
    // The tests need a thread of their own: a blocking queued call made from the thread that
    // should run it would deadlock.
    std::thread tests([&] {
        result = RUN_ALL_TESTS();
        g_testsDone = true;
        // The flag is raised before the wake-up is posted. The other way round, the loop could
        // wake, still see false and go back to waiting with nothing left to wake it.
        QMetaObject::invokeMethod(&context, [] {}, Qt::QueuedConnection);  // wakes the loop
    });
    // Not QApplication::exec(): each test starts the program's own loop (Application::run)
    // from here, and that loop ends as the program ends, with "Выход" for one.
    while (!g_testsDone)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // After the join, result is complete and no test can use the context any more.
    tests.join();
    g_context = nullptr;
    return result;
}

void RealXTest::SetUp()
{
    m_display = XOpenDisplay(nullptr);
    ASSERT_NE(m_display, nullptr) << "no X display";
    int event = 0, error = 0, major = 0, minor = 0;
    ASSERT_TRUE(XTestQueryExtension(m_display, &event, &error, &major, &minor))
        << "the X server has no XTest";
}

void RealXTest::TearDown()
{
    // A message or window left open is a failure of the test; it is closed so that the
    // program can end.
    for (int i = 0; i < 20 && programRuns(); ++i) {
        // One round closes one window, a popup before a modal window. The answer is a message
        // box's text, "-" for anything else that was closed, and empty when nothing was open,
        // which ends the loop.
        const QString left = onProgram([]() -> QString {
            if (QWidget *popup = QApplication::activePopupWidget()) {
                popup->close();
                return QStringLiteral("-");
            }
            if (QWidget *modal = QApplication::activeModalWidget()) {
                const auto *box = qobject_cast<QMessageBox *>(modal);
                const QString what = box ? box->text() : modal->windowTitle();
                modal->close();
                return box ? what : QStringLiteral("-");
            }
            return QString();
        });
        if (left.isEmpty())
            break;
        if (left != QStringLiteral("-"))
            ADD_FAILURE() << "a message was left open: " << left.toStdString();
        settle();
    }
    if (programRuns()) {
        // The program's loop is only told to end here; the wait that follows lasts until the
        // window set is gone too.
        onProgram([] { toolkit::Application::terminate(); });
        EXPECT_TRUE(waitForProgramEnd());
    }
    // This works without a program run as well, since the loop in runTests serves posted calls
    // between runs.
    onProgram([] { data::setDataDirectoryOverride(QString()); });
    // TearDown also follows a SetUp that failed to connect, so the pointer may be null.
    if (m_display) {
        XCloseDisplay(m_display);
        m_display = nullptr;
    }
}

void RealXTest::writeProgramTables()
{
    using testsupport::Row;
    testsupport::writeCatalogue(dir.path(), {{kBolt, 12.5}, {kNut, 3.0}, {kWasher, 0.5}});
    testsupport::writeHandOverList(dir.path(), {{"01", kBolt, 5}, {"02", kNut, 10}});
    testsupport::writeTable(dir.path(), data::kCardsFile, data::kCardsFieldList,
                            {Row{std::string("0001"), engine::Date{2025, 1, 10}, std::string(),
                                 std::string(kBolt), 12.5, 0.2, std::string("1"),
                                 std::string("01"), std::string("шт"), std::string("01"), 7.0,
                                 std::string()}});
    // The 10.0 repeats the quantity of kNut in the hand-over list above; the 3.0 after it is the
    // amount received.
    testsupport::writeTable(dir.path(), data::kReceiptsFile, data::kReceiptsFieldList,
                            {Row{2.0, std::string("02"), std::string(kNut),
                                 engine::Date{2025, 2, 3}, 10.0, 3.0}});
}

void RealXTest::startProgram()
{
    // The forms are global pointers, so only one run can exist at a time.
    ASSERT_FALSE(programRuns());
    const QString directory = QString::fromStdString(dir.path());
    // Set before the run is posted: waitUntil gives up as soon as programRuns is false, and would
    // otherwise fail before the program had started.
    g_programRuns = true;
    // The program's run, as its own main() does it; it goes on after this call returns.
    QMetaObject::invokeMethod(
        g_context,
        [directory] {
            data::setDataDirectoryOverride(directory);
            createWindowSet();
            // run() stays inside this posted call for the program's whole life, and its loop
            // handles whatever onProgram posts meanwhile. The result is kept on the application
            // object, which outlives the run.
            qApp->setProperty("realxResult", static_cast<toolkit::Application *>(qApp)->run());
            // The windows go before the flag falls, so a test that has seen the program end can
            // count on their being gone.
            destroyWindowSet();
            g_programRuns = false;
        },
        Qt::QueuedConnection);
    ASSERT_TRUE(waitUntil([] { return Form1 != nullptr && Form1->isActiveWindow(); }))
        << "the main window did not become active";
    settle();
}

bool RealXTest::programRuns() { return g_programRuns; }

bool RealXTest::waitForProgramEnd(int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Only the atomic flag is polled, so nothing is posted to a program that is busy ending.
    while (g_programRuns && std::chrono::steady_clock::now() < end)
        pause(10);
    return !g_programRuns;
}

void RealXTest::settle()
{
    // Returns only when the server has processed every request sent so far on this connection.
    XSync(m_display, False);
    // The events are on their way to the program; two passes of its loop handle them.
    for (int i = 0; i < 2; ++i) {
        pause(15);
        // The last input may have ended the program, and then there is nothing left to wait for.
        if (!programRuns())
            return;
        // An empty blocking call comes back only once the program's loop has got round to it.
        onProgram([] {});
    }
}

void RealXTest::pressButtonAt(QPoint global, unsigned int button)
{
    XTestFakeMotionEvent(m_display, -1, global.x(), global.y(), 0);
    XSync(m_display, False);
    // The pointer's arrival gets a moment to reach the program before the button goes down.
    pause(10);
    XTestFakeButtonEvent(m_display, button, True, 0);
    XTestFakeButtonEvent(m_display, button, False, 0);
    settle();
}

void RealXTest::clickAt(QPoint global) { pressButtonAt(global, 1); }

void RealXTest::rightClick(QWidget *widget, QPoint local)
{
    const QPoint global = onProgram([widget, local] {
        // A negative x alone selects the middle, whatever y is.
        return widget->mapToGlobal(local.x() < 0 ? widget->rect().center() : local);
    });
    // X numbers the buttons 1 for left, 2 for middle and 3 for right.
    pressButtonAt(global, 3);
}

void RealXTest::middleClick(QWidget *widget, QPoint local)
{
    const QPoint global = onProgram([widget, local] {
        return widget->mapToGlobal(local.x() < 0 ? widget->rect().center() : local);
    });
    pressButtonAt(global, 2);
}

void RealXTest::turnWheel(QWidget *widget, int notches)
{
    const QPoint global =
        onProgram([widget] { return widget->mapToGlobal(widget->rect().center()); });
    // X reports the wheel as buttons, 4 for up and 5 for down, with one press and release per
    // notch: -3 presses button 4 three times, and 0 sends nothing.
    for (int i = 0; i < std::abs(notches); ++i)
        pressButtonAt(global, notches > 0 ? 5 : 4);
}

void RealXTest::minimise(QWidget *window)
{
    // winId belongs to the widget, so it is asked for on the program's thread; the X calls use the
    // test's own connection.
    const auto id = static_cast<::Window>(onProgram([window] { return window->winId(); }));
    XIconifyWindow(m_display, id, DefaultScreen(m_display));
    XSync(m_display, False);
    // This waits for the program, not for the manager's answer, so a caller should poll viewable
    // for the effect.
    settle();
}

bool RealXTest::viewable(QWidget *window)
{
    const auto id = static_cast<::Window>(onProgram([window] { return window->winId(); }));
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(m_display, id, &attributes))
        return false;
    // IsViewable requires the window and all its ancestors to be mapped, so a window inside an
    // unmapped frame does not count. Being covered by another window makes no difference.
    return attributes.map_state == IsViewable;
}

void RealXTest::pointAt(QWidget *widget)
{
    const QPoint global =
        onProgram([widget] { return widget->mapToGlobal(widget->rect().center()); });
    XTestFakeMotionEvent(m_display, -1, global.x(), global.y(), 0);
    settle();
}

unsigned long RealXTest::shownCursor()
{
    XFixesCursorImage *image = XFixesGetCursorImage(m_display);
    if (!image)
        return 0;
    // The serial only serves to tell whether two calls saw the same cursor; 0 stands for no image.
    const unsigned long serial = image->cursor_serial;
    XFree(image);
    return serial;
}

void RealXTest::clickCell(toolkit::StringGrid *grid, int col, int row)
{
    const QPoint middle = onProgram([grid, col, row] {
        // The rectangle is in the grid's own coordinates, and click turns the point into a screen
        // position. A cell spanning 20 to 60 across is clicked at 40.
        const toolkit::CellRect r = grid->cellRect(col, row);
        return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    });
    click(grid, middle);
}

void RealXTest::pickEntry(toolkit::ComboBox *combo, int index)
{
    // Six pixels in from the right edge, at half height, lies on the arrow.
    click(combo, onProgram([combo] { return QPoint(combo->width() - 6, combo->height() / 2); }));
    // A failed ASSERT leaves only this helper, not the calling test.
    ASSERT_TRUE(waitUntil([combo] { return combo->view()->isVisible(); }))
        << "the list did not open";
    settle();
    const QPoint entry = onProgram([combo, index] {
        QAbstractItemView *list = combo->view();
        // visualRect is relative to the list's viewport, so the viewport does the mapping to the
        // screen.
        return list->viewport()->mapToGlobal(
            list->visualRect(combo->model()->index(index, 0)).center());
    });
    clickAt(entry);
    EXPECT_TRUE(waitUntil([combo] { return !combo->view()->isVisible(); }));
    settle();
}

bool RealXTest::tabTo(QWidget *widget, int steps)
{
    // Focus is checked before each Tab and once more after the last, so steps is the number of
    // presses allowed, and 0 merely checks.
    for (int i = 0; i < steps; ++i) {
        if (focusWidget() == widget)
            return true;
        key("Tab");
    }
    return focusWidget() == widget;
}

QString RealXTest::cell(toolkit::StringGrid *grid, int col, int row)
{
    return onProgram([grid, col, row] { return grid->cell(col, row); });
}

QWidget *RealXTest::focusWidget()
{
    // The pointer is meant for comparing; calls on the widget itself belong inside onProgram.
    return onProgram([] { return QApplication::focusWidget(); });
}

void RealXTest::click(QWidget *widget, QPoint local)
{
    const QPoint global = onProgram([widget, local] {
        return widget->mapToGlobal(local.x() < 0 ? widget->rect().center() : local);
    });
    clickAt(global);
}

void RealXTest::key(const char *keysym, const QStringList &modifiers)
{
    std::vector<KeyCode> held;
    // Any name other than "Shift" or "Control" is taken as Alt.
    for (const QString &modifier : modifiers) {
        const char *name = modifier == QStringLiteral("Shift")     ? "Shift_L"
                           : modifier == QStringLiteral("Control") ? "Control_L"
                                                                   : "Alt_L";
        held.push_back(XKeysymToKeycode(m_display, XStringToKeysym(name)));
    }
    const KeySym sym = XStringToKeysym(keysym);
    ASSERT_NE(sym, static_cast<KeySym>(NoSymbol)) << keysym;
    const KeyCode code = XKeysymToKeycode(m_display, sym);
    // Both checks come before the first press, so an unknown key cannot leave a modifier held
    // down. The key code carries no Shift of its own: a capital letter needs "Shift" in modifiers.
    ASSERT_NE(code, 0) << keysym;
    for (KeyCode m : held)
        XTestFakeKeyEvent(m_display, m, True, 0);
    XTestFakeKeyEvent(m_display, code, True, 0);
    XTestFakeKeyEvent(m_display, code, False, 0);
    // Modifiers are released in reverse order, after the key itself, so the whole stroke happens
    // under them.
    for (auto m = held.rbegin(); m != held.rend(); ++m)
        XTestFakeKeyEvent(m_display, *m, False, 0);
    settle();
}

void RealXTest::holdKey(const char *keysym, int ms)
{
    const KeyCode code = XKeysymToKeycode(m_display, XStringToKeysym(keysym));
    ASSERT_NE(code, 0) << keysym;
    XTestFakeKeyEvent(m_display, code, True, 0);
    // The key stays down for this settle as well as for ms, and the server's auto-repeat may add
    // presses meanwhile.
    settle();
    pause(ms);
    XTestFakeKeyEvent(m_display, code, False, 0);
    settle();
}

void RealXTest::pauseAsAUser()
{
    // With a double-click interval of 400 ms this waits 600 ms, so the next click counts as a new
    // single one.
    pause(QApplication::doubleClickInterval() + 200);
    settle();
}

void RealXTest::type(const std::string &text)
{
    // Letters and digits are their own keysym names, while punctuation needs a spelled-out one. A
    // character not covered here, such as '/', fails the check in key.
    for (const char c : text) {
        std::string name(1, c);
        if (c == ' ')
            name = "space";
        else if (c == '.')
            name = "period";
        else if (c == ',')
            name = "comma";
        else if (c == '-')
            name = "minus";
        // 'M' is sent as the key "m" with Shift held.
        if (c >= 'A' && c <= 'Z') {
            name = std::string(1, static_cast<char>(c - 'A' + 'a'));
            key(name.c_str(), {QStringLiteral("Shift")});
        } else {
            key(name.c_str());
        }
    }
}

bool RealXTest::waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Conditions usually touch the forms, which go away with the run, so the wait fails once
        // the program has ended. Use waitForProgramEnd to wait for the end itself.
        if (!programRuns())
            return false;
        // The condition is tested before the clock, so it runs at least once even with a timeout
        // of 0.
        if (onProgram(condition))
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        pause(10);
    }
}

bool RealXTest::waitForActive(QWidget *window)
{
    return waitUntil([window] { return window->isVisible() && window->isActiveWindow(); });
}

bool RealXTest::waitForFocus(QWidget *widget)
{
    return waitUntil([widget] { return QApplication::focusWidget() == widget; });
}

QString RealXTest::waitForMessage(QPointer<QMessageBox> &box)
{
    // The lambda writes box on the program's thread while this thread is blocked, so the two do
    // not collide. Being active is part of the condition because the answer is normally a key.
    const bool shown = waitUntil([&box] {
        box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        return box && box->isVisible() && box->isActiveWindow();
    });
    if (!shown) {
        // The last poll may have left a box here that was never active; callers take null as the
        // sign of failure.
        box = nullptr;
        ADD_FAILURE() << "no message was shown";
        return QString();
    }
    // The box may have closed since the last poll, and QPointer is null once it has been deleted.
    return onProgram([&box] { return box ? box->text() : QString(); });
}

QString RealXTest::answerMessage(const char *answer)
{
    QPointer<QMessageBox> box;
    const QString text = waitForMessage(box);
    // waitForMessage has already recorded the failure.
    if (!box)
        return text;
    if (answer) {
        key(answer);
    } else {
        QWidget *ok = onProgram([&box]() -> QWidget * {
            return box ? box->button(QMessageBox::Ok) : nullptr;
        });
        if (ok)
            click(ok);
    }
    // A closed box may be deleted or merely hidden, and either counts as gone.
    EXPECT_TRUE(waitUntil([&box] { return box.isNull() || !box->isVisible(); }))
        << "the message stayed open: " << text.toStdString();
    settle();
    return text;
}

QString RealXTest::answerMessageAndClickAt(QPoint global, const char *answer)
{
    QPointer<QMessageBox> box;
    const QString text = waitForMessage(box);
    if (!box)
        return text;
    const KeyCode code = XKeysymToKeycode(m_display, XStringToKeysym(answer));
    // Checked before the server is grabbed, so this early return cannot leave it held. ASSERT is
    // not possible in a function that returns a value.
    if (code == 0) {
        ADD_FAILURE() << answer;
        return text;
    }
    // While the server is held, nothing of the program is read here: it may be waiting for
    // the server itself.
    XGrabServer(m_display);
    // The answer goes in first and the click directly behind it, with no settle between, since
    // that would wait for the program.
    XTestFakeKeyEvent(m_display, code, True, 0);
    XTestFakeKeyEvent(m_display, code, False, 0);
    XTestFakeMotionEvent(m_display, -1, global.x(), global.y(), 0);
    XTestFakeButtonEvent(m_display, 1, True, 0);
    XTestFakeButtonEvent(m_display, 1, False, 0);
    XSync(m_display, False);
    // Gives the program time to receive both inputs while other clients' requests are still held
    // back.
    pause(100);
    XUngrabServer(m_display);
    XSync(m_display, False);
    // The box counts as gone once it is no longer the active modal widget, even if another message
    // has taken its place.
    EXPECT_TRUE(waitUntil([&box] { return box.isNull() || box != QApplication::activeModalWidget(); }))
        << "the message stayed open: " << text.toStdString();
    settle();
    return text;
}

QStringList RealXTest::answerMessages(int quietMs)
{
    QStringList texts;
    // The quiet time starts afresh after each answer, and the loop also stops when the program
    // ends.
    while (waitUntil([] { return qobject_cast<QMessageBox *>(QApplication::activeModalWidget()); },
                     quietMs))
        texts << answerMessage();
    return texts;
}

bool RealXTest::noMessage()
{
    // A message that opens only after this settle is not seen, so slow work has to be waited for
    // first.
    settle();
    return onProgram([] { return qobject_cast<QMessageBox *>(QApplication::activeModalWidget()) ==
                                 nullptr; });
}

QRect RealXTest::outerFrame(QWidget *window)
{
    const auto id = static_cast<::Window>(onProgram([window] { return window->winId(); }));
    const ::Window frame = outermost(m_display, id);
    ::Window root = 0, child = 0;
    int x = 0, y = 0, rootX = 0, rootY = 0;
    unsigned int width = 0, height = 0, border = 0, depth = 0;
    XGetGeometry(m_display, frame, &root, &x, &y, &width, &height, &border, &depth);
    // The geometry's x and y are relative to the parent, so the inner corner is translated to root
    // coordinates instead.
    XTranslateCoordinates(m_display, frame, root, 0, 0, &rootX, &rootY, &child);
    // X leaves the border out of both the corner and the size. A corner at 101,51 with border 1
    // and size 200x100 gives 100,50 and 202x102.
    return QRect(rootX - static_cast<int>(border), rootY - static_cast<int>(border),
                 static_cast<int>(width + 2 * border), static_cast<int>(height + 2 * border));
}

}  // namespace realx
