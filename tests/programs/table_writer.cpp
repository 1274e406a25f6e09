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
//   reverse PATH                             under the table's lock, writes its records back in
//                                            the reverse order, in place
//   disturb PATH SEED                        until end of stdin: again and again, after a pause
//                                            of up to 2 ms, holds the table's lock and changes
//                                            it as another program may (see Disturbance);
//                                            then prints how often it did each
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <poll.h>
#include <random>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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

[[noreturn]] void fail(const std::string &what)
{
    std::fprintf(stderr, "table_writer: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(3);
}

void writeAll(int fd, const std::string &bytes, off_t offset)
{
    if (pwrite(fd, bytes.data(), bytes.size(), offset) != ssize_t(bytes.size()))
        fail("write");
}

// What another program may do to a table while holding its lock, none of which changes which
// records it holds (the appended ones aside): its live records written back in another order
// in place, or after cutting the file to its header, or into a new file put at the path by a
// rename; or a few records of other products ("FOREIGN-n" in the first field of 50
// characters, "NCHTO") appended.
enum Disturbance { Reorder, TruncateAndRewrite, ReplaceByRename, AppendForeign, kDisturbances };

struct RawTable {
    std::string header;                // up to and with the field list's end
    std::vector<std::string> records;  // as counted by the header
    std::size_t nameOffset = 0, nameWidth = 0;
};

RawTable readRaw(int fd)
{
    struct stat st{};
    if (fstat(fd, &st) != 0)
        fail("stat");
    std::string bytes(std::size_t(st.st_size), '\0');
    if (pread(fd, bytes.data(), bytes.size(), 0) != ssize_t(bytes.size()))
        fail("read");
    auto le = [&](std::size_t at, int n) {
        std::size_t v = 0;
        for (int i = n - 1; i >= 0; --i)
            v = v << 8 | std::uint8_t(bytes[at + std::size_t(i)]);
        return v;
    };
    RawTable t;
    const std::size_t count = le(4, 4), headerLength = le(8, 2), recordLength = le(10, 2);
    t.header = bytes.substr(0, headerLength);
    for (std::size_t i = 0; i < count && headerLength + (i + 1) * recordLength <= bytes.size(); ++i)
        t.records.push_back(bytes.substr(headerLength + i * recordLength, recordLength));
    std::size_t offset = 1;
    for (std::size_t d = 32; d + 32 <= headerLength && bytes[d] != '\x0D'; d += 32) {
        const std::size_t width = std::uint8_t(bytes[d + 16]);
        if (std::string(bytes.c_str() + d) == "NCHTO") {
            t.nameOffset = offset;
            t.nameWidth = width;
        }
        offset += width;
    }
    return t;
}

std::string rawFile(RawTable t)
{
    const std::size_t count = t.records.size();
    for (int i = 0; i < 4; ++i)
        t.header[4 + std::size_t(i)] = char((count >> (8 * i)) & 0xFF);
    std::string bytes = t.header;
    for (const std::string &r : t.records)
        bytes += r;
    return bytes + '\x1A';
}

int disturb(const std::string &path, unsigned seed)
{
    std::mt19937 random(seed);
    int done[kDisturbances] = {};
    int foreign = 0;
    pollfd input{0, POLLIN, 0};
    while (poll(&input, 1, int(random() % 3)) == 0) {
        const int fd = open(path.c_str(), O_RDWR);
        if (fd < 0)
            fail("open");
        if (flock(fd, LOCK_EX) != 0)
            fail("lock");
        struct stat atPath{}, opened{};
        if (stat(path.c_str(), &atPath) != 0 || fstat(fd, &opened) != 0)
            fail("stat");
        if (atPath.st_ino != opened.st_ino) {  // locked a file no longer at the path
            close(fd);
            continue;
        }
        RawTable t = readRaw(fd);
        const auto kind = Disturbance(random() % kDisturbances);
        if (kind == AppendForeign) {
            if (t.records.empty() || t.nameWidth == 0) {
                close(fd);
                continue;
            }
            for (int i = 0; i < 3; ++i) {
                std::string r = t.records[random() % t.records.size()];
                std::string name = "FOREIGN-" + std::to_string(foreign++);
                name.resize(t.nameWidth, ' ');
                r.replace(t.nameOffset, t.nameWidth, name);
                t.records.push_back(r);
            }
        } else {
            std::shuffle(t.records.begin(), t.records.end(), random);
        }
        const std::string bytes = rawFile(t);
        if (kind == ReplaceByRename) {
            const std::string temporary = path + ".disturbed";
            const int out = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out < 0)
                fail("create");
            writeAll(out, bytes, 0);
            close(out);
            if (rename(temporary.c_str(), path.c_str()) != 0)
                fail("rename");
        } else {
            if (kind == TruncateAndRewrite && ftruncate(fd, off_t(t.header.size())) != 0)
                fail("truncate");
            writeAll(fd, bytes, 0);
            if (ftruncate(fd, off_t(bytes.size())) != 0)
                fail("truncate");
        }
        ++done[kind];
        close(fd);  // the lock goes with it
    }
    std::printf("reorder %d truncate %d rename %d append %d\n", done[Reorder],
                done[TruncateAndRewrite], done[ReplaceByRename], done[AppendForeign]);
    return 0;
}

int reverse(const std::string &path)
{
    const int fd = open(path.c_str(), O_RDWR);
    if (fd < 0 || flock(fd, LOCK_EX) != 0)
        fail("open");
    usleep(30000);  // past the clock tick of the test's own write
    RawTable t = readRaw(fd);
    std::reverse(t.records.begin(), t.records.end());
    writeAll(fd, rawFile(t), 0);
    close(fd);
    return 0;
}

int run(int argc, char **argv)
{
    if (argc == 3 && std::string(argv[1]) == "reverse")
        return reverse(argv[2]);
    if (argc == 4 && std::string(argv[1]) == "disturb")
        return disturb(argv[2], unsigned(std::strtoul(argv[3], nullptr, 10)));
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
