// table_changer MODE PATH DELAY_US [unlocked]: another program changing a dBase table under a
// running listing, byte by byte and without the engine, for the tests that every listing is
// either right or stopped with a message. After DELAY_US microseconds it takes the table's
// exclusive lock (as every writer of the engine does; not with "unlocked") and
//
//   reorder   writes the records back in reverse order, one record at a time, in place
//   cut       cuts the file after half of its records and counts those in the header
//   append    appends copies of the first quarter of the records and counts them
//   replace   writes the records in reverse order into PATH.new and renames it over PATH
//
// Exit status 0 when done, 3 on a system error (its reason on stderr), 2 on bad arguments.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "table_changer: %s: %s\n", what, std::strerror(errno));
    std::exit(3);
}

void writeAll(int fd, const char *bytes, std::size_t length, off_t offset)
{
    while (length > 0) {
        const ssize_t n = pwrite(fd, bytes, length, offset);
        if (n <= 0)
            fail("write");
        bytes += n;
        length -= std::size_t(n);
        offset += n;
    }
}

std::uint32_t le32(const unsigned char *p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

void putLe32(std::uint32_t value, char *p)
{
    for (int i = 0; i < 4; ++i)
        p[i] = char((value >> (8 * i)) & 0xFF);
}

struct Table {
    std::string bytes;  // the whole file
    std::size_t count = 0, header = 0, length = 0;
    const char *record(std::size_t r) const { return bytes.data() + header + r * length; }
};

Table readTable(int fd)
{
    struct stat st{};
    if (fstat(fd, &st) != 0)
        fail("stat");
    Table table;
    table.bytes.resize(std::size_t(st.st_size));
    if (pread(fd, table.bytes.data(), table.bytes.size(), 0) != st.st_size)
        fail("read");
    const auto *head = reinterpret_cast<const unsigned char *>(table.bytes.data());
    table.count = le32(head + 4);
    table.header = std::size_t(head[8] | head[9] << 8);
    table.length = std::size_t(head[10] | head[11] << 8);
    return table;
}

// The records in reverse order, one write each, so that the rewrite takes its time.
void writeReversed(int fd, const Table &table)
{
    for (std::size_t r = 0; r < table.count; ++r)
        writeAll(fd, table.record(table.count - 1 - r), table.length,
                 off_t(table.header + r * table.length));
}

void writeCount(int fd, std::size_t count)
{
    char bytes[4];
    putLe32(std::uint32_t(count), bytes);
    writeAll(fd, bytes, 4, 4);
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 4 || argc > 5 || (argc == 5 && std::string(argv[4]) != "unlocked")) {
        std::fprintf(stderr, "usage: table_changer reorder|cut|append|replace PATH DELAY_US [unlocked]\n");
        return 2;
    }
    const std::string mode = argv[1], path = argv[2];
    const bool locked = argc == 4;
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        fail("open");
    usleep(useconds_t(std::atol(argv[3])));
    if (locked && flock(fd, LOCK_EX) != 0)
        fail("lock");
    const Table table = readTable(fd);
    if (mode == "reorder") {
        writeReversed(fd, table);
    } else if (mode == "cut") {
        const std::size_t kept = table.count / 2;
        const off_t end = off_t(table.header + kept * table.length);
        if (ftruncate(fd, end + 1) != 0)
            fail("truncate");
        writeAll(fd, "\x1A", 1, end);
        writeCount(fd, kept);
    } else if (mode == "append") {
        const std::size_t added = std::max<std::size_t>(1, table.count / 4);
        std::string tail(table.record(0), added * table.length);
        tail += '\x1A';
        writeAll(fd, tail.data(), tail.size(), off_t(table.header + table.count * table.length));
        writeCount(fd, table.count + added);
    } else if (mode == "replace") {
        const std::string fresh = path + ".new";
        const int out = open(fresh.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (out < 0)
            fail("create");
        writeAll(out, table.bytes.data(), table.bytes.size(), 0);
        writeReversed(out, table);
        close(out);
        if (rename(fresh.c_str(), path.c_str()) != 0)
            fail("rename");
    } else {
        std::fprintf(stderr, "table_changer: unknown mode %s\n", mode.c_str());
        return 2;
    }
    if (locked)
        flock(fd, LOCK_UN);
    close(fd);
    return 0;
}
