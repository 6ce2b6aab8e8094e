#pragma once

#include "store/threadpriority.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <atomic>
#include <memory>
#include <utility>

// The engine thread: work that grows with the workspace, done away from the GUI thread so that the
// window never waits for it. A job gets immutable inputs (implicitly shared Qt values are cheap to
// copy and safe to read from two threads), touches no QObject, database or file, and returns a
// value; `done` then runs with that value on the receiver's thread, through its event loop. Jobs
// run one at a time, in the order they were given, and their results arrive in that order.
//
// Whoever gives a job recognises a result that the world has overtaken meanwhile (a newer request,
// another connection) and drops it. Destroying the engine waits for the job in hand; the jobs not
// begun by then are not run (quitting must not wait for work nobody will see), and results not yet
// delivered are dropped. The receiver must outlive the engine.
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
        m_stopping->store(true);
        m_thread.quit();
        m_thread.wait();
    }
    SyncEngine(const SyncEngine &) = delete;
    SyncEngine &operator=(const SyncEngine &) = delete;

    template<typename Work, typename Done> void run(Work work, Done done)
    {
        QMetaObject::invokeMethod(
            m_worker,
            [receiver = m_receiver, stopping = m_stopping, work = std::move(work), done = std::move(done)]() mutable {
                // The thread's event loop runs every job given before quit() once it began a turn.
                if (stopping->load())
                    return;
                auto result = work();
                QMetaObject::invokeMethod(
                    receiver,
                    [done = std::move(done), result = std::move(result)]() mutable { done(std::move(result)); },
                    Qt::QueuedConnection);
            },
            Qt::QueuedConnection);
    }

private:
    std::shared_ptr<std::atomic<bool>> m_stopping = std::make_shared<std::atomic<bool>>(false);
    QObject *m_receiver;
    QThread m_thread;
    QObject *m_worker;
};
