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

    // The open file of the path, brought up to date (see upToDate). Throws Error (missing,
    // damaged, foreign file).
    std::shared_ptr<DbfFile> open(const std::string &path);

    // How a file is looked at to bring it up to date: in the current look (a file found the
    // same in it is not stat'ed again), or afresh (one stat whatever a look found: where the
    // file is to be the one on disk now, under a lock just taken).
    enum class Look { Current, Afresh };
    // The one step every reader of an open file takes to follow the disk: `file` (opened
    // through this cache) brought up to date by the one rule (DbfFile::catchUp, see
    // bringUpToDate). Same: nothing to do; changed: read again in place. Either way `file`
    // stands for the file and nothing is returned. Where it can no longer (replaced, cut
    // short, laid out anew), the file at its path is opened afresh, kept by the cache in its
    // place, and returned: the caller takes it instead. A look afresh that finds the file
    // otherwise also renews the current look, which saw the files before the change. Without a
    // stat (known the same in the look) it takes no lock. Throws Error as open().
    std::shared_ptr<DbfFile> upToDate(const std::shared_ptr<DbfFile> &file,
                                      FileFreshness::Through through, Look look);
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
    // open() of a path found (findTableFile), the mutex held: its kept file brought up to date
    // in the look, or the file opened afresh.
    std::shared_ptr<DbfFile> openLocked(const std::string &path, std::uint64_t look);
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
