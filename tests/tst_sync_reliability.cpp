// The offline queue under a hostile network and an unstable client: changes are queued while the
// server answers with errors, hangs or cut-off replies, and the client is killed and restarted at
// random moments. In the end every change must be on the server exactly once, pushed in the order
// it was made, with nothing left pending.
#include "controllerprobe.h"
#include "devserver.h"
#include "e2e.h"

#include <QJsonDocument>
#include <QRandomGenerator>
#include <QSet>
#include <QtTest>
#include <QUuid>

using namespace E2E;

class TestSyncReliability : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyChangeOnceAndInOrder();
};

namespace {

constexpr int totalChanges = 200;
constexpr int minimumRestarts = 20;

QString label(int n)
{
    return QStringLiteral("change-%1").arg(n, 3, 10, QLatin1Char('0'));
}

QJsonObject createPayload(int n)
{
    const QDateTime start = QDateTime(QDate(2026, 11, 2), QTime(6, 0), Qt::UTC).addSecs(qint64(n) * 60);
    return QJsonObject { { QStringLiteral("description"), label(n) },
        { QStringLiteral("project_id"), QJsonValue::Null }, { QStringLiteral("billable"), false },
        { QStringLiteral("tag_ids"), QJsonArray() }, { QStringLiteral("start_at"), start.toString(Qt::ISODate) },
        { QStringLiteral("stop_at"), start.addSecs(30).toString(Qt::ISODate) } };
}

// One random misbehaviour on the push road.
DevFault randomFault(QRandomGenerator &random)
{
    DevFault fault;
    fault.times = 1 + int(random.bounded(3));
    switch (random.bounded(6)) {
    case 0:
        fault.path = QStringLiteral("/v1/sync/push");
        fault.kind = DevFault::Kind::Respond;
        fault.status = 500;
        fault.apply = random.bounded(2) == 0; // applied but the answer is lost, or not applied at all
        break;
    case 1:
        fault.path = QStringLiteral("/v1/sync/push");
        fault.kind = DevFault::Kind::Hang;
        fault.apply = random.bounded(2) == 0;
        break;
    case 2:
        fault.path = QStringLiteral("/v1/sync/push");
        fault.kind = DevFault::Kind::PartialThenStall;
        break;
    case 3:
        fault.path = QStringLiteral("/v1/me");
        fault.kind = DevFault::Kind::Respond;
        fault.status = 503;
        break;
    case 4:
        fault.path = QStringLiteral("/v1/sync/push");
        fault.kind = DevFault::Kind::Respond;
        fault.status = 502;
        fault.body = DevFault::Body::Html;
        fault.content = "<html>gateway</html>";
        break;
    default:
        fault.path = QStringLiteral("/v1/sync/push");
        fault.kind = DevFault::Kind::PassThrough;
        fault.delayMs = int(random.bounded(400));
        break;
    }
    return fault;
}

} // namespace

void TestSyncReliability::everyChangeOnceAndInOrder()
{
    const quint32 seed = QRandomGenerator::global()->generate();
    qInfo("seed %u", seed);
    QRandomGenerator random(seed);

    DevServer::Options options;
    options.open = true;
    DevServer server(options);
    QVERIFY(server.isReady());
    QVERIFY(server.listen());

    int made = 0;
    int restarts = 0;
    QString workspace;
    while (made < totalChanges || restarts < minimumRestarts) {
        server.clearFaults(); // also closes the connections an earlier fault left hanging
        {
            Controller controller;
            ControllerProbe::setRetryDelays(controller, { 10, 10, 10, 10, 10 });
            if (!connectAndWait(controller, server, 5000)) {
                ++restarts;
                continue;
            }
            workspace = controller.workspace();
            for (int i = int(random.bounded(3)); i > 0; --i)
                server.addFault(randomFault(random));
            const int batch = made < totalChanges ? int(random.bounded(1, 16)) : 0;
            for (int i = 0; i < batch && made < totalChanges; ++i) {
                QVERIFY(ControllerProbe::enqueue(controller, QStringLiteral("entry.create"),
                    QUuid::createUuid().toString(QUuid::WithoutBraces), 0, createPayload(made)));
                ++made;
                if (random.bounded(4) == 0)
                    QTest::qWait(int(random.bounded(50)));
            }
            // Let it work for a while, pushing again now and then as the sync timer would.
            const int lifetime = int(random.bounded(100, 1500));
            for (int waited = 0; waited < lifetime; waited += 100) {
                QTest::qWait(100);
                controller.synchronize();
            }
            QCOMPARE(ControllerProbe::queue(controller).isEmpty()
                    || !SyncState::isBlocked(ControllerProbe::queue(controller).first()),
                true);
        } // the client is killed here, whatever it was doing
        ++restarts;
    }

    // A last, undisturbed run drains what is left.
    server.clearFaults();
    Controller controller;
    QVERIFY(connectAndWait(controller, server));
    const bool drained = waitUntil(
        [&] {
            const bool idle = !controller.busy() && !ControllerProbe::backgroundWork(controller);
            if (idle && controller.pending() > 0)
                controller.synchronize();
            return idle && controller.pending() == 0;
        },
        60000);
    if (!drained && controller.pending() > 0)
        qWarning("left: %s / %s", qPrintable(controller.message()),
            QJsonDocument(ControllerProbe::queue(controller).first().toObject()).toJson().constData());
    QVERIFY(drained);
    QVERIFY(restarts >= minimumRestarts);

    // Exactly once on the server.
    QHash<QString, int> counts;
    for (const QJsonValue &entry : server.entries(workspace))
        counts[entry["description"].toString()] += 1;
    for (int n = 0; n < totalChanges; ++n)
        QVERIFY2(counts.value(label(n)) == 1,
            qPrintable(label(n) + QStringLiteral(" count ") + QString::number(counts.value(label(n)))));

    // Pushed in order: a change is first sent only after every earlier one.
    QList<int> firstSeen;
    QSet<int> seen;
    for (const LoggedRequest &request : requests(server, "POST", QStringLiteral("/v1/sync/push"))) {
        const QString description = request.json()["mutations"][0]["payload"]["description"].toString();
        const int n = description.mid(7).toInt();
        if (!seen.contains(n)) {
            seen.insert(n);
            firstSeen.append(n);
        }
    }
    QCOMPARE(firstSeen.size(), totalChanges);
    for (int i = 0; i < firstSeen.size(); ++i)
        QCOMPARE(firstSeen.at(i), i);
}

QTEST_MAIN(TestSyncReliability)
#include "tst_sync_reliability.moc"
