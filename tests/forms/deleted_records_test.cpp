#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <cstdint>
#include <string>
#include <vector>

#include "data/data_store.h"
#include "engine/value.h"
#include "forms/Unit1.h"
#include "forms/Unit2.h"
#include "forms/Unit3.h"
#include "forms/Unit5.h"
#include "forms/Unit6.h"
#include "tests/engine/raw_dbf.h"
#include "tests/forms/window_set_fixture.h"
#include "tests/window_support/grid_driver.h"
#include "toolkit/combo_box.h"
#include "toolkit/controls.h"
#include "toolkit/data_grid.h"
#include "toolkit/locale_service.h"
#include "toolkit/mask_edit.h"
#include "toolkit/string_grid.h"

// Failures show texts as text.
static void PrintTo(const QString &text, std::ostream *out) { *out << '"' << text.toStdString() << '"'; }

// Balance cards and receipts that a storekeeper's other program marked deleted ('*') stay in
// the files: no window lists them, and no save takes one for a product's record, writes over
// it or brings it back.

namespace {

using std::string;
using testsupport::Row;
using testsupport::rowTexts;
using testsupport::typeKeys;

QString duplicateMessage(const QString &designation, const char *file)
{
    return QStringLiteral("Введенные данные для записи ") + designation +
           QStringLiteral(" имеются в базе ") + QString::fromLatin1(file);
}

engine::Date todayValue()
{
    const QDate date = toolkit::locale::today();
    return {date.year(), date.month(), date.day()};
}

QString today() { return toolkit::locale::formatShortDate(toolkit::locale::today()); }

std::size_t little16(const string &bytes, std::size_t at)
{
    return std::size_t(std::uint8_t(bytes[at])) | (std::size_t(std::uint8_t(bytes[at + 1])) << 8);
}

std::size_t little32(const string &bytes, std::size_t at)
{
    return little16(bytes, at) | (little16(bytes, at + 2) << 16);
}

// Every record of a file as its bytes, its deletion mark first, deleted ones included.
std::vector<string> storedRecords(const string &path)
{
    const string file = rawdbf::read(path);
    const std::size_t headerLength = little16(file, 8), recordLength = little16(file, 10);
    std::vector<string> records;
    for (std::size_t r = 0; r < little32(file, 4); ++r)
        records.push_back(file.substr(headerLength + r * recordLength, recordLength));
    return records;
}

// DIRECTORY/FILE holding the rows, those numbered in `deleted` marked deleted. The table is
// made by the engine elsewhere and its bytes put in place as another program's file.
void writeWithDeleted(const string &directory, const char *file, const char *fieldList,
                      const std::vector<Row> &rows, const std::vector<std::size_t> &deleted)
{
    const testsupport::TempDir scratch;
    testsupport::writeTable(scratch.path(), file, fieldList, rows);
    string bytes = rawdbf::read(scratch.file(file));
    const std::size_t headerLength = little16(bytes, 8), recordLength = little16(bytes, 10);
    for (const std::size_t r : deleted)
        bytes[headerLength + r * recordLength] = '*';
    rawdbf::write(directory + file, bytes);
}

// A balance card in the file's field order: NKART, DOST, CHTO, NCHTO, OCN, VES, NKL, NSKL, EI,
// CI, OST, KZK.
Row card(const string &number, engine::Date date, const string &name, const string &storekeeper,
         double quantity)
{
    return {number, date, string("ЧТО"), name, 1.5, 1.5, storekeeper, string("72"),
            string("01"), string("01"), quantity, string("З1")};
}

const engine::Date kEarlier{2025, 1, 10};

class DeletedRecordsTest : public WindowSetTest {
protected:
    // Cards 0 and 2 are deleted: one of a product that also has a live card (and comes before
    // it), one of a product that has no other. Each deleted one holds today's date, so a save of
    // the same entries today would take it for a duplicate.
    void writeCards()
    {
        writeWithDeleted(dir.path(), data::kCardsFile, data::kCardsFieldList,
                         {card("0009", todayValue(), "Болт М8", "1", 7),
                          card("0001", kEarlier, "Болт М8", "1", 3),
                          card("0002", todayValue(), "Гайка М8", "2", 5),
                          card("0003", kEarlier, "Шайба 8", "2", 4)},
                         {0, 2});
    }

    // Receipts 0 and 2 are deleted, in the same pattern as the cards.
    void writeReceipts()
    {
        writeWithDeleted(dir.path(), data::kReceiptsFile, data::kReceiptsFieldList,
                         {{1.0, string("01"), string("Болт М6"), todayValue(), 5.0, 5.0},
                          {1.0, string("01"), string("Болт М6"), engine::Date{2025, 3, 1}, 5.0, 2.0},
                          {1.0, string("02"), string("Гайка М6"), todayValue(), 12.0, 12.0},
                          {2.0, string("09"), string("Шплинт"), todayValue(), 2.0, 1.0}},
                         {0, 2});
    }

    std::vector<string> cardRecords() const { return storedRecords(dir.file(data::kCardsFile)); }
    std::vector<string> receiptRecords() const
    {
        return storedRecords(dir.file(data::kReceiptsFile));
    }

    // The main window's balance entry, as a user enters a row: the card number into its editor,
    // the quantity into the grid's own editor, the storekeeper picked from the drop-down.
    static toolkit::StringGrid &entryGrid() { return *Form1->StringGrid1; }
    static void clickEntryCell(int col, int row) { testsupport::clickCell(entryGrid(), col, row); }
    static void selectEntryCell(int col, int row)
    {
        if (entryGrid().col() == col && entryGrid().row() == row)
            clickEntryCell(col == 2 ? 3 : 2, row);
        clickEntryCell(col, row);
    }
    static void enterBalance(int row, const QString &cardNumber, const QString &quantity,
                             int storekeeper)
    {
        selectEntryCell(0, row);
        ASSERT_TRUE(Form1->MaskEdit2->hasFocus());
        typeKeys(cardNumber);
        clickEntryCell(2, row);
        enterQuantity(row, quantity);
        selectEntryCell(5, row);
        toolkit::ComboBox *combo = Form1->ComboBox1;
        ASSERT_TRUE(combo->isVisible());
        combo->showPopup();
        QAbstractItemView *list = combo->view();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(list->window()));
        const QRect item = list->visualRect(list->model()->index(storekeeper - 1, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, item.center());
        QCoreApplication::processEvents();
        EXPECT_EQ(rowTexts(entryGrid(), row).at(0), cardNumber);
        EXPECT_EQ(rowTexts(entryGrid(), row).at(4), quantity);
        EXPECT_EQ(rowTexts(entryGrid(), row).at(5), QString::number(storekeeper));
    }

    static void enterQuantity(int row, const QString &quantity)
    {
        selectEntryCell(4, row);
        typeKeys(quantity);
        QCoreApplication::processEvents();
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCoreApplication::processEvents();
    }

    // The accepted quantity of a receipts row typed into the grid's editor, left by a click.
    static void enterAccepted(int row, const QString &quantity)
    {
        testsupport::clickCell(*Form5->StringGrid1, 4, row);
        typeKeys(quantity);
        testsupport::clickCell(*Form5->StringGrid1, 0, row);
    }

    // Picks entry `number` (1 to 5) of a storekeeper drop-down with the arrow keys.
    static void pickStorekeeper(toolkit::ComboBox &combo, int number)
    {
        combo.setFocus();
        for (int step = 0; step < 10 && combo.itemIndex() != number - 1; ++step)
            QTest::keyClick(&combo, combo.itemIndex() < number - 1 ? Qt::Key_Down : Qt::Key_Up);
        ASSERT_EQ(combo.itemIndex(), number - 1);
    }
};

// The card index grid, one "NKART NCHTO" per row.
QStringList shownCards()
{
    QStringList rows;
    for (int r = 0; r < Form3->DBGrid1->visibleRowCount(); ++r)
        rows << Form3->DBGrid1->cellText(0, r) + QLatin1Char(' ') + Form3->DBGrid1->cellText(1, r);
    return rows;
}

// The report window's rows under the heading, one "NKART NCHTO NKL" per row.
QStringList reportedCards()
{
    QStringList rows;
    const toolkit::StringGrid &grid = *Form2->StringGrid1;
    for (int r = 1; r < grid.rowCount(); ++r)
        rows << grid.cell(0, r) + ' ' + grid.cell(5, r) + ' ' + grid.cell(8, r);
    return rows;
}

TEST_F(DeletedRecordsTest, DeletedCardsAreNeitherReportedNorFoundInTheCardIndex)
{
    writeCards();
    testsupport::writeCatalogue(dir.path(), {});
    startProgram();
    messages.clear();

    QStringList report;
    whenModal([&](toolkit::FormBase &) { report = reportedCards(); },
              [] { QTest::mouseClick(Form1->BitBtn2, Qt::LeftButton); });
    EXPECT_EQ(report, (QStringList{"0001 Болт М8 1", "0003 Шайба 8 2"}));

    struct Search { int storekeeper; bool byName; const char *text; QStringList found; };
    const Search searches[] = {
        {1, true, "", {"0001 Болт М8"}},
        {1, true, "м8", {"0001 Болт М8"}},
        {1, false, "0009", {}},   // the deleted card's number
        {1, false, "0001", {"0001 Болт М8"}},
        {2, true, "м8", {}},      // a product whose only card is deleted
        {2, false, "0002", {}},
        {2, true, "", {"0003 Шайба 8"}},
    };
    QStringList listings[2];
    whenModal([&](toolkit::FormBase &window) {
        ASSERT_EQ(&window, Form3);
        for (const Search &s : searches) {
            SCOPED_TRACE(s.text);
            pickStorekeeper(*Form3->ComboBox1, s.storekeeper);
            QTest::mouseClick(s.byName ? Form3->RadioButton2 : Form3->RadioButton1, Qt::LeftButton);
            Form3->Edit1->setFocus();
            Form3->Edit1->selectAll();
            QTest::keyClick(Form3->Edit1, Qt::Key_Delete);
            testsupport::typeText(Form3->Edit1, QString::fromUtf8(s.text));
            QTest::keyClick(Form3->Edit1, Qt::Key_Return);
            EXPECT_EQ(shownCards(), s.found);
        }
        for (int storekeeper : {1, 2}) {
            pickStorekeeper(*Form3->ComboBox1, storekeeper);
            whenModal([&](toolkit::FormBase &) { listings[storekeeper - 1] = reportedCards(); },
                      [] { QTest::mouseClick(Form3->BitBtn2, Qt::LeftButton); });
        }
    }, [] { QTest::mouseClick(Form1->BitBtn3, Qt::LeftButton); });
    EXPECT_EQ(listings[0], QStringList{"0001 Болт М8 1"});
    EXPECT_EQ(listings[1], QStringList{"0003 Шайба 8 2"});
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
}

TEST_F(DeletedRecordsTest, BalanceSaveEditsTheLiveCardAndAppendsPastADeletedOne)
{
    writeCards();
    testsupport::writeCatalogue(dir.path(), {{"Болт М8", 1.5}, {"Гайка М8", 0.3}, {"Шайба 8", 0.05}});
    const std::vector<string> before = cardRecords();
    startProgram();
    messages.clear();
    ASSERT_EQ(rowTexts(entryGrid(), 0).at(1), QStringLiteral("Болт М8"));
    ASSERT_EQ(rowTexts(entryGrid(), 1).at(1), QStringLiteral("Гайка М8"));
    // Each the same as the product's deleted card, unlike its live one (or its lack of one).
    enterBalance(0, QStringLiteral("0001"), QStringLiteral("7"), 1);
    enterBalance(1, QStringLiteral("0002"), QStringLiteral("5"), 2);
    QTest::mouseClick(Form1->BitBtn1, Qt::LeftButton);
    EXPECT_EQ(messages, QStringList{data::savedMessage()});

    const std::vector<string> after = cardRecords();
    ASSERT_EQ(after.size(), 5u);
    EXPECT_EQ(after[0], before[0]);  // still deleted, unchanged
    EXPECT_EQ(after[2], before[2]);
    EXPECT_EQ(after[3], before[3]);
    EXPECT_EQ(after[1][0], ' ');
    EXPECT_EQ(after[4][0], ' ');
    const std::vector<Row> live = testsupport::readTable(dir.file(data::kCardsFile));
    ASSERT_EQ(live.size(), 3u);
    const Row &bolt = live[0], &nut = live[2];
    EXPECT_EQ(bolt[0], engine::Value(string("0001")));
    EXPECT_EQ(bolt[1], engine::Value(todayValue()));
    EXPECT_EQ(bolt[3], engine::Value(string("Болт М8")));
    EXPECT_EQ(bolt[10], engine::Value(7.0));
    EXPECT_EQ(nut[0], engine::Value(string("0002")));
    EXPECT_EQ(nut[3], engine::Value(string("Гайка М8")));
    EXPECT_EQ(nut[6], engine::Value(string("2")));
    EXPECT_EQ(nut[10], engine::Value(5.0));

    // Saved again, both entries are now their live cards' duplicates.
    messages.clear();
    QTest::mouseClick(Form1->BitBtn1, Qt::LeftButton);
    EXPECT_EQ(messages, (QStringList{duplicateMessage(QStringLiteral("Болт М8"), "OSGP.dbf"),
                                     duplicateMessage(QStringLiteral("Гайка М8"), "OSGP.dbf"),
                                     data::savedMessage()}));
    EXPECT_EQ(cardRecords(), after);

    // A changed quantity goes into the live card; the deleted one before it stays as it was.
    enterQuantity(0, QStringLiteral("8"));
    messages.clear();
    QTest::mouseClick(Form1->BitBtn1, Qt::LeftButton);
    EXPECT_EQ(messages, (QStringList{duplicateMessage(QStringLiteral("Гайка М8"), "OSGP.dbf"),
                                     data::savedMessage()}));
    const std::vector<string> changed = cardRecords();
    ASSERT_EQ(changed.size(), 5u);
    EXPECT_EQ(changed[0], before[0]);
    EXPECT_EQ(testsupport::readTable(dir.file(data::kCardsFile))[0][10], engine::Value(8.0));
}

TEST_F(DeletedRecordsTest, DeletedReceiptsAreNeitherAcceptedNorValued)
{
    writeReceipts();
    testsupport::writeCatalogue(dir.path(), {{"Болт М6", 12.5}, {"Гайка М6", 3.0}});
    testsupport::writeHandOverList(dir.path(), {});
    startProgram();
    QTest::mouseClick(Form1->BitBtn6, Qt::LeftButton);
    ASSERT_TRUE(Form5->isVisible());
    messages.clear();

    QTest::mouseClick(Form5->BitBtn3, Qt::LeftButton);
    const toolkit::StringGrid &accepted = *Form5->StringGrid1;
    ASSERT_EQ(accepted.rowCount(), 3);
    EXPECT_EQ(rowTexts(accepted, 1), (QStringList{"01", "Болт М6", "01.03.2025", "5", "2", "1"}));
    EXPECT_EQ(rowTexts(accepted, 2), (QStringList{"09", "Шплинт", today(), "2", "1", "2"}));

    QTest::mouseClick(Form5->BitBtn4, Qt::LeftButton);
    ASSERT_TRUE(Form6->isVisible());
    const toolkit::StringGrid &valued = *Form6->StringGrid1;
    ASSERT_EQ(valued.rowCount(), 3);
    EXPECT_EQ(rowTexts(valued, 1), (QStringList{"01", "Болт М6", "25"}));
    EXPECT_EQ(rowTexts(valued, 2), (QStringList{"09", "Шплинт", ""}));
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
}

TEST_F(DeletedRecordsTest, ReceiptSaveEditsTheLiveReceiptAndAppendsPastADeletedOne)
{
    writeReceipts();
    testsupport::writeCatalogue(dir.path(), {{"Болт М6", 12.5}, {"Гайка М6", 3.0}});
    testsupport::writeHandOverList(dir.path(), {{"01", "Болт М6", 5}, {"02", "Гайка М6", 12}});
    const std::vector<string> before = receiptRecords();
    startProgram();
    QTest::mouseClick(Form1->BitBtn6, Qt::LeftButton);
    ASSERT_TRUE(Form5->isVisible());
    Form5->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form5));
    messages.clear();
    // Storekeeper 1, everything handed over accepted today: each row the same as the product's
    // deleted receipt, unlike its live one (or its lack of one).
    pickStorekeeper(*Form5->ComboBox1, 1);
    QTest::mouseClick(Form5->CheckBox1, Qt::LeftButton);
    ASSERT_EQ(rowTexts(*Form5->StringGrid1, 1), (QStringList{"01", "Болт М6", today(), "5", "5"}));
    QTest::mouseClick(Form5->BitBtn2, Qt::LeftButton);
    EXPECT_EQ(messages, QStringList{data::savedMessage()});

    const std::vector<string> after = receiptRecords();
    ASSERT_EQ(after.size(), 5u);
    EXPECT_EQ(after[0], before[0]);  // still deleted, unchanged
    EXPECT_EQ(after[2], before[2]);
    EXPECT_EQ(after[3], before[3]);
    EXPECT_EQ(testsupport::readTable(dir.file(data::kReceiptsFile)),
              (std::vector<Row>{{1.0, string("01"), string("Болт М6"), todayValue(), 5.0, 5.0},
                                {2.0, string("09"), string("Шплинт"), todayValue(), 2.0, 1.0},
                                {1.0, string("02"), string("Гайка М6"), todayValue(), 12.0, 12.0}}));

    messages.clear();
    QTest::mouseClick(Form5->BitBtn2, Qt::LeftButton);
    EXPECT_EQ(messages, (QStringList{duplicateMessage(QStringLiteral("Болт М6"), "Prin.dbf"),
                                     duplicateMessage(QStringLiteral("Гайка М6"), "Prin.dbf"),
                                     data::savedMessage()}));
    EXPECT_EQ(receiptRecords(), after);

    // A changed accepted quantity goes into the live receipt; the deleted one stays as it was.
    enterAccepted(1, QStringLiteral("4"));
    ASSERT_EQ(Form5->StringGrid1->cell(4, 1), QStringLiteral("4"));
    messages.clear();
    QTest::mouseClick(Form5->BitBtn2, Qt::LeftButton);
    EXPECT_EQ(messages, (QStringList{duplicateMessage(QStringLiteral("Гайка М6"), "Prin.dbf"),
                                     data::savedMessage()}));
    const std::vector<string> changed = receiptRecords();
    ASSERT_EQ(changed.size(), 5u);
    EXPECT_EQ(changed[0], before[0]);
    EXPECT_EQ(testsupport::readTable(dir.file(data::kReceiptsFile))[0],
              (Row{1.0, string("01"), string("Болт М6"), todayValue(), 5.0, 4.0}));
}

}  // namespace
