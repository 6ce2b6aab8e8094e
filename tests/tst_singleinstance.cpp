// SingleInstance: one running instance per user over a local socket in the user's runtime folder.
// The test wrapper gives this process its own XDG_RUNTIME_DIR, so the real socket path is used.
#include "desktop/singleinstance.h"
#include "testutil.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Leaves a socket file behind that nobody listens on, as a crashed run does.
bool leaveDeadSocket(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address {};
    if (size_t(name.size()) >= sizeof(address.sun_path))
        return false;
    address.sun_family = AF_UNIX;
    memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0;
    ::close(fd);
    return bound;
}

bool isSocket(const QString &path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISSOCK(info.st_mode);
}

} // namespace

class TestSingleInstance : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void socketNameIsStablePerHome_data();
    void socketNameIsStablePerHome();
    void socketLivesInRuntimeFolder();
    void firstInstanceListensOwnerOnly();
    void secondInstanceActivatesFirst();
    void clientMessages_data();
    void clientMessages();
    void staleNameTakenOver_data();
    void staleNameTakenOver();
    void nameThatCannotBeTaken_data();
    void nameThatCannotBeTaken();

private:
    QString m_path;
};

void TestSingleInstance::init()
{
    m_path = SingleInstance::socketPath();
    QFile::remove(m_path);
}

void TestSingleInstance::cleanup()
{
    QFile::remove(m_path);
}

void TestSingleInstance::socketNameIsStablePerHome_data()
{
    QTest::addColumn<QString>("home");
    QTest::newRow("plain home") << QStringLiteral("/home/ada");
    QTest::newRow("home with blanks and Hebrew") << QStringLiteral("/home/ada lovelace/עדה");
    QTest::newRow("root's home") << QStringLiteral("/root");
}

void TestSingleInstance::socketNameIsStablePerHome()
{
    QFETCH(QString, home);
    const QString name = SingleInstance::socketName(home);
    QVERIFY2(QRegularExpression(QStringLiteral("^tallyway-desktop-stable-[0-9]+$")).match(name).hasMatch(),
        qPrintable(name));
    // The same in every call (and so in every run: nothing random goes into it) …
    QCOMPARE(SingleInstance::socketName(home), name);
    // … and another home folder gives another socket.
    QVERIFY(SingleInstance::socketName(home + QStringLiteral("2")) != name);
    // Without a home given, the current one is used.
    QCOMPARE(SingleInstance::socketName(), SingleInstance::socketName(QDir::homePath()));
    // The number is Qt's string hash with seed 0, which no per-process seed or processor feature
    // changes, written unsigned.
    QCOMPARE(name, QStringLiteral("tallyway-desktop-stable-") + QString::number(quint64(qHash(home, size_t(0)))));
}

void TestSingleInstance::socketLivesInRuntimeFolder()
{
    const QString runtime = QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"));
    QVERIFY(!runtime.isEmpty());
    QCOMPARE(m_path, QDir(runtime).filePath(SingleInstance::socketName()));
}

void TestSingleInstance::firstInstanceListensOwnerOnly()
{
    SingleInstance guard(m_path);
    QVERIFY(guard.start());
    QVERIFY(guard.listening());
    QVERIFY(isSocket(m_path));
    QCOMPARE(TestUtil::fileMode(m_path) & 077, 0);
}

void TestSingleInstance::secondInstanceActivatesFirst()
{
    SingleInstance first(m_path);
    QVERIFY(first.start());
    QSignalSpy activated(&first, &SingleInstance::activateRequested);

    SingleInstance second(m_path);
    QVERIFY(!second.start());
    QVERIFY(!second.listening());
    QTRY_COMPARE(activated.count(), 1);

    // A third start does the same again; the first instance keeps listening.
    SingleInstance third(m_path);
    QVERIFY(!third.start());
    QTRY_COMPARE(activated.count(), 2);
    QVERIFY(first.listening());
}

void TestSingleInstance::clientMessages_data()
{
    QTest::addColumn<QByteArrayList>("pieces");
    QTest::addColumn<bool>("activates");
    QTest::addColumn<bool>("serverHangsUp"); // the first instance ends the connection itself

    QTest::newRow("exactly activate") << QByteArrayList { "activate" } << true << true;
    QTest::newRow("activate in two pieces") << QByteArrayList { "acti", "vate" } << true << true;
    QTest::newRow("activate with a line end") << QByteArrayList { "activate\n" } << false << true;
    QTest::newRow("upper case") << QByteArrayList { "ACTIVATE" } << false << true;
    QTest::newRow("another word") << QByteArrayList { "quit" } << false << true;
    QTest::newRow("a long message") << QByteArrayList { QByteArray(4096, 'a') } << false << true;
    QTest::newRow("cut short, then gone") << QByteArrayList { "activat" } << false << false;
    QTest::newRow("nothing, then gone") << QByteArrayList {} << false << false;
}

void TestSingleInstance::clientMessages()
{
    QFETCH(QByteArrayList, pieces);
    QFETCH(bool, activates);
    QFETCH(bool, serverHangsUp);

    SingleInstance guard(m_path);
    QVERIFY(guard.start());
    QSignalSpy activated(&guard, &SingleInstance::activateRequested);

    QLocalSocket client;
    client.connectToServer(m_path);
    QVERIFY(client.waitForConnected(2000));
    QTRY_VERIFY(client.state() == QLocalSocket::ConnectedState);
    for (const QByteArray &piece : pieces) {
        client.write(piece);
        QVERIFY(client.waitForBytesWritten(2000));
        QTest::qWait(20);
    }
    if (serverHangsUp) {
        QTRY_COMPARE(client.state(), QLocalSocket::UnconnectedState);
    } else {
        client.disconnectFromServer();
        QVERIFY(TestUtil::servedEveryConnection(guard));
    }
    QCOMPARE(activated.count(), activates ? 1 : 0);
    QVERIFY(guard.listening());

    // The guard still serves the next instance.
    SingleInstance next(m_path);
    QVERIFY(!next.start());
    QTRY_COMPARE(activated.count(), activates ? 2 : 1);
}

void TestSingleInstance::staleNameTakenOver_data()
{
    QTest::addColumn<QString>("leftover");
    QTest::newRow("socket file of a crashed run") << QStringLiteral("socket");
    QTest::newRow("plain file in the socket's place") << QStringLiteral("file");
}

void TestSingleInstance::staleNameTakenOver()
{
    QFETCH(QString, leftover);
    if (leftover == u"socket") {
        QVERIFY(leaveDeadSocket(m_path));
        QVERIFY(isSocket(m_path));
    } else {
        QFile file(m_path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("left over");
    }

    SingleInstance guard(m_path);
    QVERIFY(guard.start());
    QVERIFY(guard.listening());
    QVERIFY(isSocket(m_path));

    // The taken-over name works like a fresh one.
    QSignalSpy activated(&guard, &SingleInstance::activateRequested);
    SingleInstance second(m_path);
    QVERIFY(!second.start());
    QTRY_COMPARE(activated.count(), 1);
}

void TestSingleInstance::nameThatCannotBeTaken_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("folder that does not exist")
        << QStringLiteral("/nonexistent-tallyway-folder/tallyway-desktop-stable-1");
    QTest::newRow("no runtime folder") << QString();
}

void TestSingleInstance::nameThatCannotBeTaken()
{
    QFETCH(QString, name);
    SingleInstance guard(name);
    QVERIFY(!guard.start());
    QVERIFY(!guard.listening());
}

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
