#pragma once
#include <QString>
#include <QStringList>
#include <functional>
#include <string>

#include "engine/error.h"
#include "engine/query.h"
#include "engine/table.h"
#include "engine/value.h"

namespace data {

// The program's tables live beside the program file. Tables named without a path in a
// statement are resolved there too (the query's base directory), whatever the current directory.
// Tests point it elsewhere with setDataDirectoryOverride().
QString dataDirectory();  // with a trailing '/'
void setDataDirectoryOverride(const QString &directory);  // empty: the program's directory

// "'" + data directory + "KACZCH.DBF" + "'", a quoted SQL literal (quotes inside doubled).
QString catalogReference();

// Readies the query that the program's statements run through: table names without a path
// resolve in the data directory, and the tables CREATE TABLE makes get the catalogue's codepage
// (CP866 when there is no readable catalogue). Call it once the data directory is known.
void prepareQuery(engine::Query &query);

inline constexpr const char *kCatalogFile = "KACZCH.DBF";
inline constexpr const char *kCardsFile = "OSGP.DBF";
inline constexpr const char *kHandOverFile = "ARA.DBF";
inline constexpr const char *kReceiptsFile = "Prin.dbf";
inline constexpr const char *kCardsFieldList =
    "NKART CHARACTER(4), DOST DATE, CHTO CHARACTER(18), NCHTO CHARACTER(50), OCN DECIMAL(12,2), "
    "VES DECIMAL(10,3), NKL CHARACTER(1), NSKL CHARACTER(2), EI CHARACTER(2), CI CHARACTER(2), "
    "OST DECIMAL(5), KZK CHARACTER(6) ";
inline constexpr const char *kReceiptsFieldList =
    "NKL DECIMAL(2), CI CHARACTER(2), NCHTO CHARACTER(50), DOST DATE, KOL DECIMAL(10), "
    "NKOL DECIMAL(10) ";

QString savedMessage();           // "Данные сохранены на диск."
QString tableOpenError();         // "Ошибка открытия таблицы"
QString chooseStorekeeperFirst(); // "Выбирете сначала кладовщика" (spelled as the windows show it)
QStringList storekeepers();       // the five entries, in order
QString unitText();               // "шт"

// CREATE TABLE "name"(fieldList extra) through the query; an engine error becomes
// "Ошибка открытия таблицы". The query is closed on every way out. It returns only when the
// statement ran: a failure is always that error, so there is no result to look at.
void execCreateTable(engine::Query &query, const QString &tableName, const QString &fieldList,
                     const QString &extra);

// Binds a Qt text as a UTF-8 value.
void setParam(engine::Query &query, const std::string &name, const QString &text);

// Field value as text: text as it is, a date in the locale's short format, a number in its
// shortest form with the locale's decimal separator; null gives empty text.
QString fieldValueAsText(const engine::Value &value);
// Text as field value for the given field: a date in the locale's short date order (two-digit
// years within fifty years of today), a number (the locale's separator or '.'), or the text.
// Throws engine::Error naming the field and the text when it does not convert.
// Errors name the table when it is given.
engine::Value textAsFieldValue(const QString &text, const engine::FieldInfo &field,
                               const std::string &table = {});
// Sets a field of the table's pending record from a cell's text.
void setFieldText(engine::Table &table, std::string_view field, const QString &text);
// Value comparison of a stored value with an entered text, in the field's kind.
// A stored null never equals a filled entry. Throws like textAsFieldValue.
bool storedEquals(const engine::Value &stored, const QString &entered,
                  const engine::FieldInfo &field, const std::string &table = {});
// The same for a field of the table's current record; errors name the table.
bool storedEquals(const engine::Table &table, std::string_view field, const QString &entered);
// The same with the entry converted already (textAsFieldValue for that field).
bool storedEquals(const engine::Table &table, std::string_view field, const engine::Value &entry);
QString valueText(const engine::Value &value);  // UTF-8 text of a text value ("" otherwise)

// Holds the shared table for one operation: on every way out a begun edit or insert is
// cancelled and the table closed.
struct TableCloser {
    engine::Table &table;
    ~TableCloser() { table.close(); }
};
struct QueryCloser {
    engine::Query &query;
    ~QueryCloser() { query.close(); }
};

// What a text field holds of a longer text (engine::heldText): cut to the field's width in
// its table's codepage, whole characters only, trailing blanks dropped. The one rule for every
// text the program copies into a narrower field (a designation, a catalogue's codes) and for
// finding the copy again. The table form throws engine::Error when the open table has no
// such field.
QString fieldText(const QString &text, const engine::FieldInfo &field, engine::Codepage codepage);
QString fieldText(const QString &text, const engine::Table &table, std::string_view field);
// A value of another table as the table's field holds it: a text cut by fieldText's rule for a
// C field, any other value as it is (the field refuses what it cannot take).
engine::Value fieldValue(const engine::Value &value, const engine::Table &table,
                         std::string_view field);

// The error of a text that is no whole number: "«text» не является целым числом".
engine::Error notWholeNumber(const QString &text);
// The text as a whole number by the locale's rule; throws notWholeNumber(text) otherwise.
long long wholeNumber(const QString &text);

// Runs `create` when the table file at `path` is not there. An engine::Error from `create` is
// no error when the file is there after all: another copy of the program made it in between.
void createIfMissing(const QString &path, const std::function<void()> &create);

// Whether the table file is there, whatever the letter case of its name
// (engine::findTableFile). Throws engine::Error naming both files when two differ only in case.
bool tableExists(const QString &path);

}  // namespace data
