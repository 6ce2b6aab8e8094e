#include "desktop/processmemory.h"

#include <malloc.h>

void ProcessMemory::tune()
{
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
}
