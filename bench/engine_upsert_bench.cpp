// Whole-process engine workloads for bench/run, timed from outside (hyperfine), so they compare
// with other programs doing the same work:
//
//   engine_upsert_bench keys DIR COUNT OUT
//       writes OUT (one designation a line, UTF-8) and OUT.sql (the same upserts for SQLite's
//       CLI, one transaction): half the designations have a card in DIR/OSGP.DBF, half are
//       catalogue products without one. Not timed.
//   engine_upsert_bench upsert DIR KEYS
//       for each designation of KEYS: locate its card in DIR/OSGP.DBF by the whole designation,
//       edit it or insert a new one, set the card's fields and post it, as the main window's
//       save does (in one batch). Prints the number of cards edited and inserted.
//   engine_upsert_bench select-memory DIR
//       opens "Select * from 'KACZCH.DBF'" and reads every record's designation; prints the
//       file's size, the growth of the process's resident memory, and their ratio.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/error.h"
#include "engine/query.h"
#include "engine/table.h"

namespace {

std::string textOf(const engine::Value &value)
{
    const auto *text = std::get_if<std::string>(&value);
    return text ? *text : std::string();
}

// The first `width` characters of a UTF-8 text (a designation cut to the cards' NCHTO).
std::string cutToWidth(const std::string &text, std::size_t width)
{
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && characters++ == width)
            return text.substr(0, i);
    }
    return text;
}

std::size_t residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * std::size_t(sysconf(_SC_PAGESIZE));
}

std::string sqlText(const std::string &text)
{
    std::string quoted = "'";
    for (char c : text) {
        quoted += c;
        if (c == '\'')
            quoted += '\'';
    }
    return quoted + "'";
}

int writeKeys(const std::string &directory, std::size_t count, const std::string &out)
{
    engine::Query query;
    query.setBaseDirectory(directory);
    query.addSql("Select NCHTO from 'OSGP.DBF'");
    query.open();
    std::vector<std::string> carded;
    for (query.first(); !query.eof() && carded.size() < count / 2; query.next())
        carded.push_back(textOf(query.field("NCHTO")));
    // The catalogue's products are carded from its start; its end has products without cards.
    query.close();
    query.clearSql();
    query.addSql("Select NCHTO from 'KACZCH.DBF'");
    query.open();
    const std::size_t products = query.recordCount();
    std::vector<std::string> fresh;
    std::size_t r = 0;
    for (query.first(); !query.eof(); query.next(), ++r) {
        if (r + (count - count / 2) >= products)
            fresh.push_back(cutToWidth(textOf(query.field("NCHTO")), 50));
    }
    std::ofstream keys(out, std::ios::trunc);
    std::ofstream sql(out + ".sql", std::ios::trunc);
    sql << "BEGIN;\n";
    std::size_t n = 0;
    for (std::size_t i = 0; i < std::max(carded.size(), fresh.size()); ++i) {
        for (const std::vector<std::string> *list : {&carded, &fresh}) {
            if (i >= list->size())
                continue;
            const std::string &name = (*list)[i];
            keys << name << '\n';
            char card[8];
            std::snprintf(card, sizeof card, "%04zu", n % 10000);
            sql << "INSERT INTO cards(NKART, DOST, NCHTO, NKL, NSKL, OST) VALUES('" << card
                << "', '2026-12-01', " << sqlText(name) << ", '3', '72', " << (n % 500 + 1)
                << ") ON CONFLICT(NCHTO) DO UPDATE SET NKART = excluded.NKART, DOST = "
                   "excluded.DOST, NKL = excluded.NKL, NSKL = excluded.NSKL, OST = excluded.OST;\n";
            ++n;
        }
    }
    sql << "COMMIT;\n";
    std::printf("%zu keys: %zu carded, %zu without a card\n", n, carded.size(), fresh.size());
    return 0;
}

int upsert(const std::string &directory, const std::string &keysPath)
{
    std::ifstream keys(keysPath);
    engine::Table table;
    table.setTableName(directory + "/OSGP.DBF");
    table.open();
    // As the main window's save: the records go to the file under one lock and one header
    // write per batch.
    engine::Table::Batch batch{table};
    std::size_t edited = 0, inserted = 0, n = 0;
    for (std::string name; std::getline(keys, name); ++n) {
        if (table.locate("NCHTO", name, engine::LocateMode::WholeValue)) {
            table.edit();
            ++edited;
        } else {
            table.insert();
            ++inserted;
        }
        char card[8];
        std::snprintf(card, sizeof card, "%04zu", n % 10000);
        table.setField("NKART", std::string(card));
        table.setField("DOST", engine::Date{2026, 12, 1});
        table.setField("NCHTO", name);
        table.setField("NKL", std::string("3"));
        table.setField("NSKL", std::string("72"));
        table.setField("OST", double(n % 500 + 1));
        table.post();
    }
    batch.flush();
    table.close();
    std::printf("edited %zu, inserted %zu\n", edited, inserted);
    return 0;
}

int selectMemory(const std::string &directory)
{
    const std::size_t fileBytes = std::filesystem::file_size(directory + "/KACZCH.DBF");
    const std::size_t before = residentBytes();
    engine::Query query;
    query.setBaseDirectory(directory);
    query.addSql("Select * from 'KACZCH.DBF'");
    query.open();
    std::size_t letters = 0;
    for (query.first(); !query.eof(); query.next())
        letters += textOf(query.field("NCHTO")).size();
    const std::size_t grown = residentBytes() - before;
    std::printf("records %zu file_bytes %zu resident_growth_bytes %zu ratio %.3f (letters %zu)\n",
                query.recordCount(), fileBytes, grown, double(grown) / double(fileBytes), letters);
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    try {
        if (argc == 5 && std::strcmp(argv[1], "keys") == 0)
            return writeKeys(argv[2], std::strtoull(argv[3], nullptr, 10), argv[4]);
        if (argc == 4 && std::strcmp(argv[1], "upsert") == 0)
            return upsert(argv[2], argv[3]);
        if (argc == 3 && std::strcmp(argv[1], "select-memory") == 0)
            return selectMemory(argv[2]);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    std::fputs("usage: engine_upsert_bench keys DIR COUNT OUT | upsert DIR KEYS | "
               "select-memory DIR\n", stderr);
    return 2;
}
