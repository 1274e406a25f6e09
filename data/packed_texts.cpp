/*
 * Keeps a column's rows as one block of bytes and finds a row by adding the lengths since the last
 * kept place to that place. Rows come in one by one through Appending, which starts in the form
 * makeRows() set and changes a packed block to a plain one at the first text that does not pack. A
 * Run wraps a column with its Appending, and fromRuns() completes the runs and either hands back
 * the only one or strings them together as parts. text() goes the other way, passing a row on to
 * its part or decoding it from half bytes, UTF-8 or the codepage's table. The lengths and places
 * start uninitialised, so a column may be read only after its rows are appended and finish() has
 * handed over the bytes.
 */
#include "data/packed_texts.h"

#include <algorithm>
#include <map>
#include <new>

#include "engine/parallel.h"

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
        // The units stay zero here, so a column may be marked as encoded only where
        // oneUnitPerByte() holds: text() uses the table without looking at `single`.
        if (!cp.singleByte()) {  // a byte is not a character of its own there
            table.single = false;
            return table;
        }
        for (int b = 0; b < 256; ++b) {
            const QString one =
                QString::fromStdString(engine::decodeText(std::string(1, char(b)), cp));
            // One byte that decodes to no unit, or to two, rules out the whole codepage, since
            // text() makes exactly as many units as there are bytes.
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
    // The reference stays good when other codepages are added later, as a std::map does not move
    // its elements.
    return found->second;
}

}  // namespace

bool PackedTexts::oneUnitPerByte(engine::Codepage codepage)
{
    return byteTable(codepage).single;
}

void PackedTexts::Lengths::make(std::size_t rows, unsigned width)
{
    // Eight bytes more than the rows need, because sum() loads whole words: with 3 rows of one
    // byte, a load at row 0 touches bytes 0 to 7. Only this tail is cleared; the lengths hold
    // nothing meaningful until set.
    m_data.reset(new std::uint8_t[rows * width + 8]);
    std::memset(m_data.get() + rows * width, 0, 8);
    m_width = width;
}

void PackedTexts::Lengths::putWider(std::size_t rows, std::size_t written, std::size_t row,
                                    std::size_t length)
{
    // The largest 32-bit number is the mark for an unknown length, so it cannot be a length
    // itself. The failure is reported as one of memory.
    if (length >= 0xFFFFFFFFu)
        throw std::bad_alloc();
    Lengths wider;
    // The mark of each width is excluded too: a length of 255 moves one byte to two, and 65535
    // moves to four.
    wider.make(rows, length < 0xFFFFu ? 2 : 4);
    for (std::size_t r = 0; r < written; ++r) {
        // The mark differs by width and has to be translated: 0xFF copied as a number would become
        // a real length of 255. Rows from `written` on are not read, as they may never have been
        // set.
        const std::uint32_t was = (*this)[r];
        wider.set(r, was == unknown() ? wider.unknown() : was);
    }
    *this = std::move(wider);
    set(row, std::uint32_t(length));
}

std::size_t PackedTexts::Lengths::sum(std::size_t first, std::size_t row, bool packed) const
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
    // The shift by one moves the lowest bit of each byte into the top of the byte below, and
    // kHalves clears it there. Packed lengths 3 and 4 give 1 + 1 and 2 + 0, two bytes each.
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
        // The mask drops the lengths from `row` on, the first rows being the low bytes of a
        // little-endian word. `left` is 1 to 7 here, so the shift stays below 64.
        word = bytesOf(word & ((std::uint64_t(1) << (8 * left)) - 1));
        pairs += (word & kEven) + ((word >> 8) & kEven);
    }
    // The multiplication adds the four 16-bit sums into the top one. With fewer than kRun rows the
    // total is at most 63 * 255 = 16065, which fits there.
    return std::size_t((pairs * 0x0001000100010001ull) >> 48);
}

bool PackedTexts::Lengths::same(const Lengths &other, std::size_t rows) const
{
    // Equal lengths can be kept at different widths, for withRowsGiven() keeps a run's width even
    // when the long row that needed it is replaced.
    if (m_width == other.m_width)
        return std::memcmp(m_data.get(), other.m_data.get(), rows * m_width) == 0;
    for (std::size_t r = 0; r < rows; ++r)
        if ((*this)[r] != other[r])
            return false;
    return true;
}

void PackedTexts::Lengths::copy(const Lengths &other, std::size_t rows)
{
    if (m_width == other.m_width)
        std::memcpy(m_data.get(), other.m_data.get(), rows * m_width);
    else
        for (std::size_t r = 0; r < rows; ++r)
            set(r, other[r]);
}

void PackedTexts::makeRows(std::size_t rows, bool packed)
{
    m_lengths.make(rows, 1);
    // Rounded up, so that a last group of fewer rows has a place too: 64 rows take one, 65 take
    // two.
    m_starts.reset(new std::uint64_t[(rows + kRun - 1) / kRun]);
    m_rows = rows;
    m_packed = packed;
}

bool PackedTexts::sameRows(const PackedTexts &other) const
{
    if (m_encoded != other.m_encoded || m_packed != other.m_packed || m_rows != other.m_rows)
        return false;
    // A column without rows may have no buffers at all, so it must not reach the comparisons of
    // memory.
    if (m_rows == 0)
        return true;
    // Parts may be cut at different rows in the two columns, so only the texts can be compared.
    if (!m_parts.empty() || !other.m_parts.empty()) {
        for (std::size_t row = 0; row < m_rows; ++row)
            if (text(qsizetype(row)) != other.text(qsizetype(row)))
                return false;
        return true;
    }
    // Lengths must be compared as well as bytes: the rows "1", "23" and "12", "3" have the same
    // bytes. The equal sizes keep the last comparison within both blocks.
    return m_size == other.m_size && m_lengths.same(other.m_lengths, m_rows) &&
           std::memcmp(m_bytes.get(), other.m_bytes.get(), m_size) == 0;
}

std::pair<const PackedTexts *, std::size_t> PackedTexts::partOf(std::size_t row) const
{
    // The part is the one before the first that begins after the row. With parts beginning at 0,
    // 100 and 250, row 99 is in the first and row 100 is row 0 of the second. This needs the first
    // part to begin at 0.
    const std::size_t part =
        std::size_t(std::upper_bound(m_partRows.begin(), m_partRows.end(), row) - m_partRows.begin()) - 1;
    return {m_parts[part].get(), row - m_partRows[part]};
}

std::string_view PackedTexts::keptInPart(std::size_t row) const
{
    const auto [part, at] = partOf(row);
    return part->kept(qsizetype(at));
}

QString PackedTexts::text(qsizetype row) const
{
    // Each part is asked for itself, since one may be packed and the next plain.
    if (!m_parts.empty()) {
        const auto [part, at] = partOf(std::size_t(row));
        return part->text(qsizetype(at));
    }
    if (m_packed) {
        const std::size_t r = std::size_t(row);
        const std::size_t length = m_lengths[r];
        // The length counts characters, not bytes, and every packable character is a single UTF-16
        // unit.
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

// m_packed and m_rows are read here, so makeRows() has to come first. For 1000 rows of 10 bytes
// the room is 6000 bytes packed and 10000 plain.
PackedTexts::Appending::Appending(PackedTexts &column, double perRow)
    : m_column(column), m_perRow(perRow),
      m_room(std::max<std::size_t>(
          std::size_t((column.m_packed ? perRow / 2 + 1 : perRow) * double(column.m_rows)), 64)),
      m_data(new char[m_room])
{
}

namespace {

// Room for `least` bytes at `data`, of which the first `size` are kept: half as much again, or
// `least` where that is more.
void growTo(std::unique_ptr<char[]> &data, std::size_t &room, std::size_t size, std::size_t least)
{
    const std::size_t more = std::max(least, room + room / 2);
    // The new block is allocated before anything changes, so a failure leaves the old bytes and
    // room as they were.
    std::unique_ptr<char[]> bigger(new char[more]);
    std::memcpy(bigger.get(), data.get(), size);
    data = std::move(bigger);
    room = more;
}

}  // namespace

void PackedTexts::Appending::grow(std::size_t least) { growTo(m_data, m_room, m_size, least); }

// Decodes the rows before `row` into a new plain block and counts their places again. The lengths
// stay, as they count characters in both forms. The place of `row` itself was taken from the
// packed size, so append() sets it once more afterwards.
void PackedTexts::Appending::unpackBefore(std::size_t row)
{
    PackedTexts &column = m_column;
    std::size_t room = std::max<std::size_t>(std::size_t(m_perRow * double(column.m_rows)), 64);
    std::unique_ptr<char[]> plain(new char[room]);
    std::size_t size = 0, at = 0;
    for (std::size_t r = 0; r < row; ++r) {
        if (r % kRun == 0)
            column.m_starts[r / kRun] = size;
        const std::size_t length = column.m_lengths[r];
        if (size + length > room)
            growTo(plain, room, size, size + length);
        unpack(plain.get() + size, m_data.get() + at, length);
        size += length;
        // The two positions part here: a row of 3 characters moves the plain one by 3 and the
        // packed one by 2.
        at += packedBytes(length);
    }
    m_data = std::move(plain);
    m_size = size;
    m_room = room;
    column.m_packed = false;
}

void PackedTexts::Appending::finish()
{
    // The block moves to the column, so nothing may be appended after this. It may be larger than
    // m_size, which alone tells how much of it is rows.
    m_column.m_size = m_size;
    m_column.m_bytes = std::move(m_data);
}

std::shared_ptr<PackedTexts> PackedTexts::Run::made(std::size_t rows)
{
    auto column = std::make_shared<PackedTexts>();
    column->makeRows(rows, true);
    return column;
}

// The column lives on the heap, so the reference m_appending holds to it stays good when the Run
// is moved, as within a vector.
PackedTexts::Run::Run(std::size_t rows, double bytesPerRow)
    : m_column(made(rows)), m_appending(*m_column, bytesPerRow)
{
}

// Makes a new column and leaves the run as it is. The numbers in `rows` count from the start of
// the whole column, hence `first` is taken off. The run must have rows and a block of its own, not
// parts.
std::shared_ptr<const PackedTexts> PackedTexts::withRowsGiven(const PackedTexts &run, std::size_t first,
                                                              const std::vector<std::uint32_t> &rows,
                                                              const std::vector<std::string> &texts,
                                                              std::size_t from, std::size_t to)
{
    const std::size_t count = run.m_rows;
    std::size_t longest = 0;
    bool packs = run.m_packed;
    for (std::size_t k = from; k < to; ++k) {
        longest = std::max(longest, texts[k].size());
        packs = packs && packable(texts[k]);
    }
    if (run.m_packed && !packs) {
        // Plain from the first row on: the run made again, row by row.
        Run again(count, double(run.m_size) / double(count) * 2 + 1);
        // `at` walks the packed bytes in step with the rows, also past a row that is replaced.
        // `next` advances only on a match, which is why the given rows must ascend.
        std::size_t at = 0, next = from;
        std::string unpacked;
        for (std::size_t row = 0; row < count; ++row) {
            const std::size_t length = run.m_lengths[row];
            unpacked.resize(length);
            unpack(unpacked.data(), run.m_bytes.get() + at, length);
            at += packedBytes(length);
            if (next < to && rows[next] == first + row)
                again.append(texts[next++]);
            else
                again.append(unpacked);
        }
        again.m_appending.finish();
        return std::move(again.m_column);
    }
    // The bytes between two rows given are copied as they are, the given rows put in between.
    auto bytesOf = [&](std::size_t length) { return run.m_packed ? packedBytes(length) : length; };
    std::size_t size = run.m_size;
    // A shorter text makes the unsigned difference wrap, but the sum wraps back: 4 bytes in place
    // of 10 leave the size 6 less.
    for (std::size_t k = from; k < to; ++k)
        size += bytesOf(texts[k].size()) - bytesOf(run.m_lengths[rows[k] - first]);
    auto made = std::make_shared<PackedTexts>();
    made->makeRows(count, run.m_packed);
    // makeRows() gives one byte a length, so a wider array is made before the copy. It is wide
    // enough for every given text, so set() suffices below.
    const unsigned width = std::max(run.m_lengths.width(), longest >= 0xFFFFu ? 4u : longest >= 0xFFu ? 2u : 1u);
    if (width != 1)
        made->m_lengths.make(count, width);
    made->m_lengths.copy(run.m_lengths, count);
    made->m_bytes.reset(new char[std::max<std::size_t>(size, 1)]);
    made->m_size = size;
    char *const to_bytes = made->m_bytes.get();
    std::size_t written = 0, unchanged = 0;  // the first row not yet copied
    auto copyUpTo = [&](std::size_t row) {   // the rows from `unchanged` up to `row`
        // Nothing lies between two given rows that are neighbours, nor after a given last row.
        if (unchanged >= row)
            return;
        const std::size_t begin = run.begin(unchanged);
        // begin() cannot be asked for the row after the last: with 64 rows it would read a second
        // place, and only one exists.
        const std::size_t end = row < count ? run.begin(row) : run.m_size;
        std::memcpy(to_bytes + written, run.m_bytes.get() + begin, end - begin);
        written += end - begin;
    };
    for (std::size_t k = from; k < to; ++k) {
        const std::size_t row = rows[k] - first;
        copyUpTo(row);
        const std::string &text = texts[k];
        if (run.m_packed)
            putPacked(to_bytes + written, text.size(), text);
        else
            std::memcpy(to_bytes + written, text.data(), text.size());
        written += bytesOf(text.size());
        made->m_lengths.set(row, std::uint32_t(text.size()));
        unchanged = row + 1;
    }
    copyUpTo(count);
    assert(written == size);
    // Every kRun-th row's place, moved by the rows given before it.
    std::int64_t moved = 0;
    std::size_t next = from;
    // A group's place moves only by given rows in earlier groups: a plain row 10 made 3 bytes
    // longer moves the places of rows 64, 128 and so on by 3, but not that of row 0. The shift is
    // signed because texts may be shorter.
    for (std::size_t group = 0; group * kRun < count; ++group) {
        for (; next < to && rows[next] - first < group * kRun; ++next)
            moved += std::int64_t(bytesOf(texts[next].size())) -
                     std::int64_t(bytesOf(run.m_lengths[rows[next] - first]));
        made->m_starts[group] = std::uint64_t(std::int64_t(run.m_starts[group]) + moved);
    }
    return made;
}

std::shared_ptr<const PackedTexts> PackedTexts::fromRuns(std::vector<Run> &&runs,
                                                         const std::vector<std::uint32_t> &rows,
                                                         const std::vector<std::string> &texts)
{
    assert(rows.size() == texts.size());
    std::vector<std::shared_ptr<const PackedTexts>> parts;
    std::vector<std::size_t> partRows;
    std::size_t first = 0, given = 0;
    for (Run &run : runs) {
        PackedTexts &part = *run.m_column;
        const std::size_t count = part.m_rows;
        // Unreached rows have no length or place yet, so they are appended as empty texts before
        // the bytes are handed over.
        while (run.m_next < count)
            run.append({});
        run.m_appending.finish();
        const std::size_t end = first + count, firstGiven = given;
        // Takes the given rows that fall in this run; as both ascend, one pass over them serves
        // all runs.
        while (given < rows.size() && rows[given] < end)
            ++given;
        // An empty run would begin at the same row as the next one and has nothing to find.
        if (count == 0)
            continue;
        if (given == firstGiven)
            parts.push_back(std::move(run.m_column));
        else
            parts.push_back(withRowsGiven(part, first, rows, texts, firstGiven, given));
        partRows.push_back(first);
        first = end;
    }
    // A single part is a complete column already, so its rows are reached without a search.
    if (parts.size() == 1)
        return std::move(parts.front());
    auto column = std::make_shared<PackedTexts>();
    column->m_rows = first;
    // One packed part is enough to mark the whole, since kept() could not give that part's rows.
    for (const auto &part : parts)
        column->m_packed = column->m_packed || part->m_packed;
    column->m_parts = std::move(parts);
    column->m_partRows = std::move(partRows);
    return column;
}

}  // namespace data
