// The window shell against a recording stand-in controller: rail navigation, the status strip and its
// pending texts, the workspace selector, the update notice, the timer shortcut and its fence, the other
// shortcuts, the window helpers, language and mirroring, the theme, closing into the tray, and markup
// from the server that must stay text. Every test fails on any QML warning.
#include "fakecontroller.h"
#include "windowharness.h"

#include <QtQml/qqmlextensionplugin.h>

#include <QColor>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlExpression>
#include <QQmlProperty>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTextOption>

#include <memory>

Q_IMPORT_QML_PLUGIN(TallywayPlugin)

namespace {

const QString kFallback = QStringLiteral("הפעולה לא הושלמה. העבודה המקומית נשמרה; אפשר לנסות שוב או לבדוק את החיבור.");

QVariantMap named(const QString &id, const QString &name)
{
    return {{QStringLiteral("id"), id}, {QStringLiteral("name"), name}};
}

QString argb(const QVariant &colour)
{
    return colour.value<QColor>().name(QColor::HexArgb).toUpper();
}

QString argb(const char *token)
{
    return QColor::fromString(QLatin1String(token)).name(QColor::HexArgb).toUpper();
}

const QStringList kDialogs{
    QStringLiteral("manualDialog"),       QStringLiteral("editDialog"),       QStringLiteral("splitDialog"),
    QStringLiteral("deleteEntryDialog"),  QStringLiteral("mergeDialog"),      QStringLiteral("deletedDialog"),
    QStringLiteral("cancelImportDialog"), QStringLiteral("catalogDialog"),    QStringLiteral("quickProjectDialog"),
    QStringLiteral("aboutDialog"),        QStringLiteral("discardBlockedDialog"), QStringLiteral("createPeriodDialog"),
    QStringLiteral("approveDialog"),      QStringLiteral("reasonDialog"),     QStringLiteral("dictationDialog"),
    QStringLiteral("commandPalette")};

} // namespace

class TestWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void railNavigation_data();
    void railNavigation();
    void settingsTwiceAsksForSignInOptionsOnce();
    void reviewsLoadOncePerWorkspace_data();
    void reviewsLoadOncePerWorkspace();
    void pendingTexts_data();
    void pendingTexts();
    void statusLine_data();
    void statusLine();
    void workspaceSelectorKeepsTheSelection();
    void workspaceSelectorChooses();
    void updateNotice_data();
    void updateNotice();
    void timerShortcut_data();
    void timerShortcut();
    void timerFence_data();
    void timerFence();
    void togglePause_data();
    void togglePause();
    void dictationShortcut_data();
    void dictationShortcut();
    void paletteOpensOnlyWithoutDialogs_data();
    void paletteOpensOnlyWithoutDialogs();
    void helpers_data();
    void helpers();
    void timeHelpersAskTheController();
    void exampleStampIsTheHourOnTheDeviceClock();
    void storedLanguage_data();
    void storedLanguage();
    void languageToggle();
    void mirroring_data();
    void mirroring();
    void dialogButtonsFollowTheLanguage();
    void darkTheme();
    void compactWidth_data();
    void compactWidth();
    void largeFontWidensTheRail();
    void pressableControlsAreLargeEnough_data();
    void pressableControlsAreLargeEnough();
    void closing_data();
    void closing();
    void signOutEmptiesTheDraftTexts();
    void firstWorkspaceBringsTheTimerScreen();
    void applySuggestion_data();
    void applySuggestion();
    void markupFromTheServerStaysText();
    void sharedControls_data();
    void sharedControls();
    void screenshots_data();
    void screenshots();

private:
    // Opens the window over the fake as it stands now.
    bool open(bool trayAvailable = true);
    QVariant windowProperty(const char *name) const { return m_harness->window()->property(name); }
    void pressTimerShortcut();

    std::unique_ptr<FakeController> m_fake;
    std::unique_ptr<WindowHarness> m_harness;
};

void TestWindow::initTestCase()
{
    // The program's application font is 11 points, which makes the window's font scale 1.
    QFont font = QGuiApplication::font();
    font.setPointSize(11);
    QGuiApplication::setFont(font);
    QGuiApplication::setQuitOnLastWindowClosed(false);
}

void TestWindow::init()
{
    m_fake = std::make_unique<FakeController>();
    m_fake->m_workspaces = {named(QStringLiteral("ws-1"), QStringLiteral("Alpha")),
                            named(QStringLiteral("ws-2"), QStringLiteral("Beta"))};
    m_fake->m_workspace = QStringLiteral("ws-1");
    m_fake->m_projects = {named(QStringLiteral("p-1"), QStringLiteral("Docs")),
                          named(QStringLiteral("p-2"), QStringLiteral("Code"))};
    m_fake->m_accountSignedIn = true;
    m_fake->m_accountName = QStringLiteral("Ada");
    m_fake->m_scopeGeneration = 7;
}

void TestWindow::cleanup()
{
    if (m_harness) {
        const QStringList warnings = m_harness->warnings();
        m_harness.reset();
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
    }
    m_fake.reset();
}

bool TestWindow::open(bool trayAvailable)
{
    m_harness = std::make_unique<WindowHarness>(m_fake.get(), trayAvailable);
    return m_harness->load();
}

void TestWindow::pressTimerShortcut()
{
    QTest::keyClick(m_harness->window(), Qt::Key_Space, Qt::ControlModifier | Qt::ShiftModifier);
}

// ---- Rail ----

void TestWindow::railNavigation_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("screen");
    QTest::addColumn<QString>("english");

    QTest::newRow("timer") << 0 << "timerScreen" << "Timer";
    QTest::newRow("reports") << 1 << "reportsScreen" << "Reports";
    QTest::newRow("import") << 2 << "importScreen" << "Import";
    QTest::newRow("settings") << 3 << "settingsScreen" << "Settings";
    QTest::newRow("timesheets") << 4 << "reviewScreen" << "Timesheets";
}

void TestWindow::railNavigation()
{
    QFETCH(int, index);
    QFETCH(QString, screen);
    QFETCH(QString, english);

    m_fake->m_uiLanguage = QStringLiteral("en");
    QVERIFY(open());
    // Start elsewhere so that every row is a change.
    m_harness->click(m_harness->item(QStringLiteral("navigation%1").arg((index + 1) % 5)));

    QQuickItem *button = m_harness->item(QStringLiteral("navigation%1").arg(index));
    QVERIFY(button);
    QCOMPARE(button->property("text").toString(), english);
    m_harness->click(button);

    QCOMPARE(m_harness->evaluate(QStringLiteral("tabs.currentIndex")).toInt(), index);
    QCOMPARE(m_harness->read(QStringLiteral("screenStack"), "currentIndex").toInt(), index);
    QVERIFY(m_harness->read(screen, "visible").toBool());
    for (int other = 0; other < 5; ++other) {
        QCOMPARE(m_harness->read(QStringLiteral("navigation%1").arg(other), "checked").toBool(), other == index);
    }
    // Clicking the selected entry again keeps it selected.
    m_harness->click(button);
    QVERIFY(button->property("checked").toBool());
}

void TestWindow::settingsTwiceAsksForSignInOptionsOnce()
{
    QVERIFY(open());
    QQuickItem *settings = m_harness->item(QStringLiteral("navigation3"));
    m_harness->click(settings);
    m_harness->click(settings);
    QCOMPARE(m_fake->callsOf(QStringLiteral("ensureAuthInfo")).size(), 1);

    m_harness->click(m_harness->item(QStringLiteral("navigation0")));
    m_harness->click(settings);
    QCOMPARE(m_fake->callsOf(QStringLiteral("ensureAuthInfo")).size(), 2);
}

void TestWindow::reviewsLoadOncePerWorkspace_data()
{
    QTest::addColumn<bool>("busy");
    QTest::addColumn<QString>("workspace");
    QTest::addColumn<int>("loads");

    QTest::newRow("idle with a workspace") << false << "ws-1" << 1;
    QTest::newRow("busy") << true << "ws-1" << 0;
    QTest::newRow("no workspace") << false << "" << 0;
}

void TestWindow::reviewsLoadOncePerWorkspace()
{
    QFETCH(bool, busy);
    QFETCH(QString, workspace);
    QFETCH(int, loads);

    m_fake->m_busy = busy;
    m_fake->m_workspace = workspace;
    QVERIFY(open());
    QQuickItem *review = m_harness->item(QStringLiteral("navigation4"));
    QQuickItem *timer = m_harness->item(QStringLiteral("navigation0"));
    m_harness->click(review);
    QCOMPARE(m_fake->callsOf(QStringLiteral("loadReviews")).size(), loads);

    // Coming back to the same workspace's reviews asks nothing more.
    m_harness->click(timer);
    m_harness->click(review);
    QCOMPARE(m_fake->callsOf(QStringLiteral("loadReviews")).size(), loads);

    if (busy || workspace.isEmpty())
        return;
    m_fake->m_workspace = QStringLiteral("ws-2");
    m_fake->touch();
    m_harness->click(timer);
    m_harness->click(review);
    QCOMPARE(m_fake->callsOf(QStringLiteral("loadReviews")).size(), loads + 1);
}

// ---- Status strip ----

void TestWindow::pendingTexts_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("pending");
    QTest::addColumn<QString>("pill");
    QTest::addColumn<QString>("sync");
    QTest::addColumn<QString>("dot");

    QTest::newRow("english, none") << "en" << 0 << "" << "Sync" << "#6F8DD9";
    QTest::newRow("english, one") << "en" << 1 << "1 pending changes" << "Sync (1)" << "#DF6A65";
    QTest::newRow("english, twelve") << "en" << 12 << "12 pending changes" << "Sync (12)" << "#DF6A65";
    QTest::newRow("hebrew, none") << "he" << 0 << "" << "סנכרון" << "#6F8DD9";
    QTest::newRow("hebrew, one") << "he" << 1 << "1 פעולות ממתינות" << "סנכרון (1)" << "#DF6A65";
}

void TestWindow::pendingTexts()
{
    QFETCH(QString, language);
    QFETCH(int, pending);
    QFETCH(QString, pill);
    QFETCH(QString, sync);
    QFETCH(QString, dot);

    m_fake->m_uiLanguage = language;
    QVERIFY(open());
    // The count arrives with a change, as it does from the queue.
    m_fake->m_pending = pending;
    m_fake->touch();

    QCOMPARE(m_harness->read(QStringLiteral("pendingPill"), "visible").toBool(), !pill.isEmpty());
    if (!pill.isEmpty())
        QCOMPARE(m_harness->read(QStringLiteral("pendingText"), "text").toString(), pill);
    QCOMPARE(m_harness->read(QStringLiteral("syncNow"), "text").toString(), sync);
    QCOMPARE(argb(m_harness->read(QStringLiteral("statusDot"), "color")), argb(dot.toLatin1().constData()));

    m_harness->click(m_harness->item(QStringLiteral("syncNow")));
    QCOMPARE(m_fake->callsOf(QStringLiteral("synchronize")).size(), 1);

    m_fake->m_busy = true;
    m_fake->touch();
    QVERIFY(!m_harness->read(QStringLiteral("syncNow"), "enabled").toBool());
}

void TestWindow::statusLine_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown");

    QTest::newRow("english with the account") << "en" << "Server snapshot loaded" << true << "Ada"
                                              << "Server snapshot loaded · Ada";
    QTest::newRow("signed in without a name") << "en" << "Server snapshot loaded" << true << ""
                                              << "Server snapshot loaded";
    QTest::newRow("signed out keeps the name away") << "en" << "Connecting…" << false << "Ada" << "Connecting…";
    QTest::newRow("english shows server words") << "en" << "Quota exceeded" << false << "" << "Quota exceeded";
    QTest::newRow("hebrew translates") << "he" << "Server snapshot loaded" << true << "Ada"
                                       << "נתוני השרת נטענו · Ada";
    QTest::newRow("hebrew hides server words") << "he" << "Quota exceeded" << false << "" << kFallback;
    QTest::newRow("no message") << "en" << "" << false << "" << "";
}

void TestWindow::statusLine()
{
    QFETCH(QString, language);
    QFETCH(QString, message);
    QFETCH(bool, signedIn);
    QFETCH(QString, name);
    QFETCH(QString, shown);

    m_fake->m_uiLanguage = language;
    m_fake->m_message = message;
    m_fake->m_accountSignedIn = signedIn;
    m_fake->m_accountName = name;
    QVERIFY(open());
    QCOMPARE(m_harness->read(QStringLiteral("statusMessage"), "text").toString(), shown);
}

void TestWindow::workspaceSelectorKeepsTheSelection()
{
    m_fake->m_workspace = QStringLiteral("ws-2");
    QVERIFY(open());
    QObject *select = m_harness->object(QStringLiteral("workspaceSelect"));
    QVERIFY(select);
    QCOMPARE(select->property("currentIndex").toInt(), 1);
    QCOMPARE(select->property("displayText").toString(), QStringLiteral("Beta"));

    // Every change hands the window a rebuilt list; the selection must survive it.
    m_fake->touch();
    QCOMPARE(select->property("currentIndex").toInt(), 1);

    m_fake->m_workspaces.prepend(named(QStringLiteral("ws-0"), QStringLiteral("Zero")));
    m_fake->touch();
    QCOMPARE(select->property("currentIndex").toInt(), 2);
    QCOMPARE(select->property("displayText").toString(), QStringLiteral("Beta"));

    m_fake->m_workspace = QStringLiteral("ws-1");
    m_fake->touch();
    QCOMPARE(select->property("currentIndex").toInt(), 1);

    m_fake->m_workspace = QStringLiteral("ws-unknown");
    m_fake->touch();
    QCOMPARE(select->property("currentIndex").toInt(), -1);
    QVERIFY(m_fake->callsOf(QStringLiteral("selectWorkspace")).isEmpty());
}

void TestWindow::workspaceSelectorChooses()
{
    QVERIFY(open());
    QObject *select = m_harness->object(QStringLiteral("workspaceSelect"));
    QVERIFY(select);
    QVERIFY(QMetaObject::invokeMethod(select, "activated", Q_ARG(int, 1)));
    const auto calls = m_fake->callsOf(QStringLiteral("selectWorkspace"));
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls.constFirst().arguments, QVariantList{QStringLiteral("ws-2")});

    // The controller refused or has not switched yet: the selector shows the selected workspace.
    m_fake->touch();
    QCOMPARE(select->property("currentIndex").toInt(), 0);

    m_fake->m_busy = true;
    m_fake->touch();
    QVERIFY(!qobject_cast<QQuickItem *>(select)->isEnabled());
}

void TestWindow::updateNotice_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("download");
    QTest::addColumn<QString>("dismiss");

    QTest::newRow("english") << "en" << "A new version, 1.2.0, is available to download." << "Open downloads"
                             << "Dismiss";
    QTest::newRow("hebrew") << "he" << "גרסה חדשה 1.2.0 זמינה להורדה." << "לדף ההורדות" << "סגור";
}

void TestWindow::updateNotice()
{
    QFETCH(QString, language);
    QFETCH(QString, text);
    QFETCH(QString, download);
    QFETCH(QString, dismiss);

    m_fake->m_uiLanguage = language;
    QVERIFY(open());
    QVERIFY(!m_harness->read(QStringLiteral("updateNotice"), "visible").toBool());

    m_fake->m_updateAvailable = true;
    m_fake->m_updateVersion = QStringLiteral("1.2.0");
    m_fake->touch();
    QVERIFY(m_harness->read(QStringLiteral("updateNotice"), "visible").toBool());
    QCOMPARE(m_harness->read(QStringLiteral("updateText"), "text").toString(), text);
    QCOMPARE(m_harness->read(QStringLiteral("updateDownloads"), "text").toString(), download);
    QCOMPARE(m_harness->read(QStringLiteral("updateDismiss"), "text").toString(), dismiss);

    m_harness->click(m_harness->item(QStringLiteral("updateDownloads")));
    QCOMPARE(m_fake->callsOf(QStringLiteral("openDownloads")).size(), 1);
    m_harness->click(m_harness->item(QStringLiteral("updateDismiss")));
    QCOMPARE(m_fake->callsOf(QStringLiteral("dismissUpdate")).size(), 1);
}

// ---- Timer state and shortcuts ----

void TestWindow::timerShortcut_data()
{
    QTest::addColumn<QVariantMap>("timer");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<bool>("secure");
    QTest::addColumn<QString>("workspace");
    QTest::addColumn<QString>("openDialog");
    QTest::addColumn<QString>("call");
    QTest::addColumn<QVariantList>("arguments");

    const QVariantList start{7, QStringLiteral("Writing tests"), QStringLiteral("p-2"), true,
                             QStringList{QStringLiteral("t-1")}};
    const QVariantMap running{{QStringLiteral("id"), QStringLiteral("timer-1")}, {QStringLiteral("version"), 3}};

    QTest::newRow("no timer starts one from the draft") << QVariantMap() << false << true << "ws-1" << ""
                                                        << "startTimerWithMetadata" << start;
    QTest::newRow("a running timer stops") << running << false << true << "ws-1" << "" << "stopTimer"
                                           << QVariantList{7, QStringLiteral("timer-1"), 3};
    QTest::newRow("busy") << QVariantMap() << true << true << "ws-1" << "" << "" << QVariantList();
    QTest::newRow("no secure storage") << QVariantMap() << false << false << "ws-1" << "" << "" << QVariantList();
    QTest::newRow("no workspace") << QVariantMap() << false << true << "" << "" << "" << QVariantList();
    for (const QString &dialog : kDialogs) {
        QTest::addRow("%s open", qPrintable(dialog))
            << running << false << true << "ws-1" << dialog << "" << QVariantList();
    }
}

void TestWindow::timerShortcut()
{
    QFETCH(QVariantMap, timer);
    QFETCH(bool, busy);
    QFETCH(bool, secure);
    QFETCH(QString, workspace);
    QFETCH(QString, openDialog);
    QFETCH(QString, call);
    QFETCH(QVariantList, arguments);

    m_fake->m_timer = timer;
    m_fake->m_busy = busy;
    m_fake->m_secureStorage = secure;
    m_fake->m_workspace = workspace;
    QVERIFY(open());
    m_harness->write(QStringLiteral("description"), "text", QStringLiteral("Writing tests"));
    m_harness->write(QStringLiteral("projectSelect"), "currentIndex", 1);
    m_harness->write(QStringLiteral("billable"), "checked", true);
    m_harness->window()->setProperty("selectedTagIds", QStringList{QStringLiteral("t-1")});
    if (!openDialog.isEmpty()) {
        m_harness->write(openDialog, "visible", true);
        QVERIFY(m_harness->evaluate(QStringLiteral("dialogOpen()")).toBool());
    }
    m_fake->clearCalls();

    pressTimerShortcut();

    QList<FakeController::Call> timerCalls;
    for (const auto &made : m_fake->calls()) {
        if (made.name.contains(QLatin1String("Timer")))
            timerCalls.append(made);
    }
    if (call.isEmpty()) {
        QVERIFY(timerCalls.isEmpty());
        return;
    }
    QCOMPARE(timerCalls.size(), 1);
    QCOMPARE(timerCalls.constFirst().name, call);
    QCOMPARE(timerCalls.constFirst().arguments, arguments);
}

void TestWindow::timerFence_data()
{
    QTest::addColumn<QVariantMap>("timer");
    QTest::addColumn<QString>("timerId");
    QTest::addColumn<int>("version");
    QTest::addColumn<bool>("active");
    QTest::addColumn<bool>("paused");

    const QString id = QStringLiteral("id");
    const QString version = QStringLiteral("version");
    const QString pausedAt = QStringLiteral("paused_at");
    QTest::newRow("no timer") << QVariantMap() << "" << 0 << false << false;
    QTest::newRow("running") << QVariantMap{{id, "t-1"}, {version, 3}} << "t-1" << 3 << true << false;
    QTest::newRow("paused") << QVariantMap{{id, "t-1"}, {version, 4}, {pausedAt, "2026-11-05T09:30:00Z"}} << "t-1"
                            << 4 << true << true;
    QTest::newRow("paused_at null") << QVariantMap{{id, "t-1"}, {version, 4}, {pausedAt, QVariant::fromValue(nullptr)}}
                                    << "t-1" << 4 << true << false;
    QTest::newRow("version missing") << QVariantMap{{id, "t-1"}} << "t-1" << 0 << true << false;
    QTest::newRow("version as text reads as the controller reads it")
        << QVariantMap{{id, "t-1"}, {version, "5"}} << "t-1" << 0 << true << false;
    QTest::newRow("empty id is no timer") << QVariantMap{{id, ""}, {version, 2}} << "" << 2 << false << false;
}

void TestWindow::timerFence()
{
    QFETCH(QVariantMap, timer);
    QFETCH(QString, timerId);
    QFETCH(int, version);
    QFETCH(bool, active);
    QFETCH(bool, paused);

    m_fake->m_timer = timer;
    QVERIFY(open());
    const QVariantMap fence = m_harness->evaluate(QStringLiteral("timerFence()")).toMap();
    QCOMPARE(fence.value(QStringLiteral("generation")).toInt(), 7);
    QCOMPARE(fence.value(QStringLiteral("timerId")).toString(), timerId);
    QCOMPARE(fence.value(QStringLiteral("version")).toInt(), version);
    QCOMPARE(fence.value(QStringLiteral("active")).toBool(), active);
    QCOMPARE(fence.value(QStringLiteral("paused")).toBool(), paused);
    QCOMPARE(windowProperty("timerActive").toBool(), active);
    QCOMPARE(windowProperty("timerPaused").toBool(), paused);
}

void TestWindow::togglePause_data()
{
    QTest::addColumn<QString>("fence");
    QTest::addColumn<QString>("call");

    QTest::newRow("running pauses") << "{generation: 7, timerId: 't-1', version: 2, active: true, paused: false}"
                                    << "pauseTimer";
    QTest::newRow("paused resumes") << "{generation: 7, timerId: 't-1', version: 2, active: true, paused: true}"
                                    << "resumeTimer";
    QTest::newRow("no timer does nothing") << "{generation: 7, timerId: '', version: 0, active: false, paused: false}"
                                           << "";
}

void TestWindow::togglePause()
{
    QFETCH(QString, fence);
    QFETCH(QString, call);

    QVERIFY(open());
    m_harness->evaluate(QStringLiteral("togglePause(%1)").arg(fence));
    QList<FakeController::Call> made;
    for (const auto &one : m_fake->calls()) {
        if (one.name.contains(QLatin1String("Timer")))
            made.append(one);
    }
    if (call.isEmpty()) {
        QVERIFY(made.isEmpty());
        return;
    }
    QCOMPARE(made.size(), 1);
    QCOMPARE(made.constFirst().name, call);
    QCOMPARE(made.constFirst().arguments, (QVariantList{7, QStringLiteral("t-1"), 2}));
}

void TestWindow::dictationShortcut_data()
{
    QTest::addColumn<QString>("openDialog");
    QTest::addColumn<bool>("opens");

    QTest::newRow("nothing open") << "" << true;
    QTest::newRow("manual entry open") << "manualDialog" << false;
    QTest::newRow("palette open") << "commandPalette" << false;
}

void TestWindow::dictationShortcut()
{
    QFETCH(QString, openDialog);
    QFETCH(bool, opens);

    QVERIFY(open());
    if (!openDialog.isEmpty())
        m_harness->write(openDialog, "visible", true);
    QTest::keyClick(m_harness->window(), Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(m_harness->read(QStringLiteral("dictationDialog"), "visible").toBool(), opens);
}

void TestWindow::paletteOpensOnlyWithoutDialogs_data()
{
    QTest::addColumn<bool>("byButton");
    QTest::addColumn<QString>("openDialog");
    QTest::addColumn<bool>("opens");

    QTest::newRow("shortcut") << false << "" << true;
    QTest::newRow("button") << true << "" << true;
    QTest::newRow("shortcut while a dialog is open") << false << "aboutDialog" << false;
}

void TestWindow::paletteOpensOnlyWithoutDialogs()
{
    QFETCH(bool, byButton);
    QFETCH(QString, openDialog);
    QFETCH(bool, opens);

    QVERIFY(open());
    QCOMPARE(m_harness->read(QStringLiteral("commandPaletteButton"), "text").toString(),
             QStringLiteral("Ctrl+K"));
    if (!openDialog.isEmpty())
        m_harness->write(openDialog, "visible", true);
    if (byButton)
        m_harness->click(m_harness->item(QStringLiteral("commandPaletteButton")));
    else
        QTest::keyClick(m_harness->window(), Qt::Key_K, Qt::ControlModifier);
    QCOMPARE(m_harness->read(QStringLiteral("commandPalette"), "visible").toBool(), opens);
}

// ---- Window helpers ----

void TestWindow::helpers_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QString>("result");

    QTest::newRow("duration of a negative") << "en" << "duration(-5)" << "00:00:00";
    QTest::newRow("duration of text") << "en" << "duration('abc')" << "00:00:00";
    QTest::newRow("duration of nothing") << "en" << "duration()" << "00:00:00";
    QTest::newRow("duration of zero") << "en" << "duration(0)" << "00:00:00";
    QTest::newRow("duration of an hour and more") << "en" << "duration(3725)" << "01:02:05";
    QTest::newRow("duration past 99 hours") << "en" << "duration(360000)" << "100:00:00";
    QTest::newRow("duration of a fraction") << "en" << "duration(59.9)" << "00:00:59";
    QTest::newRow("duration of numeric text") << "en" << "duration('61')" << "00:01:01";
    QTest::newRow("clock of nothing") << "en" << "clock('')" << "0:00:00";
    QTest::newRow("clock of undefined") << "en" << "clock(undefined)" << "0:00:00";
    QTest::newRow("clock of seconds") << "en" << "clock('00:00:05')" << "0:00:05";
    QTest::newRow("clock of nine hours") << "en" << "clock('09:05:00')" << "9:05:00";
    QTest::newRow("clock of ten hours") << "en" << "clock('10:00:00')" << "10:00:00";
    QTest::newRow("clock of a hundred hours") << "en" << "clock('100:00:00')" << "100:00:00";
    QTest::newRow("one entry") << "en" << "entryCount(1)" << "1 entry";
    QTest::newRow("one entry in hebrew") << "he" << "entryCount(1)" << "רשומה אחת";
    QTest::newRow("count as text") << "en" << "entryCount('2')" << "2 entries";
    QTest::newRow("count as text in hebrew") << "he" << "entryCount('2')" << "2 רשומות";
    QTest::newRow("no entries") << "en" << "entryCount(0)" << "0 entries";
    QTest::newRow("count that is no number") << "en" << "entryCount('x')" << "0 entries";
    QTest::newRow("detail without a status") << "en" << "withDetail('Saved', undefined)" << "Saved";
    QTest::newRow("status without detail") << "en" << "withDetail('Saved', {ok: false})" << "Saved";
    QTest::newRow("empty detail") << "en" << "withDetail('Saved', {detail: ''})" << "Saved";
    QTest::newRow("detail in english") << "en" << "withDetail('Failed', {detail: 'Quota exceeded'})"
                                       << "Failed Server: Quota exceeded";
    QTest::newRow("known detail in hebrew") << "he" << "withDetail('נכשל', {detail: 'Server snapshot loaded'})"
                                            << "נכשל הודעת השרת: נתוני השרת נטענו";
    QTest::newRow("server detail in hebrew") << "he" << "withDetail('נכשל', {detail: 'Quota exceeded'})"
                                             << "נכשל הודעת השרת: " + kFallback;
    QTest::newRow("message in english") << "en" << "messageText('Server snapshot loaded')"
                                        << "Server snapshot loaded";
    QTest::newRow("message in hebrew") << "he" << "messageText('Server snapshot loaded')" << "נתוני השרת נטענו";
    QTest::newRow("no message") << "he" << "messageText('')" << "";
    QTest::newRow("stamp of nothing") << "en" << "stamp('', '')" << "";
    QTest::newRow("stamp the controller cannot format") << "en" << "stamp('2026-11-05T09:30:00Z', '')"
                                                        << "2026-11-05 09:30";
    QTest::newRow("input stamp the controller cannot read") << "en" << "inputStamp('yesterday')" << "yesterday";
    QTest::newRow("input stamp of nothing") << "en" << "inputStamp('')" << "";
    QTest::newRow("unknown day") << "en" << "entryDay('')" << "Unknown date";
    QTest::newRow("unknown day in hebrew") << "he" << "entryDay('not a date')" << "תאריך לא ידוע";
    QTest::newRow("label in english") << "en" << "label('כן', 'Yes')" << "Yes";
    QTest::newRow("label in hebrew") << "he" << "label('כן', 'Yes')" << "כן";
    QTest::newRow("px of the base size") << "en" << "String(px(13))" << "9.75";
}

void TestWindow::helpers()
{
    QFETCH(QString, language);
    QFETCH(QString, expression);
    QFETCH(QString, result);

    m_fake->m_uiLanguage = language;
    QVERIFY(open());
    QCOMPARE(m_harness->evaluate(expression).toString(), result);
}

void TestWindow::timeHelpersAskTheController()
{
    m_fake->m_timezone = QStringLiteral("Europe/Paris");
    m_fake->m_entryStamp = [](const QString &stamp, const QString &zone) { return stamp.left(10) + u'@' + zone; };
    m_fake->m_entryInputStamp = [](const QString &stamp, const QString &zone) { return stamp + u'|' + zone; };
    m_fake->m_entryDay = [](const QString &stamp, const QString &zone) { return stamp.left(4) + u'/' + zone; };
    QVERIFY(open());
    m_fake->clearCalls();

    QCOMPARE(m_harness->evaluate(QStringLiteral("stamp('2026-11-05T09:30:00Z', '')")).toString(),
             QStringLiteral("2026-11-05@Europe/Paris"));
    QCOMPARE(m_harness->evaluate(QStringLiteral("stamp('2026-11-05T09:30:00Z', 'UTC')")).toString(),
             QStringLiteral("2026-11-05@UTC"));
    QCOMPARE(m_harness->evaluate(QStringLiteral("inputStamp('2026-11-05T09:30:00Z')")).toString(),
             QStringLiteral("2026-11-05T09:30:00Z|Europe/Paris"));
    QCOMPARE(m_harness->evaluate(QStringLiteral("entryDay('2026-11-05T09:30:00Z')")).toString(),
             QStringLiteral("2026/Europe/Paris"));
    const int asked = m_fake->calls().size();
    // An empty instant is answered without asking the controller.
    QCOMPARE(m_harness->evaluate(QStringLiteral("stamp('', 'UTC')")).toString(), QString());
    QCOMPARE(m_fake->calls().size(), asked);
}

void TestWindow::exampleStampIsTheHourOnTheDeviceClock()
{
    m_fake->m_entryInputStamp = [](const QString &stamp, const QString &) { return stamp; };
    QVERIFY(open());
    QDateTime hour = QDateTime::currentDateTime();
    hour.setTime(QTime(hour.time().hour(), 0));
    const QString shown = m_harness->evaluate(QStringLiteral("exampleStamp(60)")).toString();
    const QString expected = hour.addSecs(3600).toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
    if (shown != expected && QDateTime::currentDateTime().time().minute() == 0)
        QSKIP("the hour turned while the test ran");
    QCOMPARE(shown, expected);
    QCOMPARE(m_harness->evaluate(QStringLiteral("exampleStamp('x') === exampleStamp(0)")).toBool(), true);
}

// ---- Language, mirroring and theme ----

void TestWindow::storedLanguage_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("hebrew");

    QTest::newRow("english") << "en" << false;
    QTest::newRow("hebrew") << "he" << true;
}

void TestWindow::storedLanguage()
{
    QFETCH(QString, stored);
    QFETCH(bool, hebrew);

    m_fake->m_uiLanguage = stored;
    QVERIFY(open());
    QCOMPARE(windowProperty("hebrew").toBool(), hebrew);
    // Opening in the stored language writes nothing new.
    for (const auto &call : m_fake->callsOf(QStringLiteral("setUiLanguage")))
        QCOMPARE(call.arguments, QVariantList{stored});
    QCOMPARE(m_fake->m_uiLanguage, stored);
}

void TestWindow::languageToggle()
{
    QVERIFY(open());
    QQuickItem *toggle = m_harness->item(QStringLiteral("languageToggle"));
    QCOMPARE(toggle->property("text").toString(), QStringLiteral("EN"));
    m_fake->clearCalls();

    m_harness->click(toggle);
    QCOMPARE(windowProperty("hebrew").toBool(), false);
    QCOMPARE(toggle->property("text").toString(), QStringLiteral("עב"));
    QCOMPARE(m_harness->read(QStringLiteral("navigation0"), "text").toString(), QStringLiteral("Timer"));
    QCOMPARE(m_fake->callsOf(QStringLiteral("setUiLanguage")).size(), 1);
    QCOMPARE(m_fake->m_uiLanguage, QStringLiteral("en"));

    m_harness->click(toggle);
    QCOMPARE(windowProperty("hebrew").toBool(), true);
    QCOMPARE(m_harness->read(QStringLiteral("navigation0"), "text").toString(), QStringLiteral("טיימר"));
    QCOMPARE(m_fake->m_uiLanguage, QStringLiteral("he"));
}

void TestWindow::mirroring_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("mirrored");

    QTest::newRow("hebrew") << "he" << true;
    QTest::newRow("english") << "en" << false;
}

void TestWindow::mirroring()
{
    QFETCH(QString, language);
    QFETCH(bool, mirrored);

    m_fake->m_uiLanguage = language;
    QVERIFY(open());
    const qreal width = m_harness->window()->width();
    QQuickItem *rail = m_harness->item(QStringLiteral("navigationRail"));
    QVERIFY(rail);
    const qreal railX = rail->mapToScene(QPointF(0, 0)).x();
    if (mirrored)
        QCOMPARE(railX + rail->width(), width);
    else
        QCOMPARE(railX, 0.0);

    // The status dot stands at the leading side of the status text.
    QQuickItem *dot = m_harness->item(QStringLiteral("statusDot"));
    QQuickItem *message = m_harness->item(QStringLiteral("statusMessage"));
    QVERIFY(dot && message);
    QCOMPARE(dot->mapToScene(QPointF(0, 0)).x() > message->mapToScene(QPointF(0, 0)).x(), mirrored);

    // The combo's chevron stands 16 from the trailing edge.
    QQuickItem *select = m_harness->item(QStringLiteral("workspaceSelect"));
    QVERIFY(select);
    auto *chevron = select->property("indicator").value<QQuickItem *>();
    QVERIFY(chevron);
    QCOMPARE(chevron->x(), mirrored ? 16.0 : select->width() - 28);

    // A field's caption is aligned to the leading side.
    QQuickItem *field = m_harness->item(QStringLiteral("description"));
    QVERIFY(field);
    auto *frame = field->property("background").value<QQuickItem *>();
    QVERIFY(frame && !frame->childItems().isEmpty());
    const int alignment = frame->childItems().constFirst()->property("effectiveHorizontalAlignment").toInt();
    QCOMPARE(alignment, int(mirrored ? Qt::AlignRight : Qt::AlignLeft));
}

void TestWindow::dialogButtonsFollowTheLanguage()
{
    QVERIFY(open());
    const QString cancel = QStringLiteral("quickProjectDialog.standardButton(Dialog.Cancel).text");
    const QString close = QStringLiteral("dictationDialog.standardButton(Dialog.Close).text");
    QCOMPARE(m_harness->evaluate(cancel).toString(), QStringLiteral("ביטול"));
    QCOMPARE(m_harness->evaluate(close).toString(), QStringLiteral("סגירה"));

    m_harness->write(QStringLiteral("dictationDialog"), "visible", true);
    m_harness->window()->setProperty("hebrew", false);
    QCOMPARE(m_harness->evaluate(cancel).toString(), QStringLiteral("Cancel"));
    QCOMPARE(m_harness->evaluate(close).toString(), QStringLiteral("Close"));
    QCOMPARE(m_harness->read(QStringLiteral("dictationDialog"), "title").toString(),
             QStringLiteral("Voice dictation"));
}

void TestWindow::darkTheme()
{
    QVERIFY(open());
    QObject *theme = m_harness->object(QStringLiteral("clientTheme"));
    QVERIFY(theme);
    QQuickItem *toggle = m_harness->item(QStringLiteral("themeToggle"));
    QCOMPARE(argb(windowProperty("canvas")), argb("#E6E8EC"));
    QCOMPARE(argb(theme->property("canvas")), argb("#E6E8EC"));
    QCOMPARE(argb(windowProperty("color")), argb("#E6E8EC"));
    QCOMPARE(QQmlProperty(toggle, QStringLiteral("Accessible.name"), qmlContext(toggle)).read().toString(),
             QStringLiteral("מצב כהה"));
    QCOMPARE(m_harness->evaluate(QStringLiteral("window.Material.theme === Material.Light")).toBool(), true);

    m_harness->click(toggle);
    QVERIFY(m_harness->read(QStringLiteral("darkAppearance"), "checked").toBool());
    QCOMPARE(argb(windowProperty("canvas")), argb("#101216"));
    QCOMPARE(argb(theme->property("canvas")), argb("#101216"));
    QCOMPARE(argb(windowProperty("color")), argb("#101216"));
    QCOMPARE(argb(windowProperty("ink")), argb("#F2F3F6"));
    QCOMPARE(m_harness->evaluate(QStringLiteral("window.Material.theme === Material.Dark")).toBool(), true);
    QCOMPARE(QQmlProperty(toggle, QStringLiteral("Accessible.name"), qmlContext(toggle)).read().toString(),
             QStringLiteral("מצב בהיר"));

    m_harness->click(toggle);
    QCOMPARE(argb(windowProperty("canvas")), argb("#E6E8EC"));
}

void TestWindow::compactWidth_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("compact");
    QTest::addColumn<qreal>("selectWidth");
    QTest::addColumn<int>("columns");

    QTest::newRow("1099 is compact") << 1099 << true << 170.0 << 1;
    QTest::newRow("1100 is not") << 1100 << false << 230.0 << 3;
    QTest::newRow("the smallest window") << 820 << true << 170.0 << 1;
}

void TestWindow::compactWidth()
{
    QFETCH(int, width);
    QFETCH(bool, compact);
    QFETCH(qreal, selectWidth);
    QFETCH(int, columns);

    m_fake->m_updateAvailable = true;
    m_fake->m_updateVersion = QStringLiteral("1.2.0");
    QVERIFY(open());
    m_harness->window()->setWidth(width);
    QTRY_COMPARE(windowProperty("compact").toBool(), compact);
    QTRY_COMPARE(m_harness->read(QStringLiteral("workspaceSelect"), "width").toReal(), selectWidth);
    QCOMPARE(m_harness->evaluate(QStringLiteral("fontScale")).toReal(), 1.0);
    QCOMPARE(m_harness->read(QStringLiteral("navigationRail"), "width").toReal(), 128.0);
    QCOMPARE(m_harness->read(QStringLiteral("updateGrid"), "columns").toInt(), columns);
}

void TestWindow::largeFontWidensTheRail()
{
    const QFont original = QGuiApplication::font();
    struct Restore {
        QFont font;
        ~Restore() { QGuiApplication::setFont(font); }
    } restore{original};
    QFont large = original;
    large.setPointSize(16);
    QGuiApplication::setFont(large);

    QVERIFY(open());
    QVERIFY(windowProperty("fontScale").toReal() > 1.4);
    // Wide, yet compact because of the scale.
    QCOMPARE(m_harness->window()->width(), 1180);
    QVERIFY(windowProperty("compact").toBool());
    QCOMPARE(m_harness->read(QStringLiteral("navigationRail"), "width").toReal(), 180.0);
    QCOMPARE(m_harness->read(QStringLiteral("statusMessage"), "maximumLineCount").toInt(), 3);
    QCOMPARE(m_harness->read(QStringLiteral("statusMessage"), "wrapMode").toInt(), int(QTextOption::WrapAtWordBoundaryOrAnywhere));
}

void TestWindow::pressableControlsAreLargeEnough_data()
{
    QTest::addColumn<QString>("name");

    for (const char *name : {"syncNow", "commandPaletteButton", "workspaceSelect", "languageToggle", "themeToggle",
                             "navigation0", "description", "projectSelect", "billable"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestWindow::pressableControlsAreLargeEnough()
{
    QFETCH(QString, name);

    QVERIFY(open());
    QQuickItem *control = m_harness->item(name);
    QVERIFY(control);
    QVERIFY2(control->height() >= 44, qPrintable(QString::number(control->height())));
    QVERIFY2(control->width() >= 44, qPrintable(QString::number(control->width())));
}

void TestWindow::closing_data()
{
    QTest::addColumn<bool>("trayAvailable");

    QTest::newRow("with a tray the window hides") << true;
    QTest::newRow("without a tray the window closes") << false;
}

void TestWindow::closing()
{
    QFETCH(bool, trayAvailable);

    QVERIFY(open(trayAvailable));
    QQuickWindow *window = m_harness->window();
    const bool closed = window->close();
    QCOMPARE(closed, !trayAvailable);
    QVERIFY(!window->isVisible());
    QCOMPARE(m_harness->engine().rootObjects().size(), 1);
}

void TestWindow::signOutEmptiesTheDraftTexts()
{
    QVERIFY(open());
    const QStringList fields{QStringLiteral("description"), QStringLiteral("manualDescription"),
                             QStringLiteral("manualFrom"), QStringLiteral("manualTo")};
    for (const QString &field : fields)
        m_harness->write(field, "text", QStringLiteral("draft"));
    m_harness->write(QStringLiteral("billable"), "checked", true);
    m_harness->write(QStringLiteral("projectSelect"), "currentIndex", 1);
    m_harness->window()->setProperty("selectedTagIds", QStringList{QStringLiteral("t-1")});

    m_fake->m_accountSignedIn = false;
    m_fake->touch();
    for (const QString &field : fields)
        QCOMPARE(m_harness->read(field, "text").toString(), QString());
    QVERIFY(m_harness->read(QStringLiteral("billable"), "checked").toBool());
    QCOMPARE(m_harness->read(QStringLiteral("projectSelect"), "currentIndex").toInt(), 1);
    QCOMPARE(m_harness->evaluate(QStringLiteral("selectedTagIds.length")).toInt(), 1);

    // Signing in again empties nothing.
    m_harness->write(QStringLiteral("description"), "text", QStringLiteral("again"));
    m_fake->m_accountSignedIn = true;
    m_fake->touch();
    QCOMPARE(m_harness->read(QStringLiteral("description"), "text").toString(), QStringLiteral("again"));
}

void TestWindow::firstWorkspaceBringsTheTimerScreen()
{
    QVERIFY(open());
    m_harness->click(m_harness->item(QStringLiteral("navigation2")));
    m_fake->m_needsFirstWorkspace = true;
    m_fake->touch();
    QCOMPARE(m_harness->evaluate(QStringLiteral("tabs.currentIndex")).toInt(), 0);

    // Once there, the user may go elsewhere again.
    m_harness->click(m_harness->item(QStringLiteral("navigation2")));
    m_fake->touch();
    QCOMPARE(m_harness->evaluate(QStringLiteral("tabs.currentIndex")).toInt(), 2);
}

void TestWindow::applySuggestion_data()
{
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("description");
    QTest::addColumn<int>("project");
    QTest::addColumn<bool>("billable");
    QTest::addColumn<int>("tags");

    QTest::newRow("known project") << "{description: 'Docs', project_id: 'p-2', tag_ids: ['a', 'b'], billable: true}"
                                   << "Docs" << 1 << true << 2;
    QTest::newRow("unknown project selects the first")
        << "{description: 'Docs', project_id: 'gone', tag_ids: [], billable: false}" << "Docs" << 0 << false << 0;
    QTest::newRow("bare row") << "{}" << "" << 0 << false << 0;
}

void TestWindow::applySuggestion()
{
    QFETCH(QString, row);
    QFETCH(QString, description);
    QFETCH(int, project);
    QFETCH(bool, billable);
    QFETCH(int, tags);

    QVERIFY(open());
    m_harness->write(QStringLiteral("projectSelect"), "currentIndex", 1);
    m_harness->write(QStringLiteral("billable"), "checked", true);
    m_harness->evaluate(QStringLiteral("applySuggestion(%1)").arg(row));
    QQuickItem *field = m_harness->item(QStringLiteral("description"));
    QCOMPARE(field->property("text").toString(), description);
    QVERIFY(field->hasActiveFocus());
    QCOMPARE(m_harness->read(QStringLiteral("projectSelect"), "currentIndex").toInt(), project);
    QCOMPARE(m_harness->read(QStringLiteral("billable"), "checked").toBool(), billable);
    QCOMPARE(m_harness->evaluate(QStringLiteral("selectedTagIds.length")).toInt(), tags);
}

// ---- Server text ----

void TestWindow::markupFromTheServerStaysText()
{
    QTcpServer listener;
    QVERIFY(listener.listen(QHostAddress::LocalHost));
    int connections = 0;
    connect(&listener, &QTcpServer::newConnection, this, [&] {
        while (QTcpSocket *socket = listener.nextPendingConnection()) {
            ++connections;
            socket->abort();
            socket->deleteLater();
        }
    });
    const QString image = QStringLiteral("<img src=\"http://127.0.0.1:%1/x.png\">").arg(listener.serverPort());

    m_fake->m_uiLanguage = QStringLiteral("en");
    m_fake->m_message = image;
    m_fake->m_accountName = image;
    m_fake->m_workspaces = {named(QStringLiteral("ws-1"), image), named(QStringLiteral("ws-2"), image)};
    m_fake->m_projects = {named(QStringLiteral("p-1"), image)};
    m_fake->m_updateAvailable = true;
    m_fake->m_updateVersion = image;
    QVERIFY(open());
    m_harness->write(QStringLiteral("billable"), "text", image);
    // The pop-up lists build their rows only when they open.
    m_harness->write(QStringLiteral("workspaceSelect"), "visible", true);
    QVERIFY(QMetaObject::invokeMethod(m_harness->read(QStringLiteral("workspaceSelect"), "popup")
                                          .value<QObject *>(), "open"));
    QVERIFY(!m_harness->window()->grabWindow().isNull());
    QTest::qWait(300);
    QVERIFY(!m_harness->window()->grabWindow().isNull());
    QTest::qWait(300);
    QCOMPARE(connections, 0);
    QVERIFY(m_harness->read(QStringLiteral("statusMessage"), "text").toString().startsWith(image));

    // The same text in a plain Text item does fetch: the listener would have seen any fetch.
    QQmlComponent rich(&m_harness->engine());
    rich.setData(QStringLiteral("import QtQuick\nText { text: '%1' }").arg(image).toUtf8(),
                 QUrl(QStringLiteral("qrc:/tst_window/Rich.qml")));
    std::unique_ptr<QObject> probe(rich.create());
    QVERIFY2(probe, qPrintable(rich.errorString()));
    qobject_cast<QQuickItem *>(probe.get())->setParentItem(m_harness->window()->contentItem());
    QTRY_VERIFY_WITH_TIMEOUT(connections > 0, 5000);
    probe.reset();
    // The fetch that was cut off may be reported; it is the point of this check, not a fault.
    m_harness->clearWarnings();
}

// ---- Shared controls ----

void TestWindow::sharedControls_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QString>("result");

    QTest::newRow("button without text is a target") << "Main.UiButton {}" << "implicitWidth >= 44 && implicitHeight >= 44"
                                                     << "true";
    QTest::newRow("disabled button") << "Main.UiButton { enabled: false }" << "opacity" << "0.5";
    QTest::newRow("highlighted button") << "Main.UiButton { highlighted: true; text: 'Go' }"
                                        << "textColor === theme.onPrimary" << "true";
    QTest::newRow("hero button") << "Main.UiButton { onHero: true; highlighted: true }" << "textColor === theme.heroText"
                                 << "true";
    QTest::newRow("round action below the target size") << "Main.RoundAction { diameter: 20 }"
                                                        << "implicitWidth + 'x' + implicitHeight" << "44x44";
    QTest::newRow("round action default size") << "Main.RoundAction {}" << "implicitWidth" << "64";
    QTest::newRow("disabled round action") << "Main.RoundAction { enabled: false }" << "opacity" << "0.55";
    QTest::newRow("round action name") << "Main.RoundAction { text: 'Start' }" << "Accessible.name" << "Start";
    QTest::newRow("icon default size") << "Main.Icon {}" << "implicitWidth + 'x' + implicitHeight" << "18x18";
    QTest::newRow("icon default tint") << "Main.Icon {}" << "tint === window.ink" << "true";
    QTest::newRow("field is a target") << "Main.UiField {}" << "implicitHeight >= 44" << "true";
    QTest::newRow("field caption defaults to the placeholder") << "Main.UiField { placeholderText: 'Name' }"
                                                               << "labelText" << "Name";
    QTest::newRow("field placeholder hides with text") << "Main.UiField { placeholderText: 'Name'; text: 'A' }"
                                                       << "placeholderTextColor.a" << "0";
    QTest::newRow("empty field shows its placeholder") << "Main.UiField { placeholderText: 'Name' }"
                                                       << "placeholderTextColor === theme.inkMuted" << "true";
    QTest::newRow("combo is a target") << "Main.UiCombo {}" << "implicitHeight >= 44" << "true";
    QTest::newRow("check is a target") << "Main.UiCheck {}" << "implicitHeight >= 44" << "true";
    QTest::newRow("hero chip is a target") << "Main.HeroChip {}" << "implicitHeight >= 44" << "true";
    QTest::newRow("hero chip is static text") << "Main.HeroChip { text: 'Billable' }" << "Accessible.name"
                                              << "Billable";
    QTest::newRow("number label in hebrew") << "Main.NumLabel { text: '12:30' }"
                                            << "effectiveHorizontalAlignment === Text.AlignRight" << "true";
    QTest::newRow("label is plain text") << "Main.UiLabel {}" << "textFormat === Text.PlainText" << "true";
    QTest::newRow("page title size") << "Main.PageTitle {}" << "font.pointSize" << "18";
    QTest::newRow("hint colour") << "Main.Hint {}" << "color === theme.inkMuted" << "true";
    QTest::newRow("labeled caption") << "Main.Labeled { caption: 'From' }" << "children[0].text" << "From";
    QTest::newRow("card padding") << "Main.Card {}" << "padding" << "18";
}

void TestWindow::sharedControls()
{
    QFETCH(QString, control);
    QFETCH(QString, expression);
    QFETCH(QString, result);

    QVERIFY(open());
    QQmlComponent component(&m_harness->engine());
    component.setData(("import QtQuick\nimport Tallyway\n" + control).toUtf8(),
                      QUrl(QStringLiteral("qrc:/qt/qml/Tallyway/ControlProbe.qml")));
    // Created in the window's context, as a screen of the window would be.
    std::unique_ptr<QObject> created(component.create(qmlContext(m_harness->window())));
    QVERIFY2(created, qPrintable(component.errorString()));
    qobject_cast<QQuickItem *>(created.get())->setParentItem(m_harness->window()->contentItem());
    QQmlExpression check(qmlContext(created.get()), created.get(), expression);
    const QVariant value = check.evaluate();
    QVERIFY2(!check.hasError(), qPrintable(check.error().toString()));
    QCOMPARE(value.toString(), result);
}

// ---- Screenshots (looked at, not compared) ----

void TestWindow::screenshots_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("dark");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("dialog");

    for (const char *language : {"he", "en"}) {
        for (const bool dark : {false, true}) {
            for (const int width : {1180, 900}) {
                QTest::addRow("window-%s-%s-%s", language, dark ? "dark" : "light",
                              width > 1100 ? "wide" : "compact")
                    << QString::fromLatin1(language) << dark << width << QString();
            }
        }
    }
    QTest::newRow("dialog-he-light") << "he" << false << 1180 << "quickProjectDialog";
    QTest::newRow("dialog-en-dark") << "en" << true << 1180 << "dictationDialog";
}

void TestWindow::screenshots()
{
    QFETCH(QString, language);
    QFETCH(bool, dark);
    QFETCH(int, width);
    QFETCH(QString, dialog);

    m_fake->m_uiLanguage = language;
    m_fake->m_message = QStringLiteral("Server snapshot loaded");
    m_fake->m_pending = 2;
    m_fake->m_updateAvailable = true;
    m_fake->m_updateVersion = QStringLiteral("1.2.0");
    QVERIFY(open());
    m_harness->window()->setWidth(width);
    m_harness->write(QStringLiteral("darkAppearance"), "checked", dark);
    QTRY_COMPARE(windowProperty("compact").toBool(), width < 1100);
    if (!dialog.isEmpty())
        m_harness->write(dialog, "visible", true);
    // Let the style's colour transitions and the dialog's opening finish.
    QTest::qWait(300);
    const QString path = m_harness->screenshot(QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY2(!path.isEmpty(), "no screenshot was written");
}

QTEST_MAIN(TestWindow)
#include "tst_window.moc"
