#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>
#include <string>

#include "data/data_store.h"
#include "forms/Unit1.h"
#include "forms/Unit2.h"
#include "forms/Unit3.h"
#include "forms/Unit4.h"
#include "forms/Unit5.h"
#include "tests/realx/realx_fixture.h"
#include "toolkit/combo_box.h"
#include "toolkit/controls.h"
#include "toolkit/data_grid.h"
#include "toolkit/mask_edit.h"
#include "toolkit/string_grid.h"

namespace realx {
namespace {

using testsupport::Row;

class BalanceEntry : public RealXTest {
protected:
    void SetUp() override
    {
        RealXTest::SetUp();
        writeProgramTables();
        startProgram();
        grid = Form1->StringGrid1;
    }

    // Opens a menu of the menu bar and clicks one of its items, as a user does.
    void chooseMenuItem(QAction *menu, QAction *item)
    {
        clickAt(onProgram([menu] {
            return Form1->menuBar()->mapToGlobal(Form1->menuBar()->actionGeometry(menu).center());
        }));
        ASSERT_TRUE(waitUntil([menu] { return menu->menu()->isVisible(); }));
        settle();
        clickAt(onProgram([menu, item] {
            return menu->menu()->mapToGlobal(menu->menu()->actionGeometry(item).center());
        }));
    }

    // The balance date field entered by a click, its year taken away and "1203" typed over the
    // day and month: "12.03.__".
    void typeDateWithoutItsYear()
    {
        click(Form1->MaskEdit1);
        ASSERT_TRUE(waitForFocus(Form1->MaskEdit1));
        key("End");
        key("BackSpace");
        key("BackSpace");
        key("Home");
        type("1203");
    }

    // The cards of OSGP.DBF with the given card number.
    toolkit::StringGrid *grid = nullptr;
};

// Row 1, since the grid starts on cell (0, 0): a click there is a click on the current cell,
// which opens the grid's own editor.
TEST_F(BalanceEntry, CardQuantityAndStorekeeperEnteredAsAUserDoesAreSaved)
{
    clickCell(grid, TForm1::kCardColumn, 1);
    ASSERT_TRUE(waitForFocus(Form1->MaskEdit2));
    type("0007");
    // The card-number editor lets go and writes its cell.
    clickCell(grid, TForm1::kQuantityColumn, 1);
    EXPECT_EQ(cell(grid, TForm1::kCardColumn, 1), QStringLiteral("0007"));
    EXPECT_TRUE(onProgram([] { return Form1->MaskEdit2->isHidden(); }));
    type("2x5");  // the key filter lets digits through only
    key("Return");
    EXPECT_EQ(cell(grid, TForm1::kQuantityColumn, 1), QStringLiteral("25"));

    clickCell(grid, TForm1::kStorekeeperColumn, 1);
    ASSERT_TRUE(waitUntil([] { return Form1->ComboBox1->isVisible(); }));
    pickEntry(Form1->ComboBox1, 2);
    EXPECT_EQ(cell(grid, TForm1::kStorekeeperColumn, 1), QStringLiteral("3"));
    EXPECT_TRUE(waitUntil([] { return Form1->ComboBox1->isHidden(); }));

    click(Form1->BitBtn1);  // "Сохранить"
    EXPECT_EQ(answerMessage(), data::savedMessage());
    const std::vector<Row> saved = cards("0007");
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(text(saved[0][3]), kNut);
    EXPECT_EQ(saved[0][10], engine::Value(25.0));
    EXPECT_EQ(text(saved[0][6]), "3");
}

// The refusal holds at every try, also after the message box gave the focus back, until
// Escape restores the text the field had on entry.
TEST_F(BalanceEntry, AnIncompleteMaskedTextIsRefusedAtEveryTryUntilEscape)
{
    clickCell(grid, TForm1::kCardColumn, 1);
    ASSERT_TRUE(waitForFocus(Form1->MaskEdit2));
    type("12");
    // Clicks on another card-number cell and on a storekeeper cell, whose drop-down must not
    // open while the refusal holds.
    for (int attempt = 1; attempt <= 3; ++attempt) {
        SCOPED_TRACE(attempt);
        clickCell(grid, attempt == 2 ? 0 : 5, 2);
        EXPECT_FALSE(answerMessage(attempt == 1 ? "Return" : nullptr).isEmpty());
        EXPECT_TRUE(waitForFocus(Form1->MaskEdit2));
        EXPECT_TRUE(onProgram([] { return Form1->MaskEdit2->isVisible(); }));
        EXPECT_EQ(cell(grid, TForm1::kCardColumn, 1), QString());
    }
    EXPECT_EQ(onProgram([] { return Form1->ComboBox1->isVisible(); }), false);
    key("Escape");
    clickCell(grid, TForm1::kQuantityColumn, 2);
    EXPECT_TRUE(noMessage());
    EXPECT_EQ(cell(grid, TForm1::kCardColumn, 1), QStringLiteral("    "));
    EXPECT_TRUE(onProgram([] { return Form1->MaskEdit2->isHidden(); }));

    // The balance date: "12.03.__", then two clicks into the search box.
    const QString today = onProgram([] { return Form1->MaskEdit1->displayText(); });
    ASSERT_NO_FATAL_FAILURE(typeDateWithoutItsYear());
    EXPECT_EQ(onProgram([] { return Form1->MaskEdit1->displayText(); }), QStringLiteral("12.03.__"));
    for (int attempt = 1; attempt <= 2; ++attempt) {
        SCOPED_TRACE(attempt);
        click(Form1->Edit2);
        EXPECT_FALSE(answerMessage().isEmpty());
        EXPECT_TRUE(waitForFocus(Form1->MaskEdit1));
    }
    key("Escape");
    EXPECT_EQ(onProgram([] { return Form1->MaskEdit1->displayText(); }), today);
    click(Form1->Edit2);
    EXPECT_TRUE(noMessage());
    EXPECT_TRUE(waitForFocus(Form1->Edit2));
}

// A fast user clicks the next cell right after answering the refusal, before the window system
// has made the main window active again (nothing has the focus in between): that click is
// refused too, the editor keeps its text and its cell, the drop-down stays closed.
TEST_F(BalanceEntry, AClickRightAfterTheRefusalsAnswerIsRefusedToo)
{
    const auto globalCell = [this](int col, int row) {
        return onProgram([this, col, row] {
            const toolkit::CellRect r = grid->cellRect(col, row);
            return grid->mapToGlobal(QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
        });
    };
    const QString refused = toolkit::MaskEdit::invalidInputMessage();
    clickCell(grid, TForm1::kCardColumn, 1);
    ASSERT_TRUE(waitForFocus(Form1->MaskEdit2));
    type("12");
    clickCell(grid, TForm1::kStorekeeperColumn, 2);
    // Each answer is followed at once by a click on a storekeeper cell or on another
    // card-number cell.
    for (const int col : {5, 0, 5}) {
        SCOPED_TRACE(col);
        EXPECT_EQ(answerMessageAndClickAt(globalCell(col, 2)), refused);
        EXPECT_FALSE(onProgram([] { return Form1->ComboBox1->isVisible(); }));
        EXPECT_TRUE(onProgram([] { return Form1->MaskEdit2->isVisible(); }));
        EXPECT_EQ(cell(grid, TForm1::kCardColumn, 1), QString());
    }
    EXPECT_EQ(answerMessage(), refused);
    EXPECT_TRUE(waitForFocus(Form1->MaskEdit2));
    EXPECT_EQ(onProgram([] { return Form1->MaskEdit2->maskedText(); }), QStringLiteral("12  "));
    key("Escape");
    clickCell(grid, TForm1::kQuantityColumn, 2);
    EXPECT_TRUE(noMessage());
    EXPECT_EQ(cell(grid, TForm1::kCardColumn, 1), QStringLiteral("    "));

    // The balance date "12.03.__" and the search box.
    ASSERT_NO_FATAL_FAILURE(typeDateWithoutItsYear());
    const QPoint search = onProgram([] { return Form1->Edit2->mapToGlobal(Form1->Edit2->rect().center()); });
    click(Form1->Edit2);
    EXPECT_EQ(answerMessageAndClickAt(search), refused);
    EXPECT_EQ(answerMessageAndClickAt(search), refused);
    EXPECT_EQ(answerMessage(), refused);
    EXPECT_TRUE(waitForFocus(Form1->MaskEdit1));
    EXPECT_EQ(onProgram([] { return Form1->MaskEdit1->displayText(); }), QStringLiteral("12.03.__"));
    key("Escape");
    click(Form1->Edit2);
    EXPECT_TRUE(noMessage());
    EXPECT_TRUE(waitForFocus(Form1->Edit2));
}

// Tab and Shift+Tab out of the grid's own editor write no cell the user did not type in.
TEST_F(BalanceEntry, TabFromTheGridsEditorWritesNoOtherCell)
{
    const auto snapshot = [this] {
        return onProgram([this] {
            QStringList cells;
            for (int r = 0; r < grid->rowCount(); ++r)
                for (int c = 0; c < grid->colCount(); ++c)
                    cells << grid->cell(c, r);
            return cells;
        });
    };
    clickCell(grid, TForm1::kCardColumn, 1);
    ASSERT_TRUE(waitForFocus(Form1->MaskEdit2));
    type("0007");
    clickCell(grid, TForm1::kQuantityColumn, 0);
    ASSERT_EQ(cell(grid, TForm1::kCardColumn, 1), QStringLiteral("0007"));
    const QStringList before = snapshot();
    // Typed into the grid's own editor in row 0, then Tab, more typing and Tab and Shift+Tab
    // again: only the cells typed into may change.
    type("2");
    for (const char *step : {"Tab", "3", "Tab", "Tab", "Tab", "-Tab", "-Tab"}) {
        SCOPED_TRACE(step);
        if (step[0] == '-')
            key(step + 1, {QStringLiteral("Shift")});
        else if (std::string(step) == "Tab")
            key(step);
        else
            type(step);
        answerMessages(200);
        EXPECT_EQ(cell(grid, TForm1::kCardColumn, 1), QStringLiteral("0007"));
    }
    const QStringList after = snapshot();
    const int columns = onProgram([this] { return grid->colCount(); });
    ASSERT_EQ(after.size(), before.size());
    for (qsizetype i = 0; i < after.size(); ++i) {
        const int c = static_cast<int>(i % columns), r = static_cast<int>(i / columns);
        if (r == 0 && (c == 4 || c == 5))
            continue;  // typed into
        EXPECT_EQ(after[i], before[i]) << "cell " << c << ", " << r;
    }
    EXPECT_EQ(cell(grid, TForm1::kQuantityColumn, 0), QStringLiteral("2"));
    EXPECT_FALSE(onProgram([] { return Form1->ComboBox1->isVisible(); }));
}

TEST_F(BalanceEntry, EnterClicksTheFocusedButtonAndNothingFromAnEditField)
{
    ASSERT_EQ(focusWidget(), static_cast<QWidget *>(Form1->Edit2));
    for (const char *enter : {"Return", "KP_Enter"}) {
        SCOPED_TRACE(enter);
        ASSERT_TRUE(tabTo(Form1->BitBtn1));  // "Сохранить"
        key(enter);
        EXPECT_EQ(answerMessage(), data::savedMessage());
    }

    // In the date field Enter is the field's own: nothing is clicked.
    click(Form1->MaskEdit1);
    ASSERT_TRUE(waitForFocus(Form1->MaskEdit1));
    key("Return");
    EXPECT_TRUE(noMessage());

    chooseMenuItem(Form1->N11, Form1->N12);  // "Помощь" / "О программе..."
    ASSERT_TRUE(waitForActive(Form4));
    EXPECT_EQ(focusWidget(), static_cast<QWidget *>(Form4->Button1));
    key("Return");
    EXPECT_TRUE(waitUntil([] { return !Form4->isVisible(); })) << "Enter on \"ОК\" left it open";
    EXPECT_TRUE(waitForActive(Form1));
}

TEST_F(BalanceEntry, TypingIntoTheDropDownCompletesToTheFirstEntryItBegins)
{
    clickCell(grid, TForm1::kStorekeeperColumn, 1);
    ASSERT_TRUE(waitForFocus(Form1->ComboBox1));
    type("3");
    EXPECT_TRUE(waitUntil([] { return Form1->ComboBox1->isHidden(); }));
    EXPECT_EQ(cell(grid, TForm1::kStorekeeperColumn, 1), QStringLiteral("3"));

    clickCell(grid, TForm1::kStorekeeperColumn, 2);
    ASSERT_TRUE(waitForFocus(Form1->ComboBox1));
    type("9");  // begins no entry: nothing is chosen
    answerMessages(200);
    EXPECT_EQ(cell(grid, TForm1::kStorekeeperColumn, 2), QString());
}

TEST_F(BalanceEntry, SearchAndFullList)
{
    click(Form1->Edit2);
    type("Nut");
    click(Form1->Image1);  // the find picture
    EXPECT_TRUE(noMessage());
    EXPECT_EQ(onProgram([this] { return grid->rowCount(); }), 1);
    EXPECT_EQ(cell(grid, TForm1::kDesignationColumn, 0), QString::fromLatin1(kNut));

    click(Form1->BitBtn4);  // "Все записи"
    EXPECT_EQ(onProgram([this] { return grid->rowCount(); }), 3);
    EXPECT_EQ(cell(grid, TForm1::kDesignationColumn, 2), QString::fromLatin1(kWasher));
}

TEST_F(BalanceEntry, MenuPicturesAreDrawnAtTheirSize)
{
    // Each picture of the open menu is drawn at its own size: its row is at least as tall.
    clickAt(onProgram([] {
        return Form1->menuBar()->mapToGlobal(Form1->menuBar()->actionGeometry(Form1->N5).center());
    }));
    ASSERT_TRUE(waitUntil([] { return Form1->N5->menu()->isVisible(); }));
    const int reportRow = onProgram([] { return Form1->N5->menu()->actionGeometry(Form1->N6).height(); });
    const int reportPicture = onProgram([] { return Form1->N6->icon().availableSizes().value(0).height(); });
    EXPECT_GE(reportPicture, 28);
    EXPECT_GE(reportRow, reportPicture) << "the 28-pixel picture of \"Остатки\" is drawn smaller";
    key("Escape");
    key("Escape");
    EXPECT_TRUE(waitUntil([] { return !Form1->N5->menu()->isVisible(); }));
}

// "ОГЛАВЛЕНИЕ": the card index, its search by card number, and the report over it (a modal
// window over a modal window).
TEST_F(BalanceEntry, CardIndexSearchAndItsReport)
{
    click(Form1->BitBtn3);
    ASSERT_TRUE(waitForActive(Form3));
    EXPECT_EQ(focusWidget(), static_cast<QWidget *>(Form3->ComboBox1));
    pickEntry(Form3->ComboBox1, 0);
    click(Form3->Edit1);
    type("0001");
    key("Return");
    EXPECT_TRUE(noMessage());
    EXPECT_EQ(onProgram([] { return Form3->DBGrid1->model()->rowCount(); }), 1);

    click(Form3->BitBtn2);  // "Вся номенклатура ТП"
    ASSERT_TRUE(waitForActive(Form2));
    EXPECT_EQ(onProgram([] { return Form2->StringGrid1->rowCount(); }), 2);  // heading + 1 card
    EXPECT_EQ(onProgram([] { return Form2->StringGrid1->cell(0, 1); }), QStringLiteral("0001"));
    EXPECT_EQ(onProgram([] { return Form2->StringGrid1->cell(5, 1); }), QString::fromLatin1(kBolt));
    click(Form2->BitBtn1);
    ASSERT_TRUE(waitForActive(Form3));
    click(Form3->BitBtn1);
    ASSERT_TRUE(waitForActive(Form1));
    EXPECT_FALSE(onProgram([] { return Form3->isVisible(); }));
}

TEST_F(BalanceEntry, TheProgramEndsByExitButtonMenuAndCloseBox)
{
    click(Form1->BitBtn5);  // "Выход"
    ASSERT_TRUE(waitForProgramEnd());

    startProgram();
    chooseMenuItem(Form1->N1, Form1->N4);  // "Файл" / "Выход"
    ASSERT_TRUE(waitForProgramEnd());

    if (!windowManagerRuns())
        return;  // no frame, so no close box
    startProgram();
    click(Form1->BitBtn6);  // the receipts window open goes with the program
    ASSERT_TRUE(waitForActive(Form5));
    click(Form5->BitBtn1);
    ASSERT_TRUE(waitUntil([] { return !Form5->isVisible(); }));
    click(Form1->BitBtn6);
    ASSERT_TRUE(waitForActive(Form5));
    // The main window comes to the front with a click on the strip beside the receipts
    // window; its close box is the last button on the right of its title bar.
    const QRect frame = outerFrame(Form1);
    clickAt(QPoint(frame.right() - 4, frame.center().y()));
    ASSERT_TRUE(waitForActive(Form1));
    const int titleHeight = onProgram([] { return Form1->geometry().top() - Form1->frameGeometry().top(); });
    clickAt(QPoint(frame.right() - titleHeight / 2, frame.top() + titleHeight / 2));
    EXPECT_TRUE(waitForProgramEnd()) << "the close box did not end the program";
}

}  // namespace
}  // namespace realx
