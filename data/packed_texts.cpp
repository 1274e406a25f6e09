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

}  // namespace

bool PackedTexts::oneUnitPerByte(engine::Codepage codepage)
{
    return byteTable(codepage).single;
}

void PackedTexts::Lengths::make(std::size_t rows, unsigned width)
{
    m_data.reset(new std::uint8_t[rows * width + 8]);
    std::memset(m_data.get() + rows * width, 0, 8);
    m_width = width;
}

void PackedTexts::Lengths::put(std::size_t rows, std::size_t written, std::size_t row,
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

bool PackedTexts::Lengths::same(const Lengths &other, std::size_t rows) const
{
    if (m_width == other.m_width)
        return std::memcmp(m_data.get(), other.m_data.get(), rows * m_width) == 0;
    for (std::size_t r = 0; r < rows; ++r)
        if ((*this)[r] != other[r])
            return false;
    return true;
}

void PackedTexts::makeRows(std::size_t rows, bool packed)
{
    m_lengths.make(rows, 1);
    m_starts.reset(new std::uint64_t[(rows + kRun - 1) / kRun]);
    m_rows = rows;
    m_packed = packed;
}

bool PackedTexts::sameRows(const PackedTexts &other) const
{
    if (m_encoded != other.m_encoded || m_packed != other.m_packed || m_rows != other.m_rows)
        return false;
    if (m_rows == 0)
        return true;
    if (!m_blocks.empty() || !other.m_blocks.empty()) {
        for (std::size_t row = 0; row < m_rows; ++row)
            if (m_lengths[row] != other.m_lengths[row] ||
                std::memcmp(rowBytes(row), other.rowBytes(row),
                            m_packed ? packedBytes(m_lengths[row]) : m_lengths[row]) != 0)
                return false;
        return true;
    }
    return m_size == other.m_size && m_lengths.same(other.m_lengths, m_rows) &&
           std::memcmp(m_bytes.get(), other.m_bytes.get(), m_size) == 0;
}

QString PackedTexts::text(qsizetype row) const
{
    if (m_packed) {
        const std::size_t r = std::size_t(row);
        const std::size_t length = m_lengths[r];
        QString out(qsizetype(length), Qt::Uninitialized);
        unpack(reinterpret_cast<char16_t *>(out.data()), rowBytes(r), length);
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
    std::unique_ptr<char[]> bigger(new char[more]);
    std::memcpy(bigger.get(), data.get(), size);
    data = std::move(bigger);
    room = more;
}

}  // namespace

void PackedTexts::Appending::grow(std::size_t least) { growTo(m_data, m_room, m_size, least); }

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
        at += packedBytes(length);
    }
    m_data = std::move(plain);
    m_size = size;
    m_room = room;
    column.m_packed = false;
}

void PackedTexts::Appending::finish()
{
    m_column.m_size = m_size;
    m_column.m_bytes = std::move(m_data);
}

std::shared_ptr<const PackedTexts> PackedTexts::fromRuns(std::vector<Run> &&runs,
                                                         const std::vector<std::uint32_t> &rows,
                                                         const std::vector<std::string> &texts)
{
    assert(rows.size() == texts.size());
    std::vector<Run> taken = std::move(runs);  // their ends let go on the way out
    const std::size_t runCount = taken.size();
    // Each run's first row and its first row among those given a text.
    std::vector<std::size_t> firstRows(runCount + 1, 0), firstGiven(runCount + 1, 0);
    std::size_t longest = 0;
    for (std::size_t i = 0; i < runCount; ++i) {
        firstRows[i + 1] = firstRows[i] + taken[i].m_ends.size();
        longest = std::max(longest, taken[i].m_longest);
        std::size_t given = firstGiven[i];
        for (; given < rows.size() && rows[given] < firstRows[i + 1]; ++given)
            longest = std::max(longest, texts[given].size());
        firstGiven[i + 1] = given;
    }
    const std::size_t count = firstRows[runCount];
    auto column = std::make_shared<PackedTexts>();
    column->makeRows(count, false);
    if (longest >= 0xFFFFu)
        column->m_lengths.make(count, 4);
    else if (longest >= 0xFFu)
        column->m_lengths.make(count, 2);
    // The blocks: a run that begins a group and has no row given is one as it is; a run with a
    // row given is copied, the given texts in place; one that begins inside a group is copied
    // after the run before, whose block it ends. Where each run's texts begin in its block:
    std::vector<std::size_t> offsets(runCount, 0);
    for (std::size_t i = 0; i < runCount; ++i) {
        Run &run = taken[i];
        const std::size_t first = firstRows[i];
        if (run.m_ends.empty())
            continue;
        const bool beginsGroup = first % kRun == 0;
        if (beginsGroup) {
            column->m_blockGroups.push_back(first / kRun);
            column->m_blocks.emplace_back();
        }
        std::string &block = column->m_blocks.back();
        if (beginsGroup && firstGiven[i] == firstGiven[i + 1]) {
            block = std::move(run.texts);
            continue;
        }
        offsets[i] = block.size();
        std::size_t given = firstGiven[i];
        std::uint32_t previous = 0;
        for (std::size_t j = 0; j < run.m_ends.size(); ++j) {
            if (given < firstGiven[i + 1] && rows[given] == first + j)
                block += texts[given++];
            else
                block.append(run.texts, previous, run.m_ends[j] - previous);
            previous = run.m_ends[j];
        }
        std::string().swap(run.texts);
    }
    for (const std::string &block : column->m_blocks)
        column->m_size += block.size();
    // Each row's length, and the place of every kRun-th row in its block.
    PackedTexts &made = *column;
    engine::runChunks(runCount, engine::usableProcessors(), [&](std::size_t i) {
        const Run &run = taken[i];
        const std::uint32_t *const ends = run.m_ends.data();
        const std::size_t rowCount = run.m_ends.size(), first = firstRows[i];
        const std::uint32_t *given = rows.data() + firstGiven[i];
        const std::uint32_t *const givenEnd = rows.data() + firstGiven[i + 1];
        const std::string *givenText = texts.data() + firstGiven[i];
        std::uint64_t *const starts = made.m_starts.get();
        Lengths &lengths = made.m_lengths;
        std::uint64_t at = offsets[i];
        std::uint32_t previous = 0;
        for (std::size_t j = 0; j < rowCount; ++j) {
            const std::size_t row = first + j;
            std::size_t length = ends[j] - previous;
            previous = ends[j];
            if (given != givenEnd && *given == row) {
                length = (givenText++)->size();
                ++given;
            }
            if (row % kRun == 0)
                starts[row / kRun] = at;
            lengths.set(row, std::uint32_t(length));
            at += length;
        }
    });
    return column;
}

}  // namespace data
