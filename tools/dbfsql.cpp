// dbfsql DIR 'STATEMENT' [NAME=VALUE ...]
// Runs one statement of the engine's SQL with DIR as the base directory and the given texts
// bound to the parameters; prints every result record as one line of JSON, fields in result
// order. An error goes to stderr with exit status 1.
#include <charconv>
#include <cmath>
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

// Escapes, where needed, the UTF-8 text appended to out from position start.
void escapeFrom(std::string &out, std::size_t start)
{
    for (std::size_t i = start; i < out.size(); ++i) {
        const auto c = static_cast<unsigned char>(out[i]);
        if (c < 0x20 || c == '"' || c == '\\') {
            const std::string text = out.substr(start);
            out.resize(start - 1);
            appendJsonText(out, text);
            out.pop_back();  // the caller closes the quote
            return;
        }
    }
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

void flush(std::string &out)
{
    if (!out.empty() && std::fwrite(out.data(), 1, out.size(), stdout) != out.size())
        throw engine::Error("Не удаётся вывести результат.");
    out.clear();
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
    std::string out;
    out.reserve(1 << 20);
    const std::size_t rows = query.recordCount();
    for (std::size_t r = 0; r < rows; ++r) {
        out += '{';
        for (std::size_t c = 0; c < fields.size(); ++c) {
            if (c > 0)
                out += ',';
            out += keys[c];
            if (textual[c]) {
                out += '"';
                const std::size_t start = out.size();
                query.appendTextAt(r, c, out);
                escapeFrom(out, start);
                out += '"';
            } else if (numeric[c] && isJsonNumber(trimmed(query.fieldBytesAt(r, c)))) {
                const std::string_view number = trimmed(query.fieldBytesAt(r, c));
                out.append(number.data(), number.size());
            } else {
                appendJsonValue(out, query.valueAt(r, c));
            }
        }
        out += "}\n";
        if (out.size() >= (1 << 20))
            flush(out);
    }
    flush(out);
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
