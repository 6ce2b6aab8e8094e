// The window as a screen reader sees and drives it: the real window, with accessibility on, read and
// driven over a private AT-SPI bus through libatspi, as Orca and test robots do. What a control's
// actions do over the bus, the roles, names, descriptions and states it reports, and what a password
// field gives out, across the screens and in both languages, against a recording stand-in controller.
// Every test fails on any QML warning.
//
// Qt speaks AT-SPI only on a real display's platform, so the test runs under an X server of its own
// (xvfb-run); the accessibility bus is the one the test's D-Bus session starts on first use
// (at-spi-bus-launcher, from at-spi2-core).
#include "atspiclient.h"
#include "entrieswindow.h"
#include "fakecontroller.h"
#include "windowtest.h"

#include <QtQml/qqmlextensionplugin.h>

#include <QGuiApplication>
#include <QQuickItem>
#include <QTest>

#include <unistd.h>

#include <memory>
#include <vector>

Q_IMPORT_QML_PLUGIN(TallywayPlugin)

class TestWindowA11y : public FakeWindowTest
{
    Q_OBJECT

private slots:
    void initTestCase();
    void actions_data();
    void actions();
    void presentation_data();
    void presentation();
    void passwords_data();
    void passwords();
    void passwordEdits();

private:
    // Opens the window in that language over the fake set up for the scene, and brings the scene up.
    bool openScene(const QString &scene, bool hebrew);
    // The object as the bus shows it, waiting a moment for a screen or pop-up just opened.
    AccessibleInfo findSoon(const QString &role, const QString &name);

    std::unique_ptr<AtspiClient> m_bus;
    bool m_attached = false;
};

namespace {

QString pick(bool hebrew, const char *he, const char *en)
{
    return QString::fromUtf8(hebrew ? he : en);
}

} // namespace

void TestWindowA11y::initTestCase()
{
    WindowTest::initTestCase();
    m_bus = std::make_unique<AtspiClient>();
}

bool TestWindowA11y::openScene(const QString &scene, bool hebrew)
{
    m_fake->m_uiLanguage = hebrew ? QStringLiteral("he") : QStringLiteral("en");
    if (scene == u"first-workspace") {
        m_fake->m_needsFirstWorkspace = true;
        m_fake->m_firstWorkspaceStatus = { { QStringLiteral("ok"), false }, { QStringLiteral("code"), QStringLiteral("offline") } };
    } else if (scene == u"busy") {
        m_fake->m_busy = true;
    } else if (scene == u"entry-menu") {
        m_fake->m_entries = { EntriesWindow::entry(
            QStringLiteral("a"), QStringLiteral("2026-03-01T08:00:00Z"), QStringLiteral("2026-03-01T09:00:00Z")) };
    } else if (scene == u"account") {
        m_fake->m_server = QStringLiteral("https://api.tallyway.example");
        m_fake->m_authInfoState = QStringLiteral("loaded");
        m_fake->m_accountTransportAllowed = true;
        // Signed out of a password server: sign-in and registration ask for passwords here.
        m_fake->m_norvelCentralMode = false;
        m_fake->m_accountSignedIn = false;
    }
    if (!open())
        return false;
    // The application joins the bus with its first window.
    if (!m_attached && !(m_attached = m_bus->attach(QCoreApplication::applicationPid()))) {
        qWarning("%s", qPrintable(m_bus->error()));
        return false;
    }
    const auto show = [this](const char *expression) { m_harness->evaluate(QString::fromLatin1(expression)); };
    if (scene == u"import")
        show("tabs.currentIndex = 2");
    else if (scene == u"account") {
        // Tall enough for the registration card: Qt 6.4 reports an item outside the window invisible.
        m_harness->window()->setHeight(1900);
        show("tabs.currentIndex = 3");
    }
    else if (scene == u"review")
        show("tabs.currentIndex = 4");
    else if (scene == u"palette")
        show("commandPalette.get().openPalette()");
    else if (scene == u"entry-menu")
        m_harness->click(m_harness->item(QStringLiteral("entryMore")));
    return true;
}

AccessibleInfo TestWindowA11y::findSoon(const QString &role, const QString &name)
{
    AccessibleInfo info;
    const bool found = QTest::qWaitFor([&] { return (info = m_bus->find(role, name)).found; }, 5000);
    Q_UNUSED(found);
    return info;
}

// Every button, rail item, check box and menu item does over the bus what a click does. The scene
// brings the control up; the expectation is what the click must have done: "call:NAME" a call of the
// controller, "screen:N" the screen the rail shows (with only its rail item checked), "shown:ID" a
// dialog made and open, "no-call:NAME" nothing sent.
void TestWindowA11y::actions_data()
{
    QTest::addColumn<bool>("hebrew");
    QTest::addColumn<QString>("scene");
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("expected");

    for (const bool he : { true, false }) {
        const char *lang = he ? "he" : "en";
        const auto row = [&](const char *tag) { return &QTest::addRow("%s %s", tag, lang); };
        *row("hero start timer") << he << "timer" << "push button" << pick(he, "התחל טיימר", "Start timer") << "Press"
                                 << "call:startTimerWithMetadata";
        *row("status strip sync") << he << "timer" << "push button" << pick(he, "סנכרון", "Sync") << "Press"
                                  << "call:synchronize";
        *row("rail item pressed") << he << "timer" << "check box" << pick(he, "דוחות", "Reports") << "Press"
                                  << "screen:1";
        *row("rail item toggled") << he << "timer" << "check box" << pick(he, "ייבוא", "Import") << "Toggle"
                                  << "screen:2";
        *row("checkable button") << he << "review" << "check box" << pick(he, "התקופות שלי", "My periods")
                                 << "Press" << "call:setReviewScope";
        *row("check box toggled") << he << "review" << "check box"
                                  << pick(he, "רק תקופות שהוגשו", "Submitted only") << "Toggle"
                                  << "call:setReviewOnlySubmitted";
        *row("check box pressed") << he << "review" << "check box"
                                  << pick(he, "רק תקופות שהוגשו", "Submitted only") << "Press"
                                  << "call:setReviewOnlySubmitted";
        *row("menu item") << he << "entry-menu" << "menu item" << pick(he, "מחק", "Delete") << "Press"
                          << "shown:deleteEntryDialog";
        *row("palette command") << he << "palette" << "list item" << pick(he, "עבור אל דוחות", "Go to Reports")
                                << "Press" << "screen:1";
        *row("disabled button") << he << "import" << "push button" << pick(he, "אשר ייבוא", "Confirm import")
                                << "Press" << "no-call:applyImport";
    }
}

void TestWindowA11y::actions()
{
    QFETCH(bool, hebrew);
    QFETCH(QString, scene);
    QFETCH(QString, role);
    QFETCH(QString, name);
    QFETCH(QString, action);
    QFETCH(QString, expected);

    QVERIFY(openScene(scene, hebrew));
    QVERIFY2(findSoon(role, name).found, qPrintable(m_bus->error()));
    const qsizetype before = m_fake->calls().size();
    const bool accepted = m_bus->act(role, name, action);
    const QString kind = expected.section(u':', 0, 0);
    const QString what = expected.section(u':', 1);
    if (kind == u"no-call") {
        QTest::qWait(200);
        QVERIFY(m_fake->callsOf(what).isEmpty());
        return;
    }
    QVERIFY2(accepted, qPrintable(m_bus->error()));
    if (kind == u"call") {
        QTRY_COMPARE(m_fake->callsOf(what).size(), 1);
        QCOMPARE(m_fake->calls().size() - before >= 1, true);
    } else if (kind == u"screen") {
        const int screen = what.toInt();
        QTRY_COMPARE(m_harness->evaluate(QStringLiteral("tabs.currentIndex")).toInt(), screen);
        QCOMPARE(m_harness->evaluate(QStringLiteral("screenStack.currentIndex")).toInt(), screen);
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(m_harness->read(QStringLiteral("navigation%1").arg(i), "checked").toBool(), i == screen);
        }
    } else if (kind == u"shown") {
        QTRY_VERIFY(m_harness->evaluate(what + QStringLiteral(".shown")).toBool());
    } else {
        QFAIL(qPrintable(QStringLiteral("unknown expectation ") + expected));
    }
}

// Roles, descriptions and states as the bus reports them once accessibility is on. `description` "*"
// leaves the description unchecked; `enabled` 1 requires enabled and sensitive, 0 neither.
void TestWindowA11y::presentation_data()
{
    QTest::addColumn<bool>("hebrew");
    QTest::addColumn<QString>("scene");
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("description");
    QTest::addColumn<int>("enabled");

    for (const bool he : { true, false }) {
        const char *lang = he ? "he" : "en";
        const auto row = [&](const char *tag) { return &QTest::addRow("%s %s", tag, lang); };
        *row("palette search field") << he << "palette" << "combo box" << pick(he, "חפש פקודה…", "Search commands…")
                                     << pick(he, "חצים לבחירה, Enter להפעלה, Escape לסגירה",
                                            "Arrows to choose, Enter to run, Escape to close")
                                     << 1;
        *row("field without description") << he << "timer" << "text"
                                          << pick(he, "על מה אתה עובד?", "What are you working on?") << "" << 1;
        *row("first-workspace title") << he << "first-workspace" << "heading"
                                      << pick(he, "ברוכים הבאים ל־Tallyway", "Welcome to Tallyway") << "*" << 1;
        *row("first-workspace error")
            << he << "first-workspace" << "alert"
            << pick(he, "השרת לא אישר את הבקשה. ניסיון חוזר לא ייצור סביבה כפולה.",
                   "The server did not confirm the request. Trying again will not create a duplicate workspace.")
            << "*" << 1;
        *row("hero start timer") << he << "timer" << "push button" << pick(he, "התחל טיימר", "Start timer") << "*"
                                 << 1;
        *row("hero start timer while busy") << he << "busy" << "push button"
                                            << pick(he, "התחל טיימר", "Start timer") << "*" << 0;
        *row("import confirm before a preview") << he << "import" << "push button"
                                                << pick(he, "אשר ייבוא", "Confirm import") << "*" << 0;
        *row("import preview") << he << "import" << "push button"
                               << pick(he, "בחר קובץ ותצוגה מקדימה", "Choose file and preview") << "*" << 1;
    }
}

void TestWindowA11y::presentation()
{
    QFETCH(bool, hebrew);
    QFETCH(QString, scene);
    QFETCH(QString, role);
    QFETCH(QString, name);
    QFETCH(QString, description);
    QFETCH(int, enabled);

    QVERIFY(openScene(scene, hebrew));
    const AccessibleInfo info = findSoon(role, name);
    QVERIFY2(info.found, qPrintable(m_bus->error()));
    if (description != u"*")
        QCOMPARE(info.description, description);
    QCOMPARE(info.states.contains(u"enabled"), enabled == 1);
    QCOMPARE(info.states.contains(u"sensitive"), enabled == 1);
}

// A password field is password text named by its placeholder, and its text interface gives only the
// mask, one character per character typed.
void TestWindowA11y::passwords_data()
{
    QTest::addColumn<bool>("hebrew");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("name");

    const QString minimum = QString::number(FakeController().m_passwordMinimum);
    for (const bool he : { true, false }) {
        const char *lang = he ? "he" : "en";
        QTest::addRow("sign-in password %s", lang)
            << he << "accountPassword" << pick(he, "סיסמת חשבון אישי", "Personal account password");
        QTest::addRow("registration password %s", lang)
            << he << "registerPassword"
            << (he ? QStringLiteral("סיסמה (לפחות ") + minimum + QStringLiteral(" תווים)")
                   : QStringLiteral("Password (at least ") + minimum + QStringLiteral(" characters)"));
        QTest::addRow("registration confirmation %s", lang)
            << he << "registerConfirm" << pick(he, "אימות סיסמה", "Confirm password");
    }
}

void TestWindowA11y::passwords()
{
    QFETCH(bool, hebrew);
    QFETCH(QString, field);
    QFETCH(QString, name);

    QVERIFY(openScene(QStringLiteral("account"), hebrew));
    QTRY_VERIFY(m_harness->item(field) && m_harness->item(field)->isVisible());
    const QString secret = QStringLiteral("correct horse battery");
    m_harness->write(field, "text", secret);

    const AccessibleInfo info = findSoon(QStringLiteral("password text"), name);
    QVERIFY2(info.found, qPrintable(m_bus->error()));
    QVERIFY(info.hasText);
    QVERIFY(!info.text.contains(u"horse"));
    QCOMPARE(info.text.size(), secret.size());
    QCOMPARE(info.characterCount, secret.size());
}

// Typing into a password field tells no listener on the bus what was typed.
void TestWindowA11y::passwordEdits()
{
    QVERIFY(openScene(QStringLiteral("account"), false));
    QVERIFY(m_bus->listen(QStringLiteral("object:text-changed")));
    QQuickItem *password = m_harness->item(QStringLiteral("accountPassword"));
    QQuickItem *email = m_harness->item(QStringLiteral("accountEmail"));
    QTRY_VERIFY(password->isVisible());
    // The bridge learns of the new listener from the registry; an edit of a plain field shows when.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            email->setProperty("text", email->property("text").toString() + QLatin1Char('@'));
            return m_bus->heard().join(QString()).contains(u'@');
        }(),
        10000);

    // Typed a character at a time, as the keyboard does.
    for (const char *typed : { "h", "o", "r", "s", "e" })
        QMetaObject::invokeMethod(password, "insert", Q_ARG(int, password->property("length").toInt()), Q_ARG(QString, QString::fromLatin1(typed)));
    QCOMPARE(password->property("text").toString(), QStringLiteral("horse"));
    email->setProperty("text", QStringLiteral("after@example.test"));
    QTRY_VERIFY(m_bus->heard().join(QString()).contains(u"after@example.test"));
    const QString heard = m_bus->heard().join(u'\n');
    QVERIFY2(!heard.contains(u"horse") && !heard.contains(u"hors"), qPrintable(heard));
}

int main(int argc, char **argv)
{
    // Qt speaks AT-SPI only through a real display's platform: run under an X server of the test's own.
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::vector<char *> command { const_cast<char *>("xvfb-run"), const_cast<char *>("-a"),
            const_cast<char *>("-s"), const_cast<char *>("-screen 0 1600x2000x24 -nolisten tcp") };
        for (int i = 0; i < argc; ++i)
            command.push_back(argv[i]);
        command.push_back(nullptr);
        execvp(command[0], command.data());
        perror("xvfb-run");
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    // Accessibility on from the start, as when a screen reader runs, without asking the desktop.
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    QGuiApplication app(argc, argv);
    TestWindowA11y test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_window_a11y.moc"
