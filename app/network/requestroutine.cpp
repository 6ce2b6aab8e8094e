#include "network/requestroutine.h"
#include "network/replyshape.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSet>
#include <QUuid>

#include <memory>
#include <optional>
#include <utility>

namespace {

// How far the network layer may read ahead of us. Without a bound it buffers whatever arrives faster
// than the GUI thread takes it, and a workspace's snapshot is then held twice while it downloads.
constexpr qint64 readAheadBytes = 256 * 1024;

// Paths that sign in or ask about signing in never carry the stored session.
bool isUnauthenticatedPath(const QString &path)
{
    static const QSet<QString> paths {
        QStringLiteral("/auth/login"),
        QStringLiteral("/auth/register"),
        QStringLiteral("/auth/recovery"),
        QStringLiteral("/auth/info"),
        QStringLiteral("/auth/norvel/native/start"),
        QStringLiteral("/auth/norvel/native/exchange"),
    };
    return paths.contains(path);
}

struct PendingBody
{
    QByteArray bytes;
    qint64 size = 0; // every byte read, also those handed on as pieces
    bool oversized = false;
    // Whether the body goes to the caller a piece at a time (status 200 and a piece callback).
    std::optional<bool> inPieces;
    // Whether the caller asked the pieces to wait.
    bool waiting = false;
};

// Appends what the reply holds straight into `bytes`, without a buffer of its own in between.
void readAvailable(QNetworkReply *reply, QByteArray &bytes)
{
    const qint64 available = reply->bytesAvailable();
    if (available <= 0)
        return;
    const qsizetype at = bytes.size();
    bytes.resize(at + available);
    const qint64 got = reply->read(bytes.data() + at, available);
    bytes.resize(at + std::max<qint64>(got, 0));
}

} // namespace

RequestRoutine::RequestRoutine(QObject *parent)
    : QObject(parent)
    , m_networkManager(new QNetworkAccessManager(this))
{
}

void RequestRoutine::send(const Target &target, const QByteArray &method, const QString &path, const QJsonObject &body,
    Callback callback, const QString &idempotencyKey, qint64 expectedVersion)
{
    QNetworkReply *reply = issue(target, method, path, body, idempotencyKey, expectedVersion);
    if (!reply) {
        callback(Reply { QJsonObject(), 0, Fault::Unreachable });
        return;
    }
    read(reply, std::move(callback));
}

QNetworkReply *RequestRoutine::sendForBody(
    const Target &target, const QString &path, const BodyCallback &callback, const PieceCallback &pieces)
{
    QNetworkReply *reply = issue(target, "GET", path, QJsonObject(), QString(), 0);
    if (!reply) {
        callback(QByteArray(), 0, false);
        return nullptr;
    }
    readBody(reply, callback, pieces);
    return reply;
}

void RequestRoutine::readMore(QNetworkReply *reply)
{
    if (const auto goOn = m_waiting.constFind(reply); goOn != m_waiting.cend())
        (*goOn)();
}

QNetworkReply *RequestRoutine::issue(const Target &target, const QByteArray &method, const QString &path,
    const QJsonObject &body, const QString &idempotencyKey, qint64 expectedVersion)
{
    if (target.server.isEmpty())
        return nullptr;

    const QByteArray token = isUnauthenticatedPath(path) ? QByteArray() : target.token;
    QNetworkRequest request = apiRequest(target.server, path, token, 12000);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    if (expectedVersion > 0)
        request.setRawHeader("If-Match", '"' + QByteArray::number(expectedVersion) + '"');

    if (method == "GET")
        return m_networkManager->get(request);
    const QString key = idempotencyKey.isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces) : idempotencyKey;
    request.setRawHeader("Idempotency-Key", key.toUtf8());
    return m_networkManager->sendCustomRequest(request, method, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

QNetworkRequest RequestRoutine::apiRequest(
    const QString &server, const QString &path, const QByteArray &token, int transferTimeoutMs)
{
    QNetworkRequest request(QUrl(server + QStringLiteral("/v1") + path, QUrl::TolerantMode));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(transferTimeoutMs);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    if (!token.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + token);
    return request;
}

void RequestRoutine::read(QNetworkReply *reply, Callback callback)
{
    readBody(reply, [callback = std::move(callback)](QByteArray body, int status, bool oversized) {
        const Reply decoded = decode(body, status, oversized);
        body = QByteArray(); // the text is not needed once parsed; free it before the callback runs
        callback(decoded);
    });
}

RequestRoutine::Reply RequestRoutine::decode(const QByteArray &body, int status, bool oversized)
{
    const bool succeeded = status >= 200 && status < 300 && status != 204;
    if (oversized || !ReplyShape::withinLimits(body))
        return { QJsonObject(), 0, Fault::TooLarge };
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error == QJsonParseError::NoError && !document.isNull())
        return { document.object(), status, Fault::None };
    if (status == 204)
        return { QJsonObject(), 204, Fault::None };
    return { QJsonObject(), 0, succeeded ? Fault::Unreadable : Fault::Unreachable };
}

void RequestRoutine::readBody(QNetworkReply *reply, const BodyCallback &callback, const PieceCallback &pieces)
{
    StalledTransfer::watch(reply, m_stallRule);
    reply->setReadBufferSize(readAheadBytes);
    // The body is taken as it arrives so that an oversized reply is cut off at the cap instead of
    // being buffered whole by the network layer first.
    auto pending = std::make_shared<PendingBody>();
    auto overflow = [reply, pending] {
        pending->oversized = true;
        pending->bytes.clear();
        reply->abort();
    };
    // Decided once the status is known, before the body comes.
    auto decide = [reply, pending, pieces = bool(pieces)] {
        if (!pending->inPieces)
            pending->inPieces = pieces && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
    };
    connect(reply, &QNetworkReply::metaDataChanged, this, [reply, pending, overflow, decide] {
        decide();
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > maximumBodyBytes)
            overflow();
        else if (length.isValid() && !*pending->inPieces && length.toLongLong() + spareRoom > pending->bytes.capacity())
            pending->bytes.reserve(length.toLongLong() + spareRoom); // one buffer instead of repeated doubling
    });
    // Whatever the reply holds now, into the body or handed on as a piece.
    auto take = [reply, pending, pieces, decide] {
        decide();
        const qint64 before = pending->bytes.size();
        readAvailable(reply, pending->bytes);
        pending->size += pending->bytes.size() - before;
        if (*pending->inPieces && !pending->bytes.isEmpty())
            pending->waiting = !pieces(std::exchange(pending->bytes, QByteArray()));
    };
    auto arrived = [reply, pending, overflow, take] {
        if (pending->oversized || pending->waiting)
            return;
        if (pending->size + reply->bytesAvailable() > maximumBodyBytes) {
            overflow();
            return;
        }
        take();
    };
    connect(reply, &QIODevice::readyRead, this, arrived);
    if (pieces) {
        m_waiting.insert(reply, [pending, arrived] {
            if (!pending->waiting)
                return;
            pending->waiting = false;
            arrived(); // what came meanwhile
        });
    }

    connect(reply, &QNetworkReply::finished, this, [this, reply, pending, epoch = m_epoch.token(), callback, take] {
        reply->deleteLater();
        m_waiting.remove(reply);
        if (!m_epoch.isCurrent(epoch))
            return;
        // Given up as stalled: whatever arrived is not the answer, even when it parses.
        if (StalledTransfer::stalled(reply)) {
            callback(QByteArray(), 0, false); // read as no answer at all
            return;
        }
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (!pending->oversized && reply->isOpen()) {
            if (pending->size + reply->bytesAvailable() > maximumBodyBytes)
                pending->oversized = true;
            else
                take();
        }
        if (pending->bytes.capacity() - pending->bytes.size() < spareRoom)
            pending->bytes.reserve(pending->bytes.size() + spareRoom);
        callback(std::exchange(pending->bytes, QByteArray()), status, pending->oversized);
    });
}
