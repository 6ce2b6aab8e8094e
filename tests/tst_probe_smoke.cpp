// The read-only probe of the real Tallyway program: started under the offscreen platform against an
// in-process stand-in server in open mode, it must load the workspace without signing in, open no
// encrypted store, send nothing but the four reads, write its result and a picture of the window, and
// end by itself. Also: the help and version options, and a probe that cannot run or cannot write
// never reports success.
#include "controller/controller.h"
#include "desktop/singleinstance.h"
#include "devserverfixture.h"
#include "shell/commandline.h"
#include "shell/readonlyprobe.h"
#include "shell/tray.h"
#include "store.h"
#include "testutil.h"

#include <QtQml/qqmlextensionplugin.h>

#include <QAction>
#include <QApplication>
#include <QDirIterator>
#include <QImage>
#include <QJsonDocument>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(TallywayPlugin)

namespace {

constexpr int runLimit = 60000;

QString binary()
{
    return QStringLiteral(TALLYWAY_BINARY_DIR "/app/Tallyway");
}

struct Run
{
    int exitCode = -1;
    bool finished = false;
    QByteArray out;
    QByteArray err;
};

// Runs the program with these arguments and keeps this process's event loop turning meanwhile, so
// that the in-process server answers.
Run runTallyway(const QStringList &arguments)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    process.start(binary(), arguments);
    Run run;
    if (!process.waitForStarted(10000))
        return run;
    run.finished = QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, runLimit);
    if (!run.finished) {
        process.kill();
        process.waitForFinished(5000);
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

QStringList sqliteFiles()
{
    QStringList found;
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    QDirIterator it(data, { QStringLiteral("*.sqlite*") }, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        found.append(it.next());
    return found;
}

QJsonObject stamped(QJsonObject fields, const QString &start, const QJsonValue &stop)
{
    fields.insert(QStringLiteral("start_at"), start);
    fields.insert(QStringLiteral("stop_at"), stop);
    return fields;
}

} // namespace

class TestProbeSmoke : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void probeLoadsReadOnly();
    void probeNeedsReadyInTime();
    void resultFileCannotBeWritten();
    void probeWhileAnotherInstanceRuns();
    void quitBeforeTheFirstLoadIsNoSuccess();
    void commandLineAnswersAlone_data();
    void commandLineAnswersAlone();
    void writeResult_data();
    void writeResult();

private:
    QTemporaryDir m_folder;
};

void TestProbeSmoke::initTestCase()
{
    QVERIFY2(QFileInfo(binary()).isExecutable(), qPrintable(binary()));
    QVERIFY(m_folder.isValid());
    QCoreApplication::setOrganizationName(QStringLiteral("Tallyway"));
    QCoreApplication::setApplicationName(QStringLiteral("Tallyway"));
}

void TestProbeSmoke::init()
{
    QFile::remove(SingleInstance::socketPath());
}

void TestProbeSmoke::probeLoadsReadOnly()
{
    DevServer::Options options = DevServerFixture::fastOptions();
    options.open = true;
    DevServerFixture fixture(options);
    QVERIFY(fixture.isListening());
    DevServer &server = fixture.server();
    const QString me = server.developmentUserId();
    QVERIFY(!me.isEmpty());

    // The development user's own workspace is the first listed ("Development" sorts first), so the
    // probe loads it; a second workspace holds an entry that must not be counted.
    const QJsonArray listed = server.store().workspacesOf(me);
    QCOMPARE(listed.size(), 1);
    const QString workspace = listed.first().toObject().value(QStringLiteral("id")).toString();
    const QString elsewhere = server.createWorkspace(QStringLiteral("Second workspace"), me);
    QVERIFY(!elsewhere.isEmpty());
    const DevServer::Account colleague
        = server.createUser(QStringLiteral("grace@tallyway.example"), QStringLiteral("correct horse battery staple"),
            QStringLiteral("Grace"), QStringLiteral("Asia/Jerusalem"), false);
    QVERIFY(server.addMember(workspace, colleague.userId, QStringLiteral("member")));

    const QJsonObject own { { QStringLiteral("workspace_id"), workspace }, { QStringLiteral("user_id"), me } };
    const QJsonObject theirs { { QStringLiteral("workspace_id"), workspace },
        { QStringLiteral("user_id"), colleague.userId } };
    const QJsonObject otherPlace { { QStringLiteral("workspace_id"), elsewhere }, { QStringLiteral("user_id"), me } };
    QJsonObject deleted = stamped(own, QStringLiteral("2025-03-05T08:00:00Z"), QStringLiteral("2025-03-05T09:00:00Z"));
    deleted.insert(QStringLiteral("deleted_at"), QStringLiteral("2025-03-05T10:00:00Z"));
    const QList<QJsonObject> seeded {
        stamped(own, QStringLiteral("2025-03-03T08:00:00Z"), QStringLiteral("2025-03-03T09:30:00Z")),
        stamped(own, QStringLiteral("2025-03-04T10:00:00Z"), QStringLiteral("2025-03-04T12:00:00Z")),
        deleted,
        stamped(own, QStringLiteral("2025-03-06T07:00:00Z"), QJsonValue::Null), // the running timer
        stamped(theirs, QStringLiteral("2025-03-03T08:00:00Z"), QStringLiteral("2025-03-03T16:00:00Z")),
        stamped(otherPlace, QStringLiteral("2025-03-02T08:00:00Z"), QStringLiteral("2025-03-02T09:00:00Z")),
    };
    for (const QJsonObject &entry : seeded)
        QVERIFY(!server.addEntry(entry).isEmpty());
    QVERIFY(!server.runningTimer(me).isEmpty());
    server.clearRequestLog();

    const QString resultPath = m_folder.filePath(QStringLiteral("probe-result.json"));
    const QString address = fixture.url().toString();
    const Run run
        = runTallyway({ QStringLiteral("--server"), address, QStringLiteral("--read-only-probe"), resultPath });
    QVERIFY2(run.finished, "the probe did not end by itself");
    QCOMPARE(run.exitCode, 0);

    // Two closed own entries: the deleted one, the running timer, the colleague's entry and the other
    // workspace's entry are not in the list.
    const QJsonObject expected { { QStringLiteral("native_qml_loaded"), true }, { QStringLiteral("workspaces"), 2 },
        { QStringLiteral("entries"), 2 }, { QStringLiteral("read_only"), true },
        { QStringLiteral("platform"), QStringLiteral("offscreen") }, { QStringLiteral("pending"), 0 } };
    const QByteArray written = TestUtil::readFile(resultPath);
    QCOMPARE(TestUtil::jsonObject(written), expected);
    QCOMPARE(written, QJsonDocument(expected).toJson(QJsonDocument::Indented));

    // The picture of the window, at the window's size.
    const QImage picture(resultPath + QStringLiteral(".png"));
    QVERIFY(!picture.isNull());
    QQuickStyle::setStyle(QStringLiteral("Material"));
    Controller controller;
    QQmlApplicationEngine engine;
    engine.rootContext()->setContextProperty(QStringLiteral("controller"), &controller);
    engine.rootContext()->setContextProperty(QStringLiteral("trayAvailable"), false);
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Tallyway/Main.qml")));
    QVERIFY(!engine.rootObjects().isEmpty());
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
    QVERIFY(window);
    QCOMPARE(picture.size(), window->size() * window->devicePixelRatio());

    // Nothing but the four reads, none of them signed: no sign-in options, no push, no write.
    const QList<LoggedRequest> log = server.requestLog();
    QStringList requests;
    for (const LoggedRequest &request : log) {
        requests.append(QString::fromLatin1(request.method) + QLatin1Char(' ') + request.target);
        QVERIFY2(!request.hasHeader("Authorization"), qPrintable(request.target));
    }
    QCOMPARE(requests,
        (QStringList { QStringLiteral("GET /v1/me"), QStringLiteral("GET /v1/workspaces"),
            QStringLiteral("GET /v1/sync/snapshot?workspace_id=") + workspace, QStringLiteral("GET /v1/me/timer") }));

    // No encrypted store was made; the address reached the settings as in a normal start.
    QCOMPARE(sqliteFiles(), QStringList());
    const QSettings settings;
    QCOMPARE(settings.value(QStringLiteral("server")).toString(), address);
}

// A snapshot that never comes (the request gives up after its 12,000 ms): no ready(), so the
// watchdog ends the probe with 2 and no result.
void TestProbeSmoke::probeNeedsReadyInTime()
{
    DevServer::Options options = DevServerFixture::fastOptions();
    options.open = true;
    DevServerFixture fixture(options);
    QVERIFY(fixture.isListening());
    DevFault hang;
    hang.path = QStringLiteral("/v1/sync/snapshot");
    hang.kind = DevFault::Kind::Hang;
    hang.times = 0;
    fixture.server().addFault(hang);

    const QString resultPath = m_folder.filePath(QStringLiteral("never.json"));
    const Run run = runTallyway(
        { QStringLiteral("--server"), fixture.url().toString(), QStringLiteral("--read-only-probe"), resultPath });
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 2);
    QVERIFY(!QFileInfo::exists(resultPath));
    fixture.server().clearFaults();
}

void TestProbeSmoke::resultFileCannotBeWritten()
{
    DevServer::Options options = DevServerFixture::fastOptions();
    options.open = true;
    DevServerFixture fixture(options);
    QVERIFY(fixture.isListening());

    const QString resultPath = m_folder.filePath(QStringLiteral("missing-folder/result.json"));
    const Run run = runTallyway(
        { QStringLiteral("--server"), fixture.url().toString(), QStringLiteral("--read-only-probe"), resultPath });
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, 3);
    QVERIFY(!QFileInfo::exists(resultPath));
    QVERIFY(!QFileInfo::exists(resultPath + QStringLiteral(".png")));
}

// The probe did not run, so it must not report success; the running instance is still brought to
// the front, as for any second start.
void TestProbeSmoke::probeWhileAnotherInstanceRuns()
{
    SingleInstance running(SingleInstance::socketPath());
    QVERIFY(running.start());
    QSignalSpy activated(&running, &SingleInstance::activateRequested);

    const QString resultPath = m_folder.filePath(QStringLiteral("second.json"));
    const Run run = runTallyway({ QStringLiteral("--server"), QStringLiteral("http://127.0.0.1:9"),
        QStringLiteral("--read-only-probe"), resultPath });
    QVERIFY(run.finished);
    QVERIFY(run.exitCode != 0);
    QCOMPARE(run.exitCode, 3);
    QVERIFY(!QFileInfo::exists(resultPath));
    QTRY_COMPARE(activated.count(), 1);

    // A plain second start ends quietly with 0.
    const Run plain = runTallyway({ QStringLiteral("--server"), QStringLiteral("http://127.0.0.1:9") });
    QVERIFY(plain.finished);
    QCOMPARE(plain.exitCode, 0);
    QTRY_COMPARE(activated.count(), 2);
}

// The user quits from the tray while the probe still waits for its first load: the event loop ends
// with 0, but no result was written, so the probe must not report success. Built as the program
// builds it (read-only Controller, the window, the tray, the armed probe), in this process: a child
// program under the offscreen platform has no tray and no window manager to quit it.
void TestProbeSmoke::quitBeforeTheFirstLoadIsNoSuccess()
{
    DevServer::Options options = DevServerFixture::fastOptions();
    options.open = true;
    DevServerFixture fixture(options);
    QVERIFY(fixture.isListening());
    DevFault hang;
    hang.path = QStringLiteral("/v1/me");
    hang.kind = DevFault::Kind::Hang;
    hang.times = 0;
    fixture.server().addFault(hang);

    QQuickStyle::setStyle(QStringLiteral("Material"));
    Controller controller;
    controller.setReadOnly(true);
    QQmlApplicationEngine engine;
    engine.rootContext()->setContextProperty(QStringLiteral("controller"), &controller);
    engine.rootContext()->setContextProperty(QStringLiteral("trayAvailable"), false);
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Tallyway/Main.qml")));
    QVERIFY(!engine.rootObjects().isEmpty());
    auto *window = qobject_cast<QWindow *>(engine.rootObjects().constFirst());
    QVERIFY(window);
    Tray tray(&controller, window, false);

    const QString resultPath = m_folder.filePath(QStringLiteral("quit.json"));
    ReadOnlyProbe probe(&controller, window, resultPath);
    probe.arm();
    QSignalSpy ready(&controller, &Controller::ready);
    QTimer::singleShot(0, &controller, [&controller, &fixture] { controller.connectServer(fixture.url().toString()); });
    QTimer::singleShot(500, tray.quitAction(), &QAction::trigger);
    const int loopResult = QApplication::exec();

    QCOMPARE(loopResult, 0);
    QCOMPARE(ready.count(), 0);
    QVERIFY(!probe.written());
    QCOMPARE(probe.exitCode(loopResult), int(ReadOnlyProbe::NotWritten));
    QVERIFY(!QFileInfo::exists(resultPath));
    fixture.server().clearFaults();
}

// Help, version and an unknown option answer before the single-instance check: also while another
// instance runs, and without telling it anything.
void TestProbeSmoke::commandLineAnswersAlone_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("otherInstance");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("printed");

    const QStringList help { QStringLiteral("--server <url>"), QStringLiteral("Server URL"),
        QStringLiteral("--read-only-probe <file>"),
        QStringLiteral("Write a read-only native smoke-test result and exit") };
    const QStringList version { QStringLiteral("Tallyway 1.0.0") };
    QTest::newRow("--help alone") << QStringList { QStringLiteral("--help") } << false << 0 << help;
    QTest::newRow("--help beside a running instance") << QStringList { QStringLiteral("--help") } << true << 0 << help;
    QTest::newRow("--version alone") << QStringList { QStringLiteral("--version") } << false << 0 << version;
    QTest::newRow("--version beside a running instance")
        << QStringList { QStringLiteral("--version") } << true << 0 << version;
    QTest::newRow("--help with a probe") << QStringList { QStringLiteral("--read-only-probe"), QStringLiteral("x.json"),
        QStringLiteral("--help") } << false
                                         << 0 << help;
    QTest::newRow("unknown option") << QStringList { QStringLiteral("--no-such-option") } << true
                                    << int(CommandLine::Mistaken) << QStringList { QStringLiteral("no-such-option") };
}

void TestProbeSmoke::commandLineAnswersAlone()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, otherInstance);
    QFETCH(int, exitCode);
    QFETCH(QStringList, printed);

    SingleInstance running(SingleInstance::socketPath());
    if (otherInstance)
        QVERIFY(running.start());
    QSignalSpy activated(&running, &SingleInstance::activateRequested);

    const QString before = QDir::current().absolutePath();
    QVERIFY(QDir::setCurrent(m_folder.path()));
    const Run run = runTallyway(arguments);
    QVERIFY(QDir::setCurrent(before));
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, exitCode);
    const QString output = QString::fromUtf8(run.out + run.err);
    for (const QString &text : printed)
        QVERIFY2(output.contains(text), qPrintable(text));
    QVERIFY(!QFileInfo::exists(m_folder.filePath(QStringLiteral("x.json"))));
    // Whatever the command line said to the running instance before it ended has been heard by now.
    if (otherInstance)
        QVERIFY(TestUtil::servedEveryConnection(running));
    QCOMPARE(activated.count(), 0);
    // Without another instance the command line ended before a socket was taken.
    if (!otherInstance)
        QVERIFY(!QFileInfo::exists(SingleInstance::socketPath()));
}

void TestProbeSmoke::writeResult_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("ok");
    QTest::newRow("new file") << "result.json" << true;
    QTest::newRow("existing file replaced whole") << "existing.json" << true;
    QTest::newRow("folder that does not exist") << "missing/result.json" << false;
    QTest::newRow("a folder in the file's place") << "taken" << false;
}

void TestProbeSmoke::writeResult()
{
    QFETCH(QString, name);
    QFETCH(bool, ok);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(name);
    const QByteArray earlier(4096, 'x');
    if (name == u"existing.json") {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(earlier);
    }
    if (name == u"taken")
        QVERIFY(QDir(folder.path()).mkdir(name));

    const QJsonObject result { { QStringLiteral("native_qml_loaded"), true }, { QStringLiteral("workspaces"), 1 },
        { QStringLiteral("entries"), 0 }, { QStringLiteral("read_only"), true },
        { QStringLiteral("platform"), QStringLiteral("offscreen") }, { QStringLiteral("pending"), 0 } };
    QCOMPARE(ReadOnlyProbe::writeResult(path, result), ok);
    if (ok)
        QCOMPARE(TestUtil::readFile(path), QJsonDocument(result).toJson(QJsonDocument::Indented));
    else
        QVERIFY(!QFileInfo(path).isFile());
    // No temporary file of the safe save is left behind.
    const QStringList left = QDir(folder.path()).entryList(QDir::Files | QDir::Hidden);
    QCOMPARE(left, ok ? QStringList { name } : QStringList());
}

QTEST_MAIN(TestProbeSmoke)
#include "tst_probe_smoke.moc"
