#include "engine/file_mapping.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <mutex>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include "engine/error.h"

namespace engine {
namespace {

// Process-wide by nature: a signal has one handler per process, and it can consult only what
// it reaches without a lock or an allocation, so the mappings it guards are kept in fixed
// atomic slots rather than in the FileCache that owns their files.
constexpr int kSlots = 256;
std::atomic<std::uintptr_t> g_start[kSlots];
std::atomic<std::uintptr_t> g_end[kSlots];
struct sigaction g_previous;

// A read past the end of a file that shrank under its mapping raises SIGBUS. When the address
// is in one of the tables' mappings, a zero page is put in its place and the read goes on.
void onBusError(int signal, siginfo_t *info, void *context)
{
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    for (int i = 0; i < kSlots; ++i) {
        const std::uintptr_t start = g_start[i].load(std::memory_order_acquire);
        if (start != 0 && address >= start && address < g_end[i].load(std::memory_order_acquire)) {
            const std::uintptr_t page = address & ~std::uintptr_t(sysconf(_SC_PAGESIZE) - 1);
            if (mmap(reinterpret_cast<void *>(page), std::size_t(sysconf(_SC_PAGESIZE)), PROT_READ,
                     MAP_FIXED | MAP_PRIVATE | MAP_ANONYMOUS, -1, 0) != MAP_FAILED)
                return;
        }
    }
    // Not ours: the handler before us takes it (by default, the process ends as it would have).
    if (g_previous.sa_flags & SA_SIGINFO) {
        g_previous.sa_sigaction(signal, info, context);
        return;
    }
    sigaction(SIGBUS, &g_previous, nullptr);
}

void installHandler()
{
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_sigaction = onBusError;
        action.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        sigaction(SIGBUS, &action, &g_previous);
    });
}

std::mutex g_registryMutex;

int registerRange(const char *data, std::size_t length)
{
    const std::lock_guard<std::mutex> guard(g_registryMutex);
    for (int i = 0; i < kSlots; ++i) {
        if (g_start[i].load() == 0) {
            g_end[i].store(reinterpret_cast<std::uintptr_t>(data) + length, std::memory_order_release);
            g_start[i].store(reinterpret_cast<std::uintptr_t>(data), std::memory_order_release);
            return i;
        }
    }
    return -1;
}

}  // namespace

FileMapping::FileMapping(int fd, std::size_t length, const char *path)
{
    installHandler();
    const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
    length = (length + page - 1) / page * page;
    void *p = mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) {
        // A large table under a limit on the process's address space.
        if (errno == ENOMEM)
            throw Error(std::string("Недостаточно памяти, чтобы прочитать таблицу ") + path + ".");
        throw Error(std::string("Не удаётся прочитать таблицу ") + path + ".");
    }
    m_data = static_cast<char *>(p);
    m_length = length;
    m_slot = registerRange(m_data, m_length);
    if (m_slot < 0) {
        release();
        throw Error(std::string("Открыто слишком много таблиц, чтобы прочитать ") + path + ".");
    }
}

void FileMapping::releaseResident() const noexcept
{
    if (m_data)
        madvise(m_data, m_length, MADV_DONTNEED);
}

FileMapping::~FileMapping()
{
    release();
}

void FileMapping::release() noexcept
{
    if (!m_data)
        return;
    if (m_slot >= 0) {
        const std::lock_guard<std::mutex> guard(g_registryMutex);
        g_start[m_slot].store(0, std::memory_order_release);
        g_end[m_slot].store(0, std::memory_order_release);
    }
    munmap(m_data, m_length);
    m_data = nullptr;
    m_length = 0;
    m_slot = -1;
}

FileMapping::FileMapping(FileMapping &&other) noexcept
    : m_data(other.m_data), m_length(other.m_length), m_slot(other.m_slot)
{
    other.m_data = nullptr;
    other.m_length = 0;
    other.m_slot = -1;
}

FileMapping &FileMapping::operator=(FileMapping &&other) noexcept
{
    if (this != &other) {
        release();
        m_data = other.m_data;
        m_length = other.m_length;
        m_slot = other.m_slot;
        other.m_data = nullptr;
        other.m_length = 0;
        other.m_slot = -1;
    }
    return *this;
}

}  // namespace engine
