// A table file held for reading: writers that lock it wait, a write that does not lock it is
// told at the end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/open_files.h"
#include "engine/table.h"
#include "tests/support/error_of.h"
#include "tests/support/programs.h"
#include "tests/support/tables.h"

namespace {

class FileReadHoldTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::writeTable(dir.path(), "Prin.dbf",
                                "NKL DECIMAL(2), CI CHARACTER(2), NCHTO CHARACTER(50), "
                                "DOST DATE, KOL DECIMAL(10), NKOL DECIMAL(10)",
                                {{1.0, std::string("05"), std::string("Гайка"),
                                  engine::Date{2026, 3, 1}, 10.0, 3.0}});
        path = dir.file("Prin.dbf");
        table.setTableName(path);
        table.open();
    }
    std::size_t records() const { return testsupport::readTable(path).size(); }
    testsupport::TempDir dir;
    std::string path;
    engine::Table table;
};

TEST_F(FileReadHoldTest, AWriterThatLocksWaitsUntilTheHoldGoes)
{
    pid_t other = -1;
    {
        const engine::FileReadHold hold(path);
        other = testsupport::startProgram({TABLE_WRITER, "append", path, "Винт", "7"});
        ASSERT_GT(other, 0);
        usleep(200000);
        int status = 0;
        EXPECT_EQ(waitpid(other, &status, WNOHANG), 0);  // still waiting for the lock
        EXPECT_NO_THROW(hold.finish());
    }
    EXPECT_EQ(testsupport::waitProgram(other), 0);
    EXPECT_EQ(records(), 2u);
}

TEST_F(FileReadHoldTest, AWriteThatDoesNotLockIsToldAtTheEnd)
{
    const engine::FileReadHold hold(path);
    usleep(30000);  // past the clock tick of the table's own write
    // A program that writes without the lock: the date of the header changed in place.
    const int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    const char date[3] = {99, 1, 1};
    ASSERT_EQ(::pwrite(fd, date, sizeof date, 1), ssize_t(sizeof date));
    ::close(fd);
    EXPECT_EQ(testsupport::errorOf([&] { hold.finish(); }), engine::changedWhileRead(path).what());
}

}  // namespace
