#pragma once
#include <QString>
#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/codepage.h"
#include "toolkit/column_source.h"

namespace data {

// The texts of a grid column of many rows, kept compact: every row's bytes one after another
// in one allocation of their exact size, each row's length in one byte (two or four only when
// a row needs them) and the place of every 64th row, no string per row, so that a million rows
// hold their bytes and little more. A column whose every text is of digits and the signs of
// numbers and dates (prices, dates, values) keeps them two characters a byte. A row becomes
// UTF-16 only when the grid asks for it. The listings' copies (ListedColumn) and the receipt
// values are kept so.
class PackedTexts : public toolkit::ColumnSource {
public:
    PackedTexts() = default;  // no rows

    qsizetype size() const override { return qsizetype(m_rows); }
    QString text(qsizetype row) const override;

    // A row as kept: when keptEncoded(), a character field's stored bytes in its table's
    // codepage without their padding; else the row's text in UTF-8. Not for a packed column
    // (packed()), whose bytes are no characters: text() gives its rows.
    bool keptEncoded() const { return m_encoded; }
    std::string_view kept(qsizetype row) const
    {
        assert(!m_packed);
        const std::size_t r = std::size_t(row);
        return std::string_view(rowBytes(r), m_lengths[r]);
    }

    // Whether the rows are kept two characters a byte, a half byte each, by its place in
    // kPackedCharacters: so are those of a column not encoded whose every text is made of
    // these characters alone.
    bool packed() const { return m_packed; }
    static constexpr char kPackedCharacters[16] = {'0', '1', '2', '3', '4', '5', '6', '7',
                                                   '8', '9', ',', '.', '-', '+', 'E', ' '};

    // Whether two columns hold the same rows, kept the same way.
    bool sameRows(const PackedTexts &other) const;

    // Rows whose UTF-8 texts are made apart, a run of rows at a time (on threads of their own):
    // each row's text appended to `texts`, then endRow().
    class Run {
    public:
        std::string texts;
        void reserve(std::size_t rows, std::size_t bytes)
        {
            m_ends.reserve(rows);
            texts.reserve(bytes);
        }
        void endRow()
        {
            const std::size_t begin = m_ends.empty() ? 0 : m_ends.back();
            m_longest = std::max(m_longest, texts.size() - begin);
            m_ends.push_back(std::uint32_t(texts.size()));
        }
        // The texts of a run take no more rows once they pass this, so that its ends count them.
        static constexpr std::size_t kMostBytes = std::size_t(1) << 31;

    private:
        friend class PackedTexts;
        std::vector<std::uint32_t> m_ends;  // where each row's text ends
        std::size_t m_longest = 0;
    };
    // The rows of the runs in their order, as one column kept plain; the rows `rows`
    // (ascending) are given `texts` (one each) in place of what their runs hold for them. A
    // run that begins at a multiple of kGroupRows rows (the rows whose place is kept) and has
    // no row given keeps its texts, not copied; the others are copied. The rows' lengths and places are taken on
    // threads side by side. Throws std::bad_alloc.
    static constexpr std::size_t kGroupRows = 64;
    static std::shared_ptr<const PackedTexts> fromRuns(std::vector<Run> &&runs,
                                                       const std::vector<std::uint32_t> &rows,
                                                       const std::vector<std::string> &texts);

protected:
    // The length of every row, in one byte a row, or two or four when a row is too long for
    // fewer; the largest number of a width stands for a length not known yet.
    class Lengths {
    public:
        void make(std::size_t rows, unsigned width);  // throws std::bad_alloc
        unsigned width() const { return m_width; }
        std::uint32_t unknown() const
        {
            return m_width == 1 ? 0xFFu : m_width == 2 ? 0xFFFFu : 0xFFFFFFFFu;
        }
        std::uint32_t operator[](std::size_t row) const
        {
            const std::uint8_t *at = m_data.get() + row * m_width;
            if (m_width == 1)
                return *at;
            if (m_width == 2) {
                std::uint16_t length;
                std::memcpy(&length, at, 2);
                return length;
            }
            std::uint32_t length;
            std::memcpy(&length, at, 4);
            return length;
        }
        // Below unknown(), or unknown() itself.
        void set(std::size_t row, std::uint32_t length)
        {
            std::uint8_t *at = m_data.get() + row * m_width;
            if (m_width == 1)
                *at = std::uint8_t(length);
            else if (m_width == 2) {
                const std::uint16_t narrow = std::uint16_t(length);
                std::memcpy(at, &narrow, 2);
            } else
                std::memcpy(at, &length, 4);
        }
        // Any length: the lengths of a width too narrow for it are made wider first, those of
        // the rows before `written` kept (a length not known stays so). Throws std::bad_alloc.
        void put(std::size_t rows, std::size_t written, std::size_t row, std::size_t length);
        // The bytes of the rows from `first` up to `row`, fewer than kRun of them: their
        // lengths, or where the rows are packed, half of each length rounded up.
        std::size_t sum(std::size_t first, std::size_t row, bool packed) const;
        bool same(const Lengths &other, std::size_t rows) const;

    private:
        std::unique_ptr<std::uint8_t[]> m_data;  // a word's room more, read past the last row
        unsigned m_width = 1;
    };

    // Where a row's bytes begin in its block: every kRun-th row's place is kept, the rest
    // follow from it.
    static constexpr std::size_t kRun = kGroupRows;
    std::size_t begin(std::size_t row) const
    {
        const std::size_t first = row & ~(kRun - 1);
        return std::size_t(m_starts[row / kRun]) +
               (row == first ? 0 : m_lengths.sum(first, row, m_packed));
    }
    const char *rowBytes(std::size_t row) const
    {
        if (m_blocks.empty())
            return m_bytes.get() + begin(row);
        const std::size_t block = std::size_t(std::upper_bound(m_blockGroups.begin(), m_blockGroups.end(),
                                                               row / kRun) - m_blockGroups.begin()) - 1;
        return m_blocks[block].data() + begin(row);
    }

    // `rows` rows of lengths of one byte and room for their places; packed until a row says
    // otherwise when `packed`. Throws std::bad_alloc.
    void makeRows(std::size_t rows, bool packed);

    // Whether every byte of the codepage is one UTF-16 unit, so that a character field's
    // stored bytes can be kept as they are (one thread only, as every window's code).
    static bool oneUnitPerByte(engine::Codepage codepage);

    // The half byte of each character a packed row may hold, or kNotPacked.
    static constexpr std::uint8_t kNotPacked = 0xFF;
    static constexpr std::array<std::uint8_t, 256> kHalfByteOf = [] {
        std::array<std::uint8_t, 256> half{};
        half.fill(kNotPacked);
        for (std::uint8_t i = 0; i < 16; ++i)
            half[std::uint8_t(kPackedCharacters[i])] = i;
        return half;
    }();
    static constexpr std::uint8_t kPackedBlank = kHalfByteOf[std::uint8_t(' ')];
    // The same, with a blank for a character not packable.
    static constexpr std::array<std::uint8_t, 256> kHalfOrBlank = [] {
        std::array<std::uint8_t, 256> half = kHalfByteOf;
        for (std::uint8_t &h : half)
            if (h == kNotPacked)
                h = kPackedBlank;
        return half;
    }();

    static bool packable(std::string_view text)
    {
        for (const char c : text)
            if (kHalfByteOf[std::uint8_t(c)] == kNotPacked)
                return false;
        return true;
    }
    static std::size_t packedBytes(std::size_t length) { return (length + 1) / 2; }

    // A row's text into its place, `length` bytes, which a first pass measured: a shorter text
    // is padded with blanks (the file changed between the passes, which the listing's check
    // after the read reports).
    static void put(char *dest, std::size_t length, std::string_view text)
    {
        const std::size_t n = std::min(length, text.size());
        std::memcpy(dest, text.data(), n);
        if (n < length)
            std::memset(dest + n, ' ', length - n);
    }
    // The same packed into packedBytes(length) bytes; a character not packable becomes a blank.
    static void putPacked(char *dest, std::size_t length, std::string_view text)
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
    static void unpack(Unit *to, const char *from, std::size_t length)
    {
        for (std::size_t i = 0; i + 1 < length; i += 2) {
            const std::uint8_t both = std::uint8_t(from[i / 2]);
            to[i] = Unit(kPackedCharacters[both >> 4]);
            to[i + 1] = Unit(kPackedCharacters[both & 15]);
        }
        if (length % 2 != 0)
            to[length - 1] = Unit(kPackedCharacters[std::uint8_t(from[length / 2]) >> 4]);
    }

    // A column's rows appended one by one, on one thread, after makeRows(): into room as
    // `perRow` bytes a row foretells and a little more, so that the bytes seldom grow (growing
    // holds two copies for a moment; room not written takes no memory). A packed column's
    // rows are made plain, and their places counted again, at the first row not packable.
    class Appending {
    public:
        Appending(PackedTexts &column, double perRow);  // throws std::bad_alloc
        // Row `row`, the next; `packs` where the text is known to be packable.
        void append(std::size_t row, std::string_view text, bool packs)
        {
            if (m_column.m_packed && !packs && !packable(text))
                unpackBefore(row);
            if (row % kRun == 0)
                m_column.m_starts[row / kRun] = m_size;
            if (m_column.m_packed) {
                const std::size_t bytes = packedBytes(text.size());
                if (m_size + bytes > m_room)
                    grow(m_size + bytes);
                putPacked(m_data.get() + m_size, text.size(), text);
                m_size += bytes;
            } else {
                if (m_size + text.size() > m_room)
                    grow(m_size + text.size());
                std::memcpy(m_data.get() + m_size, text.data(), text.size());
                m_size += text.size();
            }
            m_column.m_lengths.put(m_column.m_rows, row, row, text.size());
        }
        // The bytes into the column, once every row is appended.
        void finish();

    private:
        void grow(std::size_t least);
        void unpackBefore(std::size_t row);
        PackedTexts &m_column;
        double m_perRow;  // bytes of a plain row
        std::size_t m_room, m_size = 0;
        std::unique_ptr<char[]> m_data;
    };

    // Made at their exact size, and written once each.
    std::unique_ptr<char[]> m_bytes;              // every row's bytes, one after another,
    // or, for rows made in runs (fromRuns), in blocks, each from the group of kRun rows of
    // its number in m_blockGroups on
    std::vector<std::string> m_blocks;
    std::vector<std::size_t> m_blockGroups;
    Lengths m_lengths;                            // each row's length, in characters when packed
    std::unique_ptr<std::uint64_t[]> m_starts;    // where every kRun-th row's bytes begin
    std::size_t m_size = 0;                       // of m_bytes, or of the blocks
    std::size_t m_rows = 0;
    bool m_encoded = false;             // m_bytes are in m_codepage (else UTF-8 texts)
    // m_bytes hold two characters a byte, the first in the high half, each row from a byte of
    // its own.
    bool m_packed = false;
    engine::Codepage m_codepage = engine::Codepage::Utf8;
};

}  // namespace data
