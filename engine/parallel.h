#pragma once
#include <cstddef>
#include <functional>

namespace engine {

// The processors this process may run on (its affinity: taskset, a container's share), at
// least 1.
std::size_t usableProcessors();

// Runs work(chunk) once for every chunk in [0, chunks), on the calling thread and on up to
// `threads` - 1 others (each takes the next chunk not yet begun), and returns when every
// chunk is done. A thread the system refuses (too little memory or address space) is done
// without: the threads that run take its chunks, the calling thread at least. Where a chunk
// throws, the chunks not yet begun are skipped and the first exception is thrown here, after
// the others have ended. The work must not touch what another chunk writes. The threads
// themselves allocate nothing (a thread's first allocation may give it a heap of its own,
// address space that a process under a limit lacks); what the work allocates is its own.
void runChunks(std::size_t chunks, std::size_t threads, const std::function<void(std::size_t)> &work);

}  // namespace engine
