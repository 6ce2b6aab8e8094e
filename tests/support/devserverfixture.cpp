/*
 * Turns Qt's asynchronous HTTP client into blocking calls against a server object living in the
 * same process. The constructor starts the server, and call() reduces JSON to bytes for callRaw(),
 * which runs a local event loop until the reply finishes and copies the outcome into a plain
 * Reply. Accounts are made directly on the server object instead, without an HTTP request.
 */
#include "devserverfixture.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QNetworkProxy>
#include <QNetworkRequest>
#include <QTimer>

QByteArray DevServerFixture::Reply::header(const QByteArray &name) const
{
    for (const auto &pair : headers) {
        // The first match wins, whatever its letter case; a name that is absent gives a null
        // array.
        if (pair.first.compare(name, Qt::CaseInsensitive) == 0)
            return pair.second;
    }
    return QByteArray();
}

QString DevServerFixture::Reply::errorCode() const
{
    // Undefined JSON values convert to empty ones, so a body with no error object yields an empty
    // string.
    return json.value(QStringLiteral("error")).toObject().value(QStringLiteral("code")).toString();
}

DevServer::Options DevServerFixture::fastOptions()
{
    DevServer::Options options;
    options.passwordIterations = 1000;
    return options;
}

DevServerFixture::DevServerFixture(const DevServer::Options &options)
    : m_server(std::make_unique<DevServer>(options))
{
    m_network.setProxy(QNetworkProxy::NoProxy);
    // A server that is not ready is not asked to listen; either failure shows up only through
    // isListening().
    m_listening = m_server->isReady() && m_server->listen();
}

DevServerFixture::~DevServerFixture() = default;

bool DevServerFixture::isListening() const
{
    return m_listening;
}

DevServer &DevServerFixture::server()
{
    return *m_server;
}

QUrl DevServerFixture::url() const
{
    return m_server->url();
}

DevServerFixture::TestAccount DevServerFixture::addAccount(const QString &email, const QString &role)
{
    TestAccount account;
    account.password = QStringLiteral("correct horse battery staple");
    const DevServer::Account created
        = m_server->createUser(email, account.password, QString(), QStringLiteral("Asia/Jerusalem"), true);
    account.userId = created.userId;
    account.email = created.email;
    account.token = created.token;
    account.sessionId = created.sessionId;
    // Without a user id there is nobody to own a workspace, so workspaceId stays empty too.
    if (!account.userId.isEmpty())
        account.workspaceId = m_server->createWorkspace(QStringLiteral("Workspace of ") + email, account.userId, role);
    return account;
}

DevServerFixture::Reply DevServerFixture::call(const QByteArray &method, const QString &path, const QJsonObject &body,
    const QString &token, const HeaderList &headers, int timeoutMs)
{
    const QByteArray bytes = method == "GET" ? QByteArray() : QJsonDocument(body).toJson(QJsonDocument::Compact);
    return callRaw(method, path, bytes, token, headers, timeoutMs);
}

DevServerFixture::Reply DevServerFixture::callRaw(const QByteArray &method, const QString &path, const QByteArray &body,
    const QString &token, const HeaderList &headers, int timeoutMs)
{
    QNetworkRequest request(QUrl(url().toString() + path));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setTransferTimeout(timeoutMs);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    if (!token.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + token.toLatin1());
    // Applied last, so a header given here replaces the Content-Type or Authorization set above.
    for (const auto &header : headers)
        request.setRawHeader(header.first, header.second);

    QNetworkReply *reply
        = method == "GET" ? m_network.get(request) : m_network.sendCustomRequest(request, method, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // A reply that has already finished does not signal again, and the loop would then never quit.
    if (!reply->isFinished())
        loop.exec();

    Reply result;
    result.error = reply->error();
    // Qt aborts a request whose transfer timeout expires, which surfaces as
    // OperationCanceledError.
    result.timedOut
        = reply->error() == QNetworkReply::OperationCanceledError || reply->error() == QNetworkReply::TimeoutError;
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->isOpen())
        result.body = reply->readAll();
    result.json = QJsonDocument::fromJson(result.body).object();
    const auto pairs = reply->rawHeaderPairs();
    for (const auto &pair : pairs)
        result.headers.append(pair);
    reply->deleteLater();
    return result;
}
