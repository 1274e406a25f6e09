/*
 * Drives the whole program through its windows and checks the value window: its designed layout,
 * its closing and reopening, and the totals it computes from a catalogue and a receipts table.
 * Each test writes its tables into the fixture's directory first and then calls startProgram, so
 * the data is in place when the program starts. Rows reach the value window by two clicks in
 * order, Form1's BitBtn6 and then Form5's BitBtn4. Each scenario ends by requiring that the
 * fixture's messages list is empty, and prints its contents otherwise.
 */
#include <QTest>

#include "data/data_store.h"
#include "forms/Unit1.h"
#include "forms/Unit5.h"
#include "forms/Unit6.h"
#include "tests/forms/window_set_fixture.h"
#include "toolkit/controls.h"
#include "toolkit/locale_service.h"
#include "toolkit/string_grid.h"

// Failures show texts as text.
static void PrintTo(const QString &text, std::ostream *out) { *out << '"' << text.toStdString() << '"'; }

namespace {

using std::string;

// The shared scenario is a member so that it can reach the fixture's directory, messages and
// startProgram; it is protected because TEST_F bodies are subclasses of this class.
class Unit6Test : public WindowSetTest {
protected:
    void listAndValueForeignCatalogue(char priceType);
};

TEST_F(Unit6Test, ValueWindowIsLaidOutAsDesigned)
{
    testsupport::writeCatalogue(dir.path(), {{"Болт М6", 2.0}});
    startProgram();
    EXPECT_FALSE(Form6->isVisible());
    EXPECT_EQ(Form6->windowTitle(), QStringLiteral("Form6"));
    EXPECT_EQ(Form6->StringGrid1->geometry(), QRect(8, 16, 609, 305));
    EXPECT_EQ(Form6->BitBtn1->geometry(), QRect(513, 349, 105, 33));
    EXPECT_EQ(Form6->BitBtn1->text(), QStringLiteral("Закрыть"));

    const toolkit::StringGrid &grid = *Form6->StringGrid1;
    EXPECT_EQ(grid.colCount(), 3);
    // Before any listing the grid already has two rows: the fixed heading row and one below it.
    EXPECT_EQ(grid.rowCount(), 2);
    EXPECT_EQ(grid.fixedRows(), 1);
    EXPECT_FALSE(grid.editing());
    struct Column { int width; const char *heading; };
    const Column columns[] = {
        {96, "Цех-изготовитель"}, {304, "Наименование ЧТО"}, {185, "Общая стоимость"}};
    for (int c = 0; c < 3; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(grid.colWidth(c), columns[c].width);
        EXPECT_EQ(grid.cell(c, 0), QString::fromUtf8(columns[c].heading));
    }

    Form6->showModeless();
    // Pending show and resize events have to be processed before sizes are read, otherwise the
    // layout may not have settled.
    QCoreApplication::processEvents();
    EXPECT_EQ(Form6->client()->size(), QSize(626, 390));
    // The grid stretches while the button keeps its size and moves with the corner: 609x305
    // becomes 649x325, and 513,349 becomes 553,369.
    Form6->resize(Form6->width() + 40, Form6->height() + 20);
    QCoreApplication::processEvents();
    EXPECT_EQ(Form6->StringGrid1->geometry(), QRect(8, 16, 649, 325));
    EXPECT_EQ(Form6->BitBtn1->geometry(), QRect(553, 369, 105, 33));
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
}

TEST_F(Unit6Test, CloseHidesTheWindowAndKeepsItsRows)
{
    testsupport::writeCatalogue(dir.path(), {{"Болт М6", 2.0}});
    // One receipt of 4 at a price of 2 gives the total of 8 expected in column 2 below.
    testsupport::writeTable(dir.path(), "Prin.dbf", data::kReceiptsFieldList,
                            {{1.0, string("01"), string("Болт М6"), engine::Date{2026, 1, 5},
                              4.0, 4.0}});
    startProgram();
    QTest::mouseClick(Form1->BitBtn6, Qt::LeftButton);
    QTest::mouseClick(Form5->BitBtn4, Qt::LeftButton);
    ASSERT_TRUE(Form6->isVisible());
    // The receipts window stays usable beside it.
    EXPECT_TRUE(Form5->isVisible());
    EXPECT_FALSE(Form6->isModalShown());

    QTest::mouseClick(Form6->BitBtn1, Qt::LeftButton);
    EXPECT_FALSE(Form6->isVisible());
    // Hiding must not clear the grid: the heading and the single product row are still there.
    EXPECT_EQ(Form6->StringGrid1->rowCount(), 2);
    EXPECT_EQ(Form6->StringGrid1->cell(2, 1), QStringLiteral("8"));

    // Shown again by the next listing, over the same window.
    QTest::mouseClick(Form5->BitBtn4, Qt::LeftButton);
    EXPECT_TRUE(Form6->isVisible());
    EXPECT_EQ(Form6->StringGrid1->cell(1, 1), QStringLiteral("Болт М6"));
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
}

// A catalogue that another program wrote with binary prices is listed and valued by its
// numbers: the main window's prices, and accepted quantity times price in the value window.
void Unit6Test::listAndValueForeignCatalogue(char priceType)
{
    SCOPED_TRACE(priceType);
    // Type Y holds four decimals, so its third price uses exactly four; the other type gets a
    // larger number with three.
    const std::vector<testsupport::Product> products = {
        {"Болт М6", 12.5}, {"Гайка М6", 0.1}, {"Шайба 6", priceType == 'Y' ? 100.1234 : 1234567.891}};
    testsupport::writeVisualFoxProCatalogue(dir.path(), products, priceType);
    testsupport::writeTable(dir.path(), "Prin.dbf", data::kReceiptsFieldList,
                            {{1.0, string("01"), string("Болт М6"), engine::Date{2026, 1, 5}, 4.0, 4.0},
                             {1.0, string("02"), string("Гайка М6"), engine::Date{2026, 1, 5}, 3.0, 3.0},
                             {2.0, string("03"), string("Шайба 6"), engine::Date{2026, 1, 5}, 7.0, 7.0}});
    startProgram();
    const toolkit::StringGrid &listed = *Form1->StringGrid1;
    // This grid has no heading row, so three products fill rows 0 to 2, while the value grid below
    // needs four rows. ASSERT stops here before missing cells are read.
    ASSERT_EQ(listed.rowCount(), 3);
    const QString third = priceType == 'Y' ? QStringLiteral("100,1234") : QStringLiteral("1234567,891");
    EXPECT_EQ(listed.cell(3, 0), QStringLiteral("12,5"));
    EXPECT_EQ(listed.cell(3, 1), QStringLiteral("0,1"));
    EXPECT_EQ(listed.cell(3, 2), third);

    QTest::mouseClick(Form1->BitBtn6, Qt::LeftButton);
    QTest::mouseClick(Form5->BitBtn4, Qt::LeftButton);
    ASSERT_TRUE(Form6->isVisible());
    const toolkit::StringGrid &values = *Form6->StringGrid1;
    ASSERT_EQ(values.rowCount(), 4);
    EXPECT_EQ(values.cell(2, 1), QStringLiteral("50"));
    // In doubles 3 * 0.1 is not exactly 0.3, so the expected text comes from the same
    // multiplication and formatter instead of a literal. The first row can be a literal because 4
    // * 12.5 is exactly 50.
    EXPECT_EQ(values.cell(2, 2), toolkit::locale::formatNumber(3 * 0.1));
    // Taking the price from the list lets one check serve both types: 7 * 100.1234 for Y, 7 *
    // 1234567.891 otherwise.
    EXPECT_EQ(values.cell(2, 3), toolkit::locale::formatNumber(7 * std::get<double>(products[2].price)));
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
}

TEST_F(Unit6Test, VisualFoxProCatalogueWithDoublePricesIsListedAndValued)
{
    listAndValueForeignCatalogue('B');
}

TEST_F(Unit6Test, VisualFoxProCatalogueWithCurrencyPricesIsListedAndValued)
{
    listAndValueForeignCatalogue('Y');
}

}  // namespace
