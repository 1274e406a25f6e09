#include <gtest/gtest.h>

#include "engine/error.h"
#include "engine/query.h"
#include "engine/table.h"
#include "tests/support/tables.h"

using engine::Value;
using testsupport::Row;
using testsupport::TempDir;

namespace {

const char *kCards =
    "NKART CHARACTER(4), DOST DATE, CHTO CHARACTER(18), NCHTO CHARACTER(50), OCN DECIMAL(12,2), "
    "VES DECIMAL(10,3), NKL CHARACTER(1), NSKL CHARACTER(2), EI CHARACTER(2), CI CHARACTER(2), "
    "OST DECIMAL(5), KZK CHARACTER(6) ";

Row card(const char *nkart, const char *nchto, const char *nkl, double ost)
{
    return {std::string(nkart), engine::Date{2026, 1, 30}, std::string("КОД"), std::string(nchto),
            12.5, 1.25, std::string(nkl), std::string("72"), std::string("01"), std::string("05"),
            ost, std::string("З1")};
}

std::vector<std::string> column(engine::Query &q, const char *field)
{
    std::vector<std::string> out;
    for (q.first(); !q.eof(); q.next())
        out.push_back(std::get<std::string>(q.field(field)));
    return out;
}

class QueryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::writeTable(dir.path(), "OSGP.DBF", kCards,
                                {card("0001", "Черт 1 - Болт", "3", 5), card("0002", "Черт 2 - Гайка", "1", 7),
                                 card("0003", "Черт 1 - Болт длинный", "3", 2),
                                 card("0004", "черт 3 - ёлка", "3", 1)});
        query.setBaseDirectory(dir.path());
    }
    void run(const std::string &sql)
    {
        query.close();
        query.clearSql();
        query.addSql(sql);
        query.open();
    }
    TempDir dir;
    engine::Query query;
};

TEST_F(QueryTest, TheWindowsStatementsSelectTheRightRecords)
{
    run("Select * from 'OSGP.DBF' where NKL = '3'");
    EXPECT_EQ(column(query, "NKART"), (std::vector<std::string>{"0001", "0003", "0004"}));
    EXPECT_EQ(query.fields().size(), 12u);

    query.close();
    query.clearSql();
    query.addSql("SELECT NKART, NCHTO, NKL FROM 'OSGP.DBF' WHERE NCHTO LIKE :PATTERN AND NKL = :NKL");
    query.setParam("PATTERN", std::string("%Болт%"));
    query.setParam("NKL", std::string("3"));
    query.open();
    EXPECT_EQ(column(query, "NKART"), (std::vector<std::string>{"0001", "0003"}));
    ASSERT_EQ(query.fields().size(), 3u);
    EXPECT_EQ(query.fields()[1].name, "NCHTO");

    query.close();
    query.clearSql();
    query.addSql("SELECT NKART, NCHTO, NKL FROM 'OSGP.DBF' WHERE NKART = :NKART AND NKL = :NKL");
    query.setParam("NKART", std::string("0002"));
    query.setParam("NKL", std::string("1"));
    query.open();
    EXPECT_EQ(column(query, "NCHTO"), (std::vector<std::string>{"Черт 2 - Гайка"}));
}

}  // namespace
