#pragma once

#include <cstddef>
#include <functional>

class QQuickWindow;

// How the start uses the heap warmed for it (ProcessMemory::warmHeap), and when it lets it go.
namespace StartMemory {

// What the main thread allocates up to the first frame (the Controller, the fonts, the window and
// its backing store: about 8 MiB) comes out of this much memory made resident beforehand; the QML
// engine's loader thread takes over a heap of its own size.
constexpr std::size_t mainHeap = 16 << 20;
constexpr std::size_t loaderHeap = 4 << 20;
// What is kept of it after the first frame for the stored entries' first rows: their turn takes 2
// to 3 MiB, and what runs between the first frame and the listing takes some too (with 4 MiB kept,
// the listing was as slow as without in some runs).
constexpr std::size_t listingHeap = 8 << 20;

// Called once `window` has drawn its first frame: keeps `listingHeap` of the warmed heap and lets
// that go too (ProcessMemory::releaseWarmHeap) once the window has drawn the stored entries, or 10
// seconds from now when it has drawn none by then (a workspace without entries, a store that could
// not be read, a window never shown). The rows of the list in view are made in one turn of the event
// loop: made from memory touched for the first time, that turn took about half as long again on the
// virtual machines the benchmarks run on.
void releaseWarmHeapOnceListed(QQuickWindow *window);

// Runs `step` once, on this thread: after the first frame `window` draws while its entries list
// (the model named "entryPresentation") holds rows, or `atMostMs` from now, whichever comes first.
void onceListed(QQuickWindow *window, int atMostMs, std::function<void()> step);

} // namespace StartMemory
