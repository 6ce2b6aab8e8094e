/*
 * Drives a Controller against a development server for end-to-end tests. The steps that start
 * something call one Controller method, then poll its flags through waitFor until the work is
 * over, and report the outcome as a bool. AccountSetup owns both server and Controller; the free
 * functions take them by reference and keep nothing between calls.
 */
#include "accountflow.h"
#include "controllerprobe.h"
#include "vaulttesting.h"

#include <QDirIterator>
#include <QFile>
#include <QTest>

namespace AccountFlow {

QString password()
{
    return QStringLiteral("correct horse battery staple");
}

AccountSetup::AccountSetup()
    : m_fixture(std::make_unique<DevServerFixture>())
{
    restart();
}

AccountSetup::~AccountSetup()
{
    // The Controller goes first, so no reply of its arrives at a server being torn down.
    m_controller.reset();
    m_fixture->server().clearFaults();
}

bool AccountSetup::listening() const
{
    return m_fixture->isListening();
}

void AccountSetup::restart()
{
    // Assigning the new Controller alone would build it while the old one still lived, and the two
    // would share one store for a moment.
    m_controller.reset();
    m_controller = std::make_unique<Controller>();
    // The opener belongs to one Controller, so each restart installs it again. `opened` is not
    // cleared, so it gathers the URLs of all runs.
    ControllerProbe::setUrlOpener(*m_controller, [this](const QUrl &url) {
        opened.append(url);
        return browserOpens;
    });
}

void AccountSetup::configure(bool central, bool browserSignin)
{
    // Starts from the server's current settings so that the fields not set here keep their values.
    AuthSettings settings = server().authSettings();
    settings.centralMode = central;
    settings.norvelAccountsEnabled = browserSignin;
    settings.norvelSigninAvailable = browserSignin;
    settings.norvelNativeAvailable = browserSignin;
    server().setAuthSettings(settings);
}

QString AccountSetup::addUser(const QString &email, bool withWorkspace, QString *workspaceId)
{
    const DevServer::Account account
        = server().createUser(email, password(), QStringLiteral("Tester"), QStringLiteral("Asia/Jerusalem"), false);
    // Without a workspace, `workspaceId` is left untouched.
    if (withWorkspace) {
        const QString id = server().createWorkspace(QStringLiteral("Studio"), account.userId);
        if (workspaceId)
            *workspaceId = id;
    }
    return account.userId;
}

QJsonObject AccountSetup::storedState()
{
    bool trusted = false;
    const QJsonObject state = VaultTesting::loadState(*m_controller->vault(), &trusted);
    // An untrusted state comes back as a marker object, for which storedToken() gives an empty
    // string.
    return trusted ? state : QJsonObject { { QStringLiteral("untrusted"), true } };
}

bool waitFor(const std::function<bool()> &done, int timeoutMs)
{
    return QTest::qWaitFor(done, timeoutMs);
}

QString address(const DevServer &server)
{
    return server.url().toString(QUrl::StripTrailingSlash);
}

bool connectTo(Controller &controller, const DevServer &server, int timeoutMs)
{
    controller.connectServer(address(server));
    // A refused address shows here at once, which saves waiting out the whole timeout.
    if (controller.server() != address(server))
        return false;
    return waitFor(
               [&controller] {
                   // Any state other than "loading" and "idle" ends the wait, so a failed load
                   // returns false early through the "loaded" check below.
                   return !controller.busy() && controller.secureStorage() && controller.authInfoState() != u"loading"
                       && controller.authInfoState() != u"idle";
               },
               timeoutMs)
        && controller.authInfoState() == u"loaded";
}

bool settle(Controller &controller, int timeoutMs)
{
    // Holds immediately when nothing is running, so the work to wait for must have started before
    // this call.
    return waitFor(
        [&controller] { return !controller.busy() && !ControllerProbe::backgroundWork(controller); }, timeoutMs);
}

bool signIn(Controller &controller, const QString &email, const QString &password, int timeoutMs)
{
    controller.loginAccount(email, password);
    return settle(controller, timeoutMs) && controller.accountSignedIn();
}

bool drainQueue(Controller &controller, int timeoutMs)
{
    return waitFor(
        [&controller] {
            // A count of zero is not enough: a push or a write of the state may still be under
            // way.
            return controller.pending() == 0 && !controller.busy() && !ControllerProbe::backgroundWork(controller);
        },
        timeoutMs);
}

bool reloadSigninOptions(Controller &controller, int timeoutMs)
{
    controller.loadAuthInfo();
    return waitFor([&controller] { return controller.authInfoState() != u"loading"; }, timeoutMs)
        && controller.authInfoState() == u"loaded";
}

bool beginBrowserSignin(Controller &controller, int timeoutMs)
{
    controller.beginNorvelSignin();
    // Waits for this one code, so a sign-in that ends with another code returns false only after
    // the timeout.
    return waitFor(
        [&controller] { return !controller.busy() && statusCode(controller) == u"norvel_started"; }, timeoutMs);
}

QList<LoggedRequest> requests(const DevServer &server, const QByteArray &method, const QString &targetPrefix)
{
    QList<LoggedRequest> found;
    const QList<LoggedRequest> log = server.requestLog();
    for (const LoggedRequest &request : log) {
        // A prefix also matches longer targets: "/v1/me" finds "/v1/me?x=1" and "/v1/members" too.
        if (request.method == method && request.target.startsWith(targetPrefix))
            found.append(request);
    }
    return found;
}

bool tokenAccepted(DevServerFixture &fixture, const QString &token)
{
    return fixture.call("GET", QStringLiteral("/v1/me"), QJsonObject(), token).status == 200;
}

QString statusCode(const Controller &controller)
{
    return controller.accountStatus().value(QStringLiteral("code")).toString();
}

QJsonObject pendingRecord(const Controller &controller)
{
    return ControllerProbe::durableState(controller).value(QStringLiteral("norvel_native_pending")).toObject();
}

QString storedToken(const QJsonObject &state)
{
    return state.value(QStringLiteral("auth")).toObject().value(QStringLiteral("token")).toString();
}

QString describe(const Controller &controller)
{
    return QStringLiteral("status \"%1\", message \"%2\", busy %3")
        .arg(statusCode(controller), controller.message(),
            controller.busy() ? QStringLiteral("yes") : QStringLiteral("no"));
}

QByteArray bearer(const QString &token)
{
    return "Bearer " + token.toLatin1();
}

QStringList filesContaining(const QString &root, const QByteArray &needle)
{
    QStringList hits;
    // Every file contains an empty needle, so a token that came back empty would otherwise report
    // them all.
    if (root.isEmpty() || needle.isEmpty())
        return hits;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(needle))
            hits.append(path);
    }
    return hits;
}

} // namespace AccountFlow
