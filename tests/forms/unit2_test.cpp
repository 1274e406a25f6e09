/*
 * Drives the balance report in Form2 through the main window's button and checks its headings,
 * rows, closing and error messages. Each test writes a cards table into the test directory, starts
 * the program and clicks the button, with a callback that runs while the report is modal. Form2
 * outlives its closing, so results are read either inside the callback or after it. Tests rewrite
 * or delete the table between clicks and expect the next click to notice. The modalShown and
 * messages lists tell whether a window came up and what was reported.
 */
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <string>
#include <vector>

#include "data/data_store.h"
#include "engine/value.h"
#include "forms/Unit1.h"
#include "forms/Unit2.h"
#include "tests/forms/window_set_fixture.h"
#include "tests/window_support/grid_driver.h"
#include "toolkit/controls.h"
#include "toolkit/string_grid.h"

namespace {

using testsupport::rowTexts;

using testsupport::Row;

// A balance card in the file's field order: NKART, DOST, CHTO, NCHTO, OCN, VES, NKL, NSKL, EI,
// CI, OST, KZK.
Row card(const std::string &number, const std::string &storekeeper, const std::string &name)
{
    // The number goes into three fields, so a cell can be traced to its card: "0001" also gives
    // CHTO "ЧТО-0001" and KZK "З-0001". Storekeeper and name come from the caller; the other
    // values are fixed unless a test overwrites them by index.
    return {number,       engine::Date{2010, 1, 30}, std::string("ЧТО-") + number,
            name,         76.5,                      1.25,
            storekeeper,  std::string("72"),         std::string("01"),
            std::string("12"), 5.0,                  std::string("З-") + number};
}

class ReportWindowTest : public WindowSetTest {
protected:
    // Removes the earlier table first, so a test can swap the cards while the program runs. On the
    // first call there is nothing to remove, and remove() then just returns false.
    void writeCards(const std::vector<Row> &cards)
    {
        std::filesystem::remove(dir.file(data::kCardsFile));
        testsupport::writeTable(dir.path(), data::kCardsFile, data::kCardsFieldList, cards);
    }
    void start()
    {
        testsupport::writeCatalogue(dir.path(), {});
        startProgram();
        // Drops whatever startup reported, so that the tests count only messages caused by the
        // report.
        messages.clear();
    }
    // The all-cards report through the main window's button; `inside` runs while it is shown.
    void showAllCards(const std::function<void(toolkit::FormBase &)> &inside)
    {
        // When no window opens, `inside` does not run and the variables it would set keep their
        // initial values; the tests of a refused report rely on that.
        whenModal(inside, [this] { QTest::mouseClick(Form1->BitBtn2, Qt::LeftButton); });
    }
};

TEST_F(ReportWindowTest, IsLaidOutWithTheReportHeadingsAndWidths)
{
    writeCards({});
    start();
    QSize clientSize;
    showAllCards([&](toolkit::FormBase &) { clientSize = Form2->client()->size(); });
    EXPECT_EQ(clientSize, QSize(799, 449));
    EXPECT_EQ(Form2->windowTitle(), QStringLiteral("Остатки"));
    const toolkit::StringGrid &grid = *Form2->StringGrid1;
    EXPECT_EQ(grid.geometry(), QRect(8, 64, 777, 329));
    EXPECT_FALSE(grid.editing());
    EXPECT_EQ(Form2->BitBtn1->text(), QStringLiteral("Закрыть"));
    EXPECT_EQ(Form2->BitBtn1->geometry(), QRect(672, 408, 105, 33));

    struct Column { const char *heading; int width; };
    // The widths add up to 1098 pixels against a grid 777 wide, so the columns do not all fit at
    // once.
    const Column columns[] = {
        {"№ карт.", 44},    {"Цех-сдатчик ЧТО", 92}, {"Дата ост.", 64},  {"Код заказа", 92},
        {"Код ЧТО", 112},   {"Наименование ЧТО", 304}, {"Цена", 64},     {"Вес", 64},
        {"№ кладовщ.", 66}, {"№ склада", 54},        {"Ед. изм.", 46},   {"Кол-во на остатке", 96},
    };
    ASSERT_EQ(grid.colCount(), 12);
    for (int c = 0; c < 12; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(grid.cell(c, 0), QString::fromUtf8(columns[c].heading));
        EXPECT_EQ(grid.colWidth(c), columns[c].width);
    }
}

TEST_F(ReportWindowTest, EmptyCardsTableShowsTheHeadingRowAlone)
{
    // A report of two cards first, so that no earlier row may stay behind.
    writeCards({card("0001", "1", "БОЛТ"), card("0002", "1", "ГАЙКА")});
    start();
    showAllCards([](toolkit::FormBase &) {});
    writeCards({});
    QStringList empty;
    int emptyFixedRows = 0;
    showAllCards([&](toolkit::FormBase &window) {
        EXPECT_EQ(&window, Form2);
        emptyFixedRows = Form2->StringGrid1->fixedRows();
        // Each row is collected as one joined string, so a leftover card row would lengthen the
        // list and fail the comparison with the single heading line.
        for (int r = 0; r < Form2->StringGrid1->rowCount(); ++r)
            empty << rowTexts(*Form2->StringGrid1, r).join('|');
    });
    EXPECT_EQ(empty, QStringList{"№ карт.|Цех-сдатчик ЧТО|Дата ост.|Код заказа|Код ЧТО|"
                                 "Наименование ЧТО|Цена|Вес|№ кладовщ.|№ склада|Ед. изм.|"
                                 "Кол-во на остатке"});
    EXPECT_EQ(emptyFixedRows, 1);  // the heading stays the fixed top row
    // The next report has its heading as the fixed top row again.
    writeCards({card("0003", "1", "ВИНТ")});
    int fixedRows = 0, rows = 0;
    showAllCards([&](toolkit::FormBase &) {
        fixedRows = Form2->StringGrid1->fixedRows();
        rows = Form2->StringGrid1->rowCount();
    });
    EXPECT_EQ(fixedRows, 1);
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(Form2->StringGrid1->cell(0, 0), QStringLiteral("№ карт."));
    // Three reports came up: two cards, no cards, one card. An empty table counts as a report, not
    // as an error.
    EXPECT_EQ(modalShown.size(), 3);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
}

TEST_F(ReportWindowTest, RowsFollowTheReportRowLayout)
{
    // Mixes null values with empty strings, as both have to come out as empty cells.
    Row blank = {std::string("0003"), engine::Value{}, std::string(""), std::string("ШАЙБА"),
                 engine::Value{},    engine::Value{}, std::string("1"), std::string("72"),
                 std::string(""),    std::string(""), engine::Value{}, std::string("")};
    Row kilograms = card("0002", "3", "ГАЙКА М8");
    kilograms[1] = engine::Date{2011, 2, 5};
    kilograms[4] = 1234567.0;
    kilograms[5] = 0.3;
    kilograms[8] = std::string("кг");
    writeCards({card("0001", "2", "БОЛТ М8 - ОСЬ"), kilograms, blank});
    start();
    std::vector<QStringList> rows;
    showAllCards([&](toolkit::FormBase &) {
        for (int r = 0; r < Form2->StringGrid1->rowCount(); ++r)
            rows.push_back(rowTexts(*Form2->StringGrid1, r));
    });
    ASSERT_EQ(rows.size(), 4u);
    // Cells stand in report order, not file order: CI "12" comes second and KZK fourth. Numbers
    // take a decimal comma and no digit grouping or trailing zeros, so 1234567.0 becomes "1234567"
    // and 5.0 becomes "5". The unit cell reads "шт" for all three cards, whose EI values are "01",
    // "кг" and empty.
    const QStringList expected[] = {
        {"0001", "12", "30.01.2010", "З-0001", "ЧТО-0001", "БОЛТ М8 - ОСЬ", "76,5", "1,25", "2",
         "72", "шт", "5"},
        {"0002", "12", "05.02.2011", "З-0002", "ЧТО-0002", "ГАЙКА М8", "1234567", "0,3", "3", "72",
         "шт", "5"},
        // Blank fields give empty cells; the report still comes up.
        {"0003", "", "", "", "", "ШАЙБА", "", "", "1", "72", "шт", ""},
    };
    for (int r = 0; r < 3; ++r) {
        SCOPED_TRACE(r + 1);
        // Grid row 0 is the heading, so expected[r] belongs to grid row r + 1.
        EXPECT_EQ(rows[r + 1], expected[r]);
    }
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
}

TEST_F(ReportWindowTest, AShorterReportReplacesALongerOne)
{
    writeCards({card("0001", "1", "БОЛТ"), card("0002", "1", "ГАЙКА"), card("0003", "2", "ШАЙБА")});
    start();
    int firstRows = 0;
    showAllCards([&](toolkit::FormBase &) { firstRows = Form2->StringGrid1->rowCount(); });
    EXPECT_EQ(firstRows, 4);

    writeCards({card("0009", "4", "ВИНТ")});
    std::vector<QStringList> rows;
    showAllCards([&](toolkit::FormBase &) {
        for (int r = 0; r < Form2->StringGrid1->rowCount(); ++r)
            rows.push_back(rowTexts(*Form2->StringGrid1, r));
    });
    // The grid has to shrink from four rows to two, the heading and card 0009.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].front(), QStringLiteral("№ карт."));
    EXPECT_EQ(rows[1].mid(0, 6), (QStringList{"0009", "12", "30.01.2010", "З-0009", "ЧТО-0009",
                                              "ВИНТ"}));
    EXPECT_EQ(modalShown.size(), 2);
}

TEST_F(ReportWindowTest, MissingCardsTableKeepsTheLastReportAndShowsNoWindow)
{
    writeCards({card("0001", "1", "БОЛТ")});
    start();
    showAllCards([](toolkit::FormBase &) {});
    // With the file gone, the second click gives one message and opens no window: modalShown stays
    // at 1 and the grid still holds the heading and БОЛТ from the first report.
    std::filesystem::remove(dir.file(data::kCardsFile));
    showAllCards([](toolkit::FormBase &) {});
    EXPECT_EQ(modalShown.size(), 1);
    EXPECT_EQ(messages.size(), 1);
    EXPECT_EQ(Form2->StringGrid1->rowCount(), 2);
    EXPECT_EQ(Form2->StringGrid1->cell(5, 1), QStringLiteral("БОЛТ"));
}

TEST_F(ReportWindowTest, BothWaysOfClosingReturnToTheMainWindow)
{
    writeCards({card("0001", "1", "БОЛТ")});
    start();
    struct Way { const char *name; std::function<void()> close; };
    const Way ways[] = {
        {"Закрыть", [] { QTest::mouseClick(Form2->BitBtn1, Qt::LeftButton); }},
        {"close box", [] { Form2->close(); }},
    };
    for (const Way &way : ways) {
        SCOPED_TRACE(way.name);
        bool closedInside = false;
        showAllCards([&](toolkit::FormBase &window) {
            // A failed ASSERT leaves only this lambda; closedInside then stays false, so the check
            // after the call fails too.
            ASSERT_TRUE(window.isModalShown());
            way.close();
            // The window must be hidden as soon as the close action returns, while the callback is
            // still running.
            closedInside = !window.isVisible();
        });
        EXPECT_TRUE(closedInside);
        EXPECT_FALSE(Form2->isVisible());
        EXPECT_FALSE(Form2->isModalShown());
        EXPECT_TRUE(Form1->isVisible());
    }
    EXPECT_EQ(modalShown.size(), 2);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
}

}  // namespace

namespace {

TEST_F(ReportWindowTest, CardsTableWithoutACardFieldIsNamedAndNoReportShown)
{
    // Only DOST and NCHTO exist here. Other report fields are absent too, but the single message
    // expected names NKART.
    testsupport::writeTable(dir.path(), data::kCardsFile, "DOST DATE, NCHTO CHARACTER(50)",
                            {{engine::Date{2010, 1, 30}, std::string("Болт М6")}});
    start();
    bool shown = false;
    showAllCards([&](toolkit::FormBase &) { shown = true; });
    EXPECT_FALSE(shown);
    EXPECT_EQ(messages, QStringList{QString::fromStdString("В результате запроса к таблице " +
                                                           dir.file(data::kCardsFile) +
                                                           " нет поля NKART.")});
}

}  // namespace
