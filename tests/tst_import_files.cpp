// The checks a CSV file passes before anything is sent, with a real Controller against the stand-in
// server: the ownership confirmation before the dialog, a cancelled dialog, files that cannot be
// read, are too large, are not regular files (a FIFO, a folder, a device) or are not UTF-8, and
// the gates that are only checked once the dialog has closed (busy, no workspace, read-only).
#include "controllerprobe.h"
#include "e2e.h"
#include "importtesting.h"
#include "livecontroller.h"
#include "reports/importrules.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace ImportTesting;

class TestImportFiles : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void refusedFiles_data();
    void refusedFiles();
    void fifoRefusedWithoutBlocking();
    void ownershipCheckedBeforeTheDialog();
    void cancelledDialog();
    void gatesCheckedAfterTheDialog_data();
    void gatesCheckedAfterTheDialog();

private:
    QTemporaryDir m_dir;
};

void TestImportFiles::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Tallyway"));
    QCoreApplication::setApplicationName(QStringLiteral("Tallyway"));
    QVERIFY(m_dir.isValid());
}

void TestImportFiles::refusedFiles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("expected"); // empty: uploaded

    const QString unavailable = QString::fromUtf8(ImportRules::unavailableText);
    QTest::newRow("900,001 bytes") << "oversized" << unavailable;
    QTest::newRow("far larger than the limit") << "huge" << unavailable;
    QTest::newRow("a folder") << "folder" << unavailable;
    QTest::newRow("a missing file") << "missing" << unavailable;
    QTest::newRow("a character device") << "device" << unavailable;
    QTest::newRow("an invalid UTF-8 byte") << "invalid" << QString::fromUtf8(ImportRules::notUtf8Text);
    QTest::newRow("an overlong encoding") << "overlong" << QString::fromUtf8(ImportRules::notUtf8Text);
    QTest::newRow("exactly 900,000 bytes") << "exact" << QString();
}

void TestImportFiles::refusedFiles()
{
    QFETCH(QString, kind);
    QFETCH(QString, expected);
    LiveController live;
    QVERIFY(live.connect());
    Controller &c = live.controller();
    live.server().clearRequestLog();

    // One valid record whose ignored last column fills the file to the size wanted.
    const auto sized = [](qsizetype size) {
        const QByteArray head = "Start date,Start time,End date,End time,Note\n2024-01-01,09:00,2024-01-01,10:00,";
        return head + QByteArray(size - head.size(), 'x');
    };
    QString path;
    if (kind == u"oversized")
        path = writeFile(m_dir, QStringLiteral("oversized.csv"), sized(900001));
    else if (kind == u"huge")
        path = writeFile(m_dir, QStringLiteral("huge.csv"), sized(8 * 1024 * 1024));
    else if (kind == u"folder")
        path = m_dir.path();
    else if (kind == u"missing")
        path = m_dir.filePath(QStringLiteral("no-such-file.csv"));
    else if (kind == u"device")
        path = QStringLiteral("/dev/zero");
    else if (kind == u"invalid")
        path = writeFile(m_dir, QStringLiteral("invalid.csv"), QByteArray("Start date\n\xff\n"));
    else if (kind == u"overlong")
        path = writeFile(m_dir, QStringLiteral("overlong.csv"), QByteArray("Start date\n\xc0\xaf\n"));
    else
        path = writeFile(m_dir, QStringLiteral("exact.csv"), sized(900000));
    QVERIFY(!path.isEmpty());

    Chooser chooser;
    chooser.path = path;
    chooser.attach(c);
    c.previewCsv(QString::fromLatin1(kSource), QString::fromLatin1(kZone), true);
    if (!expected.isEmpty()) {
        QCOMPARE(c.message(), expected);
        QVERIFY(!c.busy());
        QVERIFY(E2E::waitForQuiet(c));
        QVERIFY(previewRequests(live.server()).isEmpty());
        QVERIFY(c.importPreview().isEmpty());
        return;
    }
    QVERIFY(c.busy());
    QVERIFY(E2E::waitUntil([&] { return !c.busy(); }));
    QCOMPARE(previewRequests(live.server()).size(), 1);
    QCOMPARE(c.message(), QStringLiteral("Preview only: no time entries have been written"));
    QCOMPARE(job(c).value(QStringLiteral("total")).toInteger(), 1);
}

void TestImportFiles::fifoRefusedWithoutBlocking()
{
    LiveController live;
    QVERIFY(live.connect());
    Controller &c = live.controller();
    live.server().clearRequestLog();
    const QString path = m_dir.filePath(QStringLiteral("pipe.csv"));
    QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);

    // Should the reading ever block on the FIFO, a writer turns up, writes a valid file and
    // closes, so the test fails on what was uploaded instead of hanging.
    std::atomic<bool> done { false };
    std::thread writer([&done, name = QFile::encodeName(path), content = detailedCsv(1)] {
        while (!done.load()) {
            const int fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                const ssize_t written = ::write(fd, content.constData(), size_t(content.size()));
                Q_UNUSED(written);
                ::close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });

    Chooser chooser;
    chooser.path = path;
    chooser.attach(c);
    c.previewCsv(QString::fromLatin1(kSource), QString::fromLatin1(kZone), true);
    done.store(true);
    writer.join();
    QCOMPARE(c.message(), QString::fromUtf8(ImportRules::unavailableText));
    QVERIFY(!c.busy());
    // Every request sent by now is answered: a preview would be in the log.
    QVERIFY(E2E::waitForQuiet(c));
    QVERIFY(previewRequests(live.server()).isEmpty());
}

void TestImportFiles::ownershipCheckedBeforeTheDialog()
{
    Controller c;
    Chooser chooser;
    chooser.path = QStringLiteral("/nonexistent.csv");
    chooser.attach(c);
    ControllerProbe::setBusy(c, true);
    c.previewCsv(QString::fromLatin1(kSource), QString::fromLatin1(kZone), false);
    QCOMPARE(c.message(), QStringLiteral("Confirm that source records belong to the current account."));
    QCOMPARE(chooser.calls, 0);
    QVERIFY(!c.busy());
}

void TestImportFiles::cancelledDialog()
{
    LiveController live;
    QVERIFY(live.connect());
    Controller &c = live.controller();
    live.server().clearRequestLog();
    const QString before = c.message();
    Chooser chooser; // an empty path: the member cancelled
    chooser.attach(c);
    c.previewCsv(QString::fromLatin1(kSource), QString::fromLatin1(kZone), true);
    QCOMPARE(chooser.calls, 1);
    QCOMPARE(c.message(), before);
    QVERIFY(!c.busy());
    // Every request sent by now is answered: a preview would be in the log.
    QVERIFY(E2E::waitForQuiet(c));
    QVERIFY(previewRequests(live.server()).isEmpty());
}

void TestImportFiles::gatesCheckedAfterTheDialog_data()
{
    QTest::addColumn<QString>("during");
    QTest::addColumn<QString>("expected"); // empty: the message stays as it was
    QTest::newRow("a request began while the dialog was open") << "busy" << QString::fromUtf8(ImportRules::busyText);
    QTest::newRow("no workspace selected") << "workspace" << QString::fromUtf8(ImportRules::noWorkspaceText);
    QTest::newRow("read-only probe") << "readOnly" << QString();
}

void TestImportFiles::gatesCheckedAfterTheDialog()
{
    QFETCH(QString, during);
    QFETCH(QString, expected);
    LiveController live;
    QVERIFY(live.connect());
    Controller &c = live.controller();
    live.server().clearRequestLog();
    const QString before = c.message();

    Chooser chooser;
    chooser.path = writeFile(m_dir, QStringLiteral("gated.csv"), detailedCsv(2));
    chooser.whileOpen = [&] {
        if (during == u"busy")
            ControllerProbe::setBusy(c, true);
        else if (during == u"workspace")
            ControllerProbe::setWorkspace(c, QString());
        else
            c.setReadOnly(true);
    };
    chooser.attach(c);
    c.previewCsv(QString::fromLatin1(kSource), QString::fromLatin1(kZone), true);
    QCOMPARE(chooser.calls, 1);
    QCOMPARE(c.message(), expected.isEmpty() ? before : expected);
    // Every request sent by now is answered: a preview would be in the log.
    QVERIFY(E2E::waitForQuiet(c));
    QVERIFY(previewRequests(live.server()).isEmpty());
    QVERIFY(c.importPreview().isEmpty());
}

QTEST_MAIN(TestImportFiles)
#include "tst_import_files.moc"
