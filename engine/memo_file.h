#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "engine/posix_file.h"

namespace engine {

// The memo file beside a table, read only: dBase III's .dbt (512-byte blocks, a memo ending at
// 0x1A), dBase IV's and 7's .dbt (blocks of the size its header gives, each memo behind its
// length) and FoxPro's .fpt (block size in its header, each memo behind its type and length).
// Reads at an offset and keeps no state between them, so several threads may read at once.
class MemoFile {
public:
    enum class Kind { DBase3, DBase4, FoxPro };
    // Opens the file and reads its header. Throws Error naming the file when it cannot be
    // opened or its header gives no block size.
    MemoFile(const std::string &path, Kind kind);

    struct Memo {
        std::string bytes;
        bool text = true;  // FoxPro marks each memo as text, picture or object
    };
    // The memo of a block number (not 0), or nullopt when the block lies outside the file or
    // its header is damaged.
    std::optional<Memo> read(std::uint32_t block) const;
    const std::string &path() const { return m_file.path(); }

private:
    std::optional<Memo> readToEndMark(std::uint64_t start) const;

    PosixFile m_file;
    Kind m_kind;
    std::uint64_t m_size = 0;
    std::uint32_t m_blockSize = 512;
};

// The memo file of a table: its path with .fpt or .dbt in place of its extension, in any
// letter case (.fpt first for FoxPro's versions, .dbt first for dBase's), or nullopt.
struct MemoFileName {
    std::string path;
    MemoFile::Kind kind;
};
std::optional<MemoFileName> findMemoFile(const std::string &tablePath, std::uint8_t version);
// The name the memo file of a FoxPro (or a dBase) table would have, for a message.
std::string expectedMemoFile(const std::string &tablePath, std::uint8_t version);

}  // namespace engine
