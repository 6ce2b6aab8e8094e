/*
 * Scripts both sides of dictation for tests: a generated shell program that Dictation launches,
 * and a small HTTP host that serves prepared answers. The string builders compose shell bodies,
 * which FakeHelper writes to disk and registers as the helper path. DictationLog and StateTrail
 * record signals from the moment they are constructed, so create them before the action under
 * test. ModelHost looks up an answer by request path and sends it from the event loop, whole or in
 * timed pieces.
 */
#include "dictationtesting.h"

#include "controller/controller.h"
#include "dictation/dictation.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <memory>

#include <unistd.h>

namespace DictationTesting {

namespace {

QString quoted(const QString &line)
{
    // Inside single quotes the shell treats all but the quote itself literally, so each quote
    // closes the string, adds an escaped one and reopens it: it's becomes 'it'\''s'.
    QString text = line;
    text.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

} // namespace

// ---- FakeHelper ----

FakeHelper::FakeHelper() = default;

FakeHelper::~FakeHelper()
{
    Dictation::setHelperPath(QString());
}

QString FakeHelper::path() const
{
    return m_dir.filePath(QStringLiteral("tallyway-dictation"));
}

QString FakeHelper::pidFile() const
{
    return m_dir.filePath(QStringLiteral("pid"));
}

bool FakeHelper::install(const QString &body)
{
    if (!installNotExecutable(body))
        return false;
    return QFile::setPermissions(path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

bool FakeHelper::installNotExecutable(const QString &body)
{
    // Drops the id left by an earlier script, so lastPid() gives 0 until the new one has run.
    QFile::remove(pidFile());
    QFile script(path());
    if (!script.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // A body that ends in exec keeps the shell's process id, so the recorded id still names the
    // running program afterwards.
    const QString text
        = QStringLiteral("#!/bin/sh\necho $$ > ") + quoted(pidFile()) + QLatin1Char('\n') + body + QLatin1Char('\n');
    if (script.write(text.toUtf8()) < 0)
        return false;
    script.close();
    // Truncating an existing file keeps its mode, so the execute bit of an earlier install() has
    // to be taken away explicitly.
    if (!QFile::setPermissions(path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return false;
    Dictation::setHelperPath(path());
    return true;
}

qint64 FakeHelper::lastPid() const
{
    QFile file(pidFile());
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    // A file the shell has created but not yet filled parses as 0, the same as no file.
    return file.readAll().trimmed().toLongLong();
}

bool FakeHelper::lastRunAlive() const
{
    return alive(lastPid());
}

bool FakeHelper::alive(qint64 pid)
{
    if (pid <= 0)
        return false;
    QFile status(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    // The state follows the parenthesised command name; a zombie has ended already.
    const QByteArray text = status.readAll();
    // The name may itself contain parentheses, hence the last one. In "42 (sh) S 1" it is at index
    // 6 and the state letter at 8.
    const qsizetype close = text.lastIndexOf(')');
    return close >= 0 && text.mid(close + 2, 1) != "Z";
}

const QString kAvailableLine = QStringLiteral(R"({"status":"available"})");
const QString kListeningLine = QStringLiteral(R"({"status":"listening"})");
const QString kProcessingLine = QStringLiteral(R"({"status":"processing"})");

QString finalLine(const QString &text)
{
    return QStringLiteral(R"({"status":"final","text":"%1"})").arg(text);
}

QString printing(const QStringList &lines)
{
    QString body;
    // printf with %s prints the line unchanged, whereas echo in some shells interprets
    // backslashes.
    for (const QString &line : lines)
        body += QStringLiteral("printf '%s\\n' ") + quoted(line) + QLatin1Char('\n');
    return body;
}

QString printingThenHanging(const QStringList &lines)
{
    // exec, so that killing the program leaves nothing behind that holds its output open.
    return printing(lines) + QStringLiteral("exec sleep 600");
}

QString answering(const QString &listenBody, bool needsModel)
{
    // The file test runs at each probe, so one installed script changes its answer as soon as the
    // model file appears.
    const QString probe = needsModel
        ? QStringLiteral("if [ -f \"$3\" ]; then\n") + printing({ kAvailableLine }) + QStringLiteral("else\n")
            + printing({ QStringLiteral(R"({"status":"unavailable","reason":"no_model"})") }) + QStringLiteral("fi\n")
        : printing({ kAvailableLine });
    return QStringLiteral("if [ \"$1\" = probe ]; then\n") + probe + QStringLiteral("exit 0\nfi\n") + listenBody;
}

QString speaking(const QString &text)
{
    return printing({ kListeningLine, kProcessingLine, finalLine(text) });
}

// ---- Watching a Dictation and the Controller's state ----

DictationLog::DictationLog(Dictation &dictation)
{
    // An empty reason still leaves the separating space, so a successful probe may be logged as
    // "probed true " and comparisons must include it.
    connect(&dictation, &Dictation::probed, this, [this](bool available, const QString &reason) {
        events.append(QStringLiteral("probed %1 %2").arg(available ? "true" : "false", reason));
    });
    connect(&dictation, &Dictation::listening, this, [this] { events.append(QStringLiteral("listening")); });
    connect(&dictation, &Dictation::processing, this, [this] { events.append(QStringLiteral("processing")); });
    connect(&dictation, &Dictation::finished, this,
        [this](const QString &status, const QString &text, const QString &reason) {
            events.append(QStringLiteral("finished %1 [%2] %3").arg(status, text, reason));
            lastText = text;
        });
    // Kept apart from events, so that the number of progress reports does not affect comparisons
    // of the event order.
    connect(&dictation, &Dictation::modelProgress, this, [this](qlonglong received, qlonglong total) {
        progress.append({ received, total });
    });
    connect(&dictation, &Dictation::modelFinished, this, [this](bool ok, const QString &reason) {
        events.append(QStringLiteral("model %1 %2").arg(ok ? "true" : "false", reason));
    });
}

bool probeUntilReady(Controller &c, const QString &culture)
{
    c.probeDictation(culture);
    // The state must change during the call itself; if it has not, this fails at once instead of
    // waiting. A probe that ends in another state than "ready" uses up the full ten seconds.
    if (stateOf(c) != QLatin1String("probing"))
        return false;
    return QTest::qWaitFor([&c] { return stateOf(c) == QLatin1String("ready"); }, 10000);
}

QString stateOf(const Controller &c)
{
    return c.dictation().value(QStringLiteral("state")).toString();
}

QString reasonOf(const Controller &c)
{
    return c.dictation().value(QStringLiteral("reason")).toString();
}

StateTrail::StateTrail(Controller &c)
{
    connect(&c, &Controller::changed, this, [this, &c] {
        const QString now = stateOf(c);
        // changed() can arrive without a new dictation state, so repeats in a row collapse: ready,
        // ready, listening is stored as ready, listening. The state before the first signal is not
        // recorded.
        if (states.isEmpty() || states.last() != now)
            states.append(now);
    });
}

QStringList modelFolderEntries()
{
    return QDir(QFileInfo(Dictation::modelPath()).absolutePath())
        .entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

void removeModelFolder()
{
    // The path may also hold a plain file where the folder belongs, which is removed as well. A
    // path that does not exist is left alone.
    const QFileInfo folder(QFileInfo(Dictation::modelPath()).absolutePath());
    if (folder.isDir())
        QDir(folder.filePath()).removeRecursively();
    else
        QFile::remove(folder.filePath());
}

bool installModel(const QString &source)
{
    const QString target = Dictation::modelPath();
    if (!QDir().mkpath(QFileInfo(target).absolutePath()))
        return false;
    // Both link() and QFile::copy() refuse to replace an existing file, so the old model has to go
    // first.
    QFile::remove(target);
    if (::link(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) == 0)
        return true;
    return QFile::copy(source, target);
}

// ---- ModelHost ----

ModelAnswer served(const QByteArray &body)
{
    ModelAnswer answer;
    answer.body = body;
    return answer;
}

ModelAnswer redirectTo(const QUrl &target)
{
    ModelAnswer answer;
    answer.status = 302;
    answer.location = target.toEncoded();
    return answer;
}

ModelHost::ModelHost(const TlsIdentity *tls)
{
    if (tls) {
        auto *server = new QSslServer(this);
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setLocalCertificate(tls->certificate);
        configuration.setPrivateKey(tls->key);
        configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
        server->setSslConfiguration(configuration);
        m_server = server;
    } else {
        m_server = new QTcpServer(this);
    }
    // A TLS connection is handed out only once its handshake is done, which newConnection() does not
    // wait for.
    connect(m_server, &QTcpServer::pendingConnectionAvailable, this, &ModelHost::accept);
    // Both signals may announce the same connection; accept() drains the queue, so the second call
    // simply finds nothing.
    connect(m_server, &QTcpServer::newConnection, this, &ModelHost::accept);
    // No port is given, so the system picks a free one, which url() reads back.
    m_server->listen(QHostAddress::LocalHost);
    m_scheme = tls ? QStringLiteral("https") : QStringLiteral("http");
}

QUrl ModelHost::url(const QString &path) const
{
    return QUrl(QStringLiteral("%1://127.0.0.1:%2%3").arg(m_scheme).arg(m_server->serverPort()).arg(path));
}

void ModelHost::accept()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        // Shared by successive readyRead calls of one connection, because a request head may
        // arrive in several parts.
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
            *buffer += socket->readAll();
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QByteArray head = buffer->left(end);
            buffer->clear();
            heads.append(head);
            // "GET /model HTTP/1.1" gives "/model". A query string stays part of the key, and a
            // malformed line gives an empty path, which gets the 404 unless an answer is
            // registered for it.
            const QString path = QString::fromLatin1(head.split(' ').value(1));
            ModelAnswer answer;
            answer.status = 404;
            answer.body = "not here";
            respond(socket, m_answers.value(path, answer));
        });
    }
}

void ModelHost::respond(QTcpSocket *socket, const ModelAnswer &answer)
{
    QByteArray head
        = "HTTP/1.1 " + QByteArray::number(answer.status) + " Status\r\nContent-Type: application/octet-stream\r\n";
    if (!answer.location.isEmpty())
        head += "Location: " + answer.location + "\r\n";
    if (!answer.setCookie.isEmpty())
        head += "Set-Cookie: " + answer.setCookie + "\r\n";
    // A stalled answer declares its whole length, so that the client keeps waiting for the rest.
    head += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\nConnection: close\r\n\r\n";
    socket->write(head);
    sendFrom(socket, answer, 0);
}

void ModelHost::sendFrom(QTcpSocket *socket, const ModelAnswer &answer, qint64 offset)
{
    // With a 100-byte body and pieces of 30, the writes are 30, 30, 30 and 10 bytes; stallAfter 50
    // makes them 30 and 20. A stall point beyond the body is cut to its size, but the connection
    // still stays open.
    const qint64 end
        = answer.stallAfter >= 0 ? qMin<qint64>(answer.stallAfter, answer.body.size()) : answer.body.size();
    const qint64 count = answer.piece > 0 ? qMin<qint64>(answer.piece, end - offset) : end - offset;
    if (count > 0) {
        socket->write(answer.body.mid(offset, count));
        // Counts body bytes handed to the socket, without headers, summed over all answers; the
        // client may have received fewer.
        bytesSent += count;
    }
    const qint64 next = offset + qMax<qint64>(count, 0);
    if (next < end) {
        // The client can disconnect during the pause, which deletes the socket; the guarded
        // pointer then becomes null and sending stops.
        QPointer<QTcpSocket> guarded(socket);
        QTimer::singleShot(answer.pauseMs, this, [this, guarded, answer, next] {
            if (guarded && guarded->state() == QAbstractSocket::ConnectedState)
                sendFrom(guarded, answer, next);
        });
        return;
    }
    // Closing waits until the bytes already queued are written, so the end of the body is not cut
    // off.
    if (answer.stallAfter < 0)
        socket->disconnectFromHost();
}

} // namespace DictationTesting
