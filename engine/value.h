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

// One field value. Text is UTF-8 without the field's trailing padding; a blank numeric
// or date field is null. Numbers are doubles (dBase N and F fields).
using Value = std::variant<std::monostate, std::string, double, Date, bool>;

inline bool isNull(const Value &v) { return std::holds_alternative<std::monostate>(v); }

// dBase field types the engine knows; any other type letter reads as Text.
enum class FieldType { Character, Numeric, Float, Date, Logical, Other };

// Whether a field holds text: its bytes compare as they are, trailing blanks being padding
// (a number field's leading blanks are padding too). C fields and those of unknown types.
inline bool isText(FieldType type) { return type == FieldType::Character || type == FieldType::Other; }

struct FieldInfo {
    std::string name;       // upper case, as stored in the header
    FieldType type = FieldType::Character;
    char typeLetter = 'C';  // the letter in the header
    int width = 0;          // bytes in the record
    int decimals = 0;
};

}  // namespace engine
