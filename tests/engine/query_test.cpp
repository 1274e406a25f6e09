/*
 * Runs SELECT and CREATE TABLE statements against small tables in temporary directories and
 * compares rows, stored bytes and error messages. A statement is set on a closed query, its
 * parameters are filled in, and open or execSql runs it; results are then read by the cursor, by
 * row number, or in bulk from several threads. Tables go through the support helpers where only
 * values matter, and are written as raw bytes where padding, deleted records or exact layout do.
 * The creation tests read the new file back byte by byte and let two programs compete for one
 * name.
 */
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

#include "engine/codepage.h"
#include "engine/error.h"
#include "engine/like_pattern.h"
#include "engine/query.h"
#include "engine/table.h"
#include "tests/engine/raw_dbf.h"
#include "tests/support/error_of.h"
#include "tests/support/programs.h"
#include "tests/support/tables.h"
#include <ctime>
#include <filesystem>
#include <sys/wait.h>
#include <atomic>
#include <thread>
#include <unistd.h>

using engine::Value;
using testsupport::Row;
using testsupport::TempDir;

namespace {

// Shared by the fixture, the creation tests and the separate writer program. A change here also
// changes the order of values in card(), the count of 12 columns, and the widths and file sizes
// that the creation tests spell out.
const char *kCards =
    "NKART CHARACTER(4), DOST DATE, CHTO CHARACTER(18), NCHTO CHARACTER(50), OCN DECIMAL(12,2), "
    "VES DECIMAL(10,3), NKL CHARACTER(1), NSKL CHARACTER(2), EI CHARACTER(2), CI CHARACTER(2), "
    "OST DECIMAL(5), KZK CHARACTER(6) ";

// The values stand in the order of kCards, since a row is matched to its fields by position. The
// arguments are the fields the tests select by or compare; the rest is constant.
Row card(const char *nkart, const char *nchto, const char *nkl, double ost)
{
    return {std::string(nkart), engine::Date{2026, 1, 30}, std::string("КОД"), std::string(nchto),
            12.5, 1.25, std::string(nkl), std::string("72"), std::string("01"), std::string("05"),
            ost, std::string("З1")};
}

// Starts from the first row wherever the cursor was, and leaves it past the end. Works for text
// values only: std::get throws on a number, a date or a null. The order of the rows is part of
// what callers compare.
std::vector<std::string> column(engine::Query &q, const char *field)
{
    std::vector<std::string> out;
    for (q.first(); !q.eof(); q.next())
        out.push_back(std::get<std::string>(q.field(field)));
    return out;
}

class QueryTest : public ::testing::Test {
protected:
    // Three cards have NKL 3 and one has 1. Two designations contain "Болт", and the last begins
    // with a small letter, so that a search ignoring case would give itself away.
    void SetUp() override
    {
        testsupport::writeTable(dir.path(), "OSGP.DBF", kCards,
                                {card("0001", "Черт 1 - Болт", "3", 5), card("0002", "Черт 2 - Гайка", "1", 7),
                                 card("0003", "Черт 1 - Болт длинный", "3", 2),
                                 card("0004", "черт 3 - ёлка", "3", 1)});
        query.setBaseDirectory(dir.path());
    }
    // For statements without parameters: there is no place here to set them between addSql and
    // open. The close comes first and must be harmless on a query that was never opened, as in a
    // test's first run.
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
    // Both conditions must hold: cards 0001 and 0003 contain "Болт" and have NKL 3, while 0004 has
    // the right NKL but another designation.
    query.addSql("SELECT NKART, NCHTO, NKL FROM 'OSGP.DBF' WHERE NCHTO LIKE :PATTERN AND NKL = :NKL");
    query.setParam("PATTERN", std::string("%Болт%"));
    query.setParam("NKL", std::string("3"));
    query.open();
    EXPECT_EQ(column(query, "NKART"), (std::vector<std::string>{"0001", "0003"}));
    ASSERT_EQ(query.fields().size(), 3u);
    // Columns of the result come in the order of the SELECT list, not in that of the table, where
    // NCHTO is the fourth field.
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

namespace {

TEST_F(QueryTest, StatementsOfTheWindowsParseInAnyLetterCase)
{
    testsupport::writeHandOverList(dir.path(), {{"05", "Болт", 10}, {"07", "Гайка", 3}});
    testsupport::writeTable(dir.path(), "Prin.dbf",
                            "NKL DECIMAL(2), CI CHARACTER(2), NCHTO CHARACTER(50), DOST DATE, "
                            "KOL DECIMAL(10), NKOL DECIMAL(10) ",
                            {{1.0, std::string("05"), std::string("Болт"), engine::Date{2026, 2, 1}, 10.0, 9.0}});
    struct Case {
        const char *sql;
        std::size_t rows;
        std::size_t columns;
    };
    // The counts are rows, then columns: '*' gives the table's full field list, a list gives just
    // the fields named. Keywords and field names may be in small letters, and blanks or line
    // breaks between words do not matter.
    const Case cases[] = {
        {"Select * from 'OSGP.DBF'", 4, 12},
        {"Select CI, NCHTO, KOL from 'ARA.DBF'", 2, 3},
        {"Select * from 'Prin.dbf'", 1, 6},
        {"Select CI, NCHTO, NKOL  from 'Prin.dbf'", 1, 3},
        {"select nkart from 'OSGP.DBF' where nkl = '3' and NCHTO like '%Болт%'", 2, 1},
        {"SELECT *\nFROM 'OSGP.DBF'\nWHERE NKL = '1'", 1, 12},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sql);
        run(c.sql);
        EXPECT_EQ(query.recordCount(), c.rows);
        EXPECT_EQ(query.fields().size(), c.columns);
    }
    // FROM also takes a full path, and the text literal '9' is compared as a number with the
    // DECIMAL field.
    run("Select * from '" + dir.file("Prin.dbf") + "' where NKOL = '9'");
    EXPECT_EQ(query.recordCount(), 1u);
    EXPECT_EQ(query.field("dost"), Value(engine::Date{2026, 2, 1}));
    // Rows and columns count from 0, so column 4 is KOL, after NKL, CI, NCHTO and DOST.
    EXPECT_EQ(query.valueAt(0, 4), Value(10.0));
}

TEST_F(QueryTest, ConditionsMatchAsTheWindowsExpect)
{
    // The names differ by leading blanks, by case, or by holding '%' and '_' as ordinary
    // characters, so that a pattern can go wrong in each of these ways. "Шайба_10" has no price,
    // so no price condition may find it.
    testsupport::writeCatalogue(dir.path(), {{"Болт М6", 1.5}, {"  Болт М8", 2.0}, {"Гайка 100%", 0.5},
                                             {"Шайба_10", {}}, {"O'Brien", 3.0}, {"БОЛТ М6", 1.5}});
    // The parameter is set even for a statement without :P, which must not be an error. An empty
    // Value is null.
    struct Case {
        const char *where;
        Value param;
        std::vector<std::string> found;
    };
    // '%' stands for any run of characters, an empty one too, and '_' for exactly one. In "%100%%"
    // the signs after 100 are wildcards, and they take in the literal '%' that ends "Гайка 100%".
    // "%_10" misses that same name because its text goes on after "10".
    const Case cases[] = {
        {"NCHTO = :P", std::string("Болт М6"), {"Болт М6"}},
        {"NCHTO = :P", std::string("Болт М6   "), {"Болт М6"}},       // trailing blanks ignored
        {"NCHTO = :P", std::string("Болт"), {}},
        {"NCHTO = :P", std::string("Болт М8"), {}},                 // leading blanks are data
        {"NCHTO = :P", std::string("  Болт М8"), {"  Болт М8"}},
        {"NCHTO = :P", std::string("O'Brien"), {"O'Brien"}},
        {"NCHTO = 'O''Brien'", {}, {"O'Brien"}},
        {"NCHTO LIKE :P", std::string("%Болт%"), {"Болт М6", "  Болт М8"}},
        {"NCHTO LIKE :P", std::string("Болт%"), {"Болт М6"}},
        {"NCHTO LIKE :P", std::string("%М6"), {"Болт М6", "БОЛТ М6"}},
        {"NCHTO LIKE :P", std::string("Болт М_"), {"Болт М6"}},
        {"NCHTO LIKE :P", std::string("%100%%"), {"Гайка 100%"}},
        {"NCHTO LIKE :P", std::string("%_10"), {"Шайба_10"}},
        {"NCHTO LIKE :P", std::string("%"), {"Болт М6", "  Болт М8", "Гайка 100%", "Шайба_10", "O'Brien", "БОЛТ М6"}},
        {"NCHTO LIKE :P", std::string("%б%"), {"Шайба_10"}},          // case counts
        {"NCHTO LIKE :P", std::string("%а%а%"), {"Гайка 100%", "Шайба_10"}},
        {"NCHTO LIKE :P", std::string("%й%а%"), {"Гайка 100%", "Шайба_10"}},
        {"OCN = :P", std::string("1.5"), {"Болт М6", "БОЛТ М6"}},   // numeric field: numeric compare
        {"OCN = :P", std::string("1.50"), {"Болт М6", "БОЛТ М6"}},
        {"OCN = :P", 2.0, {"  Болт М8"}},
        {"OCN = '2' AND NCHTO LIKE '%8'", {}, {"  Болт М8"}},
        {"NCHTO = :P AND OCN = '1.5'", std::string("БОЛТ М6"), {"БОЛТ М6"}},
        {"NCHTO = :P", {}, {}},                                      // a null value equals nothing
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.where);
        SCOPED_TRACE(std::holds_alternative<std::string>(c.param) ? std::get<std::string>(c.param) : "");
        query.close();
        query.clearSql();
        query.addSql(std::string("SELECT NCHTO FROM 'KACZCH.DBF' WHERE ") + c.where);
        query.setParam("P", c.param);
        query.open();
        EXPECT_EQ(column(query, "NCHTO"), c.found);
    }
}

TEST(FindText, FindsTheFirstPlaceAsStringFindDoes)
{
    // Texts of a small alphabet, so that first and last bytes fit often and whole texts at
    // every place, near both ends of the range and across the 16-byte blocks.
    std::string haystack;
    // A fixed seed gives the same text on each run, so a failure can be repeated.
    unsigned seed = 7;
    for (int i = 0; i < 300; ++i) {
        seed = seed * 1103515245u + 12345u;
        // The low bits of such a generator repeat after a short period, so the letter is taken
        // from the higher ones. Two of the four letters have the top bit set, which would show a
        // comparison that mixes signed and unsigned bytes.
        haystack += "ab\x80\xff"[(seed >> 16) % 4];
    }
    const std::string_view all(haystack);
    for (std::size_t length = 1; length <= 20; ++length) {
        for (std::size_t at = 0; at + length <= all.size(); at += 37) {
            const std::string_view text = all.substr(at, length);
            for (std::size_t from = 0; from < all.size(); from += 11) {
                // The range ends at the end of the text, 5 bytes before it, or just far enough
                // past its start to leave four places where the searched text could begin.
                for (const std::size_t end : {all.size(), all.size() - 5, from + length + 3}) {
                    // Near the end of the text the last two choices can fall outside it or before
                    // the start of the range.
                    if (end > all.size() || end < from)
                        continue;
                    SCOPED_TRACE(testing::Message() << length << " " << at << " " << from << " " << end);
                    // The expected place is found in a view that stops at end, so a match running
                    // over the end does not count. Both results are positions from the start of
                    // the whole text, with npos standing for the null pointer.
                    const std::size_t want = all.substr(0, end).find(text, from);
                    const char *got = engine::findText(all.data() + from, all.data() + end, text);
                    EXPECT_EQ(got ? std::size_t(got - all.data()) : std::string_view::npos, want);
                }
            }
        }
    }
    // No letter of the searched text is in the alphabet, so there is not even a false start.
    EXPECT_EQ(engine::findText(all.data(), all.data() + all.size(), "zz"), nullptr);
}

TEST_F(QueryTest, ContainedTextSearchedOverTheRecordsAnswersAsRecordByRecord)
{
    // '%text%' is searched over all records at once; a hit must lie inside the field of a live
    // record. A pattern with one more '%' says the same and is matched record by record.
    const std::vector<rawdbf::Field> fields = {{"A", 'C', 4}, {"B", 'C', 6}, {"N", 'N', 3}};
    // A record is a deletion flag and 4 + 6 + 3 bytes of fields with nothing between them, so a
    // search over the raw bytes can meet text that belongs to no single field. The 10 in the
    // header counts the deleted record too.
    std::string bytes = rawdbf::header(fields, 10);
    bytes += rawdbf::record(fields, {"ab", "cdab", "  1"});
    bytes += rawdbf::record(fields, {"xxab", "cd", "  2"});      // "abcd" only across A and B
    bytes += rawdbf::record(fields, {"", "ab", "  3"}, true);    // deleted
    bytes += rawdbf::record(fields, {"", "zab", "  4"});
    bytes += rawdbf::record(fields, {"", "ab cd", "  5"});
    bytes += rawdbf::record(fields, {"ab", "", "  6"});          // only in A
    bytes += rawdbf::record(fields, {"", "abab", "  7"});
    bytes += rawdbf::record(fields, {"", "    ab", "  8"});        // leading blanks are data
    bytes += rawdbf::record(fields, {"", "xxxxab", " 12"});      // "ab " only across B and N
    bytes += rawdbf::record(fields, {"b", "xxxxxa", "  9"});     // "ab" only across records
    rawdbf::write(dir.file("T.DBF"), bytes + '\x1A');
    struct Case {
        const char *field;
        const char *pattern;
        std::vector<double> found;  // N of the records found
    };
    const Case cases[] = {
        {"B", "%ab%", {1, 4, 5, 7, 8, 12}},
        {"B", "%abcd%", {}},
        {"B", "%b %", {5}},
        {"B", "%d %", {}},                  // the blank after "cd" is padding
        {"B", "%ab cd%", {5}},
        {"B", "%  a%", {8}},
        {"B", "%ab %", {5}},                // not "xxxxab" followed by the blanks of N
        {"B", "%xxxxxab%", {}},             // longer than the field
        {"B", "%a_%", {1, 4, 5, 7, 8, 12}}, // '_': record by record
        {"B", "%a%b%", {1, 4, 5, 7, 8, 12}},
        {"A", "%ab%", {1, 2, 6}},
        {"N", "%1%", {1, 12}},              // a number's leading blanks are not its text
        {"N", "% 1%", {}},
    };
    for (const Case &c : cases) {
        // Both spellings must give the same rows, which compares the fast search with the plain
        // one on the same data.
        for (const std::string &pattern : {std::string(c.pattern), std::string(c.pattern) + "%"}) {
            SCOPED_TRACE(std::string(c.field) + " LIKE " + pattern);
            query.close();
            query.clearSql();
            query.addSql(std::string("SELECT N FROM 'T.DBF' WHERE ") + c.field + " LIKE :P");
            query.setParam("P", pattern);
            query.open();
            std::vector<double> found;
            for (query.first(); !query.eof(); query.next())
                found.push_back(std::get<double>(query.field("N")));
            EXPECT_EQ(found, c.found);
        }
    }
    // Another condition still applies to the records the search finds.
    run("SELECT N FROM 'T.DBF' WHERE B LIKE '%ab%' AND A LIKE '%b%'");
    // Of the records with "ab" in B, just the first also has a "b" in A; record 6 has it in A but
    // its B is empty.
    ASSERT_EQ(query.recordCount(), 1u);
    EXPECT_EQ(query.field("N"), Value(1.0));
}

TEST_F(QueryTest, StatementsOutsideTheLanguageAreErrorsNamingThePosition)
{
    struct Case {
        const char *sql;
        const char *message;
    };
    // Positions count from 1 and in characters, not bytes: the Cyrillic table name takes 8 bytes
    // in UTF-8, yet "Ы" is at 28, as it would be after four Latin letters. A statement that stops
    // too early is reported just past its end (31 after WHERE), and an unclosed quote at the place
    // where it opens (15).
    const Case cases[] = {
        {"", "позиция 1"},
        {"DELETE FROM 'OSGP.DBF'", "позиция 1"},
        {"SELECT FROM 'OSGP.DBF'", "позиция 8"},
        {"SELECT * 'OSGP.DBF'", "позиция 10"},
        {"SELECT * FROM OSGP", "позиция 15"},
        {"SELECT * FROM 'OSGP.DBF' WHERE", "позиция 31"},
        {"SELECT * FROM 'OSGP.DBF' WHERE NKL > '3'", "позиция 36"},
        {"SELECT * FROM 'OSGP.DBF' WHERE NKL = 3", "позиция 38"},
        {"SELECT * FROM 'OSGP.DBF' WHERE NKL = '3' OR NKL = '1'", "позиция 42"},
        {"SELECT * FROM 'OSGP.DBF' ORDER BY NKL", "позиция 26"},
        {"SELECT * FROM 'OSGP.DBF';", "позиция 25"},
        {"SELECT * FROM 'OSGP.DBF", "позиция 15"},
        {"SELECT * FROM 'ОСГП' WHERE Ы = '1'", "позиция 28"},
        {"SELECT NKART, FROM 'OSGP.DBF'", "позиция 15"},
        {"SELECT * FROM 'OSGP.DBF' WHERE NKL = :", "позиция 38"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sql);
        query.close();
        query.clearSql();
        query.addSql(c.sql);
        try {
            query.open();
            ADD_FAILURE() << "no error";
        } catch (const engine::Error &e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
        // A failed open leaves the query closed, so the next case can start from it.
        EXPECT_FALSE(query.active());
    }
}

TEST_F(QueryTest, RunTimeErrorsNameWhatIsMissing)
{
    struct Case {
        const char *sql;
        const char *message;
    };
    // A parameter that was never set is an error, unlike one set to null, which simply matches
    // nothing. The last case parses well and fails only when the text has to become a number for
    // the DECIMAL field.
    const Case cases[] = {
        {"SELECT * FROM 'NONE.DBF'", "Таблица не найдена: "},
        {"SELECT NKART, XYZ FROM 'OSGP.DBF'", "XYZ"},
        {"SELECT * FROM 'OSGP.DBF' WHERE NKL = :NKL", ":NKL"},
        {"SELECT * FROM 'OSGP.DBF' WHERE OST = 'пять'", "пять"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sql);
        query.close();
        query.clearSql();
        query.addSql(c.sql);
        try {
            query.open();
            ADD_FAILURE() << "no error";
        } catch (const engine::Error &e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
    // One row with one column, so that the next row, another row number and a field of the table
    // outside the SELECT list are each out of reach.
    run("SELECT NKART FROM 'OSGP.DBF' WHERE NKL = '1'");
    // Each names the table the result comes from.
    const std::string cards = dir.file("OSGP.DBF");
    // Returns the whole message for comparison; an exception of any other type goes through and
    // fails the test.
    auto errorOf = [](const std::function<void()> &action) {
        try {
            action();
        } catch (const engine::Error &e) {
            return std::string(e.what());
        }
        return std::string("no error");
    };
    EXPECT_EQ(errorOf([&] { query.field("NCHTO"); }),
              "В результате запроса к таблице " + cards + " нет поля NCHTO.");
    EXPECT_EQ(errorOf([&] { query.column("NCHTO"); }),
              "В результате запроса к таблице " + cards + " нет поля NCHTO.");
    // Steps over the only row, so the cursor is now past the end. Finding a column needs an open
    // result but no current row, while reading a field needs both.
    query.next();
    // Past the end a column is still found by its name in any letter case.
    EXPECT_EQ(query.column("nkart"), 0u);
    EXPECT_TRUE(query.eof());
    EXPECT_NE(errorOf([&] { query.field("NKART"); }).find(cards), std::string::npos);  // past the end
    EXPECT_NE(errorOf([&] { query.valueAt(1, 0); }).find(cards), std::string::npos);
    query.close();
    EXPECT_THROW(query.recordCount(), engine::Error);
    EXPECT_EQ(errorOf([&] { query.column("NKART"); }), "Запрос не открыт.");
}

TEST_F(QueryTest, StoredBytesForBulkOutput)
{
    run("Select NCHTO, OST from 'OSGP.DBF'");
    EXPECT_EQ(query.codepage(), engine::Codepage::Cp866);
    const std::string_view designation = query.fieldBytesAt(1, 0);
    // The full width of NCHTO comes back, padding included. In CP866 a letter is one byte, so the
    // first 14 bytes are the 14 characters of the designation.
    ASSERT_EQ(designation.size(), 50u);
    EXPECT_EQ(engine::decodeText(designation.substr(0, 14), query.codepage()), "Черт 2 - Гайка");
    // A number comes as its stored text, here right-aligned in the 5 bytes of OST.
    EXPECT_EQ(query.fieldBytesAt(1, 1), "    7");
    // The result has rows 0 to 3.
    EXPECT_THROW(query.fieldBytesAt(4, 0), engine::Error);
}

// The bulk read of a result gives every row's bytes of the fields asked, in row order, once
// each, over the blocks and the page releases of a large table and from threads reading
// ranges of it at once: a character field's without its padding (or whole, when asked), any
// other field's as stored.
// A result's rows are the records picked, in order, whether they run on one by one from the
// first picked (kept as a run) or not: deleted records at the start, between and at the end,
// and conditions that pick a run, a run broken once, or records out of a run from the start.
TEST(ResultRows, AreThePickedRecordsWhetherTheyRunOnOrNot)
{
    const std::vector<rawdbf::Field> fields = {{"N", 'N', 3}, {"K", 'C', 1}};
    struct Case {
        std::vector<int> deleted;  // records, from 0, of ten with N = 1..10
        const char *condition;
        std::vector<double> found;
    };
    // With the keys below, 'a' is at records 4 to 7, one unbroken run; 'b' at 1, 2 and 9, a run
    // and then a jump; 'c' at 3 and 10, apart from the start. Deleting index 4 takes N = 5 out of
    // the run of 'a' and leaves 4, 6 and 7.
    const Case cases[] = {
        {{}, "", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {{0}, "", {2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {{9}, "", {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {{0, 4, 5, 9}, "", {2, 3, 4, 7, 8, 9}},
        {{}, " WHERE K = 'a'", {4, 5, 6, 7}},
        {{}, " WHERE K = 'b'", {1, 2, 9}},
        {{}, " WHERE K LIKE '%c%'", {3, 10}},
        {{4}, " WHERE K = 'a'", {4, 6, 7}},
        {{}, " WHERE K = 'z'", {}},
    };
    const char *keys = "bbcaaaaxbc";
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.deleted) + c.condition);
        TempDir dir;
        std::string bytes = rawdbf::header(fields, 10);
        for (int i = 0; i < 10; ++i) {
            const bool deleted =
                std::find(c.deleted.begin(), c.deleted.end(), i) != c.deleted.end();
            bytes += rawdbf::record(fields, {std::to_string(i + 1), std::string(1, keys[i])}, deleted);
        }
        rawdbf::write(dir.file("T.DBF"), bytes + '\x1A');
        engine::Query query;
        query.setBaseDirectory(dir.path());
        query.addSql(std::string("SELECT * FROM 'T.DBF'") + c.condition);
        query.open();
        std::vector<double> found;
        for (query.first(); !query.eof(); query.next())
            found.push_back(std::get<double>(query.field("N")));
        EXPECT_EQ(found, c.found);
        ASSERT_EQ(query.recordCount(), c.found.size());
        // Row numbers must lead to the same records as the cursor did. The raw writer got "1"
        // without leading blanks and the field is 3 wide, so the bytes expected are "1" and two
        // blanks, not the right-aligned form.
        for (std::size_t row = 0; row < c.found.size(); ++row) {  // the stored bytes too
            std::string stored = std::to_string(int(c.found[row]));
            stored.resize(3, ' ');
            EXPECT_EQ(query.fieldBytesAt(row, 0), stored) << "row " << row;
        }
    }
}

// Each cell read in bulk is compared with the same cell read singly through fieldBytesAt, once
// with the padding trimmed and once with it kept.
TEST(StoredFields, GiveEachRowsStoredBytesOnceInOrderFromAnyRange)
{
    TempDir dir;
    const std::vector<rawdbf::Field> fields{{"NCHTO", 'C', 10}, {"OCN", 'N', 8, 2}, {"CI", 'C', 2}};
    std::vector<std::vector<std::string>> records;
    // Each seventh NCHTO is empty, and the others end in none, one or two zero bytes, so trimming
    // has to remove zeros as well as blanks.
    for (int i = 0; i < 150'000; ++i)  // past two page releases, in rows of the result too
        records.push_back({i % 7 == 0 ? std::string() : "d" + std::to_string(i) + std::string(i % 3, '\0'),
                           std::to_string(i % 1000) + ".5", i % 4 == 0 ? "01" : "05"});
    rawdbf::write(dir.file("T.DBF"), rawdbf::table(fields, records));
    engine::Query query;
    query.setBaseDirectory(dir.path());
    query.addSql("Select * from 'T.DBF' where CI = '05'");
    query.open();
    const std::size_t count = query.recordCount();
    // One record in four has CI 01 and is left out: 150,000 less 37,500.
    ASSERT_EQ(count, 112'500u);
    // The fields are asked in another order than the table has them, and one in small letters.
    // From here on field numbers follow this list: 0 is CI, 1 is NCHTO, 2 is OCN.
    const engine::Query::StoredFields stored(query, {"ci", "NCHTO", "OCN"});
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_TRUE(stored.text(0));
    EXPECT_FALSE(stored.text(2));
    EXPECT_EQ(stored.info(1).name, "NCHTO");
    // Row 1 is the record with i = 2, because the record with i = 0 is not in the result; its OCN
    // was written as "2.5".
    EXPECT_EQ(stored.value(1, 2), Value(2.5));
    for (const auto padding : {engine::Query::StoredFields::Padding::Trimmed,
                               engine::Query::StoredFields::Padding::Kept}) {
        const bool trimmed = padding == engine::Query::StoredFields::Padding::Trimmed;
        SCOPED_TRACE(trimmed ? "trimmed" : "kept");
        // Four ranges on four threads, each cell written where the row and field put it.
        std::vector<std::string> cells(count * 3);
        // Integers rather than a vector of bool, which packs its elements into shared words:
        // threads may write neighbouring elements without a lock only if each is an object of its
        // own.
        std::vector<int> seen(count, 0);
        std::vector<std::thread> threads;
        // Any of the threads may clear this flag, hence the atomic.
        std::atomic<bool> inOrder{true};
        for (std::size_t part = 0; part < 4; ++part) {
            // The part is captured by value because the loop changes it while the thread runs; the
            // shared vectors are captured by reference.
            threads.emplace_back([&, part] {
                // Each thread covers 28,125 rows. Taking count * part / 4 for both the end of one
                // range and the start of the next leaves no gap or overlap even when the count
                // does not divide by 4.
                std::size_t expected = count * part / 4;
                stored.read(count * part / 4, count * (part + 1) / 4,
                            [&](std::size_t first, std::size_t rows, const std::string_view *row) {
                                // Blocks must follow one another without a gap, hold at least one
                                // row and stay within kBlockRows. A block may be shorter than
                                // that, so the next start is computed from the rows actually
                                // given.
                                if (first != expected || rows == 0 ||
                                    rows > engine::Query::StoredFields::kBlockRows)
                                    inOrder = false;
                                expected = first + rows;
                                for (std::size_t r = 0; r < rows; ++r) {
                                    ++seen[first + r];
                                    // The block is one flat array, row after row with three views
                                    // each. They are copied into strings, which the comparison
                                    // reads after the threads have ended.
                                    for (std::size_t f = 0; f < 3; ++f)
                                        cells[(first + r) * 3 + f] = row[r * 3 + f];
                                }
                            },
                            padding);
            });
        }
        // The threads must be joined before the vectors are read, and before they go out of scope.
        for (std::thread &thread : threads)
            thread.join();
        EXPECT_TRUE(inOrder);
        std::size_t wrong = 0, notOnce = 0;
        for (std::size_t row = 0; row < count; ++row) {
            notOnce += seen[row] != 1;
            // fieldBytesAt counts columns as the result has them (NCHTO, OCN, CI), so field 0 of
            // the list is column 2 there.
            const std::size_t columns[] = {2, 0, 1};  // of CI, NCHTO, OCN in the result
            for (std::size_t f = 0; f < 3; ++f) {
                std::string_view want = query.fieldBytesAt(row, columns[f]);
                // Fields 0 and 1 are the character fields; OCN keeps its stored padding in both
                // rounds.
                if (trimmed && f < 2)
                    while (!want.empty() && (want.back() == ' ' || want.back() == '\0'))
                        want.remove_suffix(1);
                wrong += cells[row * 3 + f] != want;
            }
        }
        EXPECT_EQ(notOnce, 0u);
        EXPECT_EQ(wrong, 0u);
    }
    // The range begins on the last row and ends one past the result, so it must be refused
    // although part of it exists.
    EXPECT_THROW(stored.read(count - 1, count + 1, [](std::size_t, std::size_t, const std::string_view *) {}),
                 engine::Error);
    // An unknown field is refused when the reader is built, before any row is read.
    EXPECT_NE(testsupport::errorOf([&] { engine::Query::StoredFields(query, {"NCHTO", "NOSUCH"}); })
                  .find("NOSUCH"),
              std::string::npos);
}

TEST_F(QueryTest, ListenersHearEveryOpenAndClose)
{
    int calls = 0;
    const int handle = query.addListener([&] { ++calls; });
    run("Select * from 'OSGP.DBF'");
    // The close at the start of run() found nothing open, so it was not announced.
    EXPECT_EQ(calls, 1);
    run("Select * from 'OSGP.DBF'");  // closes, then opens
    EXPECT_EQ(calls, 3);
    query.close();
    query.close();
    // The second close changes nothing and is silent; only the first one added a call.
    EXPECT_EQ(calls, 4);
    query.removeListener(handle);
    run("Select * from 'OSGP.DBF'");
    EXPECT_EQ(calls, 4);
}

TEST(CreateTable, WritesExactlyTheFieldsAsked)
{
    TempDir dir;
    engine::Query query;
    query.setBaseDirectory(dir.path());
    query.addSql(std::string("CREATE TABLE \"OSGP.DBF\"(") + kCards + ")");
    query.execSql();
    const std::string bytes = rawdbf::read(dir.file("OSGP.DBF"));
    // What each 32-byte field descriptor must say, in the order of kCards.
    struct Expected {
        const char *name;
        char type;
        int width;
        int decimals;
    };
    const Expected fields[] = {{"NKART", 'C', 4, 0}, {"DOST", 'D', 8, 0}, {"CHTO", 'C', 18, 0},
                               {"NCHTO", 'C', 50, 0}, {"OCN", 'N', 12, 2}, {"VES", 'N', 10, 3},
                               {"NKL", 'C', 1, 0}, {"NSKL", 'C', 2, 0}, {"EI", 'C', 2, 0},
                               {"CI", 'C', 2, 0}, {"OST", 'N', 5, 0}, {"KZK", 'C', 6, 0}};
    // A 32-byte file header, 32 bytes for each of the 12 fields, and one closing byte: 417. An
    // empty table adds a single end mark, 418 in all.
    const std::size_t headerLength = 32 + 12 * 32 + 1;
    ASSERT_EQ(bytes.size(), headerLength + 1);
    EXPECT_EQ(bytes[0], '\x03');
    // Two-byte numbers are stored low byte first; the casts keep bytes above 127 from becoming
    // negative.
    EXPECT_EQ(std::uint8_t(bytes[8]) | std::uint8_t(bytes[9]) << 8, headerLength);
    // The leading 1 is the deletion flag of each record; with the field widths the record length
    // is 121.
    EXPECT_EQ(std::uint8_t(bytes[10]) | std::uint8_t(bytes[11]) << 8, 1 + 4 + 8 + 18 + 50 + 12 + 10 + 1 + 2 + 2 + 2 + 5 + 6);
    // The number of records, zero in a new table.
    EXPECT_EQ(bytes.substr(4, 4), std::string(4, '\0'));
    EXPECT_EQ(std::uint8_t(bytes[29]), 0x65);
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    EXPECT_EQ(int(std::uint8_t(bytes[1])), local.tm_year);  // years since 1900
    for (std::size_t i = 0; i < 12; ++i) {
        SCOPED_TRACE(fields[i].name);
        const std::string d = bytes.substr(32 + 32 * i, 32);
        // The name is padded with zero bytes, and building the string from c_str() stops at the
        // first of them.
        EXPECT_EQ(std::string(d.c_str()), fields[i].name);
        EXPECT_EQ(d[11], fields[i].type);
        EXPECT_EQ(int(std::uint8_t(d[16])), fields[i].width);
        EXPECT_EQ(int(std::uint8_t(d[17])), fields[i].decimals);
    }
    EXPECT_EQ(bytes[headerLength - 1], '\r');
    EXPECT_EQ(bytes[headerLength], '\x1A');

    // Never over an existing table.
    try {
        // The same query runs the same statement again; the file must afterwards be unchanged to
        // the byte.
        query.execSql();
        ADD_FAILURE() << "no error";
    } catch (const engine::Error &e) {
        EXPECT_EQ(std::string(e.what()), "Таблица уже существует: " + dir.file("OSGP.DBF"));
    }
    EXPECT_EQ(rawdbf::read(dir.file("OSGP.DBF")), bytes);
}

TEST(CreateTable, FieldListsOutsideTheLanguageAreRefused)
{
    struct Case {
        const char *fields;
        const char *message;
    };
    // The field list starts at position 23, after CREATE TABLE "T.DBF" and the bracket. An unknown
    // type is reported at the type (25), a name of 11 letters at the name (23), a repeated name at
    // its second use (31), and a missing field at the closing bracket (38 after the comma, 23 for
    // an empty list).
    const Case cases[] = {
        {"A DECIMAL(2,1)", "позиция"},   {"A CHARACTER(0)", "позиция"},
        {"A CHARACTER(255)", "позиция"}, {"A DECIMAL(21)", "позиция"},
        {"A INTEGER", "позиция 25"},      {"ABCDEFGHIJK CHARACTER(1)", "позиция 23"},
        {"A DATE, a DATE", "позиция 31"}, {"A CHARACTER(3),", "позиция 38"},
        {"", "позиция 23"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fields);
        TempDir dir;
        engine::Query query;
        query.setBaseDirectory(dir.path());
        query.addSql(std::string("CREATE TABLE \"T.DBF\" (") + c.fields + ")");
        try {
            query.execSql();
            ADD_FAILURE() << "no error";
        } catch (const engine::Error &e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
        // A refused statement leaves no content under the table's name.
        EXPECT_EQ(rawdbf::read(dir.file("T.DBF")), "");
    }
    TempDir dir;
    engine::Query query;
    query.setBaseDirectory(dir.path());
    // The widest fields allowed, one step inside the refused cases above. With one decimal a
    // number needs at least width 3: a digit, the point and the decimal, which is why DECIMAL(2,1)
    // fails.
    query.addSql("create table \"T.DBF\" (A decimal(3,1), B character(254), C decimal(20))");
    query.execSql();
    engine::Table table;
    table.setTableName(dir.file("T.DBF"));
    table.open();
    EXPECT_EQ(table.fieldInfo("A").width, 3);
    EXPECT_EQ(table.fieldInfo("A").decimals, 1);
    EXPECT_EQ(table.fieldInfo("B").width, 254);
    EXPECT_EQ(table.fieldInfo("C").width, 20);
}

}  // namespace

namespace {

TEST(CreateTable, TwoProgramsCreatingOneTableGetOneWholeTable)
{
    // The outcome depends on timing, so the race is repeated, each time in a fresh directory.
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        TempDir dir;
        std::vector<pid_t> programs;
        for (int i = 0; i < 2; ++i)
            programs.push_back(testsupport::startProgram({TABLE_WRITER, "create", dir.path(), kCards}));
        // Both programs are started before either is waited for, so they can overlap. The writer
        // ends with 0 when it made the table and 1 when it was refused; any other status counts as
        // neither and fails the test.
        int created = 0, refused = 0;
        for (pid_t pid : programs) {
            const int status = testsupport::waitProgram(pid);
            created += status == 0;
            refused += status == 1;
        }
        EXPECT_EQ(created, 1);
        EXPECT_EQ(refused, 1);
        // The size of a complete empty table, 418 bytes: a half-written or doubled file would
        // differ.
        EXPECT_EQ(rawdbf::read(dir.file("OSGP.DBF")).size(), 32u + 12 * 32 + 1 + 1);
        std::size_t entries = 0;
        for (const auto &entry : std::filesystem::directory_iterator(dir.path())) {
            (void)entry;
            ++entries;
        }
        EXPECT_EQ(entries, 1u);  // no temporary file left behind
    }
}

}  // namespace
