#pragma once

// The threads that work for the window in the background (the engine, the store, the release
// thread) run at a lower priority than the GUI thread. When they and the GUI thread want the same
// cores, the GUI thread's turn comes first, so the window answers while a sync is read or a save
// is written; they are not starved, a niceness five above the GUI thread's still gets about a third
// of its share.
namespace ThreadPriority {

constexpr int backgroundNiceness = 5;

// Lowers the calling thread's priority by `backgroundNiceness`, the first time it is called on a
// thread; a thread that cannot be lowered runs on as it was.
void background();

// The calling thread's niceness.
int niceness();

} // namespace ThreadPriority
