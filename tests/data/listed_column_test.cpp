#include <gtest/gtest.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "data/data_store.h"
#include "data/listed_column.h"
#include "engine/error.h"
#include "engine/query.h"
#include "tests/engine/raw_dbf.h"
#include "tests/support/tables.h"
#include "tests/support/error_of.h"

using testsupport::TempDir;

namespace {

// A table T.DBF of NCHTO C(12), OCN N(12,2), DOST D in the codepage, with the records given as
// raw bytes (deletion mark first), so that padding, NULs and odd digits are what the file holds.
void writeRawTable(const TempDir &dir, engine::Codepage codepage,
                   const std::vector<std::string> &records,
                   const std::string &columns = "NCHTO CHARACTER(12), OCN DECIMAL(12,2), DOST DATE")
{
    engine::Query query;
    query.setBaseDirectory(dir.path());
    query.setCreateCodepage(codepage);
    query.addSql("CREATE TABLE \"T.DBF\" (" + columns + ")");
    query.execSql();
    const std::string path = dir.file("T.DBF");
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    const std::size_t headerLength = std::uint8_t(bytes[8]) | std::uint8_t(bytes[9]) << 8;
    const std::size_t recordLength = std::uint8_t(bytes[10]) | std::uint8_t(bytes[11]) << 8;
    bytes.resize(headerLength);
    for (const std::string &record : records) {
        EXPECT_EQ(record.size(), recordLength);
        bytes += record;
    }
    bytes += '\x1A';
    const std::uint32_t count = std::uint32_t(records.size());
    for (int i = 0; i < 4; ++i)
        bytes[4 + i] = char(count >> (8 * i));
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string record(std::string designation, std::string price, std::string date)
{
    designation.resize(12, ' ');
    price.insert(0, 12 - price.size(), ' ');
    date.resize(8, ' ');
    return " " + designation + price + date;
}

void openAll(engine::Query &query, const TempDir &dir)
{
    query.setBaseDirectory(dir.path());
    query.addSql("Select * from 'T.DBF'");
    query.open();
}

using testsupport::errorOf;

}  // namespace

// Each row's text is the field value as text of the same record, in every codepage.
TEST(ListedColumn, GivesTheTextsOfTheFieldValueRule)
{
    struct Case { engine::Codepage codepage; std::string designation; };
    const Case cases[] = {
        {engine::Codepage::Cp866, "\x8a\xae\xe0\xaf\xe3\xe1 \xf0"},  // "Корпус ё" in CP866
        {engine::Codepage::Cp1251, "\xca\xee\xf0\xef\xf3\xf1 \xb8"},  // the same in CP1251
        {engine::Codepage::Utf8, "\xd0\x9a\xd0\xbe\xff\xd1\x80"},    // with a malformed byte
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(engine::codepageName(c.codepage));
        TempDir dir;
        writeRawTable(dir, c.codepage,
                      {record(c.designation, "12.50", "20260131"),
                       record("  lead", "-0.05", ""),
                       record(std::string("nul\0pad", 7) + std::string(5, '\0'), "", "00000000"),
                       record("", "***", "19991231"),
                       record("x", "+3", ""),
                       record("1234567890ab", "0.00", ""),
                       record("y", "-0.00", ""),
                       record("z", ".5", ""),
                       record("w", "999999999.99", "")});
        engine::Query query;
        openAll(query, dir);
        for (const char *field : {"NCHTO", "OCN", "DOST"}) {
            SCOPED_TRACE(field);
            const auto listed = data::ListedColumn::read(query, field);
            const int column = field[0] == 'N' ? 0 : field[0] == 'O' ? 1 : 2;
            ASSERT_EQ(listed->size(), qsizetype(query.recordCount()));
            for (std::size_t row = 0; row < query.recordCount(); ++row) {
                EXPECT_EQ(listed->text(qsizetype(row)).toStdString(),
                          data::fieldValueAsText(query.valueAt(row, column)).toStdString())
                    << "row " << row;
            }
        }
    }
}

TEST(ListedColumn, RefusesWhatTheRuleRefuses)
{
    TempDir dir;
    writeRawTable(dir, engine::Codepage::Cp866,
                  {record("a", "1.5", ""), record("b", "1,5", "")});
    engine::Query query;
    openAll(query, dir);
    EXPECT_EQ(errorOf([&] { data::ListedColumn::read(query, "OCN"); }),
              errorOf([&] { query.valueAt(1, 1); }));
    EXPECT_NE(errorOf([&] { data::ListedColumn::read(query, "NOSUCH"); }), "(no error)");
}

// Runs `body` as the process runs, then once more with this thread on one processor alone, where
// a listing is copied on its own thread.
void onEveryProcessorThenOne(const std::function<void()> &body)
{
    cpu_set_t every;
    ASSERT_EQ(sched_getaffinity(0, sizeof every, &every), 0);
    {
        SCOPED_TRACE("on every processor");
        body();
    }
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &every)) {
            CPU_SET(cpu, &one);
            break;
        }
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    {
        SCOPED_TRACE("on one processor");
        body();
    }
    sched_setaffinity(0, sizeof every, &every);
}

// A listing long enough to be copied in slices at once, past the first rows whose texts are
// made first and past the bound of texts remembered: every row as the rule gives it, all
// fields in one pass; and a value the rule refuses fails the listing with the error of the
// first such field in row order, whatever slice it lies in.
TEST(ListedColumn, ALongListingIsTheRulesRowByRowAndFailsAtItsFirstRefusedValue)
{
    const char *prices[] = {"12.50", "-0.05", "", "***", "+3", "0.00", "-0.00", ".5", "999999999.99"};
    auto records = [&](std::size_t count) {
        std::vector<std::string> made;
        for (std::size_t i = 0; i < count; ++i) {
            const int day = int(i % 6000);  // more dates than are remembered
            char date[9];
            std::snprintf(date, sizeof date, "%04d%02d%02d", 2000 + day / 300, 1 + day / 25 % 12, 1 + day % 25);
            made.push_back(record(i % 11 == 0 ? std::string("  lead\0") : "\x8a" + std::to_string(i),
                                  i % 13 == 0 ? prices[i / 13 % 9] : std::to_string(i % 5000) + ".25",
                                  i % 17 == 0 ? "" : date));
        }
        return made;
    };
    constexpr std::size_t kRows = 70'000;
    onEveryProcessorThenOne([&] {
        {
            TempDir dir;
            writeRawTable(dir, engine::Codepage::Cp866, records(kRows));
            engine::Query query;
            openAll(query, dir);
            const auto listed = data::ListedColumn::readAll(query, {"DOST", "NCHTO", "OCN"});
            const std::size_t columns[] = {2, 0, 1};
            for (std::size_t f = 0; f < 3; ++f) {
                ASSERT_EQ(listed[f]->size(), qsizetype(kRows));
                std::size_t wrong = 0;
                for (std::size_t row = 0; row < kRows; ++row)
                    wrong += listed[f]->text(qsizetype(row)) !=
                             data::fieldValueAsText(query.valueAt(row, columns[f]));
                EXPECT_EQ(wrong, 0u) << "field " << columns[f];
            }
        }
        std::vector<std::string> refused = records(kRows);
        refused[45'000] = record("a", "1,5", "20261399");  // both refused in one row
        refused[60'000] = record("b", "2,5", "");
        refused[69'999] = record("c", "", "2026");
        for (const bool earlierDate : {false, true}) {
            SCOPED_TRACE(earlierDate ? "a date refused earlier" : "both refused in one row");
            if (earlierDate)
                refused[40'000] = record("d", "7.5", "2026");
            TempDir dir;
            writeRawTable(dir, engine::Codepage::Cp866, refused);
            engine::Query query;
            openAll(query, dir);
            const std::string price = errorOf([&] { query.valueAt(45'000, 1); });
            const std::string date = errorOf([&] { query.valueAt(earlierDate ? 40'000 : 45'000, 2); });
            ASSERT_NE(price, "(no error)");
            ASSERT_NE(date, "(no error)");
            ASSERT_NE(price, date);
            EXPECT_EQ(errorOf([&] { data::ListedColumn::readAll(query, {"NCHTO", "OCN", "DOST"}); }),
                      earlierDate ? date : price);
            EXPECT_EQ(errorOf([&] { data::ListedColumn::readAll(query, {"DOST", "OCN"}); }), date);
            EXPECT_EQ(errorOf([&] { data::ListedColumn::read(query, "OCN"); }), price);
        }
    });
}

// Rows longer than one byte counts, first met late in the listing among rows that fit it:
// a CP932 table's full designations (two bytes a letter there, three in UTF-8), and a field
// of 255 bytes whose full rows are as long as one byte goes. Every row whole, whether the
// listing is copied in slices or in one pass.
TEST(ListedColumn, RowsLongerThanOneByteCountsAreWhole)
{
    const auto cp932 = engine::Codepage::byConverterName("CP932");
    ASSERT_TRUE(cp932);
    struct Case {
        engine::Codepage codepage;
        std::size_t width;
        std::string letter;      // in the table's bytes
        std::size_t keptBytes;   // of a letter as the listing keeps it
        std::size_t longest;     // letters
    };
    const Case cases[] = {{*cp932, 254, "\x83\x41", 3, 127},  // katakana A
                          {engine::Codepage::Cp866, 255, "\x86", 1, 255}};  // Ж
    for (const Case &c : cases) {
        SCOPED_TRACE(engine::codepageName(c.codepage));
        for (const std::size_t rows : {2'000, 70'000}) {
            SCOPED_TRACE(rows);
            // Short rows, rows just short of 255 bytes, and the long ones from three quarters on.
            auto letters = [&](std::size_t i) -> std::size_t {
                if (i >= rows * 3 / 4 && i % 101 == 0)
                    return c.longest - i % 3;
                if (i % 64 == 63)
                    return 254 / c.keptBytes;
                return i % 5;
            };
            std::vector<std::string> records;
            for (std::size_t i = 0; i < rows; ++i) {
                std::string field;
                for (std::size_t n = letters(i); n > 0; --n)
                    field += c.letter;
                field.resize(c.width, ' ');
                records.push_back(" " + field);
            }
            TempDir dir;
            if (c.width <= 254) {
                writeRawTable(dir, c.codepage, records,
                              "NCHTO CHARACTER(" + std::to_string(c.width) + ")");
            } else {  // wider than a table made here can be
                std::string bytes = rawdbf::header({{"NCHTO", 'C', int(c.width)}},
                                                   std::uint32_t(rows), 0x65);
                for (const std::string &record : records)
                    bytes += record;
                rawdbf::write(dir.file("T.DBF"), bytes + '\x1A');
            }
            onEveryProcessorThenOne([&] {
                engine::Query query;
                openAll(query, dir);
                const auto listed = data::ListedColumn::read(query, "NCHTO");
                ASSERT_EQ(listed->size(), qsizetype(rows));
                std::size_t wrong = 0, longRows = 0;
                for (std::size_t row = 0; row < rows; ++row) {
                    const QString text = listed->text(qsizetype(row));
                    wrong += text != data::fieldValueAsText(query.valueAt(row, 0)) ||
                             std::size_t(text.size()) != letters(row);
                    longRows += listed->kept(qsizetype(row)).size() > 255;
                }
                EXPECT_EQ(wrong, 0u);
                EXPECT_EQ(longRows > 0, c.keptBytes > 1);
            });
        }
    }
}

// Rows made of digits and signs alone are kept packed, two characters a byte: prices of odd and
// even lengths, negative ones, dates, empty dates, a character field of digits and dashes. A
// column that meets another character after many packed rows is kept plain from the first row.
// Every text is the rule's, whether the listing is copied in slices or in one pass.
TEST(ListedColumn, RowsOfDigitsAndSignsAreKeptPackedUntilAnotherCharacterComes)
{
    const char *prices[] = {"5", "12.5", "-0.05", "123456789.99", "-7", "0.25", "40", "-31.5"};
    constexpr std::size_t kRows = 70'000, kLetterRow = 50'000;
    auto padded = [](const std::string &text, std::size_t width, bool right) {
        const std::string blanks(width - text.size(), ' ');
        return right ? blanks + text : text + blanks;
    };
    std::vector<std::string> records;
    for (std::size_t i = 0; i < kRows; ++i) {
        const std::string digits = std::to_string(i % 997) + (i % 3 == 0 ? "-7" : "");
        records.push_back(" " + padded(digits, 12, false) +
                          padded(i == kLetterRow ? "12a" : digits, 12, false) +
                          padded(i % 9 == 8 ? std::to_string(i) + ".5" : prices[i % 8], 12, true) +
                          (i % 5 == 0 ? std::string(8, ' ') : "202601" + std::to_string(10 + i % 19)));
    }
    TempDir dir;
    writeRawTable(dir, engine::Codepage::Utf8, records,
                  "KOD CHARACTER(12), NCHTO CHARACTER(12), OCN DECIMAL(12,2), DOST DATE");
    onEveryProcessorThenOne([&] {
        engine::Query query;
        openAll(query, dir);
        const auto listed = data::ListedColumn::readAll(query, {"KOD", "NCHTO", "OCN", "DOST"});
        const bool packed[] = {true, false, true, true};
        for (std::size_t f = 0; f < 4; ++f) {
            SCOPED_TRACE(f);
            ASSERT_EQ(listed[f]->size(), qsizetype(kRows));
            EXPECT_EQ(listed[f]->packed(), packed[f]);
            std::size_t wrong = 0;
            for (std::size_t row = 0; row < kRows; ++row)
                wrong += listed[f]->text(qsizetype(row)) !=
                         data::fieldValueAsText(query.valueAt(row, f));
            EXPECT_EQ(wrong, 0u);
        }
        EXPECT_EQ(listed[1]->text(qsizetype(kLetterRow)).toStdString(), "12a");
    });
}

// The listed rows are a copy: another program cutting or rewriting the file afterwards changes
// none of them; one that cuts the file while it is being listed makes the listing fail.
TEST(ListedColumn, KeepsItsRowsWhateverTheFileBecomesAndRefusesAFileChangedUnderIt)
{
    TempDir dir;
    std::vector<std::string> records;
    for (int i = 0; i < 2000; ++i)
        records.push_back(record("item " + std::to_string(i), std::to_string(i) + ".25", ""));
    writeRawTable(dir, engine::Codepage::Cp866, records);
    const std::string path = dir.file("T.DBF");
    const auto size = std::filesystem::file_size(path);
    {
        engine::Query query;
        openAll(query, dir);
        const auto designations = data::ListedColumn::read(query, "NCHTO");
        const auto prices = data::ListedColumn::read(query, "OCN");
        query.close();
        std::filesystem::resize_file(path, size / 3);
        std::filesystem::resize_file(path, size);  // the records now read as zero bytes
        for (int i : {0, 999, 1999}) {
            EXPECT_EQ(designations->text(i).toStdString(), "item " + std::to_string(i));
            EXPECT_EQ(prices->text(i).toStdString(), std::to_string(i) + ",25");
        }
    }
    std::filesystem::remove(path);
    writeRawTable(dir, engine::Codepage::Cp866, records);
    engine::Query query;
    openAll(query, dir);
    std::filesystem::resize_file(path, size / 2);
    const std::string error = errorOf([&] { data::ListedColumn::read(query, "NCHTO"); });
    EXPECT_NE(error.find("изменила другая программа"), std::string::npos) << error;
    EXPECT_NE(error.find("T.DBF"), std::string::npos) << error;
}

// In a child process: 0 when a listing of T.DBF under an address-space limit a little above
// what the process holds fails with the message, and a small one works after it.
int listUnderAnAddressSpaceLimit(const TempDir &dir)
{
#ifdef __GLIBC__
    // Large blocks from the system each time, not from room the heap kept of the table's
    // making, so that the limit below is what the listing finds.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
    engine::Query small;
    small.setBaseDirectory(dir.path());
    small.addSql("Select * from 'T.DBF' where NCHTO = 'none'");
    small.open();
    data::ListedColumn::read(small, "NCHTO");  // what every listing makes once is made
    engine::Query query;
    openAll(query, dir);
    long pages = 0, resident = 0;
    std::FILE *statm = std::fopen("/proc/self/statm", "r");
    const bool read = statm && std::fscanf(statm, "%ld %ld", &pages, &resident) == 2;
    if (statm)
        std::fclose(statm);
    if (!read)
        return 3;
    // Room for two more megabytes, not for the 4.8 MB of designations.
    const rlim_t limit = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (2 << 20);
    const rlimit space{limit, limit};
    if (setrlimit(RLIMIT_AS, &space) != 0)
        return 3;
    const std::string error = errorOf([&] { data::ListedColumn::read(query, "NCHTO"); });
    const bool named = error.find("Недостаточно памяти") != std::string::npos &&
                       error.find("400002 записи таблицы") != std::string::npos;
    // The program goes on: a small listing still works under the same limit.
    const bool goesOn = data::ListedColumn::read(small, "NCHTO")->size() == 0;
    return named && goesOn ? 0 : 1;
}

// A listing too large for the memory left is refused with a message; the process goes on.
TEST(ListedColumn, TooLittleMemoryIsAMessage)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves more address space than any limit leaves";
#endif
    TempDir dir;
    // A count whose noun takes the form of 2 to 4, as the message's count says it.
    std::vector<std::string> records(400002, record("abcdefghijkl", "123456.78", ""));
    writeRawTable(dir, engine::Codepage::Cp866, records);
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int code = 1;
        try {
            code = listUnderAnAddressSpaceLimit(dir);
        } catch (const std::exception &error) {
            std::fprintf(stderr, "escaped: %s\n", error.what());
        }
        _exit(code);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child died of signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

namespace {

// The bytes of T.DBF, changed by `change`, written back in place, as a program that does not
// lock the file writes.
void rewriteInPlace(const std::string &path, const std::function<void(std::string &)> &change)
{
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    change(bytes);
    std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

// Another program writing without the lock while a listing reads: an append alone leaves the
// rows read as they are, without a word (they are the records that were there); any other
// write stops the listing with the message.
TEST(ListedColumn, AnAppendAloneDuringTheReadKeepsTheRowsAnyOtherWriteStopsIt)
{
    constexpr std::size_t kHeader = 32 + 3 * 32 + 1, kLength = 1 + 12 + 12 + 8;
    auto setCount = [](std::string &bytes, std::uint32_t count) {
        for (int i = 0; i < 4; ++i)
            bytes[4 + std::size_t(i)] = char(count >> (8 * i));
    };
    struct Case {
        const char *what;
        std::function<void(std::string &)> change;
        bool kept;
    };
    const Case cases[] = {
        {"append", [&](std::string &bytes) {
             bytes.pop_back();  // the end mark
             bytes += record("item new", "7.00", "") + record("item newer", "8.00", "") + '\x1A';
             setCount(bytes, 102);
         }, true},
        {"rewrite of a listed field", [&](std::string &bytes) {
             bytes.replace(kHeader + 50 * kLength + 1, 4, "ITEM");
         }, false},
        {"append and a rewrite", [&](std::string &bytes) {
             bytes.replace(kHeader + 99 * kLength + 1, 4, "ITEM");
             bytes.pop_back();
             bytes += record("item new", "7.00", "") + '\x1A';
             setCount(bytes, 101);
         }, false},
        {"append and a record deleted", [&](std::string &bytes) {
             bytes[kHeader + 3 * kLength] = '*';
             bytes.pop_back();
             bytes += record("item new", "7.00", "") + '\x1A';
             setCount(bytes, 101);
         }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::vector<std::string> records;
        for (int i = 0; i < 100; ++i)
            records.push_back(record("item " + std::to_string(i), std::to_string(i) + ".50", ""));
        writeRawTable(dir, engine::Codepage::Cp866, records);
        // Past the clock tick of the table's own write, so that the next one shows in its times.
        usleep(30000);
        engine::Query query;
        openAll(query, dir);
        std::shared_ptr<const data::ListedColumn> designations, prices;
        const std::string error = errorOf([&] {
            data::ListingRead reading(query);
            const auto listed = reading.columns({"NCHTO", "OCN"});
            designations = listed[0];
            prices = listed[1];
            usleep(30000);  // the other program writes in a later tick
            rewriteInPlace(dir.file("T.DBF"), c.change);
            reading.finish();
        });
        if (!c.kept) {
            EXPECT_NE(error.find("изменила другая программа"), std::string::npos) << error;
            continue;
        }
        EXPECT_EQ(error, "(no error)");
        ASSERT_EQ(designations->size(), 100);
        EXPECT_EQ(designations->text(99).toStdString(), "item 99");
        EXPECT_EQ(prices->text(50).toStdString(), "50,5");
        // A listing that read the result itself too cannot tell: it stops.
        engine::Query again;
        openAll(again, dir);
        const std::string live = errorOf([&] {
            data::ListingRead reading(again);
            reading.columns({"NCHTO"});
            usleep(30000);
            rewriteInPlace(dir.file("T.DBF"), [&](std::string &bytes) {
                bytes.pop_back();
                bytes += record("item last", "9.00", "") + '\x1A';
                setCount(bytes, 103);
            });
            reading.finish(data::ListingRead::Reads::AlsoLive);
        });
        EXPECT_NE(live.find("изменила другая программа"), std::string::npos) << live;
    }
}

}  // namespace
