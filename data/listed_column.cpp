#include "data/listed_column.h"

#include <QStringView>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <functional>
#include <new>

#include "data/data_store.h"
#include "engine/bytes_map.h"
#include "engine/dbf_file.h"
#include "engine/error.h"
#include "engine/field_codec.h"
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
    static const ByteTable cp866 = make(engine::Codepage::Cp866);
    static const ByteTable cp1251 = make(engine::Codepage::Cp1251);
    return codepage == engine::Codepage::Cp866 ? cp866 : cp1251;
}

constexpr std::size_t kRemembered = 4096;

// A column's bytes are counted in 32 bits.
constexpr std::size_t kMostBytes = 0xFFFFFFFFu;

}  // namespace

ListedColumn::Bytes::~Bytes()
{
    std::free(m_data);
}

void ListedColumn::Bytes::reserve(std::size_t capacity)
{
    if (capacity <= m_capacity)
        return;
    void *grown = std::realloc(m_data, capacity);
    if (!grown)
        throw std::bad_alloc();
    m_data = static_cast<char *>(grown);
    m_capacity = capacity;
}

void ListedColumn::Bytes::shrinkToFit() noexcept
{
    if (m_size == m_capacity)
        return;
    if (m_size == 0) {
        std::free(m_data);
        m_data = nullptr;
        m_capacity = 0;
        return;
    }
    if (void *fitted = std::realloc(m_data, m_size)) {
        m_data = static_cast<char *>(fitted);
        m_capacity = m_size;
    }
}

// Fills one column, row after row, as the records are walked once for all the columns.
class ListedColumn::Reader {
public:
    Reader(const engine::Query &query, std::string_view field,
           const toolkit::locale::StoredNumberTexts &numbers)
        : m_query(query), m_column(query.column(field)), m_numbers(numbers),
          m_count(query.recordCount()), m_listed(std::make_shared<ListedColumn>())
    {
        const engine::FieldInfo &info = query.fields()[m_column];
        m_text = engine::isText(info.type);
        m_number = info.type == engine::FieldType::Numeric || info.type == engine::FieldType::Float;
        m_listed->m_codepage = query.codepage();
        m_listed->m_encoded = m_text && m_listed->m_codepage != engine::Codepage::Utf8 &&
                              byteTable(m_listed->m_codepage).single;
        m_listed->m_ends.reserve(m_count);
    }

    void add(std::size_t row)
    {
        const std::string_view raw = m_query.fieldBytesAt(row, m_column);
        if (m_text) {
            const std::string_view bytes = engine::trimPadding(raw);
            if (m_listed->m_encoded) {
                append(bytes, row);
            } else {
                m_scratch.clear();
                engine::appendDecoded(m_scratch, bytes, m_listed->m_codepage);
                append(m_scratch, row);
            }
        } else {
            // Digits the fast path takes are a number the engine reads as well (a sign,
            // digits, one point); anything else is read as the grid's rule reads it, so a
            // field that holds no value of its kind fails here as it would there.
            m_scratch.clear();
            if (m_number && m_numbers.append(engine::trimBlanks(raw), m_scratch)) {
                append(m_scratch, row);
            } else {
                // The same stored bytes give the same text: dates, quantities and codes
                // repeat, so each is converted once (up to a bound, for a column that never
                // repeats).
                const auto seen = m_remembered.find(raw);
                if (seen != m_remembered.end()) {
                    append(seen->second, row);
                } else {
                    std::string shown =
                        fieldValueAsText(m_query.valueAt(row, m_column)).toStdString();
                    append(shown, row);
                    if (m_remembered.size() < kRemembered)
                        m_remembered.emplace(std::string(raw), std::move(shown));
                }
            }
        }
        m_listed->m_ends.push_back(std::uint32_t(m_listed->m_bytes.size()));
    }

    std::shared_ptr<const ListedColumn> finish()
    {
        m_listed->m_bytes.shrinkToFit();
        return std::move(m_listed);
    }

private:
    // Room for the row's bytes: when the block is full it grows to what the rows so far
    // foretell for all of them, so that a listing grows it a few times at most.
    void append(std::string_view bytes, std::size_t row)
    {
        Bytes &stored = m_listed->m_bytes;
        if (bytes.size() > stored.capacity() - stored.size()) {
            const std::size_t needed = stored.size() + bytes.size();
            if (needed > kMostBytes)
                throw std::bad_alloc();
            const double foretold = double(needed) / double(row + 1) * double(m_count) * 1.02;
            const double wanted = std::max({foretold, double(needed) + double(stored.capacity() / 4),
                                            double(needed)});
            stored.reserve(std::size_t(std::min(wanted, double(kMostBytes))));
        }
        stored.append(bytes);
    }

    const engine::Query &m_query;
    std::size_t m_column;
    const toolkit::locale::StoredNumberTexts &m_numbers;
    std::size_t m_count;
    std::shared_ptr<ListedColumn> m_listed;
    bool m_text = false;
    bool m_number = false;
    std::string m_scratch;
    engine::BytesMap<std::string> m_remembered;
};

ListingOutOfMemory ListedColumn::tooLittleMemory(const engine::Query &query)
{
    return ListingOutOfMemory("Недостаточно памяти, чтобы показать " +
                         std::to_string(query.recordCount()) + " записей таблицы " +
                         query.resultPath() + ".");
}

std::shared_ptr<const ListedColumn> ListedColumn::read(const engine::Query &query,
                                                       std::string_view field)
{
    return readAll(query, {field}).front();
}

std::vector<std::shared_ptr<const ListedColumn>>
ListedColumn::readAll(const engine::Query &query, const std::vector<std::string_view> &fields)
{
    const std::size_t count = query.recordCount();
    const toolkit::locale::StoredNumberTexts numbers;
    std::vector<std::shared_ptr<const ListedColumn>> columns;
    try {
        std::vector<Reader> readers;
        readers.reserve(fields.size());
        for (std::string_view field : fields)
            readers.emplace_back(query, field, numbers);
        for (std::size_t row = 0; row < count; ++row) {
            for (Reader &reader : readers)
                reader.add(row);
            if ((row + 1) % engine::DbfFile::kReleaseEvery == 0)
                query.releaseResultPages();
        }
        query.releaseResultPages();
        for (Reader &reader : readers)
            columns.push_back(reader.finish());
    } catch (const std::bad_alloc &) {
        throw tooLittleMemory(query);
    }
    // What was copied is what the file held when it was listed only while nobody wrote it.
    if (!query.resultFileUnchanged())
        throw engine::Error("Таблицу " + query.resultPath() +
                            " изменила другая программа, пока её читали. Повторите команду.");
    return columns;
}

QString ListedColumn::text(qsizetype row) const
{
    const std::string_view bytes = stored(row);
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
