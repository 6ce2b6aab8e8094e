// The account cards end to end: the real Main over a real Controller (with its real Vault behind the
// test's Secret Service) and the stand-in server on loopback, driven through the cards' fields and
// buttons. A new account is registered from the window, signs in with its password and sees its
// workspace load, then signs out; a browser sign-in is started from the window, approved through the
// server's approval hook and checked, leaving the window signed in as the approving user; a wrong
// password shows the server's message, empties the field and stores nothing.
#include "accountflow.h"
#include "livecontroller.h"
#include "store.h"
#include "windowtest.h"

#include <QtQml/qqmlextensionplugin.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QSettings>
#include <QStandardPaths>
#include <QtTest>
#include <QUrlQuery>

Q_IMPORT_QML_PLUGIN(TallywayPlugin)

using namespace AccountFlow;

class TestWindowAccountEndToEnd : public WindowTest
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void registerSignInAndSignOut();
    void browserSignInApprovedThroughTheServer();
    void wrongPasswordShowsTheServersMessageAndStoresNothing();
    void demoAccountSignsInWithThePrintedPassword();

private:
    // The window over a Controller (the setup's by default), in English, on the settings screen.
    bool openWindow(Controller *controller = nullptr);
    QQuickItem *item(const QString &name) const { return m_harness->item(name); }
    QString text(const QString &name) const { return m_harness->read(name, "text").toString(); }
    void type(const QString &name, const QString &typed);
    void click(const QString &name);

    std::unique_ptr<AccountSetup> m_setup;
    std::unique_ptr<LiveController> m_live; // the demo test's own server and Controller
};

void TestWindowAccountEndToEnd::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Tallyway"));
    QCoreApplication::setApplicationName(QStringLiteral("Tallyway"));
    WindowHarness::prepareApplication();
}

void TestWindowAccountEndToEnd::init()
{
    QSettings().setValue(QStringLiteral("ui/language"), QStringLiteral("en"));
    m_setup = std::make_unique<AccountSetup>();
    QVERIFY(m_setup->listening());
}

void TestWindowAccountEndToEnd::cleanup()
{
    closeWindow();
    // The window went first; then the Controllers it may have shown.
    m_live.reset();
    m_setup.reset();
}

bool TestWindowAccountEndToEnd::openWindow(Controller *controller)
{
    if (!loadWindow(controller ? controller : &m_setup->controller(), false))
        return false;
    m_harness->window()->setHeight(1900);
    m_harness->evaluate(QStringLiteral("tabs.currentIndex = 3"));
    // The screens take the new height once the window's layouts have run.
    return waitFor([this] {
        return item(QStringLiteral("accountCard"))->isVisible() && item(QStringLiteral("screenStack"))->height() > 1700;
    });
}

void TestWindowAccountEndToEnd::type(const QString &name, const QString &typed)
{
    QQuickItem *field = item(name);
    m_harness->click(field);
    QTRY_VERIFY(field->hasActiveFocus());
    QTest::keyClick(m_harness->window(), Qt::Key_A, Qt::ControlModifier);
    // keyClicks takes widgets only; a window gets its keys one at a time.
    for (const QChar c : typed)
        QTest::keyClick(m_harness->window(), c.toLatin1());
    QCOMPARE(text(name), typed);
}

void TestWindowAccountEndToEnd::click(const QString &name)
{
    QQuickItem *button = item(name);
    QVERIFY2(button && button->isVisible() && button->isEnabled(), qPrintable(name + " cannot be pressed"));
    m_harness->click(button);
}

void TestWindowAccountEndToEnd::registerSignInAndSignOut()
{
    Controller &controller = m_setup->controller();
    m_setup->configure(false, false);
    QVERIFY2(connectTo(controller, m_setup->server()), qPrintable(describe(controller)));
    QVERIFY(openWindow());
    QVERIFY(item(QStringLiteral("registrationCard"))->isVisible());

    // Register from the window.
    const QString email = QStringLiteral("grace@tallyway.example");
    const QString password = QStringLiteral("a long enough window password");
    type(QStringLiteral("registerName"), QStringLiteral("Grace"));
    type(QStringLiteral("registerEmail"), email);
    type(QStringLiteral("registerPassword"), password);
    type(QStringLiteral("registerConfirm"), password);
    click(QStringLiteral("registerSubmit"));
    QCOMPARE(text(QStringLiteral("registerPassword")), QString());
    QCOMPARE(text(QStringLiteral("registerConfirm")), QString());
    QTRY_COMPARE_WITH_TIMEOUT(statusCode(controller), QStringLiteral("registered_no_mail"), stepTimeout);
    QVERIFY(settle(controller));
    const QString userId = m_setup->server().store().userByEmail(email).id;
    QVERIFY(!userId.isEmpty());
    QCOMPARE(text(QStringLiteral("accountEmail")), email);
    QCOMPARE(text(QStringLiteral("registerEmail")), QString());
    QCOMPARE(text(QStringLiteral("registerName")), QString());
    QVERIFY(item(QStringLiteral("accountStatus"))->isVisible());
    QVERIFY(text(QStringLiteral("accountStatus"))
                .startsWith(QStringLiteral("Account created, but the server did not send")));

    // The new account is given a workspace, as an administrator would, and signs in with its password.
    const QString workspace = m_setup->server().createWorkspace(QStringLiteral("Grace's studio"), userId);
    QVERIFY(!workspace.isEmpty());
    type(QStringLiteral("accountPassword"), password);
    click(QStringLiteral("accountLogin"));
    QCOMPARE(text(QStringLiteral("accountPassword")), QString());
    QVERIFY2(waitFor([&] {
        return controller.accountSignedIn() && controller.workspace() == workspace && !controller.busy();
    }),
        qPrintable(describe(controller)));
    QTRY_COMPARE(text(QStringLiteral("accountTitle")), QStringLiteral("Personal account: ") + email);
    QTRY_COMPARE(
        m_harness->read(QStringLiteral("workspaceSelect"), "displayText").toString(), QStringLiteral("Grace's studio"));
    QVERIFY(!item(QStringLiteral("registrationCard"))->isVisible());
    QVERIFY(!item(QStringLiteral("recoveryCard"))->isVisible());
    QCOMPARE(text(QStringLiteral("accountLogin")), QStringLiteral("Renew same-account session"));
    QCOMPARE(requests(m_setup->server(), "POST", QStringLiteral("/v1/auth/login")).size(), 1);

    // Sign out from the window.
    QTRY_VERIFY(item(QStringLiteral("accountLogout"))->isEnabled());
    click(QStringLiteral("accountLogout"));
    QVERIFY2(
        waitFor([&] { return !controller.accountSignedIn() && !controller.busy(); }), qPrintable(describe(controller)));
    QTRY_COMPARE(text(QStringLiteral("accountTitle")), QStringLiteral("Not signed in to a personal account"));
    QTRY_VERIFY(item(QStringLiteral("registrationCard"))->isVisible());
    QVERIFY(!item(QStringLiteral("accountLogout"))->isEnabled());
    QCOMPARE(requests(m_setup->server(), "POST", QStringLiteral("/v1/auth/logout")).size(), 1);
    QVERIFY(storedToken(m_setup->storedState()).isEmpty());
}

void TestWindowAccountEndToEnd::browserSignInApprovedThroughTheServer()
{
    Controller &controller = m_setup->controller();
    m_setup->configure(true, true);
    QString workspace;
    const QString email = QStringLiteral("norvel@tallyway.example");
    const QString userId = m_setup->addUser(email, true, &workspace);
    QVERIFY2(connectTo(controller, m_setup->server()), qPrintable(describe(controller)));
    QVERIFY(openWindow());
    QTRY_VERIFY(item(QStringLiteral("browserGrid"))->isVisible());
    QVERIFY(!item(QStringLiteral("accountEmail"))->isVisible());
    QVERIFY(!item(QStringLiteral("registrationCard"))->isVisible());

    click(QStringLiteral("norvelSignin"));
    QVERIFY2(waitFor([&] { return !controller.busy() && statusCode(controller) == u"norvel_started"; }),
        qPrintable(describe(controller)));
    QCOMPARE(m_setup->opened.size(), 1);
    const QUrlQuery link(m_setup->opened.constFirst());
    const QString requestId = link.queryItemValue(QStringLiteral("request_id"));
    const QString userCode = link.queryItemValue(QStringLiteral("user_code"));
    QVERIFY(!requestId.isEmpty() && !userCode.isEmpty());
    QTRY_COMPARE(text(QStringLiteral("norvelCode")), QStringLiteral("Comparison code: ") + userCode);
    QCOMPARE(text(QStringLiteral("norvelSignin")), QStringLiteral("Check sign-in"));
    QVERIFY(item(QStringLiteral("norvelCopyLink"))->isVisible());
    QVERIFY(item(QStringLiteral("norvelReopenLink"))->isVisible());
    QVERIFY(text(QStringLiteral("accountStatus")).startsWith(QStringLiteral("The browser opened for Norvel sign-in.")));

    // Copying puts the link the browser was sent to on the clipboard.
    click(QStringLiteral("norvelCopyLink"));
    QTRY_COMPARE(statusCode(controller), QStringLiteral("norvel_link_copied"));
    QCOMPARE(QGuiApplication::clipboard()->text(), m_setup->opened.constFirst().toString(QUrl::FullyEncoded));

    // Checking before the approval: still waiting.
    click(QStringLiteral("norvelSignin"));
    QVERIFY2(waitFor([&] { return !controller.busy() && statusCode(controller) == u"norvel_waiting"; }),
        qPrintable(describe(controller)));
    QTRY_COMPARE(text(QStringLiteral("accountStatus")),
        QStringLiteral("Waiting for browser approval. Check again here after approving."));

    // The person approves in the browser; the window's check then signs in as that person.
    QVERIFY(m_setup->server().approveSignin(requestId, userId));
    click(QStringLiteral("norvelSignin"));
    QVERIFY2(waitFor([&] {
        return controller.accountSignedIn() && controller.workspace() == workspace && !controller.busy();
    }),
        qPrintable(describe(controller)));
    QCOMPARE(controller.actorId(), userId);
    QTRY_COMPARE(text(QStringLiteral("accountTitle")), QStringLiteral("Personal account: ") + email);
    QTRY_VERIFY(!item(QStringLiteral("norvelCode"))->isVisible());
    QVERIFY(!item(QStringLiteral("accountStatus"))->isVisible());
    QCOMPARE(text(QStringLiteral("norvelSignin")), QStringLiteral("Continue with Norvel"));
    QVERIFY(item(QStringLiteral("norvelLogout"))->isEnabled());
    QVERIFY(!storedToken(m_setup->storedState()).isEmpty());
}

void TestWindowAccountEndToEnd::wrongPasswordShowsTheServersMessageAndStoresNothing()
{
    Controller &controller = m_setup->controller();
    m_setup->configure(false, false);
    const QString email = QStringLiteral("ada@tallyway.example");
    m_setup->addUser(email, true);
    QVERIFY2(connectTo(controller, m_setup->server()), qPrintable(describe(controller)));
    QVERIFY(openWindow());

    const QString wrong = QStringLiteral("not the password of this account");
    type(QStringLiteral("accountEmail"), email);
    type(QStringLiteral("accountPassword"), wrong);
    click(QStringLiteral("accountLogin"));
    QCOMPARE(text(QStringLiteral("accountPassword")), QString());
    QVERIFY2(waitFor([&] { return !controller.busy() && controller.message() == u"Email or password is incorrect."; }),
        qPrintable(describe(controller)));
    QTRY_VERIFY(m_harness->read(QStringLiteral("statusMessage"), "text")
                    .toString()
                    .startsWith(QStringLiteral("Email or password is incorrect.")));
    QVERIFY(!controller.accountSignedIn());
    QCOMPARE(text(QStringLiteral("accountTitle")), QStringLiteral("Not signed in to a personal account"));
    QCOMPARE(text(QStringLiteral("accountEmail")), email);
    QCOMPARE(text(QStringLiteral("accountPassword")), QString());
    // The password sign-in reports on the status line only.
    QVERIFY(!item(QStringLiteral("accountStatus"))->isVisible());

    // Nothing was kept: no session in the store, and the typed password in no file.
    const QJsonObject stored = m_setup->storedState();
    QVERIFY(!stored.contains(QStringLiteral("untrusted")));
    QVERIFY(storedToken(stored).isEmpty());
    QStringList roots;
    for (const char *variable : { "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR" })
        roots.append(qEnvironmentVariable(variable));
    roots.append(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation));
    roots.removeAll(QString());
    roots.removeDuplicates();
    for (const QString &root : std::as_const(roots))
        QVERIFY2(filesContaining(root, wrong.toUtf8()).isEmpty(),
            qPrintable(QStringLiteral("the password is in a file under ") + root));
}

// The run command's road: the demo server in password mode, and the password it made for this run,
// typed into the window, open the demo workspace with its entries.
void TestWindowAccountEndToEnd::demoAccountSignsInWithThePrintedPassword()
{
    DevServer::Options options = LiveController::openOptions();
    options.open = false;
    options.demo = true;
    options.signin = QStringLiteral("password");
    m_live = std::make_unique<LiveController>(options);
    LiveController &live = *m_live;
    QVERIFY(live.server().isReady());
    Controller &controller = live.controller();
    QVERIFY2(connectTo(controller, live.server()), qPrintable(describe(controller)));
    QVERIFY(!controller.accountSignedIn());
    QVERIFY(!controller.norvelCentralMode());
    QVERIFY(openWindow(&controller));

    type(QStringLiteral("accountEmail"), DevServer::demoEmail());
    type(QStringLiteral("accountPassword"), live.server().demoPassword());
    const int before = live.readyCount();
    click(QStringLiteral("accountLogin"));
    QCOMPARE(text(QStringLiteral("accountPassword")), QString());
    QVERIFY2(live.settle(before), qPrintable(describe(controller)));
    QVERIFY(controller.accountSignedIn());
    QTRY_COMPARE(
        m_harness->read(QStringLiteral("workspaceSelect"), "displayText").toString(), QStringLiteral("Demo workspace"));
    QVERIFY(controller.entries().size() >= 20);
    QTRY_COMPARE(text(QStringLiteral("accountTitle")), QStringLiteral("Personal account: ") + DevServer::demoEmail());
}

QTEST_MAIN(TestWindowAccountEndToEnd)
#include "tst_window_account_e2e.moc"
