#include "desktop/processmemory.h"

#include <malloc.h>

void ProcessMemory::tune()
{
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
#endif
}
