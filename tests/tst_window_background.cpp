// The real window during one background sync whose snapshot the stand-in server holds back or
// sends a byte at a time: what the user does meanwhile in the window and from the tray's menu is
// taken at once, shows at once in the window's own controls and rows, is pushed before the slow
// snapshot has come, and reaches the server exactly once; in both languages.
#include "controllerprobe.h"
#include "e2e.h"
#include "entrieswindow.h"
#include "livecontroller.h"
#include "shell/tray.h"
#include "windowharness.h"

#include <QtQml/qqmlextensionplugin.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(TallywayPlugin)

using namespace E2E;

namespace {

const QString startThenSync = QStringLiteral("start, then sync");
const QString deleteThenStart = QStringLiteral("delete, then start");
const QString editThenCatalogChange = QStringLiteral("edit, then a catalog change");
const QString trayPauseAndStop = QStringLiteral("the tray's pause and stop");

// Opens the tray's menu and clicks the entry, as a user does; false when the menu did not show or
// the click triggered nothing.
bool chooseFromTray(Tray &tray, QAction *action)
{
    QMenu *menu = tray.menu();
    menu->popup(QPoint(40, 40));
    if (!QTest::qWaitForWindowExposed(menu))
        return false;
    QSignalSpy triggered(action, &QAction::triggered);
    QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(action).center());
    return triggered.size() == 1 && QTest::qWaitFor([menu] { return !menu->isVisible(); });
}

// The first snapshot reply the Controller receives from now on: whether it has ended, and whether it
// arrived whole (an abandoned one is aborted, and has not).
class SnapshotWatch
{
public:
    explicit SnapshotWatch(Controller &controller)
    {
        QObject::connect(
            controller.networkManager(), &QNetworkAccessManager::finished, &m_context, [this](QNetworkReply *reply) {
                if (m_ended || !reply->url().path().endsWith(QStringLiteral("/sync/snapshot")))
                    return;
                m_ended = true;
                m_arrived = reply->error() == QNetworkReply::NoError;
            });
    }
    bool ended() const { return m_ended; }
    bool arrived() const { return m_arrived; }

private:
    QObject m_context;
    bool m_ended = false;
    bool m_arrived = false;
};

} // namespace

class TestWindowBackground : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void actionsDuringABackgroundSync_data();
    void actionsDuringABackgroundSync();
};

void TestWindowBackground::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Tallyway"));
    QCoreApplication::setApplicationName(QStringLiteral("Tallyway"));
    WindowHarness::prepareApplication();
}

void TestWindowBackground::actionsDuringABackgroundSync_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("scenario");
    for (const QString &language : { QStringLiteral("he"), QStringLiteral("en") }) {
        for (const QString &reply : { QStringLiteral("held"), QStringLiteral("trickling") }) {
            for (const QString &scenario : { startThenSync, deleteThenStart, editThenCatalogChange, trayPauseAndStop })
                QTest::addRow("%s, %s snapshot: %s", qPrintable(language), qPrintable(reply), qPrintable(scenario))
                    << language << reply << scenario;
        }
    }
}

void TestWindowBackground::actionsDuringABackgroundSync()
{
    QFETCH(QString, language);
    QFETCH(QString, reply);
    QFETCH(QString, scenario);
    const bool hebrew = language == u"he";
    const auto text = [hebrew](const char *he, const char *en) { return QString::fromUtf8(hebrew ? he : en); };
    const QString startText = text("התחל טיימר", "Start timer");
    const QString stopText = text("עצור טיימר", "Stop timer");
    const QString resumeText = text("המשך טיימר", "Resume timer");
    const QString described = QStringLiteral("Started during a sync");
    const QString edited = QStringLiteral("Edited during a sync");

    LiveController live;
    const QString entryId = live.seedEntry(live.stamp(-7200), live.stamp(-3600),
                                    { { QStringLiteral("description"), QStringLiteral("Seeded") } })
                                .value(QStringLiteral("id"))
                                .toString();
    QString runningId;
    if (scenario == trayPauseAndStop)
        runningId = live.seedEntry(live.stamp(-600), QString(),
                            { { QStringLiteral("description"), QStringLiteral("Running") } })
                        .value(QStringLiteral("id"))
                        .toString();
    QVERIFY(live.connect());
    Controller &controller = live.controller();
    ControllerProbe::stopSyncTimer(controller);
    controller.setUiLanguage(language);
    WindowHarness harness(&controller, false);
    QVERIFY(harness.load());
    QTRY_VERIFY(harness.window()->property("canWriteTime").toBool());
    QCOMPARE(harness.window()->property("hebrew").toBool(), hebrew);
    Tray tray(&controller, harness.window(), false);
    DevServer &server = live.server();
    const auto shown = [&](const char *name) { return harness.read(QLatin1String(name), "text").toString(); };
    const auto row = [&] { return EntriesWindow::rowOf(harness, entryId); };

    // What a dialog needs is made ready before the sync starts; it is confirmed during the sync.
    if (scenario == deleteThenStart) {
        QVERIFY(EntriesWindow::pressMenu(harness, row(), QStringLiteral("deleteEntry")));
        QVERIFY(EntriesWindow::waitOpened(harness, QStringLiteral("deleteEntryDialog")));
    } else if (scenario == editThenCatalogChange) {
        harness.click(EntriesWindow::inRow(harness, row(), QStringLiteral("editEntry")));
        QVERIFY(EntriesWindow::waitOpened(harness, QStringLiteral("editDialog")));
        harness.write(QStringLiteral("editText"), "text", edited);
    } else if (scenario == trayPauseAndStop) {
        QCOMPARE(shown("timerAction"), stopText);
    }
    harness.write(QStringLiteral("description"), "text", described);

    server.clearRequestLog();
    // Eight seconds of snapshot (about a thousand bytes), which nothing here waits for.
    slowSnapshot(server, reply == u"held" ? SlowSnapshot::Held : SlowSnapshot::Trickling, 8000, 8);
    // The first push is answered late: its acknowledgement, whose reload takes the slow sync's place,
    // comes after the last action.
    DevFault slowPush;
    slowPush.path = QStringLiteral("/v1/sync/push");
    slowPush.kind = DevFault::Kind::PassThrough;
    slowPush.delayMs = 1500;
    server.addFault(slowPush);
    SnapshotWatch snapshot(controller);
    ControllerProbe::syncTimerFires(controller);
    QVERIFY(ControllerProbe::backgroundLoading(controller));
    QVERIFY(waitUntil([&] { return !requests(server, "GET", QStringLiteral("/v1/sync/snapshot")).isEmpty(); }));
    // Nothing the user may press is held back for it.
    QVERIFY(harness.item(QStringLiteral("syncNow"))->isEnabled());
    QVERIFY(harness.item(QStringLiteral("timerAction"))->isEnabled());
    QVERIFY(!controller.busy());
    const auto stillSyncing = [&] { return !snapshot.ended() && ControllerProbe::backgroundLoading(controller); };

    // Each action shows in the window as soon as it is taken.
    QStringList expected;
    QString pausedAt;
    if (scenario == startThenSync) {
        expected = QStringList { QStringLiteral("timer.start") };
        harness.click(harness.item(QStringLiteral("timerAction")));
        QCOMPARE(shown("timerAction"), stopText);
        QCOMPARE(shown("runningDescription"), described);
        QVERIFY(harness.item(QStringLiteral("syncNow"))->isEnabled());
        QVERIFY(stillSyncing());
        harness.click(harness.item(QStringLiteral("syncNow")));
        QCOMPARE(shown("timerAction"), stopText);
    } else if (scenario == deleteThenStart) {
        expected = QStringList { QStringLiteral("entry.delete"), QStringLiteral("timer.start") };
        const int listed = shown("entriesCount").toInt();
        QVERIFY(EntriesWindow::pressOk(harness, QStringLiteral("deleteEntryDialog")));
        QCOMPARE(row(), -1);
        QCOMPARE(shown("entriesCount").toInt(), listed - 1);
        QVERIFY(stillSyncing());
        harness.click(harness.item(QStringLiteral("timerAction")));
        QCOMPARE(shown("timerAction"), stopText);
        QCOMPARE(shown("runningDescription"), described);
    } else if (scenario == editThenCatalogChange) {
        expected = QStringList { QStringLiteral("entry.update") };
        QVERIFY(EntriesWindow::pressOk(harness, QStringLiteral("editDialog")));
        QCOMPARE(EntriesWindow::inRow(harness, row(), QStringLiteral("entryDescription"))->property("text").toString(),
            edited);
        harness.evaluate(QStringLiteral("openCatalog()"));
        QVERIFY(EntriesWindow::waitOpened(harness, QStringLiteral("catalogDialog")));
        harness.write(QStringLiteral("catalogName"), "text", QStringLiteral("Roof"));
        QVERIFY(harness.item(QStringLiteral("catalogSave"))->isEnabled());
        QVERIFY(stillSyncing());
        harness.click(harness.item(QStringLiteral("catalogSave")));
        // A request the user waits for: sent at once, the background sync given up for it.
        QVERIFY(controller.busy());
        QVERIFY(!ControllerProbe::backgroundLoading(controller));
    } else {
        expected = QStringList { QStringLiteral("timer.pause"), QStringLiteral("timer.stop") };
        QVERIFY(chooseFromTray(tray, tray.pauseAction()));
        pausedAt = live.stamp();
        QCOMPARE(harness.read(QStringLiteral("timerPause"), "text").toString(), resumeText);
        QVERIFY(harness.read(QStringLiteral("timerPause"), "checked").toBool());
        QCOMPARE(tray.pauseAction()->text(), resumeText);
        live.advance(60);
        QVERIFY(stillSyncing());
        QVERIFY(chooseFromTray(tray, tray.stopAction()));
        QCOMPARE(shown("timerAction"), startText);
        QVERIFY(!harness.window()->property("timerActive").toBool());
        QVERIFY(!tray.stopAction()->isEnabled());
    }

    // Pushed before the slow snapshot has come: a push never waits for it.
    QVERIFY(waitUntil([&] { return pushedMutations(server).size() >= expected.size(); }, 10000));
    QVERIFY2(!snapshot.arrived(), "the pushes waited for the background snapshot");

    QVERIFY(waitForSettled(controller));
    QVERIFY(waitForQuiet(controller));
    QVERIFY(waitForSettled(controller));
    // Each exactly once, in the order taken.
    QStringList pushed;
    for (const QJsonObject &mutation : pushedMutations(server))
        pushed.append(mutation.value(QStringLiteral("operation")).toString());
    QCOMPARE(pushed, expected);
    // What the window shows once everything is synced, and what the server holds.
    if (scenario == startThenSync || scenario == deleteThenStart) {
        QCOMPARE(server.runningTimer(live.userId()).value(QStringLiteral("description")).toString(), described);
        QCOMPARE(shown("timerAction"), stopText);
        QCOMPARE(shown("runningDescription"), described);
    }
    if (scenario == deleteThenStart) {
        QVERIFY(server.entry(entryId).value(QStringLiteral("deleted_at")).isString());
        QCOMPARE(row(), -1);
    } else if (scenario == editThenCatalogChange) {
        QCOMPARE(server.entry(entryId).value(QStringLiteral("description")).toString(), edited);
        QCOMPARE(EntriesWindow::inRow(harness, row(), QStringLiteral("entryDescription"))->property("text").toString(),
            edited);
        QCOMPARE(requests(server, "POST", QStringLiteral("/v1/workspaces/")).size(), qsizetype(1));
        QCOMPARE(harness.evaluate(QStringLiteral("projectSnapshot.filter(p => p.name === 'Roof').length")).toInt(), 1);
    } else if (scenario == trayPauseAndStop) {
        QVERIFY(server.runningTimer(live.userId()).isEmpty());
        // A paused timer stops where it was paused.
        QCOMPARE(server.entry(runningId).value(QStringLiteral("stop_at")).toString(), pausedAt);
        QCOMPARE(shown("timerAction"), startText);
    }
    // The offscreen platform says it cannot raise the tray's menu nor let it grab the keyboard.
    QStringList warnings = harness.warnings();
    warnings.removeIf([](const QString &warning) {
        return warning == u"This plugin does not support raise()"
            || warning == u"This plugin does not support grabbing the keyboard";
    });
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
}

QTEST_MAIN(TestWindowBackground)
#include "tst_window_background.moc"
