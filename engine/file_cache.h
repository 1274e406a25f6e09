#pragma once
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>

namespace engine {

class DbfFile;

// The open files of the tables, shared by every query and table that uses the same cache:
// the file of a path (found whatever its letter case, see findTableFile) is opened once and
// kept while it stays the same on disk; a changed file is read again, a replaced one opened
// afresh. The few used last stay open between statements.
//
// A cache also keeps the disk looks (see DiskLook): while a look is open, each file is
// stat'ed once per kind of look and, found unchanged, taken as unchanged for the rest of it.
class FileCache {
public:
    FileCache() = default;
    FileCache(const FileCache &) = delete;
    FileCache &operator=(const FileCache &) = delete;

    // The open file of the path. Throws Error (missing, damaged, foreign file).
    std::shared_ptr<DbfFile> open(const std::string &path);
    // Closes the kept files that no query or table holds (their mappings and indexes go), for
    // a process that ran out of memory; the next open reads them afresh.
    void closeUnused() noexcept;

    // The look files are compared in: 0 outside every look, else a number no earlier look of
    // this cache had.
    std::uint64_t currentLook() const { return m_looks > 0 ? m_lookNumber : 0; }
    void beginLook() noexcept;
    void endLook() noexcept;
    void renewLook() noexcept { ++m_lookNumber; }

private:
    std::mutex m_mutex;
    std::list<std::shared_ptr<DbfFile>> m_open;  // most recently used first
    int m_looks = 0;                 // open looks; one thread only
    std::uint64_t m_lookNumber = 1;  // the current look
};

// The process's cache, which Query and Table use unless given another. There is one per
// process because the windows' queries and tables must see one file object per table (the
// index a post keeps current is the one the next search uses); this and the fault handler
// of FileMapping are the engine's only process-wide state.
FileCache &sharedFileCache();

// One handler's view of the files: while a look is open, each file is stat'ed once (per
// kind of look) and, found unchanged, taken as unchanged for the rest of the look; a
// handler's thousand locates then cost one stat, not a thousand. Writes never go by it: a
// write session takes the lock and looks at the file itself, and a post finds its record
// again where the file changed since its locate (see Table). renew() starts a new look inside the open one (the program waited
// for the user, other programs may have written meanwhile). Looks nest; one thread only.
class DiskLook {
public:
    explicit DiskLook(FileCache &files = sharedFileCache()) noexcept;
    ~DiskLook();
    DiskLook(const DiskLook &) = delete;
    DiskLook &operator=(const DiskLook &) = delete;
    static void renew() noexcept { sharedFileCache().renewLook(); }  // of the shared cache

private:
    FileCache &m_files;
};

}  // namespace engine
