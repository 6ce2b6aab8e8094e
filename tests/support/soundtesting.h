#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>

#include <QTemporaryDir>

#include <atomic>
#include <memory>
#include <thread>

// A real sound system for the dictation tests: a PulseAudio daemon of the test's own whose only
// source, the default one, is a pipe that the test plays samples into, and speech made by espeak-ng.
// Samples are what the dictation program records: 16 kHz mono 32-bit float, little endian.
namespace SoundTesting {

inline constexpr int kSampleRate = 16000;
// One frame of the program's capture: 100 ms.
inline constexpr qsizetype kFrameBytes = 1600 * 4;

QByteArray silence(double seconds);

// Speaks `words` with that espeak-ng voice, converted by sox to the program's sample format; false
// (with the reason in *error) when either tool fails or the speech is shorter than half a second.
bool makeSpeech(
    const QString &folder, const QString &voice, const QString &words, QByteArray *samples, QString *error = nullptr);

// A PulseAudio daemon in a folder of its own, with its native socket and a pipe source named
// "microphone" as the default source. It ends with this object, and by itself ten minutes after its
// last client should the test die first (not sooner: a slow recognition may keep the next client
// away for a while).
class PulseDaemon
{
public:
    PulseDaemon() = default;
    ~PulseDaemon();
    PulseDaemon(const PulseDaemon &) = delete;
    PulseDaemon &operator=(const PulseDaemon &) = delete;

    // Starts the daemon in `folder` and waits for its socket and pipe; false with the end of its log
    // in *error when it does not come up.
    bool start(const QString &folder, QString *error);

    QString socket() const { return m_socket; }
    QString fifo() const { return m_fifo; }
    // The value of PULSE_SERVER that makes a client use this daemon.
    QByteArray serverAddress() const;

private:
    QProcess m_process;
    QString m_socket;
    QString m_fifo;
};

// Writes samples into the daemon's pipe from a thread of its own, since capture blocks: first the
// script, then silence until stopped. Writes never block, so stopping never hangs on a pipe that
// nobody drains any more.
class PipeFeeder
{
public:
    ~PipeFeeder() { stop(); }

    void start(const QString &fifo, const QByteArray &script);
    void stop();

private:
    void feed(const QByteArray &path, const QByteArray &script);

    std::thread m_thread;
    std::atomic<bool> m_stop { false };
};

// Sets an environment variable of this process for as long as it lives.
class EnvironmentValue
{
public:
    EnvironmentValue(const char *name, const QByteArray &value);
    ~EnvironmentValue();
    EnvironmentValue(const EnvironmentValue &) = delete;
    EnvironmentValue &operator=(const EnvironmentValue &) = delete;

private:
    const char *m_name;
    bool m_had;
    QByteArray m_old;
};

// One English sentence ready to be spoken into a daemon of its own: half a second of silence, the
// speech, two seconds of silence. While it lives, PULSE_SERVER points at its daemon, so the
// dictation program (which inherits the environment) records from its pipe.
class SpokenSentence
{
public:
    // False with the reason in *error when the speech or the daemon could not be made.
    bool prepare(const QString &words, QString *error);

    QString fifo() const { return m_daemon.fifo(); }
    const QByteArray &script() const { return m_script; }

private:
    QTemporaryDir m_dir;
    PulseDaemon m_daemon;
    std::unique_ptr<EnvironmentValue> m_server;
    QByteArray m_script;
};

} // namespace SoundTesting
