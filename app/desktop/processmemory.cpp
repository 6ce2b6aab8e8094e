#include "desktop/processmemory.h"

#include <malloc.h>

void ProcessMemory::tune()
{
#if defined(__GLIBC__)
    constexpr int mappedFrom = 1 << 20;
    mallopt(M_MMAP_THRESHOLD, mappedFrom);
    mallopt(M_TRIM_THRESHOLD, 2 * mappedFrom);
#endif
}
