/*
 * Passes calls on to the process's shared file cache, and holds a table file under a shared lock,
 * checking its state on disk before and after the read.
 */
#include "engine/open_files.h"

#include "engine/dbf_file.h"
#include "engine/error.h"
#include "engine/file_cache.h"

namespace engine {

DiskLook::DiskLook(FileCache &files) noexcept : m_files(files)
{
    m_files.beginLook();
}

DiskLook::~DiskLook()
{
    m_files.endLook();
}

void DiskLook::renew() noexcept
{
    sharedFileCache().renewLook();
}

void closeUnusedFiles() noexcept
{
    sharedFileCache().closeUnused();
}

void releaseReadPages() noexcept
{
    sharedFileCache().releaseResident();
}

// The order of the members matters: the lock is made from the opened file, and is destroyed before
// the file is let go.
struct FileReadHold::Held {
    explicit Held(const std::string &path)
        : file(sharedFileCache().open(path)), lock(file->systemFile(), kReaderWaitMs)
    {
    }
    std::shared_ptr<DbfFile> file;
    PosixFile::SharedLock lock;
};

FileReadHold::FileReadHold(const std::string &path) : m_held(std::make_unique<Held>(path))
{
    // Checked once the lock is held; a throw here still releases it, as m_held is already built.
    if (m_held->file->diskState(DbfFile::Through::Path) != DiskState::Same)
        throw changedWhileRead(m_held->file->path());
}

FileReadHold::~FileReadHold() = default;

void FileReadHold::finish() const
{
    if (m_held->file->diskState(DbfFile::Through::Descriptor) != DiskState::Same)
        throw changedWhileRead(m_held->file->path());
}

}  // namespace engine
