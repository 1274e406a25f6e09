#include "engine/posix_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/error.h"
#include "engine/system_reason.h"

namespace engine {
namespace {

PosixFile::Stamp stampOf(const struct stat &st)
{
    return {std::uint64_t(st.st_dev), std::uint64_t(st.st_ino), std::uint64_t(st.st_size),
            std::int64_t(st.st_mtim.tv_sec), std::int64_t(st.st_mtim.tv_nsec),
            std::int64_t(st.st_ctim.tv_sec), std::int64_t(st.st_ctim.tv_nsec)};
}

}  // namespace

PosixFile::PosixFile(std::string path) : m_path(std::move(path))
{
    m_fd = ::open(m_path.c_str(), O_RDWR | O_CLOEXEC);
    m_writable = m_fd >= 0;
    if (m_fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM))
        m_fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0 && errno == EISDIR)
        throw Error("Файл " + m_path + " не является таблицей dBase: это каталог.");
    if (m_fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            throw Error("Таблица не найдена: " + m_path);
        throw Error("Не удаётся открыть таблицу " + m_path + ": " + systemReason(errno));
    }
    struct stat st{};
    if (fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(m_fd);
        throw Error("Файл " + m_path + " не является таблицей dBase.");
    }
}

PosixFile::~PosixFile()
{
    ::close(m_fd);
}

void PosixFile::readAt(char *dest, std::size_t length, std::uint64_t offset) const
{
    while (length > 0) {
        const ssize_t n = pread(m_fd, dest, length, off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw Error("Не удаётся прочитать таблицу " + m_path + ": файл обрезан или недоступен.");
        dest += n;
        length -= std::size_t(n);
        offset += std::uint64_t(n);
    }
}

void PosixFile::writeAt(const char *source, std::size_t length, std::uint64_t offset)
{
    while (length > 0) {
        const ssize_t n = pwrite(m_fd, source, length, off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw Error("Не удаётся записать в таблицу " + m_path + ": " + systemReason(errno));
        source += n;
        length -= std::size_t(n);
        offset += std::uint64_t(n);
    }
}

bool PosixFile::resize(std::uint64_t size) noexcept
{
    while (ftruncate(m_fd, off_t(size)) != 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

PosixFile::Stamp PosixFile::stamp() const
{
    struct stat st{};
    if (fstat(m_fd, &st) != 0)
        throw Error("Не удаётся прочитать таблицу " + m_path + ".");
    return stampOf(st);
}

std::optional<PosixFile::Stamp> PosixFile::stampAt(const std::string &path)
{
    struct stat st{};
    if (stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return stampOf(st);
}

PosixFile::Lock::Lock(const PosixFile &file) : m_fd(file.m_fd)
{
    while (flock(m_fd, LOCK_EX) != 0) {
        if (errno != EINTR)
            throw Error("Не удаётся заблокировать таблицу " + file.m_path + " для записи.");
    }
}

PosixFile::Lock::~Lock()
{
    flock(m_fd, LOCK_UN);
}

std::optional<std::string> readSmallFile(const std::string &path, std::size_t max)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string bytes(max, '\0');
    const ssize_t n = read(fd, bytes.data(), max);
    ::close(fd);
    bytes.resize(n > 0 ? std::size_t(n) : 0);
    return bytes;
}

}  // namespace engine
