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
#include "testutil.h"
#include "windowtest.h"

#include <QtQml/qqmlextensionplugin.h>

#include <QAccessible>
#include <QApplication>
#include <QJSValue>
#include <QQuickItem>
#include <QTest>
#include <QWindow>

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
    void refusedActions_data();
    void refusedActions();
    void roles_data();
    void roles();
    void rowButtonsNameTheirItem_data();
    void rowButtonsNameTheirItem();
    void scrollBarsAreNamed_data();
    void scrollBarsAreNamed();
    void dialogButtonsArePlain();
    void paletteArrowsMoveTheFocus_data();
    void paletteArrowsMoveTheFocus();
    void paletteSearchGivesItsText_data();
    void paletteSearchGivesItsText();
    void comboGivesItsValue_data();
    void comboGivesItsValue();
    void resultsAreAnnounced_data();
    void resultsAreAnnounced();
    void announcerLeavesNoTrace_data();
    void announcerLeavesNoTrace();
    void focusAfterActions_data();
    void focusAfterActions();
    void reopenedDialogNamesOnlyItsFirstField_data();
    void reopenedDialogNamesOnlyItsFirstField();
    void languageIsTheInterfaces();

private:
    // Opens the window in that language over the fake set up for the scene, and brings the scene up.
    bool openScene(const QString &scene, bool hebrew);
    // The object as the bus shows it, waiting a moment for a screen or pop-up just opened.
    AccessibleInfo findSoon(const QString &role, const QString &name);
    // Starts hearing the announcements (showing events) once they arrive, and forgets the warm-up's.
    bool listenForAnnouncements();
    // Waits until the announcer holds no text back and the bus has heard every text it showed since
    // the warm-up.
    bool announcementsHeard();
    // How many texts the announcer holds back for now.
    int announcerWaiting() const;

    // How often the announcer of the window came into view since the warm-up.
    qsizetype m_shown = 0;

    std::unique_ptr<AtspiClient> m_bus;
    bool m_attached = false;
};

namespace {

QString pick(bool hebrew, const char *he, const char *en)
{
    return QString::fromUtf8(hebrew ? he : en);
}

// One row for each interface language, Hebrew and English.
void bothLanguages()
{
    QTest::addColumn<bool>("hebrew");
    QTest::newRow("he") << true;
    QTest::newRow("en") << false;
}

// What Orca 43 reads out of a Qt window of its own accord: the name of each notification that comes
// into view, in order.
QStringList announcements(const QList<HeardEvent> &events)
{
    QStringList names;
    for (const HeardEvent &event : events) {
        if (event.type == u"object:state-changed:showing" && event.detail1 == 1 && event.sourceRole == u"notification")
            names.append(event.sourceName);
    }
    return names;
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
        m_fake->m_firstWorkspaceStatus
            = { { QStringLiteral("ok"), false }, { QStringLiteral("code"), QStringLiteral("offline") } };
    } else if (scene == u"busy") {
        m_fake->m_busy = true;
    } else if (scene == u"entry-menu") {
        m_fake->m_entries = { EntriesWindow::entry(
            QStringLiteral("a"), QStringLiteral("2026-03-01T08:00:00Z"), QStringLiteral("2026-03-01T09:00:00Z")) };
    } else if (scene == u"edit-dialog") {
        m_fake->m_entries = { EntriesWindow::entry(
            QStringLiteral("a"), QStringLiteral("2026-03-01T08:00:00Z"), QStringLiteral("2026-03-01T09:00:00Z")) };
    } else if (scene == u"review-rows") {
        m_fake->m_reviewPeriods = { QVariantMap { { QStringLiteral("id"), QStringLiteral("per-1") },
            { QStringLiteral("user_name"), QStringLiteral("Dana") },
            { QStringLiteral("from_date"), QStringLiteral("2026-03-01") },
            { QStringLiteral("to_date"), QStringLiteral("2026-03-31") },
            { QStringLiteral("status"), QStringLiteral("submitted") },
            { QStringLiteral("timezone"), QStringLiteral("UTC") } } };
    } else if (scene == u"projects" || scene == u"project-list") {
        m_fake->m_projects = { EntriesWindow::project(QStringLiteral("p-1"), QStringLiteral("Alpha")),
            EntriesWindow::project(QStringLiteral("p-2"), QStringLiteral("Beta")),
            EntriesWindow::project(QStringLiteral("p-3"), QStringLiteral("Gamma")) };
    } else if (scene == u"deleted") {
        m_fake->m_deletedEntries = { EntriesWindow::entry(QStringLiteral("d-1"), QStringLiteral("2026-03-01T08:00:00Z"),
                                         QStringLiteral("2026-03-01T09:00:00Z")),
            EntriesWindow::entry(QStringLiteral("d-2"), QStringLiteral("2026-03-02T08:00:00Z"),
                QStringLiteral("2026-03-02T09:30:00Z"), { { QStringLiteral("description"), QString() } }) };
    } else if (scene == u"catalog") {
        m_fake->m_canManageCatalog = true;
        m_fake->m_catalogItems.insert(QStringLiteral("projects"),
            QVariantList { EntriesWindow::project(QStringLiteral("p-1"), QStringLiteral("Alpha")),
                QVariantMap { { QStringLiteral("id"), QStringLiteral("p-2") },
                    { QStringLiteral("name"), QStringLiteral("Beta") }, { QStringLiteral("active"), false } } });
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
    } else if (scene == u"review" || scene == u"review-rows")
        show("tabs.currentIndex = 4");
    else if (scene == u"edit-dialog")
        show("openEdit(controller.entries[0])");
    else if (scene == u"palette")
        show("commandPalette.get().openPalette()");
    else if (scene == u"deleted")
        show("deletedDialog.get().open()");
    else if (scene == u"catalog")
        show("openCatalog()");
    else if (scene == u"project-list")
        show("projectSelect.popup.open()");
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
// controller ("call:NAME:ARG" with that first argument), "screen:N" the screen the rail shows (with
// only its rail item checked), "shown:ID" a dialog made and open.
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
        *row("hero start timer") << he << "timer"
                                 << "push button" << pick(he, "התחל טיימר", "Start timer") << "Press"
                                 << "call:startTimerWithMetadata";
        *row("status strip sync") << he << "timer"
                                  << "push button" << pick(he, "סנכרון", "Sync") << "Press"
                                  << "call:synchronize";
        *row("rail item pressed") << he << "timer"
                                  << "page tab" << pick(he, "דוחות", "Reports") << "Press"
                                  << "screen:1";
        *row("rail item pressed again") << he << "timer"
                                        << "page tab" << pick(he, "ייבוא", "Import") << "Press"
                                        << "screen:2";
        *row("checkable button") << he << "review"
                                 << "check box" << pick(he, "התקופות שלי", "My periods") << "Press"
                                 << "call:setReviewScope:mine";
        // "Submitted only" starts ticked: its action sends the state it changed to.
        *row("check box toggled") << he << "review"
                                  << "check box" << pick(he, "רק תקופות שהוגשו", "Submitted only") << "Toggle"
                                  << "call:setReviewOnlySubmitted:false";
        *row("check box pressed") << he << "review"
                                  << "check box" << pick(he, "רק תקופות שהוגשו", "Submitted only") << "Press"
                                  << "call:setReviewOnlySubmitted:false";
        *row("period row") << he << "review-rows"
                           << "push button"
                           << QStringLiteral("Dana 2026-03-01 – 2026-03-31 ") + pick(he, "הוגש לבדיקה", "Submitted")
                           << "Press"
                           << "call:openReview:per-1";
        *row("menu item") << he << "entry-menu"
                          << "menu item" << pick(he, "מחק", "Delete") << "Press"
                          << "shown:deleteEntryDialog";
        *row("palette command") << he << "palette"
                                << "list item" << pick(he, "עבור אל דוחות", "Go to Reports") << "Press"
                                << "screen:1";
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
    const QString what = expected.section(u':', 1, 1);
    const QString argument = expected.section(u':', 2);
    QVERIFY2(accepted, qPrintable(m_bus->error()));
    if (kind == u"call") {
        QTRY_COMPARE(m_fake->callsOf(what).size(), 1);
        QCOMPARE(m_fake->calls().size() - before >= 1, true);
        if (!argument.isEmpty())
            QCOMPARE(m_fake->callsOf(what).constFirst().arguments.value(0).toString(), argument);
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
// leaves the description unchecked, "=EXPRESSION" is what that window expression gives; `enabled` 1
// requires enabled and sensitive, 0 neither.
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
        *row("palette search field") << he << "palette"
                                     << "combo box" << pick(he, "חפש פקודה…", "Search commands…")
                                     << pick(he, "חצים לבחירה, Enter להפעלה, Escape לסגירה",
                                            "Arrows to choose, Enter to run, Escape to close")
                                     << 1;
        *row("field without description")
            << he << "timer"
            << "text" << pick(he, "על מה אתה עובד?", "What are you working on?") << "" << 1;
        *row("first-workspace title") << he << "first-workspace"
                                      << "heading" << pick(he, "ברוכים הבאים ל־Tallyway", "Welcome to Tallyway") << "*"
                                      << 1;
        *row("first-workspace error")
            << he << "first-workspace"
            << "alert"
            << pick(he, "השרת לא אישר את הבקשה. ניסיון חוזר לא ייצור סביבה כפולה.",
                   "The server did not confirm the request. Trying again will not create a duplicate workspace.")
            << "*" << 1;
        *row("hero start timer") << he << "timer"
                                 << "push button" << pick(he, "התחל טיימר", "Start timer") << "*" << 1;
        *row("hero start timer while busy") << he << "busy"
                                            << "push button" << pick(he, "התחל טיימר", "Start timer") << "*" << 0;
        // A row's buttons say which entry they act on.
        *row("entry row's Edit") << he << "entry-menu"
                                 << "push button" << pick(he, "ערוך", "Edit") << "=entrySummary(controller.entries[0])"
                                 << 1;
        *row("entry row's more actions") << he << "entry-menu"
                                         << "push button" << pick(he, "פעולות נוספות לרשומה", "More entry actions")
                                         << "=entrySummary(controller.entries[0])" << 1;
        *row("import confirm before a preview") << he << "import"
                                                << "push button" << pick(he, "אשר ייבוא", "Confirm import") << "*" << 0;
        *row("import preview") << he << "import"
                               << "push button" << pick(he, "בחר קובץ ותצוגה מקדימה", "Choose file and preview") << "*"
                               << 1;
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
    if (description.startsWith(u'='))
        QCOMPARE(info.description, m_harness->evaluate(description.mid(1)).toString());
    else if (description != u"*")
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
        QMetaObject::invokeMethod(password, "insert", Q_ARG(int, password->property("length").toInt()),
            Q_ARG(QString, QString::fromLatin1(typed)));
    QCOMPARE(password->property("text").toString(), QStringLiteral("horse"));
    email->setProperty("text", QStringLiteral("after@example.test"));
    QTRY_VERIFY(m_bus->heard().join(QString()).contains(u"after@example.test"));
    const QString heard = m_bus->heard().join(u'\n');
    QVERIFY2(!heard.contains(u"horse") && !heard.contains(u"hors"), qPrintable(heard));
}

// What a pointer cannot do, the bus cannot do either: a disabled button, and any control behind an
// open modal dialog. Each refusal is followed by an action that must work, and the refused one is
// checked once that one has arrived: an effect that came late would have come before it.
// `unwanted` is a call of the controller ("call:NAME") or a window expression that must stay false.
void TestWindowA11y::refusedActions_data()
{
    QTest::addColumn<bool>("hebrew");
    QTest::addColumn<QString>("scene");
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("unwanted");
    // The action that must work afterwards, and what it does.
    QTest::addColumn<QString>("laterName");
    QTest::addColumn<QString>("laterDone");

    for (const bool he : { true, false }) {
        const char *lang = he ? "he" : "en";
        const auto row = [&](const char *tag) { return &QTest::addRow("%s %s", tag, lang); };
        const QString sync = pick(he, "סנכרון", "Sync");
        const QString cancel = pick(he, "ביטול", "Cancel");
        *row("disabled button") << he << "import"
                                << "push button" << pick(he, "אשר ייבוא", "Confirm import") << "call:applyImport"
                                << sync << "call:synchronize";
        *row("dialog behind a modal") << he << "edit-dialog"
                                      << "push button" << pick(he, "רשומה ידנית", "Manual entry")
                                      << "manualDialog.shown" << cancel << "!editDialog.shown";
        *row("button behind a modal") << he << "edit-dialog"
                                      << "push button" << sync << "call:synchronize" << cancel << "!editDialog.shown";
        *row("rail behind a modal") << he << "edit-dialog"
                                    << "page tab" << pick(he, "דוחות", "Reports") << "tabs.currentIndex !== 0" << cancel
                                    << "!editDialog.shown";
    }
}

void TestWindowA11y::refusedActions()
{
    QFETCH(bool, hebrew);
    QFETCH(QString, scene);
    QFETCH(QString, role);
    QFETCH(QString, name);
    QFETCH(QString, unwanted);
    QFETCH(QString, laterName);
    QFETCH(QString, laterDone);

    QVERIFY(openScene(scene, hebrew));
    if (scene == u"edit-dialog")
        QTRY_VERIFY(m_harness->evaluate(QStringLiteral("editDialog.item.opened")).toBool());
    QVERIFY2(findSoon(role, name).found, qPrintable(m_bus->error()));
    QVERIFY2(findSoon(QStringLiteral("push button"), laterName).found, qPrintable(m_bus->error()));
    m_fake->clearCalls();

    // Refused, and told so: also a client that asks by the action's number, as one that read the
    // actions before the control became unreachable does.
    QVERIFY(!m_bus->act(role, name, QStringLiteral("Press")));
    QVERIFY(!m_bus->actAt(role, name, 0));
    QVERIFY2(m_bus->act(QStringLiteral("push button"), laterName, QStringLiteral("Press")), qPrintable(m_bus->error()));
    if (laterDone.startsWith(u"call:"))
        QTRY_COMPARE(m_fake->callsOf(laterDone.mid(5)).size(), 1);
    else
        QTRY_VERIFY(m_harness->evaluate(laterDone).toBool());

    if (unwanted.startsWith(u"call:"))
        QCOMPARE(m_fake->callsOf(unwanted.mid(5)).size(), 0);
    else
        QVERIFY2(!m_harness->evaluate(unwanted).toBool(), qPrintable(unwanted));
}

// Roles, names, states and actions that tell a screen reader what a control is: the rail's entries
// are the page tabs of one group, a dialog's button row is a plain panel, and the palette, the entry
// menu, the diagnostic text and the scroll bars are named. `states` must all be there; `actions`
// is the exact list of actions ("*" leaves them unchecked).
void TestWindowA11y::roles_data()
{
    QTest::addColumn<bool>("hebrew");
    QTest::addColumn<QString>("scene");
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("states");
    QTest::addColumn<QString>("actions");

    for (const bool he : { true, false }) {
        const char *lang = he ? "he" : "en";
        const auto row = [&](const char *tag) { return &QTest::addRow("%s %s", tag, lang); };
        *row("current rail entry") << he << "timer"
                                   << "page tab" << pick(he, "טיימר", "Timer")
                                   << QStringList { "selected", "selectable" } << "*";
        *row("other rail entry") << he << "timer"
                                 << "page tab" << pick(he, "דוחות", "Reports") << QStringList { "selectable" } << "*";
        *row("rail") << he << "timer"
                     << "page tab list" << pick(he, "מסכים", "Screens") << QStringList {} << "*";
        *row("status line") << he << "timer"
                            << "status bar" << pick(he, "שורת המצב", "Status line") << QStringList {} << "*";
        *row("palette") << he << "palette"
                        << "dialog" << pick(he, "פקודות מהירות", "Command palette") << QStringList {} << "*";
        *row("entry menu") << he << "entry-menu"
                           << "popup menu" << pick(he, "פעולות נוספות לרשומה", "More entry actions") << QStringList {}
                           << "*";
        *row("diagnostic text") << he << "import"
                                << "text"
                                << pick(he, "תצוגה אבחונית · נתוני תצוגה מקדימה JSON",
                                       "Diagnostic preview · JSON import data")
                                << QStringList { "focusable" } << "*";
        *row("combo box's list") << he << "project-list"
                                 << "dialog" << pick(he, "פרויקט", "Project") << QStringList {} << "*";
        *row("entries scroll bar") << he << "timer"
                                   << "scroll bar" << pick(he, "רשומות סגורות", "Closed entries") << QStringList {}
                                   << "*";
        *row("screen scroll bar") << he << "timer"
                                  << "scroll bar" << pick(he, "טיימר", "Timer") << QStringList {} << "*";
        *row("period row") << he << "review-rows"
                           << "push button"
                           << QStringLiteral("Dana 2026-03-01 – 2026-03-31 ") + pick(he, "הוגש לבדיקה", "Submitted")
                           << QStringList { "focusable" } << "Press,SetFocus";
    }
}

void TestWindowA11y::roles()
{
    QFETCH(bool, hebrew);
    QFETCH(QString, scene);
    QFETCH(QString, role);
    QFETCH(QString, name);
    QFETCH(QStringList, states);
    QFETCH(QString, actions);

    if (scene == u"timer")
        m_fake->m_entries = EntriesWindow::manyEntries(40);
    QVERIFY(openScene(scene, hebrew));
    const AccessibleInfo info = findSoon(role, name);
    QVERIFY2(info.found, qPrintable(m_bus->error()));
    for (const QString &state : std::as_const(states))
        QVERIFY2(info.states.contains(state), qPrintable(info.states.join(u' ')));
    if (role == u"page tab" && !states.contains(u"selected"))
        QVERIFY(!info.states.contains(u"selected"));
    if (actions != u"*")
        QCOMPARE(info.actions.join(u','), actions);
}

// A row's buttons name the item they act on: the deleted entries' Restore, the catalog's Edit,
// Archive and Restore. `names` are the buttons' names over the bus, one per row; "{N}" in a name
// stands for the summary of the Nth deleted entry, as the row shows it.
void TestWindowA11y::rowButtonsNameTheirItem_data()
{
    QTest::addColumn<bool>("hebrew");
    QTest::addColumn<QString>("scene");
    QTest::addColumn<QStringList>("names");

    for (const bool he : { true, false }) {
        const char *lang = he ? "he" : "en";
        QTest::addRow("deleted entries' Restore %s", lang)
            << he << "deleted"
            << QStringList { pick(he, "שחזר: {0}", "Restore: {0}"), pick(he, "שחזר: {1}", "Restore: {1}") };
        QTest::addRow("catalog's Edit %s", lang)
            << he << "catalog"
            << QStringList { pick(he, "ערוך: Alpha", "Edit: Alpha"), pick(he, "ערוך: Beta", "Edit: Beta") };
        QTest::addRow("catalog's Archive and Restore %s", lang)
            << he << "catalog"
            << QStringList { pick(he, "העבר לארכיון: Alpha", "Archive: Alpha"),
                   pick(he, "שחזר: Beta", "Restore: Beta") };
    }
}

void TestWindowA11y::rowButtonsNameTheirItem()
{
    QFETCH(bool, hebrew);
    QFETCH(QString, scene);
    QFETCH(QStringList, names);

    QVERIFY(openScene(scene, hebrew));
    for (QString name : std::as_const(names)) {
        for (int row = 0; row < 2 && name.contains(u'{'); ++row) {
            name.replace(QStringLiteral("{%1}").arg(row),
                m_harness->evaluate(QStringLiteral("entrySummary(controller.deletedEntries[%1])").arg(row)).toString());
        }
        const AccessibleInfo button = findSoon(QStringLiteral("push button"), name);
        QVERIFY2(button.found, qPrintable(name + u' ' + m_bus->error()));
        QVERIFY(button.actions.contains(u"Press"));
    }
}

// Every scroll bar of a screen is named after what it scrolls, the page's horizontal one too.
void TestWindowA11y::scrollBarsAreNamed_data()
{
    QTest::addColumn<bool>("hebrew");
    QTest::addColumn<QString>("scene");
    for (const bool he : { true, false }) {
        for (const char *scene : { "timer", "import", "account", "review" })
            QTest::addRow("%s %s", scene, he ? "he" : "en") << he << QString::fromLatin1(scene);
    }
}

void TestWindowA11y::scrollBarsAreNamed()
{
    QFETCH(bool, hebrew);
    QFETCH(QString, scene);

    m_fake->m_entries = EntriesWindow::manyEntries(40);
    QVERIFY(openScene(scene, hebrew));
    QTRY_VERIFY(m_bus->findAll(QStringLiteral("scroll bar")).size() >= 2);
    for (const AccessibleInfo &bar : m_bus->findAll(QStringLiteral("scroll bar")))
        QVERIFY2(!bar.name.isEmpty(), qPrintable(bar.states.join(u' ')));
}

// A dialog's row of buttons is a plain panel: a list of tabs would be read as pages to choose.
void TestWindowA11y::dialogButtonsArePlain()
{
    QVERIFY(openScene(QStringLiteral("edit-dialog"), true));
    QTRY_VERIFY(m_harness->evaluate(QStringLiteral("editDialog.item.opened")).toBool());
    auto *footer = qvariant_cast<QQuickItem *>(m_harness->evaluate(QStringLiteral("editDialog.item.footer")));
    QVERIFY(footer);
    QAccessibleInterface *buttons = QAccessible::queryAccessibleInterface(footer);
    QVERIFY(buttons);
    QCOMPARE(buttons->role(), QAccessible::Pane);
}

// Down in the palette moves the keyboard's place to the next command, which the bus reports as the
// focused, selected item of the list and announces with a focus event; Orca reads that out.
void TestWindowA11y::paletteArrowsMoveTheFocus_data()
{
    bothLanguages();
}

void TestWindowA11y::paletteArrowsMoveTheFocus()
{
    QFETCH(bool, hebrew);

    QVERIFY(openScene(QStringLiteral("palette"), hebrew));
    QVERIFY(findSoon(QStringLiteral("list item"), pick(hebrew, "עבור אל טיימר", "Go to Timer")).found);
    QVERIFY(m_bus->listen(QStringLiteral("object:state-changed:focused")));
    QVERIFY(m_bus->listen(QStringLiteral("focus:")));
    m_bus->forget();

    QTest::keyClick(m_harness->window(), Qt::Key_Down);
    QTest::keyClick(m_harness->window(), Qt::Key_Down);
    const QString third = pick(hebrew, "עבור אל ייבוא", "Go to Import");
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            for (const HeardEvent &event : m_bus->heardEvents()) {
                if (event.sourceName == third && event.sourceRole == u"list item")
                    return true;
            }
            return false;
        }(),
        10000);
    const AccessibleInfo item = findSoon(QStringLiteral("list item"), third);
    QVERIFY(item.states.contains(u"focused"));
    QVERIFY(item.states.contains(u"selected"));
    const AccessibleInfo first = findSoon(QStringLiteral("list item"), pick(hebrew, "עבור אל טיימר", "Go to Timer"));
    QVERIFY(!first.states.contains(u"selected"));
    // The search field keeps the keys.
    QCOMPARE(m_harness->window()->activeFocusItem(), m_harness->item(QStringLiteral("paletteSearch")));
}

// The palette's search field, a combo box over the list of commands, gives what was typed through
// the text interface, with its caret, and tells the bus where its caret went after each key. A query
// typed makes the first matching command the reader's focus (as the arrows do); a move of the caret
// then gives the field the focus back, once, since a screen reader reads a caret's moves only in the
// object it holds for focused: the query can be read back, character by character or whole.
void TestWindowA11y::paletteSearchGivesItsText_data()
{
    QTest::addColumn<bool>("hebrew");
    QTest::addColumn<QString>("query");
    // The command the query puts first, and the one Down moves to.
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("next");

    for (const bool he : { true, false }) {
        const char *lang = he ? "he" : "en";
        QTest::addRow("several commands %s", lang)
            << he << pick(he, "עבור אל", "go to") << pick(he, "עבור אל טיימר", "Go to Timer")
            << pick(he, "עבור אל דוחות", "Go to Reports");
        QTest::addRow("one command %s", lang)
            << he << pick(he, "דוח", "repo") << pick(he, "עבור אל דוחות", "Go to Reports")
            << pick(he, "עבור אל דוחות", "Go to Reports");
    }
}

void TestWindowA11y::paletteSearchGivesItsText()
{
    QFETCH(bool, hebrew);
    QFETCH(QString, query);
    QFETCH(QString, first);
    QFETCH(QString, next);

    QVERIFY(openScene(QStringLiteral("palette"), hebrew));
    const QString search = pick(hebrew, "חפש פקודה…", "Search commands…");
    AccessibleInfo field = findSoon(QStringLiteral("combo box"), search);
    QVERIFY2(field.found, qPrintable(m_bus->error()));
    QVERIFY(field.hasText);
    QCOMPARE(field.text, QString());

    QVERIFY(m_bus->listen(QStringLiteral("object:text-caret-moved")));
    QVERIFY(m_bus->listen(QStringLiteral("object:state-changed:focused")));
    QVERIFY(m_bus->listen(QStringLiteral("focus:")));
    const auto caretHeardAt = [&](int offset) {
        for (const HeardEvent &event : m_bus->heardEvents()) {
            if (event.type == u"object:text-caret-moved" && event.sourceName == search && event.detail1 == offset)
                return true;
        }
        return false;
    };
    // The names of the objects that took the focus, in order.
    const auto focusedNames = [&] {
        QStringList names;
        for (const HeardEvent &event : m_bus->heardEvents()) {
            if (event.type == u"object:state-changed:focused" && event.detail1 == 1)
                names.append(event.sourceName);
        }
        return names;
    };
    QQuickItem *paletteSearch = m_harness->item(QStringLiteral("paletteSearch"));
    // The bridge learns of the new listener from the registry: type and erase until a move is heard.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            QTest::keyClick(m_harness->window(), Qt::Key_X);
            QTest::keyClick(m_harness->window(), Qt::Key_Backspace);
            return caretHeardAt(1);
        }(),
        10000);
    // Keys reach the window once the accessibility registry has seen them.
    QTRY_COMPARE(paletteSearch->property("text").toString(), QString());

    // Typed a key at a time, as the keyboard does: the first matching command becomes the reader's
    // focus.
    for (const QChar typed : query)
        QTest::sendKeyEvent(QTest::Click, m_harness->window(), Qt::Key_unknown, QString(typed), Qt::NoModifier);
    QTRY_COMPARE(paletteSearch->property("text").toString(), query);
    QTRY_VERIFY(caretHeardAt(int(query.size())));
    QTRY_VERIFY(focusedNames().contains(first));

    field = findSoon(QStringLiteral("combo box"), search);
    QVERIFY(field.hasText);
    QCOMPARE(field.text, query);
    QCOMPARE(field.characterCount, query.size());
    QCOMPARE(field.caretOffset, query.size());

    // Home gives the field the focus back, once; End only moves the caret. (A command the typing
    // focused may still be on its way when the bus is cleared: what counts starts at the field.)
    m_bus->forget();
    const auto fromTheField = [&] {
        const QStringList names = focusedNames();
        return names.mid(names.indexOf(search));
    };
    QTest::keyClick(m_harness->window(), Qt::Key_Home);
    QTest::keyClick(m_harness->window(), Qt::Key_End);
    QTRY_VERIFY(caretHeardAt(0));
    QTRY_VERIFY(caretHeardAt(int(query.size())));
    QCOMPARE(fromTheField(), QStringList { search });
    // Down gives it to a command again.
    QTest::keyClick(m_harness->window(), Qt::Key_Down);
    QTRY_VERIFY(fromTheField().size() == 2);
    QCOMPARE(fromTheField(), (QStringList { search, next }));
}

// A combo box gives its value through the text interface and opens its list on its own action; the
// row arrowed to in the open list is reported as focused and selected, with a focus event.
void TestWindowA11y::comboGivesItsValue_data()
{
    bothLanguages();
}

void TestWindowA11y::comboGivesItsValue()
{
    QFETCH(bool, hebrew);

    QVERIFY(openScene(QStringLiteral("projects"), hebrew));
    const QString project = pick(hebrew, "פרויקט", "Project");
    m_harness->write(QStringLiteral("projectSelect"), "currentIndex", 1);
    AccessibleInfo combo = findSoon(QStringLiteral("combo box"), project);
    QVERIFY2(combo.found, qPrintable(m_bus->error()));
    QVERIFY(combo.hasText);
    QCOMPARE(combo.text, QStringLiteral("Beta"));
    QCOMPARE(combo.characterCount, 4);
    QVERIFY2(
        combo.actions.contains(u"ShowMenu") || combo.actions.contains(u"Press"), qPrintable(combo.actions.join(u',')));

    QVERIFY(m_bus->listen(QStringLiteral("object:state-changed:focused")));
    m_bus->forget();
    QVERIFY2(m_bus->act(QStringLiteral("combo box"), project,
                 combo.actions.contains(u"ShowMenu") ? QStringLiteral("ShowMenu") : QStringLiteral("Press")),
        qPrintable(m_bus->error()));
    QTRY_VERIFY(m_harness->evaluate(QStringLiteral("projectSelect.popup.opened")).toBool());
    combo = findSoon(QStringLiteral("combo box"), project);
    QVERIFY(combo.states.contains(u"expanded"));
    m_harness->item(QStringLiteral("projectSelect"))->forceActiveFocus();
    QTest::keyClick(m_harness->window(), Qt::Key_Down);
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            for (const HeardEvent &event : m_bus->heardEvents()) {
                if (event.sourceName == u"Gamma" && event.detail1 == 1)
                    return true;
            }
            return false;
        }(),
        10000);
    const AccessibleInfo row = findSoon(QString(), QStringLiteral("Gamma"));
    QVERIFY(row.states.contains(u"selected"));
}

// Results and refusals are read out as Orca 43 reads them out of a Qt window: a notification that
// comes into view (object:state-changed:showing with detail 1), by its name, which is the text in
// the interface language; held by the status bar, so that Orca does not name the role. Each result
// once, also one in the words of the last; progress and the status at start never; a background
// failure once however often it comes again. A sentinel result comes last: once its announcement is
// in, any other would have come before it.
//
// Steps (parts joined by "|" in one turn of the event loop, which are read out together, once):
// "report:TEXT" a result or refusal of the status line, "show:TEXT" a text set without one
// (progress, a background failure), "gather:MS" how long the announcer waits for more texts,
// "later" the next turn of the event loop, "signIn" a password sign-in that succeeds, "newPeriod" dates
// the New period dialog sends and the controller refuses on the spot, "language" a switch of
// language, "registered" a registration's outcome in the account card.
void TestWindowA11y::resultsAreAnnounced_data()
{
    QTest::addColumn<bool>("hebrew");
    QTest::addColumn<QString>("scene");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("announced");

    const QString saved = QStringLiteral("Saved securely on this device");
    const QString manualRefusal
        = QStringLiteral("Enter valid ISO timestamps with an explicit offset; end must be after start.");
    for (const bool he : { true, false }) {
        const char *lang = he ? "he" : "en";
        const auto row = [&](const char *tag) { return &QTest::addRow("%s %s", tag, lang); };
        const QString savedText = pick(he, "נשמר באופן מאובטח במכשיר", "Saved securely on this device");
        *row("a result") << he << "timer"
                         << "" << QStringList { "report:" + saved } << QStringList { savedText };
        *row("a refusal") << he << "timer"
                          << "" << QStringList { "report:" + manualRefusal }
                          << QStringList { pick(he, "יש להזין זמני התחלה וסיום תקינים; הסיום חייב להיות אחרי ההתחלה.",
                                 "Enter valid ISO timestamps with an explicit offset; end must be after start.") };
        // Start, then stop: the same words, two results.
        *row("the same result twice") << he << "timer"
                                      << "" << QStringList { "report:" + saved, "report:" + saved }
                                      << QStringList { savedText, savedText };
        // A start against a server that is away says so; what the user does next comes while that
        // is still in view, also as the window gets the focus, and a few seconds after another.
        const QString unavailable = QStringLiteral("Server unavailable. Encrypted cached data retained.");
        const QString unavailableText = pick(he, "השרת אינו זמין. הנתונים המוצפנים השמורים נשמרו.",
            "Server unavailable. Encrypted cached data retained.");
        *row("a result while the start's failure is in view")
            << he << "timer"
            << "" << QStringList { "show:" + unavailable, "report:" + saved }
            << QStringList { unavailableText, savedText };
        *row("a result as the window gets the focus")
            << he << "timer"
            << "" << QStringList { "show:" + unavailable, "activate|report:" + saved }
            << QStringList { unavailableText, savedText };
        *row("two results a few seconds apart")
            << he << "timer"
            << "" << QStringList { "show:" + unavailable, "report:" + saved, "pause:3000|report:" + saved }
            << QStringList { unavailableText, savedText, savedText };
        // A change stored on the device, then the refusal of its push: in the same turn, or a moment
        // later (a screen reader that reads the first only then would hear the second twice). The
        // announcer waits long for more here, so that the moment never outlasts its wait.
        const QString conflict = QStringLiteral(
            "Sync conflict retained with its original payload. Inspect or export it; period locks cannot be bypassed.");
        const QString savedAndConflict = pick(he,
            "נשמר באופן מאובטח במכשיר. התנגשות סנכרון נשמרה כפי שהיא. בדוק או ייצא אותה בהגדרות; לא ניתן לעקוף "
            "נעילת תקופה.",
            "Saved securely on this device. Sync conflict retained with its original payload. Inspect or export it; "
            "period locks cannot be bypassed.");
        *row("a result and a refusal at once")
            << he << "timer"
            << "" << QStringList { "report:" + saved + "|show:" + conflict } << QStringList { savedAndConflict };
        *row("a result and a refusal a moment apart")
            << he << "timer"
            << "" << QStringList { "gather:3000|report:" + saved + "|later|show:" + conflict }
            << QStringList { savedAndConflict };
        *row("progress is silent") << he << "timer"
                                   << ""
                                   << QStringList { "show:Connecting…", "show:Connected to PostgreSQL",
                                          "show:Import: running · 1 / 3", "show:Creating workspace…",
                                          "report:Import: completed · 3 / 3" }
                                   << QStringList { pick(he, "ייבוא: הושלם · 3 / 3", "Import: completed · 3 / 3") };
        // Every sync of a server that stays away fails again in the same words.
        *row("a background failure once")
            << he << "timer"
            << ""
            << QStringList { "show:Server unreachable. Cached work retained; retrying automatically.",
                   "show:Server unreachable. Cached work retained; retrying automatically." }
            << QStringList { pick(he, "השרת אינו זמין. העבודה השמורה נשמרה; מנסה שוב אוטומטית.",
                   "Server unreachable. Cached work retained; retrying automatically.") };
        *row("the status at start is no news") << he << "timer" << saved << QStringList {} << QStringList {};
        *row("a switch of language is no news")
            << he << "timer"
            << "" << QStringList { "report:" + saved, "language" } << QStringList { savedText };
        *row("a sign-in that succeeds") << he << "account"
                                        << "" << QStringList { "signIn" }
                                        << QStringList { pick(he, "חשבון אישי: Ada", "Personal account: Ada") };
        *row("a registration") << he << "account"
                               << "" << QStringList { "registered" }
                               << QStringList { pick(he,
                                      "החשבון נוצר. אמת את כתובת הדואר דרך הקישור שנשלח אליך (הוא נפתח בדפדפן), ואז "
                                      "היכנס כאן.",
                                      "Account created. Verify your email through the link we sent (it opens in the "
                                      "browser), then sign in here.") };
        // Refused before anything was sent: never said to be the server's words; twice, two answers.
        const QString periodRefusal = he
            ? QStringLiteral("תקופה לא תקינה. יש להזין תקופה תקינה: תאריכים בתבנית YYYY-\u2060MM-\u2060DD, התחלה "
                             "שאינה אחרי הסיום, ואזור זמן")
            : QStringLiteral("Invalid period. Enter a valid period: YYYY-\u2060MM-\u2060DD dates, start not after "
                             "end, and a timezone");
        *row("a new period refused twice")
            << he << "review"
            << "" << QStringList { "newPeriod", "newPeriod" } << QStringList { periodRefusal, periodRefusal };
    }
}

void TestWindowA11y::resultsAreAnnounced()
{
    QFETCH(bool, hebrew);
    QFETCH(QString, scene);
    QFETCH(QString, start);
    QFETCH(QStringList, steps);
    QFETCH(QStringList, announced);

    m_fake->m_message = start;
    m_fake->m_workspace = QStringLiteral("ws-1");
    m_fake->m_onCall = [this](const QString &name, const QVariantList &) {
        if (name == u"loginAccount") {
            m_fake->m_busy = true;
            m_fake->touch();
        } else if (name == u"registerAccount") {
            m_fake->m_accountStatus
                = { { QStringLiteral("ok"), true }, { QStringLiteral("code"), QStringLiteral("registered_verify") } };
            m_fake->touch();
        } else if (name == u"createPeriod") {
            m_fake->m_reviewStatus = { { QStringLiteral("ok"), false },
                { QStringLiteral("code"), QStringLiteral("invalid_period") },
                { QStringLiteral("detail"),
                    QStringLiteral("Enter a valid period: YYYY-MM-DD dates, start not after end, and a timezone") } };
            m_fake->touch();
        }
    };
    QVERIFY(openScene(scene, hebrew));
    QVERIFY(listenForAnnouncements());

    for (const QString &step : std::as_const(steps)) {
        // A form's outcome may reach the announcer a turn or two after the form has its answer.
        const qsizetype shownBefore = m_shown;
        const auto handedOver = [&] { return announcerWaiting() > 0 || m_shown > shownBefore; };
        // Parts of one step joined by "|" happen in one turn of the event loop.
        for (const QString &part : step.split(u'|')) {
            const QString verb = part.section(u':', 0, 0);
            const QString text = part.section(u':', 1);
            if (verb == u"report") {
                m_fake->report(text);
            } else if (verb == u"show") {
                m_fake->m_message = text;
                m_fake->touch();
            } else if (verb == u"gather") {
                m_harness->write(QStringLiteral("statusAnnouncer"), "gatherMs", text.toInt());
            } else if (verb == u"later") {
                QCoreApplication::processEvents();
            } else if (verb == u"pause") {
                // The user's own pace between two actions, not a wait for something to happen.
                QTest::qWait(text.toInt());
            } else if (verb == u"activate") {
                // Another window has the focus; then the user comes back to this one.
                QWindow other;
                other.resize(200, 200);
                other.show();
                other.requestActivate();
                QTRY_VERIFY(other.isActive() && !m_harness->window()->isActive());
                other.hide();
                m_harness->window()->requestActivate();
                QTRY_VERIFY(m_harness->window()->isActive());
            } else if (verb == u"language") {
                m_harness->click(m_harness->item(QStringLiteral("languageToggle")));
                QTRY_COMPARE(windowProperty("hebrew").toBool(), !hebrew);
            } else if (verb == u"signIn") {
                QTRY_VERIFY(m_harness->item(QStringLiteral("accountLogin"))
                    && m_harness->item(QStringLiteral("accountLogin"))->isVisible());
                m_harness->write(QStringLiteral("accountEmail"), "text", QStringLiteral("ada@example.test"));
                m_harness->write(QStringLiteral("accountPassword"), "text", QStringLiteral("correct horse battery"));
                m_harness->click(m_harness->item(QStringLiteral("accountLogin")));
                QTRY_COMPARE(m_fake->callsOf(QStringLiteral("loginAccount")).size(), 1);
                // While the request is out, and once the session is stored before the identity, with
                // the account's name, has loaded: whatever the window hands the announcer at each of
                // these is read out before the next, where a listener would hear it.
                const auto handedOn = [&] {
                    return TestUtil::drainPosted() && QTest::qWaitFor([&] { return announcerWaiting() == 0; }, 10000);
                };
                QVERIFY(handedOn());
                m_fake->m_accountSignedIn = true;
                m_fake->m_accountName.clear();
                m_fake->touch();
                QVERIFY(handedOn());
                m_fake->m_accountName = QStringLiteral("Ada");
                m_fake->m_busy = false;
                m_fake->touch();
                QTRY_VERIFY(handedOver());
            } else if (verb == u"registered") {
                QTRY_VERIFY(m_harness->item(QStringLiteral("registerSubmit"))
                    && m_harness->item(QStringLiteral("registerSubmit"))->isVisible());
                m_harness->click(m_harness->item(QStringLiteral("registerSubmit")));
                QTRY_VERIFY(handedOver());
            } else if (verb == u"newPeriod") {
                m_harness->evaluate(QStringLiteral("createPeriodDialog.get().open()"));
                QTRY_VERIFY(m_harness->read(QStringLiteral("createPeriodDialog"), "opened").toBool());
                m_harness->write(QStringLiteral("periodFrom"), "text", QStringLiteral("2026-3-1"));
                m_harness->write(QStringLiteral("periodTo"), "text", QStringLiteral("2026-03-31"));
                m_harness->click(m_harness->item(QStringLiteral("createPeriodDialogOk")));
                QTRY_VERIFY(handedOver());
            } else {
                QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
            }
        }
        // A listener reads the name of what came into view when the event reaches it; let this one
        // be read before the next step gives the announcer other words.
        QVERIFY(announcementsHeard());
    }
    const QString sentinel = QStringLiteral("Catalog item created");
    m_fake->report(sentinel);
    const QString sentinelText = m_harness->evaluate(QStringLiteral("messageText(\"%1\")").arg(sentinel)).toString();
    QTRY_VERIFY_WITH_TIMEOUT(announcements(m_bus->heardEvents()).contains(sentinelText), 10000);
    QStringList heard = announcements(m_bus->heardEvents());
    QCOMPARE(heard.takeLast(), sentinelText);
    QCOMPARE(heard, announced);
    for (const HeardEvent &event : m_bus->heardEvents()) {
        if (event.sourceRole == u"notification")
            QCOMPARE(event.sourceParentRole, QStringLiteral("status bar"));
    }
}

bool TestWindowA11y::listenForAnnouncements()
{
    if (!m_bus->listen(QStringLiteral("object:state-changed:showing")))
        return false;
    // What the cases before heard, up to their last words, would be taken for this window's.
    m_bus->forget();
    QQuickItem *announcer = m_harness->item(QStringLiteral("statusAnnouncer"));
    if (!announcer)
        return false;
    connect(announcer, &QQuickItem::visibleChanged, announcer, [this, announcer] {
        if (announcer->isVisible())
            ++m_shown;
    });
    // The bridge learns of the listener from the registry: announce until an announcement is heard.
    const bool heard = QTest::qWaitFor(
        [&] {
            m_fake->report(QStringLiteral("Catalog item saved"));
            return !announcements(m_bus->heardEvents()).isEmpty();
        },
        10000);
    if (!heard || !QTest::qWaitFor([&] { return announcerWaiting() == 0; }, 10000))
        return false;
    // Announcements of the warm-up may still be on their way: one more, of other words and alone, is
    // heard after every one before it (the bus keeps a sender's order), so forgetting once it is
    // heard leaves none of them to be heard in the case.
    const QString last = QStringLiteral("Catalog item created");
    const QString lastText = m_harness->evaluate(QStringLiteral("messageText(\"%1\")").arg(last)).toString();
    m_fake->report(last);
    const bool settled = QTest::qWaitFor([&] { return announcements(m_bus->heardEvents()).contains(lastText); }, 10000);
    m_fake->m_message.clear();
    m_fake->touch();
    m_bus->forget();
    m_shown = 0;
    return settled;
}

int TestWindowA11y::announcerWaiting() const
{
    const QVariant texts = m_harness->read(QStringLiteral("statusAnnouncer"), "waiting");
    return texts.metaType() == QMetaType::fromType<QJSValue>()
        ? texts.value<QJSValue>().property(QStringLiteral("length")).toInt()
        : int(texts.toList().size());
}

bool TestWindowA11y::announcementsHeard()
{
    return QTest::qWaitFor(
        [&] { return announcerWaiting() == 0 && announcements(m_bus->heardEvents()).size() >= m_shown; }, 10000);
}

// Nothing of the announcer is found in the tree between announcements: no stale text, nothing a
// screen reader counts as a dialog of the window (an alert or a dialog at the top of the frame),
// which Orca would say on the window's activation ("1 unfocused dialog").
void TestWindowA11y::announcerLeavesNoTrace_data()
{
    bothLanguages();
}

void TestWindowA11y::announcerLeavesNoTrace()
{
    QFETCH(bool, hebrew);

    QVERIFY(openScene(QStringLiteral("timer"), hebrew));
    const auto dialogsOfTheFrame = [this] {
        QStringList found;
        for (const AccessibleInfo &child : m_bus->children(QStringLiteral("frame"), QString())) {
            if ((child.role == u"alert" || child.role == u"dialog" || child.role == u"notification")
                && child.states.contains(u"visible"))
                found.append(child.role + u' ' + child.name);
        }
        return found;
    };
    const QString statusLine = pick(hebrew, "שורת המצב", "Status line");
    const auto announcers = [&] {
        QStringList found;
        for (const AccessibleInfo &child : m_bus->children(QStringLiteral("status bar"), statusLine)) {
            if (child.role == u"notification")
                found.append(child.name);
        }
        return found;
    };
    QVERIFY(findSoon(QStringLiteral("status bar"), statusLine).found);
    QCOMPARE(dialogsOfTheFrame(), QStringList());
    QCOMPARE(announcers(), QStringList());

    m_harness->write(QStringLiteral("statusAnnouncer"), "lingerMs", 3000);
    m_fake->report(QStringLiteral("Saved securely on this device"));
    const QString said = pick(hebrew, "נשמר באופן מאובטח במכשיר", "Saved securely on this device");
    QTRY_COMPARE(announcers(), QStringList { said });
    QCOMPARE(dialogsOfTheFrame(), QStringList());
    QTRY_COMPARE(announcers(), QStringList());
    QCOMPARE(m_harness->read(QStringLiteral("statusAnnouncer"), "text").toString(), QString());
    QCOMPARE(dialogsOfTheFrame(), QStringList());
}

// After an action the keyboard is where its user goes on from, visibly (the control has visual
// focus, as after Tab), and the bus reports that control, and only it, focused: starting the timer
// puts it on Stop (the description field it was in hides), stopping on Start (the pause button it
// was on hides), deleting a row on the row that takes its place (or the list once it is empty),
// restoring an entry on its row, a palette command that shows another screen on that screen's
// first control, the entry menu opened from the keyboard on its first item, a sign-out on the sign-in form's first
// field (the sign-out button it was on is disabled) and the discard of the blocked change on the control that now
// ends its card (the discard button it was on hides). `expected` is "item:NAME" (that objectName), "row:N" (a control
// of row N, showing the entry `entry`), "list" (the entries list itself) or "screen:N" (the first control of screen
// N).
void TestWindowA11y::focusAfterActions_data()
{
    QTest::addColumn<bool>("hebrew");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("entry");

    for (const bool he : { true, false }) {
        const char *lang = he ? "he" : "en";
        const auto row = [&](const char *tag) { return &QTest::addRow("%s %s", tag, lang); };
        *row("start from the description") << he << "start-shortcut"
                                           << "item:timerAction"
                                           << "";
        *row("start from the palette") << he << "start-palette"
                                       << "item:timerAction"
                                       << "";
        *row("stop from the pause button") << he << "stop-shortcut"
                                           << "item:timerAction"
                                           << "";
        *row("delete a row") << he << "delete:1"
                             << "row:1"
                             << "e-1";
        *row("delete the last row") << he << "delete:2"
                                    << "row:1"
                                    << "e-2";
        *row("delete the only row") << he << "delete-only"
                                    << "list"
                                    << "";
        *row("restore an entry") << he << "restore"
                                 << "row:1"
                                 << "d-1";
        // Space on a row's "⋯": the menu opens on its first item.
        *row("open the entry menu") << he << "menu"
                                    << "item:splitEntry"
                                    << "";
        *row("palette to the reports") << he << "palette:1"
                                       << "screen:1"
                                       << "";
        *row("palette to the settings") << he << "palette:3"
                                        << "screen:3"
                                        << "";
        *row("sign out") << he << "sign-out"
                         << "item:accountEmail"
                         << "";
        *row("discard the blocked change") << he << "discard"
                                           << "item:exportPending"
                                           << "";
    }
}

void TestWindowA11y::focusAfterActions()
{
    QFETCH(bool, hebrew);
    QFETCH(QString, action);
    QFETCH(QString, expected);
    QFETCH(QString, entry);

    const QVariantMap running { { QStringLiteral("id"), QStringLiteral("t-1") },
        { QStringLiteral("workspace_id"), QStringLiteral("ws-1") },
        { QStringLiteral("start_at"), QStringLiteral("2026-03-02T08:00:00Z") } };
    const auto closed = [](int n) {
        return EntriesWindow::entry(QStringLiteral("e-%1").arg(n), QStringLiteral("2026-03-0%1T08:00:00Z").arg(n),
            QStringLiteral("2026-03-0%1T09:00:00Z").arg(n));
    };
    // Newest first, as the controller lists them.
    m_fake->m_entries = action == u"delete-only" ? QVariantList { closed(1) }
        : action == u"restore"                   ? QVariantList { closed(3), closed(1) }
                                                 : QVariantList { closed(3), closed(2), closed(1) };
    QVariantMap deleted = EntriesWindow::entry(
        QStringLiteral("d-1"), QStringLiteral("2026-03-02T08:00:00Z"), QStringLiteral("2026-03-02T09:00:00Z"));
    if (action == u"restore")
        m_fake->m_deletedEntries = { deleted };
    if (action == u"stop-shortcut")
        m_fake->m_timer = running;
    if (action == u"sign-out") {
        // Signed in to a password server.
        m_fake->m_server = QStringLiteral("https://api.tallyway.example");
        m_fake->m_authInfoState = QStringLiteral("loaded");
        m_fake->m_accountTransportAllowed = true;
        m_fake->m_norvelCentralMode = false;
        m_fake->m_accountSignedIn = true;
        m_fake->m_accountName = QStringLiteral("Ada");
    } else if (action == u"discard") {
        m_fake->m_pending = 1;
        m_fake->m_conflictDetails = QStringLiteral("[\n    {\n        \"status\": \"conflict\"\n    }\n]");
    }
    m_fake->m_onCall = [&](const QString &name, const QVariantList &arguments) {
        const QString id = arguments.value(0).toString();
        if (name == u"logoutAccount" || name == u"discardBlocked") {
            // A request the user waits for: its buttons are disabled until it is answered.
            m_fake->m_busy = true;
            m_fake->touch();
            return;
        }
        if (name == u"startTimerWithMetadata") {
            m_fake->m_timer = running;
        } else if (name == u"stopTimer") {
            m_fake->m_timer.clear();
        } else if (name == u"deleteEntry") {
            for (qsizetype i = 0; i < m_fake->m_entries.size(); ++i) {
                if (m_fake->m_entries.at(i).toMap().value(QStringLiteral("id")) == id)
                    m_fake->m_deletedEntries.append(m_fake->m_entries.takeAt(i));
            }
        } else if (name == u"restoreEntry") {
            deleted.insert(QStringLiteral("local_pending"), true);
            m_fake->m_entries.insert(1, deleted);
            m_fake->m_deletedEntries.clear();
        } else {
            return;
        }
        m_fake->report(QStringLiteral("Saved securely on this device"));
    };
    QVERIFY(openScene(QStringLiteral("timer"), hebrew));
    QQuickWindow *window = m_harness->window();
    const auto focused = [window] { return window->activeFocusItem(); };

    if (action == u"start-shortcut" || action == u"stop-shortcut") {
        const QString from = action == u"start-shortcut" ? QStringLiteral("description") : QStringLiteral("timerPause");
        QTRY_VERIFY(m_harness->item(from)->isVisible());
        m_harness->item(from)->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(window, Qt::Key_Space, Qt::ControlModifier | Qt::ShiftModifier);
    } else if (action == u"start-palette" || action.startsWith(u"palette:")) {
        m_harness->item(QStringLiteral("description"))->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(window, Qt::Key_K, Qt::ControlModifier);
        QTRY_VERIFY(m_harness->evaluate(QStringLiteral("commandPalette.item.opened")).toBool());
        const int screen = action.section(u':', 1).toInt();
        const QString search = action == u"start-palette" ? pick(hebrew, "התחל טיימר", "Start timer")
            : screen == 1                                 ? pick(hebrew, "עבור אל דוחות", "Go to Reports")
                          : pick(hebrew, "עבור אל הגדרות", "Go to Settings");
        m_harness->write(QStringLiteral("paletteSearch"), "text", search);
        QTest::keyClick(window, Qt::Key_Return);
    } else if (action.startsWith(u"delete")) {
        const int index = action == u"delete-only" ? 0 : action.section(u':', 1).toInt();
        QVERIFY(EntriesWindow::pressMenu(*m_harness, index, QStringLiteral("deleteEntry")));
        QTRY_VERIFY(m_harness->read(QStringLiteral("deleteEntryDialog"), "opened").toBool());
        QTest::keyClick(window, Qt::Key_Return);
    } else if (action == u"menu") {
        QQuickItem *more = EntriesWindow::inRow(*m_harness, 0, QStringLiteral("entryMore"));
        more->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(window, Qt::Key_Space);
    } else if (action == u"restore") {
        m_harness->click(m_harness->item(QStringLiteral("deletedEntries")));
        QTRY_VERIFY(m_harness->read(QStringLiteral("deletedDialog"), "opened").toBool());
        QQuickItem *restore = nullptr;
        QTRY_VERIFY((restore = m_harness->item(QStringLiteral("restoreEntry"))) && restore->isVisible());
        restore->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(window, Qt::Key_Space);
        QTRY_VERIFY(!m_harness->read(QStringLiteral("deletedDialog"), "visible").toBool());
    } else if (action == u"sign-out" || action == u"discard") {
        m_harness->evaluate(QStringLiteral("tabs.currentIndex = 3"));
        const bool signOut = action == u"sign-out";
        QQuickItem *button = nullptr;
        QTRY_VERIFY(
            (button = m_harness->item(signOut ? QStringLiteral("accountLogout") : QStringLiteral("discardBlocked")))
            && button->isVisible() && button->isEnabled());
        button->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(window, Qt::Key_Space);
        if (!signOut) {
            // Asked through its holder in the window, which answers also before the click has made it.
            QTRY_VERIFY(
                m_harness->evaluate(QStringLiteral("discardBlockedDialog.shown && discardBlockedDialog.item.opened"))
                    .toBool());
            QTest::keyClick(window, Qt::Key_Return);
        }
        QTRY_COMPARE(
            m_fake->callsOf(signOut ? QStringLiteral("logoutAccount") : QStringLiteral("discardBlocked")).size(), 1);
        // While the request is out its button is disabled, and the keys rest on the card that holds it,
        // which the bus does not show: nothing unnamed is reported focused.
        if (signOut) {
            QCOMPARE(focused() ? focused()->objectName() : QString(), QStringLiteral("accountCard"));
            for (const AccessibleInfo &info : m_bus->findAll(QString(), true))
                QVERIFY2(!info.name.isEmpty(), qPrintable(info.role));
        }
        // The reply: signed out, or the queue without the blocked change.
        m_fake->m_busy = false;
        if (signOut) {
            m_fake->m_accountSignedIn = false;
            m_fake->m_accountName.clear();
            m_fake->report(QStringLiteral("Signed out. No private developer fallback was opened automatically."));
        } else {
            m_fake->m_pending = 0;
            m_fake->m_conflictDetails = QStringLiteral("[\n]");
            m_fake->report(
                QStringLiteral("Blocked change discarded on this device; originals kept in the recovery journal"));
        }
    }

    // Where the keyboard must be.
    const QString kind = expected.section(u':', 0, 0);
    const QString what = expected.section(u':', 1);
    QQuickItem *target = nullptr;
    if (kind == u"item") {
        QTRY_COMPARE(focused() ? focused()->objectName() : QString(), what);
        target = focused();
    } else if (kind == u"row") {
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                QQuickItem *row = focused();
                while (row && row->objectName() != u"entryRowDelegate")
                    row = row->parentItem();
                return row && row->property("index").toInt() == what.toInt()
                    && row->property("entry").toMap().value(QStringLiteral("id")).toString() == entry;
            }(),
            5000);
        target = focused();
    } else if (kind == u"list") {
        QTRY_COMPARE(focused(), m_harness->item(QStringLiteral("entryList")));
    } else if (kind == u"screen") {
        const QString screen = what == u"1" ? QStringLiteral("reportsScreen") : QStringLiteral("settingsScreen");
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (QQuickItem *at = focused(); at; at = at->parentItem()) {
                    if (at->objectName() == screen)
                        return true;
                }
                return false;
            }(),
            5000);
        target = focused();
        QVERIFY(target->activeFocusOnTab());
    }
    if (action != u"menu")
        QVERIFY(!m_harness->evaluate(QStringLiteral("dialogOpen()")).toBool());
    // Visibly: the control shows the keyboard's place as it does after Tab (a menu's item, as the
    // menu's current one).
    if (action == u"menu")
        QVERIFY(target->property("highlighted").toBool());
    else if (target && target->property("visualFocus").isValid())
        QVERIFY2(target->property("visualFocus").toBool(), qPrintable(target->objectName()));

    // Over the bus: that control, and nothing around it, is focused.
    const QString name = kind == u"list"               ? pick(hebrew, "רשומות סגורות", "Closed entries")
        : target->property("accessibleName").isValid() ? target->property("accessibleName").toString()
                                                       : QString();
    QList<AccessibleInfo> focusedOnBus;
    QTRY_VERIFY_WITH_TIMEOUT((focusedOnBus = m_bus->findAll(QString(), true)).size() == 1, 5000);
    if (kind == u"item")
        QCOMPARE(focusedOnBus.constFirst().name,
            action == u"menu"                ? pick(hebrew, "פצל", "Split")
                : action == u"stop-shortcut" ? pick(hebrew, "התחל טיימר", "Start timer")
                : action == u"sign-out" ? pick(hebrew, "כתובת דואר של חשבון קיים", "Existing account email")
                : action == u"discard" ? pick(hebrew, "ייצוא תור ממתין", "Export pending changes")
                                       : pick(hebrew, "עצור טיימר", "Stop timer"));
    else if (kind == u"list")
        QCOMPARE(focusedOnBus.constFirst().role, QStringLiteral("list"));
    if (!name.isEmpty())
        QCOMPARE(focusedOnBus.constFirst().name, name);
}

// A dialog reopened after the user had tabbed on to a later field tells the bus of one focus only:
// its first field. Every focus event a screen reader receives it reads out, so a field that held the
// keys for a moment (the one focused when the dialog last closed) would be named before it.
void TestWindowA11y::reopenedDialogNamesOnlyItsFirstField_data()
{
    QTest::addColumn<bool>("hebrew");
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QString>("opening");
    QTest::addColumn<QString>("later");
    QTest::addColumn<QString>("first");

    for (const bool he : { true, false }) {
        const char *lang = he ? "he" : "en";
        QTest::addRow("edit %s", lang) << he << "editDialog"
                                       << "openEdit(controller.entries[0])"
                                       << "editStop" << pick(he, "תיאור העבודה", "Work description");
        QTest::addRow("manual entry %s", lang) << he << "manualDialog"
                                               << "manualDialog.get().open()"
                                               << "manualTo" << pick(he, "תיאור", "Description");
    }
}

void TestWindowA11y::reopenedDialogNamesOnlyItsFirstField()
{
    QFETCH(bool, hebrew);
    QFETCH(QString, dialog);
    QFETCH(QString, opening);
    QFETCH(QString, later);
    QFETCH(QString, first);

    QVERIFY(openScene(QStringLiteral("edit-dialog"), hebrew));
    if (dialog != u"editDialog") {
        QTRY_VERIFY(m_harness->evaluate(QStringLiteral("editDialog.item.opened")).toBool());
        QTest::keyClick(m_harness->window(), Qt::Key_Escape);
        QTRY_VERIFY(!m_harness->evaluate(QStringLiteral("editDialog.shown")).toBool());
        m_harness->evaluate(opening);
    }
    QTRY_VERIFY(m_harness->read(dialog, "opened").toBool());
    m_harness->item(later)->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(m_harness->window(), Qt::Key_Escape);
    QTRY_VERIFY(!m_harness->read(dialog, "visible").toBool());

    QVERIFY(m_bus->listen(QStringLiteral("object:state-changed:focused")));
    QVERIFY(m_bus->listen(QStringLiteral("focus:")));
    // A focus event, in either of the forms the bridge sends (other listeners may hear other kinds).
    const auto gainsFocus = [](const HeardEvent &event) {
        return event.type == u"focus:" || (event.type == u"object:state-changed:focused" && event.detail1 == 1);
    };
    const auto heardFocusOf = [&](const QString &name) {
        for (const HeardEvent &event : m_bus->heardEvents()) {
            if (event.sourceName == name && gainsFocus(event))
                return true;
        }
        return false;
    };
    // The bridge learns of the new listeners from the registry: move the keys until a move is heard.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            m_harness->item(QStringLiteral("timerAction"))->forceActiveFocus(Qt::TabFocusReason);
            m_harness->item(QStringLiteral("description"))->forceActiveFocus(Qt::TabFocusReason);
            return heardFocusOf(pick(hebrew, "על מה אתה עובד?", "What are you working on?"));
        }(),
        10000);
    // The bus keeps a sender's order: once the focus of a control not reached before is heard, every
    // move before it is in.
    m_harness->item(QStringLiteral("syncNow"))->forceActiveFocus(Qt::TabFocusReason);
    QTRY_VERIFY_WITH_TIMEOUT(heardFocusOf(pick(hebrew, "סנכרון", "Sync")), 10000);
    m_bus->forget();

    m_harness->evaluate(opening);
    QTRY_VERIFY(m_harness->read(dialog, "opened").toBool());
    // Then the keys go to Cancel: once its focus is heard, the opening's are all in.
    const QString cancel = pick(hebrew, "ביטול", "Cancel");
    EntriesWindow::dialogButton(*m_harness, dialog, QStringLiteral("Cancel"))->forceActiveFocus(Qt::TabFocusReason);
    QTRY_VERIFY_WITH_TIMEOUT(heardFocusOf(cancel), 10000);

    QStringList named;
    for (const HeardEvent &event : m_bus->heardEvents()) {
        if (!gainsFocus(event))
            continue;
        if (event.sourceName == cancel)
            break;
        named.append(event.sourceName);
    }
    named.removeDuplicates();
    QVERIFY2(named == QStringList { first }, qPrintable(named.join(QStringLiteral(" | "))));
}

// The interface language is the application's locale on the bus, so that a screen reader speaks
// Hebrew with a Hebrew voice; it follows a switch of language.
void TestWindowA11y::languageIsTheInterfaces()
{
    QVERIFY(openScene(QStringLiteral("timer"), true));
    QVERIFY2(m_bus->locale().startsWith(u"he"), qPrintable(m_bus->locale() + m_bus->error()));
    const QString field = QStringLiteral("text");
    QVERIFY2(m_bus->language(field, QStringLiteral("על מה אתה עובד?")).startsWith(u"he"), qPrintable(m_bus->error()));
    m_harness->click(m_harness->item(QStringLiteral("languageToggle")));
    QTRY_COMPARE(windowProperty("hebrew").toBool(), false);
    QVERIFY2(m_bus->locale().startsWith(u"en"), qPrintable(m_bus->locale() + m_bus->error()));
    QVERIFY(m_bus->language(field, QStringLiteral("What are you working on?")).startsWith(u"en"));
    m_harness->click(m_harness->item(QStringLiteral("languageToggle")));
    QTRY_COMPARE(windowProperty("hebrew").toBool(), true);
    QVERIFY(m_bus->locale().startsWith(u"he"));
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
    // An application of the program's own kind: the test links Qt Widgets, where QtTest's mouse
    // events take the running application for a QApplication.
    QApplication app(argc, argv);
    TestWindowA11y test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_window_a11y.moc"
