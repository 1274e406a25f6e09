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
    return m_size == other.m_size && m_lengths.same(other.m_lengths, m_rows) &&
           std::memcmp(m_bytes.get(), other.m_bytes.get(), m_size) == 0;
}

QString PackedTexts::text(qsizetype row) const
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
    const std::vector<Run> taken = std::move(runs);  // let go on the way out
    const std::size_t runCount = taken.size();
    // Each run's first row, and its first row among those given a text.
    std::vector<std::size_t> firstRows(runCount + 1, 0), firstGiven(runCount + 1, 0);
    for (std::size_t i = 0; i < runCount; ++i) {
        firstRows[i + 1] = firstRows[i] + taken[i].ends.size();
        std::size_t given = firstGiven[i];
        while (given < rows.size() && rows[given] < firstRows[i + 1])
            ++given;
        firstGiven[i + 1] = given;
    }
    const std::size_t count = firstRows[runCount];
    // The text of every row of run i, in order: work(row, text).
    auto eachRow = [&](std::size_t i, const auto &work) {
        const Run &run = taken[i];
        std::size_t given = firstGiven[i];
        std::uint32_t previous = 0;
        for (std::size_t j = 0; j < run.ends.size(); ++j) {
            const std::size_t row = firstRows[i] + j;
            std::string_view text(run.texts.data() + previous, run.ends[j] - previous);
            previous = run.ends[j];
            if (given < firstGiven[i + 1] && rows[given] == row)
                text = texts[given++];
            work(row, text);
        }
    };
    struct Measure {
        std::uint64_t bytes = 0, packedBytes = 0;
        std::size_t longest = 0;
        bool plain = false;  // a row not of the packed characters
    };
    std::vector<Measure> measures(runCount);
    const std::size_t threads = engine::usableProcessors();
    engine::runChunks(runCount, threads, [&](std::size_t i) {
        Measure &measure = measures[i];
        eachRow(i, [&](std::size_t, std::string_view text) {
            measure.bytes += text.size();
            measure.packedBytes += packedBytes(text.size());
            measure.longest = std::max(measure.longest, text.size());
            measure.plain = measure.plain || !packable(text);
        });
    });
    auto column = std::make_shared<PackedTexts>();
    column->makeRows(count, true);
    std::size_t longest = 0;
    for (const Measure &measure : measures) {
        longest = std::max(longest, measure.longest);
        column->m_packed = column->m_packed && !measure.plain;
    }
    if (longest >= 0xFFFFu)
        column->m_lengths.make(count, 4);
    else if (longest >= 0xFFu)
        column->m_lengths.make(count, 2);
    std::vector<std::uint64_t> places(runCount);
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < runCount; ++i) {
        places[i] = total;
        total += column->m_packed ? measures[i].packedBytes : measures[i].bytes;
    }
    column->m_bytes.reset(new char[std::max<std::uint64_t>(total, 1)]);
    column->m_size = std::size_t(total);
    PackedTexts &made = *column;
    engine::runChunks(runCount, threads, [&](std::size_t i) {
        std::uint64_t at = places[i];
        eachRow(i, [&](std::size_t row, std::string_view text) {
            if (row % kRun == 0)
                made.m_starts[row / kRun] = at;
            made.m_lengths.set(row, std::uint32_t(text.size()));
            char *dest = made.m_bytes.get() + at;
            if (made.m_packed) {
                putPacked(dest, text.size(), text);
                at += packedBytes(text.size());
            } else {
                std::memcpy(dest, text.data(), text.size());
                at += text.size();
            }
        });
    });
    return column;
}

}  // namespace data
