#pragma once

#include <QObject>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class QThread;

// A thread of its own that runs jobs one at a time, in exactly the order they were given, whatever
// mix of post() and call() gave them. Whatever a job touches belongs to this thread while the job
// runs: the Vault gives it its database connection, which Qt allows to be used only on the thread
// that made it.
//
// stop() (and the destructor) runs every job already given before the thread ends, so that nothing
// given is lost; a job given after stop() is dropped, and call() then returns without running it.
// The thread runs no event loop: a job that needs to report back posts to a QObject elsewhere.
class StoreThread : public QObject
{
    Q_OBJECT

public:
    explicit StoreThread(QObject *parent = nullptr);
    ~StoreThread() override;

    // Runs `job` on the thread after every job given before it, and returns at once.
    void post(std::function<void()> job);
    // Runs `job` on the thread after every job given before it, and waits until it has run. Never
    // from a job: the thread would wait for itself.
    void call(const std::function<void()> &job);
    // Runs every job given so far, then ends the thread; later calls do nothing.
    void stop();

private:
    bool give(std::function<void()> job);
    void work();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_stopping = false;
    std::unique_ptr<QThread> m_thread;
};
