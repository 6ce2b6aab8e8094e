// The status line, its failure hold, the scope generation, the device id and the values the window
// sees before any connection.
#include "controller/controller.h"
#include "controllerprobe.h"

#include <QJsonObject>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSettings>
#include <QtTest>
#include <QUuid>

class TestControllerStatus : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void holdSequences_data();
    void holdSequences();
    void failClearsBusyAndSignals();
    void routineEmitsNothing();
    void serverWords_data();
    void serverWords();
    void touchScopeCountsChangesOnly();
    void deviceIdIsMadeOnceAndKept();
    void initialValues();
};

void TestControllerStatus::holdSequences_data()
{
    // Steps: "fail:X", "background:X", "quiet:X" (a background load's failure), "result:X" (a held
    // result), "routine:X", "reload:X" (the status a reload leaves), "mouse", "key", "repeat"
    // (auto-repeated key), "expire" (a failure's hold elapses), "expireResult" (a result's hold
    // elapses).
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("expected");
    // How many results and refusals the line reported (resultSerial): every fail, background failure
    // and result, also one that reads as the last; neither progress nor a reload's status.
    QTest::addColumn<int>("results");
    QTest::newRow("routine alone shows") << QStringList { "routine:Loading" } << "Loading" << 0;
    QTest::newRow("routine during hold dropped") << QStringList { "fail:Broken", "routine:Loading" } << "Broken" << 1;
    QTest::newRow("dropped text is not kept for later")
        << QStringList { "fail:Broken", "routine:Loading", "expire" } << "Broken" << 1;
    QTest::newRow("after hold elapses routine shows")
        << QStringList { "fail:Broken", "expire", "routine:Loading" } << "Loading" << 1;
    QTest::newRow("mouse press ends hold")
        << QStringList { "fail:Broken", "mouse", "routine:Loading" } << "Loading" << 1;
    QTest::newRow("key press ends hold") << QStringList { "fail:Broken", "key", "routine:Loading" } << "Loading" << 1;
    QTest::newRow("auto-repeat does not end hold")
        << QStringList { "fail:Broken", "repeat", "routine:Loading" } << "Broken" << 1;
    QTest::newRow("background holds nothing")
        << QStringList { "background:Offline", "routine:Loading" } << "Loading" << 1;
    QTest::newRow("background ends an earlier hold")
        << QStringList { "fail:Broken", "background:Offline", "routine:Loading" } << "Loading" << 2;
    QTest::newRow("second failure restarts hold")
        << QStringList { "fail:One", "fail:Two", "routine:Loading" } << "Two" << 2;
    QTest::newRow("failure replaces failure") << QStringList { "fail:One", "fail:Two" } << "Two" << 2;
    // A result of what the user did outlives the reload that follows it ("reload:X" is the status a
    // reload leaves), but not the progress of the user's next request.
    QTest::newRow("reload status alone shows") << QStringList { "reload:Connected" } << "Connected" << 0;
    QTest::newRow("reload status during a failure's hold dropped")
        << QStringList { "fail:Broken", "reload:Connected" } << "Broken" << 1;
    QTest::newRow("reload status during a result's hold dropped")
        << QStringList { "result:Split", "reload:Connected" } << "Split" << 1;
    QTest::newRow("after a result's hold the reload status shows")
        << QStringList { "result:Split", "expireResult", "reload:Connected" } << "Connected" << 1;
    QTest::newRow("a result's hold is its own, not the failure's")
        << QStringList { "result:Split", "expire", "reload:Connected" } << "Split" << 1;
    QTest::newRow("mouse press ends a result's hold")
        << QStringList { "result:Split", "mouse", "reload:Connected" } << "Connected" << 1;
    QTest::newRow("key press ends a result's hold")
        << QStringList { "result:Split", "key", "reload:Connected" } << "Connected" << 1;
    QTest::newRow("progress replaces a held result and ends its hold")
        << QStringList { "result:Preview", "routine:Running", "reload:Connected" } << "Connected" << 1;
    QTest::newRow("result replaces a held failure") << QStringList { "fail:Broken", "result:Split" } << "Split" << 2;
    QTest::newRow("failure after a result holds for the failure")
        << QStringList { "result:Split", "fail:Broken", "expireResult", "reload:Connected" } << "Broken" << 2;
    QTest::newRow("background ends a result's hold")
        << QStringList { "result:Split", "background:Offline", "reload:Connected" } << "Connected" << 2;
    QTest::newRow("the same result twice counts twice")
        << QStringList { "result:Saved", "result:Saved" } << "Saved" << 2;
    QTest::newRow("the same refusal twice counts twice")
        << QStringList { "fail:Broken", "fail:Broken" } << "Broken" << 2;
    QTest::newRow("a background load's failure is no result")
        << QStringList { "quiet:Offline", "routine:Loading", "quiet:Offline" } << "Offline" << 0;
}

void TestControllerStatus::holdSequences()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, expected);
    QFETCH(int, results);
    Controller controller;
    ControllerProbe::setFailureHold(controller, 10000);
    QWidget target; // receives the synthetic input; the filter sits on the application
    for (const QString &step : steps) {
        const QString verb = step.section(u':', 0, 0);
        const QString text = step.section(u':', 1);
        if (verb == u"fail") {
            controller.fail(text);
        } else if (verb == u"background") {
            controller.failBackground(text);
        } else if (verb == u"quiet") {
            controller.failQuietly(text);
        } else if (verb == u"routine") {
            controller.routine(text);
        } else if (verb == u"mouse") {
            QMouseEvent press(
                QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(&target, &press);
        } else if (verb == u"key" || verb == u"repeat") {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"), verb == u"repeat");
            QCoreApplication::sendEvent(&target, &press);
        } else if (verb == u"reload") {
            controller.reloadStatus(text);
        } else if (verb == u"result") {
            controller.announce(text);
        } else if (verb == u"expire") {
            ControllerProbe::setFailureHold(controller, 0);
        } else if (verb == u"expireResult") {
            ControllerProbe::setResultHold(controller, 0);
        }
    }
    QCOMPARE(controller.message(), expected);
    QCOMPARE(controller.resultSerial(), results);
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

// The line counts as the server's words only while it shows the reply's own error message.
void TestControllerStatus::serverWords_data()
{
    QTest::addColumn<QJsonObject>("reply");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("fromServer");

    const QJsonObject refused { { "error",
        QJsonObject { { "code", "INVALID_CREDENTIALS" }, { "message", "Email or password is incorrect." } } } };
    QTest::newRow("the reply's message") << refused << "Email or password is incorrect." << true;
    QTest::newRow("our own text for the same reply") << refused << "Personal sign-in failed" << false;
    QTest::newRow("a reply without a message")
        << QJsonObject { { "error", QJsonObject { { "code", "X" } } } } << "Personal sign-in failed" << false;
    QTest::newRow("a message that is no text")
        << QJsonObject { { "error", QJsonObject { { "message", 42 } } } } << "Report request failed" << false;
}

void TestControllerStatus::serverWords()
{
    QFETCH(QJsonObject, reply);
    QFETCH(QString, text);
    QFETCH(bool, fromServer);
    Controller controller;
    QSignalSpy changed(&controller, &Controller::changed);
    controller.failReply(reply, text);
    QCOMPARE(controller.message(), text);
    QCOMPARE(controller.messageFromServer(), fromServer);
    QCOMPARE(changed.size(), 1);
    // Any later text of ours is ours, also a routine one.
    ControllerProbe::setFailureHold(controller, 0);
    controller.routine(QStringLiteral("Connected to PostgreSQL"));
    QVERIFY(!controller.messageFromServer());
    controller.fail(QStringLiteral("Broken"));
    QVERIFY(!controller.messageFromServer());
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
