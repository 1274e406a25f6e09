#include <QTest>

#include "data/data_store.h"
#include "forms/Unit1.h"
#include "forms/Unit5.h"
#include "forms/Unit6.h"
#include "tests/forms/window_set_fixture.h"
#include "toolkit/controls.h"
#include "toolkit/string_grid.h"

// Failures show texts as text.
static void PrintTo(const QString &text, std::ostream *out) { *out << '"' << text.toStdString() << '"'; }

namespace {

using std::string;

class Unit6Test : public WindowSetTest {};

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
    QCoreApplication::processEvents();
    EXPECT_EQ(Form6->client()->size(), QSize(626, 390));
    Form6->resize(Form6->width() + 40, Form6->height() + 20);
    QCoreApplication::processEvents();
    EXPECT_EQ(Form6->StringGrid1->geometry(), QRect(8, 16, 649, 325));
    EXPECT_EQ(Form6->BitBtn1->geometry(), QRect(553, 369, 105, 33));
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
}

TEST_F(Unit6Test, CloseHidesTheWindowAndKeepsItsRows)
{
    testsupport::writeCatalogue(dir.path(), {{"Болт М6", 2.0}});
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
    EXPECT_EQ(Form6->StringGrid1->rowCount(), 2);
    EXPECT_EQ(Form6->StringGrid1->cell(2, 1), QStringLiteral("8"));

    // Shown again by the next listing, over the same window.
    QTest::mouseClick(Form5->BitBtn4, Qt::LeftButton);
    EXPECT_TRUE(Form6->isVisible());
    EXPECT_EQ(Form6->StringGrid1->cell(1, 1), QStringLiteral("Болт М6"));
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
}

}  // namespace
