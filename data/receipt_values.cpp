#include "data/receipt_values.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/bytes_map.h"
#include "engine/dbf_file.h"
#include "engine/error.h"
#include "engine/field_codec.h"
#include "engine/field_text.h"
#include "engine/file_cache.h"
#include "toolkit/locale_service.h"

namespace data {

namespace {

// formatNumber()'s text of a value. The shortest digits that read back as the value are the
// digits of a stored number, which StoredNumberTexts writes as formatNumber() would, where it
// can (at most fifteen significant digits, no exponent form); the rest go through the rule.
class ValueTexts {
public:
    void append(double value, std::string &utf8) const
    {
        const double size = std::fabs(value);
        if (size >= 1e-4 && size < 1e15) {
            char digits[64];
            const auto made = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed);
            if (made.ec == std::errc() &&
                m_texts.append(std::string_view(digits, std::size_t(made.ptr - digits)), utf8))
                return;
        }
        utf8 += toolkit::locale::formatNumber(value).toStdString();
    }

private:
    toolkit::locale::StoredNumberTexts m_texts;
};

// The value column: accepted quantity times the catalogue's price, empty without either.
// Every row's text in one buffer, made as UTF-16 when the grid asks for it; the few rows
// valued after the rest (receipts of cut designations) beside it.
class ValueColumn final : public toolkit::ColumnSource {
public:
    explicit ValueColumn(std::size_t rows) { m_ends.reserve(rows); }
    void append(const engine::Value &accepted, const engine::Value &price)
    {
        appendText(accepted, price, m_texts);
        m_ends.push_back(m_texts.size());
    }
    void setLater(qsizetype row, const engine::Value &accepted, const engine::Value &price)
    {
        std::string utf8;
        appendText(accepted, price, utf8);
        m_later[row] = QString::fromStdString(utf8);
    }
    qsizetype size() const override { return qsizetype(m_ends.size()); }
    QString text(qsizetype row) const override
    {
        if (!m_later.empty())
            if (const auto later = m_later.find(row); later != m_later.end())
                return later->second;
        const std::size_t begin = row == 0 ? 0 : m_ends[std::size_t(row) - 1];
        return QString::fromUtf8(m_texts.data() + begin, qsizetype(m_ends[std::size_t(row)] - begin));
    }

private:
    void appendText(const engine::Value &accepted, const engine::Value &price, std::string &utf8) const
    {
        const double *acceptedCount = std::get_if<double>(&accepted);
        const double *unitPrice = std::get_if<double>(&price);
        if (acceptedCount != nullptr && unitPrice != nullptr)
            m_valueTexts.append(*acceptedCount * *unitPrice, utf8);
    }
    ValueTexts m_valueTexts;
    std::string m_texts;
    std::vector<std::size_t> m_ends;  // of each row's text in m_texts
    std::unordered_map<qsizetype, QString> m_later;
};

// Receipts without a catalogue record of their own designation. A receipt's designation is
// the delivered one as the receipt's field holds it (engine::heldText), so it may stand for a
// longer designation.
struct CutDesignations {
    engine::FieldInfo receiptField;  // NCHTO of the receipts
    engine::Codepage receiptCodepage = engine::Codepage::Cp866;
    // Rows of the value grid (from 0) with the accepted quantity of each, by UTF-8 designation.
    std::unordered_map<std::string, std::vector<std::pair<int, engine::Value>>> rows;

    // Values each row by the first catalogue record, in record order, that is longer than the
    // receipt's field and whose designation, as that field holds it, is the receipt's: one
    // pass over the catalogue for all of them. When both tables share a codepage (as the
    // receipts table takes the catalogue's) the stored bytes are compared, without decoding.
    void valueFromCatalogue(engine::Query &products, const QString &catalogueReference,
                            ValueColumn &values)
    {
        if (rows.empty())
            return;
        products.close();
        products.clearSql();
        products.addSql("Select NCHTO, OCN from " + catalogueReference.toStdString());
        products.open();
        products.first();
        const data::ListingRead reading(products);
        const engine::Codepage codepage = products.codepage();
        const bool sameCodepage = codepage == receiptCodepage;
        // Encoded key -> rows' key, looked up by the stored bytes without a copy of them.
        engine::BytesMap<std::string> byBytes;
        if (sameCodepage)
            for (const auto &entry : rows)
                if (const auto encoded = engine::encodeText(entry.first, codepage))
                    byBytes.emplace(*encoded, entry.first);
        const std::size_t width = std::size_t(receiptField.width);
        for (std::size_t r = 0; r < products.recordCount() && !rows.empty(); ++r) {
            std::string key;
            if (sameCodepage) {
                const std::string_view stored = engine::trimPadding(products.fieldBytesAt(r, 0));
                if (stored.size() <= width)
                    continue;  // the receipt's field holds it whole: not cut
                std::string_view held = engine::heldBytes(stored, width, codepage);
                if (held.size() == stored.size())
                    continue;  // not cut: its own receipt was found whole
                while (!held.empty() && held.back() == ' ')
                    held.remove_suffix(1);
                const auto found = byBytes.find(held);
                if (found == byBytes.end())
                    continue;
                key = found->second;
                byBytes.erase(found);
            } else {
                const engine::Value name = products.valueAt(r, 0);
                const std::string *text = std::get_if<std::string>(&name);
                if (text == nullptr)
                    continue;
                key = engine::heldText(*text, receiptField, receiptCodepage);
                if (key == *text)
                    continue;
            }
            const auto found = rows.find(key);
            if (found == rows.end())
                continue;
            const engine::Value price = products.valueAt(r, 1);
            for (const auto &[row, accepted] : found->second)
                values.setLater(row, accepted, price);
            rows.erase(found);
        }
        reading.finish(data::ListingRead::Reads::AlsoLive);
        products.close();
    }
};

// A table file held for reading (engine::PosixFile::SharedLock) while an operation reads it
// through the shared table, and checked at the end: writers that lock it wait meanwhile, and
// another program's write that does not lock it stops the operation with a message.
class TableHold {
public:
    // Throws engine::Error: the file cannot be opened, a writer holds it too long, or it
    // changed since the table was opened.
    explicit TableHold(const std::string &path)
        : m_file(engine::sharedFileCache().open(path)),
          m_lock(m_file->systemFile(), engine::Query::kReadWaitMs)
    {
        if (m_file->diskState() != engine::DbfFile::DiskState::Same)
            changed();
    }
    void finish() const
    {
        if (m_file->descriptorState() != engine::DbfFile::DiskState::Same)
            changed();
    }

private:
    [[noreturn]] void changed() const { throw engine::changedWhileRead(m_file->path()); }
    std::shared_ptr<engine::DbfFile> m_file;
    engine::PosixFile::SharedLock m_lock;
};

}  // namespace

ReceiptValues readReceiptValues(engine::Query &query, engine::Table &catalogue,
                                const QString &catalogueReference)
{
    // Both tables are held while they are read (writers that lock them wait), and checked
    // after: every value is of the receipts and the prices as they stood together.
    std::optional<data::ListingRead> receipts(std::in_place, query);
    const TableHold prices(catalogue.tableName());
    const int count = static_cast<int>(query.recordCount());
    // Workshop and designation are shown from a copy of what was listed; the value is worked
    // out here, row by row, by the designation.
    std::vector<std::shared_ptr<const data::ListedColumn>> listed = receipts->columns({"CI", "NCHTO"});
    ReceiptValues made;
    made.rows = count;
    made.workshops = std::move(listed[0]);
    made.designations = std::move(listed[1]);
    const std::size_t designationColumn = query.column("NCHTO");
    const std::size_t acceptedColumn = query.column("NKOL");
    const auto values = std::make_shared<ValueColumn>(std::size_t(count));
    CutDesignations cut;
    for (const engine::FieldInfo &field : query.fields())
        if (field.name == "NCHTO")
            cut.receiptField = field;
    cut.receiptCodepage = query.codepage();
    // Where both tables share a codepage, a designation whose bytes read back as themselves
    // is looked up by those bytes; any other by its text, as the table gives it.
    const bool sameCodepage = cut.receiptCodepage == catalogue.codepage();
    auto designationAt = [&](std::size_t row) {
        const engine::Value stored = query.valueAt(row, designationColumn);
        const std::string *text = std::get_if<std::string>(&stored);
        return text ? *text : std::string();
    };
    // The look-ups land all over a large index and file: the index is asked a few rows ahead
    // to fetch what they will read, so that the waits overlap.
    constexpr std::size_t kSlotsAhead = 16, kRecordsAhead = 8;
    auto prefetch = [&](std::size_t row, bool record) {
        if (sameCodepage && row < std::size_t(count))
            catalogue.prefetchStored("NCHTO", query.fieldBytesAt(row, designationColumn), record);
    };
    // In a one-byte codepage a designation reads back as itself when each of its bytes does.
    std::array<bool, 256> byteReadsBack{};
    const bool oneByte = made.designations->keptEncoded();
    if (oneByte)
        for (int b = 0; b < 256; ++b)
            byteReadsBack[std::size_t(b)] = engine::decodesBack(std::string(1, char(b)), cut.receiptCodepage);
    auto readsBack = [&](std::string_view bytes) {
        if (!oneByte)
            return engine::decodesBack(bytes, cut.receiptCodepage);
        for (const char c : bytes)
            if (!byteReadsBack[std::uint8_t(c)])
                return false;
        return true;
    };
    for (std::size_t row = 0; row < std::size_t(count); ++row) {
        prefetch(row + kSlotsAhead, false);
        prefetch(row + kRecordsAhead, true);
        const std::string_view bytes = engine::trimPadding(query.fieldBytesAt(row, designationColumn));
        const bool byBytes = sameCodepage && readsBack(bytes);
        const bool found = byBytes ? catalogue.locateStored("NCHTO", bytes)
                                   : catalogue.locate("NCHTO", designationAt(row),
                                                      engine::LocateMode::WholeValue);
        const engine::Value accepted = query.valueAt(row, acceptedColumn);
        // No catalogue record: no value to show (unless a longer designation has it, below).
        if (found) {
            values->append(accepted, catalogue.field("OCN"));
        } else {
            cut.rows[designationAt(row)].emplace_back(static_cast<int>(row), accepted);
            values->append(engine::Value{}, engine::Value{});
        }
    }
    receipts->finish(data::ListingRead::Reads::AlsoLive);
    receipts.reset();
    query.close();
    cut.valueFromCatalogue(query, catalogueReference, *values);
    prices.finish();
    made.values = values;
    return made;
}

}  // namespace data
