// The browser sign-in of the Controller end to end: a real Controller with its real Vault (the test
// wrapper's Secret Service) against the stand-in server with the browser sign-in switched on, the
// approval given through the server's own helper. The pending request across a restart, renewal of
// a session that owns queued work, cancelling, the link's lifetime, and the exchanges the device
// must refuse or revoke.
#include "accountflow.h"
#include "controllerprobe.h"
#include "devserverfixture.h"
#include "e2e.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QtTest>
#include <QUuid>

using namespace AccountFlow;

// The four account calls that a row of centralModeStartsBrowserSignin can make. Each is expected
// to end in the same browser start while central mode is on.
enum class Action { Login, Renew, Register, Recover };
// Lets QtTest carry the enum as a column value for addColumn<Action>() and QFETCH. The macro
// specialises a Qt template, so it has to stand outside any namespace.
Q_DECLARE_METATYPE(Action)

namespace {

// Used both as the password typed into the Controller and as the text searched for in request
// bodies. It must match the password addUser() gives its accounts, since no test passes one there.
const QString knownPassword = AccountFlow::password();

} // namespace

// Each test drives the Controller through its public calls and then compares three views of the
// result: the status code or message, the stored state, and the server's request log. QtTest runs
// init() and cleanup() around each data row too, so rows share neither server nor account.
class TestBrowserSignin : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void centralModeStartsBrowserSignin_data();
    void centralModeStartsBrowserSignin();
    void browserSigninSurvivesRestart();
    void browserRenewalKeepsLocalWork();
    void exchangeAfterCancelRevokesSession();
    void refusedExchangeSessionRevokedOnlyWhenSafe_data();
    void refusedExchangeSessionRevokedOnlyWhenSafe();
    void checkRefusedWhilePushRuns();
    void linkExpiresWithTheRequest();
    void copyAndReopenLink();
    void beginWhilePendingThenCancel();

private:
    // Both accessors go through m_setup on each call. A test that restarts the setup must use them
    // again afterwards instead of keeping a reference from before.
    DevServer &server() { return m_setup->server(); }
    Controller &controller() { return m_setup->controller(); }

    // Owns the server, the Controller and the recorded browser links for one test. It is null
    // outside the span from init() to cleanup(), so the accessors may be used only within it.
    std::unique_ptr<AccountSetup> m_setup;
};

void TestBrowserSignin::initTestCase()
{
    // The application's own names, so the store and the settings land where the program keeps them.
    QCoreApplication::setOrganizationName(QStringLiteral("Tallyway"));
    // Qt derives settings and data locations from these two names, so they are set here, before
    // init() builds the first setup.
    QCoreApplication::setApplicationName(QStringLiteral("Tallyway"));
}

void TestBrowserSignin::init()
{
    // Replaces the whole environment, so request counts such as "one start" or "one opened link"
    // begin at zero in each test.
    m_setup = std::make_unique<AccountSetup>();
    // A failed check in init() makes QtTest skip the test function, so no test runs against a
    // server that does not listen.
    QVERIFY(m_setup->listening());
}

void TestBrowserSignin::cleanup()
{
    // Also runs after a failed check has left the test function early, so a broken test does not
    // hand its pending request to the next one.
    m_setup.reset();
}

// ---- Browser sign-in ----

void TestBrowserSignin::centralModeStartsBrowserSignin_data()
{
    // One column is enough: the expected outcome is the same for all four rows, and only the call
    // that starts it differs.
    QTest::addColumn<Action>("action");
    QTest::newRow("sign-in") << Action::Login;
    QTest::newRow("session renewal") << Action::Renew;
    QTest::newRow("registration") << Action::Register;
    QTest::newRow("password recovery") << Action::Recover;
}

void TestBrowserSignin::centralModeStartsBrowserSignin()
{
    QFETCH(Action, action);
    // The first flag is what turns central mode on: other tests pass false to sign in with a
    // password, then true before they expect norvelCentralMode(). The Controller learns it when it
    // connects or reloads its sign-in options.
    m_setup->configure(true, true);
    QVERIFY(connectTo(controller(), server()));
    QVERIFY(controller().norvelCentralMode());
    QVERIFY(controller().norvelSigninAvailable());
    QVERIFY(controller().norvelNativeAvailable());

    const QString email = QStringLiteral("ada@tallyway.example");
    switch (action) {
    case Action::Login:
        // A real password is handed over on purpose. Central mode must drop it, and the search
        // through the request bodies below can only prove that if there was one to leak.
        controller().loginAccount(email, knownPassword);
        break;
    case Action::Renew:
        controller().reauthenticateAccount(email, knownPassword);
        break;
    case Action::Register:
        controller().registerAccount(email, QStringLiteral("Ada"), knownPassword, knownPassword);
        break;
    case Action::Recover:
        controller().requestPasswordRecovery(email);
        break;
    }
    // The start is a network request, so the status arrives later. The log is read after this
    // wait, when the start has been answered.
    QVERIFY(waitFor([this] { return statusCode(controller()) == u"norvel_started"; }));
    // requests() matches the beginning of a target, so these three checks also cover longer paths
    // under the password endpoints.
    QVERIFY(requests(server(), "POST", QStringLiteral("/v1/auth/login")).isEmpty());
    QVERIFY(requests(server(), "POST", QStringLiteral("/v1/auth/register")).isEmpty());
    QVERIFY(requests(server(), "POST", QStringLiteral("/v1/auth/recovery")).isEmpty());
    for (const LoggedRequest &request : server().requestLog())
        QVERIFY(!request.body.contains(knownPassword.toUtf8()));

    const QList<LoggedRequest> starts = requests(server(), "POST", QStringLiteral("/v1/auth/norvel/native/start"));
    QCOMPARE(starts.size(), 1);
    const QJsonObject body = starts.first().json();
    // The challenge has the form PKCE gives a SHA-256 digest: 32 bytes are 256 bits, at 6 bits per
    // base64url character that makes 43 characters without padding.
    QCOMPARE(body.value(QStringLiteral("code_challenge")).toString().size(), 43);
    QCOMPARE(body.value(QStringLiteral("device_name")).toString(), QStringLiteral("Timer Qt desktop"));
    QCOMPARE(body.value(QStringLiteral("platform")).toString(), QStringLiteral("desktop"));
    // No account is known on this device, so there is no user to insist on, not even in the
    // renewal row. With a signed-in account the field is sent, as browserRenewalKeepsLocalWork
    // checks.
    QVERIFY(!body.contains(QStringLiteral("expected_user_id")));
    QVERIFY(!starts.first().hasHeader("Authorization"));

    QVERIFY(controller().norvelSigninPending());
    QVERIFY(controller().norvelSigninLinkAvailable());
    // The setup records links instead of showing a browser. Exactly one may be opened per start,
    // and it leads to the page for the user, not to the start endpoint.
    QCOMPARE(m_setup->opened.size(), 1);
    QCOMPARE(m_setup->opened.first().path(), QStringLiteral("/v1/auth/norvel/native"));
    const QJsonObject record = m_setup->storedState().value(QStringLiteral("norvel_native_pending")).toObject();
    // The exact count makes the test fail when a field is added to or dropped from the stored
    // record. The loop then requires text for all of them, numbers included.
    QCOMPARE(record.size(), 8);
    for (auto it = record.begin(); it != record.end(); ++it)
        QVERIFY2(it.value().isString(), qPrintable(it.key()));
    QCOMPARE(record.value(QStringLiteral("server")).toString(), address(server()));
    // The epoch ties the record to the Controller's current request generation. It is stored as
    // decimal text, so generation 3 would be "3".
    QCOMPARE(record.value(QStringLiteral("epoch")).toString(),
        QString::number(ControllerProbe::requestGeneration(controller())));
    QCOMPARE(record.value(QStringLiteral("expected_user_id")).toString(), QString());
    QCOMPARE(record.value(QStringLiteral("verifier")).toString().size(), 43);
    // The code the user compares must be identical in three places: what the Controller shows,
    // what the record keeps for a restart, and what the opened link carries.
    QCOMPARE(controller().norvelComparisonCode(), record.value(QStringLiteral("user_code")).toString());
    QVERIFY(m_setup->opened.first().query().contains(controller().norvelComparisonCode()));
}

void TestBrowserSignin::browserSigninSurvivesRestart()
{
    m_setup->configure(true, true);
    QString workspaceId;
    const QString userId = m_setup->addUser(QStringLiteral("ada@tallyway.example"), true, &workspaceId);
    QVERIFY(connectTo(controller(), server()));
    QVERIFY2(beginBrowserSignin(controller()), qPrintable(describe(controller())));
    // A copy of the whole record, taken before the restart, so that any field lost or rewritten on
    // the way through the store shows up in the comparison.
    const QJsonObject record = pendingRecord(controller());
    const QString requestId = record.value(QStringLiteral("request_id")).toString();

    // Checking before the approval is harmless: the answer is "waiting" and the request stays
    // pending. The wait also covers busy(), so the restart below does not cut off a running check.
    controller().checkNorvelSignin();
    QVERIFY(waitFor([this] { return statusCode(controller()) == u"norvel_waiting" && !controller().busy(); }));
    QVERIFY(controller().norvelSigninPending());

    // A new run: the record comes back from the store, the link does not.
    m_setup->restart();
    // The restarted Controller has to connect again. The pending record must survive that
    // connection as well as the restart itself.
    QVERIFY(connectTo(controller(), server()));
    QVERIFY(controller().norvelSigninPending());
    QCOMPARE(pendingRecord(controller()), record);
    QVERIFY(!controller().norvelSigninLinkAvailable());
    QCOMPARE(controller().norvelComparisonCode(), record.value(QStringLiteral("user_code")).toString());
    // Copying needs the link, which this run does not have, so it reports norvel_expired. That
    // concerns the link alone: the request is still pending and can be completed.
    controller().copyNorvelSigninLink();
    QCOMPARE(statusCode(controller()), QStringLiteral("norvel_expired"));
    QVERIFY(controller().norvelSigninPending());
    // A pending sign-in holds the connection where it is.
    controller().connectServer(address(server()));
    QCOMPARE(controller().message(), QStringLiteral("Finish or cancel the pending Norvel sign-in before reconnecting"));

    // The approval names the request saved before the restart, so a success below proves that the
    // new run finishes the old request and did not start another.
    QVERIFY(server().approveSignin(requestId, userId));
    // The spy is attached before the check starts, so a ready() emitted early is still counted.
    QSignalSpy ready(&controller(), &Controller::ready);
    // Forgets whatever the earlier check sent, so the count of one exchange below belongs to this
    // check.
    server().clearRequestLog();
    controller().checkNorvelSignin();
    QVERIFY(waitFor([&ready] { return ready.count() > 0; }));
    QVERIFY(settle(controller()));
    QVERIFY(controller().accountSignedIn());
    QCOMPARE(controller().actorId(), userId);
    QCOMPARE(controller().workspace(), workspaceId);
    QVERIFY(!controller().norvelSigninPending());
    QVERIFY(controller().accountStatus().isEmpty());
    const QJsonObject stored = m_setup->storedState();
    QVERIFY(stored.value(QStringLiteral("norvel_native_pending")).toObject().isEmpty());
    // Having a token in the store is not enough: it is tried against the server, which shows that
    // the saved session is a live one.
    QVERIFY(tokenAccepted(m_setup->fixture(), storedToken(stored)));
    const QList<LoggedRequest> exchanges
        = requests(server(), "POST", QStringLiteral("/v1/auth/norvel/native/exchange"));
    QCOMPARE(exchanges.size(), 1);
    // The server can only accept the exchange with the verifier that fits the original challenge,
    // so the value stored before the restart has to be the one sent.
    QVERIFY(
        exchanges.first().json().value(QStringLiteral("code_verifier")) == record.value(QStringLiteral("verifier")));
    QVERIFY(!exchanges.first().hasHeader("Authorization"));
}

void TestBrowserSignin::browserRenewalKeepsLocalWork()
{
    // Starts without central mode, because the test needs an ordinary password session that can
    // later be lost.
    m_setup->configure(false, true);
    const QString userId = m_setup->addUser(QStringLiteral("ada@tallyway.example"), true);
    QVERIFY(connectTo(controller(), server()));
    QVERIFY(signIn(controller(), QStringLiteral("ada@tallyway.example"), knownPassword));
    const QString firstToken = storedToken(m_setup->storedState());
    // Logs the session out behind the Controller's back. The Controller still holds the token, but
    // the server no longer accepts it, so the timer started next stays queued as one pending item.
    QCOMPARE(m_setup->fixture().call("POST", QStringLiteral("/v1/auth/logout"), QJsonObject(), firstToken).status, 200);
    controller().start(QStringLiteral("Kept across renewal"), QString(), false);
    QVERIFY(settle(controller()));
    QCOMPARE(controller().pending(), 1);

    m_setup->configure(true, true);
    // The Controller is already connected and would keep the old mode. It must fetch the sign-in
    // options again before beginBrowserSignin() is possible in central mode.
    QVERIFY(reloadSigninOptions(controller()));
    QVERIFY(controller().norvelCentralMode());
    QVERIFY2(beginBrowserSignin(controller()), qPrintable(describe(controller())));
    // The queued work belongs to this user, so the start names the account that has to come back.
    // The record keeps the same id for the exchange.
    QCOMPARE(requests(server(), "POST", QStringLiteral("/v1/auth/norvel/native/start"))
                 .first()
                 .json()
                 .value(QStringLiteral("expected_user_id"))
                 .toString(),
        userId);
    QCOMPARE(pendingRecord(controller()).value(QStringLiteral("expected_user_id")).toString(), userId);
    QVERIFY(server().approveSignin(pendingRecord(controller()).value(QStringLiteral("request_id")).toString(), userId));
    controller().checkNorvelSignin();
    // Draining needs both steps in turn: the exchange must deliver a new session, and the push
    // must then send the waiting timer with it.
    QVERIFY(drainQueue(controller()));
    QVERIFY(controller().accountSignedIn());
    QCOMPARE(server().runningTimer(userId).value(QStringLiteral("description")).toString(),
        QStringLiteral("Kept across renewal"));
    QVERIFY(storedToken(m_setup->storedState()) != firstToken);
    QVERIFY(!controller().norvelSigninPending());
}

void TestBrowserSignin::exchangeAfterCancelRevokesSession()
{
    m_setup->configure(true, true);
    const QString userId = m_setup->addUser(QStringLiteral("ada@tallyway.example"), true);
    QVERIFY(connectTo(controller(), server()));
    QVERIFY2(beginBrowserSignin(controller()), qPrintable(describe(controller())));
    // Approved beforehand, so the delayed exchange really creates a session on the server. Without
    // that there would be nothing to revoke.
    QVERIFY(server().approveSignin(pendingRecord(controller()).value(QStringLiteral("request_id")).toString(), userId));
    DevFault slow;
    slow.path = QStringLiteral("/v1/auth/norvel/native/exchange");
    // PassThrough lets the server answer by its own rules and merely delays the reply. The 500 ms
    // leave time to cancel while the exchange is under way.
    slow.kind = DevFault::Kind::PassThrough;
    slow.delayMs = 500;
    server().addFault(slow);

    controller().checkNorvelSignin();
    // Confirms that the exchange is running. If it were not, the cancel below would test the
    // simple case instead of the late reply.
    QVERIFY(controller().busy());
    controller().cancelNorvelSignin();
    // The request stops being pending within the call itself, while the status and the emptied
    // store record follow later and are waited for.
    QVERIFY(!controller().norvelSigninPending());
    QVERIFY(waitFor([this] { return statusCode(controller()) == u"norvel_cancelled"; }));
    QVERIFY(m_setup->storedState().value(QStringLiteral("norvel_native_pending")).toObject().isEmpty());

    QVERIFY(
        waitFor([this] { return !requests(server(), "DELETE", QStringLiteral("/v1/account/sessions/")).isEmpty(); }));
    const LoggedRequest revocation = requests(server(), "DELETE", QStringLiteral("/v1/account/sessions/")).first();
    // The session id is whatever follows the prefix in the target, and it must parse as a UUID.
    const QString sessionId = revocation.target.mid(QStringLiteral("/v1/account/sessions/").size());
    QVERIFY(QUuid::fromString(sessionId).isNull() == false);
    QVERIFY(!revocation.hasHeader("Idempotency-Key"));
    QVERIFY(revocation.body.isEmpty());
    // The token of the late session is taken from the revocation itself, because it never shows up
    // in the store. The revocation has to authenticate with that token, as no other session exists
    // here.
    const QByteArray header = revocation.header("Authorization");
    QVERIFY(header.startsWith("Bearer "));
    // Seeing the DELETE in the log only proves it was sent. This polls until the server refuses
    // the token; mid(7) cuts off the seven characters of "Bearer ".
    QVERIFY(waitFor(
        [this, header] { return !tokenAccepted(m_setup->fixture(), QString::fromLatin1(header.mid(7))); }, 5000));
    QVERIFY(settle(controller()));
    // The late reply must leave no trace: no account, no stored token, and the cancelled status
    // still in place.
    QVERIFY(!controller().accountSignedIn());
    QVERIFY(storedToken(m_setup->storedState()).isEmpty());
    QCOMPARE(statusCode(controller()), QStringLiteral("norvel_cancelled"));
}

void TestBrowserSignin::refusedExchangeSessionRevokedOnlyWhenSafe_data()
{
    QTest::addColumn<QString>("userId");
    QTest::addColumn<QString>("sessionId");
    QTest::addColumn<QString>("token");
    QTest::addColumn<bool>("revoked");

    // Both ids are well-formed UUIDs and the token is 40 plain letters, so each row spoils exactly
    // one value and that value alone decides the outcome.
    const QString user = QStringLiteral("0b5c6a4e-8a43-4d0a-9f59-3f1c2a7d1e20");
    const QString session = QStringLiteral("5a1d3c2b-7e6f-4a8b-9c0d-1e2f3a4b5c6d");
    const QString fine = QString(40, QLatin1Char('t'));
    // The user id is no part of the revocation request. The session id and the token are both
    // usable, so the refused session can still be ended.
    QTest::newRow("user id not an identifier") << QStringLiteral("ada") << session << fine << true;
    // Put into the path, this id would turn /v1/account/sessions/../../workspaces into
    // /v1/workspaces, a different resource. Nothing may be sent then.
    QTest::newRow("session id that would change the path")
        << user << QStringLiteral("../../workspaces") << fine << false;
    QTest::newRow("session id with a query") << user << session + QStringLiteral("?all=1") << fine << false;
    QTest::newRow("token with a space") << user << session << fine + QStringLiteral(" x") << false;
    // Made of the same letter as the accepted token, so the length alone rules it out.
    QTest::newRow("token of 4,097 characters") << user << session << QString(4097, QLatin1Char('t')) << false;
}

void TestBrowserSignin::refusedExchangeSessionRevokedOnlyWhenSafe()
{
    QFETCH(QString, userId);
    QFETCH(QString, sessionId);
    QFETCH(QString, token);
    QFETCH(bool, revoked);

    m_setup->configure(true, true);
    QVERIFY(connectTo(controller(), server()));
    QVERIFY2(beginBrowserSignin(controller()), qPrintable(describe(controller())));
    const QJsonObject record = pendingRecord(controller());
    // Everything about the answer says success, so the refusal can only come from checking the ids
    // and the token. No approval is needed, since the fault supplies the whole reply.
    const QJsonObject answer { { QStringLiteral("authenticated"), true },
        { QStringLiteral("auth_mode"), QStringLiteral("native_session") },
        { QStringLiteral("session"),
            QJsonObject { { QStringLiteral("id"), sessionId }, { QStringLiteral("user_id"), userId } } },
        { QStringLiteral("session_token"), token } };
    DevFault fault;
    fault.path = QStringLiteral("/v1/auth/norvel/native/exchange");
    fault.status = 200;
    fault.content = QJsonDocument(answer).toJson(QJsonDocument::Compact);
    server().addFault(fault);
    controller().checkNorvelSignin();
    QVERIFY(settle(controller()));
    QCOMPARE(controller().message(), QStringLiteral("Invalid native session response; existing account retained"));
    QVERIFY(!controller().accountSignedIn());
    // The record stays for another check.
    QCOMPARE(pendingRecord(controller()), record);
    QCOMPARE(m_setup->storedState().value(QStringLiteral("norvel_native_pending")).toObject(), record);

    if (revoked) {
        // The filter is wider than the sessions path, so a DELETE sent to a wrong target is found
        // here and fails the comparison that follows.
        QVERIFY(waitFor([this] { return !requests(server(), "DELETE", QStringLiteral("/v1/")).isEmpty(); }));
        const LoggedRequest revocation = requests(server(), "DELETE", QStringLiteral("/v1/")).first();
        QCOMPARE(revocation.target, QStringLiteral("/v1/account/sessions/") + sessionId);
        QVERIFY(revocation.header("Authorization") == bearer(token));
        QVERIFY(!revocation.hasHeader("Idempotency-Key"));
    } else {
        // A revocation would have been sent with the refusal: answered by now.
        QVERIFY(E2E::waitForQuiet(controller()));
        // Any DELETE at all counts as a failure, because an odd session id could have led it
        // anywhere.
        QVERIFY(requests(server(), "DELETE", QStringLiteral("/")).isEmpty());
    }
}

void TestBrowserSignin::checkRefusedWhilePushRuns()
{
    m_setup->configure(false, true);
    const QString userId = m_setup->addUser(QStringLiteral("ada@tallyway.example"), true);
    QVERIFY(connectTo(controller(), server()));
    QVERIFY(signIn(controller(), QStringLiteral("ada@tallyway.example"), knownPassword));
    // Empties the queue first, so the push seen later can only come from the timer started in this
    // test.
    QVERIFY(drainQueue(controller()));
    m_setup->configure(true, true);
    QVERIFY(reloadSigninOptions(controller()));
    QVERIFY(controller().norvelCentralMode());
    QVERIFY2(beginBrowserSignin(controller()), qPrintable(describe(controller())));
    QVERIFY(server().approveSignin(pendingRecord(controller()).value(QStringLiteral("request_id")).toString(), userId));

    DevFault slow;
    slow.path = QStringLiteral("/v1/sync/push");
    slow.kind = DevFault::Kind::PassThrough;
    // Holds the reply for a second. The server logs the push on arrival, so the wait below ends
    // while the Controller is still expecting the answer.
    slow.delayMs = 1000;
    server().addFault(slow);
    controller().start(QStringLiteral("During the check"), QString(), false);
    QVERIFY(waitFor([this] { return !requests(server(), "POST", QStringLiteral("/v1/sync/push")).isEmpty(); }));
    QVERIFY(ControllerProbe::backgroundWork(controller()));

    // Refused at once, without a wait: an exchange would replace the session token while the push
    // is using it. The request stays pending, so the user loses nothing and can check again.
    controller().checkNorvelSignin();
    QCOMPARE(statusCode(controller()), QStringLiteral("norvel_unavailable"));
    QVERIFY(controller().norvelSigninPending());
    QVERIFY(requests(server(), "POST", QStringLiteral("/v1/auth/norvel/native/exchange")).isEmpty());

    // The push ends normally, and the sign-in completes afterwards.
    QVERIFY(drainQueue(controller()));
    QCOMPARE(server().runningTimer(userId).value(QStringLiteral("description")).toString(),
        QStringLiteral("During the check"));
    // Taken after the push has finished. The second check must then store a different token, which
    // shows that it carried out the exchange.
    const QString before = storedToken(m_setup->storedState());
    controller().checkNorvelSignin();
    QVERIFY(waitFor([this] { return !controller().norvelSigninPending() && !controller().busy(); }));
    QVERIFY(storedToken(m_setup->storedState()) != before);
    // Stopping the timer goes through the new session, so an empty running timer on the server
    // proves that the session works for syncing.
    controller().stop();
    QVERIFY(drainQueue(controller()));
    QVERIFY(server().runningTimer(userId).isEmpty());
}

void TestBrowserSignin::linkExpiresWithTheRequest()
{
    m_setup->configure(true, true);
    QVERIFY(connectTo(controller(), server()));
    QVERIFY2(beginBrowserSignin(controller()), qPrintable(describe(controller())));
    QVERIFY(controller().norvelSigninLinkAvailable());
    // An hour ahead is meant to lie past the lifetime of the request. Only the Controller's clock
    // moves; the server's stays as it is.
    const QDateTime later = QDateTime::currentDateTimeUtc().addSecs(3600);
    ControllerProbe::setClock(controller(), [later] { return later; });
    // The tick drops the link of a request that is no longer current; the record stays.
    QVERIFY(waitFor([this] { return ControllerProbe::signinLinkUrl(controller()).isEmpty(); }, 3000));
    QVERIFY(!controller().norvelSigninLinkAvailable());
    QVERIFY(controller().norvelSigninPending());
    // Without a link there is nothing to reopen: the status says so and the count of opened links
    // stays at the one from the start.
    controller().reopenNorvelSignin();
    QCOMPARE(statusCode(controller()), QStringLiteral("norvel_expired"));
    QCOMPARE(m_setup->opened.size(), 1);

    controller().checkNorvelSignin();
    // The stale request goes once its removal is written.
    QVERIFY(waitFor([this] { return !controller().norvelSigninPending() && !controller().busy(); }));
    QCOMPARE(statusCode(controller()), QStringLiteral("norvel_expired"));
    QVERIFY(m_setup->storedState().value(QStringLiteral("norvel_native_pending")).toObject().isEmpty());
    // The Controller judges the expiry by its own clock and clears the record without asking the
    // server.
    QVERIFY(requests(server(), "POST", QStringLiteral("/v1/auth/norvel/native/exchange")).isEmpty());
}

void TestBrowserSignin::copyAndReopenLink()
{
    m_setup->configure(true, true);
    QVERIFY(connectTo(controller(), server()));
    QVERIFY2(beginBrowserSignin(controller()), qPrintable(describe(controller())));
    QCOMPARE(m_setup->opened.size(), 1);
    const QUrl link = m_setup->opened.first();

    controller().copyNorvelSigninLink();
    QCOMPARE(statusCode(controller()), QStringLiteral("norvel_link_copied"));
    // The clipboard text must be the fully encoded form. The default toString() decodes some
    // characters for display, so it could differ from the link that was opened.
    QCOMPARE(QGuiApplication::clipboard()->text(), link.toString(QUrl::FullyEncoded));

    // Reopening uses the same link again and does not begin a new request, so the comparison code
    // stays valid. The status returns from "copied" to "started".
    controller().reopenNorvelSignin();
    QCOMPARE(statusCode(controller()), QStringLiteral("norvel_started"));
    QCOMPARE(m_setup->opened.size(), 2);
    QCOMPARE(m_setup->opened.last(), link);

    // Simulates a desktop that cannot open a browser. The link must stay available, so the user
    // can still copy it.
    m_setup->browserOpens = false;
    controller().reopenNorvelSignin();
    QCOMPARE(statusCode(controller()), QStringLiteral("norvel_browser_unavailable"));
    QVERIFY(controller().norvelSigninLinkAvailable());
}

void TestBrowserSignin::beginWhilePendingThenCancel()
{
    m_setup->configure(true, true);
    QVERIFY(connectTo(controller(), server()));
    QVERIFY2(beginBrowserSignin(controller()), qPrintable(describe(controller())));
    const QJsonObject first = pendingRecord(controller());
    // A second begin is turned away without a request. Otherwise it would replace the verifier of
    // a sign-in the user may be approving right now.
    controller().beginNorvelSignin();
    QCOMPARE(statusCode(controller()), QStringLiteral("norvel_pending"));
    QCOMPARE(requests(server(), "POST", QStringLiteral("/v1/auth/norvel/native/start")).size(), 1);

    controller().cancelNorvelSignin();
    QVERIFY(!controller().norvelSigninPending());
    QVERIFY(!controller().norvelSigninLinkAvailable());
    QVERIFY(waitFor([this] { return statusCode(controller()) == u"norvel_cancelled" && !controller().busy(); }));
    QVERIFY(m_setup->storedState().value(QStringLiteral("norvel_native_pending")).toObject().isEmpty());

    // After the cancel a new sign-in is possible. It must bring its own request id and verifier,
    // so nothing from the cancelled one can complete it.
    QVERIFY2(beginBrowserSignin(controller()), qPrintable(describe(controller())));
    QVERIFY(
        pendingRecord(controller()).value(QStringLiteral("request_id")) != first.value(QStringLiteral("request_id")));
    QVERIFY(pendingRecord(controller()).value(QStringLiteral("verifier")) != first.value(QStringLiteral("verifier")));
}

// Builds the GUI application object that the clipboard needs. The moc output is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestBrowserSignin)
#include "tst_browsersignin.moc"
