// The whole-state writes of the account paths (a password sign-in, a session renewal, a sign-out, the
// browser sign-in's start, completion and cancelling, the first workspace, the discard of a blocked
// change) run on the store thread, against the real stand-in server and the real store. While
// another program holds the store's file, so that no write can finish, each path gives the event
// loop back at once: busy is set and nothing of its outcome shows. Once the file is let go the
// outcome is applied and said once. A write the store refuses leaves what a refused save always
// left: the same message, and the state as it was. A change made meanwhile waits for the write and
// is then made, exactly once.
#include "accountflow.h"
#include "controllerprobe.h"
#include "devserverfixture.h"
#include "e2e.h"
#include "vaulttesting.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

using namespace AccountFlow;

namespace {

const QString email = QStringLiteral("ada@tallyway.example");

// One account path: how to bring the Controller to it, how to take it, what shows while its write
// is held (nothing of the outcome) and once it is written, and what a refused write leaves.
struct AccountPath
{
    std::function<bool()> prepare;
    std::function<void()> act;
    // Nothing of the outcome shows yet.
    std::function<bool()> notYet;
    // The outcome shows, with everything that follows it done.
    std::function<bool()> done;
    // What says the outcome (a status line or an account status code), exactly once; empty when the
    // path says nothing of its own.
    QString said;
    // The status line after a refused write, and whether the state is what it was.
    QString failure;
    std::function<bool()> unchanged;
};

} // namespace

class TestAccountWrites : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void writeLeavesTheEventLoop_data();
    void writeLeavesTheEventLoop();
    void changeDuringTheWrite_data();
    void changeDuringTheWrite();

private:
    DevServer &server() { return m_setup->server(); }
    Controller &controller() { return m_setup->controller(); }
    AccountPath path(const QString &name);
    bool preparedAndQuiet(const AccountPath &account);
    std::unique_ptr<VaultTesting::OtherConnection> actWithTheStoreHeld(const AccountPath &account);
    bool signedIn();
    bool blockedHead(QString *workspaceId);
    bool browserPending(const QString &userId);

    std::unique_ptr<AccountSetup> m_setup;
    QString m_userId;
    QString m_token;
    QString m_requestId;
};

void TestAccountWrites::initTestCase()
{
    // The application's own names, so the store and the settings land where the program keeps them.
    QCoreApplication::setOrganizationName(QStringLiteral("Tallyway"));
    QCoreApplication::setApplicationName(QStringLiteral("Tallyway"));
}

void TestAccountWrites::init()
{
    m_setup = std::make_unique<AccountSetup>();
    QVERIFY(m_setup->listening());
}

void TestAccountWrites::cleanup()
{
    m_setup.reset();
}

// A user with a workspace, connected and signed in, its snapshot loaded.
bool TestAccountWrites::signedIn()
{
    m_userId = m_setup->addUser(email, true);
    if (!connectTo(controller(), server()) || !signIn(controller(), email, password()) || !settle(controller()))
        return false;
    m_token = storedToken(m_setup->storedState());
    return !m_token.isEmpty();
}

// Signed in, with a change at the head of the queue that the server refused as a conflict.
bool TestAccountWrites::blockedHead(QString *workspaceId)
{
    if (!signedIn())
        return false;
    *workspaceId = controller().workspace();
    const QString entryId
        = server()
              .addEntry({ { QStringLiteral("workspace_id"), *workspaceId }, { QStringLiteral("user_id"), m_userId },
                  { QStringLiteral("description"), QStringLiteral("On the server") },
                  { QStringLiteral("start_at"), QStringLiteral("2026-12-01T08:00:00Z") },
                  { QStringLiteral("stop_at"), QStringLiteral("2026-12-01T09:00:00Z") } })
              .value(QStringLiteral("id"))
              .toString();
    return ControllerProbe::enqueue(controller(), QStringLiteral("entry.update"), entryId, 99,
               { { QStringLiteral("description"), QStringLiteral("stale") } })
        && waitFor([this] {
               const QJsonArray queue = ControllerProbe::queue(controller());
               return !queue.isEmpty() && queue.first()[QStringLiteral("status")].toString() == u"conflict"
                   && !controller().busy() && !ControllerProbe::backgroundWork(controller());
           });
}

// Connected to a server whose only sign-in is the browser's, with a started request the user has
// approved on the server's page.
bool TestAccountWrites::browserPending(const QString &userId)
{
    if (!beginBrowserSignin(controller()))
        return false;
    m_requestId = pendingRecord(controller()).value(QStringLiteral("request_id")).toString();
    return !userId.isEmpty() && server().approveSignin(m_requestId, userId);
}

AccountPath TestAccountWrites::path(const QString &name)
{
    AccountPath path;
    if (name == u"password sign-in") {
        path.prepare = [this] {
            m_userId = m_setup->addUser(email, true);
            return connectTo(controller(), server());
        };
        path.act = [this] { controller().loginAccount(email, password()); };
        path.notYet = [this] {
            return !controller().accountSignedIn() && requests(server(), "GET", QStringLiteral("/v1/me")).isEmpty();
        };
        path.done = [this] {
            return controller().accountSignedIn() && !controller().workspace().isEmpty()
                && controller().message() == u"Connected to PostgreSQL";
        };
        path.failure = QStringLiteral("The new session could not be saved securely; previous account retained");
        path.unchanged = [this] {
            return !controller().accountSignedIn()
                && ControllerProbe::durableState(controller()).value(QStringLiteral("auth")).toObject().isEmpty()
                && requests(server(), "POST", QStringLiteral("/v1/auth/logout")).size() == 1;
        };
    } else if (name == u"renewal") {
        path.prepare = [this] {
            // The session ends on the server while the device keeps the account's work.
            return signedIn()
                && m_setup->fixture().call("POST", QStringLiteral("/v1/auth/logout"), QJsonObject(), m_token).status
                == 200;
        };
        path.act = [this] { controller().reauthenticateAccount(email, password()); };
        path.notYet = [this] {
            return storedToken(ControllerProbe::durableState(controller())) == m_token
                && controller().message() != u"Same-account session renewed; protected local work retained";
        };
        path.done = [this] {
            const QString token = storedToken(ControllerProbe::durableState(controller()));
            return !token.isEmpty() && token != m_token && controller().accountSignedIn();
        };
        path.said = QStringLiteral("Same-account session renewed; protected local work retained");
        path.failure
            = QStringLiteral("Renewed session could not be saved securely; original account and work retained");
        path.unchanged = [this] {
            return storedToken(ControllerProbe::durableState(controller())) == m_token
                && requests(server(), "POST", QStringLiteral("/v1/auth/logout")).size() == 1;
        };
    } else if (name == u"sign-out") {
        path.prepare = [this] { return signedIn(); };
        path.act = [this] { controller().logoutAccount(); };
        path.notYet = [this] {
            return controller().accountSignedIn()
                && !ControllerProbe::durableState(controller())[QStringLiteral("signed_out")].toBool();
        };
        path.done = [this] { return !controller().accountSignedIn() && controller().authInfoState() == u"loaded"; };
        path.said = QStringLiteral("Signed out. No private developer fallback was opened automatically.");
        path.failure = QStringLiteral("Secure local logout failed; encrypted data was not erased");
        path.unchanged = [this] {
            return controller().accountSignedIn()
                && storedToken(ControllerProbe::durableState(controller())) == m_token;
        };
    } else if (name == u"first workspace") {
        path.prepare = [this] {
            m_userId = m_setup->addUser(email, false);
            return connectTo(controller(), server()) && signIn(controller(), email, password()) && settle(controller())
                && controller().needsFirstWorkspace();
        };
        path.act = [this] { controller().createFirstWorkspace(QStringLiteral("Studio")); };
        path.notYet = [this] {
            return requests(server(), "POST", QStringLiteral("/v1/workspaces")).isEmpty()
                && controller().firstWorkspaceStatus().isEmpty();
        };
        path.done = [this] {
            return !controller().workspace().isEmpty() && controller().message() == u"Connected to PostgreSQL";
        };
        path.said = QStringLiteral("Creating workspace…");
        path.failure = QStringLiteral("Secure local save failed; the retained queue was not acknowledged locally.");
        path.unchanged = [this] {
            return requests(server(), "POST", QStringLiteral("/v1/workspaces")).isEmpty()
                && controller().firstWorkspaceStatus().isEmpty() && controller().needsFirstWorkspace()
                && ControllerProbe::durableState(controller())[QStringLiteral("first_workspace_request")]
                       .toObject()
                       .isEmpty();
        };
    } else if (name == u"discard") {
        path.prepare = [this] {
            QString workspace;
            return blockedHead(&workspace);
        };
        path.act = [this] { controller().discardBlocked(); };
        path.notYet = [this] {
            return controller().pending() == 1 && ControllerProbe::recoveryHistory(controller()).isEmpty()
                && requests(server(), "POST", QStringLiteral("/v1/sync/conflicts/")).isEmpty();
        };
        path.done = [this] {
            return controller().pending() == 0 && ControllerProbe::recoveryHistory(controller()).size() == 1
                && requests(server(), "POST", QStringLiteral("/v1/sync/conflicts/")).size() == 1;
        };
        path.said = QStringLiteral("Blocked change discarded on this device; originals kept in the recovery journal");
        path.failure = QStringLiteral("Secure local save failed; blocked change retained");
        path.unchanged = [this] {
            const QJsonArray queue = ControllerProbe::queue(controller());
            return queue.size() == 1 && queue.first()[QStringLiteral("status")].toString() == u"conflict"
                && ControllerProbe::recoveryHistory(controller()).isEmpty()
                && requests(server(), "POST", QStringLiteral("/v1/sync/conflicts/")).isEmpty();
        };
    } else if (name == u"browser sign-in started") {
        path.prepare = [this] {
            m_setup->configure(true, true);
            return connectTo(controller(), server());
        };
        path.act = [this] { controller().beginNorvelSignin(); };
        path.notYet = [this] { return !controller().norvelSigninPending() && m_setup->opened.isEmpty(); };
        path.done = [this] { return controller().norvelSigninPending() && m_setup->opened.size() == 1; };
        path.said = QStringLiteral("norvel_started");
        path.failure = QStringLiteral("Native sign-in could not be saved securely; browser was not opened");
        path.unchanged = [this] { return !controller().norvelSigninPending() && m_setup->opened.isEmpty(); };
    } else if (name == u"browser sign-in completed") {
        path.prepare = [this] {
            m_setup->configure(true, true);
            return connectTo(controller(), server()) && browserPending(m_setup->addUser(email, true));
        };
        path.act = [this] { controller().checkNorvelSignin(); };
        path.notYet = [this] { return !controller().accountSignedIn() && controller().norvelSigninPending(); };
        path.done = [this] {
            return controller().accountSignedIn() && !controller().norvelSigninPending()
                && controller().message() == u"Connected to PostgreSQL";
        };
        path.failure = QStringLiteral("The new session could not be saved securely; previous account retained");
        path.unchanged = [this] {
            return !controller().accountSignedIn() && controller().norvelSigninPending()
                && pendingRecord(controller()).value(QStringLiteral("request_id")).toString() == m_requestId
                && requests(server(), "DELETE", QStringLiteral("/v1/account/sessions/")).size() == 1;
        };
    } else if (name == u"browser sign-in cancelled") {
        path.prepare = [this] {
            m_setup->configure(true, true);
            return connectTo(controller(), server()) && beginBrowserSignin(controller());
        };
        path.act = [this] { controller().cancelNorvelSignin(); };
        // The request is taken from memory at once (an exchange answered meanwhile must find
        // nothing to complete); only the saying waits for the write.
        path.notYet = [this] { return statusCode(controller()) == u"norvel_started"; };
        path.done = [this] { return statusCode(controller()) == u"norvel_cancelled"; };
        path.said = QStringLiteral("norvel_cancelled");
        path.failure = QStringLiteral("Could not remove the local pending sign-in");
        path.unchanged = [this] { return controller().norvelSigninPending(); };
    }
    return path;
}

// The path's start prepared, the client settled with no sync of its own to come, the request log
// cleared.
bool TestAccountWrites::preparedAndQuiet(const AccountPath &account)
{
    if (!account.prepare || !account.prepare() || !settle(controller()) || !E2E::waitForQuiet(controller()))
        return false;
    ControllerProbe::stopSyncTimer(controller());
    server().clearRequestLog();
    return true;
}

// Another program holds the store's file while the path acts, until the path reaches its write; the
// returned connection lets go of it once it is reset (or null when the write was not reached).
std::unique_ptr<VaultTesting::OtherConnection> TestAccountWrites::actWithTheStoreHeld(const AccountPath &account)
{
    auto other = std::make_unique<VaultTesting::OtherConnection>(Vault::databasePath(address(server())));
    if (!other->exec(QStringLiteral("BEGIN IMMEDIATE")))
        return nullptr;
    account.act();
    if (!waitFor([&] { return ControllerProbe::committing(controller()); }, 4000))
        return nullptr;
    return other;
}

void TestAccountWrites::writeLeavesTheEventLoop_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("refused");
    for (const char *path : { "password sign-in", "renewal", "sign-out", "first workspace", "discard",
             "browser sign-in started", "browser sign-in completed", "browser sign-in cancelled" }) {
        QTest::addRow("%s, written once the store is let go", path) << QString::fromLatin1(path) << false;
        QTest::addRow("%s, write refused", path) << QString::fromLatin1(path) << true;
    }
}

void TestAccountWrites::writeLeavesTheEventLoop()
{
    QFETCH(QString, path);
    QFETCH(bool, refused);
    const AccountPath account = this->path(path);
    QVERIFY2(preparedAndQuiet(account), qPrintable(describe(controller())));
    const QJsonObject storedBefore = m_setup->storedState();
    // Every status line and account status shown from now on, each time it came up.
    QStringList messages;
    QStringList statuses;
    connect(&controller(), &Controller::changed, this, [&] {
        if (messages.isEmpty() || messages.constLast() != controller().message())
            messages.append(controller().message());
        if (statuses.isEmpty() || statuses.constLast() != statusCode(controller()))
            statuses.append(statusCode(controller()));
    });
    const auto timesSaid = [&] { return messages.count(account.said) + statuses.count(account.said); };

    if (refused) {
        QVERIFY(VaultTesting::refuseWrites(Vault::databasePath(address(server())), true));
        account.act();
        QVERIFY2(waitFor([&] { return controller().message() == account.failure && !controller().busy(); }, 10000),
            qPrintable(describe(controller())));
        QVERIFY(settle(controller()));
        QVERIFY(E2E::waitForQuiet(controller()));
        QCOMPARE(controller().message(), account.failure);
        QVERIFY2(account.unchanged(), qPrintable(describe(controller())));
        QVERIFY(VaultTesting::refuseWrites(Vault::databasePath(address(server())), false));
        QCOMPARE(m_setup->storedState(), storedBefore);
        return;
    }

    // The path reaches its write, which cannot finish: the event loop turns meanwhile.
    auto other = actWithTheStoreHeld(account);
    QVERIFY2(other, qPrintable(describe(controller())));
    bool turned = false;
    QTimer::singleShot(0, this, [&] { turned = true; });
    QVERIFY(waitFor([&] { return turned; }, 1000));
    QVERIFY(ControllerProbe::committing(controller()));
    QVERIFY(controller().busy());
    QVERIFY2(account.notYet(), qPrintable(describe(controller())));
    if (!account.said.isEmpty())
        QCOMPARE(timesSaid(), 0);
    QVERIFY(other->exec(QStringLiteral("ROLLBACK")));
    other.reset();

    QVERIFY2(waitFor([&] { return account.done() && !controller().busy(); }), qPrintable(describe(controller())));
    QVERIFY(settle(controller()));
    QVERIFY(E2E::waitForQuiet(controller()));
    QVERIFY2(account.done(), qPrintable(describe(controller())));
    if (!account.said.isEmpty())
        QCOMPARE(timesSaid(), 1);
    QVERIFY(m_setup->storedState() != storedBefore);
}

void TestAccountWrites::changeDuringTheWrite_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("change");
    QTest::newRow("discard, a manual entry") << QStringLiteral("discard") << QStringLiteral("manual entry");
    QTest::newRow("discard, the tray's start") << QStringLiteral("discard") << QStringLiteral("timer start");
    QTest::newRow("renewal, a manual entry") << QStringLiteral("renewal") << QStringLiteral("manual entry");
}

// The manual-entry dialog and the tray are not held by busy: a change made from them while a
// discard or a renewal is being written is not refused (the Controller is connected all along). It
// is made once the write is over, and reaches the server exactly once.
void TestAccountWrites::changeDuringTheWrite()
{
    QFETCH(QString, path);
    QFETCH(QString, change);
    const AccountPath account = this->path(path);
    QVERIFY2(preparedAndQuiet(account), qPrintable(describe(controller())));
    QStringList messages;
    connect(&controller(), &Controller::changed, this, [&] {
        if (messages.isEmpty() || messages.constLast() != controller().message())
            messages.append(controller().message());
    });

    auto other = actWithTheStoreHeld(account);
    QVERIFY2(other, qPrintable(describe(controller())));
    const QString text = QStringLiteral("Made while the write was held");
    if (change == u"manual entry")
        QVERIFY(controller().addManual(
            text, QString(), QStringLiteral("2026-11-03T08:00:00Z"), QStringLiteral("2026-11-03T09:00:00Z"), false));
    else
        controller().start(text, QString(), false);
    QVERIFY(other->exec(QStringLiteral("ROLLBACK")));
    other.reset();

    QVERIFY2(waitFor([&] { return account.done() && !controller().busy(); }), qPrintable(describe(controller())));
    QVERIFY2(drainQueue(controller()), qPrintable(describe(controller())));
    QVERIFY(E2E::waitForQuiet(controller()));
    QVERIFY2(!messages.contains(QStringLiteral("Connect to the server first")), qPrintable(messages.join(u" | ")));
    int pushed = 0;
    for (const QJsonObject &mutation : E2E::pushedMutations(server()))
        pushed += mutation[QStringLiteral("payload")][QStringLiteral("description")].toString() == text ? 1 : 0;
    QCOMPARE(pushed, 1);
    int kept = 0;
    for (const QJsonValue &entry : server().entries(controller().workspace()))
        kept += entry[QStringLiteral("description")].toString() == text ? 1 : 0;
    QCOMPARE(kept, 1);
}

QTEST_MAIN(TestAccountWrites)
#include "tst_account_writes.moc"
