#include "desktop/processmemory.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <malloc.h>
#include <memory>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int mappedFrom = 1 << 20;
// The allocator's own amount of spare memory a heap takes and keeps at its top.
constexpr int usualTopPad = 128 << 10;

#if defined(MADV_POPULATE_WRITE)
// Makes the pages [begin, end) resident without writing them, a megabyte per call: the call holds
// the process's memory map, which a thread that maps a library or grows its own heap must wait for.
// Returns whether all of them are.
bool makeResident(std::uintptr_t begin, std::uintptr_t end)
{
    constexpr std::uintptr_t step = 1 << 20;
    for (std::uintptr_t at = begin; at < end; at += step) {
        if (madvise(reinterpret_cast<void *>(at), std::min(step, end - at), MADV_POPULATE_WRITE) != 0)
            return false;
    }
    return true;
}
#endif

} // namespace

void ProcessMemory::tune()
{
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, mappedFrom);
    mallopt(M_TRIM_THRESHOLD, 2 * mappedFrom);
#endif
}

ProcessMemory::WarmHeap ProcessMemory::warmHeap(std::size_t bytes)
{
    const auto nothing = [] {};
#if defined(__GLIBC__) && defined(MADV_POPULATE_WRITE)
    // A block this large is carved out of the heap (growing it) only while the threshold is above it;
    // freed, it joins the free space at the heap's top, which the top pad keeps from being handed back.
    if (mallopt(M_MMAP_THRESHOLD, int(bytes) + mappedFrom) == 0)
        return { nothing, nothing };
    void *block = std::malloc(bytes);
    mallopt(M_MMAP_THRESHOLD, mappedFrom);
    if (!block)
        return { nothing, nothing };
    mallopt(M_TOP_PAD, int(bytes));
    const auto page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    const auto begin = (std::uintptr_t(block) + page - 1) & ~(page - 1);
    const auto end = (std::uintptr_t(block) + bytes) & ~(page - 1);
    std::free(block);
    // The pages are made resident and read, never written: the main thread may already be using
    // them. Should the heap have been handed back meanwhile, making them resident fails and changes
    // nothing; the reads, which would then fault, are left out. Read before being made resident, a
    // page would be the kernel's shared page of zeros, and the program's first write fault again.
    auto ready = std::make_shared<std::atomic<bool>>(false);
    return {
        [begin, end, ready] { *ready = makeResident(begin, end); },
        [begin, end, page, ready] {
            if (!*ready)
                return;
            for (std::uintptr_t at = begin; at < end; at += page)
                (void)*reinterpret_cast<volatile const char *>(at);
        },
    };
#else
    (void)bytes;
    return { nothing, nothing };
#endif
}

void ProcessMemory::warmNextThreadHeap(std::size_t bytes)
{
#if defined(__GLIBC__) && defined(MADV_POPULATE_WRITE)
    // A thread's first allocation gives it a heap of its own or, when one is free, the heap of a thread
    // that has ended (the last ended first). This thread's heap is grown by `bytes`, made resident and
    // freed (the top pad that warmHeap() raised keeps it there) before the thread ends and leaves it.
    std::thread([bytes] {
        // Each piece under the mapping threshold, so that it is carved out of the heap.
        constexpr std::size_t piece = 512 << 10;
        std::array<void *, 32> pieces {};
        const std::size_t count = std::min(pieces.size(), bytes / piece);
        std::uintptr_t begin = UINTPTR_MAX;
        std::uintptr_t end = 0;
        for (std::size_t i = 0; i < count; ++i) {
            pieces[i] = std::malloc(piece);
            if (!pieces[i])
                break;
            begin = std::min(begin, std::uintptr_t(pieces[i]));
            end = std::max(end, std::uintptr_t(pieces[i]) + piece);
        }
        const auto page = std::uintptr_t(sysconf(_SC_PAGESIZE));
        if (begin < end)
            makeResident((begin + page - 1) & ~(page - 1), end & ~(page - 1));
        for (void *block : pieces)
            std::free(block);
    }).join();
#else
    (void)bytes;
#endif
}

void ProcessMemory::keepWarmHeap(std::size_t bytes)
{
#if defined(__GLIBC__)
    mallopt(M_TOP_PAD, int(std::max<std::size_t>(bytes, usualTopPad)));
#else
    (void)bytes;
#endif
}

void ProcessMemory::releaseWarmHeap()
{
    keepWarmHeap(0);
}
