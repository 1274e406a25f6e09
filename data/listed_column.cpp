#include "data/listed_column.h"

#include <QStringView>
#include <array>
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

std::shared_ptr<const ListedColumn> ListedColumn::read(const engine::Query &query,
                                                       std::string_view field)
{
    const engine::Query::ReadHold hold(query);
    auto listed = copy(query, field);
    query.requireResultUnchanged();
    return listed;
}

std::vector<std::shared_ptr<const ListedColumn>>
ListedColumn::readAll(engine::Query &query, std::initializer_list<std::string_view> fields)
{
    const ListingRead reading(query);
    std::vector<std::shared_ptr<const ListedColumn>> columns;
    columns.reserve(fields.size());
    for (const std::string_view field : fields)
        columns.push_back(reading.column(field));
    reading.finish();
    return columns;
}

std::shared_ptr<const ListedColumn> ListedColumn::copy(const engine::Query &query,
                                                       std::string_view field)
{
    const std::size_t column = query.column(field);
    const engine::FieldInfo &info = query.fields()[column];
    const std::size_t count = query.recordCount();
    auto listed = std::make_shared<ListedColumn>();
    const bool text = engine::isText(info.type);
    const bool number = info.type == engine::FieldType::Numeric ||
                        info.type == engine::FieldType::Float;
    listed->m_codepage = query.codepage();
    listed->m_encoded = text && listed->m_codepage != engine::Codepage::Utf8 &&
                        byteTable(listed->m_codepage).single;
    const toolkit::locale::StoredNumberTexts numbers;
    engine::BytesMap<std::string> remembered;
    try {
        listed->m_ends.reserve(count);
        if (listed->m_encoded) {  // the exact room, so that growing never holds two copies
            std::size_t total = 0;
            for (std::size_t row = 0; row < count; ++row) {
                total += engine::trimPadding(query.fieldBytesAt(row, column)).size();
                if ((row + 1) % engine::DbfFile::kReleaseEvery == 0)
                    query.releaseResultPages();
            }
            if (total > kMostBytes)
                throw std::bad_alloc();
            listed->m_bytes.reserve(total);
        }
        for (std::size_t row = 0; row < count; ++row) {
            if (text) {
                const std::string_view bytes = engine::trimPadding(query.fieldBytesAt(row, column));
                if (listed->m_encoded)
                    listed->m_bytes.append(bytes);
                else
                    engine::appendDecoded(listed->m_bytes, bytes, listed->m_codepage);
            } else {
                // Digits the fast path takes are a number the engine reads as well (a sign,
                // digits, one point); anything else is read as the grid's rule reads it, so
                // a field that holds no value of its kind fails here as it would there.
                const bool fromDigits =
                    number && numbers.append(engine::trimBlanks(query.fieldBytesAt(row, column)),
                                             listed->m_bytes);
                if (!fromDigits) {
                    // The same stored bytes give the same text: dates, quantities and codes
                    // repeat, so each is converted once (up to a bound, for a column that
                    // never repeats).
                    const std::string_view raw = query.fieldBytesAt(row, column);
                    const auto seen = remembered.find(raw);
                    if (seen != remembered.end()) {
                        listed->m_bytes += seen->second;
                    } else {
                        std::string shown =
                            fieldValueAsText(query.valueAt(row, column)).toStdString();
                        listed->m_bytes += shown;
                        if (remembered.size() < kRemembered)
                            remembered.emplace(std::string(raw), std::move(shown));
                    }
                }
            }
            if (listed->m_bytes.size() > kMostBytes)
                throw std::bad_alloc();
            listed->m_ends.push_back(std::uint32_t(listed->m_bytes.size()));
            if ((row + 1) % engine::DbfFile::kReleaseEvery == 0)
                query.releaseResultPages();
        }
        query.releaseResultPages();
    } catch (const std::bad_alloc &) {
        throw engine::Error("Недостаточно памяти, чтобы показать " + std::to_string(count) +
                            " записей таблицы " + query.resultPath() + ".");
    }
    return listed;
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
