#include <fcntl.h>
#include <gtest/gtest.h>
#include <random>
#include <unistd.h>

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
