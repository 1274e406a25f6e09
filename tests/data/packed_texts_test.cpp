#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "data/packed_texts.h"

namespace {

struct Runs {
    std::vector<data::PackedTexts::Run> runs;
    std::vector<std::uint32_t> givenRows;
    std::vector<std::string> givenTexts;
};

// Runs of the rows `expected`, cut after the numbers of rows of `runRows`, the rows `given`
// (ascending) left to be given afterwards, their runs holding `ownOfGiven` for them.
Runs runsOf(const std::vector<std::string> &expected, const std::vector<std::size_t> &runRows,
            const std::vector<std::size_t> &given = {}, const std::string &ownOfGiven = "")
{
    Runs made;
    std::size_t row = 0, next = 0;
    for (const std::size_t rows : runRows) {
        data::PackedTexts::Run &run = made.runs.emplace_back(rows, 4.0);
        for (std::size_t end = row + rows; row < end; ++row) {
            if (next < given.size() && given[next] == row) {
                made.givenRows.push_back(std::uint32_t(row));
                made.givenTexts.push_back(expected[row]);
                ++next;
                run.append(ownOfGiven);
            } else {
                run.append(expected[row]);
            }
        }
    }
    return made;
}

// Rows whose texts were made in runs, with some given afterwards, come out as one column in
// their order: runs of any number of rows, empty runs, rows given at a run's first and last
// row, at the column's ends and in place of texts of their own, rows too long for a one-byte
// or a two-byte length, a run that meets a row not of the packed characters after packed
// ones. The column is packed where a run's rows are.
TEST(PackedTexts, RowsMadeInRunsAreOneColumnInRowOrder)
{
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
        bool packed;
        std::string ownOfGiven = "";  // what a run holds for a row given afterwards
    };
    const std::string cyrillic = "Кронштейн 12";
    const Case cases[] = {
        {"digits", {100, 0, 37, 200, 1}, {}, {}, true},
        {"digits in one run", {300}, {}, {}, true},
        {"digits, some given", {100, 0, 37, 200, 1}, {0, 5, 99, 100, 136, 137, 300, 337}, {}, true},
        {"given in place of texts of their own", {64, 100, 36, 200}, {0, 3, 99, 250}, {}, true, "-1234567,5"},
        {"a run not packable", {64, 128, 64}, {}, {{150, cyrillic}}, true},
        {"a given text not packable", {64, 128, 64}, {10}, {{10, cyrillic}}, true},
        {"a run not packable, some given", {64, 128, 64}, {65, 100, 191}, {{150, cyrillic}, {100, cyrillic}}, true},
        {"one run not packable", {300}, {}, {{299, cyrillic}}, false},
        {"long rows", {70, 130}, {128}, {{5, std::string(300, 'x')}, {128, std::string(70'000, '1')}}, true},
        {"long rows, one run", {200}, {}, {{69, std::string(70'000, 'y')}, {70, std::string(300, 'z')}}, false},
        {"no rows", {0, 0}, {}, {}, false},
        {"no runs", {}, {}, {}, false},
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
        Runs made = runsOf(expected, c.runRows, c.given, c.ownOfGiven);
        const auto column =
            data::PackedTexts::fromRuns(std::move(made.runs), made.givenRows, made.givenTexts);
        ASSERT_EQ(column->size(), qsizetype(count));
        EXPECT_EQ(column->packed(), c.packed);
        EXPECT_FALSE(column->keptEncoded());
        std::size_t wrong = 0;
        for (std::size_t r = 0; r < count; ++r)
            wrong += column->text(qsizetype(r)).toStdString() != expected[r] ||
                     (!c.packed && column->kept(qsizetype(r)) != expected[r]);
        EXPECT_EQ(wrong, 0u);
    }
}

// Columns of the same rows are the same however their runs were cut; one row else is not.
TEST(PackedTexts, ColumnsOfTheSameRowsAreTheSame)
{
    auto column = [](const std::vector<std::size_t> &runRows, std::size_t changed) {
        std::vector<std::string> rows;
        for (std::size_t row = 0; row < 300; ++row)
            rows.push_back(row == changed ? "7" : std::to_string(row % 13));
        Runs made = runsOf(rows, runRows);
        return data::PackedTexts::fromRuns(std::move(made.runs), {}, {});
    };
    const std::size_t none = std::size_t(-1);
    const auto whole = column({300}, none);
    EXPECT_TRUE(whole->sameRows(*column({64, 200, 36}, none)));
    EXPECT_TRUE(whole->sameRows(*column({100, 0, 200}, none)));
    EXPECT_FALSE(whole->sameRows(*column({64, 236}, 299)));
    EXPECT_FALSE(whole->sameRows(*column({300}, 299)));
}

}  // namespace
