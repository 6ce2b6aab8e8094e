#pragma once

#include "controller/controller.h"
#include "devserver.h"

#include <QJsonObject>

#include <functional>
#include <memory>

// Steps shared by the end-to-end tests that drive a real Controller against an in-process
// stand-in server.
namespace E2E {

// Spins the event loop until the condition holds or the time is up; returns the condition.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 20000);

// A stand-in server in open mode (the development identity, no sign-in), listening on loopback;
// null when it could not start.
std::unique_ptr<DevServer> openServer();

// The address a Controller should be given for the server (no trailing slash).
QString address(const DevServer &server);

// Connects and waits for the first ready() and for the whole-state write of what it loaded; false
// when they never came.
bool connectAndWait(Controller &controller, const DevServer &server, int timeoutMs = 20000);

// Waits until the queue is empty and no push or load is running.
bool waitForSettled(Controller &controller, int timeoutMs = 30000);

// Waits until every request the Controller has sent is answered and every job given to its engine
// thread has handed back its result, again until both hold at once (a result may send a request,
// an answer give a job): what any of them was to bring about has happened by then. A test checks
// that something did not happen after this, not after a fixed wait that a late effect outlasts.
// Timers are not waited for.
bool waitForQuiet(Controller &controller, int timeoutMs = 30000);

// The logged requests whose method and target (path with query) start as given.
QList<LoggedRequest> requests(const DevServer &server, const QByteArray &method, const QString &targetPrefix);

// Adds a one-hour entry with that description for the development user to the first workspace of
// an open server, on the server itself; returns its id. It runs (no stop) when `stopAt` is null.
QString addOwnEntry(
    DevServer &server, const QString &description, const QJsonValue &stopAt = QStringLiteral("2026-12-01T09:00:00Z"));

// The mutations the server received through /v1/sync/push since its log was last cleared, in order.
QList<QJsonObject> pushedMutations(const DevServer &server);
// How many of those mutations have that operation ("timer.start", "entry.delete", …).
int countOf(const QList<QJsonObject> &mutations, const QString &operation);

// How the server answers the next snapshot request of the first workspace of an open server.
enum class SlowSnapshot {
    Held, // made and sent whole once `heldMs` have passed
    Trickling, // sent at once, a byte every `intervalMs`
};
void slowSnapshot(DevServer &server, SlowSnapshot how, int heldMs = 4000, int intervalMs = 3);

// The state the store of that server holds now, read through a Vault of its own (the same keyring
// entry and file): {"untrusted": true} when it could not be authenticated, empty when the store did
// not open.
QJsonObject storedState(const QString &serverAddress);
// The descriptions of the entries of a state's snapshot, sorted.
QStringList storedDescriptions(const QJsonObject &state);

// Every status line a Controller shows from now on, so that a test can wait for one that the next
// step may replace at once (a change confirmed as written, then pushed and reloaded).
class MessageLog
{
public:
    explicit MessageLog(Controller &controller);
    ~MessageLog();
    MessageLog(const MessageLog &) = delete;
    MessageLog &operator=(const MessageLog &) = delete;
    // Whether `text` was shown, waiting for it first.
    bool waitFor(const QString &text, int timeoutMs = 20000);

private:
    QStringList m_seen;
    QMetaObject::Connection m_connection;
};

} // namespace E2E
