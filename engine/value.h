#pragma once
#include <string>
#include <variant>

namespace engine {

// A calendar date as stored in a dBase D field.
struct Date {
    int year = 0;
    int month = 0;
    int day = 0;
    friend bool operator==(const Date &, const Date &) = default;
};

// A date with the time of day, as FoxPro's T and dBase 7's @ fields hold it.
struct DateTime {
    Date date;
    int millisecond = 0;  // since midnight, 0 to 86 399 999
    friend bool operator==(const DateTime &, const DateTime &) = default;
};

// Bytes that are no text: pictures, OLE objects and blobs of memo files, varbinary fields and
// FoxPro's null flags.
struct Bytes {
    std::string bytes;
    friend bool operator==(const Bytes &, const Bytes &) = default;
};

// One field value. Text is UTF-8 without the field's trailing padding; a blank numeric
// or date field is null, and so is a field its table's null flags mark. Numbers are doubles
// (N and F fields, and the binary integer, double and currency fields).
using Value = std::variant<std::monostate, std::string, double, Date, bool, DateTime, Bytes>;

inline bool isNull(const Value &v) { return std::holds_alternative<std::monostate>(v); }

// The field types of dBase III to 7, FoxPro and Visual FoxPro, by what their bytes hold.
enum class FieldType {
    Character,   // C: text padded with blanks
    Numeric,     // N: a number as text
    Float,       // F: the same
    Date,        // D: YYYYMMDD
    Logical,     // L: T, F, Y, N, ? or blank
    Memo,        // M: text in the memo file; the field holds its block number
    BinaryMemo,  // G, P, W and dBase's B: bytes in the memo file
    Integer,     // I and +: a 32-bit integer (little-endian; dBase 7: big-endian, sign flipped)
    Double,      // Visual FoxPro's B and dBase 7's O: an IEEE double
    Currency,    // Y: a 64-bit integer of ten-thousandths
    DateTime,    // T (Julian day, milliseconds) and dBase 7's @
    VarChar,     // V: text up to the width, its length in the last byte when flagged
    VarBinary,   // Q: the same for bytes
    NullFlags,   // 0: Visual FoxPro's _NullFlags, one bit per nullable or varying field
};

// Whether a field holds text: its bytes compare as they are, trailing blanks being padding
// (a number field's leading blanks are padding too). C fields only.
inline bool isText(FieldType type) { return type == FieldType::Character; }
// Whether a field holds a number as text (the bytes a search may compare as they are).
inline bool isNumberText(FieldType type) { return type == FieldType::Numeric || type == FieldType::Float; }
// Whether a field holds a number at all.
inline bool isNumber(FieldType type)
{
    return isNumberText(type) || type == FieldType::Integer || type == FieldType::Double ||
           type == FieldType::Currency;
}
inline bool isMemo(FieldType type) { return type == FieldType::Memo || type == FieldType::BinaryMemo; }

struct FieldInfo {
    std::string name;       // upper case, as stored in the header
    FieldType type = FieldType::Character;
    char typeLetter = 'C';  // the letter in the header
    int width = 0;          // bytes in the record
    int decimals = 0;
    // Visual FoxPro: the bit of _NullFlags that marks the field null, and the one that says a
    // V or Q field holds fewer bytes than its width (their count in its last byte); -1: none.
    int nullBit = -1;
    int lengthBit = -1;
    bool bigEndian = false;  // dBase 7's binary numbers, stored to sort as bytes
};

}  // namespace engine
