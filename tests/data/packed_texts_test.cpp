#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "data/packed_texts.h"

namespace {

// Rows whose texts were made in runs, with some given afterwards, come out as one column in
// their order: runs of lengths that are no multiple of the place kept every 64 rows, empty
// runs, rows given at a run's first and last row and at the column's ends; a column is packed
// only where every text, given ones too, is of the packed characters; rows too long for a
// one-byte or a two-byte length are whole.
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
    };
    const std::string cyrillic = "Кронштейн 12";
    const Case cases[] = {
        {"digits", {100, 0, 37, 200, 1}, {}, {}, true},
        {"digits, some given", {100, 0, 37, 200, 1}, {0, 5, 99, 100, 136, 137, 300, 337}, {}, true},
        {"one given not packable", {100, 37, 200}, {0, 64, 336}, {{64, "1e+20"}}, false},
        {"one made not packable", {64, 64, 64}, {10}, {{150, cyrillic}}, false},
        {"long rows packed", {70, 130}, {128}, {{5, std::string(300, '7')}, {128, std::string(70'000, '1')}}, true},
        {"long rows plain", {70, 130}, {}, {{5, std::string(300, 'x')}, {69, std::string(70'000, 'y')}}, false},
        {"no rows", {0, 0}, {}, {}, true},
        {"no runs", {}, {}, {}, true},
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
                } else {
                    run.texts += expected[row];
                }
                run.ends.push_back(std::uint32_t(run.texts.size()));
            }
        }
        ASSERT_EQ(next, c.given.size());
        const auto column = data::PackedTexts::fromRuns(std::move(runs), givenRows, givenTexts);
        ASSERT_EQ(column->size(), qsizetype(count));
        EXPECT_EQ(column->packed(), c.packed);
        EXPECT_FALSE(column->keptEncoded());
        std::size_t wrong = 0;
        for (std::size_t r = 0; r < count; ++r) {
            wrong += column->text(qsizetype(r)).toStdString() != expected[r];
            if (!c.packed)
                wrong += column->kept(qsizetype(r)) != expected[r];
        }
        EXPECT_EQ(wrong, 0u);
    }
}

}  // namespace
