#include <gtest/gtest.h>

#include "engine/codepage.h"
#include "engine/error.h"
#include "engine/query.h"
#include "engine/table.h"
#include "tests/engine/raw_dbf.h"
#include "tests/support/tables.h"

using testsupport::TempDir;

namespace {

const std::string kAlphabet =
    "АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯабвгдеёжзийклмнопрстуфхцчшщъыьэюя";

std::string firstText(const std::string &path)
{
    const auto rows = testsupport::readTable(path);
    return rows.empty() ? "<no rows>" : std::get<std::string>(rows.at(0).at(0));
}

TEST(Codepage, EveryRussianLetterSurvivesEachCodepage)
{
    for (engine::Codepage cp : {engine::Codepage::Cp866, engine::Codepage::Cp1251, engine::Codepage::Utf8}) {
        SCOPED_TRACE(engine::codepageName(cp));
        const auto bytes = engine::encodeText(kAlphabet, cp);
        ASSERT_TRUE(bytes.has_value());
        EXPECT_EQ(engine::decodeText(*bytes, cp), kAlphabet);
    }
    EXPECT_EQ(engine::encodeText("Болт", engine::Codepage::Cp866), rawdbf::kBoltCp866);
    EXPECT_EQ(engine::encodeText("Ёлка", engine::Codepage::Cp866), rawdbf::kYolkaCp866);
    EXPECT_EQ(engine::encodeText("Ёлка", engine::Codepage::Cp1251), rawdbf::kYolkaCp1251);
    EXPECT_FALSE(engine::encodeText("a – b", engine::Codepage::Cp866).has_value());  // no en dash
    EXPECT_FALSE(engine::encodeText("\xFF", engine::Codepage::Utf8).has_value());
    EXPECT_EQ(engine::decodeText("a\xFF", engine::Codepage::Utf8), "a\xEF\xBF\xBD");
}

TEST(Codepage, ComesFromTheCpgFileTheLanguageByteOrTheText)
{
    using engine::Codepage;
    struct Case {
        const char *name;
        std::uint8_t languageByte;
        const char *cpg;  // nullptr: no .cpg file
        Codepage written;
        Codepage expected;
    };
    const Case cases[] = {
        {"0x26", 0x26, nullptr, Codepage::Cp866, Codepage::Cp866},
        {"0x65", 0x65, nullptr, Codepage::Cp866, Codepage::Cp866},
        {"0xC9", 0xC9, nullptr, Codepage::Cp1251, Codepage::Cp1251},
        {"0x57 on CP866 bytes", 0x57, nullptr, Codepage::Cp866, Codepage::Cp866},
        {"0 on CP866 bytes", 0x00, nullptr, Codepage::Cp866, Codepage::Cp866},
        {"0 on CP1251 bytes", 0x00, nullptr, Codepage::Cp1251, Codepage::Cp1251},
        {"0 on UTF-8 bytes", 0x00, nullptr, Codepage::Utf8, Codepage::Utf8},
        {"western byte on CP1251", 0x03, nullptr, Codepage::Cp1251, Codepage::Cp1251},
        {"western byte on CP866", 0x03, nullptr, Codepage::Cp866, Codepage::Cp866},
        {"cpg CP866", 0x00, "CP866", Codepage::Cp866, Codepage::Cp866},
        {"cpg 866", 0x00, "866\n", Codepage::Cp866, Codepage::Cp866},
        {"cpg 1251 over 0x65", 0x65, "1251", Codepage::Cp1251, Codepage::Cp1251},
        {"cpg CP1251", 0x00, "CP1251", Codepage::Cp1251, Codepage::Cp1251},
        {"cpg UTF-8", 0x00, "UTF-8", Codepage::Utf8, Codepage::Utf8},
        {"cpg UTF8", 0x00, "UTF8", Codepage::Utf8, Codepage::Utf8},
        {"western cpg on CP866", 0x00, "1252", Codepage::Cp866, Codepage::Cp866},
    };
    const std::vector<std::string> texts = {"Черт 7 - БОЛТ М6 ОЦИНКОВАННЫЙ", "Ёлка искусственная",
                                            "Шайба 10", "plain"};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::vector<rawdbf::Field> fields = {{"NCHTO", 'C', 80}};
        std::vector<std::vector<std::string>> records;
        for (const std::string &t : texts)
            records.push_back({*engine::encodeText(t, c.written)});
        rawdbf::write(dir.file("T.DBF"), rawdbf::table(fields, records, c.languageByte));
        if (c.cpg)
            rawdbf::write(dir.file("T.cpg"), c.cpg);
        EXPECT_EQ(engine::codepageOfTable(dir.file("T.DBF")), c.expected);
        EXPECT_EQ(firstText(dir.file("T.DBF")), texts[0]);
    }
}

TEST(Codepage, CreatedTablesCarryTheirMark)
{
    struct Case {
        std::optional<engine::Codepage> set;
        std::uint8_t languageByte;
        std::string boltBytes;
        bool cpg;
    };
    const Case cases[] = {
        {std::nullopt, 0x65, rawdbf::kBoltCp866, false},
        {engine::Codepage::Cp1251, 0xC9, rawdbf::kBoltCp1251, false},
        {engine::Codepage::Utf8, 0x00, "Болт", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.languageByte));
        TempDir dir;
        engine::Query query;
        query.setBaseDirectory(dir.path());
        if (c.set)
            query.setCreateCodepage(*c.set);
        query.addSql("CREATE TABLE \"T.DBF\" (NCHTO CHARACTER(8))");
        query.execSql();
        engine::Table table;
        table.setTableName(dir.file("T.DBF"));
        table.open();
        table.insert();
        table.setField("NCHTO", std::string("Болт"));
        table.post();
        table.close();
        const std::string bytes = rawdbf::read(dir.file("T.DBF"));
        EXPECT_EQ(std::uint8_t(bytes[29]), c.languageByte);
        EXPECT_EQ(bytes.substr(32 + 32 + 1 + 1, c.boltBytes.size()), c.boltBytes);
        EXPECT_EQ(rawdbf::read(dir.file("T.cpg")), c.cpg ? "UTF-8" : "");
        EXPECT_EQ(firstText(dir.file("T.DBF")), "Болт");
    }
}

TEST(Codepage, ConditionsCompareInTheTablesCodepageLetterCaseCounting)
{
    struct Case {
        const char *condition;
        std::vector<std::string> found;
    };
    const Case cases[] = {
        {"NCHTO LIKE '%ёлка%'", {"ёлка малая"}},
        {"NCHTO LIKE '%Ёлка%'", {"Ёлка большая"}},
        {"NCHTO LIKE 'Ёлка%'", {"Ёлка большая"}},
        {"NCHTO LIKE '_лка%'", {"Ёлка большая", "ёлка малая", "Елка"}},
        {"NCHTO = 'ёлка малая'", {"ёлка малая"}},
        {"NCHTO = 'ЁЛКА МАЛАЯ'", {}},
        {"NCHTO LIKE '%–%'", {}},  // not in the codepage: nothing, not an error
    };
    for (engine::Codepage cp : {engine::Codepage::Cp866, engine::Codepage::Cp1251, engine::Codepage::Utf8}) {
        TempDir dir;
        {
            engine::Query create;
            create.setCreateCodepage(cp);
            create.setBaseDirectory(dir.path());
            create.addSql("CREATE TABLE \"T.DBF\" (NCHTO CHARACTER(30))");
            create.execSql();
        }
        engine::Table table;
        table.setTableName(dir.file("T.DBF"));
        table.open();
        for (const char *text : {"Ёлка большая", "ёлка малая", "Елка"}) {
            table.insert();
            table.setField("NCHTO", std::string(text));
            table.post();
        }
        table.close();
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(engine::codepageName(cp)) + ": " + c.condition);
            engine::Query query;
            query.setBaseDirectory(dir.path());
            query.addSql(std::string("SELECT NCHTO FROM 'T.DBF' WHERE ") + c.condition);
            query.open();
            std::vector<std::string> found;
            for (; !query.eof(); query.next())
                found.push_back(std::get<std::string>(query.field("NCHTO")));
            EXPECT_EQ(found, c.found);
        }
    }
}

TEST(Codepage, TextTheTableCannotHoldIsRefusedNamingFieldAndText)
{
    TempDir dir;
    testsupport::writeTable(dir.path(), "T.DBF", "NCHTO CHARACTER(20)", {});
    engine::Table table;
    table.setTableName(dir.file("T.DBF"));
    table.open();
    table.insert();
    try {
        table.setField("NCHTO", std::string("Болт – M6"));
        FAIL() << "no error";
    } catch (const engine::Error &e) {
        const std::string message = e.what();
        EXPECT_NE(message.find("NCHTO"), std::string::npos) << message;
        EXPECT_NE(message.find("Болт – M6"), std::string::npos) << message;
    }
}

}  // namespace
