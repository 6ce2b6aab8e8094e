// The start's heaps warmed ahead: the free memory at the top of the main thread's heap is kept there
// and made resident (and read, which changes nothing) by the jobs warmHeap() gives, kept in part,
// then released, when the heap hands back what was not used; and the next thread to allocate after
// warmNextThreadHeap() allocates out of resident memory.
#include "desktop/processmemory.h"

#include <QtTest>

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

// The free memory at the top of the main thread's heap, which the allocator reports as what it could
// hand back.
struct Top
{
    char *begin;
    std::size_t size;
};

Top heapTop()
{
    char *end = static_cast<char *>(sbrk(0));
    const std::size_t size = mallinfo2().keepcost;
    return { end - size, size };
}

// The whole pages of [begin, begin + size) and how many of them are resident.
struct Residence
{
    std::size_t pages = 0;
    std::size_t resident = 0;
};

Residence residence(char *begin, std::size_t size)
{
    const auto page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    const auto from = (std::uintptr_t(begin) + page - 1) & ~(page - 1);
    const auto to = (std::uintptr_t(begin) + size) & ~(page - 1);
    Residence result;
    if (to <= from)
        return result;
    result.pages = (to - from) / page;
    std::vector<unsigned char> flags(result.pages);
    if (mincore(reinterpret_cast<void *>(from), to - from, flags.data()) != 0)
        return result;
    for (const unsigned char flag : flags)
        result.resident += flag & 1;
    return result;
}

// A block carved out of the heap and freed back into it (written to, so that the pair is not left
// out by the compiler).
void allocateAndFree(std::size_t size)
{
    auto *block = static_cast<volatile char *>(std::malloc(size));
    block[0] = 1;
    std::free(const_cast<char *>(block));
}

// Whether this kernel can make pages resident without touching them.
bool canPopulate()
{
    const long page = sysconf(_SC_PAGESIZE);
    void *probe = mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (probe == MAP_FAILED)
        return false;
    const bool populated = madvise(probe, page, MADV_POPULATE_WRITE) == 0;
    munmap(probe, page);
    return populated;
}

} // namespace

class TestProcessMemory : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void warmedTopIsResidentUntilReleased();
    void nextThreadTakesResidentHeap();
};

void TestProcessMemory::initTestCase()
{
    ProcessMemory::tune();
}

// Each case needs the C library's allocator and a kernel that makes pages resident ahead of use.
void TestProcessMemory::init()
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("the address sanitizer's allocator takes the place of the C library's");
#endif
    if (!canPopulate())
        QSKIP("this kernel cannot make pages resident ahead of use");
}

void TestProcessMemory::warmedTopIsResidentUntilReleased()
{
    constexpr std::size_t warm = 8 << 20;
    // Below the size the allocator maps on its own: carved out of the heap, and freed back into it.
    constexpr std::size_t piece = 900 << 10;

    const ProcessMemory::WarmHeap jobs = ProcessMemory::warmHeap(warm);
    const Top kept = heapTop();
    QVERIFY2(kept.size >= warm, qPrintable(QStringLiteral("%1 bytes free at the top").arg(kept.size)));
    // Freshly grown and not written: the job is what makes it resident.
    const Residence before = residence(kept.begin, warm);
    QVERIFY(before.pages > 0);
    QVERIFY2(before.resident < before.pages / 2,
        qPrintable(QStringLiteral("%1 of %2 pages resident before the job").arg(before.resident).arg(before.pages)));

    jobs.resident();
    const Residence after = residence(kept.begin, warm);
    QCOMPARE(after.resident, after.pages);

    // Reading each page changes nothing in it, also in a block the program is using meanwhile.
    auto *used = static_cast<unsigned char *>(std::malloc(piece));
    for (std::size_t i = 0; i < piece; ++i)
        used[i] = static_cast<unsigned char>(i * 7 + 1);
    jobs.touched();
    bool same = true;
    for (std::size_t i = 0; i < piece; ++i)
        same = same && used[i] == static_cast<unsigned char>(i * 7 + 1);
    std::free(used);
    QVERIFY(same);
    QCOMPARE(residence(kept.begin, warm).resident, after.pages);

    // While warm, a free that reaches the top leaves it there.
    allocateAndFree(piece);
    QVERIFY(heapTop().size >= warm);
    QCOMPARE(residence(kept.begin, warm).resident, after.pages);

    // Kept in part, the next such free hands back what is over that part, and the rest stays resident.
    ProcessMemory::keepWarmHeap(warm / 4);
    allocateAndFree(piece);
    QVERIFY2(heapTop().size >= warm / 4 && heapTop().size < warm / 2,
        qPrintable(QStringLiteral("%1 bytes kept").arg(heapTop().size)));
    const Residence part = residence(kept.begin, warm / 4);
    QCOMPARE(part.resident, part.pages);

    // Released, the next such free hands back what is over the allocator's usual spare.
    ProcessMemory::releaseWarmHeap();
    allocateAndFree(piece);
    QVERIFY2(heapTop().size < warm / 2, qPrintable(QStringLiteral("%1 bytes kept").arg(heapTop().size)));
}

void TestProcessMemory::nextThreadTakesResidentHeap()
{
    constexpr std::size_t warm = 4 << 20;
    // What the thread asks for stays under what was warmed: the heap's own records come first.
    constexpr std::size_t piece = 256 << 10;
    constexpr int pieces = 12;

    // warmHeap() raises the top pad that keeps the freed heap; its own jobs are not needed here.
    ProcessMemory::warmHeap(8 << 20);
    ProcessMemory::warmNextThreadHeap(warm);
    // The pages of each block the next thread allocates, resident before the thread writes them.
    Residence seen;
    std::thread([&seen] {
        std::vector<void *> blocks;
        blocks.reserve(pieces);
        for (int i = 0; i < pieces; ++i)
            blocks.push_back(std::malloc(piece));
        for (void *block : blocks) {
            const Residence one = residence(static_cast<char *>(block), piece);
            seen.pages += one.pages;
            seen.resident += one.resident;
        }
        for (void *block : blocks)
            std::free(block);
    }).join();
    ProcessMemory::releaseWarmHeap();

    QVERIFY(seen.pages >= pieces * (piece / sysconf(_SC_PAGESIZE)) - pieces);
    QCOMPARE(seen.resident, seen.pages);
}

QTEST_GUILESS_MAIN(TestProcessMemory)
#include "tst_process_memory.moc"
