#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QWidget>
#include <string>

#include "data/data_store.h"
#include "forms/Unit1.h"
#include "forms/Unit5.h"
#include "forms/Unit6.h"
#include "tests/realx/realx_fixture.h"
#include "toolkit/combo_box.h"
#include "toolkit/controls.h"
#include "toolkit/mask_edit.h"
#include "toolkit/string_grid.h"

namespace realx {
namespace {

using testsupport::Row;

const QString kTooMany = QStringLiteral("Вы не можете принимать больше сдаваемого кол-ва");
const QString kNoStorekeeper =
    QStringLiteral("Вы не можете принимать товар без выбора кладовщика!");

// The receipts window over the hand-over list: row 1 is 5 of kBolt, row 2 is 10 of kNut.
class Receipts : public RealXTest {
protected:
    void SetUp() override
    {
        RealXTest::SetUp();
        writeProgramTables();
        startProgram();
        click(Form1->BitBtn6);  // "Приход"
        ASSERT_TRUE(waitForActive(Form5));
        grid = Form5->StringGrid1;
    }

    void chooseStorekeeper(int index)
    {
        pickEntry(Form5->ComboBox1, index);
        ASSERT_EQ(onProgram([] { return Form5->StringGrid1->rowCount(); }), 3);
    }

    toolkit::StringGrid *grid = nullptr;
};

// The message comes at the keystroke that makes the quantity too large, the program lives on
// after it, whichever way it is answered, and the corrected quantity is what is saved.
TEST_F(Receipts, TooLargeAQuantityIsSetBackAndTheCorrectedOneSaved)
{
    chooseStorekeeper(0);
    clickCell(grid, TForm5::kAcceptedColumn, 1);
    type("9");
    EXPECT_EQ(answerMessage("Return"), kTooMany);
    ASSERT_TRUE(programRuns());
    EXPECT_EQ(cell(grid, TForm5::kAcceptedColumn, 1), QStringLiteral("5"));

    clickCell(grid, TForm5::kAcceptedColumn, 2);
    type("1");
    EXPECT_TRUE(noMessage());
    type("2");
    EXPECT_EQ(answerMessage(nullptr), kTooMany);  // a click on its OK button
    ASSERT_TRUE(programRuns());
    EXPECT_EQ(cell(grid, TForm5::kAcceptedColumn, 2), QStringLiteral("10"));
    key("Return");

    click(Form5->BitBtn2);  // "Сохранить"
    EXPECT_EQ(answerMessage(), data::savedMessage());
    const std::vector<Row> bolts = receipts(kBolt);
    ASSERT_EQ(bolts.size(), 1u);
    EXPECT_EQ(bolts[0][5], engine::Value(5.0));
    EXPECT_EQ(bolts[0][0], engine::Value(1.0));
    const std::vector<Row> nuts = receipts(kNut);
    ASSERT_EQ(nuts.size(), 1u);  // the stored receipt of the same designation, updated
    EXPECT_EQ(nuts[0][5], engine::Value(10.0));
}

// Without a storekeeper a typed character is refused with the message; the keyboard still
// moves about the grid and leaves it.
TEST_F(Receipts, WithoutAStorekeeperOnlyTypedCharactersAreRefused)
{
    chooseStorekeeper(0);
    click(Form5->ComboBox1->lineEdit());
    key("a", {QStringLiteral("Control")});
    key("BackSpace");  // the storekeeper's name deleted: none is chosen
    EXPECT_EQ(answerMessages(), QStringList{data::chooseStorekeeperFirst()});
    ASSERT_TRUE(onProgram([] { return Form5->ComboBox1->text().isEmpty(); }));

    clickCell(grid, TForm5::kAcceptedColumn, 1);
    answerMessages(300);
    type("7");
    EXPECT_EQ(answerMessage(), kNoStorekeeper);
    EXPECT_EQ(cell(grid, TForm5::kAcceptedColumn, 1), QString());

    key("Down");
    answerMessages(300);  // the message may come, the key must go on
    EXPECT_EQ(onProgram([this] { return grid->row(); }), 2);
    key("Tab");
    answerMessages(300);
    EXPECT_TRUE(waitUntil([this] { return QApplication::focusWidget() != grid; }))
        << "Tab did not leave the grid";
    EXPECT_EQ(cell(grid, TForm5::kAcceptedColumn, 1), QString());
    EXPECT_EQ(cell(grid, TForm5::kAcceptedColumn, 2), QString());
}

// A paste through the editor's context menu goes through the same rules as typed text.
TEST_F(Receipts, PastedQuantityPassesTheSameRules)
{
    chooseStorekeeper(0);
    onProgram([] { QApplication::clipboard()->setText(QStringLiteral("999")); });
    clickCell(grid, TForm5::kAcceptedColumn, 1);
    key("F2");  // the grid's own editor, empty
    auto *editor = onProgram([] { return qobject_cast<QLineEdit *>(QApplication::focusWidget()); });
    ASSERT_NE(editor, nullptr);
    rightClick(editor);
    ASSERT_TRUE(waitUntil([] { return qobject_cast<QMenu *>(QApplication::activePopupWidget()); }));
    const QPoint paste = onProgram([] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        // The item whose caption ends in the paste shortcut.
        const QString shortcut = QKeySequence(QKeySequence::Paste).toString(QKeySequence::NativeText);
        for (QAction *action : menu->actions())
            if (action->text().endsWith(QLatin1Char('\t') + shortcut))
                return menu->mapToGlobal(menu->actionGeometry(action).center());
        return QPoint();
    });
    ASSERT_FALSE(paste.isNull()) << "no paste item in the editor's menu";
    clickAt(paste);
    QStringList shown = answerMessages(300);
    clickCell(grid, TForm5::kDesignationColumn, 2);
    shown << answerMessages(300);
    EXPECT_TRUE(shown.contains(kTooMany)) << shown.join(QStringLiteral(" | ")).toStdString();
    click(Form5->BitBtn2);
    shown = answerMessages();
    EXPECT_TRUE(shown.contains(data::savedMessage()));
    for (const Row &row : receipts(kBolt)) {
        const double *accepted = std::get_if<double>(&row[5]);
        ASSERT_NE(accepted, nullptr);
        EXPECT_LE(*accepted, 5.0) << "more stored than handed over";
    }
}

TEST_F(Receipts, DateEditorWritesACompleteDateAndRefusesAnIncompleteOne)
{
    chooseStorekeeper(0);
    const QString today = cell(grid, TForm5::kDateColumn, 1);
    clickCell(grid, TForm5::kDateColumn, 1);
    ASSERT_TRUE(waitForFocus(Form5->MaskEdit1));
    key("Home");
    type("01022025");
    clickCell(grid, TForm5::kAcceptedColumn, 1);
    EXPECT_TRUE(noMessage());
    EXPECT_EQ(cell(grid, TForm5::kDateColumn, 1), QStringLiteral("01.02.2025"));
    EXPECT_TRUE(onProgram([] { return Form5->MaskEdit1->isHidden(); }));

    // The editor comes with the text last entered in it; that is what Escape gives back.
    clickCell(grid, TForm5::kDateColumn, 2);
    ASSERT_TRUE(waitForFocus(Form5->MaskEdit1));
    const QString onEntry = onProgram([] { return Form5->MaskEdit1->displayText(); });
    EXPECT_EQ(onEntry, QStringLiteral("01.02.2025"));
    key("End");
    for (int i = 0; i < 4; ++i)
        key("BackSpace");
    for (int attempt = 1; attempt <= 2; ++attempt) {
        SCOPED_TRACE(attempt);
        clickCell(grid, TForm5::kAcceptedColumn, 2);
        EXPECT_FALSE(answerMessage().isEmpty());
        EXPECT_TRUE(waitForFocus(Form5->MaskEdit1));
    }
    key("Escape");
    clickCell(grid, TForm5::kAcceptedColumn, 2);
    EXPECT_TRUE(noMessage());
    EXPECT_EQ(cell(grid, TForm5::kDateColumn, 2), onEntry);
    EXPECT_EQ(cell(grid, TForm5::kDateColumn, 1), QStringLiteral("01.02.2025"));
    EXPECT_NE(today, onEntry);
}

TEST_F(Receipts, AcceptEverythingAcceptedListAndValueWindow)
{
    chooseStorekeeper(1);
    click(Form5->CheckBox1);  // "Принять всё сдаваемое кол-во"
    EXPECT_EQ(cell(grid, TForm5::kAcceptedColumn, 1), QStringLiteral("5"));
    EXPECT_EQ(cell(grid, TForm5::kAcceptedColumn, 2), QStringLiteral("10"));
    click(Form5->BitBtn2);
    EXPECT_EQ(answerMessage(), data::savedMessage());

    click(Form5->BitBtn3);  // "Принято"
    EXPECT_EQ(onProgram([this] { return grid->colCount(); }), TForm5::kColumnCount);
    EXPECT_EQ(onProgram([this] { return grid->rowCount(); }), 3);
    EXPECT_EQ(cell(grid, TForm5::kDesignationColumn, 1), QString::fromLatin1(kNut));
    EXPECT_EQ(cell(grid, TForm5::kAcceptedColumn, 1), QStringLiteral("10"));
    EXPECT_EQ(cell(grid, TForm5::kStorekeeperColumn, 1), QStringLiteral("2"));
    EXPECT_EQ(cell(grid, TForm5::kDesignationColumn, 2), QString::fromLatin1(kBolt));

    click(Form5->BitBtn4);  // "Сумма прихода"
    ASSERT_TRUE(waitForActive(Form6));
    toolkit::StringGrid *values = Form6->StringGrid1;
    EXPECT_EQ(cell(values, 1, 1), QString::fromLatin1(kNut));
    EXPECT_EQ(cell(values, 2, 1), QStringLiteral("30"));    // 10 at 3
    EXPECT_EQ(cell(values, 2, 2), QStringLiteral("62,5"));  // 5 at 12.5
    click(Form6->BitBtn1);
    EXPECT_TRUE(waitUntil([] { return !Form6->isVisible(); }));
    click(Form5->BitBtn1);
    EXPECT_TRUE(waitUntil([] { return !Form5->isVisible(); }));
}

}  // namespace
}  // namespace realx
