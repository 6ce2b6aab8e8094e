#pragma once

#include "network/epoch.h"
#include "network/stalledtransfer.h"

#include <QByteArray>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QObject>
#include <QString>

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

// The one way the application talks to its server: method + server + "/v1" + path, JSON both ways.
// Every request is made alike: no redirect followed, no cookie sent or kept, a 12-second transfer
// time-out, `Authorization` with the session's bearer token except on the paths that sign in or ask
// about signing in, `If-Match` when a version is expected, and an `Idempotency-Key` on every request
// that is not a GET (the caller's key, else a new UUID).
//
// A reply comes back at most once, never after the request epoch moved on (a new connection,
// a sign-in, a renewal or a sign-out moves it, and every earlier reply then arrives nowhere), with
// the HTTP status, or status 0 when there was no usable answer: no server address, no HTTP answer,
// a body over 50 MiB or with more values than the client holds, or a body that is not a JSON object
// whatever the status. A 204 with an empty or non-JSON body keeps 204 with an empty object. The
// reply also says why it is unusable (`Fault`), so a caller can tell the user more than
// "unreachable" while the status stays 0 as every other caller expects.
//
// A transfer that stalls (StalledTransfer) is given up and read as no answer.
class RequestRoutine : public QObject
{
    Q_OBJECT

public:
    enum class Fault {
        None,
        Unreachable, // no address, no HTTP answer, or an error status whose body is not JSON
        Unreadable, // a successful status whose body is not JSON
        TooLarge, // over the byte cap, or more values than the client can hold
    };
    struct Reply
    {
        QJsonObject object;
        int status = 0;
        Fault fault = Fault::None;
    };
    using Callback = std::function<void(const Reply &reply)>;
    // The body as it arrived (empty for an oversized one, with `oversized` set) and the HTTP status,
    // before any parsing; for a caller that parses a large reply itself, away from this thread. The
    // body has at least spareRoom bytes of room after its end, which a parser that reads ahead of
    // where it is (simdjson) needs to read the body where it is instead of copying it.
    using BodyCallback = std::function<void(QByteArray body, int status, bool oversized)>;
    // The body of a reply of status 200 a piece at a time, as it arrives, for a caller that reads it
    // as it comes; the body the BodyCallback then gets is empty. Pieces stop once the body is over
    // the byte cap. A caller that has pieces enough in hand returns false: the rest of the body then
    // waits (the network layer stops reading once its own read-ahead is full) until readMore(), except
    // what is left when the reply ends, which comes at once.
    using PieceCallback = std::function<bool(QByteArray piece)>;
    // Where requests go: the normalised server address (empty: none) and the session's bearer token
    // (empty: none).
    struct Target
    {
        QString server;
        QByteArray token;
    };

    explicit RequestRoutine(QObject *parent = nullptr);

    QNetworkAccessManager *networkManager() const { return m_networkManager; }

    // The request epoch: replies to requests issued under an earlier token are dropped.
    const Epoch &epoch() const { return m_epoch; }
    void moveOn() { m_epoch.raise(); }

    // When a transfer counts as stalled (StalledTransfer::standardRule unless a test shortens it).
    void setStallRule(StalledTransfer::Rule rule) { m_stallRule = rule; }
    StalledTransfer::Rule stallRule() const { return m_stallRule; }

    void send(const Target &target, const QByteArray &method, const QString &path, const QJsonObject &body,
        Callback callback, const QString &idempotencyKey = QString(), qint64 expectedVersion = 0);
    // A GET whose body is handed over unparsed, with `pieces` as it arrives when given. Returns the
    // request under way, which the caller may abort (its callback then gets status 0), or null when
    // none was made.
    QNetworkReply *sendForBody(const Target &target, const QString &path, const BodyCallback &callback,
        const PieceCallback &pieces = PieceCallback());
    // Reads a reply to a request made elsewhere (with apiRequest) the way `send` does.
    void read(QNetworkReply *reply, Callback callback);
    void readBody(QNetworkReply *reply, const BodyCallback &callback, const PieceCallback &pieces = PieceCallback());
    // Hands on the pieces of `reply` again after its PieceCallback asked to wait.
    void readMore(QNetworkReply *reply);

    // A request to `server` + "/v1" + path as every request of the application is made: no
    // redirects followed, no cookies, the transfer time-out, and the bearer token when one is given.
    static QNetworkRequest apiRequest(
        const QString &server, const QString &path, const QByteArray &token, int transferTimeoutMs);
    // What a body read by readBody means, as `send` delivers it.
    static Reply decode(const QByteArray &body, int status, bool oversized);

    // The most body bytes a reply may carry; anything longer is treated as no answer.
    static constexpr qint64 maximumBodyBytes = 52428800;
    static constexpr qint64 spareRoom = 64;

private:
    QNetworkReply *issue(const Target &target, const QByteArray &method, const QString &path, const QJsonObject &body,
        const QString &idempotencyKey, qint64 expectedVersion);

    QNetworkAccessManager *m_networkManager;
    // How to go on reading each reply read in pieces, once its pieces waited.
    QHash<QNetworkReply *, std::function<void()>> m_waiting;
    Epoch m_epoch;
    StalledTransfer::Rule m_stallRule = StalledTransfer::standardRule;
};
