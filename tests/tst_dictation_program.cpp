// The dictation program around its recogniser: the order of the checks and their closing lines, the
// model path and file tests on real files, the status-line format, the text clean-up, speech
// detection on synthetic signals, and whole listen runs over a fake sound input and a fake
// recogniser (whisper.cpp and its model cannot be part of a test). The same runs over a real
// PulseAudio daemon are in tst_dictation_capture.cpp.
#include "dictationfakes.h"

#include "checks.h"
#include "helperrun.h"
#include "pulsesimple.h"
#include "speechdetector.h"
#include "statusline.h"
#include "transcript.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

using namespace DictationHelper;

namespace {

// Every well-formed model path in these tests ends in exactly this name. Another name, a different
// case or an added suffix is expected to be refused as "model_path", even where a file of the
// right size exists.
const QString kModelName = QStringLiteral("ggml-small-q5_1.bin");

// A file of exactly that many bytes, without writing them.
bool makeFile(const QString &path, qint64 size)
{
    // The file closes when this object leaves scope. The folder has to exist already, since
    // opening for writing creates a file but no folders.
    QFile file(path);
    // Opening truncates whatever was there and resize then extends it from zero, so a second call
    // with another size leaves exactly that size. A failed open skips the resize and returns
    // false.
    return file.open(QIODevice::WriteOnly) && file.resize(size);
}

} // namespace

// Qt Test calls each function ending in _data first, then runs the function of the same name once
// per row it added, fetching columns by their names. The rows therefore hold the expected
// behaviour and the bodies only feed it through. Most tests drive the whole program through
// runProgram() with fakes that count what was touched, so a check made in the wrong order shows as
// an unexpected load or open and not just as a different line.
class TestDictationProgram : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void escape_data();
    void escape();
    void lineShapes_data();
    void lineShapes();

    void arguments_data();
    void arguments();
    void processor_data();
    void processor();
    void modelFile_data();
    void modelFile();
    void soundLibrary_data();
    void soundLibrary();
    // A probe may be made without the user having asked to dictate, so it has to stop at loading
    // the sound library.
    void probeTouchesNeitherModelNorMicrophone();

    void cleanTranscript_data();
    void cleanTranscript();
    void realContent_data();
    void realContent();

    void speechDetection_data();
    void speechDetection();
    void preRollKeepsTheOnset();
    void frameLevel();

    void listenRun_data();
    void listenRun();
    void finalLineFitsTheReader();

private:
    // Removed with everything in it when the test object is destroyed, so the model files and
    // links made by the tests need no clean-up of their own.
    QTemporaryDir m_dir;
    // The absolute path of a model file that passes the checks. It is set in initTestCase(), which
    // Qt Test runs before the data functions, so rows may use it.
    QString m_model;
};

void TestDictationProgram::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_model = m_dir.filePath(kModelName);
    // Only the size is right: nothing is written into the file. That is enough for a probe to
    // answer "available", and the listen runs hand the path to a fake recogniser.
    QVERIFY(makeFile(m_model, kModelBytes));
}

// ---- Status lines ----

void TestDictationProgram::escape_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QByteArray>("escaped");

    QTest::newRow("plain text unchanged") << QByteArray("Quarterly report") << QByteArray("Quarterly report");
    QTest::newRow("double quote") << QByteArray("say \"hi\"") << QByteArray("say \\\"hi\\\"");
    QTest::newRow("backslash doubled") << QByteArray("a\\b") << QByteArray("a\\\\b");
    QTest::newRow("tab as \\u0009") << QByteArray("a\tb") << QByteArray("a\\u0009b");
    QTest::newRow("line feed as \\u000a") << QByteArray("a\nb") << QByteArray("a\\u000ab");
    QTest::newRow("carriage return") << QByteArray("\r") << QByteArray("\\u000d");
    // The length is given because a QByteArray made from a plain literal would end at the nul and
    // test only the "a".
    QTest::newRow("nul byte") << QByteArray("a\0b", 3) << QByteArray("a\\u0000b");
    // The last value that is escaped; the next row, 0x20, is the first that is not.
    QTest::newRow("unit separator 0x1f") << QByteArray("\x1f") << QByteArray("\\u001f");
    QTest::newRow("space 0x20 unchanged") << QByteArray(" ") << QByteArray(" ");
    QTest::newRow("delete 0x7f unchanged") << QByteArray("\x7f") << QByteArray("\x7f");
    // Bytes from 0x80 up pass through as they are. Where char is signed they are negative, so a
    // plain "less than 0x20" test on char would wrongly escape every one of them.
    QTest::newRow("hebrew utf-8 raw") << QByteArray("שלום") << QByteArray("שלום");
    QTest::newRow("empty") << QByteArray() << QByteArray();
}

void TestDictationProgram::escape()
{
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, escaped);
    // The namespace is needed because inside this member function the bare name finds the test
    // method itself. The view carries its length, so the nul byte reaches the function instead of
    // ending the input.
    const std::string result = DictationHelper::escape(std::string_view(value.constData(), size_t(value.size())));
    QCOMPARE(QByteArray::fromStdString(result), escaped);
}

void TestDictationProgram::lineShapes_data()
{
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QByteArray>("line");

    QTest::newRow("status alone") << QByteArray("available") << QByteArray() << QByteArray()
                                  << QByteArray("{\"status\":\"available\"}\n");
    QTest::newRow("status and reason") << QByteArray("unavailable") << QByteArray("reason") << QByteArray("no_model")
                                       << QByteArray("{\"status\":\"unavailable\",\"reason\":\"no_model\"}\n");
    QTest::newRow("final with every escape")
        << QByteArray("final") << QByteArray("text") << QByteArray("He said \"go\"\\\tnow\nשלום")
        << QByteArray("{\"status\":\"final\",\"text\":\"He said \\\"go\\\"\\\\\\u0009now\\u000aשלום\"}\n");
}

void TestDictationProgram::lineShapes()
{
    QFETCH(QByteArray, status);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, line);

    CapturedOutput out;
    // A null key means that the line has a status and nothing else, so rows with an empty key pass
    // null and their value is ignored. Qt normally defines emit as an empty macro; this call
    // compiles only where that macro is absent.
    DictationHelper::emit(out.file(), status.constData(), key.isEmpty() ? nullptr : key.constData(),
        std::string_view(value.constData(), size_t(value.size())));
    const QByteArray written = out.bytes();
    QCOMPARE(written, line);

    // The line is JSON whose values read back as what was given.
    QJsonParseError error;
    const QJsonObject object = QJsonDocument::fromJson(written, &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(object.value(QStringLiteral("status")).toString(), QString::fromUtf8(status));
    if (!key.isEmpty())
        QCOMPARE(object.value(QString::fromUtf8(key)).toString(), QString::fromUtf8(value));
    // The count catches an extra member, such as a pair with an empty name, which the two lookups
    // above would not notice.
    QCOMPARE(object.size(), key.isEmpty() ? 1 : 2);
}

// ---- Checks, in their order ----

void TestDictationProgram::arguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("cpuComplete");
    QTest::addColumn<QString>("line");

    // No row here is meant to get as far as the model, so the file does not have to exist. A row
    // that did get there would answer with one of the model's reasons and fail.
    const QString model = QDir(QDir::tempPath()).filePath(QStringLiteral("none/") + kModelName);
    const QString arguments = QStringLiteral(R"({"status":"error","reason":"arguments"})");
    const QString culture = QStringLiteral(R"({"status":"unavailable","reason":"culture"})");
    const QString cpu = QStringLiteral(R"({"status":"unavailable","reason":"cpu"})");

    // Exactly three arguments are taken: mode, language and model path. A wrong count or mode is
    // an "error", while everything found out later about the machine or the files is
    // "unavailable".
    QTest::newRow("no argument") << QStringList() << true << arguments;
    QTest::newRow("two arguments") << QStringList { QStringLiteral("probe"), QStringLiteral("he") } << true
                                   << arguments;
    QTest::newRow("four arguments") << QStringList { QStringLiteral("probe"), QStringLiteral("he"), model,
        QStringLiteral("extra") } << true
                                    << arguments;
    QTest::newRow("mode with a capital") << QStringList { QStringLiteral("Probe"), QStringLiteral("he"), model } << true
                                         << arguments;
    QTest::newRow("unknown mode") << QStringList { QStringLiteral("record"), QStringLiteral("en"), model } << true
                                  << arguments;
    // Two faults in one row settle the order: both the mode and the language are wrong, and the
    // mode's answer has to win. The rows for the processor below work in the same way.
    QTest::newRow("bad mode wins over bad language")
        << QStringList { QStringLiteral("talk"), QStringLiteral("fr"), model } << true << arguments;
    QTest::newRow("language in capitals")
        << QStringList { QStringLiteral("probe"), QStringLiteral("HE"), model } << true << culture;
    QTest::newRow("language fr") << QStringList { QStringLiteral("listen"), QStringLiteral("fr"), model } << true
                                 << culture;
    // The program takes the bare language, "he" or "en". A caller that holds a culture such as
    // "he-IL" has to shorten it before starting the program.
    QTest::newRow("culture instead of language")
        << QStringList { QStringLiteral("probe"), QStringLiteral("he-IL"), model } << true << culture;
    QTest::newRow("language tested before the processor")
        << QStringList { QStringLiteral("probe"), QStringLiteral("fr"), model } << false << culture;
    // The path "relative" would be refused as "model_path" if it were looked at, so the answer
    // "cpu" shows that the processor came first.
    QTest::newRow("processor tested before the model")
        << QStringList { QStringLiteral("probe"), QStringLiteral("en"), QStringLiteral("relative") } << false << cpu;
}

void TestDictationProgram::arguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, cpuComplete);
    QFETCH(QString, line);

    FakeAudio audio;
    FakeRecognizer recognizer;
    CpuFeatures features = allFeatures();
    // One missing feature is enough to refuse the processor, as processor() shows for each of the
    // six in turn.
    features.avx2 = cpuComplete;
    const ProgramRun result = runProgram(arguments, features, audio, recognizer);
    // The exit status is 0 for refusals too. The reason is told by the printed line, so a caller
    // has to read that line and not the status.
    QCOMPARE(result.status, 0);
    QCOMPARE(result.lines, QStringList { line });
    // A refusal at this stage has to come before anything costly: neither the sound library nor
    // the model has been loaded.
    QCOMPARE(audio.loads, 0);
    QCOMPARE(recognizer.loads, 0);
}

void TestDictationProgram::processor_data()
{
    // An index into the array of flags in processor(), or -1 to leave all of them set. The rows
    // and that array have to keep the same order, or a row clears a different feature from the one
    // it names.
    QTest::addColumn<int>("missing");
    QTest::addColumn<bool>("supported");

    QTest::newRow("all six present") << -1 << true;
    QTest::newRow("no AVX") << 0 << false;
    QTest::newRow("no AVX2") << 1 << false;
    QTest::newRow("no FMA") << 2 << false;
    QTest::newRow("no F16C") << 3 << false;
    QTest::newRow("no BMI2") << 4 << false;
    QTest::newRow("no SSE4.2") << 5 << false;
}

void TestDictationProgram::processor()
{
    QFETCH(int, missing);
    QFETCH(bool, supported);

    CpuFeatures features = allFeatures();
    // The pointers lead into the local features, so clearing a flag through them changes the very
    // value that is given first to cpuSupported() and then to the whole program.
    bool *flags[] = { &features.avx, &features.avx2, &features.fma, &features.f16c, &features.bmi2, &features.sse42 };
    if (missing >= 0)
        *flags[missing] = false;
    QCOMPARE(cpuSupported(features), supported);

    FakeAudio audio;
    FakeRecognizer recognizer;
    const ProgramRun result
        = runProgram({ QStringLiteral("probe"), QStringLiteral("he"), m_model }, features, audio, recognizer);
    QCOMPARE(result.status, 0);
    QCOMPARE(result.lines.join(QLatin1Char('\n')),
        supported ? QStringLiteral(R"({"status":"available"})")
                  : QStringLiteral(R"({"status":"unavailable","reason":"cpu"})"));
}

void TestDictationProgram::modelFile_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("reason");

    // Each faulty file gets a folder of its own, so that it can carry the correct name. Its
    // refusal then comes from the file itself and not from the test on the path.
    const QString folder = m_dir.path();
    const QString shortFile = folder + QStringLiteral("/short/") + kModelName;
    const QString longFile = folder + QStringLiteral("/long/") + kModelName;
    const QString link = folder + QStringLiteral("/link/") + kModelName;
    const QString dangling = folder + QStringLiteral("/dangling/") + kModelName;
    const QString directory = folder + QStringLiteral("/directory/") + kModelName;
    QDir().mkpath(folder + QStringLiteral("/short"));
    QDir().mkpath(folder + QStringLiteral("/long"));
    QDir().mkpath(folder + QStringLiteral("/link"));
    QDir().mkpath(folder + QStringLiteral("/dangling"));
    // A directory that bears the model's name, for the last row.
    QDir().mkpath(directory);
    makeFile(shortFile, kModelBytes - 1);
    makeFile(longFile, kModelBytes + 1);
    // The link's target has the right name and size, so being a link is the only thing that can be
    // wrong with it.
    QFile::link(m_model, link);
    QFile::link(folder + QStringLiteral("/nothing-here"), dangling);
    // This file has exactly the right size, so the row "added extension" can fail on its name
    // alone.
    makeFile(folder + QStringLiteral("/") + kModelName + QStringLiteral(".part"), kModelBytes);

    QTest::newRow("correct model") << m_model << QString();
    QTest::newRow("relative path") << QStringLiteral("models/") + kModelName << QStringLiteral("model_path");
    QTest::newRow("bare file name") << kModelName << QStringLiteral("model_path");
    QTest::newRow("empty path") << QString() << QStringLiteral("model_path");
    // The path leads back to the correct model, since /short/.. is the folder itself. It is still
    // refused, because the ".." is judged in the text of the path and not after resolving it.
    QTest::newRow("parent step") << folder + QStringLiteral("/short/../") + kModelName << QStringLiteral("model_path");
    QTest::newRow("added extension") << m_model + QStringLiteral(".part") << QStringLiteral("model_path");
    // No such file was made, yet the answer is "model_path" and not "no_model": the name is tested
    // before the disk is looked at.
    QTest::newRow("other model") << folder + QStringLiteral("/ggml-small.bin") << QStringLiteral("model_path");
    QTest::newRow("name in capitals") << folder + QStringLiteral("/GGML-SMALL-Q5_1.BIN")
                                      << QStringLiteral("model_path");
    QTest::newRow("trailing slash") << m_model + QStringLiteral("/") << QStringLiteral("model_path");
    QTest::newRow("missing file") << folder + QStringLiteral("/absent/") + kModelName << QStringLiteral("no_model");
    QTest::newRow("link to a correct model") << link << QStringLiteral("model_invalid");
    // A link whose target is missing counts as invalid and not as missing, so the test has to
    // examine the link itself. A check that follows links would report "no_model" here.
    QTest::newRow("dangling link") << dangling << QStringLiteral("model_invalid");
    // The size has to match to the byte: one less here and one more in the next row are both
    // refused.
    QTest::newRow("one byte short") << shortFile << QStringLiteral("model_invalid");
    QTest::newRow("one byte more") << longFile << QStringLiteral("model_invalid");
    QTest::newRow("directory") << directory << QStringLiteral("model_invalid");
}

void TestDictationProgram::modelFile()
{
    QFETCH(QString, path);
    QFETCH(QString, reason);

    FakeAudio audio;
    FakeRecognizer recognizer;
    const ProgramRun result
        = runProgram({ QStringLiteral("probe"), QStringLiteral("en"), path }, allFeatures(), audio, recognizer);
    QCOMPARE(result.status, 0);
    const QString expected = reason.isEmpty() ? QStringLiteral(R"({"status":"available"})")
                                              : QStringLiteral(R"({"status":"unavailable","reason":"%1"})").arg(reason);
    QCOMPARE(result.lines, QStringList { expected });
    // The sound system is only looked at once the model passed.
    QCOMPARE(audio.loads, reason.isEmpty() ? 1 : 0);
}

void TestDictationProgram::soundLibrary_data()
{
    QTest::addColumn<QByteArray>("library");
    QTest::addColumn<QString>("line");

    // This row needs the real library on the machine that runs the tests. It needs no running
    // sound server, because a probe opens no stream.
    QTest::newRow("libpulse-simple present")
        << QByteArray("libpulse-simple.so.0") << QStringLiteral(R"({"status":"available"})");
    QTest::newRow("library missing") << QByteArray("libtallyway-no-such-library.so.0")
                                     << QStringLiteral(R"({"status":"unavailable","reason":"no_audio_system"})");
    // The maths library loads without trouble but has none of the sound functions. A check that
    // stopped at a successful load would call the sound system available here.
    QTest::newRow("library without the functions")
        << QByteArray("libm.so.6") << QStringLiteral(R"({"status":"unavailable","reason":"no_audio_system"})");
}

void TestDictationProgram::soundLibrary()
{
    QFETCH(QByteArray, library);
    QFETCH(QString, line);

    // The real sound input, unlike the fakes elsewhere. The name's bytes belong to the fetched row
    // value, which outlives this object.
    PulseSimpleInput audio(library.constData());
    FakeRecognizer recognizer;
    const ProgramRun result
        = runProgram({ QStringLiteral("probe"), QStringLiteral("he"), m_model }, allFeatures(), audio, recognizer);
    QCOMPARE(result.status, 0);
    QCOMPARE(result.lines, QStringList { line });
    QCOMPARE(recognizer.loads, 0);
}

void TestDictationProgram::probeTouchesNeitherModelNorMicrophone()
{
    FakeAudio audio;
    FakeRecognizer recognizer;
    const ProgramRun result
        = runProgram({ QStringLiteral("probe"), QStringLiteral("en"), m_model }, allFeatures(), audio, recognizer);
    QCOMPARE(result.lines, QStringList { QStringLiteral(R"({"status":"available"})") });
    // Loading the library is the one step a probe takes towards the sound system; opening and
    // reading are left to listen runs.
    QCOMPARE(audio.loads, 1);
    QCOMPARE(audio.opens, 0);
    QCOMPARE(audio.reads, 0);
    QCOMPARE(recognizer.loads, 0);
}

// ---- Text clean-up ----

void TestDictationProgram::cleanTranscript_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("cleaned");

    const QByteArray hebrewLetter("\xd7\x90"); // alef, two bytes
    const QByteArray euro("\xe2\x82\xac"); // three bytes

    QTest::newRow("ascii unchanged") << QByteArray("Budget review") << QByteArray("Budget review");
    QTest::newRow("hebrew unchanged") << QByteArray("סקירת תקציב") << QByteArray("סקירת תקציב");
    QTest::newRow("four-byte sequence kept") << QByteArray("ok \xf0\x9f\x98\x80") << QByteArray("ok \xf0\x9f\x98\x80");
    // The letter after a hex escape has to lie outside 0-9 and a-f, or the compiler would read it
    // as part of the escape. That is why these rows end in z.
    QTest::newRow("stray continuation byte dropped") << QByteArray("a\x80z") << QByteArray("az");
    QTest::newRow("byte 11111xxx dropped") << QByteArray("a\xf8z") << QByteArray("az");
    QTest::newRow("byte 0xff dropped") << QByteArray("a\xffz") << QByteArray("az");
    QTest::newRow("sequence cut by the end loses its lead") << QByteArray("ab\xd7") << QByteArray("ab");
    // Only the lead byte 0xe2 is dropped as broken. The 0x82 after it is then a stray continuation
    // byte and goes too, and the z is kept, since it was never part of the sequence.
    QTest::newRow("broken sequence loses only its lead") << QByteArray("\xe2\x82z") << QByteArray("z");
    // The first lead has no continuation byte and is dropped alone. Skipping two bytes at once
    // would swallow the second lead and lose a good letter.
    QTest::newRow("lead followed by a new lead") << QByteArray("\xd7\xd7\x90") << hebrewLetter;
    // Well-formed by structure but not UTF-8: each loses its lead, then its continuation bytes.
    QTest::newRow("overlong nul dropped") << QByteArray("a\xc0\x80z") << QByteArray("az");
    QTest::newRow("overlong slash dropped") << QByteArray("a\xc1\xafz") << QByteArray("az");
    // The bits would give U+07FF, which fits in two bytes, so three are too many. The first value
    // that needs three is U+0800, kept below.
    QTest::newRow("overlong three-byte dropped") << QByteArray("a\xe0\x9f\xbfz") << QByteArray("az");
    QTest::newRow("overlong four-byte dropped") << QByteArray("a\xf0\x8f\xbf\xbfz") << QByteArray("az");
    // These bytes would give U+D800, the first surrogate, and the next row U+DFFF, the last. Their
    // neighbours on either side, U+D7FF and U+E000, are kept below.
    QTest::newRow("high surrogate dropped") << QByteArray("a\xed\xa0\x80z") << QByteArray("az");
    QTest::newRow("low surrogate dropped") << QByteArray("a\xed\xbf\xbfz") << QByteArray("az");
    QTest::newRow("above U+10FFFF dropped") << QByteArray("a\xf4\x90\x80\x80z") << QByteArray("az");
    QTest::newRow("lead 0xf5 dropped") << QByteArray("a\xf5\x80\x80\x80z") << QByteArray("az");
    // The edges that stay.
    QTest::newRow("U+0080 kept") << QByteArray("\xc2\x80") << QByteArray("\xc2\x80");
    QTest::newRow("U+0800 kept") << QByteArray("\xe0\xa0\x80") << QByteArray("\xe0\xa0\x80");
    QTest::newRow("U+D7FF kept") << QByteArray("\xed\x9f\xbf") << QByteArray("\xed\x9f\xbf");
    QTest::newRow("U+E000 kept") << QByteArray("\xee\x80\x80") << QByteArray("\xee\x80\x80");
    QTest::newRow("U+10000 kept") << QByteArray("\xf0\x90\x80\x80") << QByteArray("\xf0\x90\x80\x80");
    QTest::newRow("U+10FFFF kept") << QByteArray("\xf4\x8f\xbf\xbf") << QByteArray("\xf4\x8f\xbf\xbf");
    QTest::newRow("white space trimmed at both ends")
        << QByteArray(" \t\r\n Call client \n\t") << QByteArray("Call client");
    QTest::newRow("only white space") << QByteArray(" \r\n\t ") << QByteArray();
    // Trimming takes space, tab, carriage return and line feed only. hasRealContent() has a wider
    // set that also covers the vertical tab and form feed, so the two must not be merged without
    // changing one of these results.
    QTest::newRow("vertical tab is not trimmed") << QByteArray("\x0bx") << QByteArray("\x0bx");
    QTest::newRow("inner white space kept") << QByteArray("a \n b") << QByteArray("a \n b");
    QTest::newRow("ascii cut at the limit") << QByteArray(12289, 'a') << QByteArray(12288, 'a');
    QTest::newRow("hebrew exactly at the limit") << hebrewLetter.repeated(6144) << hebrewLetter.repeated(6144);
    // The a and 6,143 letters of two bytes make 12,287 bytes. One more letter would end at 12,289,
    // past the limit of 12,288, so the result stays one byte short of it.
    QTest::newRow("hebrew never cut inside a letter")
        << QByteArray("a") + hebrewLetter.repeated(6144) << QByteArray("a") + hebrewLetter.repeated(6143);
    QTest::newRow("three-byte letters at the limit") << euro.repeated(4097) << euro.repeated(4096);
    // The limit applies to what is kept. Cutting the input first would lose twenty good letters to
    // the twenty stray bytes in front.
    QTest::newRow("dropped bytes do not count")
        << QByteArray("\x80").repeated(20) + QByteArray(12288, 'b') << QByteArray(12288, 'b');
    // The cut at 12,288 bytes leaves the 12,287 letters and one of the two spaces. That space was
    // inside the text before the cut and is now at its end, so trimming has to happen after
    // cutting.
    QTest::newRow("trimmed after the cut") << QByteArray(12287, 'c') + QByteArray("  d") << QByteArray(12287, 'c');
    // Escaped, a control byte takes six bytes and a quote or backslash two: the text is cut so that
    // its line fits the reader's buffer, between whole sequences, and trimmed again.
    const qsizetype controls = qsizetype(kEscapedTranscriptBytes / 6);
    QTest::newRow("control bytes cut to fit escaped")
        << QByteArray("a") + QByteArray(12000, '\x01') << QByteArray("a") + QByteArray(controls - 1, '\x01');
    // Escaped, these take 24,576 bytes, well within the room for the line, so here the plain limit
    // of 12,288 bytes is the one that applies.
    QTest::newRow("quotes fit escaped") << QByteArray(12288, '"') << QByteArray(12288, '"');
    // 6 × (controls - 1) + 1 escaped bytes leave room for 5 more: two letters, not two and a half.
    QTest::newRow("hebrew after controls never cut inside a letter") << QByteArray(controls - 1, '\x02') + "a"
            + hebrewLetter.repeated(100) << QByteArray(controls - 1, '\x02') + "a" + hebrewLetter.repeated(2);
    // The space and the line feed still fit escaped, as one byte and six, but the first \x04 does
    // not. The cut therefore falls right behind the white space, which has to be trimmed once
    // more.
    QTest::newRow("inner white space at the cut trimmed") << QByteArray("x") + QByteArray(controls - 2, '\x03')
            + QByteArray(" \n\x04\x04") << QByteArray("x") + QByteArray(controls - 2, '\x03');
}

void TestDictationProgram::cleanTranscript()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, cleaned);
    const std::string result
        = DictationHelper::cleanTranscript(std::string_view(text.constData(), size_t(text.size())));
    QCOMPARE(QByteArray::fromStdString(result), cleaned);
    // These three hold for every row, whatever its expected text: the plain limit, the escaped
    // limit and valid UTF-8.
    QVERIFY(result.size() <= kTranscriptBytes);
    // Whatever comes in, the "final" line and the two lines before it fit the reader's buffer.
    QVERIFY(DictationHelper::escape(result).size() <= kEscapedTranscriptBytes);
    QVERIFY(QByteArray::fromStdString(result).isValidUtf8());
}

void TestDictationProgram::realContent_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("content");

    QTest::newRow("a word") << QByteArray("meeting") << true;
    QTest::newRow("hebrew word") << QByteArray("פגישה") << true;
    QTest::newRow("bracketed tag only") << QByteArray("[BLANK_AUDIO]") << false;
    QTest::newRow("parenthesised noise only") << QByteArray("(music)") << false;
    // Dashes, full stops and white space count as nothing said. The comma further down does count,
    // so this is not a test for punctuation in general.
    QTest::newRow("dashes and full stops") << QByteArray("- ... -") << false;
    QTest::newRow("white space of the C locale") << QByteArray(" \t\n\x0b\x0c\r") << false;
    QTest::newRow("tag then a word") << QByteArray("(applause) thanks") << true;
    // Both kinds of bracket share one counter: [ makes it 1, ( makes it 2, ] brings it back to 1,
    // so the c is still hidden, and ) ends at 0. Matching the kinds is not attempted.
    QTest::newRow("one depth for both brackets") << QByteArray("[a(b]c)") << false;
    QTest::newRow("nested brackets") << QByteArray("[[x] y]") << false;
    // The counter stays at 0 when a bracket closes without having opened. If it went to -1, the
    // text behind it would no longer be at depth 0.
    QTest::newRow("closing bracket never goes below zero") << QByteArray("]x") << true;
    QTest::newRow("unclosed bracket hides the rest") << QByteArray("[x y z") << false;
    QTest::newRow("a comma counts") << QByteArray("[x],") << true;
    QTest::newRow("empty") << QByteArray() << false;
}

void TestDictationProgram::realContent()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, content);
    QCOMPARE(hasRealContent(std::string_view(text.constData(), size_t(text.size()))), content);
}

// ---- Speech detection ----

void TestDictationProgram::speechDetection_data()
{
    QTest::addColumn<Levels>("levels");
    // The level of the frames that follow the listed ones, each of which is given as a count and a
    // level.
    QTest::addColumn<float>("tail");
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("frames");
    QTest::addColumn<int>("recorded");
    QTest::addColumn<float>("threshold");

    const float quiet = 0.001f;
    const float loud = 0.3f;
    const int noSpeech = int(SpeechDetector::Step::NoSpeech);
    const int speech = int(SpeechDetector::Step::Speech);

    // The first three frames calibrate. The threshold is three times the quietest of them, held
    // between 0.01 and 0.06: here 0.003 is raised to 0.01. With no start by frame 80 the detector
    // gives up, and the recording holds just the last three frames, 3 × 1,600 = 4,800 samples.
    QTest::newRow("quiet room gives up after 80 frames") << Levels {} << quiet << noSpeech << 80 << 4800 << 0.01f;
    QTest::newRow("single loud frame does not start speech")
        << Levels { { 9, quiet }, { 1, loud } } << quiet << noSpeech << 80 << 4800 << 0.01f;
    QTest::newRow("loud frames apart do not start speech")
        << Levels { { 9, quiet }, { 1, loud }, { 1, quiet }, { 1, loud } } << quiet << noSpeech << 80 << 4800 << 0.01f;
    QTest::newRow("loud frame 80 alone is too late")
        << Levels { { 79, quiet }, { 1, loud } } << quiet << noSpeech << 80 << 4800 << 0.01f;
    // Speech starts with the second loud frame in a row, here frame 80, the last one allowed.
    // Fifteen quiet frames then end it at 95, and each frame after the start adds 1,600 samples to
    // the 4,800 kept from before.
    QTest::newRow("two loud frames at 79 and 80 start speech")
        << Levels { { 78, quiet }, { 2, loud } } << quiet << speech << 95 << 4800 + 15 * 1600 << 0.01f;
    QTest::newRow("fifteen quiet frames end the speech")
        << Levels { { 3, quiet }, { 7, loud } } << quiet << speech << 25 << 4800 + 20 * 1600 << 0.01f;
    // The loud frame 25 comes after fourteen quiet ones and sets their count back to zero, so
    // fifteen new ones are needed and the end moves to frame 40. From the start at frame 5 that
    // makes 35 added frames.
    QTest::newRow("fourteen quiet frames do not") << Levels { { 3, quiet }, { 7, loud }, { 14, quiet }, { 1, loud } }
                                                  << quiet << speech << 40 << 4800 + 35 * 1600 << 0.01f;
    // Loud frames begin at 4, so speech starts at 5 and is cut off 200 frames later, at 205. The
    // limit counts from the start of speech and not from the first frame read.
    QTest::newRow("continuous speech stops after 200 frames")
        << Levels { { 3, quiet } } << loud << speech << 205 << 4800 + 200 * 1600 << 0.01f;
    QTest::newRow("speech may start in the first frame after calibration")
        << Levels { { 3, quiet }, { 2, loud } } << quiet << speech << 20 << 4800 + 15 * 1600 << 0.01f;
    QTest::newRow("loud calibration clamps the threshold at 0.06")
        << Levels { { 3, 0.5f }, { 20, 0.059f } } << 0.001f << noSpeech << 80 << 4800 << 0.06f;
    QTest::newRow("above 0.06 is loud after a loud calibration")
        << Levels { { 3, 0.5f }, { 2, 0.061f } } << 0.001f << speech << 20 << 4800 + 15 * 1600 << 0.06f;
    // Three times a floor of zero is zero, which would make any faint noise loud. The lower bound
    // of 0.01 prevents that, and 0.0101 is just above it.
    QTest::newRow("zeroed source gives the threshold 0.01")
        << Levels { { 3, 0.0f }, { 2, 0.0101f } } << 0.0f << speech << 20 << 4800 + 15 * 1600 << 0.01f;
    QTest::newRow("a level equal to the threshold is quiet")
        << Levels { { 3, 0.0f } } << 0.01f << noSpeech << 80 << 4800 << 0.01f;
    // The quietest of the three is 0.012, in the middle, so the threshold is 0.036. The first
    // frame would give 0.045 and the average 0.04, and under either of them 0.037 would not start
    // speech.
    QTest::newRow("floor is the quietest calibration frame")
        << Levels { { 1, 0.015f }, { 1, 0.012f }, { 1, 0.013f }, { 2, 0.037f } } << 0.02f << speech << 20
        << 4800 + 15 * 1600 << 0.036f;
    QTest::newRow("just below three times the floor is quiet")
        << Levels { { 1, 0.015f }, { 1, 0.012f }, { 1, 0.013f } } << 0.035f << noSpeech << 80 << 4800 << 0.036f;
    // Frames 3 and 4 are loud, but frame 3 still belongs to the calibration. Only frame 4 counts
    // towards the start, and one is not enough.
    QTest::newRow("a loud calibration frame does not count towards the start")
        << Levels { { 2, quiet }, { 2, loud } } << quiet << noSpeech << 80 << 4800 << 0.01f;
}

void TestDictationProgram::speechDetection()
{
    QFETCH(Levels, levels);
    QFETCH(float, tail);
    QFETCH(int, step);
    QFETCH(int, frames);
    QFETCH(int, recorded);
    QFETCH(float, threshold);

    std::vector<float> recording;
    // The detector appends to a vector that the caller owns and has reserved. Its address is noted
    // here, and if it is unchanged at the end, the vector never had to grow and copy the
    // recording.
    recording.reserve(SpeechDetector::kRecordingCapacity);
    const float *const storage = recording.data();
    SpeechDetector detector(recording);
    const std::vector<float> sequence = frameLevels(levels, tail, 400);
    SpeechDetector::Step result = SpeechDetector::Step::Continue;
    std::vector<float> frame(kFrameSamples);
    int fed = 0;
    // The sequence also bounds the loop: a detector that never decides runs out of frames and
    // fails on the step below instead of hanging the test.
    while (result == SpeechDetector::Step::Continue && fed < int(sequence.size())) {
        fillFrame(frame.data(), sequence[size_t(fed)]);
        result = detector.add(frame.data());
        ++fed;
    }
    QCOMPARE(int(result), step);
    QCOMPARE(detector.framesRead(), frames);
    QCOMPARE(int(recording.size()), recorded);
    // QCOMPARE allows floats a small relative difference, which takes up the rounding of three
    // times the floor.
    QCOMPARE(detector.threshold(), threshold);
    // The recording stayed in the memory reserved before the first frame.
    QCOMPARE(recording.data(), storage);
}

void TestDictationProgram::preRollKeepsTheOnset()
{
    // Frame n carries the value n / 1000, so what the recording holds tells which frames it kept.
    std::vector<float> recording;
    recording.reserve(SpeechDetector::kRecordingCapacity);
    SpeechDetector detector(recording);
    std::vector<float> frame(kFrameSamples);
    // Three silent frames use up the calibration and leave the threshold at its lower bound of
    // 0.01.
    for (int n = 1; n <= 3; ++n) {
        std::fill(frame.begin(), frame.end(), 0.0f);
        detector.add(frame.data());
    }
    // Frames 4..19 quiet but distinct, 20 and 21 loud: speech starts at 21.
    for (int n = 4; n <= 21; ++n) {
        // Frames 4 to 19 carry 0.0004 to 0.0019, all below the threshold of 0.01, so they can be
        // told apart in the recording without starting speech.
        std::fill(frame.begin(), frame.end(), n <= 19 ? float(n) / 10000.0f : 0.5f);
        detector.add(frame.data());
    }
    QVERIFY(detector.speaking());
    QCOMPARE(recording.size(), size_t(4800));
    // The 300 ms that end with the second loud frame: frames 19, 20 and 21.
    QCOMPARE(recording.front(), 19.0f / 10000.0f);
    // Sample 1,600 is the first one of the second kept frame, frame 20.
    QCOMPARE(recording[1600], 0.5f);
    QCOMPARE(recording.back(), 0.5f);
}

void TestDictationProgram::frameLevel()
{
    std::vector<float> frame(kFrameSamples, 0.0f);
    QCOMPARE(SpeechDetector::level(frame.data()), 0.0f);
    // This also backs the other tests, which rely on fillFrame() giving a frame exactly the level
    // it was asked for.
    fillFrame(frame.data(), 0.25f);
    QCOMPARE(SpeechDetector::level(frame.data()), 0.25f);
    // Half the samples at 1, half at 0: the root of the mean square is the root of one half.
    for (int i = 0; i < kFrameSamples; ++i)
        frame[size_t(i)] = i % 2 == 0 ? 1.0f : 0.0f;
    QCOMPARE(SpeechDetector::level(frame.data()), float(std::sqrt(0.5)));
}

// ---- Whole listen runs over fakes ----

void TestDictationProgram::listenRun_data()
{
    QTest::addColumn<Levels>("levels");
    QTest::addColumn<float>("tail");
    // The error code with which opening the stream fails, 0 for success. The next two columns give
    // the number of the read that fails, 0 for none, and its code.
    QTest::addColumn<int>("openError");
    QTest::addColumn<int>("failRead");
    QTest::addColumn<int>("readError");
    QTest::addColumn<int>("load");
    QTest::addColumn<bool>("recognizes");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("lines");
    // The number of samples the recogniser has to be given, or -1 when the run must end without
    // calling it.
    QTest::addColumn<int>("heard");

    const float quiet = 0.001f;
    const float loud = 0.3f;
    // The pre-roll covers frames 5 to 7 and frames 8 to 30 add 23 more, so the recogniser hears 26
    // × 1,600 = 41,600 samples.
    const Levels spoken { { 5, quiet }, { 10, loud } };
    // Speech starts with the second loud frame (7) and ends with the fifteenth quiet one (30).
    const int spokenSamples = 4800 + 23 * 1600;
    const int loaded = int(Recognizer::LoadResult::Loaded);
    const QString listening = QStringLiteral(R"({"status":"listening"})");
    const QString processing = QStringLiteral(R"({"status":"processing"})");
    const QString noSpeech = QStringLiteral(R"({"status":"no_speech"})");
    auto unavailable = [](const char *reason) {
        return QStringLiteral(R"({"status":"unavailable","reason":"%1"})").arg(QLatin1String(reason));
    };
    auto error = [](const char *reason) {
        return QStringLiteral(R"({"status":"error","reason":"%1"})").arg(QLatin1String(reason));
    };

    QTest::newRow("speech recognised") << spoken << quiet << 0 << 0 << 0 << loaded << true
                                       << QByteArray(" Prepare the budget review. ")
                                       << QStringList { listening, processing,
                                              QStringLiteral(
                                                  R"({"status":"final","text":"Prepare the budget review."})") }
                                       << spokenSamples;
    QTest::newRow("quiet room") << Levels {} << quiet << 0 << 0 << 0 << loaded << true << QByteArray("unused")
                                << QStringList { listening, noSpeech } << -1;
    QTest::newRow("continuous speech still recognised")
        << Levels { { 3, quiet } } << loud << 0 << 0 << 0 << loaded << true << QByteArray("long talk")
        << QStringList { listening, processing, QStringLiteral(R"({"status":"final","text":"long talk"})") }
        << 4800 + 200 * 1600;
    // The model is loaded before the microphone is opened, so "listening" is not printed and the
    // user is never asked to speak to a program that could not answer.
    QTest::newRow("model fails to load") << spoken << quiet << 0 << 0 << 0 << int(Recognizer::LoadResult::Failed)
                                         << true << QByteArray() << QStringList { unavailable("model_load") } << -1;
    QTest::newRow("model not multilingual")
        << spoken << quiet << 0 << 0 << 0 << int(Recognizer::LoadResult::NotMultilingual) << true << QByteArray()
        << QStringList { unavailable("model_invalid") } << -1;
    // Opening reports the microphone as denied for code 1 and, in the next row, for code 9. Once
    // reading has begun only code 1 means that, and code 9 becomes a plain "microphone" error.
    QTest::newRow("stream access denied") << spoken << quiet << 1 << 0 << 0 << loaded << true << QByteArray()
                                          << QStringList { unavailable("microphone_denied") } << -1;
    QTest::newRow("stream authentication key refused")
        << spoken << quiet << 9 << 0 << 0 << loaded << true << QByteArray()
        << QStringList { unavailable("microphone_denied") } << -1;
    QTest::newRow("sound server refused") << spoken << quiet << 6 << 0 << 0 << loaded << true << QByteArray()
                                          << QStringList { unavailable("no_audio_system") } << -1;
    QTest::newRow("sound server dropped the connection")
        << spoken << quiet << 11 << 0 << 0 << loaded << true << QByteArray()
        << QStringList { unavailable("no_audio_system") } << -1;
    QTest::newRow("no such source") << spoken << quiet << 5 << 0 << 0 << loaded << true << QByteArray()
                                    << QStringList { unavailable("no_microphone") } << -1;
    QTest::newRow("unexplained open failure") << spoken << quiet << -1 << 0 << 0 << loaded << true << QByteArray()
                                              << QStringList { unavailable("no_microphone") } << -1;
    // After "listening" a failure is an "error" and no longer "unavailable", because the run had
    // already begun.
    QTest::newRow("read denied") << spoken << quiet << 0 << 5 << 1 << loaded << true << QByteArray()
                                 << QStringList { listening, error("microphone_denied") } << -1;
    QTest::newRow("read with authentication-key error")
        << spoken << quiet << 0 << 5 << 9 << loaded << true << QByteArray()
        << QStringList { listening, error("microphone") } << -1;
    // Read 12 comes after speech began at frame 7. What was recorded until then is dropped and not
    // sent to the recogniser.
    QTest::newRow("read fails while speaking") << spoken << quiet << 0 << 12 << 15 << loaded << true << QByteArray()
                                               << QStringList { listening, error("microphone") } << -1;
    QTest::newRow("recogniser fails") << spoken << quiet << 0 << 0 << 0 << loaded << false << QByteArray("x")
                                      << QStringList { listening, processing, error("recognizer") } << spokenSamples;
    // The recogniser did its work, so "processing" stays in the output, but a tag alone is not
    // speech and the run ends like a quiet room.
    QTest::newRow("bracketed tag only") << spoken << quiet << 0 << 0 << 0 << loaded << true
                                        << QByteArray(" [BLANK_AUDIO]")
                                        << QStringList { listening, processing, noSpeech } << spokenSamples;
    QTest::newRow("white space only") << spoken << quiet << 0 << 0 << 0 << loaded << true << QByteArray(" \n ")
                                      << QStringList { listening, processing, noSpeech } << spokenSamples;
    // Brackets only decide whether there is anything to report. They are not removed from the text
    // that is reported.
    QTest::newRow("one word outside the tag reported whole")
        << spoken << quiet << 0 << 0 << 0 << loaded << true << QByteArray("(music) Standup")
        << QStringList { listening, processing, QStringLiteral(R"({"status":"final","text":"(music) Standup"})") }
        << spokenSamples;
    QTest::newRow("escaped and repaired text")
        << spoken << quiet << 0 << 0 << 0 << loaded << true << QByteArray("Fix \"A\\B\"\tnow\nשלום\x80")
        << QStringList { listening, processing,
               QStringLiteral(R"({"status":"final","text":"Fix \"A\\B\"\u0009now\u000aשלום"})") }
        << spokenSamples;
}

void TestDictationProgram::listenRun()
{
    QFETCH(Levels, levels);
    QFETCH(float, tail);
    QFETCH(int, openError);
    QFETCH(int, failRead);
    QFETCH(int, readError);
    QFETCH(int, load);
    QFETCH(bool, recognizes);
    QFETCH(QByteArray, text);
    QFETCH(QStringList, lines);
    QFETCH(int, heard);

    FakeAudio audio;
    // The 400 frames asked for are more than the longest run in the rows, 203 frames, so the fake
    // input does not run dry before the detector has decided.
    audio.levels = frameLevels(levels, tail, 400);
    audio.openError = openError;
    audio.failAtRead = failRead;
    audio.readError = readError;
    FakeRecognizer recognizer;
    recognizer.loadResult = Recognizer::LoadResult(load);
    recognizer.succeeds = recognizes;
    recognizer.text = text.toStdString();

    const ProgramRun result
        = runProgram({ QStringLiteral("listen"), QStringLiteral("he"), m_model }, allFeatures(), audio, recognizer);
    QCOMPARE(result.status, 0);
    QCOMPARE(result.lines, lines);
    QVERIFY(result.terminated);
    // Everything was released before the closing line, on every path.
    QVERIFY(!recognizer.loaded);
    QVERIFY(!audio.isOpen);
    QCOMPARE(recognizer.loads, 1);
    QCOMPARE(recognizer.modelPath, m_model.toStdString());
    // A failed open is counted as an open but leaves no stream to close, hence the one less. When
    // the model fails to load, both counts are 0.
    QCOMPARE(audio.closes, audio.opens - (openError != 0 ? 1 : 0));
    QCOMPARE(recognizer.recognitions, heard >= 0 ? 1 : 0);
    if (heard >= 0) {
        QCOMPARE(int(recognizer.heard.size()), heard);
        QCOMPARE(recognizer.language, std::string("he"));
    }
}

void TestDictationProgram::finalLineFitsTheReader()
{
    // The worst text the recogniser could give: as long as the clean-up keeps, and every byte after
    // the first a control byte, which goes out as six. The run's whole output still fits the 65,536
    // bytes the application holds unread, so the text can never turn into an "output_limit" error.
    FakeAudio audio;
    audio.levels = frameLevels({ { 5, 0.001f }, { 10, 0.3f } }, 0.001f, 400);
    FakeRecognizer recognizer;
    // Far longer than either limit, so that the clean-up and not the input decides where the text
    // ends.
    recognizer.text = "x" + std::string(20000, '\x01');
    const ProgramRun result
        = runProgram({ QStringLiteral("listen"), QStringLiteral("en"), m_model }, allFeatures(), audio, recognizer);
    QCOMPARE(result.status, 0);
    QCOMPARE(result.lines.size(), 3);
    qsizetype bytes = 0;
    // The lines come back without their line feeds, so one byte is added for each.
    for (const QString &line : result.lines)
        bytes += line.toUtf8().size() + 1;
    QVERIFY2(bytes <= 65536, qPrintable(QString::number(bytes)));
    // The fixed parts of the three lines take 23, 24 and 29 bytes, which leaves 65,460 for the
    // escaped text. The x and 10,909 control bytes use 65,455 of them, 65,531 in all. Another
    // control byte would not fit, so the text is not cut earlier than it has to be.
    QVERIFY(bytes > 65536 - 6);

    const QJsonObject closing = QJsonDocument::fromJson(result.lines.last().toUtf8()).object();
    QCOMPARE(closing.value(QStringLiteral("status")).toString(), QStringLiteral("final"));
    const QString text = closing.value(QStringLiteral("text")).toString();
    // One byte goes to the x and the rest is divided by six, rounding down, which gives the number
    // of whole escapes that fit.
    QCOMPARE(text, QStringLiteral("x") + QString(int(kEscapedTranscriptBytes - 1) / 6, QChar(1)));
}

// Runs with a QCoreApplication only, so the tests need no display.
QTEST_GUILESS_MAIN(TestDictationProgram)
#include "tst_dictation_program.moc"
