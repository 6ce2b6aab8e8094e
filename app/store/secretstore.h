#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>

// The operating system's secret store as the Vault sees it: binary secrets named by a service and a
// key. Every operation returns at once and reports its outcome later, on the event loop, exactly
// once; an outcome whose `context` object has been destroyed in the meantime is not delivered, so a
// caller that goes away never hears from a job it started. A job that has started always runs to its
// end in the store, whether or not anyone is still listening.
class SecretStore : public QObject
{
    Q_OBJECT

public:
    enum class Error {
        None,
        // The store has no such entry. A locked collection of gnome-keyring reports this too, for an
        // entry that exists, so it does not prove that the entry is absent.
        EntryNotFound,
        Other,
    };

    struct Result
    {
        Error error = Error::None;
        QString errorText;
        QByteArray value; // the secret read; empty for writes and removals
    };

    using Callback = std::function<void(const SecretStore::Result &result)>;

    explicit SecretStore(QObject *parent = nullptr);
    ~SecretStore() override;

    virtual void read(const QString &service, const QString &key, QObject *context, Callback done) = 0;
    virtual void write(
        const QString &service, const QString &key, const QByteArray &value, QObject *context, Callback done)
        = 0;
    // `done` may be empty when the outcome does not matter.
    virtual void remove(const QString &service, const QString &key, QObject *context, Callback done) = 0;
};

// The real secret store through qt6keychain (Secret Service or KWallet, whichever the desktop offers),
// with the plain-file fallback switched off so that a secret is never written to disk in clear.
//
// The jobs have no QObject parent and delete themselves when they finish: the libsecret backend keeps a
// raw pointer to a running job, so deleting one early (with its parent) would leave that pointer
// dangling. Only the delivery of the outcome is tied to `context`.
class KeychainSecretStore : public SecretStore
{
    Q_OBJECT

public:
    explicit KeychainSecretStore(QObject *parent = nullptr);
    ~KeychainSecretStore() override;

    // Loads the Secret Service's library, which qt6keychain otherwise loads inside the first job, in
    // the turn of the event loop that starts it (about 10 ms, several times that on a loaded
    // machine). Safe from any thread, and at any time: a job started meanwhile loads it as before.
    static void prepare();

    void read(const QString &service, const QString &key, QObject *context, Callback done) override;
    void write(
        const QString &service, const QString &key, const QByteArray &value, QObject *context, Callback done) override;
    void remove(const QString &service, const QString &key, QObject *context, Callback done) override;
};
