#include "dictation.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTimer>

Dictation::Dictation(QObject *parent)
    : QObject(parent)
{
}

Dictation::~Dictation() = default;

bool Dictation::platformSupported()
{
#if defined(Q_OS_LINUX) && defined(Q_PROCESSOR_X86_64)
    return true;
#else
    return false;
#endif
}

QString Dictation::helperPath()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("tallyway-dictation"));
}

QString Dictation::modelPath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation))
        .filePath(QStringLiteral("dictation/ggml-small-q5_1.bin"));
}

qint64 Dictation::modelBytes()
{
    return 190085487;
}

// Outcomes are delivered from the event loop, as a real run's would be, never inside the call.
void Dictation::probe(const QString &)
{
    QTimer::singleShot(0, this, [this] { Q_EMIT probed(false, QStringLiteral("no_provider")); });
}

void Dictation::listen(const QString &)
{
    QTimer::singleShot(0, this, [this] {
        Q_EMIT finished(QStringLiteral("error"), QString(), QStringLiteral("no_provider"));
    });
}

void Dictation::cancel()
{
}

void Dictation::setupModel()
{
    QTimer::singleShot(0, this, [this] { Q_EMIT modelFinished(false, QStringLiteral("download_failed")); });
}

void Dictation::cancelModel()
{
}

bool Dictation::running() const
{
    return false;
}

bool Dictation::downloading() const
{
    return false;
}
