#pragma once

#include "controller/controller.h"
#include "store/vault.h"

#include <atomic>
#include <functional>
#include <memory>

// Holds one of the threads that work for the Controller in a job of the test's own until opened, so
// that work given to that thread meanwhile waits behind it: a result that comes late, or a quit while
// work is under way, made on purpose. Opened at the latest when the gate goes.
//
// The job shares the flag it waits on: a gate opened and gone (a test that ended early included) may
// still be looked at by a job that has not started yet or has not seen it open.
class ThreadGate
{
public:
    ~ThreadGate() { open(); }
    ThreadGate(const ThreadGate &) = delete;
    ThreadGate &operator=(const ThreadGate &) = delete;
    void open() { m_open->store(true); }
    // Whether the thread has reached the gate's job (and waits in it, unless the gate is open).
    bool reached() const { return m_reached->load(); }

protected:
    ThreadGate() = default;
    // The job to give the thread.
    std::function<void()> job() const;

private:
    std::shared_ptr<std::atomic<bool>> m_open = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> m_reached = std::make_shared<std::atomic<bool>>(false);
};

// The engine thread (snapshot readings, projections, the window's lists).
class EngineGate : public ThreadGate
{
public:
    explicit EngineGate(Controller &controller);
};

// The Vault's store thread (every database call: saves, loads, the steps of unlocking).
class StoreGate : public ThreadGate
{
public:
    explicit StoreGate(Vault &vault);
};

// The thread that lets go of large values (BackgroundRelease).
class ReleaseGate : public ThreadGate
{
public:
    ReleaseGate();
};

// Returns once every job given to the engine so far has run and its result was handed back.
bool engineDrained(Controller &controller);

// The Vault's insides that tests reach, through its one door for them.
class VaultProbe
{
public:
    // Runs `job` on the store thread after every job given before it, counted as a background job
    // while it waits and runs, as the Vault counts its own (so that nothing on the Vault's thread
    // waits for the store thread behind it).
    static void post(Vault &vault, std::function<void()> job);
    // Runs `job` on the store thread after every job given before it, and waits until it has run.
    static void call(Vault &vault, const std::function<void()> &job);
    // How many jobs the store thread has been given and not yet ended.
    static int jobsInFlight(const Vault &vault);
};
