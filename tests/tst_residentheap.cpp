// Memory made resident ahead of small allocations: they find it without a page fault each, and what
// is left unused goes back to the system once nothing holds it.
#include "desktop/processmemory.h"
#include "sync/residentheap.h"

#include <QFile>
#include <QtTest>

#include <cstdlib>
#include <vector>

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

long threadFaults()
{
    rusage usage {};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

qint64 residentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

bool systemPopulates()
{
#ifdef MADV_POPULATE_WRITE
    const size_t size = 16 * size_t(sysconf(_SC_PAGESIZE));
    void *region = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (region == MAP_FAILED)
        return false;
    const bool populated = madvise(region, size, MADV_POPULATE_WRITE) == 0;
    munmap(region, size);
    return populated;
#else
    return false;
#endif
}

// Small blocks, as a JSON parse makes them, each written once.
std::vector<void *> smallBlocks(qsizetype total, size_t each)
{
    std::vector<void *> blocks;
    for (qsizetype made = 0; made < total; made += qsizetype(each)) {
        auto *block = static_cast<char *>(std::malloc(each));
        std::memset(block, 1, each);
        blocks.push_back(block);
    }
    return blocks;
}

void freeAll(std::vector<void *> &blocks)
{
    for (void *block : blocks)
        std::free(block);
    blocks.clear();
}

// A block large enough that freeing it lets the allocator give back what lies free at the top of
// its heap. Through a volatile pointer, or the compiler drops the pair.
void largeFree()
{
    void *volatile block = std::malloc(512 << 10);
    std::free(block);
}

constexpr qsizetype megabyte = 1 << 20;

} // namespace

class ResidentHeapTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        ProcessMemory::tune();
        if (!systemPopulates())
            QSKIP("this system cannot populate memory in advance");
    }

    // These two come first: they read the size of the whole process, which the blocks of the
    // others, once freed, would leave scattered through the heap.
    void whatIsLeftUnusedGoesBack()
    {
        const qint64 before = residentBytes();
        {
            const ResidentHeap::Hold hold;
            hold.reserve(96 * megabyte);
            // Held: made resident and kept.
            QVERIFY(residentBytes() - before > 64 * megabyte);
            largeFree();
            QVERIFY(residentBytes() - before > 64 * megabyte);
        }
        // No longer held: the next large free gives the room back.
        largeFree();
        const qint64 left = residentBytes() - before;
        QVERIFY2(left < 16 * megabyte, qPrintable(QStringLiteral("%1 bytes still resident").arg(left)));
    }

    void holdsNest()
    {
        const qint64 before = residentBytes();
        {
            const ResidentHeap::Hold outer;
            {
                const ResidentHeap::Hold inner;
                inner.reserve(96 * megabyte);
            }
            // The outer hold still keeps it.
            largeFree();
            QVERIFY(residentBytes() - before > 64 * megabyte);
        }
        largeFree();
        QVERIFY(residentBytes() - before < 16 * megabyte);
    }

    void smallAllocationsFindTheReservedPages()
    {
        const qsizetype wanted = 32 * megabyte;
        const long pages = long(wanted / sysconf(_SC_PAGESIZE));
        std::vector<void *> blocks;
        long faults = 0;
        {
            const ResidentHeap::Hold hold;
            hold.reserve(wanted + 4 * megabyte);
            const long before = threadFaults();
            blocks = smallBlocks(wanted, 200);
            faults = threadFaults() - before;
        }
        freeAll(blocks);
        // Without the reserve every page would fault once as it is first written.
        QVERIFY2(faults < pages / 20, qPrintable(QStringLiteral("%1 faults for %2 pages").arg(faults).arg(pages)));
    }
};

QTEST_GUILESS_MAIN(ResidentHeapTest)
#include "tst_residentheap.moc"
