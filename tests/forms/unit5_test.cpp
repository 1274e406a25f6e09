/*
 * Drives the receipts window Form5 with mouse and key events and checks what comes out: the grid's
 * cells, the message boxes shown and the records stored in Prin.dbf. The usual path is to write
 * the tables into the test's directory, start the program, open the window from the main one, pick
 * a storekeeper so that the hand-over list fills the grid, enter accepted quantities and save.
 * Other tests replace or damage a table while the program runs, or follow the stored receipts into
 * the value window Form6. Tables have to be on disk before the action that reads them, and the
 * receipts window has to be active before keys are sent, because the helpers look up the focused
 * widget.
 */
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <functional>
#include <QFile>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <string>
#include <vector>

#include "data/data_store.h"
#include "engine/table.h"
#include "forms/Unit1.h"
#include "forms/Unit5.h"
#include "forms/Unit6.h"
#include "tests/engine/raw_dbf.h"
#include "tests/forms/window_set_fixture.h"
#include "tests/window_support/grid_driver.h"
#include "toolkit/combo_box.h"
#include "toolkit/controls.h"
#include "toolkit/locale_service.h"
#include "toolkit/mask_edit.h"
#include "toolkit/string_grid.h"

// Failures show texts as text.
static void PrintTo(const QString &text, std::ostream *out) { *out << '"' << text.toStdString() << '"'; }

namespace {

using testsupport::rowTexts;

using testsupport::Row;
using std::string;
using enum TForm5::Column;

// A designation as the receipt's NCHTO C(50) of a CP866 table holds it.
string receiptHolds(const string &designation)
{
    // Built by hand, so its width of 50 has to agree with the NCHTO field that the first save
    // creates; the test of the six fields checks that same width.
    const engine::FieldInfo field{"NCHTO", engine::FieldType::Character, 'C', 50, 0};
    // CP866 holds a Cyrillic letter in one byte, so 50 bytes are 50 letters here. In UTF-8 the
    // same field holds only 25 of them, which is why the UTF-8 test spells out its cut
    // designations instead of calling this.
    return data::fieldText(QString::fromStdString(designation), field, engine::Codepage::Cp866)
        .toStdString();
}

// The two refusals are spelled out here and not taken from the program, so a changed wording in
// the window makes the tests fail. The texts that come from the data namespace follow the program
// instead.
const QString kTooMany = QStringLiteral("Вы не можете принимать больше сдаваемого кол-ва");
const QString kNoStorekeeper =
    QStringLiteral("Вы не можете принимать товар без выбора кладовщика!");

// Today as the date cells and the date editor show it, formatted by the program's own locale rule.
// The date tests also rely on its last four characters being the year.
QString today() { return toolkit::locale::formatShortDate(toolkit::locale::today()); }

// The same day as today(), but as the value a date field gives when a stored receipt is read back.
engine::Date todayValue()
{
    // The date is fetched once, so year, month and day belong to the same day.
    const QDate date = toolkit::locale::today();
    return {date.year(), date.month(), date.day()};
}

// Takes the designation as the grid shows it. For one that is longer than the receipt's field the
// message still carries the full text, not the stored cut.
QString duplicateMessage(const QString &designation)
{
    return QStringLiteral("Введенные данные для записи ") + designation +
           QStringLiteral(" имеются в базе Prin.dbf");
}

// Opening the window lists nothing yet: the grid has its headings and one blank row until the text
// of the storekeeper box changes. The message texts collect in `messages` over the whole test, so
// a test that is interested in one action clears them just before it.
class Unit5Test : public WindowSetTest {
protected:
    // The program over the given hand-over list (and a small catalogue), with Form5 shown by
    // the main window's "Приход".
    void openReceipts(const std::vector<testsupport::Delivery> &deliveries)
    {
        // These prices matter only to the value window: 3 accepted of the first product give 37,5
        // and 12 of the second give 36. A delivery of any other product has no catalogue record
        // here.
        testsupport::writeCatalogue(dir.path(), {{"Болт М6", 12.5}, {"Гайка М6", 3.0}});
        testsupport::writeHandOverList(dir.path(), deliveries);
        startProgram();
        QTest::mouseClick(Form1->BitBtn6, Qt::LeftButton);
        ASSERT_TRUE(Form5->isVisible());
        // Without an active window QApplication::focusWidget() is null, and the key helpers below
        // would have nothing to send to.
        Form5->activateWindow();
        // A failed ASSERT in a helper ends only the helper. The test body goes on after it, so the
        // failures that follow may be mere consequences of this one.
        ASSERT_TRUE(QTest::qWaitForWindowActive(Form5));
    }

    // Picks an entry of the storekeeper drop-down with the arrow keys, as a user can.
    void pickStorekeeper(int index)
    {
        // The listing hangs on the change of entry. When the wanted entry is already current the
        // loop presses no key and nothing is listed anew; when it is several steps away, the
        // entries on the way are listed too.
        toolkit::ComboBox &combo = *Form5->ComboBox1;
        combo.setFocus();
        // The bound keeps a box that ignores the arrows from hanging the test. The box has five
        // entries, so ten steps are more than enough, and the check after the loop reports a miss.
        for (int step = 0; step < 10 && combo.itemIndex() != index; ++step)
            QTest::keyClick(&combo, combo.itemIndex() < index ? Qt::Key_Down : Qt::Key_Up);
        ASSERT_EQ(combo.itemIndex(), index);
    }

    // Does not empty the box first, so a test that types one entry after another has to do that
    // itself. The letters go through the box's completion, and the text shown afterwards may be
    // longer than the text typed.
    void typeStorekeeper(const QString &text)
    {
        Form5->activateWindow();  // offscreen, a closed message box leaves none active
        ASSERT_TRUE(QTest::qWaitForWindowActive(Form5));
        Form5->ComboBox1->setFocus();
        QTest::keyClicks(QApplication::focusWidget(), text);  // where a keyboard's keys go
    }

    void clearStorekeeper()
    {
        // Goes to the line edit inside the box and removes one letter at a time from the end, as a
        // user would. Each Backspace is a change of text of its own, and the one that leaves the
        // box empty raises the request to choose a storekeeper. Tests that are not about that
        // request clear `messages` afterwards.
        QLineEdit *edit = Form5->ComboBox1->lineEdit();
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_End);
        while (!edit->text().isEmpty())
            QTest::keyClick(edit, Qt::Key_Backspace);
    }

    // The point is in the coordinates of the grid's viewport, not of the grid or the window; map
    // it from the viewport before comparing it with another control's geometry.
    static QPoint cellCentre(int col, int row)
    {
        return testsupport::cellCentre(*Form5->StringGrid1, col, row);
    }
    static void clickCell(int col, int row) { testsupport::clickCell(*Form5->StringGrid1, col, row); }

    // A key goes down where the focus is and comes up where the focus is then (the key that
    // opens a cell's editor comes up in the editor), as from a keyboard.
    // The loop runs between keystrokes: a message box just answered gives the focus back.
    static void pressAndRelease(char key)
    {
        QCoreApplication::processEvents();
        QWidget *down = QApplication::focusWidget();
        ASSERT_NE(down, nullptr);
        // Pressing may open a cell's editor or a message box, so the widget found before it must
        // not be reused for the release; the focus is looked up again after the events have run.
        QTest::keyPress(down, key);
        QCoreApplication::processEvents();
        QWidget *up = QApplication::focusWidget();
        ASSERT_NE(up, nullptr);
        QTest::keyRelease(up, key);
    }

    // Selects the cell, types the keys into whatever has the focus, then leaves the row's
    // first cell by a click (which commits the cell's editor without another key).
    static void typeIntoCell(int col, int row, const QString &keys)
    {
        clickCell(col, row);
        // Sent one by one because the window judges the quantity at each key: for "41" against 40
        // the "4" passes and the "1" is refused. Only Latin-1 characters can be typed this way,
        // since toLatin1() gives 0 for others.
        for (const QChar key : keys)
            pressAndRelease(key.toLatin1());
        clickCell(kWorkshopColumn, row);
    }

    // The texts of one column from top to bottom without the heading. A grid with the heading row
    // alone gives an empty list, while a freshly opened one gives a single empty text for its
    // blank row.
    static QStringList column(int col)
    {
        QStringList texts;
        for (int r = 1; r < Form5->StringGrid1->rowCount(); ++r)
            texts << Form5->StringGrid1->cell(col, r);
        return texts;
    }

    // Reads the file itself and not the grid, so it shows what a save really stored. The values of
    // a row stand in field order: storekeeper number, workshop, designation, date, handed-over and
    // accepted quantity. Tests compare whole vectors, so the order of the records counts as well.
    std::vector<Row> receipts() const { return testsupport::readTable(dir.file("Prin.dbf")); }

    // Uses the program's own field list, so the window meets a table of the layout it would create
    // itself. A test that replaces receipts already written removes the file first.
    void writeReceipts(const std::vector<Row> &rows)
    {
        testsupport::writeTable(dir.path(), "Prin.dbf", data::kReceiptsFieldList, rows);
    }
};

// Workshop, designation and handed-over quantity. The three quantities differ, so a value that
// lands in the wrong row shows up, and 40 allows a number that becomes too large only at its
// second digit.
const std::vector<testsupport::Delivery> kThreeDeliveries = {
    {"01", "Болт М6", 5}, {"02", "Гайка М6", 12}, {"03", "Шайба 6", 40}};

TEST_F(Unit5Test, WindowIsLaidOutAsDesigned)
{
    openReceipts(kThreeDeliveries);
    EXPECT_EQ(Form5->windowTitle(), QStringLiteral("Приход"));
    EXPECT_EQ(Form5->client()->size(), QSize(728, 431));
    struct Case { QWidget *control; QRect geometry; QString text; };
    // Geometry is relative to the client area. The text column is compared only for buttons, the
    // check box among them, and labels; for the drop-down and the grid the empty text is a mere
    // filler.
    const Case cases[] = {
        {Form5->Label1, {8, 8, 142, 23}, QStringLiteral("Выбор кладовщика")},
        {Form5->ComboBox1, {152, 8, 145, 21}, QString()},
        {Form5->CheckBox1, {304, 8, 249, 17}, QStringLiteral("Принять всё сдаваемое кол-во")},
        {Form5->StringGrid1, {8, 40, 704, 337}, QString()},
        {Form5->BitBtn4, {224, 384, 137, 33}, QStringLiteral("Сумма прихода")},
        {Form5->BitBtn3, {368, 384, 113, 33}, QStringLiteral("Принято")},
        {Form5->BitBtn2, {487, 384, 113, 33}, QStringLiteral("Сохранить")},
        {Form5->BitBtn1, {607, 384, 105, 33}, QStringLiteral("Закрыть")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.control->metaObject()->className() + (" " + c.text.toStdString()));
        EXPECT_EQ(c.control->geometry(), c.geometry);
        // qobject_cast gives null for a control of another class, so each control is asked only
        // for a text it has.
        if (auto *button = qobject_cast<QAbstractButton *>(c.control)) {
            EXPECT_EQ(button->text(), c.text);
        }
        if (auto *label = qobject_cast<QLabel *>(c.control)) {
            EXPECT_EQ(label->text(), c.text);
        }
    }
    EXPECT_FALSE(Form5->MaskEdit1->isVisible());
    // In this mask 9 is a digit that may stay blank and 0 one that must be typed. That makes day
    // and month optional and the year compulsory, which the test of the date without its year
    // builds on.
    EXPECT_EQ(Form5->MaskEdit1->editMask(), QStringLiteral("!99/99/0000;1;_"));
    EXPECT_FALSE(Form5->CheckBox1->isChecked());
    EXPECT_EQ(Form5->ComboBox1->count(), 5);
    EXPECT_EQ(Form5->ComboBox1->itemText(0), data::storekeepers().at(0));

    // Five of six columns shown, one empty data row under the headings.
    const toolkit::StringGrid &grid = *Form5->StringGrid1;
    // The storekeeper column is the last one, so its index equals the number of columns before it.
    // A column count of that value means it is hidden.
    EXPECT_EQ(grid.colCount(), kStorekeeperColumn);
    EXPECT_EQ(grid.rowCount(), 2);
    EXPECT_EQ(grid.fixedRows(), 1);
    const int widths[] = {96, 304, 64, 102, 112};
    for (int c = 0; c < kStorekeeperColumn; ++c)
        EXPECT_EQ(grid.colWidth(c), widths[c]) << c;
    EXPECT_EQ(rowTexts(*Form5->StringGrid1, 0),
              (QStringList{"Цех-изготовитель", "Наименование ЧТО", "Дата", "Сдаваемое кол-во",
                           "Принято"}));

    // The anchored controls follow the window's right and bottom edges.
    Form5->resize(Form5->width() + 100, Form5->height() + 50);
    QCoreApplication::processEvents();
    // The window grew by 100 by 50. The grid is tied to all four edges and takes the growth as
    // size, 704 + 100 and 337 + 50; the button is tied to right and bottom and moves, from 607 to
    // 707 and from 384 to 434; the label stays.
    EXPECT_EQ(Form5->StringGrid1->geometry(), QRect(8, 40, 804, 387));
    EXPECT_EQ(Form5->BitBtn1->geometry(), QRect(707, 434, 105, 33));
    EXPECT_EQ(Form5->Label1->geometry(), QRect(8, 8, 142, 23));
}

TEST_F(Unit5Test, EveryStorekeeperListsTheWholeHandOverListInTheSameOrder)
{
    openReceipts(kThreeDeliveries);
    pickStorekeeper(0);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
    // One list for each column, in column order, so the column number serves as index in both
    // loops below.
    const QStringList expected[] = {
        {"01", "02", "03"}, {"Болт М6", "Гайка М6", "Шайба 6"}, {today(), today(), today()},
        {"5", "12", "40"},  {"", "", ""}};
    for (int c = 0; c < kStorekeeperColumn; ++c)
        EXPECT_EQ(column(c), expected[c]) << c;
    EXPECT_EQ(Form5->MaskEdit1->maskedText(), today());

    // The check box is not looked at by a listing: the accepted cells come empty.
    QTest::mouseClick(Form5->CheckBox1, Qt::LeftButton);
    // Going from entry 0 to 2 passes entry 1, so the table is listed twice more. Four rows, the
    // heading and three deliveries, prove that a listing replaces the rows and does not append to
    // them.
    pickStorekeeper(2);
    EXPECT_EQ(Form5->StringGrid1->rowCount(), 4);
    EXPECT_EQ(Form5->StringGrid1->colCount(), kStorekeeperColumn);
    for (int c = 0; c < kStorekeeperColumn; ++c)
        EXPECT_EQ(column(c), expected[c]) << c;
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
}

TEST_F(Unit5Test, EmptyHandOverListLeavesTheHeadingRowAlone)
{
    openReceipts(kThreeDeliveries);
    pickStorekeeper(0);
    QTest::mouseClick(Form5->CheckBox1, Qt::LeftButton);
    // The hand-over list is read again at each listing, so a file exchanged while the program runs
    // shows at the next pick. The old file is removed before the empty one is written.
    QFile::remove(QString::fromStdString(dir.file("ARA.DBF")));
    testsupport::writeHandOverList(dir.path(), {});
    pickStorekeeper(1);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
    toolkit::StringGrid &grid = *Form5->StringGrid1;
    EXPECT_EQ(grid.fixedRows(), 1);
    EXPECT_EQ(grid.cell(kWorkshopColumn, 0), QStringLiteral("Цех-изготовитель"));
    // The heading alone: no data row is left to type into.
    EXPECT_EQ(grid.rowCount(), 1);
    // So there is nothing to save.
    QTest::mouseClick(Form5->BitBtn2, Qt::LeftButton);
    // A save without a single row to store still ends with the ordinary confirmation, not with an
    // error.
    EXPECT_EQ(messages, QStringList{data::savedMessage()});
    EXPECT_TRUE(receipts().empty());
}

TEST_F(Unit5Test, DeletedStorekeeperTextAsksForOneAndKeepsTheRows)
{
    openReceipts(kThreeDeliveries);
    typeStorekeeper(QStringLiteral("Pe"));  // typed text lists after each letter
    EXPECT_EQ(Form5->StringGrid1->rowCount(), 4);
    clearStorekeeper();
    // Two Backspaces but one message: the "P" left by the first still counts as a storekeeper and
    // lists, and only the empty text asks for one.
    EXPECT_EQ(messages, QStringList{data::chooseStorekeeperFirst()});
    EXPECT_EQ(Form5->StringGrid1->rowCount(), 4);
    EXPECT_EQ(column(kDesignationColumn), (QStringList{"Болт М6", "Гайка М6", "Шайба 6"}));
}

TEST_F(Unit5Test, DateEditorShowsTheLastEnteredDateNotTheCells)
{
    openReceipts(kThreeDeliveries);
    pickStorekeeper(0);
    clickCell(kDateColumn, 1);
    // One editor serves the whole date column and keeps its own text when it is hidden. That is
    // why it can show a date other than that of the cell it covers.
    toolkit::MaskEdit &editor = *Form5->MaskEdit1;
    ASSERT_TRUE(editor.isVisible());
    ASSERT_TRUE(editor.hasFocus());
    EXPECT_EQ(editor.maskedText(), today());
    // The editor lies over the cell it edits.
    const QPoint centre =
        Form5->StringGrid1->viewport()->mapTo(Form5->client(), cellCentre(kDateColumn, 1));
    EXPECT_TRUE(editor.geometry().contains(centre));

    QTest::keyClick(&editor, Qt::Key_Home);
    // Only the eight digits are typed; the mask supplies the points, so "01022025" becomes
    // 01.02.2025.
    QTest::keyClicks(&editor, QStringLiteral("01022025"));
    clickCell(kAcceptedColumn, 1);
    EXPECT_FALSE(editor.isVisible());
    EXPECT_EQ(Form5->StringGrid1->cell(kDateColumn, 1), QStringLiteral("01.02.2025"));

    // Row 2 still shows today's date, but the editor offers the date last entered.
    EXPECT_EQ(Form5->StringGrid1->cell(kDateColumn, 2), today());
    clickCell(kDateColumn, 2);
    ASSERT_TRUE(editor.isVisible());
    EXPECT_EQ(editor.maskedText(), QStringLiteral("01.02.2025"));
    // Leaving the cell writes the editor's text even though nothing was typed, so merely visiting
    // row 2 replaces today's date by the one entered in row 1. Row 3 was never visited and keeps
    // its own.
    clickCell(kWorkshopColumn, 2);
    EXPECT_EQ(Form5->StringGrid1->cell(kDateColumn, 2), QStringLiteral("01.02.2025"));
    EXPECT_EQ(Form5->StringGrid1->cell(kDateColumn, 3), today());
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
}

TEST_F(Unit5Test, DateWithoutItsYearCannotLeaveTheEditor)
{
    openReceipts(kThreeDeliveries);
    pickStorekeeper(0);
    clickCell(kDateColumn, 1);
    toolkit::MaskEdit &editor = *Form5->MaskEdit1;
    ASSERT_TRUE(editor.hasFocus());
    QTest::keyClick(&editor, Qt::Key_Home);
    // Day and month are typed first, then four Backspaces from the end clear the year. What is
    // left lacks its compulsory part.
    QTest::keyClicks(&editor, QStringLiteral("0102"));
    QTest::keyClick(&editor, Qt::Key_End);
    for (int i = 0; i < 4; ++i)
        QTest::keyClick(&editor, Qt::Key_Backspace);
    // Refused at every try, each box answered by Enter: the accepted cell, another date cell.
    const QString typed = editor.maskedText();
    for (const QPoint cell : {QPoint(kAcceptedColumn, 1), QPoint(kDateColumn, 2)}) {
        clickCell(cell.x(), cell.y());
        // A real window system may give the focus back by the program's own setFocus.
        QFocusEvent away(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
        // Losing the focus because the window is deactivated, as a message box causes it, is no
        // attempt to leave the editor. Were it treated as one, a further box would come up and the
        // count of two messages after the loop would not hold.
        QCoreApplication::sendEvent(&editor, &away);
        QFocusEvent back(QEvent::FocusIn, Qt::OtherFocusReason);
        QCoreApplication::sendEvent(&editor, &back);
        EXPECT_TRUE(editor.isVisible());
        EXPECT_TRUE(editor.hasFocus());
        EXPECT_EQ(editor.maskedText(), typed);
        // Checked for the second target above all: it lies in row 2, and a refused move must not
        // take the current cell along while the editor still belongs to row 1.
        EXPECT_EQ(Form5->StringGrid1->row(), 1);
        EXPECT_EQ(Form5->StringGrid1->cell(kDateColumn, 1), today());
    }
    // One box for each of the two clicks and none for the focus events sent in between.
    EXPECT_EQ(messages, QStringList(2, toolkit::MaskEdit::invalidInputMessage()));

    // Escape brings back the text it had, which may leave; day and month may stay blank.
    QTest::keyClick(&editor, Qt::Key_Escape);
    clickCell(kAcceptedColumn, 1);
    EXPECT_FALSE(editor.isVisible());
    EXPECT_EQ(Form5->StringGrid1->cell(kDateColumn, 1), today());
    clickCell(kDateColumn, 2);
    // Covers the two digit pairs and the point between them. Delete blanks the digits but leaves
    // the mask's points, which gives two blanks, a point, two blanks, a point and the year already
    // there.
    editor.setSelection(0, 5);  // day and month
    QTest::keyClick(&editor, Qt::Key_Delete);
    clickCell(kAcceptedColumn, 2);
    EXPECT_EQ(messages.size(), 2) << messages.join('|').toStdString();
    EXPECT_EQ(Form5->StringGrid1->cell(kDateColumn, 2),
              QStringLiteral("  .  .") + today().right(4));
}

TEST_F(Unit5Test, CheckBoxFillsAndEmptiesEveryAcceptedCell)
{
    openReceipts(kThreeDeliveries);
    pickStorekeeper(0);
    QTest::mouseClick(Form5->CheckBox1, Qt::LeftButton);
    // Ticking copies the handed-over quantity into each accepted cell, and clearing the box
    // empties them again. Neither needs a cell to be entered.
    EXPECT_EQ(column(kAcceptedColumn), (QStringList{"5", "12", "40"}));
    QTest::mouseClick(Form5->CheckBox1, Qt::LeftButton);
    EXPECT_EQ(column(kAcceptedColumn), (QStringList{"", "", ""}));
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
}

TEST_F(Unit5Test, AcceptedQuantityIsHeldToTheHandedOverOne)
{
    openReceipts(kThreeDeliveries);  // handed over: 5, 12, 40
    pickStorekeeper(0);
    struct Case { int row; const char *keys; const char *cell; QStringList messages; };
    // Row 1 allows 5, row 2 allows 12 and row 3 allows 40. So "7" in row 1 becomes 5, while in row
    // 3 "4" is accepted and the following "1" makes 41, which becomes 40. A quantity equal to the
    // limit passes, and text that is no whole number gets a message but stays as typed.
    const Case cases[] = {
        {1, "7", "5", {kTooMany}},
        {2, "5", "5", {}},
        {2, "12", "12", {}},
        {3, "41", "40", {kTooMany}},  // corrected at the key that makes it too large
        {1, "5,", "5,", {QStringLiteral("«5,» не является целым числом")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.keys);
        // Brings the box to a known state, so that the two clicks after it always end with it
        // cleared. The second click empties what the case before left in the cells.
        Form5->CheckBox1->setChecked(false);
        QTest::mouseClick(Form5->CheckBox1, Qt::LeftButton);  // ticked: accepted cells filled
        QTest::mouseClick(Form5->CheckBox1, Qt::LeftButton);  // cleared: all empty
        messages.clear();
        typeIntoCell(kAcceptedColumn, c.row, QString::fromLatin1(c.keys));
        EXPECT_EQ(Form5->StringGrid1->cell(kAcceptedColumn, c.row), QString::fromLatin1(c.cell));
        // Compares the whole list, the click that leaves the cell included: going out of a
        // corrected cell must not give the message again.
        EXPECT_EQ(messages, c.messages);
    }
}

// The box comes at the key that makes the quantity too large (the cell holds the typed text
// while it is shown), answered by Enter or by its button the program goes on, the cell is
// corrected, and the save stores the corrected quantity.
TEST_F(Unit5Test, OverQuantityMessageComesAtItsKeyAndTheCorrectionIsSaved)
{
    openReceipts(kThreeDeliveries);  // handed over: 5, 12, 40
    pickStorekeeper(0);
    QStringList cellWhileShown;
    // Runs while a message box is open, the only moment at which the cell's uncorrected text can
    // be seen. Each box adds one entry, so the list compared below also proves that the box came
    // once.
    boxes->inside = [&](QMessageBox &) {
        cellWhileShown << Form5->StringGrid1->cell(kAcceptedColumn, Form5->StringGrid1->row());
    };
    using Answer = testsupport::MessageBoxWatcher::Answer;
    struct Case { int row; const char *keys; Answer answer; const char *corrected; };
    const Case cases[] = {
        {3, "41", Answer::Enter, "40"},
        {1, "7", Answer::Click, "5"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.keys);
        messages.clear();
        cellWhileShown.clear();
        boxes->setAnswer(c.answer);
        clickCell(kAcceptedColumn, c.row);
        for (const char key : std::string(c.keys))
            pressAndRelease(key);
        QCoreApplication::processEvents();
        EXPECT_EQ(messages, QStringList{kTooMany});
        EXPECT_EQ(cellWhileShown, QStringList{QString::fromLatin1(c.keys)});
        EXPECT_EQ(Form5->StringGrid1->cell(kAcceptedColumn, c.row),
                  QString::fromLatin1(c.corrected));
        EXPECT_TRUE(Form5->isActiveWindow());
        // Leaving the cell commits the text of its open editor. The corrected quantity survives
        // only if the editor was corrected along with the cell; otherwise "41" would return here.
        clickCell(kWorkshopColumn, c.row);
        EXPECT_EQ(Form5->StringGrid1->cell(kAcceptedColumn, c.row),
                  QString::fromLatin1(c.corrected));
    }
    // Taken off before the save, whose confirmation box would otherwise be recorded too. The
    // callback also refers to a local list that ends with this test body, while the watcher
    // belongs to the fixture.
    boxes->inside = {};
    messages.clear();
    QTest::mouseClick(Form5->BitBtn2, Qt::LeftButton);
    EXPECT_EQ(messages, QStringList{data::savedMessage()});
    // Row 2 was listed but has no accepted quantity, so no receipt is stored for it. The
    // quantities are the corrected 5 and 40, not the typed 7 and 41.
    EXPECT_EQ(receipts(), (std::vector<Row>{
                              {1.0, string("01"), string("Болт М6"), todayValue(), 5.0, 5.0},
                              {1.0, string("03"), string("Шайба 6"), todayValue(), 40.0, 40.0},
                          }));
}

// Tab and Shift+Tab in the accepted cell's editor leave the grid for the next or previous
// control; the typed quantity stays in its cell and the date editor is never laid over a cell.
TEST_F(Unit5Test, TabInTheAcceptedCellLeavesTheGridWithTheTypedQuantity)
{
    openReceipts(kThreeDeliveries);
    pickStorekeeper(0);
    struct Case { Qt::Key key; Qt::KeyboardModifiers modifiers; QWidget *next; };
    const Case cases[] = {
        {Qt::Key_Tab, Qt::NoModifier, Form5->BitBtn3},        // "Принято", after the grid
        {Qt::Key_Backtab, Qt::ShiftModifier, Form5->CheckBox1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        // From another cell: a click on the current cell would wait to edit.
        clickCell(kDesignationColumn, 2);
        clickCell(kAcceptedColumn, 2);
        pressAndRelease('3');
        QWidget *editor = QApplication::focusWidget();
        ASSERT_NE(editor, nullptr);
        // Makes sure that the digit really opened the cell's editor, which is a child of the
        // grid's viewport. With the focus still on the grid itself, Tab would be tested in the
        // wrong widget.
        ASSERT_EQ(editor->parentWidget(), Form5->StringGrid1->viewport());
        QTest::keyClick(editor, c.key, c.modifiers);
        QCoreApplication::processEvents();
        EXPECT_EQ(QApplication::focusWidget(), c.next);
        EXPECT_EQ(column(kAcceptedColumn), (QStringList{"", "3", ""}));
        // Leaving by Tab must not pass through the date column on its way out. If the date editor
        // had opened there, its text could have been written into a cell.
        EXPECT_EQ(column(kDateColumn), QStringList(3, today()));
        EXPECT_FALSE(Form5->MaskEdit1->isVisible());
        // Emptied for the next case, which types its 3 into the same cell.
        Form5->StringGrid1->setCell(kAcceptedColumn, 2, QString());
    }
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
}

TEST_F(Unit5Test, ArrowKeysOverEmptyAcceptedCellsRaiseNothing)
{
    openReceipts(kThreeDeliveries);
    pickStorekeeper(0);
    clickCell(kWorkshopColumn, 1);
    // From row 1 the keys lead to rows 2, 3 and back to 2, then one column to the right. Each stop
    // has an empty accepted cell, and an empty text has to pass the quantity check without being
    // taken for a wrong number.
    for (const Qt::Key key : {Qt::Key_Down, Qt::Key_Down, Qt::Key_Up, Qt::Key_Right})
        QTest::keyClick(QApplication::focusWidget(), key);
    EXPECT_EQ(Form5->StringGrid1->row(), 2);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();

    // The same walk with filled cells: each quantity now equals its limit, so again nothing may be
    // reported or changed.
    QTest::mouseClick(Form5->CheckBox1, Qt::LeftButton);
    clickCell(kWorkshopColumn, 1);
    for (const Qt::Key key : {Qt::Key_Down, Qt::Key_Down})
        QTest::keyClick(QApplication::focusWidget(), key);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
    EXPECT_EQ(column(kAcceptedColumn), (QStringList{"5", "12", "40"}));
}

TEST_F(Unit5Test, KeyWithoutStorekeeperIsRefusedOnceAndTheCellKept)
{
    openReceipts(kThreeDeliveries);
    pickStorekeeper(0);
    clearStorekeeper();  // every change of the text lists anew, the last one refuses
    // Emptying the storekeeper box kept the listed rows, so the check box still has quantities to
    // copy. The cell in row 2 then holds 12, a text the refused key could damage.
    QTest::mouseClick(Form5->CheckBox1, Qt::LeftButton);
    messages.clear();
    typeIntoCell(kAcceptedColumn, 2, QStringLiteral("9"));
    // Counts this one text only. Press and release of the key, and the clicks before and after it,
    // may together give it once.
    EXPECT_EQ(messages.count(kNoStorekeeper), 1) << messages.join('|').toStdString();
    EXPECT_EQ(Form5->StringGrid1->cell(kAcceptedColumn, 2), QStringLiteral("12"));
}

TEST_F(Unit5Test, WithoutStorekeeperOnlyKeysThatWouldChangeTheAcceptedCellAreSwallowed)
{
    openReceipts(kThreeDeliveries);
    pickStorekeeper(0);
    clearStorekeeper();
    QTest::mouseClick(Form5->CheckBox1, Qt::LeftButton);  // accepted: 5, 12, 40
    toolkit::StringGrid &grid = *Form5->StringGrid1;
    clickCell(kAcceptedColumn, 1);
    // 3 is below the 12 of the cell it would go into, and so is the 9 typed below. The quantity
    // rule would let both pass, so only the missing storekeeper can keep them out.
    QApplication::clipboard()->setText(QStringLiteral("3"));
    struct Case {
        const char *what;
        Qt::Key key;
        Qt::KeyboardModifiers shift;
        int col, row;  // the current cell afterwards
    };
    // The cases build on each other: each starts at the cell where the one before ended, from the
    // accepted cell of row 1. Inserting or moving a case shifts the expected position of those
    // after it.
    const Case cases[] = {
        {"down moves", Qt::Key_Down, {}, kAcceptedColumn, 2},
        {"a digit is not typed", Qt::Key_9, {}, kAcceptedColumn, 2},
        {"nor Backspace", Qt::Key_Backspace, {}, kAcceptedColumn, 2},
        {"nor Delete", Qt::Key_Delete, {}, kAcceptedColumn, 2},
        {"nor a paste (Ctrl goes down first)", Qt::Key_V, Qt::ControlModifier, kAcceptedColumn, 2},
        {"left moves", Qt::Key_Left, {}, kHandedOverColumn, 2},
        {"up moves", Qt::Key_Up, {}, kHandedOverColumn, 1},
        {"right moves back", Qt::Key_Right, {}, kAcceptedColumn, 1},
        {"down moves again", Qt::Key_Down, {}, kAcceptedColumn, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        messages.clear();
        QTest::keyClick(QApplication::focusWidget(), c.key, c.shift);
        // On a real window system the focus comes back once the window is active again.
        QTest::qWaitFor([] { return QApplication::focusWidget() != nullptr; }, 2000);
        // Every key that goes down gives the message, a modifier too.
        const qsizetype keys = c.shift == Qt::NoModifier ? 1 : 2;
        EXPECT_EQ(messages, QStringList(keys, kNoStorekeeper)) << messages.join('|').toStdString();
        EXPECT_EQ(QApplication::focusWidget(), &grid);  // no editor opened
        EXPECT_EQ(grid.col(), c.col);
        EXPECT_EQ(grid.row(), c.row);
        EXPECT_EQ(column(kAcceptedColumn), (QStringList{"5", "12", "40"}));
    }

    // Other cells are not protected: a date typed into the grid's own editor is typed.
    grid.setCurrentCell(kDateColumn, 3);
    // A click on a date cell would lay the masked editor over it. With the cell set from code the
    // key goes to the grid's own editor instead, and the result is the bare "7" and not a date.
    grid.setFocus();
    messages.clear();
    pressAndRelease('7');
    // The message comes for keys in this column as well, although the key is let through. Message
    // and swallowing are two separate decisions.
    EXPECT_EQ(messages, QStringList{kNoStorekeeper});
    EXPECT_EQ(grid.cell(kDateColumn, 3), QStringLiteral("7"));
    EXPECT_EQ(column(kAcceptedColumn), (QStringList{"5", "12", "40"}));
}

// The ways to paste into a cell's open editor, as a user takes them.
struct PasteWay {
    const char *name;
    // Called with the cell's editor open, empty and focused. It has to return with the receipts
    // window active again, because the test goes on clicking and looking up the focus there.
    std::function<void(QLineEdit *editor)> paste;
};

// The context menu as a right click opens it, and its "Paste" clicked.
void pasteFromEditMenu(QLineEdit *editor)
{
    const QPoint at = editor->rect().center();
    QContextMenuEvent request(QContextMenuEvent::Mouse, at, editor->mapToGlobal(at));
    // The event is what makes a line edit open its menu, so it is sent directly. The line edit
    // shows the menu as a popup without waiting for it, so the call returns while the menu is
    // still open and can be found as the active popup.
    QCoreApplication::sendEvent(editor, &request);
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    // Found by its caption, Qt's own (translated) text for a line edit's paste.
    const QString caption = QCoreApplication::translate("QLineEdit", "&Paste");
    QAction *paste = nullptr;
    for (QAction *action : menu->actions()) {
        // Compared by its beginning, because Qt may append the shortcut to the caption after a
        // tab.
        if (action->text().startsWith(caption))
            paste = action;
    }
    ASSERT_NE(paste, nullptr);
    // Fetched before the click: the paste can raise a message and have the cell corrected, and the
    // editor should not be needed after that.
    QWidget *window = editor->window();
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(paste).center());
    QCoreApplication::processEvents();
    // Offscreen nobody activates the window again once the menu is gone.
    window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window));
}

// Built at run time because the last way depends on the platform: the selection clipboard exists
// on X11, for example, but not everywhere. Where it is missing, the list has three ways instead of
// four.
std::vector<PasteWay> pasteWays()
{
    std::vector<PasteWay> ways = {
        {"context menu", pasteFromEditMenu},
        {"Ctrl+V", [](QLineEdit *e) { QTest::keyClick(e, Qt::Key_V, Qt::ControlModifier); }},
        {"Shift+Insert",
         [](QLineEdit *e) { QTest::keyClick(e, Qt::Key_Insert, Qt::ShiftModifier); }},
    };
    // The window system's selection, pasted by the middle button (not offscreen).
    if (QApplication::clipboard()->supportsSelection())
        ways.push_back({"middle button", [](QLineEdit *e) {
                            QTest::mouseClick(e, Qt::MiddleButton);
                            QCoreApplication::processEvents();
                        }});
    return ways;
}

TEST_F(Unit5Test, PastedQuantityMeetsTheQuantityRuleWhicheverWayItIsPasted)
{
    openReceipts(kThreeDeliveries);  // 5 handed over in row 1
    pickStorekeeper(0);
    for (const PasteWay &way : pasteWays()) {
        SCOPED_TRACE(way.name);
        // Set anew for each way, so that nothing an earlier way left on the clipboard takes part.
        QApplication::clipboard()->setText(QStringLiteral("999"));
        if (QApplication::clipboard()->supportsSelection())
            QApplication::clipboard()->setText(QStringLiteral("999"), QClipboard::Selection);
        clickCell(kAcceptedColumn, 1);
        // F2 opens the editor without entering a character, so the pasted text is all there is in
        // it and one paste must give one message.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F2);  // the cell's editor, empty
        auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        ASSERT_NE(editor, nullptr);
        ASSERT_EQ(editor->text(), QString());
        messages.clear();
        way.paste(editor);
        EXPECT_EQ(messages, QStringList{kTooMany});
        // Checked twice: right after the paste, and again once leaving the cell has committed the
        // editor, which must not bring 999 back.
        EXPECT_EQ(Form5->StringGrid1->cell(kAcceptedColumn, 1), QStringLiteral("5"));
        clickCell(kWorkshopColumn, 1);
        EXPECT_EQ(Form5->StringGrid1->cell(kAcceptedColumn, 1), QStringLiteral("5"));
        QTest::mouseClick(Form5->BitBtn2, Qt::LeftButton);
        EXPECT_EQ(receipts(), (std::vector<Row>{{1.0, string("01"), string("Болт М6"),
                                                  todayValue(), 5.0, 5.0}}));
        // Both traces of this way are removed. With the old file in place, a later way that saved
        // nothing would still find the expected receipt, and with a filled cell the check for an
        // empty editor would fail.
        QFile::remove(QString::fromStdString(dir.file("Prin.dbf")));
        Form5->StringGrid1->setCell(kAcceptedColumn, 1, QString());
    }
}

TEST_F(Unit5Test, CloseEmptiesTheGridButTheTitleBarKeepsIt)
{
    openReceipts(kThreeDeliveries);
    pickStorekeeper(3);
    QTest::mouseClick(Form5->CheckBox1, Qt::LeftButton);

    // Two ways to close with different results: closing the window only hides it, and the rows are
    // there at the next opening, while the window's own close button also empties the grid.
    Form5->close();  // the title bar
    ASSERT_FALSE(Form5->isVisible());
    QTest::mouseClick(Form1->BitBtn6, Qt::LeftButton);
    ASSERT_TRUE(Form5->isVisible());
    EXPECT_EQ(Form5->StringGrid1->rowCount(), 4);
    EXPECT_EQ(column(kAcceptedColumn), (QStringList{"5", "12", "40"}));

    QTest::mouseClick(Form5->BitBtn1, Qt::LeftButton);
    EXPECT_FALSE(Form5->isVisible());
    QTest::mouseClick(Form1->BitBtn6, Qt::LeftButton);
    ASSERT_TRUE(Form5->isVisible());
    // Back to the state of the first opening, the headings and one blank row. The storekeeper and
    // the check box keep their settings, so after this they say nothing about what the grid holds.
    EXPECT_EQ(Form5->StringGrid1->rowCount(), 2);
    EXPECT_EQ(Form5->StringGrid1->colCount(), kStorekeeperColumn);
    EXPECT_EQ(rowTexts(*Form5->StringGrid1, 1), (QStringList{"", "", "", "", ""}));
    EXPECT_EQ(Form5->StringGrid1->cell(kDesignationColumn, 0), QStringLiteral("Наименование ЧТО"));
    EXPECT_EQ(Form5->ComboBox1->itemIndex(), 3);
    EXPECT_TRUE(Form5->CheckBox1->isChecked());
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
}

// Save of receipts.

// A receipts table that another program made with binary types: the save writes each value
// in its field's type, and the stored receipts list and value as the program's own.
TEST_F(Unit5Test, SaveIntoAReceiptsTableOfBinaryTypesWritesEachFieldsOwnType)
{
    // Written before the window is opened, so the save finds an existing table and has to adapt to
    // its field types instead of creating its own. The field names are those of the program's
    // table; NKL, KOL and NKOL have types other than the numeric one.
    rawdbf::write(dir.file("Prin.dbf"),
                  rawdbf::table({{"NKL", 'I', 4}, {"CI", 'C', 2}, {"NCHTO", 'C', 50}, {"DOST", 'D', 8},
                                 {"KOL", 'B', 8}, {"NKOL", 'Y', 8}},
                                {}, 0xC9, 0x30));
    openReceipts(kThreeDeliveries);
    pickStorekeeper(1);
    typeIntoCell(kAcceptedColumn, 1, QStringLiteral("3"));
    typeIntoCell(kAcceptedColumn, 2, QStringLiteral("12"));
    messages.clear();
    QTest::mouseClick(Form5->BitBtn2, Qt::LeftButton);
    EXPECT_EQ(messages, QStringList{data::savedMessage()});
    // Read back, the values are the same plain numbers a table of the program's own would give.
    // Entry 1 of the drop-down stands for storekeeper number 2, and row 3 without a quantity is
    // left out.
    EXPECT_EQ(receipts(), (std::vector<Row>{
                              {2.0, string("01"), string("Болт М6"), todayValue(), 5.0, 3.0},
                              {2.0, string("02"), string("Гайка М6"), todayValue(), 12.0, 12.0},
                          }));
    // The same save again finds both receipts unchanged.
    messages.clear();
    QTest::mouseClick(Form5->BitBtn2, Qt::LeftButton);
    // Two duplicates and the confirmation. This holds only if the values read from the binary
    // fields compare equal to the texts of the grid.
    EXPECT_EQ(messages.size(), 3) << messages.join('|').toStdString();
    QTest::mouseClick(Form5->BitBtn4, Qt::LeftButton);
    ASSERT_TRUE(Form6->isVisible());
    // 3 accepted at 12.5 make 37,5 and 12 at 3 make 36, the quantities now coming from the binary
    // field.
    EXPECT_EQ(Form6->StringGrid1->cell(2, 1), QStringLiteral("37,5"));
    EXPECT_EQ(Form6->StringGrid1->cell(2, 2), QStringLiteral("36"));
}

TEST_F(Unit5Test, FirstSaveCreatesTheReceiptsTableWithItsSixFields)
{
    openReceipts(kThreeDeliveries);
    pickStorekeeper(1);
    typeIntoCell(kAcceptedColumn, 1, QStringLiteral("3"));
    typeIntoCell(kAcceptedColumn, 3, QStringLiteral("40"));
    messages.clear();
    QTest::mouseClick(Form5->BitBtn2, Qt::LeftButton);
    EXPECT_EQ(messages, QStringList{data::savedMessage()});

    // A table object of the test's own, so that the program's shared Form1->Table1 is not touched
    // before its state is checked below.
    engine::Table table;
    table.setTableName(dir.file("Prin.dbf"));
    table.open();
    struct Field { const char *name; engine::FieldType type; int width; };
    const Field fields[] = {
        {"NKL", engine::FieldType::Numeric, 2},    {"CI", engine::FieldType::Character, 2},
        {"NCHTO", engine::FieldType::Character, 50}, {"DOST", engine::FieldType::Date, 8},
        {"KOL", engine::FieldType::Numeric, 10},   {"NKOL", engine::FieldType::Numeric, 10},
    };
    // The loop below indexes six fields, so a wrong count has to end the test here.
    ASSERT_EQ(table.fields().size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(fields[i].name);
        EXPECT_EQ(table.fields()[i].name, fields[i].name);
        EXPECT_EQ(table.fields()[i].type, fields[i].type);
        EXPECT_EQ(table.fields()[i].width, fields[i].width);
    }
    table.close();
    EXPECT_EQ(receipts(), (std::vector<Row>{
                              {2.0, string("01"), string("Болт М6"), todayValue(), 5.0, 3.0},
                              {2.0, string("03"), string("Шайба 6"), todayValue(), 40.0, 40.0},
                          }));
    // The shared table is free for the next operation.
    EXPECT_FALSE(Form1->Table1->active());
}

TEST_F(Unit5Test, SecondSaveOfTheSameRowsGivesDuplicatesOnly)
{
    openReceipts(kThreeDeliveries);
    pickStorekeeper(0);
    QTest::mouseClick(Form5->CheckBox1, Qt::LeftButton);
    QTest::mouseClick(Form5->BitBtn2, Qt::LeftButton);
    const std::vector<Row> first = receipts();
    ASSERT_EQ(first.size(), 3u);
    messages.clear();
    QTest::mouseClick(Form5->BitBtn2, Qt::LeftButton);
    // One message for each stored product in the order of the grid rows, then the usual
    // confirmation: duplicates do not stop a save.
    EXPECT_EQ(messages, (QStringList{duplicateMessage("Болт М6"), duplicateMessage("Гайка М6"),
                                     duplicateMessage("Шайба 6"), data::savedMessage()}));
    EXPECT_EQ(receipts(), first);
}

TEST_F(Unit5Test, ChangedReceiptsReplaceTheStoredOnes)
{
    // Another storekeeper, another date, another accepted quantity: each rewrites the
    // product's one receipt; a changed handed-over quantity alone is a duplicate.
    openReceipts({{"01", "Болт М6", 5}, {"02", "Гайка М6", 12}, {"03", "Шайба 6", 40}});
    // Against the grid, record 1 agrees in everything and is a duplicate; record 2 differs in its
    // date and record 3 in its accepted quantity, 30 against 40, so both are rewritten. Record 4
    // has no row in the grid and must come through untouched.
    writeReceipts({
        {1.0, string("01"), string("Болт М6"), todayValue(), 5.0, 5.0},
        {1.0, string("02"), string("Гайка М6"), engine::Date{2025, 3, 1}, 12.0, 12.0},
        {1.0, string("03"), string("Шайба 6"), todayValue(), 40.0, 30.0},
        {1.0, string("09"), string("Шплинт"), todayValue(), 2.0, 1.0},
    });
    pickStorekeeper(0);
    typeIntoCell(kAcceptedColumn, 1, QStringLiteral("5"));
    typeIntoCell(kAcceptedColumn, 2, QStringLiteral("12"));
    typeIntoCell(kAcceptedColumn, 3, QStringLiteral("40"));
    messages.clear();
    QTest::mouseClick(Form5->BitBtn2, Qt::LeftButton);
    EXPECT_EQ(messages, (QStringList{duplicateMessage("Болт М6"), data::savedMessage()}));
    EXPECT_EQ(receipts(), (std::vector<Row>{
                              {1.0, string("01"), string("Болт М6"), todayValue(), 5.0, 5.0},
                              {1.0, string("02"), string("Гайка М6"), todayValue(), 12.0, 12.0},
                              {1.0, string("03"), string("Шайба 6"), todayValue(), 40.0, 40.0},
                              {1.0, string("09"), string("Шплинт"), todayValue(), 2.0, 1.0},
                          }));

    // The pick lists anew and empties the accepted cells, so only row 1 takes part in this save.
    // Date and quantity are as stored, and the storekeeper's number, 5 in place of 1, is the sole
    // reason to rewrite.
    pickStorekeeper(4);
    typeIntoCell(kAcceptedColumn, 1, QStringLiteral("5"));
    messages.clear();
    QTest::mouseClick(Form5->BitBtn2, Qt::LeftButton);
    EXPECT_EQ(messages, QStringList{data::savedMessage()});
    const std::vector<Row> stored = receipts();
    // Still four records: the receipt was replaced in its place and none was added.
    ASSERT_EQ(stored.size(), 4u);
    EXPECT_EQ(stored[0], (Row{5.0, string("01"), string("Болт М6"), todayValue(), 5.0, 5.0}));
}

TEST_F(Unit5Test, ChangedHandedOverQuantityAloneIsADuplicate)
{
    openReceipts({{"01", "Болт М6", 5}});
    writeReceipts({{1.0, string("01"), string("Болт М6"), todayValue(), 9.0, 5.0}});
    pickStorekeeper(0);
    typeIntoCell(kAcceptedColumn, 1, QStringLiteral("5"));
    messages.clear();
    QTest::mouseClick(Form5->BitBtn2, Qt::LeftButton);
    EXPECT_EQ(messages, (QStringList{duplicateMessage("Болт М6"), data::savedMessage()}));
    // The stored 9 stays although the list now says 5. A duplicate is not written at all, so not
    // even the differing field is brought up to date.
    EXPECT_EQ(receipts(),
              (std::vector<Row>{{1.0, string("01"), string("Болт М6"), todayValue(), 9.0, 5.0}}));
}

TEST_F(Unit5Test, TypedStorekeeperSavesTheEntryItCompletesToOrNumberZero)
{
    openReceipts({{"01", "Болт М6", 5}});
    struct Case { const char *typed; const char *shown; double storekeeper; };
    const Case cases[] = {
        {"Petrova", "Petrova", 0.0},        // begins no entry
        {"3", "3. Ясенева Т.Г.", 3.0},      // completed to the first entry that begins with it
        {"2.", "2. Кромова Л.Д.", 2.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        // Each case starts without receipts. Otherwise the one record of the case before would be
        // rewritten, and the message and record compared below would no longer show a first save.
        QFile::remove(QString::fromStdString(dir.file("Prin.dbf")));
        // Emptied so that the letters typed next do not join the entry left by the case before.
        Form5->ComboBox1->setText(QString());
        typeStorekeeper(QString::fromUtf8(c.typed));
        EXPECT_EQ(Form5->ComboBox1->text(), QString::fromUtf8(c.shown));
        EXPECT_EQ(Form5->StringGrid1->rowCount(), 2);  // listed
        typeIntoCell(kAcceptedColumn, 1, QStringLiteral("4"));
        messages.clear();
        QTest::mouseClick(Form5->BitBtn2, Qt::LeftButton);
        EXPECT_EQ(messages, QStringList{data::savedMessage()});
        // The number follows the text shown after completion, not the keys typed. A text that
        // completes to no entry is still saved, under number 0.
        EXPECT_EQ(receipts(), (std::vector<Row>{{c.storekeeper, string("01"), string("Болт М6"),
                                                  todayValue(), 5.0, 4.0}}));
    }
}

TEST_F(Unit5Test, AcceptedTextThatIsNoNumberStopsTheSaveAtItsRow)
{
    openReceipts(kThreeDeliveries);
    pickStorekeeper(0);
    typeIntoCell(kAcceptedColumn, 1, QStringLiteral("3"));
    typeIntoCell(kAcceptedColumn, 2, QStringLiteral("x"));
    typeIntoCell(kAcceptedColumn, 3, QStringLiteral("7"));
    ASSERT_EQ(Form5->StringGrid1->cell(kAcceptedColumn, 2), QStringLiteral("x"));
    messages.clear();
    QTest::mouseClick(Form5->BitBtn2, Qt::LeftButton);
    EXPECT_EQ(messages, QStringList{QStringLiteral("«x» не является числом")});
    // Rows are written one after the other in grid order. Row 1 was stored before row 2 failed and
    // stays stored, and row 3, though valid, was not reached.
    EXPECT_EQ(receipts(),
              (std::vector<Row>{{1.0, string("01"), string("Болт М6"), todayValue(), 5.0, 3.0}}));
    EXPECT_FALSE(Form1->Table1->active());

    // The failed save leaves nothing behind that stops the next one.
    typeIntoCell(kAcceptedColumn, 2, QStringLiteral("2"));
    messages.clear();
    QTest::mouseClick(Form5->BitBtn2, Qt::LeftButton);
    // The repeated save starts from the top again: row 1 is now a duplicate, rows 2 and 3 are new,
    // which makes three records in all.
    EXPECT_EQ(messages, (QStringList{duplicateMessage("Болт М6"), data::savedMessage()}));
    EXPECT_EQ(receipts().size(), 3u);
}

TEST_F(Unit5Test, FractionalAcceptedQuantityIsRefusedNotRounded)
{
    openReceipts(kThreeDeliveries);
    pickStorekeeper(0);
    typeIntoCell(kAcceptedColumn, 1, QStringLiteral("3"));
    typeIntoCell(kAcceptedColumn, 2, QStringLiteral("2,5"));
    messages.clear();
    QTest::mouseClick(Form5->BitBtn2, Qt::LeftButton);
    // 2,5 is a number and below the limit of 12, so it gets another text than "x" does. It stops
    // the save in the same way, with row 1 already stored.
    EXPECT_EQ(messages, QStringList{QStringLiteral("«2,5» не является целым числом")});
    EXPECT_EQ(receipts(),
              (std::vector<Row>{{1.0, string("01"), string("Болт М6"), todayValue(), 5.0, 3.0}}));
}

TEST_F(Unit5Test, DesignationsAreMatchedWholeInTheirStoredForm)
{
    // A designation longer than the receipt's field is stored and found cut to it; a
    // designation that begins another one is a product of its own.
    const string longName = "Кронштейн крепления трубопровода системы охлаждения";
    ASSERT_GT(QString::fromStdString(longName).size(), 50);
    // The longer designation comes before the one it begins with, so a search by the beginning
    // alone would take the wrong receipt for the last row.
    openReceipts({{"01", longName, 5}, {"02", "Болт М6 длинный", 8}, {"03", "Болт М6", 4}});
    pickStorekeeper(0);
    QTest::mouseClick(Form5->CheckBox1, Qt::LeftButton);
    QTest::mouseClick(Form5->BitBtn2, Qt::LeftButton);
    const string cut = receiptHolds(longName);
    EXPECT_EQ(receipts(), (std::vector<Row>{
                              {1.0, string("01"), cut, todayValue(), 5.0, 5.0},
                              {1.0, string("02"), string("Болт М6 длинный"), todayValue(), 8.0, 8.0},
                              {1.0, string("03"), string("Болт М6"), todayValue(), 4.0, 4.0},
                          }));
    messages.clear();
    QTest::mouseClick(Form5->BitBtn2, Qt::LeftButton);
    // The stored designation is shorter than the one in the grid, so the second save finds it only
    // if it cuts the grid's text the same way before comparing. The message nevertheless names the
    // full designation.
    EXPECT_EQ(messages, (QStringList{duplicateMessage(QString::fromStdString(longName)),
                                     duplicateMessage("Болт М6 длинный"),
                                     duplicateMessage("Болт М6"), data::savedMessage()}));
    EXPECT_EQ(receipts().size(), 3u);
}

// Accepted receipts and their value.

// The storekeeper column, the grid's last, is hidden and shown again with its heading, width
// and cells as they were; the columns before it are untouched.
TEST_F(Unit5Test, StorekeeperColumnHidesAndShowsAgainAsItWas)
{
    openReceipts(kThreeDeliveries);
    toolkit::StringGrid &grid = *Form5->StringGrid1;
    ASSERT_EQ(grid.colCount(), kStorekeeperColumn);
    Form5->showStorekeeperColumn(true);
    ASSERT_EQ(grid.colCount(), kColumnCount);
    EXPECT_EQ(grid.cell(kStorekeeperColumn, 0), QStringLiteral("Кладовщик"));
    EXPECT_EQ(grid.colWidth(kStorekeeperColumn), 64);
    grid.setCell(kStorekeeperColumn, 1, QStringLiteral("4"));
    // Hiding only lowers the column count. The text set in the cell above must still be there when
    // the count is raised again.
    Form5->showStorekeeperColumn(false);
    EXPECT_EQ(grid.colCount(), kStorekeeperColumn);
    EXPECT_EQ(grid.cell(kAcceptedColumn, 0), QStringLiteral("Принято"));
    EXPECT_EQ(grid.colWidth(kAcceptedColumn), 112);
    Form5->showStorekeeperColumn(true);
    EXPECT_EQ(grid.cell(kStorekeeperColumn, 0), QStringLiteral("Кладовщик"));
    EXPECT_EQ(grid.cell(kStorekeeperColumn, 1), QStringLiteral("4"));
    EXPECT_EQ(grid.colWidth(kStorekeeperColumn), 64);
}

TEST_F(Unit5Test, AcceptedListsTheReceiptsOfAllStorekeepers)
{
    openReceipts(kThreeDeliveries);
    writeReceipts({
        {1.0, string("01"), string("Болт М6"), engine::Date{2025, 2, 1}, 5.0, 3.0},
        {3.0, string("02"), string("Гайка М6"), engine::Date{2026, 12, 20}, 12.0, 12.0},
    });
    pickStorekeeper(0);
    // Storekeeper 1 is chosen, yet the receipt of number 3 is listed too: this list does not look
    // at the drop-down. Its sixth column shows each receipt's storekeeper number.
    QTest::mouseClick(Form5->BitBtn3, Qt::LeftButton);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
    toolkit::StringGrid &grid = *Form5->StringGrid1;
    EXPECT_EQ(grid.colCount(), kColumnCount);
    EXPECT_EQ(grid.rowCount(), 3);
    EXPECT_EQ(grid.cell(kStorekeeperColumn, 0), QStringLiteral("Кладовщик"));
    EXPECT_EQ(grid.colWidth(kStorekeeperColumn), 64);
    EXPECT_EQ(rowTexts(grid, 1), (QStringList{"01", "Болт М6", "01.02.2025", "5", "3", "1"}));
    EXPECT_EQ(rowTexts(grid, 2), (QStringList{"02", "Гайка М6", "20.12.2026", "12", "12", "3"}));

    // Another storekeeper's listing brings back the hand-over list with five columns.
    pickStorekeeper(1);
    // The listing itself has to hide the sixth column again and replace the receipts by the three
    // deliveries.
    EXPECT_EQ(grid.colCount(), kStorekeeperColumn);
    EXPECT_EQ(grid.rowCount(), 4);
    EXPECT_EQ(column(kDesignationColumn), (QStringList{"Болт М6", "Гайка М6", "Шайба 6"}));
}

// From the first showing the grid edits in place only in the date and accepted columns: the
// start cell (0, 1) holds a workshop code, which neither a click and a digit nor a digit typed
// into the grid overwrites.
TEST_F(Unit5Test, WorkshopCodeUnderTheStartCellTakesNoTyping)
{
    openReceipts(kThreeDeliveries);
    toolkit::StringGrid &grid = *Form5->StringGrid1;
    EXPECT_FALSE(grid.editing());
    pickStorekeeper(0);
    ASSERT_EQ(grid.col(), 0);
    ASSERT_EQ(grid.row(), 1);
    clickCell(kWorkshopColumn, 1);
    pressAndRelease('5');
    QCoreApplication::processEvents();
    EXPECT_EQ(grid.cell(kWorkshopColumn, 1), QStringLiteral("01"));
    // The second try goes without a click, since a grid that edits in place would open an editor
    // for a digit typed while it merely has the focus.
    grid.setFocus();
    pressAndRelease('7');
    QCoreApplication::processEvents();
    EXPECT_EQ(grid.cell(kWorkshopColumn, 1), QStringLiteral("01"));
    // The accepted cell still takes a quantity.
    typeIntoCell(kAcceptedColumn, 1, QStringLiteral("3"));
    EXPECT_EQ(grid.cell(kAcceptedColumn, 1), QStringLiteral("3"));
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
}

// Puts text that is no number into the last field (a numeric one, `width` places) of a stored
// record, as a foreign program might leave it.
void spoilLastField(const std::string &path, int record, int width)
{
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // In a DBF file bytes 8 and 9 hold the length of the header and bytes 10 and 11 the length of
    // a record, so the first twelve bytes are enough to find any record.
    const QByteArray header = file.read(12);
    ASSERT_EQ(header.size(), 12);
    // Both lengths are stored with the low byte first. The casts to quint8 keep bytes above 127
    // from turning negative where char is signed.
    const auto word = [&](int at) { return quint8(header[at]) | (quint8(header[at + 1]) << 8); };
    // `record` counts from 0. With a header of 225 bytes and records of 83, record 1 starts at 225
    // + 83 = 308, and its last field of 10 places at 308 + 83 - 10 = 381.
    const qint64 recordStart = word(8) + qint64(record) * word(10);
    ASSERT_TRUE(file.seek(recordStart + word(10) - width));
    // The text stands at the right end of the field, after blanks; for ten places that is seven
    // blanks and "x1x". A width below 3 would not hold it.
    ASSERT_EQ(file.write(QByteArray(width, ' ').replace(width - 3, 3, "x1x")), width);
}

// A listing refused on the way (a record that cannot be read, another program changing the
// table, too little memory) leaves the grid as it was: its rows and their texts together, in
// the receipts window and in the value window.
TEST_F(Unit5Test, RefusedListingLeavesTheRowsAndTheirTextsAsTheyWere)
{
    openReceipts(kThreeDeliveries);
    pickStorekeeper(0);
    const QStringList listed = column(kDesignationColumn);
    ASSERT_EQ(listed.size(), 3);
    // The damaged record is the fourth, so three good ones have been read before the listing
    // fails. A grid filled while reading would already be changed by then.
    std::vector<testsupport::Delivery> four = kThreeDeliveries;
    four.push_back({"04", "Винт М4", 7});
    QFile::remove(QString::fromStdString(dir.file("ARA.DBF")));
    testsupport::writeHandOverList(dir.path(), four);
    spoilLastField(dir.file("ARA.DBF"), 3, 10);
    pickStorekeeper(1);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains(QStringLiteral("x1x"))) << messages[0].toStdString();
    // The heading and the three old rows; the new list would have made five.
    EXPECT_EQ(Form5->StringGrid1->rowCount(), 4);
    EXPECT_EQ(column(kDesignationColumn), listed);

    writeReceipts({{1.0, string("01"), string("Болт М6"), todayValue(), 5.0, 2.0}});
    QTest::mouseClick(Form5->BitBtn4, Qt::LeftButton);  // "Сумма прихода"
    toolkit::StringGrid &values = *Form6->StringGrid1;
    ASSERT_EQ(values.rowCount(), 2);
    const QStringList shown = rowTexts(values, 1);
    EXPECT_EQ(shown, (QStringList{"01", "Болт М6", "25"}));
    QFile::remove(QString::fromStdString(dir.file("Prin.dbf")));
    // The good record comes first and differs from the one shown, so a value window filled row by
    // row would already show workshop 02. The second record is the one spoiled, in its accepted
    // quantity.
    writeReceipts({{1.0, string("02"), string("Гайка М6"), todayValue(), 12.0, 4.0},
                   {1.0, string("01"), string("Болт М6"), todayValue(), 5.0, 3.0}});
    spoilLastField(dir.file("Prin.dbf"), 1, 10);
    messages.clear();
    QTest::mouseClick(Form5->BitBtn4, Qt::LeftButton);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains(QStringLiteral("x1x"))) << messages[0].toStdString();
    EXPECT_EQ(values.rowCount(), 2);
    EXPECT_EQ(rowTexts(values, 1), shown);
}

TEST_F(Unit5Test, ReceiptValueIsTheAcceptedQuantityTimesTheCataloguePrice)
{
    const string longName = "Кронштейн крепления трубопровода системы охлаждения";
    const string cut = receiptHolds(longName);
    // Cut to 50 characters this one ends in a blank, which the receipt's field drops.
    const string cutAtBlank = "Колесо зубчатое ведомое коробки передач заднего Б хода";
    // Index 49 is the fiftieth character, the last one the field takes.
    ASSERT_EQ(QString::fromStdString(cutAtBlank).at(49), QLatin1Char(' '));
    const string storedCutAtBlank = "Колесо зубчатое ведомое коробки передач заднего Б";
    testsupport::writeHandOverList(dir.path(), {});
    // The longer designation stands first and has a far higher price, so a search by the beginning
    // would give 3 x 99 for the first receipt instead of 3 x 25.5.
    testsupport::writeCatalogue(dir.path(), {{"Болт М6 длинный", 99.0},
                                             {"Болт М6", 25.5},
                                             {"Гайка М6", engine::Value{}},
                                             {longName, 2.0},
                                             {cutAtBlank, 4.0},
                                             {"Шайба 6", 0.3}});
    writeReceipts({
        {1.0, string("01"), string("Болт М6"), todayValue(), 5.0, 3.0},
        {2.0, string("02"), string("Шплинт"), todayValue(), 5.0, 3.0},
        {2.0, string("02"), string("Гайка М6"), todayValue(), 5.0, 4.0},
        {3.0, string("03"), cut, todayValue(), 5.0, 5.0},
        {4.0, string("03"), string("Шайба 6"), todayValue(), 5.0, engine::Value{}},
        {5.0, string("04"), string("Шайба 6"), todayValue(), 5.0, 10.0},
        {5.0, string("05"), storedCutAtBlank, todayValue(), 5.0, 2.0},
    });
    startProgram();
    QTest::mouseClick(Form1->BitBtn6, Qt::LeftButton);
    QTest::mouseClick(Form5->BitBtn4, Qt::LeftButton);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
    ASSERT_TRUE(Form6->isVisible());
    EXPECT_FALSE(Form1->Table1->active());
    toolkit::StringGrid &grid = *Form6->StringGrid1;
    ASSERT_EQ(grid.rowCount(), 8);
    // A value needs a catalogue record, a price and an accepted quantity; if one is missing the
    // cell stays empty and does not show 0. The others are 3 x 25.5 = 76,5, 5 x 2 = 10, 10 x 0.3 =
    // 3 and 2 x 4 = 8. The cut designations find their prices through the full ones in the
    // catalogue.
    const QStringList expected[] = {
        {"01", "Болт М6", "76,5"},   // its own price, not that of the longer designation
        {"02", "Шплинт", ""},        // no catalogue record
        {"02", "Гайка М6", ""},      // no price
        {"03", QString::fromStdString(cut), "10"},  // the cut designation of a long one
        {"03", "Шайба 6", ""},       // no accepted quantity
        {"04", "Шайба 6", "3"},
        {"05", QString::fromStdString(storedCutAtBlank), "8"},
    };
    for (int r = 1; r <= 7; ++r)
        EXPECT_EQ(rowTexts(grid, r), expected[r - 1]) << r;
}

TEST_F(Unit5Test, ReceiptValueTextsAreTheNumberRulesTexts)
{
    // Products whose digits need more than fifteen places, round to fewer, or go beyond them:
    // each value reads as the number rule gives it for accepted quantity times price.
    const std::pair<double, double> cases[] = {
        {3, 0.1}, {10, 0.3}, {7, 0.01}, {1, 0.01}, {9999999999, 999999999.99},
        {123456789, 12345.67}, {1234567890, 123456.78}, {3, 333333333.33}, {1, 1e8}, {999, 0.07},
        {1, 999999999.99}, {4294967297, 0.05}, {100000, 99999.99},
    };
    testsupport::writeHandOverList(dir.path(), {});
    std::vector<testsupport::Product> products;
    std::vector<Row> rows;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // A name of its own for each case leads to that case's price. "Изделие 1" is also the
        // beginning of "Изделие 10", so these too have to be matched whole.
        const string name = "Изделие " + std::to_string(i);
        products.push_back({name, cases[i].second});
        rows.push_back({1.0, string("01"), name, todayValue(), cases[i].first, cases[i].first});
    }
    testsupport::writeCatalogue(dir.path(), products);
    writeReceipts(rows);
    startProgram();
    QTest::mouseClick(Form1->BitBtn6, Qt::LeftButton);
    QTest::mouseClick(Form5->BitBtn4, Qt::LeftButton);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
    toolkit::StringGrid &grid = *Form6->StringGrid1;
    ASSERT_EQ(grid.rowCount(), int(std::size(cases)) + 1);
    // The expected text comes from the number rule applied to the same product of doubles. The
    // test ties the window to that rule; it does not fix the digits themselves.
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(grid.cell(2, int(i) + 1), toolkit::locale::formatNumber(cases[i].first * cases[i].second))
            << cases[i].first << " x " << cases[i].second;
}

TEST_F(Unit5Test, EachReceiptValueListingShowsExactlyTheCurrentReceipts)
{
    testsupport::writeHandOverList(dir.path(), {});
    testsupport::writeCatalogue(dir.path(), {{"Болт М6", 2.0}, {"Гайка М6", 3.0}});
    writeReceipts({
        {1.0, string("01"), string("Болт М6"), todayValue(), 5.0, 3.0},
        {1.0, string("02"), string("Гайка М6"), todayValue(), 5.0, 4.0},
    });
    startProgram();
    QTest::mouseClick(Form1->BitBtn6, Qt::LeftButton);
    QTest::mouseClick(Form5->BitBtn4, Qt::LeftButton);
    toolkit::StringGrid &grid = *Form6->StringGrid1;
    ASSERT_EQ(grid.rowCount(), 3);
    EXPECT_EQ(rowTexts(grid, 1), (QStringList{"01", "Болт М6", "6"}));

    QFile::remove(QString::fromStdString(dir.file("Prin.dbf")));
    writeReceipts({{1.0, string("05"), string("Шплинт"), todayValue(), 5.0, 3.0}});
    // The value window is still open from the first click. The second listing must drop the old
    // rows, from three down to two, and not write over the first and leave the other.
    QTest::mouseClick(Form5->BitBtn4, Qt::LeftButton);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
    ASSERT_EQ(grid.rowCount(), 2);
    // The catalogue has no record for this product, so its value is empty; the 6 shown in this row
    // before must not remain.
    EXPECT_EQ(rowTexts(grid, 1), (QStringList{"05", "Шплинт", ""}));
    EXPECT_TRUE(Form6->isVisible());
}

TEST_F(Unit5Test, MissingReceiptsTableIsReportedAndLeavesTheSharedTableFree)
{
    openReceipts(kThreeDeliveries);
    QTest::mouseClick(Form5->BitBtn4, Qt::LeftButton);
    ASSERT_EQ(messages.size(), 1);
    // Without the table there is nothing to show, so the value window stays closed, and the shared
    // table is not left half open for the next button.
    EXPECT_FALSE(Form6->isVisible());
    EXPECT_FALSE(Form1->Table1->active());
    QTest::mouseClick(Form5->BitBtn3, Qt::LeftButton);
    EXPECT_EQ(messages.size(), 2);
    // The storekeeper column is shown although the listing failed. The pick below hides it again
    // before the quantity is typed.
    EXPECT_EQ(Form5->StringGrid1->colCount(), kColumnCount);

    // The save creates the table afterwards and both lists work.
    pickStorekeeper(0);
    typeIntoCell(kAcceptedColumn, 1, QStringLiteral("2"));
    messages.clear();
    QTest::mouseClick(Form5->BitBtn2, Qt::LeftButton);
    QTest::mouseClick(Form5->BitBtn3, Qt::LeftButton);
    QTest::mouseClick(Form5->BitBtn4, Qt::LeftButton);
    // The confirmation of the save is the only message: both lists, which failed above, now find
    // the table. The value is 2 x 12.5 = 25.
    EXPECT_EQ(messages, QStringList{data::savedMessage()});
    EXPECT_EQ(Form5->StringGrid1->rowCount(), 2);
    EXPECT_EQ(Form6->StringGrid1->cell(2, 1), QStringLiteral("25"));
}

TEST_F(Unit5Test, ReceiptValuesOfLongDesignationsAndWideCodesInUtf8Tables)
{
    // A Cyrillic letter takes two of the receipt field's 50 bytes in UTF-8: a longer designation
    // is stored as the field holds it, and its value still comes from its own price.
    const string fiftyOneBytes = "Кронштейн крепления трубок7";
    const string splitAtTheEdge = "Кронштейн крепления трубы ВК";  // byte 50 inside "В"
    const string longerThanFifty = "Колесо зубчатое ведомое коробки передач заднего хода Б";
    // Counts bytes, unlike the next check, which counts characters: 25 Cyrillic letters of two
    // bytes, with 2 blanks, less one letter, and the digit make 18 + 1 + 18 + 1 + 12 + 1 = 51.
    ASSERT_EQ(fiftyOneBytes.size(), 51u);
    ASSERT_GT(QString::fromStdString(longerThanFifty).size(), 50);
    const string fields = "NCHTO CHARACTER(120), OCN DECIMAL(12,2), CHTO CHARACTER(18), "
                          "VES DECIMAL(10,3), EI CHARACTER(2), CI CHARACTER(2), KZK CHARACTER(6)";
    // Only designation and price matter here; the other values merely fill the remaining fields in
    // the order of the field list.
    auto product = [](const string &designation, double price) {
        return Row{designation, price, string("К1"), 1.0, string("01"), string("01"), string("З1")};
    };
    testsupport::writeTable(dir.path(), "KACZCH.DBF", fields,
                            {product(fiftyOneBytes, 2.0), product(splitAtTheEdge, 3.0),
                             product(longerThanFifty, 4.0), product("Болт М6", 12.5)},
                            engine::Codepage::Utf8);
    // The hand-over list's workshop codes are wider than the receipt's C(2): cut to it as well.
    testsupport::writeTable(dir.path(), "ARA.DBF",
                            "CI CHARACTER(4), NCHTO CHARACTER(120), KOL DECIMAL(10)",
                            {{string("0105"), fiftyOneBytes, 5.0}, {string("02"), splitAtTheEdge, 4.0},
                             {string("03"), longerThanFifty, 3.0}, {string("04"), string("Болт М6"), 2.0}},
                            engine::Codepage::Utf8);
    startProgram();
    QTest::mouseClick(Form1->BitBtn6, Qt::LeftButton);
    ASSERT_TRUE(Form5->isVisible());
    Form5->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form5));
    pickStorekeeper(0);
    QTest::mouseClick(Form5->CheckBox1, Qt::LeftButton);
    QTest::mouseClick(Form5->BitBtn2, Qt::LeftButton);
    ASSERT_EQ(messages, QStringList{data::savedMessage()});
    const std::vector<Row> stored = receipts();
    ASSERT_EQ(stored.size(), 4u);
    EXPECT_EQ(stored[0][1], engine::Value(string("01")));
    // 50 bytes drop just the digit at the end. In the second name the cut falls inside a letter,
    // which goes as a whole, and the blank before it goes too, leaving 48 bytes. In the third,
    // "ко" ends at byte 49 and the next letter no longer fits.
    EXPECT_EQ(stored[0][2], engine::Value(string("Кронштейн крепления трубок")));
    EXPECT_EQ(stored[1][2], engine::Value(string("Кронштейн крепления трубы")));
    EXPECT_EQ(stored[2][2], engine::Value(string("Колесо зубчатое ведомое ко")));

    messages.clear();
    QTest::mouseClick(Form5->BitBtn4, Qt::LeftButton);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
    toolkit::StringGrid &grid = *Form6->StringGrid1;
    ASSERT_EQ(grid.rowCount(), 5);
    // The receipts carry the cut designations while the catalogue has the full ones, so each price
    // has to be found through the same cut: 5 x 2, 4 x 3, 3 x 4 and 2 x 12.5. The first two names
    // share a long beginning and still get their own prices.
    EXPECT_EQ(rowTexts(grid, 1), (QStringList{"01", "Кронштейн крепления трубок", "10"}));
    EXPECT_EQ(rowTexts(grid, 2), (QStringList{"02", "Кронштейн крепления трубы", "12"}));
    EXPECT_EQ(rowTexts(grid, 3), (QStringList{"03", "Колесо зубчатое ведомое ко", "12"}));
    EXPECT_EQ(rowTexts(grid, 4), (QStringList{"04", "Болт М6", "25"}));
}

}  // namespace
