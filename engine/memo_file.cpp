/*
 * Finds the memo file beside a table and reads single memos from it by block number.
 * findMemoFile() gives both path and kind, and the kind decides where the constructor looks for
 * the block size and how read() finds a memo's end. Memos with a length in front are checked
 * against the file size taken at opening and read at once; the others go through readToEndMark()
 * in chunks. A bad file header throws, while a bad block only gives nullopt.
 */
#include "engine/memo_file.h"

#include <sys/stat.h>

#include <algorithm>

#include "engine/error.h"
#include "engine/table_path.h"

namespace engine {
namespace {

std::uint32_t be32(const unsigned char *b)
{
    // Each byte is widened before its shift, as a promoted int shifted by 24 could run into the
    // sign bit.
    return std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 | b[3];
}

std::uint32_t le32(const unsigned char *b)
{
    return std::uint32_t(b[3]) << 24 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[1]) << 8 | b[0];
}

bool foxProVersion(std::uint8_t version)
{
    return version == 0x30 || version == 0x31 || version == 0x32 || version == 0xF5 || version == 0xFB;
}

// A memo longer than this is a damaged length, not a memo.
constexpr std::uint64_t kLongestMemo = std::uint64_t(1) << 30;

}  // namespace

MemoFile::MemoFile(const std::string &path, Kind kind) : m_file(path), m_kind(kind)
{
    m_size = m_file.stamp().size;
    unsigned char header[32] = {};
    if (m_size < sizeof header)
        throw Error("Файл мемо-полей " + path + " повреждён: он короче своего заголовка.");
    m_file.readAt(reinterpret_cast<char *>(header), sizeof header, 0);
    if (kind == Kind::FoxPro) {
        // The high byte comes first here and second in dBase IV's header: 02 00 is 512 here, 00 02
        // is 512 there.
        m_blockSize = std::uint32_t(header[6]) << 8 | header[7];
    } else if (kind == Kind::DBase4) {
        m_blockSize = std::uint32_t(header[21]) << 8 | header[20];
        if (m_blockSize == 0)
            m_blockSize = 512;
    }
    if (m_blockSize == 0)
        throw Error("Файл мемо-полей " + path + " повреждён: в его заголовке нет размера блока.");
}

std::optional<MemoFile::Memo> MemoFile::read(std::uint32_t block) const
{
    // Multiplied in 64 bits, since a large block number times the block size does not fit in 32.
    const std::uint64_t start = std::uint64_t(block) * m_blockSize;
    if (block == 0 || start >= m_size)
        return std::nullopt;
    if (m_kind == Kind::DBase3)
        return readToEndMark(start);
    Memo memo;
    unsigned char head[8];
    if (start + sizeof head > m_size)
        return std::nullopt;
    m_file.readAt(reinterpret_cast<char *>(head), sizeof head, start);
    std::uint64_t length;
    if (m_kind == Kind::FoxPro) {
        memo.text = be32(head) == 1;
        length = be32(head + 4);
    } else {
        // dBase IV: FF FF 08 00, then the length with these eight bytes.
        // A block without them is dBase III's text (tools write such files with either version).
        if (!(head[0] == 0xFF && head[1] == 0xFF && head[2] == 0x08 && head[3] == 0x00))
            return readToEndMark(start);
        length = le32(head + 4);
        // The stored length counts the eight header bytes, so 20 means 12 bytes of text; anything
        // below 8 would wrap around in the subtraction.
        if (length < 8)
            return std::nullopt;
        length -= 8;
    }
    // Checked before the resize, so that a damaged length cannot ask for a huge buffer. The sum
    // cannot overflow, as `length` came from 32 bits.
    if (length > kLongestMemo || start + sizeof head + length > m_size)
        return std::nullopt;
    memo.bytes.resize(std::size_t(length));
    m_file.readAt(memo.bytes.data(), memo.bytes.size(), start + sizeof head);
    return memo;
}

std::optional<MemoFile::Memo> MemoFile::readToEndMark(std::uint64_t start) const
{
    // The text runs to the first 0x1A, or to the end of the file.
    Memo memo;
    constexpr std::size_t kChunk = 512;
    for (std::uint64_t at = start; at < m_size; at += kChunk) {
        const std::size_t n = std::size_t(std::min<std::uint64_t>(kChunk, m_size - at));
        const std::size_t before = memo.bytes.size();
        memo.bytes.resize(before + n);
        m_file.readAt(memo.bytes.data() + before, n, at);
        // Searches only the chunk just read, the earlier ones having had no mark.
        const std::size_t end = memo.bytes.find('\x1A', before);
        if (end != std::string::npos) {
            memo.bytes.resize(end);
            return memo;
        }
        if (memo.bytes.size() > kLongestMemo)
            return std::nullopt;
    }
    return memo;
}

std::optional<MemoFileName> findMemoFile(const std::string &tablePath, std::uint8_t version)
{
    const bool foxPro = foxProVersion(version);
    const MemoFile::Kind dbt = version == 0x83 ? MemoFile::Kind::DBase3 : MemoFile::Kind::DBase4;
    const MemoFileName order[2] = {
        {codepageFilePath(tablePath, foxPro ? ".fpt" : ".dbt"), foxPro ? MemoFile::Kind::FoxPro : dbt},
        {codepageFilePath(tablePath, foxPro ? ".dbt" : ".fpt"), foxPro ? dbt : MemoFile::Kind::FoxPro},
    };
    // The table version only sets which extension is tried first; the kind follows the file found,
    // so a FoxPro table with just a .dbt is read as dBase IV.
    for (const MemoFileName &candidate : order) {
        const std::string found = findTableFile(candidate.path);
        struct stat st{};
        // A directory or other non-regular file of that name is passed over.
        if (::stat(found.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            return MemoFileName{found, candidate.kind};
    }
    return std::nullopt;
}

std::string expectedMemoFile(const std::string &tablePath, std::uint8_t version)
{
    return codepageFilePath(tablePath, foxProVersion(version) ? ".fpt" : ".dbt");
}

}  // namespace engine
