#include "controller.h"
#include "durablejson.h"
#include "replyshape.h"

#include <QJsonDocument>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSet>
#include <QUuid>

#include <memory>
#include <utility>

namespace {

// The most body bytes a reply may carry; anything longer is treated as no answer.
constexpr qint64 maxReplyBytes = 52428800;
// How far the network layer may read ahead of us. Without a bound it buffers whatever arrives faster
// than the GUI thread takes it, and a workspace's snapshot is then held twice while it downloads.
constexpr qint64 readAheadBytes = 256 * 1024;

// Paths that sign in or ask about signing in never carry the stored session.
bool isUnauthenticatedPath(const QString &path)
{
    static const QSet<QString> paths{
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
    bool oversized = false;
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

void Controller::send(const QByteArray &method, const QString &path, const QJsonObject &body,
                      ReplyCallback callback, const QString &idempotencyKey, qint64 expectedVersion)
{
    QNetworkReply *reply = issueRequest(method, path, body, idempotencyKey, expectedVersion);
    if (!reply) {
        m_replyFault = ReplyFault::Unreachable;
        callback(QJsonObject(), 0);
        return;
    }
    readReply(reply, std::move(callback));
}

void Controller::sendForBody(const QString &path, BodyCallback callback, QByteArray buffer)
{
    QNetworkReply *reply = issueRequest("GET", path, QJsonObject(), QString(), 0);
    if (!reply) {
        callback(QByteArray(), 0, false);
        return;
    }
    readReplyBody(reply, std::move(callback), std::move(buffer));
}

QNetworkReply *Controller::issueRequest(const QByteArray &method, const QString &path, const QJsonObject &body,
    const QString &idempotencyKey, qint64 expectedVersion)
{
    if (m_server.isEmpty())
        return nullptr;

    const QByteArray token = !isUnauthenticatedPath(path) && accountSignedIn()
        ? m_auth.value(QStringLiteral("token")).toString().toUtf8()
        : QByteArray();
    QNetworkRequest request = apiRequest(m_server, path, token, 12000);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    if (expectedVersion > 0)
        request.setRawHeader("If-Match", '"' + QByteArray::number(expectedVersion) + '"');

    if (method == "GET")
        return m_networkManager->get(request);
    const QString key = idempotencyKey.isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces)
                                                 : idempotencyKey;
    request.setRawHeader("Idempotency-Key", key.toUtf8());
    return m_networkManager->sendCustomRequest(request, method, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

QNetworkRequest Controller::apiRequest(const QString &server, const QString &path, const QByteArray &token,
                                       int transferTimeoutMs)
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

void Controller::readReply(QNetworkReply *reply, ReplyCallback callback)
{
    readReplyBody(reply, [this, callback = std::move(callback)](QByteArray body, int status, bool oversized) {
        const DecodedReply decoded = decodeReply(body, status, oversized);
        body = QByteArray(); // the text is not needed once parsed; free it before the callback runs
        m_replyFault = decoded.fault;
        callback(decoded.object, decoded.status);
    });
}

Controller::DecodedReply Controller::decodeReply(
    const QByteArray &body, int status, bool oversized, bool snapshot, const QJsonObject &previous)
{
    const bool succeeded = status >= 200 && status < 300 && status != 204;
    if (oversized || !ReplyShape::withinLimits(body))
        return { QJsonObject(), 0, ReplyFault::TooLarge };
    QJsonParseError error;
    const QJsonDocument document
        = !snapshot            ? QJsonDocument::fromJson(body, &error)
        : previous.isEmpty() ? DurableJson::parseSnapshot(body, &error)
                             : DurableJson::parseSnapshot(body, previous, &error);
    if (error.error == QJsonParseError::NoError && !document.isNull())
        return { document.object(), status, ReplyFault::None };
    if (status == 204)
        return { QJsonObject(), 204, ReplyFault::None };
    return { QJsonObject(), 0, succeeded ? ReplyFault::Unreadable : ReplyFault::Unreachable };
}

void Controller::readReplyBody(QNetworkReply *reply, BodyCallback callback, QByteArray buffer)
{
    StalledTransfer::watch(reply, m_stallRule);
    reply->setReadBufferSize(readAheadBytes);
    // The body is taken as it arrives so that an oversized reply is cut off at the cap instead of
    // being buffered whole by the network layer first.
    auto pending = std::make_shared<PendingBody>();
    pending->bytes = std::move(buffer);
    pending->bytes.resize(0); // keeps the capacity
    auto overflow = [reply, pending] {
        pending->oversized = true;
        pending->bytes.clear();
        reply->abort();
    };
    connect(reply, &QNetworkReply::metaDataChanged, this, [reply, pending, overflow] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > maxReplyBytes)
            overflow();
        else if (length.isValid() && length.toLongLong() > pending->bytes.capacity())
            pending->bytes.reserve(length.toLongLong()); // one buffer instead of repeated doubling
    });
    connect(reply, &QIODevice::readyRead, this, [reply, pending, overflow] {
        if (pending->oversized)
            return;
        if (pending->bytes.size() + reply->bytesAvailable() > maxReplyBytes) {
            overflow();
            return;
        }
        readAvailable(reply, pending->bytes);
    });

    const quint64 generation = m_requestGeneration;
    connect(reply, &QNetworkReply::finished, this, [this, reply, pending, generation, callback] {
        reply->deleteLater();
        if (generation != m_requestGeneration)
            return;
        // Given up as stalled: whatever arrived is not the answer, even when it parses.
        if (StalledTransfer::stalled(reply)) {
            callback(QByteArray(), 0, false); // read as no answer at all
            return;
        }
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (!pending->oversized && reply->isOpen()) {
            if (pending->bytes.size() + reply->bytesAvailable() > maxReplyBytes)
                pending->oversized = true;
            else
                readAvailable(reply, pending->bytes);
        }
        callback(std::exchange(pending->bytes, QByteArray()), status, pending->oversized);
    });
}
