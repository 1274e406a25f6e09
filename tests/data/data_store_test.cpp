/*
 * Checks the data helpers that stand between the forms' texts and the table engine: the data
 * directory, conversion of values to text and back, comparison with stored values, cutting to a
 * field's width, and table creation. The conversion tests need no files and use field descriptions
 * built here, while the others create real tables in temporary directories. The directory override
 * is shared by the whole process, so a test sets it through a scoped DataDirectory object, which
 * must live as long as the calls that depend on it. Refusals are compared by their full message,
 * since the user reads that text.
 */
#include <QCoreApplication>
#include <QDate>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "data/data_store.h"
#include "engine/codepage.h"
#include "engine/error.h"
#include "tests/support/tables.h"
#include "tests/support/error_of.h"

using engine::Value;
using testsupport::TempDir;

namespace {

// The type's number picks the letter, so the array must follow the order of engine::FieldType. It
// covers the first six types only; a later one would read past its end, which is why the Double,
// Currency and Integer cases write out their FieldInfo instead.
engine::FieldInfo field(const char *name, engine::FieldType type, int width, int decimals = 0)
{
    const char letters[] = {'C', 'N', 'F', 'D', 'L', 'M'};
    return {name, type, letters[int(type)], width, decimals};
}

// The names matter as well as the types and widths: the refusal messages expected below quote
// them, as in "Поле DOST" for kDate.
const engine::FieldInfo kText = field("NCHTO", engine::FieldType::Character, 50);
const engine::FieldInfo kCard = field("NKART", engine::FieldType::Character, 4);
const engine::FieldInfo kDate = field("DOST", engine::FieldType::Date, 8);
const engine::FieldInfo kPrice = field("OCN", engine::FieldType::Numeric, 12, 2);
const engine::FieldInfo kCount = field("OST", engine::FieldType::Numeric, 5);

// Points the data directory at a test directory for one test.
class DataDirectory {
public:
    explicit DataDirectory(const std::string &directory)
    {
        data::setDataDirectoryOverride(QString::fromStdString(directory));
    }
    // Clears the override rather than putting back an earlier one, so two of these objects must
    // not be nested: the end of the inner one would also end the outer one's directory.
    ~DataDirectory() { data::setDataDirectoryOverride(QString()); }
};

using testsupport::errorOf;

TEST(DataDirectory, IsTheProgramsDirectoryUnlessOverridden)
{
    EXPECT_EQ(data::dataDirectory(), QCoreApplication::applicationDirPath() + QLatin1Char('/'));
    {
        // The override is given without a final slash and comes back with one, so callers can
        // append a file name directly. The inner block ends the object's life before the last
        // check, which proves that the program's directory is in force again.
        const DataDirectory other("/tmp/warehouse-elsewhere");
        EXPECT_EQ(data::dataDirectory(), QStringLiteral("/tmp/warehouse-elsewhere/"));
    }
    EXPECT_EQ(data::dataDirectory(), QCoreApplication::applicationDirPath() + QLatin1Char('/'));
}

TEST(ProgramTexts, AreTheWindowsOwn)
{
    EXPECT_EQ(data::savedMessage(), QStringLiteral("Данные сохранены на диск."));
    EXPECT_EQ(data::tableOpenError(), QStringLiteral("Ошибка открытия таблицы"));
    EXPECT_EQ(data::chooseStorekeeperFirst(), QStringLiteral("Выбирете сначала кладовщика"));
    EXPECT_EQ(data::unitText(), QStringLiteral("шт"));
    // The list comparison covers the order as well as the texts, so moving an entry fails here
    // too.
    EXPECT_EQ(data::storekeepers(),
              (QStringList{QStringLiteral("1. Ветлугина Р.О."), QStringLiteral("2. Кромова Л.Д."),
                           QStringLiteral("3. Ясенева Т.Г."), QStringLiteral("4. Бурмина З.К."),
                           QStringLiteral("5. Ольхова Ю.Ш.")}));
}

TEST(FieldValueAsText, ShowsValuesAsTheUserReadsThem)
{
    struct Case { Value value; const char *text; };
    // Numbers take a decimal comma, no grouping and no trailing zeros: 25.0 gives "25". The time
    // is in milliseconds since midnight: 50400000 + 300000 + 9000 = 50709000, shown as 14:05:09.
    // Bytes come out as Base64; their string is built with an explicit length of 5 because it
    // starts with a zero byte, where a plain C string would end.
    const Case cases[] = {
        {std::string("шт"), "шт"},
        {std::string("Черт 'А' \"Б\""), "Черт 'А' \"Б\""},
        {76.5, "76,5"},
        {25.0, "25"},
        {1234567.0, "1234567"},
        {0.125, "0,125"},
        {-3.5, "-3,5"},
        {engine::Date{2010, 1, 30}, "30.01.2010"},
        {engine::DateTime{engine::Date{2026, 12, 22}, 14 * 3600000 + 5 * 60000 + 9000}, "22.12.2026 14:05:09"},
        {engine::Bytes{std::string("\x00\x01PNG", 5)}, "AAFQTkc="},
        {Value{}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(data::fieldValueAsText(c.value).toStdString(), c.text);
    }
    // valueText passes on strings only: the number 12 gives an empty text here, not "12" as
    // fieldValueAsText would. QString compares null and empty as equal, so these checks do not
    // tell the two apart.
    EXPECT_EQ(data::valueText(std::string("Болт М8")), QStringLiteral("Болт М8"));
    EXPECT_EQ(data::valueText(12.0), QString());
    EXPECT_EQ(data::valueText(Value{}), QString());
}

TEST(TextAsFieldValue, ConvertsToTheFieldsKind)
{
    struct Case { const char *text; engine::FieldInfo field; Value value; };
    // The field decides the kind, not the look of the text: "0001" stays a string with its zeros
    // in a character field, while " 12 " loses its blanks and becomes a number. Two-digit years 10
    // and 26 land in the 2000s. The comparison also covers the held type, so an Integer field must
    // still yield the double 12.0, not an int.
    const Case cases[] = {
        {"22.12.26", kDate, engine::Date{2026, 12, 22}},
        {"30.01.10", kDate, engine::Date{2010, 1, 30}},
        {"05.03.2024", kDate, engine::Date{2024, 3, 5}},
        {"76,5", kPrice, 76.5},
        {"76.5", kPrice, 76.5},
        {" 12 ", kCount, 12.0},
        {"0001", kCard, std::string("0001")},
        // Another program's binary number fields take numbers as N fields do.
        {"76,5", engine::FieldInfo{"OCN", engine::FieldType::Double, 'B', 8, 0}, 76.5},
        {"100,1234", engine::FieldInfo{"OCN", engine::FieldType::Currency, 'Y', 8, 4}, 100.1234},
        {"12", engine::FieldInfo{"KOL", engine::FieldType::Integer, 'I', 4, 0}, 12.0},
        {"Корпус 'малый'", kText, std::string("Корпус 'малый'")},
        {"", kText, std::string()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(data::textAsFieldValue(QString::fromUtf8(c.text), c.field), c.value);
    }
}

TEST(TextAsFieldValue, RefusalsNameTheFieldAndTheText)
{
    struct Case { const char *text; engine::FieldInfo field; const char *message; };
    // "31.02.26" has a day and a month within range but is no calendar day, so a range check alone
    // would not do. "  .  .  " is a date with its digits left blank. Empty text is refused for
    // dates and numbers although a character field accepts it, and "1 000" shows that blanks are
    // tolerated around a number but not inside it. The message quotes the text as entered, blanks
    // included.
    const Case cases[] = {
        {"12.13.26", kDate, "Поле DOST: «12.13.26» не является датой"},
        {"31.02.26", kDate, "Поле DOST: «31.02.26» не является датой"},
        {"  .  .  ", kDate, "Поле DOST: «  .  .  » не является датой"},
        {"", kDate, "Поле DOST: «» не является датой"},
        {"22.12", kDate, "Поле DOST: «22.12» не является датой"},
        {"abc", kPrice, "Поле OCN: «abc» не является числом"},
        {"", kCount, "Поле OST: «» не является числом"},
        {"1 000", kCount, "Поле OST: «1 000» не является числом"},
        {"5,5,5", kCount, "Поле OST: «5,5,5» не является числом"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(errorOf([&] { data::textAsFieldValue(QString::fromUtf8(c.text), c.field); }),
                  c.message);
    }
}

TEST(StoredEquals, ComparesInTheFieldsKind)
{
    struct Case { Value stored; const char *entered; engine::FieldInfo field; bool equal; };
    // The entered text is converted to the field's kind before comparing, so "5,0" equals 5 and
    // "76,50" equals 76.5, but "03" differs from "3" in a character field. "22.12.26" means 2026
    // and so does not match a stored 1926, even though both would look the same with a two-digit
    // year.
    const Case cases[] = {
        {engine::Date{2026, 12, 22}, "22.12.26", kDate, true},
        {engine::Date{2026, 12, 22}, "22.12.2026", kDate, true},
        {engine::Date{2026, 12, 22}, "23.12.26", kDate, false},
        {engine::Date{1926, 12, 22}, "22.12.26", kDate, false},
        {5.0, "5", kCount, true},
        {5.0, "5,0", kCount, true},
        {5.0, "6", kCount, false},
        {76.5, "76,50", kPrice, true},
        {76.5, "76.5", kPrice, true},
        {76.5, "76,51", kPrice, false},
        {std::string("3"), "3", kCard, true},
        {std::string("3"), "03", kCard, false},
        {std::string("Болт"), "болт", kText, false},          // letter case counts
        {std::string("Болт"), "Болт ", kText, true},          // the field pads with blanks
        {std::string("Болт"), " Болт", kText, false},
        {std::string("Ёлка"), "Елка", kText, false},
        {Value{}, "5", kCount, false},                         // a stored null never equals
        {Value{}, "22.12.26", kDate, false},
        {Value{}, "3", kCard, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.field.name) + " " + c.entered);
        EXPECT_EQ(data::storedEquals(c.stored, QString::fromUtf8(c.entered), c.field), c.equal);
    }
    // Text that cannot be converted throws instead of counting as unequal, so a caller looking for
    // a match must be ready for an error. The optional last argument adds the table's path to the
    // message.
    EXPECT_EQ(errorOf([] { data::storedEquals(engine::Date{2026, 1, 1}, QStringLiteral("  .  .  "), kDate); }),
              "Поле DOST: «  .  .  » не является датой");
    EXPECT_EQ(errorOf([] {
                  data::storedEquals(engine::Date{2026, 1, 1}, QStringLiteral("1.13.26"), kDate,
                                     "/x/OSGP.DBF");
              }),
              "Поле DOST таблицы /x/OSGP.DBF: «1.13.26» не является датой");
}

TEST(FieldText, CopiesAreCutToTheTablesFieldByTheEnginesRule)
{
    // A card's fields in each codepage: the designation and the catalogue's codes cut alike,
    // a number passed as it is (the field rounds it to its decimals).
    for (const engine::Codepage codepage :
         {engine::Codepage::Cp866, engine::Codepage::Cp1251, engine::Codepage::Utf8}) {
        SCOPED_TRACE(engine::codepageName(codepage));
        TempDir dir;
        engine::Query query;
        query.setBaseDirectory(dir.path());
        // Must come before execSql, which writes the table; the cuts below depend on the codepage
        // that table ends up with.
        query.setCreateCodepage(codepage);
        query.addSql(std::string("CREATE TABLE \"OSGP.DBF\" (") + data::kCardsFieldList + ")");
        query.execSql();
        engine::Table cards;
        cards.setTableName(dir.file("OSGP.DBF"));
        cards.open();
        const bool utf8 = codepage == engine::Codepage::Utf8;
        const QString designation = QString(60, QChar(0x0416));  // 60 letters Ж
        // Widths count bytes, not letters. Ж takes one byte in Cp866 and Cp1251 but two in UTF-8,
        // so the 50-byte NCHTO holds 50 or 25 of them.
        EXPECT_EQ(data::fieldText(designation, cards, "NCHTO"), QString(utf8 ? 25 : 50, QChar(0x0416)));
        // NKL holds a single byte. In UTF-8 the two-byte letter does not fit, and it is dropped
        // whole rather than split, which leaves an empty text.
        EXPECT_EQ(data::fieldText(QStringLiteral("Ж"), cards, "NKL"),
                  utf8 ? QString() : QStringLiteral("Ж"));
        EXPECT_EQ(data::fieldValue(Value(std::string("796")), cards, "EI"), Value(std::string("79")));
        // CI has two bytes: both Ц and Е fit in a single-byte codepage, only Ц in UTF-8. The
        // digits of "796" above take one byte each everywhere, so that cut is the same in all
        // three.
        EXPECT_EQ(data::fieldValue(Value(std::string("ЦЕХ-1")), cards, "CI"),
                  Value(std::string(utf8 ? "Ц" : "ЦЕ")));
        EXPECT_EQ(data::fieldValue(Value(12.345), cards, "OCN"), Value(12.345));
        EXPECT_TRUE(engine::isNull(data::fieldValue(Value(), cards, "KZK")));
        cards.insert();
        // Shows that the cut value is accepted by the very field it was cut for.
        EXPECT_NO_THROW(cards.setField("NCHTO", data::fieldValue(Value(designation.toStdString()),
                                                                 cards, "NCHTO")));
        EXPECT_THROW(data::fieldText(designation, cards, "NONE"), engine::Error);
    }
}

// Each test gets a fresh directory and a fresh query. run() reuses that query, so it closes the
// earlier result and clears the earlier statement before setting the new one. It ends in open()
// and therefore suits statements that return rows; table creation goes through execSql or
// execCreateTable.
class DataStoreTables : public ::testing::Test {
protected:
    void run(const QString &statement)
    {
        query.close();
        query.clearSql();
        query.addSql(statement.toStdString());
        query.open();
    }
    // Declared before query, so it is destroyed after it: the query is gone before its directory
    // object is.
    TempDir dir;
    engine::Query query;
};

TEST_F(DataStoreTables, CatalogReferenceSurvivesAQuoteInTheDirectory)
{
    struct Case { const char *directory; const char *literal; };
    // Each quote in the path is doubled inside the SQL literal, so a name already holding two in a
    // row gets four. The last directory name would read as a condition of the statement if its
    // quotes ended the literal early.
    const Case cases[] = {
        {"it's/", "it''s/"},
        {"склад 'Север' O''Brien/", "склад ''Север'' O''''Brien/"},
        {"' or NCHTO like '%/", "'' or NCHTO like ''%/"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.directory);
        const std::string directory = dir.path() + c.directory;
        std::filesystem::create_directories(directory);
        testsupport::writeCatalogue(directory, {{"Корпус 'малый'", 12.5}, {"Вал", 3.0}});
        const DataDirectory here(directory);
        // dir.path() is expected unchanged, so this check relies on the temporary path itself
        // holding no quote.
        EXPECT_EQ(data::catalogReference().toStdString(),
                  "'" + dir.path() + c.literal + "KACZCH.DBF'");

        run(QStringLiteral("Select * from ") + data::catalogReference());
        EXPECT_EQ(query.recordCount(), 2u);

        query.close();
        query.clearSql();
        query.addSql("Select * from " + data::catalogReference().toStdString()
                     + " where NCHTO = :NCHTO");
        // The designation also holds quotes but travels as a parameter, so it is given as it is,
        // without doubling. One row of the two must match, the one priced 12.5.
        data::setParam(query, "NCHTO", QStringLiteral("Корпус 'малый'"));
        query.open();
        ASSERT_EQ(query.recordCount(), 1u);
        EXPECT_EQ(query.field("OCN"), Value(12.5));
    }
}

TEST_F(DataStoreTables, ExecCreateTableMakesTheTableInTheDataDirectoryAndClosesTheQuery)
{
    const DataDirectory here(dir.path());
    data::prepareQuery(query);
    testsupport::writeCatalogue(dir.path(), {{"Вал", 3.0}});
    // Leaves the query open on the catalogue on purpose: execCreateTable has to take over a query
    // in use, replace its statement and leave it closed.
    run(QStringLiteral("Select * from ") + data::catalogReference());
    ASSERT_TRUE(query.active());

    data::execCreateTable(query, QStringLiteral("\"OSGP.DBF\""),
                          QString::fromUtf8(data::kCardsFieldList), QString());
    EXPECT_FALSE(query.active());
    // The table name is passed with its own double quotes and goes into the statement untouched;
    // the empty third argument adds nothing after the closing bracket.
    EXPECT_EQ(query.sql(), std::string("CREATE TABLE \"OSGP.DBF\"(") + data::kCardsFieldList + ")");
    ASSERT_TRUE(std::filesystem::exists(dir.file("OSGP.DBF")));

    engine::Table table;
    table.setTableName(dir.file("OSGP.DBF"));
    table.open();
    ASSERT_EQ(table.fields().size(), 12u);
    EXPECT_EQ(table.fieldInfo("OCN").width, 12);
    EXPECT_EQ(table.fieldInfo("OCN").decimals, 2);
    EXPECT_EQ(table.fieldInfo("DOST").type, engine::FieldType::Date);
    EXPECT_EQ(table.codepage(), engine::Codepage::Cp866);
}

TEST_F(DataStoreTables, ExecCreateTableReportsTheProgramsOwnError)
{
    const DataDirectory here(dir.path());
    data::prepareQuery(query);
    const QString receipts = QString::fromUtf8(data::kReceiptsFieldList);
    struct Case { QString name; QString fields; };
    // Three different causes must end in the same message, so the engine's own wording does not
    // reach the user. The last case uses a valid field list, which leaves the path as the only
    // reason to fail.
    const Case cases[] = {
        {QStringLiteral("\"Prin.dbf\""), QStringLiteral("NKL DECIMAL(2), KOL BLOB")},  // unknown type
        {QStringLiteral("\"Prin.dbf\""), QString()},                                 // no fields
        {QStringLiteral("\"нет/такого/каталога/Prin.dbf\""), receipts},             // cannot write
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString() + " " + c.fields.toStdString());
        EXPECT_EQ(errorOf([&] { data::execCreateTable(query, c.name, c.fields, QString()); }),
                  "Ошибка открытия таблицы");
        EXPECT_FALSE(query.active());
    }
    // A refused statement must not leave a table behind, as a later start would take it for a
    // finished one.
    EXPECT_FALSE(std::filesystem::exists(dir.file("Prin.dbf")));
}

// A table that is there is not created again; a creation that fails is an error unless the
// table is there after all (another copy of the program made it in between).
TEST_F(DataStoreTables, CreateIfMissingCreatesOnlyAMissingTableAndAllowsARacingCopy)
{
    const DataDirectory here(dir.path());
    data::prepareQuery(query);
    const QString path = QString::fromStdString(dir.file("OSGP.DBF"));
    const auto create = [&] {
        data::execCreateTable(query, QStringLiteral("\"OSGP.DBF\""),
                              QString::fromUtf8(data::kCardsFieldList), QString());
    };
    int calls = 0;
    // First call: the table is missing, the creation throws and the table is still missing, so the
    // error passes through. Second call: the table appears before the throw, so the error is
    // dropped. Third call: the table exists and the callback is not run, which is why the count
    // stays at 2.
    EXPECT_EQ(errorOf([&] {
                  data::createIfMissing(path, [&] {
                      ++calls;
                      throw engine::Error("Ошибка открытия таблицы");
                  });
              }),
              "Ошибка открытия таблицы");
    data::createIfMissing(path, [&] {
        ++calls;
        create();  // the racing copy
        throw engine::Error("Ошибка открытия таблицы");
    });
    EXPECT_TRUE(std::filesystem::exists(dir.file("OSGP.DBF")));
    data::createIfMissing(path, [&] { ++calls; });
    EXPECT_EQ(calls, 2);
    // A fraction is refused rather than rounded, while a minus sign is accepted.
    EXPECT_EQ(errorOf([] { data::wholeNumber(QStringLiteral("2,5")); }),
              "«2,5» не является целым числом");
    EXPECT_EQ(data::wholeNumber(QStringLiteral("-17")), -17);
}

TEST_F(DataStoreTables, CreatedTablesTakeTheCataloguesCodepage)
{
    for (const engine::Codepage codepage : {engine::Codepage::Cp866, engine::Codepage::Cp1251}) {
        SCOPED_TRACE(engine::codepageName(codepage));
        TempDir here;
        {
            engine::Query writer;
            writer.setBaseDirectory(here.path());
            writer.setCreateCodepage(codepage);
            writer.addSql(std::string("CREATE TABLE \"KACZCH.DBF\" (") + testsupport::kCatalogueFields + ")");
            writer.execSql();
        }
        // Has to be in place before prepareQuery, which takes the base directory from it, as the
        // next check shows. The new table must then match the codepage of the catalogue lying in
        // that directory.
        const DataDirectory dataHere(here.path());
        engine::Query fresh;
        data::prepareQuery(fresh);
        EXPECT_EQ(fresh.baseDirectory(), here.path());
        data::execCreateTable(fresh, QStringLiteral("\"Prin.dbf\""),
                              QString::fromUtf8(data::kReceiptsFieldList), QString());
        EXPECT_EQ(engine::codepageOfTable(here.file("Prin.dbf")), codepage);
    }
}

TEST_F(DataStoreTables, SetFieldTextWritesWhatTheCellSays)
{
    const DataDirectory here(dir.path());
    data::prepareQuery(query);
    data::execCreateTable(query, QStringLiteral("\"OSGP.DBF\""),
                          QString::fromUtf8(data::kCardsFieldList), QString());
    engine::Table table;
    table.setTableName(dir.file("OSGP.DBF"));
    table.open();
    table.insert();
    data::setFieldText(table, "NKART", QStringLiteral("0042"));
    data::setFieldText(table, "DOST", QStringLiteral("22.12.26"));
    data::setFieldText(table, "NCHTO", QStringLiteral("АБВГ.123456.789 Корпус"));
    data::setFieldText(table, "OCN", QStringLiteral("76,5"));
    data::setFieldText(table, "OST", QStringLiteral("12"));
    // The refusal comes after OST was set to 12 and must not disturb it: the row can still be
    // posted, and the 12 is read back below.
    EXPECT_EQ(errorOf([&] { data::setFieldText(table, "OST", QStringLiteral("12шт")); }),
              "Поле OST таблицы " + dir.file("OSGP.DBF") + ": «12шт» не является числом");
    table.post();
    table.close();

    // Read back from the file after closing, so this checks what was stored, not the table
    // object's buffer. The indexes follow the order of kCardsFieldList: 0 is NKART, 1 DOST, 3
    // NCHTO, 4 OCN and 10 OST. Field 5 was not set and must read as null, not as zero or an empty
    // text.
    const auto rows = testsupport::readTable(dir.file("OSGP.DBF"));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], Value(std::string("0042")));
    EXPECT_EQ(rows[0][1], Value(engine::Date{2026, 12, 22}));
    EXPECT_EQ(rows[0][3], Value(std::string("АБВГ.123456.789 Корпус")));
    EXPECT_EQ(rows[0][4], Value(76.5));
    EXPECT_EQ(rows[0][10], Value(12.0));
    EXPECT_TRUE(engine::isNull(rows[0][5]));
}

}  // namespace
