#include "data/receipt_values.h"

#include <algorithm>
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

#include "engine/error.h"
#include "engine/field_codec.h"
#include "engine/field_text.h"
#include "engine/open_files.h"
#include "engine/parallel.h"
#include "toolkit/locale_service.h"

namespace data {

namespace {

constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                   1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr std::uint64_t kFifteenDigits = 1'000'000'000'000'000;  // 10^15

// A number as a numeric field stores it in plain digits ("-12.50", blanks around): the digits
// as one whole number and the places after the point. Only the forms whose value is certain
// without the engine: a sign '-', digits, one point, at most fifteen significant digits, not
// zero; any other (a '+', an exponent, blanks inside, overflow stars, nothing) is read by the
// engine's rule.
struct StoredDigits {
    std::uint64_t digits = 0;
    int places = 0;
    bool negative = false;
    // The value the engine reads from these characters: the nearest double, which the
    // division of two exact doubles gives.
    double value() const
    {
        const double size = double(digits) / kPowersOfTen[places];
        return negative ? -size : size;
    }
};

std::optional<StoredDigits> storedDigits(std::string_view raw)
{
    const char *at = raw.data();
    const char *end = at + raw.size();
    while (at < end && *at == ' ')
        ++at;
    while (end > at && end[-1] == ' ')
        --end;
    StoredDigits made;
    made.negative = at < end && *at == '-';
    at += made.negative ? 1 : 0;
    const char *point = nullptr;
    int digits = 0;  // leading zeros too: fifteen of them still fit
    for (; at < end; ++at) {
        const unsigned digit = unsigned(*at) - unsigned('0');
        if (digit < 10) {
            made.digits = made.digits * 10 + digit;
            ++digits;
        } else if (*at == '.' && point == nullptr) {
            point = at;
        } else {
            return std::nullopt;
        }
    }
    if (digits > 15 || made.digits == 0)
        return std::nullopt;
    made.places = point == nullptr ? 0 : int(end - point - 1);
    return made;
}

bool isNumeric(engine::FieldType type)
{
    return type == engine::FieldType::Numeric || type == engine::FieldType::Float;
}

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

    // formatNumber()'s text of the product of a and p as the engine reads them. Where the
    // exact product of their digits has at most fifteen significant digits, it is the
    // product's text: the double product is within three roundings (a relative 3 * 2^-53) of
    // it, less than half a unit in its fifteenth digit, so the rule's fifteen digits are its
    // digits. They are written as StoredNumberTexts writes stored digits (the locale's minus
    // and point, no trailing zeros, no exponent form below 0.0001 as the rule would give
    // there). Any other goes through append().
    void appendProduct(const StoredDigits &a, const StoredDigits &p, std::string &utf8) const
    {
        if (!appendDirect(a, p, utf8))
            append(a.value() * p.value(), utf8);
    }

    // The same where it needs no rule (false, nothing appended, elsewhere); safe to run on
    // several threads at once.
    bool appendDirect(const StoredDigits &a, const StoredDigits &p, std::string &utf8) const
    {
        std::uint64_t product = 0;
        const std::size_t places = std::size_t(a.places + p.places);
        if (m_direct && !__builtin_mul_overflow(a.digits, p.digits, &product) &&
            product < kFifteenDigits) {
            char digits[24];
            const std::size_t count = std::size_t(std::to_chars(digits, digits + sizeof digits, product).ptr - digits);
            const std::size_t whole = count > places ? count - places : 0;
            const std::size_t zeros = count < places ? places - count : 0;  // after the point
            std::size_t end = count;
            while (end > whole && digits[end - 1] == '0')
                --end;
            if (whole > 0 || zeros < 4) {
                char text[80];
                char *at = text;
                if (a.negative != p.negative)
                    at = std::copy(m_minus.begin(), m_minus.end(), at);
                if (whole == 0)
                    *at++ = '0';
                else
                    at = std::copy(digits, digits + whole, at);
                if (end > whole) {
                    at = std::copy(m_point.begin(), m_point.end(), at);
                    at = std::fill_n(at, zeros, '0');
                    at = std::copy(digits + whole, digits + end, at);
                }
                utf8.append(text, std::size_t(at - text));
                return true;
            }
        }
        return false;
    }

    // The value's text, accepted quantity times price, appended; nothing where either is no
    // number.
    void appendValue(const engine::Value &accepted, const engine::Value &price, std::string &utf8) const
    {
        const double *acceptedCount = std::get_if<double>(&accepted);
        const double *unitPrice = std::get_if<double>(&price);
        if (acceptedCount != nullptr && unitPrice != nullptr)
            append(*acceptedCount * *unitPrice, utf8);
    }

    // The same from the digits where both numbers are plain (accepted given and numericPrice),
    // else from their values.
    std::string valueText(const std::optional<StoredDigits> &accepted, const engine::Value &acceptedValue,
                          std::string_view price, bool numericPrice, const engine::Value &priceValue) const
    {
        std::string utf8;
        const std::optional<StoredDigits> p =
            accepted && numericPrice ? storedDigits(price) : std::nullopt;
        if (p)
            appendProduct(*accepted, *p, utf8);
        else
            appendValue(acceptedValue, priceValue, utf8);
        return utf8;
    }

    // Whether the text of the product of two stored numbers is made without the number rule,
    // and then that text appended; for several threads at once.
    bool appendStoredProduct(std::string_view accepted, std::string_view price, std::string &utf8) const
    {
        const std::optional<StoredDigits> a = storedDigits(accepted);
        const std::optional<StoredDigits> p = a ? storedDigits(price) : std::nullopt;
        return p && appendDirect(*a, *p, utf8);
    }

    static constexpr std::size_t kTypicalText = 10;  // bytes of a value's text, "12345,67"

    ValueTexts()
    {
        // The locale's minus and point, as StoredNumberTexts writes them (where it writes
        // stored digits at all, with the plain digits 0 to 9).
        std::string probe;
        if (m_texts.append("-1.5", probe)) {
            const std::size_t one = probe.find('1'), five = probe.rfind('5');
            if (one != std::string::npos && five != std::string::npos && one < five &&
                probe.size() == five + 1 && one <= 8 && five - one - 1 <= 8) {
                m_minus = probe.substr(0, one);
                m_point = probe.substr(one + 1, five - one - 1);
                m_direct = true;
            }
        }
    }

private:
    toolkit::locale::StoredNumberTexts m_texts;
    std::string m_minus, m_point;
    bool m_direct = false;  // products of plain digits written here
};

// Receipts of another codepage than the catalogue's without a catalogue record of their own
// designation. A receipt's designation is the delivered one as the receipt's field holds it
// (engine::heldText), so it may stand for a longer designation: each is valued by the first
// catalogue record, in record order, that is longer than the receipt's field and whose
// designation, as that field holds it, is the receipt's, in one pass over the catalogue for
// all of them, by their texts.
class CutDesignations {
public:
    CutDesignations(const engine::FieldInfo &receiptField, engine::Codepage receiptCodepage)
        : m_receiptField(receiptField), m_receiptCodepage(receiptCodepage) {}

    // A receipt by its designation's text (UTF-8).
    void addText(std::uint32_t row, const std::string &text, std::optional<StoredDigits> digits,
                 engine::Value accepted)
    {
        m_byText[text].push_back(std::uint32_t(m_receipts.size()));
        m_receipts.push_back({row, std::move(digits), std::move(accepted)});
    }

    // Selects the catalogue's designations and prices through `products` and appends the
    // row of every receipt to `rows` and its value's text to `texts`, in row order. Throws
    // engine::Error as a listing does.
    void valueFromCatalogue(engine::Query &products, const QString &catalogueReference,
                            const ValueTexts &values, std::vector<std::uint32_t> &rows,
                            std::vector<std::string> &texts)
    {
        if (m_receipts.empty())
            return;
        products.close();
        products.clearSql();
        products.addSql("Select NCHTO, OCN from " + catalogueReference.toStdString());
        products.open();
        products.first();
        const data::ListingRead reading(products);
        const bool numericPrice = isNumeric(products.fields()[1].type);
        std::vector<std::string> made(m_receipts.size());
        for (auto &[text, receipts] : m_byText)
            for (std::size_t i = 1; i < receipts.size(); ++i)
                m_receipts[receipts[i - 1]].next = receipts[i];
        for (std::size_t r = 0; r < products.recordCount() && !m_byText.empty(); ++r) {
            const engine::Value name = products.valueAt(r, 0);
            const std::string *text = std::get_if<std::string>(&name);
            if (text == nullptr)
                continue;
            const std::string key = engine::heldText(*text, m_receiptField, m_receiptCodepage);
            if (key == *text)
                continue;
            const auto found = m_byText.find(key);
            if (found == m_byText.end())
                continue;
            const engine::Value price = products.valueAt(r, 1);
            const std::string_view priceBytes = products.fieldBytesAt(r, 1);
            for (std::uint32_t receipt = found->second.front(); receipt != kNone;
                 receipt = m_receipts[receipt].next) {
                const Receipt &cut = m_receipts[receipt];
                made[receipt] = values.valueText(cut.digits, cut.accepted, priceBytes, numericPrice, price);
            }
            m_byText.erase(found);
        }
        reading.finish(data::ListingRead::Reads::AlsoLive);
        products.close();
        rows.reserve(rows.size() + m_receipts.size());
        texts.reserve(texts.size() + m_receipts.size());
        for (std::size_t i = 0; i < m_receipts.size(); ++i) {
            rows.push_back(m_receipts[i].row);
            texts.push_back(std::move(made[i]));
        }
    }

private:
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
    struct Receipt {
        std::uint32_t row;                  // of the value grid, from 0
        std::optional<StoredDigits> digits;  // the accepted quantity's, where plain
        engine::Value accepted;
        std::uint32_t next = kNone;         // the next receipt of the same designation
    };

    engine::FieldInfo m_receiptField;  // NCHTO of the receipts
    engine::Codepage m_receiptCodepage;
    std::vector<Receipt> m_receipts;  // in row order
    std::unordered_map<std::string, std::vector<std::uint32_t>> m_byText;
};

}  // namespace

ReceiptValues readReceiptValues(engine::Query &query, engine::Table &catalogue,
                                const QString &catalogueReference)
{
    // Both tables are held while they are read (writers that lock them wait), and checked
    // after: every value is of the receipts and the prices as they stood together.
    std::optional<data::ListingRead> receipts(std::in_place, query);
    const engine::FileReadHold prices(catalogue.tableName());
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
    const engine::Query::FieldPlace designationPlace = query.fieldPlace(designationColumn);
    const engine::Query::FieldPlace acceptedPlace = query.fieldPlace(acceptedColumn);
    const bool sameCodepage = query.codepage() == catalogue.codepage();
    // The values' texts in runs of rows (appended one by one in one run, or, in the same
    // codepage, in runs side by side), and those of the rows valued afterwards.
    const ValueTexts valueTexts;
    std::vector<PackedTexts::Run> runs;
    std::vector<std::uint32_t> laterRows;
    std::vector<std::string> laterTexts;
    const std::size_t priceField = catalogue.fieldNumber("OCN");
    // Quantities and prices of numeric fields are valued from their stored digits.
    const bool numericAccepted = isNumeric(query.fields()[acceptedColumn].type);
    const bool numeric = numericAccepted && isNumeric(catalogue.fields()[priceField].type);
    const engine::Codepage receiptCodepage = query.codepage();
    auto designationAt = [&](std::size_t row) {
        const engine::Value stored = query.valueAt(row, designationColumn);
        const std::string *text = std::get_if<std::string>(&stored);
        return text ? *text : std::string();
    };
    auto acceptedBytesAt = [&](std::size_t row) {
        return query.recordBytesAt(row).substr(acceptedPlace.offset, acceptedPlace.width);
    };
    if (!sameCodepage) {
        // By the designation's text, as the table gives it.
        CutDesignations cut(query.fields()[designationColumn], receiptCodepage);
        PackedTexts::Run &run = runs.emplace_back(std::size_t(count), double(ValueTexts::kTypicalText));
        std::string text;
        for (std::size_t row = 0; row < std::size_t(count); ++row) {
            if (catalogue.locate("NCHTO", designationAt(row), engine::LocateMode::WholeValue)) {
                text.clear();
                valueTexts.appendValue(query.valueAt(row, acceptedColumn), catalogue.field("OCN"), text);
                run.append(text);
                continue;
            }
            // No catalogue record: no value to show unless a longer designation has it
            // (valued after the rest).
            cut.addText(std::uint32_t(row), designationAt(row),
                        numericAccepted ? storedDigits(acceptedBytesAt(row)) : std::nullopt,
                        query.valueAt(row, acceptedColumn));
            run.append({});
        }
        receipts->finish(data::ListingRead::Reads::AlsoLive);
        receipts.reset();
        query.close();
        cut.valueFromCatalogue(query, catalogueReference, valueTexts, laterRows, laterTexts);
        prices.finish();
        made.values = PackedTexts::fromRuns(std::move(runs), laterRows, laterTexts);
        return made;
    }

    // Both tables share a codepage: a designation whose bytes read back as themselves is
    // looked up by those bytes, any other by its text encoded. One not in the catalogue
    // whole is looked up among the longer catalogue designations by what the receipt's field
    // holds of them, where the catalogue's field is the wider.
    const engine::Table::StoredLookup whole = catalogue.storedLookup("NCHTO");
    const std::size_t receiptWidth = std::size_t(query.fields()[designationColumn].width);
    std::optional<engine::Table::StoredLookup> held;
    if (std::size_t(catalogue.fieldInfo("NCHTO").width) > receiptWidth)
        held.emplace(whole.held(receiptWidth));
    // In a one-byte codepage a designation reads back as itself when each of its bytes does.
    std::array<bool, 256> byteReadsBack{};
    const bool oneByte = made.designations->keptEncoded();
    if (oneByte)
        for (int b = 0; b < 256; ++b)
            byteReadsBack[std::size_t(b)] = engine::decodesBack(std::string(1, char(b)), receiptCodepage);
    const bool everyByteReadsBack =
        oneByte && std::all_of(byteReadsBack.begin(), byteReadsBack.end(), [](bool b) { return b; });
    auto readsBack = [&](std::string_view bytes) {
        if (everyByteReadsBack)
            return true;
        if (!oneByte)
            return engine::decodesBack(bytes, receiptCodepage);
        for (const char c : bytes)
            if (!byteReadsBack[std::uint8_t(c)])
                return false;
        return true;
    };
    // The catalogue record of a designation's stored bytes, or none.
    auto recordOf = [&](std::string_view key, std::uint64_t hash) {
        const std::uint32_t record = whole.first(key, hash);
        return record != engine::Table::StoredLookup::kNone || !held ? record : held->first(key, hash);
    };

    // The rows in chunks side by side. A row whose designation reads back and whose value's
    // text needs no number rule is valued there; the others are left to this thread, after.
    struct Part {
        PackedTexts::Run valued;
        std::vector<std::uint32_t> left;  // rows, appended empty
        std::string text;                 // a row's value's text
    };
    constexpr std::size_t kRowChunk = 1 << 14;
    const std::size_t chunks = (std::size_t(count) + kRowChunk - 1) / kRowChunk;
    std::vector<Part> parts;
    parts.reserve(chunks);
    // Their room is taken here, one allocation after the other, rather than by the threads
    // at once.
    for (std::size_t chunk = 0; chunk < chunks; ++chunk) {
        const std::size_t rows = std::min(std::size_t(count) - chunk * kRowChunk, kRowChunk);
        parts.push_back({PackedTexts::Run(rows, double(ValueTexts::kTypicalText)), {}, {}});
        parts.back().text.reserve(128);
    }
    engine::runChunks(chunks, engine::usableProcessors(), [&](std::size_t chunk) {
        Part &part = parts[chunk];
        const std::size_t begin = chunk * kRowChunk;
        const std::size_t end = std::min(std::size_t(count), begin + kRowChunk);
        // The look-ups land all over a large index and file: a batch of rows asks for its
        // slots, then for its records, then for the slots of the rows not found whole, so
        // that the waits of the batch overlap.
        constexpr std::size_t kBatch = 32;
        std::array<std::string_view, kBatch> keys;
        std::array<std::uint64_t, kBatch> hashes;
        std::array<std::uint32_t, kBatch> records;
        std::array<bool, kBatch> byBytes;
        constexpr std::uint32_t kNone = engine::Table::StoredLookup::kNone;
        for (std::size_t from = begin; from < end; from += kBatch) {
            const std::size_t n = std::min(kBatch, end - from);
            for (std::size_t i = 0; i < n; ++i) {
                keys[i] = engine::trimPadding(query.recordBytesAt(from + i)
                                                  .substr(designationPlace.offset, designationPlace.width));
                byBytes[i] = readsBack(keys[i]);
                hashes[i] = engine::Table::StoredLookup::hash(keys[i]);
                whole.prefetch(hashes[i], false);
            }
            for (std::size_t i = 0; i < n; ++i)
                whole.prefetch(hashes[i], true);
            bool missed = false;
            for (std::size_t i = 0; i < n; ++i) {
                records[i] = byBytes[i] ? whole.first(keys[i], hashes[i]) : kNone;
                if (records[i] == kNone && byBytes[i] && held) {
                    held->prefetch(hashes[i], false);
                    missed = true;
                }
            }
            if (missed) {
                for (std::size_t i = 0; i < n; ++i)
                    if (records[i] == kNone && byBytes[i])
                        held->prefetch(hashes[i], true);
                for (std::size_t i = 0; i < n; ++i)
                    if (records[i] == kNone && byBytes[i])
                        records[i] = held->first(keys[i], hashes[i]);
            }
            for (std::size_t i = 0; i < n; ++i) {
                const std::size_t row = from + i;
                part.text.clear();
                if (byBytes[i] && records[i] != kNone &&
                    !(numeric && valueTexts.appendStoredProduct(acceptedBytesAt(row),
                                                                whole.fieldBytes(records[i], priceField),
                                                                part.text)))
                    part.left.push_back(std::uint32_t(row));
                else if (!byBytes[i])
                    part.left.push_back(std::uint32_t(row));
                part.valued.append(part.text);
            }
        }
    });
    for (const Part &part : parts) {
        for (const std::uint32_t row : part.left) {
            // A designation whose bytes do not read back is looked up by its text, encoded.
            const std::string_view stored = engine::trimPadding(
                query.recordBytesAt(row).substr(designationPlace.offset, designationPlace.width));
            std::optional<std::string> encoded;
            if (!readsBack(stored))
                encoded = engine::encodeText(designationAt(row), receiptCodepage);
            const std::string_view key = !encoded ? stored : engine::trimPadding(*encoded);
            const std::uint32_t record = readsBack(stored) || encoded
                                             ? recordOf(key, engine::Table::StoredLookup::hash(key))
                                             : engine::Table::StoredLookup::kNone;
            if (record == engine::Table::StoredLookup::kNone)
                continue;  // no value to show
            const std::string_view acceptedBytes = acceptedBytesAt(row);
            laterRows.push_back(row);
            laterTexts.push_back(valueTexts.valueText(numeric ? storedDigits(acceptedBytes) : std::nullopt,
                                                      query.valueAt(row, acceptedColumn),
                                                      whole.fieldBytes(record, priceField), numeric,
                                                      whole.value(record, priceField)));
        }
    }
    receipts->finish(data::ListingRead::Reads::AlsoLive);
    receipts.reset();
    query.close();
    prices.finish();
    runs.reserve(chunks);
    for (Part &part : parts)
        runs.push_back(std::move(part.valued));
    made.values = PackedTexts::fromRuns(std::move(runs), laterRows, laterTexts);
    return made;
}

}  // namespace data
