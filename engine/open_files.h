#pragma once
#include <cstdint>
#include <memory>
#include <string>

namespace engine {

// How long a reader waits for a writer's lock before it gives up (milliseconds).
inline constexpr int kReaderWaitMs = 3000;

// What the system says of a file (PosixFile::stamp): which file it is, its size and times.
// Two stamps alike are the same file as it was.
struct FileStamp {
    std::uint64_t device = 0, inode = 0, size = 0;
    std::int64_t mtimeSec = 0, mtimeNsec = 0, ctimeSec = 0, ctimeNsec = 0;
    friend bool operator==(const FileStamp &, const FileStamp &) = default;
};

class FileCache;
FileCache &sharedFileCache();  // the process's open files (file_cache.h)

// One handler's view of the files: while a look is open, each file is stat'ed once (per
// kind of look) and, found unchanged, taken as unchanged for the rest of the look; a
// handler's thousand locates then cost one stat, not a thousand. Writes never go by it: a
// write session takes the lock and looks at the file itself, and a post finds its record
// again where the file changed since its locate (see Table). renew() starts a new look inside
// the open one (the program waited for the user, other programs may have written meanwhile).
// Looks nest; one thread only.
class DiskLook {
public:
    explicit DiskLook(FileCache &files = sharedFileCache()) noexcept;
    ~DiskLook();
    DiskLook(const DiskLook &) = delete;
    DiskLook &operator=(const DiskLook &) = delete;
    static void renew() noexcept;  // of the process's open files

private:
    FileCache &m_files;
};

// Closes the process's open files that no query or table holds (their mappings and indexes
// go), for a program that ran out of memory; the next use reads them afresh.
void closeUnusedFiles() noexcept;

// Lets the pages of the process's open files that were read leave its memory; they stay in
// the system's cache, and a later read maps them again. Said at the end of every handler, so
// that a window's whole-table read (an index built, a join) does not keep the tables resident.
void releaseReadPages() noexcept;

// A table file held for reading while an operation reads it through a Table of the same path
// (both read the process's open file of it): writers that lock the file, in this program or
// another, wait until the hold goes, and finish() tells another program's write that did not
// lock it. Throws Error: the file cannot be opened, a writer holds it longer than
// kReaderWaitMs, or it changed between its open and the hold (changedWhileRead).
class FileReadHold {
public:
    explicit FileReadHold(const std::string &path);
    ~FileReadHold();
    FileReadHold(const FileReadHold &) = delete;
    FileReadHold &operator=(const FileReadHold &) = delete;
    // Throws changedWhileRead (error.h) when another program wrote the file meanwhile.
    void finish() const;

private:
    struct Held;
    std::unique_ptr<Held> m_held;
};

}  // namespace engine
