#pragma once

#include "network/stalledtransfer.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;
class QProcess;
class QSaveFile;

// The application's side of voice dictation: runs the program tallyway-dictation (from the folder of
// the application's own executable) once per probe or utterance, reads its JSON status lines and
// reports the run through its signals; and downloads the speech model once, on request.
//
// A listen run that ends with "unavailable" and "model_load" (a model file of the right size that
// whisper.cpp cannot load) sets the file aside and reports the reason "model_set_aside" instead, so
// that the next probe finds no model and the download is offered again.
//
// A run ends through the first of: a closing status line, the time limit (20 s for a probe, 60 s for
// listening), cancel(), the start of another run, more than 64 KiB of unread output, a start failure,
// or the end of the process without a closing line. It then delivers exactly one probed() or
// finished(), the process is killed and released, and whatever else it prints is ignored.
//
// The model is streamed into a safe-save file while its SHA-256 is computed over the same bytes; the
// file reaches the model path only when its size and digest are exactly right, so a partial or wrong
// download never replaces anything. Each download ends with exactly one modelFinished().
//
// Every signal is emitted directly, inside the call or the event that caused it: the Controller's
// handlers have run before cancel(), cancelModel() or setupModel() return.
class Dictation : public QObject
{
    Q_OBJECT

public:
    // Where the speech model comes from and what it must be. The product downloads one fixed file;
    // tests point the download at a loopback server with a small file of their own.
    struct ModelSource
    {
        QUrl url;
        QByteArray sha256; // 64 lower-case hexadecimal digits
        qint64 bytes = 0;
    };

    explicit Dictation(QObject *parent = nullptr);
    // Kills a running program (waiting up to 2 s for it to end), aborts a download and discards its
    // partial file. Emits nothing.
    ~Dictation() override;

    static bool platformSupported();
    // "tallyway-dictation" next to the application's executable.
    static QString helperPath();
    // "dictation/ggml-small-q5_1.bin" in the application's writable local data folder.
    static QString modelPath();
    // Where a model file that the program could not load is set aside: the model path + ".damaged".
    static QString setAsidePath();
    // The size of the product's model file: 190,085,487 bytes.
    static qint64 modelBytes();
    // The least free space on the model's volume before a download starts: the model's size plus
    // 64 MiB.
    static qint64 requiredFreeSpace();

    static ModelSource defaultModelSource();
    static ModelSource modelSource();
    // Seams for tests: another program in place of tallyway-dictation (empty restores the real one),
    // another model file to download (restore with defaultModelSource()).
    static void setHelperPath(const QString &path);
    static void setModelSource(const ModelSource &source);
    // Seam for tests: shorter time limits than 20,000 ms (probe) and 60,000 ms (listening).
    void setTimeLimits(int probeMs, int listenMs);
    // Seam for tests: another rule than the standard one for when the download has stalled.
    void setStallRule(StalledTransfer::Rule rule) { stallRule = rule; }

    // Starts a run in the culture "he-IL" or "en-US", ending a running one first (which then
    // delivers its "cancelled").
    void probe(const QString &culture);
    void listen(const QString &culture);
    // Kills a running program and ends its run with "cancelled"; nothing when no program runs.
    void cancel();
    // Starts the model download; does nothing while a download or a program run exists.
    void setupModel();
    // Ends a download with "download_cancelled"; nothing when no download runs.
    void cancelModel();

    // A program run is in progress.
    bool running() const;
    // A model download is in progress.
    bool downloading() const;

Q_SIGNALS:
    void probed(bool available, const QString &reason);
    void listening();
    void processing();
    void finished(const QString &status, const QString &text, const QString &reason);
    void modelProgress(qlonglong received, qlonglong total);
    void modelFinished(bool ok, const QString &reason);

private:
    void launch(const QString &runMode, const QString &culture, int limitMs);
    void onOutput(QProcess *from);
    void onProcessError(QProcess *from, int error);
    void onProcessFinished(QProcess *from);
    void onTimeLimit();
    void handle(const QByteArray &line);
    void end(const QString &status, const QString &text, const QString &reason);
    // Renames the model file to setAsidePath(), replacing an older file set aside there; false when
    // there was no regular file to move or the rename failed.
    static bool setAsideModel();

    void onModelData(QNetworkReply *from);
    void onModelFinished(QNetworkReply *from);
    void endModel(bool ok, const QString &reason);

    QPointer<QProcess> process;
    QTimer limitTimer;
    QString mode;
    QByteArray output;
    bool ended = true;
    QNetworkAccessManager *network = nullptr;
    QPointer<QNetworkReply> reply;
    QSaveFile *modelFile = nullptr;
    QCryptographicHash modelHash { QCryptographicHash::Sha256 };
    qint64 modelReceived = 0;

    int probeLimit = 20000;
    int listenLimit = 60000;
    // A download that has stalled ends as failed; a slow one goes on as long as it moves.
    StalledTransfer::Rule stallRule = StalledTransfer::standardRule;
    // What the download under way must deliver, fixed when it started.
    ModelSource expected;
};
