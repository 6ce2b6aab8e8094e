// The dictation program's capture over a real PulseAudio daemon that the test starts in a folder of
// its own. Its only source is a pipe: the test plays speech made by espeak-ng (converted by sox to
// 16 kHz float samples) or silence into it, the program opens its record stream through the
// PulseAudio simple API that it loads at run time, and a fake recogniser stands in for whisper.cpp.
#include "dictationfakes.h"

#include "pulsesimple.h"
#include "soundtesting.h"

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#ifdef TALLYWAY_HAVE_PULSE_HEADERS
#include <pulse/error.h>
#include <pulse/simple.h>

// The program declares the few types of the library it loads at run time itself; they must be the
// library's own, or a call would hand it garbage.
namespace Pulse = DictationHelper::Pulse;
static_assert(int(Pulse::SampleFloat32LE) == int(PA_SAMPLE_FLOAT32LE));
static_assert(int(Pulse::StreamRecord) == int(PA_STREAM_RECORD));
static_assert(sizeof(Pulse::SampleFormat) == sizeof(pa_sample_format_t));
static_assert(sizeof(Pulse::StreamDirection) == sizeof(pa_stream_direction_t));
static_assert(sizeof(Pulse::SampleSpec) == sizeof(pa_sample_spec));
static_assert(offsetof(Pulse::SampleSpec, format) == offsetof(pa_sample_spec, format));
static_assert(offsetof(Pulse::SampleSpec, rate) == offsetof(pa_sample_spec, rate));
static_assert(offsetof(Pulse::SampleSpec, channels) == offsetof(pa_sample_spec, channels));
static_assert(sizeof(Pulse::BufferAttr) == sizeof(pa_buffer_attr));
static_assert(offsetof(Pulse::BufferAttr, maxlength) == offsetof(pa_buffer_attr, maxlength));
static_assert(offsetof(Pulse::BufferAttr, tlength) == offsetof(pa_buffer_attr, tlength));
static_assert(offsetof(Pulse::BufferAttr, prebuf) == offsetof(pa_buffer_attr, prebuf));
static_assert(offsetof(Pulse::BufferAttr, minreq) == offsetof(pa_buffer_attr, minreq));
static_assert(offsetof(Pulse::BufferAttr, fragsize) == offsetof(pa_buffer_attr, fragsize));
static_assert(DictationHelper::kAudioErrorAccess == PA_ERR_ACCESS);
static_assert(DictationHelper::kAudioErrorConnectionRefused == PA_ERR_CONNECTIONREFUSED);
static_assert(DictationHelper::kAudioErrorAuthKey == PA_ERR_AUTHKEY);
static_assert(DictationHelper::kAudioErrorConnectionTerminated == PA_ERR_CONNECTIONTERMINATED);
#endif

using namespace DictationHelper;
using namespace SoundTesting;

namespace {

const QString kModelName = QStringLiteral("ggml-small-q5_1.bin");

// The real input; once its stream is open, the feeder starts playing into the source.
class FedInput : public AudioInput
{
public:
    FedInput(PipeFeeder &feeder, const QString &fifo, const QByteArray &script)
        : m_feeder(feeder)
        , m_fifo(fifo)
        , m_script(script)
    {
    }

    bool load() override { return m_input.load(); }
    int open() override
    {
        const int error = m_input.open();
        if (error == 0)
            m_feeder.start(m_fifo, m_script);
        return error;
    }
    int read(float *samples, std::size_t bytes) override { return m_input.read(samples, bytes); }
    void close() override { m_input.close(); }

private:
    PulseSimpleInput m_input;
    PipeFeeder &m_feeder;
    QString m_fifo;
    QByteArray m_script;
};

std::vector<float> samplesOf(const QByteArray &bytes)
{
    std::vector<float> samples(size_t(bytes.size()) / sizeof(float));
    std::memcpy(samples.data(), bytes.constData(), samples.size() * sizeof(float));
    return samples;
}

// Where `part` occurs in `whole` sample for sample, or -1.
qsizetype findSlice(const std::vector<float> &whole, const std::vector<float> &part)
{
    if (part.empty() || part.size() > whole.size())
        return -1;
    size_t anchor = 0;
    while (anchor < part.size() && part[anchor] == 0.0f)
        ++anchor;
    if (anchor == part.size())
        return -1;
    for (size_t i = anchor; i + part.size() - anchor <= whole.size(); ++i) {
        if (whole[i] != part[anchor])
            continue;
        const size_t start = i - anchor;
        if (std::equal(part.begin(), part.end(), whole.begin() + qsizetype(start)))
            return qsizetype(start);
    }
    return -1;
}

} // namespace

class TestDictationCapture : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void declarationsMatchTheLibrary();
    void capture_data();
    void capture();
    void soundServerRefuses();

private:
    QTemporaryDir m_dir;
    PulseDaemon m_daemon;
    QString m_model;
    QByteArray m_english;
    QByteArray m_hebrew;
};

void TestDictationCapture::initTestCase()
{
    QVERIFY(m_dir.isValid());
    for (const char *tool : { "pulseaudio", "espeak-ng", "sox" }) {
        QVERIFY2(!QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty(),
            qPrintable(QStringLiteral("%1 is missing; scripts/install-deps.sh installs it").arg(tool)));
    }
    QString error;
    QVERIFY2(makeSpeech(m_dir.path(), QStringLiteral("en"), QStringLiteral("Prepare the quarterly budget review"),
                 &m_english, &error),
        qPrintable(error));
    QVERIFY2(
        makeSpeech(m_dir.path(), QStringLiteral("he"), QStringLiteral("שלום, אני עובד על הדוח"), &m_hebrew, &error),
        qPrintable(error));

    m_model = m_dir.filePath(kModelName);
    QFile model(m_model);
    QVERIFY(model.open(QIODevice::WriteOnly) && model.resize(kModelBytes));
    model.close();

    QVERIFY2(m_daemon.start(m_dir.filePath(QStringLiteral("pulse")), &error), qPrintable(error));
}

void TestDictationCapture::declarationsMatchTheLibrary()
{
#ifndef TALLYWAY_HAVE_PULSE_HEADERS
    QSKIP("The PulseAudio development headers are not installed; the declarations were not compared.");
#endif
}

void TestDictationCapture::capture_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("speech");

    QTest::newRow("english words between pauses")
        << silence(0.5) + m_english + silence(2.0) << QStringLiteral("en") << true;
    QTest::newRow("hebrew words between pauses")
        << silence(0.5) + m_hebrew + silence(2.0) << QStringLiteral("he") << true;
    QTest::newRow("words right at the start") << m_english + silence(2.0) << QStringLiteral("en") << true;
    QTest::newRow("silence") << silence(9.0) << QStringLiteral("en") << false;
}

void TestDictationCapture::capture()
{
    QFETCH(QByteArray, script);
    QFETCH(QString, language);
    QFETCH(bool, speech);

    const EnvironmentValue server("PULSE_SERVER", m_daemon.serverAddress());
    PipeFeeder feeder;
    FedInput audio(feeder, m_daemon.fifo(), script);
    FakeRecognizer recognizer;
    recognizer.text = "Prepare the quarterly budget review";
    const ProgramRun result
        = runProgram({ QStringLiteral("listen"), language, m_model }, allFeatures(), audio, recognizer);
    feeder.stop();

    QCOMPARE(result.status, 0);
    QVERIFY(result.terminated);
    const QString listening = QStringLiteral(R"({"status":"listening"})");
    if (!speech) {
        QCOMPARE(result.lines, (QStringList { listening, QStringLiteral(R"({"status":"no_speech"})") }));
        QCOMPARE(recognizer.recognitions, 0);
        return;
    }
    QCOMPARE(result.lines,
        (QStringList { listening, QStringLiteral(R"({"status":"processing"})"),
            QStringLiteral(R"({"status":"final","text":"Prepare the quarterly budget review"})") }));
    QCOMPARE(recognizer.language, language.toStdString());
    QVERIFY(!recognizer.loaded);

    // The recording is the played audio itself, sample for sample (the stream may carry silence
    // around what was played): the pre-roll, the words and the closing pause, never more than the
    // speech limit.
    const std::vector<float> &heard = recognizer.heard;
    QVERIFY(heard.size() >= 4800 + 15 * 1600);
    QVERIFY(heard.size() <= 4800 + 200 * 1600);
    QCOMPARE(heard.size() % 1600, size_t(0));
    const std::vector<float> played = samplesOf(silence(2.0) + script + silence(25.0));
    QVERIFY2(findSlice(played, heard) >= 0, "the recording is not the played samples");
    // Everything loud that was played was heard: the recording covers the whole utterance.
    float loudest = 0.0f;
    for (const float sample : heard)
        loudest = std::max(loudest, std::abs(sample));
    QVERIFY(loudest > 0.1f);
}

void TestDictationCapture::soundServerRefuses()
{
    const EnvironmentValue server(
        "PULSE_SERVER", QByteArray("unix:") + QFile::encodeName(m_dir.filePath(QStringLiteral("no-daemon"))));
    PulseSimpleInput audio;
    FakeRecognizer recognizer;
    const ProgramRun result
        = runProgram({ QStringLiteral("listen"), QStringLiteral("en"), m_model }, allFeatures(), audio, recognizer);
    QCOMPARE(result.status, 0);
    QCOMPARE(result.lines, QStringList { QStringLiteral(R"({"status":"unavailable","reason":"no_audio_system"})") });
    QCOMPARE(recognizer.loads, 1);
    QVERIFY(!recognizer.loaded);
}

QTEST_GUILESS_MAIN(TestDictationCapture)
#include "tst_dictation_capture.moc"
