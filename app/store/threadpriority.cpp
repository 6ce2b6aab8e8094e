#include "store/threadpriority.h"

#include <algorithm>
#include <cerrno>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

id_t currentThread()
{
    return id_t(syscall(SYS_gettid));
}

} // namespace

void ThreadPriority::background()
{
    thread_local bool lowered = false;
    if (lowered)
        return;
    lowered = true;
    // On Linux a thread has a niceness of its own, set through its id.
    setpriority(PRIO_PROCESS, currentThread(), std::min(niceness() + backgroundNiceness, 19));
}

int ThreadPriority::niceness()
{
    errno = 0;
    const int value = getpriority(PRIO_PROCESS, currentThread());
    return errno == 0 ? value : 0;
}
