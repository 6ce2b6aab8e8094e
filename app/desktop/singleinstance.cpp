#include "desktop/singleinstance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

namespace {

QByteArray activateMessage()
{
    return QByteArrayLiteral("activate");
}

} // namespace

SingleInstance::SingleInstance(const QString &name, QObject *parent)
    : QObject(parent)
    , m_name(name)
    , m_server(new QLocalServer(this))
{
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::serve);
}

QString SingleInstance::socketName(const QString &homePath)
{
    const QString home = homePath.isEmpty() ? QDir::homePath() : homePath;
    // Seed 0 keeps Qt's string hash off the per-process random seed and off the processor's
    // features, so every run of the same user meets the same name.
    const size_t number = qHash(home, size_t(0));
    return QStringLiteral("tallyway-desktop-stable-%1").arg(quint64(number));
}

QString SingleInstance::socketPath()
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty())
        return QString();
    return QDir(runtime).filePath(socketName());
}

bool SingleInstance::listening() const
{
    return m_server->isListening();
}

bool SingleInstance::start()
{
    if (m_name.isEmpty())
        return false;
    if (listen())
        return true;

    QLocalSocket socket;
    socket.connectToServer(m_name, QIODevice::WriteOnly);
    if (socket.waitForConnected(600)) {
        socket.write(activateMessage());
        socket.flush();
        socket.waitForBytesWritten(600);
        socket.disconnectFromServer();
        return false;
    }

    QLocalServer::removeServer(m_name);
    return listen();
}

bool SingleInstance::listen()
{
    // No socket options: with them Qt binds elsewhere and renames the socket into place, which
    // silently replaces a running instance's socket. A plain bind fails when the name is taken.
    if (!m_server->listen(m_name))
        return false;
    // The runtime folder already keeps others out; the socket itself is the owner's only as well.
    if (QFileInfo(m_name).isAbsolute())
        QFile::setPermissions(m_name, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return true;
}

void SingleInstance::serve()
{
    while (QLocalSocket *client = m_server->nextPendingConnection()) {
        connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
        connect(client, &QLocalSocket::readyRead, this, [this, client] { receive(client); });
        if (client->bytesAvailable() > 0)
            receive(client);
    }
}

void SingleInstance::receive(QLocalSocket *client)
{
    // The message may arrive in pieces; keep what came so far until it is whole or cannot be it.
    QByteArray received = client->property("received").toByteArray() + client->readAll();
    if (received.size() < activateMessage().size() && activateMessage().startsWith(received)) {
        client->setProperty("received", received);
        return;
    }
    const bool activate = received == activateMessage();
    client->setProperty("received", QVariant());
    client->disconnectFromServer();
    if (activate)
        Q_EMIT activateRequested();
}
