#pragma once
#include <QString>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/codepage.h"
#include "engine/query.h"
#include "toolkit/column_source.h"

namespace data {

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

    qsizetype size() const override { return qsizetype(m_ends.size()); }
    QString text(qsizetype row) const override;

private:
    std::string_view stored(qsizetype row) const
    {
        const std::size_t begin = row == 0 ? 0 : m_ends[std::size_t(row) - 1];
        return std::string_view(m_bytes).substr(begin, m_ends[std::size_t(row)] - begin);
    }

    std::string m_bytes;               // every row's bytes, one after another
    std::vector<std::uint32_t> m_ends;  // where each row's bytes end
    bool m_encoded = false;             // m_bytes are in m_codepage (else UTF-8 texts)
    engine::Codepage m_codepage = engine::Codepage::Utf8;
};

}  // namespace data
