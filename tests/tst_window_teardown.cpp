// The window closed while work is under way on every thread that works for it (a job on the engine,
// a write on the store thread, a value let go on the release thread, a reply on its way from the
// stand-in server), then that work ending, and the Controller going last, as at quit: nothing that
// comes back reaches what the window was, nothing is lost, and the process ends cleanly (the
// sanitizer build runs this too).
#include "controllerprobe.h"
#include "devserver.h"
#include "e2e.h"
#include "fakecontroller.h"
#include "imageloading.h"
#include "sync/backgroundrelease.h"
#include "threadgates.h"
#include "windowharness.h"

#include <QtQml/qqmlextensionplugin.h>

#include <QGuiApplication>
#include <QJsonArray>
#include <QThread>
#include <QtTest>

#include <memory>

Q_IMPORT_QML_PLUGIN(TallywayPlugin)

using namespace E2E;

class TestWindowTeardown : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void closedWhileWorkIsUnderWay_data();
    void closedWhileWorkIsUnderWay();
    void imageThreadEndsBeforeTheEngine();
};

void TestWindowTeardown::initTestCase()
{
    WindowHarness::prepareApplication();
}

void TestWindowTeardown::closedWhileWorkIsUnderWay_data()
{
    QTest::addColumn<bool>("workEndsFirst");
    QTest::newRow("the work ends, then the Controller goes") << true;
    QTest::newRow("the Controller goes as the work ends") << false;
}

void TestWindowTeardown::closedWhileWorkIsUnderWay()
{
    QFETCH(bool, workEndsFirst);
    auto server = openServer();
    QVERIFY(server);
    for (int n = 0; n < 30; ++n)
        addOwnEntry(*server, QStringLiteral("Seeded %1").arg(n));
    const QString serverAddress = address(*server);
    auto controller = std::make_unique<Controller>();
    ControllerProbe::stopSyncTimer(*controller);
    QVERIFY(connectAndWait(*controller, *server));
    QVERIFY(waitForSettled(*controller));
    // Every projection hands the window's lists to the engine, however short.
    ControllerProbe::setListsInBackgroundFrom(*controller, 0);

    auto harness = std::make_unique<WindowHarness>(controller.get());
    QVERIFY(harness->load());
    QObject *presentation = harness->object(QStringLiteral("entryPresentation"));
    QVERIFY(presentation);
    QTRY_COMPARE(presentation->property("count").toInt(), 30);

    // Replies on their way: the periodic sync's snapshot and the change's push, which the server
    // holds.
    DevFault hang;
    hang.kind = DevFault::Kind::Hang;
    hang.times = 0;
    hang.path = QStringLiteral("/v1/sync/push");
    server->addFault(hang);
    hang.path = QStringLiteral("/v1/sync/snapshot?workspace_id=") + controller->workspace();
    server->addFault(hang);
    ControllerProbe::syncTimerFires(*controller);
    QVERIFY(waitUntil([&] { return !requests(*server, "GET", hang.path).isEmpty(); }));

    // The engine, the store thread and the release thread each held in a job of the test's own, and
    // a change made behind them: its lists wait for the engine, its write for the store thread, and
    // what the window and the Controller let go of for the release thread.
    auto engine = std::make_unique<EngineGate>(*controller);
    auto store = std::make_unique<StoreGate>(*controller->vault());
    auto release = std::make_unique<ReleaseGate>();
    QVERIFY(waitUntil([&] { return engine->reached() && store->reached() && release->reached(); }));
    QVERIFY(controller->addManual(QStringLiteral("Made before the window closed"), QString(),
        QStringLiteral("2026-11-01T08:00:00Z"), QStringLiteral("2026-11-01T09:00:00Z"), false));
    QCOMPARE(controller->pending(), 1);
    QVERIFY(ControllerProbe::writing(*controller));
    QCoreApplication::processEvents();
    // The window's list waits for the engine.
    QCOMPARE(presentation->property("count").toInt(), 30);

    const QStringList warnings = harness->warnings();
    harness.reset();
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(u'\n')));

    engine->open();
    store->open();
    release->open();
    if (workEndsFirst) {
        QVERIFY(engineDrained(*controller));
        QVERIFY(waitUntil([&] { return !ControllerProbe::writing(*controller); }));
        BackgroundRelease::executor().waitForDone();
        QCoreApplication::processEvents();
    }
    controller.reset();
    QCoreApplication::processEvents();
    BackgroundRelease::executor().waitForDone();

    // What was shown when the window closed is what the store holds.
    const QJsonArray queue = storedState(serverAddress).value(QStringLiteral("queue")).toArray();
    QCOMPARE(queue.size(), qsizetype(1));
    QCOMPARE(queue.first()["mutation"]["payload"]["description"].toString(),
        QStringLiteral("Made before the window closed"));
}

// Qt 6.4's image thread, destroyed with its engine, may end between the event that ends it and the
// wake-up that follows, which then reaches its deleted event dispatcher: a crash, rare and only under
// load. The window ends that thread before the engine goes, so that its destruction wakes nothing.
void TestWindowTeardown::imageThreadEndsBeforeTheEngine()
{
    FakeController fake;
    fake.useShellDefaults();
    auto harness = std::make_unique<WindowHarness>(&fake);
    QVERIFY(harness->load());
    // The window's icons are loaded on the image thread.
    const auto imageThread = [&]() -> QThread * {
        const auto threads = harness->engine().findChildren<QThread *>(Qt::FindDirectChildrenOnly);
        for (QThread *thread : threads) {
            if (thread->inherits("QQuickPixmapReader"))
                return thread;
        }
        return nullptr;
    };
    QTRY_VERIFY(imageThread() && imageThread()->isRunning());

    endImageLoading(harness->engine());
    QVERIFY(imageThread()->isFinished());
    const QStringList warnings = harness->warnings();
    harness.reset();
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(u'\n')));
}

QTEST_MAIN(TestWindowTeardown)
#include "tst_window_teardown.moc"
