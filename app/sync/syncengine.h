#pragma once

#include "store/threadpriority.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <utility>

// The engine thread: work that grows with the workspace, done away from the GUI thread so that the
// window never waits for it. A job gets immutable inputs (implicitly shared Qt values are cheap to
// copy and safe to read from two threads), touches no QObject, database or file, and returns a
// value; `done` then runs with that value on the receiver's thread, through its event loop. Jobs
// run one at a time, in the order they were given, and their results arrive in that order.
//
// Whoever gives a job recognises a result that the world has overtaken meanwhile (a newer request,
// another connection) and drops it. Destroying the engine waits for the job in hand; the jobs and
// results not yet run are dropped. The receiver must outlive the engine.
class SyncEngine
{
public:
    explicit SyncEngine(QObject *receiver)
        : m_receiver(receiver)
        , m_worker(new QObject)
    {
        m_thread.setObjectName(QStringLiteral("Tallyway engine"));
        m_worker->moveToThread(&m_thread);
        QObject::connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
        m_thread.start();
        QMetaObject::invokeMethod(
            m_worker, [] { ThreadPriority::background(); }, Qt::QueuedConnection);
    }
    ~SyncEngine()
    {
        m_thread.quit();
        m_thread.wait();
    }
    SyncEngine(const SyncEngine &) = delete;
    SyncEngine &operator=(const SyncEngine &) = delete;

    template<typename Work, typename Done> void run(Work work, Done done)
    {
        QMetaObject::invokeMethod(
            m_worker,
            [receiver = m_receiver, work = std::move(work), done = std::move(done)]() mutable {
                auto result = work();
                QMetaObject::invokeMethod(
                    receiver,
                    [done = std::move(done), result = std::move(result)]() mutable { done(std::move(result)); },
                    Qt::QueuedConnection);
            },
            Qt::QueuedConnection);
    }

private:
    QObject *m_receiver;
    QThread m_thread;
    QObject *m_worker;
};
