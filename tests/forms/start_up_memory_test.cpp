#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/programs.h"
#include "tests/support/tables.h"

namespace {

constexpr int kProducts = 1000000;

// A catalogue of narrow records, so that the file's mapping and the listing take room of the
// same order: NCHTO C(4) "x", OCN N(4,0) "1", written as bytes after the engine's own header.
void writeNarrowCatalogue(const std::string &directory)
{
    const std::string path = directory + "/KACZCH.DBF";
    std::filesystem::remove(path);
    testsupport::writeTable(directory, "KACZCH.DBF", "NCHTO CHARACTER(4), OCN DECIMAL(4,0)", {});
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    const std::size_t headerLength = std::uint8_t(bytes[8]) | std::uint8_t(bytes[9]) << 8;
    bytes.resize(headerLength);
    for (int i = 0; i < kProducts; ++i)
        bytes += " x      1";
    bytes += '\x1A';
    for (int i = 0; i < 4; ++i)
        bytes[4 + i] = char(std::uint32_t(kProducts) >> (8 * i));
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// What `drive DIR exit-now` gave: the start-up listed (no message), told that memory ran out
// and went on to its end, or anything else.
enum class Outcome { Listed, OutOfMemory, Other };

Outcome startUp(const std::string &directory, std::size_t limit)
{
    std::string output;
    const int status =
        testsupport::runProgramWithAddressSpace({DRIVE, directory, "exit-now"}, limit, output);
    if (status != 0 || output.size() < 5 || output.compare(output.size() - 5, 5, "done\n") != 0)
        return Outcome::Other;
    if (output == "done\n")
        return Outcome::Listed;
    const std::string message = "message\tНедостаточно памяти";
    if (output.compare(0, message.size(), message) == 0 &&
        output.find('\n') == output.size() - 6)
        return Outcome::OutOfMemory;
    return Outcome::Other;
}

}  // namespace

// Under any limit on the address space the start-up either lists the whole catalogue or tells
// the user that memory ran out and goes on; the process never dies. The limits go up in small
// steps from the least a start-up over a one-product catalogue needs and room for a message
// box, so that some fail in the file's mapping, some in the listing, some in the room left
// for painting and the last not at all.
TEST(StartUpMemory, UnderAnyAddressSpaceLimitListsOrSaysThatMemoryRanOut)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves more address space than any limit leaves";
#endif
    constexpr std::size_t kStep = 1u << 20;  // the large start-up needs some 16 MB above the least
    testsupport::TempDir one;
    testsupport::writeCatalogue(one.path(), {{"x", 1.0}});
    std::size_t low = 16u << 20, high = std::size_t(8) << 30;  // low fails, high lists
    ASSERT_EQ(startUp(one.path(), high), Outcome::Listed);
    while (high - low > kStep) {
        const std::size_t middle = low + (high - low) / 2;
        (startUp(one.path(), middle) == Outcome::Listed ? high : low) = middle;
    }

    testsupport::TempDir large;
    writeNarrowCatalogue(large.path());
    int outOfMemory = 0;
    bool listed = false;
    for (std::size_t limit = high + 2 * kStep; !listed && limit < high + 64 * kStep; limit += kStep) {
        SCOPED_TRACE("limit " + std::to_string(limit >> 20) + " MB");
        const Outcome outcome = startUp(large.path(), limit);
        ASSERT_NE(outcome, Outcome::Other);
        listed = outcome == Outcome::Listed;
        outOfMemory += outcome == Outcome::OutOfMemory;
    }
    EXPECT_TRUE(listed);
    EXPECT_GT(outOfMemory, 3);
}
