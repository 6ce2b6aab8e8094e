/*
 * Serves reads, writes and removals from an in-memory hash, answering each through a callback
 * after the request has returned. A request becomes a job that is logged at once and then either
 * waits in the held list or runs on a zero-delay timer. When it runs, configured failures are
 * consulted first, then the entries, and the callback comes last. The direct entry accessors use
 * the same hash but bypass the log, the failures and the holding.
 */
#include "fakesecretstore.h"

#include <QTimer>

#include <utility>

FakeSecretStore::FakeSecretStore(QObject *parent)
    : SecretStore(parent)
{
}

FakeSecretStore::~FakeSecretStore() = default;

QString FakeSecretStore::entryName(const QString &service, const QString &key)
{
    // The newline keeps pairs apart that plain joining would merge: "a" with "bc" and "ab" with
    // "c" give different names. This relies on service names without a newline.
    return service + QLatin1Char('\n') + key;
}

void FakeSecretStore::read(const QString &service, const QString &key, QObject *context, Callback done)
{
    // Whether a context was given is stored separately, because the QPointer turns null when the
    // object dies and finish() must tell that from a caller that passed none.
    enqueue({ { Operation::Read, service, key }, {}, context, context != nullptr, std::move(done) });
}

void FakeSecretStore::write(
    const QString &service, const QString &key, const QByteArray &value, QObject *context, Callback done)
{
    enqueue({ { Operation::Write, service, key }, value, context, context != nullptr, std::move(done) });
}

void FakeSecretStore::remove(const QString &service, const QString &key, QObject *context, Callback done)
{
    enqueue({ { Operation::Remove, service, key }, {}, context, context != nullptr, std::move(done) });
}

void FakeSecretStore::enqueue(Job job)
{
    // Logged before the hold check, so held jobs and jobs that later fail count as calls too.
    m_calls.append(job.call);
    if (m_holding) {
        m_held.append(std::move(job));
        return;
    }
    // With the store as the timer's context, destroying it drops the queued job. A job queued here
    // is not caught by a later setHeld(true).
    QTimer::singleShot(0, this, [this, job = std::move(job)]() { finish(job); });
}

void FakeSecretStore::finish(const Job &job)
{
    Result result;
    const QString name = entryName(job.call.service, job.call.key);
    // Looked up when the job runs, so a failure added or cleared while it was held still counts. A
    // failed write or removal leaves the entries untouched.
    if (const Failure *failure = failureFor(job.call.operation, job.call.service)) {
        result.error = failure->error;
        result.errorText = failure->text;
    } else {
        switch (job.call.operation) {
        case Operation::Read:
            if (m_hiding || !m_entries.contains(name)) {
                result.error = Error::EntryNotFound;
                result.errorText = QStringLiteral("No such entry");
            } else {
                result.value = m_entries.value(name);
            }
            break;
        case Operation::Write:
            m_entries.insert(name, job.value);
            break;
        case Operation::Remove:
            if (!m_entries.remove(name)) {
                result.error = Error::EntryNotFound;
                result.errorText = QStringLiteral("No such entry");
            }
            break;
        }
    }
    // The job ran in the store either way; only its outcome is lost with the caller.
    if (!job.done || (job.hasContext && !job.context))
        return;
    job.done(result);
}

const FakeSecretStore::Failure *FakeSecretStore::failureFor(Operation operation, const QString &service) const
{
    // The first match in insertion order wins, so an earlier failure with an empty service shadows
    // a later one for a named service. The returned pointer is valid only until the list changes.
    for (const Failure &failure : m_failures) {
        if (failure.operation == operation && (failure.service.isEmpty() || failure.service == service))
            return &failure;
    }
    return nullptr;
}

void FakeSecretStore::setEntry(const QString &service, const QString &key, const QByteArray &value)
{
    m_entries.insert(entryName(service, key), value);
}

bool FakeSecretStore::hasEntry(const QString &service, const QString &key) const
{
    return m_entries.contains(entryName(service, key));
}

QByteArray FakeSecretStore::entry(const QString &service, const QString &key) const
{
    return m_entries.value(entryName(service, key));
}

void FakeSecretStore::removeEntry(const QString &service, const QString &key)
{
    m_entries.remove(entryName(service, key));
}

void FakeSecretStore::failOperation(Operation operation, const QString &service, Error error, const QString &text)
{
    m_failures.append({ operation, service, error, text });
}

void FakeSecretStore::clearFailures()
{
    m_failures.clear();
}

void FakeSecretStore::setHidingEntries(bool hiding)
{
    m_hiding = hiding;
}

void FakeSecretStore::setHeld(bool held)
{
    // Turning this off releases nothing: jobs already held stay until released, and newer ones can
    // overtake them.
    m_holding = held;
}

int FakeSecretStore::heldCount() const
{
    return int(m_held.size());
}

bool FakeSecretStore::releaseNext()
{
    if (m_held.isEmpty())
        return false;
    // Taken off the list before it runs, so a callback that releases or counts held jobs no longer
    // sees this one.
    const Job job = m_held.takeFirst();
    finish(job);
    return true;
}

void FakeSecretStore::releaseAll()
{
    // A released outcome may start further jobs; those are held (or queued) in their turn.
    const QList<Job> jobs = std::exchange(m_held, {});
    for (const Job &job : jobs)
        finish(job);
}

const QList<FakeSecretStore::Call> &FakeSecretStore::calls() const
{
    return m_calls;
}

int FakeSecretStore::callCount(Operation operation, const QString &service) const
{
    int count = 0;
    for (const Call &call : m_calls) {
        if (call.operation == operation && (service.isEmpty() || call.service == service))
            ++count;
    }
    return count;
}

void FakeSecretStore::clearCalls()
{
    m_calls.clear();
}
