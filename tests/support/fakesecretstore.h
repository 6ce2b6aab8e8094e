#pragma once

#include "store/secretstore.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>

#include <functional>

// An in-memory secret store for tests. Like the real one it never answers inside the call: every
// outcome arrives later on the event loop (a zero-delay turn), or, in held mode, only when the test
// releases it, so a test can act between a job's start and its end. A write or removal takes effect
// when its outcome is delivered, as a real job's would.
class FakeSecretStore : public SecretStore
{
    Q_OBJECT

public:
    enum class Operation { Read, Write, Remove };

    struct Call
    {
        Operation operation;
        QString service;
        QString key;
    };

    explicit FakeSecretStore(QObject *parent = nullptr);
    ~FakeSecretStore() override;

    void read(const QString &service, const QString &key, QObject *context, Callback done) override;
    void write(
        const QString &service, const QString &key, const QByteArray &value, QObject *context, Callback done) override;
    void remove(const QString &service, const QString &key, QObject *context, Callback done) override;

    // Entries, set and inspected directly without counting as calls.
    void setEntry(const QString &service, const QString &key, const QByteArray &value);
    bool hasEntry(const QString &service, const QString &key) const;
    QByteArray entry(const QString &service, const QString &key) const;
    void removeEntry(const QString &service, const QString &key);

    // Makes every later operation of that kind fail for `service` (every service when empty). An
    // EntryNotFound failure of a read hides an entry that exists.
    void failOperation(Operation operation, const QString &service = {}, Error error = Error::Other,
        const QString &text = QStringLiteral("The secret store refused the request"));
    void clearFailures();

    // Like a locked gnome-keyring collection: reads report EntryNotFound for entries that exist,
    // while writes and removals still succeed.
    void setHidingEntries(bool hiding);

    // Held mode: outcomes wait until releaseNext() or releaseAll().
    void setHeld(bool held);
    int heldCount() const;
    // Delivers the oldest held outcome; false when none was held.
    bool releaseNext();
    void releaseAll();

    const QList<Call> &calls() const;
    int callCount(Operation operation, const QString &service = {}) const;
    void clearCalls();

private:
    struct Failure
    {
        Operation operation;
        QString service;
        Error error;
        QString text;
    };
    struct Job
    {
        Call call;
        QByteArray value;
        QPointer<QObject> context;
        bool hasContext = false;
        Callback done;
    };

    void enqueue(Job job);
    void finish(const Job &job);
    const Failure *failureFor(Operation operation, const QString &service) const;
    static QString entryName(const QString &service, const QString &key);

    QHash<QString, QByteArray> m_entries;
    QList<Failure> m_failures;
    QList<Job> m_held;
    QList<Call> m_calls;
    bool m_hiding = false;
    bool m_holding = false;
};
