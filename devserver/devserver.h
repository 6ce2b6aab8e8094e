#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include <functional>
#include <memory>
#include <optional>

class QHttpServerRequest;
class QTcpSocket;
class Store;

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

// One request as a route handler sees it.
struct DevRequest
{
    QByteArray method; // "GET", "POST", "PATCH", "DELETE", …
    QString path; // decoded path without the query, e.g. "/v1/sync/push"
    QString target; // path and query as requested; what the request log shows
    QUrlQuery query;
    HeaderList headers; // in the order received
    QByteArray body;
    QJsonObject json; // the body as a JSON object; empty for a GET or an empty body
    QHash<QString, QString> params; // the {name} segments of the matched route pattern
    QString userId; // the signed-in user (open mode: the development user), or ""
    QString sessionId; // the session of the bearer token, "" without one

    // The first header of that name, compared without regard to case; empty when absent.
    QByteArray header(const QByteArray &name) const;
};

// What a handler answers. Build it with the helpers in devhelpers.h.
struct DevReply
{
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    HeaderList headers; // extra headers, e.g. Location
};

// The sign-in options that GET /v1/auth/info announces, kept in the database.
struct AuthSettings
{
    bool centralMode = false; // password sign-in, registration and recovery are refused
    bool registrationOpen = true;
    int passwordMinimum = 15;
    bool norvelAccountsEnabled = false;
    bool norvelSigninAvailable = false;
    bool norvelNativeAvailable = false;
    bool norvelGlobalLogout = false; // a sign-out answers 202 with local_signed_out
    bool verificationMail = false; // a registration reports its verification mail as queued
};

// A misbehaviour that the server plays instead of (or around) the normal answer, for the next
// `times` requests that match `path` (and `method` when given).
struct DevFault
{
    enum class Kind {
        Respond, // answer `status` with `body` instead of the real reply
        PassThrough, // the real reply, after `delayMs`, with `setCookie` added
        Hang, // accept the request and never answer
        PartialThenStall, // the real reply's headers and the first `size` body bytes, then silence
        Oversized, // status 200 with a JSON object body of exactly `size` bytes
        Redirect, // 302 to `location` with an empty body
        Drip, // the real reply's headers, then its body at one byte every `intervalMs` by the clock
    };
    enum class Body { Json, Html, Empty, Raw };

    QString path; // exact path; the query is compared too when the path holds '?'
    QByteArray method; // empty: every method
    int times = 1; // 0 or less: every matching request until the faults are cleared
    Kind kind = Kind::Respond;
    int status = 500; // Respond
    Body body = Body::Json; // Respond
    QByteArray content; // Respond: the JSON text (a default error object when empty),
                        // the HTML page, or the exact raw bytes
    qint64 size = 0; // Oversized: body length; PartialThenStall: bytes before the stall
                     // (half the body when 0); Respond with Raw and no content: filler bytes
    int delayMs = 0; // wait before answering (any kind)
    int intervalMs = 1000; // Drip: the pause before each body byte
    QByteArray location; // Redirect
    QByteArray setCookie; // a Set-Cookie header added to whatever is answered
    bool apply = false; // Respond and Hang: run the real handler first, so its change stays
    bool undeclaredLength = false; // Oversized: no Content-Length, and the connection stays open after
                                   // the body, so only a cap on what has arrived ends the reply
};

// A request as the log keeps it (every request outside /_test/).
struct LoggedRequest
{
    QByteArray method;
    QString target; // path with query
    HeaderList headers;
    QByteArray body;

    QByteArray header(const QByteArray &name) const;
    bool hasHeader(const QByteArray &name) const;
    QJsonObject json() const;
};

// How a DevServer starts (DevServer::Options).
struct DevServerOptions
{
    bool open = false; // answer without sign-in as the development user
    bool demo = false; // seed the demo account, workspace, catalog and entries
    int fixtureEntries = 0; // seed a benchmark workspace with that many entries
    bool testHooks = false; // serve the /_test/ hooks over HTTP
    QString databasePath; // empty: an in-memory database
    int passwordIterations = 200000; // PBKDF2 rounds for new passwords (tests may lower it)
    // How people sign in, set at start and kept in the database: "password" (password sign-in,
    // registration and recovery; no browser sign-in) or "browser" (central mode: only the browser
    // sign-in through the approval page). Empty leaves the stored options as they are.
    QString signin;
    // The demo account's password is kept in this file (owner-only) from one run to the next: read
    // when the file exists, otherwise made anew and written there. Empty: a new password every run.
    QString demoPasswordFile;
};

// The stand-in REST server: a loopback HTTP server answering the /v1 API over a real SQLite
// database. Tests run it in-process (construct, listen(), talk to url()) and set up state through
// the helpers below; the program tallyway-devserver wraps the same class.
//
// Endpoint groups register themselves through route() from functions listed in routes.h; each
// handler gets the authenticated user, the parsed JSON body and the pattern's parameters, and every
// non-GET request runs inside one database transaction (rolled back on a 5xx answer).
class DevServer : public QObject
{
    Q_OBJECT

public:
    using Options = DevServerOptions;

    enum class Access {
        Public, // no session needed (a valid bearer token is still recognised)
        User, // a valid session, or the development user in open mode
    };
    struct RouteOptions
    {
        Access access = Access::User;
        // Replay the stored reply for a repeated Idempotency-Key: keys are kept per signed-in user
        // (anonymous requests share one scope) with a digest of method, target and body, so the
        // same key with another request answers 422 IDEMPOTENCY_KEY_REUSED. Replies of 500 and
        // above are not kept. Leave it off for replies that carry a secret (session tokens).
        bool idempotent = false;
        bool jsonBody = true; // refuse a body that is not a JSON object (400 INVALID_JSON)
    };
    using Handler = std::function<DevReply(DevServer &server, DevRequest &request)>;

    struct Account
    {
        QString userId;
        QString email;
        QString sessionId; // empty when no session was asked for
        QString token; // the bearer token of that session
    };

    explicit DevServer(const Options &options = Options(), QObject *parent = nullptr);
    ~DevServer() override;

    // False when the database could not be opened or seeded; errorString() says why.
    bool isReady() const;
    QString errorString() const;

    // Listens on 127.0.0.1 only; port 0 picks a free one. False when it cannot.
    bool listen(quint16 port = 0);
    QUrl url() const; // http://127.0.0.1:PORT, empty before listen()
    const Options &options() const;
    Store &store();

    // --- for route files -------------------------------------------------------------------------
    // Pattern segments in braces capture one path segment: "/v1/workspaces/{ws}/time-entries/{id}".
    void route(const QByteArray &method, const QString &pattern, const RouteOptions &options, const Handler &handler);
    // nullopt when the request's If-Match is absent or names currentVersion; otherwise the answer
    // to give (412 VERSION_MISMATCH, or 400 INVALID_IF_MATCH for a malformed header).
    std::optional<DevReply> checkIfMatch(const DevRequest &request, qint64 currentVersion) const;
    // The scheme, host and port the client used to reach us (only loopback forms are believed),
    // for links the client must recognise as this server's.
    QString publicBase(const DevRequest &request) const;
    // The id of the development user that open mode answers as (the demo account); "" unless the
    // server runs in open, demo or fixture mode.
    QString developmentUserId() const;
    static QString demoEmail();
    // The demo account's password for this run: made at random when the server starts (the account
    // of a persistent database takes the new one), kept only in memory and as the stored hash; ""
    // unless the server runs in open, demo or fixture mode.
    QString demoPassword() const;
    int passwordIterations() const;
    // A new session of that user (32 random bytes as token, stored only as its digest).
    Account startSession(const QString &userId, const QString &authMode, const QString &deviceName);

    // --- set-up and inspection, for tests and seeding --------------------------------------------
    Account createUser(const QString &email, const QString &password, const QString &displayName = QString(),
        const QString &timezone = QStringLiteral("Asia/Jerusalem"), bool withSession = true);
    // A new session for the user; sessionId and token are empty when the user does not exist.
    Account createSession(const QString &userId);
    // A new workspace with the user as a member of that role ("owner", "admin" or "member").
    QString createWorkspace(const QString &name, const QString &userId, const QString &role = QStringLiteral("owner"),
        const QString &timezone = QStringLiteral("Asia/Jerusalem"), const QString &currency = QStringLiteral("ILS"));
    bool addMember(const QString &workspaceId, const QString &userId, const QString &role);
    // Stores a time entry with whatever fields are given; missing ones get defaults (a new id,
    // version 1, description "", stop_at/paused_at/deleted_at null, …) and duration_seconds is
    // computed. Returns the stored entry, or an empty object when workspace_id/user_id are missing.
    QJsonObject addEntry(const QJsonObject &fields);
    // Stores a timesheet period; defaults status "draft", version 1, a new id.
    QJsonObject addPeriod(const QJsonObject &fields);
    // Stores a catalog item of "projects", "clients" or "tags" (needs workspace_id and name).
    QJsonObject addCatalogItem(const QString &resource, const QJsonObject &fields);
    QJsonObject entry(const QString &id) const;
    QJsonArray entries(const QString &workspaceId) const; // every user's, deleted ones included
    QJsonObject runningTimer(const QString &userId) const; // empty when none runs
    AuthSettings authSettings() const;
    void setAuthSettings(const AuthSettings &settings);
    // Approves a pending browser sign-in for that user, as the approval page does.
    bool approveSignin(const QString &requestId, const QString &userId);

    // --- request log -------------------------------------------------------------------------------
    QList<LoggedRequest> requestLog() const;
    void clearRequestLog();

    // --- fault injection ---------------------------------------------------------------------------
    void addFault(const DevFault &fault);
    // Removes every fault and closes the connections that a fault left hanging or stalled.
    void clearFaults();
    // Answers at once every request that a fault's `delayMs` still holds back, as its delay's end
    // would, or only those held by faults on `path`: with a long delay, a test holds a request until
    // the moment it chooses.
    void answerDelayed(const QString &path = QString());

private:
    struct Route;

    void receive(const QHttpServerRequest &request, QTcpSocket *socket);
    void answer(QPointer<QTcpSocket> socket, DevRequest request, std::optional<DevFault> fault);
    DevReply dispatch(DevRequest &request);
    DevReply runRoute(const Route &route, DevRequest &request);
    std::optional<DevReply> authenticate(const Route &route, DevRequest &request);
    std::optional<DevFault> takeFault(const DevRequest &request);
    void write(QTcpSocket *socket, const DevReply &reply, qint64 bodyBytes = -1);
    bool seed();

    Options m_options;
    std::unique_ptr<Store> m_store;
    class HttpFront;
    std::unique_ptr<HttpFront> m_front;
    QList<Route> m_routes;
    QList<LoggedRequest> m_log;
    QList<DevFault> m_faults;
    QList<QPointer<QTcpSocket>> m_held; // sockets left hanging on purpose
    // Requests whose fault's delay has not ended, each answered once (by its delay or answerDelayed()).
    struct Delayed
    {
        QPointer<QTcpSocket> socket;
        DevRequest request;
        DevFault fault;
    };
    QList<std::shared_ptr<Delayed>> m_delayed;
    QString m_error;
    QString m_devUserId;
    QString m_demoPassword;
    quint16 m_port = 0;
    bool m_ready = false;
};
