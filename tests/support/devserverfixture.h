#pragma once

#include "devserver.h"

#include <QByteArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QString>
#include <QUrl>

#include <memory>

// Runs the stand-in server inside the test process, on 127.0.0.1 with a free port and an in-memory
// database, and talks to it over real loopback HTTP with blocking calls (the event loop turns while
// a call waits, so the server answers from the same thread).
//
//     DevServerFixture fixture;                       // listening at once; QVERIFY(fixture.isListening())
//     const auto ada = fixture.addAccount();          // a user, a session token and an owned workspace
//     const auto reply = fixture.call("GET", "/v1/me", {}, ada.token);
//     QCOMPARE(reply.status, 200);
//     fixture.server().addFault(...);                 // set-up, faults and the request log: DevServer
//
// Paths are given from the server root ("/v1/me", "/_test/log"). Redirects are never followed and
// no cookie jar is kept, like the application's own requests.
class DevServerFixture
{
public:
    struct Reply
    {
        int status = 0; // the HTTP status, 0 when none arrived
        QNetworkReply::NetworkError error = QNetworkReply::NoError;
        QByteArray body;
        QJsonObject json; // the body as a JSON object, empty when it is not one
        HeaderList headers;
        bool timedOut = false; // the transfer timeout of the call ended it
        QByteArray header(const QByteArray &name) const;
        QString errorCode() const; // json.error.code
    };

    struct TestAccount
    {
        QString userId;
        QString email;
        QString password;
        QString token;
        QString sessionId;
        QString workspaceId;
    };

    // In memory, test hooks off, 1,000 PBKDF2 rounds so that sign-ins stay fast.
    static DevServer::Options fastOptions();

    explicit DevServerFixture(const DevServer::Options &options = fastOptions());
    ~DevServerFixture();

    bool isListening() const;
    DevServer &server();
    QUrl url() const; // http://127.0.0.1:PORT

    // A new user with a session and a workspace in which the user has that role ("owner" by default).
    // The address must be new; the password is "correct horse battery staple".
    TestAccount addAccount(
        const QString &email = QStringLiteral("ada@tallyway.example"), const QString &role = QStringLiteral("owner"));

    // One request; waits at most timeoutMs for the transfer (no data moving) before giving up.
    // A GET sends no body; other methods send the compact JSON of body ("{}" when empty).
    // A non-empty token is sent as "Authorization: Bearer <token>".
    Reply call(const QByteArray &method, const QString &path, const QJsonObject &body = QJsonObject(),
        const QString &token = QString(), const HeaderList &headers = HeaderList(), int timeoutMs = 10000);
    // The same with a body given as raw bytes (for malformed input).
    Reply callRaw(const QByteArray &method, const QString &path, const QByteArray &body,
        const QString &token = QString(), const HeaderList &headers = HeaderList(), int timeoutMs = 10000);

private:
    std::unique_ptr<DevServer> m_server;
    QNetworkAccessManager m_network;
    bool m_listening = false;
};
