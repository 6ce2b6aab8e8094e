#include "controller.h"

#include <QJsonDocument>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSet>
#include <QUuid>

#include <memory>

namespace {

// The most body bytes a reply may carry; anything longer is treated as no answer.
constexpr qint64 maxReplyBytes = 52428800;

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

} // namespace

void Controller::send(const QByteArray &method, const QString &path, const QJsonObject &body,
                      ReplyCallback callback, const QString &idempotencyKey, qint64 expectedVersion)
{
    if (m_server.isEmpty()) {
        callback(QJsonObject(), 0);
        return;
    }

    const QByteArray token = !isUnauthenticatedPath(path) && accountSignedIn()
        ? m_auth.value(QStringLiteral("token")).toString().toUtf8()
        : QByteArray();
    QNetworkRequest request = apiRequest(m_server, path, token, 12000);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    if (expectedVersion > 0)
        request.setRawHeader("If-Match", '"' + QByteArray::number(expectedVersion) + '"');

    QNetworkReply *reply = nullptr;
    if (method == "GET") {
        reply = m_networkManager->get(request);
    } else {
        const QString key = idempotencyKey.isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces)
                                                     : idempotencyKey;
        request.setRawHeader("Idempotency-Key", key.toUtf8());
        reply = m_networkManager->sendCustomRequest(request, method,
                                                    QJsonDocument(body).toJson(QJsonDocument::Compact));
    }

    readReply(reply, std::move(callback));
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
    RequestDeadline::arm(reply, m_requestDeadline);
    // The body is taken as it arrives so that an oversized reply is cut off at the cap instead of
    // being buffered whole by the network layer first.
    auto pending = std::make_shared<PendingBody>();
    auto overflow = [reply, pending] {
        pending->oversized = true;
        pending->bytes.clear();
        reply->abort();
    };
    connect(reply, &QNetworkReply::metaDataChanged, this, [reply, overflow] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > maxReplyBytes)
            overflow();
    });
    connect(reply, &QIODevice::readyRead, this, [reply, pending, overflow] {
        if (pending->oversized)
            return;
        if (pending->bytes.size() + reply->bytesAvailable() > maxReplyBytes) {
            overflow();
            return;
        }
        pending->bytes += reply->readAll();
    });

    const quint64 generation = m_requestGeneration;
    connect(reply, &QNetworkReply::finished, this, [this, reply, pending, generation, callback] {
        reply->deleteLater();
        if (generation != m_requestGeneration)
            return;
        // Cut off by its overall limit: whatever arrived is not the answer, even when it parses.
        if (RequestDeadline::expired(reply)) {
            callback(QJsonObject(), 0);
            return;
        }
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (!pending->oversized && reply->isOpen()) {
            if (pending->bytes.size() + reply->bytesAvailable() > maxReplyBytes)
                pending->oversized = true;
            else
                pending->bytes += reply->readAll();
        }
        if (pending->oversized) {
            callback(QJsonObject(), 0);
            return;
        }
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(pending->bytes, &error);
        pending->bytes.clear();
        if (error.error == QJsonParseError::NoError && !document.isNull()) {
            callback(document.object(), status);
            return;
        }
        callback(QJsonObject(), status == 204 ? 204 : 0);
    });
}
