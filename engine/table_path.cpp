/*
 * Resolves table paths on a case-sensitive file system: an exact name costs one stat, and a
 * directory scan comes in when that fails. Only the last path component is matched loosely; the
 * directory part must be spelled exactly.
 */
#include "engine/table_path.h"

#include <algorithm>
#include <dirent.h>
#include <memory>
#include <sys/stat.h>
#include <vector>

#include "engine/ascii.h"
#include "engine/error.h"

namespace engine {
namespace {

// Any stat failure counts as absent, a denied directory included; a directory of that name counts
// as present.
bool present(const std::string &path)
{
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

std::string findTableFile(const std::string &path)
{
    if (path.empty() || present(path))
        return path;
    const std::size_t slash = path.find_last_of('/');
    // "KACZCH.DBF" gives ".", "/KACZCH.DBF" gives "/" (the cut would be empty, which opendir
    // rejects), "data/KACZCH.DBF" gives "data".
    const std::string directory = slash == std::string::npos ? std::string(".")
                                  : slash == 0               ? std::string("/")
                                                             : path.substr(0, slash);
    // Keeps the slash, and stays empty for a bare name, so a match comes back without "./".
    const std::string prefix = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::unique_ptr<DIR, int (*)(DIR *)> listing(::opendir(directory.c_str()), ::closedir);
    if (!listing)
        return path;
    std::vector<std::string> matches;
    while (const dirent *entry = ::readdir(listing.get())) {
        const std::string candidate = entry->d_name;
        if (equalIgnoringAsciiCase(candidate, name))
            matches.push_back(prefix + candidate);
    }
    if (matches.empty())
        return path;
    if (matches.size() > 1) {
        // readdir gives no fixed order; sorting keeps the message the same from run to run.
        std::sort(matches.begin(), matches.end());
        std::string names = matches[0];
        for (std::size_t i = 1; i < matches.size(); ++i)
            names += (i + 1 == matches.size() ? " и " : ", ") + matches[i];
        throw Error("Таблица " + path + " не найдена однозначно: её имя носят файлы " + names +
                    ", различающиеся только регистром букв. Оставьте один из них.");
    }
    return matches.front();
}

// With no match the path comes back unchanged, so the second stat fails too.
bool tableFileExists(const std::string &path) { return present(findTableFile(path)); }

std::string codepageFilePath(const std::string &tablePath, const char *extension)
{
    const std::size_t slash = tablePath.find_last_of('/');
    const std::size_t dot = tablePath.find_last_of('.');
    // A dot before the last slash belongs to a directory: "data.v1/KACZCH" becomes
    // "data.v1/KACZCH.cpg".
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return tablePath.substr(0, hasExtension ? dot : tablePath.size()) + extension;
}

}  // namespace engine
