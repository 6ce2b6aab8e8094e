// The application as a user installs it: the Debian package that `cpack -G DEB` makes from this build,
// unpacked into a folder of its own. It must hold exactly the application (no stand-in server, no
// tests, no library of the build's own) with the modes a package needs, under the names its desktop
// entry, icon and AppStream data give one another, and both validators must pass. The programs,
// started from the unpacked folder with a fresh profile, must work on their own: Tallyway answers the
// read-only probe against the stand-in server program, and tallyway-dictation beside it answers its
// probe with the whisper.cpp libraries shipped in the package. Everything they load comes from the
// package or the system, and what they load only at run time (plugins, QML modules, libraries opened
// by name) comes from a package the package depends on: dpkg-shlibdeps cannot see those.
#include "dictation/dictation.h"
#include "testutil.h"

#ifdef TALLYWAY_HAS_DICTATION
#include "checks.h"
#endif

#include <QDirIterator>
#include <QImage>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

namespace {

const QString appId = QStringLiteral("example.tallyway.Tallyway");

struct Run {
    bool finished = false;
    int exitCode = -1;
    QString out;
    QString err;
};

Run runProgram(const QString &program, const QStringList &arguments, int limitMs = 60000,
               const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    Run run;
    if (!process.waitForStarted(10000)) {
        run.err = program + QStringLiteral(": ") + process.errorString();
        return run;
    }
    run.finished = process.waitForFinished(limitMs);
    if (!run.finished) {
        process.kill();
        process.waitForFinished(5000);
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// What the dynamic loader reported for one program run (LD_DEBUG=files): every object it loaded, and
// those among them that were opened by name at run time.
struct Loaded {
    QStringList objects;
    QStringList opened;
};

Loaded readLoaderLog(const QString &folder)
{
    static const QRegularExpression init(QStringLiteral("calling init: (\\S+)"));
    static const QRegularExpression opened(QStringLiteral("file=(\\S+) \\[\\d+\\];\\s+dynamically loaded by"));
    Loaded loaded;
    QDirIterator logs(folder, QDir::Files);
    while (logs.hasNext()) {
        const QString text = QString::fromUtf8(TestUtil::readFile(logs.next()));
        for (auto it = init.globalMatch(text); it.hasNext();)
            loaded.objects.append(it.next().captured(1));
        for (auto it = opened.globalMatch(text); it.hasNext();)
            loaded.opened.append(it.next().captured(1));
    }
    // A library opened by its soname is reported by that name; its path is among the loaded objects.
    // Qt also tries plugin names that do not exist (a ".avx2" variant): only what was loaded counts.
    for (QString &name : loaded.opened) {
        if (!name.contains(u'/')) {
            const QStringList found = loaded.objects.filter(QRegularExpression(
                QStringLiteral("/%1$").arg(QRegularExpression::escape(name))));
            name = found.isEmpty() ? QString() : found.constFirst();
        } else if (!loaded.objects.contains(name)) {
            name.clear();
        }
    }
    loaded.opened.removeAll(QString());
    loaded.objects.removeDuplicates();
    loaded.opened.removeDuplicates();
    return loaded;
}

// The package names a Depends field allows, alternatives included, without versions.
QSet<QString> packageNames(const QString &field)
{
    QSet<QString> names;
    static const QRegularExpression separator(QStringLiteral("[,|]"));
    static const QRegularExpression version(QStringLiteral("\\(.*\\)|:\\S+"));
    for (QString name : field.split(separator, Qt::SkipEmptyParts)) {
        name.remove(version);
        names.insert(name.trimmed());
    }
    return names;
}

} // namespace

class TestInstall : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void controlFields();
    void packageHoldsExactlyTheApplication();
    void metadataValidates_data();
    void metadataValidates();
    void namesAgree();
    void installedProgramAnswersTheProbe();
    void installedDictationAnswers_data();
    void installedDictationAnswers();

private:
    QString root(const QString &path = QString()) const { return m_work.filePath(QStringLiteral("root/usr/") + path); }
    QString control(const QString &field) const { return m_control.value(field); }
    // Runs an installed program with the loader's report into a fresh folder.
    Run runTraced(const QString &program, const QStringList &arguments, Loaded *loaded);
    // Why the loaded objects do not come from the package and the packages it depends on; empty when they do.
    QString loadedFromElsewhere(const Loaded &loaded);

    QTemporaryDir m_work;
    QString m_package;
    QStringList m_listing;
    QHash<QString, QString> m_control;
    int m_traces = 0;
};

void TestInstall::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Tallyway"));
    QCoreApplication::setApplicationName(QStringLiteral("Tallyway"));
    QVERIFY(m_work.isValid());

    // The package, as the README makes it, into a folder of this test's own.
    const Run cpack = runProgram(QStringLiteral("cpack"),
        {QStringLiteral("--config"), QStringLiteral(TALLYWAY_BINARY_DIR "/CPackConfig.cmake"), QStringLiteral("-G"),
         QStringLiteral("DEB"), QStringLiteral("-B"), m_work.filePath(QStringLiteral("cpack"))},
        300000);
    QVERIFY2(cpack.finished && cpack.exitCode == 0, qPrintable(cpack.out + cpack.err));
    m_package = m_work.filePath(QStringLiteral("cpack/tallyway_1.0.0_amd64.deb"));
    QVERIFY2(QFileInfo::exists(m_package), qPrintable(cpack.out));

    const Run list = runProgram(QStringLiteral("dpkg-deb"), {QStringLiteral("--contents"), m_package});
    QVERIFY2(list.exitCode == 0, qPrintable(list.err));
    // "-rwxr-xr-x root/root 31240 2026-12-15 06:41 ./usr/bin/tallyway-dictation": mode, owner and path
    // (and a link's target), with the shipped libraries' version numbers left open.
    static const QRegularExpression entry(
        QStringLiteral("^(\\S+) (\\S+)\\s+\\d+ \\S+ \\S+ \\./(.*)$"), QRegularExpression::MultilineOption);
    static const QRegularExpression version(QStringLiteral("(\\.so\\.\\d+)(\\.\\d+)+"));
    for (auto it = entry.globalMatch(list.out); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        QString path = match.captured(3);
        path.replace(version, QStringLiteral("\\1.*"));
        m_listing.append(match.captured(1) + u' ' + match.captured(2) + u' ' + path);
    }

    const Run fields = runProgram(QStringLiteral("dpkg-deb"), {QStringLiteral("--field"), m_package});
    QVERIFY2(fields.exitCode == 0, qPrintable(fields.err));
    static const QRegularExpression field(QStringLiteral("^(\\S+): (.*)$"), QRegularExpression::MultilineOption);
    for (auto it = field.globalMatch(fields.out); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        m_control.insert(match.captured(1), match.captured(2));
    }

    const Run unpack = runProgram(QStringLiteral("dpkg-deb"), {QStringLiteral("--extract"), m_package,
                                                              m_work.filePath(QStringLiteral("root"))});
    QVERIFY2(unpack.exitCode == 0, qPrintable(unpack.err));
}

void TestInstall::controlFields()
{
    QCOMPARE(control(QStringLiteral("Package")), QStringLiteral("tallyway"));
    QCOMPARE(control(QStringLiteral("Version")), QStringLiteral("1.0.0"));
    QCOMPARE(control(QStringLiteral("Architecture")), QStringLiteral("amd64"));
    // Dependencies computed from the programs: the run-time libraries, never the build's -dev packages,
    // and never whisper.cpp, which the package carries itself.
    const QSet<QString> depends = packageNames(control(QStringLiteral("Depends")));
    QVERIFY(depends.contains(QStringLiteral("libqt6core6")));
    QVERIFY(depends.contains(QStringLiteral("libqt6keychain1")));
    for (const QString &name : depends) {
        QVERIFY2(!name.endsWith(QStringLiteral("-dev")), qPrintable(name));
        QVERIFY2(!name.contains(QStringLiteral("whisper")) && !name.contains(QStringLiteral("ggml")), qPrintable(name));
    }
    // The encrypted store's key needs a Secret Service.
    QVERIFY(packageNames(control(QStringLiteral("Recommends"))).contains(QStringLiteral("gnome-keyring")));
}

void TestInstall::packageHoldsExactlyTheApplication()
{
    const QString folder = QStringLiteral("drwxr-xr-x root/root ");
    const QString program = QStringLiteral("-rwxr-xr-x root/root ");
    const QString data = QStringLiteral("-rw-r--r-- root/root ");
    const QString link = QStringLiteral("lrwxrwxrwx root/root ");
    QStringList expected{
        folder + QStringLiteral("usr/"),
        folder + QStringLiteral("usr/bin/"),
        program + QStringLiteral("usr/bin/Tallyway"),
        folder + QStringLiteral("usr/share/"),
        folder + QStringLiteral("usr/share/applications/"),
        data + QStringLiteral("usr/share/applications/example.tallyway.Tallyway.desktop"),
        folder + QStringLiteral("usr/share/doc/"),
        folder + QStringLiteral("usr/share/doc/tallyway/"),
        data + QStringLiteral("usr/share/doc/tallyway/copyright"),
        folder + QStringLiteral("usr/share/icons/"),
        folder + QStringLiteral("usr/share/icons/hicolor/"),
        folder + QStringLiteral("usr/share/icons/hicolor/scalable/"),
        folder + QStringLiteral("usr/share/icons/hicolor/scalable/apps/"),
        data + QStringLiteral("usr/share/icons/hicolor/scalable/apps/example.tallyway.Tallyway.svg"),
        folder + QStringLiteral("usr/share/metainfo/"),
        data + QStringLiteral("usr/share/metainfo/example.tallyway.Tallyway.metainfo.xml"),
    };
#ifdef TALLYWAY_HAS_DICTATION
    expected.append(program + QStringLiteral("usr/bin/tallyway-dictation"));
#endif
#if TALLYWAY_SHIPS_WHISPER
    expected.append(folder + QStringLiteral("usr/lib/"));
    for (const QString &soname : {QStringLiteral("libwhisper.so.1"), QStringLiteral("libggml.so.0"),
                                  QStringLiteral("libggml-base.so.0"), QStringLiteral("libggml-cpu.so.0")}) {
        expected.append(link + QStringLiteral("usr/lib/%1 -> %1.*").arg(soname));
        expected.append(data + QStringLiteral("usr/lib/%1.*").arg(soname));
    }
#endif
    const QSet<QString> listed(m_listing.cbegin(), m_listing.cend());
    const QSet<QString> wanted(expected.cbegin(), expected.cend());
    QStringList extra = (listed - wanted).values();
    QStringList missing = (wanted - listed).values();
    extra.sort();
    missing.sort();
    QVERIFY2(extra.isEmpty() && missing.isEmpty(),
             qPrintable(QStringLiteral("not expected:\n%1\nmissing:\n%2").arg(extra.join(u'\n'), missing.join(u'\n'))));
    QCOMPARE(m_listing.size(), expected.size());

    // Stripped programs, as a package ships them.
    const Run file = runProgram(QStringLiteral("file"), {QStringLiteral("--brief"), root(QStringLiteral("bin/Tallyway"))});
    QVERIFY2(file.out.contains(QStringLiteral(", stripped")), qPrintable(file.out));
}

void TestInstall::metadataValidates_data()
{
    QTest::addColumn<QString>("validator");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("file");

    QTest::newRow("desktop entry") << "desktop-file-validate" << QStringList()
                                   << "share/applications/example.tallyway.Tallyway.desktop";
    QTest::newRow("AppStream metainfo") << "appstreamcli" << QStringList{QStringLiteral("validate"), QStringLiteral("--no-net")}
                                        << "share/metainfo/example.tallyway.Tallyway.metainfo.xml";
}

void TestInstall::metadataValidates()
{
    QFETCH(QString, validator);
    QFETCH(QStringList, arguments);
    QFETCH(QString, file);

    const Run run = runProgram(validator, arguments << root(file));
    QVERIFY2(run.finished, qPrintable(run.err));
    QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
    // desktop-file-validate ends with 0 after warnings and hints too; the entry must draw none.
    if (validator == u"desktop-file-validate")
        QVERIFY2(run.out.isEmpty() && run.err.isEmpty(), qPrintable(run.out + run.err));
}

// The desktop entry starts the installed program and names the installed icon; the AppStream data
// names this desktop entry; all of them under the desktop file name the program gives itself.
void TestInstall::namesAgree()
{
    QSettings entry(root(QStringLiteral("share/applications/") + appId + QStringLiteral(".desktop")), QSettings::IniFormat);
    entry.beginGroup(QStringLiteral("Desktop Entry"));
    QVERIFY(QFileInfo(root(QStringLiteral("bin/") + entry.value(QStringLiteral("Exec")).toString())).isExecutable());
    QCOMPARE(entry.value(QStringLiteral("Icon")).toString(), appId);
    QVERIFY(QFileInfo::exists(root(QStringLiteral("share/icons/hicolor/scalable/apps/") + appId + QStringLiteral(".svg"))));
    // The window's class on X11 is the application name, "Tallyway".
    QCOMPARE(entry.value(QStringLiteral("StartupWMClass")).toString(), QStringLiteral("Tallyway"));

    QFile metainfo(root(QStringLiteral("share/metainfo/") + appId + QStringLiteral(".metainfo.xml")));
    QVERIFY(metainfo.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&metainfo);
    QString id;
    QString launchable;
    QStringList releases;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == u"id")
            id = xml.readElementText();
        else if (xml.name() == u"launchable")
            launchable = xml.readElementText();
        else if (xml.name() == u"release")
            releases.append(xml.attributes().value(QStringLiteral("version")).toString());
    }
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    QCOMPARE(id, appId);
    QCOMPARE(launchable, appId + QStringLiteral(".desktop"));
    QCOMPARE(releases, QStringList{control(QStringLiteral("Version"))});
}

void TestInstall::installedProgramAnswersTheProbe()
{
    QProcess server;
    server.start(QStringLiteral(TALLYWAY_BINARY_DIR "/devserver/tallyway-devserver"), {QStringLiteral("--open")});
    QVERIFY(server.waitForStarted(10000));
    QVERIFY(QTest::qWaitFor([&server] { return server.canReadLine(); }, 20000));
    const QString address = QString::fromUtf8(server.readLine()).trimmed();
    QVERIFY2(address.startsWith(QStringLiteral("http://127.0.0.1:")), qPrintable(address));

    const QString result = m_work.filePath(QStringLiteral("probe.json"));
    Loaded loaded;
    const Run run = runTraced(root(QStringLiteral("bin/Tallyway")),
                              {QStringLiteral("--server"), address, QStringLiteral("--read-only-probe"), result}, &loaded);
    server.terminate();
    server.waitForFinished(10000);
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(QString::number(run.exitCode) + u' ' + run.err));

    // The stand-in server's development workspace, loaded without signing in.
    const QJsonObject expected{{QStringLiteral("native_qml_loaded"), true}, {QStringLiteral("workspaces"), 1},
                               {QStringLiteral("entries"), 0}, {QStringLiteral("read_only"), true},
                               {QStringLiteral("platform"), QStringLiteral("offscreen")}, {QStringLiteral("pending"), 0}};
    QCOMPARE(TestUtil::jsonObject(TestUtil::readFile(result)), expected);
    QVERIFY(!QImage(result + QStringLiteral(".png")).isNull());

    // The window's QML modules are among what it opened at run time.
    QVERIFY2(loaded.opened.filter(QStringLiteral("/qml/QtQuick/Controls/Material/")).size() > 0,
             qPrintable(loaded.opened.join(u'\n')));
    const QString elsewhere = loadedFromElsewhere(loaded);
    QVERIFY2(elsewhere.isEmpty(), qPrintable(elsewhere));
}

void TestInstall::installedDictationAnswers_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("closing");

#ifdef TALLYWAY_HAS_DICTATION
    const bool processor = DictationHelper::cpuSupported(DictationHelper::queryCpu());
    const QString cpu = QStringLiteral(R"({"status":"unavailable","reason":"cpu"})");
    // A fresh profile has no speech model yet: the program says so, as Tallyway shows it.
    QTest::newRow("fresh profile") << Dictation::modelPath()
                                   << (processor ? QStringLiteral(R"({"status":"unavailable","reason":"no_model"})") : cpu);
#ifdef TALLYWAY_TEST_MODEL
    // With a model it checks the sound system too: the PulseAudio client library it opens at run time.
    QTest::newRow("with the speech model") << QStringLiteral(TALLYWAY_TEST_MODEL)
                                           << (processor ? QStringLiteral(R"({"status":"available"})") : cpu);
#endif
#endif
}

// Tallyway starts the tallyway-dictation beside its own executable; started there, it runs with the
// whisper.cpp libraries of the package and answers its probe.
void TestInstall::installedDictationAnswers()
{
#ifndef TALLYWAY_HAS_DICTATION
    QSKIP("tallyway-dictation is not built here (no whisper.cpp)");
#else
    QFETCH(QString, model);
    QFETCH(QString, closing);

    const QString program = root(QStringLiteral("bin/tallyway-dictation"));
    QCOMPARE(QFileInfo(program).absolutePath(), QFileInfo(root(QStringLiteral("bin/Tallyway"))).absolutePath());
    Loaded loaded;
    const Run run = runTraced(program, {QStringLiteral("probe"), QStringLiteral("he"), model}, &loaded);
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(run.err));
    const QStringList lines = run.out.split(u'\n', Qt::SkipEmptyParts);
    QVERIFY2(!lines.isEmpty(), qPrintable(run.err));
    QCOMPARE(TestUtil::jsonObject(lines.constLast().toUtf8()), TestUtil::jsonObject(closing.toUtf8()));

#if TALLYWAY_SHIPS_WHISPER
    const QString shipped = QFileInfo(root(QStringLiteral("lib/libwhisper.so.1"))).canonicalFilePath();
    const bool loadedShipped = std::any_of(loaded.objects.cbegin(), loaded.objects.cend(),
        [&shipped](const QString &object) { return QFileInfo(object).canonicalFilePath() == shipped; });
    QVERIFY2(loadedShipped, qPrintable(loaded.objects.join(u'\n')));
#endif
    const QString elsewhere = loadedFromElsewhere(loaded);
    QVERIFY2(elsewhere.isEmpty(), qPrintable(elsewhere));
#endif
}

Run TestInstall::runTraced(const QString &program, const QStringList &arguments, Loaded *loaded)
{
    const QString folder = m_work.filePath(QStringLiteral("loader-%1").arg(++m_traces));
    QDir().mkpath(folder);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("files"));
    environment.insert(QStringLiteral("LD_DEBUG_OUTPUT"), folder + QStringLiteral("/ld"));
    const Run run = runProgram(program, arguments, 60000, environment);
    *loaded = readLoaderLog(folder);
    return run;
}

QString TestInstall::loadedFromElsewhere(const Loaded &loaded)
{
    if (loaded.objects.isEmpty())
        return QStringLiteral("the loader reported nothing");
    // The package's own files, or the system's: nothing of the build, of /opt or of /usr/local.
    const QString own = QDir(m_work.filePath(QStringLiteral("root"))).canonicalPath() + u'/';
    static const QRegularExpression system(QStringLiteral("^/(usr/)?lib(64)?/"));
    QStringList opened;
    for (const QString &object : loaded.objects) {
        const QString path = QFileInfo(object).canonicalFilePath();
        if (path.startsWith(own))
            continue;
        if (!system.match(path).hasMatch())
            return QStringLiteral("loaded from outside the package and the system: ") + object;
        if (loaded.opened.contains(object))
            opened.append(object);
    }
    if (opened.isEmpty())
        return QString();

    // dpkg knows a file under the folder its package put it in: /lib and /usr/lib are one folder here.
    const auto otherName = [](const QString &path) {
        return path.startsWith(QStringLiteral("/usr/lib/")) ? path.mid(4) : QStringLiteral("/usr") + path;
    };
    QStringList asked;
    for (const QString &path : opened)
        asked << path << otherName(path);
    const Run search = runProgram(QStringLiteral("dpkg-query"), QStringList{QStringLiteral("--search")} + asked);
    // "libqt6gui6:amd64: /usr/lib/…/libqoffscreen.so"; a file that two packages share names both.
    QHash<QString, QStringList> owners;
    static const QRegularExpression line(QStringLiteral("^(\\S.*): (/.*)$"), QRegularExpression::MultilineOption);
    static const QRegularExpression architecture(QStringLiteral(":[a-z0-9]+$"));
    for (auto it = line.globalMatch(search.out); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        for (QString name : match.captured(1).split(QStringLiteral(", ")))
            owners[match.captured(2)].append(name.remove(architecture));
    }
    const QSet<QString> depends = packageNames(control(QStringLiteral("Depends")));
    for (const QString &path : opened) {
        const QStringList holders = owners.value(path) + owners.value(otherName(path));
        if (holders.isEmpty())
            return QStringLiteral("opened at run time, in no package: ") + path;
        if (std::none_of(holders.cbegin(), holders.cend(), [&depends](const QString &name) { return depends.contains(name); }))
            return QStringLiteral("opened at run time from %1, which the package does not depend on: %2")
                .arg(holders.join(QStringLiteral(", ")), path);
    }
    return QString();
}

QTEST_MAIN(TestInstall)
#include "tst_install.moc"
