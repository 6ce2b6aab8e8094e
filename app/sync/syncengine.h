#pragma once

#include "store/executor.h"

#include <QObject>
#include <QString>

// The engine thread: work that grows with the workspace (reading snapshot replies, projections,
// the window's lists), done away from the GUI thread so that the window never waits for it. A job
// gets immutable inputs, touches no QObject, database or file, and returns a value; its result
// arrives on the receiver's thread, in the order the jobs were given (see Executor).
//
// Whoever gives a job recognises a result that the world has overtaken meanwhile (a newer request,
// another connection) by an Epoch and drops it. Destroying the engine waits for the job in hand; the
// jobs not begun by then are not run (quitting must not wait for work nobody will see), and results
// not yet delivered are dropped. The receiver must outlive the engine.
class SyncEngine final : public Executor
{
public:
    explicit SyncEngine(QObject *receiver)
        : Executor(QStringLiteral("Tallyway engine"), receiver, AtStop::Drop)
    {
    }
};
