#include "store/secretstore.h"

#include <QLibrary>

#include <qt6keychain/keychain.h>

SecretStore::SecretStore(QObject *parent)
    : QObject(parent)
{
}

SecretStore::~SecretStore() = default;

namespace {

SecretStore::Result resultOf(const QKeychain::Job *job)
{
    SecretStore::Result result;
    switch (job->error()) {
    case QKeychain::NoError:
        result.error = SecretStore::Error::None;
        break;
    case QKeychain::EntryNotFound:
        result.error = SecretStore::Error::EntryNotFound;
        break;
    default:
        result.error = SecretStore::Error::Other;
        break;
    }
    if (result.error != SecretStore::Error::None)
        result.errorText = job->errorString();
    return result;
}

// Starts a prepared job and hands its outcome to `done` while `context` lives.
void run(QKeychain::Job *job, const QString &key, QObject *context, const QObject *fallbackContext,
    SecretStore::Callback done, bool readsValue)
{
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(key);
    if (done) {
        QObject::connect(job, &QKeychain::Job::finished, context ? context : fallbackContext,
            [done = std::move(done), readsValue](QKeychain::Job *finished) {
                SecretStore::Result result = resultOf(finished);
                if (readsValue && result.error == SecretStore::Error::None)
                    result.value = static_cast<QKeychain::ReadPasswordJob *>(finished)->binaryData();
                done(result);
            });
    }
    job->start();
}

} // namespace

KeychainSecretStore::KeychainSecretStore(QObject *parent)
    : SecretStore(parent)
{
}

KeychainSecretStore::~KeychainSecretStore() = default;

void KeychainSecretStore::prepare()
{
    // The name and version qt6keychain's libsecret backend loads; it stays loaded, and the backend
    // then finds it there.
    QLibrary(QStringLiteral("secret-1"), 0).load();
}

void KeychainSecretStore::read(const QString &service, const QString &key, QObject *context, Callback done)
{
    run(new QKeychain::ReadPasswordJob(service), key, context, this, std::move(done), true);
}

void KeychainSecretStore::write(
    const QString &service, const QString &key, const QByteArray &value, QObject *context, Callback done)
{
    auto *job = new QKeychain::WritePasswordJob(service);
    job->setBinaryData(value);
    run(job, key, context, this, std::move(done), false);
}

void KeychainSecretStore::remove(const QString &service, const QString &key, QObject *context, Callback done)
{
    run(new QKeychain::DeletePasswordJob(service), key, context, this, std::move(done), false);
}
