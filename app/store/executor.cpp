#include "store/executor.h"

#include "store/threadpriority.h"

#include <QThread>

#include <future>

Executor::Executor(const QString &name, QObject *receiver, AtStop atStop)
    : m_receiver(receiver)
    , m_atStop(atStop)
    , m_thread(QThread::create([this] { work(); }))
{
    m_thread->setObjectName(name);
    m_thread->start();
}

Executor::~Executor()
{
    stop();
}

void Executor::waitForDone()
{
    Q_ASSERT(!isOwnThread());
    std::promise<void> ran;
    if (give([&ran] { ran.set_value(); }))
        ran.get_future().wait();
}

void Executor::stop()
{
    std::deque<std::unique_ptr<Job>> dropped;
    {
        const std::lock_guard lock(m_mutex);
        if (m_stopping)
            return;
        m_stopping = true;
        if (m_atStop == AtStop::Drop)
            dropped.swap(m_jobs);
    }
    m_wake.notify_one();
    m_thread->wait();
}

bool Executor::stopped()
{
    const std::lock_guard lock(m_mutex);
    return m_stopping;
}

bool Executor::isOwnThread() const
{
    return QThread::currentThread() == m_thread.get();
}

bool Executor::enqueue(std::unique_ptr<Job> job)
{
    {
        const std::lock_guard lock(m_mutex);
        if (m_stopping)
            return false;
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
    return true;
}

void Executor::work()
{
    ThreadPriority::background();
    for (;;) {
        std::unique_ptr<Job> job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            if (m_jobs.empty())
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        job->run();
    }
}
