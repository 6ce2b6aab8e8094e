#include "sync/residentheap.h"

#include "sync/forkjoin.h"

#include <mutex>
#include <vector>

#include <cstdlib>

#include <sys/mman.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

// Pieces below the size malloc serves by mmap() of their own (ProcessMemory sets 1 MiB), so that they
// come from the arena's heap, which is where the small allocations will look.
constexpr qsizetype piece = 960 << 10;

// glibc's own trim threshold, which is what the program runs with once the mmap threshold is fixed.
constexpr int usualTrimThreshold = 128 << 10;
constexpr int heldTrimThreshold = 1 << 30;

std::mutex holdMutex;
int holds = 0;

} // namespace

ResidentHeap::Hold::Hold()
{
    const std::lock_guard lock(holdMutex);
#if defined(__GLIBC__)
    if (holds == 0)
        mallopt(M_TRIM_THRESHOLD, heldTrimThreshold);
#endif
    ++holds;
}

ResidentHeap::Hold::~Hold()
{
    const std::lock_guard lock(holdMutex);
    --holds;
#if defined(__GLIBC__)
    if (holds == 0)
        mallopt(M_TRIM_THRESHOLD, usualTrimThreshold);
#endif
}

void ResidentHeap::Hold::reserve(qsizetype bytes) const
{
#if defined(__GLIBC__) && defined(MADV_POPULATE_WRITE)
    std::vector<void *> taken;
    taken.reserve(size_t(bytes / piece + 1));
    for (qsizetype got = 0; got < bytes; got += piece) {
        void *memory = std::malloc(size_t(piece));
        if (!memory)
            break;
        ForkJoin::prefault(memory, piece);
        taken.push_back(memory);
    }
    // Last taken first, so that each piece joins the free space above it at the arena's top.
    for (auto it = taken.rbegin(); it != taken.rend(); ++it)
        std::free(*it);
#else
    Q_UNUSED(bytes);
#endif
}
