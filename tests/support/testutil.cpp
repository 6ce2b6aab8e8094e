/*
 * Gives the tests small helpers for files and JSON, for talking to a child process line by line,
 * and for waiting until posted events or local connections have been dealt with. The waits turn
 * the event loop up to a time limit and report failure through their result instead of failing the
 * test themselves. The two sides of a process test fit together: tellAndAwait() runs in the child,
 * while nextLine() reads its lines in the parent.
 */
#include "testutil.h"

#include "desktop/singleinstance.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QTest>
#include <QtGui/private/qguiapplication_p.h>

#include <algorithm>
#include <cstdio>
#include <sys/stat.h>

namespace TestUtil {

// A file that cannot be opened gives the same empty result as an empty file.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Text that does not parse, or whose top is an array, gives an empty object.
QJsonObject jsonObject(const QByteArray &bytes)
{
    return QJsonDocument::fromJson(bytes).object();
}

QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

QJsonObject with(QJsonObject object, const QString &key, const QJsonValue &value)
{
    object.insert(key, value);
    return object;
}

QJsonObject without(QJsonObject object, const QString &key)
{
    object.remove(key);
    return object;
}

// Symbolic links are followed, and the mask keeps the set-id and sticky bits beside the
// permissions. -1 means the path could not be examined.
int fileMode(const QString &path)
{
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 07777);
}

bool tellAndAwait(const char *line, const QByteArray &answer)
{
    std::printf("%s\n", line);
    // Output to a pipe is buffered, so without the flush the parent could wait for a line that
    // never leaves this process while readLine() blocks here.
    std::fflush(stdout);
    QFile input;
    return input.open(stdin, QIODevice::ReadOnly) && input.readLine().trimmed() == answer;
}

bool drainPosted(int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    // Posted events of one thread are delivered in the order they were posted; the call is dropped
    // with `context` if the wait gives up first.
    QObject context;
    // A handler may post a further event behind the current marker; the next round's marker comes
    // after that one. Three rounds thus cover chains of three events, each posted by the one
    // before.
    for (int round = 0; round < 3; ++round) {
        bool reached = false;
        QMetaObject::invokeMethod(
            &context, [&reached] { reached = true; }, Qt::QueuedConnection);
        if (!QTest::qWaitFor([&reached] { return reached; }, int(std::max<qint64>(0, timeoutMs - clock.elapsed()))))
            return false;
    }
    return true;
}

bool servedEveryConnection(SingleInstance &instance, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    // Taken after every connection made before it: connections are accepted in the order they came.
    QLocalSocket last;
    last.connectToServer(instance.name());
    if (!last.waitForConnected(timeoutMs))
        return false;
    last.write("?");
    if (!last.waitForBytesWritten(timeoutMs))
        return false;
    return QTest::qWaitFor(
        [&] {
            // Both ends must be finished: this socket was disconnected, and no socket object is
            // left below the instance. findChildren() searches all levels, so sockets owned by a
            // child object count too.
            return last.state() == QLocalSocket::UnconnectedState && instance.findChildren<QLocalSocket *>().isEmpty();
        },
        int(std::max<qint64>(0, timeoutMs - clock.elapsed())));
}

void endDesktopSession()
{
    // Qt's private entry point for a session manager's request is called directly, so no session
    // manager is needed, but a QGuiApplication must exist.
    QGuiApplicationPrivate::instance()->commitData();
}

// On failure the reason comes back in parentheses in place of a line, so a test comparing the
// result shows it without further code.
QByteArray nextLine(QProcess &child, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    // A child that ended may still have its last lines to be read.
    while (!child.canReadLine() && child.state() != QProcess::NotRunning && clock.elapsed() < timeoutMs)
        QTest::qWait(10);
    if (child.canReadLine())
        return child.readLine().trimmed();
    // Takes what is left, including a last piece without a line end, so those bytes are gone for
    // later reads.
    const QByteArray said = child.readAll();
    const QByteArray how = child.state() != QProcess::NotRunning
        ? QByteArray("no line within ") + QByteArray::number(timeoutMs / 1000) + " s, still running"
        : child.exitStatus() == QProcess::CrashExit
        ? QByteArray("ended by a crash or a signal without a line")
        : QByteArray("ended with ") + QByteArray::number(child.exitCode()) + " without a line";
    return "(" + how + "; written after its last line: \"" + said + "\")";
}

} // namespace TestUtil
