#include "data/listed_column.h"

#include <QStringView>
#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <new>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "data/data_store.h"
#include "engine/bytes_map.h"
#include "engine/error.h"
#include "engine/field_codec.h"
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

// The rows that foretell a text column's size.
constexpr std::size_t kSampleRows = 8192;

// A column's bytes are counted in 32 bits.
constexpr std::size_t kMostBytes = 0xFFFFFFFFu;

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

// How one field is copied, and where its bytes lie in a record.
struct FieldCopy {
    std::shared_ptr<ListedColumn> listed;
    std::size_t column = 0, offset = 0, width = 0;
    bool text = false, number = false;
    engine::BytesMap<std::string> remembered;  // stored bytes -> text, for other kinds
};

}  // namespace

std::vector<std::shared_ptr<const ListedColumn>>
ListedColumn::copyAll(const engine::Query &query, std::initializer_list<std::string_view> fields)
{
    const std::size_t count = query.recordCount();
    const engine::Codepage codepage = query.codepage();
    const bool oneByteCodepage =
        codepage != engine::Codepage::Utf8 && byteTable(codepage).single;
    std::vector<FieldCopy> copies;
    copies.reserve(fields.size());
    for (const std::string_view field : fields) {
        FieldCopy copy;
        copy.column = query.column(field);
        const engine::FieldInfo &info = query.fields()[copy.column];
        const engine::Query::FieldPlace place = query.fieldPlace(copy.column);
        copy.offset = place.offset;
        copy.width = place.width;
        copy.text = engine::isText(info.type);
        copy.number = info.type == engine::FieldType::Numeric || info.type == engine::FieldType::Float;
        copy.listed = std::make_shared<ListedColumn>();
        copy.listed->m_codepage = codepage;
        copy.listed->m_encoded = copy.text && oneByteCodepage;
        copies.push_back(std::move(copy));
    }
    const toolkit::locale::StoredNumberTexts numbers;
    auto field = [](std::string_view record, const FieldCopy &copy) {
        return record.substr(copy.offset, copy.width);
    };
    // Every field of a row is taken in one pass over the records, so that each page of the file
    // is read once for the whole listing (and let go every so often, see releaseResultPages).
    try {
        bool anyEncoded = false;
        for (FieldCopy &copy : copies) {
            copy.listed->m_ends.reserve(count);
            anyEncoded = anyEncoded || copy.listed->m_encoded;
        }
        if (anyEncoded) {
            // Room for the stored bytes as the first rows foretell them, and a little more, so
            // that a column seldom grows (growing holds two copies for a moment).
            const std::size_t sample = std::min(count, kSampleRows);
            std::vector<std::size_t> totals(copies.size(), 0);
            for (std::size_t row = 0; row < sample; ++row) {
                const std::string_view record = query.recordBytesAt(row);
                for (std::size_t c = 0; c < copies.size(); ++c)
                    if (copies[c].listed->m_encoded)
                        totals[c] += engine::trimPadding(field(record, copies[c])).size();
            }
            for (std::size_t c = 0; c < copies.size(); ++c) {
                if (!copies[c].listed->m_encoded || sample == 0)
                    continue;
                const double perRow = double(totals[c]) / double(sample);
                const double room = std::min(double(copies[c].width), perRow * 1.05 + 0.5);
                copies[c].listed->m_bytes.reserve(
                    std::min<std::size_t>(kMostBytes, std::size_t(room * double(count)) + 64));
            }
        }
        for (std::size_t row = 0; row < count; ++row) {
            const std::string_view record = query.recordBytesAt(row);
            for (FieldCopy &copy : copies) {
                ListedColumn &listed = *copy.listed;
                const std::string_view raw = field(record, copy);
                if (copy.text) {
                    const std::string_view bytes = engine::trimPadding(raw);
                    if (listed.m_encoded)
                        listed.m_bytes.append(bytes);
                    else
                        engine::appendDecoded(listed.m_bytes, bytes, codepage);
                } else if (!(copy.number && numbers.append(engine::trimBlanks(raw), listed.m_bytes))) {
                    // Digits the fast path takes are a number the engine reads as well (a
                    // sign, digits, one point); anything else is read as the grid's rule reads
                    // it, so that a field holding no value of its kind fails here as it would
                    // there. The same stored bytes give the same text: dates, quantities and
                    // codes repeat, so each is converted once (up to a bound, for a column
                    // that never repeats).
                    const auto seen = copy.remembered.find(raw);
                    if (seen != copy.remembered.end()) {
                        listed.m_bytes += seen->second;
                    } else {
                        std::string shown =
                            fieldValueAsText(query.valueAt(row, copy.column)).toStdString();
                        listed.m_bytes += shown;
                        if (copy.remembered.size() < kRemembered)
                            copy.remembered.emplace(std::string(raw), std::move(shown));
                    }
                }
                if (listed.m_bytes.size() > kMostBytes)
                    throw std::bad_alloc();
                listed.m_ends.push_back(std::uint32_t(listed.m_bytes.size()));
            }
            if ((row + 1) % engine::Query::kReleaseEvery == 0)
                query.releaseResultPages();
        }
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
