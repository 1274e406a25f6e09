#include "data/listed_column.h"

#include <QStringView>
#include <algorithm>
#include <cstring>
#include <functional>
#include <new>
#include <unordered_map>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "data/data_store.h"
#include "engine/error.h"
#include "engine/parallel.h"
#include "engine/russian_count.h"
#include "toolkit/locale_service.h"

namespace data {

namespace {

constexpr std::size_t kRemembered = 4096;

// The first rows, whose texts by the rule are made before the rest.
constexpr std::size_t kSampleRows = 8192;

}  // namespace

ListingOutOfMemory ListedColumn::tooLittleMemory(const engine::Query &query)
{
    return ListingOutOfMemory(
        "Недостаточно памяти, чтобы показать " +
        engine::countOf(static_cast<long long>(query.recordCount()), engine::kRecords) +
        " таблицы " + query.resultPath() + ".");
}

std::shared_ptr<const ListedColumn> ListedColumn::read(const engine::Query &query,
                                                       std::string_view field)
{
    ListingRead reading(query);
    auto listed = reading.column(field);
    reading.finish();
    return listed;
}

std::vector<std::shared_ptr<const ListedColumn>>
ListingRead::columns(std::initializer_list<std::string_view> fields)
{
    std::vector<std::shared_ptr<const ListedColumn>> made = ListedColumn::copyAll(m_query, fields);
    for (std::size_t i = 0; i < made.size(); ++i) {
        m_fields.emplace_back(fields.begin()[i]);
        m_copies.push_back(made[i]);
    }
    return made;
}

void ListingRead::finish(Reads reads) const
{
    if (m_query.resultFileUnchanged())
        return;
    if (reads == Reads::AlsoLive || !m_query.resultFileMayHaveGrownOnly())
        throw engine::changedWhileRead(m_query.resultPath());
    // The records listed are still the live ones: their fields are copied again, as they are
    // now, while the file stays as it is.
    const engine::FileStamp before = m_query.resultFileStamp();
    for (std::size_t i = 0; i < m_copies.size(); ++i) {
        const auto now = ListedColumn::copyAll(m_query, {m_fields[i]});
        if (!m_copies[i]->sameRows(*now.front()))
            throw engine::changedWhileRead(m_query.resultPath());
    }
    if (!(m_query.resultFileStamp() == before) || !m_query.resultFileMayHaveGrownOnly())
        throw engine::changedWhileRead(m_query.resultPath());
}

std::vector<std::shared_ptr<const ListedColumn>>
ListedColumn::readAll(engine::Query &query, std::initializer_list<std::string_view> fields)
{
    ListingRead reading(query);
    std::vector<std::shared_ptr<const ListedColumn>> columns = reading.columns(fields);
    reading.finish();
    return columns;
}

namespace {

// A text remembered by the stored bytes it was made of, looked up by a view of them.
struct BytesHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view bytes) const noexcept
    {
        return std::hash<std::string_view>()(bytes);
    }
};
using Remembered = std::unordered_map<std::string, std::string, BytesHash, std::equal_to<>>;

// How a field's row is made: its stored bytes kept as they are, decoded into UTF-8, a
// number's text from its stored digits, or the field value rule's text (a number whose
// digits are not plain ones goes that way too).
enum class Kind { Encoded, Decoded, Number, Rule };

struct FieldCopy {
    std::shared_ptr<ListedColumn> listed;
    Kind kind = Kind::Rule;
    Remembered remembered;  // stored bytes -> text, for the rule's texts
};

bool isPad(char c) { return c == ' ' || c == '\0'; }
std::string_view withoutPadding(std::string_view raw)
{
    while (!raw.empty() && isPad(raw.back()))
        raw.remove_suffix(1);
    return raw;
}
std::string_view withoutBlanks(std::string_view raw)
{
    raw = withoutPadding(raw);
    while (!raw.empty() && isPad(raw.front()))
        raw.remove_prefix(1);
    return raw;
}

// One slice of the rows, copied by one thread: first the length of every row's text, then,
// once every slice's total gives each its place, the texts themselves.
// The threads allocate nothing (a thread's first allocation would give it an arena of its
// own, memory the process keeps): what they need is made here first.
struct Slice {
    std::size_t begin = 0, end = 0;
    std::vector<std::uint64_t> totals;        // bytes of each field's rows
    std::vector<std::uint64_t> packedTotals;  // and packed
    std::vector<char> tooLong;  // of each field: a row too long for its lengths' width
    std::vector<char> plain;    // of each field: a row not of the packed characters
    std::string scratch;        // room for any row's text
    std::size_t byRule = 0;     // rows whose text the rule makes on the listing's thread
    struct Cell {
        std::uint32_t row, field;
    };
    std::vector<Cell> cells;         // those rows, in row order,
    std::vector<std::string> texts;  // and their texts
};

// Rows a thread of its own is worth.
constexpr std::size_t kRowsPerThread = std::size_t(1) << 14;
constexpr unsigned kMostThreads = 16;

// Runs work(slice) for every slice, on this thread and on one more for every other slice
// (engine::runChunks: where the system refuses a thread, those that run take its
// slices); the first exception thrown is thrown here, once every slice begun has ended.
template <typename Work>
void onThreads(std::vector<Slice> &slices, const Work &work)
{
    engine::runChunks(slices.size(), slices.size(), [&](std::size_t i) { work(slices[i]); });
}

}  // namespace

std::vector<std::shared_ptr<const ListedColumn>>
ListedColumn::copyAll(const engine::Query &query, std::initializer_list<std::string_view> fields)
{
    const std::size_t count = query.recordCount();
    const engine::Codepage codepage = query.codepage();
    const bool oneByteCodepage =
        codepage != engine::Codepage::Utf8 && oneUnitPerByte(codepage);
    const engine::Query::StoredFields stored(query, std::vector<std::string_view>(fields));
    const std::size_t width = stored.size();
    std::vector<FieldCopy> copies(width);
    for (std::size_t f = 0; f < width; ++f) {
        FieldCopy &copy = copies[f];
        const engine::FieldType type = stored.info(f).type;
        copy.kind = stored.text(f)  ? (oneByteCodepage ? Kind::Encoded : Kind::Decoded)
                    : type == engine::FieldType::Numeric || type == engine::FieldType::Float
                        ? Kind::Number
                        : Kind::Rule;
        copy.listed = std::make_shared<ListedColumn>();
        copy.listed->m_codepage = codepage;
        copy.listed->m_encoded = copy.kind == Kind::Encoded;
    }
    const toolkit::locale::StoredNumberTexts numbers;
    // A number's text made from its digits is of the packed characters where the locale's
    // signs are.
    const bool numbersPack = [&] {
        std::string sample;
        return numbers.append("-1.5", sample) && packable(sample);
    }();
    // The rule's text of a field of a row, remembered by its stored bytes: dates, quantities
    // and codes repeat, so each is made once (up to a bound, for a column that never
    // repeats). Only on this thread: the rule reads the value as the grid would, so that a
    // field holding no value of its kind fails here as it would there.
    auto byRule = [&](std::size_t row, std::size_t f, std::string_view raw) -> std::string {
        FieldCopy &copy = copies[f];
        const auto seen = copy.remembered.find(raw);
        if (seen != copy.remembered.end())
            return seen->second;
        std::string shown = fieldValueAsText(stored.value(row, f)).toStdString();
        if (copy.remembered.size() < kRemembered)
            copy.remembered.emplace(std::string(raw), shown);
        return shown;
    };
    // A cell's text where no rule makes it: a character field's bytes (decoded where the
    // codepage is not one byte a character), a number from its digits; with whether it is
    // known to be of the packed characters. False where the rule makes the text.
    auto plainText = [&](const FieldCopy &copy, std::string_view cell, std::string &scratch,
                         std::string_view &text, bool &packs) {
        packs = false;
        switch (copy.kind) {
        case Kind::Encoded:
            text = cell;
            return true;
        case Kind::Decoded:
            scratch.clear();
            engine::appendDecoded(scratch, withoutPadding(cell), codepage);
            text = scratch;
            return true;
        case Kind::Number:
            scratch.clear();
            if (!numbers.append(withoutBlanks(cell), scratch))
                return false;
            text = scratch;
            packs = numbersPack;
            return true;
        case Kind::Rule:
            break;
        }
        return false;
    };
    // A listing too short for threads of its own, in one pass over the rows: each row's text
    // made once and appended.
    auto copyOnThisThread = [&] {
        const std::size_t sample = std::min(count, kSampleRows);
        std::vector<std::size_t> totals(width, 0);
        stored.read(0, sample, [&](std::size_t, std::size_t rows, const std::string_view *cells) {
            for (std::size_t r = 0; r < rows; ++r)
                for (std::size_t f = 0; f < width; ++f)
                    totals[f] += cells[r * width + f].size();
        });
        std::vector<Appending> bytes;
        bytes.reserve(width);
        for (std::size_t f = 0; f < width; ++f) {
            // A character field's stored bytes foretell its texts; a number's or a date's text
            // is about as long as the field.
            const double perRow = copies[f].kind == Kind::Encoded && sample > 0
                                      ? double(totals[f]) / double(sample) * 1.05 + 0.5
                                      : double(stored.info(f).width) + 2;
            bytes.emplace_back(*copies[f].listed, perRow);
        }
        std::string scratch, ruled;
        stored.read(0, count, [&](std::size_t first, std::size_t rows, const std::string_view *cells) {
            for (std::size_t r = 0; r < rows; ++r) {
                const std::size_t row = first + r;
                for (std::size_t f = 0; f < width; ++f) {
                    const std::string_view cell = cells[r * width + f];
                    std::string_view text;
                    bool packs;  // known to be of the packed characters
                    if (!plainText(copies[f], cell, scratch, text, packs)) {
                        ruled = byRule(row, f, cell);
                        text = ruled;
                    }
                    bytes[f].append(row, text, packs);
                }
            }
        });
        for (Appending &column : bytes)
            column.finish();
    };
    // Every field of a row is taken in one pass over the records, so that each page of the file
    // is read once a pass (and let go every so often, see engine::Query::StoredFields); the
    // rows are cut into slices that threads of their own copy at once, each row's text written
    // once, straight into its place.
    try {
        // A row's length in a byte, wider only when a row needs it; packed until a row's text
        // is not of the packed characters.
        for (FieldCopy &copy : copies)
            copy.listed->makeRows(count, copy.kind != Kind::Encoded);
        const std::size_t sliceCount = std::clamp<std::size_t>(
            count / kRowsPerThread, 1, std::min<std::size_t>(engine::usableProcessors(), kMostThreads));
        if (sliceCount == 1) {
            copyOnThisThread();
            if (count >= engine::Query::kReleaseEvery)
                query.releaseResultPages();
            std::vector<std::shared_ptr<const ListedColumn>> columns;
            for (FieldCopy &copy : copies)
                columns.push_back(std::move(copy.listed));
            return columns;
        }
        std::size_t widest = 0;
        for (std::size_t f = 0; f < width; ++f)
            widest = std::max(widest, std::size_t(stored.info(f).width));
        std::vector<Slice> slices(sliceCount);
        for (std::size_t i = 0; i < sliceCount; ++i) {
            slices[i].begin = count * i / sliceCount;
            slices[i].end = count * (i + 1) / sliceCount;
            slices[i].totals.assign(width, 0);
            // UTF-8 of the widest field, or a number's text with the locale's signs.
            slices[i].scratch.reserve(4 * widest + 64);
        }
        // The rule's texts of the first rows, so that the slices find most of theirs made.
        bool anyRule = false;
        for (const FieldCopy &copy : copies)
            anyRule = anyRule || copy.kind == Kind::Number || copy.kind == Kind::Rule;
        if (anyRule) {
            std::string scratch;
            stored.read(0, std::min(count, kSampleRows), [&](std::size_t first, std::size_t rows,
                                                             const std::string_view *cells) {
                for (std::size_t r = 0; r < rows; ++r)
                    for (std::size_t f = 0; f < width; ++f) {
                        const std::string_view cell = cells[r * width + f];
                        const Kind kind = copies[f].kind;
                        scratch.clear();
                        if (kind == Kind::Rule ||
                            (kind == Kind::Number && !numbers.append(withoutBlanks(cell), scratch)))
                            byRule(first + r, f, cell);
                    }
            });
        }
        // The length of every row's text; the rows the rule has no text for yet are left to
        // this thread. A field with a row too long for its lengths is measured again with
        // wider ones.
        auto measure = [&](Slice &slice) {
            std::string &scratch = slice.scratch;
            stored.read(slice.begin, slice.end, [&](std::size_t first, std::size_t rows,
                                                    const std::string_view *cells) {
                for (std::size_t r = 0; r < rows; ++r) {
                    const std::size_t row = first + r;
                    for (std::size_t f = 0; f < width; ++f) {
                        const std::string_view cell = cells[r * width + f];
                        const FieldCopy &copy = copies[f];
                        std::string_view text;
                        bool packs;  // known to be of the packed characters
                        if (!plainText(copy, cell, scratch, text, packs)) {
                            const auto seen = copy.remembered.find(cell);
                            if (seen == copy.remembered.end()) {
                                ++slice.byRule;
                                copy.listed->m_lengths.set(row, copy.listed->m_lengths.unknown());
                                continue;
                            }
                            text = seen->second;
                        }
                        const std::size_t length = text.size();
                        if (length < copy.listed->m_lengths.unknown())
                            copy.listed->m_lengths.set(row, std::uint32_t(length));
                        else
                            slice.tooLong[f] = 1;
                        slice.totals[f] += length;
                        slice.packedTotals[f] += packedBytes(length);
                        if (copy.listed->m_packed && !packs && !slice.plain[f] && !packable(text))
                            slice.plain[f] = 1;
                    }
                }
            });
        };
        for (;;) {
            for (Slice &slice : slices) {
                slice.totals.assign(width, 0);
                slice.packedTotals.assign(width, 0);
                slice.tooLong.assign(width, 0);
                slice.plain.assign(width, 0);
                slice.byRule = 0;
            }
            onThreads(slices, measure);
            bool again = false;
            for (std::size_t f = 0; f < width; ++f) {
                bool tooLong = false;
                for (const Slice &slice : slices)
                    tooLong = tooLong || slice.tooLong[f];
                if (!tooLong)
                    continue;
                Lengths &lengths = copies[f].listed->m_lengths;
                lengths.make(count, lengths.width() * 2);
                again = true;
            }
            if (!again)
                break;
        }
        // The rule's texts the slices did not find made, in row order.
        for (Slice &slice : slices) {
            for (std::size_t row = slice.begin; row < slice.end && slice.cells.size() < slice.byRule; ++row)
                for (std::size_t f = 0; f < width; ++f) {
                    Lengths &lengths = copies[f].listed->m_lengths;
                    if (lengths[row] != lengths.unknown() || copies[f].kind == Kind::Encoded ||
                        copies[f].kind == Kind::Decoded)
                        continue;
                    slice.texts.push_back(byRule(row, f, query.fieldBytesAt(row, stored.column(f))));
                    slice.cells.push_back({std::uint32_t(row), std::uint32_t(f)});
                    const std::size_t length = slice.texts.back().size();
                    lengths.put(count, count, row, length);
                    slice.totals[f] += length;
                    slice.packedTotals[f] += packedBytes(length);
                    slice.plain[f] = slice.plain[f] || !packable(slice.texts.back());
                }
        }
        // Each field's bytes at their exact size, packed where every row's text is of the
        // packed characters, and each slice's place in them.
        std::vector<std::vector<std::uint64_t>> places(sliceCount, std::vector<std::uint64_t>(width));
        for (std::size_t f = 0; f < width; ++f) {
            ListedColumn &listed = *copies[f].listed;
            for (const Slice &slice : slices)
                listed.m_packed = listed.m_packed && !slice.plain[f];
            std::uint64_t total = 0;
            for (std::size_t i = 0; i < sliceCount; ++i) {
                places[i][f] = total;
                total += listed.m_packed ? slices[i].packedTotals[f] : slices[i].totals[f];
            }
            copies[f].listed->m_bytes.reset(new char[std::max<std::uint64_t>(total, 1)]);
            copies[f].listed->m_size = std::size_t(total);
        }
        onThreads(slices, [&](Slice &slice) {
            std::string &scratch = slice.scratch;
            std::vector<std::uint64_t> &at = places[std::size_t(&slice - slices.data())];
            std::size_t next = 0;  // in slice.cells
            stored.read(
                slice.begin, slice.end,
                [&](std::size_t first, std::size_t rows, const std::string_view *cells) {
                    for (std::size_t r = 0; r < rows; ++r) {
                        const std::size_t row = first + r;
                        for (std::size_t f = 0; f < width; ++f) {
                            const std::string_view cell = cells[r * width + f];
                            const FieldCopy &copy = copies[f];
                            ListedColumn &listed = *copy.listed;
                            const std::size_t length = listed.m_lengths[row];
                            if (row % kRun == 0)
                                listed.m_starts[row / kRun] = at[f];
                            std::string_view text;
                            if (next < slice.cells.size() && slice.cells[next].row == row &&
                                slice.cells[next].field == f) {
                                text = slice.texts[next++];
                            } else if (bool packs; !plainText(copy, cell, scratch, text, packs)) {
                                if (const auto seen = copy.remembered.find(cell);
                                    seen != copy.remembered.end())
                                    text = seen->second;
                            }
                            char *dest = listed.m_bytes.get() + at[f];
                            if (listed.m_packed) {
                                putPacked(dest, length, text);
                                at[f] += packedBytes(length);
                            } else {
                                put(dest, length, text);
                                at[f] += length;
                            }
                        }
                    }
                },
                engine::Query::StoredFields::Padding::Kept);
        });
        // A short listing leaves the pages be: letting them go would cost the next search of
        // the file a read of all of them.
        if (count >= engine::Query::kReleaseEvery)
            query.releaseResultPages();
    } catch (const std::bad_alloc &) {
        throw tooLittleMemory(query);
    }
    std::vector<std::shared_ptr<const ListedColumn>> columns;
    columns.reserve(copies.size());
    for (FieldCopy &copy : copies)
        columns.push_back(std::move(copy.listed));
    return columns;
}

void returnFreedMemory() noexcept
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

}  // namespace data
