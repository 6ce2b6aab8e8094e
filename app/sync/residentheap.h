#pragma once

#include <QtGlobal>

// Heap memory made resident ahead of a burst of small allocations.
//
// Parsing a large workspace makes hundreds of thousands of small JSON containers: over a hundred
// megabytes of fresh heap, which the system hands over one page at a time as each is first touched.
// On some virtual machines such a fault costs over ten microseconds, so the pages alone cost more
// than the parse itself. Asked for in one call per megabyte (MADV_POPULATE_WRITE), the same pages
// cost about half as much in all (a first write to each still costs something). A Hold takes
// that much memory from the calling thread's malloc arena, has it populated and gives it straight
// back, so that the small allocations that follow on the thread find it resident.
namespace ResidentHeap {

// While one lives, on any thread, memory given back at the top of a malloc arena stays with the
// arena instead of going back to the system at once; once the last one ends, the usual threshold
// applies again, and memory left unused goes back with the next large free in its arena.
class Hold
{
public:
    Hold();
    ~Hold();
    Hold(const Hold &) = delete;
    Hold &operator=(const Hold &) = delete;

    // Makes about `bytes` of the calling thread's arena resident, kept while a hold (this one or
    // another) lives; nothing happens where the system cannot populate memory in advance.
    void reserve(qsizetype bytes) const;
};

} // namespace ResidentHeap
