#include <atomic>
#include <cstdint>
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "engine/file_cache.h"
#include "engine/table.h"
#include "tests/support/tables.h"

// The order in which an append reaches the file. A program killed between two writes of a
// post leaves the file as those writes made it; every reader must still open it. So each
// write of a new record count into the header must find the records it counts and the end
// mark after them already in the file.
//
// This binary's own pwrite stands before the C library's: while a file is watched, each write
// to it is looked at before it is handed on.

namespace {

std::uint32_t little32(const std::string &bytes, std::size_t at)
{
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | std::uint8_t(bytes[at + std::size_t(i)]);
    return v;
}

std::uint16_t little16(const std::string &bytes, std::size_t at)
{
    return std::uint16_t(std::uint8_t(bytes[at]) | (std::uint8_t(bytes[at + 1]) << 8));
}

// A write that changed the record count: the counts before and after it, and the whole file
// as the write found it (what a reader sees when the program dies just after the write).
struct CountWrite {
    std::uint32_t before, after;
    std::string fileBefore;
};

struct Watch {
    dev_t device;
    ino_t inode;
    std::vector<CountWrite> countWrites;
    int writes = 0;
};

std::atomic<Watch *> watched{nullptr};

std::string wholeFile(int fd)
{
    struct stat st{};
    if (fstat(fd, &st) != 0)
        return {};
    std::string bytes(std::size_t(st.st_size), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = pread(fd, bytes.data() + done, bytes.size() - done, off_t(done));
        if (n <= 0)
            break;
        done += std::size_t(n);
    }
    bytes.resize(done);
    return bytes;
}

void look(int fd, const void *buffer, std::size_t length, off_t offset)
{
    Watch *watch = watched.load();
    struct stat st{};
    if (!watch || fstat(fd, &st) != 0 || st.st_dev != watch->device || st.st_ino != watch->inode)
        return;
    ++watch->writes;
    if (offset >= 8 || offset + off_t(length) <= 4)
        return;  // the count (bytes 4 to 7) untouched
    std::string file = wholeFile(fd);
    if (file.size() < 32)
        return;
    std::string header = file.substr(0, 32);
    for (std::size_t i = 0; i < length && std::size_t(offset) + i < header.size(); ++i)
        header[std::size_t(offset) + i] = static_cast<const char *>(buffer)[i];
    const std::uint32_t before = little32(file, 4), after = little32(header, 4);
    if (before != after)
        watch->countWrites.push_back({before, after, std::move(file)});
}

using PwriteFunction = ssize_t (*)(int, const void *, std::size_t, off_t);

PwriteFunction next(const char *name)
{
    return reinterpret_cast<PwriteFunction>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" ssize_t pwrite(int fd, const void *buffer, std::size_t length, off_t offset)
{
    static const PwriteFunction real = next("pwrite");
    look(fd, buffer, length, offset);
    return real(fd, buffer, length, offset);
}

extern "C" ssize_t pwrite64(int fd, const void *buffer, std::size_t length, off_t offset)
{
    static const PwriteFunction real = next("pwrite64");
    look(fd, buffer, length, offset);
    return real(fd, buffer, length, offset);
}

namespace {

const char *kFields = "NCHTO CHARACTER(20), NKOL DECIMAL(10)";

class AppendOrder : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::writeTable(dir.path(), "Prin.dbf", kFields,
                                {{std::string("Болт М6"), 1.0}, {std::string("Гайка М6"), 2.0}});
        path = dir.file("Prin.dbf");
        table.setTableName(path);
        table.open();
        struct stat st{};
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        watch.device = st.st_dev;
        watch.inode = st.st_ino;
        watched.store(&watch);
    }
    void TearDown() override { watched.store(nullptr); }

    void post(const std::string &name, double quantity)
    {
        table.insert();
        table.setField("NCHTO", name);
        table.setField("NKOL", quantity);
        table.post();
    }

    // Every count written found its records, as they stand at the end, and the end mark after
    // them; the counts written end at the file's count.
    void expectEachCountFollowsItsRecords(std::uint32_t finalCount)
    {
        watched.store(nullptr);
        const std::string file = wholeFile(fdOf());
        ASSERT_GE(file.size(), 32u);
        const std::size_t headerLength = little16(file, 8), recordLength = little16(file, 10);
        ASSERT_EQ(little32(file, 4), finalCount);
        ASSERT_GT(watch.writes, 0) << "no write of the file was seen";
        ASSERT_FALSE(watch.countWrites.empty()) << "no write of the record count was seen";
        EXPECT_EQ(watch.countWrites.back().after, finalCount);
        for (const CountWrite &w : watch.countWrites) {
            SCOPED_TRACE("count " + std::to_string(w.before) + " -> " + std::to_string(w.after));
            const std::size_t end = headerLength + std::size_t(w.after) * recordLength;
            ASSERT_GE(w.fileBefore.size(), end + 1) << "the counted records are not all written";
            EXPECT_EQ(w.fileBefore[end], '\x1A') << "no end mark after the counted records";
            for (std::uint32_t r = w.before; r < w.after; ++r) {
                const std::size_t at = headerLength + std::size_t(r) * recordLength;
                EXPECT_EQ(w.fileBefore.substr(at, recordLength), file.substr(at, recordLength))
                    << "record " << r;
            }
        }
        // The file itself reads back whole.
        EXPECT_EQ(testsupport::readTable(path).size(), finalCount);
    }

    int fdOf()
    {
        if (m_fd < 0)
            m_fd = ::open(path.c_str(), O_RDONLY);
        return m_fd;
    }
    ~AppendOrder() override
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    testsupport::TempDir dir;
    std::string path;
    engine::Table table;
    Watch watch{};
    int m_fd = -1;
};

TEST_F(AppendOrder, OnePostWritesItsRecordAndEndMarkBeforeTheCount)
{
    post("Шайба 6", 3);
    expectEachCountFollowsItsRecords(3);
}

TEST_F(AppendOrder, SeveralPostsEachCountOnlyRecordsAlreadyWritten)
{
    post("Шайба 6", 3);
    post("Винт М4", 4);
    // An insert after a locate that found nothing: the post looks again under the lock first.
    ASSERT_FALSE(table.locate("NCHTO", "Шплинт", engine::LocateMode::WholeValue));
    post("Шплинт", 5);
    // A second table of its own on the same file, one post after the other's.
    engine::FileCache otherFiles;
    engine::Table other(otherFiles);
    other.setTableName(path);
    other.open();
    other.insert();
    other.setField("NCHTO", std::string("Ось"));
    other.setField("NKOL", 6.0);
    other.post();
    post("Кольцо", 7);
    expectEachCountFollowsItsRecords(7);
}

}  // namespace
