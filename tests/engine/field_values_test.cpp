/*
 * Checks how field values pass between the bytes of a DBF record and the engine's Value type, in
 * both directions. The read tests build raw files from given texts and compare the decoded values,
 * or the error raised for texts that cannot be decoded. The write tests open a table, insert a
 * record, set fields and post, then look at the stored bytes or read the rows back. A refused
 * value has to fail in setField, before post, with a message that lets a user find the field.
 * Tables live in a temporary directory created by the test, so the cases share no files.
 */
#include <cmath>
#include <gtest/gtest.h>

#include "engine/error.h"
#include "engine/table.h"
#include "tests/engine/raw_dbf.h"
#include "tests/support/tables.h"

using engine::Date;
using engine::Value;
using testsupport::TempDir;

namespace {

// Texts and expected values in the read cases are matched to these fields by position, so adding
// or reordering a field means changing all those rows.
const std::vector<rawdbf::Field> kFields = {
    {"NCHTO", 'C', 8}, {"OCN", 'N', 8, 2}, {"DOST", 'D', 8}, {"FLAG", 'L', 1}, {"VES", 'F', 6, 1}};

// Writes a table with one record made of the given texts and returns that record decoded. If the
// reader yields no record, at(0) throws instead of returning an empty row.
std::vector<Value> readOne(const std::vector<std::string> &texts)
{
    TempDir dir;
    rawdbf::write(dir.file("T.DBF"), rawdbf::table(kFields, {texts}));
    return testsupport::readTable(dir.file("T.DBF")).at(0);
}

TEST(FieldValues, BlankAndPaddingRules)
{
    struct Case {
        const char *name;
        std::vector<std::string> texts;
        std::vector<Value> values;
    };
    // A blank character field reads as an empty string, while blanks in the other types read as
    // null. Character fields lose trailing padding but keep leading blanks, so "  ab  " gives "
    // ab". Stars in a number, a date of zeros and "?" in a logical also mean null. A stored "0"
    // has to stay 0.0, distinct from null.
    const Case cases[] = {
        {"all blank", {"", "", "", "", ""}, {std::string(), {}, {}, {}, {}}},
        {"leading blanks are data", {"  ab  ", "    1.50", "20260130", "T", "  -2.5"},
         {std::string("  ab"), 1.5, Date{2026, 1, 30}, true, -2.5}},
        {"stars and zero date", {"x", "********", "00000000", "?", "******"}, {std::string("x"), {}, {}, {}, {}}},
        {"NUL padding", {std::string("ab\0\0\0\0\0\0", 8), std::string(8, '\0'), std::string(8, '\0'),
                         std::string(1, '\0'), std::string(6, '\0')},
         {std::string("ab"), {}, {}, {}, {}}},
        {"left-aligned number, plus sign, bare fraction", {"", "12.5    ", "", "f", "+.5"},
         {std::string(), 12.5, {}, false, 0.5}},
        {"logical letters", {"", "", "", "y", ""}, {std::string(), {}, {}, true, {}}},
        {"logical N", {"", "", "", "N", ""}, {std::string(), {}, {}, false, {}}},
        {"leap day", {"", "-0.01", "20240229", "t", "0"}, {std::string(), -0.01, Date{2024, 2, 29}, true, 0.0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readOne(c.texts), c.values);
    }
}

TEST(FieldValues, GarbageInNumbersDatesAndLogicalsIsAnErrorNamingFileFieldAndText)
{
    struct Case {
        std::vector<std::string> texts;
        const char *field;
        const char *text;
    };
    // These sit close to valid input. "1e+" and "e5" are each half of an exponent form, "1 2" has
    // a blank inside rather than around the number, and "inf" is a word that C's own number
    // parsing would accept. 20260230 and 20261301 are eight digits but name no day in the
    // calendar.
    const Case cases[] = {
        {{"", "1,50", "", "", ""}, "OCN", "1,50"},
        {{"", "12a", "", "", ""}, "OCN", "12a"},
        {{"", "1 2", "", "", ""}, "OCN", "1 2"},
        {{"", "1e+", "", "", ""}, "OCN", "1e+"},
        {{"", "e5", "", "", ""}, "OCN", "e5"},
        {{"", "inf", "", "", ""}, "OCN", "inf"},
        {{"", "-", "", "", ""}, "OCN", "-"},
        {{"", "1.2.3", "", "", ""}, "OCN", "1.2.3"},
        {{"", "", "20260230", "", ""}, "DOST", "20260230"},
        {{"", "", "2026-1-3", "", ""}, "DOST", "2026-1-3"},
        {{"", "", "20261301", "", ""}, "DOST", "20261301"},
        {{"", "", "", "X", ""}, "FLAG", "X"},
        {{"", "", "", "", "abc"}, "VES", "abc"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        TempDir dir;
        const std::string path = dir.file("T.DBF");
        rawdbf::write(path, rawdbf::table(kFields, {c.texts}));
        try {
            testsupport::readTable(path);
            ADD_FAILURE() << "no error";
        } catch (const engine::Error &e) {
            const std::string message = e.what();
            EXPECT_NE(message.find(path), std::string::npos) << message;
            EXPECT_NE(message.find(c.field), std::string::npos) << message;
            EXPECT_NE(message.find(c.text), std::string::npos) << message;
        }
    }
}

// Gives a test an open four-column table with one inserted record still pending, so setField can
// be called at once.
class FieldWrites : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::writeTable(dir.path(), "T.DBF",
                                "NCHTO CHARACTER(6), OCN DECIMAL(8,2), OST DECIMAL(5), DOST DATE", {});
        table.setTableName(dir.file("T.DBF"));
        table.open();
        table.insert();
    }
    // The bytes of the field after setting it and posting.
    std::string written(const char *field, const Value &value)
    {
        // Posting ends the pending insert, so a caller that wants a second value written has to
        // call insert again first.
        table.setField(field, value);
        table.post();
        const std::string bytes = rawdbf::read(dir.file("T.DBF"));
        // The 32-byte prefix, four 32-byte descriptors and the terminator make 161 bytes. The
        // record adds 28, and the end-of-file mark brings the expected size to 190.
        const std::size_t headerLength = 32 + 4 * 32 + 1;
        const std::size_t recordLength = 1 + 6 + 8 + 5 + 8;
        const std::size_t record = headerLength;  // the one record
        EXPECT_EQ(bytes.size(), headerLength + recordLength + 1);
        // Starts past the deletion flag, then adds the widths of the preceding fields. For OST
        // that is 1 + 6 + 8 = 15, so bytes 15 to 19 of the record are returned.
        std::size_t offset = 1;
        for (const auto &f : table.fields()) {
            if (f.name == field)
                return bytes.substr(record + offset, std::size_t(f.width));
            offset += std::size_t(f.width);
        }
        // Reached when no field has that name; the empty result matches none of the expected
        // texts.
        return "";
    }
    TempDir dir;
    engine::Table table;
};

TEST_F(FieldWrites, NumbersAreRightAlignedWithTheFieldsDecimals)
{
    struct Case {
        const char *field;
        double value;
        const char *bytes;
    };
    // 0.125 and 2.5 are exact in binary, so they are true ties and go to the even digit: 0.12 and
    // 2. -0.004 rounds to zero and must lose its minus sign. 99999.994 becomes 99999.99, which
    // fills the eight places exactly.
    const Case cases[] = {
        {"OCN", 12.5, "   12.50"},  {"OCN", -0.004, "    0.00"}, {"OCN", 99999.994, "99999.99"},
        {"OCN", 0.125, "    0.12"}, {"OST", 7, "    7"},         {"OST", -1234, "-1234"},
        {"OST", 2.5, "    2"},      {"OST", 99999, "99999"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + std::to_string(c.value));
        // written() expects its record to be the sole one in the file, so each case starts from an
        // empty table. The columns must stay the same as in SetUp, or the lengths computed there
        // no longer hold.
        table.close();
        rawdbf::write(dir.file("T.DBF"), rawdbf::table({{"NCHTO", 'C', 6}, {"OCN", 'N', 8, 2},
                                                        {"OST", 'N', 5}, {"DOST", 'D', 8}}, {}));
        table.open();
        table.insert();
        EXPECT_EQ(written(c.field, c.value), c.bytes);
    }
}

TEST_F(FieldWrites, TooWideWrongKindAndImpossibleValuesAreRefusedNamingTheField)
{
    struct Case {
        const char *field;
        Value value;
        const char *mentioned;  // besides the field name
    };
    // Text width counts letters as stored, not UTF-8 bytes: "Болтик" is 12 bytes in UTF-8 yet fits
    // in 6. Numbers are measured with their decimals, so 123456 needs "123456.00", nine characters
    // for a field of eight, and the minus sign does the same to -99999.
    const Case cases[] = {
        {"NCHTO", std::string("Болтик"), "Болтик"},  // 6 letters fit
        {"NCHTO", std::string("Болтики"), "Болтики"},
        {"OCN", 123456.0, "123456"},
        {"OCN", -99999.0, "-99999"},
        {"OST", 100000.0, "100000"},
        {"OST", std::nan(""), "nan"},
        {"OCN", std::string("12"), "число"},
        {"NCHTO", 5.0, "текст"},
        {"DOST", std::string("2026-01-30"), "дату"},
        {"DOST", Date{2026, 2, 30}, "2026"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mentioned);
        // The one accepted value. It runs first and stays in the pending record, so the check
        // after the loop can show that the refused "Болтики" did not replace it.
        if (std::string(c.mentioned) == "Болтик") {
            EXPECT_NO_THROW(table.setField(c.field, c.value));
            continue;
        }
        try {
            table.setField(c.field, c.value);
            ADD_FAILURE() << "no error";
        } catch (const engine::Error &e) {
            const std::string message = e.what();
            EXPECT_NE(message.find(c.field), std::string::npos) << message;
            EXPECT_NE(message.find(c.mentioned), std::string::npos) << message;
            EXPECT_NE(message.find(table.tableName()), std::string::npos) << message;
        }
    }
    // The refused values left the pending record as it was.
    EXPECT_EQ(table.field("NCHTO"), Value(std::string("Болтик")));
    // OCN was offered only values that were refused, so it must still be null.
    EXPECT_TRUE(engine::isNull(table.field("OCN")));
}

// A receipts table that another program made with binary types: each value the program sets is
// encoded in its field's own type and reads back the same; a value the type cannot hold is
// refused naming the field, before anything is written.
TEST(ForeignFieldWrites, ValuesAreEncodedInEachFieldsOwnTypeOrRefused)
{
    TempDir dir;
    const std::string path = dir.file("Prin.dbf");
    rawdbf::write(path, rawdbf::table({{"NKL", 'I', 4}, {"CI", 'C', 2}, {"NCHTO", 'C', 20},
                                       {"DOST", 'T', 8}, {"KOL", 'B', 8}, {"NKOL", 'Y', 8},
                                       {"OCN", 'F', 12, 2}},
                                      {}, 0xC9, 0x30));
    engine::Table table;
    table.setTableName(path);
    table.open();
    table.insert();
    // Taken after insert, so that any difference found later comes from the refused setField
    // calls.
    const std::string before = rawdbf::read(path);
    struct Refusal {
        const char *field;
        Value value;
        const char *mentioned;
    };
    // 3e9 is above 2147483647, the largest 4-byte signed integer. The Y field holds an 8-byte
    // integer counting ten-thousandths, so 1e15 would need 1e19, past its limit of about 9.22e18.
    // This integer field is not nullable and has no blank form, hence the refusal of an empty
    // value.
    const Refusal refusals[] = {
        {"NKL", 2.5, "2.5"},
        {"NKL", 3e9, "3000000000"},
        {"NKL", Value(), "пуст"},
        {"KOL", std::nan(""), "nan"},
        {"NKOL", 1e15, "1000000000000000"},
        {"KOL", std::string("7"), "число"},
        {"DOST", std::string("2026-01-05"), "дату и время"},
    };
    for (const Refusal &r : refusals) {
        SCOPED_TRACE(r.mentioned);
        try {
            table.setField(r.field, r.value);
            ADD_FAILURE() << "no error";
        } catch (const engine::Error &e) {
            const std::string message = e.what();
            EXPECT_NE(message.find(r.field), std::string::npos) << message;
            EXPECT_NE(message.find(r.mentioned), std::string::npos) << message;
            EXPECT_NE(message.find(path), std::string::npos) << message;
        }
    }
    EXPECT_EQ(rawdbf::read(path), before);

    // Continues with the same pending insert, which the refusals must leave usable; that is why
    // one row is expected afterwards.
    table.setField("NKL", 3.0);
    table.setField("CI", std::string("01"));
    table.setField("NCHTO", std::string("Болт М6"));
    table.setField("DOST", Date{2026, 1, 5});
    table.setField("KOL", 0.1);
    table.setField("NKOL", 2.5);
    table.setField("OCN", 12.5);
    table.post();
    table.close();
    const auto rows = testsupport::readTable(path);
    ASSERT_EQ(rows.size(), 1u);
    // DOST was set from a plain Date but is a date-and-time field, so it reads back as a DateTime
    // with a time of 0.
    EXPECT_EQ(rows[0], (testsupport::Row{3.0, std::string("01"), std::string("Болт М6"),
                                         engine::DateTime{Date{2026, 1, 5}, 0}, 0.1, 2.5, 12.5}));
    const std::string bytes = rawdbf::read(path);
    const std::size_t record = 32 + 7 * 32 + 1;
    EXPECT_EQ(bytes.substr(record + 1, 4), std::string("\x03\0\0\0", 4));               // I, little-endian
    // The sum skips the deletion flag, NKL, CI, NCHTO, DOST and KOL. 2.5 times 10000 is 25000, or
    // 0x61A8, stored low byte first.
    EXPECT_EQ(bytes.substr(record + 1 + 4 + 2 + 20 + 8 + 8, 8), std::string("\xA8\x61\0\0\0\0\0\0", 8));  // Y: 25000
}

// Visual FoxPro's nullable and varying fields: a new record holds nulls until set; a shorter
// varchar keeps its length in its last byte; a null set later reads as null.
TEST(ForeignFieldWrites, NullFlagsAndVaryingLengthsAreWrittenAsVisualFoxProReadsThem)
{
    TempDir dir;
    const std::string path = dir.file("VAR.DBF");
    std::string bytes = rawdbf::table({{"NCHTO", 'C', 6}, {"NAME", 'V', 10}, {"OCN", 'N', 8, 2},
                                       {"_NullFlags", '0', 1}}, {}, 0xC9, 0x32);
    // Byte 18 of a descriptor holds the field's flags. NAME is the second descriptor, so it begins
    // at 32 + 32. The bits in _NullFlags are handed out in field order, which puts OCN after the
    // two that NAME takes.
    bytes[32 + 32 + 18] = 0x02;      // NAME nullable: length bit 0, null bit 1
    bytes[32 + 2 * 32 + 18] = 0x02;  // OCN nullable: null bit 2
    rawdbf::write(path, bytes);
    engine::Table table;
    table.setTableName(path);
    table.open();
    table.insert();
    table.setField("NCHTO", std::string("Болт"));
    table.setField("NAME", std::string("Вал"));
    table.post();
    table.insert();
    // Ten characters fill the field completely, leaving no room for a length byte, so the length
    // bit stays clear for this value.
    table.setField("NAME", std::string("Кожух1234x"));
    table.setField("OCN", 1.5);
    table.post();
    // Edits the record just posted; its OCN of 1.5 must survive the change to NAME.
    table.edit();
    table.setField("NAME", Value());
    table.post();
    table.close();
    const auto rows = testsupport::readTable(path);
    ASSERT_EQ(rows.size(), 2u);
    // 0x05 is bit 0, since "Вал" is shorter than the field, plus bit 2, since OCN was never set.
    EXPECT_EQ(rows[0], (testsupport::Row{std::string("Болт"), std::string("Вал"), Value(),
                                         engine::Bytes{std::string("\x05", 1)}}));
    // 0x02 is the null bit of NAME alone. NCHTO was not set either, but it is not nullable and so
    // reads as an empty string.
    EXPECT_EQ(rows[1], (testsupport::Row{std::string(), Value(), 1.5, engine::Bytes{std::string("\x02", 1)}}));
    const std::string stored = rawdbf::read(path);
    const std::size_t record = 32 + 4 * 32 + 1;
    EXPECT_EQ(stored[record + 1 + 6 + 9], '\x03');  // the length of "Вал" in its last byte
}

}  // namespace
