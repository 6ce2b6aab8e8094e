// The settings screen: the server field and its connect button, the appearance card's texts and
// buttons, the blocked-change box with its discard confirmation, and the one dark-appearance switch
// that the rail and the palette share. Most cases run over the recording stand-in controller; the
// blocked-change box and the address refusals also run over a real Controller, whose own texts decide
// what the screen shows. Every test fails on any QML warning. Screenshots go to build/screenshots/.
#include "controller/controller.h"
#include "controllerprobe.h"
#include "fakecontroller.h"
#include "network/serveraddress.h"
#include "scrollintoview.h"
#include "windowtest.h"

#include <QtQml/qqmlextensionplugin.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QQmlContext>
#include <QQmlProperty>
#include <QTest>

#include <memory>

// The QML module is linked in statically, and nothing else here refers to its plugin class;
// without this import the window's QML could not find its types. The macro defines objects of its
// own, so it stands at file scope, outside the namespace below.
Q_IMPORT_QML_PLUGIN(TallywayPlugin)

namespace {

// The general Hebrew sentence of the status strip. addressRefusals() requires that the strip does
// not start with it, so it has to match the application's wording to the letter: with an outdated
// copy here, that check would pass for any text.
const QString kFallback = QStringLiteral("הפעולה לא הושלמה. העבודה המקומית נשמרה; אפשר לנסות שוב או לבדוק את החיבור.");

// Builds one queue entry. Only the status and the mutation id vary, so tests recognise an entry in
// the details text by its id; the operation, the entity and the payload are filler that stays the
// same.
QJsonObject queueItem(const QString &status, const QString &mutationId)
{
    QJsonObject item {
        { QStringLiteral("status"), status },
        { QStringLiteral("mutation"),
            QJsonObject { { QStringLiteral("mutation_id"), mutationId },
                { QStringLiteral("operation"), QStringLiteral("entry.update") },
                { QStringLiteral("entity_id"), QStringLiteral("entry-1") }, { QStringLiteral("base_version"), 4 },
                { QStringLiteral("payload"),
                    QJsonObject { { QStringLiteral("description"), QStringLiteral("x") } } } } },
    };
    // A pending change has had no answer yet, so it carries no result. Any other status, such as
    // "conflict" or "rejected", gets one that repeats the status and adds a server message.
    if (status != u"pending")
        item.insert(QStringLiteral("result"),
            QJsonObject { { QStringLiteral("status"), status },
                { QStringLiteral("message"), QStringLiteral("The entry changed on the server.") } });
    return item;
}

// What the real controller shows for one blocked change.
QString blockedText()
{
    // A throwaway controller will do: the text is read straight after the queue is set, with no
    // window and no changed(), and it is returned by value, so it outlives the controller.
    Controller controller;
    ControllerProbe::setQueue(controller, QJsonArray { queueItem(QStringLiteral("conflict"), QStringLiteral("m-1")) });
    return controller.conflictDetails();
}

} // namespace

class TestWindowSettings : public FakeWindowTest
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void serverFieldShowsTheDefaultUntilConnected();
    void typedAddressSurvivesSyncsAndGoesOutAsTyped();
    void addressRefusals_data();
    void addressRefusals();
    void appearanceCardTexts_data();
    void appearanceCardTexts();
    void manageCatalog_data();
    void manageCatalog();
    void cardButtons();
    void blockedChangeBoxAgainstTheRealController_data();
    void blockedChangeBoxAgainstTheRealController();
    void standInSpeaksLikeTheController();
    void discardAsksFirstAndWaitsWhileBusy();
    void storeWithoutKeyIsSetAsideAfterAsking();
    void darkAppearanceIsOneState();
    void dialogsSizeToTheWindow();
    void shortcutHintSpeaksOfThisSystemOnly_data();
    void shortcutHintSpeaksOfThisSystemOnly();
    void screenshots_data();
    void screenshots();

private:
    // Loads the window over the given controller, or over m_fake when given none, and goes to the
    // settings screen.
    bool open(QObject *controller = nullptr);
    QString strip() const { return m_harness->read(QStringLiteral("statusMessage"), "text").toString(); }
    // isVisible() also takes the parents into account, so an item on a screen that is not showing
    // counts as hidden. The item must exist, as the pointer is not checked here.
    bool shown(const QString &name) const { return m_harness->item(name)->isVisible(); }
    void showSettings() { m_harness->click(m_harness->item(QStringLiteral("navigation3"))); }
    // Scrolls the item into view, then clicks it.
    void press(const QString &name);

    // A real controller for the window, made fresh per test; the window goes first.
    Controller &realController()
    {
        // Call this once per test and before open(): a second call destroys the controller that an
        // open window is still bound to.
        m_controller = std::make_unique<Controller>();
        return *m_controller;
    }

    std::unique_ptr<Controller> m_controller;
};

// Runs once, before the first test, when QTEST_MAIN has already created the application object.
void TestWindowSettings::initTestCase()
{
    WindowHarness::prepareApplication();
    // Qt derives the default places for settings and data from the organization and application
    // names. The version is the one that the expected texts "Tallyway · version 1.0.0" and
    // "Tallyway 1.0.0" contain, so these change together.
    QCoreApplication::setOrganizationName(QStringLiteral("Tallyway"));
    QCoreApplication::setApplicationName(QStringLiteral("Tallyway"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0.0"));
}

// Runs after every test and data row, also after a failed one. The window's bindings read from the
// controller, so the window is closed before either controller is destroyed.
void TestWindowSettings::cleanup()
{
    closeWindow();
    m_controller.reset();
    m_fake.reset();
}

// Returns false when the window does not load, so callers wrap it in QVERIFY and stop before they
// touch the harness. State set on the controller before this call is there when the bindings are
// first evaluated.
bool TestWindowSettings::open(QObject *controller)
{
    if (!loadWindow(controller ? controller : m_fake.get(), true))
        return false;
    showSettings();
    return true;
}

// A click goes to a position in the window, so an item below the visible part of the screen has to
// be scrolled up first. A failing QVERIFY leaves only this helper: the test is marked as failed,
// but the caller carries on.
void TestWindowSettings::press(const QString &name)
{
    QQuickItem *target = m_harness->item(name);
    QVERIFY(target);
    scrollIntoView(target);
    m_harness->click(target);
}

void TestWindowSettings::serverFieldShowsTheDefaultUntilConnected()
{
    // The real controller gives the address start-up uses.
    Controller &controller = realController();
    // The default has to be an address that could be connected as it stands: accepted, and already
    // in normalized form. Otherwise the field would show one spelling before connecting and
    // another one after.
    QCOMPARE(controller.defaultServer(), ServerAddress::builtInDefault());
    QVERIFY(ServerAddress::acceptable(controller.defaultServer()));
    QCOMPARE(ServerAddress::normalized(controller.defaultServer()), controller.defaultServer());
    QVERIFY(open(&controller));
    QCOMPARE(m_harness->read(QStringLiteral("serverURL"), "text").toString(), ServerAddress::builtInDefault());
    QCOMPARE(m_harness->read(QStringLiteral("serverURL"), "labelText").toString(), QStringLiteral("כתובת שרת"));

    // Once an address is connected, the field shows it.
    ControllerProbe::setServer(controller, QStringLiteral("https://time.example.org"));
    Q_EMIT controller.changed();
    QCOMPARE(
        m_harness->read(QStringLiteral("serverURL"), "text").toString(), QStringLiteral("https://time.example.org"));
    m_harness->evaluate(QStringLiteral("hebrew = false"));
    QCOMPARE(m_harness->read(QStringLiteral("serverURL"), "labelText").toString(), QStringLiteral("Server address"));
    // An address reads left to right also in Hebrew.
    m_harness->evaluate(QStringLiteral("hebrew = true"));
    // The effective alignment is read because a mirrored layout swaps left and right without
    // touching the alignment that was set; only the effective value tells what the user sees.
    QCOMPARE(m_harness->item(QStringLiteral("serverURL"))->property("effectiveHorizontalAlignment").toInt(),
        int(Qt::AlignLeft));
}

void TestWindowSettings::typedAddressSurvivesSyncsAndGoesOutAsTyped()
{
    // An address unlike the built-in one shows that the field takes its default from the
    // controller and not from a constant in the QML.
    m_fake->m_defaultServer = QStringLiteral("https://default.example");
    QVERIFY(open());
    QCOMPARE(
        m_harness->read(QStringLiteral("serverURL"), "text").toString(), QStringLiteral("https://default.example"));

    // The outer spaces, the capital letter, the port and the path are all things a clean-up in the
    // screen could alter. The call recorded below must contain this very string, as tidying an
    // address is the controller's task.
    const QString typed = QStringLiteral("  https://Typed.example:8443/path ");
    m_harness->write(QStringLiteral("serverURL"), "text", typed);
    // Syncs emit changed() without changing the address: the typed text stays.
    m_fake->touch();
    m_fake->touch();
    QCOMPARE(m_harness->read(QStringLiteral("serverURL"), "text").toString(), typed);

    // Drops the calls recorded while the window opened, so that the counts below cover the button
    // press alone.
    m_fake->clearCalls();
    press(QStringLiteral("connectServer"));
    QCOMPARE(m_fake->callsOf(QStringLiteral("connectServer")).size(), 1);
    QCOMPARE(m_fake->callsOf(QStringLiteral("connectServer")).constFirst().arguments, QVariantList { typed });

    // The accepted address replaces what was typed.
    m_fake->m_server = QStringLiteral("https://typed.example:8443");
    m_fake->touch();
    QCOMPARE(
        m_harness->read(QStringLiteral("serverURL"), "text").toString(), QStringLiteral("https://typed.example:8443"));

    // A running request disables the connect button.
    m_fake->m_busy = true;
    m_fake->touch();
    QVERIFY(!m_harness->read(QStringLiteral("connectServer"), "enabled").toBool());
}

// "setup" names the state that the test gives the controller, and an empty one leaves it with just
// the connected server. The message is the controller's exact English text.
void TestWindowSettings::addressRefusals_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("message");

    QTest::newRow("browser sign-in pending") << "norvel"
                                             << "https://other.example.org"
                                             << "Finish or cancel the pending Norvel sign-in before reconnecting";
    QTest::newRow("changes queued") << "queue"
                                    << "https://other.example.org"
                                    << "Pending work prevents changing server or account";
    // The one row without a special state: the address alone is the reason for the refusal. The
    // other rows use an https address, so their messages have to come from the state.
    QTest::newRow("plain http to a public host") << ""
                                                 << "http://example.org"
                                                 << "Use HTTPS or the trusted private development server";
    QTest::newRow("signed in, another server") << "signedin"
                                               << "https://other.example.org"
                                               << "Sign out of this personal account before changing servers";
}

// What the user types goes to the real controller, whose refusal the status strip shows in both
// languages; the connected address stays in the field.
void TestWindowSettings::addressRefusals()
{
    QFETCH(QString, setup);
    QFETCH(QString, address);
    QFETCH(QString, message);

    Controller &controller = realController();
    ControllerProbe::setFailureHold(controller, 0);
    // A server is connected first, so that the typed address means a change of server, and so that
    // there is an address which must survive the refusal.
    ControllerProbe::setServer(controller, QStringLiteral("https://example.org"));
    if (setup == u"norvel")
        ControllerProbe::setNorvelPending(
            controller, QJsonObject { { QStringLiteral("request_id"), QStringLiteral("r") } });
    if (setup == u"queue")
        ControllerProbe::setQueue(
            controller, QJsonArray { queueItem(QStringLiteral("pending"), QStringLiteral("m-1")) });
    // The token is filler, forty times the letter a; having one is what makes the controller count
    // as signed in.
    if (setup == u"signedin")
        ControllerProbe::setAuth(controller, QJsonObject { { QStringLiteral("token"), QString(40, u'a') } });
    QVERIFY(open(&controller));
    // English first, because the controller's own messages are English and can be compared with
    // the strip directly.
    m_harness->evaluate(QStringLiteral("hebrew = false"));
    Q_EMIT controller.changed();
    QCOMPARE(m_harness->read(QStringLiteral("serverURL"), "text").toString(), QStringLiteral("https://example.org"));

    m_harness->write(QStringLiteral("serverURL"), "text", address);
    press(QStringLiteral("connectServer"));
    // The message is read right after the click without waiting, so the refusal has to come at
    // once, before any network traffic.
    QCOMPARE(controller.message(), message);
    QCOMPARE(controller.server(), QStringLiteral("https://example.org"));
    // Only the start is compared, so the strip may show more after the message.
    QVERIFY2(strip().startsWith(message), qPrintable(strip()));

    // No second press: the strip has to translate the message it already shows when the language
    // changes.
    m_harness->evaluate(QStringLiteral("hebrew = true"));
    const QString hebrew = strip();
    // An empty strip would pass the negative checks that follow, so it is ruled out first. The
    // last check then catches a strip that still contains the English text of two of the refusals.
    QVERIFY(!hebrew.isEmpty());
    QVERIFY2(!hebrew.startsWith(kFallback), "every refusal has its own Hebrew sentence");
    QVERIFY(!hebrew.contains(QLatin1String("Use HTTPS")) && !hebrew.contains(QLatin1String("Pending work")));
}

// Each language with and without secure storage. The version line depends on the language alone,
// the note on both.
void TestWindowSettings::appearanceCardTexts_data()
{
    QTest::addColumn<bool>("hebrew");
    QTest::addColumn<bool>("secure");
    QTest::addColumn<QString>("note");
    QTest::addColumn<QString>("version");

    QTest::newRow("Hebrew, encrypted")
        << true << true << "התור המקומי מוצפן; המפתח נשמר במחזיק המפתחות של המערכת (Secret Service / KWallet)."
        << "Tallyway · גרסה 1.0.0";
    QTest::newRow("Hebrew, no secure storage")
        << true << false << "אחסון מאובטח אינו זמין. קריאה ודוחות זמינים; כתיבת זמן דורשת אחסון מאובטח."
        << "Tallyway · גרסה 1.0.0";
    QTest::newRow("English, encrypted")
        << false << true << "Local queue encrypted; key stored in the system keyring (Secret Service / KWallet)."
        << "Tallyway · version 1.0.0";
    QTest::newRow("English, no secure storage")
        << false << false
        << "Secure storage unavailable. Reports and reads are available; time writes require secure storage."
        << "Tallyway · version 1.0.0";
}

void TestWindowSettings::appearanceCardTexts()
{
    QFETCH(bool, hebrew);
    QFETCH(bool, secure);
    QFETCH(QString, note);
    QFETCH(QString, version);

    m_fake->m_uiLanguage = hebrew ? QStringLiteral("he") : QStringLiteral("en");
    // The window opens with the opposite value, so the expected note can only appear by following
    // the change. In the row "English, encrypted" it starts without secure storage and is switched
    // to secure after loading.
    m_fake->m_secureStorage = !secure;
    QVERIFY(open());
    // The note follows the storage the moment it changes.
    m_fake->m_secureStorage = secure;
    m_fake->touch();
    QCOMPARE(m_harness->read(QStringLiteral("storageNote"), "text").toString(), note);
    QCOMPARE(m_harness->read(QStringLiteral("appVersion"), "text").toString(), version);
    QCOMPARE(m_harness->read(QStringLiteral("darkAppearance"), "text").toString(),
        hebrew ? QStringLiteral("ערכת צבעים כהה") : QStringLiteral("Dark appearance"));
    QVERIFY(!m_harness->read(QStringLiteral("darkAppearance"), "checked").toBool());
}

// Visible and enabled are separate columns because they follow different things: the permission
// decides whether the button shows, while a running request or a missing workspace only disables
// it. That is why the "not permitted" row expects a hidden button that is still enabled.
void TestWindowSettings::manageCatalog_data()
{
    QTest::addColumn<bool>("permitted");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<QString>("workspace");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<bool>("enabled");

    QTest::newRow("permitted") << true << false << "ws-1" << true << true;
    QTest::newRow("busy") << true << true << "ws-1" << true << false;
    QTest::newRow("no workspace") << true << false << "" << true << false;
    QTest::newRow("not permitted") << false << false << "ws-1" << false << true;
}

void TestWindowSettings::manageCatalog()
{
    QFETCH(bool, permitted);
    QFETCH(bool, busy);
    QFETCH(QString, workspace);
    QFETCH(bool, visible);
    QFETCH(bool, enabled);

    m_fake->m_canManageCatalog = permitted;
    m_fake->m_busy = busy;
    m_fake->m_workspace = workspace;
    QVERIFY(open());
    QCOMPARE(shown(QStringLiteral("manageCatalog")), visible);
    QCOMPARE(m_harness->read(QStringLiteral("manageCatalog"), "enabled").toBool(), enabled);
    // Only the "permitted" row goes on; in the others there is no button to press.
    if (!visible || !enabled)
        return;
    // Whatever was shown last, the dialog opens on the projects.
    press(QStringLiteral("manageCatalog"));
    QTRY_VERIFY(m_harness->read(QStringLiteral("catalogDialog"), "opened").toBool());
    // Leaves the dialog on the tags before closing it. Without this the second opening would show
    // the projects in any case and prove nothing.
    m_harness->write(QStringLiteral("catalogDialog"), "resource", QStringLiteral("tags"));
    m_harness->evaluate(QStringLiteral("catalogDialog.item.close()"));
    QTRY_VERIFY(!m_harness->read(QStringLiteral("catalogDialog"), "visible").toBool());
    press(QStringLiteral("manageCatalog"));
    QTRY_VERIFY(m_harness->read(QStringLiteral("catalogDialog"), "visible").toBool());
    // The dialog's resource and the selector's index are both checked, as one could be reset while
    // the other still points at the tags.
    QCOMPARE(m_harness->read(QStringLiteral("catalogDialog"), "resource").toString(), QStringLiteral("projects"));
    QCOMPARE(m_harness->read(QStringLiteral("catalogResource"), "currentIndex").toInt(), 0);
}

void TestWindowSettings::cardButtons()
{
    // Busy from the start, so everything pressed in this test has to work during a running
    // request.
    m_fake->m_busy = true;
    QVERIFY(open());
    press(QStringLiteral("checkUpdates"));
    QCOMPARE(m_fake->callsOf(QStringLiteral("checkForUpdates")).size(), 1);
    QCOMPARE(m_fake->callsOf(QStringLiteral("checkForUpdates")).constFirst().arguments, QVariantList { true });
    // Exporting is not held back by a running request.
    press(QStringLiteral("exportPending"));
    QCOMPARE(m_fake->callsOf(QStringLiteral("exportPending")).size(), 1);
    press(QStringLiteral("aboutTallyway"));
    QTRY_VERIFY(m_harness->read(QStringLiteral("aboutDialog"), "visible").toBool());
    // The version comes from the application version set in initTestCase().
    QCOMPARE(m_harness->read(QStringLiteral("aboutVersion"), "text").toString(), QStringLiteral("Tallyway 1.0.0"));
    QCOMPARE(m_harness->read(QStringLiteral("aboutDialog"), "title").toString(), QStringLiteral("אודות Tallyway"));
}

// The statuses are in queue order, the head first. In the blocked rows the conflict or the
// rejection is at the head.
void TestWindowSettings::blockedChangeBoxAgainstTheRealController_data()
{
    QTest::addColumn<QStringList>("statuses");
    QTest::addColumn<bool>("blocked");

    QTest::newRow("empty queue") << QStringList() << false;
    QTest::newRow("only pending changes") << QStringList { "pending", "pending" } << false;
    QTest::newRow("conflict at the head") << QStringList { "conflict", "pending" } << true;
    QTest::newRow("rejected at the head") << QStringList { "rejected" } << true;
}

// The box compares with the text the real controller gives for no blocked change, so a difference of
// a line break can neither hide a blocked change nor show an empty box.
void TestWindowSettings::blockedChangeBoxAgainstTheRealController()
{
    QFETCH(QStringList, statuses);
    QFETCH(bool, blocked);

    Controller &controller = realController();
    // The window opens over a controller whose queue has not been filled, so the box and the
    // button have to start hidden and appear only through the changed() below.
    QVERIFY(open(&controller));
    QVERIFY(!shown(QStringLiteral("blockedDetails")));
    QVERIFY(!shown(QStringLiteral("discardBlocked")));

    QJsonArray queue;
    // The ids follow the position: the statuses "conflict" and "pending" become m-0 and m-1.
    for (qsizetype i = 0; i < statuses.size(); ++i)
        queue.append(queueItem(statuses.at(i), QStringLiteral("m-%1").arg(i)));
    ControllerProbe::setQueue(controller, queue);
    Q_EMIT controller.changed();
    QCOMPARE(shown(QStringLiteral("blockedDetails")), blocked);
    QCOMPARE(shown(QStringLiteral("discardBlocked")), blocked);
    if (blocked) {
        const QString details = m_harness->read(QStringLiteral("conflictDetails"), "text").toString();
        QCOMPARE(details, controller.conflictDetails());
        // The details describe the change at the head and not those waiting behind it. The quotes
        // are part of the search, so that an id only matches as a whole JSON string.
        QVERIFY(details.contains(QLatin1String("\"m-0\"")));
        QVERIFY(!details.contains(QLatin1String("\"m-1\"")));
    }

    // Once nothing is blocked any more, both go away with the next changed().
    ControllerProbe::setQueue(controller, QJsonArray());
    Q_EMIT controller.changed();
    QVERIFY(!shown(QStringLiteral("blockedDetails")));
    QVERIFY(!shown(QStringLiteral("discardBlocked")));
}

// The window tests' stand-in must start from the very text the controller gives, or every
// stand-in test would show the box.
void TestWindowSettings::standInSpeaksLikeTheController()
{
    // A controller with nothing blocked in its queue gives the text that the screen takes as "no
    // blocked change". No window is needed to compare the two.
    Controller controller;
    QCOMPARE(m_fake->conflictDetails(), controller.conflictDetails());
}

void TestWindowSettings::discardAsksFirstAndWaitsWhileBusy()
{
    // The text comes from a real controller, so the box is shown for the same reason as in the
    // application.
    m_fake->m_conflictDetails = blockedText();
    QVERIFY(open());
    QVERIFY(shown(QStringLiteral("blockedDetails")));

    // The button only asks; Cancel leaves the queue alone.
    press(QStringLiteral("discardBlocked"));
    QTRY_VERIFY(m_harness->read(QStringLiteral("discardBlockedDialog"), "visible").toBool());
    QCOMPARE(m_harness->read(QStringLiteral("discardBlockedDialog"), "title").toString(),
        QStringLiteral("לוותר על השינוי החסום?"));
    m_harness->evaluate(QStringLiteral("discardBlockedDialog.item.reject()"));
    QTRY_VERIFY(!m_harness->read(QStringLiteral("discardBlockedDialog"), "visible").toBool());
    // Covers both steps so far: neither opening the dialog nor cancelling it may reach the
    // controller.
    QVERIFY(m_fake->callsOf(QStringLiteral("discardBlocked")).isEmpty());

    // A sync starts while the dialog is open: OK waits, disabled, and a click does nothing.
    press(QStringLiteral("discardBlocked"));
    // Waits for "opened" and not just "visible": a popup is visible as soon as it starts to open,
    // but opened only when its transition has ended and the button has stopped moving.
    QTRY_VERIFY(m_harness->read(QStringLiteral("discardBlockedDialog"), "opened").toBool());
    m_fake->m_busy = true;
    m_fake->touch();
    QQuickItem *ok = m_harness->item(QStringLiteral("discardConfirm"));
    QVERIFY(ok);
    QVERIFY(!ok->isEnabled());
    QCOMPARE(ok->property("text").toString(), QStringLiteral("אישור"));
    m_harness->click(ok);
    // The click on the disabled button must not close the dialog either, or the user would believe
    // that the change had been discarded.
    QVERIFY(m_harness->read(QStringLiteral("discardBlockedDialog"), "visible").toBool());
    QVERIFY(m_fake->callsOf(QStringLiteral("discardBlocked")).isEmpty());
    // The screen's own button is disabled too.
    QVERIFY(!m_harness->read(QStringLiteral("discardBlocked"), "enabled").toBool());

    // The sync ends: OK discards, once.
    m_fake->m_busy = false;
    m_fake->touch();
    // The same button object, in the dialog that stayed open: it comes back by itself when the
    // request ends, without the dialog being opened again.
    QVERIFY(ok->isEnabled());
    m_harness->click(ok);
    QTRY_VERIFY(!m_harness->read(QStringLiteral("discardBlockedDialog"), "visible").toBool());
    // The recorded calls were never cleared in this test, so a count of one also covers the
    // cancelled dialog and the click while busy.
    QCOMPARE(m_fake->callsOf(QStringLiteral("discardBlocked")).size(), 1);
}

// Reads the appearance in three places after every change: the switch, the client theme's flag and
// the Material theme of the window. They have to agree whichever control made the change.
void TestWindowSettings::darkAppearanceIsOneState()
{
    QVERIFY(open());
    QObject *window = m_harness->window();
    // Material.theme is an attached property, which QObject::property() cannot read; QQmlProperty
    // finds it through the imports of the window's QML context. The value 1 is Material.Dark.
    const auto materialDark = [window] {
        return QQmlProperty(window, QStringLiteral("Material.theme"), qmlContext(window)).read().toInt() == 1;
    };
    const auto themeDark = [this] { return m_harness->read(QStringLiteral("clientTheme"), "dark").toBool(); };
    const auto switchOn = [this] { return m_harness->read(QStringLiteral("darkAppearance"), "checked").toBool(); };
    QQuickItem *toggle = m_harness->item(QStringLiteral("themeToggle"));
    // The toggle's accessible name says what a click will do, not what is on now: it offers the
    // dark mode while the window is light, and the light mode once it is dark.
    const auto toggleName = [toggle] {
        return QQmlProperty(toggle, QStringLiteral("Accessible.name"), qmlContext(toggle)).read().toString();
    };
    QVERIFY(!switchOn() && !themeDark() && !materialDark());
    QCOMPARE(toggleName(), QStringLiteral("מצב כהה"));

    // The switch itself.
    press(QStringLiteral("darkAppearance"));
    QVERIFY(switchOn() && themeDark() && materialDark());
    QCOMPARE(toggleName(), QStringLiteral("מצב בהיר"));

    // The rail's toggle turns the same switch off.
    m_harness->click(toggle);
    QVERIFY(!switchOn() && !themeDark() && !materialDark());

    // The palette's command turns it on again, and offers the way back.
    QTest::keyClick(m_harness->window(), Qt::Key_K, Qt::ControlModifier);
    QVERIFY(m_harness->read(QStringLiteral("commandPalette"), "visible").toBool());
    // Searching for the command's Hebrew name leaves it selected, so Return runs it.
    m_harness->write(QStringLiteral("paletteSearch"), "text", QStringLiteral("מצב כהה"));
    QTest::keyClick(m_harness->window(), Qt::Key_Return);
    QTRY_VERIFY(!m_harness->read(QStringLiteral("commandPalette"), "visible").toBool());
    QVERIFY(switchOn() && themeDark() && materialDark());
    QCOMPARE(toggleName(), QStringLiteral("מצב בהיר"));
    QTest::keyClick(m_harness->window(), Qt::Key_K, Qt::ControlModifier);
    m_harness->write(QStringLiteral("paletteSearch"), "text", QStringLiteral("מצב בהיר"));
    // With the dark appearance on, the search for the light mode has to find exactly one command.
    // It is only looked up and not run; Escape closes the palette.
    QCOMPARE(m_harness->evaluate(QStringLiteral("commandPalette.item.shown.length")).toInt(), 1);
    QTest::keyClick(m_harness->window(), Qt::Key_Escape);
}

void TestWindowSettings::dialogsSizeToTheWindow()
{
    QVERIFY(open());
    // A resize is a request to the window system and may take effect later, so the new width is
    // awaited before any dialog is measured.
    m_harness->window()->resize(820, 620);
    QTRY_COMPARE(m_harness->window()->width(), 820);
    // Both widths fit into the 820 pixels of the window, so each dialog is expected at its full
    // width.
    for (const auto &[name, width] : { std::pair { "aboutDialog", 480 }, std::pair { "discardBlockedDialog", 520 } }) {
        const QString dialog = QString::fromLatin1(name);
        // These dialogs have not been opened before in this window, so they are fetched through
        // get(); once one is there, item refers to it.
        m_harness->evaluate(dialog + QStringLiteral(".get().open()"));
        QTRY_VERIFY(m_harness->read(dialog, "opened").toBool());
        QCOMPARE(m_harness->read(dialog, "width").toReal(), qreal(width));
        QVERIFY(m_harness->evaluate(QStringLiteral("dialogOpen()")).toBool());
        m_harness->evaluate(dialog + QStringLiteral(".item.close()"));
        // The next round must start with no dialog open, or dialogOpen() could be true because of
        // the previous one.
        QTRY_VERIFY(!m_harness->read(dialog, "visible").toBool());
    }
}

void TestWindowSettings::shortcutHintSpeaksOfThisSystemOnly_data()
{
    QTest::addColumn<bool>("hebrew");
    QTest::newRow("Hebrew") << true;
    QTest::newRow("English") << false;
}

void TestWindowSettings::shortcutHintSpeaksOfThisSystemOnly()
{
    QFETCH(bool, hebrew);
    m_fake->m_uiLanguage = hebrew ? QStringLiteral("he") : QStringLiteral("en");
    QVERIFY(open());
    const QString hint = m_harness->read(QStringLiteral("shortcutHint"), "text").toString();
    // The shortcuts are written the same way in both languages, so one list serves both rows.
    for (const char *shortcut : { "Ctrl+Shift+Space", "Ctrl+K", "Ctrl+Shift+V" })
        QVERIFY(hint.contains(QLatin1String(shortcut)));
    // The search ignores case and looks inside words, so "Mac" also finds "macOS". A failure
    // prints the whole hint.
    for (const char *other : { "Windows", "macOS", "Mac" })
        QVERIFY2(!hint.contains(QLatin1String(other), Qt::CaseInsensitive), qPrintable(hint));
}

// A store whose key is gone: the note and the action appear only then; the action asks first, waits
// while busy, and sets the store aside once.
void TestWindowSettings::storeWithoutKeyIsSetAsideAfterAsking()
{
    QVERIFY(open());
    QVERIFY(!shown(QStringLiteral("setAsideStore")));
    QVERIFY(!shown(QStringLiteral("storeKeyMissingNote")));

    m_fake->m_storeKeyMissing = true;
    m_fake->touch();
    QVERIFY(shown(QStringLiteral("storeKeyMissingNote")));
    QVERIFY(shown(QStringLiteral("setAsideStore")));

    press(QStringLiteral("setAsideStore"));
    QTRY_VERIFY(m_harness->read(QStringLiteral("setAsideStoreDialog"), "opened").toBool());
    QVERIFY(m_fake->callsOf(QStringLiteral("setAsideUnreadableStore")).isEmpty());
    m_harness->screenshot(QStringLiteral("settings-set-aside-he"));
    m_harness->evaluate(QStringLiteral("setAsideStoreDialog.item.reject()"));
    QTRY_VERIFY(!m_harness->read(QStringLiteral("setAsideStoreDialog"), "visible").toBool());
    // Opening the dialog and rejecting it must both leave the store alone.
    QVERIFY(m_fake->callsOf(QStringLiteral("setAsideUnreadableStore")).isEmpty());

    press(QStringLiteral("setAsideStore"));
    QTRY_VERIFY(m_harness->read(QStringLiteral("setAsideStoreDialog"), "opened").toBool());
    // The request starts only after the dialog has opened: the button that opens it is then
    // already used, so the confirm button has to do the waiting itself.
    m_fake->m_busy = true;
    m_fake->touch();
    QQuickItem *ok = m_harness->item(QStringLiteral("setAsideStoreConfirm"));
    QVERIFY(ok);
    QVERIFY(!ok->isEnabled());
    m_harness->click(ok);
    QVERIFY(m_harness->read(QStringLiteral("setAsideStoreDialog"), "visible").toBool());
    QVERIFY(m_fake->callsOf(QStringLiteral("setAsideUnreadableStore")).isEmpty());

    m_fake->m_busy = false;
    m_fake->touch();
    QVERIFY(ok->isEnabled());
    m_harness->click(ok);
    QTRY_VERIFY(!m_harness->read(QStringLiteral("setAsideStoreDialog"), "visible").toBool());
    // One call in the whole test, although the dialog was opened twice and its confirm button
    // clicked twice.
    QCOMPARE(m_fake->callsOf(QStringLiteral("setAsideUnreadableStore")).size(), 1);
}

// The row names become part of the screenshot names, so they have to be unique and fit for a file
// name: "he-dark" gives "settings-top-he-dark".
void TestWindowSettings::screenshots_data()
{
    QTest::addColumn<bool>("hebrew");
    QTest::addColumn<bool>("dark");
    QTest::addColumn<bool>("compact");
    QTest::newRow("he") << true << false << false;
    QTest::newRow("en") << false << false << false;
    QTest::newRow("he-dark") << true << true << false;
    QTest::newRow("en-dark-compact") << false << true << true;
    QTest::newRow("he-compact") << true << false << true;
}

// The settings screen with a blocked change, the about and discard dialogs, and the palette.
void TestWindowSettings::screenshots()
{
    QFETCH(bool, hebrew);
    QFETCH(bool, dark);
    QFETCH(bool, compact);

    m_fake->m_uiLanguage = hebrew ? QStringLiteral("he") : QStringLiteral("en");
    // The state is set before open(), so the first picture already shows it and no touch() is
    // needed.
    m_fake->m_conflictDetails = blockedText();
    m_fake->m_canManageCatalog = true;
    m_fake->m_pending = 2;
    m_fake->m_server = QStringLiteral("https://time.example.org");
    m_fake->m_message = QStringLiteral("Server snapshot loaded");
    QVERIFY(open());
    if (compact)
        m_harness->window()->resize(820, 700);
    m_harness->setDarkAppearance(dark);
    const QString tag = QString::fromLatin1(QTest::currentDataTag());
    // Scroll the appearance card into view.
    QObject *scroll = m_harness->object(QStringLiteral("settingsScreen"));
    // Gives the window time to lay out and draw after the change of size and colours; a picture
    // taken at once could show the old state.
    QTest::qWait(50);
    QVERIFY(!m_harness->screenshot(QStringLiteral("settings-top-") + tag).isEmpty());
    // The content item of a scroll view is the flickable that does the scrolling; its contentY is
    // the scroll position.
    QQuickItem *flickable = scroll->property("contentItem").value<QQuickItem *>();
    QVERIFY(flickable);
    // The last scroll position is the content's height less the visible height: 1400 high in a
    // view of 700 gives 700. Content of 500 in the same view would give -200, which qMax turns
    // into 0, so a short page stays at the top.
    const qreal bottom = flickable->property("contentHeight").toReal() - flickable->height();
    flickable->setProperty("contentY", qMax<qreal>(0, bottom));
    QTest::qWait(50);
    QVERIFY(!m_harness->screenshot(QStringLiteral("settings-blocked-") + tag).isEmpty());

    m_harness->evaluate(QStringLiteral("discardBlockedDialog.get().open()"));
    QTRY_VERIFY(m_harness->read(QStringLiteral("discardBlockedDialog"), "opened").toBool());
    QVERIFY(!m_harness->screenshot(QStringLiteral("settings-discard-") + tag).isEmpty());
    m_harness->evaluate(QStringLiteral("discardBlockedDialog.item.close()"));
    // Each dialog has to be gone before the next opens, or it would still be in the following
    // picture.
    QTRY_VERIFY(!m_harness->read(QStringLiteral("discardBlockedDialog"), "visible").toBool());

    m_harness->evaluate(QStringLiteral("aboutDialog.get().open()"));
    QTRY_VERIFY(m_harness->read(QStringLiteral("aboutDialog"), "opened").toBool());
    QVERIFY(!m_harness->screenshot(QStringLiteral("settings-about-") + tag).isEmpty());
    m_harness->evaluate(QStringLiteral("aboutDialog.item.close()"));
    QTRY_VERIFY(!m_harness->read(QStringLiteral("aboutDialog"), "visible").toBool());

    // Set this late so that the running timer is not in the pictures above; touch() passes it to
    // the window before the palette opens.
    m_fake->m_timer = { { QStringLiteral("id"), QStringLiteral("timer-1") }, { QStringLiteral("version"), 3 } };
    m_fake->touch();
    QTest::keyClick(m_harness->window(), Qt::Key_K, Qt::ControlModifier);
    QTRY_VERIFY(m_harness->read(QStringLiteral("commandPalette"), "opened").toBool());
    QVERIFY(!m_harness->screenshot(QStringLiteral("palette-") + tag).isEmpty());
    // Text that is meant to match no command, for the picture of the palette without results.
    m_harness->write(QStringLiteral("paletteSearch"), "text", QStringLiteral("zzz"));
    QVERIFY(!m_harness->screenshot(QStringLiteral("palette-empty-") + tag).isEmpty());
    QTest::keyClick(m_harness->window(), Qt::Key_Escape);
    QTRY_VERIFY(!m_harness->read(QStringLiteral("commandPalette"), "visible").toBool());
}

// Creates the application object and runs the tests. The class is declared in a source file and
// not in a header, so the moc output is included below, after the class is complete.
QTEST_MAIN(TestWindowSettings)
#include "tst_window_settings.moc"
