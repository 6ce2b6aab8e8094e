#pragma once

// The C library's allocator set up for this program's memory use, before any thread starts.
//
// The threshold above which a block is mapped on its own (and returned to the system when freed) is
// fixed at 1 MiB. Left to adjust itself, it rises to 32 MiB as soon as the first snapshot reply (tens
// of megabytes) is freed, after which every later reply is carved out of the heap and leaves a hole
// there when it goes: measured on two cores through ten syncs that each bring a changed snapshot,
// 50,000 entries then peaked about 30 MB higher, and the GUI thread's longest stall rose from
// about 25 ms to about 80.
//
// Fixing that threshold also stops the allocator from raising the amount of free memory a heap
// keeps at its top before giving it back (it keeps twice the threshold when it adjusts itself), so
// that is set as it would have it: 2 MiB instead of 128 KiB. At 128 KiB every thread's heap handed
// back and faulted in again the pieces a sync reads and lets go, and a sync at 50,000 entries took
// about a fifth more process CPU (medians 273 and 212 ms side by side on two cores) for 1 to 3 MB
// less at the peak.
namespace ProcessMemory {

void tune();

} // namespace ProcessMemory
