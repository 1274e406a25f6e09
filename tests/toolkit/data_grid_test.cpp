/*
 * Checks that a DBGrid bound through a DataSource shows the rows of an engine query as text. The
 * fixture writes a two-row table into a temporary directory, points the query at it and puts a
 * four-column grid into the window. Rows then travel from the table through query and source to
 * the grid, and select() swaps the statement while the binding stays.
 */
#include <QDate>

#include "engine/query.h"
#include "tests/support/tables.h"
#include "tests/toolkit/toolkit_fixture.h"
#include "toolkit/data_grid.h"

namespace {

class DataGridTest : public ToolkitTest {
protected:
    // Members are destroyed in reverse order: the source goes before the query it points to, and
    // the directory holding the table goes last.
    testsupport::TempDir dir;
    engine::Query query;
    std::unique_ptr<toolkit::DataSource> source;
    toolkit::DBGrid *grid = nullptr;

    void SetUp() override
    {
        ToolkitTest::SetUp();
        testsupport::writeTable(dir.path(), "OSGP.DBF",
                                "NKART CHARACTER(4), NCHTO CHARACTER(30), KOL DECIMAL(10,1), "
                                "DATA DATE",
                                {{std::string("0123"), std::string("Вал 7"), 76.5,
                                  engine::Date{2010, 1, 30}},
                                 {std::string("0456"), std::string("Ось"), 25.0, engine::Value{}}});
        query.setBaseDirectory(dir.path());
        source = std::make_unique<toolkit::DataSource>(&query);
        grid = new toolkit::DBGrid(window->client());
        grid->setColumns({QStringLiteral("NKART"), QStringLiteral("NCHTO"),
                          QStringLiteral("KOL"), QStringLiteral("DATA")});
    }
    void TearDown() override
    {
        window.reset();  // the grid goes before the query
        ToolkitTest::TearDown();
    }
    void select(const char *statement)
    {
        // The first call closes a query that was never opened, so close() has to accept that
        // state.
        query.close();
        query.clearSql();
        query.addSql(statement);
        query.open();
    }
};

TEST_F(DataGridTest, ShowsTheFieldsOfTheOpenResultAsText)
{
    EXPECT_EQ(grid->visibleRowCount(), 0);  // unbound
    grid->setDataSource(source.get());
    EXPECT_EQ(grid->visibleRowCount(), 0);  // query closed
    select("SELECT * FROM 'OSGP.DBF'");
    ASSERT_EQ(grid->visibleRowCount(), 2);
    // A hidden grid's view gets the rows once the grid is shown.
    EXPECT_EQ(grid->model()->rowCount(), 0);
    window->show();
    EXPECT_EQ(grid->model()->rowCount(), 2);
    EXPECT_EQ(grid->cellText(0, 0), QStringLiteral("0123"));
    EXPECT_EQ(grid->cellText(1, 0), QStringLiteral("Вал 7"));
    // Numbers lose their trailing zeros and take the decimal comma: 76.5 reads "76,5", while 25.0
    // below reads "25".
    EXPECT_EQ(grid->cellText(2, 0), QStringLiteral("76,5"));
    EXPECT_EQ(grid->cellText(3, 0), QStringLiteral("30.01.2010"));
    EXPECT_EQ(grid->cellText(2, 1), QStringLiteral("25"));
    EXPECT_EQ(grid->cellText(3, 1), QString());  // null
    EXPECT_EQ(grid->model()->index(1, 1).data().toString(), QStringLiteral("Ось"));

    select("SELECT NKART FROM 'OSGP.DBF' WHERE NKART = '0456'");
    ASSERT_EQ(grid->visibleRowCount(), 1);
    EXPECT_EQ(grid->model()->rowCount(), 1);  // a shown grid follows the query at once
    EXPECT_EQ(grid->cellText(0, 0), QStringLiteral("0456"));
    EXPECT_EQ(grid->cellText(1, 0), QString());  // a field the result lacks shows nothing

    query.close();
    EXPECT_EQ(grid->visibleRowCount(), 0);
    select("SELECT * FROM 'OSGP.DBF'");
    // The query is open at this point, so the zero rows that follow come from the missing source
    // and not from a closed query.
    grid->setDataSource(nullptr);
    EXPECT_EQ(grid->visibleRowCount(), 0);
    EXPECT_EQ(grid->dataSource(), nullptr);
}

}  // namespace
