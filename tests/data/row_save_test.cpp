/*
 * Saves rows through data::saveRowOnce into a one-row table and checks what reaches the file. The
 * fixture writes Prin.dbf, opens it and keeps a batch over the table for the whole test; save()
 * passes two callbacks, one telling whether the row is already stored, the other setting its
 * fields. The tests then read the header straight from disk, or close the table and read all the
 * rows back.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "data/row_save.h"
#include "engine/error.h"
#include "engine/table.h"
#include "tests/support/error_of.h"
#include "tests/support/tables.h"

using engine::Value;
using testsupport::Row;
using testsupport::TempDir;

namespace {

const std::string kBolt = "Болт М12";
const std::string kNut = "Гайка М12";

// The record count the file's header gives, as another program reading it now would take it.
std::uint32_t headerCount(const std::string &path)
{
    // The buffer starts as zeros, so a missing file gives the count 0. The count is little-endian
    // in bytes 4 to 7: 02 00 00 00 gives 2.
    std::ifstream file(path, std::ios::binary);
    unsigned char header[8] = {};
    file.read(reinterpret_cast<char *>(header), sizeof header);
    return std::uint32_t(header[4]) | std::uint32_t(header[5]) << 8 | std::uint32_t(header[6]) << 16
           | std::uint32_t(header[7]) << 24;
}

class RowSaveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::writeTable(dir.path(), "Prin.dbf", "NCHTO CHARACTER(50), NKOL DECIMAL(10)",
                                {{Value(kBolt), Value(5.0)}});
        table.setTableName(path);
        table.open();
    }
    data::RowSave save(const std::string &designation, bool stored, double quantity,
                       bool *looked = nullptr)
    {
        return data::saveRowOnce(
            table, batch, data::RowKey("NCHTO", QString::fromStdString(designation)),
            [&] {
                if (looked)
                    *looked = true;
                return stored;
            },
            [&] {
                table.setField("NCHTO", Value(designation));
                table.setField("NKOL", Value(quantity));
            });
    }

    // Order matters: path is built from dir, and batch from table. Destruction runs backwards, so
    // the batch ends while its table still exists.
    TempDir dir;
    const std::string path = dir.file("Prin.dbf");
    engine::Table table;
    engine::Table::Batch batch{table};
};

TEST_F(RowSaveTest, RowAlreadyStoredWritesNothingWithTheRowsBeforeItInTheFile)
{
    bool looked = false;
    EXPECT_EQ(save(kNut, true, 3.0, &looked), data::RowSave::Written);
    EXPECT_FALSE(looked) << "a new key has no record to look at";
    EXPECT_EQ(save(kBolt, false, 6.0), data::RowSave::Written);

    looked = false;
    // The quantity 9.0 must not reach the file: the final read finds 6.0 from the save before.
    EXPECT_EQ(save(kBolt, true, 9.0, &looked), data::RowSave::AlreadyStored);
    EXPECT_TRUE(looked);
    // What the caller then says comes with the new record counted in the file.
    EXPECT_EQ(headerCount(path), 2u);

    table.close();
    EXPECT_EQ(testsupport::readTable(path),
              (std::vector<Row>{{Value(kBolt), Value(6.0)}, {Value(kNut), Value(3.0)}}));
}

TEST_F(RowSaveTest, RowWhoseFieldsCannotBeSetLeavesNothingBegun)
{
    for (const std::string &designation : {kBolt, std::string("Шайба 12")}) {
        SCOPED_TRACE(designation);  // an edit, then an insert
        const std::string error = testsupport::errorOf([&] {
            data::saveRowOnce(
                table, batch, data::RowKey("NCHTO", QString::fromStdString(designation)),
                [] { return false; },
                [&] {
                    // The first call succeeds and leaves the record half changed; the text in the
                    // next one raises the error. A leaked edit would show 7.0 instead of 5.0 at
                    // the end.
                    table.setField("NKOL", Value(7.0));
                    table.setField("NKOL", Value(std::string("семь")));
                });
        });
        EXPECT_NE(error, "(no error)");
        EXPECT_FALSE(table.editing());
    }
    // The next row goes on as if the failed one had not been tried.
    EXPECT_EQ(save(kNut, false, 3.0), data::RowSave::Written);

    table.close();
    EXPECT_EQ(testsupport::readTable(path),
              (std::vector<Row>{{Value(kBolt), Value(5.0)}, {Value(kNut), Value(3.0)}}));
}

}  // namespace
