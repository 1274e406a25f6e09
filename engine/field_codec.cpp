#include "engine/field_codec.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "engine/error.h"
#include "engine/russian_count.h"

namespace engine {
namespace {

bool isPad(char c) { return c == ' ' || c == '\0'; }

std::string quoted(std::string_view text) { return "«" + std::string(text) + "»"; }

std::string shown(std::string_view raw, Codepage codepage)
{
    return quoted(decodeText(trimBlanks(raw), codepage));
}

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

[[noreturn]] void wrongKind(const FieldInfo &field, const std::string &path, const char *expected)
{
    throw Error("В поле " + fieldOf(field, path) + " можно записать только " + expected + ".");
}

std::string formatDate(const Date &d)
{
    char buffer[16];
    auto put = [&](char *at, int value, int digits) {
        for (int i = digits - 1; i >= 0; --i) {
            at[i] = char('0' + value % 10);
            value /= 10;
        }
    };
    put(buffer, d.year, 4);
    put(buffer + 4, d.month, 2);
    put(buffer + 6, d.day, 2);
    return std::string(buffer, 8);
}

}  // namespace

std::string_view trimBlanks(std::string_view raw)
{
    raw = trimPadding(raw);
    std::size_t i = 0;
    while (i < raw.size() && isPad(raw[i]))
        ++i;
    return raw.substr(i);
}

std::optional<double> parseNumber(std::string_view text)
{
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    // Only digits, one sign and one point: from_chars would also take "inf", "nan" and exponents.
    bool digit = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9')
            digit = true;
        else if (!(c == '.' || (c == '-' && i == 0)))
            return std::nullopt;
    }
    if (!digit)
        return std::nullopt;
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value,
                                           std::chars_format::fixed);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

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
    const auto result = std::fabs(value) < 1e16
                            ? std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed)
                            : std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

Value decodeField(std::string_view raw, const FieldInfo &field, Codepage codepage,
                  const std::string &path)
{
    switch (field.type) {
    case FieldType::Character:
    case FieldType::Other:
        return decodeText(trimPadding(raw), codepage);
    case FieldType::Numeric:
    case FieldType::Float: {
        const std::string_view text = trimBlanks(raw);
        if (text.empty() || text.find_first_not_of('*') == std::string_view::npos)
            return {};
        if (const auto number = parseNumber(text))
            return *number;
        throw Error("Таблица " + path + ", поле " + field.name + ": " + shown(raw, codepage) +
                    " не число.");
    }
    case FieldType::Date: {
        const std::string_view text = trimBlanks(raw);
        if (text.empty() || text == "00000000")
            return {};
        if (const auto date = parseDateDigits(text))
            return *date;
        throw Error("Таблица " + path + ", поле " + field.name + ": " + shown(raw, codepage) +
                    " не дата.");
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
        throw Error("Таблица " + path + ", поле " + field.name + ": " + shown(raw, codepage) +
                    " не логическое значение.");
    }
    }
    return {};
}

void encodeField(const Value &value, const FieldInfo &field, Codepage codepage, char *dest,
                 const std::string &path)
{
    const std::size_t width = std::size_t(field.width);
    std::string bytes;
    if (isNull(value)) {
        std::memset(dest, ' ', width);
        return;
    }
    switch (field.type) {
    case FieldType::Character:
    case FieldType::Other: {
        const auto *text = std::get_if<std::string>(&value);
        if (!text)
            wrongKind(field, path, "текст");
        const auto encoded = encodeText(*text, codepage);
        if (!encoded)
            throw Error("В поле " + fieldOf(field, path) + " нельзя записать текст " + quoted(*text) +
                        ": в кодировке " + codepageName(codepage) + " нет его символов.");
        if (encoded->size() > width)
            throw Error("Текст " + quoted(*text) + " длиннее поля " + fieldOf(field, path) + " (" +
                        countOf(static_cast<long long>(width),
                                codepage.singleByte() ? kCharacters : kBytes) +
                        ").");
        bytes = *encoded;
        bytes.resize(width, ' ');
        break;
    }
    case FieldType::Numeric:
    case FieldType::Float: {
        const auto *number = std::get_if<double>(&value);
        if (!number)
            wrongKind(field, path, "число");
        double v = *number;
        if (!std::isfinite(v))
            throw Error("Число " + formatNumber(v) + " нельзя записать в поле " + fieldOf(field, path) + ".");
        char buffer[400];
        auto result = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed,
                                    field.decimals);
        std::string text(buffer, result.ptr);
        // A value that rounds to zero is written without a sign.
        if (text.front() == '-' && text.find_first_not_of("-0.") == std::string::npos)
            text.erase(0, 1);
        if (result.ec != std::errc() || text.size() > width)
            throw Error("Число " + formatNumber(v) + " не помещается в поле " + fieldOf(field, path) + " " +
                        fieldDeclaration(field) + ".");
        bytes.assign(width - text.size(), ' ');
        bytes += text;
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
    case FieldType::Logical: {
        const auto *flag = std::get_if<bool>(&value);
        if (!flag)
            wrongKind(field, path, "логическое значение");
        bytes.assign(width, ' ');
        bytes[0] = *flag ? 'T' : 'F';
        break;
    }
    }
    std::memcpy(dest, bytes.data(), width);
}

}  // namespace engine
