#pragma once

// What the benchmarks of the whole program share: the client processes they start (each a profile
// of its own, the window on the platform chosen), the stand-in server over the shared workload with
// its /_test/ hooks, the GUI thread's stall meter and the waits on a client's Controller.
#include "benchserver.h"
#include "controller/controller.h"
#include "controllerprobe.h"
#include "shell/program.h"
#include "shell/startmemory.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <sched.h>
#include <unistd.h>

namespace Bench {

// The longest gap between two turns of a 1 ms timer: how long the event loop was held up.
class StallMeter : public QObject
{
public:
    StallMeter()
    {
        m_timer.setInterval(1);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
        m_clock.start();
        m_timer.start();
    }
    void reset()
    {
        m_last = m_clock.nsecsElapsed();
        m_longest = 0;
    }
    double longestMs() const { return std::max(m_longest, m_clock.nsecsElapsed() - m_last) / 1e6; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

// Posts `body` to `url` and waits for the answer: its HTTP status, 0 when none came.
inline int postJson(const QString &url, const QJsonObject &body)
{
    QNetworkAccessManager network;
    QNetworkRequest request { QUrl(url) };
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    QNetworkReply *reply = network.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    waitFor([reply] { return reply->isFinished(); }, 30000);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    delete reply;
    return status;
}

// Sends one request to the stand-in server's /_test/ hooks and waits for its answer; true when it
// was taken (2xx).
inline bool testHook(const QString &server, const QString &path, const QJsonObject &body)
{
    const int status = postJson(server + path, body);
    return status >= 200 && status < 300;
}

// The server holds back its answer to the next request for `path` by `delayMs`, then answers it.
inline bool serverHoldsNext(const QString &server, const QString &path, int delayMs)
{
    return testHook(server, QStringLiteral("/_test/fault"),
        QJsonObject { { QStringLiteral("path"), path }, { QStringLiteral("kind"), QStringLiteral("pass") },
            { QStringLiteral("delay_ms"), delayMs } });
}

// Waits for the window's first frame on the screen; false when none came.
inline bool firstFrameShown(QQuickWindow *window)
{
    bool swapped = false;
    const QMetaObject::Connection seen
        = QObject::connect(window, &QQuickWindow::frameSwapped, window, [&swapped] { swapped = true; });
    window->update();
    const bool shown = waitFor([&swapped] { return swapped; }, 30000);
    QObject::disconnect(seen);
    return shown;
}

// What the program does once the window has drawn its first frame, before it connects: a client
// made as main() makes it (Program, without its start(), as the benchmark connects by itself) lets the
// warmed heap go once the stored entries are listed.
inline void startedAsMain(QQuickWindow *window)
{
    StartMemory::releaseWarmHeapOnceListed(window);
}

// Nothing the user or the background started is still running.
inline bool settled(const Controller &controller)
{
    return !controller.busy() && controller.pending() == 0 && !ControllerProbe::backgroundWork(controller);
}

// Waits until nothing runs and nothing starts again within a fifth of a second (an acknowledgement
// starts a reload a moment after the push ends).
inline bool settle(const Controller &controller)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 180000) {
        if (!waitFor([&controller] { return settled(controller); }, 180000))
            return false;
        waitFor([] { return false; }, 200);
        if (settled(controller))
            return true;
    }
    return false;
}

struct ChildResult
{
    QList<QByteArray> lines;
    bool ok = false;
};

// Runs this program with `arguments`; `input` is written to its stdin (a secret is passed there,
// never on a command line).
inline ChildResult runChild(
    const QStringList &arguments, const QProcessEnvironment &environment, const QByteArray &input = {})
{
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), arguments);
    if (!input.isEmpty())
        child.write(input);
    child.closeWriteChannel();
    ChildResult result;
    result.ok = child.waitForFinished(900000) && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
    result.lines = child.readAllStandardOutput().split('\n');
    return result;
}

// A client's profile in `folder`, its windows on `platform` ("offscreen" or "xcb").
inline QProcessEnvironment profile(const QString &folder, const QString &platform)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), folder + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), folder + QStringLiteral("/data"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), folder + QStringLiteral("/cache"));
    // The graphics driver keeps its shader cache there only when the folder is there.
    QDir().mkpath(folder + QStringLiteral("/cache"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    // Offscreen has no graphics stack: the software renderer. On a display, Qt's own choice, as
    // for the program.
    if (platform == u"offscreen")
        environment.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
    else
        environment.remove(QStringLiteral("QT_QUICK_BACKEND"));
    return environment;
}

inline int availableCpus()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof(set), &set) == 0 ? CPU_COUNT(&set) : -1;
}

inline QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("unknown");
    return QString::fromLatin1(file.readAll().split(' ').mid(0, 3).join(' '));
}

// The stand-in server over the workload, with its /_test/ hooks: its address and the password of its
// account (kept in memory, never printed).
struct FixtureServer
{
    QProcess process;
    QString url;
    QByteArray password;
    ~FixtureServer() { stop(); }
    void stop()
    {
        process.kill();
        process.waitForFinished(5000);
    }
};

// Starts `tallyway-devserver --open --fixture entries --test-hooks`, over the database file
// `database` when one is given (a server started again over it answers at once, with what the last
// one held) and on `port` when one is given; false (said on stderr) when it did not start.
inline bool startServer(FixtureServer &server, int entries, const QString &database = {}, int port = 0)
{
    const QString devserver
        = QCoreApplication::applicationDirPath() + QStringLiteral("/../devserver/tallyway-devserver");
    QStringList arguments { QStringLiteral("--open"), QStringLiteral("--fixture"), QString::number(entries),
        QStringLiteral("--test-hooks") };
    if (!database.isEmpty())
        arguments << QStringLiteral("--database") << database;
    if (port > 0)
        arguments << QStringLiteral("--port") << QString::number(port);
    server.url.clear();
    server.password.clear();
    server.process.setProcessChannelMode(QProcess::SeparateChannels);
    server.process.start(devserver, arguments);
    QElapsedTimer seeding;
    seeding.start();
    QByteArray printed;
    const QRegularExpression address(QStringLiteral("(http://127\\.0\\.0\\.1:\\d+)"));
    const QRegularExpression password(QStringLiteral("password: (\\S+)"));
    while ((server.url.isEmpty() || server.password.isEmpty()) && server.process.waitForReadyRead(600000)) {
        printed += server.process.readAllStandardOutput();
        const QString text = QString::fromUtf8(printed);
        server.url = address.match(text).captured(1);
        server.password = password.match(text).captured(1).toUtf8();
    }
    if (server.url.isEmpty() || server.password.isEmpty()) {
        std::fprintf(stderr, "the stand-in server did not start\n");
        return false;
    }
    std::printf("stand-in server with %d entries ready after %.1f s\n", entries, seeding.elapsed() / 1000.0);
    return true;
}

// A real window needs a display: without one (and asked for with --window) the benchmark runs again
// under an X server of its own, with a screen larger than the window. Returns only when it runs on.
inline void showOnADisplay(int argc, char **argv)
{
    bool window = false;
    for (int i = 1; i < argc; ++i)
        window = window || std::strcmp(argv[i], "--window") == 0;
    if (!window || !qEnvironmentVariableIsEmpty("DISPLAY"))
        return;
    std::vector<char *> command { const_cast<char *>("xvfb-run"), const_cast<char *>("-a"), const_cast<char *>("-s"),
        const_cast<char *>("-screen 0 1600x1200x24 -nolisten tcp") };
    for (int i = 0; i < argc; ++i)
        command.push_back(argv[i]);
    command.push_back(nullptr);
    execvp(command[0], command.data());
    perror("xvfb-run");
    std::exit(1);
}

} // namespace Bench
