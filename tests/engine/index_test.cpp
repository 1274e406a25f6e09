#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <unistd.h>

#include "engine/codepage.h"
#include "engine/error.h"
#include "engine/query.h"
#include "engine/table.h"
#include "tests/engine/raw_dbf.h"
#include "tests/support/tables.h"

using engine::Value;
using testsupport::TempDir;

namespace {

// Record numbers (by their N field) of an equality select, which the index answers.
std::vector<double> selectEqual(const std::string &directory, const std::string &key)
{
    engine::Query query;
    query.setBaseDirectory(directory);
    query.addSql("SELECT N FROM 'T.DBF' WHERE K = :K");
    query.setParam("K", key);
    query.open();
    std::vector<double> found;
    for (; !query.eof(); query.next())
        found.push_back(std::get<double>(query.field("N")));
    return found;
}

// The same answer from every record in record order.
std::vector<double> scanEqual(const std::string &path, const std::string &key)
{
    std::string trimmed = key;
    while (!trimmed.empty() && trimmed.back() == ' ')
        trimmed.pop_back();
    std::vector<double> found;
    for (const auto &row : testsupport::readTable(path))
        if (std::get<std::string>(row[0]) == trimmed)
            found.push_back(std::get<double>(row[1]));
    return found;
}

TEST(KeyIndex, AnswersAsAScanInRecordOrderThroughGrowthAndEdits)
{
    TempDir dir;
    const std::string path = dir.file("T.DBF");
    // Raw records: keys with duplicates, leading blanks and deleted records among them.
    const std::vector<rawdbf::Field> fields = {{"K", 'C', 6}, {"N", 'N', 6}};
    std::mt19937 random(7);
    const std::vector<std::string> keys = {"a", " a", "b", "ab", "", "ж", "Ж", "a b"};
    std::string bytes = rawdbf::header(fields, 3000);
    for (int n = 0; n < 3000; ++n) {
        const std::string key = keys[random() % keys.size()];
        bytes += rawdbf::record(fields, {*engine::encodeText(key, engine::Codepage::Cp866),
                                         std::to_string(n)}, random() % 10 == 0);
    }
    rawdbf::write(path, bytes + '\x1A');

    engine::Table table;
    table.setTableName(path);
    table.open();
    auto check = [&](const char *when) {
        SCOPED_TRACE(when);
        for (const std::string &key : keys) {
            SCOPED_TRACE("«" + key + "»");
            const auto expected = scanEqual(path, key);
            EXPECT_EQ(selectEqual(dir.path(), key), expected);
            EXPECT_EQ(selectEqual(dir.path(), key + "  "), expected);
            const bool found = table.locate("K", key, engine::LocateMode::WholeValue);
            ASSERT_EQ(found, !expected.empty());
            if (found) {
                EXPECT_EQ(table.field("N"), Value(expected.front()));
            }
        }
    };
    check("as written");
    // Enough appends to grow the index's table several times.
    for (int n = 3000; n < 9000; ++n) {
        table.insert();
        table.setField("K", keys[random() % keys.size()]);
        table.setField("N", double(n));
        table.post();
    }
    check("after appends");
    for (int i = 0; i < 200; ++i) {
        if (!table.locate("K", keys[random() % keys.size()], engine::LocateMode::WholeValue))
            continue;
        table.edit();
        table.setField("K", keys[random() % keys.size()]);
        table.post();
    }
    check("after edits");
}

// A file large enough that its index is built in pieces (hashes in chunks of records, the
// table in regions): every key still finds its first record and the chain after it.
TEST(KeyIndex, ALargeFileAnswersAsAScanInRecordOrder)
{
    TempDir dir;
    const std::string path = dir.file("T.DBF");
    const std::vector<rawdbf::Field> fields = {{"K", 'C', 10}, {"N", 'N', 6}};
    constexpr int kRecords = 150000;
    std::mt19937 random(11);
    std::string bytes = rawdbf::header(fields, kRecords);
    for (int n = 0; n < kRecords; ++n)
        bytes += rawdbf::record(fields, {"k" + std::to_string(random() % 60000), std::to_string(n)},
                                random() % 10 == 0);
    rawdbf::write(path, bytes + '\x1A');
    std::map<std::string, std::vector<double>> expected;
    for (const auto &row : testsupport::readTable(path))
        expected[std::get<std::string>(row[0])].push_back(std::get<double>(row[1]));

    engine::Table table;
    table.setTableName(path);
    table.open();
    int checked = 0;
    for (const auto &[key, records] : expected) {
        ASSERT_TRUE(table.locate("K", key, engine::LocateMode::WholeValue)) << key;
        EXPECT_EQ(table.field("N"), Value(records.front())) << key;
        if (checked++ % 97 == 0) {
            EXPECT_EQ(selectEqual(dir.path(), key), records) << key;
        }
    }
    for (const std::string key : {"k60000", "k", "k-1", "1"})
        EXPECT_EQ(table.locate("K", key, engine::LocateMode::WholeValue), expected.count(key) > 0) << key;
}

// The look-up by what a narrower field holds of the field: only records the width cuts are
// found, the first of them in record order, and it follows appends and edits of the table.
TEST(KeyIndex, HeldLookUpFindsTheFirstRecordTheWidthCuts)
{
    TempDir dir;
    testsupport::writeTable(dir.path(), "T.DBF", "K CHARACTER(20), N DECIMAL(6)",
                            {{std::string("Шайба длинная А"), 0.0},
                             {std::string("Шайба длинная Б"), 1.0},
                             {std::string("Шайба дл"), 2.0},
                             {std::string("Болт М6 длинный"), 3.0},
                             {std::string("Болт"), 4.0}});
    engine::Table table;
    table.setTableName(dir.file("T.DBF"));
    table.open();
    auto heldFirst = [&](const std::string &text) {
        const std::string key = *engine::encodeText(text, engine::Codepage::Cp866);
        const engine::Table::StoredLookup held = table.storedLookup("K").held(8);
        return held.first(key, engine::Table::StoredLookup::hash(key));
    };
    constexpr std::uint32_t kNone = engine::Table::StoredLookup::kNone;
    EXPECT_EQ(heldFirst("Шайба дл"), 0u);
    EXPECT_EQ(heldFirst("Болт М6"), 3u);  // "Болт М6 " with its blank dropped
    EXPECT_EQ(heldFirst("Болт"), kNone);   // held whole, not cut
    EXPECT_EQ(heldFirst("Шайба"), kNone);

    table.insert();
    table.setField("K", std::string("Гайка М8 с буртом"));
    table.setField("N", 5.0);
    table.post();
    EXPECT_EQ(heldFirst("Гайка М8"), 5u);
    ASSERT_TRUE(table.locate("K", "Шайба длинная А", engine::LocateMode::WholeValue));
    table.edit();
    table.setField("K", std::string("Шпилька"));
    table.post();
    EXPECT_EQ(heldFirst("Шайба дл"), 1u);
    EXPECT_EQ(heldFirst("Шпилька"), kNone);
}

TEST(KeyIndex, AFileCutShortUnderAnOpenResultReadsAsBlankNotACrash)
{
    TempDir dir;
    std::vector<testsupport::Row> rows;
    for (int n = 0; n < 4000; ++n)
        rows.push_back({std::string("Запись ") + std::to_string(n), double(n)});
    testsupport::writeTable(dir.path(), "T.DBF", "K CHARACTER(40), N DECIMAL(6)", rows);
    engine::Query query;
    query.setBaseDirectory(dir.path());
    query.addSql("SELECT * FROM 'T.DBF'");
    query.open();
    ASSERT_EQ(query.recordCount(), 4000u);
    EXPECT_EQ(query.valueAt(3999, 1), Value(3999.0));

    // Another program cuts the file to its first records.
    const int fd = ::open(dir.file("T.DBF").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 32 + 2 * 32 + 1 + 10 * 48), 0);
    ::close(fd);
    EXPECT_EQ(query.valueAt(3999, 0), Value(std::string()));
    EXPECT_TRUE(engine::isNull(query.valueAt(3999, 1)));
    EXPECT_EQ(query.valueAt(5, 1), Value(5.0));

    // The next select reads the file as it is now.
    query.close();
    query.open();
    EXPECT_EQ(query.recordCount(), 10u);
}

}  // namespace
