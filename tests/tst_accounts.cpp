// The password account members of the Controller end to end: a real Controller with its real Vault
// (the test wrapper's Secret Service) against the stand-in server in account mode over loopback
// HTTP. Registration, recovery, sign-in, renewal and sign-out; the first workspace after a lost
// answer; and where secrets may and may not end up on disk.
#include "accountflow.h"
#include "controllerprobe.h"
#include "devserverfixture.h"
#include "e2e.h"
#include "store.h"
#include "vaulttesting.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>
#include <QUuid>

using namespace AccountFlow;

namespace {

// Accounts added with addUser sign in with this password too. Its length matters: the registration
// rows need it to pass a minimum of 15 and fail one of 30, and the search for secrets needs at
// least 20 bytes.
const QString knownPassword = AccountFlow::password();
const QString signedOutText = QStringLiteral("Signed out. No private developer fallback was opened automatically.");
// Shown for each kind of lost answer. The promise in its second sentence rests on the stored
// idempotency key, which firstWorkspaceLostAnswerRetriedWithSameKey checks.
const QString offlineText
    = QStringLiteral("The server did not confirm the request. Trying again will not create a duplicate workspace.");

// A sign-in answer of status 200 with a session of the given parts, for a server that misbehaves.
QByteArray sessionAnswer(const QString &userId, const QString &sessionId, const QString &token)
{
    // The token stands beside the session object, not inside it. None of the three values is
    // checked here, so a caller can pass ones that the controller must refuse.
    const QJsonObject body { { QStringLiteral("session"),
                                 QJsonObject {
                                     { QStringLiteral("id"), sessionId }, { QStringLiteral("user_id"), userId } } },
        { QStringLiteral("session_token"), token } };
    // The JSON writer escapes control characters, so a token with a line feed stays valid JSON and
    // reaches the controller's own checks instead of failing in the parser.
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

} // namespace

// Each test, and each row of a table, runs between its own init() and cleanup(), so it starts with
// a new server, controller and store and cannot lean on what an earlier one left behind. Most
// tests go the same way: set up the server, connect, act, settle, then compare the controller, the
// server's request log and the stored state.
class TestAccounts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void registerSignInCreateWorkspacePushAndSignOut();
    void registration_data();
    void registration();
    void recovery_data();
    void recovery();
    void refusedSignInStoresNothing_data();
    void refusedSignInStoresNothing();
    void malformedSessionIsRevokedOnlyWhenSafe_data();
    void malformedSessionIsRevokedOnlyWhenSafe();
    void signInRefusedWithQueuedWork();
    void userIdInAnotherLetterCaseIsTheSameAccount();
    void signOutOutcomes_data();
    void signOutOutcomes();
    void signOutRefusedWithQueuedWork();
    void renewal_data();
    void renewal();
    void accountPageOpensInBrowser();
    void firstWorkspaceLostAnswerRetriedWithSameKey_data();
    void firstWorkspaceLostAnswerRetriedWithSameKey();
    void firstWorkspaceRefusedStartsOver();
    void firstWorkspaceNameRefused_data();
    void firstWorkspaceNameRefused();
    void noSecretOutsideTheVault();

private:
    // Both accessors reach through m_setup and are valid only between init() and cleanup(). A
    // reference taken from them must not be kept beyond the test.
    DevServer &server() { return m_setup->server(); }
    Controller &controller() { return m_setup->controller(); }

    std::unique_ptr<AccountSetup> m_setup;
};

void TestAccounts::initTestCase()
{
    // The application's own names, so the store and the settings land where the program keeps them.
    QCoreApplication::setOrganizationName(QStringLiteral("Tallyway"));
    QCoreApplication::setApplicationName(QStringLiteral("Tallyway"));
}

void TestAccounts::init()
{
    m_setup = std::make_unique<AccountSetup>();
    // A failed check in init() keeps the test body from running, so no test talks to a server that
    // is not listening.
    QVERIFY(m_setup->listening());
}

void TestAccounts::cleanup()
{
    // Destroys this setup before the next one is built. Without it, the assignment in init() would
    // construct the new setup first and both would exist for a moment.
    m_setup.reset();
}

// ---- Password accounts ----

void TestAccounts::registerSignInCreateWorkspacePushAndSignOut()
{
    // Follows one account through its whole life. The steps build on each other: the id and the
    // token taken early are compared again at the push and at sign-out.
    const QString email = QStringLiteral("grace@tallyway.example");
    QVERIFY(connectTo(controller(), server()));
    QVERIFY(!controller().norvelCentralMode());
    QVERIFY(controller().accountTransportAllowed());

    controller().registerAccount(email, QStringLiteral("Grace"), knownPassword, knownPassword);
    QVERIFY(settle(controller()));
    // This setup sends no verification mail, so the success code is the one without a mail and the
    // account can sign in at once.
    QCOMPARE(statusCode(controller()), QStringLiteral("registered_no_mail"));
    QVERIFY(controller().accountStatus().value(QStringLiteral("ok")).toBool());
    // The id comes from the server's own store and not from the controller, so the later
    // comparisons are independent of what the client believes. The check that follows keeps an
    // empty id from matching an empty actorId().
    const QString userId = server().store().userByEmail(email).id;
    QVERIFY(!userId.isEmpty());

    QVERIFY(signIn(controller(), email, knownPassword));
    QCOMPARE(controller().actorId(), userId);
    QCOMPARE(controller().accountName(), email);
    // A successful sign-in clears the status left by the registration, so the old notice does not
    // stay on screen.
    QVERIFY(controller().accountStatus().isEmpty());
    // A new account has no workspace: the first-run card is due.
    QVERIFY(controller().needsFirstWorkspace());
    QCOMPARE(controller().message(), QStringLiteral("One step left: create your first workspace."));
    const QJsonObject signedIn = m_setup->storedState();
    const QString token = storedToken(signedIn);
    QVERIFY(!token.isEmpty());
    QCOMPARE(signedIn.value(QStringLiteral("auth")).toObject().value(QStringLiteral("user_id")).toString(), userId);
    const QList<LoggedRequest> logins = requests(server(), "POST", QStringLiteral("/v1/auth/login"));
    // One login request, sent without an Authorization header because no session exists yet. A
    // retry or a second attempt behind the scenes would raise the count.
    QCOMPARE(logins.size(), 1);
    QVERIFY(!logins.first().hasHeader("Authorization"));
    QCOMPARE(logins.first().json().value(QStringLiteral("client")).toString(), QStringLiteral("native"));
    QCOMPARE(logins.first().json().value(QStringLiteral("device_name")).toString(), QStringLiteral("Timer Qt desktop"));
    const QList<LoggedRequest> identities = requests(server(), "GET", QStringLiteral("/v1/me"));
    QVERIFY(!identities.isEmpty());
    // The last identity request is the one compared, since requests made before sign-in cannot
    // have carried this token.
    QVERIFY(identities.last().header("Authorization") == bearer(token));

    // The spy has to exist before the call, because it counts only the signals emitted after its
    // construction.
    QSignalSpy ready(&controller(), &Controller::ready);
    // The outer spaces are there to be trimmed: the workspace is expected back as "Grace's hours".
    controller().createFirstWorkspace(QStringLiteral("  Grace's hours  "));
    QVERIFY(waitFor([&ready] { return ready.count() > 0; }));
    QVERIFY(settle(controller()));
    QCOMPARE(controller().workspaces().size(), 1);
    QCOMPARE(controller().workspaces().first().toMap().value(QStringLiteral("name")).toString(),
        QStringLiteral("Grace's hours"));
    QVERIFY(!controller().workspace().isEmpty());
    QVERIFY(!controller().needsFirstWorkspace());
    QVERIFY(controller().firstWorkspaceStatus().isEmpty());
    // Once the workspace exists, the stored request with its idempotency key is gone. If it
    // stayed, it would still look like an unfinished creation.
    QVERIFY(m_setup->storedState().value(QStringLiteral("first_workspace_request")).toObject().isEmpty());

    controller().start(QStringLiteral("Writing the chapter"), QString(), false);
    QVERIFY(drainQueue(controller()));
    QCOMPARE(server().runningTimer(userId).value(QStringLiteral("description")).toString(),
        QStringLiteral("Writing the chapter"));
    const QList<LoggedRequest> pushes = requests(server(), "POST", QStringLiteral("/v1/sync/push"));
    // Counted before stop(), because stopping the timer is a change of its own and has to reach
    // the server as well. At this point one change has led to one push.
    QCOMPARE(pushes.size(), 1);
    QVERIFY(pushes.first().header("Authorization") == bearer(token));

    controller().stop();
    QVERIFY(drainQueue(controller()));
    QVERIFY2(server().runningTimer(userId).isEmpty(), qPrintable(controller().message()));

    // What the account saw of imports must not stay on screen for whoever signs in next.
    ControllerProbe::setImportJob(controller(), QJsonObject { { QStringLiteral("id"), QStringLiteral("job") } });
    // Together with the lines around it this fills all three import properties by hand. Without
    // that they would be empty from the start, and the checks after sign-out could not fail.
    ControllerProbe::setImportHistory(
        controller(), QJsonArray { QJsonObject { { QStringLiteral("id"), QStringLiteral("job") } } });
    ControllerProbe::setImportReconciliation(controller(), QJsonObject { { QStringLiteral("created"), 3 } });
    controller().logoutAccount();
    QVERIFY(settle(controller()));
    QCOMPARE(controller().message(), signedOutText);
    QVERIFY(!controller().accountSignedIn());
    QVERIFY(controller().importPreview().isEmpty());
    QVERIFY(controller().importHistory().isEmpty());
    QVERIFY(controller().importReconciliation().isEmpty());
    QVERIFY(controller().workspaces().isEmpty());
    QVERIFY(controller().workspace().isEmpty());
    QVERIFY(controller().entries().isEmpty());
    QVERIFY(controller().actorId().isEmpty());
    const QList<LoggedRequest> logouts = requests(server(), "POST", QStringLiteral("/v1/auth/logout"));
    QCOMPARE(logouts.size(), 1);
    // The sign-out must carry the token of the session it ends, so the controller may drop the
    // token only after the request has been built.
    QVERIFY(logouts.first().header("Authorization") == bearer(token));
    // The whole body is compared: the client states that its queue is empty, which holds here
    // because drainQueue() ran after stop().
    QCOMPARE(logouts.first().json(), QJsonObject({ { QStringLiteral("local_queue_empty"), true } }));
    // Asks the server itself whether the token still works, so a sign-out that only cleared the
    // client would fail here.
    QVERIFY(!tokenAccepted(m_setup->fixture(), token));

    // The state after sign-out is compared as a whole, so any key beyond these eight, such as a
    // leftover request or pending sign-in, fails the test. A new key that is stored across
    // sign-out has to be added here.
    const QJsonObject expected { { QStringLiteral("signed_out"), true }, { QStringLiteral("auth"), QJsonObject() },
        { QStringLiteral("me"), QJsonObject() }, { QStringLiteral("queue"), QJsonArray() },
        { QStringLiteral("workspace"), QString() }, { QStringLiteral("workspaces"), QJsonArray() },
        { QStringLiteral("snapshot"), QJsonObject() }, { QStringLiteral("timer"), QJsonObject() } };
    QCOMPARE(m_setup->storedState(), expected);
}

// The sent column separates the two sources of a refusal. A taken address is found by the server,
// so the request goes out; closed registration and a short password are found by the controller,
// and nothing may be sent.
void TestAccounts::registration_data()
{
    QTest::addColumn<bool>("verificationMail");
    QTest::addColumn<bool>("registrationOpen");
    QTest::addColumn<int>("minimum");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<QString>("chosenPassword");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<bool>("sent");

    QTest::newRow("verification mail queued") << true << true << 15 << false << knownPassword << "registered_verify"
                                              << "" << true;
    QTest::newRow("no verification mail") << false << true << 15 << false << knownPassword << "registered_no_mail"
                                          << "" << true;
    QTest::newRow("address already has an account") << false << true << 15 << true << knownPassword << "server"
                                                    << "An account with this email address already exists." << true;
    QTest::newRow("server closed registration")
        << false << false << 15 << false << knownPassword << "registration_closed"
        << "" << false;
    QTest::newRow("password below the server's minimum")
        << false << true << 30 << false << knownPassword << "password_short"
        << "" << false;
}

void TestAccounts::registration()
{
    QFETCH(bool, verificationMail);
    QFETCH(bool, registrationOpen);
    QFETCH(int, minimum);
    QFETCH(bool, taken);
    QFETCH(QString, chosenPassword);
    QFETCH(QString, code);
    QFETCH(QString, detail);
    QFETCH(bool, sent);

    // Starts from the current settings and changes three of them, so the others keep their values.
    // This has to come before connectTo(), after which the controller is expected to know the
    // minimum and whether registration is open.
    AuthSettings settings = server().authSettings();
    settings.verificationMail = verificationMail;
    settings.registrationOpen = registrationOpen;
    settings.passwordMinimum = minimum;
    server().setAuthSettings(settings);
    const QString email = QStringLiteral("lin@tallyway.example");
    if (taken)
        m_setup->addUser(email, false);
    QVERIFY(connectTo(controller(), server()));
    QCOMPARE(controller().passwordMinimum(), minimum);
    QCOMPARE(controller().registrationOpen(), registrationOpen);

    // The two spaces before the address test the trimming. The request is compared with the plain
    // address further down.
    controller().registerAccount(QStringLiteral("  ") + email, QStringLiteral("Lin"), chosenPassword, chosenPassword);
    QVERIFY(settle(controller()));
    QCOMPARE(statusCode(controller()), code);
    QCOMPARE(controller().accountStatus().value(QStringLiteral("detail")).toString(), detail);
    const QList<LoggedRequest> registrations = requests(server(), "POST", QStringLiteral("/v1/auth/register"));
    QCOMPARE(registrations.size(), sent ? 1 : 0);
    if (sent) {
        QCOMPARE(registrations.first().json().value(QStringLiteral("email")).toString(), email);
        QVERIFY(!registrations.first().hasHeader("Authorization"));
    }
    // Registration never signs the user in by itself, not even in the rows that succeed.
    QVERIFY(!controller().accountSignedIn());
}

// A known and an unknown address must give the same code and, in the test below, the same text, so
// the answer does not tell whether an account exists. Only text that is not an address is refused
// locally.
void TestAccounts::recovery_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<bool>("known");
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("sent");

    QTest::newRow("address with an account") << "ada@tallyway.example" << true << "recovery_requested" << true;
    QTest::newRow("address without an account") << "nobody@tallyway.example" << false << "recovery_requested" << true;
    QTest::newRow("not an address") << "ada at tallyway" << false << "email" << false;
}

void TestAccounts::recovery()
{
    QFETCH(QString, email);
    QFETCH(bool, known);
    QFETCH(QString, code);
    QFETCH(bool, sent);

    if (known)
        m_setup->addUser(email, false);
    QVERIFY(connectTo(controller(), server()));
    controller().requestPasswordRecovery(email);
    QVERIFY(settle(controller()));
    QCOMPARE(statusCode(controller()), code);
    // For "ada at tallyway" the count must be zero: the form check stops the request before it
    // reaches the network.
    QCOMPARE(requests(server(), "POST", QStringLiteral("/v1/auth/recovery")).size(), sent ? 1 : 0);
    if (sent) {
        QCOMPARE(controller().accountStatus().value(QStringLiteral("detail")).toString(),
            QStringLiteral("If an account exists for this address, a password reset link is on its way."));
    }
}

// A faultStatus of 0 means that no fault is set and the server judges the sign-in itself. The
// other two rows replace its answer. The wrong password and the unknown address share one message.
void TestAccounts::refusedSignInStoresNothing_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("faultStatus");
    QTest::addColumn<int>("faultBody");
    QTest::addColumn<QString>("message");

    // Whether the line holds the server's own words, which the Hebrew window then shows as such.
    QTest::addColumn<bool>("fromServer");

    QTest::newRow("wrong password") << "ada@tallyway.example"
                                    << "not the password at all" << 0 << 0 << "Email or password is incorrect." << true;
    QTest::newRow("unknown address") << "nobody@tallyway.example" << knownPassword << 0 << 0
                                     << "Email or password is incorrect." << true;
    QTest::newRow("refusal without a message") << "ada@tallyway.example" << knownPassword << 401
                                               << int(DevFault::Body::Raw) << "Personal sign-in failed" << false;
    // Status 200 is not enough for success: a body that cannot be read as JSON ends in the same
    // general failure text as a refusal without a message.
    QTest::newRow("answer that is not JSON") << "ada@tallyway.example" << knownPassword << 200
                                             << int(DevFault::Body::Html) << "Personal sign-in failed" << false;
}

void TestAccounts::refusedSignInStoresNothing()
{
    QFETCH(QString, email);
    QFETCH(QString, typed);
    QFETCH(int, faultStatus);
    QFETCH(int, faultBody);
    QFETCH(QString, message);
    QFETCH(bool, fromServer);

    // Ada exists in each row, so the "nobody" row fails because of its address and not because the
    // server has no accounts.
    m_setup->addUser(QStringLiteral("ada@tallyway.example"), true);
    QVERIFY(connectTo(controller(), server()));
    // Taken after connecting and before the sign-in, so the later comparison shows only what the
    // refused attempt changed.
    const QJsonObject before = m_setup->storedState();
    if (faultStatus != 0) {
        DevFault fault;
        fault.path = QStringLiteral("/v1/auth/login");
        fault.status = faultStatus;
        fault.body = DevFault::Body(faultBody);
        // The raw kind sends "{}", which is valid JSON without an error message, so the controller
        // has to use its own text. The HTML kind gets no content from here.
        fault.content = faultBody == int(DevFault::Body::Raw) ? QByteArrayLiteral("{}") : QByteArray();
        server().addFault(fault);
    }
    controller().loginAccount(email, typed);
    QVERIFY(settle(controller()));
    QCOMPARE(controller().message(), message);
    QCOMPARE(controller().messageFromServer(), fromServer);
    QVERIFY(!controller().accountSignedIn());
    // Compares the whole stored state and not just the session, so a half-written account or a
    // remembered address would be noticed too.
    QCOMPARE(m_setup->storedState(), before);
    QVERIFY(storedToken(m_setup->storedState()).isEmpty());
    // A refused sign-in goes no further: no identity is asked for with a session.
    for (const LoggedRequest &request : requests(server(), "GET", QStringLiteral("/v1/me")))
        QVERIFY(!request.hasHeader("Authorization"));
}

// The controller refuses the session in each row; the revoked column tells whether it also ends
// that session on the server. To do so it must put the token into a header, so this happens only
// when the token itself is well formed. A bad user id or session id does not prevent it.
void TestAccounts::malformedSessionIsRevokedOnlyWhenSafe_data()
{
    QTest::addColumn<QString>("userId");
    QTest::addColumn<QString>("sessionId");
    QTest::addColumn<QString>("token");
    QTest::addColumn<bool>("revoked");

    const QString user = QStringLiteral("0b5c6a4e-8a43-4d0a-9f59-3f1c2a7d1e20");
    const QString session = QStringLiteral("5a1d3c2b-7e6f-4a8b-9c0d-1e2f3a4b5c6d");
    // 40 characters are long enough for a token, as the last two rows show, while 31 are too few.
    // The rows with a space, a line feed and a non-ASCII letter extend this value, so they fail
    // for their characters and not for their length.
    const QString fine = QString(40, QLatin1Char('t'));
    QTest::newRow("token of 31 characters") << user << session << QString(31, QLatin1Char('t')) << false;
    QTest::newRow("token with a space") << user << session << fine + QStringLiteral(" x") << false;
    // If this token were copied into a request unchanged, the line feed would end the
    // Authorization line and "X-Other: 1" would become a header of its own.
    QTest::newRow("token with a line feed") << user << session << fine + QStringLiteral("\nX-Other: 1") << false;
    QTest::newRow("token with a non-ASCII letter") << user << session << fine + QStringLiteral("é") << false;
    QTest::newRow("session id not an identifier") << user << QStringLiteral("session-1") << fine << true;
    QTest::newRow("user id not an identifier") << QStringLiteral("ada") << session << fine << true;
}

void TestAccounts::malformedSessionIsRevokedOnlyWhenSafe()
{
    QFETCH(QString, userId);
    QFETCH(QString, sessionId);
    QFETCH(QString, token);
    QFETCH(bool, revoked);

    QVERIFY(connectTo(controller(), server()));
    const QJsonObject before = m_setup->storedState();
    DevFault fault;
    fault.path = QStringLiteral("/v1/auth/login");
    fault.status = 200;
    fault.content = sessionAnswer(userId, sessionId, token);
    server().addFault(fault);
    controller().loginAccount(QStringLiteral("ada@tallyway.example"), knownPassword);
    QVERIFY(settle(controller()));
    // The message is the same in each row; whether a revocation follows is seen only in the
    // server's log.
    QCOMPARE(controller().message(), QStringLiteral("Invalid native session response; existing account retained"));
    QVERIFY(!controller().accountSignedIn());
    QCOMPARE(m_setup->storedState(), before);

    if (revoked) {
        // The revocation is a request of its own and may arrive after the refusal has settled, so
        // the log is polled instead of read once.
        QVERIFY(waitFor([this] { return !requests(server(), "POST", QStringLiteral("/v1/auth/logout")).isEmpty(); }));
        const LoggedRequest revocation = requests(server(), "POST", QStringLiteral("/v1/auth/logout")).first();
        QVERIFY(revocation.header("Authorization") == bearer(token));
        QVERIFY(!revocation.hasHeader("Idempotency-Key"));
        // Compared byte by byte and not as parsed JSON, so a change of spacing in the body would
        // also fail here.
        QCOMPARE(revocation.body, QByteArrayLiteral("{\"local_queue_empty\":true}"));
        QCOMPARE(revocation.header("Content-Type"), QByteArrayLiteral("application/json"));
    } else {
        // A revocation would have been sent with the refusal: answered by now.
        QVERIFY(E2E::waitForQuiet(controller()));
        QVERIFY(requests(server(), "POST", QStringLiteral("/v1/auth/logout")).isEmpty());
    }
}

void TestAccounts::signInRefusedWithQueuedWork()
{
    // An answer that arrives after work was queued is not kept, and its session is ended.
    const QString userId = m_setup->addUser(QStringLiteral("ada@tallyway.example"), true);
    QVERIFY(connectTo(controller(), server()));
    DevFault slow;
    slow.path = QStringLiteral("/v1/auth/login");
    // The request reaches the real server and only the answer is delayed, by 400 ms. A genuine
    // session therefore exists on the server, and the later token check has something to find
    // ended.
    slow.kind = DevFault::Kind::PassThrough;
    slow.delayMs = 400;
    server().addFault(slow);
    controller().loginAccount(QStringLiteral("ada@tallyway.example"), knownPassword);
    // Shows that the sign-in is still under way. If the answer had already come, the queue would
    // be filled too late and the test would check a different case.
    QVERIFY(controller().busy());
    // Puts a pending change straight into the queue, in the gap between request and answer. The
    // sign-in began with an empty queue, so the check made at its start could not catch this.
    ControllerProbe::setQueue(
        controller(), QJsonArray { QJsonObject { { QStringLiteral("status"), QStringLiteral("pending") } } });
    QVERIFY(settle(controller()));
    QCOMPARE(controller().message(),
        QStringLiteral("Pending work must be acknowledged or explicitly resolved before changing accounts"));
    QVERIFY(!controller().accountSignedIn());
    QVERIFY(waitFor([this] { return !requests(server(), "POST", QStringLiteral("/v1/auth/logout")).isEmpty(); }));
    const QByteArray header
        = requests(server(), "POST", QStringLiteral("/v1/auth/logout")).first().header("Authorization");
    QVERIFY(header.startsWith("Bearer "));
    // mid(7) cuts off "Bearer ", which has 7 characters, and leaves the bare token. The server
    // must no longer accept it.
    QVERIFY(!tokenAccepted(m_setup->fixture(), QString::fromLatin1(header.mid(7))));
    Q_UNUSED(userId);
    // The session is ended in its own request, which the road waits for.
    QVERIFY(settle(controller()));

    // With the change still queued, a new sign-in is refused before anything is sent.
    server().clearRequestLog();
    controller().loginAccount(QStringLiteral("ada@tallyway.example"), knownPassword);
    // Read without settle(): this refusal is made inside the call itself. Its text differs from
    // the one above, which comes from the check made when the answer arrives.
    QCOMPARE(controller().message(), QStringLiteral("Resolve pending work before personal login"));
    QVERIFY(requests(server(), "POST", QStringLiteral("/v1/auth/login")).isEmpty());
}

void TestAccounts::userIdInAnotherLetterCaseIsTheSameAccount()
{
    // A server may spell the account's UUID in upper case in one answer and lower case in another.
    const QString userId = m_setup->addUser(QStringLiteral("ada@tallyway.example"), true);
    // Makes a real session on the server, so the token in the altered answer works for the
    // requests that follow. Only the spelling of the user id is changed.
    const DevServer::Account session = server().createSession(userId);
    QVERIFY(!session.token.isEmpty());
    // An id without letters would be equal to its upper-case form, and the test would then prove
    // nothing.
    QVERIFY(userId != userId.toUpper());
    QVERIFY(connectTo(controller(), server()));
    DevFault shouted;
    shouted.path = QStringLiteral("/v1/auth/login");
    shouted.status = 200;
    shouted.content = sessionAnswer(userId.toUpper(), session.sessionId, session.token);
    server().addFault(shouted);
    QSignalSpy ready(&controller(), &Controller::ready);
    controller().loginAccount(QStringLiteral("ada@tallyway.example"), knownPassword);
    QVERIFY(waitFor([&ready] { return ready.count() > 0; }));
    QVERIFY(settle(controller()));
    // Kept exactly as sent, and still recognised as the identity the server reports.
    QCOMPARE(
        m_setup->storedState().value(QStringLiteral("auth")).toObject().value(QStringLiteral("user_id")).toString(),
        userId.toUpper());
    // Two spellings now stand side by side: the stored session has the upper-case id of the
    // sign-in answer, while actorId() has the one the server uses. Comparing the two has to ignore
    // letter case.
    QCOMPARE(controller().actorId(), userId);
    // A change that reaches the server shows that the differing spelling does not hold back the
    // queue either.
    controller().start(QStringLiteral("Same account"), QString(), false);
    QVERIFY(drainQueue(controller()));
    QCOMPARE(
        server().runningTimer(userId).value(QStringLiteral("description")).toString(), QStringLiteral("Same account"));
}

// Decides when the client may forget the account. A confirmation, an empty 204, or a 401 saying
// that the session is already unknown counts as signed out. After 500 or 403 the session may still
// be alive, so account and cache stay.
void TestAccounts::signOutOutcomes_data()
{
    QTest::addColumn<bool>("globalLogout");
    QTest::addColumn<int>("faultStatus");
    QTest::addColumn<bool>("signedOut");
    QTest::addColumn<QString>("message");

    QTest::newRow("confirmed") << false << 0 << true << signedOutText;
    // The server has ended its own session but reports the wider sign-out as unfinished. The
    // client still signs out locally and only the message differs.
    QTest::newRow("global sign-out awaiting confirmation")
        << true << 0 << true << "Signed out of Tallyway. Global sign-out is awaiting confirmation.";
    QTest::newRow("session already unknown (401)") << false << 401 << true << signedOutText;
    QTest::newRow("no content (204)") << false << 204 << true << signedOutText;
    QTest::newRow("server error") << false << 500 << false
                                  << "Logout not confirmed; account and protected cache retained";
    QTest::newRow("forbidden") << false << 403 << false << "Logout not confirmed; account and protected cache retained";
}

void TestAccounts::signOutOutcomes()
{
    QFETCH(bool, globalLogout);
    QFETCH(int, faultStatus);
    QFETCH(bool, signedOut);
    QFETCH(QString, message);

    AuthSettings settings = server().authSettings();
    settings.norvelGlobalLogout = globalLogout;
    server().setAuthSettings(settings);
    m_setup->addUser(QStringLiteral("ada@tallyway.example"), true);
    QVERIFY(connectTo(controller(), server()));
    QVERIFY(signIn(controller(), QStringLiteral("ada@tallyway.example"), knownPassword));
    // The state with the session in it. The rows that are not signed out must end with exactly
    // this, token included, so that the user can try again.
    const QJsonObject before = m_setup->storedState();
    if (faultStatus != 0) {
        DevFault fault;
        fault.path = QStringLiteral("/v1/auth/logout");
        fault.status = faultStatus;
        // A 204 answer has no body, so this row also checks that the controller does not need JSON
        // to accept a sign-out.
        fault.body = faultStatus == 204 ? DevFault::Body::Empty : DevFault::Body::Json;
        server().addFault(fault);
    }
    controller().logoutAccount();
    QVERIFY(settle(controller()));
    QCOMPARE(controller().message(), message);
    QCOMPARE(controller().accountSignedIn(), !signedOut);
    if (signedOut) {
        QCOMPARE(m_setup->storedState().value(QStringLiteral("signed_out")).toBool(), true);
        QVERIFY(storedToken(m_setup->storedState()).isEmpty());
    } else {
        QCOMPARE(m_setup->storedState(), before);
    }
}

void TestAccounts::signOutRefusedWithQueuedWork()
{
    m_setup->addUser(QStringLiteral("ada@tallyway.example"), true);
    QVERIFY(connectTo(controller(), server()));
    QVERIFY(signIn(controller(), QStringLiteral("ada@tallyway.example"), knownPassword));
    // Added after the sign-in, which needs /v1/me itself. With the identity check failing, the
    // change made next cannot be sent and stays in the queue.
    DevFault unreachable;
    unreachable.path = QStringLiteral("/v1/me");
    unreachable.status = 503;
    server().addFault(unreachable);
    controller().start(QStringLiteral("Kept"), QString(), false);
    QVERIFY(settle(controller()));
    QCOMPARE(controller().pending(), 1);
    server().clearRequestLog();
    controller().logoutAccount();
    // The refusal comes directly from the call, so no settle() is needed, and the empty request
    // log confirms that the server was never asked.
    QCOMPARE(controller().message(), QStringLiteral("Pending work prevents logout; the queue was retained"));
    QVERIFY(controller().accountSignedIn());
    QVERIFY(requests(server(), "POST", QStringLiteral("/v1/auth/logout")).isEmpty());
}

// Renewal replaces the session of the account that owns the queued work. Only that account may do
// so; in the other rows the old session and the queue must be left as they were.
void TestAccounts::renewal_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("renewed");
    QTest::addColumn<QString>("message");

    QTest::newRow("same account") << "ada@tallyway.example" << knownPassword << true
                                  << "Same-account session renewed; protected local work retained";
    QTest::newRow("another account") << "bob@tallyway.example" << knownPassword << false
                                     << "This is not the account that owns the work kept on this device.";
    QTest::newRow("wrong password") << "ada@tallyway.example"
                                    << "not the password at all" << false << "Email or password is incorrect.";
}

void TestAccounts::renewal()
{
    QFETCH(QString, email);
    QFETCH(QString, typed);
    QFETCH(bool, renewed);
    QFETCH(QString, message);

    const QString userId = m_setup->addUser(QStringLiteral("ada@tallyway.example"), true);
    // Bob exists and has the same password, so his row is refused for being a different account
    // and not for wrong credentials.
    m_setup->addUser(QStringLiteral("bob@tallyway.example"), true);
    QVERIFY(connectTo(controller(), server()));
    QVERIFY(signIn(controller(), QStringLiteral("ada@tallyway.example"), knownPassword));
    // Kept for both endings: a renewal must produce a different token, and a refusal must leave
    // this object unchanged.
    const QJsonObject firstAuth = m_setup->storedState().value(QStringLiteral("auth")).toObject();
    // The server forgets the session; work recorded meanwhile stays queued.
    QCOMPARE(m_setup->fixture()
                 .call("POST", QStringLiteral("/v1/auth/logout"), QJsonObject(),
                     firstAuth.value(QStringLiteral("token")).toString())
                 .status,
        200);
    // The controller has not been told that its session is gone. The new change runs into the
    // failed identity check, stays queued and gives the renewal something to protect.
    controller().start(QStringLiteral("Offline work"), QString(), false);
    QVERIFY(settle(controller()));
    QCOMPARE(controller().message(), QStringLiteral("Identity check unavailable; encrypted queue retained."));
    QCOMPARE(controller().pending(), 1);

    // Removes the first sign-in from the log, so that the first login found below is the one made
    // by the renewal.
    server().clearRequestLog();
    // Collects the messages as they appear. After a renewal the queue is sent at once and later
    // messages may replace the one about the renewal, so reading just the final message could miss
    // it.
    QStringList messages;
    QObject::connect(&controller(), &Controller::changed, &controller(), [this, &messages] {
        if (messages.isEmpty() || messages.last() != controller().message())
            messages.append(controller().message());
    });
    controller().reauthenticateAccount(email, typed);
    QVERIFY(waitFor([this] { return !requests(server(), "POST", QStringLiteral("/v1/auth/login")).isEmpty(); }));
    // The request names Ada's id even when Bob's address was typed: the expected account comes
    // from the stored session and not from the form.
    QCOMPARE(requests(server(), "POST", QStringLiteral("/v1/auth/login"))
                 .first()
                 .json()
                 .value(QStringLiteral("expected_user_id"))
                 .toString(),
        userId);
    if (renewed) {
        QVERIFY(drainQueue(controller()));
        QVERIFY(messages.contains(message));
        // The work recorded under the dead session arrives under the new one, still for the same
        // user.
        QCOMPARE(server().runningTimer(userId).value(QStringLiteral("description")).toString(),
            QStringLiteral("Offline work"));
        const QJsonObject auth = m_setup->storedState().value(QStringLiteral("auth")).toObject();
        QCOMPARE(auth.value(QStringLiteral("user_id")).toString(), userId);
        QVERIFY(auth.value(QStringLiteral("token")) != firstAuth.value(QStringLiteral("token")));
    } else {
        QVERIFY(settle(controller()));
        QCOMPARE(controller().message(), message);
        QCOMPARE(controller().pending(), 1);
        // The refused attempt leaves the old session in place although the server no longer knows
        // it, because it still tells who owns the queued change.
        QCOMPARE(m_setup->storedState().value(QStringLiteral("auth")).toObject(), firstAuth);
    }
}

void TestAccounts::accountPageOpensInBrowser()
{
    QVERIFY(connectTo(controller(), server()));
    controller().openAccountPage();
    // The setup records the addresses the controller wants to open, so the test can compare them.
    QCOMPARE(m_setup->opened.size(), 1);
    QCOMPARE(m_setup->opened.first(), QUrl(address(server()) + QStringLiteral("/account/")));
    // Fetches the page from the server as well, so an address that is built correctly but leads
    // nowhere would fail.
    QCOMPARE(m_setup->fixture().call("GET", QStringLiteral("/account/")).status, 200);
}

// ---- First workspace ----

void TestAccounts::firstWorkspaceLostAnswerRetriedWithSameKey_data()
{
    // The kind, status and body describe the bad answer. With applied the server creates the
    // workspace before answering badly; restart and saveFailsBetween add an event between the
    // first attempt and the retry. In each row the client cannot know whether the workspace
    // exists.
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("faultStatus");
    QTest::addColumn<int>("faultBody");
    QTest::addColumn<bool>("applied");
    QTest::addColumn<bool>("restart");
    QTest::addColumn<bool>("saveFailsBetween");

    QTest::newRow("server error after creating")
        << int(DevFault::Kind::Respond) << 500 << int(DevFault::Body::Json) << true << false << false;
    QTest::newRow("unreadable answer after creating")
        << int(DevFault::Kind::Respond) << 200 << int(DevFault::Body::Html) << true << false << false;
    // Here the request gets no answer, so the controller has to give up by itself. This is the row
    // that needs the long settle time below.
    QTest::newRow("no answer at all after creating")
        << int(DevFault::Kind::Hang) << 0 << int(DevFault::Body::Json) << true << false << false;
    QTest::newRow("gateway down before creating, retried after a restart")
        << int(DevFault::Kind::Respond) << 503 << int(DevFault::Body::Html) << false << true << false;
    QTest::newRow("server error after creating, then an attempt whose save failed")
        << int(DevFault::Kind::Respond) << 500 << int(DevFault::Body::Json) << true << false << true;
}

void TestAccounts::firstWorkspaceLostAnswerRetriedWithSameKey()
{
    QFETCH(int, kind);
    QFETCH(int, faultStatus);
    QFETCH(int, faultBody);
    QFETCH(bool, applied);
    QFETCH(bool, restart);
    QFETCH(bool, saveFailsBetween);

    const QString userId = m_setup->addUser(QStringLiteral("ada@tallyway.example"), false);
    QVERIFY(connectTo(controller(), server()));
    QVERIFY(signIn(controller(), QStringLiteral("ada@tallyway.example"), knownPassword));
    QVERIFY(controller().needsFirstWorkspace());

    DevFault fault;
    fault.path = QStringLiteral("/v1/workspaces");
    // Limits the fault to the creation. Reading the workspace list with GET, which may use the
    // same path, is not disturbed.
    fault.method = "POST";
    fault.kind = DevFault::Kind(kind);
    fault.status = faultStatus;
    fault.body = DevFault::Body(faultBody);
    fault.apply = applied;
    server().addFault(fault);
    // The status "creating" lasts only while the request is under way, so it is recorded at each
    // change and not read afterwards.
    QStringList codes;
    const QMetaObject::Connection recording = connect(&controller(), &Controller::changed, this,
        [this, &codes] { codes.append(controller().firstWorkspaceStatus().value(QStringLiteral("code")).toString()); });
    controller().createFirstWorkspace(QStringLiteral("Studio"));
    QVERIFY(waitFor([&codes] { return codes.contains(QStringLiteral("creating")); }));
    // The recording ends as soon as "creating" has been seen; the lambda writes to a local list
    // and is not needed for the retry.
    disconnect(recording);
    // Waits up to 30,000 ms instead of the default, which leaves time for the request that is
    // never answered to run out.
    QVERIFY(settle(controller(), 30000));
    QCOMPARE(controller().firstWorkspaceStatus(),
        QVariantMap({ { QStringLiteral("ok"), false }, { QStringLiteral("code"), QStringLiteral("offline") },
            { QStringLiteral("detail"), QString() } }));
    QCOMPARE(controller().message(), offlineText);
    // The request was stored with its key before the outcome was known. This copy is the reference
    // for the restart, for the failed save and for the keys sent later.
    const QJsonObject request = m_setup->storedState().value(QStringLiteral("first_workspace_request")).toObject();
    const QString key = request.value(QStringLiteral("key")).toString();
    QVERIFY(!QUuid::fromString(key).isNull());
    QCOMPARE(request.value(QStringLiteral("body")).toObject(),
        QJsonObject({ { QStringLiteral("name"), QStringLiteral("Studio") },
            { QStringLiteral("timezone"), QStringLiteral("Asia/Jerusalem") },
            { QStringLiteral("default_currency"), QStringLiteral("ILS") } }));
    // With applied the server already has one workspace although the client reports offline. This
    // is the case where a retry under a new key would create a second one.
    QCOMPARE(server().store().workspacesOf(userId).size(), applied ? 1 : 0);
    // The retry must meet the server's normal behaviour, not another injected answer.
    server().clearFaults();

    if (restart) {
        m_setup->restart();
        // Connects without signing in again, so both the session and the unfinished request have
        // to come from the store.
        QVERIFY(connectTo(controller(), server()));
        QVERIFY(controller().needsFirstWorkspace());
    }
    if (saveFailsBetween) {
        // An attempt that cannot be stored is not sent, and it must not cost the stored key.
        QVERIFY(VaultTesting::refuseWrites(Vault::databasePath(address(server())), true));
        // Writing is refused now, so the controller has to stop before sending: a request whose
        // key is not safely stored could not be repeated after a crash.
        controller().createFirstWorkspace(QStringLiteral("Studio"));
        QVERIFY(settle(controller()));
        QCOMPARE(controller().message(),
            QStringLiteral("Secure local save failed; the retained queue was not acknowledged locally."));
        // Still just the first attempt. The log has not been cleared, so a request sent in spite
        // of the failed save would make it two.
        QCOMPARE(requests(server(), "POST", QStringLiteral("/v1/workspaces")).size(), 1);
        QVERIFY(VaultTesting::refuseWrites(Vault::databasePath(address(server())), false));
        // The stored request equals the earlier one, key and body alike. Had the failed attempt
        // replaced it with a new key, the final retry would no longer match the first request.
        QCOMPARE(m_setup->storedState().value(QStringLiteral("first_workspace_request")).toObject(), request);
    }
    // Created only now, after the possible restart, so that it watches the current controller and
    // counts only what the retry causes.
    QSignalSpy ready(&controller(), &Controller::ready);
    controller().createFirstWorkspace(QStringLiteral("Studio"));
    QVERIFY(waitFor([&ready] { return ready.count() > 0; }));
    QVERIFY(settle(controller()));
    const QList<LoggedRequest> creations = requests(server(), "POST", QStringLiteral("/v1/workspaces"));
    QCOMPARE(creations.size(), 2);
    QCOMPARE(creations.at(0).header("Idempotency-Key"), key.toLatin1());
    // Both attempts carry the stored key. That is how the server can recognise the second as a
    // repeat and answer with the existing workspace.
    QCOMPARE(creations.at(1).header("Idempotency-Key"), key.toLatin1());
    // One workspace in each row. Where the first attempt was applied, the count stays at 1 instead
    // of rising to 2; where it was not, the retry creates it.
    QCOMPARE(server().store().workspacesOf(userId).size(), 1);
    QCOMPARE(controller().workspace(),
        server().store().workspacesOf(userId).first().toObject().value(QStringLiteral("id")).toString());
    QVERIFY(!controller().needsFirstWorkspace());
    QVERIFY(controller().firstWorkspaceStatus().isEmpty());
    QVERIFY(m_setup->storedState().value(QStringLiteral("first_workspace_request")).toObject().isEmpty());
}

// The counterpart of the lost answer: a 422 is a definite refusal, so nothing was created and
// there is nothing to repeat. The stored request is dropped and the next attempt begins with a new
// key.
void TestAccounts::firstWorkspaceRefusedStartsOver()
{
    const QString userId = m_setup->addUser(QStringLiteral("ada@tallyway.example"), false);
    QVERIFY(connectTo(controller(), server()));
    QVERIFY(signIn(controller(), QStringLiteral("ada@tallyway.example"), knownPassword));
    DevFault refusal;
    refusal.path = QStringLiteral("/v1/workspaces");
    refusal.method = "POST";
    refusal.status = 422;
    server().addFault(refusal);
    controller().createFirstWorkspace(QStringLiteral("Studio"));
    QVERIFY(settle(controller()));
    // The code is server and not offline, and the detail holds the text the server sent with its
    // refusal.
    QCOMPARE(controller().firstWorkspaceStatus(),
        QVariantMap({ { QStringLiteral("ok"), false }, { QStringLiteral("code"), QStringLiteral("server") },
            { QStringLiteral("detail"), QStringLiteral("Injected failure for testing.") } }));
    QCOMPARE(controller().message(), QStringLiteral("The workspace was not created."));
    QVERIFY(m_setup->storedState().value(QStringLiteral("first_workspace_request")).toObject().isEmpty());

    // The name is the same as before, so only the key can distinguish this attempt. The fault is
    // not cleared first: it was used up by the first request, and this one reaches the server's
    // normal handling.
    controller().createFirstWorkspace(QStringLiteral("Studio"));
    QVERIFY(waitFor([this] { return !controller().workspace().isEmpty() && !controller().busy(); }));
    const QList<LoggedRequest> creations = requests(server(), "POST", QStringLiteral("/v1/workspaces"));
    QCOMPARE(creations.size(), 2);
    // Under the old key a server may repeat its first answer, the refusal. A new key makes this a
    // fresh request.
    QVERIFY(creations.at(0).header("Idempotency-Key") != creations.at(1).header("Idempotency-Key"));
    QCOMPARE(server().store().workspacesOf(userId).size(), 1);
}

void TestAccounts::firstWorkspaceNameRefused_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("spaces only") << "    ";
    QTest::newRow("tab inside") << "Stu\tdio";
    // One more than 200, the length limit that the account name has as well.
    QTest::newRow("201 code points") << QString(201, QLatin1Char('w'));
}

void TestAccounts::firstWorkspaceNameRefused()
{
    QFETCH(QString, name);
    m_setup->addUser(QStringLiteral("ada@tallyway.example"), false);
    QVERIFY(connectTo(controller(), server()));
    QVERIFY(signIn(controller(), QStringLiteral("ada@tallyway.example"), knownPassword));
    controller().createFirstWorkspace(name);
    // The name is checked before anything else happens, so the status is there right after the
    // call without settle(). Unlike the outcomes of a request, this map has no detail key.
    QCOMPARE(controller().firstWorkspaceStatus(),
        QVariantMap({ { QStringLiteral("ok"), false }, { QStringLiteral("code"), QStringLiteral("name") } }));
    QVERIFY(!controller().busy());
    QVERIFY(requests(server(), "POST", QStringLiteral("/v1/workspaces")).isEmpty());
    // A refused name must not leave a stored request behind, or a later attempt could take it for
    // an unfinished creation.
    QVERIFY(m_setup->storedState().value(QStringLiteral("first_workspace_request")).toObject().isEmpty());
}

// ---- Secrets at rest ----

void TestAccounts::noSecretOutsideTheVault()
{
    // The first argument switches the central sign-in, off here so that a password sign-in is
    // possible. It is switched on further down for the browser sign-in, and the test needs both to
    // gather its secrets.
    m_setup->configure(false, true);
    const QString userId = m_setup->addUser(QStringLiteral("ada@tallyway.example"), true);
    QVERIFY(connectTo(controller(), server()));
    QVERIFY(signIn(controller(), QStringLiteral("ada@tallyway.example"), knownPassword));
    controller().start(QStringLiteral("Secret keeping"), QString(), false);
    QVERIFY(drainQueue(controller()));
    m_setup->configure(true, true);
    // The controller read its sign-in options when it connected, so it has to load them again
    // before it notices the changed configuration.
    QVERIFY(reloadSigninOptions(controller()));
    QVERIFY(controller().norvelCentralMode());
    // The browser sign-in is begun and left unfinished. While it is pending, its verifier and
    // device code have to be kept, which adds two more secrets to look for.
    QVERIFY2(beginBrowserSignin(controller()), qPrintable(describe(controller())));

    const QJsonObject stored = m_setup->storedState();
    const QJsonObject record = stored.value(QStringLiteral("norvel_native_pending")).toObject();
    // Four values in a fixed order: password, session token, verifier and device code. The failure
    // message below gives only the index, so "secret 2" is the verifier.
    const QList<QByteArray> secrets { knownPassword.toUtf8(), storedToken(stored).toLatin1(),
        record.value(QStringLiteral("verifier")).toString().toLatin1(),
        record.value(QStringLiteral("device_code")).toString().toLatin1() };
    // Guards the search itself. An empty value is contained in any text and a short one could turn
    // up by chance; an absent field would come out empty and is caught here.
    for (const QByteArray &item : secrets)
        QVERIFY(item.size() >= 20);
    // The sealed row holds them (so a search that finds nothing is not searching an empty store).
    QVERIFY(QFileInfo::exists(Vault::databasePath(address(server()))));
    Q_UNUSED(userId);

    QStringList roots;
    // These are the folders where programs keep their files. An unset variable gives an empty
    // string, which is removed below together with duplicates, so no folder in the list is
    // searched twice under the same path.
    for (const char *variable : { "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR" })
        roots.append(qEnvironmentVariable(variable));
    roots.append(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation));
    roots.append(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation));
    roots.removeAll(QString());
    roots.removeDuplicates();
    for (const QString &root : std::as_const(roots)) {
        for (int i = 0; i < secrets.size(); ++i) {
            // Looks for the plain bytes of the secret, so a file may hold it in sealed form but
            // not readable.
            const QStringList hits = filesContaining(root, secrets.at(i));
            // Names the file and which secret, never the secret itself.
            QVERIFY2(hits.isEmpty(), qPrintable(QStringLiteral("secret %1 in %2").arg(i).arg(hits.join(u' '))));
        }
    }
    // The settings are also read through QSettings, because on some platforms they are not kept in
    // a file under the folders searched above.
    QSettings settings;
    const QStringList keys = settings.allKeys();
    for (const QString &key : keys) {
        const QByteArray value = settings.value(key).toString().toUtf8();
        for (const QByteArray &item : secrets)
            QVERIFY2(!value.contains(item), qPrintable(key));
    }
}

// Provides the event loop that the controller, the server and the signals depend on. The moc
// include has to follow because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestAccounts)
#include "tst_accounts.moc"
