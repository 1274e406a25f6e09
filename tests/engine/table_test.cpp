#include <csignal>
#include <filesystem>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/dbf_file.h"
#include "engine/error.h"
#include "engine/field_text.h"
#include "engine/open_files.h"
#include "engine/query.h"
#include "engine/table.h"
#include "tests/engine/raw_dbf.h"
#include "tests/support/error_of.h"
#include "tests/support/programs.h"
#include "tests/support/tables.h"

using namespace std::string_literals;
using engine::LocateMode;
using engine::Value;
using testsupport::TempDir;

namespace {

const char *kReceipts = "NKL DECIMAL(2), CI CHARACTER(2), NCHTO CHARACTER(50), DOST DATE, "
                        "KOL DECIMAL(10), NKOL DECIMAL(10) ";

testsupport::Row receipt(const char *nchto, double nkol)
{
    return {1.0, std::string("05"), std::string(nchto), engine::Date{2026, 3, 1}, 10.0, nkol};
}

// Another program writing the table (tests/programs/table_writer): its arguments after its
// own path; the exit status of its run.
std::vector<std::string> writer(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), TABLE_WRITER);
    return arguments;
}

// The record count the file's header holds now.
std::uint32_t headerRecordCount(const std::string &path)
{
    unsigned char head[8] = {};
    const int fd = open(path.c_str(), O_RDONLY);
    const bool read = fd >= 0 && pread(fd, head, sizeof head, 0) == ssize_t(sizeof head);
    if (fd >= 0)
        close(fd);
    EXPECT_TRUE(read) << path;
    return std::uint32_t(head[4]) | std::uint32_t(head[5]) << 8 | std::uint32_t(head[6]) << 16 |
           std::uint32_t(head[7]) << 24;
}

int runWriter(std::vector<std::string> arguments)
{
    return testsupport::runProgram(writer(std::move(arguments)));
}

class TableTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::writeTable(dir.path(), "Prin.dbf", kReceipts,
                                {receipt("Болт М6 длинный", 1), receipt("Болт М6", 2), receipt("Гайка", 3),
                                 receipt("Болт М6", 4), receipt("  Шайба", 5)});
        path = dir.file("Prin.dbf");
        table.setTableName(path);
        table.open();
    }
    double nkolAfterLocate(const std::string &text, LocateMode mode)
    {
        if (!table.locate("NCHTO", text, mode))
            return -1;
        return std::get<double>(table.field("NKOL"));
    }
    TempDir dir;
    std::string path;
    engine::Table table;
};

TEST_F(TableTest, LocateFindsTheFirstMatchInRecordOrder)
{
    struct Case {
        const char *text;
        double prefix;  // NKOL of the record found, -1 for none
        double whole;
    };
    const Case cases[] = {
        {"Болт М6", 1, 2},        {"Болт М6   ", 2, 2},     {"Болт", 1, -1},
        {"Гайка", 3, 3},          {"гайка", -1, -1},        {"Шайба", -1, -1},
        {"  Шайба", 5, 5},        {"", 1, -1},              {"Болт М6 длинный и ещё", -1, -1},
        {"Болт – М6", -1, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(nkolAfterLocate(c.text, LocateMode::Prefix), c.prefix);
        EXPECT_EQ(nkolAfterLocate(c.text, LocateMode::WholeValue), c.whole);
    }
}

TEST_F(TableTest, WholeValueLocateFollowsEveryPost)
{
    // Built on the first locate, then kept current by inserts and edits.
    EXPECT_EQ(nkolAfterLocate("Гайка", LocateMode::WholeValue), 3);
    table.insert();
    table.setField("NCHTO", std::string("Винт"));
    table.setField("NKOL", 6.0);
    table.post();
    EXPECT_EQ(nkolAfterLocate("Винт", LocateMode::WholeValue), 6);

    // Renaming the first "Болт М6" leaves the second as the first of its kind.
    ASSERT_TRUE(table.locate("NCHTO", "Болт М6", LocateMode::WholeValue));
    table.edit();
    table.setField("NCHTO", std::string("Винт"));
    table.post();
    EXPECT_EQ(nkolAfterLocate("Болт М6", LocateMode::WholeValue), 4);
    EXPECT_EQ(nkolAfterLocate("Винт", LocateMode::WholeValue), 2);

    // An edit that keeps the designation keeps its place.
    table.edit();
    table.setField("NKOL", 20.0);
    table.post();
    EXPECT_EQ(nkolAfterLocate("Винт", LocateMode::WholeValue), 20);

    // Every answer equals a scan of a fresh table in record order.
    engine::Table fresh;
    fresh.setTableName(path);
    const auto rows = testsupport::readTable(path);
    for (const auto &row : rows) {
        const std::string name = std::get<std::string>(row[2]);
        SCOPED_TRACE(name);
        double first = -1;
        for (const auto &r : rows)
            if (std::get<std::string>(r[2]) == name) {
                first = std::get<double>(r[5]);
                break;
            }
        EXPECT_EQ(nkolAfterLocate(name, LocateMode::WholeValue), first);
    }
}

TEST_F(TableTest, AnotherProgramsAppendIsSeenByTheIndexAndTheQuery)
{
    EXPECT_EQ(nkolAfterLocate("Винт", LocateMode::WholeValue), -1);  // index built
    engine::Query query;
    query.setBaseDirectory(dir.path());
    query.addSql("SELECT * FROM 'Prin.dbf' WHERE NCHTO = :N");
    query.setParam("N", std::string("Винт"));
    query.open();
    EXPECT_EQ(query.recordCount(), 0u);
    query.close();

    // A caller may hold on to a field's description while the file changes under it.
    const engine::FieldInfo &nchto = table.fieldInfo("NCHTO");
    const std::vector<engine::FieldInfo> &fields = table.fields();
    ASSERT_EQ(runWriter({"append", path, "Винт", "7"}), 0);
    EXPECT_EQ(nkolAfterLocate("Винт", LocateMode::WholeValue), 7);
    EXPECT_EQ(nchto.width, 50);
    EXPECT_EQ(&fields, &table.fields());
    EXPECT_EQ(&nchto, &table.fieldInfo("NCHTO"));
    query.open();
    EXPECT_EQ(query.recordCount(), 1u);

    // And our own append after theirs lands after it, not over it.
    table.insert();
    table.setField("NCHTO", std::string("Винт"));
    table.setField("NKOL", 8.0);
    table.post();
    const auto rows = testsupport::readTable(path);
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_EQ(rows[5][5], Value(7.0));
    EXPECT_EQ(rows[6][5], Value(8.0));
}

TEST_F(TableTest, AnotherProgramsEditAfterOurOwnPostDropsTheIndex)
{
    // Our own post leaves the file's times to be taken in at the next look; another program's
    // rename in place after it must still reach the index.
    ASSERT_TRUE(table.locate("NCHTO", "Гайка", LocateMode::WholeValue));
    table.edit();
    table.setField("NKOL", 30.0);
    table.post();
    // After 30 ms: past the clock tick of our write, as another user's save would be.
    ASSERT_EQ(runWriter({"rename", path, "Гайка", "Винт"}), 0);
    EXPECT_EQ(nkolAfterLocate("Винт", LocateMode::WholeValue), 30);
    EXPECT_EQ(nkolAfterLocate("Гайка", LocateMode::WholeValue), -1);
}

TEST_F(TableTest, ANewRecordGoesIntoAFilePutInPlaceOfTheOpenOne)
{
    ASSERT_TRUE(table.locate("NCHTO", "Гайка", LocateMode::WholeValue));
    // Another program writes a new file with the same fields and renames it over the table.
    TempDir other;
    testsupport::writeTable(other.path(), "Prin.dbf", kReceipts, {receipt("Шплинт", 9)});
    ASSERT_EQ(rename(other.file("Prin.dbf").c_str(), path.c_str()), 0);

    table.insert();
    table.setField("NCHTO", std::string("Винт"));
    table.setField("NKOL", 6.0);
    table.post();
    const auto rows = testsupport::readTable(path);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][2], Value(std::string("Шплинт")));
    EXPECT_EQ(rows[1][2], Value(std::string("Винт")));
    EXPECT_EQ(nkolAfterLocate("Шплинт", LocateMode::WholeValue), 9);

    // An edit goes to its record where the new file holds it, or becomes an insert there.
    ASSERT_TRUE(table.locate("NCHTO", "Винт", LocateMode::WholeValue));
    ASSERT_EQ(rename(path.c_str(), (path + ".old").c_str()), 0);
    testsupport::writeTable(dir.path(), "Prin.dbf", kReceipts,
                            {receipt("Шплинт", 1), receipt("Ось", 2), receipt("Винт", 3)});
    table.edit();
    table.setField("NKOL", 5.0);
    table.post();
    auto after = testsupport::readTable(path);
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[2][5], Value(5.0));
    EXPECT_EQ(after[0][5], Value(1.0));
    ASSERT_EQ(rename(path.c_str(), (path + ".old").c_str()), 0);
    testsupport::writeTable(dir.path(), "Prin.dbf", kReceipts, {receipt("Шплинт", 1)});
    table.edit();
    table.setField("NKOL", 8.0);
    table.post();
    after = testsupport::readTable(path);
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0][5], Value(1.0));
    EXPECT_EQ(after[1][2], Value(std::string("Винт")));
    EXPECT_EQ(after[1][5], Value(8.0));
    // A record reached without a locate is written only where it is still as it was read.
    table.close();
    table.open();
    table.edit();
    table.setField("NKOL", 4.0);
    ASSERT_EQ(rename(path.c_str(), (path + ".old").c_str()), 0);
    testsupport::writeTable(dir.path(), "Prin.dbf", kReceipts, {receipt("Ось", 1)});
    EXPECT_THROW(table.post(), engine::Error);
    EXPECT_EQ(testsupport::readTable(path)[0][5], Value(1.0));
}

// Within one handler's look, after a select found the file the same: another program puts a
// new file in its place (and later changes that one). The post goes into the new file, and the
// handler's selects of the same statement read the file as it is, each time.
TEST_F(TableTest, WithinALookAFilePutInPlaceIsWrittenAndSelectedAsItIs)
{
    const engine::DiskLook look;
    engine::Query query;
    query.setBaseDirectory(dir.path());
    query.addSql("SELECT * FROM 'Prin.dbf' WHERE NCHTO = :N");
    auto nkolsOf = [&](const char *nchto) {
        query.setParam("N", std::string(nchto));
        query.open();
        std::vector<double> nkols;
        for (query.first(); !query.eof(); query.next())
            nkols.push_back(std::get<double>(query.field("NKOL")));
        return nkols;
    };
    ASSERT_EQ(nkolsOf("Гайка"), std::vector<double>{3});
    TempDir other;
    testsupport::writeTable(other.path(), "Prin.dbf", kReceipts,
                            {receipt("Шплинт", 9), receipt("Гайка", 4)});
    ASSERT_EQ(rename(other.file("Prin.dbf").c_str(), path.c_str()), 0);

    table.insert();
    table.setField("NCHTO", std::string("Винт"));
    table.setField("NKOL", 6.0);
    ASSERT_NO_THROW(table.post());
    const auto rows = testsupport::readTable(path);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1][2], Value(std::string("Гайка")));
    EXPECT_EQ(rows[2][2], Value(std::string("Винт")));
    EXPECT_EQ(nkolsOf("Гайка"), std::vector<double>{4});
    EXPECT_EQ(nkolsOf("Винт"), std::vector<double>{6});

    // Replaced once more, and then changed in place by another program.
    testsupport::writeTable(other.path(), "Prin.dbf", kReceipts, {receipt("Гайка", 5)});
    ASSERT_EQ(rename(other.file("Prin.dbf").c_str(), path.c_str()), 0);
    EXPECT_EQ(nkolsOf("Гайка"), std::vector<double>{5});
    ASSERT_EQ(runWriter({"append", path, "Гайка", "7"}), 0);
    EXPECT_EQ(nkolsOf("Гайка"), (std::vector<double>{5, 7}));
}

// A statement run again after another program changed its table reads the table as it is
// then: appended to, another file put there, the same file written anew with other fields,
// cut short, removed. Outside a handler's look, and within one, where the statement keeps the
// file it found.
TEST_F(TableTest, AStatementRunAgainReadsTheTableAsAnotherProgramLeftIt)
{
    table.close();
    const std::vector<testsupport::Row> first = {receipt("Гайка", 1), receipt("Винт", 2),
                                                 receipt("Ось", 3)};
    TempDir other;
    // The bytes of a table of these fields and rows, made elsewhere.
    auto tableBytes = [&](const char *fields, const std::vector<testsupport::Row> &rows) {
        std::filesystem::remove(other.file("New.dbf"));
        testsupport::writeTable(other.path(), "New.dbf", fields, rows);
        std::ifstream in(other.file("New.dbf"), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // Other fields, and more bytes than the table had: changed, not cut short.
    std::vector<testsupport::Row> widerRows;
    for (double nkol = 4; nkol < 10; ++nkol)
        widerRows.push_back({std::string("Шплинт"), nkol});
    const std::string wider = tableBytes("NCHTO CHARACTER(60), NKOL DECIMAL(10)", widerRows);
    const std::string replacing = tableBytes(kReceipts, {receipt("Шпилька", 8)});
    const std::string headerAndOne = tableBytes(kReceipts, first).substr(0, replacing.size() - 1);
    auto writeOver = [&](const std::string &bytes) {  // in place: the same file, written anew
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    };
    struct Case {
        const char *what;
        std::function<void()> change;
        std::vector<double> nkols;  // what the statement reads then
        const char *error;          // or the error it meets
    };
    const std::vector<Case> cases = {
        {"appended", [&] { ASSERT_EQ(runWriter({"append", path, "Болт", "9"}), 0); }, {1, 2, 3, 9}, nullptr},
        {"put in place",
         [&] {
             std::ofstream(other.file("Put.dbf"), std::ios::binary) << replacing;
             ASSERT_EQ(rename(other.file("Put.dbf").c_str(), path.c_str()), 0);
         },
         {8}, nullptr},
        {"written anew with other fields", [&] { writeOver(wider); }, {4, 5, 6, 7, 8, 9}, nullptr},
        {"cut short", [&] { writeOver(headerAndOne); }, {1}, nullptr},
        {"removed", [&] { std::filesystem::remove(path); }, {}, "Таблица не найдена"},
    };
    for (const bool inLook : {false, true}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.what) + (inLook ? ", within a look" : ""));
            std::filesystem::remove(path);
            testsupport::writeTable(dir.path(), "Prin.dbf", kReceipts, first);
            std::optional<engine::DiskLook> look;
            if (inLook)
                look.emplace();
            engine::Query query;
            query.setBaseDirectory(dir.path());
            query.addSql("SELECT NKOL FROM 'Prin.dbf'");
            auto nkols = [&] {
                query.open();
                std::vector<double> read;
                for (query.first(); !query.eof(); query.next())
                    read.push_back(std::get<double>(query.field("NKOL")));
                return read;
            };
            ASSERT_EQ(nkols(), (std::vector<double>{1, 2, 3}));
            c.change();
            if (c.error) {
                EXPECT_NE(testsupport::errorOf([&] { nkols(); }).find(c.error), std::string::npos);
                EXPECT_FALSE(query.active());
            } else {
                EXPECT_EQ(nkols(), c.nkols);
            }
        }
    }
}

TEST_F(TableTest, AnInsertAfterAnUnfoundKeyTakesOverTheRecordAnotherProgramAppendedForIt)
{
    struct Case {
        const char *name;
        std::function<void(engine::Table &)> before;  // ends with the locate for "Винт"
        std::vector<std::string> theirs;               // appended by another program meanwhile
        std::size_t rows;                              // in the file after our post
        int ours;                                      // the row our record is in
    };
    auto unfound = [](const char *text) {
        return [=](engine::Table &t) { EXPECT_FALSE(t.locate("NCHTO", text, LocateMode::WholeValue)); };
    };
    const Case cases[] = {
        {"taken over", unfound("Винт"), {"Винт"}, 6, 5},
        {"key typed with blanks", unfound("Винт   "), {"Винт"}, 6, 5},
        {"the first of theirs", unfound("Винт"), {"Шплинт", "Винт", "Винт"}, 8, 6},
        {"another key", unfound("Винт"), {"Винтик", " Винт"}, 8, 7},
        {"nothing appended", unfound("Винт"), {}, 6, 5},
        {"forgotten by a locate that found",
         [](engine::Table &t) {
             EXPECT_FALSE(t.locate("NCHTO", "Винт", LocateMode::WholeValue));
             EXPECT_TRUE(t.locate("NCHTO", "Гайка", LocateMode::WholeValue));
         },
         {"Винт"}, 7, 6},
        {"forgotten by an edit",
         [](engine::Table &t) {
             EXPECT_FALSE(t.locate("NCHTO", "Винт", LocateMode::WholeValue));
             t.edit();
             t.cancel();
         },
         {"Винт"}, 7, 6},
        {"not a whole-value locate",
         [](engine::Table &t) { EXPECT_FALSE(t.locate("NCHTO", "Винт", LocateMode::Prefix)); }, {"Винт"}, 7, 6},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir caseDir;
        testsupport::writeTable(caseDir.path(), "Prin.dbf", kReceipts,
                                {receipt("Болт М6", 1), receipt("Гайка", 2), receipt("Болт М6", 3),
                                 receipt("Шайба", 4), receipt("Гайка", 5)});
        const std::string casePath = caseDir.file("Prin.dbf");
        engine::Table ours;
        ours.setTableName(casePath);
        ours.open();
        c.before(ours);
        ours.insert();
        ours.setField("NCHTO", std::string("Винт"));
        ours.setField("NKOL", 6.0);
        std::vector<std::string> theirs = {"append", casePath};
        for (const std::string &name : c.theirs) {
            theirs.push_back(name);
            theirs.push_back("7");
        }
        ASSERT_EQ(runWriter(theirs), 0);
        ours.post();
        EXPECT_EQ(ours.field("NKOL"), Value(6.0));  // the cursor on our record
        const auto rows = testsupport::readTable(casePath);
        ASSERT_EQ(rows.size(), c.rows);
        EXPECT_EQ(rows[std::size_t(c.ours)][2], Value(std::string("Винт")));
        EXPECT_EQ(rows[std::size_t(c.ours)][5], Value(6.0));
        for (std::size_t i = 5; i < rows.size(); ++i) {
            if (i != std::size_t(c.ours)) {
                EXPECT_EQ(rows[i][5], Value(7.0)) << i;  // theirs kept
            }
        }
    }
}

// A record number found before the lock is never trusted: another program that writes the
// records back in another order, or changes one in place, within one disk look (where the
// locate itself does not look at the file again), does not send the post to another record.
TEST_F(TableTest, APostFindsItsRecordAgainWhereAnotherProgramMovedOrSavedIt)
{
    const engine::DiskLook look;
    ASSERT_TRUE(table.locate("NCHTO", "Болт М6 длинный", LocateMode::WholeValue));  // record 0
    table.edit();
    table.setField("NKOL", 50.0);
    ASSERT_EQ(runWriter({"reverse", path}), 0);  // now the last record
    table.post();
    ASSERT_TRUE(table.locate("NCHTO", "  Шайба", LocateMode::WholeValue));  // record 0 now
    ASSERT_EQ(runWriter({"reverse", path}), 0);
    table.edit();
    table.setField("NKOL", 30.0);
    table.post();
    // Saved in place by another program after our last look: the locate within the look
    // misses it, the insert's post finds it under the lock, and no second record is made.
    ASSERT_EQ(runWriter({"rename", path, "Гайка", "Винт"}), 0);
    EXPECT_FALSE(table.locate("NCHTO", "Винт", LocateMode::WholeValue));
    table.insert();
    table.setField("NCHTO", std::string("Винт"));
    table.setField("NKOL", 60.0);
    table.post();
    const auto rows = testsupport::readTable(path);
    ASSERT_EQ(rows.size(), 5u);
    const std::vector<std::pair<std::string, double>> expected = {
        {"Болт М6 длинный", 50}, {"Болт М6", 2}, {"Винт", 60}, {"Болт М6", 4}, {"  Шайба", 30}};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i][2], Value(expected[i].first)) << i;
        EXPECT_EQ(rows[i][5], Value(expected[i].second)) << i;
    }
}

// A batch holds the lock from its first locate or post to flush(): another program's append
// waits for it, and comes after every record of the batch; the count is in the header then.
TEST_F(TableTest, ABatchKeepsOtherWritersOutUntilItsFlush)
{
    engine::Table::Batch batch{table};
    ASSERT_FALSE(table.locate("NCHTO", "Винт", LocateMode::WholeValue));
    const pid_t other = testsupport::startProgram(writer({"append", path, "Чужое", "9"}));
    ASSERT_GT(other, 0);
    for (double n : {10.0, 11.0}) {
        table.insert();
        table.setField("NCHTO", std::string("Винт ") + std::to_string(int(n)));
        table.setField("NKOL", n);
        table.post();
    }
    {
        // A select of this program over the same table, in the middle of the batch, leaves
        // the batch's lock as it is.
        engine::Query query;
        query.addSql("Select * from '" + path + "'");
        query.open();
        EXPECT_EQ(query.recordCount(), 7u);
        query.close();
    }
    usleep(100000);
    int status = 0;
    EXPECT_EQ(waitpid(other, &status, WNOHANG), 0);  // still waiting for the lock
    EXPECT_EQ(headerRecordCount(path), 5u);  // counted at the flush
    batch.flush();
    EXPECT_EQ(testsupport::waitProgram(other), 0);
    const auto rows = testsupport::readTable(path);
    ASSERT_EQ(rows.size(), 8u);
    EXPECT_EQ(rows[5][5], Value(10.0));
    EXPECT_EQ(rows[6][5], Value(11.0));
    EXPECT_EQ(rows[7][2], Value(std::string("Чужое")));
}

// A batch's appends go to the file together, at its flush or before any other write of it;
// until then the table, its index and a statement on the same file read them as posted.
TEST_F(TableTest, ABatchsAppendsAreReadAsPostedBeforeTheyAreWrittenTogether)
{
    const std::string before = rawdbf::read(path);
    {
        engine::Table::Batch batch{table};
        for (double n : {10.0, 11.0, 12.0}) {
            ASSERT_FALSE(table.locate("NCHTO", "Винт " + std::to_string(int(n)), LocateMode::WholeValue));
            table.insert();
            table.setField("NCHTO", "Винт " + std::to_string(int(n)));
            table.setField("NKOL", n);
            table.post();
        }
        EXPECT_EQ(rawdbf::read(path), before);  // all three still to be written
        // One of them edited while in memory, found again by its key.
        ASSERT_TRUE(table.locate("NCHTO", "Винт 11", LocateMode::WholeValue));
        EXPECT_EQ(table.field("NKOL"), Value(11.0));
        table.edit();
        table.setField("NKOL", 21.0);
        table.post();
        // A statement on the file in the batch sees them there.
        engine::Query query;
        query.setBaseDirectory(dir.path());
        query.addSql("SELECT NKOL FROM 'Prin.dbf' WHERE NCHTO LIKE '%Винт%'");
        query.open();
        ASSERT_EQ(query.recordCount(), 3u);
        EXPECT_EQ(query.valueAt(1, 0), Value(21.0));
        query.close();
        EXPECT_EQ(headerRecordCount(path), 5u);  // counted at the flush
        // An edit of a record on disk waits with the appends, read as posted.
        const std::string written = rawdbf::read(path);
        EXPECT_EQ(written.size(), before.size() + 3 * (1 + 2 + 2 + 50 + 8 + 10 + 10));
        table.insert();
        table.setField("NCHTO", std::string("Винт 13"));
        table.post();
        ASSERT_TRUE(table.locate("NCHTO", "Гайка", LocateMode::WholeValue));
        table.edit();
        table.setField("NKOL", 33.0);
        table.post();
        EXPECT_EQ(rawdbf::read(path), written);
        ASSERT_TRUE(table.locate("NCHTO", "Гайка", LocateMode::WholeValue));
        EXPECT_EQ(table.field("NKOL"), Value(33.0));
    }
    const std::string after = rawdbf::read(path);
    EXPECT_EQ(after.back(), '\x1A');
    const auto rows = testsupport::readTable(path);
    ASSERT_EQ(rows.size(), 9u);
    EXPECT_EQ(rows[2][5], Value(33.0));
    const std::vector<std::pair<std::string, double>> appended = {
        {"Винт 10", 10}, {"Винт 11", 21}, {"Винт 12", 12}};
    for (std::size_t i = 0; i < appended.size(); ++i) {
        EXPECT_EQ(rows[5 + i][2], Value(appended[i].first)) << i;
        EXPECT_EQ(rows[5 + i][5], Value(appended[i].second)) << i;
    }
    EXPECT_EQ(rows[8][2], Value(std::string("Винт 13")));
    EXPECT_TRUE(engine::isNull(rows[8][5]));
}

TEST_F(TableTest, WritesGoToTheFileAtOnceInPlace)
{
    const std::size_t headerLength = 32 + 6 * 32 + 1;
    const std::size_t recordLength = 1 + 2 + 2 + 50 + 8 + 10 + 10;
    const std::string before = rawdbf::read(path);
    ASSERT_EQ(before.size(), headerLength + 5 * recordLength + 1);

    ASSERT_TRUE(table.locate("NCHTO", "Гайка", LocateMode::Prefix));
    table.edit();
    table.setField("NKOL", 30.0);
    table.setField("DOST", engine::Date{2026, 12, 31});
    EXPECT_EQ(rawdbf::read(path), before);  // nothing before post
    table.post();
    const std::string edited = rawdbf::read(path);
    ASSERT_EQ(edited.size(), before.size());
    const std::size_t third = headerLength + 2 * recordLength;
    EXPECT_EQ(edited.substr(0, 1), before.substr(0, 1));
    EXPECT_EQ(edited.substr(4, third - 4), before.substr(4, third - 4));
    EXPECT_EQ(edited.substr(third + 1 + 2 + 2 + 50, 8), "20261231");
    EXPECT_EQ(edited.substr(third + recordLength - 10, 10), "        30");
    EXPECT_EQ(edited.substr(third + recordLength), before.substr(third + recordLength));

    table.insert();
    table.setField("NCHTO", std::string("Новый"));
    table.post();
    const std::string appended = rawdbf::read(path);
    ASSERT_EQ(appended.size(), headerLength + 6 * recordLength + 1);
    EXPECT_EQ(appended[4], 6);
    EXPECT_EQ(appended.back(), '\x1A');
    EXPECT_EQ(appended[headerLength + 5 * recordLength], ' ');  // not deleted
    EXPECT_EQ(table.field("NCHTO"), Value(std::string("Новый")));
    EXPECT_TRUE(engine::isNull(table.field("NKOL")));
}

TEST_F(TableTest, CursorRulesAndTheirErrors)
{
    EXPECT_NO_THROW(table.setTableName(path));  // the same name while open
    EXPECT_THROW(table.setTableName(dir.file("OSGP.DBF")), engine::Error);
    EXPECT_EQ(table.tableName(), path);
    EXPECT_EQ(table.field("NKOL"), Value(1.0));  // opened on the first record
    EXPECT_THROW(table.setField("NKOL", 1.0), engine::Error);  // not editing
    EXPECT_THROW(table.post(), engine::Error);
    EXPECT_THROW(table.field("NOPE"), engine::Error);

    table.edit();
    table.setField("NKOL", 99.0);
    EXPECT_EQ(table.field("NKOL"), Value(99.0));  // the pending copy
    table.cancel();
    EXPECT_EQ(table.field("NKOL"), Value(1.0));

    table.insert();
    table.setField("NKOL", 5.0);
    table.close();  // cancels
    table.open();
    EXPECT_EQ(testsupport::readTable(path).size(), 5u);

    table.close();
    table.close();
    EXPECT_FALSE(table.active());
    EXPECT_THROW(table.edit(), engine::Error);
    table.setTableName(dir.file("OSGP.DBF"));
    EXPECT_THROW(table.open(), engine::Error);
}

TEST(TableConcurrency, TwoProgramsAppendingLoseNothing)
{
    TempDir dir;
    testsupport::writeTable(dir.path(), "Prin.dbf", kReceipts, {});
    const std::string path = dir.file("Prin.dbf");
    constexpr int kEach = 300;
    std::vector<pid_t> writers;
    for (const char *who : {"A", "B", "C"})
        writers.push_back(testsupport::startProgram(writer({"append-many", path, who, std::to_string(kEach)})));
    for (pid_t pid : writers)
        EXPECT_EQ(testsupport::waitProgram(pid), 0);
    const auto rows = testsupport::readTable(path);
    ASSERT_EQ(rows.size(), 3u * kEach);
    std::set<std::string> names;
    for (const auto &row : rows)
        names.insert(std::get<std::string>(row[2]));
    EXPECT_EQ(names.size(), 3u * kEach);
    const std::string bytes = rawdbf::read(path);
    EXPECT_EQ(bytes.back(), '\x1A');
}

TEST(TableConcurrency, TwoProgramsSavingTheSameKeysMakeOneRecordEach)
{
    TempDir dir;
    testsupport::writeTable(dir.path(), "Prin.dbf", kReceipts, {});
    const std::string path = dir.file("Prin.dbf");
    constexpr int kKeys = 200;
    int start[2];  // both writers set off when the test closes it
    ASSERT_EQ(pipe2(start, O_CLOEXEC), 0);
    std::vector<pid_t> writers;
    for (int child = 0; child < 2; ++child)
        writers.push_back(testsupport::startProgram(
            writer({"save-keys", path, std::to_string(kKeys), std::to_string(child)}), start[0]));
    close(start[0]);
    close(start[1]);
    for (pid_t pid : writers)
        EXPECT_EQ(testsupport::waitProgram(pid), 0);
    const auto rows = testsupport::readTable(path);
    std::set<std::string> names;
    for (const auto &row : rows)
        names.insert(std::get<std::string>(row[2]));
    EXPECT_EQ(names.size(), std::size_t(kKeys));
    EXPECT_EQ(rows.size(), std::size_t(kKeys));
}

TEST(TableConcurrency, AKilledWriterLeavesEveryPostedRecordReadable)
{
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        TempDir dir;
        testsupport::writeTable(dir.path(), "Prin.dbf", kReceipts, {});
        const std::string path = dir.file("Prin.dbf");
        int report[2];  // the writer tells the number of each record it posted
        ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);
        const pid_t pid = testsupport::startProgram(writer({"append-forever", path}), -1, report[1]);
        ASSERT_GT(pid, 0);
        close(report[1]);
        int posted = -1, last = -1;
        while (posted < 200 + round * 300 && read(report[0], &last, sizeof last) == sizeof last)
            posted = last;
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        while (read(report[0], &last, sizeof last) == sizeof last)
            posted = last;
        close(report[0]);
        const auto rows = testsupport::readTable(path);
        ASSERT_GE(int(rows.size()), posted + 1);
        for (std::size_t i = 0; i < rows.size(); ++i)
            ASSERT_EQ(rows[i][2], Value("Запись " + std::to_string(i)));
        // The table takes further records after the cut.
        engine::Table table;
        table.setTableName(path);
        table.open();
        table.insert();
        table.setField("NCHTO", std::string("После"));
        table.post();
        table.close();
        const auto after = testsupport::readTable(path);
        ASSERT_EQ(after.size(), rows.size() + 1);
        EXPECT_EQ(after.back()[2], Value(std::string("После")));
    }
}

}  // namespace

namespace {

// Another program appends a receipt for `designation` to the file.
int appendFromAnotherProgram(const std::string &path, const char *designation, int nkol)
{
    return runWriter({"append", path, designation, std::to_string(nkol)});
}

}  // namespace

// A look-up by the stored bytes of another table of the same codepage finds what the look-up
// by their text finds, wherever the bytes read back as themselves; and they do not where a
// byte stands for no character (CP1251 0x98) or the UTF-8 is malformed, whose text is U+FFFD.
TEST(TableStoredLocate, StoredBytesFindWhatTheirTextFindsWhereTheyReadBack)
{
    struct Case {
        engine::Codepage codepage;
        std::uint8_t languageByte;
        std::vector<std::pair<std::string, bool>> keys;  // stored bytes, whether they read back
    };
    const Case cases[] = {
        {engine::Codepage::Cp866, 0x65,
         {{"Bolt M6", true}, {"\x81\xAE\xAB\xE2 \x8C" "6", true}, {"\xFF\xB0\x01", true}, {"", true}}},
        {engine::Codepage::Cp1251, 0xC9,
         {{"\xC1\xEE\xEB\xF2", true}, {"A\x98" "B", false}, {"A?B", true}, {"\x98", false}}},
        {engine::Codepage::Utf8, 0x00,
         {{"Болт М6", true}, {"A\xFF\xFE" "B", false}, {"A\xEF\xBF\xBD\xEF\xBF\xBD" "B", true},
          {"\xD0", false}, {"\xEF\xBF\xBD", true}}},
    };
    const std::vector<rawdbf::Field> fields = {{"NCHTO", 'C', 20}, {"NKOL", 'N', 5}};
    for (const Case &c : cases) {
        SCOPED_TRACE(engine::codepageName(c.codepage));
        TempDir dir;
        std::string bytes = rawdbf::header(fields, std::uint32_t(c.keys.size()), c.languageByte);
        for (std::size_t i = 0; i < c.keys.size(); ++i)
            bytes += rawdbf::record(fields, {c.keys[i].first, std::to_string(i + 1)});
        rawdbf::write(dir.file("T.DBF"), bytes + "\x1A");
        if (c.codepage == engine::Codepage::Utf8)
            rawdbf::write(dir.file("T.cpg"), "UTF-8");
        engine::Table byText, byBytes;
        for (engine::Table *t : {&byText, &byBytes}) {
            t->setTableName(dir.file("T.DBF"));
            t->open();
        }
        auto found = [](engine::Table &t, bool hit) { return hit ? std::get<double>(t.field("NKOL")) : -1.0; };
        for (const auto &[key, readsBack] : c.keys) {
            SCOPED_TRACE(key);
            EXPECT_EQ(engine::decodesBack(key, c.codepage), readsBack);
            EXPECT_EQ(found(byBytes, byBytes.locateStored("NCHTO", key + "\0 \0"s)),
                      found(byBytes, byBytes.locateStored("NCHTO", key)));
            if (!readsBack)
                continue;
            const std::string text = engine::decodeText(key, c.codepage);
            EXPECT_EQ(found(byBytes, byBytes.locateStored("NCHTO", key)),
                      found(byText, byText.locate("NCHTO", text, LocateMode::WholeValue)));
        }
        EXPECT_FALSE(byBytes.locateStored("NCHTO", "nothing"));
    }
}

// Within one disk look (a handler) the file is looked at once; a renewed look (after a nested
// loop) and every locate outside a look see what another program wrote meanwhile, and a write
// always does.
TEST_F(TableTest, AFileIsLookedAtOncePerLookAndAfreshAfterIt)
{
    {
        const engine::DiskLook look;
        EXPECT_EQ(nkolAfterLocate("Гайка", LocateMode::WholeValue), 3);
        ASSERT_EQ(appendFromAnotherProgram(path, "Винт", 7), 0);
        EXPECT_EQ(nkolAfterLocate("Винт", LocateMode::WholeValue), -1);  // not looked again
        engine::DiskLook::renew();
        EXPECT_EQ(nkolAfterLocate("Винт", LocateMode::WholeValue), 7);
        ASSERT_EQ(appendFromAnotherProgram(path, "Шуруп", 8), 0);
        // Our own append looks: it lands after theirs.
        table.insert();
        table.setField("NCHTO", std::string("Винт"));
        table.setField("NKOL", 9.0);
        table.post();
    }
    EXPECT_EQ(nkolAfterLocate("Шуруп", LocateMode::WholeValue), 8);
    ASSERT_EQ(appendFromAnotherProgram(path, "Ось", 10), 0);
    EXPECT_EQ(nkolAfterLocate("Ось", LocateMode::WholeValue), 10);  // no look open: every locate
    const auto rows = testsupport::readTable(path);
    ASSERT_EQ(rows.size(), 9u);
    EXPECT_EQ(rows[7][5], Value(9.0));
}

// A text field set from another table's text field by its stored bytes writes what setting
// its value cut by heldText() writes; where that cannot be told from the bytes, nothing is set.
TEST(TableHeldBytes, StoredBytesWriteWhatTheHeldValueWrites)
{
    TempDir dir;
    const std::vector<std::string> texts = {"Болт М8", "Гайка шестигранная", "Ключ     гаечный",
                                            "  Шайба", "Винт М6 ", "", "Гайка шестерня"};
    std::vector<testsupport::Row> rows;
    for (const std::string &text : texts)
        rows.push_back({text});
    for (const engine::Codepage codepage : {engine::Codepage::Cp866, engine::Codepage::Cp1251,
                                            engine::Codepage::Utf8}) {
        SCOPED_TRACE(engine::codepageName(codepage));
        testsupport::writeTable(dir.path(), "SRC.DBF", "T CHARACTER(40) ", rows, codepage);
        testsupport::writeTable(dir.path(), "DST.DBF", "T CHARACTER(9), N DECIMAL(3) ", {},
                                codepage);
        engine::Table from, to;
        from.setTableName(dir.file("SRC.DBF"));
        from.open();
        to.setTableName(dir.file("DST.DBF"));
        to.open();
        for (const std::string &text : texts) {
            SCOPED_TRACE(text);
            ASSERT_TRUE(from.locate("T", text, LocateMode::WholeValue));
            // The locate by the bytes finds what the locate by the held text finds.
            const std::string held = engine::heldText(std::get<std::string>(from.field("T")),
                                                      to.fieldInfo("T"), codepage);
            const std::optional<bool> byBytes = to.locateHeld("T", from, "T");
            EXPECT_EQ(byBytes.has_value(), codepage != engine::Codepage::Utf8);
            const Value foundByBytes = byBytes && *byBytes ? to.field("T") : Value();
            const bool byText = to.locate("T", held, LocateMode::WholeValue);
            if (byBytes) {
                EXPECT_EQ(*byBytes, byText);
                EXPECT_EQ(foundByBytes, byText ? to.field("T") : Value());
            }
            EXPECT_EQ(byText, text == "Гайка шестерня");
            to.insert();
            const bool set = to.setHeldBytes("T", from, "T");
            EXPECT_EQ(set, codepage != engine::Codepage::Utf8);
            if (!set)
                to.setField("T", engine::heldText(std::get<std::string>(from.field("T")),
                                                  to.fieldInfo("T"), codepage));
            to.post();
            to.insert();
            to.setField("T", engine::heldText(std::get<std::string>(from.field("T")),
                                              to.fieldInfo("T"), codepage));
            to.post();
        }
        to.close();
        from.close();
        const std::string raw = rawdbf::read(dir.file("DST.DBF"));
        const std::size_t recordLength = 1 + 9 + 3;
        const std::size_t header = raw.size() - 1 - 2 * texts.size() * recordLength;
        for (std::size_t i = 0; i < texts.size(); ++i)
            EXPECT_EQ(raw.substr(header + 2 * i * recordLength, recordLength),
                      raw.substr(header + (2 * i + 1) * recordLength, recordLength)) << i;
        std::filesystem::remove(dir.file("SRC.DBF"));
        std::filesystem::remove(dir.file("DST.DBF"));
    }
}

// A codepage the two tables do not share is left to the value.
TEST(TableHeldBytes, AnotherCodepageSetsNothing)
{
    TempDir dir;
    testsupport::writeTable(dir.path(), "SRC.DBF", "T CHARACTER(10) ", {{std::string("Болт")}},
                            engine::Codepage::Cp866);
    testsupport::writeTable(dir.path(), "DST.DBF", "T CHARACTER(10) ", {},
                            engine::Codepage::Cp1251);
    engine::Table from, to;
    from.setTableName(dir.file("SRC.DBF"));
    from.open();
    to.setTableName(dir.file("DST.DBF"));
    to.open();
    to.insert();
    EXPECT_FALSE(to.setHeldBytes("T", from, "T"));
    EXPECT_TRUE(engine::isNull(to.field("T")) || to.field("T") == Value(std::string()));
    to.cancel();
    EXPECT_THROW(to.setHeldBytes("T", from, "T"), engine::Error);  // not editing
}

// A number field set from another table's number field by its stored bytes writes what setting
// its value writes; bytes in any other form than the engine's own are left to the value.
TEST(TableStoredNumber, StoredDigitsWriteWhatTheValueWrites)
{
    TempDir dir;
    struct Case {
        const char *stored;
        bool byBytes;
    };
    const std::vector<Case> cases = {
        {"12.50", true},  {"0.05", true},   {"-3.25", true},  {"987654321.00", true},
        {"-0.00", false}, {"012.50", false}, {"12.5", false}, {"+1.00", false},
        {"1e3", false},   {"", false},      {"12.500", false}, {"12345678901234.56", false},
        {"1234567890123.45", true},
        {"   7.00", true}, {"-.50", false},
    };
    const std::vector<rawdbf::Field> fields = {{"K", 'C', 4}, {"V", 'N', 20, 2}};
    std::vector<std::vector<std::string>> records;
    for (std::size_t i = 0; i < cases.size(); ++i)
        records.push_back({std::to_string(i), cases[i].stored});
    rawdbf::write(dir.file("SRC.DBF"), rawdbf::table(fields, records));
    testsupport::writeTable(dir.path(), "DST.DBF", "V DECIMAL(18,2), W DECIMAL(18,3) ", {});
    engine::Table from, to;
    from.setTableName(dir.file("SRC.DBF"));
    from.open();
    to.setTableName(dir.file("DST.DBF"));
    to.open();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].stored);
        ASSERT_TRUE(from.locate("K", std::to_string(i), LocateMode::WholeValue));
        to.insert();
        EXPECT_EQ(to.setStoredNumber("V", from, "V"), cases[i].byBytes);
        EXPECT_FALSE(to.setStoredNumber("W", from, "V"));  // other decimals
        to.setField("W", from.field("V"));
        if (!cases[i].byBytes)  // else V keeps the bytes the file gets, checked below
            to.setField("V", from.field("V"));
        to.post();
    }
    to.close();
    // Every stored V is the value's own bytes: the same as W written from the value, but for
    // the one decimal more W has.
    const std::string raw = rawdbf::read(dir.file("DST.DBF"));
    const std::size_t recordLength = 1 + 18 + 18;
    const std::size_t header = raw.size() - 1 - cases.size() * recordLength;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string record = raw.substr(header + i * recordLength, recordLength);
        std::string w = record.substr(19, 18);
        if (w.find_first_not_of(' ') != std::string::npos)
            w = ' ' + w.substr(0, 17);
        EXPECT_EQ(record.substr(1, 18), w) << cases[i].stored;
    }
}
