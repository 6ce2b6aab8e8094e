/*
 * Answers HTTP requests on the loopback addresses and can spoil chosen answers on purpose.
 * HttpFront passes a parsed request to receive, which logs it, takes a matching fault and calls
 * answer, at once or after the fault's delay. From there dispatch picks the Route, runRoute does
 * the checks and runs the handler, and write sends the reply. Delayed requests wait in m_delayed
 * and connections left open in m_held, both shared with the methods that release them. The
 * constructor must have succeeded before listen will work, and routes are tried in the order they
 * were registered.
 */
#include "devserver.h"

#include "devhelpers.h"
#include "routes.h"
#include "store.h"

#include <QAbstractHttpServer>
#include <QElapsedTimer>
#include <QHttpServerRequest>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>
#include <vector>

// QAbstractHttpServer hands us each parsed request together with its socket, so every answer,
// including the deliberately broken ones of the fault injection, is written by DevServer::write.
class DevServer::HttpFront : public QAbstractHttpServer
{
public:
    explicit HttpFront(DevServer *owner)
        : m_owner(owner)
    {
    }

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override
    {
        // Returning true tells Qt that the request is taken, so it writes no response of its own
        // and the socket is left to the owner.
        m_owner->receive(request, socket);
        return true;
    }
    // Not needed for an answer, since handleRequest takes what it is given.
    void missingHandler(const QHttpServerRequest &, QTcpSocket *) override { }

private:
    // Not owned: the server owns this front through m_front and destroys it in its own destructor,
    // so the pointer outlives its use.
    DevServer *m_owner;
};

// One registered endpoint. The segments are the pattern split at "/", so "/a/{id}" is held as an
// empty string, "a" and "{id}", the leading slash giving the empty one.
struct DevServer::Route
{
    QByteArray method;
    QStringList segments;
    RouteOptions options;
    Handler handler;
};

namespace {

// The first header of that name wins, and case does not matter. An absent header and one with an
// empty value both give an empty array; LoggedRequest::hasHeader tells them apart.
QByteArray findHeader(const HeaderList &headers, const QByteArray &name)
{
    for (const auto &header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return header.second;
    }
    return QByteArray();
}

// The result is compared with Route::method as exact upper-case text and also goes into the
// idempotency fingerprint.
QByteArray methodName(QHttpServerRequest::Method method)
{
    switch (method) {
    case QHttpServerRequest::Method::Get:
        return "GET";
    case QHttpServerRequest::Method::Put:
        return "PUT";
    case QHttpServerRequest::Method::Delete:
        return "DELETE";
    case QHttpServerRequest::Method::Post:
        return "POST";
    case QHttpServerRequest::Method::Head:
        return "HEAD";
    case QHttpServerRequest::Method::Options:
        return "OPTIONS";
    case QHttpServerRequest::Method::Patch:
        return "PATCH";
    case QHttpServerRequest::Method::Connect:
        return "CONNECT";
    case QHttpServerRequest::Method::Trace:
        return "TRACE";
    default:
        return "UNKNOWN";
    }
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 202:
        return "Accepted";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 307:
        return "Temporary Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 409:
        return "Conflict";
    case 410:
        return "Gone";
    case 412:
        return "Precondition Failed";
    case 413:
        return "Payload Too Large";
    case 422:
        return "Unprocessable Entity";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    default:
        // A status missing from the list, such as an injected 418, still gets a word, so the
        // status line keeps its usual three parts.
        return "Status";
    }
}

// Header values that came from a test hook must not be able to start a header line of their own.
QByteArray headerSafe(QByteArray value)
{
    value.replace('\r', "").replace('\n', "");
    return value;
}

// Both sides must have the same number of segments, so "/a/7/" does not match "/a/{id}": its
// trailing slash adds an empty fourth one. *params is set only on a full match.
bool matchRoute(const QStringList &pattern, const QString &path, QHash<QString, QString> *params)
{
    const QStringList segments = path.split(QLatin1Char('/'));
    if (segments.size() != pattern.size())
        return false;
    QHash<QString, QString> captured;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QString &expected = pattern.at(i);
        if (expected.startsWith(QLatin1Char('{')) && expected.endsWith(QLatin1Char('}'))) {
            // A placeholder needs some text, so "/a/" does not reach "/a/{id}" with an empty id.
            if (segments.at(i).isEmpty())
                return false;
            // The braces are cut off for the key: "{id}" has four characters, and the two from
            // position 1 are "id".
            captured.insert(expected.mid(1, expected.size() - 2), segments.at(i));
        } else if (expected != segments.at(i)) {
            return false;
        }
    }
    *params = captured;
    return true;
}

// Content set in the fault replaces the built-in body for Json, Html and Raw. The size counts only
// for Raw without content, and a negative one is taken as zero.
DevReply faultReply(const DevFault &fault)
{
    DevReply reply;
    reply.status = fault.status;
    switch (fault.body) {
    case DevFault::Body::Json:
        reply.body = fault.content.isEmpty() ? QByteArrayLiteral(
                         "{\"error\":{\"code\":\"INJECTED_FAULT\",\"message\":\"Injected failure for testing.\"}}")
                                             : fault.content;
        break;
    case DevFault::Body::Html:
        reply.contentType = "text/html; charset=utf-8";
        reply.body = fault.content.isEmpty()
            ? QByteArrayLiteral("<!DOCTYPE html><html><head><title>Bad Gateway</title></head>"
                                "<body><h1>Bad Gateway</h1><p>The proxy could not reach the server.</p></body></html>")
            : fault.content;
        break;
    case DevFault::Body::Empty:
        reply.contentType.clear();
        break;
    case DevFault::Body::Raw:
        reply.contentType = "application/octet-stream";
        reply.body = fault.content.isEmpty() ? QByteArray(qMax<qint64>(0, fault.size), 'x') : fault.content;
        break;
    }
    return reply;
}

// A JSON object of exactly `size` bytes (at least two), so a client's size limit can be met to
// the byte: {"p":"xxx…"} from eight bytes on, "{}" after leading blanks below that.
QByteArray paddedObject(qint64 size)
{
    // A size of 5 gives three blanks and "{}", and sizes below 2 still give "{}".
    if (size < 8)
        return QByteArray(qMax<qint64>(0, size - 2), ' ') + "{}";
    QByteArray body;
    body.reserve(size);
    body += "{\"p\":\"";
    // The text around the filler takes six bytes in front and two behind, hence 8: a size of 10
    // holds two x's.
    body += QByteArray(size - 8, 'x');
    body += "\"}";
    return body;
}

} // namespace

QByteArray DevRequest::header(const QByteArray &name) const
{
    return findHeader(headers, name);
}

QByteArray LoggedRequest::header(const QByteArray &name) const
{
    return findHeader(headers, name);
}

bool LoggedRequest::hasHeader(const QByteArray &name) const
{
    for (const auto &header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QJsonObject LoggedRequest::json() const
{
    // A body that is not a JSON object comes back as an empty object, not as an error.
    return QJsonDocument::fromJson(body).object();
}

DevServer::DevServer(const Options &options, QObject *parent)
    : QObject(parent)
    , m_options(options)
    , m_store(std::make_unique<Store>(options.databasePath))
    , m_front(std::make_unique<HttpFront>(this))
{
    // An early return in this constructor leaves m_ready false and m_error set, and listen then
    // refuses. The store is opened first because seeding needs it.
    QString problem;
    if (!m_store->open(&problem)) {
        m_error = QStringLiteral("Cannot open the database: ") + problem;
        return;
    }

    registerReadRoutes(*this);
    registerSyncRoutes(*this);
    registerAuthRoutes(*this);
    registerAuthPages(*this);
    registerCatalogRoutes(*this);
    registerEntryRoutes(*this);
    registerImportRoutes(*this);
    registerTimesheetRoutes(*this);
    registerReportRoutes(*this);
    // Without this option the hook endpoints are not registered, and a request for one ends in
    // dispatch like that for any unknown path.
    if (m_options.testHooks)
        registerTestHooks(*this);

    if (!seed()) {
        // A reason already in m_error is kept, and the general text is used only when there is
        // none.
        if (m_error.isEmpty())
            m_error = QStringLiteral("Cannot seed the database.");
        return;
    }
    // An empty mode leaves the settings as they are after seeding. "browser" turns all four
    // switches on and "password" turns them off; another word stops the start.
    if (!m_options.signin.isEmpty()) {
        const bool browser = m_options.signin == QLatin1String("browser");
        if (!browser && m_options.signin != QLatin1String("password")) {
            m_error = QStringLiteral("Unknown sign-in mode: ") + m_options.signin;
            return;
        }
        AuthSettings settings = authSettings();
        settings.centralMode = browser;
        settings.norvelAccountsEnabled = browser;
        settings.norvelSigninAvailable = browser;
        settings.norvelNativeAvailable = browser;
        setAuthSettings(settings);
    }
    m_ready = true;
}

DevServer::~DevServer()
{
    // The front (and with it every connection) goes before the database it answers from.
    m_front.reset();
}

bool DevServer::isReady() const
{
    return m_ready;
}

QString DevServer::errorString() const
{
    return m_error;
}

bool DevServer::listen(quint16 port)
{
    if (!m_ready)
        return false;
    // A client keeps its state per server address, so within one process a picked port is never
    // handed out twice: a later server on an earlier one's port would meet that server's clients'
    // queues and tokens. Ports already used stay bound while another is picked, so the system
    // cannot offer them again.
    static QSet<quint16> handedOut;
    auto *tcp = new QTcpServer(m_front.get());
    std::vector<std::unique_ptr<QTcpServer>> refused;
    // The loop goes on only while the system offers a port already used in this process, and holds
    // at most 64 of them. A port named by the caller is tried once, even if it was used before.
    // The servers in refused are closed when the function returns.
    while (tcp->listen(QHostAddress::LocalHost, port) && port == 0 && handedOut.contains(tcp->serverPort())
        && refused.size() < 64) {
        refused.emplace_back(tcp);
        tcp = new QTcpServer(m_front.get());
    }
    // The loop can end on success as well as on failure, so the outcome is read from the server
    // itself.
    if (!tcp->isListening()) {
        delete tcp;
        m_error = QStringLiteral("Cannot listen on 127.0.0.1:%1").arg(port);
        return false;
    }
    const quint16 bound = tcp->serverPort();
    handedOut.insert(bound);
    m_front->bind(tcp);
    m_port = bound;
    // "localhost" may resolve to ::1 first; answer there too when the machine has IPv6 loopback, so a
    // client that names the server "localhost" never depends on which address it tries first.
    auto *ipv6 = new QTcpServer(m_front.get());
    // The same port number is used for both addresses. Failing here is not an error, as the IPv4
    // address already answers.
    if (ipv6->listen(QHostAddress::LocalHostIPv6, bound))
        m_front->bind(ipv6);
    else
        delete ipv6;
    return true;
}

QUrl DevServer::url() const
{
    // Port 0 means that listen has not succeeded yet, so there is no address to give.
    if (m_port == 0)
        return QUrl();
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port));
}

const DevServer::Options &DevServer::options() const
{
    return m_options;
}

Store &DevServer::store()
{
    return *m_store;
}

QString DevServer::developmentUserId() const
{
    return m_devUserId;
}

int DevServer::passwordIterations() const
{
    return m_options.passwordIterations;
}

void DevServer::route(
    const QByteArray &method, const QString &pattern, const RouteOptions &options, const Handler &handler)
{
    // Order counts: dispatch runs the first route that fits both path and method, so a fixed path
    // must be registered before a placeholder that would also take it.
    m_routes.append(Route { method, pattern.split(QLatin1Char('/')), options, handler });
}

// An empty optional means that the change may go ahead, which includes a request without If-Match
// or with "*". Otherwise the returned reply is the refusal to send.
std::optional<DevReply> DevServer::checkIfMatch(const DevRequest &request, qint64 currentVersion) const
{
    QByteArray value = request.header("If-Match").trimmed();
    if (value.isEmpty() || value == "*")
        return std::nullopt;
    // The weak mark and the quotes are stripped in turn, so W/"3", "3" and a bare 3 all name
    // version 3.
    if (value.startsWith("W/"))
        value = value.mid(2);
    if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
        value = value.mid(1, value.size() - 2);
    bool ok = false;
    const qint64 expected = value.toLongLong(&ok);
    // Text that is no whole number is refused with 400, and so is a list such as "1", "2", because
    // only the outermost quotes were removed.
    if (!ok)
        return Dev::error(
            400, QStringLiteral("INVALID_IF_MATCH"), QStringLiteral("If-Match must name a version such as \"3\"."));
    if (expected == currentVersion)
        return std::nullopt;
    DevReply reply = Dev::error(412, QStringLiteral("VERSION_MISMATCH"),
        QStringLiteral("This item changed since it was loaded; reload it and try again."));
    // The finished error is opened again to put current_version beside the "error" object, so a
    // client learns the newer version without another request.
    QJsonObject body = QJsonDocument::fromJson(reply.body).object();
    body.insert(QStringLiteral("current_version"), currentVersion);
    return Dev::json(412, body);
}

QString DevServer::publicBase(const DevRequest &request) const
{
    static const QRegularExpression loopback(
        QStringLiteral("\\A(127\\.0\\.0\\.1|localhost|\\[::1\\])(?::(\\d{1,5}))?\\z"),
        QRegularExpression::CaseInsensitiveOption);
    const QString host = QString::fromLatin1(request.header("Host"));
    const QRegularExpressionMatch match = loopback.match(host);
    if (match.hasMatch()) {
        // A Host without a port means HTTP's default, 80.
        const quint16 port = match.captured(2).isEmpty() ? 80 : quint16(match.captured(2).toUInt());
        if (port == m_port)
            return QStringLiteral("http://") + host.toLower();
    }
    return url().toString();
}

// --- request handling --------------------------------------------------------------------------

void DevServer::receive(const QHttpServerRequest &request, QTcpSocket *socket)
{
    // Everything needed is copied out of the Qt request, because the answer may be given much
    // later, when that object is gone.
    DevRequest incoming;
    incoming.method = methodName(request.method());
    const QUrl url = request.url();
    incoming.path = url.path();
    // The path is decoded for route matching, while the target keeps its percent-encoding and
    // query for the log, the fingerprint and faults that name a query.
    incoming.target = url.path(QUrl::FullyEncoded);
    if (url.hasQuery())
        incoming.target += QLatin1Char('?') + url.query(QUrl::FullyEncoded);
    incoming.query = QUrlQuery(url);
    incoming.headers = request.headers();
    incoming.body = request.body();

    // Calls to the test hooks stay out of the log, so reading or clearing it does not add to it.
    if (!incoming.path.startsWith(QLatin1String("/_test/")))
        m_log.append(LoggedRequest { incoming.method, incoming.target, incoming.headers, incoming.body });

    // The fault is taken on arrival, not when the answer is due, so faults with a limited count
    // are used up in the order in which requests come in.
    const std::optional<DevFault> fault = takeFault(incoming);
    // The guarded pointer turns null when the socket is deleted, which answer checks before it
    // uses it.
    QPointer<QTcpSocket> guard(socket);
    if (fault && fault->delayMs > 0) {
        auto delayed = std::make_shared<Delayed>(Delayed { guard, incoming, *fault });
        m_delayed.append(delayed);
        QTimer::singleShot(fault->delayMs, this, [this, delayed]() {
            // The timer and answerDelayed may both come for the same request. Whoever removes it
            // from the list answers it, and the other finds nothing to remove.
            if (m_delayed.removeOne(delayed))
                answer(delayed->socket, delayed->request, delayed->fault);
        });
        return;
    }
    answer(guard, incoming, fault);
}

void DevServer::answerDelayed(const QString &path)
{
    // The due requests are collected first, because the loop below takes entries out of m_delayed
    // while it answers. An empty path releases all of them; otherwise the path must equal that of
    // the fault.
    QList<std::shared_ptr<Delayed>> due;
    for (const std::shared_ptr<Delayed> &held : std::as_const(m_delayed)) {
        if (path.isEmpty() || held->fault.path == path)
            due.append(held);
    }
    for (const std::shared_ptr<Delayed> &held : due) {
        m_delayed.removeOne(held);
        answer(held->socket, held->request, held->fault);
    }
}

// The request is taken by value because dispatch writes the route parameters, the user and the
// parsed JSON into it.
void DevServer::answer(QPointer<QTcpSocket> socket, DevRequest request, std::optional<DevFault> fault)
{
    // When the client is gone before its turn, the handler is not run either, so the request
    // changes nothing.
    if (!socket)
        return;
    if (!fault) {
        write(socket, dispatch(request));
        return;
    }
    const auto withCookie = [&fault](DevReply reply) {
        if (!fault->setCookie.isEmpty())
            reply.headers.append({ QByteArrayLiteral("Set-Cookie"), fault->setCookie });
        return reply;
    };
    switch (fault->kind) {
    case DevFault::Kind::Respond:
        // With apply set the handler does its work and its reply is thrown away, so the client
        // sees a failure for a change that was made. A retry with the same Idempotency-Key then
        // meets the stored reply.
        if (fault->apply)
            dispatch(request);
        write(socket, withCookie(faultReply(*fault)));
        break;
    case DevFault::Kind::PassThrough:
        write(socket, withCookie(dispatch(request)));
        break;
    case DevFault::Kind::Hang:
        if (fault->apply)
            dispatch(request);
        // Nothing is written. The socket waits in m_held until clearFaults aborts it or the client
        // gives up.
        m_held.append(socket);
        break;
    case DevFault::Kind::PartialThenStall: {
        const DevReply reply = withCookie(dispatch(request));
        // The head announces the full length but only this much follows. Without a size it is
        // half, so 50 of 101 bytes, and a size beyond the body sends it whole.
        const qint64 sent = fault->size > 0 ? qMin<qint64>(fault->size, reply.body.size()) : reply.body.size() / 2;
        write(socket, reply, sent);
        m_held.append(socket);
        break;
    }
    case DevFault::Kind::Oversized: {
        DevReply reply;
        // The request is not dispatched here, so no handler runs for an oversized answer.
        reply.body = paddedObject(fault->size);
        if (fault->undeclaredLength) {
            // Without a length the body ends only when the connection does, and it is held open.
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n");
            socket->write(reply.body);
            m_held.append(socket);
            break;
        }
        write(socket, withCookie(reply));
        break;
    }
    case DevFault::Kind::Drip: {
        // Every byte restarts a client's transfer time-out, so only a client that gives up a
        // transfer moving too little (however long it has run) ends it before the body is complete.
        const DevReply reply = withCookie(dispatch(request));
        // Zero body bytes sends the head alone, with the full Content-Length, and the timer
        // delivers the body afterwards.
        write(socket, reply, 0);
        m_held.append(socket);
        // The rate is kept by the clock: a tick that comes late (a busy machine) sends the bytes
        // owed since, as a link that drips would have delivered them meanwhile.
        auto *drip = new QTimer(socket);
        const QByteArray body = reply.body;
        const int interval = qMax(1, fault->intervalMs);
        auto sent = std::make_shared<qint64>(0);
        auto clock = std::make_shared<QElapsedTimer>();
        clock->start();
        // The timer is a child of the socket and the socket is the connection's context, so the
        // ticks end when it is destroyed. The counter and the clock are shared pointers because
        // the lambda outlives this call.
        connect(drip, &QTimer::timeout, socket, [socket, drip, body, sent, clock, interval] {
            if (!socket || socket->state() != QAbstractSocket::ConnectedState || *sent >= body.size()) {
                drip->stop();
                return;
            }
            // Whole intervals passed, capped at the body's size, less what was already sent. At an
            // interval of 10 ms, after 57 ms with 3 bytes sent, 5 are due and 2 go out now.
            const qint64 owed = qMin<qint64>(body.size(), clock->elapsed() / interval) - *sent;
            if (owed > 0) {
                socket->write(body.constData() + *sent, owed);
                *sent += owed;
            }
        });
        drip->start(interval);
        break;
    }
    case DevFault::Kind::Redirect: {
        DevReply reply;
        reply.status = 302;
        reply.contentType.clear();
        // The client is pointed elsewhere without the request being dispatched, so no change is
        // made here.
        reply.headers.append({ QByteArrayLiteral("Location"), fault->location });
        write(socket, withCookie(reply));
        break;
    }
    }
}

// A negative bodyBytes, or one at least as large as the body, sends all of it. A smaller count
// shortens only what is written: Content-Length still gives the full size, which is how the
// stalled answers leave a client waiting.
void DevServer::write(QTcpSocket *socket, const DevReply &reply, qint64 bodyBytes)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    // An empty content type stands for no Content-Type line, as in the replies for 204 and
    // redirects.
    if (!reply.contentType.isEmpty())
        head += "Content-Type: " + headerSafe(reply.contentType) + "\r\n";
    if (reply.status != 204)
        head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    for (const auto &header : reply.headers)
        head += headerSafe(header.first) + ": " + headerSafe(header.second) + "\r\n";
    head += "\r\n";
    socket->write(head);
    // A 204 has no body in HTTP; bytes after its head would be read as the next response.
    if (reply.status == 204)
        return;
    if (bodyBytes < 0 || bodyBytes >= reply.body.size())
        socket->write(reply.body);
    else
        socket->write(reply.body.constData(), bodyBytes);
}

// Remembers whether some route knew the path, to tell a wrong method (405) from an unknown address
// (404). A path match with another method does not end the search, because a later route may have
// the right one.
DevReply DevServer::dispatch(DevRequest &request)
{
    bool pathKnown = false;
    for (const Route &route : std::as_const(m_routes)) {
        QHash<QString, QString> params;
        if (!matchRoute(route.segments, request.path, &params))
            continue;
        pathKnown = true;
        if (route.method != request.method)
            continue;
        // Set just before the handler runs, from the chosen route alone.
        request.params = params;
        return runRoute(route, request);
    }
    if (pathKnown)
        return Dev::error(
            405, QStringLiteral("METHOD_NOT_ALLOWED"), QStringLiteral("This endpoint does not accept that method."));
    return Dev::error(404, QStringLiteral("NOT_FOUND"), QStringLiteral("No such endpoint."));
}

// An empty optional lets the request in. On a public route a valid session still fills in the
// user, and a bad one is ignored.
std::optional<DevReply> DevServer::authenticate(const Route &route, DevRequest &request)
{
    const QByteArray authorization = request.header("Authorization").trimmed();
    if (!authorization.isEmpty()) {
        // The scheme is compared without regard to case, and the text must go beyond its 7
        // characters. The token is looked up by its SHA-256, so the lookup does not need the token
        // itself in the database.
        const bool bearer
            = authorization.size() > 7 && authorization.left(7).compare("Bearer ", Qt::CaseInsensitive) == 0;
        const Store::Session session
            = bearer ? m_store->sessionByTokenHash(Dev::sha256Hex(authorization.mid(7).trimmed())) : Store::Session();
        if (session.valid()) {
            request.userId = session.userId;
            request.sessionId = session.id;
            return std::nullopt;
        }
        if (route.options.access == Access::Public)
            return std::nullopt;
        // Credentials that were sent but do not hold are refused even in open mode. Falling back
        // to the development user would hide from a client that its session had ended.
        return Dev::error(
            401, QStringLiteral("SESSION_INVALID"), QStringLiteral("The session is not valid or was revoked."));
    }
    if (route.options.access == Access::Public)
        return std::nullopt;
    // Open mode lets a request without an Authorization header act as the development user. No
    // session id is set, as there is no session behind it.
    if (m_options.open && !m_devUserId.isEmpty()) {
        request.userId = m_devUserId;
        return std::nullopt;
    }
    return Dev::error(401, QStringLiteral("AUTHENTICATION_REQUIRED"), QStringLiteral("Sign in first."));
}

DevReply DevServer::runRoute(const Route &route, DevRequest &request)
{
    // The steps build on each other: the user found here decides the scope of stored replies, and
    // the JSON parsed next goes into the fingerprint.
    if (const auto refusal = authenticate(route, request))
        return *refusal;

    // Anything but GET counts as a change and so runs inside a transaction.
    const bool changes = request.method != "GET";
    // An empty body is allowed and leaves request.json as it is, so a handler must cope with
    // missing members.
    if (changes && route.options.jsonBody && !request.body.trimmed().isEmpty()) {
        QJsonParseError problem;
        const QJsonDocument document = QJsonDocument::fromJson(request.body, &problem);
        if (problem.error != QJsonParseError::NoError || !document.isObject())
            return Dev::error(400, QStringLiteral("INVALID_JSON"), QStringLiteral("The body must be a JSON object."));
        request.json = document.object();
    }

    // Stays empty when the route is not idempotent or the client sent no key, and the end of this
    // method then stores no reply.
    QString key;
    QString fingerprint;
    // Stored replies are kept per signed-in user; requests made before anyone signed in share one scope.
    const QString replyScope = request.userId.isEmpty() ? QStringLiteral("anonymous") : request.userId;
    if (changes && route.options.idempotent) {
        key = QString::fromLatin1(request.header("Idempotency-Key")).trimmed();
        // One to 255 printable ASCII characters without blanks.
        static const QRegularExpression keyPattern(QStringLiteral("\\A[\\x21-\\x7e]{1,255}\\z"));
        if (!key.isEmpty() && !keyPattern.match(key).hasMatch())
            return Dev::error(
                400, QStringLiteral("INVALID_IDEMPOTENCY_KEY"), QStringLiteral("The Idempotency-Key is malformed."));
        if (!key.isEmpty()) {
            // The body enters in parsed and compact form, so a retry with other spacing or member
            // order has the same fingerprint. Another method, path, query or value gives a
            // different one.
            fingerprint = Dev::sha256Hex(request.method + ' ' + request.target.toUtf8() + '\n'
                + QJsonDocument(request.json).toJson(QJsonDocument::Compact));
            const Store::StoredReply stored = m_store->storedReply(replyScope, key);
            if (stored.found) {
                if (stored.fingerprint != fingerprint)
                    return Dev::error(422, QStringLiteral("IDEMPOTENCY_KEY_REUSED"),
                        QStringLiteral("This Idempotency-Key was used for a different request."));
                // The first reply is repeated without running the handler, so the change is not
                // made twice. The extra header goes on this copy and tells the client that it is a
                // replay.
                DevReply replay = stored.reply;
                replay.headers.append({ QByteArrayLiteral("Idempotent-Replayed"), QByteArrayLiteral("true") });
                return replay;
            }
        }
    }

    if (!changes)
        return route.handler(*this, request);

    // The handler's writes and the stored reply share one transaction. If they were committed
    // apart, a failure in between could leave a change with no reply on record, and a retry would
    // repeat it.
    if (!m_store->begin())
        return Dev::storeFailure();
    const DevReply reply = route.handler(*this, request);
    // A 5xx undoes the handler's writes and is not stored, so the same key may be tried again.
    // Replies below 500, refusals such as 409 included, are stored and repeated.
    if (reply.status >= 500) {
        m_store->rollback();
        return reply;
    }
    if (!key.isEmpty() && !m_store->storeReply(replyScope, key, fingerprint, reply)) {
        m_store->rollback();
        return Dev::storeFailure();
    }
    if (!m_store->commit()) {
        m_store->rollback();
        return Dev::storeFailure();
    }
    return reply;
}

// --- request log and faults ----------------------------------------------------------------------

QList<LoggedRequest> DevServer::requestLog() const
{
    return m_log;
}

void DevServer::clearRequestLog()
{
    m_log.clear();
}

void DevServer::addFault(const DevFault &fault)
{
    // Faults are searched from the oldest on, so several for one path are used up in the order
    // they were added.
    m_faults.append(fault);
}

void DevServer::clearFaults()
{
    // Requests already waiting in m_delayed are not affected, since they carry their own copy of
    // the fault.
    m_faults.clear();
    // Connections left hanging on purpose are closed, so a client waiting on one sees it end.
    for (const QPointer<QTcpSocket> &socket : std::as_const(m_held)) {
        if (socket)
            socket->abort();
    }
    m_held.clear();
}

std::optional<DevFault> DevServer::takeFault(const DevRequest &request)
{
    // The hooks cannot be hit by a fault, so a test can still steer the server while faults are
    // set.
    if (request.path.startsWith(QLatin1String("/_test/")))
        return std::nullopt;
    for (qsizetype i = 0; i < m_faults.size(); ++i) {
        DevFault &fault = m_faults[i];
        // A fault path with a query must equal the whole encoded target; one without matches any
        // query. So "/a" catches "/a?x=1", but "/a?x=1" does not catch "/a?x=2".
        const QString &compared = fault.path.contains(QLatin1Char('?')) ? request.target : request.path;
        if (fault.path != compared)
            continue;
        if (!fault.method.isEmpty() && fault.method.compare(request.method, Qt::CaseInsensitive) != 0)
            continue;
        // Copied before the removal below, because fault refers to the element inside the list and
        // would dangle after removeAt.
        const DevFault taken = fault;
        // A count of 2 drops to 1 on the first match and removes the fault on the second. A count
        // of 0 or less is not touched, so such a fault stays until clearFaults.
        if (fault.times > 0 && --fault.times == 0)
            m_faults.removeAt(i);
        return taken;
    }
    return std::nullopt;
}
