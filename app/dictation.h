#pragma once

#include <QObject>
#include <QString>

// Runs the speech-dictation program and downloads its model. This build has no recogniser wired in
// yet, so every probe, run and download reports the component as missing instead of pretending to
// work; the signals keep the shape the Controller's handlers expect.
class Dictation : public QObject
{
    Q_OBJECT

public:
    explicit Dictation(QObject *parent = nullptr);
    ~Dictation() override;

    static bool platformSupported();
    static QString helperPath();
    static QString modelPath();
    static qint64 modelBytes();

    void probe(const QString &culture);
    void listen(const QString &culture);
    void cancel();
    void setupModel();
    void cancelModel();

    bool running() const;
    bool downloading() const;

Q_SIGNALS:
    void probed(bool available, const QString &reason);
    void listening();
    void processing();
    void finished(const QString &status, const QString &text, const QString &reason);
    void modelProgress(qlonglong received, qlonglong total);
    void modelFinished(bool ok, const QString &reason);
};
