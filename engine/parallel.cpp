#include "engine/parallel.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <exception>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <thread>

namespace engine {

std::size_t usableProcessors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return std::size_t(CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

namespace {

// What the threads of one runChunks() share; on the caller's stack, so that a thread neither
// allocates nor frees (a thread's first free or allocation would give it a heap of its own,
// address space a process under a limit has no room for).
struct Shared {
    std::size_t chunks;
    const std::function<void(std::size_t)> *work;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex failureMutex;
    std::exception_ptr failure;

    void run()
    {
        for (std::size_t chunk; !failed.load(std::memory_order_relaxed) &&
                                (chunk = next.fetch_add(1, std::memory_order_relaxed)) < chunks;) {
            try {
                (*work)(chunk);
            } catch (...) {
                const std::lock_guard<std::mutex> lock(failureMutex);
                if (!failure)
                    failure = std::current_exception();
                failed.store(true, std::memory_order_relaxed);
            }
        }
    }
};

void *runShared(void *shared)
{
    static_cast<Shared *>(shared)->run();
    return nullptr;
}

constexpr std::size_t kMaxThreads = 64;
constexpr std::size_t kStackBytes = 256 * 1024;  // the chunks' work keeps little on its stack

}  // namespace

void runChunks(std::size_t chunks, std::size_t threads, const std::function<void(std::size_t)> &work)
{
    Shared shared;
    shared.chunks = chunks;
    shared.work = &work;
    std::array<pthread_t, kMaxThreads> others;
    std::size_t started = 0;
    const std::size_t wanted = std::min({threads, chunks, kMaxThreads});
    if (wanted > 1) {
        pthread_attr_t attributes;
        if (pthread_attr_init(&attributes) == 0) {
            pthread_attr_setstacksize(&attributes, kStackBytes);
            // A thread the system refuses is done without: those started take its share.
            while (started + 1 < wanted &&
                   pthread_create(&others[started], &attributes, runShared, &shared) == 0)
                ++started;
            pthread_attr_destroy(&attributes);
        }
    }
    shared.run();
    for (std::size_t t = 0; t < started; ++t)
        pthread_join(others[t], nullptr);
    if (shared.failure)
        std::rethrow_exception(shared.failure);
}

}  // namespace engine
