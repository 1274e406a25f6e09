#pragma once
#include <QString>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/codepage.h"
#include "engine/query.h"
#include "toolkit/column_source.h"

namespace data {

// A listing that found too little memory for its rows; the message says so and names the table.
class ListingOutOfMemory : public engine::Error {
public:
    using engine::Error::Error;
};

// One field's texts over the rows of a query's result, for a grid column: the text of a row is
// the field value as text (fieldValueAsText), made when the grid asks for it.
//
// The column keeps its own copy of what was listed: a character field's stored bytes without
// their padding, decoded straight from the table's codepage to UTF-16 when asked; for other
// fields the text itself, made while reading (a price from its stored digits where that is the
// same text). So the rows stay as listed whatever another program later does to the file.
// A column whose every text is of digits and the signs of numbers and dates alone (prices,
// dates) keeps them packed, two characters a byte.
class ListedColumn final : public toolkit::ColumnSource {
public:
    // Reads the field of every row of the query's open result, as a listing of its own: under
    // the query's ReadHold (Again::Refuse), checked after the read. Throws engine::Error: no
    // such field (naming the table), a value that is no value of its kind (as the field's
    // value would), the file written or cut by another program since the select or while it
    // was read, a writer holding the file too long, or too little memory for the listing.
    static std::shared_ptr<const ListedColumn> read(const engine::Query &query,
                                                    std::string_view field);
    // Several fields of the open result as one listing (ListingRead): one hold over every
    // column's read and one check after them, so that the columns are of one state of the file.
    // Throws as read() does; the select may run again first (engine::Query::ReadHold).
    static std::vector<std::shared_ptr<const ListedColumn>>
    readAll(engine::Query &query, std::initializer_list<std::string_view> fields);

    // The error of a listing of the query's result that finds too little memory.
    static ListingOutOfMemory tooLittleMemory(const engine::Query &query);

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
        return std::string_view(m_bytes.get() + begin(r), m_lengths[r]);
    }

    // Whether the rows are kept two characters a byte, a half byte each, by its place in
    // kPackedCharacters: so are those of a column not encoded whose every text is made of
    // these characters alone.
    bool packed() const { return m_packed; }
    static constexpr char kPackedCharacters[16] = {'0', '1', '2', '3', '4', '5', '6', '7',
                                                   '8', '9', ',', '.', '-', '+', 'E', ' '};

private:
    friend class ListingRead;
    // The copies alone, through the query's bulk read (engine::Query::StoredFields): in one
    // pass over the rows, or, for a long listing, in slices of rows on threads of their own,
    // a pass to measure every row and one to write it; the caller holds the file and checks
    // it afterwards.
    static std::vector<std::shared_ptr<const ListedColumn>>
    copyAll(const engine::Query &query, std::initializer_list<std::string_view> fields);

    bool sameRows(const ListedColumn &other) const;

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

    // Where a row's bytes begin: every kRun-th row's place is kept, the rest follow from it.
    static constexpr std::size_t kRun = 64;
    std::size_t begin(std::size_t row) const
    {
        const std::size_t first = row & ~(kRun - 1);
        return std::size_t(m_starts[row / kRun]) +
               (row == first ? 0 : m_lengths.sum(first, row, m_packed));
    }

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
};

// One listing's read of the query's open result: while it lives the file is held
// (engine::Query::ReadHold: writers that lock it wait, the result is the file's as it stands),
// the fields are copied by column() and columns(), and whatever else the listing reads of the
// result is read then; finish() ends it with the check that the file did not change meanwhile.
// The query stays open and must not be closed or opened again while it lives.
class ListingRead {
public:
    // Throws engine::Error as engine::Query::ReadHold does.
    explicit ListingRead(engine::Query &query,
                         engine::Query::Again again = engine::Query::Again::Select)
        : m_hold(query, again), m_query(query) {}
    explicit ListingRead(const engine::Query &query) : m_hold(query), m_query(query) {}
    // A private copy of a field over every row (ListedColumn). Throws engine::Error as
    // ListedColumn::read does, but for the check, which finish() makes.
    std::shared_ptr<const ListedColumn> column(std::string_view field)
    {
        return std::move(columns({field}).front());
    }
    // The same for several fields, in one pass over the rows.
    std::vector<std::shared_ptr<const ListedColumn>>
    columns(std::initializer_list<std::string_view> fields);

    // What the listing read of the result: only the copies made here, or the result itself
    // too (the receipt values read the quantities as they value them).
    enum class Reads { CopiesOnly, AlsoLive };
    // Throws engine::Error when another program that does not lock the file wrote into it or
    // cut it since the hold began: what was read may then be of two states. An append alone
    // leaves a listing of copies only as it is (its rows are the records that were there):
    // for a listing of every record, the copies are made once more from the file as it is now
    // and compared.
    void finish(Reads reads = Reads::CopiesOnly) const;

private:
    engine::Query::ReadHold m_hold;
    const engine::Query &m_query;
    std::vector<std::string> m_fields;  // of each copy made, in order
    std::vector<std::shared_ptr<const ListedColumn>> m_copies;
};

// Gives the system back the memory freed within the process that the allocator still keeps
// (a listing's transient buffers, the listing it replaced), so that the resident set after a
// listing is the listing. A few milliseconds; nothing where the allocator cannot do it.
void returnFreedMemory() noexcept;

}  // namespace data
