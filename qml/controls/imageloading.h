#pragma once

class QQmlEngine;

// Ends the thread on which `engine` loads images (Qt Quick's pixmap reader), once, before the engine
// is destroyed. Qt 6.4's reader, destroyed with its engine, posts the event that ends its thread and
// then wakes that thread; the thread may take the event and end between the two, and the wake-up
// then reaches the event dispatcher it deleted on its way out (a crash when the window closes, seen
// under load). A reader whose thread has ended already wakes nothing, and drops what was still to
// load. Images asked for after this call are not loaded: call it only when the window goes.
void endImageLoading(QQmlEngine &engine);
