#pragma once
#include <cstddef>

namespace engine {

// A read-only shared mapping of a table file. The process's own writes through the file's
// descriptor show in it at once. Reading a page that another program cut off the file does
// not kill the process: the page reads as zero bytes (and the table, seeing the file changed,
// reads it again at its next use).
class FileMapping {
public:
    FileMapping() = default;
    // Maps the first length bytes of the open file (length may reach past its end, for
    // records still to be appended). Throws Error naming the path when it cannot.
    FileMapping(int fd, std::size_t length, const char *path);
    ~FileMapping();
    FileMapping(FileMapping &&other) noexcept;
    FileMapping &operator=(FileMapping &&other) noexcept;
    FileMapping(const FileMapping &) = delete;
    FileMapping &operator=(const FileMapping &) = delete;

    const char *data() const { return m_data; }
    // Lets the system take back the pages read so far: the next read of them comes from the
    // file again (the system's cache), so a scan of a large table does not keep it all in the
    // process's memory. What reads show is unchanged.
    void releaseResident() const noexcept;
    std::size_t length() const { return m_length; }

private:
    void release() noexcept;
    char *m_data = nullptr;
    std::size_t m_length = 0;
    int m_slot = -1;  // in the registry the fault handler consults
};

}  // namespace engine
