#include "store/storethread.h"

#include "store/threadpriority.h"

#include <QThread>

#include <future>
#include <utility>

StoreThread::StoreThread(QObject *parent)
    : QObject(parent)
    , m_thread(QThread::create([this] { work(); }))
{
    m_thread->setObjectName(QStringLiteral("Tallyway store"));
    m_thread->start();
}

StoreThread::~StoreThread()
{
    stop();
}

void StoreThread::post(std::function<void()> job)
{
    give(std::move(job));
}

void StoreThread::call(const std::function<void()> &job)
{
    Q_ASSERT(QThread::currentThread() != m_thread.get());
    std::promise<void> finished;
    if (give([&job, &finished] {
            job();
            finished.set_value();
        }))
        finished.get_future().wait();
}

void StoreThread::stop()
{
    {
        const std::lock_guard lock(m_mutex);
        if (m_stopping)
            return;
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread->wait();
}

bool StoreThread::give(std::function<void()> job)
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

void StoreThread::work()
{
    ThreadPriority::background();
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            if (m_jobs.empty())
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        job();
    }
}
