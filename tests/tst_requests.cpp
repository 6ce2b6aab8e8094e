// The request routine against the real stand-in server on loopback: how every kind of answer maps
// to (object, status), the headers each request carries, and replies of an earlier generation.
#include "controllerprobe.h"
#include "devserver.h"
#include "e2e.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>
#include <QUuid>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace {

struct Outcome
{
    bool called = false;
    QJsonObject object;
    int status = -1;
};

// A server at the far end of a slow uplink: it takes in a request's body `chunk` bytes every
// `intervalMs`, or stops taking any once `stopAfter` bytes are in (-1: never), and answers only when
// the whole body is in, with how much it got. The link is made narrow (a small receive buffer and
// segments of an ordinary link's size) so that the sender's writes follow the reads. What the
// sender's own system buffers (hundreds of kilobytes) reaches the link after the sender has handed
// over all of it, with nothing more to count on its side; the last `tailBytes`, more than that, are
// taken in at once, as a link with a short queue would deliver them.
class SlowReader : public QObject
{
public:
    SlowReader(qint64 chunk, int intervalMs, qint64 stopAfter, qint64 tailBytes)
        : m_chunk(chunk)
        , m_stopAfter(stopAfter)
        , m_tailBytes(tailBytes)
    {
        connect(&m_server, &QTcpServer::newConnection, this, &SlowReader::accept);
        m_tick.setInterval(intervalMs);
        connect(&m_tick, &QTimer::timeout, this, &SlowReader::readSome);
    }

    // Connections take their buffer size and segment size from the listening socket.
    bool listen()
    {
        if (!m_server.listen(QHostAddress::LocalHost))
            return false;
        const int bytes = 64 * 1024;
        const int segment = 1400;
        const int socket = int(m_server.socketDescriptor());
        return setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes) == 0
            && setsockopt(socket, IPPROTO_TCP, TCP_MAXSEG, &segment, sizeof segment) == 0;
    }
    QString address() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }
    qint64 bodyRead() const { return m_bodyRead; }

private:
    void accept()
    {
        m_socket = m_server.nextPendingConnection();
        // Qt's own buffer would otherwise take in whatever arrives, as fast as it arrives.
        m_socket->setReadBufferSize(m_chunk);
        m_tick.start();
    }

    void readSome()
    {
        if (!m_socket || (m_stopAfter >= 0 && m_bodyRead >= m_stopAfter))
            return;
        if (m_bodyLength < 0) {
            m_head += m_socket->read(m_chunk);
            const qsizetype end = m_head.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            static const QRegularExpression length(QStringLiteral("(?im)^content-length:\\s*(\\d+)"));
            m_bodyLength = length.match(QString::fromLatin1(m_head.left(end))).captured(1).toLongLong();
            m_bodyRead = m_head.size() - (end + 4);
        } else {
            m_bodyRead += m_socket->read(m_chunk).size();
        }
        if (m_bodyLength - m_bodyRead <= m_tailBytes && m_socket->readBufferSize() != 0) {
            m_socket->setReadBufferSize(0);
            m_chunk = m_tailBytes;
            m_tick.setInterval(5);
        }
        if (m_bodyRead < m_bodyLength)
            return;
        m_tick.stop();
        const QByteArray answer = QJsonDocument(QJsonObject { { QStringLiteral("received"), m_bodyRead } }).toJson();
        m_socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: "
            + QByteArray::number(answer.size()) + "\r\n\r\n" + answer);
        m_socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QTimer m_tick;
    QTcpSocket *m_socket = nullptr;
    qint64 m_chunk;
    qint64 m_stopAfter;
    qint64 m_tailBytes;
    QByteArray m_head;
    qint64 m_bodyLength = -1;
    qint64 m_bodyRead = 0;
};

} // namespace

class TestRequests : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void replyMapping_data();
    void replyMapping();
    void bodyCap_data();
    void bodyCap();
    void bodyInPieces_data();
    void bodyInPieces();
    void declaredOversizeEndsAtOnce();
    void hungReplyEndsByTimeout();
    void drippingReply_data();
    void drippingReply();
    void slowRequestBody_data();
    void slowRequestBody();
    void redirectIsNotFollowed();
    void authorizationHeader_data();
    void authorizationHeader();
    void ifMatch_data();
    void ifMatch();
    void idempotencyKeys();
    void cookiesAreNeitherStoredNorSent();
    void noServerAnswersAtOnce();
    void staleReplyIsDropped();

private:
    Outcome sendAndWait(const QByteArray &method, const QString &path, const QString &key = QString(),
        qint64 version = 0, int timeoutMs = 20000);
    LoggedRequest lastLogged(const QString &target) const;

    std::unique_ptr<DevServer> m_server;
    std::unique_ptr<Controller> m_controller;
};

void TestRequests::init()
{
    DevServer::Options options;
    options.open = true;
    m_server = std::make_unique<DevServer>(options);
    QVERIFY2(m_server->isReady(), qPrintable(m_server->errorString()));
    QVERIFY(m_server->listen());
    m_controller = std::make_unique<Controller>();
    ControllerProbe::setServer(*m_controller, m_server->url().toString(QUrl::StripTrailingSlash));
}

void TestRequests::cleanup()
{
    m_controller.reset();
    if (m_server)
        m_server->clearFaults();
    m_server.reset();
}

Outcome TestRequests::sendAndWait(
    const QByteArray &method, const QString &path, const QString &key, qint64 version, int timeoutMs)
{
    auto outcome = std::make_shared<Outcome>();
    m_controller->send(
        method, path, QJsonObject { { QStringLiteral("probe"), true } },
        [outcome](const QJsonObject &object, int status) {
            outcome->called = true;
            outcome->object = object;
            outcome->status = status;
        },
        key, version);
    QElapsedTimer clock;
    clock.start();
    while (!outcome->called && clock.elapsed() < timeoutMs)
        QTest::qWait(20);
    return *outcome;
}

LoggedRequest TestRequests::lastLogged(const QString &target) const
{
    const QList<LoggedRequest> log = m_server->requestLog();
    for (auto it = log.crbegin(); it != log.crend(); ++it) {
        if (it->target == target)
            return *it;
    }
    return LoggedRequest();
}

void TestRequests::replyMapping_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("body");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("expectedStatus");
    QTest::addColumn<QString>("expectedKey");

    const int json = int(DevFault::Body::Json), html = int(DevFault::Body::Html), empty = int(DevFault::Body::Empty),
              raw = int(DevFault::Body::Raw);
    QTest::newRow("200 json") << 200 << json << QByteArray(R"({"hello":"world"})") << 200 << "hello";
    QTest::newRow("200 empty is unreachable") << 200 << empty << QByteArray() << 0 << "";
    QTest::newRow("200 html is unreachable") << 200 << html << QByteArray("<html><body>proxy</body></html>") << 0 << "";
    QTest::newRow("204 empty keeps 204") << 204 << empty << QByteArray() << 204 << "";
    QTest::newRow("204 non-json keeps 204") << 204 << raw << QByteArray("not json") << 204 << "";
    QTest::newRow("401 json error passed through")
        << 401 << json << QByteArray(R"({"error":{"code":"UNAUTHENTICATED","message":"Sign in"}})") << 401 << "error";
    QTest::newRow("500 json error passed through")
        << 500 << json << QByteArray(R"({"error":{"code":"INTERNAL","message":"Boom"}})") << 500 << "error";
    QTest::newRow("502 html is unreachable") << 502 << html << QByteArray("<h1>Bad gateway</h1>") << 0 << "";
    QTest::newRow("json array gives empty object") << 200 << raw << QByteArray("[1,2,3]") << 200 << "";
    QTest::newRow("truncated json is unreachable") << 200 << raw << QByteArray(R"({"a":)") << 0 << "";
}

void TestRequests::replyMapping()
{
    QFETCH(int, status);
    QFETCH(int, body);
    QFETCH(QByteArray, content);
    QFETCH(int, expectedStatus);
    QFETCH(QString, expectedKey);

    DevFault fault;
    fault.path = QStringLiteral("/v1/me");
    fault.kind = DevFault::Kind::Respond;
    fault.status = status;
    fault.body = DevFault::Body(body);
    fault.content = content;
    m_server->addFault(fault);

    const Outcome outcome = sendAndWait("GET", QStringLiteral("/me"));
    QVERIFY(outcome.called);
    QCOMPARE(outcome.status, expectedStatus);
    if (expectedKey.isEmpty())
        QVERIFY(outcome.object.isEmpty());
    else
        QVERIFY(outcome.object.contains(expectedKey));
}

void TestRequests::bodyCap_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<int>("expectedStatus");
    QTest::newRow("exactly 50 MiB is parsed") << qint64(52428800) << 200;
    QTest::newRow("one byte more is refused") << qint64(52428801) << 0;
}

void TestRequests::bodyCap()
{
    QFETCH(qint64, size);
    QFETCH(int, expectedStatus);
    DevFault fault;
    fault.path = QStringLiteral("/v1/me");
    fault.kind = DevFault::Kind::Oversized;
    fault.size = size;
    m_server->addFault(fault);
    const Outcome outcome = sendAndWait("GET", QStringLiteral("/me"), QString(), 0, 60000);
    QVERIFY(outcome.called);
    QCOMPARE(outcome.status, expectedStatus);
    QCOMPARE(outcome.object.isEmpty(), expectedStatus == 0);
}

// A body of status 200 goes to a caller that reads it as it comes, a piece at a time, and the body
// handed over at the end is then empty; a body of any other status comes whole. The cap holds for
// the pieces: none beyond it is handed on.
void TestRequests::bodyInPieces_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<qint64>("size"); // of an oversized answer the server gives, 0 for its own answer
    QTest::addColumn<bool>("undeclared"); // the oversized answer's length
    QTest::addColumn<bool>("slowReader"); // each piece makes the rest wait a little
    QTest::addColumn<int>("expectedStatus");
    QTest::addColumn<bool>("inPieces");
    QTest::addColumn<bool>("oversized");
    QTest::newRow("an answer") << QStringLiteral("/me") << qint64(0) << false << false << 200 << true << false;
    QTest::newRow("an error") << QStringLiteral("/no/such/thing") << qint64(0) << false << false << 404 << false
                              << false;
    QTest::newRow("exactly 50 MiB") << QStringLiteral("/me") << qint64(52428800) << false << false << 200 << true
                                    << false;
    QTest::newRow("exactly 50 MiB to a slow reader")
        << QStringLiteral("/me") << qint64(52428800) << false << true << 200 << true << false;
    QTest::newRow("one byte more, declared: cut off before any piece")
        << QStringLiteral("/me") << qint64(52428801) << false << false << 200 << false << true;
    QTest::newRow("one byte more, not declared: cut off at the cap")
        << QStringLiteral("/me") << qint64(52428801) << true << false << 200 << true << true;
    QTest::newRow("one byte more, not declared, to a slow reader")
        << QStringLiteral("/me") << qint64(52428801) << true << true << 200 << true << true;
}

void TestRequests::bodyInPieces()
{
    QFETCH(QString, path);
    QFETCH(qint64, size);
    QFETCH(bool, undeclared);
    QFETCH(bool, slowReader);
    QFETCH(int, expectedStatus);
    QFETCH(bool, inPieces);
    QFETCH(bool, oversized);
    if (size > 0) {
        DevFault fault;
        fault.path = QStringLiteral("/v1") + path;
        fault.kind = DevFault::Kind::Oversized;
        fault.size = size;
        fault.undeclaredLength = undeclared;
        fault.times = 2;
        m_server->addFault(fault);
    }
    RequestRoutine routine;
    const RequestRoutine::Target target { m_server->url().toString(QUrl::StripTrailingSlash), QByteArray() };
    struct Read
    {
        bool done = false;
        QByteArray body;
        int status = -1;
        bool oversized = false;
        QByteArray pieces;
        int pieceCount = 0;
    };
    const auto read = [&](bool withPieces) {
        auto got = std::make_shared<Read>();
        auto reply = std::make_shared<QPointer<QNetworkReply>>();
        *reply = routine.sendForBody(
            target, path,
            [got](QByteArray body, int status, bool over) {
                *got = { true, std::move(body), status, over, got->pieces, got->pieceCount };
            },
            withPieces ? RequestRoutine::PieceCallback([&routine, got, reply, slowReader](QByteArray piece) {
                got->pieces += piece;
                ++got->pieceCount;
                if (slowReader) {
                    QTimer::singleShot(2, &routine, [&routine, reply] {
                        if (*reply)
                            routine.readMore(*reply);
                    });
                }
                return !slowReader;
            })
                       : RequestRoutine::PieceCallback());
        (void)QTest::qWaitFor([got] { return got->done; }, 60000);
        return *got;
    };
    const Read whole = read(false);
    const Read pieces = read(true);
    QVERIFY(whole.done && pieces.done);
    QCOMPARE(pieces.status, expectedStatus);
    QCOMPARE(pieces.oversized, oversized);
    QCOMPARE(whole.oversized, oversized);
    QCOMPARE(pieces.pieceCount > 0, inPieces);
    QVERIFY(pieces.pieces.size() <= RequestRoutine::maximumBodyBytes);
    if (oversized) {
        QVERIFY(pieces.body.isEmpty());
    } else if (inPieces) {
        QVERIFY(pieces.body.isEmpty());
        QCOMPARE(pieces.pieces, whole.body);
    } else {
        QVERIFY(!pieces.body.isEmpty());
        QCOMPARE(pieces.body, whole.body);
    }
}

void TestRequests::declaredOversizeEndsAtOnce()
{
    // The server declares a body over the cap, sends a little of it and stalls. The routine must give
    // up on the declaration instead of waiting for the transfer time-out with the body half-buffered.
    DevFault fault;
    fault.path = QStringLiteral("/v1/me");
    fault.kind = DevFault::Kind::Oversized;
    fault.size = qint64(52428800) * 2;
    fault.delayMs = 0;
    m_server->addFault(fault);
    const Outcome outcome = sendAndWait("GET", QStringLiteral("/me"), QString(), 0, 11000);
    QVERIFY2(outcome.called, "an oversized reply was buffered instead of being cut off");
    QCOMPARE(outcome.status, 0);
}

void TestRequests::hungReplyEndsByTimeout()
{
    DevFault fault;
    fault.path = QStringLiteral("/v1/me");
    fault.kind = DevFault::Kind::Hang;
    m_server->addFault(fault);
    QElapsedTimer clock;
    clock.start();
    const Outcome outcome = sendAndWait("GET", QStringLiteral("/me"), QString(), 0, 30000);
    QVERIFY(outcome.called);
    QCOMPARE(outcome.status, 0);
    QVERIFY(clock.elapsed() >= 11000); // the transfer time-out, not some earlier failure
}

// A server that sends one byte at a time keeps the transfer time-out from ever firing. A reply that
// moved fewer bytes than the minimum within the window is given up, as a request that got no answer;
// a reply that keeps up a steady rate is read as usual, however much longer than the window it takes.
void TestRequests::drippingReply_data()
{
    QTest::addColumn<int>("intervalMs");
    QTest::addColumn<int>("minimumBytes");
    QTest::addColumn<int>("windowMs");
    QTest::addColumn<int>("expectedStatus");
    QTest::newRow("under the minimum: given up") << 300 << 10 << 1000 << 0;
    QTest::newRow("a steady rate: complete, however long") << 5 << 10 << 300 << 200;
}

void TestRequests::drippingReply()
{
    QFETCH(int, intervalMs);
    QFETCH(int, minimumBytes);
    QFETCH(int, windowMs);
    QFETCH(int, expectedStatus);
    ControllerProbe::setStallRule(*m_controller, { minimumBytes, windowMs });
    DevFault fault;
    fault.path = QStringLiteral("/v1/me");
    fault.kind = DevFault::Kind::Drip;
    fault.intervalMs = intervalMs;
    m_server->addFault(fault);
    QElapsedTimer clock;
    clock.start();
    const Outcome outcome = sendAndWait("GET", QStringLiteral("/me"), QString(), 0, 30000);
    const qint64 took = clock.elapsed();
    QVERIFY(outcome.called);
    QCOMPARE(outcome.status, expectedStatus);
    QCOMPARE(outcome.object.contains(QStringLiteral("id")), expectedStatus == 200);
    // Given up one window after the last bytes that counted, not before; a complete reply outlasted
    // several windows.
    QVERIFY2(took >= windowMs * (expectedStatus == 0 ? 1 : 2), qPrintable(QString::number(took)));
    if (expectedStatus == 0)
        QVERIFY2(took < windowMs + 5000, qPrintable(QString::number(took)));
}

// A request body that goes out slowly (an import's chunk on a slow uplink) is a transfer that moves,
// although no answer comes until it is all out: it is not given up while it keeps a steady rate,
// and it is once it stops moving.
void TestRequests::slowRequestBody_data()
{
    QTest::addColumn<qint64>("stopAfter");
    QTest::addColumn<int>("expectedStatus");
    QTest::newRow("a steady rate: answered, however long") << qint64(-1) << 200;
    QTest::newRow("stopped early: given up") << qint64(1024 * 1024) << 0;
}

void TestRequests::slowRequestBody()
{
    QFETCH(qint64, stopAfter);
    QFETCH(int, expectedStatus);
    // 5 MiB, of which all but the last 2 MiB are taken in at 64 KiB every 100 ms: some five seconds,
    // more than two windows, in each of which far more than the minimum moves.
    const int windowMs = 2000;
    ControllerProbe::setStallRule(*m_controller, { 64 * 1024, windowMs });
    SlowReader reader(64 * 1024, 100, stopAfter, 2 * 1024 * 1024);
    QVERIFY(reader.listen());
    ControllerProbe::setServer(*m_controller, reader.address());
    const QJsonObject body { { QStringLiteral("chunk"), QString(5 * 1024 * 1024, u'x') } };
    const qint64 bodySize = QJsonDocument(body).toJson(QJsonDocument::Compact).size();

    auto outcome = std::make_shared<Outcome>();
    QElapsedTimer clock;
    clock.start();
    m_controller->send(
        "POST", QStringLiteral("/imports/chunk"), body, [outcome](const QJsonObject &object, int status) {
            outcome->called = true;
            outcome->object = object;
            outcome->status = status;
        });
    QVERIFY(QTest::qWaitFor([&] { return outcome->called; }, 60000));
    const qint64 took = clock.elapsed();
    QCOMPARE(outcome->status, expectedStatus);
    if (expectedStatus == 200) {
        QCOMPARE(outcome->object.value(QStringLiteral("received")).toInteger(), bodySize);
        // No answer came for longer than a window, which alone is no stall.
        QVERIFY2(took >= 2 * windowMs, qPrintable(QString::number(took)));
    } else {
        QVERIFY2(reader.bodyRead() < bodySize, qPrintable(QString::number(reader.bodyRead())));
    }
}

void TestRequests::redirectIsNotFollowed()
{
    DevFault fault;
    fault.path = QStringLiteral("/v1/me");
    fault.kind = DevFault::Kind::Redirect;
    fault.location = m_server->url().toString(QUrl::StripTrailingSlash).toUtf8() + "/v1/workspaces";
    m_server->addFault(fault);
    m_server->clearRequestLog();
    const Outcome outcome = sendAndWait("GET", QStringLiteral("/me"));
    QVERIFY(outcome.called);
    QCOMPARE(outcome.status, 0); // 302 with an empty body: not JSON
    for (const LoggedRequest &request : m_server->requestLog())
        QVERIFY2(request.target != QStringLiteral("/v1/workspaces"), "the redirect was followed");
}

void TestRequests::authorizationHeader_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<bool>("carries");
    QTest::newRow("/me") << "/me" << QByteArray("GET") << true;
    QTest::newRow("/workspaces") << "/workspaces" << QByteArray("GET") << true;
    QTest::newRow("/auth/logout") << "/auth/logout" << QByteArray("POST") << true;
    QTest::newRow("/auth/login") << "/auth/login" << QByteArray("POST") << false;
    QTest::newRow("/auth/register") << "/auth/register" << QByteArray("POST") << false;
    QTest::newRow("/auth/recovery") << "/auth/recovery" << QByteArray("POST") << false;
    QTest::newRow("/auth/info") << "/auth/info" << QByteArray("GET") << false;
    QTest::newRow("/auth/norvel/native/start") << "/auth/norvel/native/start" << QByteArray("POST") << false;
    QTest::newRow("/auth/norvel/native/exchange") << "/auth/norvel/native/exchange" << QByteArray("POST") << false;
    QTest::newRow("/auth/info/ is not exempt") << "/auth/info/" << QByteArray("GET") << true;
    QTest::newRow("/AUTH/LOGIN is not exempt") << "/AUTH/LOGIN" << QByteArray("POST") << true;
}

void TestRequests::authorizationHeader()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, method);
    QFETCH(bool, carries);
    const QString token = QStringLiteral("tok_") + QString(40, u'x');
    ControllerProbe::setAuth(*m_controller,
        QJsonObject { { QStringLiteral("token"), token }, { QStringLiteral("user_id"), QStringLiteral("u") },
            { QStringLiteral("session_id"), QStringLiteral("s") } });
    QVERIFY(sendAndWait(method, path).called);
    const LoggedRequest logged = lastLogged(QStringLiteral("/v1") + path);
    QVERIFY(!logged.method.isEmpty());
    QCOMPARE(logged.hasHeader("Authorization"), carries);
    if (carries)
        QVERIFY(logged.header("Authorization") == "Bearer " + token.toUtf8());
    QCOMPARE(logged.header("Content-Type"), QByteArray("application/json"));
}

void TestRequests::ifMatch_data()
{
    QTest::addColumn<qint64>("version");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("0 sends none") << qint64(0) << QByteArray();
    QTest::newRow("negative sends none") << qint64(-3) << QByteArray();
    QTest::newRow("1 is quoted") << qint64(1) << QByteArray("\"1\"");
    QTest::newRow("large is quoted") << qint64(9007199254740993) << QByteArray("\"9007199254740993\"");
}

void TestRequests::ifMatch()
{
    QFETCH(qint64, version);
    QFETCH(QByteArray, expected);
    QVERIFY(sendAndWait("POST", QStringLiteral("/auth/logout"), QString(), version).called);
    const LoggedRequest logged = lastLogged(QStringLiteral("/v1/auth/logout"));
    QCOMPARE(logged.hasHeader("If-Match"), !expected.isEmpty());
    QCOMPARE(logged.header("If-Match"), expected);
}

void TestRequests::idempotencyKeys()
{
    QVERIFY(sendAndWait("POST", QStringLiteral("/auth/logout")).called);
    const QByteArray first = lastLogged(QStringLiteral("/v1/auth/logout")).header("Idempotency-Key");
    QVERIFY(sendAndWait("POST", QStringLiteral("/auth/logout")).called);
    const QByteArray second = lastLogged(QStringLiteral("/v1/auth/logout")).header("Idempotency-Key");
    QVERIFY(!QUuid::fromString(QString::fromLatin1(first)).isNull());
    QVERIFY(!first.contains('{'));
    QVERIFY(first != second);

    QVERIFY(sendAndWait("POST", QStringLiteral("/auth/logout"), QStringLiteral("given-key-1")).called);
    QCOMPARE(lastLogged(QStringLiteral("/v1/auth/logout")).header("Idempotency-Key"), QByteArray("given-key-1"));

    QVERIFY(sendAndWait("GET", QStringLiteral("/me"), QStringLiteral("ignored")).called);
    const LoggedRequest get = lastLogged(QStringLiteral("/v1/me"));
    QVERIFY(!get.hasHeader("Idempotency-Key"));
    QVERIFY(get.body.isEmpty());
}

void TestRequests::cookiesAreNeitherStoredNorSent()
{
    DevFault fault;
    fault.path = QStringLiteral("/v1/me");
    fault.kind = DevFault::Kind::PassThrough;
    fault.setCookie = "session=abc; Path=/";
    m_server->addFault(fault);
    QCOMPARE(sendAndWait("GET", QStringLiteral("/me")).status, 200);
    QCOMPARE(sendAndWait("GET", QStringLiteral("/me")).status, 200);
    QVERIFY(!lastLogged(QStringLiteral("/v1/me")).hasHeader("Cookie"));
}

void TestRequests::noServerAnswersAtOnce()
{
    Controller controller;
    bool called = false;
    int status = -1;
    controller.send("POST", QStringLiteral("/sync/push"), QJsonObject(), [&](const QJsonObject &object, int s) {
        called = true;
        status = s;
        QVERIFY(object.isEmpty());
    });
    QVERIFY(called); // before send returned
    QCOMPARE(status, 0);
}

void TestRequests::staleReplyIsDropped()
{
    DevFault fault;
    fault.path = QStringLiteral("/v1/me");
    fault.kind = DevFault::Kind::PassThrough;
    fault.delayMs = 300;
    m_server->addFault(fault);
    bool called = false;
    m_controller->send("GET", QStringLiteral("/me"), QJsonObject(), [&](const QJsonObject &, int) { called = true; });
    ControllerProbe::raiseGeneration(*m_controller);
    QTRY_VERIFY_WITH_TIMEOUT(!lastLogged(QStringLiteral("/v1/me")).method.isEmpty(), 5000);
    // Answered by now, and the answer dropped.
    QVERIFY(E2E::waitForQuiet(*m_controller));
    QVERIFY(!called);
}

QTEST_MAIN(TestRequests)
#include "tst_requests.moc"
