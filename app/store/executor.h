#pragma once

#include <QMetaObject>
#include <QObject>
#include <QString>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

class QThread;

// A thread of its own with one worker that runs jobs one at a time, in the order they were given,
// at the background priority (ThreadPriority), so that work growing with the workspace never holds
// the window. Its instances are the engine, the store thread and the release thread.
//
// run(work, done) runs `work` on the thread and then `done` with its result on the receiver's
// thread, through that thread's event loop: the results arrive in the order their jobs were given.
// A job gets immutable inputs (implicitly shared Qt values are cheap to copy and safe to read from
// two threads) and returns a value; whatever it touches belongs to the thread while it runs (the
// store thread's database connection). Whoever gives a job tells an overtaken result by an Epoch.
//
// The receiver must outlive the executor (make the executor its member): a result that comes back
// after the receiver went would reach nothing, and one posted while it goes would race with it.
//
// Only stop() (and so the destructor) waits, at quit: with AtStop::Run every job given before it
// still runs, so nothing given is lost (a save the user was told is kept); with AtStop::Drop only
// the job in hand ends and the rest are dropped (work whose result nobody will read). A job given
// after stop() is dropped.
class Executor
{
public:
    enum class AtStop { Run, Drop };

    // `receiver` gets the results of run(work, done); an executor without one takes run(work) only.
    Executor(const QString &name, QObject *receiver, AtStop atStop);
    ~Executor();
    Executor(const Executor &) = delete;
    Executor &operator=(const Executor &) = delete;

    template<typename Work, typename Done> void run(Work work, Done done)
    {
        Q_ASSERT(m_receiver);
        give([receiver = m_receiver, work = std::move(work), done = std::move(done)]() mutable {
            if constexpr (std::is_void_v<std::invoke_result_t<Work &>>) {
                work();
                QMetaObject::invokeMethod(receiver, std::move(done), Qt::QueuedConnection);
            } else {
                auto result = work();
                QMetaObject::invokeMethod(
                    receiver,
                    [done = std::move(done), result = std::move(result)]() mutable { done(std::move(result)); },
                    Qt::QueuedConnection);
            }
        });
    }
    // A job with nothing to report.
    template<typename Work> void run(Work work) { give(std::move(work)); }

    // Waits until every job given before has run. For quit, and for the few callers that still need
    // the store's answer at once; never from a job (the thread would wait for itself).
    void waitForDone();
    // Runs or drops the jobs given (as AtStop says), then ends the thread; later calls do nothing.
    void stop();
    // Whether stop() was called: a job given now is dropped.
    bool stopped();
    // Whether the calling thread is this executor's.
    bool isOwnThread() const;

private:
    struct Job
    {
        Job() = default;
        Job(const Job &) = delete;
        Job &operator=(const Job &) = delete;
        virtual ~Job() = default;
        virtual void run() = 0;
    };
    template<typename Work> struct JobOf : Job
    {
        explicit JobOf(Work &&work)
            : work(std::move(work))
        {
        }
        void run() override { work(); }
        Work work;
    };

    template<typename Work> bool give(Work &&work)
    {
        return enqueue(std::make_unique<JobOf<std::decay_t<Work>>>(std::forward<Work>(work)));
    }
    bool enqueue(std::unique_ptr<Job> job);
    void work();

    QObject *const m_receiver;
    const AtStop m_atStop;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::unique_ptr<Job>> m_jobs;
    bool m_stopping = false;
    std::unique_ptr<QThread> m_thread;
};
