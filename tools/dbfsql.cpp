// dbfsql DIR 'STATEMENT' [NAME=VALUE ...]
// Runs one statement of the engine's SQL with DIR as the base directory and the given texts
// bound to the parameters; prints every result record as one line of JSON, fields in result
// order. An error goes to stderr with exit status 1.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>

#include "engine/error.h"
#include "engine/query.h"

namespace {

void appendJsonText(std::string &out, std::string_view text)
{
    out += '"';
    for (char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                static const char kHex[] = "0123456789abcdef";
                out += "\\u00";
                out += kHex[(c >> 4) & 0xF];
                out += kHex[c & 0xF];
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

// Whether any byte of the text is below 0x20, a quote or a backslash: eight at a time.
bool needsEscape(const char *begin, const char *end)
{
    constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
    auto hasZero = [](std::uint64_t v) { return (v - kOnes) & ~v & kHighs; };
    const char *p = begin;
    for (; p + 8 <= end; p += 8) {
        std::uint64_t v;
        std::memcpy(&v, p, 8);
        if (hasZero(v ^ (kOnes * '"')) | hasZero(v ^ (kOnes * '\\')) | ((v - kOnes * 0x20) & ~v & kHighs))
            return true;
    }
    for (; p < end; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c == '"' || c == '\\')
            return true;
    }
    return false;
}

// A stored number whose text is already a JSON number ("-12.50", "0.5", "7") goes out as it
// is; anything else ("  .5", garbage) takes the checked road through the value.
bool isJsonNumber(std::string_view t)
{
    std::size_t i = 0;
    if (i < t.size() && t[i] == '-')
        ++i;
    const std::size_t digits = i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9')
        ++i;
    if (i == digits || (t[digits] == '0' && i - digits > 1))
        return false;
    if (i < t.size() && t[i] == '.') {
        const std::size_t fraction = ++i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9')
            ++i;
        if (i == fraction)
            return false;
    }
    return i == t.size();
}

std::string_view trimmed(std::string_view raw)
{
    while (!raw.empty() && raw.front() == ' ')
        raw.remove_prefix(1);
    while (!raw.empty() && raw.back() == ' ')
        raw.remove_suffix(1);
    return raw;
}

void appendDigits(std::string &out, int value, int digits)
{
    char buffer[8];
    for (int i = digits - 1; i >= 0; --i) {
        buffer[i] = char('0' + value % 10);
        value /= 10;
    }
    out.append(buffer, std::size_t(digits));
}

void appendJsonValue(std::string &out, const engine::Value &value)
{
    if (const auto *text = std::get_if<std::string>(&value)) {
        appendJsonText(out, *text);
    } else if (const auto *number = std::get_if<double>(&value)) {
        char buffer[400];
        const auto result =
            std::fabs(*number) < 1e16
                ? std::to_chars(buffer, buffer + sizeof buffer, *number, std::chars_format::fixed)
                : std::to_chars(buffer, buffer + sizeof buffer, *number);
        out.append(buffer, result.ptr);
    } else if (const auto *date = std::get_if<engine::Date>(&value)) {
        out += '"';
        appendDigits(out, date->year, 4);
        out += '-';
        appendDigits(out, date->month, 2);
        out += '-';
        appendDigits(out, date->day, 2);
        out += '"';
    } else if (const auto *flag = std::get_if<bool>(&value)) {
        out += *flag ? "true" : "false";
    } else {
        out += "null";
    }
}

bool isSelect(std::string_view statement)
{
    const std::size_t start = statement.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos || statement.size() - start < 6)
        return false;
    std::string word(statement.substr(start, 6));
    for (char &c : word)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return word == "SELECT";
}

void writeOut(const char *data, std::size_t size)
{
    if (size > 0 && std::fwrite(data, 1, size, stdout) != size)
        throw engine::Error("Не удаётся вывести результат.");
}

int run(int argc, char **argv)
{
    if (argc < 3)
        throw engine::Error("Запуск: dbfsql КАТАЛОГ 'ЗАПРОС' [ИМЯ=ЗНАЧЕНИЕ ...]");
    engine::Query query;
    query.setBaseDirectory(argv[1]);
    query.addSql(argv[2]);
    for (int i = 3; i < argc; ++i) {
        const char *eq = std::strchr(argv[i], '=');
        if (!eq || eq == argv[i])
            throw engine::Error(std::string("Параметр задают как ИМЯ=ЗНАЧЕНИЕ, а не «") + argv[i] + "».");
        query.setParam(std::string(argv[i], std::size_t(eq - argv[i])), std::string(eq + 1));
    }
    if (!isSelect(argv[2])) {
        query.execSql();
        return 0;
    }
    query.open();
    const auto &fields = query.fields();
    std::vector<std::string> keys;
    std::vector<bool> textual, numeric;
    for (const auto &f : fields) {
        numeric.push_back(f.type == engine::FieldType::Numeric || f.type == engine::FieldType::Float);
        textual.push_back(f.type == engine::FieldType::Character || f.type == engine::FieldType::Other);
        std::string key;
        appendJsonText(key, f.name);
        keys.push_back(key + ':');
    }
    // Rows are written straight into a large buffer; rowRoom is the most one row can take
    // (text escaped as \u00XX takes six bytes for each of up to three per stored byte).
    std::size_t rowRoom = 4;
    for (std::size_t c = 0; c < fields.size(); ++c)
        rowRoom += keys[c].size() + 18 * std::size_t(fields[c].width) + 64;
    std::string out(std::max<std::size_t>(4u << 20, 2 * rowRoom), '\0');
    std::size_t pos = 0;
    auto put = [&](std::string_view text) {
        std::memcpy(out.data() + pos, text.data(), text.size());
        pos += text.size();
    };
    std::string scratch;
    const std::size_t rows = query.recordCount();
    for (std::size_t r = 0; r < rows; ++r) {
        if (pos + rowRoom > out.size()) {
            writeOut(out.data(), pos);
            pos = 0;
        }
        out[pos++] = '{';
        for (std::size_t c = 0; c < fields.size(); ++c) {
            if (c > 0)
                out[pos++] = ',';
            put(keys[c]);
            if (textual[c]) {
                out[pos++] = '"';
                char *start = out.data() + pos;
                char *end = query.decodeTextAt(r, c, start);
                if (needsEscape(start, end)) {
                    scratch.clear();
                    appendJsonText(scratch, std::string_view(start, std::size_t(end - start)));
                    put(std::string_view(scratch).substr(1, scratch.size() - 2));
                } else {
                    pos += std::size_t(end - start);
                }
                out[pos++] = '"';
            } else if (const std::string_view number = numeric[c] ? trimmed(query.fieldBytesAt(r, c))
                                                                   : std::string_view();
                       numeric[c] && isJsonNumber(number)) {
                put(number);
            } else {
                scratch.clear();
                appendJsonValue(scratch, query.valueAt(r, c));
                put(scratch);
            }
        }
        out[pos++] = '}';
        out[pos++] = '\n';
    }
    writeOut(out.data(), pos);
    if (std::fflush(stdout) != 0)
        throw engine::Error("Не удаётся вывести результат.");
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    try {
        return run(argc, argv);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
