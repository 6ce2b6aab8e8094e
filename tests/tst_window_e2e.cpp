// The window end to end: the real Main over a real Controller (with its real Vault) connected to the
// stand-in server over loopback. "Ctrl+Shift+Space" pressed on the window starts a timer from the
// timer screen's draft that the server then holds, and pressed again stops it; while a dialog is open
// the same key sends nothing. The status strip and the workspace selector show the Controller's state.
#include "e2e.h"
#include "livecontroller.h"
#include "windowharness.h"

#include <QtQml/qqmlextensionplugin.h>

#include <QGuiApplication>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(TallywayPlugin)

class TestWindowEndToEnd : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void shortcutStartsAndStopsTheServersTimer();
    void shortcutSendsNothingWhileADialogIsOpen();

private:
    static void pressTimerShortcut(WindowHarness &harness);
};

void TestWindowEndToEnd::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Tallyway"));
    QCoreApplication::setApplicationName(QStringLiteral("Tallyway"));
    QGuiApplication::setQuitOnLastWindowClosed(false);
}

void TestWindowEndToEnd::pressTimerShortcut(WindowHarness &harness)
{
    QTest::keyClick(harness.window(), Qt::Key_Space, Qt::ControlModifier | Qt::ShiftModifier);
}

void TestWindowEndToEnd::shortcutStartsAndStopsTheServersTimer()
{
    LiveController live;
    QVERIFY(live.connect());
    WindowHarness harness(&live.controller(), false);
    QVERIFY(harness.load());
    Controller &controller = live.controller();

    // The strip shows what the Controller holds.
    QTRY_VERIFY(harness.window()->property("canWriteTime").toBool());
    QString workspaceName;
    for (const QVariant &workspace : controller.workspaces()) {
        if (workspace.toMap().value(QStringLiteral("id")).toString() == controller.workspace())
            workspaceName = workspace.toMap().value(QStringLiteral("name")).toString();
    }
    QVERIFY(!workspaceName.isEmpty());
    QCOMPARE(harness.read(QStringLiteral("workspaceSelect"), "displayText").toString(), workspaceName);
    QCOMPARE(harness.read(QStringLiteral("statusMessage"), "text").toString(),
        harness.evaluate(QStringLiteral("messageText(controller.message)")).toString());

    harness.write(QStringLiteral("description"), "text", QStringLiteral("Written from the window"));
    int before = live.readyCount();
    pressTimerShortcut(harness);
    QTRY_VERIFY_WITH_TIMEOUT(!live.server().runningTimer(live.userId()).isEmpty(), 20000);
    const QJsonObject running = live.server().runningTimer(live.userId());
    QCOMPARE(running.value(QStringLiteral("description")).toString(), QStringLiteral("Written from the window"));
    QCOMPARE(running.value(QStringLiteral("workspace_id")).toString(), controller.workspace());
    QVERIFY(live.settle(before));
    QTRY_VERIFY(harness.window()->property("timerActive").toBool());
    QCOMPARE(harness.read(QStringLiteral("syncNow"), "text").toString(), QStringLiteral("סנכרון"));

    live.advance(90);
    before = live.readyCount();
    pressTimerShortcut(harness);
    QTRY_VERIFY_WITH_TIMEOUT(live.server().runningTimer(live.userId()).isEmpty(), 20000);
    QVERIFY(live.settle(before));
    QTRY_VERIFY(!harness.window()->property("timerActive").toBool());
    const QJsonObject stopped = live.server().entry(running.value(QStringLiteral("id")).toString());
    QCOMPARE(stopped.value(QStringLiteral("duration_seconds")).toInt(), 90);

    const QStringList warnings = harness.warnings();
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
}

void TestWindowEndToEnd::shortcutSendsNothingWhileADialogIsOpen()
{
    LiveController live;
    QVERIFY(live.connect());
    WindowHarness harness(&live.controller(), false);
    QVERIFY(harness.load());
    QTRY_VERIFY(harness.window()->property("canWriteTime").toBool());

    harness.click(harness.item(QStringLiteral("manualEntry")));
    QTRY_VERIFY(harness.read(QStringLiteral("manualDialog"), "opened").toBool());
    live.server().clearRequestLog();
    pressTimerShortcut(harness);
    // A wrongly queued start would be written, pushed and acknowledged by the time these hold.
    QVERIFY(E2E::waitForSettled(live.controller()));
    QVERIFY(E2E::waitForQuiet(live.controller()));
    QCOMPARE(live.controller().pending(), 0);
    QVERIFY(E2E::requests(live.server(), "POST", QStringLiteral("/v1/")).isEmpty());
    QVERIFY(live.server().runningTimer(live.userId()).isEmpty());

    const QStringList warnings = harness.warnings();
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
}

QTEST_MAIN(TestWindowEndToEnd)
#include "tst_window_e2e.moc"
