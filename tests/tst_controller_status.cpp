// The status line, its failure hold, the scope generation, the device id and the values the window
// sees before any connection.
#include "controller.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QSettings>
#include <QUuid>
#include <QtTest>

class TestControllerStatus : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void holdSequences_data();
    void holdSequences();
    void failClearsBusyAndSignals();
    void routineEmitsNothing();
    void touchScopeCountsChangesOnly();
    void deviceIdIsMadeOnceAndKept();
    void initialValues();
};

void TestControllerStatus::holdSequences_data()
{
    // Steps: "fail:X", "background:X", "routine:X", "mouse", "key", "repeat" (auto-repeated key),
    // "expire" (the hold elapses).
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("expected");
    QTest::newRow("routine alone shows") << QStringList{"routine:Loading"} << "Loading";
    QTest::newRow("routine during hold dropped") << QStringList{"fail:Broken", "routine:Loading"} << "Broken";
    QTest::newRow("dropped text is not kept for later")
        << QStringList{"fail:Broken", "routine:Loading", "expire"} << "Broken";
    QTest::newRow("after hold elapses routine shows") << QStringList{"fail:Broken", "expire", "routine:Loading"}
                                                      << "Loading";
    QTest::newRow("mouse press ends hold") << QStringList{"fail:Broken", "mouse", "routine:Loading"} << "Loading";
    QTest::newRow("key press ends hold") << QStringList{"fail:Broken", "key", "routine:Loading"} << "Loading";
    QTest::newRow("auto-repeat does not end hold") << QStringList{"fail:Broken", "repeat", "routine:Loading"}
                                                   << "Broken";
    QTest::newRow("background holds nothing") << QStringList{"background:Offline", "routine:Loading"} << "Loading";
    QTest::newRow("background ends an earlier hold")
        << QStringList{"fail:Broken", "background:Offline", "routine:Loading"} << "Loading";
    QTest::newRow("second failure restarts hold") << QStringList{"fail:One", "fail:Two", "routine:Loading"} << "Two";
    QTest::newRow("failure replaces failure") << QStringList{"fail:One", "fail:Two"} << "Two";
}

void TestControllerStatus::holdSequences()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, expected);
    Controller controller;
    controller.setFailureHold(10000);
    QWidget target; // receives the synthetic input; the filter sits on the application
    for (const QString &step : steps) {
        const QString verb = step.section(u':', 0, 0);
        const QString text = step.section(u':', 1);
        if (verb == u"fail") {
            controller.fail(text);
        } else if (verb == u"background") {
            controller.failBackground(text);
        } else if (verb == u"routine") {
            controller.routine(text);
        } else if (verb == u"mouse") {
            QMouseEvent press(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::LeftButton,
                              Qt::NoModifier);
            QCoreApplication::sendEvent(&target, &press);
        } else if (verb == u"key" || verb == u"repeat") {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"), verb == u"repeat");
            QCoreApplication::sendEvent(&target, &press);
        } else if (verb == u"expire") {
            controller.setFailureHold(0);
        }
    }
    QCOMPARE(controller.message(), expected);
}

void TestControllerStatus::failClearsBusyAndSignals()
{
    Controller controller;
    QSignalSpy changed(&controller, &Controller::changed);
    controller.fail(QStringLiteral("Broken"));
    QCOMPARE(changed.size(), 1);
    QCOMPARE(controller.busy(), false);
    controller.failBackground(QStringLiteral("Offline"));
    QCOMPARE(changed.size(), 2);
    QCOMPARE(controller.message(), QStringLiteral("Offline"));
}

void TestControllerStatus::routineEmitsNothing()
{
    Controller controller;
    QSignalSpy changed(&controller, &Controller::changed);
    controller.routine(QStringLiteral("Loading"));
    QCOMPARE(controller.message(), QStringLiteral("Loading"));
    QCOMPARE(changed.size(), 0);
}

void TestControllerStatus::touchScopeCountsChangesOnly()
{
    Controller controller;
    QCOMPARE(controller.scopeGeneration(), 0);
    controller.touchScope();
    QCOMPARE(controller.scopeGeneration(), 1);
    controller.touchScope();
    QCOMPARE(controller.scopeGeneration(), 1);
}

void TestControllerStatus::deviceIdIsMadeOnceAndKept()
{
    QSettings().remove(QStringLiteral("device"));
    QString first;
    {
        Controller controller;
        first = controller.deviceId();
    }
    QVERIFY(!first.isEmpty());
    QVERIFY(!first.contains(u'{'));
    QVERIFY(!QUuid::fromString(first).isNull());
    QCOMPARE(QSettings().value(QStringLiteral("device")).toString(), first);
    Controller again;
    QCOMPARE(again.deviceId(), first);
}

void TestControllerStatus::initialValues()
{
    Controller controller;
    QCOMPARE(controller.timezone(), QStringLiteral("Asia/Jerusalem"));
    QCOMPARE(controller.reviewScope(), QStringLiteral("review"));
    QCOMPARE(controller.reviewOnlySubmitted(), true);
    QCOMPARE(controller.passwordMinimum(), 15);
    QCOMPARE(controller.registrationOpen(), true);
    QCOMPARE(controller.norvelCentralMode(), true);
    QCOMPARE(controller.authInfoState(), QStringLiteral("idle"));
    QCOMPARE(controller.scopeGeneration(), 0);
    QCOMPARE(controller.secureStorage(), false);
    QCOMPARE(controller.pending(), 0);
    QCOMPARE(controller.accountSignedIn(), false);
    QVERIFY(controller.timer().isEmpty());
}

QTEST_MAIN(TestControllerStatus)
#include "tst_controller_status.moc"
