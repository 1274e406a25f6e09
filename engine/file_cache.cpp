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
    for (auto it = m_open.begin(); it != m_open.end(); ++it) {
        if ((*it)->path() != path)
            continue;
        std::shared_ptr<DbfFile> file = *it;
        m_open.erase(it);
        if (!file->catchUp(DbfFile::Through::Path, currentLook()))
            file = std::make_shared<DbfFile>(path);
        m_open.push_front(file);
        return file;
    }
    auto file = std::make_shared<DbfFile>(path);
    m_open.push_front(file);
    if (m_open.size() > kKept)
        m_open.pop_back();
    return file;
}

void FileCache::closeUnused() noexcept
{
    const std::lock_guard<std::mutex> guard(m_mutex);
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
