#pragma once
#include <QString>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/codepage.h"
#include "engine/error.h"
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
class ListedColumn final : public toolkit::ColumnSource {
public:
    // Reads the field of every row of the query's open result. Throws engine::Error: no such
    // field, a value that is no value of its kind (as the field's value would), the file written
    // or cut by another program while it was read, or too little memory for the listing.
    static std::shared_ptr<const ListedColumn> read(const engine::Query &query,
                                                    std::string_view field);
    // The same for several fields in one pass over the records (a listing's columns), in the
    // order of `fields`; throws as read() does.
    static std::vector<std::shared_ptr<const ListedColumn>>
    readAll(const engine::Query &query, const std::vector<std::string_view> &fields);

    // The error of a listing of the query's result that finds too little memory.
    static ListingOutOfMemory tooLittleMemory(const engine::Query &query);

    ListedColumn() = default;

    qsizetype size() const override { return qsizetype(m_ends.size()); }
    QString text(qsizetype row) const override;

private:
    class Reader;

    // Bytes in one block of the C allocator, grown by realloc: the C library keeps a block that
    // large in a mapping of its own, which realloc moves or extends without copying it, so the
    // listing's texts are copied once and never held twice while they grow.
    class Bytes {
    public:
        Bytes() = default;
        ~Bytes();
        Bytes(const Bytes &) = delete;
        Bytes &operator=(const Bytes &) = delete;
        std::size_t size() const { return m_size; }
        std::size_t capacity() const { return m_capacity; }
        const char *data() const { return m_data; }
        void reserve(std::size_t capacity);  // throws std::bad_alloc
        void append(std::string_view bytes)
        {
            if (bytes.empty())
                return;
            if (bytes.size() > m_capacity - m_size)
                reserve(m_size + std::max(bytes.size(), m_capacity / 4));
            std::memcpy(m_data + m_size, bytes.data(), bytes.size());
            m_size += bytes.size();
        }
        void shrinkToFit() noexcept;

    private:
        char *m_data = nullptr;
        std::size_t m_size = 0;
        std::size_t m_capacity = 0;
    };

    std::string_view stored(qsizetype row) const
    {
        const std::size_t begin = row == 0 ? 0 : m_ends[std::size_t(row) - 1];
        return std::string_view(m_bytes.data() + begin, m_ends[std::size_t(row)] - begin);
    }

    Bytes m_bytes;                      // every row's bytes, one after another
    std::vector<std::uint32_t> m_ends;  // where each row's bytes end
    bool m_encoded = false;             // m_bytes are in m_codepage (else UTF-8 texts)
    engine::Codepage m_codepage = engine::Codepage::Utf8;
};

}  // namespace data
