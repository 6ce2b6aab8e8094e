#include "e2e.h"

#include "controllerprobe.h"
#include "store.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>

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
    return waitUntil([&] { return ready.count() > 0; }, timeoutMs);
}

bool waitForSettled(Controller &controller, int timeoutMs)
{
    return waitUntil(
        [&] { return controller.pending() == 0 && !controller.busy() && !ControllerProbe::backgroundWork(controller); },
        timeoutMs);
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
