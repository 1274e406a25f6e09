#pragma once
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "engine/codepage.h"
#include "engine/value.h"

namespace engine {

// Field bytes without their trailing padding (blanks, and the NULs some writers use).
inline std::string_view trimPadding(std::string_view raw)
{
    std::size_t n = raw.size();
    // Wide text fields are mostly padding: eight blanks at a time first.
    constexpr std::uint64_t kBlanks = 0x2020202020202020ull;
    while (n >= 8) {
        std::uint64_t v;
        std::memcpy(&v, raw.data() + n - 8, 8);
        if (v != kBlanks)
            break;
        n -= 8;
    }
    while (n > 0 && (raw[n - 1] == ' ' || raw[n - 1] == '\0'))
        --n;
    return raw.substr(0, n);
}
// Field bytes without padding on either side.
std::string_view trimBlanks(std::string_view raw);

// A number as dBase writes it ("-12.50", ".5", "+3"), whatever the user's locale, nothing
// else: no blanks inside, no comma, no garbage; with `exponent`, also with the exponent GIS
// writers put in N and F fields ("1.3945052E+02", "1.166785e+001"). nullopt when the text is
// not such a number.
std::optional<double> parseStrictNumber(std::string_view text, bool exponent = false);
// "YYYYMMDD" of a real calendar date.
std::optional<Date> parseDateDigits(std::string_view digits);
bool validDate(const Date &date);
// The shortest text that reads back as the same double, with '.'.
std::string formatNumber(double value);

// The value of one field's bytes (for V and Q, the bytes its length says it holds). Throws
// Error naming the table, the field and the text when a numeric, date or logical field holds
// something that is not one. Memo fields are read by their file (DbfFile::value): here their
// bytes only give the block number, see memoBlock().
Value decodeField(std::string_view raw, const FieldInfo &field, Codepage codepage,
                  const std::string &path);
// The block of a memo field's bytes (ten digits or four bytes), 0 for none, or nullopt when
// the bytes are no block number.
std::optional<std::uint32_t> memoBlock(std::string_view raw);
// A date and time as ISO 8601 text: "2026-01-02T03:04:05", with ".250" when it has milliseconds.
std::string formatDateTime(const DateTime &value);

// Writes the value into the field's bytes (dest holds field.width bytes). Throws Error naming
// the field (and its table, when path is given) and the value: text too long or not
// representable, a number that does not fit or is not whole for an integer field, an
// impossible date, a value of another kind, a value for a memo, binary or flags field (the
// program writes none), a null for a binary number or date and time (which hold no blank).
// dest is untouched when it throws.
void encodeField(const Value &value, const FieldInfo &field, Codepage codepage, char *dest,
                 const std::string &path = {});

}  // namespace engine
