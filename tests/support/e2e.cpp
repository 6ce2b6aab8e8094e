#include "e2e.h"

#include "controllerprobe.h"
#include "store.h"
#include "store/vault.h"
#include "vaulttesting.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>

namespace E2E {

bool waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QTest::qWait(10);
    }
    return true;
}

std::unique_ptr<DevServer> openServer()
{
    DevServer::Options options;
    options.open = true;
    auto server = std::make_unique<DevServer>(options);
    if (!server->isReady() || !server->listen())
        return nullptr;
    return server;
}

QString address(const DevServer &server)
{
    return server.url().toString(QUrl::StripTrailingSlash);
}

bool connectAndWait(Controller &controller, const DevServer &server, int timeoutMs)
{
    QSignalSpy ready(&controller, &Controller::ready);
    controller.connectServer(address(server));
    return waitUntil([&] { return ready.count() > 0 && !ControllerProbe::writing(controller); }, timeoutMs);
}

bool waitForSettled(Controller &controller, int timeoutMs)
{
    return waitUntil(
        [&] { return controller.pending() == 0 && !controller.busy() && !ControllerProbe::backgroundWork(controller); },
        timeoutMs);
}

bool waitForQuiet(Controller &controller, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    const auto left = [&] { return int(std::max<qint64>(0, timeoutMs - clock.elapsed())); };
    const auto answered = [&] {
        const QList<QNetworkReply *> replies = controller.networkManager()->findChildren<QNetworkReply *>();
        return std::all_of(
            replies.cbegin(), replies.cend(), [](const QNetworkReply *reply) { return reply->isFinished(); });
    };
    // An answer that came while the engine was waited for may have given it another job.
    int answers = 0;
    QObject counting;
    QObject::connect(controller.networkManager(), &QNetworkAccessManager::finished, &counting, [&] { ++answers; });
    for (;;) {
        if (!waitUntil(answered, left()))
            return false;
        const int answersBefore = answers;
        // The engine hands results back in the order it was given jobs: this one comes after all.
        auto handedBack = std::make_shared<bool>(false);
        ControllerProbe::engine(controller).run([] { return 0; }, [handedBack](int) { *handedBack = true; });
        if (!waitUntil([&] { return *handedBack; }, left()))
            return false;
        if (answered() && answers == answersBefore)
            return true;
    }
}

QList<LoggedRequest> requests(const DevServer &server, const QByteArray &method, const QString &targetPrefix)
{
    QList<LoggedRequest> found;
    for (const LoggedRequest &request : server.requestLog()) {
        if (request.method == method && request.target.startsWith(targetPrefix))
            found.append(request);
    }
    return found;
}

QList<QJsonObject> pushedMutations(const DevServer &server)
{
    QList<QJsonObject> mutations;
    for (const LoggedRequest &request : requests(server, "POST", QStringLiteral("/v1/sync/push"))) {
        const QJsonArray sent = request.json().value(QStringLiteral("mutations")).toArray();
        for (const QJsonValue &value : sent)
            mutations.append(value.toObject());
    }
    return mutations;
}

int countOf(const QList<QJsonObject> &mutations, const QString &operation)
{
    return int(std::count_if(mutations.cbegin(), mutations.cend(), [&operation](const QJsonObject &mutation) {
        return mutation.value(QStringLiteral("operation")).toString() == operation;
    }));
}

void slowSnapshot(DevServer &server, SlowSnapshot how, int heldMs, int intervalMs)
{
    DevFault fault;
    if (how == SlowSnapshot::Held) {
        fault.kind = DevFault::Kind::PassThrough;
        fault.delayMs = heldMs;
    } else {
        fault.kind = DevFault::Kind::Drip;
        fault.intervalMs = intervalMs;
    }
    fault.path = QStringLiteral("/v1/sync/snapshot?workspace_id=")
        + server.store()
              .workspacesOf(server.developmentUserId())
              .first()
              .toObject()
              .value(QStringLiteral("id"))
              .toString();
    server.addFault(fault);
}

QString addOwnEntry(DevServer &server, const QString &description, const QJsonValue &stopAt)
{
    const QString user = server.developmentUserId();
    const QString workspace
        = server.store().workspacesOf(user).first().toObject().value(QStringLiteral("id")).toString();
    return server
        .addEntry({ { QStringLiteral("workspace_id"), workspace }, { QStringLiteral("user_id"), user },
            { QStringLiteral("description"), description },
            { QStringLiteral("start_at"), QStringLiteral("2026-12-01T08:00:00Z") },
            { QStringLiteral("stop_at"), stopAt } })
        .value(QStringLiteral("id"))
        .toString();
}

QJsonObject storedState(const QString &serverAddress)
{
    Vault vault;
    QSignalSpy ready(&vault, &Vault::ready);
    vault.unlock(serverAddress);
    if (!waitUntil([&] { return !ready.isEmpty(); }))
        return {};
    bool trusted = false;
    const QJsonObject state = VaultTesting::loadState(vault, &trusted);
    return trusted ? state : QJsonObject { { QStringLiteral("untrusted"), true } };
}

QStringList storedDescriptions(const QJsonObject &state)
{
    QStringList descriptions;
    const QJsonArray entries
        = state.value(QStringLiteral("snapshot")).toObject().value(QStringLiteral("time_entries")).toArray();
    for (const QJsonValue &entry : entries)
        descriptions.append(entry.toObject().value(QStringLiteral("description")).toString());
    descriptions.sort();
    return descriptions;
}

MessageLog::MessageLog(Controller &controller)
{
    m_connection = QObject::connect(&controller, &Controller::changed, [this, &controller] {
        if (m_seen.isEmpty() || m_seen.constLast() != controller.message())
            m_seen.append(controller.message());
    });
}

MessageLog::~MessageLog()
{
    QObject::disconnect(m_connection);
}

bool MessageLog::waitFor(const QString &text, int timeoutMs)
{
    return waitUntil([&] { return m_seen.contains(text); }, timeoutMs);
}

} // namespace E2E
