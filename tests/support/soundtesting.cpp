/*
 * Produces speech samples with command-line tools, runs a private PulseAudio daemon and plays the
 * samples into its pipe source, so that a recording client hears them as a microphone.
 * SpokenSentence::prepare() joins the first two steps: it makes the speech, pads it with silence,
 * starts the daemon and then points PULSE_SERVER at it. The caller hands the resulting fifo and
 * script to a PipeFeeder, whose thread writes until it is stopped. The daemon must be up before
 * the feeder starts, because the pipe cannot be opened for writing without a reader.
 */
#include "soundtesting.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QTest>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>

namespace SoundTesting {

// The sample count is cut to a whole number before it is turned into bytes, so the buffer never
// ends inside a sample: 0.5 s is 8000 samples, 32000 bytes.
QByteArray silence(double seconds)
{
    return QByteArray(qsizetype(seconds * kSampleRate) * qsizetype(sizeof(float)), '\0');
}

// Both files are named after the voice, so a second call with the same folder and voice overwrites
// the first one's files.
bool makeSpeech(const QString &folder, const QString &voice, const QString &words, QByteArray *samples, QString *error)
{
    const QString wave = QDir(folder).filePath(voice + QStringLiteral(".wav"));
    const QString raw = QDir(folder).filePath(voice + QStringLiteral(".f32"));
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    // execute() blocks until the tool ends and returns a negative value when it cannot be started
    // or crashes, so a tool that is not installed also ends up here.
    if (QProcess::execute(
            QStringLiteral("espeak-ng"), { QStringLiteral("-v"), voice, QStringLiteral("-w"), wave, words })
        != 0)
        return fail(QStringLiteral("espeak-ng failed"));
    if (QProcess::execute(QStringLiteral("sox"),
            { wave, QStringLiteral("-t"), QStringLiteral("raw"), QStringLiteral("-e"), QStringLiteral("floating-point"),
                QStringLiteral("-b"), QStringLiteral("32"), QStringLiteral("-L"), QStringLiteral("-c"),
                QStringLiteral("1"), QStringLiteral("-r"), QStringLiteral("16000"), raw })
        != 0)
        return fail(QStringLiteral("sox failed"));
    QFile file(raw);
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("no samples"));
    *samples = file.readAll();
    // Half a second is 16000 * 4 / 2 = 32000 bytes, and exactly that much is still refused.
    // *samples has already been replaced by then.
    if (samples->size() <= kSampleRate * qsizetype(sizeof(float)) / 2)
        return fail(QStringLiteral("the speech is too short"));
    return true;
}

// ---- PulseDaemon ----

PulseDaemon::~PulseDaemon()
{
    // The wait reaps the killed daemon before its QProcess and, in SpokenSentence, its temporary
    // folder go away.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

// Unlike in makeSpeech(), `error` must not be null here.
bool PulseDaemon::start(const QString &folder, QString *error)
{
    const QDir dir(folder);
    const QString runtime = dir.filePath(QStringLiteral("run"));
    const QString home = dir.filePath(QStringLiteral("home"));
    // The runtime folder is closed to other users, as XDG_RUNTIME_DIR requires.
    if (!QDir().mkpath(runtime) || !QDir().mkpath(home)
        || !QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
        *error = QStringLiteral("cannot make the daemon's folders");
        return false;
    }
    m_socket = runtime + QStringLiteral("/native");
    m_fifo = runtime + QStringLiteral("/microphone");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // A home and configuration of its own keep the user's PulseAudio settings out of the test.
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    m_process.setProcessEnvironment(environment);
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    const QString log = dir.filePath(QStringLiteral("pulseaudio.log"));
    m_process.setStandardOutputFile(log);
    // Staying in the foreground keeps the daemon the direct child that the destructor kills. With
    // -n the default startup script is skipped, so the modules loaded are the two named here.
    m_process.start(QStringLiteral("pulseaudio"),
        { QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=600"), QStringLiteral("-n"),
            QStringLiteral("--use-pid-file=no"), QStringLiteral("--system=no"), QStringLiteral("--realtime=no"),
            QStringLiteral("--high-priority=no"),
            QStringLiteral("--load=module-native-protocol-unix auth-anonymous=1 socket=") + m_socket,
            QStringLiteral("--load=module-pipe-source source_name=microphone file=") + m_fifo
                + QStringLiteral(" format=float32le rate=16000 channels=1") });
    // A started process has not necessarily loaded its modules; the socket and the pipe appearing
    // show that clients and the feeder can both reach it.
    if (!m_process.waitForStarted(10000)
        || !QTest::qWaitFor([this] { return QFileInfo::exists(m_socket) && QFileInfo::exists(m_fifo); }, 20000)) {
        QFile file(log);
        *error = QStringLiteral("pulseaudio did not come up: ")
            + QString::fromLocal8Bit(file.open(QIODevice::ReadOnly) ? file.readAll().right(2000) : QByteArray());
        return false;
    }
    return true;
}

QByteArray PulseDaemon::serverAddress() const
{
    return QByteArray("unix:") + QFile::encodeName(m_socket);
}

// ---- PipeFeeder ----

void PipeFeeder::start(const QString &fifo, const QByteArray &script)
{
    // Assigning to a std::thread that is still joinable would terminate the program, so an earlier
    // run is joined first; the flag is cleared after that, or the old thread could miss its stop.
    stop();
    m_stop = false;
    m_thread = std::thread([this, path = QFile::encodeName(fifo), script] { feed(path, script); });
}

void PipeFeeder::stop()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

void PipeFeeder::feed(const QByteArray &path, const QByteArray &script)
{
    // Should the daemon close its end, a write fails instead of ending the whole test.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
    // A non-blocking open for writing fails when nobody has the pipe open for reading; the thread
    // then ends without having played anything.
    const int fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    qsizetype at = 0;
    while (!m_stop && at < script.size()) {
        // A write may take just part of the rest, so `at` advances by what was accepted. A full
        // pipe gives -1, and the same position is tried again after 2 ms.
        const ssize_t written = ::write(fd, script.constData() + at, size_t(script.size() - at));
        if (written > 0)
            at += written;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Offering 100 ms of silence every 20 ms outpaces a real-time reader, so the pipe does not run
    // dry; what does not fit is dropped, which silence can bear.
    const QByteArray quiet(kFrameBytes, '\0');
    while (!m_stop) {
        [[maybe_unused]] const ssize_t written = ::write(fd, quiet.constData(), size_t(quiet.size()));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::close(fd);
}

// ---- EnvironmentValue ----

EnvironmentValue::EnvironmentValue(const char *name, const QByteArray &value)
    : m_name(name)
    , m_had(qEnvironmentVariableIsSet(name))
    , m_old(qgetenv(name))
{
    // The name is kept as a pointer and must outlive this object, as a string literal does.
    // Remembering whether the variable was set lets the destructor tell an empty value from none.
    qputenv(name, value);
}

EnvironmentValue::~EnvironmentValue()
{
    if (m_had)
        qputenv(m_name, m_old);
    else
        qunsetenv(m_name);
}

bool SpokenSentence::prepare(const QString &words, QString *error)
{
    if (!m_dir.isValid()) {
        *error = QStringLiteral("no temporary folder");
        return false;
    }
    QByteArray speech;
    if (!makeSpeech(m_dir.path(), QStringLiteral("en"), words, &speech, error))
        return false;
    m_script = silence(0.5) + speech + silence(2.0);
    if (!m_daemon.start(m_dir.filePath(QStringLiteral("pulse")), error))
        return false;
    // Set last, so a failed prepare() leaves the environment alone. m_server is declared after the
    // daemon and is therefore destroyed first: the variable is restored before the daemon ends.
    m_server = std::make_unique<EnvironmentValue>("PULSE_SERVER", m_daemon.serverAddress());
    return true;
}

} // namespace SoundTesting
