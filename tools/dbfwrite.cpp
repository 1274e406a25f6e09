// dbfwrite PATH [--locate FIELD=TEXT] FIELD=VALUE ...
// Appends one record to the dBase table PATH through the engine's table, or with --locate
// edits the first record whose FIELD holds exactly TEXT (trailing blanks aside). VALUE is
// read by the field's type, the same in every locale: a number with '.', a date as YYYY-MM-DD,
// a logical as T or F, text as UTF-8; an empty VALUE leaves the field blank. An error goes to
// stderr with exit status 1; nothing is written then.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/error.h"
#include "tools/tool_main.h"
#include "engine/table.h"

namespace {

std::pair<std::string, std::string> assignment(const char *argument)
{
    const char *eq = std::strchr(argument, '=');
    if (!eq || eq == argument)
        throw engine::Error(std::string("Поле задают как ПОЛЕ=ЗНАЧЕНИЕ, а не «") + argument + "».");
    return {std::string(argument, std::size_t(eq - argument)), std::string(eq + 1)};
}

engine::Value valueFor(const engine::FieldInfo &field, const std::string &text)
{
    if (text.empty())
        return {};
    const char *begin = text.data();
    const char *end = begin + text.size();
    switch (field.type) {
    case engine::FieldType::Numeric:
    case engine::FieldType::Float:
    case engine::FieldType::Integer:
    case engine::FieldType::Double:
    case engine::FieldType::Currency: {
        double number = 0;
        const auto result = std::from_chars(begin, end, number);
        if (result.ec != std::errc() || result.ptr != end)
            throw engine::Error("Поле " + field.name + ": «" + text + "» не является числом");
        return number;
    }
    case engine::FieldType::Date:
    case engine::FieldType::DateTime: {
        engine::Date date;
        const bool read = text.size() == 10 && text[4] == '-' && text[7] == '-'
            && std::from_chars(begin, begin + 4, date.year).ptr == begin + 4
            && std::from_chars(begin + 5, begin + 7, date.month).ptr == begin + 7
            && std::from_chars(begin + 8, end, date.day).ptr == end;
        if (!read)
            throw engine::Error("Поле " + field.name + ": «" + text + "» не является датой ГГГГ-ММ-ДД");
        return date;
    }
    case engine::FieldType::Logical:
        if (text == "T")
            return true;
        if (text == "F")
            return false;
        throw engine::Error("Поле " + field.name + ": «" + text + "» не T и не F");
    case engine::FieldType::Character:
    case engine::FieldType::VarChar:
    case engine::FieldType::Memo:
    case engine::FieldType::BinaryMemo:
    case engine::FieldType::VarBinary:
    case engine::FieldType::NullFlags:
        break;  // the field takes the text, or refuses it naming itself
    }
    return text;
}

int run(int argc, char **argv)
{
    if (argc < 3)
        throw engine::Error("Запуск: dbfwrite ТАБЛИЦА [--locate ПОЛЕ=ТЕКСТ] ПОЛЕ=ЗНАЧЕНИЕ ...");
    engine::Table table;
    table.setTableName(argv[1]);
    table.open();
    int first = 2;
    if (std::strcmp(argv[2], "--locate") == 0) {
        if (argc < 4)
            throw engine::Error("Для --locate не задано ПОЛЕ=ТЕКСТ.");
        const auto [field, text] = assignment(argv[3]);
        if (!table.locate(field, text, engine::LocateMode::WholeValue))
            throw engine::Error("В поле " + field + " нет записи «" + text + "».");
        table.edit();
        first = 4;
    } else {
        table.insert();
    }
    for (int i = first; i < argc; ++i) {
        const auto [field, text] = assignment(argv[i]);
        table.setField(field, valueFor(table.fieldInfo(field), text));
    }
    table.post();
    table.close();
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    return tools::runReportingErrors([&] { return run(argc, argv); });
}
