/*
 * Checks how the engine picks a table's codepage and converts text to and from it. Most tests
 * build a small DBF file from raw bytes, with the text encoded by iconv, and then ask the engine
 * for the codepage and the first text. A name in a .cpg file decides when the converter knows it;
 * otherwise the language byte and the text itself decide together. Later tests go the other way:
 * the engine creates or extends tables, and the bytes on disk, the query results and the error
 * messages are checked.
 */
#include <gtest/gtest.h>
#include <iconv.h>

#include <ostream>

#include "engine/codepage.h"
#include "engine/error.h"
#include "engine/query.h"
#include "engine/table.h"
#include "tests/engine/raw_dbf.h"
#include "tests/support/tables.h"

using testsupport::TempDir;

namespace engine {
// GoogleTest finds this by argument-dependent lookup, so it has to stand in the namespace of
// Codepage. Failed comparisons then print the codepage's name instead of its raw bytes.
void PrintTo(const Codepage &codepage, std::ostream *out)
{
    *out << codepage.name();
}
}  // namespace engine

namespace {

// Both cases are listed with Ё and ё, which lie apart from the other letters in CP866 and CP1251,
// so a conversion by ranges alone would lose them.
const std::string kAlphabet =
    "АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯабвгдеёжзийклмнопрстуфхцчшщъыьэюя";

// Gives the first field of the first row. An empty table gives a marker text, so the comparison
// fails with a readable message; a first field that is not text makes std::get throw.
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
    // A round trip alone would also pass if encoder and decoder shared the same mistake, so known
    // bytes are compared too.
    EXPECT_EQ(engine::encodeText("Болт", engine::Codepage::Cp866), rawdbf::kBoltCp866);
    EXPECT_EQ(engine::encodeText("Ёлка", engine::Codepage::Cp866), rawdbf::kYolkaCp866);
    EXPECT_EQ(engine::encodeText("Ёлка", engine::Codepage::Cp1251), rawdbf::kYolkaCp1251);
    EXPECT_FALSE(engine::encodeText("a – b", engine::Codepage::Cp866).has_value());  // no en dash
    // The byte 0xFF occurs nowhere in valid UTF-8. Encoding refuses it, while decoding puts U+FFFD
    // (EF BF BD) in its place, so a damaged table can still be read.
    EXPECT_FALSE(engine::encodeText("\xFF", engine::Codepage::Utf8).has_value());
    EXPECT_EQ(engine::decodeText("a\xFF", engine::Codepage::Utf8), "a\xEF\xBF\xBD");
}

// The bytes of UTF-8 text in a codepage as the system's converter gives them, apart from the
// engine's own encoder.
std::string systemEncoded(const std::string &utf8, const char *codepage)
{
    const iconv_t cd = iconv_open(codepage, "UTF-8");
    if (cd == iconv_t(-1))
        ADD_FAILURE() << "the converter has no " << codepage;
    // Four output bytes for each input byte and eight to spare, so that iconv does not stop for
    // lack of room. The unused tail is cut off after the conversion.
    std::string out(utf8.size() * 4 + 8, '\0');
    // iconv takes a non-const input pointer but only moves the pointer along; the text itself is
    // not changed.
    char *in = const_cast<char *>(utf8.data()), *o = out.data();
    std::size_t inLeft = utf8.size(), outLeft = out.size();
    if (iconv(cd, &in, &inLeft, &o, &outLeft) == std::size_t(-1))
        ADD_FAILURE() << "not in " << codepage << ": " << utf8;
    iconv_close(cd);
    out.resize(out.size() - outLeft);
    return out;
}

// A table of one text field holding the texts in `codepage` (the converter's name), marked
// with `languageByte`, with a .cpg file of `cpg` beside it unless that is null.
std::string writeTableIn(const TempDir &dir, const char *codepage, std::uint8_t languageByte,
                         const std::vector<std::string> &texts, const char *cpg = nullptr)
{
    // The width counts bytes, not characters, so a text added to the lists below has to fit in 80
    // bytes once encoded, in UTF-8 as well where a case uses it.
    const std::vector<rawdbf::Field> fields = {{"NCHTO", 'C', 80}};
    std::vector<std::vector<std::string>> records;
    for (const std::string &t : texts)
        records.push_back({systemEncoded(t, codepage)});
    rawdbf::write(dir.file("T.DBF"), rawdbf::table(fields, records, languageByte));
    if (cpg)
        rawdbf::write(dir.file("T.cpg"), cpg);
    return dir.file("T.DBF");
}

// The first text of each list is the one compared after reading, so it should hold letters outside
// ASCII. The entry "plain" reads the same in every codepage used here and gives no hint of its
// own.
const std::vector<std::string> kRussian = {"Черт 7 - БОЛТ М6 ОЦИНКОВАННЫЙ", "Ёлка искусственная",
                                           "Шайба 10", "plain"};
// Enough letters for their frequency to tell Russian from Greek or Hebrew read as Cyrillic.
const std::vector<std::string> kRussianLong = {"Кронштейн опорный, корпус редуктора малый",
                                               "Вал-шестерня, шайба пружинная", "Ёлка искусственная"};
// In CP1252 these letters are bytes that CP1251 also has letters for: ö is 0xF6, which CP1251
// reads as ц. Only their place among Latin letters shows that the text is not Russian.
const std::vector<std::string> kSwedish = {"Föryngringsskog", "Återväxt på hygget", "plain"};
const std::vector<std::string> kGreek = {
    "Η Ελλάδα είναι χώρα της νοτιοανατολικής Ευρώπης με πρωτεύουσα την Αθήνα",
    "Ο πληθυσμός της ανέρχεται σε περίπου δέκα εκατομμύρια κατοίκους"};
const std::vector<std::string> kHebrew = {"ישראל היא מדינה במזרח התיכון השוכנת על החוף",
                                          "בירתה היא ירושלים והשפה הרשמית היא עברית"};
const std::vector<std::string> kPolish = {"Zażółć gęślą jaźń", "Łódź, ulica Żeromskiego", "plain"};

// Each mark is checked alone and then in a real table, where the engine also weighs the text. The
// text therefore has to be one that does not outvote its mark.
TEST(Codepage, EveryMarkOfThePublishedTableReadsItsText)
{
    struct Case {
        std::uint8_t byte;
        const char *codepage;  // the converter's name of what the byte marks
        std::string text;
    };
    const std::string western = "Föryngringsskog och Åkerö";
    const Case cases[] = {
        {0x01, "CP437", western}, {0x02, "CP850", western}, {0x03, "CP1252", western},
        {0x04, "MACINTOSH", western}, {0x08, "CP865", western}, {0x09, "CP437", western},
        {0x0A, "CP850", western}, {0x0B, "CP437", western}, {0x0D, "CP437", "Garçon élevé"},
        {0x0E, "CP850", "Garçon élevé"}, {0x0F, "CP437", "Größe"}, {0x10, "CP850", "Größe"},
        {0x11, "CP437", "Città"}, {0x12, "CP850", "Città"}, {0x13, "CP932", "日本語のテキスト"},
        {0x14, "CP850", "Niño"}, {0x15, "CP437", western}, {0x16, "CP850", western},
        {0x17, "CP865", "Blåbærsyltetøy"}, {0x18, "CP437", "Niño"}, {0x19, "CP437", "£5 plain"},
        {0x1A, "CP850", "£5 plain"}, {0x1B, "CP437", "plain"}, {0x1C, "CP863", "Garçon élevé"},
        {0x1D, "CP850", "Garçon élevé"}, {0x1F, "CP852", "Příliš žluťoučký kůň"},
        {0x22, "CP852", "Árvíztűrő tükörfúrógép"}, {0x23, "CP852", kPolish[0]},
        {0x24, "CP860", "Ação e coração"}, {0x25, "CP850", "Ação"}, {0x26, "CP866", kRussian[0]},
        {0x37, "CP850", western}, {0x40, "CP852", "Învăţătură"}, {0x4D, "CP936", "中文字符"},
        {0x4E, "CP949", "한국어 텍스트"}, {0x4F, "CP950", "中文字體"}, {0x50, "WINDOWS-874", "ภาษาไทย"},
        {0x57, "CP1252", western}, {0x58, "CP1252", western}, {0x59, "CP1252", "Niño"},
        {0x64, "CP852", kPolish[0]}, {0x65, "CP866", kRussian[0]}, {0x66, "CP865", "Blåbær"},
        {0x67, "CP861", "Þórður"}, {0x6A, "CP737", "Καλημέρα κόσμε"}, {0x6B, "CP857", "Çalışkan öğrenci"},
        {0x6C, "CP863", "Garçon élevé"}, {0x78, "CP950", "中文字體"}, {0x79, "CP949", "한국어"},
        {0x7A, "CP936", "中文"}, {0x7B, "CP932", "日本語"}, {0x7C, "WINDOWS-874", "ภาษาไทย"},
        {0x7D, "CP1255", "שלום עולם"}, {0x7E, "CP1256", "مرحبا بالعالم"}, {0x86, "CP737", "Καλημέρα"},
        {0x87, "CP852", "Čaša in žlica"}, {0x88, "CP857", "Çalışkan"}, {0x96, "MAC-CYRILLIC", kRussian[0]},
        {0x97, "MAC-CENTRALEUROPE", kPolish[0]}, {0xC8, "CP1250", kPolish[0]},
        {0xC9, "CP1251", kRussian[0]}, {0xCA, "CP1254", "Çalışkan öğrenci"},
        {0xCB, "CP1253", "Καλημέρα κόσμε"}, {0xCC, "CP1257", "Lietuvių kalba"}, {0xF0, "UTF-8", kRussian[0]},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "mark 0x" << std::hex << int(c.byte) << " " << c.codepage);
        const auto marked = engine::codepageFromLanguageByte(c.byte);
        // An ASSERT leaves the whole test, not just this round, so the marks after a failing one
        // are not tried. It has to come before marked is dereferenced.
        ASSERT_TRUE(marked.has_value());
        // The same codepage is reached by two routes, the mark and the converter's name, and both
        // must give equal values.
        EXPECT_EQ(*marked, *engine::Codepage::byConverterName(c.codepage));
        TempDir dir;
        const std::string path = writeTableIn(dir, c.codepage, c.byte, {c.text});
        // The mark alone gave this codepage above; here the engine opens the file and must not be
        // talked out of it by the text.
        EXPECT_EQ(engine::codepageOfTable(path), *marked);
        EXPECT_EQ(firstText(path), c.text);
    }
    // Marks of codepages converters lack, or none at all.
    for (const std::uint8_t byte : {0x00, 0x05, 0x68, 0x69, 0x98, 0xFF})
        EXPECT_FALSE(engine::codepageFromLanguageByte(byte).has_value()) << int(byte);
}

// The same mark can lead to different answers. Under 0x57, Swedish text stays CP1252, but Russian
// bytes written in CP866 or CP1251 are read as what they are.
TEST(Codepage, TheTextDecidesBetweenAMarkThatIsNotCyrillicAndCp866OrCp1251)
{
    struct Case {
        const char *name;
        std::uint8_t languageByte;
        const char *written;   // the converter's name
        std::vector<std::string> texts;
        const char *expected;  // the codepage the engine reads it in
    };
    // Groups of rows pair one mark with text that fits it and with Russian text that does not.
    // Plain ASCII gives no evidence: it keeps the mark's codepage under 0x57 and falls to CP866
    // under 0x00.
    const Case cases[] = {
        {"Swedish under 0x57", 0x57, "CP1252", kSwedish, "CP1252"},
        {"Swedish under 0x03", 0x03, "CP1252", kSwedish, "CP1252"},
        {"Swedish under 0x01", 0x01, "CP437", kSwedish, "CP437"},
        {"Swedish under 0x02", 0x02, "CP850", kSwedish, "CP850"},
        {"Russian CP866 under 0x57", 0x57, "CP866", kRussian, "CP866"},
        {"Russian CP1251 under 0x57", 0x57, "CP1251", kRussian, "CP1251"},
        {"Russian CP866 under 0", 0x00, "CP866", kRussian, "CP866"},
        {"Russian CP1251 under 0", 0x00, "CP1251", kRussian, "CP1251"},
        {"Russian UTF-8 under 0", 0x00, "UTF-8", kRussian, "UTF-8"},
        {"Russian CP866 under 0x01", 0x01, "CP866", kRussian, "CP866"},
        {"Russian CP1251 under 0x02", 0x02, "CP1251", kRussian, "CP1251"},
        {"Russian CP1251 under 0x03", 0x03, "CP1251", kRussian, "CP1251"},
        {"Polish under 0x64", 0x64, "CP852", kPolish, "CP852"},
        {"Polish under 0xC8", 0xC8, "CP1250", kPolish, "CP1250"},
        {"Russian CP866 under 0x64", 0x64, "CP866", kRussian, "CP866"},
        {"Russian CP1251 under 0xC8", 0xC8, "CP1251", kRussian, "CP1251"},
        {"Greek under 0x6A", 0x6A, "CP737", kGreek, "CP737"},
        {"Greek under 0xCB", 0xCB, "CP1253", kGreek, "CP1253"},
        {"Hebrew under 0x7D", 0x7D, "CP1255", kHebrew, "CP1255"},
        {"Russian CP866 under 0x6A", 0x6A, "CP866", kRussianLong, "CP866"},
        {"Russian CP1251 under 0xCB", 0xCB, "CP1251", kRussianLong, "CP1251"},
        {"Russian CP1251 under 0x7D", 0x7D, "CP1251", kRussianLong, "CP1251"},
        {"Japanese under 0x7B", 0x7B, "CP932", {"日本語のテキスト", "東京"}, "CP932"},
        {"ASCII under 0x57", 0x57, "CP1252", {"plain", "M6 bolt"}, "CP1252"},
        {"ASCII under 0", 0x00, "CP866", {"plain"}, "CP866"},
        // A mark of a codepage the converter lacks (Mazovia, Kamenický): Russian reads by its text.
        {"Russian CP866 under 0x69", 0x69, "CP866", kRussian, "CP866"},
        {"Russian CP1251 under 0x68", 0x68, "CP1251", kRussian, "CP1251"},
        {"ASCII under 0x68", 0x68, "CP866", {"plain"}, "CP866"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = writeTableIn(dir, c.written, c.languageByte, c.texts);
        // name() is a C string, so the characters are compared; EXPECT_EQ would compare the
        // pointers.
        EXPECT_STREQ(engine::codepageOfTable(path).name(), c.expected);
        EXPECT_EQ(firstText(path), c.texts[0]);
    }
}

// With a mark that cannot be converted and a text that does not read as Russian, nothing is left
// to decide by. The engine must then throw rather than show wrong letters.
TEST(Codepage, AMarkTheConverterLacksOnTextOfNoCyrillicCodepageIsRefused)
{
    for (const std::uint8_t byte : {0x68, 0x69}) {
        SCOPED_TRACE(int(byte));
        TempDir dir;
        // Czech and Polish letters (here in CP852's bytes) read as no Russian text.
        const std::string path = writeTableIn(dir, "CP852", byte, {"Příliš žluťoučký kůň", kPolish[0]});
        try {
            engine::codepageOfTable(path);
            // Reached only if no error was thrown. FAIL returns from the test, so the second mark
            // is not tried after it.
            FAIL() << "no error";
        } catch (const engine::Error &e) {
            const std::string message = e.what();
            // The message has to let a user find the table and see why it was refused: it gives
            // the path, the mark in hex and the name of the codepage.
            EXPECT_NE(message.find(path), std::string::npos) << message;
            EXPECT_NE(message.find(byte == 0x68 ? "0x68" : "0x69"), std::string::npos) << message;
            EXPECT_NE(message.find(byte == 0x68 ? "Kamenický" : "Mazovia"), std::string::npos) << message;
        }
    }
}

// The name may come as a number, with a prefix such as ANSI or OEM, in either case, and with
// blanks or line ends around it. All spellings of one codepage must give the same value.
TEST(Codepage, ACpgFileNamingACodepageTheConverterKnowsDecides)
{
    struct Case {
        const char *cpg;
        const char *written;  // the converter's name
        std::uint8_t languageByte;
        std::vector<std::string> texts;
    };
    // Several rows carry a mark that contradicts the .cpg file, such as 1251 over 0x65, to show
    // which one wins. The last two have an unknown name: one table is then read by its mark 0x65,
    // the other, with mark 0x00, by its text.
    const Case cases[] = {
        {"1252", "CP1252", 0x00, kSwedish},
        {"1252\r\n", "CP1252", 0x65, kSwedish},  // over a Cyrillic mark
        {"CP1252", "CP1252", 0x00, kSwedish},
        {"windows-1252", "CP1252", 0x00, kSwedish},
        {"ANSI 1252", "CP1252", 0x00, kSwedish},
        {"ISO-8859-1", "ISO-8859-1", 0x00, kSwedish},
        {"88591", "ISO-8859-1", 0x00, kSwedish},
        {"28591", "ISO-8859-1", 0x00, kSwedish},
        {"1250", "CP1250", 0x00, kPolish},
        {"OEM 852", "CP852", 0x00, kPolish},
        {"KOI8-R", "KOI8-R", 0x00, kRussian},
        {"koi8-r\n", "KOI8-R", 0x57, kRussian},
        {"20866", "KOI8-R", 0x00, kRussian},
        {"ISO-8859-5", "ISO-8859-5", 0x00, kRussian},
        {"8859-5", "ISO-8859-5", 0x00, kRussian},
        {"CP1251", "CP1251", 0x00, kRussian},
        {"1251", "CP1251", 0x65, kRussian},
        {"ANSI 1251", "CP1251", 0x00, kRussian},
        {"OEM 866", "CP866", 0x00, kRussian},
        {"866\n", "CP866", 0x00, kRussian},
        {"  cp866  ", "CP866", 0xC9, kRussian},
        {"UTF-8", "UTF-8", 0x00, kRussian},
        {"utf8\n", "UTF-8", 0x65, kRussian},
        {"65001", "UTF-8", 0x00, kRussian},
        {"UTF-8", "UTF-8", 0x00, kSwedish},
        {"932", "CP932", 0x00, {"日本語のテキスト"}},
        {"GB18030", "GB18030", 0x00, {"中文字符"}},
        // A name the converter does not know: the mark and the text decide.
        {"OEM", "CP866", 0x65, kRussian},
        {"no such codepage", "CP1251", 0x00, kRussian},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cpg);
        TempDir dir;
        const std::string path = writeTableIn(dir, c.written, c.languageByte, c.texts, c.cpg);
        // Here written names the codepage that the bytes are really in, so the last two rows
        // expect what the mark or the text gives, not what the .cpg file says.
        EXPECT_EQ(engine::codepageOfTable(path), *engine::Codepage::byConverterName(c.written));
        EXPECT_EQ(firstText(path), c.texts[0]);
    }
}

// The program's own codepages read from built-in tables; they are the converter's.
TEST(Codepage, BuiltInTablesAgreeWithTheConverterOnEveryByte)
{
    for (const engine::Codepage cp : {engine::Codepage::Cp866, engine::Codepage::Cp1251}) {
        SCOPED_TRACE(cp.name());
        const iconv_t cd = iconv_open("UTF-8", cp.name());
        ASSERT_NE(cd, iconv_t(-1));
        for (int b = 0; b < 256; ++b) {
            // One byte goes in, and at most one character comes out, for which eight bytes are
            // ample.
            char in[1] = {char(b)}, out[8];
            char *inp = in, *o = out;
            std::size_t inLeft = 1, outLeft = sizeof out;
            // The converter fails on a byte its codepage leaves unassigned, such as 0x98 in
            // CP1251. The engine must then decode it to U+FFFD and report that it does not decode
            // back.
            const bool converted = iconv(cd, &inp, &inLeft, &o, &outLeft) != std::size_t(-1);
            // The length is given explicitly because byte 0 converts to a zero byte, which would
            // end a C string and leave nothing to compare.
            const std::string system = converted ? std::string(out, std::size_t(o - out)) : "\xEF\xBF\xBD";
            const std::string byte(1, char(b));
            EXPECT_EQ(engine::decodeText(byte, cp), system) << b;
            EXPECT_EQ(engine::decodesBack(byte, cp), converted) << b;
            // A replacement character has no byte to return to, so only converted bytes are
            // encoded back.
            if (converted) {
                EXPECT_EQ(engine::encodeText(system, cp), byte) << b;
            }
        }
        iconv_close(cd);
    }
    // Aliases must lead to the same value as the usual name, or a table would seem to change its
    // codepage with the spelling.
    EXPECT_EQ(engine::Codepage::byConverterName("IBM866"), engine::Codepage::Cp866);
    EXPECT_EQ(engine::Codepage::byConverterName("windows-1251"), engine::Codepage::Cp1251);
    EXPECT_EQ(engine::Codepage::byConverterName("MS-ANSI"), engine::Codepage::byConverterName("CP1252"));
    // Not a codepage of tables: ASCII is not itself, or shifts change what bytes mean.
    for (const char *name : {"UTF-16", "UCS-2", "EBCDIC-US", "IBM037", "ISO-2022-JP", "UTF-7", "no such"})
        EXPECT_FALSE(engine::Codepage::byConverterName(name).has_value()) << name;
}

TEST(Codepage, MultiByteCodepagesGoThroughTheConverter)
{
    const auto cp932 = *engine::Codepage::byConverterName("CP932");
    EXPECT_FALSE(cp932.singleByte());
    // Each Japanese or Cyrillic letter takes two bytes here. The second one can be an ASCII code:
    // Б is 84 41, and 0x41 alone is "A". Code that looks at single bytes would find letters that
    // are not there.
    EXPECT_EQ(engine::encodeText("日本 Болт", cp932), std::optional<std::string>("\x93\xFA\x96\x7B \x84\x41\x84\x80\x84\x7C\x84\x84"));
    EXPECT_EQ(engine::decodeText("\x93\xFA\x96\x7B", cp932), "日本");
    EXPECT_EQ(engine::decodeText("A\x93", cp932), "A\xEF\xBF\xBD");  // cut inside a character
    EXPECT_FALSE(engine::encodeText("😀", cp932).has_value());
    EXPECT_TRUE(engine::decodesBack("\x93\xFA\x96\x7B", cp932));
    // A lead byte without its second byte is no character, so it cannot survive the way to UTF-8
    // and back.
    EXPECT_FALSE(engine::decodesBack("\x93", cp932));
    // Offset 3 falls inside the second character, which takes bytes 2 and 3, so the boundary moves
    // back to 2. In the next line the character starts at 1, after the "A", and offset 2 moves
    // back to 1.
    EXPECT_EQ(engine::characterBoundary("\x93\xFA\x96\x7B", 3, cp932), 2u);
    EXPECT_EQ(engine::characterBoundary("A\x93\xFA", 2, cp932), 1u);
    // LIKE over characters: "ア" is 0x83 0x41, the second byte an "A".
    TempDir dir;
    writeTableIn(dir, "CP932", 0x7B, {"ア", "A", "日本"});
    // A search by bytes would find ア for '%A%' as well. The underscore stands for one character,
    // whether it takes one byte or two, so it finds ア and A but not 日本.
    for (const auto &[condition, found] : std::vector<std::pair<std::string, std::vector<std::string>>>{
             {"NCHTO LIKE '%A%'", {"A"}}, {"NCHTO LIKE '_'", {"ア", "A"}}, {"NCHTO LIKE '_本'", {"日本"}},
             {"NCHTO = 'ア'", {"ア"}}}) {
        SCOPED_TRACE(condition);
        engine::Query query;
        query.setBaseDirectory(dir.path());
        query.addSql("SELECT NCHTO FROM 'T.DBF' WHERE " + condition);
        query.open();
        std::vector<std::string> rows;
        for (; !query.eof(); query.next())
            rows.push_back(std::get<std::string>(query.field("NCHTO")));
        EXPECT_EQ(rows, found);
    }
    // Three output bytes for each of the four input bytes and four to spare make 16; the two
    // characters need 6. The value decodeInto returns is used as the length of the text in room.
    char room[3 * 4 + 4];
    const std::string_view bytes("\x93\xFA\x96\x7B", 4);
    EXPECT_EQ(std::string(room, engine::decodeInto(bytes, cp932, room)), "日本");
}

TEST(Codepage, CreatedTablesCarryTheirMark)
{
    struct Case {
        std::optional<engine::Codepage> set;
        std::uint8_t languageByte;
        std::string boltBytes;
        bool cpg;
    };
    // With no codepage set, the engine creates a CP866 table. UTF-8 gets the mark 0x00, which
    // names no codepage, so its name has to stand in a .cpg file beside the table.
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
        // Eight bytes are just enough: "Болт" takes four in CP866 or CP1251 and eight in UTF-8.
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
        // The text starts at byte 66: the 32-byte header, one 32-byte field descriptor, the byte
        // that ends the descriptors, and the deletion flag of the first record.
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
    // Ё, ё and Е are three different letters here, so '%Ёлка%' finds neither "ёлка малая" nor
    // "Елка". The underscore must take all of them, also in UTF-8, where each is two bytes. CP1251
    // and UTF-8 can hold the dash of the last row, but no record has one, so the result is the
    // same.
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
            // The longest text, "Ёлка большая", takes 23 bytes in UTF-8: eleven letters of two
            // bytes and a space.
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
        // The queries below open the file by its name, so the table is closed first and its rows
        // are in the file.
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

// Tables another program made in its codepage: what it can hold is written in its bytes,
// anything else is refused naming the field and the text, the file left as it was.
TEST(Codepage, TextTheTableCannotHoldIsRefusedNamingFieldAndText)
{
    struct Case {
        const char *written;
        std::uint8_t languageByte;
        const char *cpg;
        std::string held, refused;
    };
    // Each pair sits at the edge of its codepage: the en dash is refused by CP866 but held by
    // CP1251, which in turn lacks ½. UTF-8 can hold any character, so its refused text is a byte
    // that is not UTF-8 at all.
    const Case cases[] = {
        {"CP866", 0x65, nullptr, "Болт М6", "Болт – M6"},
        {"CP1251", 0xC9, nullptr, "Болт – M6", "Болт ½ M6"},
        {"CP1252", 0x57, nullptr, "Återväxt – M6", "Болт"},
        {"CP852", 0x64, nullptr, "Łódź", "Болт"},
        {"KOI8-R", 0x00, "KOI8-R", "Болт М6", "Föryngringsskog"},
        {"CP932", 0x7B, nullptr, "東京 Болт", "Föryngringsskog"},
        {"UTF-8", 0x00, "UTF-8", "Болт – M6 😀", "\xFF"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.written);
        TempDir dir;
        const std::string path = writeTableIn(dir, c.written, c.languageByte, {c.held}, c.cpg);
        // Checked first, because held and refused only mean something if the engine reads the
        // table in the codepage the case names.
        ASSERT_EQ(engine::codepageOfTable(path), *engine::Codepage::byConverterName(c.written));
        engine::Table table;
        table.setTableName(path);
        table.open();
        table.insert();
        table.setField("NCHTO", c.held);
        table.post();
        // Taken after the held text is posted, so the comparison at the end covers only the
        // refused insert.
        const std::string before = rawdbf::read(path);
        EXPECT_NE(before.find(systemEncoded(c.held, c.written) + ' '), std::string::npos);
        table.insert();
        try {
            // The error comes from setting the field, before any post, so the text never gets as
            // far as the file.
            table.setField("NCHTO", c.refused);
            FAIL() << "no error";
        } catch (const engine::Error &e) {
            const std::string message = e.what();
            EXPECT_NE(message.find("NCHTO"), std::string::npos) << message;
            EXPECT_NE(message.find(c.refused), std::string::npos) << message;
        }
        // The insert is still open after the error and has to be dropped before closing; the file
        // must then match the bytes taken before it, its record count included.
        table.cancel();
        table.close();
        EXPECT_EQ(rawdbf::read(path), before);
    }
}

}  // namespace
