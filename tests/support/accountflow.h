#pragma once

#include "controller/controller.h"
#include "controllerprobe.h"
#include "devserver.h"
#include "devserverfixture.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>

// The repeated steps of the end-to-end account tests: a stand-in server in account mode with a
// Controller of the test's own, connecting and signing in, waiting for the road to settle, and
// reading the server's request log. Every wait turns the event loop (the server answers from the
// same thread) and gives up after `timeoutMs`, returning false instead of failing, so that the
// caller's QVERIFY names the step.
namespace AccountFlow {

constexpr int stepTimeout = 20000;

// The password of every user that AccountSetup::addUser creates.
QString password();

// A stand-in server (in memory, account mode, fast password hashing) and a Controller whose
// browser is a recorder: every URL it is asked to open lands in `opened`, and the answer is
// `browserOpens`.
class AccountSetup
{
public:
    AccountSetup();
    ~AccountSetup();

    bool listening() const;
    DevServerFixture &fixture() { return *m_fixture; }
    DevServer &server() { return m_fixture->server(); }
    Controller &controller() { return *m_controller; }
    // A new run: the Controller is destroyed and built again (same settings, store and keyring).
    void restart();

    // The server's sign-in options: central mode (no password sign-in) and the browser sign-in.
    void configure(bool central, bool browserSignin);
    // A user with password() and, when `withWorkspace`, one workspace "Studio" it owns.
    QString addUser(const QString &email, bool withWorkspace, QString *workspaceId = nullptr);
    // The state sealed in the Controller's Vault, as the next run would load it.
    QJsonObject storedState();

    QList<QUrl> opened;
    bool browserOpens = true;

private:
    std::unique_ptr<DevServerFixture> m_fixture;
    std::unique_ptr<Controller> m_controller;
};

// Turns the event loop until `done` holds; false when it did not within timeoutMs.
bool waitFor(const std::function<bool()> &done, int timeoutMs = stepTimeout);

// The server address as the Controller stores it (http://127.0.0.1:PORT, no trailing slash).
QString address(const DevServer &server);

// connectServer, then waits until the store is unlocked, nothing the user waits for is running and
// the sign-in options have been answered; true only when they were loaded.
bool connectTo(Controller &controller, const DevServer &server, int timeoutMs = stepTimeout);

// Waits until neither a user request nor a push runs.
bool settle(Controller &controller, int timeoutMs = stepTimeout);

// loginAccount and waits for the road to settle; true when an account is signed in afterwards.
bool signIn(Controller &controller, const QString &email, const QString &password, int timeoutMs = stepTimeout);

// Waits until the queue is empty and nothing runs.
bool drainQueue(Controller &controller, int timeoutMs = stepTimeout);

// Reloads the sign-in options and waits for their answer.
bool reloadSigninOptions(Controller &controller, int timeoutMs = stepTimeout);

// beginNorvelSignin and waits until its link was opened ("norvel_started").
bool beginBrowserSignin(Controller &controller, int timeoutMs = stepTimeout);

// The logged requests with that method whose target starts with `targetPrefix`.
QList<LoggedRequest> requests(const DevServer &server, const QByteArray &method, const QString &targetPrefix);

// Whether the server still accepts `token` as a session (GET /v1/me answers 200 with it).
bool tokenAccepted(DevServerFixture &fixture, const QString &token);

// The account status code the Controller shows.
QString statusCode(const Controller &controller);
// The pending browser sign-in record in the Controller's durable state.
QJsonObject pendingRecord(const Controller &controller);
// auth.token of a durable state.
QString storedToken(const QJsonObject &state);
// The account status code, the status line and the busy flag, for a failure message (no secrets).
QString describe(const Controller &controller);
// The Authorization header value for a token.
QByteArray bearer(const QString &token);

// Files under `root` (recursively, links not followed) whose bytes contain `needle`.
QStringList filesContaining(const QString &root, const QByteArray &needle);

} // namespace AccountFlow
