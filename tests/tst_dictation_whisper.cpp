// tallyway-dictation itself, built with whisper.cpp, run as a program: its closing lines in the order
// of its checks, a probe over the speech model generated for this test run, and whole utterances
// recorded from a PulseAudio daemon of the test's own (speech made by espeak-ng, or silence, played
// into its pipe source) and recognised by whisper.cpp over that model. The generated model's weights
// make the decoder write "Budget review" whatever it hears, so a "final" line shows that the real
// library loaded the model, heard the recording and decoded it.
#include "soundtesting.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

using namespace SoundTesting;

namespace {

const QString kModelName = QStringLiteral("ggml-small-q5_1.bin");
constexpr qint64 kModelBytes = 190085487;

QString line(const char *status, const char *reason = nullptr)
{
    if (reason == nullptr)
        return QStringLiteral(R"({"status":"%1"})").arg(QLatin1String(status));
    return QStringLiteral(R"({"status":"%1","reason":"%2"})").arg(QLatin1String(status), QLatin1String(reason));
}

struct ProgramRun
{
    bool finished = false;
    int exitCode = -1;
    QProcess::ExitStatus exitStatus = QProcess::CrashExit;
    QStringList lines;
    // Everything on standard output ended with a line feed.
    bool terminated = false;
    QByteArray errors; // standard error
};

// Runs the program with these arguments and environment changes, calling `onLine` for each line as it
// arrives, and waits for it to end.
ProgramRun runProgram(const QStringList &arguments, const QProcessEnvironment &environment,
    const std::function<void(const QString &)> &onLine = {}, int timeoutMs = 240000)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    ProgramRun run;
    QByteArray output;
    QObject::connect(&process, &QProcess::readyReadStandardOutput, [&] {
        output += process.readAllStandardOutput();
        qsizetype newline = 0;
        while ((newline = output.indexOf('\n')) >= 0) {
            const QString text = QString::fromUtf8(output.left(newline));
            output.remove(0, newline + 1);
            run.lines.append(text);
            if (onLine)
                onLine(text);
        }
    });
    process.start(QStringLiteral(TALLYWAY_DICTATION_PROGRAM), arguments);
    if (!process.waitForStarted(10000))
        return run;
    run.finished = QTest::qWaitFor([&process] { return process.state() == QProcess::NotRunning; }, timeoutMs);
    if (!run.finished) {
        process.kill();
        process.waitForFinished(5000);
        return run;
    }
    output += process.readAllStandardOutput();
    run.terminated = output.isEmpty();
    if (!output.isEmpty())
        run.lines.append(QString::fromUtf8(output));
    run.errors = process.readAllStandardError();
    run.exitCode = process.exitCode();
    run.exitStatus = process.exitStatus();
    return run;
}

QString describe(const ProgramRun &run)
{
    return QStringLiteral("finished %1, exit %2, lines: %3")
        .arg(run.finished ? QStringLiteral("yes") : QStringLiteral("no"))
        .arg(run.exitCode)
        .arg(run.lines.join(QStringLiteral(" | ")));
}

} // namespace

class TestDictationWhisper : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void probeAvailable();
    void closingLines_data();
    void closingLines();
    void ownCode();
    void listen_data();
    void listen();

private:
    QProcessEnvironment environment() const;

    QTemporaryDir m_dir;
    PulseDaemon m_daemon;
    QByteArray m_speech;
};

void TestDictationWhisper::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY2(QFileInfo(QStringLiteral(TALLYWAY_DICTATION_PROGRAM)).isExecutable(), TALLYWAY_DICTATION_PROGRAM);
    QCOMPARE(QFileInfo(QStringLiteral(TALLYWAY_TEST_MODEL)).size(), kModelBytes);
    QString error;
    QVERIFY2(makeSpeech(m_dir.path(), QStringLiteral("en"), QStringLiteral("Prepare the quarterly budget review"),
                 &m_speech, &error),
        qPrintable(error));
    QVERIFY2(m_daemon.start(m_dir.filePath(QStringLiteral("pulse")), &error), qPrintable(error));
}

QProcessEnvironment TestDictationWhisper::environment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PULSE_SERVER"), QString::fromLocal8Bit(m_daemon.serverAddress()));
    return environment;
}

void TestDictationWhisper::probeAvailable()
{
    // Arguments, language, processor, model file and sound library all pass; neither the model nor
    // the microphone is touched.
    const ProgramRun run = runProgram(
        { QStringLiteral("probe"), QStringLiteral("he"), QStringLiteral(TALLYWAY_TEST_MODEL) }, environment());
    QVERIFY2(run.finished, qPrintable(describe(run)));
    QCOMPARE(run.exitStatus, QProcess::NormalExit);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.lines, QStringList { line("available") });
    QVERIFY(run.terminated);
}

void TestDictationWhisper::closingLines_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("expected");

    const QString model = QStringLiteral(TALLYWAY_TEST_MODEL);
    const QString folder = m_dir.path();
    const QString missing = folder + QStringLiteral("/missing/") + kModelName;
    const QString link = folder + QStringLiteral("/link/") + kModelName;
    const QString shortFile = folder + QStringLiteral("/short/") + kModelName;
    const QString zeros = folder + QStringLiteral("/zeros/") + kModelName;
    for (const QString &sub : { QStringLiteral("link"), QStringLiteral("short"), QStringLiteral("zeros") })
        QDir().mkpath(folder + QLatin1Char('/') + sub);
    QFile::link(model, link);
    QFile small(shortFile);
    small.open(QIODevice::WriteOnly);
    small.resize(kModelBytes - 1);
    small.close();
    QFile empty(zeros);
    empty.open(QIODevice::WriteOnly);
    empty.resize(kModelBytes);
    empty.close();
    const QString probe = QStringLiteral("probe");
    const QString listen = QStringLiteral("listen");
    const QString he = QStringLiteral("he");
    const QString en = QStringLiteral("en");

    // In the order the program tests them: each row passes every earlier check.
    QTest::newRow("no argument") << QStringList() << QString() << line("error", "arguments");
    QTest::newRow("two arguments") << QStringList { probe, he } << QString() << line("error", "arguments");
    QTest::newRow("four arguments") << QStringList { probe, he, model, model } << QString()
                                    << line("error", "arguments");
    QTest::newRow("mode with a capital") << QStringList { QStringLiteral("Probe"), he, model } << QString()
                                         << line("error", "arguments");
    QTest::newRow("language fr, before the model path") << QStringList { probe, QStringLiteral("fr"),
        QStringLiteral("relative") } << QString() << line("unavailable", "culture");
    QTest::newRow("language in capitals")
        << QStringList { listen, QStringLiteral("HE"), model } << QString() << line("unavailable", "culture");
    QTest::newRow("relative path") << QStringList { probe, en, QStringLiteral("models/") + kModelName } << QString()
                                   << line("unavailable", "model_path");
    QTest::newRow("path with a parent step")
        << QStringList { probe, en, folder + QStringLiteral("/short/../") + kModelName } << QString()
        << line("unavailable", "model_path");
    QTest::newRow("added extension") << QStringList { probe, en, model + QStringLiteral(".part") } << QString()
                                     << line("unavailable", "model_path");
    QTest::newRow("nothing there") << QStringList { probe, en, missing } << QString()
                                   << line("unavailable", "no_model");
    QTest::newRow("link to the model") << QStringList { probe, en, link } << QString()
                                       << line("unavailable", "model_invalid");
    QTest::newRow("one byte short") << QStringList { listen, en, shortFile } << QString()
                                    << line("unavailable", "model_invalid");
    QTest::newRow("sound library cannot be loaded")
        << QStringList { probe, he, model } << QStringLiteral("no library") << line("unavailable", "no_audio_system");
    // Listening: the model is loaded before anything is recorded.
    QTest::newRow("listen: the library refuses the file")
        << QStringList { listen, en, zeros } << QString() << line("unavailable", "model_load");
    QTest::newRow("listen: no sound server")
        << QStringList { listen, en, model } << QStringLiteral("no server") << line("unavailable", "no_audio_system");
}

void TestDictationWhisper::closingLines()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, setting);
    QFETCH(QString, expected);

    QProcessEnvironment environment = this->environment();
    if (setting == QLatin1String("no library")) {
        // An unloadable file of that name comes first in the library search path.
        const QString libraries = m_dir.filePath(QStringLiteral("libraries"));
        QVERIFY(QDir().mkpath(libraries));
        QFile blocker(libraries + QStringLiteral("/libpulse-simple.so.0"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        environment.insert(QStringLiteral("LD_LIBRARY_PATH"), libraries);
    } else if (setting == QLatin1String("no server")) {
        environment.insert(
            QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + m_dir.filePath(QStringLiteral("no-daemon-here")));
    }
    const ProgramRun run = runProgram(arguments, environment);
    QVERIFY2(run.finished, qPrintable(describe(run)));
    QCOMPARE(run.exitStatus, QProcess::NormalExit);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.lines, QStringList { expected });
    QVERIFY(run.terminated);
}

void TestDictationWhisper::ownCode()
{
    QProcess objdump;
    objdump.start(QStringLiteral("objdump"),
        { QStringLiteral("-d"), QStringLiteral("--no-show-raw-insn"), QStringLiteral(TALLYWAY_DICTATION_PROGRAM) });
    QVERIFY(objdump.waitForFinished(60000));
    QCOMPARE(objdump.exitCode(), 0);
    const QString listing = QString::fromLatin1(objdump.readAllStandardOutput());
    QVERIFY(listing.contains(QStringLiteral("<main>:")));

    // The recording is overwritten through a call that the compiler may not drop as a store to
    // memory about to be freed.
    QVERIFY(listing.contains(QStringLiteral("explicit_bzero")));

    // The checks run before whisper.cpp computes anything, so that a processor without the vector
    // extensions gets the "cpu" line rather than an illegal instruction: the program's own code
    // stays baseline x86-64, whatever ggml is built for.
    // VEX or EVEX encoded instructions (AVX, AVX2, FMA, F16C) use the v-prefixed mnemonics or the wide
    // registers; BMI2 and SSE4.2 add a few mnemonics of their own.
    static const QRegularExpression extended(QStringLiteral(
        R"(\t(v[a-z0-9]+|shlx|shrx|sarx|rorx|bzhi|pdep|pext|mulx|crc32[bwlq]?|pcmp[ei]str[im]|pcmpgtq)\s|%[yz]mm)"));
    const QRegularExpressionMatch match = extended.match(listing);
    QVERIFY2(!match.hasMatch(), qPrintable(match.captured(0)));
}

void TestDictationWhisper::listen_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("spoken words") << silence(0.5) + m_speech + silence(2.0) << QStringLiteral("en")
                                  << QStringList { line("listening"), line("processing"),
                                         QStringLiteral(R"({"status":"final","text":"Budget review"})") };
    // Without speech, capture gives up after 80 frames and nothing is recognised.
    QTest::newRow("silence") << silence(12.0) << QStringLiteral("he")
                             << QStringList { line("listening"), line("no_speech") };
}

void TestDictationWhisper::listen()
{
    QFETCH(QByteArray, script);
    QFETCH(QString, language);
    QFETCH(QStringList, lines);

    PipeFeeder feeder;
    const ProgramRun run = runProgram({ QStringLiteral("listen"), language, QStringLiteral(TALLYWAY_TEST_MODEL) },
        environment(), [&](const QString &text) {
            // The stream is open: what is played from now on is recorded.
            if (text == line("listening"))
                feeder.start(m_daemon.fifo(), script);
        });
    feeder.stop();
    QVERIFY2(run.finished, qPrintable(describe(run)));
    QCOMPARE(run.exitStatus, QProcess::NormalExit);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.lines, lines);
    QVERIFY(run.terminated);
    // whisper.cpp's and ggml's log is silenced: loading and recognising print nothing anywhere.
    QVERIFY2(run.errors.isEmpty(), run.errors.left(2000).constData());
    for (const QString &text : run.lines)
        QVERIFY(QJsonDocument::fromJson(text.toUtf8()).isObject());
}

QTEST_GUILESS_MAIN(TestDictationWhisper)
#include "tst_dictation_whisper.moc"
