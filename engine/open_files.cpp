#include "engine/open_files.h"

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

}  // namespace engine
