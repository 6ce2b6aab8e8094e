#include "fakecontroller.h"

FakeController::FakeController(QObject *parent)
    : QObject(parent)
{
}

QVariantMap FakeController::named(const QString &id, const QString &name)
{
    return { { QStringLiteral("id"), id }, { QStringLiteral("name"), name } };
}

void FakeController::useShellDefaults()
{
    m_workspaces = { named(QStringLiteral("ws-1"), QStringLiteral("Alpha")),
        named(QStringLiteral("ws-2"), QStringLiteral("Beta")) };
    m_workspace = QStringLiteral("ws-1");
    m_projects = { named(QStringLiteral("p-1"), QStringLiteral("Docs")),
        named(QStringLiteral("p-2"), QStringLiteral("Code")) };
    m_accountSignedIn = true;
    m_accountName = QStringLiteral("Ada");
    m_scopeGeneration = 7;
}

void FakeController::record(const QString &name, const QVariantList &arguments) const
{
    m_calls.append({ name, arguments });
}

QList<FakeController::Call> FakeController::callsOf(const QString &name) const
{
    QList<Call> found;
    for (const Call &call : m_calls) {
        if (call.name == name)
            found.append(call);
    }
    return found;
}

QString FakeController::format(const QString &name,
    const std::function<QString(const QString &, const QString &)> &formatter, const QString &timestamp,
    const QString &zone) const
{
    record(name, { timestamp, zone });
    return formatter ? formatter(timestamp, zone) : QString();
}

void FakeController::selectWorkspace(const QString &id)
{
    record(QStringLiteral("selectWorkspace"), { id });
}

void FakeController::synchronize()
{
    record(QStringLiteral("synchronize"));
}

void FakeController::ensureAuthInfo()
{
    record(QStringLiteral("ensureAuthInfo"));
}

void FakeController::loadReviews()
{
    record(QStringLiteral("loadReviews"));
}

void FakeController::openDownloads()
{
    record(QStringLiteral("openDownloads"));
}

void FakeController::dismissUpdate()
{
    record(QStringLiteral("dismissUpdate"));
}

void FakeController::startTimerWithMetadata(
    int generation, const QString &description, const QString &projectId, bool billable, const QStringList &tagIds)
{
    record(QStringLiteral("startTimerWithMetadata"), { generation, description, projectId, billable, tagIds });
}

void FakeController::stopTimer(int generation, const QString &timerId, int version)
{
    record(QStringLiteral("stopTimer"), { generation, timerId, version });
}

void FakeController::pauseTimer(int generation, const QString &timerId, int version)
{
    record(QStringLiteral("pauseTimer"), { generation, timerId, version });
}

void FakeController::resumeTimer(int generation, const QString &timerId, int version)
{
    record(QStringLiteral("resumeTimer"), { generation, timerId, version });
}

QString FakeController::entryDay(const QString &timestamp, const QString &zone) const
{
    return format(QStringLiteral("entryDay"), m_entryDay, timestamp, zone);
}

QString FakeController::entryStamp(const QString &timestamp, const QString &zone) const
{
    return format(QStringLiteral("entryStamp"), m_entryStamp, timestamp, zone);
}

QString FakeController::entryInputStamp(const QString &timestamp, const QString &zone) const
{
    return format(QStringLiteral("entryInputStamp"), m_entryInputStamp, timestamp, zone);
}

QString FakeController::uiLanguage() const
{
    record(QStringLiteral("uiLanguage"));
    return m_uiLanguage;
}

void FakeController::setUiLanguage(const QString &language)
{
    record(QStringLiteral("setUiLanguage"), { language });
    if (language == u"he" || language == u"en")
        m_uiLanguage = language;
}
