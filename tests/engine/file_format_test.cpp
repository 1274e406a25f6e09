#include <cerrno>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <gtest/gtest.h>

#include "engine/error.h"
#include "engine/query.h"
#include "engine/system_reason.h"
#include "engine/table.h"
#include "tests/support/error_of.h"
#include "tests/engine/raw_dbf.h"
#include "tests/support/tables.h"

using testsupport::Row;
using testsupport::TempDir;

namespace {

const std::vector<rawdbf::Field> kFields = {{"NCHTO", 'C', 10}, {"OCN", 'N', 8, 2}, {"DOST", 'D', 8}};
constexpr std::size_t kHeaderLength = 32 + 3 * 32 + 1;
constexpr std::size_t kRecordLength = 1 + 10 + 8 + 8;

std::string le16(std::size_t value) { return {char(value & 0xFF), char(value >> 8)}; }

std::string validTable()
{
    return rawdbf::table(kFields, {{"A1", "    1.50", "20260130"}, {"B2", "   12.00", "20251231"}});
}

std::string errorOf(const std::string &path)
{
    try {
        testsupport::readTable(path);
    } catch (const engine::Error &e) {
        return e.what();
    }
    return "";
}

TEST(FileFormat, DamagedOrForeignFilesAreRefusedNamingTheFile)
{
    struct Case {
        const char *name;
        std::function<std::string()> bytes;
    };
    const std::string good = validTable();
    auto patched = [good](std::size_t at, std::string with) {
        return [good, at, with] { std::string b = good; b.replace(at, with.size(), with); return b; };
    };
    const Case cases[] = {
        {"empty file", [] { return std::string(); }},
        {"a few bytes", [] { return std::string("\x03\x7E\x01", 3); }},
        {"text file", [] { return std::string(200, 'x'); }},
        {"unknown version", patched(0, std::string("\x00", 1))},
        {"header length beyond the file", patched(8, std::string("\xFF\x7F", 2))},
        {"header length below the prefix", patched(8, std::string("\x10\x00", 2))},
        // Without its terminator a header length inside a descriptor says nowhere where the
        // fields end.
        {"terminator missing and the header length inside a descriptor",
         [good] {
             std::string b = good;
             b.replace(8, 2, le16(32 + 2 * 32 + 10));
             return b;
         }},
        {"a field of a type no version defines", patched(32 + 11, "X")},
        {"an integer field not 4 bytes wide", [] {
             return rawdbf::table({{"NCHTO", 'C', 10}, {"Q", 'I', 5}}, {{"A1", "12345"}}, 0x65, 0x30);
         }},
        {"record length longer than the fields", patched(10, std::string("\x40\x00", 2))},
        {"record length shorter than the fields", patched(10, std::string("\x05\x00", 2))},
        {"field of zero width", patched(32 + 16, std::string("\x00", 1))},
        {"field without a name", patched(32, std::string("\x00", 1))},
        {"header cut inside the field list", [good] { return good.substr(0, 70); }},
        {"decimals as wide as the field", patched(32 + 32 + 17, std::string("\x08", 1))},
        // A header length that disagrees with the end of the field list would read every record
        // shifted: a letter short, or a record short, or none at all.
        {"header length one byte too long", patched(8, le16(kHeaderLength + 1))},
        {"header length a record too long", patched(8, le16(kHeaderLength + kRecordLength))},
        {"header length the size of the file", patched(8, le16(good.size()))},
        // Flag bytes other than blank, 0x00 or '*': the records are not where the header puts them.
        {"last record flagged with a letter", patched(kHeaderLength + kRecordLength, "B")},
        {"a stray byte inside the records",
         [good] { std::string b = good; b.insert(kHeaderLength + 5, "x"); return b; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.file("BAD.DBF");
        rawdbf::write(path, c.bytes());
        const std::string message = errorOf(path);
        EXPECT_NE(message.find(path), std::string::npos) << message;
        // So does the table the windows save through, before it finds or writes anything.
        engine::Table table;
        table.setTableName(path);
        EXPECT_THROW(
            {
                table.open();
                table.locate("NCHTO", "C3", engine::LocateMode::WholeValue);
            },
            engine::Error);
    }
}

TEST(FileFormat, ReadsOnlyCompleteCountedRecords)
{
    struct Case {
        const char *name;
        std::function<std::string()> bytes;
        std::vector<std::string> designations;
    };
    const std::string good = validTable();
    const std::size_t headerLength = kHeaderLength;
    const std::size_t recordLength = kRecordLength;
    const Case cases[] = {
        {"whole table", [good] { return good; }, {"A1", "B2"}},
        {"no end-of-file mark", [good] { return good.substr(0, good.size() - 1); }, {"A1", "B2"}},
        {"second record cut short", [=] { return good.substr(0, headerLength + recordLength + 5); }, {"A1"}},
        {"count says more than there is",
         [good] { std::string b = good; b[4] = 9; return b; }, {"A1", "B2"}},
        {"uncounted record after the counted ones",
         [good] { std::string b = good; b[4] = 1; return b; }, {"A1"}},
        {"deleted record",
         [=] { std::string b = good; b[headerLength] = '*'; return b; }, {"B2"}},
        // As other readers take them: some tools flag a live record 0x00, leave out the
        // terminator where the header length holds whole descriptors, or write another byte in
        // its place, or pad the header after it with blanks.
        {"first record flagged 0x00",
         [=] { std::string b = good; b[headerLength] = '\0'; return b; }, {"A1", "B2"}},
        {"no terminator, the header length holding the descriptors",
         [=] {
             std::string b = good;
             b.erase(headerLength - 1, 1);
             b.replace(8, 2, le16(headerLength - 1));
             return b;
         }, {"A1", "B2"}},
        {"another byte in the terminator's place",
         [=] { std::string b = good; b[headerLength - 1] = ' '; return b; }, {"A1", "B2"}},
        {"blanks after the terminator",
         [=] {
             std::string b = good;
             b.insert(headerLength, std::string(7, ' '));
             b.replace(8, 2, le16(headerLength + 7));
             return b;
         }, {"A1", "B2"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        rawdbf::write(dir.file("T.DBF"), c.bytes());
        std::vector<std::string> read;
        for (const Row &row : testsupport::readTable(dir.file("T.DBF")))
            read.push_back(std::get<std::string>(row.at(0)));
        EXPECT_EQ(read, c.designations);
    }
}

TEST(FileFormat, ReadsHeadersOfOtherWriters)
{
    TempDir dir;
    // A Clipper-style text field wider than 255 keeps its high byte in the decimals byte, a
    // Visual FoxPro header is followed by its 263-byte back-link area, a memo without its memo
    // file reads as null and says so.
    std::string wide = rawdbf::header({{"NOTE", 'C', 44, 1}, {"MEMO", 'M', 10}}, 1, 0x65, 0x83);
    wide[10] = char(311 & 0xFF);
    wide[11] = char(311 >> 8);
    wide += ' ' + std::string(299, 'z') + "x" + "         7" + '\x1A';
    rawdbf::write(dir.file("WIDE.DBF"), wide);
    const auto rows = testsupport::readTable(dir.file("WIDE.DBF"));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(std::get<std::string>(rows[0][0]), std::string(299, 'z') + "x");
    EXPECT_TRUE(engine::isNull(rows[0][1]));
    engine::Query query;
    query.addSql("SELECT * FROM '" + dir.file("WIDE.DBF") + "'");
    query.open();
    EXPECT_NE(query.memoProblem().find(dir.file("WIDE.dbt")), std::string::npos) << query.memoProblem();

    std::string fox = rawdbf::header({{"NCHTO", 'C', 4}}, 1, 0xC9, 0x30);
    const std::size_t headerLength = fox.size() + 263;
    fox += std::string(263, '\0');
    fox[8] = char(headerLength & 0xFF);
    fox[9] = char(headerLength >> 8);
    fox += ' ' + rawdbf::kBoltCp1251 + '\x1A';
    rawdbf::write(dir.file("FOX.DBF"), fox);
    const auto foxRows = testsupport::readTable(dir.file("FOX.DBF"));
    ASSERT_EQ(foxRows.size(), 1u);
    EXPECT_EQ(std::get<std::string>(foxRows[0][0]), "Болт");

    // Some writers pad the header after the terminator with zero bytes.
    std::string padded = rawdbf::header({{"NCHTO", 'C', 4}}, 1);
    padded += std::string(31, '\0');
    padded[8] = char(padded.size());
    padded += ' ' + rawdbf::kBoltCp866 + '\x1A';
    rawdbf::write(dir.file("PAD.DBF"), padded);
    const auto paddedRows = testsupport::readTable(dir.file("PAD.DBF"));
    ASSERT_EQ(paddedRows.size(), 1u);
    EXPECT_EQ(std::get<std::string>(paddedRows[0][0]), "Болт");
}

TEST(FileFormat, MissingTableNamesItsPath)
{
    TempDir dir;
    EXPECT_EQ(errorOf(dir.file("NONE.DBF")), "Таблица не найдена: " + dir.file("NONE.DBF"));
    engine::Table table;
    table.setTableName(dir.file("NONE.DBF"));
    EXPECT_THROW(table.open(), engine::Error);
    EXPECT_FALSE(table.active());
}

}  // namespace

namespace {

// Whatever stands at a table's name that is no regular file is refused at once, by its kind;
// a select over it says the same. Run where the open of a pipe would wait for ever without
// the refusal, so the test would hang rather than pass.
TEST(FileFormat, OnlyRegularFilesAreOpenedAsTables)
{
    TempDir dir;
    ASSERT_EQ(mkfifo(dir.file("PIPE.DBF").c_str(), 0644), 0);
    std::filesystem::create_directory(dir.file("DIR.DBF"));
    std::filesystem::create_symlink("/dev/zero", dir.file("DEV.DBF"));
    struct Case { const char *file; const char *kind; };
    const Case cases[] = {{"PIPE.DBF", "именованный канал"},
                          {"DIR.DBF", "каталог"},
                          {"DEV.DBF", "символьное устройство"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const std::string expected = "Файл " + dir.file(c.file) + " не является таблицей dBase: это " +
                                     c.kind + ", а таблица бывает только обычным файлом.";
        EXPECT_EQ(errorOf(dir.file(c.file)), expected);
        engine::Query query;
        query.setBaseDirectory(dir.path());
        query.addSql(std::string("SELECT * FROM '") + c.file + "'");
        EXPECT_EQ(testsupport::errorOf([&] { query.open(); }), expected);
    }
}

TEST(FileFormat, SystemReasonsAreRussian)
{
    TempDir dir;
    std::filesystem::create_symlink(dir.file("LOOP.DBF"), dir.file("LOOP.DBF"));
    EXPECT_EQ(errorOf(dir.file("LOOP.DBF")),
              "Не удаётся открыть таблицу " + dir.file("LOOP.DBF") +
                  ": слишком много уровней символических ссылок в пути.");
    // Every number the file operations can give has a phrase with Russian letters; any other
    // is named by its number, never in the system's English.
    for (const int error : {ENOENT, ENOTDIR, EISDIR, EACCES, EPERM, EROFS, ETXTBSY, EEXIST, ENOSPC,
                            EDQUOT, EFBIG, EOVERFLOW, EIO, EMFILE, ENFILE, ENAMETOOLONG, ELOOP,
                            ENXIO, ENODEV, ENOMEM, EAGAIN, EINTR, EBADF, EINVAL, ENOLCK, EDEADLK,
                            ESTALE, EBUSY, ESPIPE, EFAULT, ENOTSUP}) {
        SCOPED_TRACE(error);
        const std::string reason = engine::systemReason(error);
        EXPECT_NE(reason.find("\xD0"), std::string::npos) << reason;  // a Cyrillic letter's lead byte
        EXPECT_EQ(reason.find("системная ошибка"), std::string::npos) << reason;
    }
    EXPECT_EQ(engine::systemReason(EHWPOISON), "системная ошибка №" + std::to_string(EHWPOISON));
}

}  // namespace
