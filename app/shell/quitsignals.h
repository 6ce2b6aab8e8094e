#pragma once

#include <QList>
#include <QObject>

class QSocketNotifier;

// Quits the application the way the tray's Quit does when the system asks it to end: SIGTERM (a
// session's logout, `systemctl --user stop`, `kill`), SIGINT (Ctrl+C in a terminal) and SIGHUP (the
// terminal went away). Without this the process would end at once, losing whatever was shown but not
// yet written. A signal its starter ignored (nohup) stays ignored. A signal handler may do almost nothing, so it only
// writes a byte to a socket pair; the quit itself happens on the GUI thread, through the event loop.
class QuitSignals : public QObject
{
    Q_OBJECT

public:
    explicit QuitSignals(QObject *parent = nullptr);
    ~QuitSignals() override;
    QuitSignals(const QuitSignals &) = delete;
    QuitSignals &operator=(const QuitSignals &) = delete;

    // False when the handlers could not be installed (the default action then stays).
    bool installed() const { return m_installed; }
    // A quitting signal was handled.
    bool received() const { return m_received; }
    // Runs the application's event loop, unless a quitting signal was handled before it, while the
    // start-up turned the loop itself: QCoreApplication::quit() does nothing before exec(), so the
    // signal would be lost and the application would run on. Returns what exec() returns, else 0.
    int exec();

Q_SIGNALS:
    // A quitting signal arrived; the application quits right after.
    void quitting(int signal);

private:
    void onReadable();

    QSocketNotifier *m_notifier = nullptr;
    bool m_installed = false;
    bool m_received = false;
    // The signals whose handling this took over.
    QList<int> m_taken;
};
