#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "data/packed_texts.h"

namespace {

// Rows whose texts were made in runs, with some given afterwards, come out as one column in
// their order: runs that begin at the rows whose place is kept (kept as they are) and runs
// that do not (copied after the run before), empty runs, rows given at a run's first and last
// row, at the column's ends and in place of texts of their own, rows too long for a one-byte
// or a two-byte length.
TEST(PackedTexts, RowsMadeInRunsAreOneColumnInRowOrder)
{
    constexpr std::size_t kGroup = data::PackedTexts::kGroupRows;
    auto digits = [](std::size_t row) {
        if (row % 11 == 3)
            return std::string();
        std::string text = std::to_string(row * 7919 % 100003);
        if (row % 3 == 0)
            text.insert(text.size() / 2 + 1, ",");
        return row % 5 == 0 ? "-" + text : text;
    };
    struct Case {
        const char *name;
        std::vector<std::size_t> runRows;        // rows of each run
        std::vector<std::size_t> given;          // rows given afterwards, ascending
        std::vector<std::pair<std::size_t, std::string>> odd;  // rows not of digits()
        std::string ownOfGiven = "";  // what a run holds for a row given afterwards
    };
    const std::string cyrillic = "Кронштейн 12";
    const Case cases[] = {
        {"runs of whole groups", {kGroup, 2 * kGroup, 0, kGroup, 37}, {}, {{70, cyrillic}}},
        {"runs of whole groups, some given", {kGroup, 2 * kGroup, 0, kGroup, 37},
         {0, 63, 64, 200, 255, 256, 292}, {{64, cyrillic}}},
        {"runs ending inside a group", {100, 0, 37, 200, 1}, {}, {}},
        {"runs ending inside a group, some given", {100, 0, 37, 200, 1}, {0, 5, 99, 100, 136, 137, 300, 337}, {}},
        {"given in place of texts of their own", {kGroup, 100, 36, 200}, {0, 3, 99, 250}, {}, "-1234567,5"},
        {"long rows", {kGroup, 136}, {128}, {{5, std::string(300, 'x')}, {128, std::string(70'000, '1')}}},
        {"a long row kept as made", {kGroup, 136}, {}, {{69, std::string(70'000, 'y')}}},
        {"no rows", {0, 0}, {}, {}},
        {"no runs", {}, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::size_t count = 0;
        for (const std::size_t rows : c.runRows)
            count += rows;
        std::vector<std::string> expected(count);
        for (std::size_t row = 0; row < count; ++row)
            expected[row] = digits(row);
        for (const auto &[row, text] : c.odd)
            expected[row] = text;
        std::vector<std::uint32_t> givenRows;
        std::vector<std::string> givenTexts;
        std::vector<data::PackedTexts::Run> runs;
        std::size_t row = 0, next = 0;
        for (const std::size_t rows : c.runRows) {
            data::PackedTexts::Run &run = runs.emplace_back();
            for (std::size_t end = row + rows; row < end; ++row) {
                if (next < c.given.size() && c.given[next] == row) {
                    givenRows.push_back(std::uint32_t(row));
                    givenTexts.push_back(expected[row]);
                    ++next;
                    run.texts += c.ownOfGiven;
                } else {
                    run.texts += expected[row];
                }
                run.endRow();
            }
        }
        ASSERT_EQ(next, c.given.size());
        const auto column = data::PackedTexts::fromRuns(std::move(runs), givenRows, givenTexts);
        ASSERT_EQ(column->size(), qsizetype(count));
        EXPECT_FALSE(column->packed());
        EXPECT_FALSE(column->keptEncoded());
        std::size_t wrong = 0;
        for (std::size_t r = 0; r < count; ++r)
            wrong += column->text(qsizetype(r)).toStdString() != expected[r] ||
                     column->kept(qsizetype(r)) != expected[r];
        EXPECT_EQ(wrong, 0u);
    }
}

// Columns of the same rows are the same however their runs were cut; one row else is not.
TEST(PackedTexts, ColumnsOfTheSameRowsAreTheSame)
{
    auto column = [](const std::vector<std::size_t> &runRows, std::size_t changed) {
        std::vector<data::PackedTexts::Run> runs;
        std::size_t row = 0;
        for (const std::size_t rows : runRows) {
            data::PackedTexts::Run &run = runs.emplace_back();
            for (std::size_t end = row + rows; row < end; ++row) {
                run.texts += row == changed ? "7" : std::to_string(row % 13);
                run.endRow();
            }
        }
        return data::PackedTexts::fromRuns(std::move(runs), {}, {});
    };
    const std::size_t none = std::size_t(-1);
    const auto whole = column({300}, none);
    EXPECT_TRUE(whole->sameRows(*column({64, 200, 36}, none)));
    EXPECT_TRUE(whole->sameRows(*column({100, 0, 200}, none)));
    EXPECT_FALSE(whole->sameRows(*column({64, 236}, 299)));
    EXPECT_FALSE(whole->sameRows(*column({64, 235}, none)));
}

}  // namespace
