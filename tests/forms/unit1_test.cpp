#include <filesystem>
#include <QAbstractItemView>
#include <QApplication>
#include <QFile>
#include <QFocusEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <sstream>
#include <string>
#include <vector>

#include "data/data_store.h"
#include "engine/codepage.h"
#include "engine/query.h"
#include "engine/table.h"
#include "forms/Unit1.h"
#include "forms/Unit2.h"
#include "forms/Unit3.h"
#include "forms/Unit4.h"
#include "forms/Unit5.h"
#include "tests/forms/window_set_fixture.h"
#include "tests/window_support/grid_driver.h"
#include "toolkit/application.h"
#include "toolkit/combo_box.h"
#include "toolkit/controls.h"
#include "toolkit/locale_service.h"
#include "toolkit/mask_edit.h"
#include "toolkit/string_grid.h"

namespace {

using testsupport::typeKeys;

using testsupport::Row;
using enum TForm1::Column;

const QString kNoQuantity = QStringLiteral("Вы не ввели количество!");
const QString kNoStorekeeper = QStringLiteral("Вы не выбрали кладовщика!");
const QString kNoCard = QStringLiteral("Вы не ввели № карты!");
const QString kSaved = QStringLiteral("Данные сохранены на диск.");

QString duplicateMessage(const QString &designation)
{
    return QStringLiteral("Введенные данные для записи ") + designation
           + QStringLiteral(" имеются в базе OSGP.dbf");
}

// A record as one readable line: "0007|2026-12-22|КОД2|..." (null as "-").
std::string describe(const Row &row)
{
    std::ostringstream out;
    for (std::size_t i = 0; i < row.size(); ++i) {
        if (i)
            out << '|';
        const engine::Value &v = row[i];
        if (engine::isNull(v))
            out << '-';
        else if (const auto *text = std::get_if<std::string>(&v))
            out << *text;
        else if (const auto *number = std::get_if<double>(&v))
            out << *number;
        else if (const auto *date = std::get_if<engine::Date>(&v))
            out << date->year << '-' << date->month << '-' << date->day;
        else
            out << (std::get<bool>(v) ? 'T' : 'F');
    }
    return out.str();
}

std::vector<std::string> describe(const std::vector<Row> &rows)
{
    std::vector<std::string> lines;
    for (const Row &row : rows)
        lines.push_back(describe(row));
    return lines;
}

engine::Date asDate(const QDate &date) { return {date.year(), date.month(), date.day()}; }

QString twoDigitYear(const QDate &date)
{
    return toolkit::locale::formatShortDateTwoDigitYear(date);
}

// The catalogue products of most tests; writeCatalogue derives the other fields from the
// position n (1-based): CHTO "КОД<n>", VES 1.5 n, EI "01", CI "0<n>", KZK "З<100+n>".
const std::vector<testsupport::Product> kProducts = {
    {"Болт М8", 1.5},
    {"Гайка М8", 0.3},
    {"Шайба 8", 0.05},
    {"Болт М10", 2.25},
    {"БОЛТ М12 особый", 4.0},
};

class BalanceEntryTest : public WindowSetTest {
protected:
    void startWith(const std::vector<testsupport::Product> &products)
    {
        testsupport::writeCatalogue(dir.path(), products);
        startProgram();
    }

    toolkit::StringGrid &grid() { return *Form1->StringGrid1; }

    // A click on the current cell selects nothing (it may open the grid's own editor), so
    // the editors of the card and storekeeper columns are reached from another cell of the row.
    void selectCell(int col, int row)
    {
        if (grid().col() == col && grid().row() == row)
            clickCell(col == kUnitColumn ? kPriceColumn : kUnitColumn, row);
        clickCell(col, row);
    }

    void clickCell(int col, int row) { testsupport::clickCell(grid(), col, row); }

    void pressKey(Qt::Key key)
    {
        QCoreApplication::processEvents();
        QWidget *target = QApplication::focusWidget();
        ASSERT_NE(target, nullptr);
        QTest::keyClick(target, key);
        QCoreApplication::processEvents();
    }

    // Clicks a cell of a column without an editor of its own (the quantity) and types into the
    // grid's in-place editor, ending with Enter.
    void typeIntoCell(int col, int row, const QString &keys)
    {
        selectCell(col, row);
        ASSERT_EQ(grid().col(), col);
        ASSERT_EQ(grid().row(), row);
        typeKeys(keys);
        pressKey(Qt::Key_Return);
    }

    // The card-number editor laid over (0, row), the digits typed into it, then the focus
    // moved on by a click on a unit cell (no editor there).
    void enterCard(int row, const QString &digits)
    {
        selectCell(kCardColumn, row);
        ASSERT_TRUE(Form1->MaskEdit2->isVisible());
        ASSERT_TRUE(Form1->MaskEdit2->hasFocus());
        typeKeys(digits);
        clickCell(kUnitColumn, row);
        ASSERT_FALSE(Form1->MaskEdit2->isVisible());
    }

    // The storekeeper drop-down laid over (5, row) and its entry `number` (1 to 5) picked
    // from its open list with the mouse.
    void pickStorekeeper(int row, int number)
    {
        selectCell(kStorekeeperColumn, row);
        toolkit::ComboBox *combo = Form1->ComboBox1;
        ASSERT_TRUE(combo->isVisible());
        combo->showPopup();
        QAbstractItemView *list = combo->view();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(list->window()));
        const QRect item = list->visualRect(list->model()->index(number - 1, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, item.center());
        QCoreApplication::processEvents();
        ASSERT_FALSE(combo->isVisible());
    }

    void enterRow(int row, const QString &card, const QString &quantity, int storekeeper)
    {
        if (!card.isEmpty())
            enterCard(row, card);
        if (!quantity.isEmpty())
            typeIntoCell(kQuantityColumn, row, quantity);
        if (storekeeper != 0)
            pickStorekeeper(row, storekeeper);
    }

    void setDate(const QString &text)
    {
        Form1->MaskEdit1->setFocus();
        Form1->MaskEdit1->selectAll();
        typeKeys(text);
        grid().setFocus();
    }

    void search(const QString &text)
    {
        Form1->Edit2->setFocus();
        Form1->Edit2->selectAll();
        if (text.isEmpty())
            QTest::keyClick(Form1->Edit2, Qt::Key_Delete);
        typeKeys(text);
        ASSERT_EQ(Form1->Edit2->text(), text);
        QTest::keyClick(Form1->Edit2, Qt::Key_Return);
        QCoreApplication::processEvents();
    }

    void save()
    {
        QTest::mouseClick(Form1->BitBtn1, Qt::LeftButton);
        QCoreApplication::processEvents();
    }

    QStringList column(int col)
    {
        QStringList texts;
        for (int row = 0; row < grid().rowCount(); ++row)
            texts << grid().cell(col, row);
        return texts;
    }

    int rowOf(const QString &designation)
    {
        return int(column(kDesignationColumn).indexOf(designation));
    }

    std::vector<Row> cards() { return testsupport::readTable(dir.file("OSGP.DBF")); }
};

TEST_F(BalanceEntryTest, CreationListsTheCatalogueAndSetsTheWindowUp)
{
    startWith(kProducts);
    EXPECT_EQ(Form1->windowTitle(), QStringLiteral("Ввод остатков"));
    EXPECT_EQ(Form1->client()->size(), QSize(761, 375));
    EXPECT_EQ(Form1->MaskEdit1->maskedText(), twoDigitYear(toolkit::locale::today()));
    EXPECT_FALSE(Form1->ComboBox1->isVisible());
    EXPECT_FALSE(Form1->MaskEdit2->isVisible());
    EXPECT_EQ(CatalogRef, data::catalogReference());
    EXPECT_EQ(grid().defaultRowHeight(), Form1->ComboBox1->height());
    ASSERT_EQ(grid().rowCount(), 5);
    ASSERT_EQ(grid().colCount(), kColumnCount);
    EXPECT_EQ(column(kDesignationColumn), (QStringList{"Болт М8", "Гайка М8", "Шайба 8", "Болт М10",
                                      "БОЛТ М12 особый"}));
    EXPECT_EQ(column(kUnitColumn), QStringList(5, QStringLiteral("шт")));
    EXPECT_EQ(column(kPriceColumn), (QStringList{"1,5", "0,3", "0,05", "2,25", "4"}));
    for (int col : {kCardColumn, kQuantityColumn, kStorekeeperColumn})
        EXPECT_EQ(column(col), QStringList(5, QString())) << col;
    const int widths[] = {60, grid().width() - 395, 60, 64, 64, 119};
    for (int col = 0; col < kColumnCount; ++col)
        EXPECT_EQ(grid().colWidth(col), widths[col]) << col;
    EXPECT_EQ(grid().colWidth(kDesignationColumn), 343);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
}

TEST_F(BalanceEntryTest, EmptyCatalogueGivesOneEmptyRow)
{
    startWith({});
    ASSERT_EQ(grid().rowCount(), 1);
    for (int col = 0; col < kColumnCount; ++col)
        EXPECT_EQ(grid().cell(col, 0), QString()) << col;
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
}

TEST_F(BalanceEntryTest, MissingCatalogueIsReportedAndTheWindowStillOpens)
{
    startProgram();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains(QStringLiteral("KACZCH.DBF"))) << messages[0].toStdString();
    EXPECT_TRUE(Form1->isVisible());
    EXPECT_EQ(grid().rowCount(), 1);
    // Steps before the listing were done; the widths stay as designed.
    EXPECT_EQ(Form1->MaskEdit1->maskedText(), twoDigitYear(toolkit::locale::today()));
    EXPECT_EQ(CatalogRef, data::catalogReference());
    for (int col : {0, 2, 3, 4, 5})
        EXPECT_EQ(grid().colWidth(col), 84) << col;

    // Once the catalogue is there, "Все записи" lists it.
    testsupport::writeCatalogue(dir.path(), kProducts);
    QTest::mouseClick(Form1->BitBtn4, Qt::LeftButton);
    EXPECT_EQ(grid().rowCount(), 5);
    EXPECT_EQ(messages.size(), 1);
}

TEST_F(BalanceEntryTest, PickingAStorekeeperWritesItsNumber)
{
    startWith(kProducts);
    pickStorekeeper(1, 3);
    EXPECT_EQ(grid().cell(kStorekeeperColumn, 1), QStringLiteral("3"));
    EXPECT_EQ(QApplication::focusWidget(), &grid());
    pickStorekeeper(4, 5);
    EXPECT_EQ(column(kStorekeeperColumn), (QStringList{"", "3", "", "", "5"}));
}

TEST_F(BalanceEntryTest, DropDownLeftWithoutAPickKeepsTheCell)
{
    startWith(kProducts);
    pickStorekeeper(2, 2);
    ASSERT_EQ(grid().cell(kStorekeeperColumn, 2), QStringLiteral("2"));
    selectCell(kStorekeeperColumn, 2);
    ASSERT_TRUE(Form1->ComboBox1->isVisible());
    EXPECT_EQ(Form1->ComboBox1->text(), QString());  // cleared when laid over the cell
    clickCell(kPriceColumn, 2);  // left without a pick
    EXPECT_FALSE(Form1->ComboBox1->isVisible());
    EXPECT_EQ(grid().cell(kStorekeeperColumn, 2), QStringLiteral("2"));
}

TEST_F(BalanceEntryTest, TypingIntoTheDropDownHidesItAndWritesTheEntryItCompletesTo)
{
    startWith(kProducts);
    pickStorekeeper(2, 2);
    // A typed character completes to the first entry that begins with it: that one is written.
    struct Case { const char *typed; const char *cell; };
    const Case cases[] = {{"4", "4"}, {"x", "4"}, {"1", "1"}, {"0", "1"}, {"5", "5"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        selectCell(kStorekeeperColumn, 2);
        ASSERT_TRUE(Form1->ComboBox1->isVisible());
        typeKeys(QString::fromLatin1(c.typed));
        QCoreApplication::processEvents();
        EXPECT_FALSE(Form1->ComboBox1->isVisible());  // every typed change hides it
        EXPECT_EQ(grid().cell(kStorekeeperColumn, 2), QString::fromLatin1(c.cell));
        EXPECT_EQ(QApplication::focusWidget(), &grid());
    }
    // Typed with the list open: the same, and the list goes with the drop-down.
    selectCell(kStorekeeperColumn, 2);
    Form1->ComboBox1->showPopup();
    ASSERT_TRUE(Form1->ComboBox1->view()->isVisible());
    typeKeys(QStringLiteral("2"));
    QCoreApplication::processEvents();
    EXPECT_FALSE(Form1->ComboBox1->isVisible());
    EXPECT_FALSE(Form1->ComboBox1->view()->isVisible());
    EXPECT_EQ(grid().cell(kStorekeeperColumn, 2), QStringLiteral("2"));
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
}

TEST_F(BalanceEntryTest, DropDownIsLaidOverTheCell)
{
    startWith(kProducts);
    clickCell(kStorekeeperColumn, 3);
    ASSERT_TRUE(Form1->ComboBox1->isVisible());
    const toolkit::CellRect rect = grid().cellRect(5, 3);
    const QRect expected(rect.left + grid().x() + 1, rect.top + grid().y() + 1,
                         rect.right - rect.left + 1, rect.bottom - rect.top + 1);
    const QRect placed = Form1->ComboBox1->geometry();
    EXPECT_EQ(placed.topLeft(), expected.topLeft());
    EXPECT_EQ(placed.width(), expected.width());
    // The drop-down keeps its own fixed height, the grid's row height: it covers the cell.
    EXPECT_EQ(placed.height(), grid().defaultRowHeight());
    EXPECT_TRUE(Form1->ComboBox1->hasFocus());
    EXPECT_TRUE(grid().editing());
    // Its list holds the five storekeepers, 13 pixels to an entry.
    ASSERT_EQ(Form1->ComboBox1->count(), 5);
    EXPECT_EQ(Form1->ComboBox1->itemText(2), QStringLiteral("3. Ясенева Т.Г."));
    EXPECT_EQ(Form1->ComboBox1->view()->sizeHintForRow(0), 13);
}

TEST_F(BalanceEntryTest, KeyFilterLetsOnlyDigitsBackspaceAndEnterThrough)
{
    startWith(kProducts);
    struct Case { const char *typed; const char *cell; };
    const Case cases[] = {
        {"1a2", "12"}, {"-5", "5"}, {"3,5", "35"}, {"3.5", "35"}, {"7 8", "78"},
        {"яZ9", "9"},  {"000", "000"},
    };
    int row = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        typeIntoCell(kQuantityColumn, row % 5, QString::fromUtf8(c.typed));
        EXPECT_EQ(grid().cell(kQuantityColumn, row % 5), QString::fromUtf8(c.cell));
        ++row;
    }
    // Backspace edits what was typed.
    clickCell(kQuantityColumn, 0);
    typeKeys(QStringLiteral("45"));
    pressKey(Qt::Key_Backspace);
    typeKeys(QStringLiteral("6"));
    pressKey(Qt::Key_Return);
    EXPECT_EQ(grid().cell(kQuantityColumn, 0), QStringLiteral("46"));
    // In columns without editing nothing is typed at all.
    clickCell(kDesignationColumn, 1);
    EXPECT_FALSE(grid().editing());
    typeKeys(QStringLiteral("12"));
    pressKey(Qt::Key_Return);
    EXPECT_EQ(grid().cell(kDesignationColumn, 1), QStringLiteral("Гайка М8"));
}

TEST_F(BalanceEntryTest, CardEditorTakesFourDigitsRefusesTwoAndGivesBlanksWhenUntouched)
{
    startWith(kProducts);
    enterCard(0, QStringLiteral("0123"));
    EXPECT_EQ(grid().cell(kCardColumn, 0), QStringLiteral("0123"));

    // Left untouched, the editor writes four blanks over what the cell held.
    clickCell(kCardColumn, 0);
    ASSERT_TRUE(Form1->MaskEdit2->isVisible());
    const toolkit::CellRect rect = grid().cellRect(0, 0);
    EXPECT_EQ(Form1->MaskEdit2->geometry(),
              QRect(rect.left + grid().x() + 1, rect.top + grid().y() + 1,
                    rect.right - rect.left + 1, rect.bottom - rect.top + 1));
    clickCell(kUnitColumn, 0);
    EXPECT_FALSE(Form1->MaskEdit2->isVisible());
    EXPECT_EQ(grid().cell(kCardColumn, 0), QStringLiteral("    "));

    // Two digits: leaving is refused with the toolkit's message; the editor keeps the focus.
    clickCell(kCardColumn, 1);
    typeKeys(QStringLiteral("12"));
    const qsizetype before = messages.size();
    clickCell(kUnitColumn, 1);
    EXPECT_TRUE(Form1->MaskEdit2->isVisible());
    EXPECT_TRUE(Form1->MaskEdit2->hasFocus());
    EXPECT_EQ(messages.size(), before + 1);
    EXPECT_EQ(grid().cell(kCardColumn, 1), QString());
    // Completed, it can be left.
    typeKeys(QStringLiteral("34"));
    clickCell(kUnitColumn, 1);
    EXPECT_FALSE(Form1->MaskEdit2->isVisible());
    EXPECT_EQ(grid().cell(kCardColumn, 1), QStringLiteral("1234"));
}

// On a real window system the focus may come back after a box by the program's own setFocus,
// before the window's activation arrives (offscreen it comes back with the activation).
void comesBackByTheProgramsSetFocus(QWidget &field)
{
    QFocusEvent away(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QCoreApplication::sendEvent(&field, &away);
    QFocusEvent back(QEvent::FocusIn, Qt::OtherFocusReason);
    QCoreApplication::sendEvent(&field, &back);
}

// Every try to leave an incomplete field is refused, each with its box answered by Enter,
// until Escape or a complete text: the focus coming back after a box is no new entry.
TEST_F(BalanceEntryTest, IncompleteCardNumberAndDateAreRefusedAtEveryTry)
{
    startWith(kProducts);
    const QString invalid = toolkit::MaskEdit::invalidInputMessage();
    toolkit::MaskEdit &card = *Form1->MaskEdit2;
    selectCell(kCardColumn, 1);
    typeKeys(QStringLiteral("12"));
    for (int cell : {2, 5, 3}) {  // a plain cell, the drop-down's cell, another plain cell
        SCOPED_TRACE(cell);
        clickCell(cell, 1);
        QCoreApplication::processEvents();
        comesBackByTheProgramsSetFocus(card);
        EXPECT_TRUE(card.isVisible());
        EXPECT_TRUE(card.hasFocus());
        EXPECT_EQ(card.maskedText(), QStringLiteral("12  "));
        EXPECT_FALSE(Form1->ComboBox1->isVisible());
        EXPECT_EQ(grid().col(), 0);
        EXPECT_EQ(grid().cell(kCardColumn, 1), QString());
    }
    EXPECT_EQ(messages, QStringList(3, invalid));
    // Escape gives back the empty text; leaving writes four blanks, as for an untouched editor.
    pressKey(Qt::Key_Escape);
    clickCell(kUnitColumn, 1);
    EXPECT_FALSE(card.isVisible());
    EXPECT_EQ(grid().cell(kCardColumn, 1), QStringLiteral("    "));
    EXPECT_EQ(messages.size(), 3);

    // The balance date: day and month typed, the year missing; the search box is refused twice.
    messages.clear();
    toolkit::MaskEdit &date = *Form1->MaskEdit1;
    const QString today = date.maskedText();
    QTest::mouseClick(&date, Qt::LeftButton);
    date.selectAll();
    typeKeys(QStringLiteral("1203"));
    ASSERT_EQ(date.maskedText(), QStringLiteral("12.03.  "));
    for (int attempt = 1; attempt <= 2; ++attempt) {
        SCOPED_TRACE(attempt);
        QTest::mouseClick(Form1->Edit2, Qt::LeftButton);
        QCoreApplication::processEvents();
        comesBackByTheProgramsSetFocus(date);
        EXPECT_TRUE(date.hasFocus());
        EXPECT_FALSE(Form1->Edit2->hasFocus());
        EXPECT_EQ(messages.size(), attempt);
    }
    typeKeys(QStringLiteral("26"));
    QTest::mouseClick(Form1->Edit2, Qt::LeftButton);
    EXPECT_TRUE(Form1->Edit2->hasFocus());
    EXPECT_EQ(date.maskedText(), QStringLiteral("12.03.26"));
    EXPECT_NE(date.maskedText(), today);
    EXPECT_EQ(messages, QStringList(2, invalid));
}

// Tab in the grid's own editor leaves the grid for the next control (Shift+Tab for the one
// before); the typed text stays in its own cell and no editor is laid over another cell.
TEST_F(BalanceEntryTest, TabInTheGridsOwnEditorWritesNoOtherCell)
{
    startWith(kProducts);
    enterCard(1, QStringLiteral("0007"));
    int editorShows = 0;
    struct ShowCounter : QObject {
        int &shows;
        explicit ShowCounter(int &count) : shows(count) {}
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Show)
                ++shows;
            return false;
        }
    } counter(editorShows);
    Form1->MaskEdit2->installEventFilter(&counter);
    Form1->ComboBox1->installEventFilter(&counter);

    // The grid's own editor of a cell, opened as a user opens it: Enter on a storekeeper cell
    // just written by the drop-down; the first digit on a quantity cell, or on a card cell
    // whose card editor a click on the cell left untouched.
    const auto openAt = [this](int col) {
        if (col == 5) {
            pickStorekeeper(0, 2);
            pressKey(Qt::Key_Return);
        } else {
            selectCell(col, 0);
            if (col == 0) {
                clickCell(kCardColumn, 0);
                QTest::qWait(QApplication::doubleClickInterval() + 100);
            }
        }
        ASSERT_EQ(grid().col(), col);
    };
    struct Case { int col; Qt::Key key; QWidget *next; };
    const Case cases[] = {
        {5, Qt::Key_Tab, Form1->BitBtn2},  // the control after the grid: "ОСТАТКИ"
        {5, Qt::Key_Backtab, Form1->MaskEdit1},
        {4, Qt::Key_Tab, Form1->BitBtn2},
        {0, Qt::Key_Tab, Form1->BitBtn2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.col);
        openAt(c.col);
        editorShows = 0;
        typeKeys(QStringLiteral("3"));
        auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        ASSERT_NE(editor, nullptr);
        ASSERT_EQ(editor->parentWidget(), grid().viewport());
        const QString typed = editor->text();
        QTest::keyClick(editor, c.key,
                        c.key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
        QCoreApplication::processEvents();
        EXPECT_EQ(QApplication::focusWidget(), c.next);
        EXPECT_EQ(grid().cell(c.col, 0), typed);
        EXPECT_EQ(grid().col(), c.col);
        EXPECT_EQ(grid().row(), 0);
        EXPECT_EQ(grid().cell(kCardColumn, 1), QStringLiteral("0007"));
        EXPECT_EQ(editorShows, 0);  // neither the card editor nor the drop-down, not even briefly
    }
    Form1->MaskEdit2->removeEventFilter(&counter);
    Form1->ComboBox1->removeEventFilter(&counter);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
}

// Enter on a focused button clicks it; Enter in the search box searches and clicks no button.
TEST_F(BalanceEntryTest, EnterOnAFocusedButtonClicksIt)
{
    startWith(kProducts);
    enterRow(0, QStringLiteral("0001"), QStringLiteral("3"), 1);
    Form1->BitBtn1->setFocus();
    pressKey(Qt::Key_Return);
    EXPECT_EQ(messages, QStringList{kSaved});
    EXPECT_EQ(cards().size(), 1u);

    messages.clear();
    search(QStringLiteral("Шайба"));
    EXPECT_EQ(column(kDesignationColumn), QStringList{QStringLiteral("Шайба 8")});
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();

    Form1->BitBtn4->setFocus();  // "Все записи"
    pressKey(Qt::Key_Enter);
    EXPECT_EQ(grid().rowCount(), 5);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
}

TEST_F(BalanceEntryTest, WideningTheWindowWidensOnlyTheNameColumn)
{
    startWith(kProducts);
    int before[kColumnCount];
    for (int col = 0; col < kColumnCount; ++col)
        before[col] = grid().colWidth(col);
    const QPoint heading = Form1->Label7->pos();
    Form1->resize(Form1->width() + 100, Form1->height());
    QCoreApplication::processEvents();
    EXPECT_EQ(grid().width(), 838);
    EXPECT_EQ(grid().colWidth(kDesignationColumn), before[kDesignationColumn] + 100);
    for (int col :
         {kCardColumn, kUnitColumn, kPriceColumn, kQuantityColumn, kStorekeeperColumn})
        EXPECT_EQ(grid().colWidth(col), before[col]) << col;
    EXPECT_EQ(Form1->Label7->pos(), heading + QPoint(100, 0));
    EXPECT_EQ(Form1->Label3->pos(), QPoint(75, 96));

    // Narrower than the other columns: the designation column keeps a small positive width.
    Form1->resize(300, Form1->height());
    QCoreApplication::processEvents();
    EXPECT_GT(grid().colWidth(kDesignationColumn), 0);
}

TEST_F(BalanceEntryTest, SearchListsTheMatchingDesignationsWithEmptyEntries)
{
    startWith(kProducts);
    enterRow(0, QStringLiteral("0001"), QStringLiteral("5"), 1);
    search(QStringLiteral("Болт"));
    ASSERT_EQ(grid().rowCount(), 2);
    EXPECT_EQ(column(kDesignationColumn), (QStringList{"Болт М8", "Болт М10"}));
    EXPECT_EQ(column(kPriceColumn), (QStringList{"1,5", "2,25"}));
    for (int col : {kCardColumn, kQuantityColumn, kStorekeeperColumn})
        EXPECT_EQ(column(col), QStringList(2, QString())) << col;

    search(QStringLiteral("М"));
    EXPECT_EQ(column(kDesignationColumn),
              (QStringList{"Болт М8", "Гайка М8", "Болт М10", "БОЛТ М12 особый"}));
    // A click on the find picture and the menu item search the same way.
    Form1->Edit2->setText(QStringLiteral("8"));
    QTest::mouseClick(Form1->Image1, Qt::LeftButton);
    EXPECT_EQ(column(kDesignationColumn), (QStringList{"Болт М8", "Гайка М8", "Шайба 8"}));
    EXPECT_EQ(grid().rowCount(), 3);
    Form1->Edit2->setText(QStringLiteral("М10"));
    Form1->N9->trigger();
    EXPECT_EQ(column(kDesignationColumn), QStringList{"Болт М10"});
    Form1->Edit2->setText(QStringLiteral("болт м12"));  // the menu item has the upper-case try too
    Form1->N9->trigger();
    EXPECT_EQ(column(kDesignationColumn), QStringList{"БОЛТ М12 особый"});
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
}

TEST_F(BalanceEntryTest, UpperCaseTryRunsOnlyWhenTheTextAsTypedFindsNothing)
{
    startWith(kProducts);
    struct Case { const char *text; QStringList found; };
    const Case cases[] = {
        {"болт м12", {"БОЛТ М12 особый"}},            // only the capitals match
        {"особый", {"БОЛТ М12 особый"}},              // as typed; no second try
        {"олт", {"Болт М8", "Болт М10"}},             // "ОЛТ" is not added
        {"айка", {"Гайка М8"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        search(QString::fromUtf8(c.text));
        EXPECT_EQ(column(kDesignationColumn), c.found);
    }
}

TEST_F(BalanceEntryTest, SearchFoundByNeitherTryKeepsTheGridAndItsEntries)
{
    startWith(kProducts);
    enterRow(1, QStringLiteral("0042"), QStringLiteral("17"), 4);
    search(QStringLiteral("Винт"));
    EXPECT_EQ(grid().rowCount(), 5);
    EXPECT_EQ(grid().cell(kDesignationColumn, 1), QStringLiteral("Гайка М8"));
    EXPECT_EQ(grid().cell(kCardColumn, 1), QStringLiteral("0042"));
    EXPECT_EQ(grid().cell(kQuantityColumn, 1), QStringLiteral("17"));
    EXPECT_EQ(grid().cell(kStorekeeperColumn, 1), QStringLiteral("4"));
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
}

TEST_F(BalanceEntryTest, SearchTextKeepsItsBlanksAndItsPatternCharacters)
{
    startWith({{"Болт М8", 1.0}, {"Болт  М8", 2.0}, {"Кольцо 100%", 3.0}, {"Болт_М8", 4.0},
               {"Болт", 5.0}});
    struct Case { const char *text; QStringList found; };
    const Case cases[] = {
        {"Болт ", {"Болт М8", "Болт  М8"}},       // the blank is part of the pattern
        {"Болт  ", {"Болт  М8"}},
        {"Болт_М", {"Болт М8", "Болт_М8"}},       // '_' keeps its LIKE meaning
        {"", {"Болт М8", "Болт  М8", "Кольцо 100%", "Болт_М8", "Болт"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        search(QString::fromUtf8(c.text));
        EXPECT_EQ(column(kDesignationColumn), c.found);
    }
}

TEST_F(BalanceEntryTest, QuoteInADesignationIsAValueNotStatementText)
{
    startWith({{"Угол 90' стальной", 1.0}, {"Болт", 2.0}});
    search(QStringLiteral("90'"));
    EXPECT_EQ(column(kDesignationColumn), QStringList{"Угол 90' стальной"});
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    // The save looks it up and finds its card by the same value.
    enterRow(0, QStringLiteral("0001"), QStringLiteral("2"), 1);
    save();
    save();
    EXPECT_EQ(messages, (QStringList{kSaved, duplicateMessage(QStringLiteral("Угол 90' стальной")),
                                     kSaved}));
    EXPECT_EQ(cards().size(), 1u);
}

TEST_F(BalanceEntryTest, FullListAfterASearchRestoresTheCatalogueAndClearsEntries)
{
    startWith(kProducts);
    search(QStringLiteral("Болт"));
    enterRow(0, QStringLiteral("0001"), QStringLiteral("3"), 2);
    QTest::mouseClick(Form1->BitBtn4, Qt::LeftButton);
    ASSERT_EQ(grid().rowCount(), 5);
    EXPECT_EQ(column(kDesignationColumn), (QStringList{"Болт М8", "Гайка М8", "Шайба 8", "Болт М10",
                                      "БОЛТ М12 особый"}));
    for (int col : {kCardColumn, kQuantityColumn, kStorekeeperColumn})
        EXPECT_EQ(column(col), QStringList(5, QString())) << col;
}

TEST_F(BalanceEntryTest, SearchErrorLeavesTheGridAsItWas)
{
    startWith(kProducts);
    enterRow(2, QStringLiteral("0009"), QStringLiteral("1"), 1);
    ASSERT_TRUE(QFile::remove(QString::fromStdString(dir.file("KACZCH.DBF"))));
    search(QStringLiteral("Болт"));
    ASSERT_EQ(messages.size(), 1);
    QTest::mouseClick(Form1->BitBtn4, Qt::LeftButton);
    EXPECT_EQ(messages.size(), 2);
    EXPECT_EQ(grid().rowCount(), 5);
    EXPECT_EQ(grid().cell(kCardColumn, 2), QStringLiteral("0009"));
    EXPECT_EQ(grid().cell(kDesignationColumn, 2), QStringLiteral("Шайба 8"));
}

TEST_F(BalanceEntryTest, RowsMissingOneEntryGiveTheirMessageAndTheOthersAreSaved)
{
    startWith(kProducts);
    enterRow(0, QStringLiteral("0001"), QString(), 1);            // no quantity
    enterRow(1, QStringLiteral("0002"), QStringLiteral("2"), 0);  // no storekeeper
    enterRow(2, QString(), QStringLiteral("3"), 3);               // no card number
    enterRow(3, QStringLiteral("0004"), QStringLiteral("4"), 4);  // complete
    enterRow(4, QString(), QStringLiteral("5"), 0);               // two empty: silent
    save();
    EXPECT_EQ(messages, (QStringList{kNoQuantity, kNoStorekeeper, kNoCard, kSaved}));
    const auto stored = cards();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(std::get<std::string>(stored[0][3]), "Болт М10");
}

TEST_F(BalanceEntryTest, SaveOfAnEmptyGridCreatesTheCardsTableAndReportsTheSave)
{
    startWith(kProducts);
    save();
    EXPECT_EQ(messages, QStringList{kSaved});
    EXPECT_TRUE(QFile::exists(QString::fromStdString(dir.file("OSGP.DBF"))));
    EXPECT_TRUE(cards().empty());
}

TEST_F(BalanceEntryTest, FirstSaveAppendsCardsWithAllTwelveFields)
{
    startWith(kProducts);
    enterRow(1, QStringLiteral("0007"), QStringLiteral("5"), 3);
    enterRow(3, QStringLiteral("0100"), QStringLiteral("12"), 1);
    save();
    EXPECT_EQ(messages, QStringList{kSaved});
    const engine::Date today = asDate(toolkit::locale::today());
    std::ostringstream date;
    date << today.year << '-' << today.month << '-' << today.day;
    const std::vector<std::string> expected = {
        "0007|" + date.str() + "|КОД2|Гайка М8|0.3|3|3|72|01|02|5|З102",
        "0100|" + date.str() + "|КОД4|Болт М10|2.25|6|1|72|01|04|12|З104",
    };
    EXPECT_EQ(describe(cards()), expected);
    // The save changes neither the grid nor the date.
    EXPECT_EQ(grid().cell(kCardColumn, 1), QStringLiteral("0007"));
    EXPECT_EQ(Form1->MaskEdit1->maskedText(), twoDigitYear(toolkit::locale::today()));
}

TEST_F(BalanceEntryTest, SecondSaveOfTheSameEntriesIsRefusedRowByRow)
{
    startWith(kProducts);
    enterRow(0, QStringLiteral("0001"), QStringLiteral("5"), 2);
    enterRow(2, QStringLiteral("0003"), QStringLiteral("7"), 2);
    save();
    const auto first = describe(cards());
    messages.clear();
    save();
    EXPECT_EQ(messages, (QStringList{duplicateMessage(QStringLiteral("Болт М8")),
                                     duplicateMessage(QStringLiteral("Шайба 8")), kSaved}));
    EXPECT_EQ(describe(cards()), first);
}

TEST_F(BalanceEntryTest, ChangedQuantityDateOrStorekeeperOverwritesTheOneCard)
{
    startWith(kProducts);
    enterRow(1, QStringLiteral("0005"), QStringLiteral("10"), 1);
    save();
    ASSERT_EQ(cards().size(), 1u);
    const QDate yesterday = toolkit::locale::today().addDays(-1);

    struct Change { const char *what; std::function<void()> make; std::string tail; };
    // tail: NKL ... OST of the stored card after the change
    const std::vector<Change> changes = {
        {"quantity", [&] { typeIntoCell(kQuantityColumn, 1, QStringLiteral("11")); },
         "1|72|01|02|11"},
        {"storekeeper", [&] { pickStorekeeper(1, 5); }, "5|72|01|02|11"},
        {"date", [&] { setDate(twoDigitYear(yesterday).remove(QRegularExpression("\\D"))); },
         "5|72|01|02|11"},
    };
    for (const Change &change : changes) {
        SCOPED_TRACE(change.what);
        change.make();
        messages.clear();
        save();
        EXPECT_EQ(messages, QStringList{kSaved});
        const auto stored = cards();
        ASSERT_EQ(stored.size(), 1u);
        EXPECT_NE(describe(stored[0]).find(change.tail), std::string::npos)
            << describe(stored[0]);
    }
    EXPECT_EQ(std::get<engine::Date>(cards()[0][1]), asDate(yesterday));
}

TEST_F(BalanceEntryTest, ChangedCardNumberAloneIsADuplicate)
{
    startWith(kProducts);
    enterRow(0, QStringLiteral("0001"), QStringLiteral("5"), 2);
    save();
    enterCard(0, QStringLiteral("0099"));
    messages.clear();
    save();
    EXPECT_EQ(messages, (QStringList{duplicateMessage(QStringLiteral("Болт М8")), kSaved}));
    const auto stored = cards();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(std::get<std::string>(stored[0][0]), "0001");
}

TEST_F(BalanceEntryTest, AfterASearchOnlyTheShownRowsAreSaved)
{
    startWith(kProducts);
    enterRow(1, QStringLiteral("0002"), QStringLiteral("2"), 2);  // Гайка М8, then hidden
    search(QStringLiteral("Болт"));
    enterRow(1, QStringLiteral("0010"), QStringLiteral("9"), 3);  // Болт М10
    save();
    EXPECT_EQ(messages, QStringList{kSaved});
    const auto stored = cards();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(std::get<std::string>(stored[0][3]), "Болт М10");
}

TEST_F(BalanceEntryTest, BadBalanceDateStopsTheSaveWithNothingPosted)
{
    startWith(kProducts);
    enterRow(0, QStringLiteral("0001"), QStringLiteral("5"), 2);
    enterRow(2, QStringLiteral("0003"), QStringLiteral("7"), 2);
    Form1->MaskEdit1->setMaskedText(QStringLiteral("31.02.26"));
    save();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_NE(messages[0], kSaved);
    EXPECT_TRUE(messages[0].contains(QStringLiteral("31.02.26"))) << messages[0].toStdString();
    EXPECT_TRUE(cards().empty());
    // The shared table was closed and the begun insert dropped.
    EXPECT_FALSE(Form1->Table1->active());
    EXPECT_FALSE(Form1->Table1->editing());

    // The failed save left nothing open: with a good date the same entries are saved.
    Form1->MaskEdit1->setMaskedText(twoDigitYear(toolkit::locale::today()));
    messages.clear();
    save();
    EXPECT_EQ(messages, QStringList{kSaved});
    EXPECT_EQ(cards().size(), 2u);

    // With a card stored, the bad date stops the save in the duplicate test: nothing changes.
    const auto before = describe(cards());
    typeIntoCell(kQuantityColumn, 0, QStringLiteral("6"));
    Form1->MaskEdit1->setMaskedText(QStringLiteral("  .  .  "));
    messages.clear();
    save();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_NE(messages[0], kSaved);
    EXPECT_EQ(describe(cards()), before);
}

// The shared query holds the catalogue lookup of the last row looked up while each message
// of the save shows, after the save, and after an error that ended it.
TEST_F(BalanceEntryTest, SharedQueryIsOnTheLastLookupAtEachMessageAndAfterTheSave)
{
    startWith(kProducts);
    QStringList lookups;
    auto lookedUp = [&] {
        engine::Query &query = *Form1->Query1;
        if (!query.active())
            return QStringLiteral("closed");
        if (query.recordCount() != 1)
            return QStringLiteral("%1 records").arg(query.recordCount());
        return data::valueText(query.field("NCHTO"));
    };
    boxes->inside = [&](QMessageBox &) { lookups << lookedUp(); };
    enterRow(0, QStringLiteral("0001"), QStringLiteral("5"), 2);
    enterRow(1, QStringLiteral("0002"), QString(), 2);  // no quantity: a message
    enterRow(3, QStringLiteral("0004"), QStringLiteral("7"), 2);
    save();
    EXPECT_EQ(messages, (QStringList{kNoQuantity, kSaved}));
    EXPECT_EQ(lookups, (QStringList{QStringLiteral("Болт М8"), QStringLiteral("Болт М10")}));
    EXPECT_EQ(lookedUp(), QStringLiteral("Болт М10"));

    // The second save: each duplicate's message with its own row's lookup.
    lookups.clear();
    messages.clear();
    save();
    EXPECT_EQ(lookups, (QStringList{QStringLiteral("Болт М8"), QStringLiteral("Болт М8"),
                                    QStringLiteral("Болт М10"), QStringLiteral("Болт М10")}));

    // An error ends the save at the first complete row: the query is on that row's lookup.
    typeIntoCell(4, 0, QStringLiteral("6"));
    Form1->MaskEdit1->setMaskedText(QStringLiteral("31.02.26"));
    lookups.clear();
    messages.clear();
    save();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_NE(messages[0], kSaved);
    EXPECT_EQ(lookups, QStringList{QStringLiteral("Болт М8")});
}

TEST_F(BalanceEntryTest, DesignationThatBeginsAnotherKeepsBothCardsApart)
{
    startWith({{"Болт М10 длинный", 3.0}, {"Болт М10", 2.0}});
    enterRow(0, QStringLiteral("0001"), QStringLiteral("4"), 1);
    save();
    enterRow(1, QStringLiteral("0002"), QStringLiteral("6"), 2);
    messages.clear();
    save();
    // The first row is unchanged (a duplicate); the second gets its own card.
    EXPECT_EQ(messages,
              (QStringList{duplicateMessage(QStringLiteral("Болт М10 длинный")), kSaved}));
    const auto stored = describe(cards());
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].substr(0, 5), "0001|");
    EXPECT_NE(stored[0].find("|Болт М10 длинный|"), std::string::npos);
    EXPECT_EQ(stored[1].substr(0, 5), "0002|");
    EXPECT_NE(stored[1].find("|Болт М10|"), std::string::npos);
}

TEST_F(BalanceEntryTest, LongDesignationIsStoredCutToTheCardFieldAndFoundThatWay)
{
    const std::string longName(55, 'X');
    startWith({{longName + "1", 1.0}, {longName + "2", 2.0}});
    enterRow(0, QStringLiteral("0001"), QStringLiteral("4"), 1);
    save();
    ASSERT_EQ(messages, QStringList{kSaved});
    auto stored = cards();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(std::get<std::string>(stored[0][3]), std::string(50, 'X'));
    // Saved again unchanged, the cut card is found and refused as a duplicate.
    messages.clear();
    save();
    EXPECT_EQ(messages, (QStringList{duplicateMessage(QString::fromStdString(longName + "1")),
                                     kSaved}));
    EXPECT_EQ(cards().size(), 1u);
}

TEST_F(BalanceEntryTest, ProductGoneFromTheCatalogueIsNamedAndTheWalkGoesOn)
{
    startWith(kProducts);
    enterRow(0, QStringLiteral("0001"), QStringLiteral("4"), 1);
    enterRow(1, QStringLiteral("0002"), QStringLiteral("5"), 1);
    // The catalogue is replaced under the running program: the first product is gone.
    ASSERT_TRUE(QFile::remove(QString::fromStdString(dir.file("KACZCH.DBF"))));
    testsupport::writeCatalogue(dir.path(), {{"Гайка М8", 0.3}});
    save();
    EXPECT_EQ(messages,
              (QStringList{QStringLiteral("Изделие Болт М8 не найдено в каталоге KACZCH.DBF"),
                           kSaved}));
    const auto stored = cards();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(std::get<std::string>(stored[0][3]), "Гайка М8");
}

// The listed rows are what the catalogue held when it was listed: another program cutting the
// file short, or writing other products over it, changes no row and no saved card.
TEST_F(BalanceEntryTest, ListedRowsStayAsListedWhenAnotherProgramRewritesTheCatalogue)
{
    startWith(kProducts);
    enterRow(1, QStringLiteral("0002"), QStringLiteral("5"), 1);
    const std::string path = dir.file("KACZCH.DBF");
    const auto size = std::filesystem::file_size(path);
    std::filesystem::resize_file(path, size / 2);
    std::filesystem::resize_file(path, size);
    grid().scrollToBottom();
    grid().repaint();
    EXPECT_EQ(column(kDesignationColumn), (QStringList{"Болт М8", "Гайка М8", "Шайба 8", "Болт М10",
                                      "БОЛТ М12 особый"}));
    EXPECT_EQ(grid().cell(kPriceColumn, 3), QStringLiteral("2,25"));
    EXPECT_EQ(grid().cell(kCardColumn, 1), QStringLiteral("0002"));
    // Written over in place with other products: the grid still shows the listing.
    ASSERT_TRUE(QFile::remove(QString::fromStdString(path)));
    testsupport::writeCatalogue(dir.path(), {{"Гайка М8", 0.3}, {"Винт", 1.0}});
    EXPECT_EQ(grid().cell(kDesignationColumn, 1), QStringLiteral("Гайка М8"));
    EXPECT_EQ(grid().cell(kDesignationColumn, 0), QStringLiteral("Болт М8"));
    save();
    EXPECT_EQ(messages, QStringList{kSaved});
    const auto stored = cards();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(std::get<std::string>(stored[0][3]), "Гайка М8");
    EXPECT_EQ(std::get<double>(stored[0][4]), 0.3);  // from the catalogue as it is now
}

TEST_F(BalanceEntryTest, CardNumberTooLongForItsFieldIsRefusedNotCut)
{
    startWith(kProducts);
    // The grid's own editor in column 0 takes any number of digits: the card editor laid
    // over the cell is left untouched by a click on the cell, which then opens the grid's
    // editor (editing is on in this column).
    selectCell(kCardColumn, 0);
    ASSERT_TRUE(Form1->MaskEdit2->isVisible());
    clickCell(kCardColumn, 0);
    ASSERT_FALSE(Form1->MaskEdit2->isVisible());
    // A click on the current cell opens the grid's editor once the double-click time is over.
    QTest::qWait(QApplication::doubleClickInterval() + 100);
    typeKeys(QStringLiteral("12345"));
    pressKey(Qt::Key_Return);
    ASSERT_EQ(grid().cell(kCardColumn, 0), QStringLiteral("12345"));
    typeIntoCell(kQuantityColumn, 0, QStringLiteral("3"));
    pickStorekeeper(0, 1);
    save();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_NE(messages[0], kSaved);
    EXPECT_TRUE(messages[0].contains(QStringLiteral("12345"))) << messages[0].toStdString();
    EXPECT_TRUE(cards().empty());
    EXPECT_FALSE(Form1->Table1->active());
}

TEST_F(BalanceEntryTest, MenuItemsDoWhatTheirButtonsDo)
{
    startWith(kProducts);
    // "Остатки" before any card is saved: the same error as the button, and no window.
    QTest::mouseClick(Form1->BitBtn2, Qt::LeftButton);
    const QStringList buttonError = messages;
    messages.clear();
    Form1->N6->trigger();
    ASSERT_EQ(buttonError.size(), 1);
    EXPECT_EQ(messages, buttonError);
    messages.clear();

    // "Сохранить": the same messages as the button.
    enterRow(0, QStringLiteral("0001"), QString(), 1);
    enterRow(1, QStringLiteral("0002"), QStringLiteral("3"), 2);
    Form1->N2->trigger();
    EXPECT_EQ(messages, (QStringList{kNoQuantity, kSaved}));
    messages.clear();
    save();
    const QStringList byButton = messages;
    messages.clear();
    Form1->N2->trigger();
    EXPECT_EQ(messages, byButton);
    EXPECT_EQ(cards().size(), 1u);
    messages.clear();

    // "Все записи" after a search.
    search(QStringLiteral("Шайба"));
    ASSERT_EQ(grid().rowCount(), 1);
    Form1->N10->trigger();
    EXPECT_EQ(grid().rowCount(), 5);

    // "Остатки": the report window with the stored card.
    whenModal(
        [&](toolkit::FormBase &window) {
            EXPECT_EQ(&window, Form2);
            EXPECT_EQ(Form2->StringGrid1->rowCount(), 2);
        },
        [] { Form1->N6->trigger(); });
    // "Оглавление" and "О программе...".
    whenModal([&](toolkit::FormBase &window) { EXPECT_EQ(&window, Form3); },
              [] { Form1->N7->trigger(); });
    whenModal([&](toolkit::FormBase &window) { EXPECT_EQ(&window, Form4); },
              [] { Form1->N12->trigger(); });
    EXPECT_EQ(modalShown, (QList<toolkit::FormBase *>{Form2, Form3, Form4}));
    // The buttons show the same windows.
    whenModal([](toolkit::FormBase &) {},
              [] { QTest::mouseClick(Form1->BitBtn2, Qt::LeftButton); });
    whenModal([](toolkit::FormBase &) {},
              [] { QTest::mouseClick(Form1->BitBtn3, Qt::LeftButton); });
    EXPECT_EQ(modalShown, (QList<toolkit::FormBase *>{Form2, Form3, Form4, Form2, Form3}));
    QTest::mouseClick(Form1->BitBtn6, Qt::LeftButton);
    EXPECT_TRUE(Form5->isVisible());
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
}

TEST_F(BalanceEntryTest, MenuHasItsItemsInOrderWithoutShortcuts)
{
    startWith(kProducts);
    QMenuBar *bar = Form1->menuBar();
    const QList<QAction *> top = bar->actions();
    EXPECT_EQ(top, (QList<QAction *>{Form1->N1, Form1->N5, Form1->N8, Form1->N11}));
    struct Case { QAction *menu; QList<QAction *> items; QStringList captions; };
    const Case cases[] = {
        {Form1->N1, {Form1->N2, Form1->N3, Form1->N4}, {"Сохранить", "", "Выход"}},
        {Form1->N5, {Form1->N6, Form1->N7}, {"Остатки", "Оглавление"}},
        {Form1->N8, {Form1->N9, Form1->N10}, {"Результат поиска", "Все записи"}},
        {Form1->N11, {Form1->N12}, {"О программе..."}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.menu->text().toStdString());
        ASSERT_NE(c.menu->menu(), nullptr);
        EXPECT_EQ(c.menu->menu()->actions(), c.items);
        for (qsizetype i = 0; i < c.items.size(); ++i) {
            EXPECT_EQ(c.items[i]->text(), c.captions[i]);
            EXPECT_TRUE(c.items[i]->shortcut().isEmpty());
        }
    }
    EXPECT_TRUE(Form1->N3->isSeparator());
    EXPECT_EQ(Form1->N1->text(), QStringLiteral("Файл"));
}

TEST_F(BalanceEntryTest, ExitEndsTheLoop)
{
    startWith(kProducts);
    auto *application = qobject_cast<toolkit::Application *>(QCoreApplication::instance());
    ASSERT_NE(application, nullptr);
    struct Way { const char *name; std::function<void()> end; };
    const Way ways[] = {
        {"button", [] { QTest::mouseClick(Form1->BitBtn5, Qt::LeftButton); }},
        {"menu", [] { Form1->N4->trigger(); }},
        {"close", [] { Form1->close(); }},
    };
    for (const Way &way : ways) {
        SCOPED_TRACE(way.name);
        QTimer::singleShot(0, way.end);
        // A loop that does not end is cut off after a while: the run then returns 99.
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        guard.start(5000);
        EXPECT_NE(application->run(), 99);
        EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    }
    // Nothing was saved on the way out.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(dir.file("OSGP.DBF"))));
}

TEST_F(BalanceEntryTest, CatalogueCodesWiderThanTheCardsFieldsAreCutLikeTheDesignation)
{
    // Another tool's catalogue with CHTO, EI, CI and KZK wider than the card's C(18), C(2),
    // C(2) and C(6): every complete row is written, each code cut to its field.
    const std::string fields = "NCHTO CHARACTER(60), OCN DECIMAL(12,2), CHTO CHARACTER(25), "
                               "VES DECIMAL(10,3), EI CHARACTER(3), CI CHARACTER(4), "
                               "KZK CHARACTER(10)";
    testsupport::writeTable(
        dir.path(), "KACZCH.DBF", fields,
        {{std::string("Болт М8"), 1.5, std::string("8000000000000000001234"), 0.25,
          std::string("796"), std::string("0105"), std::string("З-12345678")},
         {std::string("Гайка М8"), 0.3, std::string("КОД"), 0.5, std::string("01"),
          std::string("07"), std::string("З1")}});
    startProgram();
    enterRow(0, QStringLiteral("0001"), QStringLiteral("4"), 1);
    enterRow(1, QStringLiteral("0002"), QStringLiteral("5"), 2);
    save();
    EXPECT_EQ(messages, QStringList{kSaved});
    const engine::Date today = asDate(toolkit::locale::today());
    std::ostringstream date;
    date << today.year << '-' << today.month << '-' << today.day;
    EXPECT_EQ(describe(cards()), (std::vector<std::string>{
                                     "0001|" + date.str() + "|800000000000000000|Болт М8|1.5|0.25|1|72|79|01|4|З-1234",
                                     "0002|" + date.str() + "|КОД|Гайка М8|0.3|0.5|2|72|01|07|5|З1",
                                 }));
    // Saved again unchanged, both are found in their cut form and refused as duplicates.
    messages.clear();
    save();
    EXPECT_EQ(messages.size(), 3);
    EXPECT_EQ(cards().size(), 2u);
}

TEST_F(BalanceEntryTest, TablesNamedInLowerAndMixedCaseAreUsedAsTheyAre)
{
    // Tables copied in by another tool keep their own names: the program lists, searches,
    // saves and reports through them and never makes a second table beside one.
    testsupport::writeCatalogue(dir.path(), kProducts);
    testsupport::writeTable(dir.path(), "osgp.dbf", data::kCardsFieldList, {});
    std::filesystem::rename(dir.file("KACZCH.DBF"), dir.file("Kaczch.dbf"));
    startProgram();
    ASSERT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
    EXPECT_EQ(column(kDesignationColumn).size(), int(kProducts.size()));
    search(QStringLiteral("Гайка"));
    EXPECT_EQ(column(kDesignationColumn), QStringList{QStringLiteral("Гайка М8")});
    enterRow(0, QStringLiteral("0001"), QStringLiteral("4"), 1);
    save();
    EXPECT_EQ(messages, QStringList{kSaved});
    EXPECT_FALSE(std::filesystem::exists(dir.file("OSGP.DBF")));
    const auto stored = testsupport::readTable(dir.file("osgp.dbf"));
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0][3], engine::Value(std::string("Гайка М8")));
    // The all-cards report reads the same table.
    int reportRows = 0;
    whenModal([&](toolkit::FormBase &) { reportRows = Form2->StringGrid1->rowCount(); },
              [] { QTest::mouseClick(Form1->BitBtn2, Qt::LeftButton); });
    EXPECT_EQ(reportRows, 2);  // the heading row and the card
    EXPECT_EQ(messages, QStringList{kSaved});

    // A second cards table whose name differs only in case: the save names both and writes
    // nothing.
    std::filesystem::copy_file(dir.file("osgp.dbf"), dir.file("Osgp.dbf"));
    messages.clear();
    save();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains(QString::fromStdString(dir.file("osgp.dbf")))) << messages[0].toStdString();
    EXPECT_TRUE(messages[0].contains(QString::fromStdString(dir.file("Osgp.dbf"))));
    EXPECT_EQ(testsupport::readTable(dir.file("osgp.dbf")).size(), 1u);
}

}  // namespace

TEST_F(BalanceEntryTest, CardsTableTakesTheCataloguesCodepage)
{
    {
        engine::Query create;
        create.setBaseDirectory(dir.path());
        create.setCreateCodepage(engine::Codepage::Cp1251);
        create.addSql(std::string("CREATE TABLE \"KACZCH.DBF\" (") + testsupport::kCatalogueFields + ")");
        create.execSql();
        engine::Table table;
        table.setTableName(dir.file("KACZCH.DBF"));
        table.open();
        table.insert();
        table.setField("NCHTO", std::string("Шайба Ёж"));
        table.setField("OCN", 1.5);
        table.post();
        table.close();
    }
    startProgram();
    enterRow(0, QStringLiteral("0001"), QStringLiteral("4"), 2);
    save();
    EXPECT_EQ(messages, QStringList{kSaved});
    QFile file(QString::fromStdString(dir.file("OSGP.DBF")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    ASSERT_GT(bytes.size(), 32);
    EXPECT_EQ(static_cast<unsigned char>(bytes[29]), 0xC9);  // the CP1251 mark
    // "Ё" is 0xA8 in CP1251 (0xF0 in CP866).
    EXPECT_TRUE(bytes.contains(QByteArray("\xD8\xE0\xE9\xE1\xE0 \xA8\xE6", 8)));
    ASSERT_EQ(cards().size(), 1u);
    EXPECT_EQ(std::get<std::string>(cards()[0][3]), "Шайба Ёж");
}

TEST_F(BalanceEntryTest, UnicodeCatalogueGivesAUnicodeCardsTableWithDesignationsCutByBytes)
{
    // 27 Cyrillic letters and blanks: 51 bytes in UTF-8, more than the card's 50.
    const std::string longName = "Корпус редуктора малый АБВГ";
    {
        engine::Query create;
        create.setBaseDirectory(dir.path());
        create.setCreateCodepage(engine::Codepage::Utf8);
        create.addSql(std::string("CREATE TABLE \"KACZCH.DBF\" (") + testsupport::kCatalogueFields + ")");
        create.execSql();
        engine::Table table;
        table.setTableName(dir.file("KACZCH.DBF"));
        table.open();
        for (const std::string &name : {longName, std::string("Болт")}) {
            table.insert();
            table.setField("NCHTO", name);
            table.setField("OCN", 2.0);
            table.post();
        }
        table.close();
    }
    startProgram();
    enterRow(0, QStringLiteral("0001"), QStringLiteral("4"), 2);
    enterRow(1, QStringLiteral("0002"), QStringLiteral("6"), 2);
    save();
    EXPECT_EQ(messages, QStringList{kSaved});
    ASSERT_EQ(cards().size(), 2u);
    // Whole characters within 50 bytes: the last letter (2 bytes) does not fit.
    EXPECT_EQ(std::get<std::string>(cards()[0][3]), "Корпус редуктора малый АБВ");
    EXPECT_EQ(std::get<std::string>(cards()[1][3]), "Болт");
    // Saved again: found in its cut form, a duplicate.
    messages.clear();
    save();
    EXPECT_EQ(messages.size(), 3);
    EXPECT_EQ(cards().size(), 2u);
}
