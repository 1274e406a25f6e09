#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/codepage.h"
#include "engine/value.h"

namespace engine {

// The layout of a dBase file as its header gives it, checked against itself.
struct DbfHeader {
    std::uint8_t version = 0x03;
    std::uint32_t recordCount = 0;  // as the header says; see completeRecords()
    std::size_t headerLength = 0;
    std::size_t recordLength = 0;
    std::uint8_t languageByte = 0;
    std::vector<FieldInfo> fields;
    std::vector<std::size_t> offsets;  // of each field in the record; byte 0 is the deleted mark
    int nullFlagsField = -1;           // Visual FoxPro's _NullFlags, when the table has one
    std::vector<std::uint8_t> nullableFlags;  // Visual FoxPro: each field's flag byte
    bool hasMemo = false;              // some field keeps its value in the memo file

    // Records that are both counted and wholly present in a file of fileSize bytes.
    std::size_t completeRecords(std::uint64_t fileSize) const;
    bool sameLayout(const DbfHeader &other) const;
};

inline constexpr std::size_t kHeaderPrefix = 32;
inline constexpr std::size_t kMaxFields = 255;

// Parses the header at the start of a file of fileSize bytes (bytes holds at least the
// header prefix, and the whole header when the prefix says it is there). Throws Error naming
// the path: too short, unknown version, lengths that disagree with the field list or the
// file size, a missing terminator where the header length holds no whole descriptors, a field
// without name or width, of a type no version defines or of a width its type cannot have.
DbfHeader parseHeader(std::string_view bytes, std::uint64_t fileSize, const std::string &path);
// How many bytes of the file parseHeader needs: the prefix first, then the header length.
std::size_t headerLengthFromPrefix(std::string_view prefix);

// The header of a new empty table (with its 0x0D terminator), dated today.
std::string buildHeader(const std::vector<FieldInfo> &fields, Codepage codepage);
// Writes today's date into the three date bytes of a header.
void stampDate(char *dateBytes);

}  // namespace engine
