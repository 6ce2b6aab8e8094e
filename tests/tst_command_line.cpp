// The real program's command line, and its start without a display, as a user over ssh or on a text
// console meets them: every mistake is answered before a display is needed, in one line on standard
// error, with the exit code the manual page lists for it; a start without a graphical session says
// so in one line and ends with its own code, never with a signal (Qt's platform plugin would abort).
// Qt's own options still reach Qt.
#include "devserverfixture.h"
#include "shell/commandline.h"
#include "shell/graphicalsession.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

constexpr int runLimit = 60000;

// An X display number with neither a server's socket nor its lock file on this machine.
QString goneDisplay()
{
    int number = 4000;
    while (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number))
        || QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)))
        ++number;
    return QStringLiteral(":%1").arg(number);
}

struct Run
{
    bool finished = false;
    QProcess::ExitStatus status = QProcess::CrashExit;
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs the program and turns this process's event loop meanwhile (a stand-in server in this process
// answers from it).
Run runProgram(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    Run run;
    if (!process.waitForStarted(10000)) {
        run.err = process.errorString();
        return run;
    }
    run.finished = QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, runLimit);
    if (!run.finished) {
        process.kill();
        process.waitForFinished(5000);
    }
    run.status = process.exitStatus();
    run.exitCode = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

QString described(const Run &run)
{
    return QStringLiteral("finished %1, %2, exit code %3, stdout \"%4\", stderr \"%5\"")
        .arg(run.finished)
        .arg(run.status == QProcess::NormalExit ? QStringLiteral("normal exit") : QStringLiteral("crashed"))
        .arg(run.exitCode)
        .arg(run.out, run.err);
}

} // namespace

class TestCommandLine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void answeredInOneLine_data();
    void answeredInOneLine();
    void qtOptionsReachQt();
};

void TestCommandLine::answeredInOneLine_data()
{
    // How the program is started: "nothing", with no environment at all (env -i: no display, no
    // session bus, no home); "gone display", with only a display that names no X server; "gone
    // Wayland", with only a Wayland display that is not there; "offscreen", in this test's own
    // environment, whose platform is offscreen.
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("said");

    const int mistaken = CommandLine::Mistaken;
    const int missing = GraphicalSession::Missing;
    QTest::newRow("unknown option, no display")
        << "nothing" << QStringList { QStringLiteral("--bogus") } << mistaken
        << QStringLiteral("Tallyway: Unknown option 'bogus'. Try 'Tallyway --help' for more information.");
    QTest::newRow("--server without its value, no display")
        << "nothing" << QStringList { QStringLiteral("--server") } << mistaken
        << QStringLiteral("Missing value after '--server'.");
    QTest::newRow("--read-only-probe without its file, no display")
        << "nothing" << QStringList { QStringLiteral("--read-only-probe") } << mistaken
        << QStringLiteral("Missing value after '--read-only-probe'.");
    QTest::newRow("a Qt option without its value, no display")
        << "nothing" << QStringList { QStringLiteral("-platform") } << mistaken
        << QStringLiteral("Missing value after '-platform'.");
    QTest::newRow("an argument where none is taken, no display")
        << "nothing" << QStringList { QStringLiteral("timesheet.csv") } << mistaken
        << QStringLiteral("Unexpected argument 'timesheet.csv'.");
    QTest::newRow("unknown option after Qt's own options, no display")
        << "nothing"
        << QStringList { QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("-reverse"),
               QStringLiteral("--session"), QStringLiteral("10d2f_4711"), QStringLiteral("-style=Fusion"),
               QStringLiteral("-qwindowgeometry"), QStringLiteral("640x480"), QStringLiteral("--bogus") }
        << mistaken << QStringLiteral("Unknown option 'bogus'.");
    QTest::newRow("plain start, no display")
        << "nothing" << QStringList() << missing
        << QStringLiteral(
               "Tallyway needs a graphical session: no display is set (neither DISPLAY nor WAYLAND_DISPLAY).");
    QTest::newRow("start with --server, no display")
        << "nothing" << QStringList { QStringLiteral("--server"), QStringLiteral("https://time.example.com") }
        << missing << QStringLiteral("Tallyway needs a graphical session:");
    QTest::newRow("a display that names no server")
        << "gone display" << QStringList() << missing
        << QStringLiteral("Tallyway needs a graphical session: could not connect to display :");
    QTest::newRow("a Wayland display that is not there")
        << "gone Wayland" << QStringList() << missing << QStringLiteral("Tallyway needs a graphical session:");
    QTest::newRow("unknown option, offscreen")
        << "offscreen" << QStringList { QStringLiteral("--bogus") } << mistaken
        << QStringLiteral("Tallyway: Unknown option 'bogus'. Try 'Tallyway --help' for more information.");
    QTest::newRow("--server without its value, offscreen")
        << "offscreen" << QStringList { QStringLiteral("--server") } << mistaken
        << QStringLiteral("Missing value after '--server'.");
}

void TestCommandLine::answeredInOneLine()
{
    QFETCH(QString, setting);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, said);

    const QString program = QStringLiteral(TALLYWAY_PROGRAM);
    QStringList environment;
    if (setting == u"gone display")
        environment = { QStringLiteral("DISPLAY=") + goneDisplay() };
    else if (setting == u"gone Wayland")
        environment = { QStringLiteral("QT_QPA_PLATFORM=wayland"), QStringLiteral("WAYLAND_DISPLAY=tallyway-gone"),
            QStringLiteral("XDG_RUNTIME_DIR=") + QDir::tempPath() };
    const Run run = setting == u"offscreen"
        ? runProgram(program, arguments, QProcessEnvironment::systemEnvironment())
        : runProgram(QStringLiteral("env"),
            QStringList { QStringLiteral("-i") } + environment + QStringList { program } + arguments,
            QProcessEnvironment::systemEnvironment());

    QVERIFY2(run.finished && run.status == QProcess::NormalExit, qPrintable(described(run)));
    QVERIFY2(run.exitCode == exitCode, qPrintable(described(run)));
    QVERIFY2(run.out.isEmpty(), qPrintable(described(run)));
    // One line, and nothing held back by Qt around it.
    QVERIFY2(run.err.endsWith(u'\n') && run.err.count(u'\n') == 1, qPrintable(described(run)));
    QVERIFY2(run.err.contains(said), qPrintable(described(run)));
}

// Qt's own options, as a session manager or a user gives them, are left to the application object:
// the program started with -platform offscreen where nothing else names a platform or a display
// draws its window there (the read-only probe, against a stand-in server in this process, says on
// which platform), in the size -qwindowgeometry gives it.
void TestCommandLine::qtOptionsReachQt()
{
    DevServer::Options options = DevServerFixture::fastOptions();
    options.open = true;
    DevServerFixture fixture(options);
    QVERIFY(fixture.isListening());
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString result = folder.filePath(QStringLiteral("probe.json"));

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString &name : { QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("DISPLAY"),
             QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("XDG_SESSION_TYPE") })
        environment.remove(name);
    const Run run = runProgram(QStringLiteral(TALLYWAY_PROGRAM),
        { QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("-session"),
            QStringLiteral("10d2f_4711"), QStringLiteral("-reverse"), QStringLiteral("-style"),
            QStringLiteral("Fusion"), QStringLiteral("-qwindowgeometry"), QStringLiteral("1000x700"),
            QStringLiteral("--server"), fixture.url().toString(), QStringLiteral("--read-only-probe"), result },
        environment);
    QVERIFY2(run.finished && run.status == QProcess::NormalExit && run.exitCode == 0, qPrintable(described(run)));
    QFile file(result);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonObject written = QJsonDocument::fromJson(file.readAll()).object();
    QCOMPARE(written.value(QStringLiteral("platform")).toString(), QStringLiteral("offscreen"));
    QCOMPARE(written.value(QStringLiteral("native_qml_loaded")).toBool(), true);
    const QImage picture(result + QStringLiteral(".png"));
    QCOMPARE(picture.size(), QSize(1000, 700));
}

QTEST_MAIN(TestCommandLine)
#include "tst_command_line.moc"
