/*
 * Hands out shared open table files from a list ordered by last use. A path is resolved first,
 * then looked up under the mutex, where a kept file is caught up with the disk or replaced by a
 * new object. A reader already holding a file returns through upToDate, which confirms it or
 * repeats that lookup.
 */
#include "engine/file_cache.h"

#include "engine/dbf_file.h"
#include "engine/table_path.h"

namespace engine {
namespace {
constexpr std::size_t kKept = 8;  // files kept open after their last user is gone
}  // namespace

std::shared_ptr<DbfFile> FileCache::open(const std::string &requested)
{
    const std::string path = findTableFile(requested);
    const std::lock_guard<std::mutex> guard(m_mutex);
    return openLocked(path, currentLook());
}

std::shared_ptr<DbfFile> FileCache::openLocked(const std::string &path, std::uint64_t look)
{
    for (auto it = m_open.begin(); it != m_open.end(); ++it) {
        if ((*it)->path() != path)
            continue;
        std::shared_ptr<DbfFile> file = *it;
        // Unlinked before catching up, so if reopening throws, the outdated file is no longer in
        // the list.
        m_open.erase(it);
        if (!file->catchUp(DbfFile::Through::Path, look))
            file = std::make_shared<DbfFile>(path);
        m_open.push_front(file);
        return file;
    }
    auto file = std::make_shared<DbfFile>(path);
    m_open.push_front(file);
    // Files still in use count too; dropping the ninth ends only the cache's share, and its
    // holders keep it alive.
    if (m_open.size() > kKept)
        m_open.pop_back();
    return file;
}

std::shared_ptr<DbfFile> FileCache::upToDate(const std::shared_ptr<DbfFile> &file,
                                             FileFreshness::Through through, Look look)
{
    // Zero matches no look, so only a write session can then skip the stat.
    const std::uint64_t number = look == Look::Current ? currentLook() : 0;
    if (file->knownSame(through, number))
        return nullptr;
    std::unique_lock<std::mutex> guard(m_mutex);
    const std::uint64_t generation = file->generation();
    const bool stands = file->catchUp(through, number);
    if (look == Look::Afresh && (!stands || file->generation() != generation))
        renewLook();
    if (stands)
        return nullptr;
    guard.unlock();
    // Opened afresh at its path, in whatever letter case the file has it now, in its place.
    const std::string path = findTableFile(file->path());
    guard.lock();
    // Another thread may have replaced it while the mutex was free: remove then finds nothing, and
    // openLocked picks up the newer file.
    m_open.remove(file);
    return openLocked(path, number);
}

void FileCache::closeUnused() noexcept
{
    const std::lock_guard<std::mutex> guard(m_mutex);
    // A count of one is the list's own reference.
    m_open.remove_if([](const std::shared_ptr<DbfFile> &file) { return file.use_count() == 1; });
}

void FileCache::releaseResident() noexcept
{
    const std::lock_guard<std::mutex> guard(m_mutex);
    for (const std::shared_ptr<DbfFile> &file : m_open)
        file->releaseResident();
}

FileCache &sharedFileCache()
{
    static FileCache files;
    return files;
}

Codepage codepageOfTable(const std::string &path)
{
    return sharedFileCache().open(path)->codepage();
}

}  // namespace engine
