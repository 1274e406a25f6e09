#pragma once
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/packed_texts.h"
#include "engine/query.h"

namespace data {

// A listing that found too little memory for its rows; the message says so and names the table.
class ListingOutOfMemory : public engine::Error {
public:
    using engine::Error::Error;
};

// One field's texts over the rows of a query's result, for a grid column: the text of a row is
// the field value as text (fieldValueAsText), made when the grid asks for it.
//
// The column keeps its own copy of what was listed (PackedTexts): a character field's stored
// bytes without their padding, decoded straight from the table's codepage to UTF-16 when
// asked; for other fields the text itself, made while reading (a price from its stored digits
// where that is the same text), packed two characters a byte where every row allows it. So
// the rows stay as listed whatever another program later does to the file.
class ListedColumn final : public PackedTexts {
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

private:
    friend class ListingRead;
    // The copies alone, through the query's bulk read (engine::Query::StoredFields): in one
    // pass over the rows, or, for a long listing, in slices of rows on threads of their own,
    // a pass to measure every row and one to write it; the caller holds the file and checks
    // it afterwards.
    static std::vector<std::shared_ptr<const ListedColumn>>
    copyAll(const engine::Query &query, std::initializer_list<std::string_view> fields);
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
