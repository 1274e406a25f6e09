// table_writer COMMAND ARGS...: another program writing a receipts table through the engine,
// for the tests of two programs sharing one file. Exit status 0 when done, 3 on an error
// (its message on stderr), 4 when what it was to change is not there.
//
//   append PATH [NCHTO NKOL ...]             appends one receipt per pair
//   append-many PATH PREFIX COUNT            appends PREFIX0 .. PREFIX<COUNT-1>, NKOL = i
//   append-forever PATH                      appends "Запись i" with NKOL = i, writing i (an
//                                            int, as stored in memory) to stdout after each
//   rename PATH FROM TO                      after 30 ms, renames the first receipt FROM
//   save-keys PATH COUNT NKOL                on end of stdin, saves "Изделие i" once per key
//                                            (locate, then edit or insert), pausing before each post
//   create DIR FIELDS                        CREATE TABLE "OSGP.DBF"(FIELDS): 0 made, 1 there already
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <unistd.h>

#include "engine/error.h"
#include "engine/query.h"
#include "engine/table.h"

namespace {

void appendReceipt(engine::Table &table, const std::string &nchto, double nkol)
{
    table.insert();
    table.setField("NCHTO", nchto);
    table.setField("NKOL", nkol);
    table.post();
}

int run(int argc, char **argv)
{
    const std::string command = argc > 2 ? argv[1] : "";
    if (command == "create" && argc == 4) {
        engine::Query query;
        query.setBaseDirectory(argv[2]);
        query.addSql(std::string("CREATE TABLE \"OSGP.DBF\"(") + argv[3] + ")");
        try {
            query.execSql();
        } catch (const engine::Error &e) {
            return std::string(e.what()).find("Таблица уже существует") == 0 ? 1 : 2;
        }
        return 0;
    }
    engine::Table table;
    if (argc > 2) {
        table.setTableName(argv[2]);
        table.open();
    }
    if (command == "append" && argc % 2 == 1) {
        for (int i = 3; i + 1 < argc; i += 2)
            appendReceipt(table, argv[i], std::strtod(argv[i + 1], nullptr));
    } else if (command == "append-many" && argc == 5) {
        for (int i = 0; i < std::atoi(argv[4]); ++i)
            appendReceipt(table, argv[3] + std::to_string(i), double(i));
    } else if (command == "append-forever" && argc == 3) {
        for (int i = 0;; ++i) {
            appendReceipt(table, "Запись " + std::to_string(i), double(i));
            if (write(1, &i, sizeof i) != sizeof i)
                return 4;
        }
    } else if (command == "rename" && argc == 5) {
        usleep(30000);  // past the clock tick of the test's own write, as another user's save would be
        if (!table.locate("NCHTO", argv[3], engine::LocateMode::WholeValue))
            return 4;
        table.edit();
        table.setField("NCHTO", std::string(argv[4]));
        table.post();
    } else if (command == "save-keys" && argc == 5) {
        char ignored;
        if (read(0, &ignored, 1) != 0)  // every writer sets off when the test closes it
            return 4;
        for (int i = 0; i < std::atoi(argv[3]); ++i) {
            const std::string key = "Изделие " + std::to_string(i);
            if (table.locate("NCHTO", key, engine::LocateMode::WholeValue)) {
                table.edit();
            } else {
                table.insert();
                table.setField("NCHTO", key);
            }
            table.setField("NKOL", std::strtod(argv[4], nullptr));
            usleep(200);  // a user's pause between the search and the save
            table.post();
        }
    } else {
        std::fprintf(stderr, "table_writer: unknown command or arguments\n");
        return 2;
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    try {
        return run(argc, argv);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 3;
    }
}
