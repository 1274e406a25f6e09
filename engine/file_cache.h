#pragma once
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "engine/file_freshness.h"
#include "engine/open_files.h"

namespace engine {

class DbfFile;

// The open files of the tables, shared by every query and table that uses the same cache:
// the file of a path (found whatever its letter case, see findTableFile) is opened once and
// kept while it stays the same on disk; a changed file is read again, a replaced one opened
// afresh. The few used last stay open between statements.
//
// A cache also keeps the disk looks (see DiskLook, DiskLooks): while a look is open, each file
// is stat'ed once per kind of look and, found unchanged, taken as unchanged for the rest of it.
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
    // The read pages of every kept file leave the process's memory (DbfFile::releaseResident).
    void releaseResident() noexcept;

    // The look files are compared in (see DiskLooks): 0 outside every look.
    std::uint64_t currentLook() const { return m_looks.current(); }
    void beginLook() noexcept { m_looks.begin(); }
    void endLook() noexcept { m_looks.end(); }
    void renewLook() noexcept { m_looks.renew(); }

private:
    std::mutex m_mutex;
    std::list<std::shared_ptr<DbfFile>> m_open;  // most recently used first
    DiskLooks m_looks;
};

// The process's cache, which Query and Table use unless given another. There is one per
// process because the windows' queries and tables must see one file object per table (the
// index a post keeps current is the one the next search uses); this and the fault handler
// of FileMapping are the engine's only process-wide state.
FileCache &sharedFileCache();

}  // namespace engine
