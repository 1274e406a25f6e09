#include <atomic>
#include <cerrno>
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
    // Writes refused as a full disk refuses them: those longer than this, and those of this
    // length at this offset.
    std::size_t refusedAbove = std::size_t(-1);
    off_t refusedAt = -1;
    std::size_t refusedLength = 0;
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

// Whether the write is refused.
bool look(int fd, const void *buffer, std::size_t length, off_t offset)
{
    Watch *watch = watched.load();
    struct stat st{};
    if (!watch || fstat(fd, &st) != 0 || st.st_dev != watch->device || st.st_ino != watch->inode)
        return false;
    if (length > watch->refusedAbove || (offset == watch->refusedAt && length == watch->refusedLength))
        return true;
    ++watch->writes;
    if (offset >= 8 || offset + off_t(length) <= 4)
        return false;  // the count (bytes 4 to 7) untouched
    std::string file = wholeFile(fd);
    if (file.size() < 32)
        return false;
    std::string header = file.substr(0, 32);
    for (std::size_t i = 0; i < length && std::size_t(offset) + i < header.size(); ++i)
        header[std::size_t(offset) + i] = static_cast<const char *>(buffer)[i];
    const std::uint32_t before = little32(file, 4), after = little32(header, 4);
    if (before != after)
        watch->countWrites.push_back({before, after, std::move(file)});
    return false;
}

ssize_t refuse()
{
    errno = ENOSPC;
    return -1;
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
    return look(fd, buffer, length, offset) ? refuse() : real(fd, buffer, length, offset);
}

extern "C" ssize_t pwrite64(int fd, const void *buffer, std::size_t length, off_t offset)
{
    static const PwriteFunction real = next("pwrite64");
    return look(fd, buffer, length, offset) ? refuse() : real(fd, buffer, length, offset);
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

// Records rewritten one after another wait in a batch with the appended ones and go in one
// write, the appended ones and their end mark in another, the count after both.
TEST_F(AppendOrder, NeighboursRewrittenInABatchGoInOneWriteBeforeTheAppendsAndTheCount)
{
    {
        engine::Table::Batch batch{table};
        for (const char *name : {"Болт М6", "Гайка М6"}) {
            ASSERT_TRUE(table.locate("NCHTO", name, engine::LocateMode::WholeValue));
            table.edit();
            table.setField("NKOL", 10.0);
            table.post();
            post(std::string("Новое ") + name, 20);
        }
        ASSERT_TRUE(table.locate("NCHTO", "Гайка М6", engine::LocateMode::WholeValue));
        EXPECT_EQ(table.field("NKOL"), engine::Value(10.0));  // read from memory
        EXPECT_EQ(watch.writes, 0);
        // A record rewritten again: what waits goes first, then it waits on its own.
        ASSERT_TRUE(table.locate("NCHTO", "Болт М6", engine::LocateMode::WholeValue));
        table.edit();
        table.setField("NKOL", 30.0);
        table.post();
        EXPECT_EQ(watch.writes, 2);
        EXPECT_EQ(table.field("NKOL"), engine::Value(30.0));
        batch.flush();
    }
    EXPECT_EQ(watch.writes, 4);
    expectEachCountFollowsItsRecords(4);
    const auto rows = testsupport::readTable(path);
    EXPECT_EQ(rows[0][1], engine::Value(30.0));
    EXPECT_EQ(rows[1][1], engine::Value(10.0));
    EXPECT_EQ(rows[2][0], engine::Value(std::string("Новое Болт М6")));
    EXPECT_EQ(rows[3][0], engine::Value(std::string("Новое Гайка М6")));
}

// Where the waiting records cannot be written together, they go one at a time in the order of
// their posts: those posted before the first that fails are in the file, counted, that one and
// those after it as before the batch, and the error goes up.
TEST_F(AppendOrder, AFailedWriteOfWaitingRecordsKeepsThePostsBeforeTheFirstThatFails)
{
    post("Шайба 6", 3);
    const std::string before = wholeFile(fdOf());
    const std::size_t headerLength = little16(before, 8), recordLength = little16(before, 10);
    {
        engine::Table::Batch batch{table};
        for (const char *name : {"Болт М6", "Гайка М6", "Шайба 6"}) {
            ASSERT_TRUE(table.locate("NCHTO", name, engine::LocateMode::WholeValue));
            table.edit();
            table.setField("NKOL", 10.0);
            table.post();
            post(std::string("Новое ") + name, 20);
        }
        // Only one record at a time goes, and not the rewrite of the second.
        watch.refusedAbove = recordLength + 1;
        watch.refusedAt = off_t(headerLength + recordLength);
        watch.refusedLength = recordLength;
        EXPECT_THROW(batch.flush(), engine::Error);
        EXPECT_FALSE(table.locate("NCHTO", "Новое Гайка М6", engine::LocateMode::WholeValue));
        ASSERT_TRUE(table.locate("NCHTO", "Гайка М6", engine::LocateMode::WholeValue));
        EXPECT_EQ(table.field("NKOL"), engine::Value(2.0));
    }
    watched.store(nullptr);
    const std::string after = wholeFile(fdOf());
    ASSERT_EQ(after.size(), headerLength + 4 * recordLength + 1);
    EXPECT_EQ(little32(after, 4), 4u);
    EXPECT_EQ(after.back(), '\x1A');
    // The second and third records as they were.
    EXPECT_EQ(after.substr(headerLength + recordLength, 2 * recordLength),
              before.substr(headerLength + recordLength, 2 * recordLength));
    const auto rows = testsupport::readTable(path);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0][1], engine::Value(10.0));
    EXPECT_EQ(rows[3][0], engine::Value(std::string("Новое Болт М6")));
}

}  // namespace
