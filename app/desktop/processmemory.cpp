#include "desktop/processmemory.h"

#include <malloc.h>
#include <sched.h>

#include <algorithm>

void ProcessMemory::tune()
{
#if defined(__GLIBC__)
    cpu_set_t usable;
    CPU_ZERO(&usable);
    const int cpus = sched_getaffinity(0, sizeof usable, &usable) == 0 ? CPU_COUNT(&usable) : 2;
    mallopt(M_ARENA_MAX, std::clamp(cpus, 2, 8));
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
}
