/*
 * Converts one field of a record between its stored bytes and a Value. decodeField and encodeField
 * each choose the form by field type: text in the table's codepage, digits, or binary numbers
 * whose byte order follows the field's bigEndian flag. The small byte, date and number helpers
 * come in pairs, so what one direction writes the other reads back. Parsers report bad input with
 * an empty optional, while decodeField and encodeField turn it into an Error naming the field.
 * Nothing is kept between calls. Memo values are not handled here beyond their block number, which
 * memoBlock reads.
 */
#include "engine/field_codec.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/error.h"
#include "engine/russian_count.h"

namespace engine {
namespace {

// Zero bytes count as padding along with blanks, since a field may be filled with either.
bool isPad(char c) { return c == ' ' || c == '\0'; }

std::string quoted(std::string_view text) { return "«" + std::string(text) + "»"; }

// Decodes through the table's codepage, as text fields are, so that a message shows readable text
// instead of the record's raw bytes.
std::string shown(std::string_view raw, Codepage codepage)
{
    return quoted(decodeText(trimBlanks(raw), codepage));
}

// Gives the type as a table definition writes it: N(8,2), or N(5) when there are no decimals.
std::string fieldDeclaration(const FieldInfo &f)
{
    std::string s(1, f.typeLetter);
    s += "(" + std::to_string(f.width);
    if (f.decimals > 0)
        s += "," + std::to_string(f.decimals);
    return s + ")";
}

// The field as a message names it: with its table when the table is known.
std::string fieldOf(const FieldInfo &field, const std::string &path)
{
    return path.empty() ? field.name : field.name + " таблицы " + path;
}

// Being noreturn matters to the callers: they test a get_if pointer, call this when it is null,
// and use the pointer right after.
[[noreturn]] void wrongKind(const FieldInfo &field, const std::string &path, const char *expected)
{
    throw Error("В поле " + fieldOf(field, path) + " можно записать только " + expected + ".");
}

// Builds the eight digits YYYYMMDD, the stored form of a date field: 5 March 2024 gives 20240305.
// The date must already be valid, because put keeps only the low digits of a number and expects it
// not to be negative.
std::string formatDate(const Date &d)
{
    char buffer[16];
    auto put = [&](char *at, int value, int digits) {
        // Filled from the last digit back, which leaves leading zeros where the number is short.
        for (int i = digits - 1; i >= 0; --i) {
            at[i] = char('0' + value % 10);
            value /= 10;
        }
    };
    put(buffer, d.year, 4);
    put(buffer + 4, d.month, 2);
    put(buffer + 6, d.day, 2);
    // The buffer has no terminating zero, hence the explicit length.
    return std::string(buffer, 8);
}

// Needs at least four bytes in b, which are not counted here. The bytes 01 02 00 00 give 513. The
// cast to an unsigned byte keeps a char above 127 from being sign-extended over the other bytes.
std::uint32_t readLe32(std::string_view b)
{
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | std::uint8_t(b[std::size_t(i)]);
    return v;
}

std::uint32_t readBe32(std::string_view b)
{
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i)
        v = v << 8 | std::uint8_t(b[i]);
    return v;
}

// The low half comes first, so bytes 4 to 7 become the upper 32 bits. Needs eight bytes.
std::uint64_t readLe64(std::string_view b)
{
    return std::uint64_t(readLe32(b.substr(4))) << 32 | readLe32(b);
}

std::uint64_t readBe64(std::string_view b)
{
    return std::uint64_t(readBe32(b)) << 32 | readBe32(b.substr(4));
}

// Writes the low bytes of v, lowest first, and drops the rest. A negative number may be passed as
// its two's complement bits.
void putLe(char *dest, std::uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        dest[i] = char((v >> (8 * i)) & 0xFF);
}

void putBe(char *dest, std::uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        dest[i] = char((v >> (8 * (bytes - 1 - i))) & 0xFF);
}

// Assembles the bits by arithmetic and then copies them, so the result does not depend on the
// machine's byte order or on the alignment of b.
double leDouble(std::string_view b)
{
    const std::uint64_t bits = readLe64(b);
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
}

// dBase 7 stores a double big-endian with the sign bit flipped, and every bit of a negative
// one, so that the bytes sort as the numbers do.
double sortableDouble(std::string_view b)
{
    std::uint64_t bits = readBe64(b);
    // A set top bit marks a number stored as non-negative, where only the sign was flipped; a
    // clear one marks a negative number, where every bit was. Stored BFF0000000000000 is 1.0, and
    // 400FFFFFFFFFFFFF is -1.0.
    bits = (bits & 0x8000000000000000ull) ? bits ^ 0x8000000000000000ull : ~bits;
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
}

// Inverse of sortableDouble. Here the top bit is the real sign, so the two branches stand the
// other way round.
std::uint64_t sortableBits(double v)
{
    std::uint64_t bits;
    std::memcpy(&bits, &v, 8);
    return (bits & 0x8000000000000000ull) ? ~bits : bits ^ 0x8000000000000000ull;
}

constexpr std::int64_t kMsPerDay = 86400000;
// The Julian day of 1970-01-01.
constexpr std::int64_t kJulianUnixEpoch = 2440588;

// The proleptic Gregorian date of a Julian day number, within the years 1 to 9999.
std::optional<Date> dateOfJulianDay(std::int64_t julian)
{
    // Counts days from 1 March of year 0. With years starting in March the leap day falls at the
    // end, and month lengths follow one formula.
    const std::int64_t z = julian - kJulianUnixEpoch + 719468;
    // An era is 400 years, always 146097 days. The adjustment for negative z makes the division
    // round down instead of toward zero.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    // Year within the era, 0 to 399. The corrections take out the leap days before dividing by
    // 365, so that the last day of a leap year does not spill into the next.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Month counted from March as 0; the factor 153/5 spreads the 30 and 31 day months over the
    // year.
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the March-based year before, so the calendar year is one
    // more.
    const std::int64_t year = yoe + era * 400 + (month <= 2);
    if (year < 1 || year > 9999)
        return std::nullopt;
    return Date{int(year), int(month), int(day)};
}

// Inverse of dateOfJulianDay, for a valid date. 1970-01-01 is counted in the March-based year
// 1969: era 4, yoe 369, mp 10, doy 306, doe 135080. That makes 4 * 146097 + 135080 = 719468 days,
// which cancels the shift and leaves 2440588.
std::int64_t julianDayOf(const Date &d)
{
    const std::int64_t y = d.year - (d.month <= 2);
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t mp = d.month > 2 ? d.month - 3 : d.month + 9;
    const std::int64_t doy = (153 * mp + 2) / 5 + d.day - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468 + kJulianUnixEpoch;
}

}  // namespace

// Drops padding at the front too, which right-aligned numbers have. The result is a view into raw
// and lives no longer than it does.
std::string_view trimBlanks(std::string_view raw)
{
    raw = trimPadding(raw);
    std::size_t i = 0;
    while (i < raw.size() && isPad(raw[i]))
        ++i;
    return raw.substr(i);
}

// Accepts the whole text or nothing, with no blanks inside or around it; callers trim first. Empty
// text, a lone sign or point, and a value too large for a double all give no result.
std::optional<double> parseStrictNumber(std::string_view text, bool exponent)
{
    // from_chars does not take a leading plus.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    // Only digits, one sign and one point (and, where allowed, an exponent of digits with a
    // sign): from_chars would also take "inf" and "nan".
    std::size_t mantissaEnd = text.size();
    // Checks the exponent apart from the mantissa, so 1e+5 passes while 1e and 1e+ do not. Without
    // the flag, the loop below meets the letter e and refuses it.
    if (exponent) {
        const std::size_t e = text.find_first_of("eE");
        if (e != std::string_view::npos) {
            std::string_view power = text.substr(e + 1);
            if (!power.empty() && (power.front() == '+' || power.front() == '-'))
                power.remove_prefix(1);
            if (power.empty() || power.find_first_not_of("0123456789") != std::string_view::npos)
                return std::nullopt;
            mantissaEnd = e;
        }
    }
    bool digit = false, point = false;
    for (std::size_t i = 0; i < mantissaEnd; ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9')
            digit = true;
        else if (c == '.' && !point)
            point = true;
        else if (!(c == '-' && i == 0))
            return std::nullopt;
    }
    if (!digit)
        return std::nullopt;
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value,
                                           mantissaEnd == text.size() ? std::chars_format::fixed
                                                                      : std::chars_format::general);
    // Stopping before the end means trailing text was left unread, which counts as a failure as
    // well.
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// The month is checked first because it then indexes the table of days. 1900 has no 29 February,
// 2000 has one.
bool validDate(const Date &d)
{
    if (d.year < 1 || d.year > 9999 || d.month < 1 || d.month > 12 || d.day < 1)
        return false;
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int days = kDays[d.month - 1];
    const bool leap = (d.year % 4 == 0 && d.year % 100 != 0) || d.year % 400 == 0;
    if (d.month == 2 && leap)
        days = 29;
    return d.day <= days;
}

// Takes exactly eight digits. A date with a blank in place of a zero, such as "2024 305", is
// refused.
std::optional<Date> parseDateDigits(std::string_view digits)
{
    if (digits.size() != 8)
        return std::nullopt;
    for (char c : digits)
        if (c < '0' || c > '9')
            return std::nullopt;
    auto number = [&](std::size_t at, std::size_t n) {
        int v = 0;
        for (std::size_t i = at; i < at + n; ++i)
            v = v * 10 + (digits[i] - '0');
        return v;
    };
    const Date d{number(0, 4), number(4, 2), number(6, 2)};
    if (!validDate(d))
        return std::nullopt;
    return d;
}

std::string formatNumber(double value)
{
    // Plain digits as a number field holds them ("100000", not "1e+05"), shortest that reads back.
    char buffer[400];
    // Infinity and NaN fail the comparison and take the second form, which spells them out for
    // error messages. The buffer holds even the tiniest fractions written in full, some 330
    // characters.
    const auto result = std::fabs(value) < 1e16
                            ? std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed)
                            : std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// Gives an empty Value for a field that holds none and throws when the bytes make no sense for the
// type. raw must be the field's full width: the binary types read four or eight bytes without
// checking its length.
Value decodeField(std::string_view raw, const FieldInfo &field, Codepage codepage,
                  const std::string &path)
{
    // Declared to return a Value, though it always throws, so that a case can end with "return
    // refuse(...)".
    auto refuse = [&](const char *what) -> Value {
        throw Error("Таблица " + path + ", поле " + field.name + ": " + shown(raw, codepage) + " " +
                    what + ".");
    };
    switch (field.type) {
    case FieldType::Character:
    case FieldType::VarChar:
        return decodeText(trimPadding(raw), codepage);
    case FieldType::Numeric:
    case FieldType::Float: {
        const std::string_view text = trimBlanks(raw);
        // Blank, or the stars a writer puts where the number did not fit.
        if (text.empty() || (text.find('*') != std::string_view::npos &&
                             text.find_first_not_of("*.-+") == std::string_view::npos))
            return {};
        // Exponents are allowed on reading, although encodeField writes plain digits only.
        if (const auto number = parseStrictNumber(text, true))
            return *number;
        return refuse("не число");
    }
    case FieldType::Date: {
        const std::string_view text = trimBlanks(raw);
        if (text.empty() || text == "00000000")
            return {};
        if (const auto date = parseDateDigits(text))
            return *date;
        return refuse("не дата");
    }
    case FieldType::Logical: {
        const std::string_view text = trimBlanks(raw);
        if (text.empty() || text == "?")
            return {};
        if (text.size() == 1) {
            switch (text[0]) {
            case 'T': case 't': case 'Y': case 'y': return true;
            case 'F': case 'f': case 'N': case 'n': return false;
            default: break;
            }
        }
        return refuse("не логическое значение");
    }
    case FieldType::Integer:
        // Big-endian integers are stored with the sign bit flipped, so that the bytes sort as the
        // numbers do: 80 00 00 01 is 1 and 7F FF FF FF is -1.
        return double(field.bigEndian ? std::int32_t(readBe32(raw) ^ 0x80000000u)
                                      : std::int32_t(readLe32(raw)));
    case FieldType::Double:
        return field.bigEndian ? sortableDouble(raw) : leDouble(raw);
    case FieldType::Currency:
        // Currency is a 64-bit count of ten-thousandths: a stored 123400 is 12.34.
        return double(std::int64_t(readLe64(raw))) / 10000.0;
    case FieldType::DateTime: {
        // A field all zeros or blanks has no value. The length is given because the set of
        // characters starts with a zero byte, which would otherwise end it.
        if (raw.find_first_not_of(std::string_view("\0 ", 2)) == std::string_view::npos)
            return {};
        std::int64_t day, millisecond;
        if (field.bigEndian) {
            // dBase 7: milliseconds since the start of Julian day 0, as a sortable double.
            const double ms = sortableDouble(raw);
            // Written as a negated range so that NaN is refused too. The upper bound keeps llround
            // within 64 bits.
            if (!(ms >= 0 && ms < 1e17))
                return refuse("не дата и время");
            const auto whole = std::int64_t(std::llround(ms));
            day = whole / kMsPerDay;
            millisecond = whole % kMsPerDay;
        } else {
            day = std::int64_t(readLe32(raw));
            millisecond = std::int64_t(readLe32(raw.substr(4)));
            if (day == 0)
                return {};
        }
        const auto date = dateOfJulianDay(day);
        // The day may lie outside the years 1 to 9999, and the little-endian form stores
        // milliseconds apart, where they can exceed a day.
        if (!date || millisecond >= kMsPerDay)
            return refuse("не дата и время");
        return DateTime{*date, int(millisecond)};
    }
    case FieldType::VarBinary:
    case FieldType::NullFlags:
        return Bytes{std::string(raw)};
    case FieldType::Memo:
    case FieldType::BinaryMemo:
        break;
    }
    // A memo read without its file: its value is in the file, never these bytes.
    return {};
}

// A four-byte field holds the block number in binary, a wider one as decimal digits. Zero means no
// memo, as do blanks; an empty optional means the digits are damaged or the number exceeds 32
// bits.
std::optional<std::uint32_t> memoBlock(std::string_view raw)
{
    if (raw.size() == 4)
        return readLe32(raw);
    const std::string_view digits = trimBlanks(raw);
    if (digits.empty())
        return 0;
    std::uint32_t block = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), block);
    if (ec != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return block;
}

std::string formatDateTime(const DateTime &value)
{
    std::string text = formatDate(value.date);
    // The later position goes first; inserting at 4 before 6 would shift the second place by one.
    text.insert(6, 1, '-');
    text.insert(4, 1, '-');
    char buffer[16];
    const int ms = value.millisecond;
    std::snprintf(buffer, sizeof buffer, "T%02d:%02d:%02d", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60);
    text += buffer;
    // The fraction appears only when there is one: 45296000 gives T12:34:56, and 45296007 gives
    // T12:34:56.007.
    if (ms % 1000 != 0) {
        std::snprintf(buffer, sizeof buffer, ".%03d", ms % 1000);
        text += buffer;
    }
    return text;
}

// Fills exactly field.width bytes at dest, or throws before touching them, so a refused value
// leaves the record as it was.
void encodeField(const Value &value, const FieldInfo &field, Codepage codepage, char *dest,
                 const std::string &path)
{
    const std::size_t width = std::size_t(field.width);
    std::string bytes;
    auto typeName = [&] { return std::string(1, field.typeLetter); };
    if (isNull(value)) {
        switch (field.type) {
        case FieldType::Integer:
        case FieldType::Double:
        case FieldType::Currency:
            // Every bit pattern of these types is a number, so there is none left to stand for an
            // empty value.
            throw Error("В поле " + fieldOf(field, path) + " (тип " + typeName() +
                        ") нельзя оставить значение пустым.");
        case FieldType::DateTime:
        case FieldType::VarBinary:
        case FieldType::NullFlags:
            std::memset(dest, 0, width);
            return;
        case FieldType::Memo:
        case FieldType::BinaryMemo:
            // Four blanks would read back through memoBlock as block 538976288, so the binary form
            // needs zeros.
            std::memset(dest, width == 4 ? 0 : ' ', width);  // no block
            return;
        default:
            // decodeField reads an all-blank number, date or logical field back as empty.
            std::memset(dest, ' ', width);
            return;
        }
    }
    // Only a double is taken as a number, so a logical value is refused. Infinity and NaN are
    // refused here for all the numeric types, and the cases below need not think of them.
    auto numberOf = [&]() {
        const auto *number = std::get_if<double>(&value);
        if (!number)
            wrongKind(field, path, "число");
        if (!std::isfinite(*number))
            throw Error("Число " + formatNumber(*number) + " нельзя записать в поле " +
                        fieldOf(field, path) + ".");
        return *number;
    };
    auto doesNotFit = [&](double v) {
        throw Error("Число " + formatNumber(v) + " не помещается в поле " + fieldOf(field, path) + " (тип " +
                    typeName() + ").");
    };
    switch (field.type) {
    case FieldType::Character:
    case FieldType::VarChar: {
        const auto *text = std::get_if<std::string>(&value);
        if (!text)
            wrongKind(field, path, "текст");
        const auto encoded = encodeText(*text, codepage);
        if (!encoded)
            throw Error("В поле " + fieldOf(field, path) + " нельзя записать текст " + quoted(*text) +
                        ": в кодировке " + codepageName(codepage) + " нет его символов.");
        // Compared in encoded bytes, not letters: in a multibyte codepage a text may have fewer
        // letters than the width and still be too long.
        if (encoded->size() > width)
            throw Error("Текст " + quoted(*text) + " длиннее поля " + fieldOf(field, path) + " (" +
                        countOf(static_cast<long long>(width),
                                codepage.singleByte() ? kCharacters : kBytes) +
                        ").");
        // Straight into the field, padded with blanks.
        std::memcpy(dest, encoded->data(), encoded->size());
        std::memset(dest + encoded->size(), ' ', width - encoded->size());
        return;
    }
    case FieldType::Numeric:
    case FieldType::Float: {
        const double v = numberOf();
        char buffer[400];
        // Rounds to the field's decimals, so digits beyond them are lost without an error; only
        // the width can make the value fail. For a field N(6,2), 1234.5 becomes 1234.50, seven
        // characters, and is refused.
        auto result = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed,
                                    field.decimals);
        std::string_view text(buffer, result.ec == std::errc() ? std::size_t(result.ptr - buffer) : 0);
        // A value that rounds to zero is written without a sign.
        if (!text.empty() && text.front() == '-' && text.find_first_not_of("-0.") == std::string_view::npos)
            text.remove_prefix(1);
        if (result.ec != std::errc() || text.size() > width)
            throw Error("Число " + formatNumber(v) + " не помещается в поле " + fieldOf(field, path) + " " +
                        fieldDeclaration(field) + ".");
        // Straight into the field, right-aligned.
        std::memset(dest, ' ', width - text.size());
        std::memcpy(dest + (width - text.size()), text.data(), text.size());
        return;
    }
    case FieldType::Integer: {
        const double v = numberOf();
        if (v != std::trunc(v))
            throw Error("Число " + formatNumber(v) + " не целое: в поле " + fieldOf(field, path) +
                        " (тип " + typeName() + ") пишутся только целые числа.");
        // Must come before the cast, which is undefined for a double outside the 32-bit range.
        if (v < -2147483648.0 || v > 2147483647.0)
            doesNotFit(v);
        const auto bits = std::uint32_t(std::int32_t(v));
        bytes.assign(4, '\0');
        if (field.bigEndian)
            putBe(bytes.data(), bits ^ 0x80000000u, 4);
        else
            putLe(bytes.data(), bits, 4);
        break;
    }
    case FieldType::Double: {
        const double v = numberOf();
        bytes.assign(8, '\0');
        if (field.bigEndian) {
            putBe(bytes.data(), sortableBits(v), 8);
        } else {
            std::uint64_t bits;
            std::memcpy(&bits, &v, 8);
            putLe(bytes.data(), bits, 8);
        }
        break;
    }
    case FieldType::Currency: {
        const double v = numberOf();
        const double scaled = std::round(v * 10000.0);
        // Just inside the 64-bit limit of about 9.22e18, so that the cast below is defined. An
        // infinity from the multiplication fails this test as well.
        if (!(scaled > -9.2e18 && scaled < 9.2e18))
            doesNotFit(v);
        bytes.assign(8, '\0');
        putLe(bytes.data(), std::uint64_t(std::int64_t(scaled)), 8);
        break;
    }
    case FieldType::Date: {
        const auto *date = std::get_if<Date>(&value);
        if (!date)
            wrongKind(field, path, "дату");
        if (!validDate(*date))
            throw Error("Дата " + std::to_string(date->day) + "." + std::to_string(date->month) +
                        "." + std::to_string(date->year) + " неверна для поля " + fieldOf(field, path) + ".");
        bytes = formatDate(*date);
        break;
    }
    case FieldType::DateTime: {
        // A plain date is accepted too and keeps the default time of DateTime.
        DateTime moment;
        if (const auto *whole = std::get_if<DateTime>(&value))
            moment = *whole;
        else if (const auto *date = std::get_if<Date>(&value))
            moment.date = *date;
        else
            wrongKind(field, path, "дату и время");
        if (!validDate(moment.date) || moment.millisecond < 0 || moment.millisecond >= kMsPerDay)
            throw Error("Дата и время " + formatDateTime(moment) + " неверны для поля " +
                        fieldOf(field, path) + ".");
        // The earliest valid date is day 1721426, so a written day is never the 0 that decodeField
        // takes for an empty field.
        const std::int64_t day = julianDayOf(moment.date);
        bytes.assign(8, '\0');
        if (field.bigEndian) {
            // Up to the year 9999 the total stays below 2^53, so a double holds each millisecond
            // exactly. Midnight of 1970-01-01 is 2440588 * 86400000 = 210866803200000.
            putBe(bytes.data(), sortableBits(double(day * kMsPerDay + moment.millisecond)), 8);
        } else {
            putLe(bytes.data(), std::uint64_t(day), 4);
            putLe(bytes.data() + 4, std::uint64_t(moment.millisecond), 4);
        }
        break;
    }
    case FieldType::Logical: {
        const auto *flag = std::get_if<bool>(&value);
        if (!flag)
            wrongKind(field, path, "логическое значение");
        bytes.assign(width, ' ');
        bytes[0] = *flag ? 'T' : 'F';
        break;
    }
    case FieldType::Memo:
    case FieldType::BinaryMemo:
    case FieldType::VarBinary:
    case FieldType::NullFlags:
        throw Error("В поле " + fieldOf(field, path) + " (тип " + typeName() +
                    ") программа значений не записывает.");
    }
    // Reached by the cases that built their bytes first. The width must match what they built:
    // four for Integer, eight for Double, Currency, Date and DateTime.
    std::memcpy(dest, bytes.data(), width);
}

}  // namespace engine
