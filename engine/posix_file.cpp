/*
 * Keeps one descriptor per regular file, through which reads, writes, resizing and locks go. The
 * constructor refuses other kinds of file before the object can be used, and offset-based calls
 * leave no shared file position to keep track of. To flock one descriptor is one holder, so two
 * counters in the PosixFile, changed by both Lock and SharedLock, tell when a hold must really
 * call flock and which lock to leave behind. The counters are plain integers, so holds on one
 * object must not be made or dropped by several threads at once.
 */
#include "engine/posix_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "engine/error.h"
#include "engine/system_reason.h"

namespace engine {
namespace {

PosixFile::Stamp stampOf(const struct stat &st)
{
    // Device and inode say which file it is, the rest how it stands. The change time is included
    // because a program can set the modification time back, but not this one.
    return {std::uint64_t(st.st_dev), std::uint64_t(st.st_ino), std::uint64_t(st.st_size),
            std::int64_t(st.st_mtim.tv_sec), std::int64_t(st.st_mtim.tv_nsec),
            std::int64_t(st.st_ctim.tv_sec), std::int64_t(st.st_ctim.tv_nsec)};
}

}  // namespace

std::string fileKindName(unsigned mode)
{
    // The mask drops the permission bits: octal 040755 becomes 040000, which is S_IFDIR.
    switch (mode & S_IFMT) {
    case S_IFDIR: return "каталог";
    case S_IFIFO: return "именованный канал";
    case S_IFCHR: return "символьное устройство";
    case S_IFBLK: return "блочное устройство";
    case S_IFSOCK: return "сокет";
    case S_IFLNK: return "символическая ссылка";
    default: return "файл особого рода";
    }
}

PosixFile::PosixFile(std::string path) : m_path(std::move(path))
{
    // Without O_NONBLOCK the open of a named pipe waits for a writer for ever; the kind of the
    // file is known from the open descriptor (no stat before it that a rename could outrun).
    m_fd = ::open(m_path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    // Settled before the retry below, so a descriptor opened for reading only leaves it false.
    m_writable = m_fd >= 0;
    // These are refusals that a read-only open may get past. Other errors, such as a missing file,
    // keep their errno for the report below.
    if (m_fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM || errno == EISDIR ||
                     errno == ENXIO || errno == ETXTBSY))
        m_fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (m_fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            throw Error("Таблица не найдена: " + m_path);
        throw Error("Не удаётся открыть таблицу " + m_path + ": " + systemReason(errno) + ".");
    }
    struct stat st{};
    if (fstat(m_fd, &st) != 0) {
        // Saved because close may change errno. The destructor does not run when a constructor
        // throws, so the descriptor is closed by hand on both refusals here.
        const int error = errno;
        ::close(m_fd);
        throw Error("Не удаётся открыть таблицу " + m_path + ": " + systemReason(error) + ".");
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(m_fd);
        throw Error("Файл " + m_path + " не является таблицей dBase: это " +
                    fileKindName(st.st_mode) + ", а таблица бывает только обычным файлом.");
    }
    // Reads and writes of a regular file never return early for want of data; the flag is
    // dropped all the same, so that nothing depends on that.
    const int flags = fcntl(m_fd, F_GETFL);
    if (flags >= 0)
        (void)fcntl(m_fd, F_SETFL, flags & ~O_NONBLOCK);
}

PosixFile::~PosixFile()
{
    ::close(m_fd);
}

void PosixFile::readAt(char *dest, std::size_t length, std::uint64_t offset) const
{
    // One call may move fewer bytes than asked: of 100 bytes at offset 500, a first call that
    // gives 60 leaves 40 to read at 560.
    while (length > 0) {
        const ssize_t n = pread(m_fd, dest, length, off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        // Zero means the file ended before length bytes were read.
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
    // stat follows links as open does, so the result compares with the stamp of an open file. Any
    // failure gives nothing, not just a missing file.
    if (stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return stampOf(st);
}

PosixFile::Lock::Lock(const PosixFile &file) : m_file(file)
{
    // Only the outermost hold calls flock; on a descriptor that already has a shared lock the call
    // converts it. The count rises after success, so a throw leaves it as it was.
    if (m_file.m_exclusiveHolds == 0) {
        while (flock(m_file.m_fd, LOCK_EX) != 0) {
            if (errno != EINTR)
                throw Error("Не удаётся заблокировать таблицу " + file.m_path + " для записи.");
        }
    }
    ++m_file.m_exclusiveHolds;
}

PosixFile::Lock::~Lock()
{
    if (--m_file.m_exclusiveHolds > 0)
        return;
    // A reader of this process that held the file before the write goes on holding it.
    flock(m_file.m_fd, m_file.m_sharedHolds > 0 ? LOCK_SH : LOCK_UN);
}

PosixFile::SharedLock::SharedLock(const PosixFile &file, int waitMs) : m_file(file)
{
    // The descriptor already has a lock, so there is nothing to wait for. Calling flock with
    // LOCK_SH during a write would weaken the exclusive lock.
    if (m_file.m_sharedHolds > 0 || m_file.m_exclusiveHolds > 0) {  // held already
        ++m_file.m_sharedHolds;
        m_held = true;
        return;
    }
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    // flock has no timeout, so the lock is tried without blocking, with a 2 ms pause between
    // tries.
    while (flock(m_file.m_fd, LOCK_SH | LOCK_NB) != 0) {
        const int error = errno;
        if (error == EINTR)
            continue;
        if (error != EWOULDBLOCK)
            return;  // no locks on this file system: the reader's own check still tells
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        // The nanosecond part may be negative: from 5.9 s to 6.1 s it is 1000 - 800 = 200 ms.
        const long long elapsedMs = (now.tv_sec - start.tv_sec) * 1000LL +
                                    (now.tv_nsec - start.tv_nsec) / 1000000;
        if (elapsedMs >= waitMs)
            throw Error("Таблицу " + m_file.m_path + " записывает другая программа и не " +
                        "освобождает её уже " + std::to_string(waitMs / 1000) +
                        " с. Повторите команду позже.");
        const timespec pause{0, 2 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
    m_file.m_sharedHolds = 1;
    m_held = true;
}

PosixFile::SharedLock::~SharedLock()
{
    if (!m_held)
        return;
    // While a write still holds the file the lock stays; the Lock's destructor then finds no
    // shared holds and unlocks.
    if (--m_file.m_sharedHolds == 0 && m_file.m_exclusiveHolds == 0)
        flock(m_file.m_fd, LOCK_UN);
}

std::optional<std::string> readSmallFile(const std::string &path, std::size_t max)
{
    // A pipe or a device under the name would keep the open or the read waiting.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    struct stat st{};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    std::string bytes(max, '\0');
    // A single read: a longer file gives its first max bytes, and a failed read gives an empty
    // string, not nothing.
    const ssize_t n = read(fd, bytes.data(), max);
    ::close(fd);
    bytes.resize(n > 0 ? std::size_t(n) : 0);
    return bytes;
}

}  // namespace engine
