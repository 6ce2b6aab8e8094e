// The program as main() makes it (Program: the Controller, the window, and what start() wires to
// them), in this process against the stand-in server, the real Vault and keyring: what the program's
// own wiring does, not what a test wires itself. When the desktop session ends, what the Controller
// holds back (a synced snapshot whose save waits for its delay) is written at once, while the
// program still runs.
#include "controllerprobe.h"
#include "e2e.h"
#include "shell/program.h"
#include "testutil.h"

#include <QtQml/qqmlextensionplugin.h>

#include <QQuickWindow>
#include <QSignalSpy>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(TallywayPlugin)

using namespace E2E;

class TestProgram : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void desktopSessionEndWritesWhatIsHeldBack();
};

void TestProgram::desktopSessionEndWritesWhatIsHeldBack()
{
    auto server = openServer();
    QVERIFY(server);
    addOwnEntry(*server, QStringLiteral("First"));
    const QString serverAddress = address(*server);

    Program program;
    QVERIFY(program.window());
    Controller &controller = program.controller();
    // The test syncs by itself, and nothing writes the synced snapshot but the session's end.
    ControllerProbe::stopSyncTimer(controller);
    ControllerProbe::setCacheSaveDelay(controller, 600000);
    QSignalSpy ready(&controller, &Controller::ready);
    // The program connects by itself once the window has drawn its first frame.
    program.start(serverAddress);
    QVERIFY(waitUntil([&] { return !ready.isEmpty() && !controller.busy(); }));
    QVERIFY(waitForQuiet(controller));
    QCOMPARE(storedDescriptions(storedState(serverAddress)), QStringList { QStringLiteral("First") });

    addOwnEntry(*server, QStringLiteral("Second"));
    const quint64 saves = controller.vault()->savesCommitted();
    QSignalSpy synced(&controller, &Controller::ready);
    controller.synchronize();
    QVERIFY(waitUntil([&] { return !synced.isEmpty() && !controller.busy(); }));
    QCOMPARE(ControllerProbe::projectedEntries(controller).size(), qsizetype(2));
    QVERIFY(ControllerProbe::saveOwed(controller));
    QCOMPARE(controller.vault()->savesCommitted(), saves);

    TestUtil::endDesktopSession();
    QCOMPARE(controller.vault()->savesCommitted(), saves + 1);
    QVERIFY(!ControllerProbe::saveOwed(controller));
    QCOMPARE(storedDescriptions(storedState(serverAddress)),
        (QStringList { QStringLiteral("First"), QStringLiteral("Second") }));
}

QTEST_MAIN(TestProgram)
#include "tst_program.moc"
