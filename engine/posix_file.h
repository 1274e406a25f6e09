#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "engine/open_files.h"

namespace engine {

// An open file of the system and what the engine asks of it: reads and writes at an offset
// that go on until every byte is moved, an exclusive lock, and the stamp (identity, size,
// times) that FileFreshness compares to tell whether the file changed. Errors are thrown as Error naming the path.
// Knows nothing of dBase.
class PosixFile {
public:
    // Opens for reading and writing where allowed, else for reading only; only a regular file
    // (or a link to one) is opened, anything else is refused at once, without waiting on it.
    // Throws Error: "Таблица не найдена: <path>", a directory, a pipe, a device, a socket
    // (named as such), not openable (with the system's reason in Russian).
    explicit PosixFile(std::string path);
    ~PosixFile();
    PosixFile(const PosixFile &) = delete;
    PosixFile &operator=(const PosixFile &) = delete;

    const std::string &path() const { return m_path; }
    int descriptor() const { return m_fd; }
    bool writable() const { return m_writable; }

    // Reads exactly length bytes; throws Error when the file ends first or cannot be read.
    void readAt(char *dest, std::size_t length, std::uint64_t offset) const;
    // Writes every byte; throws Error with the system's reason. A write cut short (no room
    // left) may have moved some of the bytes before it throws.
    void writeAt(const char *source, std::size_t length, std::uint64_t offset);
    // Cuts the file (or extends it with zeros) to size bytes; whether it could. Never throws.
    bool resize(std::uint64_t size) noexcept;

    // Who the file is and how it stands: two stamps differ when it was written or replaced.
    using Stamp = FileStamp;  // open_files.h
    // Of the open file (one fstat). Throws Error.
    Stamp stamp() const;
    // Of whatever file stands at a path now (one stat), or nothing when none does.
    static std::optional<Stamp> stampAt(const std::string &path);

    // Holds an exclusive lock on the file for its lifetime; waits for other programs' locks.
    class Lock {
    public:
        explicit Lock(const PosixFile &file);
        ~Lock();
        Lock(const Lock &) = delete;
        Lock &operator=(const Lock &) = delete;
    private:
        const PosixFile &m_file;
    };

    // Holds a shared lock on the file for its lifetime, for a reader that copies records:
    // writers that lock the file (Lock above, in this or another program) wait until it goes.
    // Waits for a writer's lock up to `waitMs` milliseconds, then throws Error naming the file.
    // On a file system that keeps no locks it holds none. Holds on one file nest; a write of
    // this process, while one is held, holds the file exclusively until it ends and gives the
    // shared hold back then; a shared hold taken during a write leaves the write's lock as it is.
    class SharedLock {
    public:
        SharedLock(const PosixFile &file, int waitMs);
        ~SharedLock();
        SharedLock(const SharedLock &) = delete;
        SharedLock &operator=(const SharedLock &) = delete;
    private:
        const PosixFile &m_file;
        bool m_held = false;
    };

private:
    std::string m_path;
    int m_fd = -1;
    bool m_writable = false;
    mutable int m_sharedHolds = 0;     // SharedLocks alive on this descriptor
    mutable int m_exclusiveHolds = 0;  // Locks alive on it
};

// The kind of a file that is not a regular one, in Russian ("каталог", "именованный канал"),
// from its st_mode.
std::string fileKindName(unsigned mode);

// The first bytes of a small file (up to max), or nothing when it cannot be opened.
std::optional<std::string> readSmallFile(const std::string &path, std::size_t max);

}  // namespace engine
