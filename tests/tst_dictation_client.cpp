// The Dictation client's runs of tallyway-dictation, with a stand-in for the program: a shell script
// that prints status lines, hangs, floods its output or ends without a closing line.
#include "dictation/dictation.h"
#include "dictationtesting.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <memory>

using namespace DictationTesting;

namespace {

// The count returned by write() is compared with the size, so a short write reports failure just
// as an unopened file does. The file is closed, and its buffer written out, when the function
// returns.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// A file that cannot be opened reads as empty bytes, the same as an empty file, so callers should
// compare against contents that are not empty.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Starts a run in that mode ("probe" or "listen").
void start(Dictation &dictation, const QString &mode, const QString &culture)
{
    // Any mode other than "probe" starts a listen run, so a misspelt mode in a data row would
    // listen without a warning.
    if (mode == QLatin1String("probe"))
        dictation.probe(culture);
    else
        dictation.listen(culture);
}

} // namespace

// Most tests follow one pattern: install a shell script as the program, start a run, and compare
// the lines that DictationLog records. A finished listen run reads "finished status [text] reason"
// and a finished probe "probed true-or-false reason". An empty reason leaves a trailing blank,
// which the expected strings must keep, as in "finished final [kept] ".
class TestDictationClient : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void fixedValues();
    void cultureRefusedWithoutProcess();
    void programMissing_data();
    void programMissing();
    void programThatCannotStart();
    void closingLines_data();
    void closingLines();
    void argumentsAndEnvironment();
    void standardInputIsEmpty();
    void endWithoutClosingLine_data();
    void endWithoutClosingLine();
    void outputFlood_data();
    void outputFlood();
    void outputAtTheLimit();
    void longTextCut();
    void timeLimit_data();
    void timeLimit();
    void cancel();
    void newRunEndsTheRunningOne();
    void destructionKillsTheProgram();
    void unloadableModelIsSetAside_data();
    void unloadableModelIsSetAside();
};

// The names become part of the folder QStandardPaths gives for AppLocalDataLocation, and the model
// path lies in it. They are set before the first test so that every later call sees the same
// folder.
void TestDictationClient::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Tallyway"));
    QCoreApplication::setApplicationName(QStringLiteral("Tallyway"));
}

// The program's path is static and so shared by every Dictation object. Qt Test calls this after
// each test function and each data row, even a failed one, so that a path set by one test does not
// reach the next.
void TestDictationClient::cleanup()
{
    Dictation::setHelperPath(QString());
}

void TestDictationClient::fixedValues()
{
    QVERIFY(Dictation::platformSupported());
    QCOMPARE(Dictation::helperPath(),
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("tallyway-dictation")));
    QCOMPARE(Dictation::modelPath(),
        QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation))
            .filePath(QStringLiteral("dictation/ggml-small-q5_1.bin")));
    QCOMPARE(Dictation::modelBytes(), qint64(190085487));
    // The free space asked for is the model's size plus 64 MiB: 190085487 + 67108864 = 257194351.
    // A new model size therefore has to change this number too.
    QCOMPARE(Dictation::requiredFreeSpace(), qint64(257194351));
    const Dictation::ModelSource source = Dictation::defaultModelSource();
    QCOMPARE(source.bytes, qint64(190085487));
    QCOMPARE(source.url.scheme(), QStringLiteral("https"));
    QVERIFY(source.url.path().endsWith(QLatin1String("/ggml-small-q5_1.bin")));
    // A SHA-256 digest has 32 bytes, which makes 64 hexadecimal digits. Lower case is also what
    // QByteArray::toHex() produces, so the two can be compared as they are.
    QCOMPARE(source.sha256.size(), 64);
    QCOMPARE(source.sha256, source.sha256.toLower());
}

// ---- Runs ----

void TestDictationClient::cultureRefusedWithoutProcess()
{
    FakeHelper helper;
    // The installed script would report "available", so a run started by mistake would give an
    // outcome other than the expected refusal.
    QVERIFY(helper.install(printing({ kAvailableLine })));
    Dictation dictation;
    DictationLog recorder(dictation);
    dictation.listen(QStringLiteral("fr-FR"));
    // Compared without waiting: a refused culture is reported before listen() returns, so callers
    // must be ready for the signal inside their own call.
    QCOMPARE(recorder.events, QStringList { QStringLiteral("finished unavailable [] culture") });
    QVERIFY(!dictation.running());
    // Cultures are matched exactly. A language without its region ("he") and a region in the wrong
    // case ("en-us") are refused like an unsupported language.
    dictation.probe(QStringLiteral("he"));
    QCOMPARE(recorder.events.last(), QStringLiteral("probed false culture"));
    dictation.probe(QStringLiteral("en-us"));
    QCOMPARE(recorder.events.last(), QStringLiteral("probed false culture"));
    // A program is started as a process of the Dictation's own, there and then.
    QVERIFY(dictation.findChildren<QProcess *>().isEmpty());
    QCOMPARE(helper.lastPid(), 0);
}

// Both rows expect the same reason, because a caller can do as little with a file it may not
// execute as with no file at all.
void TestDictationClient::programMissing_data()
{
    QTest::addColumn<bool>("present");
    QTest::newRow("no file next to the application") << false;
    QTest::newRow("file without execute permission") << true;
}

void TestDictationClient::programMissing()
{
    QFETCH(bool, present);
    FakeHelper helper;
    if (present)
        QVERIFY(helper.installNotExecutable(printing({ kAvailableLine })));
    else
        Dictation::setHelperPath(helper.path());
    Dictation dictation;
    DictationLog recorder(dictation);
    dictation.probe(QStringLiteral("he-IL"));
    dictation.listen(QStringLiteral("en-US"));
    // Both outcomes are already there without the event loop having run, so a missing program is
    // found before a process is started. Compare programThatCannotStart(), where the failure has
    // to be waited for.
    QCOMPARE(recorder.events,
        (QStringList {
            QStringLiteral("probed false no_provider"), QStringLiteral("finished unavailable [] no_provider") }));
    QVERIFY(!dictation.running());
}

void TestDictationClient::programThatCannotStart()
{
    FakeHelper helper;
    // Installed first only to get an executable file in place. Rewriting it below with Truncate
    // keeps its permission bits, so the check for an executable file still passes and the failure
    // comes from the start itself.
    QVERIFY(helper.install(QString()));
    // An interpreter that does not exist: the file is executable, but starting it fails.
    QFile script(helper.path());
    QVERIFY(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
    script.write("#!/nonexistent/interpreter\n");
    // The file has to be closed before the run: that writes out the buffered line, and Linux
    // refuses to execute a file that is still open for writing, which would be a different failure
    // from the one meant here.
    script.close();
    Dictation dictation;
    DictationLog recorder(dictation);
    dictation.listen(QStringLiteral("he-IL"));
    QTRY_COMPARE(recorder.events, QStringList { QStringLiteral("finished unavailable [] no_provider") });
    QVERIFY(!dictation.running());
}

void TestDictationClient::closingLines_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("events");

    // The text is put into the JSON as it stands, so a row that needs quotes or control characters
    // must pass them already escaped.
    const auto final
        = [](const QString &text) { return QStringLiteral(R"({"status":"final","text":"%1"})").arg(text); };
    QTest::newRow("probe available") << QStringLiteral("probe") << QStringList { kAvailableLine }
                                     << QStringList { QStringLiteral("probed true ") };
    QTest::newRow("probe unavailable with its reason")
        << QStringLiteral("probe") << QStringList { QStringLiteral(R"({"status":"unavailable","reason":"no_model"})") }
        << QStringList { QStringLiteral("probed false no_model") };
    // A probe has no listening phase to report: the line is skipped without an event and the run
    // goes on to its closing line.
    QTest::newRow("probe ignores listening")
        << QStringLiteral("probe") << QStringList { kListeningLine, kAvailableLine }
        << QStringList { QStringLiteral("probed true ") };
    QTest::newRow("listen: listening, processing, final")
        << QStringLiteral("listen")
        << QStringList { kListeningLine, kProcessingLine, final(QStringLiteral("Call the client")) }
        << QStringList { QStringLiteral("listening"), QStringLiteral("processing"),
               QStringLiteral("finished final [Call the client] ") };
    // "available" closes a listen run as well, and its status is handed on unchanged instead of
    // being treated as an error.
    QTest::newRow("listen: available ends the run") << QStringLiteral("listen") << QStringList { kAvailableLine }
                                                    << QStringList { QStringLiteral("finished available [] ") };
    QTest::newRow("listen: no speech") << QStringLiteral("listen")
                                       << QStringList { kListeningLine, QStringLiteral(R"({"status":"no_speech"})") }
                                       << QStringList { QStringLiteral("listening"),
                                              QStringLiteral("finished no_speech [] ") };
    QTest::newRow("listen: error with reason")
        << QStringLiteral("listen")
        << QStringList { kListeningLine, QStringLiteral(R"({"status":"error","reason":"microphone"})") }
        << QStringList { QStringLiteral("listening"), QStringLiteral("finished error [] microphone") };
    QTest::newRow("listen: hebrew text and escapes")
        << QStringLiteral("listen") << QStringList { final(QStringLiteral(R"(שלום \"עולם\"\u0009!)")) }
        << QStringList { QStringLiteral("finished final [שלום \"עולם\"\t!] ") };
    // Both lines can arrive in a single read, so the client must stop at the first closing line
    // even when more complete lines are already in its buffer.
    QTest::newRow("first closing line wins")
        << QStringLiteral("listen") << QStringList { final(QStringLiteral("one")), final(QStringLiteral("two")) }
        << QStringList { QStringLiteral("finished final [one] ") };
    // In turn: no JSON, JSON that is not an object, an unknown status, a known status in the wrong
    // case, and a status that is not a string. None of them ends the run. The last line counts
    // despite the blanks around it.
    QTest::newRow("lines that are not closing statuses are ignored")
        << QStringLiteral("listen")
        << QStringList { QStringLiteral("not json"), QStringLiteral("[1,2]"), QStringLiteral(R"({"status":"warming"})"),
               QStringLiteral(R"({"status":"FINAL","text":"x"})"), QStringLiteral(R"({"status":7})"),
               QStringLiteral("   ") + final(QStringLiteral("kept")) + QStringLiteral("  ") }
        << QStringList { QStringLiteral("finished final [kept] ") };
    QTest::newRow("text of a non-final status is passed on")
        << QStringLiteral("listen") << QStringList { QStringLiteral(R"({"status":"no_speech","text":"hm"})") }
        << QStringList { QStringLiteral("finished no_speech [hm] ") };
    // The number 5 and the array [1] are not converted to text: both fields come out empty, while
    // the status still closes the run.
    QTest::newRow("non-string values read as empty")
        << QStringLiteral("listen") << QStringList { QStringLiteral(R"({"status":"error","reason":5,"text":[1]})") }
        << QStringList { QStringLiteral("finished error [] ") };
}

void TestDictationClient::closingLines()
{
    QFETCH(QString, mode);
    QFETCH(QStringList, lines);
    QFETCH(QStringList, events);

    FakeHelper helper;
    // The program keeps running after its lines: the first closing line alone ends the run.
    QVERIFY(helper.install(printingThenHanging(lines)));
    Dictation dictation;
    DictationLog recorder(dictation);
    start(dictation, mode, QStringLiteral("he-IL"));
    // The run counts as running as soon as the call returns, before the event loop has delivered
    // anything from the program.
    QVERIFY(dictation.running());
    QTRY_COMPARE(recorder.events, events);
    QVERIFY(!dictation.running());
    QTRY_VERIFY(!helper.lastRunAlive());
    // Once its end was taken in, the process is let go: nothing more of it can come.
    QTRY_VERIFY(dictation.findChildren<QProcess *>().isEmpty());
    // Compared a second time after the process is gone, because its being killed could otherwise
    // show up as another outcome. A run reports its end once.
    QCOMPARE(recorder.events, events);
}

void TestDictationClient::argumentsAndEnvironment()
{
    FakeHelper helper;
    // The script prints its argument count, three arguments, two environment variables and working
    // folder, joined by bars. For "en-US" the third field is "en": the argument carries only the
    // language, while the environment variable carries the whole culture. The values are not
    // escaped for JSON, so the paths must hold no quotes or backslashes.
    QVERIFY(helper.install(QStringLiteral(
        "printf '{\"status\":\"final\",\"text\":\"%s|%s|%s|%s|%s|%s|%s\"}\\n' \"$#\" \"$1\" \"$2\" \"$3\" "
        "\"$TALLYWAY_DICTATION_MODE\" \"$TALLYWAY_DICTATION_CULTURE\" \"$(pwd)\"")));
    Dictation dictation;
    DictationLog recorder(dictation);
    dictation.listen(QStringLiteral("en-US"));
    QTRY_COMPARE(recorder.events.size(), 1);
    QCOMPARE(recorder.lastText,
        QStringList({ QStringLiteral("3"), QStringLiteral("listen"), QStringLiteral("en"), Dictation::modelPath(),
                        QStringLiteral("listen"), QStringLiteral("en-US"), QDir::currentPath() })
            .join(QLatin1Char('|')));

    // The reason field carries the values this time, since a probe's event has no text. With
    // "probe", "he" and "he-IL" the pattern gives "probe-he-he-IL".
    QVERIFY(helper.install(QStringLiteral("printf '{\"status\":\"unavailable\",\"reason\":\"%s-%s-%s\"}\\n' \"$1\" "
                                          "\"$2\" \"$TALLYWAY_DICTATION_CULTURE\"")));
    dictation.probe(QStringLiteral("he-IL"));
    QTRY_COMPARE(recorder.events.size(), 2);
    QCOMPARE(recorder.events.last(), QStringLiteral("probed false probe-he-he-IL"));
}

void TestDictationClient::standardInputIsEmpty()
{
    FakeHelper helper;
    // The shell's read fails at end of file, which selects "empty". If standard input were left
    // open without data, read would block, no line would be printed and the comparison below would
    // time out.
    QVERIFY(helper.install(QStringLiteral("if read line; then word=input; else word=empty; fi\n"
                                          "printf '{\"status\":\"final\",\"text\":\"%s\"}\\n' \"$word\"")));
    Dictation dictation;
    DictationLog recorder(dictation);
    dictation.listen(QStringLiteral("he-IL"));
    QTRY_COMPARE(recorder.events, QStringList { QStringLiteral("finished final [empty] ") });
}

void TestDictationClient::endWithoutClosingLine_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QStringList>("events");

    QTest::newRow("listen ends after listening")
        << QStringLiteral("listen") << printing({ kListeningLine })
        << QStringList { QStringLiteral("listening"), QStringLiteral("finished error [] no_result") };
    QTest::newRow("probe ends after listening") << QStringLiteral("probe") << printing({ kListeningLine })
                                                << QStringList { QStringLiteral("probed false no_result") };
    // The shell kills itself with SIGKILL, so the process ends as a crash. The outcome is the same
    // no_result as for a program that exits normally without a closing line.
    QTest::newRow("listen crashes") << QStringLiteral("listen")
                                    << printing({ kListeningLine }) + QStringLiteral("kill -9 $$")
                                    << QStringList { QStringLiteral("listening"),
                                           QStringLiteral("finished error [] no_result") };
    // The exit code 3 does not appear in the outcome: what counts is that no closing line was
    // printed.
    QTest::newRow("listen prints nothing") << QStringLiteral("listen") << QStringLiteral("exit 3")
                                           << QStringList { QStringLiteral("finished error [] no_result") };
    // Lines are normally recognised by their line feed. What is left in the buffer when the
    // program ends must be read as a last line, or this result would be lost.
    QTest::newRow("closing line without its line feed")
        << QStringLiteral("listen") << QStringLiteral("printf '%s' '{\"status\":\"final\",\"text\":\"last\"}'")
        << QStringList { QStringLiteral("finished final [last] ") };
    QTest::newRow("probe closing line without its line feed")
        << QStringLiteral("probe") << QStringLiteral("printf '%s' '{\"status\":\"available\"}'")
        << QStringList { QStringLiteral("probed true ") };
    // The leftover is handled as a line here too, but cut-off JSON does not parse, so it is
    // ignored and the run ends without a result.
    QTest::newRow("half a line is no result")
        << QStringLiteral("listen") << QStringLiteral("printf '%s' '{\"status\":\"fin'")
        << QStringList { QStringLiteral("finished error [] no_result") };
}

// Unlike in closingLines(), these scripts end by themselves, so it is the end of the process that
// settles the outcome, after any output still unread has been taken in.
void TestDictationClient::endWithoutClosingLine()
{
    QFETCH(QString, mode);
    QFETCH(QString, body);
    QFETCH(QStringList, events);

    FakeHelper helper;
    QVERIFY(helper.install(body));
    Dictation dictation;
    DictationLog recorder(dictation);
    start(dictation, mode, QStringLiteral("en-US"));
    QTRY_COMPARE(recorder.events, events);
    QVERIFY(!dictation.running());
}

void TestDictationClient::outputFlood_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("event");

    // 70000 bytes without a line feed are 4464 more than the 65536 that outputAtTheLimit() shows
    // to be accepted. The exec makes sleep take over the shell's process id, so killing that
    // process leaves no child sleeping on. The long sleep makes sure the run ends through the
    // limit and not because the program exited.
    const QString flood = QStringLiteral("head -c 70000 /dev/zero | tr '\\0' x\nexec sleep 600");
    QTest::newRow("listen floods without a line feed")
        << QStringLiteral("listen") << flood << QStringLiteral("finished error [] output_limit");
    QTest::newRow("probe floods without a line feed")
        << QStringLiteral("probe") << flood << QStringLiteral("probed false output_limit");
    QTest::newRow("flood after listening") << QStringLiteral("listen") << printing({ kListeningLine }) + flood
                                           << QStringLiteral("finished error [] output_limit");
}

void TestDictationClient::outputFlood()
{
    QFETCH(QString, mode);
    QFETCH(QString, body);
    QFETCH(QString, event);

    FakeHelper helper;
    QVERIFY(helper.install(body));
    Dictation dictation;
    DictationLog recorder(dictation);
    start(dictation, mode, QStringLiteral("en-US"));
    // Only the last event is compared, because one row reports "listening" first. The list may
    // still be empty on the first tries, and last() must not be called on an empty list.
    QTRY_COMPARE(recorder.events.isEmpty() ? QString() : recorder.events.last(), event);
    QVERIFY(!dictation.running());
    // The flooding program was killed.
    QTRY_VERIFY(!helper.lastRunAlive());
}

void TestDictationClient::outputAtTheLimit()
{
    // "listening", "processing" and a "final" line of escaped control characters, 65,536 bytes in
    // all, written at once: the most the program can print for a run, and all of it is read.
    QString escaped = QStringLiteral("abcdef");
    // Each escape takes six bytes but decodes to one character. The escaped text is 6 + 10909 * 6
    // = 65460 bytes, which leaves 76 for the two status lines, the JSON around the text and the
    // three line feeds.
    for (int i = 0; i < 10909; ++i)
        escaped += QStringLiteral("\\u0001");
    const QByteArray all = (kListeningLine + QLatin1Char('\n') + kProcessingLine + QLatin1Char('\n')
        + QStringLiteral(R"({"status":"final","text":"%1"})").arg(escaped) + QLatin1Char('\n'))
                               .toUtf8();
    // Guards the arithmetic above: if a status line changes its length, this fails first, and the
    // number of escapes has to be worked out again.
    QCOMPARE(all.size(), 65536);
    FakeHelper helper;
    QTemporaryDir folder;
    QFile output(folder.filePath(QStringLiteral("output")));
    QVERIFY(output.open(QIODevice::WriteOnly) && output.write(all) == all.size());
    output.close();
    // The shell is replaced by cat, which copies the prepared file unchanged, so neither quoting
    // nor printf can alter the byte count.
    QVERIFY(helper.install(QStringLiteral("exec cat '%1'").arg(output.fileName())));
    Dictation dictation;
    DictationLog recorder(dictation);
    dictation.listen(QStringLiteral("en-US"));
    QTRY_COMPARE(recorder.events.size(), 3);
    QCOMPARE(recorder.events.mid(0, 2), (QStringList { QStringLiteral("listening"), QStringLiteral("processing") }));
    QVERIFY(recorder.events.last().startsWith(QStringLiteral("finished final [abcdef")));
    // The decoded text has 6 + 10909 = 10915 characters and is cut to 4096: the six letters and
    // 4090 control characters. The limit on the text applies after decoding, apart from the limit
    // on the output.
    QCOMPARE(recorder.lastText, (QStringLiteral("abcdef") + QString(10909, QChar(1))).left(4096));
}

void TestDictationClient::longTextCut()
{
    FakeHelper helper;
    // 5000 characters, of which the first 4096 are kept, so the closing "b" must be gone.
    const QString text = QString(4999, QLatin1Char('a')) + QStringLiteral("b");
    QVERIFY(helper.install(printing({ QStringLiteral(R"({"status":"final","text":"%1"})").arg(text) })));
    Dictation dictation;
    DictationLog recorder(dictation);
    dictation.listen(QStringLiteral("en-US"));
    QTRY_COMPARE(recorder.events.size(), 1);
    QCOMPARE(recorder.lastText, text.left(4096));

    // A letter outside the basic plane is never cut in half.
    const QString emoji = QString::fromUtf8("\xf0\x9f\x98\x80");
    // Each emoji is a surrogate pair of two UTF-16 units, so the text has 4095 + 2 + 2 = 4099
    // units. A plain cut at 4096 would keep half of the first pair, so the cut moves back to 4095.
    const QString wide = QString(4095, QLatin1Char('a')) + emoji + emoji;
    QVERIFY(helper.install(printing({ QStringLiteral(R"({"status":"final","text":"%1"})").arg(wide) })));
    dictation.listen(QStringLiteral("en-US"));
    QTRY_COMPARE(recorder.events.size(), 2);
    QCOMPARE(recorder.lastText, QString(4095, QLatin1Char('a')));
}

void TestDictationClient::timeLimit_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QStringList>("events");

    // The program has said "listening" and then hangs, so a listen run reports that first and then
    // the timeout. The probe row has the timeout alone, with a reason of its own.
    QTest::newRow("listen past its limit") << QStringLiteral(
        "listen") << QStringList { QStringLiteral("listening"), QStringLiteral("finished timeout [] limit") };
    QTest::newRow("probe past its limit")
        << QStringLiteral("probe") << QStringList { QStringLiteral("probed false probe_timeout") };
}

void TestDictationClient::timeLimit()
{
    QFETCH(QString, mode);
    QFETCH(QStringList, events);

    FakeHelper helper;
    QVERIFY(helper.install(printingThenHanging({ kListeningLine })));
    Dictation dictation;
    // The first value, in milliseconds, is the probe's limit and the second the listen run's. They
    // differ so that a mix-up of the two can show in the elapsed time below.
    dictation.setTimeLimits(400, 600);
    DictationLog recorder(dictation);
    QElapsedTimer clock;
    clock.start();
    start(dictation, mode, QStringLiteral("he-IL"));
    QTRY_COMPARE(recorder.events, events);
    // Only a lower bound is checked, which shows that the run was not ended early. How much later
    // the outcome arrives depends on how busy the machine is.
    QVERIFY(clock.elapsed() >= (mode == QLatin1String("probe") ? 400 : 600));
    QVERIFY(!dictation.running());
    QTRY_VERIFY(!helper.lastRunAlive());
}

void TestDictationClient::cancel()
{
    FakeHelper helper;
    QVERIFY(helper.install(printingThenHanging({ kListeningLine })));
    Dictation dictation;
    DictationLog recorder(dictation);

    // Nothing running: nothing to say.
    dictation.cancel();
    QCOMPARE(recorder.events, QStringList());

    dictation.listen(QStringLiteral("he-IL"));
    QTRY_COMPARE(recorder.events, QStringList { QStringLiteral("listening") });
    dictation.cancel();
    // Delivered before cancel() returned.
    QCOMPARE(recorder.events, (QStringList { QStringLiteral("listening"), QStringLiteral("finished cancelled [] ") }));
    QVERIFY(!dictation.running());
    QTRY_VERIFY(!helper.lastRunAlive());

    // A cancelled probe is an unsuccessful one with no reason.
    recorder.events.clear();
    dictation.probe(QStringLiteral("he-IL"));
    // A probe gives no event while it runs, so the test waits for the process itself. Otherwise
    // cancel() could come before the script has started.
    QTRY_VERIFY(helper.lastRunAlive());
    dictation.cancel();
    QCOMPARE(recorder.events, QStringList { QStringLiteral("probed false ") });
    // The run is already over, so a second cancel() must add nothing to the log.
    dictation.cancel();
    QCOMPARE(recorder.events.size(), 1);
}

void TestDictationClient::newRunEndsTheRunningOne()
{
    FakeHelper helper;
    // One script serves both runs: as "listen" it reports listening and hangs inside the if, while
    // as "probe" it skips that block and prints the available line.
    QVERIFY(helper.install(QStringLiteral("if [ \"$1\" = listen ]; then\n") + printingThenHanging({ kListeningLine })
        + QStringLiteral("\nfi\n") + printing({ kAvailableLine })));
    Dictation dictation;
    DictationLog recorder(dictation);
    dictation.listen(QStringLiteral("en-US"));
    QTRY_COMPARE(recorder.events, QStringList { QStringLiteral("listening") });
    // Remembered now, because once the probe has started lastPid() gives the newer process, and
    // the old one must still be checked at the end.
    const qint64 listener = helper.lastPid();
    dictation.probe(QStringLiteral("en-US"));
    // The old run's outcome comes first, under its own mode.
    QCOMPARE(recorder.events, (QStringList { QStringLiteral("listening"), QStringLiteral("finished cancelled [] ") }));
    QTRY_COMPARE(recorder.events.size(), 3);
    QCOMPARE(recorder.events.last(), QStringLiteral("probed true "));
    QVERIFY(helper.lastPid() != listener);
    QTRY_VERIFY(!FakeHelper::alive(listener));
}

void TestDictationClient::destructionKillsTheProgram()
{
    FakeHelper helper;
    QVERIFY(helper.install(printingThenHanging({ kListeningLine })));
    // Held by a pointer so that the object can be destroyed in the middle of a run while the log
    // and the script live on.
    auto dictation = std::make_unique<Dictation>();
    DictationLog recorder(*dictation);
    dictation->listen(QStringLiteral("he-IL"));
    QTRY_COMPARE(recorder.events, QStringList { QStringLiteral("listening") });
    QVERIFY(helper.lastRunAlive());
    QElapsedTimer clock;
    clock.start();
    dictation.reset();
    // The program would hang far longer than this, so the bound shows that the destructor kills it
    // instead of waiting for it to finish.
    QVERIFY(clock.elapsed() < 2500);
    // Unlike cancel(), destruction sends no outcome: receivers get no "finished" event from an
    // object that is going away.
    QCOMPARE(recorder.events, QStringList { QStringLiteral("listening") });
    QTRY_VERIFY(!helper.lastRunAlive());
}

// A listen run that ends with "model_load" moves a model file out of the way under one fixed name,
// replacing a file set aside earlier, and says so; with no file of its own there, nothing is moved.
// A probe never moves anything, and neither does any other reason.
void TestDictationClient::unloadableModelIsSetAside_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("model"); // what stands at the model path: "file", "link" or "none"
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("event");
    QTest::addColumn<bool>("movedAside");

    const QString load = QStringLiteral(R"({"status":"unavailable","reason":"model_load"})");
    // The reason changes from model_load to model_set_aside only when the file was really moved,
    // so a caller can tell that the model path is now free for a new copy.
    QTest::newRow("listen, a model file") << "listen"
                                          << "file" << load << "finished unavailable [] model_set_aside" << true;
    QTest::newRow("listen, no file") << "listen"
                                     << "none" << load << "finished unavailable [] model_load" << false;
    QTest::newRow("listen, a link: not ours to move")
        << "listen"
        << "link" << load << "finished unavailable [] model_load" << false;
    // The same file and mode as in the first row, so only the program's reason decides that the
    // model stays where it is.
    QTest::newRow("listen, another reason")
        << "listen"
        << "file" << QStringLiteral(R"({"status":"unavailable","reason":"model_invalid"})")
        << "finished unavailable [] model_invalid" << false;
    QTest::newRow("probe") << "probe"
                           << "file" << load << "probed false model_load" << false;
}

void TestDictationClient::unloadableModelIsSetAside()
{
    QFETCH(QString, mode);
    QFETCH(QString, model);
    QFETCH(QString, reason);
    QFETCH(QString, event);
    QFETCH(bool, movedAside);

    const QString path = Dictation::modelPath();
    const QString aside = Dictation::setAsidePath();
    // Opening a file for writing does not create missing folders, so the model's folder must exist
    // before the files are written.
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile::remove(path);
    // An earlier set-aside file is present in every row. Where the model is moved it must be
    // replaced, and in the other rows its unchanged contents show that nothing was moved.
    QVERIFY(writeFile(aside, "earlier"));
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath(QStringLiteral("model"));
    if (model == QLatin1String("file"))
        QVERIFY(writeFile(path, "model bytes"));
    else if (model == QLatin1String("link"))
        QVERIFY(writeFile(target, "model bytes") && QFile::link(target, path));

    FakeHelper helper;
    QVERIFY(helper.install(printingThenHanging({ reason })));
    Dictation dictation;
    DictationLog recorder(dictation);
    start(dictation, mode, QStringLiteral("en-US"));
    QTRY_COMPARE(recorder.events, QStringList { event });

    // Checked as soon as the event is seen, so the move must be finished by the time the outcome
    // is reported. exists() follows links, so isSymLink() is asked as well to count the link
    // itself as still standing.
    QCOMPARE(QFileInfo::exists(path) || QFileInfo(path).isSymLink(), model != QLatin1String("none") && !movedAside);
    QCOMPARE(readFile(aside), movedAside ? QByteArray("model bytes") : QByteArray("earlier"));
    // In the link row this removes the link and not its target, which goes away with its temporary
    // folder. Both paths are cleared so that the next row starts without leftovers.
    QFile::remove(path);
    QFile::remove(aside);
}

// The macro creates the application object before any slot runs. applicationDirPath(), the process
// signals and the timers behind the time limits depend on it.
QTEST_MAIN(TestDictationClient)
#include "tst_dictation_client.moc"
