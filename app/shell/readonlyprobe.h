#pragma once

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class Controller;
class QWindow;

// The read-only smoke test (--read-only-probe FILE): the ordinary start-up with the Controller's
// read-only flag set (no store is opened, nothing is queued), which at the first ready() writes what
// loaded to FILE as an indented JSON object and a picture of the window to FILE + ".png", then
// ends the application.
//
// Exit codes: 0 once the result is written, 2 when no ready() came within 20,000 ms, 3 when the
// result could not be written whole. A run that ends for any other reason without a written result
// (the window was closed, another instance runs) never reports 0: see exitCode().
class ReadOnlyProbe : public QObject
{
    Q_OBJECT

public:
    enum ExitCode { Written = 0, TimedOut = 2, NotWritten = 3 };

    // {native_qml_loaded, workspaces, entries, read_only, platform, pending}.
    static QJsonObject result(const Controller &controller, const QWindow *window);
    // Writes the object as indented JSON through a safe-save file, so that a failed write leaves no
    // partial file behind. False when the file cannot be opened, written or committed.
    static bool writeResult(const QString &path, const QJsonObject &result);
    // Saves a picture of the window's contents under that path (format from the suffix). False when
    // there is nothing to grab or the picture cannot be saved.
    static bool writePicture(const QString &path, QWindow *window);

    ReadOnlyProbe(Controller *controller, QWindow *window, const QString &path, QObject *parent = nullptr);

    // Starts the 20,000 ms watchdog and waits for the Controller's ready().
    void arm();
    bool written() const { return m_written; }
    // What the program returns after its event loop ended with loopResult: a 0 without a written
    // result becomes NotWritten.
    int exitCode(int loopResult) const;

private:
    void onReady();

    Controller *m_controller;
    QPointer<QWindow> m_window;
    QString m_path;
    QTimer m_watchdog;
    bool m_written = false;
};
