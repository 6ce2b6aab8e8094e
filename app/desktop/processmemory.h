#pragma once

#include <cstddef>
#include <functional>

// The C library's allocator set up for this program's memory use, before any thread starts.
//
// The threshold above which a block is mapped on its own (and returned to the system when freed) is
// fixed at 1 MiB. Left to adjust itself, it rises to 32 MiB as soon as the first snapshot reply (tens
// of megabytes) is freed, after which every later reply is carved out of the heap and leaves a hole
// there when it goes. Measured side by side on two cores at 50,000 entries against the allocator's
// own settings, the peak is the same (about 116 MB either way) but a sync that brings a changed
// snapshot holds the window less: the GUI thread's longest stall had a median of 51 ms against 64,
// and a worst of 168 ms against 536.
//
// Fixing that threshold also stops the allocator from raising the amount of free memory a heap
// keeps at its top before giving it back (it keeps twice the threshold when it adjusts itself), so
// that is set as it would have it: 2 MiB instead of 128 KiB. At 128 KiB every thread's heap hands
// back and faults in again the pieces a sync reads and lets go: a changed sync then took about 40 %
// more process CPU (medians 444 and 313 ms) and stalled the window longer (medians 179 and 51 ms).
namespace ProcessMemory {

void tune();

// The start's memory made ready ahead of its use. The window's objects, its scene and its backing
// store are carved out of the main thread's heap one page fault at a time, and a page fault is dear
// on a virtual machine (about 10 microseconds each on the machines the benchmarks run on, 2,000 of
// them before the first frame). Called on the main thread, warmHeap() frees `bytes` at the top of
// that heap, which it keeps there until releaseWarmHeap(), and returns two jobs, each to be run on a
// thread of its own, so that they take another core's time instead of the main thread's:
// - `resident` makes the pages resident, in one call to the kernel per megabyte;
// - `touched`, run after it, reads one byte of each page. A resident page still costs the virtual
//   machine's own fault (about 5 microseconds there) the first time the program touches it, which
//   a read from any thread of the process takes for all of them.
// Both do nothing where the system cannot make pages resident, or when the heap could not be grown.
struct WarmHeap
{
    std::function<void()> resident;
    std::function<void()> touched;
};
WarmHeap warmHeap(std::size_t bytes);

// The same for the heap of the next thread that starts allocating: called on the main thread after
// warmHeap() and right before that thread is started, with no other thread ending in between, it
// leaves `bytes` of resident heap to that thread. The QML engine's loader thread, which reads the
// window's types, otherwise faults in about a thousand pages of its new heap, on the path to the first frame.
void warmNextThreadHeap(std::size_t bytes);

// Keeps only `bytes` of the warmed heap: the heap hands back what is over that at its top the next
// time memory is freed there.
void keepWarmHeap(std::size_t bytes);

// Lets the heap hand back, as it usually would, what the start did not use.
void releaseWarmHeap();

} // namespace ProcessMemory
