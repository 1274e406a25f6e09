/*
 * Finds the directory of the program's tables, prepares queries for it, creates tables, and
 * carries values between Qt text and the engine's typed fields. Text entered by the user becomes a
 * typed value in textAsFieldValue, and both setFieldText and the text forms of storedEquals go
 * through it, so writing and comparing accept the same entries. Every storedEquals form ends in
 * storedEqualsEntry, which compares by the field's kind. The directory override is the only state
 * kept here; it is read anew on each dataDirectory call, while prepareQuery hands the query the
 * directory as it stands at that moment.
 */
#include "data/data_store.h"

#include <QCoreApplication>
#include <QDate>
#include <QByteArray>
#include <QFileInfo>
#include <QTime>

#include <charconv>
#include <cmath>
#include <optional>

#include "engine/codepage.h"
#include "engine/error.h"
#include "engine/field_codec.h"
#include "engine/field_text.h"
#include "engine/table_path.h"
#include "toolkit/locale_service.h"

namespace data {

namespace {

// The reference leads to one static string, so the setter writes through it and dataDirectory
// reads the same object. An empty string means that no override is set.
QString &directoryOverride()
{
    static QString directory;
    return directory;
}

std::string utf8(const QString &text) { return text.toUtf8().toStdString(); }

// `what` ends the Russian sentence, so callers pass it already in the instrumental case. Because
// the function never returns, conversion branches can call it without a return value of their own.
[[noreturn]] void throwNotConvertible(const engine::FieldInfo &field, const std::string &table,
                                      const QString &text, const char *what)
{
    const std::string named = table.empty() ? field.name : field.name + " таблицы " + table;
    throw engine::Error("Поле " + named + ": «" + utf8(text) + "» не является " + what);
}

// A number as the field would hold it: fixed notation with the field's decimals, the form the
// engine writes and reads back. Stored and entered values are compared in this form.
std::string asStoredNumber(double value, const engine::FieldInfo &field)
{
    // A double holds its value as it is, whatever decimals its header shows.
    if (field.type == engine::FieldType::Double)
        return engine::formatNumber(value);
    // The largest double has 309 digits before the point, so with a sign and the point 400
    // characters leave room for 89 decimals.
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value,
                                      std::chars_format::fixed, field.decimals);
    if (result.ec != std::errc())
        return {};
    std::string text(buffer, result.ptr);
    // Rounding can leave a sign on nothing: -0.004 with two decimals prints as "-0.00", which must
    // match "0.00". A text such as "-0.01" holds another digit and keeps its minus.
    if (text.front() == '-' && text.find_first_not_of("-0.") == std::string::npos)
        text.erase(0, 1);
    return text;
}

// Declared ahead because the storedEquals overloads call it before its definition further down.
bool storedEqualsEntry(const engine::Value &stored, const engine::Value &entry,
                       const engine::FieldInfo &field);

std::string withoutTrailingBlanks(std::string text)
{
    const std::size_t end = text.find_last_not_of(' ');
    // For "AB  " the last non-blank is at 1, so erasing starts at 2. An empty or all-blank text
    // gives npos and is emptied whole; without that case npos + 1 would wrap to 0 only by accident
    // of unsigned arithmetic.
    text.erase(end == std::string::npos ? 0 : end + 1);
    return text;
}

}  // namespace

QString dataDirectory()
{
    QString directory = directoryOverride();
    if (directory.isEmpty())
        directory = QCoreApplication::applicationDirPath();
    // Callers append a file name directly to the result, so the separator has to be there exactly
    // once.
    if (!directory.endsWith(QLatin1Char('/')))
        directory += QLatin1Char('/');
    return directory;
}

void setDataDirectoryOverride(const QString &directory)
{
    // Held as an absolute path: statements name the catalogue by this path and the engine resolves
    // bare table names against it, so a relative one would be resolved twice.
    directoryOverride() = directory.isEmpty() ? QString() : QFileInfo(directory).absoluteFilePath();
}

QString catalogReference()
{
    QString path = dataDirectory() + QLatin1String(kCatalogFile);
    // A quote inside the path would end the SQL literal early; a directory /it's/ becomes
    // '/it''s/KACZCH.DBF'.
    path.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + path + QLatin1Char('\'');
}

void prepareQuery(engine::Query &query)
{
    query.setBaseDirectory(utf8(dataDirectory()));
    // This default stands both when there is no catalogue and when reading it throws, since the
    // assignment below is then never completed.
    engine::Codepage codepage = engine::Codepage::Cp866;
    const QString catalogue = dataDirectory() + QLatin1String(kCatalogFile);
    try {
        if (tableExists(catalogue))
            codepage = engine::codepageOfTable(utf8(catalogue));
    } catch (const engine::Error &) {
        // A catalogue that cannot be read (or two that differ only in letter case) is
        // reported by the statement that reads it.
    }
    query.setCreateCodepage(codepage);
}

QString savedMessage() { return QStringLiteral("Данные сохранены на диск."); }
QString tableOpenError() { return QStringLiteral("Ошибка открытия таблицы"); }
QString chooseStorekeeperFirst() { return QStringLiteral("Выбирете сначала кладовщика"); }

QStringList storekeepers()
{
    return {QStringLiteral("1. Ветлугина Р.О."), QStringLiteral("2. Кромова Л.Д."),
            QStringLiteral("3. Ясенева Т.Г."), QStringLiteral("4. Бурмина З.К."),
            QStringLiteral("5. Ольхова Ю.Ш.")};
}

QString unitText() { return QStringLiteral("шт"); }

// `tableName` goes into the statement as given, with no quotes added, and `extra` follows
// `fieldList` with no separator, so any comma between them must come from the caller.
void execCreateTable(engine::Query &query, const QString &tableName, const QString &fieldList,
                     const QString &extra)
{
    // Constructed before the statement runs, so the query is closed during the unwinding of the
    // error thrown below as well.
    const QueryCloser closer{query};
    query.clearSql();
    query.addSql(utf8(QStringLiteral("CREATE TABLE ") + tableName + QLatin1Char('(') + fieldList
                      + extra + QLatin1Char(')')));
    try {
        query.execSql();
    } catch (const engine::Error &) {
        // The user reads the program's own text, not the engine's.
        throw engine::Error(utf8(tableOpenError()));
    }
}

void setParam(engine::Query &query, const std::string &name, const QString &text)
{
    query.setParam(name, engine::Value(utf8(text)));
}

// Tries each kind the value may hold; a null matches none of them and falls through to the empty
// text at the end.
QString fieldValueAsText(const engine::Value &value)
{
    if (const auto *text = std::get_if<std::string>(&value))
        return QString::fromStdString(*text);
    if (const auto *number = std::get_if<double>(&value))
        return toolkit::locale::formatNumber(*number);
    if (const auto *date = std::get_if<engine::Date>(&value))
        return toolkit::locale::formatShortDate(QDate(date->year, date->month, date->day));
    if (const auto *flag = std::get_if<bool>(&value))
        return *flag ? QStringLiteral("True") : QStringLiteral("False");
    if (const auto *moment = std::get_if<engine::DateTime>(&value)) {
        const engine::Date &d = moment->date;
        // The date follows the locale but the time has a fixed form, with the fraction of a second
        // dropped: 45296789 ms shows as 12:34:56.
        return toolkit::locale::formatShortDate(QDate(d.year, d.month, d.day)) + QLatin1Char(' ') +
               QTime::fromMSecsSinceStartOfDay(moment->millisecond).toString(QStringLiteral("HH:mm:ss"));
    }
    // Base64 is plain ASCII, so arbitrary bytes become printable text and the Latin-1 step loses
    // nothing.
    if (const auto *bytes = std::get_if<engine::Bytes>(&value))
        return QString::fromLatin1(QByteArray::fromStdString(bytes->bytes).toBase64());
    return QString();
}

engine::Value textAsFieldValue(const QString &text, const engine::FieldInfo &field,
                               const std::string &table)
{
    switch (field.type) {
    case engine::FieldType::Date:
    case engine::FieldType::DateTime: {
        const auto date = toolkit::locale::parseDate(text);
        if (!date)
            throwNotConvertible(field, table, text, "датой");
        return engine::Date{date->year(), date->month(), date->day()};
    }
    case engine::FieldType::Numeric:
    case engine::FieldType::Float:
    case engine::FieldType::Integer:
    case engine::FieldType::Double:
    case engine::FieldType::Currency: {
        const auto number = toolkit::locale::parseLocaleNumber(text);
        if (!number)
            throwNotConvertible(field, table, text, "числом");
        // The number is not rounded to the field's decimals here; for comparisons asStoredNumber
        // does that later.
        return *number;
    }
    case engine::FieldType::Logical: {
        // Trimming and upper-casing first lets " да " count as ДА.
        const QString flag = toolkit::locale::upper(text.trimmed());
        if (flag == QLatin1String("T") || flag == QLatin1String("Y") || flag == QLatin1String("TRUE")
            || flag == QStringLiteral("Д") || flag == QStringLiteral("ДА"))
            return true;
        if (flag == QLatin1String("F") || flag == QLatin1String("N") || flag == QLatin1String("FALSE")
            || flag == QStringLiteral("Н") || flag == QStringLiteral("НЕТ"))
            return false;
        // An empty text ends here too, so a blank cell is an error for a logical field and not
        // False.
        throwNotConvertible(field, table, text, "логическим значением");
    }
    case engine::FieldType::Character:
    case engine::FieldType::VarChar:
    case engine::FieldType::Memo:
    case engine::FieldType::BinaryMemo:
    case engine::FieldType::VarBinary:
    case engine::FieldType::NullFlags:
        break;  // the field takes the text, or refuses it naming itself
    }
    return utf8(text);
}

void setFieldText(engine::Table &table, std::string_view field, const QString &text)
{
    // The text is converted before setField is called, so an entry that does not convert leaves
    // the field as it was.
    table.setField(field, textAsFieldValue(text, table.fieldInfo(field), table.tableName()));
}

bool storedEquals(const engine::Table &table, std::string_view field, const QString &entered)
{
    return storedEquals(table.field(field), entered, table.fieldInfo(field), table.tableName());
}

bool storedEquals(const engine::Value &stored, const QString &entered,
                  const engine::FieldInfo &field, const std::string &table)
{
    // The entry is converted before the stored value is looked at, so a bad entry throws even when
    // the stored value is null.
    return storedEqualsEntry(stored, textAsFieldValue(entered, field, table), field);
}

// Takes an entry converted beforehand, so one conversion can serve a comparison against many
// records.
bool storedEquals(const engine::Table &table, std::string_view field, const engine::Value &entry)
{
    return storedEqualsEntry(table.field(field), entry, table.fieldInfo(field));
}

namespace {

bool storedEqualsEntry(const engine::Value &stored, const engine::Value &entry,
                       const engine::FieldInfo &field)
{
    // This holds for an empty text entry too: "" does not match a null.
    if (engine::isNull(stored))
        return false;
    if (const auto *number = std::get_if<double>(&entry)) {
        const auto *storedNumber = std::get_if<double>(&stored);
        // With two decimals a stored 12.5 and an entered 12.499 both become "12.50" and are equal.
        // A stored value that is not a number never matches a numeric entry.
        return storedNumber
            && asStoredNumber(*storedNumber, field) == asStoredNumber(*number, field);
    }
    if (const auto *text = std::get_if<std::string>(&entry)) {
        // A C field pads its text with blanks, so trailing blanks of the entry are not part of
        // the value it would hold; every other character, letter case included, is.
        const auto *storedText = std::get_if<std::string>(&stored);
        return storedText && withoutTrailingBlanks(*storedText) == withoutTrailingBlanks(*text);
    }
    // Dates and logical values are compared directly; values of different kinds are unequal.
    return stored == entry;
}

}  // namespace

// Unlike fieldValueAsText it does not format other kinds, so the caller cannot tell a number or a
// null from an empty text.
QString valueText(const engine::Value &value)
{
    if (const auto *text = std::get_if<std::string>(&value))
        return QString::fromStdString(*text);
    return QString();
}

QString fieldText(const QString &text, const engine::FieldInfo &field, engine::Codepage codepage)
{
    return QString::fromStdString(engine::heldText(utf8(text), field, codepage));
}

QString fieldText(const QString &text, const engine::Table &table, std::string_view field)
{
    return fieldText(text, table.fieldInfo(field), table.codepage());
}

engine::Value fieldValue(const engine::Value &value, const engine::Table &table,
                         std::string_view field)
{
    const auto *text = std::get_if<std::string>(&value);
    // Looked up before the value's kind is considered, so an unknown field name is reported even
    // when the value is no text.
    const engine::FieldInfo &info = table.fieldInfo(field);
    if (text == nullptr || info.type != engine::FieldType::Character)
        return value;
    return engine::heldText(*text, info, table.codepage());
}

bool tableExists(const QString &path) { return engine::tableFileExists(utf8(path)); }

// Returns the error instead of throwing it, so that callers doing their own parsing can raise the
// same message.
engine::Error notWholeNumber(const QString &text)
{
    return engine::Error(utf8(QStringLiteral("«%1» не является целым числом").arg(text)));
}

long long wholeNumber(const QString &text)
{
    const std::optional<long long> number = toolkit::locale::parseInteger(text);
    if (!number)
        throw notWholeNumber(text);
    return *number;
}

// `create` should report failure as engine::Error, as execCreateTable does; an exception of
// another type passes straight through without the second look at the file.
void createIfMissing(const QString &path, const std::function<void()> &create)
{
    if (tableExists(path))
        return;
    try {
        create();
    } catch (const engine::Error &) {
        // The second check separates a lost race from a real failure; with the file still absent,
        // the original error goes on unchanged.
        if (!tableExists(path))
            throw;
    }
}

}  // namespace data
