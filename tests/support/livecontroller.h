#pragma once

#include "controller/controller.h"
#include "devserver.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <memory>

// A real Controller connected to an in-process stand-in server through the whole road: the
// connection, the real Vault behind the test's Secret Service, the identity, the workspace list,
// the snapshot, the offline queue and its pushes. The server runs in open mode, so the Controller
// works as the development user without a sign-in.
//
//     LiveController live;
//     QVERIFY(live.connect());                        // waits for the first ready()
//     const int before = live.readyCount();
//     live.controller().startTimerWithMetadata(...);  // queued and pushed
//     QVERIFY(live.settle(before));                   // pushed, acknowledged and reloaded
//
// The Controller's clock is fixed at construction (the current second) and moves only through
// setNow()/advance(), so every stamp it writes is known to the test.
class LiveController
{
public:
    explicit LiveController(const DevServer::Options &options = openOptions());
    ~LiveController();

    // Open mode with test hooks off and an in-memory database.
    static DevServer::Options openOptions();

    // connectServer() with the server's address, then waits for the first ready().
    bool connect(int timeoutMs = 30000);

    // Waits until a ready() beyond `readyBefore` has arrived and the Controller is idle: no queued
    // change, no push in flight, not busy.
    bool settle(int readyBefore, int timeoutMs = 30000);
    // Waits until the Controller is idle with the queue in that state (for refused pushes).
    bool waitIdle(int timeoutMs = 30000);
    int readyCount() const { return m_readyCount; }

    DevServer &server() { return *m_server; }
    Controller &controller() { return *m_controller; }
    QString userId() const;
    QString workspaceId() const;
    // The workspace the Controller selects on connecting (the first the server lists), known
    // before connect() so that a test can seed it.
    QString homeWorkspace() const;
    // Stores a closed entry of the development user in the home workspace; fields override the
    // defaults. Returns the stored entry.
    QJsonObject seedEntry(const QString &start, const QString &stop, const QJsonObject &fields = {});

    QDateTime now() const { return m_now; }
    void setNow(const QDateTime &moment) { m_now = moment; }
    void advance(qint64 seconds) { m_now = m_now.addSecs(seconds); }
    // The fixed clock's moment as the device writes it (UTC, whole seconds, "Z").
    QString stamp(qint64 offsetSeconds = 0) const;

    // The projected entry with that id, including deleted ones; empty when there is none.
    QJsonObject projected(const QString &id) const;
    // The server's entries of the development user in the selected workspace.
    QJsonArray serverEntries() const;

private:
    std::unique_ptr<DevServer> m_server;
    std::unique_ptr<Controller> m_controller;
    QDateTime m_now;
    int m_readyCount = 0;
};
