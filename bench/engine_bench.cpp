// Timings of the engine's hot paths on generated tables: a full select of a large catalogue,
// a LIKE search, equality lookups, and locate-and-post upserts into the balance cards.
//   engine_bench [benchmark options]
//   engine_bench --make-catalogue DIR COUNT   writes DIR/KACZCH.DBF (CP866) and exits
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "engine/codepage.h"
#include "engine/dbf_header.h"
#include "engine/field_codec.h"
#include "engine/query.h"
#include "engine/table.h"

namespace {

// designation() picks a name by n % 8, so the number of names and that divisor must agree.
const char *kNames[] = {"БОЛТ", "ГАЙКА", "ШАЙБА", "ВИНТ", "КРОНШТЕЙН", "ПЛАНКА", "КОРПУС", "ёмкость"};

// The text depends on n alone, so a benchmark can rebuild any key without reading the table, and
// the running number keeps keys distinct. For n = 9 it is "Черт 100009 - ГАЙКА М9 исп.2".
std::string designation(std::size_t n)
{
    return "Черт " + std::to_string(100000 + n) + " - " + kNames[n % 8] + " М" +
           std::to_string(n % 50) + " исп." + std::to_string(n % 7);
}

// A catalogue of count products written straight into the file (the engine's own field
// encoding, without a post per record).
void makeCatalogue(const std::string &directory, std::size_t count)
{
    using engine::FieldInfo;
    using engine::FieldType;
    // The order and widths here are repeated by hand in the record length and in values[] below; a
    // changed field must be changed in all three.
    const std::vector<FieldInfo> fields = {
        {"NCHTO", FieldType::Character, 'C', 60, 0}, {"OCN", FieldType::Numeric, 'N', 12, 2},
        {"CHTO", FieldType::Character, 'C', 18, 0},  {"VES", FieldType::Numeric, 'N', 10, 3},
        {"EI", FieldType::Character, 'C', 2, 0},     {"CI", FieldType::Character, 'C', 2, 0},
        {"KZK", FieldType::Character, 'C', 6, 0}};
    std::string header = engine::buildHeader(fields, engine::Codepage::Cp866);
    // DBF keeps the record count in bytes 4 to 7, low byte first: 1000000 is 0x0F4240, stored as
    // 40 42 0F 00.
    for (int i = 0; i < 4; ++i)
        header[4 + i] = char((count >> (8 * i)) & 0xFF);
    std::ofstream out(directory + "/KACZCH.DBF", std::ios::binary | std::ios::trunc);
    out.write(header.data(), std::streamsize(header.size()));
    std::string record;
    for (std::size_t n = 0; n < count; ++n) {
        // The extra 1 is the deletion flag, where a blank means a live record; the whole comes to
        // 111 bytes. Assigning anew also blanks what the previous record left.
        record.assign(1 + 60 + 12 + 18 + 10 + 2 + 2 + 6, ' ');
        // Quarters and eighths are exact in binary and fit the 2 and 3 decimals: n = 5 gives 1.25
        // and 0.625. The remainders keep the codes within their widths, as n % 90 + 10 is always
        // two digits.
        const engine::Value values[] = {designation(n), double(n % 100000) / 4.0,
                                        "КОД" + std::to_string(n), double(n % 1000) / 8.0,
                                        std::string("01"), std::to_string(n % 90 + 10),
                                        "З" + std::to_string(n % 100000)};
        // Starts past the deletion flag, then moves by each field's width, since DBF fields have
        // no separators.
        std::size_t offset = 1;
        for (std::size_t f = 0; f < fields.size(); ++f) {
            engine::encodeField(values[f], fields[f], engine::Codepage::Cp866, record.data() + offset);
            offset += std::size_t(fields[f].width);
        }
        out.write(record.data(), std::streamsize(record.size()));
    }
    // The DBF end-of-file mark, written once after the last record.
    out.put('\x1A');
}

// Owns one temporary directory for the whole run: a million products in big, a hundred thousand in
// small. The destructor removes it with everything the benchmarks put there.
struct Tables {
    std::string directory;
    Tables()
    {
        // mkdtemp() writes the chosen name over the X's, so this must be a writable array, not a
        // pointer to a literal.
        char pattern[] = "/tmp/engine-bench-XXXXXX";
        directory = mkdtemp(pattern);
        std::filesystem::create_directory(directory + "/big");
        std::filesystem::create_directory(directory + "/small");
        makeCatalogue(directory + "/big", 1000000);
        makeCatalogue(directory + "/small", 100000);
    }
    ~Tables() { std::filesystem::remove_all(directory); }
};

Tables &tables()
{
    // Built by the first benchmark that asks, so the catalogues are generated once. Callers first
    // ask before their timing loop, which keeps the generation out of the results.
    static Tables t;
    return t;
}

void selectAll(benchmark::State &state)
{
    engine::Query query;
    query.setBaseDirectory(tables().directory + "/big");
    query.addSql("Select NCHTO, OCN from 'KACZCH.DBF'");
    // Reads two fields of every row, so the time covers fetching the values as well as open().
    // DoNotOptimize keeps the compiler from dropping reads whose results go unused.
    for (auto _ : state) {
        query.open();
        std::size_t bytes = 0;
        for (std::size_t r = 0; r < query.recordCount(); ++r) {
            bytes += std::get<std::string>(query.valueAt(r, 0)).size();
            benchmark::DoNotOptimize(query.valueAt(r, 1));
        }
        benchmark::DoNotOptimize(bytes);
        query.close();
    }
}
BENCHMARK(selectAll)->Unit(benchmark::kMillisecond);

void likeSearch(benchmark::State &state)
{
    engine::Query query;
    query.setBaseDirectory(tables().directory + "/big");
    query.addSql("SELECT * FROM 'KACZCH.DBF' WHERE NCHTO LIKE :PATTERN");
    // The leading % lets the text stand anywhere in the designation, so the match is not tied to
    // its start.
    query.setParam("PATTERN", std::string("%КРОНШТЕЙН М17%"));
    for (auto _ : state) {
        query.open();
        benchmark::DoNotOptimize(query.recordCount());
        query.close();
    }
}
BENCHMARK(likeSearch)->Unit(benchmark::kMillisecond);

void equalityLookups(benchmark::State &state)
{
    engine::Query query;
    query.setBaseDirectory(tables().directory + "/small");
    query.addSql("SELECT * FROM 'KACZCH.DBF' WHERE NCHTO = :NCHTO");
    for (auto _ : state) {
        // One iteration is 10,000 lookups, and the reported time is for all of them. The largest
        // index is 9999 * 7 = 69993, so each key is different and present in the small catalogue.
        for (std::size_t i = 0; i < 10000; ++i) {
            query.setParam("NCHTO", designation(i * 7 % 100000));
            query.open();
            benchmark::DoNotOptimize(query.field("OCN"));
            query.close();
        }
    }
}
BENCHMARK(equalityLookups)->Unit(benchmark::kMillisecond);

// 10,000 saves of a card by designation into a table of 100,000 cards: found ones edited,
// new ones appended.
void upserts(benchmark::State &state)
{
    const std::string directory = tables().directory + "/cards";
    for (auto _ : state) {
        // Each pass starts from the same 100,000 cards. Without the rebuild, cards inserted by one
        // pass would be found and edited by the next.
        state.PauseTiming();
        std::filesystem::remove_all(directory);
        std::filesystem::create_directory(directory);
        {
            engine::Query create;
            create.setBaseDirectory(directory);
            create.addSql("CREATE TABLE \"OSGP.DBF\"(NKART CHARACTER(4), DOST DATE, CHTO CHARACTER(18), "
                          "NCHTO CHARACTER(50), OCN DECIMAL(12,2), VES DECIMAL(10,3), NKL CHARACTER(1), "
                          "NSKL CHARACTER(2), EI CHARACTER(2), CI CHARACTER(2), OST DECIMAL(5), KZK CHARACTER(6) )");
            create.execSql();
            // Declared inside the braces so that it is destroyed before the timer resumes and the
            // table is opened again below.
            engine::Table fill;
            fill.setTableName(directory + "/OSGP.DBF");
            fill.open();
            for (std::size_t n = 0; n < 100000; ++n) {
                fill.insert();
                // Only even numbers get a card, which decides below which saves edit and which
                // insert.
                fill.setField("NCHTO", designation(n * 2));
                fill.setField("OST", 1.0);
                fill.post();
            }
        }
        state.ResumeTiming();
        engine::Query catalogue;
        catalogue.setBaseDirectory(tables().directory + "/small");
        catalogue.addSql("SELECT * FROM 'KACZCH.DBF' WHERE NCHTO = :NCHTO");
        engine::Table table;
        table.setTableName(directory + "/OSGP.DBF");
        table.open();
        for (std::size_t i = 0; i < 10000; ++i) {
            // 13 and 100000 share no factor, so the 10,000 keys are distinct, and the remainder
            // keeps the parity of i. Even i finds a card and odd i does not: i = 2 gives 26, an
            // edit; i = 1 gives 13, an insert. Each pass is thus half edits, half inserts.
            const std::string name = designation(i * 13 % 100000);
            catalogue.setParam("NCHTO", name);
            catalogue.open();
            if (table.locate("NCHTO", name, engine::LocateMode::WholeValue))
                table.edit();
            else
                table.insert();
            table.setField("NCHTO", name);
            // Reads the product opened above, so the catalogue may be closed only after this. The
            // key is below 100000, so the product is always there.
            table.setField("OCN", catalogue.field("OCN"));
            table.setField("OST", double(i % 1000));
            table.post();
            catalogue.close();
        }
        table.close();
    }
}
// The count is fixed because every pass also refills 100,000 cards outside the timer, a cost the
// library would not see when choosing a count itself.
BENCHMARK(upserts)->Unit(benchmark::kMillisecond)->Iterations(3);

void locatePrefix(benchmark::State &state)
{
    engine::Table table;
    table.setTableName(tables().directory + "/small/KACZCH.DBF");
    table.open();
    std::size_t i = 0;
    // % binds before +, so the keys cycle through 99000 to 99999, the last thousand records of the
    // small catalogue. The table stays open, and the time includes building the key.
    for (auto _ : state)
        benchmark::DoNotOptimize(table.locate("NCHTO", designation(99000 + i++ % 1000), engine::LocateMode::Prefix));
}
BENCHMARK(locatePrefix)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv)
{
    // Handled before the benchmark library sees the arguments, and without calling tables(), so no
    // temporary catalogues are generated. DIR must already exist; a COUNT that is not a number
    // reads as 0 and gives a table without records.
    if (argc == 4 && std::string(argv[1]) == "--make-catalogue") {
        makeCatalogue(argv[2], std::strtoul(argv[3], nullptr, 10));
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
