#pragma once

#include <cstddef>
#include <functional>

class QQuickWindow;

// How the start uses the heap warmed for it (ProcessMemory::warmHeap), and when it lets it go.
namespace StartMemory {

// What the main thread allocates up to the first frame (the Controller, the fonts, the window and
// its backing store: about 8 MiB) and up to the stored entries' first rows comes out of this much
// memory made resident beforehand; the QML engine's loader thread takes over a heap of its own size.
constexpr std::size_t mainHeap = 16 << 20;
constexpr std::size_t loaderHeap = 4 << 20;

// Lets the warmed heap go (ProcessMemory::releaseWarmHeap) once `window` has drawn the stored
// entries, or 10 seconds from now when it has drawn none by then (a workspace without entries, a
// store that could not be read, a window never shown). The rows of the list in view are made in one
// turn of the event loop: made from memory touched for the first time, that turn took about half as
// long again on the virtual machines the benchmarks run on.
void releaseWarmHeapOnceListed(QQuickWindow *window);

// Runs `step` once, on this thread: after the first frame `window` draws once its entries list
// (the model named "entryPresentation") has been reset with rows, or `atMostMs` from now, whichever
// comes first.
void onceListed(QQuickWindow *window, int atMostMs, std::function<void()> step);

} // namespace StartMemory
