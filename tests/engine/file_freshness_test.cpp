// Whether an open file is still the one read: through the path and the descriptor, within a
// disk look and a write session, after a write of the reader's own.
#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/file_freshness.h"
#include "tests/support/tables.h"

namespace {

using engine::DiskState;
using engine::FileFreshness;
using Through = FileFreshness::Through;

constexpr std::uint64_t kHeld = 40;  // the reader's records reach this far into the file

void writeFile(const std::string &path, const std::string &bytes)
{
    std::FILE *file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    std::fclose(file);
}

// Another writer's change: through a descriptor of its own, as another program's would be.
void appendBytes(const std::string &path, const std::string &bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    ::close(fd);
}

class FileFreshnessTest : public ::testing::Test {
public:
    FileFreshnessTest() : path(dir.file("T.DBF")) { writeFile(path, std::string(64, 'a')); }

    testsupport::TempDir dir;
    std::string path;
    // The count as read is 7; the mapping's view of it is countNow.
    char countNow[4] = {7, 0, 0, 0};
    FileFreshness::Held held() const { return {kHeld, 7, countNow}; }
};

TEST_F(FileFreshnessTest, SameChangedOrReplacedThroughThePathAndTheDescriptor)
{
    struct Case {
        const char *name;
        std::function<void(FileFreshnessTest &)> change;
        DiskState path, descriptor;
    };
    const Case cases[] = {
        {"nothing", [](FileFreshnessTest &) {}, DiskState::Same, DiskState::Same},
        {"appended", [](FileFreshnessTest &t) { appendBytes(t.path, "bb"); },
         DiskState::Changed, DiskState::Changed},
        {"times only",
         [](FileFreshnessTest &t) {
             const timespec times[2] = {{1000, 0}, {1000, 0}};
             ASSERT_EQ(::utimensat(AT_FDCWD, t.path.c_str(), times, 0), 0);
         },
         DiskState::Changed, DiskState::Changed},
        {"count in the header", [](FileFreshnessTest &t) { t.countNow[0] = 8; },
         DiskState::Changed, DiskState::Same},
        {"cut short below the records read",
         [](FileFreshnessTest &t) { ASSERT_EQ(::truncate(t.path.c_str(), kHeld - 1), 0); },
         DiskState::Replaced, DiskState::Replaced},
        {"another file put at the path",
         [](FileFreshnessTest &t) {
             writeFile(t.dir.file("new"), std::string(64, 'a'));
             ASSERT_EQ(std::rename(t.dir.file("new").c_str(), t.path.c_str()), 0);
         },
         DiskState::Replaced, DiskState::Changed},  // the open file unlinked: its ctime moves
        {"removed", [](FileFreshnessTest &t) { ASSERT_EQ(std::remove(t.path.c_str()), 0); },
         DiskState::Replaced, DiskState::Changed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(path, std::string(64, 'a'));
        countNow[0] = 7;
        const engine::PosixFile file(path);
        FileFreshness freshness(file);
        freshness.read(file.stamp());
        c.change(*this);
        EXPECT_EQ(freshness.state(Through::Path, 0, held()), c.path);
        EXPECT_EQ(freshness.state(Through::Descriptor, 0, held()), c.descriptor);
    }
}

// A look keeps what it found; a write session's look under the lock never does, and until
// the session ends the file is the same.
TEST_F(FileFreshnessTest, ALookKeepsWhatItFoundAndAWriteSessionLooksItself)
{
    const engine::PosixFile file(path);
    FileFreshness freshness(file);
    freshness.read(file.stamp());
    ASSERT_EQ(freshness.state(Through::Path, 5, held()), DiskState::Same);
    appendBytes(path, "bb");
    EXPECT_EQ(freshness.state(Through::Path, 5, held()), DiskState::Same);
    EXPECT_EQ(freshness.state(Through::Descriptor, 5, held()), DiskState::Same);
    EXPECT_EQ(freshness.state(Through::Path, 6, held()), DiskState::Changed);
    EXPECT_EQ(freshness.state(Through::Descriptor, 0, held()), DiskState::Changed);
    EXPECT_EQ(freshness.lookUnderLock(held()), DiskState::Changed);

    freshness.read(file.stamp());
    ASSERT_EQ(freshness.state(Through::Path, 7, held()), DiskState::Same);
    freshness.sessionBegun();
    appendBytes(path, "cc");
    EXPECT_EQ(freshness.lookUnderLock(held()), DiskState::Changed);
    EXPECT_EQ(freshness.state(Through::Path, 8, held()), DiskState::Same);
    freshness.sessionEnded();
    EXPECT_EQ(freshness.state(Through::Path, 8, held()), DiskState::Changed);
}

// The reader's own write, its stamp not read back, is its own; another writer's after it is
// not. A write read back is the file as it stands.
TEST_F(FileFreshnessTest, TheReadersOwnWriteIsNotAChange)
{
    const engine::PosixFile file(path);
    FileFreshness freshness(file);
    freshness.read(file.stamp());
    appendBytes(path, "own");
    freshness.noteOwnWrite(67);
    EXPECT_EQ(freshness.size(), 67u);
    EXPECT_EQ(freshness.state(Through::Descriptor, 0, held()), DiskState::Same);
    appendBytes(path, "theirs");
    EXPECT_EQ(freshness.state(Through::Path, 0, held()), DiskState::Changed);

    appendBytes(path, "own again");
    freshness.readBack(0);
    EXPECT_EQ(freshness.size(), 64u + 3 + 6 + 9);
    EXPECT_EQ(freshness.state(Through::Path, 0, held()), DiskState::Same);
    freshness.noteOwnWrite(64 + 3 + 6 + 9 + 1);  // a size the file does not have
    EXPECT_EQ(freshness.state(Through::Path, 0, held()), DiskState::Changed);
}

}  // namespace
