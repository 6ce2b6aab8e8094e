// The application as a user installs it: the Debian package that `cpack -G DEB` makes from this build,
// unpacked into a folder of its own. It must hold exactly the application (no stand-in server, no
// tests, no library of the build's own) with the modes a package needs, under the names its desktop
// entry, icons and AppStream data give one another, and both validators must pass. It is a package the
// distribution would accept: lintian finds no error and no warning, the programs and the libraries
// shipped with them stay private (in /usr/lib/tallyway, never where the dynamic loader or the PATH
// finds them, and no ldconfig), every ELF file is stripped and built with the distribution's
// hardening, the copyright file carries the licence of everything built in and names every holder
// whose notice is in it, the size the package announces is the size of its files, and the changelog
// and the manual page match the program, which answers --help, --help-all and --version without a
// display. The programs, started from the unpacked folder with a fresh profile, must work on their
// own: Tallyway, started through its link on the PATH, answers the read-only probe against the
// stand-in server program and looks for tallyway-dictation in its own folder, and tallyway-dictation
// there answers its probe with the whisper.cpp libraries shipped in the package. Everything they load
// comes from the package or the system, and what they load only at run time (plugins, QML modules,
// libraries opened by name) comes from a package the package depends on: dpkg-shlibdeps cannot see
// those.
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
#include <QtTest>
#include <QXmlStreamReader>

namespace {

const QString appId = QStringLiteral("example.tallyway.Tallyway");
// The programs' own folder, and their libraries' beside it.
const QString privateBin = QStringLiteral("lib/tallyway/bin/");
const QString privateLib = QStringLiteral("lib/tallyway/lib/");
const QList<int> iconSizes { 16, 24, 32, 48, 64, 128, 256, 512 };

struct Run
{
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
struct Loaded
{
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
            const QStringList found = loaded.objects.filter(
                QRegularExpression(QStringLiteral("/%1$").arg(QRegularExpression::escape(name))));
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

// A licence's or a notice's text line by line, each trimmed, without the empty lines at its end.
QStringList textLines(const QString &text)
{
    QStringList kept;
    for (const QString &line : text.split(u'\n'))
        kept.append(line.trimmed());
    while (!kept.isEmpty() && kept.constLast().isEmpty())
        kept.removeLast();
    return kept;
}

// The paragraph of the copyright file that covers a path: as the format reads it, the last one whose
// patterns match it.
QHash<QString, QString> coveringParagraph(const QList<QHash<QString, QString>> &paragraphs, const QString &path)
{
    static const QRegularExpression space(QStringLiteral("\\s+"));
    QHash<QString, QString> covering;
    for (const auto &paragraph : paragraphs) {
        for (const QString &pattern : paragraph.value(QStringLiteral("Files")).split(space, Qt::SkipEmptyParts)) {
            if (QRegularExpression(QRegularExpression::wildcardToRegularExpression(pattern)).match(path).hasMatch())
                covering = paragraph;
        }
    }
    return covering;
}

// The text of a licence the copyright file carries in a paragraph of its own, line by line.
QStringList licenceText(const QList<QHash<QString, QString>> &paragraphs, const QString &name)
{
    QStringList text;
    for (const auto &paragraph : paragraphs) {
        const QString licence = paragraph.value(QStringLiteral("License"));
        if (!paragraph.contains(QStringLiteral("Files")) && licence.section(u'\n', 0, 0) == name)
            text = textLines(licence.section(u'\n', 1));
    }
    return text;
}

} // namespace

class TestInstall : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void controlFields();
    void installedSizeIsTheFilesSize();
    void packageHoldsExactlyTheApplication();
    void lintianFindsNothingToReport();
    void librariesStayPrivate();
    void onlyTheApplicationIsOnThePath();
    void elfFilesAreStrippedAndHardened();
    void copyrightCoversTheFonts();
    void copyrightNamesTheShippedLibrariesHolders_data();
    void copyrightNamesTheShippedLibrariesHolders();
    void changelogAndManualPageMatchTheProgram();
    void helpAndVersionNeedNoDisplay_data();
    void helpAndVersionNeedNoDisplay();
    void metadataValidates_data();
    void metadataValidates();
    void namesAgree();
    void installedProgramAnswersTheProbe();
    void linkedProgramFindsDictationInItsFolder();
    void installedDictationAnswers_data();
    void installedDictationAnswers();

private:
    QString root(const QString &path = QString()) const { return m_work.filePath(QStringLiteral("root/usr/") + path); }
    // The package's paths as dpkg lists them ("usr/bin/Tallyway"), links with their target.
    QStringList listedPaths() const;
    // Every ELF file of the unpacked package, by its path in the package.
    QStringList elfFiles() const;
    // The unpacked file of a path in the package ("usr/lib/…").
    QString unpacked(const QString &path) const { return m_work.filePath(QStringLiteral("root/") + path); }
    QString control(const QString &field) const { return m_control.value(field); }
    // Runs an installed program with the loader's report into a fresh folder.
    Run runTraced(const QString &program, const QStringList &arguments, Loaded *loaded);
    // Why the loaded objects do not come from the package and the packages it depends on; empty when they do.
    QString loadedFromElsewhere(const Loaded &loaded);

    QTemporaryDir m_work;
    QString m_package;
    QStringList m_listing;
    QHash<QString, QString> m_control;
    // The paragraphs of the copyright file, each field by its name, continuation lines joined by "\n".
    QList<QHash<QString, QString>> m_copyright;
    int m_traces = 0;
};

void TestInstall::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Tallyway"));
    QCoreApplication::setApplicationName(QStringLiteral("Tallyway"));
    QVERIFY(m_work.isValid());

    // The package, as the README makes it, into a folder of this test's own.
    const Run cpack = runProgram(QStringLiteral("cpack"),
        { QStringLiteral("--config"), QStringLiteral(TALLYWAY_BINARY_DIR "/CPackConfig.cmake"), QStringLiteral("-G"),
            QStringLiteral("DEB"), QStringLiteral("-B"), m_work.filePath(QStringLiteral("cpack")) },
        300000);
    QVERIFY2(cpack.finished && cpack.exitCode == 0, qPrintable(cpack.out + cpack.err));
    m_package = m_work.filePath(QStringLiteral("cpack/tallyway_1.0.0_amd64.deb"));
    QVERIFY2(QFileInfo::exists(m_package), qPrintable(cpack.out));

    const Run list = runProgram(QStringLiteral("dpkg-deb"), { QStringLiteral("--contents"), m_package });
    QVERIFY2(list.exitCode == 0, qPrintable(list.err));
    // "-rwxr-xr-x root/root 31240 2026-12-15 06:41 ./usr/bin/tallyway-dictation": mode, owner and path
    // (and a link's target), with the shipped libraries' version numbers left open.
    static const QRegularExpression entry(
        QStringLiteral("^(\\S+) (\\S+)\\s+\\d+ \\S+ \\S+ \\./(.*)$"), QRegularExpression::MultilineOption);
    static const QRegularExpression version(QStringLiteral("(\\.so\\.\\d+)(\\.\\d+)+"));
    for (auto it = entry.globalMatch(list.out); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        QString path = match.captured(3);
        if (path.isEmpty())
            continue; // the archive's root folder, "./"
        path.replace(version, QStringLiteral("\\1.*"));
        m_listing.append(match.captured(1) + u' ' + match.captured(2) + u' ' + path);
    }

    const Run fields = runProgram(QStringLiteral("dpkg-deb"), { QStringLiteral("--field"), m_package });
    QVERIFY2(fields.exitCode == 0, qPrintable(fields.err));
    static const QRegularExpression field(QStringLiteral("^(\\S+): (.*)$"), QRegularExpression::MultilineOption);
    for (auto it = field.globalMatch(fields.out); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        m_control.insert(match.captured(1), match.captured(2));
    }

    const Run unpack = runProgram(QStringLiteral("dpkg-deb"),
        { QStringLiteral("--extract"), m_package, m_work.filePath(QStringLiteral("root")) });
    QVERIFY2(unpack.exitCode == 0, qPrintable(unpack.err));

    // The copyright file's machine-readable format: paragraphs of fields, continuation lines indented.
    m_copyright.append(QHash<QString, QString>());
    QString name;
    for (const QByteArray &raw : TestUtil::readFile(root(QStringLiteral("share/doc/tallyway/copyright"))).split('\n')) {
        const QString line = QString::fromUtf8(raw);
        if (line.trimmed().isEmpty()) {
            if (!m_copyright.constLast().isEmpty())
                m_copyright.append(QHash<QString, QString>());
        } else if (line.startsWith(u' ')) {
            QVERIFY2(!name.isEmpty(), qPrintable(line));
            m_copyright.last()[name] += u'\n' + (line == u" ." ? QString() : line.mid(1));
        } else {
            name = line.section(u':', 0, 0);
            m_copyright.last()[name] = line.section(u':', 1).trimmed();
        }
    }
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

// The size apt announces, and makes room for, is what the files take: a link counts as a link, not
// as its target once more.
void TestInstall::installedSizeIsTheFilesSize()
{
    qint64 bytes = 0;
    QDirIterator it(m_work.filePath(QStringLiteral("root")), QDir::Files | QDir::NoSymLinks | QDir::Hidden,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        bytes += it.fileInfo().size();
    }
    QVERIFY(bytes > 0);
    bool read = false;
    const qint64 announced = control(QStringLiteral("Installed-Size")).toLongLong(&read);
    QVERIFY2(read, qPrintable(control(QStringLiteral("Installed-Size"))));
    const double files = double(bytes) / 1024;
    QVERIFY2(std::abs(double(announced) - files) <= 0.1 * files,
        qPrintable(QStringLiteral("Installed-Size: %1 KiB, the files: %2 KiB").arg(announced).arg(qRound64(files))));
}

void TestInstall::packageHoldsExactlyTheApplication()
{
    const QString folder = QStringLiteral("drwxr-xr-x root/root ");
    const QString program = QStringLiteral("-rwxr-xr-x root/root ");
    const QString data = QStringLiteral("-rw-r--r-- root/root ");
    const QString link = QStringLiteral("lrwxrwxrwx root/root ");
    QStringList expected {
        folder + QStringLiteral("usr/"),
        folder + QStringLiteral("usr/bin/"),
        link + QStringLiteral("usr/bin/Tallyway -> ../lib/tallyway/bin/Tallyway"),
        folder + QStringLiteral("usr/lib/"),
        folder + QStringLiteral("usr/lib/tallyway/"),
        folder + QStringLiteral("usr/lib/tallyway/bin/"),
        program + QStringLiteral("usr/lib/tallyway/bin/Tallyway"),
        folder + QStringLiteral("usr/share/"),
        folder + QStringLiteral("usr/share/applications/"),
        data + QStringLiteral("usr/share/applications/example.tallyway.Tallyway.desktop"),
        folder + QStringLiteral("usr/share/doc/"),
        folder + QStringLiteral("usr/share/doc/tallyway/"),
        data + QStringLiteral("usr/share/doc/tallyway/changelog.gz"),
        data + QStringLiteral("usr/share/doc/tallyway/copyright"),
        folder + QStringLiteral("usr/share/icons/"),
        folder + QStringLiteral("usr/share/icons/hicolor/"),
        folder + QStringLiteral("usr/share/icons/hicolor/scalable/"),
        folder + QStringLiteral("usr/share/icons/hicolor/scalable/apps/"),
        data + QStringLiteral("usr/share/icons/hicolor/scalable/apps/example.tallyway.Tallyway.svg"),
        folder + QStringLiteral("usr/share/man/"),
        folder + QStringLiteral("usr/share/man/man1/"),
        data + QStringLiteral("usr/share/man/man1/Tallyway.1.gz"),
        folder + QStringLiteral("usr/share/metainfo/"),
        data + QStringLiteral("usr/share/metainfo/example.tallyway.Tallyway.metainfo.xml"),
    };
    for (const int size : iconSizes) {
        const QString sized = QStringLiteral("usr/share/icons/hicolor/%1x%1/").arg(size);
        expected << folder + sized << folder + sized + QStringLiteral("apps/")
                 << data + sized + QStringLiteral("apps/example.tallyway.Tallyway.png");
    }
#ifdef TALLYWAY_HAS_DICTATION
    expected.append(program + QStringLiteral("usr/lib/tallyway/bin/tallyway-dictation"));
#endif
#if TALLYWAY_SHIPS_WHISPER
    expected.append(folder + QStringLiteral("usr/lib/tallyway/lib/"));
    for (const QString &soname : { QStringLiteral("libwhisper.so.1"), QStringLiteral("libggml.so.0"),
             QStringLiteral("libggml-base.so.0"), QStringLiteral("libggml-cpu.so.0") }) {
        expected.append(link + QStringLiteral("usr/lib/tallyway/lib/%1 -> %1.*").arg(soname));
        expected.append(data + QStringLiteral("usr/lib/tallyway/lib/%1.*").arg(soname));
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

    // Nothing but the package's files: no maintainer script (the libraries need no ldconfig), no
    // trigger, no shlibs file (they are nobody else's).
    const Run control = runProgram(QStringLiteral("sh"),
        { QStringLiteral("-c"), QStringLiteral("dpkg-deb --ctrl-tarfile \"$1\" | tar -t"), QStringLiteral("sh"),
            m_package });
    QVERIFY2(control.exitCode == 0, qPrintable(control.err));
    QStringList members = control.out.split(u'\n', Qt::SkipEmptyParts);
    members.removeAll(QStringLiteral("./"));
    members.sort();
    QCOMPARE(members, (QStringList { QStringLiteral("./control"), QStringLiteral("./md5sums") }));
}

// Every error lintian knows of is mended; a warning that is kept is overridden, with the reason
// written above the override.
void TestInstall::lintianFindsNothingToReport()
{
    const Run lintian = runProgram(QStringLiteral("lintian"),
        { QStringLiteral("--fail-on"), QStringLiteral("error,warning"), QStringLiteral("--no-tag-display-limit"),
            m_package },
        300000);
    QVERIFY2(lintian.finished, "lintian did not finish");
    // 1 is lintian's own failure; 2, what it found, which the tags say.
    QVERIFY2(lintian.exitCode != 1 && lintian.exitCode != -1, qPrintable(lintian.out + lintian.err));
    static const QRegularExpression tag(QStringLiteral("^[EW]: .*$"), QRegularExpression::MultilineOption);
    QStringList found;
    for (auto it = tag.globalMatch(lintian.out); it.hasNext();)
        found.append(it.next().captured(0));
    QVERIFY2(found.isEmpty(), qPrintable(found.join(u'\n')));
    QVERIFY2(lintian.exitCode == 0, qPrintable(lintian.out + lintian.err));

    const QString overrides = root(QStringLiteral("share/lintian/overrides/tallyway"));
    if (!QFileInfo::exists(overrides))
        return;
    bool reason = false;
    for (const QByteArray &raw : TestUtil::readFile(overrides).split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(u'#')) {
            reason = true;
        } else if (!line.isEmpty()) {
            QVERIFY2(reason, qPrintable(QStringLiteral("an override without its reason: ") + line));
            reason = false;
        }
    }
}

// The libraries shipped with tallyway-dictation are private: none where the dynamic loader looks by
// itself, so no other program gets them in place of its own. Those folders are the loader's defaults
// and every folder its configuration names (ldconfig reads the same), the architecture's own among them.
void TestInstall::librariesStayPrivate()
{
    QStringList loaderFolders { QStringLiteral("/lib"), QStringLiteral("/lib64") };
    const Run ldconfig = runProgram(
        QStringLiteral("/sbin/ldconfig"), { QStringLiteral("-v"), QStringLiteral("-N"), QStringLiteral("-X") });
    static const QRegularExpression scanned(QStringLiteral("^(/\\S*):"), QRegularExpression::MultilineOption);
    for (auto it = scanned.globalMatch(ldconfig.out); it.hasNext();)
        loaderFolders.append(it.next().captured(1));
    // /lib is /usr/lib on Debian 12, and ldconfig names each folder once.
    for (const QString &folder : QStringList(loaderFolders))
        loaderFolders.append(
            folder.startsWith(QStringLiteral("/usr/")) ? folder.mid(4) : QStringLiteral("/usr") + folder);
    const Run multiarch = runProgram(QStringLiteral("dpkg-architecture"), { QStringLiteral("-qDEB_HOST_MULTIARCH") });
    QVERIFY2(multiarch.exitCode == 0, qPrintable(multiarch.err));
    QVERIFY2(loaderFolders.contains(QStringLiteral("/usr/lib/") + multiarch.out.trimmed()),
        qPrintable(loaderFolders.join(u' ')));

    static const QRegularExpression library(QStringLiteral("\\.so(\\.|$)"));
    int libraries = 0;
    for (const QString &entry : listedPaths()) {
        const QString path = entry.section(QStringLiteral(" -> "), 0, 0);
        if (!library.match(QFileInfo(path).fileName()).hasMatch())
            continue;
        ++libraries;
        QVERIFY2(path.startsWith(QStringLiteral("usr/") + privateLib), qPrintable(path));
        const QString folder = u'/' + QFileInfo(path).path();
        QVERIFY2(!loaderFolders.contains(folder), qPrintable(path));
    }
#if TALLYWAY_SHIPS_WHISPER
    QCOMPARE(libraries, 8); // four sonames, each a link to its file
#else
    QCOMPARE(libraries, 0);
#endif

    // The programs find them through their own RUNPATH, relative to where they are.
    for (const QString &program : elfFiles()) {
        if (!program.startsWith(QStringLiteral("usr/") + privateBin))
            continue;
        const Run dynamic = runProgram(QStringLiteral("readelf"), { QStringLiteral("--dynamic"), unpacked(program) });
        QVERIFY2(dynamic.out.contains(QStringLiteral("[$ORIGIN/../lib]")), qPrintable(program + u'\n' + dynamic.out));
    }
}

// tallyway-dictation is started by the application alone (run by hand it only answers that its
// arguments are wrong): the application is the one program on the PATH.
void TestInstall::onlyTheApplicationIsOnThePath()
{
    static const QRegularExpression onPath(QStringLiteral("^(usr/)?(local/)?(s?bin|games)/[^/]"));
    QStringList commands;
    for (const QString &entry : listedPaths()) {
        if (onPath.match(entry).hasMatch())
            commands.append(entry);
    }
    QCOMPARE(commands, QStringList { QStringLiteral("usr/bin/Tallyway -> ../lib/tallyway/bin/Tallyway") });
}

// Stripped, and hardened as the distribution's flags harden (dpkg-buildflags with every hardening
// feature of Debian 12: fortified libc calls, a strong stack protector, read-only relocations bound
// at start-up, position-independent programs), as hardening-check reads them from the ELF files.
// Its fortify check cannot tell a file built without fortification from one whose calls the
// compiler could not check, so a file of only unchecked calls passes when another file of its
// folder, built with it, has checked ones.
void TestInstall::elfFilesAreStrippedAndHardened()
{
    const QStringList files = elfFiles();
    QVERIFY(files.contains(QStringLiteral("usr/") + privateBin + QStringLiteral("Tallyway")));
    for (const QString &file : files) {
        const Run described = runProgram(QStringLiteral("file"), { QStringLiteral("--brief"), unpacked(file) });
        QVERIFY2(described.out.contains(QStringLiteral(", stripped")), qPrintable(file + u' ' + described.out));
    }
#if !TALLYWAY_HARDENED
    QSKIP("this build does not take the hardening flags (a Debug or sanitizer build): its package is not one to ship");
#else
    QHash<QString, QStringList> unchecked; // folder -> files with only unchecked calls
    QSet<QString> fortifiedFolders;
    for (const QString &file : files) {
        const Run check = runProgram(QStringLiteral("hardening-check"), { unpacked(file) });
        QVERIFY2(check.finished && !check.out.isEmpty(), qPrintable(file + u' ' + check.err));
        QHash<QString, QString> verdicts;
        for (const QString &line : check.out.split(u'\n')) {
            if (line.startsWith(u' '))
                verdicts.insert(line.section(u':', 0, 0).trimmed(), line.section(u':', 1).trimmed());
        }
        const QString report = file + u'\n' + check.out;
        const QString pie = verdicts.value(QStringLiteral("Position Independent Executable"));
        QVERIFY2(pie.startsWith(QStringLiteral("yes")) || pie == u"no, regular shared library (ignored)",
            qPrintable(report));
        QVERIFY2(verdicts.value(QStringLiteral("Stack protected")) == u"yes", qPrintable(report));
        QVERIFY2(verdicts.value(QStringLiteral("Read-only relocations")) == u"yes", qPrintable(report));
        QVERIFY2(verdicts.value(QStringLiteral("Immediate binding")) == u"yes", qPrintable(report));
        const QString fortify = verdicts.value(QStringLiteral("Fortify Source functions"));
        const QString folder = QFileInfo(file).path();
        if (fortify.startsWith(QStringLiteral("yes")))
            fortifiedFolders.insert(folder);
        else if (fortify.startsWith(QStringLiteral("no, only unprotected functions found")))
            unchecked[folder].append(file);
        else
            QVERIFY2(
                fortify.startsWith(QStringLiteral("unknown, no protectable libc functions used")), qPrintable(report));
    }
    for (auto it = unchecked.cbegin(); it != unchecked.cend(); ++it)
        QVERIFY2(fortifiedFolders.contains(it.key()),
            qPrintable(QStringLiteral("no fortified call: ") + it.value().join(u' ')));
    QVERIFY(fortifiedFolders.contains(QStringLiteral("usr/") + privateBin.chopped(1)));
#endif
}

// The fonts built into the application are under the SIL Open Font License 1.1: the copyright file
// names every font file with its copyright holders, as its own licence file names them, and carries
// the licence's text as the fonts came with it.
void TestInstall::copyrightCoversTheFonts()
{
    const QStringList licence = licenceText(m_copyright, QStringLiteral("OFL-1.1"));
    QVERIFY2(!licence.isEmpty(), "no License: OFL-1.1 paragraph with the licence's text");

    const QDir fonts(QStringLiteral(TALLYWAY_SOURCE_DIR "/qml/fonts"));
    const QStringList files = fonts.entryList({ QStringLiteral("*.ttf") }, QDir::Files);
    QCOMPARE(files.size(), 12);
    for (const QString &file : files) {
        const QString path = QStringLiteral("qml/fonts/") + file;
        const QHash<QString, QString> covering = coveringParagraph(m_copyright, path);
        QVERIFY2(covering.value(QStringLiteral("License")) == u"OFL-1.1", qPrintable(path));

        // TallyNum is made from Poppins and carries Poppins's licence file.
        const QString family = file.startsWith(QStringLiteral("noto_sans_hebrew")) ? QStringLiteral("noto_sans_hebrew")
                                                                                   : QStringLiteral("poppins");
        const QString licenceFile
            = QString::fromUtf8(TestUtil::readFile(fonts.filePath(family + QStringLiteral("_OFL.txt"))));
        const QString holders = licenceFile.section(u'\n', 0, 0)
                                    .remove(QStringLiteral("Copyright "))
                                    .remove(QStringLiteral(" All Rights Reserved."));
        QVERIFY2(!holders.isEmpty() && covering.value(QStringLiteral("Copyright")).contains(holders),
            qPrintable(path + QStringLiteral(": ") + covering.value(QStringLiteral("Copyright"))));
        QCOMPARE(licence, textLines(licenceFile.mid(licenceFile.indexOf(QStringLiteral("-----")))));
    }
}

void TestInstall::copyrightNamesTheShippedLibrariesHolders_data()
{
    QTest::addColumn<QString>("library");
    QTest::addColumn<QStringList>("sources");

    // Files of the release archive, or folders whose files (not their subfolders) count: the sources
    // each library is built from on x86-64 and the headers they include (ggml's processor back end
    // without the llamafile and KleidiAI kernels, which are not built, and of ggml's public headers
    // those of its core and its processor back end: the other back ends are not built). The
    // archive's LICENSE is the project's own notice.
    QStringList common { QStringLiteral("LICENSE") };
    for (const char *header :
        { "ggml.h", "ggml-alloc.h", "ggml-backend.h", "ggml-cpp.h", "ggml-cpu.h", "ggml-opt.h", "gguf.h" })
        common.append(QStringLiteral("ggml/include/") + QLatin1String(header));
    QTest::newRow("whisper") << "libwhisper.so.1"
                             << common + QStringList { QStringLiteral("include"), QStringLiteral("src") };
    QTest::newRow("ggml") << "libggml.so.0" << common + QStringList { QStringLiteral("ggml/src") };
    QTest::newRow("ggml-base") << "libggml-base.so.0" << common + QStringList { QStringLiteral("ggml/src") };
    QTest::newRow("ggml-cpu") << "libggml-cpu.so.0"
                              << common
            + QStringList { QStringLiteral("ggml/src"), QStringLiteral("ggml/src/ggml-cpu"),
                  QStringLiteral("ggml/src/ggml-cpu/amx"), QStringLiteral("ggml/src/ggml-cpu/arch/x86") };
}

// The whisper.cpp libraries shipped with tallyway-dictation are built from its release archive: the
// copyright file's paragraph for each names every holder of a copyright notice in the sources it is
// built from, and carries the licence's text as the archive has it.
void TestInstall::copyrightNamesTheShippedLibrariesHolders()
{
    QFETCH(QString, library);
    QFETCH(QStringList, sources);
#if !TALLYWAY_SHIPS_WHISPER
    QSKIP("this build ships no whisper.cpp libraries");
#elif !defined(TALLYWAY_WHISPER_SOURCE_ARCHIVE)
    QSKIP("whisper.cpp's release archive is not here to read its notices from");
#else
    const QDir archive(m_work.filePath(QStringLiteral("whisper-sources")));
    if (!archive.exists()) {
        QVERIFY(QDir().mkpath(archive.path()));
        const Run tar = runProgram(QStringLiteral("tar"),
            { QStringLiteral("-xzf"), QStringLiteral(TALLYWAY_WHISPER_SOURCE_ARCHIVE), QStringLiteral("-C"),
                archive.path(), QStringLiteral("--strip-components=1") });
        QVERIFY2(tar.exitCode == 0, qPrintable(tar.err));
    }
    const QString shipped = QStringLiteral("usr/") + privateLib + library;
    QVERIFY2(QFileInfo::exists(unpacked(shipped)), qPrintable(shipped));
    const QHash<QString, QString> covering = coveringParagraph(m_copyright, shipped);
    // The licence's text is in the paragraph itself or in a paragraph of its own.
    const QString licence = covering.value(QStringLiteral("License"));
    QCOMPARE(licence.section(u'\n', 0, 0), QStringLiteral("MIT"));
    const QStringList text = licence.contains(u'\n') ? textLines(licence.section(u'\n', 1))
                                                     : licenceText(m_copyright, QStringLiteral("MIT"));
    const QString licenceFile = QString::fromUtf8(TestUtil::readFile(archive.filePath(QStringLiteral("LICENSE"))));
    QCOMPARE(text, textLines(licenceFile.mid(licenceFile.indexOf(QStringLiteral("Permission")))));

    // "Copyright (c) 2023-2026 The ggml authors", "// MIT licensed. Copyright (c) 2023 A and B."
    static const QRegularExpression notice(
        QStringLiteral("copyright\\s*(?:\\(c\\)|\u00a9)?\\s*(\\d{4}(?:\\s*[-,]\\s*\\d{4})*)\\s+(.*?)\\.?\\s*$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::MultilineOption);
    QStringList files;
    for (const QString &source : sources) {
        const QFileInfo info(archive.filePath(source));
        QVERIFY2(info.exists(), qPrintable(source));
        if (info.isDir()) {
            for (const QString &name : QDir(info.filePath()).entryList(QDir::Files))
                files.append(source + u'/' + name);
        } else {
            files.append(source);
        }
    }
    int notices = 0;
    for (const QString &file : std::as_const(files)) {
        const QString text = QString::fromUtf8(TestUtil::readFile(archive.filePath(file)));
        for (auto it = notice.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            const QString holder = match.captured(1) + u' ' + match.captured(2);
            ++notices;
            QVERIFY2(covering.value(QStringLiteral("Copyright")).split(u'\n').contains(holder),
                qPrintable(QStringLiteral("%1: \"%2\" of %3 is not named: %4")
                               .arg(library, holder, file, covering.value(QStringLiteral("Copyright")))));
        }
    }
    QVERIFY2(notices > 0, "no notice found, not even the project's own");
#endif
}

// The changelog's last entry is this version, and the manual page documents every option the
// program itself lists.
void TestInstall::changelogAndManualPageMatchTheProgram()
{
    const Run changelog = runProgram(QStringLiteral("sh"),
        { QStringLiteral("-c"), QStringLiteral("gzip -dc \"$1\" | dpkg-parsechangelog -l - -S Version"),
            QStringLiteral("sh"), root(QStringLiteral("share/doc/tallyway/changelog.gz")) });
    QVERIFY2(changelog.exitCode == 0, qPrintable(changelog.err));
    QCOMPARE(changelog.out.trimmed(), control(QStringLiteral("Version")));

    const Run help = runProgram(root(QStringLiteral("bin/Tallyway")), { QStringLiteral("--help") });
    QVERIFY2(help.exitCode == 0, qPrintable(help.err));
    // "  -h, --help    Displays …", "  --server <url>    Server URL"
    static const QRegularExpression option(QStringLiteral("--?[a-z][a-z-]*"));
    QStringList options;
    for (const QString &line : help.out.split(u'\n')) {
        const QString names = line.trimmed().section(QStringLiteral("  "), 0, 0);
        if (!names.startsWith(u'-'))
            continue;
        for (auto it = option.globalMatch(names); it.hasNext();)
            options.append(it.next().captured(0));
    }
    QVERIFY2(options.contains(QStringLiteral("--server")) && options.contains(QStringLiteral("--read-only-probe")),
        qPrintable(help.out));

    // Lines long enough that no option is broken across two.
    QProcessEnvironment wide = QProcessEnvironment::systemEnvironment();
    wide.insert(QStringLiteral("MANWIDTH"), QStringLiteral("1000"));
    const Run page = runProgram(QStringLiteral("man"),
        { QStringLiteral("--local-file"), QStringLiteral("--warnings"),
            root(QStringLiteral("share/man/man1/Tallyway.1.gz")) },
        60000, wide);
    QVERIFY2(page.exitCode == 0 && page.err.isEmpty(), qPrintable(page.err));
    // In a UTF-8 locale man writes a hyphen as U+2010 and a minus as U+2212.
    const QString text = QString(page.out).replace(QChar(0x2010), u'-').replace(QChar(0x2212), u'-');
    for (const QString &name : options)
        QVERIFY2(text.contains(name), qPrintable(name + QStringLiteral(" is not in the manual page")));
}

void TestInstall::helpAndVersionNeedNoDisplay_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("version");
    // Answered without any Qt GUI object, which would say on standard error what the environment lacks.
    QTest::addColumn<bool>("quiet");

    QTest::newRow("--help") << QStringList { QStringLiteral("--help") } << false << true;
    QTest::newRow("-h") << QStringList { QStringLiteral("-h") } << false << true;
    QTest::newRow("--help-all") << QStringList { QStringLiteral("--help-all") } << false << false;
    QTest::newRow("--version") << QStringList { QStringLiteral("--version") } << true << true;
    QTest::newRow("-v") << QStringList { QStringLiteral("-v") } << true << true;
}

// Over ssh, on a text console or in a package's checks there is no display and no session bus: the
// help texts and the version still answer, as they do where the GUI application object can be made
// (here with Qt's own offscreen platform named on the command line, an option left to that object).
void TestInstall::helpAndVersionNeedNoDisplay()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, version);
    QFETCH(bool, quiet);

    const QString program = root(QStringLiteral("bin/Tallyway"));
    const Run shown
        = runProgram(program, QStringList { QStringLiteral("-platform"), QStringLiteral("offscreen") } + arguments);
    QVERIFY2(shown.finished && shown.exitCode == 0, qPrintable(shown.err));
    if (version)
        QCOMPARE(shown.out, QStringLiteral("Tallyway %1\n").arg(control(QStringLiteral("Version"))));
    else
        QVERIFY2(shown.out.contains(QStringLiteral("--server <url>")), qPrintable(shown.out));

    const QStringList withoutDisplay { QStringLiteral("-u"), QStringLiteral("DISPLAY"), QStringLiteral("-u"),
        QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("-u"), QStringLiteral("QT_QPA_PLATFORM"),
        QStringLiteral("-u"), QStringLiteral("DBUS_SESSION_BUS_ADDRESS") };
    for (const QStringList &environment : { QStringList { QStringLiteral("-i") }, withoutDisplay }) {
        const Run run = runProgram(QStringLiteral("env"), environment + QStringList { program } + arguments, 20000);
        const QString how = environment.join(u' ');
        QVERIFY2(run.finished && run.exitCode == 0,
            qPrintable(how + QStringLiteral(": exit code %1\n").arg(run.exitCode) + run.err));
        QCOMPARE(run.out, shown.out);
        if (quiet)
            QVERIFY2(run.err.isEmpty(), qPrintable(how + u'\n' + run.err));
    }
}

void TestInstall::metadataValidates_data()
{
    QTest::addColumn<QString>("validator");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("file");

    QTest::newRow("desktop entry") << "desktop-file-validate" << QStringList()
                                   << "share/applications/example.tallyway.Tallyway.desktop";
    QTest::newRow("AppStream metainfo") << "appstreamcli"
                                        << QStringList { QStringLiteral("validate"), QStringLiteral("--no-net") }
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
    QSettings entry(
        root(QStringLiteral("share/applications/") + appId + QStringLiteral(".desktop")), QSettings::IniFormat);
    entry.beginGroup(QStringLiteral("Desktop Entry"));
    QVERIFY(QFileInfo(root(QStringLiteral("bin/") + entry.value(QStringLiteral("Exec")).toString())).isExecutable());
    QCOMPARE(entry.value(QStringLiteral("Icon")).toString(), appId);
    QVERIFY(
        QFileInfo::exists(root(QStringLiteral("share/icons/hicolor/scalable/apps/") + appId + QStringLiteral(".svg"))));
    // Each rendered icon has the size its folder names, and is drawn (not an empty square).
    for (const int size : iconSizes) {
        const QImage icon(
            root(QStringLiteral("share/icons/hicolor/%1x%1/apps/").arg(size) + appId + QStringLiteral(".png")));
        QCOMPARE(icon.size(), QSize(size, size));
        QVERIFY(icon.hasAlphaChannel());
        QCOMPARE(qAlpha(icon.pixel(0, 0)), 0);
        QCOMPARE(qAlpha(icon.pixel(size / 2, size / 2)), 255);
    }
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
    QCOMPARE(releases, QStringList { control(QStringLiteral("Version")) });
}

void TestInstall::installedProgramAnswersTheProbe()
{
    QProcess server;
    server.start(QStringLiteral(TALLYWAY_BINARY_DIR "/devserver/tallyway-devserver"), { QStringLiteral("--open") });
    QVERIFY(server.waitForStarted(10000));
    QVERIFY(QTest::qWaitFor([&server] { return server.canReadLine(); }, 20000));
    const QString address = QString::fromUtf8(server.readLine()).trimmed();
    QVERIFY2(address.startsWith(QStringLiteral("http://127.0.0.1:")), qPrintable(address));

    const QString result = m_work.filePath(QStringLiteral("probe.json"));
    Loaded loaded;
    // Started as the desktop entry starts it: by its name on the PATH, a link into its own folder.
    const Run run = runTraced(root(QStringLiteral("bin/Tallyway")),
        { QStringLiteral("--server"), address, QStringLiteral("--read-only-probe"), result }, &loaded);
    server.terminate();
    server.waitForFinished(10000);
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(QString::number(run.exitCode) + u' ' + run.err));

    // The stand-in server's development workspace, loaded without signing in.
    const QJsonObject expected { { QStringLiteral("native_qml_loaded"), true }, { QStringLiteral("workspaces"), 1 },
        { QStringLiteral("entries"), 0 }, { QStringLiteral("read_only"), true },
        { QStringLiteral("platform"), QStringLiteral("offscreen") }, { QStringLiteral("pending"), 0 } };
    QCOMPARE(TestUtil::jsonObject(TestUtil::readFile(result)), expected);
    QVERIFY(!QImage(result + QStringLiteral(".png")).isNull());

    // The window's QML modules are among what it opened at run time.
    QVERIFY2(loaded.opened.filter(QStringLiteral("/qml/QtQuick/Controls/Material/")).size() > 0,
        qPrintable(loaded.opened.join(u'\n')));
    const QString elsewhere = loadedFromElsewhere(loaded);
    QVERIFY2(elsewhere.isEmpty(), qPrintable(elsewhere));
}

// Started through its link on the PATH, the application looks for tallyway-dictation in its own
// folder, where the package put it. The tool asks the application's own code (Dictation::helperPath)
// from beside the installed application, through a link of the same shape.
void TestInstall::linkedProgramFindsDictationInItsFolder()
{
    const QString target = QFileInfo(root(QStringLiteral("bin/Tallyway"))).symLinkTarget();
    const QString application = root(privateBin + QStringLiteral("Tallyway"));
    QCOMPARE(QFileInfo(target).canonicalFilePath(), QFileInfo(application).canonicalFilePath());
    const QString tool = root(privateBin + QStringLiteral("tallyway-helper-path"));
    const QString toolLink = root(QStringLiteral("bin/tallyway-helper-path"));
    QVERIFY(QFile::copy(QStringLiteral(TALLYWAY_HELPER_PATH_TOOL), tool));
    QVERIFY(QFile::link(QStringLiteral("../") + privateBin + QStringLiteral("tallyway-helper-path"), toolLink));
    const Run run = runProgram(toolLink, {});
    QFile::remove(toolLink);
    QFile::remove(tool);
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(run.err));
    const QDir ownFolder(QFileInfo(root(privateBin)).canonicalFilePath());
    QCOMPARE(run.out.trimmed(), ownFolder.filePath(QStringLiteral("tallyway-dictation")));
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
                                   << (processor ? QStringLiteral(R"({"status":"unavailable","reason":"no_model"})")
                                                 : cpu);
#ifdef TALLYWAY_TEST_MODEL
    // With a model it checks the sound system too: the PulseAudio client library it opens at run time.
    QTest::newRow("with the speech model")
        << QStringLiteral(TALLYWAY_TEST_MODEL) << (processor ? QStringLiteral(R"({"status":"available"})") : cpu);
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

    const QString program = root(privateBin + QStringLiteral("tallyway-dictation"));
    const QFileInfo application(QFileInfo(root(QStringLiteral("bin/Tallyway"))).canonicalFilePath());
    QCOMPARE(QFileInfo(program).canonicalPath(), application.path());
    Loaded loaded;
    const Run run = runTraced(program, { QStringLiteral("probe"), QStringLiteral("he"), model }, &loaded);
    QVERIFY2(run.finished && run.exitCode == 0, qPrintable(run.err));
    const QStringList lines = run.out.split(u'\n', Qt::SkipEmptyParts);
    QVERIFY2(!lines.isEmpty(), qPrintable(run.err));
    QCOMPARE(TestUtil::jsonObject(lines.constLast().toUtf8()), TestUtil::jsonObject(closing.toUtf8()));

#if TALLYWAY_SHIPS_WHISPER
    const QString shipped = QFileInfo(root(privateLib + QStringLiteral("libwhisper.so.1"))).canonicalFilePath();
    const bool loadedShipped = std::any_of(loaded.objects.cbegin(), loaded.objects.cend(),
        [&shipped](const QString &object) { return QFileInfo(object).canonicalFilePath() == shipped; });
    QVERIFY2(loadedShipped, qPrintable(loaded.objects.join(u'\n')));
#endif
    const QString elsewhere = loadedFromElsewhere(loaded);
    QVERIFY2(elsewhere.isEmpty(), qPrintable(elsewhere));
#endif
}

QStringList TestInstall::listedPaths() const
{
    QStringList paths;
    for (const QString &entry : m_listing)
        paths.append(entry.section(u' ', 2));
    return paths;
}

QStringList TestInstall::elfFiles() const
{
    QStringList files;
    const QDir unpacked(m_work.filePath(QStringLiteral("root")));
    QDirIterator it(unpacked.path(), QDir::Files | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly)
            && file.read(4)
                == "\x7f"
                   "ELF")
            files.append(unpacked.relativeFilePath(file.fileName()));
    }
    files.sort();
    return files;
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
    const Run search = runProgram(QStringLiteral("dpkg-query"), QStringList { QStringLiteral("--search") } + asked);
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
        if (std::none_of(
                holders.cbegin(), holders.cend(), [&depends](const QString &name) { return depends.contains(name); }))
            return QStringLiteral("opened at run time from %1, which the package does not depend on: %2")
                .arg(holders.join(QStringLiteral(", ")), path);
    }
    return QString();
}

QTEST_MAIN(TestInstall)
#include "tst_install.moc"
