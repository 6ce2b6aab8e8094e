#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QProcess>
#include <QString>

class SingleInstance;

// Small helpers shared by the tests.
namespace TestUtil {

// Reads a whole file; an empty array when it cannot be read.
QByteArray readFile(const QString &path);

// Parses a JSON object from bytes; an empty object when the bytes are not one.
QJsonObject jsonObject(const QByteArray &bytes);

// A JSON object from its text; an empty object when the text is not one. For test tables.
QJsonObject json(const char *text);

// A copy of the object with one key set, or removed.
QJsonObject with(QJsonObject object, const QString &key, const QJsonValue &value);
QJsonObject without(QJsonObject object, const QString &key);

// The POSIX permission bits of a file (e.g. 0600), or -1 when it does not exist.
int fileMode(const QString &path);

// For a test's child process: writes `line` to standard output at once, then waits for the parent's
// next line on standard input; true when that line is `answer`.
bool tellAndAwait(const char *line, const QByteArray &answer = QByteArrayLiteral("go"));

// For the parent: the child's next line on its standard output, trimmed, turning the event loop
// meanwhile (a server in this process answers from it). When the child ends without one, or none
// comes within `timeoutMs`, it says so in parentheses instead, with what the child had written of the
// line by then and how it ended, so that the comparison that fails shows where the child stopped.
QByteArray nextLine(QProcess &child, int timeoutMs = 120000);

// Turns the event loop until everything posted to this thread before the call has been delivered
// (a queued call of its own, posted last, has run), three times over: what a queued connection, a
// Qt.callLater() or a result handed back from another thread set off before then has happened by
// the time this returns, and so has what those calls posted in turn, two steps deep. Timers and
// sockets are not waited for. False when that took longer than `timeoutMs`.
bool drainPosted(int timeoutMs = 20000);

// Returns once `instance` (listening) has taken every connection made to it before the call and
// handled what came over each: a connection of the helper's own, made last, is ended by the instance
// (it sends what is not the instance's message), and none that the instance took is still open. False
// when that took longer than `timeoutMs`.
bool servedEveryConnection(SingleInstance &instance, int timeoutMs = 20000);

// What the desktop's session manager does when the session ends: asks the application to write
// what it holds (QGuiApplication::commitDataRequest), as it would before logging out.
void endDesktopSession();

} // namespace TestUtil
