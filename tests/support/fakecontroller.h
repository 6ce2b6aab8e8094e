#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <functional>

// A stand-in for the Controller that the window tests give to Main as `controller`. It offers the
// members the window reads and calls, with the same names and types as the Controller, keeps the
// state a test sets, and records every call instead of acting on it.
//
//     FakeController fake;
//     fake.m_pending = 1;
//     fake.touch();                                    // changed(): the window re-reads everything
//     ... press something ...
//     QCOMPARE(fake.callsOf("synchronize").size(), 1);
class FakeController : public QObject
{
    Q_OBJECT

    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(QString workspace READ workspace NOTIFY changed)
    Q_PROPERTY(QString timezone READ timezone NOTIFY changed)
    Q_PROPERTY(QVariantList workspaces READ workspaces NOTIFY changed)
    Q_PROPERTY(QVariantList projects READ projects NOTIFY changed)
    Q_PROPERTY(QVariantMap timer READ timer NOTIFY changed)
    Q_PROPERTY(int pending READ pending NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool accountSignedIn READ accountSignedIn NOTIFY changed)
    Q_PROPERTY(QString accountName READ accountName NOTIFY changed)
    Q_PROPERTY(bool secureStorage READ secureStorage NOTIFY changed)
    Q_PROPERTY(bool needsFirstWorkspace READ needsFirstWorkspace NOTIFY changed)
    Q_PROPERTY(int scopeGeneration READ scopeGeneration NOTIFY changed)
    Q_PROPERTY(QVariantMap earnings READ earnings NOTIFY tick)
    Q_PROPERTY(bool updateAvailable READ updateAvailable NOTIFY changed)
    Q_PROPERTY(QString updateVersion READ updateVersion NOTIFY changed)

public:
    struct Call
    {
        QString name;
        QVariantList arguments;
    };

    explicit FakeController(QObject *parent = nullptr);

    // ---- What the window calls ----
    Q_INVOKABLE void selectWorkspace(const QString &id);
    Q_INVOKABLE void synchronize();
    Q_INVOKABLE void ensureAuthInfo();
    Q_INVOKABLE void loadReviews();
    Q_INVOKABLE void openDownloads();
    Q_INVOKABLE void dismissUpdate();
    Q_INVOKABLE void startTimerWithMetadata(
        int generation, const QString &description, const QString &projectId, bool billable, const QStringList &tagIds);
    Q_INVOKABLE void stopTimer(int generation, const QString &timerId, int version);
    Q_INVOKABLE void pauseTimer(int generation, const QString &timerId, int version);
    Q_INVOKABLE void resumeTimer(int generation, const QString &timerId, int version);
    Q_INVOKABLE QString entryDay(const QString &timestamp, const QString &zone) const;
    Q_INVOKABLE QString entryStamp(const QString &timestamp, const QString &zone) const;
    Q_INVOKABLE QString entryInputStamp(const QString &timestamp, const QString &zone) const;
    Q_INVOKABLE QString uiLanguage() const;
    Q_INVOKABLE void setUiLanguage(const QString &language);

    // ---- Property getters ----
    QString message() const { return m_message; }
    QString workspace() const { return m_workspace; }
    QString timezone() const { return m_timezone; }
    QVariantList workspaces() const { return m_workspaces; }
    QVariantList projects() const { return m_projects; }
    QVariantMap timer() const { return m_timer; }
    int pending() const { return m_pending; }
    bool busy() const { return m_busy; }
    bool accountSignedIn() const { return m_accountSignedIn; }
    QString accountName() const { return m_accountName; }
    bool secureStorage() const { return m_secureStorage; }
    bool needsFirstWorkspace() const { return m_needsFirstWorkspace; }
    int scopeGeneration() const { return m_scopeGeneration; }
    QVariantMap earnings() const { return m_earnings; }
    bool updateAvailable() const { return m_updateAvailable; }
    QString updateVersion() const { return m_updateVersion; }

    // ---- Test side ----
    // {id, name}: the shape of a listed workspace or project.
    static QVariantMap named(const QString &id, const QString &name);
    // The usual starting point of a window test: workspaces ws-1 "Alpha" (selected) and ws-2 "Beta",
    // projects p-1 "Docs" and p-2 "Code", Ada signed in, scope generation 7.
    void useShellDefaults();
    void touch() { Q_EMIT changed(); }
    QList<Call> calls() const { return m_calls; }
    QList<Call> callsOf(const QString &name) const;
    void clearCalls() { m_calls.clear(); }

    // The state the window reads; change it, then touch().
    QString m_message;
    QString m_workspace;
    QString m_timezone = QStringLiteral("Asia/Jerusalem");
    QVariantList m_workspaces;
    QVariantList m_projects;
    QVariantMap m_timer;
    int m_pending = 0;
    bool m_busy = false;
    bool m_accountSignedIn = false;
    QString m_accountName;
    bool m_secureStorage = true;
    bool m_needsFirstWorkspace = false;
    int m_scopeGeneration = 1;
    QVariantMap m_earnings;
    bool m_updateAvailable = false;
    QString m_updateVersion;
    // The stored interface language ("he" unless "en" is stored), as uiLanguage() reads it.
    QString m_uiLanguage = QStringLiteral("he");
    // The formatting members answer through these; by default they cannot format anything.
    std::function<QString(const QString &, const QString &)> m_entryDay;
    std::function<QString(const QString &, const QString &)> m_entryStamp;
    std::function<QString(const QString &, const QString &)> m_entryInputStamp;

Q_SIGNALS:
    void changed();
    void tick();
    void ready();
    void dictationResult();

private:
    void record(const QString &name, const QVariantList &arguments = {}) const;
    QString format(const QString &name, const std::function<QString(const QString &, const QString &)> &formatter,
        const QString &timestamp, const QString &zone) const;

    // Formatting members are const like the Controller's and still recorded.
    mutable QList<Call> m_calls;
};
