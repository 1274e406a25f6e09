/*
 * Checks three rules of the engine: how a text is cut to the bytes a field can hold, which Russian
 * noun form follows a count, and how a table file is found when its name differs in letter case.
 * The cut is first compared with expected texts, then taken through a created table, where the cut
 * text is set, posted and located again. The file name tests put tables into temporary directories
 * and open them under another spelling, so they need a file system that tells letter cases apart.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>

#include "engine/error.h"
#include "engine/field_text.h"
#include "engine/query.h"
#include "engine/russian_count.h"
#include "engine/table.h"
#include "engine/table_path.h"
#include "tests/engine/raw_dbf.h"
#include "tests/support/tables.h"
#include "tests/support/error_of.h"

using engine::Codepage;
using testsupport::TempDir;

namespace {

// The width is a number of bytes in the table's codepage, not of letters. Name, type and decimals
// stay the same for the cases below.
engine::FieldInfo textField(int width) { return {"NCHTO", engine::FieldType::Character, 'C', width, 0}; }

using testsupport::errorOf;

// Text goes in and comes out as UTF-8 whatever the codepage; the codepage decides how many bytes
// each character costs against the width.
TEST(HeldText, CutsToTheFieldsBytesInItsCodepageNeverInsideACharacter)
{
    struct Case {
        const char *text;
        int width;
        Codepage codepage;
        const char *held;
    };
    // For "Болт  М6" at width 11 in UTF-8, the word takes 8 bytes and the two blanks 2; "М" would
    // end at byte 12, so the cut falls after the blanks and they are dropped too. For "A東京" at
    // width 4 in CP932, "A東" takes 3 bytes and the next character would need a fifth.
    const Case cases[] = {
        // One byte per letter in CP866 and CP1251: the width counts letters.
        {"Кронштейн", 5, Codepage::Cp866, "Кронш"},
        {"Кронштейн", 5, Codepage::Cp1251, "Кронш"},
        {"Кронштейн", 9, Codepage::Cp866, "Кронштейн"},
        {"Болт М6", 50, Codepage::Cp1251, "Болт М6"},
        // Two bytes per Cyrillic letter in UTF-8: an odd width leaves out the letter it would split.
        {"Кронштейн", 5, Codepage::Utf8, "Кр"},
        {"Кронштейн", 6, Codepage::Utf8, "Кро"},
        {"Кронштейн", 18, Codepage::Utf8, "Кронштейн"},
        {"Кронштейн", 17, Codepage::Utf8, "Кронштей"},
        {"Ab€c", 4, Codepage::Utf8, "Ab"},  // a three-byte character at the edge
        {"Ab€c", 5, Codepage::Utf8, "Ab€"},
        // Two bytes per character in CP932, one per Latin letter.
        {"A東京", 4, *Codepage::byConverterName("CP932"), "A東"},
        {"A東京", 5, *Codepage::byConverterName("CP932"), "A東京"},
        // The blanks the cut leaves at the end are padding, not text.
        {"Болт  М6", 6, Codepage::Cp866, "Болт"},
        {"Болт  М6", 11, Codepage::Utf8, "Болт"},
        {"796", 2, Codepage::Cp866, "79"},
        {"", 2, Codepage::Utf8, ""},
        {"АБ", 0, Codepage::Cp866, ""},
        // A character the codepage lacks: whole, so that the field's own error names it.
        {"Болт™", 3, Codepage::Cp866, "Болт™"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.text) + " " + std::to_string(c.width) + " " +
                     engine::codepageName(c.codepage));
        EXPECT_EQ(engine::heldText(c.text, textField(c.width), c.codepage), c.held);
    }
    // The byte form the one-pass matching uses agrees with it.
    const std::string utf8 = "Кронштейн";
    // Here the input is already in the codepage, so the result is a prefix of the same bytes: 4 of
    // the 5 allowed in UTF-8, where the third letter would need bytes 5 and 6, and exactly 3 in
    // CP866.
    EXPECT_EQ(engine::heldBytes(utf8, 5, Codepage::Utf8), "Кр");
    EXPECT_EQ(engine::heldBytes(rawdbf::kBoltCp866, 3, Codepage::Cp866), rawdbf::kBoltCp866.substr(0, 3));
}

TEST(HeldText, EveryHeldTextFitsItsFieldAndIsFoundThere)
{
    // What the rule gives is what the field takes, and a WholeValue locate finds it again.
    for (const Codepage codepage : {Codepage::Cp866, Codepage::Cp1251, Codepage::Utf8}) {
        SCOPED_TRACE(engine::codepageName(codepage));
        TempDir dir;
        engine::Query query;
        query.setBaseDirectory(dir.path());
        // The codepage has to be chosen before execSql creates the table; the cut below then uses
        // the one the opened table reports.
        query.setCreateCodepage(codepage);
        query.addSql("CREATE TABLE \"Prin.dbf\" (NCHTO CHARACTER(7))");
        query.execSql();
        engine::Table table;
        table.setTableName(dir.file("Prin.dbf"));
        table.open();
        // Seven bytes hold "Щ-образ" in the one-byte codepages but "Щ-об" in UTF-8 (2 + 1 + 2 +
        // 2), so the stored text differs between the rounds while the field stays full in each.
        const std::string held = engine::heldText("Щ-образный кронштейн", table.fieldInfo("NCHTO"),
                                                  table.codepage());
        table.insert();
        EXPECT_NO_THROW(table.setField("NCHTO", held));
        table.post();
        EXPECT_TRUE(table.locate("NCHTO", held, engine::LocateMode::WholeValue));
        EXPECT_EQ(table.field("NCHTO"), engine::Value(held));
    }
}

// The last two digits decide first: 11 to 14 take the "символов" form, which is why 111 and 112 do
// not follow 101 and 122. Otherwise the last digit decides: 1 is singular, 2 to 4 take the second
// form, the rest the third.
TEST(RussianCount, TakesTheFormOfTheCount)
{
    struct Case {
        long long count;
        const char *text;
    };
    const Case cases[] = {
        {0, "0 символов"},   {1, "1 символ"},     {2, "2 символа"},    {4, "4 символа"},
        {5, "5 символов"},   {11, "11 символов"}, {12, "12 символов"}, {14, "14 символов"},
        {21, "21 символ"},   {22, "22 символа"},  {25, "25 символов"}, {101, "101 символ"},
        {111, "111 символов"}, {112, "112 символов"}, {122, "122 символа"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(engine::countOf(c.count, engine::kCharacters), c.text);
    }
    // The same choice of form with other nouns, whose endings come from the constant passed in.
    // For "байт" the singular and the third form are spelt alike.
    EXPECT_EQ(engine::countOf(1, engine::kRecords), "1 запись");
    EXPECT_EQ(engine::countOf(3, engine::kRecords), "3 записи");
    EXPECT_EQ(engine::countOf(2, engine::kBytes), "2 байта");
    EXPECT_EQ(engine::countOf(50, engine::kBytes), "50 байт");
}

TEST(RussianCount, TooLongTextNamesTheWidthInItsForm)
{
    TempDir dir;
    testsupport::writeTable(dir.path(), "OSGP.DBF", "EI CHARACTER(2), CI CHARACTER(1)", {});
    engine::Table table;
    table.setTableName(dir.file("OSGP.DBF"));
    table.open();
    table.insert();
    // Nothing is cut silently: setField throws on a text that is too long, before any post. The
    // record stays in insertion, so the second field can be tried after the first one failed.
    EXPECT_EQ(errorOf([&] { table.setField("EI", std::string("796")); }),
              "Текст «796» длиннее поля EI таблицы " + dir.file("OSGP.DBF") + " (2 символа).");
    EXPECT_EQ(errorOf([&] { table.setField("CI", std::string("01")); }),
              "Текст «01» длиннее поля CI таблицы " + dir.file("OSGP.DBF") + " (1 символ).");
}

// Table files whatever the letter case of their names.

class TableFiles : public ::testing::Test {
protected:
    // Writes the raw bytes under exactly this name. The engine's own CREATE TABLE refuses a name
    // that differs only in case from an existing one, so it could not set up two such files side
    // by side.
    void writeCatalogueAs(const std::string &name)
    {
        rawdbf::write(dir.file(name),
                      rawdbf::table({{"NCHTO", 'C', 8}}, {{rawdbf::kBoltCp866}}));
    }
    std::vector<std::string> designations(const std::string &file)
    {
        std::vector<std::string> out;
        for (const auto &row : testsupport::readTable(dir.file(file)))
            out.push_back(std::get<std::string>(row.at(0)));
        return out;
    }
    TempDir dir;
};

TEST_F(TableFiles, ANameDifferingOnlyInCaseIsOpened)
{
    for (const char *name : {"kaczch.dbf", "Kaczch.dbf", "KACZCH.dbf", "KACZCH.DBF"}) {
        SCOPED_TRACE(name);
        // Each spelling gets a directory of its own, because two of them together would make the
        // look-up ambiguous.
        TempDir own;
        rawdbf::write(own.file(name), rawdbf::table({{"NCHTO", 'C', 8}}, {{rawdbf::kBoltCp866}}));
        // The path returned carries the name as it is on disk, not as it was asked for.
        EXPECT_EQ(engine::findTableFile(own.file("KACZCH.DBF")), own.file(name));
        EXPECT_TRUE(engine::tableFileExists(own.file("KACZCH.DBF")));
        // Through the query by its bare name, and through the table by its full path.
        engine::Query query;
        query.setBaseDirectory(own.path());
        query.addSql("Select * from 'KACZCH.DBF' where NCHTO = :N");
        query.setParam("N", std::string("Болт"));
        query.open();
        EXPECT_EQ(query.recordCount(), 1u);
        engine::Table table;
        table.setTableName(own.file("KACZCH.DBF"));
        table.open();
        EXPECT_TRUE(table.locate("NCHTO", "Болт", engine::LocateMode::WholeValue));
    }
    // The fixture's directory is still empty here; the error then names the path as it was asked
    // for.
    EXPECT_FALSE(engine::tableFileExists(dir.file("KACZCH.DBF")));
    EXPECT_EQ(errorOf([&] { testsupport::readTable(dir.file("KACZCH.DBF")); }),
              "Таблица не найдена: " + dir.file("KACZCH.DBF"));
}

TEST_F(TableFiles, TwoNamesDifferingOnlyInCaseAreAnErrorNamingBoth)
{
    writeCatalogueAs("kaczch.dbf");
    writeCatalogueAs("Kaczch.DBF");
    const std::string message = errorOf([&] { testsupport::readTable(dir.file("KACZCH.DBF")); });
    EXPECT_NE(message.find(dir.file("kaczch.dbf")), std::string::npos) << message;
    EXPECT_NE(message.find(dir.file("Kaczch.DBF")), std::string::npos) << message;
    // Asking whether the table exists throws as well when two files fit, instead of answering true
    // for an arbitrary one.
    EXPECT_THROW(engine::tableFileExists(dir.file("KACZCH.DBF")), engine::Error);
    // The exact name, when it is there, is the one.
    writeCatalogueAs("KACZCH.DBF");
    EXPECT_EQ(engine::findTableFile(dir.file("KACZCH.DBF")), dir.file("KACZCH.DBF"));
}

// Creation looks for other spellings too, and its error names the existing file as spelt on disk.
TEST_F(TableFiles, NoTableIsCreatedBesideOneOfAnotherCase)
{
    testsupport::writeTable(dir.path(), "osgp.dbf", "NKART CHARACTER(4)", {{std::string("0001")}});
    engine::Query query;
    query.setBaseDirectory(dir.path());
    query.addSql("CREATE TABLE \"OSGP.DBF\" (NKART CHARACTER(4))");
    EXPECT_EQ(errorOf([&] { query.execSql(); }), "Таблица уже существует: " + dir.file("osgp.dbf"));
    struct stat st{};
    // stat takes the name literally, so its failure shows that no second file appeared. The read
    // after it goes through the engine's look-up and finds the old table with its one record.
    EXPECT_NE(::stat(dir.file("OSGP.DBF").c_str(), &st), 0);
    EXPECT_EQ(testsupport::readTable(dir.file("OSGP.DBF")).size(), 1u);
}

}  // namespace
