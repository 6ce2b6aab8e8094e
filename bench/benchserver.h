#pragma once

// What the benchmarks that talk to a server share: waiting on the event loop without spinning, the
// stand-in server started over the shared workload, and a Controller connected to it.
#include "controller/controller.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>

#include <cstdio>
#include <functional>

namespace Bench {

// Runs the event loop until `condition` holds or `timeoutMs` passed. processEvents with a time limit
// returns at once when nothing is pending, so a loop over it spins and its spinning would count as
// the measured work: each turn here blocks until an event comes (at the latest the 20 ms wake-up).
inline bool waitFor(const std::function<bool()> &condition, int timeoutMs)
{
    QTimer wakeUp;
    wakeUp.setInterval(20);
    wakeUp.start();
    QElapsedTimer clock;
    clock.start();
    while (!condition() && clock.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return condition();
}

// Starts `tallyway-devserver --open --fixture entries` and returns the address it prints, or an empty
// text (said on stderr) when it did not start.
inline QString startFixtureServer(QProcess &server, int entries)
{
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(QStringLiteral(TALLYWAY_BINARY_DIR "/devserver/tallyway-devserver"),
        { QStringLiteral("--open"), QStringLiteral("--fixture"), QString::number(entries) });
    if (!server.waitForStarted(10000) || !waitFor([&server] { return server.canReadLine(); }, 180000)) {
        std::fprintf(stderr, "the stand-in server did not start\n");
        return {};
    }
    return QString::fromUtf8(server.readLine()).trimmed();
}

// Connects the Controller and waits for its first ready() with nothing running; false (said on
// stderr) when it did not come.
inline bool connectAndSettle(Controller &controller, const QString &address)
{
    int ready = 0;
    const QMetaObject::Connection counting
        = QObject::connect(&controller, &Controller::ready, &controller, [&ready] { ++ready; });
    controller.connectServer(address);
    const bool settled = waitFor([&] { return ready > 0 && !controller.busy(); }, 120000);
    QObject::disconnect(counting);
    if (!settled)
        std::fprintf(stderr, "the client did not connect: %s\n", qPrintable(controller.message()));
    return settled;
}

} // namespace Bench
