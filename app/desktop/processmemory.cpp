#include "desktop/processmemory.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr int mappedFrom = 1 << 20;
// The allocator's own amount of spare memory a heap takes and keeps at its top.
constexpr int usualTopPad = 128 << 10;

} // namespace

void ProcessMemory::tune()
{
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, mappedFrom);
    mallopt(M_TRIM_THRESHOLD, 2 * mappedFrom);
#endif
}

std::function<void()> ProcessMemory::warmHeap(std::size_t bytes)
{
#if defined(__GLIBC__) && defined(MADV_POPULATE_WRITE)
    // A block this large is carved out of the heap (growing it) only while the threshold is above it;
    // freed, it joins the free space at the heap's top, which the top pad keeps from being handed back.
    if (mallopt(M_MMAP_THRESHOLD, int(bytes) + mappedFrom) == 0)
        return [] {};
    void *block = std::malloc(bytes);
    mallopt(M_MMAP_THRESHOLD, mappedFrom);
    if (!block)
        return [] {};
    mallopt(M_TOP_PAD, int(bytes));
    const auto page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    const auto begin = (std::uintptr_t(block) + page - 1) & ~(page - 1);
    const auto end = (std::uintptr_t(block) + bytes) & ~(page - 1);
    std::free(block);
    // The pages are only made resident, never written: the main thread may already be using them.
    // Should the heap have been handed back meanwhile, the call fails and changes nothing.
    return [begin, end] {
        // A megabyte per call: the call holds the process's memory map, which a thread that maps a
        // library or grows its own heap must wait for.
        constexpr std::uintptr_t step = 1 << 20;
        for (std::uintptr_t at = begin; at < end; at += step) {
            if (madvise(reinterpret_cast<void *>(at), std::min(step, end - at), MADV_POPULATE_WRITE) != 0)
                return;
        }
    };
#else
    (void)bytes;
    return [] {};
#endif
}

void ProcessMemory::releaseWarmHeap()
{
#if defined(__GLIBC__)
    mallopt(M_TOP_PAD, usualTopPad);
#endif
}
