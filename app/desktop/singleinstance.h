#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

// Keeps one running instance per user. The first instance listens on a local socket; a later one
// connects, sends "activate" (8 bytes, no line end) and ends, and the first one raises its window.
//
// The socket lives in the user's runtime folder (XDG_RUNTIME_DIR, mode 0700), not in the shared
// temporary folder, so no other account can take the name first or talk to it. Its name is
// "tallyway-desktop-stable-<n>", n being Qt's string hash (seed 0) of the home-folder path written
// as an unsigned decimal number, the same in every run, so every start of the same user meets the
// same socket.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    // name: the full socket path (socketPath()) or a bare name.
    explicit SingleInstance(const QString &name, QObject *parent = nullptr);

    // "tallyway-desktop-stable-<n>" for that home folder (QDir::homePath() when empty).
    static QString socketName(const QString &homePath = QString());
    // The socket name inside the runtime folder; empty when the platform offers no runtime folder.
    static QString socketPath();

    // True when this process is the first instance and now listens. False when another instance
    // answered (it has been told to activate) or the name cannot be taken. A name that accepts no
    // connection within 600 ms is a leftover of a crashed run: it is removed and taken over.
    bool start();

    QString name() const { return m_name; }
    bool listening() const;

Q_SIGNALS:
    // A second instance asked this one to come to the front.
    void activateRequested();

private:
    bool listen();
    void serve();
    void receive(QLocalSocket *client);

    QString m_name;
    QLocalServer *m_server;
};
