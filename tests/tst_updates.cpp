// The update check against a real TLS manifest host on loopback, with a certificate made for this
// run and trusted only by this process; the dismissed version; the interface language setting.
#include "controllerprobe.h"
#include "e2e.h"
#include "testutil.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QSettings>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTimer>
#include <QtTest>

#include "tlsidentity.h"

#include <memory>

namespace {

// The size that divides a manifest that is read from one that is ignored: exactly this many bytes
// is announced, one more is not. The host's sending ceiling and the bound on bytes sent are
// multiples of it.
constexpr qint64 kLimit = 1048576;

// What the host answers for one path.
struct Answer
{
    // respond() looks at hang first, then dripMs, then endless, so an earlier mode wins over a
    // later one. An endless answer uses neither body nor declareLength.
    int status = 200;
    QByteArray body;
    bool declareLength = true; // without it the body ends when the connection closes
    bool endless = false; // keeps sending filler until the client goes away
    bool hang = false; // never answers
    int dripMs = 0; // sends the body one byte per interval
    QByteArray location; // a redirect target
};

// Covers the ordinary answers. The special modes and the redirect target keep their defaults, and
// a test that needs one sets it on the returned value.
Answer reply(int status, const QByteArray &body, bool declareLength = true)
{
    Answer answer;
    answer.status = status;
    answer.body = body;
    answer.declareLength = declareLength;
    return answer;
}

// A minimal HTTP/1.1 host, over TLS or plain, that answers one request per connection exactly as
// told and records what it saw and sent.
class ManifestHost : public QObject
{
public:
    // The identity is read only here, and a null pointer selects plain HTTP. The server is a child
    // of this object and is deleted with it.
    explicit ManifestHost(const TlsIdentity *tls)
    {
        if (tls) {
            auto *server = new QSslServer(this);
            QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
            configuration.setLocalCertificate(tls->certificate);
            configuration.setPrivateKey(tls->key);
            // The host asks no certificate of its client. The client's own check of the host is a
            // separate matter and stays on.
            configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
            server->setSslConfiguration(configuration);
            m_server = server;
        } else {
            m_server = new QTcpServer(this);
        }
        // A TLS connection is handed out only once its handshake is done, which newConnection()
        // does not wait for.
        connect(m_server, &QTcpServer::pendingConnectionAvailable, this, &ManifestHost::accept);
        // Both signals may report the same connection. That does no harm, because accept() takes
        // whatever is pending and a second call finds nothing left.
        connect(m_server, &QTcpServer::newConnection, this, &ManifestHost::accept);
        // No port is given, so the system picks a free one and parallel runs do not collide. url()
        // can name the port only after this call.
        m_server->listen(QHostAddress::LocalHost);
        m_scheme = tls ? QStringLiteral("https") : QStringLiteral("http");
    }

    QUrl url(const QString &path) const
    {
        // The path is filled in last, so a percent escape inside it cannot be taken for one of the
        // place markers.
        return QUrl(QStringLiteral("%1://127.0.0.1:%2%3").arg(m_scheme).arg(m_server->serverPort()).arg(path));
    }
    // A second answer for the same path replaces the first and applies from the next request on,
    // so a test can change the manifest between two checks.
    void answer(const QString &path, const Answer &answer) { m_answers.insert(path, answer); }
    // The server keeps listening on the same port, and only the answers and records are dropped.
    // Without this, request counts would carry over from one test or data row to the next.
    void reset()
    {
        m_answers.clear();
        heads.clear();
        bytesSent = 0;
        clientClosed = false;
    }

    // Each head is stored without the blank line that ends it.
    QList<QByteArray> heads; // every request head received, in order
    // Counts what was queued for sending, not what the client read, so it runs ahead of the client
    // by whatever the buffers hold.
    qint64 bytesSent = 0; // body bytes handed to the sockets
    // Set on every disconnect, whichever side closed first. It tells that the client left only
    // where the host itself keeps the connection open, as in the endless and dripping modes.
    bool clientClosed = false;

private:
    void accept()
    {
        // One signal may stand for several connections, so the loop runs until none is pending.
        while (QTcpSocket *socket = m_server->nextPendingConnection()) {
            // A request head can arrive in several pieces. The buffer belongs to one connection
            // and lives as long as the lambda that holds it.
            auto buffer = std::make_shared<QByteArray>();
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                clientClosed = true;
                // The socket is still emitting this signal, so it must not be deleted on the spot.
                // Deleting it later also removes the timers that respond() made its children.
                socket->deleteLater();
            });
            connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
                *buffer += socket->readAll();
                // Without the blank line the head is incomplete, and the next readyRead continues
                // from the same buffer. Anything after the blank line is dropped, which suits
                // requests without a body.
                const qsizetype end = buffer->indexOf("\r\n\r\n");
                if (end < 0 || buffer->isEmpty())
                    return;
                const QByteArray head = buffer->left(end);
                buffer->clear();
                heads.append(head);
                // "GET /downloads/manifest.json HTTP/1.1" splits at the spaces into the method at
                // 0 and the path at 1. A head without a second word gives an empty path.
                const QByteArray path = head.split(' ').value(1);
                // A path no test has prepared gets 404 with an empty object, so a request to the
                // wrong address shows up as no announcement.
                respond(socket, m_answers.value(QString::fromLatin1(path), reply(404, "{}")));
            });
        }
    }

    void respond(QTcpSocket *socket, const Answer &answer)
    {
        // Nothing is written and the connection stays open, so the client is left waiting although
        // its head has been recorded.
        if (answer.hang)
            return;
        QByteArray head
            = "HTTP/1.1 " + QByteArray::number(answer.status) + " Status\r\nContent-Type: application/json\r\n";
        if (!answer.location.isEmpty())
            head += "Location: " + answer.location + "\r\n";
        // An undeclared length leaves the closing of the connection as the only end of the body,
        // which makes the client count the bytes itself.
        if (answer.declareLength && !answer.endless)
            head += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
        head += "Connection: close\r\n\r\n";
        socket->write(head);
        if (answer.dripMs > 0) {
            // As a child of the socket the timer is deleted with it, so it cannot fire for a
            // connection that is gone.
            auto *drip = new QTimer(socket);
            // The count has to survive from one tick to the next, and the lambda's own captures
            // are constant.
            auto sent = std::make_shared<qsizetype>(0);
            // The answer is a temporary that ends with this call, while the ticks come later, so
            // the lambda needs its own copy of the body.
            const QByteArray body = answer.body;
            connect(drip, &QTimer::timeout, socket, [this, socket, drip, body, sent] {
                // After the last byte only the timer stops and the connection stays open. The
                // client knows the end from the declared length.
                if (socket->state() != QAbstractSocket::ConnectedState || *sent >= body.size()) {
                    drip->stop();
                    return;
                }
                socket->write(body.mid(*sent, 1));
                ++*sent;
                ++bytesSent;
            });
            drip->start(answer.dripMs);
            return;
        }
        if (!answer.endless) {
            socket->write(answer.body);
            bytesSent += answer.body.size();
            // Closing waits until the queued data has been written, so the body is not cut short
            // by the host.
            socket->disconnectFromHost();
            return;
        }
        // Filler in small portions while the socket keeps up, until the client closes or a
        // ceiling that only a client without a limit would ever reach.
        auto *pump = new QTimer(socket);
        connect(pump, &QTimer::timeout, socket, [this, socket, pump] {
            // 512 times the limit is 536,870,912 bytes. Reaching it ends the stream, so a client
            // that reads everything makes the test fail instead of running on forever.
            if (socket->state() != QAbstractSocket::ConnectedState || bytesSent > 512 * kLimit) {
                pump->stop();
                socket->disconnectFromHost();
                return;
            }
            // From an empty queue four portions of 65,536 bytes reach the 262,144 mark. If the
            // client stops reading, the queue stays full and nothing more is added, so memory use
            // stays bounded.
            while (socket->bytesToWrite() < 256 * 1024) {
                socket->write(QByteArray(64 * 1024, 'x'));
                bytesSent += 64 * 1024;
            }
        });
        // The stream opens like a manifest with a newer version, but its padding string and braces
        // are never closed. The part a client has read is therefore never valid JSON. These
        // opening bytes are not added to bytesSent.
        socket->write("{\"platform_versions\":{\"linux\":\"9.9.9\"},\"padding\":\"");
        pump->start(2);
    }

    QTcpServer *m_server = nullptr;
    QString m_scheme;
    QHash<QString, Answer> m_answers;
};

// The version goes in as it is, so it must hold nothing that JSON would need escaped.
QByteArray manifest(const QByteArray &version)
{
    return "{\"platform_versions\":{\"linux\":\"" + version + "\"}}";
}

// A manifest announcing the version, padded to exactly `size` bytes.
QByteArray manifestOfSize(const QByteArray &version, qint64 size)
{
    const QByteArray head = "{\"platform_versions\":{\"linux\":\"" + version + "\"},\"padding\":\"";
    const QByteArray tail = "\"}";
    // With version 1.0.1 the head takes 50 bytes and the tail 2, so the limit of 1,048,576 needs
    // 1,048,524 filler bytes. The size must be at least head plus tail.
    return head + QByteArray(size - head.size() - tail.size(), 'x') + tail;
}

const QString kManifestPath = QStringLiteral("/downloads/manifest.json");

} // namespace

// The hosts live for the whole run, while init() and cleanup() give each test, and each data row,
// a fresh Controller and empty records. Hosts and Controller share one thread, so every wait has
// to keep the event loop turning; a blocking wait would stop the host from answering.
class TestUpdates : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void automaticCheckOncePerDay();
    void dateIsStoredBeforeTheRequest();
    void manifestReplies_data();
    void manifestReplies();
    void endlessManifestIsCutOff();
    void drippingManifestIsGivenUp();
    void redirects_data();
    void redirects();
    void dismissHidesThatVersionOnly();
    void openDownloads();
    void uiLanguage_data();
    void uiLanguage();
    void setUiLanguage_data();
    void setUiLanguage();

private:
    // Runs a manual check and waits until its reply has been handled.
    void checkAndWait();

    TlsIdentity m_identity;
    std::unique_ptr<ManifestHost> m_https;
    std::unique_ptr<ManifestHost> m_http;
    std::unique_ptr<Controller> m_controller;
    // The Controller's clock reads this at each call, so assigning to it moves the time the
    // Controller sees.
    QDateTime m_now;
};

void TestUpdates::initTestCase()
{
    // A QSettings made without arguments finds its store by these names, so they are set before
    // the first one is created.
    QCoreApplication::setOrganizationName(QStringLiteral("Tallyway"));
    QCoreApplication::setApplicationName(QStringLiteral("Tallyway"));
    // This is the version the manifests are measured against: 1.0.1 is announced, 1.0.0 and 0.9.9
    // are not.
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0.0"));
    QVERIFY(QSslSocket::supportsSsl());

    m_identity = makeTlsIdentity();
    QVERIFY(!m_identity.certificate.isNull());
    QVERIFY(!m_identity.key.isNull());
    // This process trusts the run's own certificate and nothing else.
    QSslConfiguration trust = QSslConfiguration::defaultConfiguration();
    // This replaces the whole list of authorities. It becomes the default before any Controller
    // exists, so later requests start from it.
    trust.setCaCertificates({ m_identity.certificate });
    QSslConfiguration::setDefaultConfiguration(trust);

    m_https = std::make_unique<ManifestHost>(&m_identity);
    m_http = std::make_unique<ManifestHost>(nullptr);
}

void TestUpdates::init()
{
    QSettings settings;
    // Removing a group removes the keys below it, here the last check date and the dismissed
    // version. It comes before the Controller is built, so nothing left by an earlier test can
    // reach it.
    settings.remove(QStringLiteral("updates"));
    settings.remove(QStringLiteral("ui"));
    m_https->reset();
    m_http->reset();
    // The time is taken once and then stands still, so a test that runs across midnight keeps its
    // date.
    m_now = QDateTime::currentDateTimeUtc();
    m_controller = std::make_unique<Controller>();
    ControllerProbe::setClock(*m_controller, [this] { return m_now; });
    ControllerProbe::setUpdateManifestUrl(*m_controller, m_https->url(kManifestPath));
}

void TestUpdates::cleanup()
{
    m_controller.reset();
}

void TestUpdates::checkAndWait()
{
    // The spy must exist before the check starts, or a quick finish could be missed. finished is
    // also emitted for failed replies, so this helper serves the error cases as well.
    QSignalSpy finished(m_controller->networkManager(), &QNetworkAccessManager::finished);
    m_controller->checkForUpdates(true);
    // A failure here leaves only this helper. The test is marked as failed, but its caller carries
    // on with the next line.
    QVERIFY(finished.wait(15000));
    // The reply's own finished handler runs in the same turn; what it posted runs here.
    QVERIFY(TestUtil::drainPosted());
}

void TestUpdates::automaticCheckOncePerDay()
{
    // The stored day is the local one, while m_now is in UTC. At 22:30 UTC a zone two hours ahead
    // already has the next date.
    const QString today = m_now.toLocalTime().date().toString(Qt::ISODate);
    QSettings settings;
    settings.setValue(
        QStringLiteral("updates/last_check_date"), m_now.toLocalTime().date().addDays(-1).toString(Qt::ISODate));
    m_https->answer(kManifestPath, reply(200, manifest("1.0.1")));
    // A signed-in session must never travel to the download site.
    ControllerProbe::setAuth(
        *m_controller, QJsonObject { { QStringLiteral("token"), QStringLiteral("session-token-value") } });
    // Created after the session is set, so that the count covers only what the check itself
    // causes.
    QSignalSpy changed(m_controller.get(), &Controller::changed);

    m_controller->checkForUpdates(false);
    QTRY_VERIFY_WITH_TIMEOUT(m_controller->updateAvailable(), 15000);
    QCOMPARE(m_controller->updateVersion(), QStringLiteral("1.0.1"));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(settings.value(QStringLiteral("updates/last_check_date")).toString(), today);
    QCOMPARE(m_https->heads.size(), 1);
    // Header names may come in any case, so the head is lowered before the search. That is why the
    // request line is compared in lower case too.
    const QByteArray head = m_https->heads.first().toLower();
    QVERIFY(head.startsWith("get /downloads/manifest.json http/1.1"));
    QVERIFY(!head.contains("authorization"));
    QVERIFY(!head.contains("cookie"));
    QVERIFY(!head.contains("idempotency-key"));
    QVERIFY(!head.contains("if-match"));

    // The same day: nothing more is sent on its own.
    m_controller->checkForUpdates(false);
    // A request that must not happen has no signal to wait for, so the test lets the Controller
    // come to rest before it counts again.
    QVERIFY(E2E::waitForQuiet(*m_controller));
    QCOMPARE(m_https->heads.size(), 1);

    // A manual check always goes out.
    checkAndWait();
    QCOMPARE(m_https->heads.size(), 2);
    QCOMPARE(settings.value(QStringLiteral("updates/last_check_date")).toString(), today);

    // The next local day the automatic check runs again.
    m_now = m_now.addDays(1);
    // updateAvailable() is still true from the earlier checks and would prove nothing, so this
    // waits for the reply itself.
    QSignalSpy finished(m_controller->networkManager(), &QNetworkAccessManager::finished);
    m_controller->checkForUpdates(false);
    QVERIFY(finished.wait(15000));
    QCOMPARE(m_https->heads.size(), 3);
    QCOMPARE(settings.value(QStringLiteral("updates/last_check_date")).toString(),
        m_now.toLocalTime().date().toString(Qt::ISODate));
    // No outcome of a check reaches the status line.
    QCOMPARE(m_controller->message(), QString());
}

void TestUpdates::dateIsStoredBeforeTheRequest()
{
    const QString today = m_now.toLocalTime().date().toString(Qt::ISODate);
    Answer silent;
    // With a host that never answers, handling a reply cannot be what stores the date.
    silent.hang = true;
    m_https->answer(kManifestPath, silent);
    QSettings settings;
    settings.setValue(QStringLiteral("updates/last_check_date"), QStringLiteral("2001-01-01"));

    m_controller->checkForUpdates(false);
    // No event has been processed since the call, so the date must have been written inside
    // checkForUpdates() itself.
    QCOMPARE(settings.value(QStringLiteral("updates/last_check_date")).toString(), today);
    QTRY_COMPARE_WITH_TIMEOUT(m_https->heads.size(), 1, 15000);

    // A manual check stores the date too, also when it was already today's.
    settings.setValue(QStringLiteral("updates/last_check_date"), QStringLiteral("2001-01-01"));
    m_controller->checkForUpdates(true);
    QCOMPARE(settings.value(QStringLiteral("updates/last_check_date")).toString(), today);
    // The first request is still unanswered at this point, and it does not hold back the manual
    // one.
    QTRY_COMPARE_WITH_TIMEOUT(m_https->heads.size(), 2, 15000);
    QVERIFY(!m_controller->updateAvailable());
}

void TestUpdates::manifestReplies_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("declareLength");
    QTest::addColumn<QString>("announced"); // empty: nothing is announced

    QTest::newRow("newer version") << 200 << manifest("1.0.1") << true << "1.0.1";
    QTest::newRow("the application's own version") << 200 << manifest("1.0.0") << true << "";
    QTest::newRow("older version") << 200 << manifest("0.9.9") << true << "";
    QTest::newRow("numbers, not text, are compared") << 200 << manifest("10.0.0") << true << "10.0.0";
    QTest::newRow("linux member when the listed value is a number")
        << 200 << QByteArray(R"({"platform_versions":{"linux":2},"linux":{"version":"1.2.0"}})") << true << "1.2.0";
    QTest::newRow("linux member when nothing is listed")
        << 200 << QByteArray(R"({"linux":{"version":"1.3.0"}})") << true << "1.3.0";
    QTest::newRow("white space kept as given") << 200 << manifest(" 1.2.0 ") << true << " 1.2.0 ";
    QTest::newRow("leading zero") << 200 << manifest("1.0.01") << true << "";
    QTest::newRow("two parts") << 200 << manifest("1.2") << true << "";
    QTest::newRow("leading letter") << 200 << manifest("v1.2.3") << true << "";
    QTest::newRow("status 404") << 404 << manifest("1.0.1") << true << "";
    QTest::newRow("status 201") << 201 << manifest("1.0.1") << true << "";
    QTest::newRow("status 500") << 500 << manifest("1.0.1") << true << "";
    QTest::newRow("not json") << 200 << QByteArray("<html>downloads</html>") << true << "";
    QTest::newRow("json array") << 200 << QByteArray(R"([{"platform_versions":{"linux":"1.0.1"}}])") << true << "";
    QTest::newRow("empty body") << 200 << QByteArray() << true << "";
    QTest::newRow("exactly the limit") << 200 << manifestOfSize("1.0.1", kLimit) << true << "1.0.1";
    QTest::newRow("one byte over the limit") << 200 << manifestOfSize("1.0.1", kLimit + 1) << true << "";
    // With a declared length the size is known from the head. Without it the limit can only be
    // noticed by counting, so the same boundary is tried both ways.
    QTest::newRow("exactly the limit, length undeclared") << 200 << manifestOfSize("1.0.1", kLimit) << false << "1.0.1";
    QTest::newRow("one byte over the limit, length undeclared")
        << 200 << manifestOfSize("1.0.1", kLimit + 1) << false << "";
    QTest::newRow("far over the limit, length undeclared")
        << 200 << manifestOfSize("1.0.1", 20 * kLimit) << false << "";
}

void TestUpdates::manifestReplies()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, declareLength);
    QFETCH(QString, announced);

    m_https->answer(kManifestPath, reply(status, body, declareLength));
    QSignalSpy changed(m_controller.get(), &Controller::changed);
    checkAndWait();
    // One request per check: even a 500 is not tried again.
    QCOMPARE(m_https->heads.size(), 1);
    QCOMPARE(m_controller->updateAvailable(), !announced.isEmpty());
    QCOMPARE(m_controller->updateVersion(), announced);
    // A check that announces nothing is silent, so observers are told only of a new announcement.
    QCOMPARE(changed.count(), announced.isEmpty() ? 0 : 1);
    QCOMPARE(m_controller->message(), QString());
}

void TestUpdates::endlessManifestIsCutOff()
{
    Answer endless;
    endless.endless = true;
    m_https->answer(kManifestPath, endless);
    checkAndWait();
    // The check ends by itself while the host is still sending: the client stopped reading once
    // the limit was passed instead of taking the whole stream.
    QTRY_VERIFY_WITH_TIMEOUT(m_https->clientClosed, 15000);
    // The bound is 33,554,432 bytes, far above the limit, because bytesSent includes what still
    // sits in buffers on the way. It is also far below the host's own ceiling, so the stream did
    // not end there.
    QVERIFY2(m_https->bytesSent < 32 * kLimit, qPrintable(QString::number(m_https->bytesSent)));
    QVERIFY(!m_controller->updateAvailable());
    QCOMPARE(m_controller->message(), QString());
}

// A host that sends one byte at a time never lets the transfer time-out fire; the check is given up
// as stalled, and a manifest cut off so announces nothing.
void TestUpdates::drippingManifestIsGivenUp()
{
    Answer drip = reply(200, manifest("9.9.9"));
    drip.dripMs = 200;
    m_https->answer(kManifestPath, drip);
    // At 200 ms a byte the 39 bytes of this manifest would need 7,800 ms. Giving up near 1,500 ms
    // leaves about 7 of them sent, so the byte count below tells a broken-off transfer from a
    // complete one.
    ControllerProbe::setStallRule(*m_controller, { 64, 1500 });
    QElapsedTimer clock;
    clock.start();
    checkAndWait();
    QVERIFY(clock.elapsed() >= 1500);
    QVERIFY2(clock.elapsed() < 8000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(m_https->bytesSent < manifest("9.9.9").size());
    QVERIFY(!m_controller->updateAvailable());
    QTRY_VERIFY_WITH_TIMEOUT(m_https->clientClosed, 5000);
}

void TestUpdates::redirects_data()
{
    QTest::addColumn<bool>("toPlainHttp");
    QTest::addColumn<QString>("announced");

    QTest::newRow("https to https is followed") << false << "1.0.1";
    QTest::newRow("https to http is not followed") << true << "";
}

void TestUpdates::redirects()
{
    QFETCH(bool, toPlainHttp);
    QFETCH(QString, announced);

    const QString moved = QStringLiteral("/downloads/moved.json");
    ManifestHost &target = toPlainHttp ? *m_http : *m_https;
    target.answer(moved, reply(200, manifest("1.0.1")));
    Answer redirect = reply(302, QByteArray());
    // The target is an absolute address with scheme and port, since the two hosts differ in both.
    redirect.location = target.url(moved).toEncoded();
    m_https->answer(kManifestPath, redirect);

    checkAndWait();
    QCOMPARE(m_controller->updateVersion(), announced);
    QCOMPARE(m_controller->updateAvailable(), !announced.isEmpty());
    // For plain HTTP it is not enough that nothing is announced: the target must not even be
    // contacted. The followed redirect leaves two heads, the manifest path and the new one.
    if (toPlainHttp)
        QVERIFY(m_http->heads.isEmpty());
    else
        QCOMPARE(m_https->heads.size(), 2);
}

void TestUpdates::dismissHidesThatVersionOnly()
{
    QSettings settings;
    QSignalSpy changed(m_controller.get(), &Controller::changed);

    // Nothing announced: dismissing stores nothing.
    m_controller->dismissUpdate();
    QCOMPARE(changed.count(), 0);
    QVERIFY(!settings.contains(QStringLiteral("updates/dismissed_version")));

    m_https->answer(kManifestPath, reply(200, manifest("1.0.1")));
    checkAndWait();
    QVERIFY(m_controller->updateAvailable());
    // The announcement has already emitted changed() once. Clearing leaves only the dismissal to
    // be counted.
    changed.clear();
    m_controller->dismissUpdate();
    QCOMPARE(changed.count(), 1);
    QVERIFY(!m_controller->updateAvailable());
    // Dismissing hides the update but keeps its version readable. A new Controller, below, starts
    // with none.
    QCOMPARE(m_controller->updateVersion(), QStringLiteral("1.0.1"));
    QCOMPARE(settings.value(QStringLiteral("updates/dismissed_version")).toString(), QStringLiteral("1.0.1"));

    // The dismissed version stays hidden, also for a new Controller.
    m_controller = std::make_unique<Controller>();
    // The new Controller has only its address set and keeps its own clock, which is enough because
    // a manual check does not depend on the date. The earlier spy watched the old Controller and
    // is not used again.
    ControllerProbe::setUpdateManifestUrl(*m_controller, m_https->url(kManifestPath));
    checkAndWait();
    QVERIFY(!m_controller->updateAvailable());
    QCOMPARE(m_controller->updateVersion(), QString());

    // The next one is announced.
    m_https->answer(kManifestPath, reply(200, manifest("1.0.2")));
    checkAndWait();
    QVERIFY(m_controller->updateAvailable());
    QCOMPARE(m_controller->updateVersion(), QStringLiteral("1.0.2"));
}

void TestUpdates::openDownloads()
{
    QList<QUrl> opened;
    // Takes the place of the real opener: it records the address and returns false, which is the
    // failure the last two checks are about.
    ControllerProbe::setUrlOpener(*m_controller, [&opened](const QUrl &url) {
        opened.append(url);
        return false;
    });
    QSignalSpy changed(m_controller.get(), &Controller::changed);
    m_controller->openDownloads();
    QCOMPARE(opened, QList<QUrl> { QUrl(QStringLiteral("https://downloads.tallyway.example/downloads/")) });
    // A page that could not be opened is not reported.
    QCOMPARE(changed.count(), 0);
    QCOMPARE(m_controller->message(), QString());
}

void TestUpdates::uiLanguage_data()
{
    QTest::addColumn<QVariant>("stored"); // invalid: absent
    QTest::addColumn<QString>("expected");

    QTest::newRow("absent") << QVariant() << "he";
    QTest::newRow("en") << QVariant(QStringLiteral("en")) << "en";
    QTest::newRow("he") << QVariant(QStringLiteral("he")) << "he";
    // The match is exact. Different case, a trailing space or an unknown language all fall back to
    // "he", just as a missing value does.
    QTest::newRow("EN in capitals") << QVariant(QStringLiteral("EN")) << "he";
    QTest::newRow("fr") << QVariant(QStringLiteral("fr")) << "he";
    QTest::newRow("en with a space") << QVariant(QStringLiteral("en ")) << "he";
    QTest::newRow("empty") << QVariant(QString()) << "he";
}

void TestUpdates::uiLanguage()
{
    QFETCH(QVariant, stored);
    QFETCH(QString, expected);
    // The value is written after init() has built the Controller, so uiLanguage() has to notice a
    // setting that changes later. The absent row relies on init() having removed the group.
    if (stored.isValid())
        QSettings().setValue(QStringLiteral("ui/language"), stored);
    QCOMPARE(m_controller->uiLanguage(), expected);
}

void TestUpdates::setUiLanguage_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QVariant>("storedAfter");
    QTest::addColumn<int>("emitted");

    // An invalid QVariant is also what QSettings returns for a missing key, so the same value
    // serves as the starting state and as the expected result.
    const QVariant absent;
    const QVariant he(QStringLiteral("he")), en(QStringLiteral("en"));
    // "he" is already in effect when nothing is stored, yet choosing it still writes the value and
    // emits changed() once. What counts is the stored value, not the language in effect.
    QTest::newRow("he over absent") << absent << "he" << he << 1;
    QTest::newRow("en over absent") << absent << "en" << en << 1;
    QTest::newRow("en over he") << he << "en" << en << 1;
    QTest::newRow("he over en") << en << "he" << he << 1;
    QTest::newRow("he over he writes nothing") << he << "he" << he << 0;
    QTest::newRow("en over en writes nothing") << en << "en" << en << 0;
    QTest::newRow("fr ignored") << en << "fr" << en << 0;
    // An ignored language leaves the key missing; no default is written in its place.
    QTest::newRow("EN ignored") << absent << "EN" << absent << 0;
    QTest::newRow("empty ignored") << he << "" << he << 0;
}

void TestUpdates::setUiLanguage()
{
    QFETCH(QVariant, stored);
    QFETCH(QString, language);
    QFETCH(QVariant, storedAfter);
    QFETCH(int, emitted);

    QSettings settings;
    if (stored.isValid())
        settings.setValue(QStringLiteral("ui/language"), stored);
    QSignalSpy changed(m_controller.get(), &Controller::changed);
    m_controller->setUiLanguage(language);
    QCOMPARE(changed.count(), emitted);
    QCOMPARE(settings.value(QStringLiteral("ui/language")), storedAfter);
    // With nothing stored the text is empty, so the expected language falls to "he". The language
    // in effect thus follows from the stored value in every row.
    QCOMPARE(m_controller->uiLanguage(), storedAfter.toString() == u"en" ? QStringLiteral("en") : QStringLiteral("he"));
}

// Supplies the application object whose event loop carries the sockets, timers and waits used
// above.
QTEST_MAIN(TestUpdates)
#include "tst_updates.moc"
