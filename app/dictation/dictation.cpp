#include "dictation/dictation.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStorageInfo>

namespace {

QString kHelperName()
{
    return QStringLiteral("tallyway-dictation");
}
QString kModelFolder()
{
    return QStringLiteral("dictation");
}
QString kModelName()
{
    return QStringLiteral("ggml-small-q5_1.bin");
}
constexpr qint64 kModelBytes = 190085487;
// Headroom left on the volume once the model has been written.
constexpr qint64 kFreeSpaceMargin = 64LL * 1024 * 1024;

// The Whisper small multilingual model quantised as q5_1, in ggml format, from the public model
// repository at a pinned revision, so that the bytes behind the address never change. Address, digest
// and size change together whenever another model file is chosen.
const char kModelAddress[] = "https://huggingface.co/ggerganov/whisper.cpp/resolve/"
                             "5359861c739e955e79d9a303bcbc70fb988958b1/ggml-small-q5_1.bin";
const char kModelSha256[] = "ae85e4a935d7a567bd102fe55afc16bb595bdb618e11b2fc7591bc08120411bb";

constexpr qint64 kOutputLimit = 65536;
constexpr int kTextLimit = 4096;
constexpr int kDestroyWaitMs = 2000;
constexpr int kTransferTimeoutMs = 60000;

// The download's network access keeps no cookies: a cookie that a host or a redirect sets is never
// stored, so none is ever sent.
class NoCookies : public QNetworkCookieJar
{
    Q_OBJECT

public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl &) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie> &, const QUrl &) override { return false; }
};

QString &helperOverride()
{
    static QString path;
    return path;
}

Dictation::ModelSource &currentSource()
{
    static Dictation::ModelSource source = Dictation::defaultModelSource();
    return source;
}

// The first `limit` UTF-16 code units, without leaving half of a surrogate pair at the end.
QString cutText(const QString &text, int limit)
{
    if (text.size() <= limit)
        return text;
    int length = limit;
    if (text.at(length - 1).isHighSurrogate())
        --length;
    return text.left(length);
}

// Only the body of a 200 answer is the model: any other answer ends the download before a byte of
// it is counted, hashed or written.
bool modelAnswer(const QNetworkReply *from)
{
    return from->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
}

bool closingStatus(const QString &status)
{
    return status == QLatin1String("available") || status == QLatin1String("unavailable")
        || status == QLatin1String("final") || status == QLatin1String("no_speech") || status == QLatin1String("error");
}

} // namespace

Dictation::Dictation(QObject *parent)
    : QObject(parent)
{
    limitTimer.setSingleShot(true);
    // A coarse timer may fire up to 5 % early; a run is never cut short of its limit.
    limitTimer.setTimerType(Qt::PreciseTimer);
    connect(&limitTimer, &QTimer::timeout, this, &Dictation::onTimeLimit);
}

Dictation::~Dictation()
{
    limitTimer.stop();
    // Runs that already ended may still be dying; every program is gone before this object is.
    const QList<QProcess *> programs = findChildren<QProcess *>(Qt::FindDirectChildrenOnly);
    for (QProcess *program : programs) {
        program->disconnect();
        if (program->state() != QProcess::NotRunning) {
            program->kill();
            program->waitForFinished(kDestroyWaitMs);
        }
    }
    if (reply) {
        reply->disconnect(this);
        reply->abort();
    }
    if (modelFile) {
        modelFile->cancelWriting();
        delete modelFile;
        modelFile = nullptr;
    }
}

bool Dictation::platformSupported()
{
    return true;
}

QString Dictation::helperPath()
{
    if (!helperOverride().isEmpty())
        return helperOverride();
    return QDir(QCoreApplication::applicationDirPath()).filePath(kHelperName());
}

QString Dictation::modelPath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation))
        .filePath(kModelFolder() + QLatin1Char('/') + kModelName());
}

qint64 Dictation::modelBytes()
{
    return kModelBytes;
}

qint64 Dictation::requiredFreeSpace()
{
    return currentSource().bytes + kFreeSpaceMargin;
}

Dictation::ModelSource Dictation::defaultModelSource()
{
    return ModelSource { QUrl(QString::fromLatin1(kModelAddress)), QByteArray(kModelSha256), kModelBytes };
}

Dictation::ModelSource Dictation::modelSource()
{
    return currentSource();
}

void Dictation::setHelperPath(const QString &path)
{
    helperOverride() = path;
}

void Dictation::setModelSource(const ModelSource &source)
{
    currentSource() = source;
}

void Dictation::setTimeLimits(int probeMs, int listenMs)
{
    probeLimit = probeMs;
    listenLimit = listenMs;
}

void Dictation::probe(const QString &culture)
{
    launch(QStringLiteral("probe"), culture, probeLimit);
}

void Dictation::listen(const QString &culture)
{
    launch(QStringLiteral("listen"), culture, listenLimit);
}

bool Dictation::running() const
{
    return !process.isNull();
}

bool Dictation::downloading() const
{
    return !reply.isNull() || modelFile != nullptr;
}

// ---- Program runs ----

void Dictation::launch(const QString &runMode, const QString &culture, int limitMs)
{
    // The old run delivers its "cancelled" under its own mode before anything of the new one happens.
    if (process)
        cancel();
    mode = runMode;
    ended = false;
    output.clear();

    if (culture != QLatin1String("he-IL") && culture != QLatin1String("en-US")) {
        end(QStringLiteral("unavailable"), QString(), QStringLiteral("culture"));
        return;
    }
    const QString program = helperPath();
    const QFileInfo programInfo(program);
    if (!programInfo.isFile() || !programInfo.isExecutable()) {
        end(QStringLiteral("unavailable"), QString(), QStringLiteral("no_provider"));
        return;
    }

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TALLYWAY_DICTATION_MODE"), mode);
    environment.insert(QStringLiteral("TALLYWAY_DICTATION_CULTURE"), culture);

    auto *started = new QProcess(this);
    process = started;
    started->setProcessEnvironment(environment);
    started->setStandardInputFile(QProcess::nullDevice());
    started->setStandardErrorFile(QProcess::nullDevice());
    started->setReadChannel(QProcess::StandardOutput);
    // Each handler acts only for the process of the current run; an old one has been disconnected.
    connect(started, &QProcess::readyReadStandardOutput, this, [this, started] { onOutput(started); });
    connect(started, &QProcess::errorOccurred, this,
        [this, started](QProcess::ProcessError error) { onProcessError(started, error); });
    connect(started, &QProcess::finished, this, [this, started] { onProcessFinished(started); });

    limitTimer.start(limitMs);
    started->start(program, { mode, culture.left(2), modelPath() });
}

void Dictation::onOutput(QProcess *from)
{
    if (from != process)
        return;
    output += from->readAllStandardOutput();
    if (output.size() > kOutputLimit) {
        end(QStringLiteral("error"), QString(), QStringLiteral("output_limit"));
        return;
    }
    while (!ended) {
        const qsizetype newline = output.indexOf('\n');
        if (newline < 0)
            break;
        const QByteArray line = output.left(newline);
        output.remove(0, newline + 1);
        handle(line);
    }
}

void Dictation::onProcessError(QProcess *from, int error)
{
    if (from != process)
        return;
    // A crash or a pipe error is left to the finished handler, which knows whether a line closed the run.
    if (error == QProcess::FailedToStart)
        end(QStringLiteral("unavailable"), QString(), QStringLiteral("no_provider"));
}

void Dictation::onProcessFinished(QProcess *from)
{
    if (from != process)
        return;
    QByteArray rest = from->readAllStandardOutput();
    if (rest.size() > kOutputLimit)
        rest.truncate(kOutputLimit);
    output += rest;
    const QList<QByteArray> lines = output.split('\n');
    output.clear();
    for (const QByteArray &line : lines) {
        if (ended)
            break;
        handle(line);
    }
    if (!ended) {
        const bool probing = mode == QLatin1String("probe");
        end(probing ? QStringLiteral("unavailable") : QStringLiteral("error"), QString(), QStringLiteral("no_result"));
    }
}

void Dictation::onTimeLimit()
{
    if (process && process->state() != QProcess::NotRunning)
        process->kill();
    if (mode == QLatin1String("probe"))
        end(QStringLiteral("unavailable"), QString(), QStringLiteral("probe_timeout"));
    else
        end(QStringLiteral("timeout"), QString(), QStringLiteral("limit"));
}

void Dictation::handle(const QByteArray &line)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line.trimmed(), &error);
    if (error.error != QJsonParseError::NoError)
        return;
    const QJsonObject object = document.object();
    const QString status = object.value(QStringLiteral("status")).toString();
    const QString reason = object.value(QStringLiteral("reason")).toString();
    const bool listenRun = mode == QLatin1String("listen");
    if (status == QLatin1String("listening")) {
        if (listenRun)
            Q_EMIT listening();
        return;
    }
    if (status == QLatin1String("processing")) {
        if (listenRun)
            Q_EMIT processing();
        return;
    }
    if (closingStatus(status))
        end(status, cutText(object.value(QStringLiteral("text")).toString(), kTextLimit), reason);
}

void Dictation::end(const QString &status, const QString &text, const QString &reason)
{
    if (ended)
        return;
    ended = true;
    limitTimer.stop();
    if (QProcess *stopped = process) {
        process = nullptr;
        stopped->disconnect(this);
        if (stopped->state() == QProcess::NotRunning) {
            stopped->deleteLater();
        } else {
            // Deleted once the kill has been reaped, so that no wait ever blocks the event loop.
            connect(stopped, &QProcess::finished, stopped, &QObject::deleteLater);
            stopped->kill();
        }
    }
    if (mode == QLatin1String("probe")) {
        Q_EMIT probed(status == QLatin1String("available"), reason);
        return;
    }
    // A model file of the right size that cannot be loaded passes every check of a probe, so it would
    // fail each Listen again: it is moved out of the way (never deleted), and the model download is
    // offered anew.
    if (status == QLatin1String("unavailable") && reason == QLatin1String("model_load") && setAsideModel()) {
        Q_EMIT finished(status, text, QStringLiteral("model_set_aside"));
        return;
    }
    Q_EMIT finished(status, text, reason);
}

QString Dictation::setAsidePath()
{
    return modelPath() + QStringLiteral(".damaged");
}

bool Dictation::setAsideModel()
{
    const QString path = modelPath();
    const QFileInfo model(path);
    if (!model.isFile() || model.isSymLink())
        return false;
    // Only the latest damaged file is kept: each is as large as the model itself.
    const QString aside = setAsidePath();
    if (QFileInfo(aside).isFile() && !QFileInfo(aside).isSymLink())
        QFile::remove(aside);
    return QFile::rename(path, aside);
}

void Dictation::cancel()
{
    if (!process)
        return;
    process->kill();
    end(QStringLiteral("cancelled"), QString(), QString());
}

// ---- Model download ----

void Dictation::setupModel()
{
    if (reply || modelFile || process)
        return;
    const QString path = modelPath();
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) {
        Q_EMIT modelFinished(false, QStringLiteral("disk"));
        return;
    }
    const QStorageInfo storage(folder);
    if (storage.isValid() && storage.bytesAvailable() < requiredFreeSpace()) {
        Q_EMIT modelFinished(false, QStringLiteral("disk"));
        return;
    }
    // A safe-save file writes through a link to its target; the model must land at its own path.
    if (QFileInfo(path).isSymLink() && !QFile::remove(path)) {
        Q_EMIT modelFinished(false, QStringLiteral("disk"));
        return;
    }
    modelFile = new QSaveFile(path);
    if (!modelFile->open(QIODevice::WriteOnly)) {
        delete modelFile;
        modelFile = nullptr;
        Q_EMIT modelFinished(false, QStringLiteral("disk"));
        return;
    }

    expected = currentSource();
    modelHash.reset();
    modelReceived = 0;
    if (!network) {
        network = new QNetworkAccessManager(this);
        network->setCookieJar(new NoCookies(network));
    }
    QNetworkRequest request(expected.url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setTransferTimeout(kTransferTimeoutMs);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Tallyway"));
    // Qt adds the user's languages unless a value is given; "any language" tells the host nothing.
    // (Qt also adds Accept-Encoding and Connection, which it offers no way to leave out.)
    request.setRawHeader("Accept-Language", "*");
    QNetworkReply *started = network->get(request);
    // A host that drips the file would otherwise keep the download going as long as it liked.
    StalledTransfer::watch(started, stallRule);
    reply = started;
    connect(started, &QNetworkReply::readyRead, this, [this, started] { onModelData(started); });
    connect(started, &QNetworkReply::finished, this, [this, started] { onModelFinished(started); });
}

void Dictation::onModelData(QNetworkReply *from)
{
    if (from != reply)
        return;
    if (!modelAnswer(from)) {
        endModel(false, QStringLiteral("download_failed"));
        return;
    }
    const QByteArray bytes = from->readAll();
    modelReceived += bytes.size();
    if (modelReceived > expected.bytes) {
        endModel(false, QStringLiteral("checksum"));
        return;
    }
    modelHash.addData(bytes);
    if (modelFile->write(bytes) != bytes.size()) {
        endModel(false, QStringLiteral("disk"));
        return;
    }
    Q_EMIT modelProgress(modelReceived, expected.bytes);
}

void Dictation::onModelFinished(QNetworkReply *from)
{
    if (from != reply)
        return;
    if (from->error() != QNetworkReply::NoError || !modelAnswer(from)) {
        endModel(false, QStringLiteral("download_failed"));
        return;
    }
    const QByteArray rest = from->readAll();
    modelReceived += rest.size();
    modelHash.addData(rest);
    if (!rest.isEmpty() && modelFile->write(rest) != rest.size()) {
        endModel(false, QStringLiteral("disk"));
        return;
    }
    if (modelReceived == expected.bytes && modelHash.result().toHex() == expected.sha256)
        endModel(true, QString());
    else
        endModel(false, QStringLiteral("checksum"));
}

void Dictation::cancelModel()
{
    endModel(false, QStringLiteral("download_cancelled"));
}

void Dictation::endModel(bool ok, const QString &reason)
{
    if (!reply && !modelFile)
        return;
    if (QNetworkReply *stopped = reply) {
        reply = nullptr;
        stopped->disconnect(this);
        // Qt ends an answer with an error status by itself and reports that error once the answer is
        // in, possibly after this point; aborting it as well would report a second error. Deleting
        // the reply stops its transfer all the same.
        const int status = stopped->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (stopped->isRunning() && status < 400)
            stopped->abort();
        stopped->deleteLater();
    }
    if (modelFile) {
        // A correct model reaches its path in one step; anything else is discarded unseen.
        if (ok)
            ok = modelFile->commit();
        else
            modelFile->cancelWriting();
        delete modelFile;
        modelFile = nullptr;
    }
    if (ok)
        Q_EMIT modelFinished(true, QString());
    else
        Q_EMIT modelFinished(false, reason.isEmpty() ? QStringLiteral("disk") : reason);
}

#include "dictation.moc"
