#pragma once

#include "tlsidentity.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

class Controller;
class Dictation;
class QTcpServer;
class QTcpSocket;

// What the tests of voice dictation in the application use in place of the parts they cannot have:
// a stand-in for the tallyway-dictation program, and a loopback host for the speech model.
namespace DictationTesting {

// A shell script in a folder of its own that Dictation runs in place of tallyway-dictation; restored
// to the real program when this goes away. The script gets the same arguments and environment as
// the real program ("$1" is the mode), and writes its process id to pidFile() first, so a test can
// tell whether it was killed.
class FakeHelper
{
public:
    FakeHelper();
    ~FakeHelper();
    FakeHelper(const FakeHelper &) = delete;
    FakeHelper &operator=(const FakeHelper &) = delete;

    // Writes the script with this shell body and makes it the program; false when it cannot.
    bool install(const QString &body);
    // Makes the program a file that is there but cannot be run as the script is.
    bool installNotExecutable(const QString &body);
    QString path() const;
    QString pidFile() const;
    // The process id the last run wrote, or 0.
    qint64 lastPid() const;
    // Whether that process still exists (as more than a zombie).
    bool lastRunAlive() const;
    static bool alive(qint64 pid);

private:
    QTemporaryDir m_dir;
};

// Status lines of the program.
extern const QString kAvailableLine;
extern const QString kListeningLine;
extern const QString kProcessingLine;
QString finalLine(const QString &text);

// A shell body that prints these lines, one per line, and exits.
QString printing(const QStringList &lines);
// A shell body that prints these lines and then waits without end.
QString printingThenHanging(const QStringList &lines);

// A program that answers a probe with "available" (or, with `needsModel`, "no_model" until the model
// file exists) and a listen run with that shell body.
QString answering(const QString &listenBody, bool needsModel = false);
// A listen run that hears `text`: "listening", "processing", then "final" with the text.
QString speaking(const QString &text);

// Every signal of one Dictation, in the order they came, as text.
class DictationLog : public QObject
{
public:
    explicit DictationLog(Dictation &dictation);

    QStringList events;
    QString lastText;
    QList<QPair<qlonglong, qlonglong>> progress;
};

// Probes in that culture and waits until the dictation state is "ready"; false when it is not.
bool probeUntilReady(Controller &c, const QString &culture = QStringLiteral("he-IL"));

// The dictation state map's "state" and "reason".
QString stateOf(const Controller &c);
QString reasonOf(const Controller &c);

// The states the dictation map went through, one entry per change of its "state".
class StateTrail : public QObject
{
public:
    explicit StateTrail(Controller &c);
    QStringList states;
};

// The model's folder: every file in it, temporary save files included.
QStringList modelFolderEntries();
// Empties the model's folder.
void removeModelFolder();
// Puts the model file `source` where the application keeps its model: a second name for the same file
// where the file system allows it, a copy otherwise. False when neither works.
bool installModel(const QString &source);

// How the host answers one path.
struct ModelAnswer
{
    int status = 200;
    QByteArray body;
    // Sent in pieces of this many bytes with `pauseMs` between them; 0 sends it at once.
    int piece = 0;
    int pauseMs = 5;
    // After this many bytes of the body the host sends nothing more and keeps the connection open;
    // -1 sends everything and closes.
    qint64 stallAfter = -1;
    QByteArray location; // a redirect target
    QByteArray setCookie; // a Set-Cookie header to send
};

// A 200 answer with that body, sent at once.
ModelAnswer served(const QByteArray &body);
// A 302 answer that sends the client to `target`.
ModelAnswer redirectTo(const QUrl &target);

// A minimal HTTP/1.1 host on loopback, plain or over TLS, that answers one request per connection
// as told and records every request head.
class ModelHost : public QObject
{
public:
    explicit ModelHost(const TlsIdentity *tls = nullptr);

    QUrl url(const QString &path) const;
    void answer(const QString &path, const ModelAnswer &answer) { m_answers.insert(path, answer); }

    QList<QByteArray> heads; // every request head received, in order
    qint64 bytesSent = 0;

private:
    void accept();
    void respond(QTcpSocket *socket, const ModelAnswer &answer);
    void sendFrom(QTcpSocket *socket, const ModelAnswer &answer, qint64 offset);

    QTcpServer *m_server = nullptr;
    QString m_scheme;
    QHash<QString, ModelAnswer> m_answers;
};

} // namespace DictationTesting
