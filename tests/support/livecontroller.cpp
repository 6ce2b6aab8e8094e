/*
 * Runs a real Controller against a DevServer in the same process and gives tests a clock they can
 * reason about. Construction starts the server if it is ready, and connect() then joins the
 * Controller to it and waits for things to settle. The waiting methods poll while the event loop
 * turns, because both ends need it to exchange requests. Seeding and reading entries go straight
 * to the server, past the Controller.
 */
#include "livecontroller.h"

#include "controllerprobe.h"
#include "store.h"
#include "sync/syncstate.h"

#include <QDeadlineTimer>
#include <QTest>

LiveController::LiveController(const DevServer::Options &options)
    : m_server(std::make_unique<DevServer>(options))
    , m_controller(std::make_unique<Controller>())
    , m_now(QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC))
{
    if (m_server->isReady())
        m_server->listen();
    // The Controller reads m_now on each call, so its time stands still at a whole second until
    // m_now is changed.
    ControllerProbe::setClock(*m_controller, [this] { return m_now; });
    QObject::connect(m_controller.get(), &Controller::ready, m_controller.get(), [this] { ++m_readyCount; });
}

LiveController::~LiveController()
{
    // The Controller's replies must not outlive the server they came from, nor the other way round.
    m_controller.reset();
    m_server.reset();
}

DevServer::Options LiveController::openOptions()
{
    DevServer::Options options;
    options.open = true;
    options.passwordIterations = 1000;
    return options;
}

bool LiveController::connect(int timeoutMs)
{
    if (m_server->url().isEmpty())
        return false;
    // Taken before connecting, so a ready() emitted during the call itself still counts as new.
    const int before = m_readyCount;
    m_controller->connectServer(m_server->url().toString(QUrl::StripTrailingSlash));
    return settle(before, timeoutMs);
}

bool LiveController::settle(int readyBefore, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        // All of these must hold in the same poll, since a Controller that is ready may still have
        // changes to send or work in the background.
        if (m_readyCount > readyBefore && m_controller->pending() == 0 && !m_controller->busy()
            && !ControllerProbe::backgroundWork(*m_controller))
            return true;
        QTest::qWait(10);
    }
    return false;
}

bool LiveController::waitIdle(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        // Unlike settle(), this asks for no new ready() and tolerates pending changes. It returns
        // true at once when nothing is running, so start the work first.
        if (!m_controller->busy() && !ControllerProbe::backgroundWork(*m_controller))
            return true;
        QTest::qWait(10);
    }
    return false;
}

QString LiveController::userId() const
{
    return m_server->developmentUserId();
}

QString LiveController::workspaceId() const
{
    return m_controller->workspace();
}

QString LiveController::homeWorkspace() const
{
    const QJsonArray listed = m_server->store().workspacesOf(userId());
    return listed.isEmpty() ? QString() : listed.first().toObject().value(QStringLiteral("id")).toString();
}

QJsonObject LiveController::seedEntry(const QString &start, const QString &stop, const QJsonObject &fields)
{
    QJsonObject entry { { QStringLiteral("workspace_id"), homeWorkspace() }, { QStringLiteral("user_id"), userId() },
        { QStringLiteral("start_at"), start },
        { QStringLiteral("stop_at"), stop.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(stop) } };
    // Applied last, so a caller's field replaces a default of the same name, workspace and user
    // included.
    for (auto it = fields.begin(); it != fields.end(); ++it)
        entry.insert(it.key(), it.value());
    return m_server->addEntry(entry);
}

QString LiveController::stamp(qint64 offsetSeconds) const
{
    // Offsets count from the held clock, not from real time: -3600 is one hour before m_now.
    return SyncState::utcStamp(m_now.addSecs(offsetSeconds));
}

QJsonObject LiveController::projected(const QString &id) const
{
    return ControllerProbe::entryById(*m_controller, id);
}

QJsonArray LiveController::serverEntries() const
{
    QJsonArray own;
    // Reads the Controller's current workspace, whereas seedEntry() fills the user's first one, so
    // seeded entries show up here only while the two are the same.
    for (const QJsonValue &value : m_server->entries(workspaceId())) {
        if (value.toObject().value(QStringLiteral("user_id")).toString() == userId())
            own.append(value);
    }
    return own;
}
