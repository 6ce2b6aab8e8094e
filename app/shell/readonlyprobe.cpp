/*
 * Turns the Controller's first ready() into a result file, a picture and an exit code. arm() has
 * to run before ready() comes, as it makes the connection and starts the watchdog, whose running
 * state tells onReady() that the run is still undecided. The timeout and onReady() both end the
 * event loop through QCoreApplication::exit(), and exitCode() then corrects a 0 that no written
 * result backs.
 */
#include "shell/readonlyprobe.h"

#include "controller/controller.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QQuickWindow>
#include <QSaveFile>

QJsonObject ReadOnlyProbe::result(const Controller &controller, const QWindow *window)
{
    return { { QStringLiteral("native_qml_loaded"), window != nullptr },
        { QStringLiteral("workspaces"), int(controller.workspaces().size()) },
        { QStringLiteral("entries"), int(controller.entries().size()) }, { QStringLiteral("read_only"), true },
        { QStringLiteral("platform"), QGuiApplication::platformName() },
        { QStringLiteral("pending"), controller.pending() } };
}

bool ReadOnlyProbe::writeResult(const QString &path, const QJsonObject &result)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray bytes = QJsonDocument(result).toJson(QJsonDocument::Indented);
    if (file.write(bytes) != bytes.size()) {
        // The bytes went to a temporary file that replaces the target only on commit(), so an
        // earlier result at that path survives a short write.
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool ReadOnlyProbe::writePicture(const QString &path, QWindow *window)
{
    auto *quickWindow = qobject_cast<QQuickWindow *>(window);
    if (!quickWindow)
        return false;
    const QImage picture = quickWindow->grabWindow();
    return !picture.isNull() && picture.save(path);
}

ReadOnlyProbe::ReadOnlyProbe(Controller *controller, QWindow *window, const QString &path, QObject *parent)
    : QObject(parent)
    , m_controller(controller)
    , m_window(window)
    , m_path(path)
{
    m_watchdog.setSingleShot(true);
    connect(&m_watchdog, &QTimer::timeout, this, [] { QCoreApplication::exit(TimedOut); });
}

void ReadOnlyProbe::arm()
{
    connect(m_controller, &Controller::ready, this, &ReadOnlyProbe::onReady);
    m_watchdog.start(20000);
}

int ReadOnlyProbe::exitCode(int loopResult) const
{
    // A window closed early gives 0 with nothing written, so 3; the watchdog's 2 passes through
    // unchanged.
    return loopResult == 0 && !m_written ? int(NotWritten) : loopResult;
}

void ReadOnlyProbe::onReady()
{
    // Only the first ready() counts; a later one, or one after the watchdog fired, does nothing.
    if (!m_watchdog.isActive())
        return;
    m_watchdog.stop();
    if (!writeResult(m_path, result(*m_controller, m_window))) {
        QCoreApplication::exit(NotWritten);
        return;
    }
    m_written = true;
    // The result file is in place by now, so a picture that fails leaves the exit code at 0.
    writePicture(m_path + QStringLiteral(".png"), m_window);
    QCoreApplication::exit(Written);
}
