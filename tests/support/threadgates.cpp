/*
 * Blocks a worker thread on purpose and shows how much work waits behind it. Each gate's
 * constructor hands the shared job to its thread, where it marks the gate reached and then polls
 * every 5 ms until the gate opens. The Vault's gate goes through VaultProbe, which also keeps the
 * Vault's job counter in step.
 */
#include "threadgates.h"

#include "controllerprobe.h"
#include "e2e.h"
#include "store/executor.h"
#include "sync/backgroundrelease.h"
#include "sync/syncengine.h"

#include <QThread>

std::function<void()> ThreadGate::job() const
{
    return [open = m_open, reached = m_reached] {
        reached->store(true);
        while (!open->load())
            QThread::msleep(5);
    };
}

EngineGate::EngineGate(Controller &controller)
{
    ControllerProbe::engine(controller)
        .run(
            [wait = job()] {
                wait();
                return 0;
            },
            [](int) {});
}

StoreGate::StoreGate(Vault &vault)
{
    VaultProbe::post(vault, job());
}

void VaultProbe::post(Vault &vault, std::function<void()> job)
{
    // The Vault ends its store thread, running every job given, before its counter goes.
    std::atomic<int> *jobs = &vault.m_jobsInFlight;
    // Raised before the job is handed over, so jobsInFlight() counts it even while it still waits
    // its turn.
    ++*jobs;
    vault.m_thread->run([job = std::move(job), jobs] {
        job();
        --*jobs;
    });
}

void VaultProbe::call(Vault &vault, const std::function<void()> &job)
{
    vault.runAndWait(job);
}

int VaultProbe::jobsInFlight(const Vault &vault)
{
    return vault.m_jobsInFlight.load();
}

ReleaseGate::ReleaseGate()
{
    BackgroundRelease::executor().run(job());
}

bool engineDrained(Controller &controller)
{
    bool back = false;
    ControllerProbe::engine(controller).run([] { return 0; }, [&back](int) { back = true; });
    return E2E::waitUntil([&] { return back; });
}
