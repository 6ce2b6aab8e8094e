#pragma once

// The C library's allocator set up for this program's memory use, before any thread starts.
//
// A large workspace is parsed, projected and serialised on several threads at once (ForkJoin), and
// the allocator's default gives each such thread an arena of its own: what one arena frees, another
// cannot reuse, so each sync's short-lived copies made the process grow by tens of megabytes over
// what it held at any one time. One arena per processor the program may run on (from two to eight)
// keeps that waste small. Fewer make the threads wait for each other: a thread taking fresh memory
// holds its arena's lock while the system maps the pages in, and at a restart eight threads parsing
// the stored state on two arenas took about three times as long as on eight. And the threshold
// above which a block is mapped on its own (and returned to the system when freed) is fixed at
// 1 MiB: left to adjust itself, it rises to 32 MiB as soon as the first snapshot reply (tens of
// megabytes) is freed, after which every later reply is carved out of the heap and leaves a hole
// there when it goes.
namespace ProcessMemory {

void tune();

} // namespace ProcessMemory
