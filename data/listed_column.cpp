#include "data/listed_column.h"

#include <QStringView>
#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <map>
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

// The UTF-16 character of every byte of a one-byte codepage, as the engine decodes it.
struct ByteTable {
    std::array<char16_t, 256> units{};
    bool single = true;  // every byte is one UTF-16 unit
};

const ByteTable &byteTable(engine::Codepage codepage)
{
    auto make = [](engine::Codepage cp) {
        ByteTable table;
        if (!cp.singleByte()) {  // a byte is not a character of its own there
            table.single = false;
            return table;
        }
        for (int b = 0; b < 256; ++b) {
            const QString one =
                QString::fromStdString(engine::decodeText(std::string(1, char(b)), cp));
            if (one.size() != 1)
                table.single = false;
            else
                table.units[std::size_t(b)] = one.at(0).unicode();
        }
        return table;
    };
    // Made once for each codepage asked for (one thread only, as every window's code).
    static std::map<engine::Codepage, ByteTable> tables;
    auto found = tables.find(codepage);
    if (found == tables.end())
        found = tables.emplace(codepage, make(codepage)).first;
    return found->second;
}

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
    const engine::PosixFile::Stamp before = m_query.resultFileStamp();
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

// A row's text into its place, which the first pass measured.
void put(char *dest, std::size_t length, std::string_view text)
{
    const std::size_t n = std::min(length, text.size());
    std::memcpy(dest, text.data(), n);
    if (n < length)  // the file changed between the passes: the check after the read says so
        std::memset(dest + n, ' ', length - n);
}

// The half byte of each character a packed row may hold, or kNotPacked.
constexpr std::uint8_t kNotPacked = 0xFF;
constexpr std::array<std::uint8_t, 256> kHalfByteOf = [] {
    std::array<std::uint8_t, 256> half{};
    half.fill(kNotPacked);
    for (std::uint8_t i = 0; i < 16; ++i)
        half[std::uint8_t(ListedColumn::kPackedCharacters[i])] = i;
    return half;
}();
constexpr std::uint8_t kPackedBlank = kHalfByteOf[std::uint8_t(' ')];
// The same, with a blank for a character not packable.
constexpr std::array<std::uint8_t, 256> kHalfOrBlank = [] {
    std::array<std::uint8_t, 256> half = kHalfByteOf;
    for (std::uint8_t &h : half)
        if (h == kNotPacked)
            h = kPackedBlank;
    return half;
}();

bool packable(std::string_view text)
{
    for (const char c : text)
        if (kHalfByteOf[std::uint8_t(c)] == kNotPacked)
            return false;
    return true;
}

std::size_t packedBytes(std::size_t length) { return (length + 1) / 2; }

// A row's text packed into its place (packedBytes(length) bytes), as put() writes it plain: a
// text shorter than the length measured, or a character not packable, is the file changed
// between the passes, which the check after the read reports.
void putPacked(char *dest, std::size_t length, std::string_view text)
{
    if (text.size() == length) {
        std::size_t i = 0;
        for (; i + 1 < length; i += 2)
            dest[i / 2] = char(kHalfOrBlank[std::uint8_t(text[i])] << 4 |
                               kHalfOrBlank[std::uint8_t(text[i + 1])]);
        if (i < length)
            dest[i / 2] = char(kHalfOrBlank[std::uint8_t(text[i])] << 4);
        return;
    }
    auto half = [&](std::size_t i) -> unsigned {
        if (i >= length)
            return 0;  // the second half of an odd row's last byte
        return i < text.size() ? kHalfOrBlank[std::uint8_t(text[i])] : kPackedBlank;
    };
    for (std::size_t i = 0; i < length; i += 2)
        dest[i / 2] = char(half(i) << 4 | half(i + 1));
}

// The `length` characters of a packed row.
template <typename Unit>
void unpack(Unit *to, const char *from, std::size_t length)
{
    const char *const characters = ListedColumn::kPackedCharacters;
    for (std::size_t i = 0; i + 1 < length; i += 2) {
        const std::uint8_t both = std::uint8_t(from[i / 2]);
        to[i] = Unit(characters[both >> 4]);
        to[i + 1] = Unit(characters[both & 15]);
    }
    if (length % 2 != 0)
        to[length - 1] = Unit(characters[std::uint8_t(from[length / 2]) >> 4]);
}

// A column's bytes as they are appended, on one thread: room as the first rows foretell it
// and a little more, so that a column seldom grows (growing holds two copies for a moment);
// room not written takes no memory.
class GrowingBytes {
public:
    explicit GrowingBytes(std::size_t room) : m_room(std::max<std::size_t>(room, 64)), m_data(new char[m_room]) {}
    void append(std::string_view bytes)
    {
        if (m_size + bytes.size() > m_room)
            grow(m_size + bytes.size());
        std::memcpy(m_data.get() + m_size, bytes.data(), bytes.size());
        m_size += bytes.size();
    }
    void appendPacked(std::string_view text)
    {
        const std::size_t bytes = packedBytes(text.size());
        if (m_size + bytes > m_room)
            grow(m_size + bytes);
        putPacked(m_data.get() + m_size, text.size(), text);
        m_size += bytes;
    }
    // A packed row's characters, plain.
    void appendUnpacked(const char *packed, std::size_t length)
    {
        if (m_size + length > m_room)
            grow(m_size + length);
        unpack(m_data.get() + m_size, packed, length);
        m_size += length;
    }
    std::size_t size() const { return m_size; }
    const char *data() const { return m_data.get(); }
    std::unique_ptr<char[]> take() { return std::move(m_data); }

private:
    void grow(std::size_t least)
    {
        const std::size_t room = std::max(least, m_room + m_room / 2);
        std::unique_ptr<char[]> more(new char[room]);
        std::memcpy(more.get(), m_data.get(), m_size);
        m_data = std::move(more);
        m_room = room;
    }
    std::size_t m_room, m_size = 0;
    std::unique_ptr<char[]> m_data;
};

}  // namespace

void ListedColumn::Lengths::make(std::size_t rows, unsigned width)
{
    m_data.reset(new std::uint8_t[rows * width + 8]);
    std::memset(m_data.get() + rows * width, 0, 8);
    m_width = width;
}

void ListedColumn::Lengths::put(std::size_t rows, std::size_t written, std::size_t row,
                                std::size_t length)
{
    if (length >= unknown()) {
        if (length >= 0xFFFFFFFFu)
            throw std::bad_alloc();
        Lengths wider;
        wider.make(rows, length < 0xFFFFu ? 2 : 4);
        for (std::size_t r = 0; r < written; ++r) {
            const std::uint32_t was = (*this)[r];
            wider.set(r, was == unknown() ? wider.unknown() : was);
        }
        *this = std::move(wider);
    }
    set(row, std::uint32_t(length));
}

std::size_t ListedColumn::Lengths::sum(std::size_t first, std::size_t row, bool packed) const
{
    if (m_width != 1) {
        std::size_t total = 0;
        for (std::size_t r = first; r < row; ++r)
            total += packed ? packedBytes((*this)[r]) : (*this)[r];
        return total;
    }
    // Eight lengths a word (packed, each halved rounding up: its half and its lowest bit), added
    // in pairs into four 16-bit sums (at most 8 * 2 * 255 each), and those four at the end.
    constexpr std::uint64_t kEven = 0x00FF00FF00FF00FFull;
    constexpr std::uint64_t kLowBits = 0x0101010101010101ull, kHalves = 0x7F7F7F7F7F7F7F7Full;
    auto bytesOf = [packed](std::uint64_t lengths) {
        return packed ? ((lengths >> 1) & kHalves) + (lengths & kLowBits) : lengths;
    };
    const std::uint8_t *at = m_data.get() + first;
    std::size_t left = row - first;
    std::uint64_t pairs = 0;
    for (; left >= 8; left -= 8, at += 8) {
        std::uint64_t word;
        std::memcpy(&word, at, 8);
        word = bytesOf(word);
        pairs += (word & kEven) + ((word >> 8) & kEven);
    }
    if (left > 0) {  // the room after the last row is there to be read
        std::uint64_t word;
        std::memcpy(&word, at, 8);
        word = bytesOf(word & ((std::uint64_t(1) << (8 * left)) - 1));
        pairs += (word & kEven) + ((word >> 8) & kEven);
    }
    return std::size_t((pairs * 0x0001000100010001ull) >> 48);
}

bool ListedColumn::Lengths::same(const Lengths &other, std::size_t rows) const
{
    if (m_width == other.m_width)
        return std::memcmp(m_data.get(), other.m_data.get(), rows * m_width) == 0;
    for (std::size_t r = 0; r < rows; ++r)
        if ((*this)[r] != other[r])
            return false;
    return true;
}

bool ListedColumn::sameRows(const ListedColumn &other) const
{
    if (m_encoded != other.m_encoded || m_packed != other.m_packed || m_rows != other.m_rows)
        return false;
    if (m_rows == 0)
        return true;
    return m_size == other.m_size && m_lengths.same(other.m_lengths, m_rows) &&
           std::memcmp(m_bytes.get(), other.m_bytes.get(), m_size) == 0;
}

std::vector<std::shared_ptr<const ListedColumn>>
ListedColumn::copyAll(const engine::Query &query, std::initializer_list<std::string_view> fields)
{
    const std::size_t count = query.recordCount();
    const engine::Codepage codepage = query.codepage();
    const bool oneByteCodepage =
        codepage != engine::Codepage::Utf8 && byteTable(codepage).single;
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
        // Packed until a row's text is not of the packed characters.
        copy.listed->m_packed = copy.kind != Kind::Encoded;
        copy.listed->m_rows = count;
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
        std::vector<GrowingBytes> bytes;
        bytes.reserve(width);
        std::vector<double> perRow(width);
        for (std::size_t f = 0; f < width; ++f) {
            // A character field's stored bytes foretell its texts; a number's or a date's text
            // is about as long as the field.
            perRow[f] = copies[f].kind == Kind::Encoded && sample > 0
                            ? double(totals[f]) / double(sample) * 1.05 + 0.5
                            : double(stored.info(f).width) + 2;
            const double room = copies[f].listed->m_packed ? perRow[f] / 2 + 1 : perRow[f];
            bytes.emplace_back(std::size_t(room * double(count)));
        }
        // A packed field whose row `row` is not of the packed characters, plain from there on:
        // the rows before it unpacked, their places counted again.
        auto unpackBefore = [&](std::size_t f, std::size_t row) {
            ListedColumn &listed = *copies[f].listed;
            GrowingBytes plain(std::size_t(perRow[f] * double(count)));
            std::size_t at = 0;
            for (std::size_t r = 0; r < row; ++r) {
                if (r % kRun == 0)
                    listed.m_starts[r / kRun] = plain.size();
                const std::size_t length = listed.m_lengths[r];
                plain.appendUnpacked(bytes[f].data() + at, length);
                at += packedBytes(length);
            }
            bytes[f] = std::move(plain);
            listed.m_packed = false;
        };
        std::string scratch, ruled;
        stored.read(0, count, [&](std::size_t first, std::size_t rows, const std::string_view *cells) {
            for (std::size_t r = 0; r < rows; ++r) {
                const std::size_t row = first + r;
                for (std::size_t f = 0; f < width; ++f) {
                    const std::string_view cell = cells[r * width + f];
                    FieldCopy &copy = copies[f];
                    std::string_view text;
                    bool packs;  // known to be of the packed characters
                    if (!plainText(copy, cell, scratch, text, packs)) {
                        ruled = byRule(row, f, cell);
                        text = ruled;
                    }
                    ListedColumn &listed = *copy.listed;
                    if (listed.m_packed && !packs && !packable(text))
                        unpackBefore(f, row);
                    GrowingBytes &to = bytes[f];
                    if (row % kRun == 0)
                        listed.m_starts[row / kRun] = to.size();
                    if (listed.m_packed)
                        to.appendPacked(text);
                    else
                        to.append(text);
                    listed.m_lengths.put(count, row, row, text.size());
                }
            }
        });
        for (std::size_t f = 0; f < width; ++f) {
            copies[f].listed->m_size = bytes[f].size();
            copies[f].listed->m_bytes = bytes[f].take();
        }
    };
    // Every field of a row is taken in one pass over the records, so that each page of the file
    // is read once a pass (and let go every so often, see engine::Query::StoredFields); the
    // rows are cut into slices that threads of their own copy at once, each row's text written
    // once, straight into its place.
    try {
        // A row's length in a byte, wider only when a row needs it.
        for (FieldCopy &copy : copies) {
            copy.listed->m_lengths.make(count, 1);
            copy.listed->m_starts.reset(new std::uint64_t[(count + kRun - 1) / kRun]);
        }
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

QString ListedColumn::text(qsizetype row) const
{
    if (m_packed) {
        const std::size_t r = std::size_t(row);
        const std::size_t length = m_lengths[r];
        QString out(qsizetype(length), Qt::Uninitialized);
        unpack(reinterpret_cast<char16_t *>(out.data()), m_bytes.get() + begin(r), length);
        return out;
    }
    const std::string_view bytes = kept(row);
    if (!m_encoded)
        return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
    const ByteTable &table = byteTable(m_codepage);
    QString out(qsizetype(bytes.size()), Qt::Uninitialized);
    char16_t *units = reinterpret_cast<char16_t *>(out.data());
    for (std::size_t i = 0; i < bytes.size(); ++i)
        units[i] = table.units[std::uint8_t(bytes[i])];
    return out;
}

}  // namespace data
