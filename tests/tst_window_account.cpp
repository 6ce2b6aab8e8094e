// The account cards of the settings screen against a recording stand-in controller: which cards,
// fields and buttons show and are enabled in every sign-in situation, the outcome texts in both
// languages with their colours, what each button calls, the password hand-over (the field is empty
// once a sign-in was asked for, even a refused one), the registration's fields (kept when refused on
// the spot, passwords cleared once sent, the address moved to the sign-in field on success, also
// when another request's failure ends `busy` first), the recovery outcome that takes focus and
// scrolls into view, and screenshots of every card state in both languages. Every test fails on any
// QML warning.
#include "fakecontroller.h"
#include "testutil.h"
#include "windowtest.h"

#include <QtQml/qqmlextensionplugin.h>

#include <QAccessible>
#include <QColor>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QTest>

#include <memory>

// Pulls the statically linked QML module's plugin into this executable. Nothing else here refers
// to the plugin class by name, so without this the linker could drop it and the module's types
// would not be registered.
Q_IMPORT_QML_PLUGIN(TallywayPlugin)

namespace {

// Stands only in a negative check: recoveryReplyTakesFocusWhenItArrives requires that a successful
// outcome does not contain this sentence.
const QString kFallback = QStringLiteral("הפעולה לא הושלמה. העבודה המקומית נשמרה; אפשר לנסות שוב או לבדוק את החיבור.");
// Plays the server's own wording, passed as the detail of a status. The tests expect it to come
// through word for word, also inside Hebrew text.
const QString kRecoveryMessage
    = QStringLiteral("If an account exists for this address, a password reset link is on its way.");
// The window's own sentence for the code recovery_requested. The accountText rows append the
// server part to it, so a change of this wording has to be made here and in the window's texts
// together.
const QString kRecoveryHe = QStringLiteral(
    "אם קיים חשבון מתאים, נשלח אליו קישור לאיפוס. השלם את האיפוס בדפדפן ואז היכנס כאן. הסיסמה לא שונתה.");
const QString kRecoveryEn = QStringLiteral("If a matching account exists, a reset link was sent. Complete the reset in "
                                           "the browser, then sign in here. No password was changed.");

// The detail key is present even when its text is empty. That makes a status with an empty code
// different from an entirely empty map, and accountText_data has a row for both.
QVariantMap status(bool ok, const QString &code, const QString &detail = QString())
{
    return { { QStringLiteral("ok"), ok }, { QStringLiteral("code"), code }, { QStringLiteral("detail"), detail } };
}

// Puts a situation into the fake. Keys: signedIn, central, browser (central and native sign-in
// offered), request (a browser request is stored), link, authInfo, secure, transport, registration,
// pending, busy, globalLogout, minimum, status.
void apply(FakeController &fake, const QVariantMap &state)
{
    // A key that is left out keeps the value from init() or the fake's own default, so a row names
    // just what differs. The order of keys does not matter because no two keys write the same
    // member. An unknown key marks the test as failed, but the plain qFail call does not leave the
    // test function the way QFAIL would.
    for (auto it = state.cbegin(); it != state.cend(); ++it) {
        const QString &key = it.key();
        const QVariant &value = it.value();
        if (key == u"signedIn")
            fake.m_accountSignedIn = value.toBool();
        else if (key == u"central")
            fake.m_norvelCentralMode = value.toBool();
        else if (key == u"browser")
            fake.m_norvelSigninAvailable = fake.m_norvelNativeAvailable = value.toBool();
        else if (key == u"request")
            fake.m_norvelSigninPending = value.toBool();
        else if (key == u"link")
            fake.m_norvelSigninLinkAvailable = value.toBool();
        else if (key == u"authInfo")
            fake.m_authInfoState = value.toString();
        else if (key == u"secure")
            fake.m_secureStorage = value.toBool();
        else if (key == u"transport")
            fake.m_accountTransportAllowed = value.toBool();
        else if (key == u"registration")
            fake.m_registrationOpen = value.toBool();
        else if (key == u"pending")
            fake.m_pending = value.toInt();
        else if (key == u"busy")
            fake.m_busy = value.toBool();
        else if (key == u"globalLogout")
            fake.m_norvelGlobalLogout = value.toBool();
        else if (key == u"minimum")
            fake.m_passwordMinimum = value.toInt();
        else if (key == u"status")
            fake.m_accountStatus = value.toMap();
        else
            QTest::qFail(qPrintable(QStringLiteral("unknown situation key ") + key), __FILE__, __LINE__);
    }
}

// Turns a colour into "#AARRGGBB" text, so a failed comparison prints both colours readably. Alpha
// is part of the text, so two colours that differ in opacity alone do not match.
QString argb(const QVariant &colour)
{
    return colour.value<QColor>().name(QColor::HexArgb).toUpper();
}

} // namespace

// A test first puts its situation into m_fake, then calls open(), and after that works on the
// window through m_harness. Later changes to the fake are plain assignments followed by touch(),
// after which the window is expected to follow. Replies of the controller are played by m_onCall,
// a hook that runs while the window is still inside its call.
class TestWindowAccount : public FakeWindowTest
{
    Q_OBJECT

private slots:
    void init();

    // Qt Test pairs a slot with the one of the same name ending in _data and runs the test once
    // per row, so renaming one of the two means renaming both.
    void situations_data();
    void situations();
    void accountText_data();
    void accountText();
    void statusFollowsTheCardThatAsked_data();
    void statusFollowsTheCardThatAsked();
    void buttonsCallTheController_data();
    void buttonsCallTheController();
    void fieldKinds();
    void signInEmptiesThePassword_data();
    void signInEmptiesThePassword();
    void registrationRefusedOnTheSpotKeepsItsFields();
    void registrationSentClearsPasswordsAndMovesTheEmail();
    void registrationRefusedByTheServerKeepsTheAddress();
    void registeredEmailSurvivesAnUnrelatedFailure();
    void passwordHint_data();
    void passwordHint();
    void recoveryFieldFollowsTheSignInField();
    void recoveryRefusedOnTheSpotTakesFocus();
    void recoveryReplyTakesFocusWhenItArrives();
    void recoveryIgnoredShowsTheEarlierOutcome();
    void recoveryScrollTarget_data();
    void recoveryScrollTarget();
    void recoveryScrollsIntoView();
    void compactGridsHaveOneColumn();
    void cardsInAScrollingPage_data();
    void cardsInAScrollingPage();
    void screenshots_data();
    void screenshots();

private:
    // Opens the window over the fake as it stands, tall enough to show all three cards, on the
    // settings screen.
    bool open(const QString &language = QStringLiteral("en"));
    // These names are the objectName values in the QML, shared by the whole class; renaming one
    // there breaks the tests that look it up.
    QQuickItem *item(const QString &name) const { return m_harness->item(name); }
    QString text(const QString &name) const { return m_harness->read(name, "text").toString(); }
    // An attached property such as "Accessible.name" or "LayoutMirroring.enabled" of a named item.
    QVariant attached(const QString &name, const QString &property) const
    {
        // Attached names such as Accessible.role resolve through the imports of the object's own
        // QML context, which is why the context is passed along. A missing object gives an invalid
        // variant, which reads as false, 0 or an empty string.
        QObject *found = m_harness->object(name);
        return found ? QQmlProperty::read(found, property, qmlContext(found)) : QVariant();
    }
    // Types into a field as a user does: click it, select what it holds, type.
    void type(const QString &name, const QString &typed);
    void signedOutPasswordServer();
    // Registers Grace (grace@tallyway.example) with these passwords, as a user fills in the form.
    void sendRegistration(const QString &password, const QString &confirm);
};

// Runs before each test and again before each data row, so no row sees what another left in the
// fake. The starting point is a reachable server whose sign-in options have loaded. The account
// name is set even though rows start signed out: the title must follow the signed-in flag, and the
// signed-out rows expect "Not signed in to a personal account" despite this name.
void TestWindowAccount::init()
{
    m_fake = std::make_unique<FakeController>();
    m_fake->m_server = QStringLiteral("https://api.tallyway.example");
    m_fake->m_accountName = QStringLiteral("ada@tallyway.example");
    m_fake->m_authInfoState = QStringLiteral("loaded");
    m_fake->m_accountTransportAllowed = true;
}

bool TestWindowAccount::open(const QString &language)
{
    // Set before the base class opens the window, so the language is in place from the start and
    // needs no touch().
    m_fake->m_uiLanguage = language;
    if (!FakeWindowTest::open())
        return false;
    // Cards outside the visible area cannot be clicked with a pointer, so the window is made
    // taller than the cards. The tab index after it selects the settings screen.
    m_harness->window()->setHeight(1900);
    m_harness->evaluate(QStringLiteral("tabs.currentIndex = 3"));
    // The screens take the new height once the window's layouts have run.
    return QTest::qWaitFor(
        [this] {
            // Visibility alone is not enough: the card can already be visible while the stack
            // still has its old height, and clicks would then aim at positions that are about to
            // change. Of the 1900 pixels, 200 are allowed for what surrounds the stack. On a
            // timeout the result is false, so callers wrap open() in QVERIFY.
            return item(QStringLiteral("accountCard"))->isVisible()
                && item(QStringLiteral("screenStack"))->height() > 1700;
        },
        5000);
}

void TestWindowAccount::type(const QString &name, const QString &typed)
{
    // A failed wait for focus returns from this helper alone; the failure is recorded and the
    // calling test runs on. The text has to be Latin-1, because toLatin1() turns other characters
    // into a null character. Tests that need such text write the property directly, as
    // passwordHint does.
    QQuickItem *field = item(name);
    m_harness->click(field);
    QTRY_VERIFY(field->hasActiveFocus());
    // Selecting everything makes the first typed key replace the old content. With an empty text
    // to type, the old content would stay, merely selected.
    QTest::keyClick(m_harness->window(), Qt::Key_A, Qt::ControlModifier);
    // keyClicks takes widgets only; a window gets its keys one at a time.
    for (const QChar c : typed)
        QTest::keyClick(m_harness->window(), c.toLatin1());
}

// The submit button must be enabled for the final click to count: a password server, allowed
// transport, open registration and no busy state. A test that plays the controller's answer has to
// set m_onCall before this, because the answer is given during that click.
void TestWindowAccount::sendRegistration(const QString &password, const QString &confirm)
{
    type(QStringLiteral("registerName"), QStringLiteral("Grace"));
    type(QStringLiteral("registerEmail"), QStringLiteral("grace@tallyway.example"));
    type(QStringLiteral("registerPassword"), password);
    type(QStringLiteral("registerConfirm"), confirm);
    m_harness->click(item(QStringLiteral("registerSubmit")));
}

void TestWindowAccount::signedOutPasswordServer()
{
    // Turning central mode off is what brings up the password form with the registration and
    // recovery cards. Rows that leave the key out expect the browser layout. Call this before
    // open(), since no touch() follows.
    apply(*m_fake, { { "central", false }, { "signedIn", false } });
}

// ---- What shows in each situation ----

void TestWindowAccount::situations_data()
{
    // The columns state what must hold, and an empty list means that nothing is checked, not that
    // nothing may show. A name under "enabled" must be visible as well, while one under "disabled"
    // may be hidden. The keys of "texts" are item names.
    QTest::addColumn<QVariantMap>("state");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QStringList>("hidden");
    QTest::addColumn<QStringList>("enabled");
    QTest::addColumn<QStringList>("disabled");
    QTest::addColumn<QVariantMap>("texts");

    // The names are grouped by the layout they belong to, so a row can require one whole group to
    // show and another to be gone.
    const QStringList passwordOnly { "accountEmail", "accountPassword", "passwordGrid", "accountLogin",
        "accountLogout" };
    const QStringList lowerCards { "registrationCard", "recoveryCard" };
    const QStringList browserOnly { "norvelHint", "browserGrid", "norvelSignin", "norvelLogout" };
    // The comparison code comes first because it is a text and not a button. Rows use mid(1) to
    // skip it and get the three buttons norvelCancel, norvelCopyLink and norvelReopenLink for the
    // enabled and disabled lists.
    const QStringList requestOnly { "norvelCode", "norvelCancel", "norvelCopyLink", "norvelReopenLink" };
    const QString checking = QStringLiteral("Checking sign-in options…");

    // Until the options arrive the kind of server is unknown, so neither the password form nor the
    // two lower cards may appear. The "unavailable" text must stay hidden too: not known yet is
    // different from not offered.
    QTest::newRow("options not loaded yet: browser layout, nothing to press")
        << QVariantMap { { "authInfo", "loading" } }
        << QStringList { "authInfoPending", "accountRequirements", "norvelHint", "norvelSignin", "norvelLogout" }
        << passwordOnly + lowerCards + requestOnly + QStringList { "norvelUnavailable" } << QStringList {}
        << QStringList { "norvelSignin", "norvelLogout" }
        << QVariantMap { { "authInfoPending", checking }, { "norvelSignin", "Continue with Norvel" },
               { "norvelLogout", "Sign out" }, { "accountTitle", "Not signed in to a personal account" } };
    // Before the first request for options the user sees the same text as during loading.
    QTest::newRow("options idle at start")
        << QVariantMap { { "authInfo", "idle" } } << QStringList { "authInfoPending" } << lowerCards << QStringList {}
        << QStringList { "norvelSignin" } << QVariantMap { { "authInfoPending", checking } };
    // A stored request outlives the options: it can be checked or cancelled although they are
    // still loading. The same button that was disabled in the first row is enabled here and
    // carries another label.
    QTest::newRow("options not loaded yet with a stored request: check it")
        << QVariantMap { { "authInfo", "loading" }, { "request", true } }
        << QStringList { "authInfoPending", "norvelCode", "norvelCancel" } << QStringList { "norvelCopyLink" }
        << QStringList { "norvelSignin", "norvelCancel" } << QStringList { "norvelLogout" }
        << QVariantMap { { "norvelSignin", "Check sign-in" } };
    // After a failure the sign-in button stays visible but disabled, and the text says that the
    // check is repeated by itself.
    QTest::newRow("options failed: the retry text")
        << QVariantMap { { "authInfo", "failed" } } << QStringList { "authInfoPending", "norvelSignin" } << lowerCards
        << QStringList {} << QStringList { "norvelSignin" }
        << QVariantMap { { "authInfoPending",
               "Sign-in options could not be checked right now. Retrying automatically; you can also press Sync." } };
    // The plain case of the password layout; the later password rows change one or two keys from
    // here. Sign-out is visible but disabled, since nobody is signed in.
    QTest::newRow("password server, signed out")
        << QVariantMap { { "central", false } } << passwordOnly + lowerCards + QStringList { "accountRequirements" }
        << browserOnly + requestOnly + QStringList { "authInfoPending", "norvelUnavailable" }
        << QStringList { "accountLogin", "registerSubmit", "recoverySubmit", "openAccountPage" }
        << QStringList { "accountLogout" }
        << QVariantMap { { "accountLogin", "Personal sign-in" }, { "accountLogout", "Sign out" },
               { "accountTitle", "Not signed in to a personal account" }, { "registerSubmit", "Create account" },
               { "recoverySubmit", "Send reset link" }, { "openAccountPage", "Open account page in browser" } };
    // Two queued changes block signing in while signed out, yet creating an account stays
    // possible.
    QTest::newRow("password server, signed out with queued changes")
        << QVariantMap { { "central", false }, { "pending", 2 } } << passwordOnly << QStringList {}
        << QStringList { "registerSubmit" } << QStringList { "accountLogin", "accountLogout" } << QVariantMap {};
    // Once signed in, the registration and recovery cards disappear, and the sign-in button turns
    // into a renewal of the same account.
    QTest::newRow("password server, signed in")
        << QVariantMap { { "central", false }, { "signedIn", true } } << passwordOnly << lowerCards + browserOnly
        << QStringList { "accountLogin", "accountLogout" } << QStringList {}
        << QVariantMap { { "accountLogin", "Renew same-account session" },
               { "accountTitle", "Personal account: ada@tallyway.example" } };
    // Reloading the options must not disturb someone who is signed in: the renewal stays usable
    // and the checking text does not come back, unlike in the signed-out loading rows.
    QTest::newRow("password server, signed in while the options reload")
        << QVariantMap { { "central", false }, { "signedIn", true }, { "authInfo", "loading" } } << QStringList {}
        << QStringList { "authInfoPending" } << QStringList { "accountLogin" } << QStringList {} << QVariantMap {};
    // The reverse of the signed-out row with queued changes: renewing keeps the same account and
    // stays possible, while signing out is blocked as long as 3 changes wait.
    QTest::newRow("signed in with queued changes: renew, no sign-out")
        << QVariantMap { { "central", false }, { "signedIn", true }, { "pending", 3 } } << QStringList {}
        << QStringList {} << QStringList { "accountLogin" } << QStringList { "accountLogout" } << QVariantMap {};
    // No request is stored, so the code and the three request buttons are hidden and the sign-in
    // button offers to start.
    QTest::newRow("browser server, signed out, no request")
        << QVariantMap { { "browser", true } } << browserOnly << passwordOnly + lowerCards + requestOnly
        << QStringList { "norvelSignin" } << QStringList { "norvelLogout" }
        << QVariantMap { { "norvelSignin", "Continue with Norvel" } };
    // With a valid link the code and all three request buttons show, and the main button switches
    // from starting a sign-in to checking it.
    QTest::newRow("browser server, request stored, link valid")
        << QVariantMap { { "browser", true }, { "request", true }, { "link", true } } << browserOnly + requestOnly
        << passwordOnly + lowerCards << requestOnly.mid(1) + QStringList { "norvelSignin" }
        << QStringList { "norvelLogout" }
        << QVariantMap { { "norvelSignin", "Check sign-in" }, { "norvelCode", "Comparison code: BCDF-GHJK" },
               { "norvelCancel", "Cancel local request" }, { "norvelCopyLink", "Copy sign-in link" },
               { "norvelReopenLink", "Reopen in browser" } };
    // An expired link takes away just the two buttons that need it. The request itself can still
    // be checked or cancelled.
    QTest::newRow("browser server, request stored, link expired")
        << QVariantMap { { "browser", true }, { "request", true }, { "link", false } }
        << QStringList { "norvelCode", "norvelSignin", "norvelCancel" }
        << QStringList { "norvelCopyLink", "norvelReopenLink" } << QStringList { "norvelSignin", "norvelCancel" }
        << QStringList {} << QVariantMap { { "norvelSignin", "Check sign-in" } };
    // Busy disables the buttons but does not hide them, so the layout does not jump while a call
    // runs.
    QTest::newRow("browser server, request stored, busy")
        << QVariantMap { { "browser", true }, { "request", true }, { "link", true }, { "busy", true } } << requestOnly
        << QStringList {} << QStringList {} << requestOnly.mid(1) + QStringList { "norvelSignin" } << QVariantMap {};
    // The "browser" key clears both the central and the native offer while central mode stays on.
    // That gives the browser layout with an explanation and a disabled button, not the password
    // form.
    QTest::newRow("browser server without central or native sign-in")
        << QVariantMap { { "browser", false } } << QStringList { "norvelUnavailable", "norvelSignin" } << lowerCards
        << QStringList {} << QStringList { "norvelSignin" }
        << QVariantMap { { "norvelUnavailable",
               "Central sign-in is not available on this server right now. Try later or choose another server." } };
    // Same rule as on the password server: a queued change blocks sign-out and leaves the sign-in
    // button usable for the signed-in account.
    QTest::newRow("browser server, signed in with queued changes")
        << QVariantMap { { "browser", true }, { "signedIn", true }, { "pending", 1 } } << browserOnly << lowerCards
        << QStringList { "norvelSignin" } << QStringList { "norvelLogout" } << QVariantMap {};
    // Signed out, a single queued change is enough to block a new browser sign-in.
    QTest::newRow("browser server, signed out with queued changes")
        << QVariantMap { { "browser", true }, { "pending", 1 } } << QStringList {} << QStringList {} << QStringList {}
        << QStringList { "norvelSignin" } << QVariantMap {};
    // The global flag changes the wording of the sign-out button, so the user knows that the other
    // products are signed out as well. The button is enabled as before.
    QTest::newRow("browser server, signed in, global sign-out")
        << QVariantMap { { "browser", true }, { "signedIn", true }, { "globalLogout", true } } << browserOnly
        << QStringList {} << QStringList { "norvelLogout", "norvelSignin" } << QStringList {}
        << QVariantMap { { "norvelLogout", "Sign out of all products" } };
    // The password grid has its own sign-out button, which needs the same wording.
    QTest::newRow("password server, signed in, global sign-out")
        << QVariantMap { { "central", false }, { "signedIn", true }, { "globalLogout", true } } << QStringList {}
        << QStringList {} << QStringList { "accountLogout" } << QStringList {}
        << QVariantMap { { "accountLogout", "Sign out of all products" } };
    // Without secure storage signing in is blocked, but registration, recovery and the account
    // page remain available.
    QTest::newRow("no secure storage, password server")
        << QVariantMap { { "central", false }, { "secure", false } } << lowerCards << QStringList {}
        << QStringList { "registerSubmit", "recoverySubmit", "openAccountPage" } << QStringList { "accountLogin" }
        << QVariantMap {};
    // Someone already signed in must still be able to sign out without secure storage; just the
    // renewal is blocked.
    QTest::newRow("no secure storage, signed in")
        << QVariantMap { { "central", false }, { "secure", false }, { "signedIn", true } } << QStringList {}
        << QStringList {} << QStringList { "accountLogout" } << QStringList { "accountLogin" } << QVariantMap {};
    QTest::newRow("no secure storage, browser server")
        << QVariantMap { { "browser", true }, { "secure", false } } << QStringList {} << QStringList {}
        << QStringList {} << QStringList { "norvelSignin" } << QVariantMap {};
    // A disallowed transport disables the three actions of the lower cards. The sign-in button is
    // not tied to this flag and stays enabled.
    QTest::newRow("account transport not allowed")
        << QVariantMap { { "central", false }, { "transport", false } } << lowerCards << QStringList {}
        << QStringList { "accountLogin" } << QStringList { "registerSubmit", "recoverySubmit", "openAccountPage" }
        << QVariantMap {};
    // Closed registration disables its own button alone; the card stays visible, and sign-in and
    // recovery keep working.
    QTest::newRow("registration closed") << QVariantMap { { "central", false }, { "registration", false } }
                                         << lowerCards << QStringList {}
                                         << QStringList { "recoverySubmit", "accountLogin" }
                                         << QStringList { "registerSubmit" } << QVariantMap {};
    // Opening the account page does not wait for a running request, which fits
    // buttonsCallTheController, where this button leaves the status alone.
    QTest::newRow("busy: everything waits but the account page")
        << QVariantMap { { "central", false }, { "busy", true } } << lowerCards << QStringList {}
        << QStringList { "openAccountPage" } << QStringList { "accountLogin", "registerSubmit", "recoverySubmit" }
        << QVariantMap {};
}

void TestWindowAccount::situations()
{
    QFETCH(QVariantMap, state);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, hidden);
    QFETCH(QStringList, enabled);
    QFETCH(QStringList, disabled);
    QFETCH(QVariantMap, texts);

    // Fixed for the whole table, so the rows with a stored request can expect the exact text
    // "Comparison code: BCDF-GHJK".
    m_fake->m_norvelComparisonCode = QStringLiteral("BCDF-GHJK");
    apply(*m_fake, state);
    QVERIFY(open());

    for (const QString &name : shown)
        QVERIFY2(item(name)->isVisible(), qPrintable(name + " is hidden"));
    for (const QString &name : hidden)
        QVERIFY2(!item(name)->isVisible(), qPrintable(name + " is shown"));
    // A hidden item can still count as enabled, so visibility is checked first; otherwise a button
    // that nobody can see would pass.
    for (const QString &name : enabled) {
        QVERIFY2(item(name)->isVisible(), qPrintable(name + " is hidden"));
        QVERIFY2(item(name)->isEnabled(), qPrintable(name + " is disabled"));
    }
    // isEnabled() gives the effective state, so an item inside a disabled parent counts as
    // disabled too.
    for (const QString &name : disabled)
        QVERIFY2(!item(name)->isEnabled(), qPrintable(name + " is enabled"));
    for (auto it = texts.cbegin(); it != texts.cend(); ++it)
        QCOMPARE(text(it.key()), it.value().toString());
}

// ---- Outcome texts ----

void TestWindowAccount::accountText_data()
{
    // The "state" column has two forms: a bare status map, or a whole situation with a "status"
    // key when a row needs more, such as another password minimum. "accent" tells a success in the
    // theme's blue from a failure in its danger colour.
    QTest::addColumn<QString>("language");
    QTest::addColumn<QVariantMap>("state");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("accent");

    QTest::newRow("known code, Hebrew") << "he" << status(false, "email") << "הזן כתובת דואר תקינה." << false;
    QTest::newRow("known code, English") << "en" << status(false, "email") << "Enter a valid email address." << false;
    // The colour follows the ok flag and not the code; ok is true here, so the accent colour is
    // expected.
    QTest::newRow("success in the accent colour")
        << "en" << status(true, "norvel_started")
        << "The browser opened for Norvel sign-in. Compare the code and approve, then return here to check." << true;
    QTest::newRow("cancelled reads as a failure")
        << "en" << status(false, "norvel_cancelled")
        << "The local sign-in request was cancelled. No account was changed." << false;
    // The number in the sentence has to come from the controller: with a minimum of 20 the text
    // says 20, while fieldKinds expects 15 with nothing set.
    QTest::newRow("password minimum follows the server, English")
        << "en" << QVariantMap { { "status", status(false, "password_short") }, { "minimum", 20 } }
        << "The password must have at least 20 characters." << false;
    QTest::newRow("password minimum follows the server, Hebrew")
        << "he" << QVariantMap { { "status", status(false, "password_short") }, { "minimum", 20 } }
        << "הסיסמה חייבת לכלול לפחות 20 תווים." << false;
    // A code without a sentence of its own is shown as it is, in both languages, so the user still
    // has something to report.
    QTest::newRow("unknown code verbatim, English")
        << "en" << status(false, "QUOTA_EXCEEDED") << "QUOTA_EXCEEDED" << false;
    QTest::newRow("unknown code verbatim, Hebrew")
        << "he" << status(false, "QUOTA_EXCEEDED") << "QUOTA_EXCEEDED" << false;
    // A plain JavaScript object inherits "constructor" from its prototype. A careless lookup would
    // find that function and show it as a text, so the name must be treated as an unknown code.
    QTest::newRow("an inherited name is no code") << "en" << status(false, "constructor") << "constructor" << false;
    // The pattern with a detail is the text for the code, then "Server:", then the detail. It
    // applies to unknown codes as well.
    QTest::newRow("unknown code with a detail")
        << "en" << status(false, "teapot", "Short and stout") << "teapot Server: Short and stout" << false;
    QTest::newRow("failure with the server's words, English")
        << "en" << status(false, "server", "An account with this email address already exists.")
        << "The server rejected the request. Server: An account with this email address already exists." << false;
    // U+2068 and U+2069 are the Unicode marks that isolate a run of text. They keep the English
    // sentence, its quotes and its full stop in order inside the right-to-left line.
    QTest::newRow("failure with the server's words, Hebrew: the server's words quoted")
        << "he" << status(false, "server", "An account with this email address already exists.")
        << QString::fromUtf16(
               u"השרת דחה את הבקשה. הודעת השרת: \u2068\"An account with this email address already exists.\"\u2069")
        << false;
    // A detail that has a Hebrew translation is shown translated, without quotes or isolation
    // marks, since it reads in the same direction as the rest.
    QTest::newRow("failure with a translated detail, Hebrew")
        << "he" << status(false, "network", "Personal sign-in failed")
        << "השרת לא הגיב. דבר לא נשמר; נסה שוב. הודעת השרת: הכניסה לחשבון נכשלה" << false;
    QTest::newRow("HTTP status detail, English")
        << "en" << status(false, "server", "HTTP 500") << "The server rejected the request. Server: HTTP 500" << false;
    QTest::newRow("recovery success, English") << "en" << status(true, "recovery_requested", kRecoveryMessage)
                                               << kRecoveryEn + " Server: " + kRecoveryMessage << true;
    // A success must not end in the sentence that says the action did not complete: the server's own
    // words stay as they are, quoted and isolated from the Hebrew around them.
    QTest::newRow("recovery success, Hebrew: the server's words quoted")
        << "he" << status(true, "recovery_requested", kRecoveryMessage)
        << kRecoveryHe + " הודעת השרת: " + QChar(0x2068) + "\"" + kRecoveryMessage + "\"" + QChar(0x2069) << true;
    QTest::newRow("success with a translated detail, Hebrew")
        << "he" << status(true, "recovery_requested", "Connecting…") << kRecoveryHe + " הודעת השרת: מתחבר…" << true;
    // An empty detail must not leave a dangling "Server:" at the end.
    QTest::newRow("empty detail adds nothing")
        << "en" << status(true, "norvel_waiting", "")
        << "Waiting for browser approval. Check again here after approving." << true;
    // Without a code nothing shows, even with ok set and a detail present. The accent value is not
    // read for rows that expect no text.
    QTest::newRow("empty code: nothing") << "en" << status(true, "", "ignored") << "" << false;
    // This map has no "status" key, so the test wraps it like a bare status and the controller
    // ends up with an empty one.
    QTest::newRow("empty map: nothing") << "he" << QVariantMap {} << "" << false;
}

void TestWindowAccount::accountText()
{
    QFETCH(QString, language);
    QFETCH(QVariantMap, state);
    QFETCH(QString, expected);
    QFETCH(bool, accent);

    // Brings both forms of the column to one. A bare { ok, code, detail } becomes { status: { ok,
    // code, detail } }; a row that already has "status" is passed on unchanged.
    if (!state.contains(QStringLiteral("status")))
        state = QVariantMap { { "status", state } };
    apply(*m_fake, state);
    QVERIFY(open(language));

    // The text function is evaluated by itself before the label is read, so a failure shows
    // whether the wording or the binding of the label is wrong.
    QCOMPARE(m_harness->evaluate(QStringLiteral("accountText(controller.accountStatus)")).toString(), expected);
    QCOMPARE(text(QStringLiteral("accountStatus")), expected);
    QCOMPARE(item(QStringLiteral("accountStatus"))->isVisible(), !expected.isEmpty());
    // No button has been pressed, so the outcome belongs to the account card and the recovery card
    // must not repeat it.
    QVERIFY(!item(QStringLiteral("recoveryStatus"))->isVisible());
    if (!expected.isEmpty()) {
        // The expected colour is read from the running theme and not written as a fixed value, so
        // a change of palette does not break the test; mixing up the two roles does.
        const QString colour = accent ? QStringLiteral("theme.blueInk") : QStringLiteral("theme.danger");
        QCOMPARE(argb(m_harness->read(QStringLiteral("accountStatus"), "color")), argb(m_harness->evaluate(colour)));
    }
}

void TestWindowAccount::statusFollowsTheCardThatAsked_data()
{
    // "form" is the card that last asked for something, and "shownAt" is the label that must then
    // show the outcome. Registration has no label of its own here and uses the one of the account
    // card.
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("shownAt");

    QTest::newRow("nothing asked yet: the account card") << ""
                                                         << "accountStatus";
    QTest::newRow("account card") << "account"
                                  << "accountStatus";
    QTest::newRow("registration: the account card") << "register"
                                                    << "accountStatus";
    QTest::newRow("recovery: its own card") << "recovery"
                                            << "recoveryStatus";
}

void TestWindowAccount::statusFollowsTheCardThatAsked()
{
    QFETCH(QString, form);
    QFETCH(QString, shownAt);

    signedOutPasswordServer();
    m_fake->m_accountStatus = status(false, QStringLiteral("email"));
    QVERIFY(open());
    // Sets the window's property directly instead of pressing a button, so the choice of label is
    // tested apart from the calls.
    m_harness->evaluate(QStringLiteral("accountStatusForm = \"%1\"").arg(form));
    const QString other
        = shownAt == u"accountStatus" ? QStringLiteral("recoveryStatus") : QStringLiteral("accountStatus");
    QTRY_VERIFY(item(shownAt)->isVisible());
    QVERIFY(!item(other)->isVisible());
    QCOMPARE(text(shownAt), QStringLiteral("Enter a valid email address."));
    // The alert role lets a screen reader announce the text when it appears, without the user
    // moving to it.
    QCOMPARE(attached(shownAt, QStringLiteral("Accessible.role")).toInt(), int(QAccessible::AlertMessage));

    // An emptied status hides both.
    m_fake->m_accountStatus = {};
    // Assigning the member does not reach the window by itself; touch() is what makes it read the
    // controller again.
    m_fake->touch();
    QTRY_VERIFY(!item(shownAt)->isVisible());
}

// ---- What the buttons call ----

void TestWindowAccount::buttonsCallTheController_data()
{
    // "form" is the value that accountStatusForm must have after the click. The test sets it to
    // "recovery" beforehand.
    QTest::addColumn<QVariantMap>("state");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("form");

    const QVariantMap browser { { "browser", true } };
    const QVariantMap request { { "browser", true }, { "request", true }, { "link", true } };
    // This row and the next press the same button; whether a request is stored decides between
    // starting a sign-in and checking one.
    QTest::newRow("continue with Norvel") << browser << "norvelSignin"
                                          << "beginNorvelSignin"
                                          << "account";
    QTest::newRow("check sign-in") << request << "norvelSignin"
                                   << "checkNorvelSignin"
                                   << "account";
    QTest::newRow("cancel local request") << request << "norvelCancel"
                                          << "cancelNorvelSignin"
                                          << "account";
    QTest::newRow("copy sign-in link") << request << "norvelCopyLink"
                                       << "copyNorvelSigninLink"
                                       << "account";
    QTest::newRow("reopen in browser") << request << "norvelReopenLink"
                                       << "reopenNorvelSignin"
                                       << "account";
    // The two layouts have separate sign-out buttons that must end in the same controller call,
    // hence one row for each grid.
    QTest::newRow("sign out, browser grid")
        << QVariantMap { { "browser", true }, { "signedIn", true } } << "norvelLogout"
        << "logoutAccount"
        << "account";
    QTest::newRow("sign out, password grid")
        << QVariantMap { { "central", false }, { "signedIn", true } } << "accountLogout"
        << "logoutAccount"
        << "account";
    // The account page reports nothing, so the status stays where it was.
    QTest::newRow("account page") << QVariantMap { { "central", false } } << "openAccountPage"
                                  << "openAccountPage"
                                  << "recovery";
}

void TestWindowAccount::buttonsCallTheController()
{
    QFETCH(QVariantMap, state);
    QFETCH(QString, button);
    QFETCH(QString, call);
    QFETCH(QString, form);

    apply(*m_fake, state);
    QVERIFY(open());
    // Starts from a value that the sign-in buttons have to change. The account page row in turn
    // proves that its button leaves the value alone, which could not be told apart if it started
    // at "account".
    m_harness->evaluate(QStringLiteral("accountStatusForm = \"recovery\""));
    // Drops what the window called while it opened, so the count after it belongs to the click.
    m_fake->clearCalls();
    m_harness->click(item(button));
    // Exactly one call is required, so a handler that is connected twice fails as well.
    QCOMPARE(m_fake->callsOf(call).size(), 1);
    QVERIFY(m_fake->callsOf(call).constFirst().arguments.isEmpty());
    QCOMPARE(windowProperty("accountStatusForm").toString(), form);
}

void TestWindowAccount::fieldKinds()
{
    signedOutPasswordServer();
    // Hebrew mirrors the layout, so an address field that is not mirrored shows a deliberate
    // exception. In English the check would pass without one.
    QVERIFY(open(QStringLiteral("he")));

    // Addresses read left to right in both languages; passwords are hidden and kept from predictive
    // input.
    for (const char *name : { "accountEmail", "registerEmail", "recoveryEmail" }) {
        QVERIFY2(!attached(QLatin1String(name), QStringLiteral("LayoutMirroring.enabled")).toBool(), name);
        QVERIFY(m_harness->read(QLatin1String(name), "inputMethodHints").toInt() & Qt::ImhEmailCharactersOnly);
    }
    for (const char *name : { "accountPassword", "registerPassword", "registerConfirm" }) {
        // The enum belongs to a QML type, so its number is compared; 2 hides the typed characters.
        QCOMPARE(m_harness->read(QLatin1String(name), "echoMode").toInt(), 2 /* TextInput.Password */);
        const int hints = m_harness->read(QLatin1String(name), "inputMethodHints").toInt();
        // Both hints are needed: one marks the content as sensitive, the other turns off word
        // prediction, and neither implies the other.
        QVERIFY2((hints & Qt::ImhSensitiveData) && (hints & Qt::ImhNoPredictiveText), name);
        QVERIFY2(attached(QLatin1String(name), QStringLiteral("LayoutMirroring.enabled")).toBool(), name);
    }
    QCOMPARE(m_harness->read(QStringLiteral("registerName"), "maximumLength").toInt(), 200);
    // A placeholder disappears once something is typed, so the same text must also be the
    // accessible name for the field to stay identifiable.
    QCOMPARE(m_harness->read(QStringLiteral("accountEmail"), "placeholderText").toString(),
        QStringLiteral("כתובת דואר של חשבון קיים"));
    QCOMPARE(attached(QStringLiteral("accountEmail"), QStringLiteral("Accessible.name")).toString(),
        QStringLiteral("כתובת דואר של חשבון קיים"));
    QCOMPARE(m_harness->read(QStringLiteral("registerPassword"), "placeholderText").toString(),
        QStringLiteral("סיסמה (לפחות 15 תווים)"));

    // Enter in a field before a form's last one sends nothing: Return sends a form from its last field
    // only, after the sign-in password (signInEmptiesThePassword), the registration's confirmation
    // and the reset link's address (tst_window_keyboard).
    m_fake->clearCalls();
    // Fields whose Return does send a form are left out, such as accountPassword and
    // registerConfirm. Return and the keypad's Enter are separate key codes, so both are pressed.
    for (const char *name : { "accountEmail", "registerName", "registerEmail", "registerPassword" }) {
        type(QLatin1String(name), QStringLiteral("x"));
        QTest::keyClick(m_harness->window(), Qt::Key_Return);
        QTest::keyClick(m_harness->window(), Qt::Key_Enter);
    }
    // The calls are checked after the loop because a send from any of the four fields would still
    // be in the record.
    for (const char *call : { "loginAccount", "registerAccount", "requestPasswordRecovery" })
        QVERIFY2(m_fake->callsOf(QLatin1String(call)).isEmpty(), call);
}

// ---- Password hand-over ----

void TestWindowAccount::signInEmptiesThePassword_data()
{
    // "call" names the controller method that must be reached. An empty name stands for the busy
    // case, in which neither sign-in method may be called.
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QString>("call");
    QTest::addColumn<bool>("byReturn");

    // Two ways of sending times four outcomes gives 8 rows; the busy row after the loop makes 9.
    // addRow formats the name, so each row can say how it was sent.
    for (const bool byReturn : { false, true }) {
        const char *how = byReturn ? "Return in the password" : "button";
        QTest::addRow("sign-in, %s", how) << false << false << "loginAccount" << byReturn;
        QTest::addRow("sign-in refused by the controller, %s", how) << false << true << "loginAccount" << byReturn;
        QTest::addRow("renewal, %s", how) << true << false << "reauthenticateAccount" << byReturn;
        QTest::addRow("renewal refused, %s", how) << true << true << "reauthenticateAccount" << byReturn;
    }
    // Busy: the button is unavailable, and Return does nothing either.
    QTest::newRow("busy, Return in the password") << false << false << "" << true;
}

void TestWindowAccount::signInEmptiesThePassword()
{
    QFETCH(bool, signedIn);
    QFETCH(bool, refused);
    QFETCH(QString, call);
    QFETCH(bool, byReturn);

    apply(*m_fake, { { "central", false }, { "signedIn", signedIn } });
    // Busy is derived from the row: no expected call means that the controller is busy.
    m_fake->m_busy = call.isEmpty();
    // A marker that no field contains. Were the hook not to run, the later comparison with an
    // empty text would fail instead of passing by accident.
    QString fieldDuringCall = QStringLiteral("not called");
    // Runs in the middle of the window's call, which is the one moment that shows whether the
    // field was emptied before or after the hand-over. It refers to local variables of this test,
    // so it must not be called after the test returns.
    m_fake->m_onCall = [&](const QString &name, const QVariantList &) {
        if (name != call)
            return;
        fieldDuringCall = text(QStringLiteral("accountPassword"));
        // A refusal changes just the message; the window gets no other sign that the password was
        // not used, and the field must still be empty.
        if (refused) {
            m_fake->m_message = QStringLiteral("Resolve pending work before personal login");
            m_fake->touch();
        }
    };
    QVERIFY(open());
    // The trailing space is deliberate: the window has to pass on the address untouched.
    type(QStringLiteral("accountEmail"), QStringLiteral("ada@tallyway.example "));
    type(QStringLiteral("accountPassword"), QStringLiteral("a long enough secret"));
    if (byReturn)
        QTest::keyClick(m_harness->window(), Qt::Key_Return);
    else
        m_harness->click(item(QStringLiteral("accountLogin")));

    // Nothing was handed over in the busy case, so the typed password must still be there for a
    // later attempt.
    if (call.isEmpty()) {
        for (const char *ignored : { "loginAccount", "reauthenticateAccount" })
            QVERIFY2(m_fake->callsOf(QLatin1String(ignored)).isEmpty(), ignored);
        QCOMPARE(text(QStringLiteral("accountPassword")), QStringLiteral("a long enough secret"));
        return;
    }
    QCOMPARE(m_fake->callsOf(call).size(), 1);
    // The email as typed (the controller trims), the password as typed; the field was emptied first.
    QCOMPARE(m_fake->callsOf(call).constFirst().arguments,
        (QVariantList { QStringLiteral("ada@tallyway.example "), QStringLiteral("a long enough secret") }));
    // Empty during the call means that the window took the value, cleared the field and then
    // called. Clearing it afterwards would leave the password visible to anything that runs inside
    // the call.
    QCOMPARE(fieldDuringCall, QString());
    QCOMPARE(text(QStringLiteral("accountPassword")), QString());
    QCOMPARE(text(QStringLiteral("accountEmail")), QStringLiteral("ada@tallyway.example "));
    QCOMPARE(windowProperty("accountStatusForm").toString(), QStringLiteral("account"));

    // Undo in the emptied field brings nothing back.
    m_harness->click(item(QStringLiteral("accountPassword")));
    // A text field keeps an undo history, so setting an empty text might not be enough: Ctrl+Z
    // could bring the password back.
    QTest::keyClick(m_harness->window(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(text(QStringLiteral("accountPassword")), QString());
}

// ---- Registration ----

void TestWindowAccount::registrationRefusedOnTheSpotKeepsItsFields()
{
    signedOutPasswordServer();
    // Plays a refusal on the spot: a failed status is set during the call and busy stays false.
    // This is how the window can tell it from a registration that went out.
    m_fake->m_onCall = [this](const QString &name, const QVariantList &) {
        if (name != u"registerAccount")
            return;
        m_fake->m_accountStatus = status(false, QStringLiteral("password_mismatch"));
        m_fake->touch();
    };
    QVERIFY(open());
    sendRegistration(QStringLiteral("first long password"), QStringLiteral("second long password"));

    QCOMPARE(m_fake->callsOf(QStringLiteral("registerAccount")).size(), 1);
    // The address comes before the name in the call, although the form is filled in with the name
    // first.
    QCOMPARE(m_fake->callsOf(QStringLiteral("registerAccount")).constFirst().arguments,
        (QVariantList { "grace@tallyway.example", "Grace", "first long password", "second long password" }));
    QCOMPARE(text(QStringLiteral("registerName")), QStringLiteral("Grace"));
    QCOMPARE(text(QStringLiteral("registerEmail")), QStringLiteral("grace@tallyway.example"));
    QCOMPARE(text(QStringLiteral("registerPassword")), QStringLiteral("first long password"));
    QCOMPARE(text(QStringLiteral("registerConfirm")), QStringLiteral("second long password"));
    // Nothing was sent, so no address may be remembered. A leftover one could be moved to the
    // sign-in field by some later success.
    QCOMPARE(windowProperty("pendingSignInEmail").toString(), QString());
    QCOMPARE(windowProperty("accountStatusForm").toString(), QStringLiteral("register"));
    QVERIFY(item(QStringLiteral("accountStatus"))->isVisible());
    QCOMPARE(text(QStringLiteral("accountStatus")), QStringLiteral("The passwords do not match."));
    QCOMPARE(text(QStringLiteral("accountEmail")), QString());
}

void TestWindowAccount::registrationSentClearsPasswordsAndMovesTheEmail()
{
    signedOutPasswordServer();
    m_fake->m_onCall = [this](const QString &name, const QVariantList &) {
        if (name != u"registerAccount")
            return;
        // Plays a registration that went out: busy is on and the earlier status is gone when the
        // call returns. The window clears the passwords on this pattern and keeps them on the
        // refusal in the previous test.
        m_fake->m_busy = true;
        m_fake->m_accountStatus = {};
        m_fake->touch();
    };
    QVERIFY(open());
    sendRegistration(QStringLiteral("a long enough secret"), QStringLiteral("a long enough secret"));

    // Sent: both passwords are gone at once, the rest waits for the outcome.
    QCOMPARE(m_fake->callsOf(QStringLiteral("registerAccount")).size(), 1);
    QCOMPARE(text(QStringLiteral("registerPassword")), QString());
    QCOMPARE(text(QStringLiteral("registerConfirm")), QString());
    QCOMPARE(text(QStringLiteral("registerEmail")), QStringLiteral("grace@tallyway.example"));
    QCOMPARE(text(QStringLiteral("registerName")), QStringLiteral("Grace"));
    // The address is remembered apart from the form until the outcome arrives; the sign-in field
    // stays empty until then.
    QCOMPARE(windowProperty("pendingSignInEmail").toString(), QStringLiteral("grace@tallyway.example"));
    QCOMPARE(text(QStringLiteral("accountEmail")), QString());

    // The account was created: the address moves to the sign-in field (and so to recovery).
    m_fake->m_busy = false;
    // The outcome arrives as a successful status together with the end of busy, and one touch()
    // announces both.
    m_fake->m_accountStatus = status(true, QStringLiteral("registered_verify"));
    m_fake->touch();
    // Compared directly without waiting, so the window has to move the address while touch() runs
    // and not on a later turn of the event loop.
    QCOMPARE(text(QStringLiteral("accountEmail")), QStringLiteral("grace@tallyway.example"));
    QCOMPARE(text(QStringLiteral("recoveryEmail")), QStringLiteral("grace@tallyway.example"));
    QCOMPARE(text(QStringLiteral("accountPassword")), QString());
    // The registration form is emptied after success, so the same account is not sent a second
    // time by mistake.
    QCOMPARE(text(QStringLiteral("registerEmail")), QString());
    QCOMPARE(text(QStringLiteral("registerName")), QString());
    QCOMPARE(windowProperty("pendingSignInEmail").toString(), QString());
    QVERIFY(item(QStringLiteral("accountStatus"))->isVisible());
    QCOMPARE(text(QStringLiteral("accountStatus")),
        QStringLiteral("Account created. Verify your email through the link we sent (it opens in the browser), then "
                       "sign in here."));
    QCOMPARE(argb(m_harness->read(QStringLiteral("accountStatus"), "color")),
        argb(m_harness->evaluate(QStringLiteral("theme.blueInk"))));
}

void TestWindowAccount::registrationRefusedByTheServerKeepsTheAddress()
{
    signedOutPasswordServer();
    m_fake->m_onCall = [this](const QString &name, const QVariantList &) {
        if (name != u"registerAccount")
            return;
        // The account status is not touched here, so the window sees busy alone when the call
        // returns.
        m_fake->m_busy = true;
        m_fake->touch();
    };
    QVERIFY(open());
    sendRegistration(QStringLiteral("a long enough secret"), QStringLiteral("a long enough secret"));

    m_fake->m_busy = false;
    // A failure of the registration itself. The address and the name stay in the form for another
    // attempt, while the sign-in field gets nothing.
    m_fake->m_accountStatus
        = status(false, QStringLiteral("server"), QStringLiteral("An account with this email address already exists."));
    m_fake->touch();
    QCOMPARE(text(QStringLiteral("accountEmail")), QString());
    QCOMPARE(text(QStringLiteral("registerEmail")), QStringLiteral("grace@tallyway.example"));
    QCOMPARE(text(QStringLiteral("registerName")), QStringLiteral("Grace"));
    QCOMPARE(windowProperty("pendingSignInEmail").toString(), QString());

    // A later success of something else moves nothing.
    m_fake->m_accountStatus = status(true, QStringLiteral("registered_no_mail"));
    m_fake->touch();
    QCOMPARE(text(QStringLiteral("accountEmail")), QString());
}

// Another request's failure clears busy while the registration is still out; the registration's own
// outcome, which comes later, must still move the address.
void TestWindowAccount::registeredEmailSurvivesAnUnrelatedFailure()
{
    signedOutPasswordServer();
    m_fake->m_onCall = [this](const QString &name, const QVariantList &) {
        if (name != u"registerAccount")
            return;
        m_fake->m_busy = true;
        m_fake->m_accountStatus = {};
        m_fake->touch();
    };
    QVERIFY(open());
    sendRegistration(QStringLiteral("a long enough secret"), QStringLiteral("a long enough secret"));
    QCOMPARE(windowProperty("pendingSignInEmail").toString(), QStringLiteral("grace@tallyway.example"));

    // Busy ends with a new message, but the account status is still empty. The window must
    // therefore wait for a status and not take the end of busy as the outcome.
    m_fake->m_busy = false;
    m_fake->m_message = QStringLiteral("Server unreachable. Cached work retained; retrying automatically.");
    m_fake->touch();
    QCOMPARE(windowProperty("pendingSignInEmail").toString(), QStringLiteral("grace@tallyway.example"));

    // The registration's own outcome arrives now, with busy already off, and must complete the
    // move all the same.
    m_fake->m_accountStatus = status(true, QStringLiteral("registered_no_mail"));
    m_fake->touch();
    QCOMPARE(text(QStringLiteral("accountEmail")), QStringLiteral("grace@tallyway.example"));
    QCOMPARE(text(QStringLiteral("registerEmail")), QString());
    QCOMPARE(windowProperty("pendingSignInEmail").toString(), QString());
}

void TestWindowAccount::passwordHint_data()
{
    // The hint counts the missing characters as the minimum less the length of the text, and it is
    // hidden for an empty field and once the minimum is reached.
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("minimum");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("hint");

    QTest::newRow("empty field: no hint") << "en" << 15 << ""
                                          << "";
    // 15 - 10 leaves 5.
    QTest::newRow("10 of 15") << "en" << 15 << "abcdefghij"
                              << "At least 5 more characters";
    QTest::newRow("10 of 15, Hebrew") << "he" << 15 << "abcdefghij"
                                      << "עוד 5 תווים לפחות";
    // 15 - 14 leaves 1. The sentence has a single form, so it says "1 more characters".
    QTest::newRow("14 of 15") << "en" << 15 << "abcdefghijklmn"
                              << "At least 1 more characters";
    QTest::newRow("15 of 15: none") << "en" << 15 << "abcdefghijklmno"
                                    << "";
    // The same 15 characters that satisfied the row above are 5 short when the server asks for 20.
    QTest::newRow("server minimum 20") << "en" << 20 << "abcdefghijklmno"
                                       << "At least 5 more characters";
    // Seven characters outside the Basic Multilingual Plane are 14 UTF-16 units.
    const QString face = QString::fromUcs4(U"\U0001F600");
    // The length is counted in UTF-16 units: 7 faces are 14 units and 1 is missing from 15, while
    // 8 faces are 16 units and need no hint.
    QTest::newRow("astral characters count twice") << "en" << 15 << face.repeated(7) << "At least 1 more characters";
    QTest::newRow("eight astral characters: none") << "en" << 15 << face.repeated(8) << "";
}

void TestWindowAccount::passwordHint()
{
    QFETCH(QString, language);
    QFETCH(int, minimum);
    QFETCH(QString, typed);
    QFETCH(QString, hint);

    signedOutPasswordServer();
    m_fake->m_passwordMinimum = minimum;
    QVERIFY(open(language));
    // Written to the property and not typed, because the key helper handles Latin-1 alone and
    // would lose the astral characters.
    m_harness->write(QStringLiteral("registerPassword"), "text", typed);
    QCOMPARE(item(QStringLiteral("registerPasswordHint"))->isVisible(), !hint.isEmpty());
    if (!hint.isEmpty())
        QCOMPARE(text(QStringLiteral("registerPasswordHint")), hint);
}

// ---- Recovery ----

void TestWindowAccount::recoveryFieldFollowsTheSignInField()
{
    signedOutPasswordServer();
    QVERIFY(open());
    // The recovery field copies the sign-in address as it is typed, so a user who forgot the
    // password need not enter it again.
    type(QStringLiteral("accountEmail"), QStringLiteral("ada@tallyway.example"));
    QCOMPARE(text(QStringLiteral("recoveryEmail")), QStringLiteral("ada@tallyway.example"));
    type(QStringLiteral("recoveryEmail"), QStringLiteral("other@tallyway.example"));
    QCOMPARE(text(QStringLiteral("recoveryEmail")), QStringLiteral("other@tallyway.example"));
    // An address typed into the recovery field lasts until the sign-in field changes again; the
    // newer entry then wins.
    type(QStringLiteral("accountEmail"), QStringLiteral("grace@tallyway.example"));
    QCOMPARE(text(QStringLiteral("recoveryEmail")), QStringLiteral("grace@tallyway.example"));
}

void TestWindowAccount::recoveryRefusedOnTheSpotTakesFocus()
{
    signedOutPasswordServer();
    m_fake->m_onCall = [this](const QString &name, const QVariantList &) {
        if (name != u"requestPasswordRecovery")
            return;
        // Answers during the call without turning busy on, as a check that needs no server would.
        m_fake->m_accountStatus = status(false, QStringLiteral("email"));
        m_fake->touch();
    };
    QVERIFY(open());
    type(QStringLiteral("recoveryEmail"), QStringLiteral("not an address"));
    m_harness->click(item(QStringLiteral("recoverySubmit")));

    QCOMPARE(m_fake->callsOf(QStringLiteral("requestPasswordRecovery")).constFirst().arguments,
        QVariantList { QStringLiteral("not an address") });
    QCOMPARE(windowProperty("accountStatusForm").toString(), QStringLiteral("recovery"));
    QVERIFY(item(QStringLiteral("recoveryStatus"))->isVisible());
    QVERIFY(!item(QStringLiteral("accountStatus"))->isVisible());
    QCOMPARE(text(QStringLiteral("recoveryStatus")), QStringLiteral("Enter a valid email address."));
    // Focus moves on a later turn of the event loop.
    QTRY_VERIFY(item(QStringLiteral("recoveryStatus"))->hasActiveFocus());
    // The outcome is already there, so the window must not go on waiting; otherwise a later,
    // unrelated change would pull the focus to this label.
    QVERIFY(!windowProperty("awaitingRecovery").toBool());
    QCOMPARE(argb(m_harness->read(QStringLiteral("recoveryStatus"), "color")),
        argb(m_harness->evaluate(QStringLiteral("theme.danger"))));
    // The label is a stop for the Tab key, so keyboard users can return to the outcome after
    // moving on.
    QVERIFY(m_harness->read(QStringLiteral("recoveryStatus"), "activeFocusOnTab").toBool());
}

void TestWindowAccount::recoveryReplyTakesFocusWhenItArrives()
{
    signedOutPasswordServer();
    // An old failure is in place before the click, so the test also shows that it disappears once
    // the new request is out.
    m_fake->m_accountStatus = status(false, QStringLiteral("email"));
    m_fake->m_onCall = [this](const QString &name, const QVariantList &) {
        if (name != u"requestPasswordRecovery")
            return;
        m_fake->m_busy = true;
        m_fake->m_accountStatus = {};
        m_fake->touch();
    };
    QVERIFY(open(QStringLiteral("he")));
    type(QStringLiteral("recoveryEmail"), QStringLiteral("ada@tallyway.example"));
    m_harness->click(item(QStringLiteral("recoverySubmit")));

    // While the request is out the label is hidden and nothing is focused.
    QVERIFY(!item(QStringLiteral("recoveryStatus"))->isVisible());
    // Focus is moved by a posted call, so the queue is emptied first. A premature one would have
    // run by then and ended the waiting state checked next.
    QVERIFY(TestUtil::drainPosted());
    QVERIFY(windowProperty("awaitingRecovery").toBool());

    m_fake->m_busy = false;
    // Success with the server's English words as the detail, in a Hebrew window, which is the
    // hardest mix for the text.
    m_fake->m_accountStatus = status(true, QStringLiteral("recovery_requested"), kRecoveryMessage);
    m_fake->touch();
    QTRY_VERIFY(item(QStringLiteral("recoveryStatus"))->hasActiveFocus());
    QVERIFY(!windowProperty("awaitingRecovery").toBool());
    const QString shown = text(QStringLiteral("recoveryStatus"));
    // Checked in parts: the window's own sentence leads, the server's words are kept, and the
    // sentence about an uncompleted action is absent. The exact text is covered by accountText.
    QVERIFY2(shown.startsWith(kRecoveryHe), qPrintable(shown));
    QVERIFY2(shown.contains(kRecoveryMessage), qPrintable(shown));
    QVERIFY2(!shown.contains(kFallback), qPrintable(shown));
    QCOMPARE(argb(m_harness->read(QStringLiteral("recoveryStatus"), "color")),
        argb(m_harness->evaluate(QStringLiteral("theme.blueInk"))));
    // A screen reader reads the accessible name when the label takes focus, so it has to be the
    // whole text that is shown.
    QCOMPARE(attached(QStringLiteral("recoveryStatus"), QStringLiteral("Accessible.name")).toString(), shown);
}

// A click that the controller ignores (a push in flight) leaves the earlier outcome, which the
// recovery card then shows and focuses.
void TestWindowAccount::recoveryIgnoredShowsTheEarlierOutcome()
{
    signedOutPasswordServer();
    m_fake->m_accountStatus = status(false, QStringLiteral("network"), QStringLiteral("Connection refused"));
    QVERIFY(open());
    QVERIFY(item(QStringLiteral("accountStatus"))->isVisible());
    // No hook is set, so the fake just records the call: busy and the status stay as they were,
    // and the window has to treat the old outcome as the answer.
    m_harness->click(item(QStringLiteral("recoverySubmit")));
    QTRY_VERIFY(item(QStringLiteral("recoveryStatus"))->hasActiveFocus());
    QVERIFY(!item(QStringLiteral("accountStatus"))->isVisible());
    QCOMPARE(text(QStringLiteral("recoveryStatus")),
        QStringLiteral("The server did not respond. Nothing was saved; try again. Server: Connection refused"));
    QVERIFY(!windowProperty("awaitingRecovery").toBool());
}

void TestWindowAccount::recoveryScrollTarget_data()
{
    // All values are in pixels. y is the label's top within the content, position the current
    // scroll offset, and target the offset wanted. The margin kept around the label is 16.
    QTest::addColumn<double>("y");
    QTest::addColumn<double>("height");
    QTest::addColumn<double>("position");
    QTest::addColumn<double>("viewHeight");
    QTest::addColumn<double>("contentHeight");
    QTest::addColumn<double>("target");

    // The label spans 100 to 140 in a view that shows 0 to 400, so there is no reason to scroll.
    QTest::newRow("in view: stays") << 100.0 << 40.0 << 0.0 << 400.0 << 2000.0 << 0.0;
    // 900 + 40 + 16 - 400 = 556 puts the label's bottom 16 above the lower edge of the view.
    QTest::newRow("below: bottom and 16 to spare") << 900.0 << 40.0 << 0.0 << 400.0 << 2000.0 << 556.0;
    // 344 + 40 + 16 = 400 ends exactly at the lower edge and still counts as in view; with 345 in
    // the next row the view moves by 1.
    QTest::newRow("exactly fits with the margin") << 344.0 << 40.0 << 0.0 << 400.0 << 2000.0 << 0.0;
    QTest::newRow("one pixel short of the margin") << 345.0 << 40.0 << 0.0 << 400.0 << 2000.0 << 1.0;
    // The formula gives 1950 + 40 + 16 - 400 = 1606, but the largest offset is 2000 - 400 = 1600.
    QTest::newRow("below near the end: not past the content") << 1950.0 << 40.0 << 0.0 << 400.0 << 2000.0 << 1600.0;
    // The view starts at 800, below the label, so the target is 300 - 16 = 284.
    QTest::newRow("above: 16 above the label") << 300.0 << 40.0 << 800.0 << 400.0 << 2000.0 << 284.0;
    // 10 - 16 would be -6, so the result is held at 0.
    QTest::newRow("above at the top: not below 0") << 10.0 << 40.0 << 800.0 << 400.0 << 2000.0 << 0.0;
    // The label with its margin ends at 356 and fits into 400. The largest offset would be 350 -
    // 400 = -50, and that must not become the target.
    QTest::newRow("content shorter than the view") << 300.0 << 40.0 << 0.0 << 400.0 << 350.0 << 0.0;
}

void TestWindowAccount::recoveryScrollTarget()
{
    QFETCH(double, y);
    QFETCH(double, height);
    QFETCH(double, position);
    QFETCH(double, viewHeight);
    QFETCH(double, contentHeight);
    QFETCH(double, target);

    QVERIFY(open());
    QVariant result;
    // A QML function without declared types takes and returns QVariant, so the arguments are
    // passed as such. invokeMethod returns false when the name or the number of arguments does not
    // match, and QVERIFY catches that.
    QVERIFY(QMetaObject::invokeMethod(item(QStringLiteral("accountCards")), "recoveryScrollTarget",
        Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, y), Q_ARG(QVariant, height), Q_ARG(QVariant, position),
        Q_ARG(QVariant, viewHeight), Q_ARG(QVariant, contentHeight)));
    QCOMPARE(result.toDouble(), target);
}

// The cards in a short scroll view: the recovery outcome is scrolled into view with 16 to spare, and
// brought back down into view when the view stands below it.
void TestWindowAccount::recoveryScrollsIntoView()
{
    signedOutPasswordServer();
    m_fake->m_onCall = [this](const QString &name, const QVariantList &) {
        if (name != u"requestPasswordRecovery")
            return;
        m_fake->m_accountStatus = status(false, QStringLiteral("email"));
        m_fake->touch();
    };
    QVERIFY(open());
    QQuickItem *cards = item(QStringLiteral("accountCards"));
    QQmlComponent component(&m_harness->engine());
    component.setData("import QtQuick\nFlickable { width: 1000; height: 300; clip: true }", QUrl());
    // Created in the context of the window's root object, so the view belongs to the same QML
    // surroundings as the cards it receives.
    QQuickItem *view = qobject_cast<QQuickItem *>(component.create(qmlContext(m_harness->window())));
    QVERIFY2(view, qPrintable(component.errorString()));
    view->setParentItem(m_harness->window()->contentItem());
    QQuickItem *content = view->property("contentItem").value<QQuickItem *>();
    // The cards go into the inner content item. From C++, an item parented to the Flickable itself
    // would not scroll with it.
    cards->setParentItem(content);
    cards->setWidth(1000);
    // The cards lay themselves out again after the move. They must be more than twice as high as
    // the view, or there would be nothing to scroll.
    QTRY_VERIFY(cards->height() > 600);
    // The extra 400 keeps the end of the content from limiting the result: the largest offset is
    // the cards' height plus 100, while the target is at most their height less 284.
    view->setProperty("contentHeight", cards->height() + 400);

    QQuickItem *label = item(QStringLiteral("recoveryStatus"));
    // The button lies below the short view, out of a pointer's reach.
    QVERIFY(QMetaObject::invokeMethod(item(QStringLiteral("recoverySubmit")), "clicked"));
    QCOMPARE(m_fake->callsOf(QStringLiteral("requestPasswordRecovery")).size(), 1);
    QTRY_VERIFY(label->hasActiveFocus());
    // Measured within the content and not the view, so the value does not change when the view
    // scrolls.
    const auto labelTop = [&] { return label->mapToItem(content, QPointF(0, 0)).y(); };
    const double contentY = view->property("contentY").toDouble();
    // The label's bottom plus the margin of 16, less the view's height of 300, so its lower edge
    // stands 16 above the end of the view.
    QCOMPARE(contentY, labelTop() + label->height() + 16 - 300);

    // The view below the label: back up to 16 above it.
    view->setProperty("contentHeight", cards->height() + 1000);
    // Places the view 200 below the label's bottom. The longer content set just before makes room:
    // the offset is at most the cards' height plus 200, and the limit is now their height plus
    // 700.
    view->setProperty("contentY", labelTop() + label->height() + 200);
    m_fake->m_busy = false;
    // Restores the waiting state by hand; the failed status is still in place, so the next touch()
    // counts as the reply and starts the scrolling again.
    m_harness->evaluate(QStringLiteral("awaitingRecovery = true"));
    m_fake->touch();
    QTRY_VERIFY(!windowProperty("awaitingRecovery").toBool());
    QCOMPARE(view->property("contentY").toDouble(), labelTop() - 16);
    // An object from create() belongs to the caller. The cards are not deleted with it, because
    // setParentItem() sets the visual parent and not the owner.
    delete view;
}

void TestWindowAccount::compactGridsHaveOneColumn()
{
    signedOutPasswordServer();
    QVERIFY(open());
    // The columns of browserGrid are checked although that grid is hidden on a password server;
    // the number depends on the window's width alone.
    for (const char *grid : { "browserGrid", "passwordGrid", "recoveryGrid" })
        QCOMPARE(m_harness->read(QLatin1String(grid), "columns").toInt(), 2);
    // 900 lies below the 1100 that the other tests take as the limit of the compact layout.
    m_harness->window()->setWidth(900);
    QTRY_VERIFY(windowProperty("compact").toBool());
    for (const char *grid : { "browserGrid", "passwordGrid", "recoveryGrid" })
        QCOMPARE(m_harness->read(QLatin1String(grid), "columns").toInt(), 1);
    // One column: the sign-out button stands under the sign-in button, both full width.
    QQuickItem *login = item(QStringLiteral("accountLogin"));
    QQuickItem *logout = item(QStringLiteral("accountLogout"));
    // Equal widths alone would also hold for two buttons side by side, so the vertical position is
    // checked as well.
    QCOMPARE(login->width(), logout->width());
    QVERIFY(logout->y() >= login->y() + login->height());
}

void TestWindowAccount::cardsInAScrollingPage_data()
{
    // One wide and one compact window for each of the two layouts, with the limit at 1100. The
    // languages alternate, so both reading directions occur in both widths.
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("central");
    QTest::addColumn<int>("width");

    QTest::newRow("password, wide") << "en" << false << 1180;
    QTest::newRow("password, compact") << "he" << false << 900;
    QTest::newRow("browser, wide") << "he" << true << 1180;
    QTest::newRow("browser, compact") << "en" << true << 900;
}

// The cards in the page form of the settings screen: a scroll view whose column is as wide as the
// view. Laid out first at no width and then at the window's, they must settle without a warning,
// every card as tall as its content and each grid's buttons sharing a row evenly, or stacked in the
// compact window.
void TestWindowAccount::cardsInAScrollingPage()
{
    QFETCH(QString, language);
    QFETCH(bool, central);
    QFETCH(int, width);

    // A stored request with a valid link gives the browser grid its full set of buttons, and the
    // status adds a line of text, so the cards are laid out at their fuller heights.
    apply(*m_fake,
        { { "central", central }, { "browser", true }, { "request", true }, { "link", true },
            { "status", status(false, "server", "Refused") } });
    QVERIFY(open(language));
    m_harness->window()->setWidth(width);
    QTRY_COMPARE(windowProperty("compact").toBool(), width < 1100);
    QQmlComponent component(&m_harness->engine());
    // The URL gives the inline component a place in the module's own resource folder, against
    // which relative names resolve.
    component.setData("import QtQuick\nimport QtQuick.Controls\nimport QtQuick.Layouts\nimport Tallyway\n"
                      "ScrollView { id: page; clip: true; contentWidth: availableWidth\n"
                      "  ColumnLayout { width: page.availableWidth; spacing: 14\n"
                      "    AccountCards { objectName: \"scrolledCards\"; Layout.fillWidth: true } } }",
        QUrl(QStringLiteral("qrc:/qt/qml/Tallyway/ScrolledCards.qml")));
    // The page is created without a parent, so the pointer owns it and removes it at the end of
    // the test, also after a failed check.
    std::unique_ptr<QQuickItem> page(qobject_cast<QQuickItem *>(component.create(qmlContext(m_harness->window()))));
    QVERIFY2(page, qPrintable(component.errorString()));
    // Placed at no width, then sized with the window, as a screen of the stack is.
    m_harness->window()->setHeight(820);
    page->setParentItem(m_harness->window()->contentItem());
    // The page lies over the real settings screen, which still exists beneath it, and would
    // otherwise mix with it in the screenshot.
    page->setZ(100);
    // Lets the pending events run while the page has no width, so the first layout really happens
    // at zero. Without this step both sizes would fall into one pass and the case would not be
    // tested.
    QTest::qWait(0);
    page->setSize(QSizeF(width - 160, 700));
    m_harness->window()->setHeight(1900);
    // The page's own name tells these cards from those of the real screen. Everything below
    // searches from here, because the names inside exist twice in the window.
    QQuickItem *cards = m_harness->item(QStringLiteral("scrolledCards"));
    QVERIFY(cards);

    QList<QQuickItem *> cardItems;
    // Cards are recognised by names ending in "Card". The browser layout shows accountCard alone;
    // the password layout adds registrationCard and recoveryCard, which makes 3.
    for (QQuickItem *child : cards->childItems()) {
        if (child->isVisible() && child->objectName().endsWith(QLatin1String("Card")))
            cardItems.append(child);
    }
    QCOMPARE(cardItems.size(), central ? 1 : 3);
    // A card whose height differs from its implicit height would cut off its content or leave a
    // gap. Layouts settle over several passes, hence the waiting comparison.
    for (QQuickItem *card : std::as_const(cardItems))
        QTRY_COMPARE(card->height(), card->implicitHeight());

    QList<QQuickItem *> buttons;
    const QString grid = central ? QStringLiteral("browserGrid") : QStringLiteral("passwordGrid");
    // findChildren() walks the ownership tree, so the visual parent is checked to keep just the
    // items that stand directly in the grid. The first two visible ones are compared below.
    for (QQuickItem *candidate : cards->findChildren<QQuickItem *>()) {
        if (candidate->parentItem() && candidate->parentItem()->objectName() == grid && candidate->isVisible())
            buttons.append(candidate);
    }
    QVERIFY(buttons.size() >= 2);
    const bool compact = width < 1100;
    // Shared widths can be fractions of a pixel, so a difference under 1 counts as equal.
    QTRY_VERIFY(std::abs(buttons.at(0)->width() - buttons.at(1)->width()) < 1);
    // In the compact window the second item starts at or below the end of the first; in the wide
    // one both have the same top.
    if (compact)
        QVERIFY(buttons.at(1)->y() >= buttons.at(0)->y() + buttons.at(0)->height());
    else
        QCOMPARE(buttons.at(1)->y(), buttons.at(0)->y());
    // screenshot() returns the path of the image; an empty path means that none was written. The
    // image itself is not compared.
    QVERIFY(m_harness
                ->screenshot(QStringLiteral("account-scrolled-%1-%2-%3")
                                 .arg(central ? "browser" : "password", compact ? "compact" : "wide", language))
                .size()
        > 0);
}

// ---- Screenshots ----

void TestWindowAccount::screenshots_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QVariantMap>("state");
    QTest::addColumn<QString>("form");
    QTest::addColumn<bool>("dark");
    QTest::addColumn<int>("width");

    // "form" selects the card that shows the status and has to suit the code in "state"; "width"
    // picks the wide or the compact layout.
    struct Case
    {
        const char *name;
        QVariantMap state;
        const char *form;
        bool dark;
        int width;
    };
    // 15 cases in two languages give 30 images. Two of the cases use the dark appearance and one
    // the compact width, to cover both without doubling the table.
    const QList<Case> cases {
        { "loading", { { "authInfo", "loading" } }, "", false, 1180 },
        { "options-failed", { { "authInfo", "failed" } }, "", false, 1180 },
        { "browser-signed-out", { { "browser", true } }, "", false, 1180 },
        { "browser-request",
            { { "browser", true }, { "request", true }, { "link", true },
                { "status", status(true, "norvel_started") } },
            "account", false, 1180 },
        { "browser-expired",
            { { "browser", true }, { "request", true }, { "link", false },
                { "status", status(false, "norvel_expired") } },
            "account", false, 1180 },
        { "browser-unavailable", { { "browser", false } }, "", false, 1180 },
        { "browser-signed-in", { { "browser", true }, { "signedIn", true }, { "globalLogout", true } }, "", true,
            1180 },
        { "password-signed-out", { { "central", false }, { "status", status(true, "registered_no_mail") } }, "register",
            false, 1180 },
        { "password-signed-in", { { "central", false }, { "signedIn", true } }, "", false, 1180 },
        { "no-secure-storage", { { "central", false }, { "secure", false } }, "", false, 1180 },
        { "no-transport", { { "central", false }, { "transport", false }, { "status", status(false, "transport") } },
            "register", false, 1180 },
        { "registration-closed",
            { { "central", false }, { "registration", false }, { "status", status(false, "registration_closed") } },
            "register", false, 1180 },
        { "recovery-result",
            { { "central", false }, { "status", status(true, "recovery_requested", kRecoveryMessage) } }, "recovery",
            false, 1180 },
        { "server-refused",
            { { "central", false },
                { "status", status(false, "server", "An account with this email address already exists.") } },
            "register", true, 1180 },
        { "compact", { { "central", false }, { "status", status(false, "password_short") } }, "recovery", false, 900 },
    };
    for (const char *language : { "he", "en" }) {
        for (const Case &c : cases) {
            // The row name becomes the name of the screenshot and is compared in screenshots(), so
            // the case names must stay unique.
            QTest::addRow("account-%s-%s", c.name, language)
                << QString::fromLatin1(language) << c.state << QString::fromLatin1(c.form) << c.dark << c.width;
        }
    }
}

void TestWindowAccount::screenshots()
{
    QFETCH(QString, language);
    QFETCH(QVariantMap, state);
    QFETCH(QString, form);
    QFETCH(bool, dark);
    QFETCH(int, width);

    m_fake->m_norvelComparisonCode = QStringLiteral("BCDF-GHJK");
    m_fake->m_message = QStringLiteral("Server snapshot loaded");
    apply(*m_fake, state);
    QVERIFY(open(language));
    m_harness->window()->setWidth(width);
    m_harness->setDarkAppearance(dark);
    // Set after opening, because the property belongs to the window and does not exist before.
    m_harness->evaluate(QStringLiteral("accountStatusForm = \"%1\"").arg(form));
    // This one case, in both languages, is shown with filled fields. "short" has 5 characters, so
    // with a minimum of 15 the image also shows the hint for 10 more.
    if (QTest::currentDataTag() == QByteArray("account-password-signed-out-" + language.toLatin1())) {
        m_harness->write(QStringLiteral("accountEmail"), "text", QStringLiteral("ada@tallyway.example"));
        m_harness->write(QStringLiteral("accountPassword"), "text", QStringLiteral("secret"));
        m_harness->write(QStringLiteral("registerName"), "text", QStringLiteral("Grace Hopper"));
        m_harness->write(QStringLiteral("registerPassword"), "text", QStringLiteral("short"));
    }
    // The window takes its new width with a delay, so the layout is awaited before the picture is
    // taken.
    QTRY_COMPARE(windowProperty("compact").toBool(), width < 1100);
    // Gives the new width, colours and texts time to be drawn. No condition is checked here, so a
    // slow machine affects the picture and not the result.
    QTest::qWait(300);
    const QString path = m_harness->screenshot(QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY2(!path.isEmpty(), "no screenshot was written");
}

// Supplies main() with an application object and runs the test class. The moc output is included
// after it because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestWindowAccount)
#include "tst_window_account.moc"
