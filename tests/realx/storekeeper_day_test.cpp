#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QWidget>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "data/data_store.h"
#include "forms/Unit1.h"
#include "forms/Unit2.h"
#include "forms/Unit3.h"
#include "forms/Unit5.h"
#include "tests/realx/realx_fixture.h"
#include "toolkit/combo_box.h"
#include "toolkit/controls.h"
#include "toolkit/handler_guard.h"
#include "toolkit/mask_edit.h"
#include "toolkit/string_grid.h"

namespace realx {
namespace {

using testsupport::Row;

// The program over a catalogue of thirty products (more than the grid shows at once), the
// three of the fixture first, and the fixture's other tables.
class StorekeeperDay : public RealXTest {
protected:
    void SetUp() override
    {
        RealXTest::SetUp();
        writeProgramTables();
        QFile::remove(QString::fromStdString(dir.file("KACZCH.DBF")));
        std::vector<testsupport::Product> products = {{kBolt, 12.5}, {kNut, 3.0}, {kWasher, 0.5}};
        for (int i = 4; i <= 30; ++i)
            products.push_back({"Screw M" + std::to_string(i), 1.0});
        testsupport::writeCatalogue(dir.path(), products);
        startProgram();
        grid = Form1->StringGrid1;
    }

    // The cards of OSGP.DBF with the card number.
    // The editor of the grid's own, open with the focus.
    QLineEdit *gridEditor()
    {
        return onProgram([this]() -> QLineEdit * {
            auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
            return editor && grid->isAncestorOf(editor) ? editor : nullptr;
        });
    }

    // Row `row` of the grid is in view, whole.
    bool rowInView(int row)
    {
        return onProgram([this, row] {
            const int top = grid->rowViewportPosition(row);
            return top >= 0 && top + grid->rowHeight(row) <= grid->viewport()->height();
        });
    }

    // Chooses the paste item of the open context menu of `editor`.
    void pasteByContextMenu(QWidget *editor)
    {
        rightClick(editor);
        ASSERT_TRUE(waitUntil(
            [] { return qobject_cast<QMenu *>(QApplication::activePopupWidget()) != nullptr; }));
        const QPoint paste = onProgram([] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            const QString shortcut =
                QKeySequence(QKeySequence::Paste).toString(QKeySequence::NativeText);
            for (QAction *action : menu->actions())
                if (action->text().endsWith(QLatin1Char('\t') + shortcut))
                    return menu->mapToGlobal(menu->actionGeometry(action).center());
            return QPoint();
        });
        ASSERT_FALSE(paste.isNull()) << "no paste item in the editor's menu";
        clickAt(paste);
        settle();
    }

    // The main window's outer frame put at the top left corner of the screen's free area.
    void mainWindowToTheCorner()
    {
        const QPoint corner =
            onProgram([] { return Form1->screen()->availableGeometry().topLeft(); });
        onProgram([corner] { Form1->move(corner); });
        for (int i = 0; i < 100 && outerFrame(Form1).topLeft() != corner; ++i)
            settle();
        ASSERT_EQ(outerFrame(Form1).topLeft(), corner);
    }

    toolkit::StringGrid *grid = nullptr;
};

// The first card number of the day goes into the first row whether the row's card cell is
// clicked or typed into by the keyboard (the grid starts on it), and is saved.
TEST_F(StorekeeperDay, FirstRowsCardNumberIsKeptByClickAndByKeyboard)
{
    clickCell(grid, TForm1::kCardColumn, 0);
    ASSERT_TRUE(waitForFocus(Form1->MaskEdit2));
    type("0042");
    clickCell(grid, TForm1::kQuantityColumn, 0);
    EXPECT_EQ(cell(grid, TForm1::kCardColumn, 0), QStringLiteral("0042"));
    type("6");
    key("Return");
    clickCell(grid, TForm1::kStorekeeperColumn, 0);
    ASSERT_TRUE(waitUntil([] { return Form1->ComboBox1->isVisible(); }));
    pickEntry(Form1->ComboBox1, 1);
    EXPECT_EQ(cell(grid, TForm1::kStorekeeperColumn, 0), QStringLiteral("2"));
    click(Form1->BitBtn1);  // "Сохранить"
    EXPECT_EQ(answerMessage(), data::savedMessage());
    const std::vector<Row> saved = cards("0042");
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(text(saved[0][3]), kBolt);
    EXPECT_EQ(saved[0][10], engine::Value(6.0));

    // The next day, by the keyboard alone: the program started again, Tab to the grid, the
    // digits typed.
    click(Form1->BitBtn5);  // "Выход"
    ASSERT_TRUE(waitForProgramEnd());
    startProgram();
    grid = Form1->StringGrid1;
    ASSERT_TRUE(tabTo(grid));
    type("0043");
    EXPECT_EQ(onProgram([] { return Form1->MaskEdit2->maskedText(); }), QStringLiteral("0043"));
    key("Tab");
    EXPECT_TRUE(noMessage());
    EXPECT_EQ(cell(grid, TForm1::kCardColumn, 0), QStringLiteral("0043"));

    // Ctrl+Home goes to the first row's card cell, whose editor is left untouched without a
    // word: the cell holds four blanks, as after any untouched visit.
    clickCell(grid, TForm1::kQuantityColumn, 2);
    key("Home", {QStringLiteral("Control")});
    ASSERT_TRUE(waitForFocus(Form1->MaskEdit2));
    EXPECT_EQ(onProgram([this] { return QPoint(grid->col(), grid->row()); }), QPoint(0, 0));
    clickCell(grid, TForm1::kUnitColumn, 1);
    EXPECT_TRUE(noMessage());
    EXPECT_EQ(cell(grid, TForm1::kCardColumn, 0), QStringLiteral("    "));
}

// The mouse wheel over the grid lets go of an editor laid over a cell before the rows move
// (its cell gets what was typed), so that no editor stands beside another product; an
// incomplete card number keeps the grid still. What is typed after the scroll goes into the
// current cell, brought back into view.
TEST_F(StorekeeperDay, ScrollingNeverLeavesAnEditorBesideAnotherProduct)
{
    QScrollBar *bar = onProgram([this] { return grid->verticalScrollBar(); });
    clickCell(grid, TForm1::kCardColumn, 2);
    ASSERT_TRUE(waitForFocus(Form1->MaskEdit2));
    type("12");
    turnWheel(grid, 3);
    EXPECT_EQ(onProgram([bar] { return bar->value(); }), 0)
        << "scrolled under an incomplete number";
    EXPECT_TRUE(onProgram([] { return Form1->MaskEdit2->isVisible(); }));
    type("34");
    turnWheel(grid, 3);
    EXPECT_TRUE(waitUntil([] { return Form1->MaskEdit2->isHidden(); }));
    EXPECT_GT(onProgram([bar] { return bar->value(); }), 0);
    EXPECT_EQ(cell(grid, TForm1::kCardColumn, 2), QStringLiteral("1234"));
    EXPECT_TRUE(noMessage());
    // The notches reach the program one after another: the rows have moved on once the
    // last of them has been handled.
    EXPECT_TRUE(waitUntil([this] {
        const int top = grid->rowViewportPosition(2);
        return top < 0 || top + grid->rowHeight(2) > grid->viewport()->height();
    }));
    type("5");  // the grid's own editor on the current cell, in view again
    EXPECT_TRUE(rowInView(2));
    key("Return");
    EXPECT_EQ(cell(grid, TForm1::kCardColumn, 2), QStringLiteral("5"));

    // The storekeeper drop-down likewise: left without a pick, its cell keeps its text.
    turnWheel(grid, -6);
    clickCell(grid, TForm1::kStorekeeperColumn, 3);
    ASSERT_TRUE(waitUntil([] { return Form1->ComboBox1->isVisible(); }));
    turnWheel(grid, 3);
    EXPECT_TRUE(waitUntil([] { return Form1->ComboBox1->isHidden(); }));
    EXPECT_GT(onProgram([bar] { return bar->value(); }), 0);
    EXPECT_EQ(cell(grid, TForm1::kStorekeeperColumn, 3), QString());
    const QStringList others = onProgram([this] {
        QStringList texts;
        for (int r = 0; r < grid->rowCount(); ++r)
            if (r != 2)
                texts << grid->cell(0, r) + grid->cell(4, r) + grid->cell(5, r);
        return texts;
    });
    EXPECT_EQ(others, QStringList(others.size(), QString())) << "a row nobody typed in was written";
}

// Digits pasted into the open quantity editor by Shift+Insert, the context menu and the
// middle button reach the cell; a paste with a character the grid refuses pastes nothing.
TEST_F(StorekeeperDay, PastedDigitsReachTheQuantity)
{
    onProgram([] { QApplication::clipboard()->setText(QStringLiteral("25\n")); });
    clickCell(grid, TForm1::kQuantityColumn, 1);
    key("F2");
    ASSERT_NE(gridEditor(), nullptr);
    key("Insert", {QStringLiteral("Shift")});
    key("Return");
    EXPECT_EQ(cell(grid, TForm1::kQuantityColumn, 1), QStringLiteral("25"));

    clickCell(grid, TForm1::kQuantityColumn, 2);
    key("F2");
    QLineEdit *editor = gridEditor();
    ASSERT_NE(editor, nullptr);
    ASSERT_NO_FATAL_FAILURE(pasteByContextMenu(editor));
    if (QLineEdit *open = gridEditor())
        click(open);
    key("Return");
    EXPECT_EQ(cell(grid, TForm1::kQuantityColumn, 2), QStringLiteral("25"));

    const bool selection = onProgram([] { return QApplication::clipboard()->supportsSelection(); });
    if (selection) {
        onProgram([] {
            QApplication::clipboard()->setText(QStringLiteral("31"), QClipboard::Selection);
        });
        clickCell(grid, TForm1::kQuantityColumn, 3);
        key("F2");
        editor = gridEditor();
        ASSERT_NE(editor, nullptr);
        middleClick(editor);
        key("Return");
        EXPECT_EQ(cell(grid, TForm1::kQuantityColumn, 3), QStringLiteral("31"));
    }

    onProgram([] { QApplication::clipboard()->setText(QStringLiteral("12,5")); });
    clickCell(grid, TForm1::kQuantityColumn, 4);
    key("F2");
    ASSERT_NE(gridEditor(), nullptr);
    key("Insert", {QStringLiteral("Shift")});
    key("Return");
    EXPECT_EQ(cell(grid, TForm1::kQuantityColumn, 4), QString());
    EXPECT_TRUE(noMessage());
}

// A quantity that is no whole number gives its message once, whichever key answers it.
TEST_F(StorekeeperDay, ConversionMessageComesOnceWhateverKeyAnswersIt)
{
    click(Form1->BitBtn6);  // "Приход"
    ASSERT_TRUE(waitForActive(Form5));
    toolkit::StringGrid *receiptsGrid = Form5->StringGrid1;
    pickEntry(Form5->ComboBox1, 0);
    for (const char *answer : {"Return", "Escape"}) {
        SCOPED_TRACE(answer);
        clickCell(receiptsGrid, TForm5::kHandedOverColumn, 2);
        clickCell(receiptsGrid, TForm5::kAcceptedColumn, 2);  // 10 of kNut handed over
        key("F2");
        type("8x");
        // Answered as a person answers: the key held a moment, so that its release comes
        // once the grid's editor has the focus back.
        ASSERT_TRUE(waitUntil([] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            return box && box->isActiveWindow();
        })) << "no message";
        const QString shown = onProgram([] {
            return qobject_cast<QMessageBox *>(QApplication::activeModalWidget())->text();
        });
        EXPECT_TRUE(shown.contains(QStringLiteral("8x"))) << shown.toStdString();
        holdKey(answer, 400);
        EXPECT_EQ(answerMessages(), QStringList()) << "the message came back";
        key("BackSpace");
        EXPECT_TRUE(noMessage());
        key("Return");
        EXPECT_EQ(cell(receiptsGrid, TForm5::kAcceptedColumn, 2), QStringLiteral("8"));
    }
}

// On the receipts window's first showing the start cell holds a workshop code: a click there
// and a digit change nothing, and the save stores the hand-over list's code.
TEST_F(StorekeeperDay, WorkshopCodeIsKeptOnTheReceiptsFirstShowing)
{
    click(Form1->BitBtn6);
    ASSERT_TRUE(waitForActive(Form5));
    toolkit::StringGrid *receiptsGrid = Form5->StringGrid1;
    pickEntry(Form5->ComboBox1, 0);
    clickCell(receiptsGrid, TForm5::kWorkshopColumn, 1);
    pauseAsAUser();
    type("5");
    EXPECT_TRUE(noMessage());
    EXPECT_EQ(cell(receiptsGrid, TForm5::kWorkshopColumn, 1), QStringLiteral("01"));
    clickCell(receiptsGrid, TForm5::kAcceptedColumn, 1);
    type("3");
    key("Return");
    click(Form5->BitBtn2);  // "Сохранить"
    EXPECT_EQ(answerMessage(), data::savedMessage());
    const std::vector<Row> bolts = receipts(kBolt);
    ASSERT_EQ(bolts.size(), 1u);
    EXPECT_EQ(text(bolts[0][1]), "01");
    EXPECT_EQ(bolts[0][5], engine::Value(3.0));
}

// Opened from a main window in the screen's corner, the report, the card index and the
// receipts window stand wholly on the screen.
TEST_F(StorekeeperDay, WindowsOpenedFromAMainWindowInTheCornerStayOnTheScreen)
{
    ASSERT_NO_FATAL_FAILURE(mainWindowToTheCorner());
    const QRect screen = onProgram([] { return Form1->screen()->availableGeometry(); });
    const auto onScreen = [&](QWidget *window) {
        QRect frame;
        for (int i = 0; i < 100; ++i) {  // the manager's frame comes after the showing
            frame = outerFrame(window);
            if (screen.contains(frame))
                break;
            settle();
        }
        return ::testing::AssertionResult(screen.contains(frame))
               << "frame at " << frame.x() << "," << frame.y() << " " << frame.width() << "x"
               << frame.height();
    };
    click(Form1->BitBtn2);  // "ОСТАТКИ"
    ASSERT_TRUE(waitForActive(Form2));
    EXPECT_TRUE(onScreen(Form2));
    click(Form2->BitBtn1);
    ASSERT_TRUE(waitForActive(Form1));
    click(Form1->BitBtn3);  // "ОГЛАВЛЕНИЕ"
    ASSERT_TRUE(waitForActive(Form3));
    EXPECT_TRUE(onScreen(Form3));
    click(Form3->BitBtn1);
    ASSERT_TRUE(waitForActive(Form1));
    click(Form1->BitBtn6);  // "Приход"
    ASSERT_TRUE(waitForActive(Form5));
    EXPECT_TRUE(onScreen(Form5));
}

// A message box stays in sight while it blocks the program: the window it was shown over
// minimised (where a window manager does that), the box is still on the screen, is answered,
// and the receipts window beside takes input again.
TEST_F(StorekeeperDay, MessageBoxOfAMinimisedWindowStaysInSight)
{
    ASSERT_NO_FATAL_FAILURE(mainWindowToTheCorner());
    click(Form1->BitBtn6);
    ASSERT_TRUE(waitForActive(Form5));
    // The receipts window beside the main window, below and to the right of it.
    const QPoint beside = onProgram([] {
        const QRect screen = Form5->screen()->availableGeometry();
        return screen.bottomRight() - QPoint(Form5->frameGeometry().width(),
                                             Form5->frameGeometry().height()) + QPoint(1, 1);
    });
    onProgram([beside] { Form5->move(beside); });
    settle();
    click(Form1->BitBtn1);  // "Сохранить" of the main window
    ASSERT_TRUE(waitUntil([] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        return box && box->isVisible();
    }));
    QMessageBox *box = onProgram(
        [] { return qobject_cast<QMessageBox *>(QApplication::activeModalWidget()); });
    // The box stands over the active window it was shown from (without a window manager a
    // click activates no window: that is still the receipts window), though it belongs to none.
    QWidget *over = windowManagerRuns() ? static_cast<QWidget *>(Form1) : Form5;
    const QPoint offCentre = outerFrame(box).center() - outerFrame(over).center();
    EXPECT_LE(offCentre.manhattanLength(), 40) << offCentre.x() << ", " << offCentre.y();
    minimise(Form1);
    for (int i = 0; i < 50 && (!windowManagerRuns() || viewable(Form1)); ++i)
        settle();
    if (windowManagerRuns()) {
        EXPECT_FALSE(viewable(Form1)) << "the main window was not minimised";
    }
    EXPECT_TRUE(viewable(box)) << "the box went out of sight with the main window";
    QWidget *ok = onProgram([box] { return box->button(QMessageBox::Ok); });
    click(ok);
    EXPECT_TRUE(waitUntil([] { return QApplication::activeModalWidget() == nullptr; }));
    settle();
    // The receipts window takes a click: its storekeeper list opens.
    pickEntry(Form5->ComboBox1, 1);
    EXPECT_EQ(onProgram([] { return Form5->ComboBox1->itemIndex(); }), 1);
}

// F10 marks the menu bar's first menu, as Alt does, and leaves it again; Shift+F10 opens the
// focused control's context menu.
TEST_F(StorekeeperDay, F10ReachesTheMenuBarAndShiftF10TheContextMenu)
{
    QMenuBar *bar = onProgram([] { return Form1->menuBar(); });
    ASSERT_TRUE(waitForFocus(Form1->Edit2));
    key("F10");
    EXPECT_TRUE(waitUntil([bar] { return bar->activeAction() == Form1->N1 && bar->hasFocus(); }))
        << "F10 did not mark the first menu";
    key("Down");
    EXPECT_TRUE(waitUntil([] { return Form1->N1->menu()->isVisible(); }))
        << "its list did not open";
    key("Escape");
    key("Escape");
    EXPECT_TRUE(waitUntil([] { return !Form1->N1->menu()->isVisible(); }));
    if (onProgram([bar] { return bar->hasFocus(); }))
        key("Escape");
    EXPECT_TRUE(waitForFocus(Form1->Edit2));
    key("F10");
    EXPECT_TRUE(waitUntil([bar] { return bar->hasFocus(); }));
    key("F10");
    EXPECT_TRUE(waitForFocus(Form1->Edit2)) << "F10 again did not leave the menu bar";
    EXPECT_TRUE(onProgram([bar] { return bar->activeAction() == nullptr; }));

    key("F10", {QStringLiteral("Shift")});
    EXPECT_TRUE(waitUntil([] { return qobject_cast<QMenu *>(QApplication::activePopupWidget()); }))
        << "Shift+F10 opened no context menu";
    key("Escape");
    EXPECT_TRUE(waitUntil([] { return QApplication::activePopupWidget() == nullptr; }));
    EXPECT_TRUE(noMessage());
}

// While a handler works, the pointer over the program's window shows the wait cursor; once
// the handler has returned, the cursor it had before.
TEST_F(StorekeeperDay, WaitCursorWhileAHandlerWorks)
{
    pointAt(grid);
    const unsigned long normal = shownCursor();
    ASSERT_NE(normal, 0u);
    // A handler whose table work takes a second, run by the program's loop.
    QMetaObject::invokeMethod(
        programContext(),
        [] {
            toolkit::guarded(Form1, [] { std::this_thread::sleep_for(std::chrono::seconds(1)); });
        },
        Qt::QueuedConnection);
    bool waitShown = false;
    for (int i = 0; i < 80 && !waitShown; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        waitShown = shownCursor() != normal;
    }
    EXPECT_TRUE(waitShown) << "the cursor did not change while the handler worked";
    settle();  // the handler has returned
    EXPECT_EQ(shownCursor(), normal);
}

// A fast user clicks the current cell and types at once, before the double-click time is out:
// the keys are typed, not lost (Qt opens the cell's editor only after that time).
TEST_F(StorekeeperDay, KeysRightAfterAClickOnTheCurrentCellAreTyped)
{
    clickCell(grid, TForm1::kQuantityColumn, 1);
    type("5");
    key("Return");
    struct Case { const char *opening; const char *typed; const char *cell; };
    // The editor opens with the cell's text selected: what is typed replaces it.
    for (const Case &c : {Case{"", "7", "7"}, Case{"F2", "3", "3"}, Case{"Return", "1", "1"}}) {
        SCOPED_TRACE(c.opening);
        clickCell(grid, TForm1::kQuantityColumn, 1);  // the current cell
        if (*c.opening)
            key(c.opening);
        type(c.typed);
        key("Return");
        EXPECT_EQ(cell(grid, TForm1::kQuantityColumn, 1), QString::fromLatin1(c.cell));
    }
    pauseAsAUser();  // no editor opens late over what was typed
    EXPECT_EQ(gridEditor(), nullptr);
    EXPECT_EQ(cell(grid, TForm1::kQuantityColumn, 1), QStringLiteral("1"));
}

// A whole day by keys and mouse: the main window in the screen's corner, balances from the
// first row, the grid scrolled and a lower row typed and pasted into, the save answered by
// Enter; the receipts window beside it with a quantity too large answered by Enter; a second
// save whose boxes come while the main window is minimised. Nothing typed is lost, nothing is
// written where nobody typed, no window or box is out of reach.
TEST_F(StorekeeperDay, AWholeDayLosesNothingAndWritesNothingElse)
{
    ASSERT_NO_FATAL_FAILURE(mainWindowToTheCorner());
    const QRect screen = onProgram([] { return Form1->screen()->availableGeometry(); });
    const auto answerByEnter = [this](const QString &expected) {
        ASSERT_TRUE(waitUntil([] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            return box && box->isActiveWindow();
        })) << "no message: " << expected.toStdString();
        EXPECT_EQ(onProgram([] {
                      return qobject_cast<QMessageBox *>(QApplication::activeModalWidget())->text();
                  }),
                  expected);
        holdKey("Return", 300);
    };

    // The first row.
    clickCell(grid, TForm1::kCardColumn, 0);
    ASSERT_TRUE(waitForFocus(Form1->MaskEdit2));
    type("0101");
    clickCell(grid, TForm1::kQuantityColumn, 0);
    type("4");
    key("Return");
    clickCell(grid, TForm1::kStorekeeperColumn, 0);
    ASSERT_TRUE(waitUntil([] { return Form1->ComboBox1->isVisible(); }));
    pickEntry(Form1->ComboBox1, 0);

    // Scrolled down, a lower row: its card typed, its quantity pasted, its storekeeper picked.
    turnWheel(grid, 3);
    const int row = onProgram([this] { return grid->rowAt(grid->viewport()->height() / 2); });
    ASSERT_GT(row, 8);
    const QString product = cell(grid, TForm1::kDesignationColumn, row);
    clickCell(grid, TForm1::kCardColumn, row);
    ASSERT_TRUE(waitForFocus(Form1->MaskEdit2));
    type("0112");
    clickCell(grid, TForm1::kQuantityColumn, row);
    onProgram([] { QApplication::clipboard()->setText(QStringLiteral("7")); });
    key("F2");
    key("Insert", {QStringLiteral("Shift")});
    key("Return");
    clickCell(grid, TForm1::kStorekeeperColumn, row);
    ASSERT_TRUE(waitUntil([] { return Form1->ComboBox1->isVisible(); }));
    pickEntry(Form1->ComboBox1, 1);
    const QStringList entries = onProgram([this] {
        QStringList texts;
        for (int r = 0; r < grid->rowCount(); ++r)
            texts << grid->cell(0, r) + "|" + grid->cell(4, r) + "|" + grid->cell(5, r);
        return texts;
    });
    for (int r = 0; r < entries.size(); ++r) {
        const QString expected = r == 0 ? QStringLiteral("0101|4|1")
                                 : r == row ? QStringLiteral("0112|7|2")
                                            : QStringLiteral("||");
        EXPECT_EQ(entries[r], expected) << "row " << r;
    }
    ASSERT_TRUE(tabTo(Form1->BitBtn1));  // "Сохранить"
    key("Return");
    answerByEnter(data::savedMessage());
    EXPECT_TRUE(noMessage());
    // The bolt's stored card now holds what was typed for it; the other product has one.
    ASSERT_EQ(testsupport::readTable(dir.file(data::kCardsFile)).size(), 2u);
    ASSERT_EQ(cards("0101").size(), 1u);
    EXPECT_EQ(text(cards("0101")[0][3]), kBolt);
    EXPECT_EQ(cards("0101")[0][10], engine::Value(4.0));
    ASSERT_EQ(cards("0112").size(), 1u);
    EXPECT_EQ(QString::fromStdString(text(cards("0112")[0][3])), product);
    EXPECT_EQ(cards("0112")[0][10], engine::Value(7.0));

    // The receipts: on the screen, a quantity too large answered by Enter once.
    click(Form1->BitBtn6);
    ASSERT_TRUE(waitForActive(Form5));
    for (int i = 0; i < 100 && !screen.contains(outerFrame(Form5)); ++i)
        settle();
    EXPECT_TRUE(screen.contains(outerFrame(Form5)));
    toolkit::StringGrid *receiptsGrid = Form5->StringGrid1;
    pickEntry(Form5->ComboBox1, 0);
    clickCell(receiptsGrid, TForm5::kAcceptedColumn, 1);
    type("9");
    answerByEnter(QStringLiteral("Вы не можете принимать больше сдаваемого кол-ва"));
    EXPECT_EQ(answerMessages(), QStringList());
    EXPECT_EQ(cell(receiptsGrid, TForm5::kAcceptedColumn, 1), QStringLiteral("5"));
    key("Return");
    click(Form5->BitBtn2);
    answerByEnter(data::savedMessage());
    EXPECT_TRUE(noMessage());
    const std::vector<Row> bolts = receipts(kBolt);
    ASSERT_EQ(bolts.size(), 1u);
    EXPECT_EQ(text(bolts[0][1]), "01");
    EXPECT_EQ(bolts[0][5], engine::Value(5.0));
    const std::vector<Row> nuts = receipts(kNut);
    ASSERT_EQ(nuts.size(), 1u);
    EXPECT_EQ(nuts[0][5], engine::Value(3.0));  // as it was stored: nobody typed there

    // The receipts window beside; the main window's second save refuses both rows, and its
    // boxes come while the main window is minimised.
    onProgram([] {
        const QRect area = Form5->screen()->availableGeometry();
        Form5->move(area.bottomRight() - QPoint(Form5->frameGeometry().width(),
                                                Form5->frameGeometry().height()) + QPoint(1, 1));
    });
    settle();
    click(Form1->BitBtn1);
    ASSERT_TRUE(waitUntil(
        [] { return qobject_cast<QMessageBox *>(QApplication::activeModalWidget()) != nullptr; }));
    minimise(Form1);
    QStringList shown;
    for (int i = 0; i < 5; ++i) {
        QMessageBox *box = nullptr;
        if (!waitUntil([&box] {
                box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
                return box && box->isVisible();
            }, 1500))
            break;
        for (int j = 0; j < 50 && !viewable(box); ++j)
            settle();
        EXPECT_TRUE(viewable(box)) << "a box out of sight";
        shown << onProgram([box] { return box->text(); });
        const QPointer<QMessageBox> answered(box);  // the next box may stand where it stood
        click(onProgram([box] { return static_cast<QWidget *>(box->button(QMessageBox::Ok)); }));
        EXPECT_TRUE(waitUntil([&answered] { return answered.isNull() || !answered->isVisible(); }));
    }
    ASSERT_EQ(shown.size(), 3) << shown.join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(shown.last(), data::savedMessage());
    pickEntry(Form5->ComboBox1, 1);  // the receipts window takes input
    EXPECT_EQ(onProgram([] { return Form5->ComboBox1->itemIndex(); }), 1);
    EXPECT_EQ(testsupport::readTable(dir.file(data::kCardsFile)).size(), 2u);
}

}  // namespace
}  // namespace realx
