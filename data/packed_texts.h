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
// values are kept so; rows made apart on several threads (Run) are kept as columns of their
// own, one after the other, rather than copied into one.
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
        if (!m_parts.empty())
            return keptInPart(std::size_t(row));
        assert(!m_packed);
        const std::size_t r = std::size_t(row);
        return std::string_view(m_bytes.get() + begin(r), m_lengths[r]);
    }

    // Whether the rows are kept two characters a byte, a half byte each, by its place in
    // kPackedCharacters: so are those of a column not encoded whose every text is made of
    // these characters alone (of rows made in runs: those of any run, whose rows are then
    // given by text() alone).
    bool packed() const { return m_packed; }
    static constexpr char kPackedCharacters[16] = {'0', '1', '2', '3', '4', '5', '6', '7',
                                                   '8', '9', ',', '.', '-', '+', 'E', ' '};

    // Whether two columns hold the same rows, kept the same way.
    bool sameRows(const PackedTexts &other) const;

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
        void put(std::size_t rows, std::size_t written, std::size_t row, std::size_t length)
        {
            if (length < unknown())
                set(row, std::uint32_t(length));
            else
                putWider(rows, written, row, length);
        }
        // The bytes of the rows from `first` up to `row`, fewer than kRun of them: their
        // lengths, or where the rows are packed, half of each length rounded up.
        std::size_t sum(std::size_t first, std::size_t row, bool packed) const;
        bool same(const Lengths &other, std::size_t rows) const;
        // The first `rows` lengths of another, as wide as this one is (which they fit).
        void copy(const Lengths &other, std::size_t rows);

    private:
        void putWider(std::size_t rows, std::size_t written, std::size_t row, std::size_t length);
        std::unique_ptr<std::uint8_t[]> m_data;  // a word's room more, read past the last row
        unsigned m_width = 1;
    };

    // Where a row's bytes begin in its block: every kRun-th row's place is kept, the rest
    // follow from it.
    static constexpr std::size_t kRun = 64;
    std::size_t begin(std::size_t row) const
    {
        const std::size_t first = row & ~(kRun - 1);
        return std::size_t(m_starts[row / kRun]) +
               (row == first ? 0 : m_lengths.sum(first, row, m_packed));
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

    // A row's text packed into packedBytes(text.size()) bytes at `dest`, where it is packable;
    // false, the bytes there spoilt, where it is not.
    static bool packInto(char *dest, std::string_view text)
    {
        unsigned any = 0;  // of every half byte: above 15 for a character not packable
        std::size_t i = 0;
        for (; i + 1 < text.size(); i += 2) {
            const unsigned high = kHalfByteOf[std::uint8_t(text[i])];
            const unsigned low = kHalfByteOf[std::uint8_t(text[i + 1])];
            any |= high | low;
            dest[i / 2] = char(high << 4 | (low & 15));
        }
        if (i < text.size()) {
            const unsigned high = kHalfByteOf[std::uint8_t(text[i])];
            any |= high;
            dest[i / 2] = char(high << 4);
        }
        return any < 16;
    }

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
            if (row % kRun == 0)
                m_column.m_starts[row / kRun] = m_size;
            if (m_column.m_packed) {
                const std::size_t bytes = packedBytes(text.size());
                if (m_size + bytes > m_room)
                    grow(m_size + bytes);
                if (packs) {
                    putPacked(m_data.get() + m_size, text.size(), text);
                    m_size += bytes;
                } else if (packInto(m_data.get() + m_size, text)) {
                    m_size += bytes;
                } else {
                    unpackBefore(row);
                    if (row % kRun == 0)
                        m_column.m_starts[row / kRun] = m_size;
                }
            }
            if (!m_column.m_packed) {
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

public:
    // Rows whose texts are made apart, a run of rows at a time, each run on a thread of its
    // own: a run is a column of its own, appended to row by row (packed until a row is not of
    // the packed characters), and fromRuns() puts the runs one after the other. Its room is
    // taken where it is made, so that the thread that fills it seldom allocates.
    class Run {
    public:
        // For `rows` rows of about `bytesPerRow` bytes of UTF-8 each. Throws std::bad_alloc.
        Run(std::size_t rows, double bytesPerRow);
        // The next row's text, in UTF-8, of at most `rows`. Throws std::bad_alloc.
        void append(std::string_view text)
        {
            assert(m_next < m_column->m_rows);
            m_appending.append(m_next++, text, false);
        }

    private:
        friend class PackedTexts;
        static std::shared_ptr<PackedTexts> made(std::size_t rows);
        std::shared_ptr<PackedTexts> m_column;
        Appending m_appending;
        std::size_t m_next = 0;  // rows appended
    };
    // The rows of the runs in their order, as one column, each run kept as it is (a row a run
    // did not reach is empty); the rows `rows` (ascending) are given `texts` (one each) in
    // place of what their runs hold for them, the runs they are in copied with them in place.
    // Throws std::bad_alloc.
    static std::shared_ptr<const PackedTexts> fromRuns(std::vector<Run> &&runs,
                                                       const std::vector<std::uint32_t> &rows,
                                                       const std::vector<std::string> &texts);

protected:
    // A run's rows, those of rows[from, to) (from the run's `first` row on) given texts[...] in
    // place. Throws std::bad_alloc.
    static std::shared_ptr<const PackedTexts> withRowsGiven(const PackedTexts &run, std::size_t first,
                                                            const std::vector<std::uint32_t> &rows,
                                                            const std::vector<std::string> &texts,
                                                            std::size_t from, std::size_t to);
    // Of rows made in runs: the run and its row of a row.
    std::pair<const PackedTexts *, std::size_t> partOf(std::size_t row) const;
    std::string_view keptInPart(std::size_t row) const;

    // Made at their exact size, and written once each.
    std::unique_ptr<char[]> m_bytes;              // every row's bytes, one after another
    Lengths m_lengths;                            // each row's length, in characters when packed
    std::unique_ptr<std::uint64_t[]> m_starts;    // where every kRun-th row's bytes begin
    std::size_t m_size = 0;                       // of m_bytes
    std::size_t m_rows = 0;
    bool m_encoded = false;             // m_bytes are in m_codepage (else UTF-8 texts)
    // m_bytes hold two characters a byte, the first in the high half, each row from a byte of
    // its own.
    bool m_packed = false;
    engine::Codepage m_codepage = engine::Codepage::Utf8;
    // Or, for rows made in runs (fromRuns), the runs, each from its row of m_partRows on; the
    // members above are then unused but m_rows and m_packed.
    std::vector<std::shared_ptr<const PackedTexts>> m_parts;
    std::vector<std::size_t> m_partRows;
};

}  // namespace data
