#include "accounts/firstworkspace.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>
#include <QUuid>

namespace {

const QString keyA = QStringLiteral("6f1c2f9e-0d3b-4c51-9a61-1c2f9e0d3b4c");
const QString keyB = QStringLiteral("0a9b8c7d-6e5f-4a3b-8c2d-1e0f9a8b7c6d");

// A signed-in account with an identity and nothing else: the first-run case.
QJsonObject freshAccount()
{
    return QJsonObject {
        { QStringLiteral("auth"),
            QJsonObject { { QStringLiteral("user_id"), QStringLiteral("u1") },
                { QStringLiteral("session_id"), QStringLiteral("s1") },
                { QStringLiteral("token"), QString(40, QLatin1Char('t')) } } },
        { QStringLiteral("signed_out"), false },
        { QStringLiteral("me"), QJsonObject { { QStringLiteral("id"), QStringLiteral("u1") } } },
        { QStringLiteral("workspaces"), QJsonArray() },
        { QStringLiteral("workspace"), QString() },
        { QStringLiteral("queue"), QJsonArray() },
    };
}

QJsonObject with(QJsonObject state, const QString &key, const QJsonValue &value)
{
    if (value.isUndefined())
        state.remove(key);
    else
        state.insert(key, value);
    return state;
}

QJsonObject body(const QString &name, const QString &timezone)
{
    return QJsonObject { { QStringLiteral("name"), name }, { QStringLiteral("timezone"), timezone },
        { QStringLiteral("default_currency"), QStringLiteral("ILS") } };
}

QJsonObject errorReply(const QString &message)
{
    return QJsonObject { { QStringLiteral("error"),
        QJsonObject { { QStringLiteral("code"), QStringLiteral("X") }, { QStringLiteral("message"), message } } } };
}

} // namespace

class TestFirstWorkspace : public QObject
{
    Q_OBJECT

private slots:
    void needed_data();
    void needed();
    void nameProblem_data();
    void nameProblem();
    void request_data();
    void request();
    void keyReusedAcrossRestart();
    void outcome_data();
    void outcome();
};

void TestFirstWorkspace::needed_data()
{
    QTest::addColumn<QJsonObject>("state");
    QTest::addColumn<bool>("listed");
    QTest::addColumn<bool>("expected");

    const QJsonObject fresh = freshAccount();
    QTest::newRow("signed in, identity, nothing listed") << fresh << true << true;
    QTest::newRow("list not answered empty") << fresh << false << false;
    QTest::newRow("signed_out absent") << with(fresh, QStringLiteral("signed_out"), QJsonValue::Undefined) << true
                                       << true;
    QTest::newRow("signed out") << with(fresh, QStringLiteral("signed_out"), true) << true << false;
    QTest::newRow("no token") << with(fresh, QStringLiteral("auth"), QJsonObject()) << true << false;
    QTest::newRow("token empty") << with(
        fresh, QStringLiteral("auth"), QJsonObject { { QStringLiteral("token"), QString() } })
                                 << true << false;
    QTest::newRow("token not a text") << with(
        fresh, QStringLiteral("auth"), QJsonObject { { QStringLiteral("token"), 5 } })
                                      << true << false;
    QTest::newRow("no identity") << with(fresh, QStringLiteral("me"), QJsonObject()) << true << false;
    QTest::newRow("identity id empty") << with(
        fresh, QStringLiteral("me"), QJsonObject { { QStringLiteral("id"), QString() } })
                                       << true << false;
    QTest::newRow("workspaces listed") << with(fresh, QStringLiteral("workspaces"),
        QJsonArray { QJsonObject { { QStringLiteral("id"), QStringLiteral("w1") } } })
                                       << true << false;
    QTest::newRow("workspace selected") << with(fresh, QStringLiteral("workspace"), QStringLiteral("w1")) << true
                                        << false;
    QTest::newRow("queued changes") << with(fresh, QStringLiteral("queue"),
        QJsonArray { QJsonObject { { QStringLiteral("mutation_id"), QStringLiteral("m1") } } })
                                    << true << false;
}

void TestFirstWorkspace::needed()
{
    QFETCH(QJsonObject, state);
    QFETCH(bool, listed);
    QFETCH(bool, expected);
    QCOMPARE(FirstWorkspace::needed(state, listed), expected);
}

void TestFirstWorkspace::nameProblem_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");

    QTest::newRow("plain") << "Studio"
                           << "";
    QTest::newRow("spaces around") << "  Studio  "
                                   << "";
    QTest::newRow("spaces only") << "   "
                                 << "name";
    QTest::newRow("empty") << ""
                           << "name";
    QTest::newRow("200 code points") << QString(200, QLatin1Char('w')) << "";
    QTest::newRow("201 code points") << QString(201, QLatin1Char('w')) << "name";
    QTest::newRow("tab inside") << "My\tStudio"
                                << "name";
    QTest::newRow("line feed inside") << "My\nStudio"
                                      << "name";
    QTest::newRow("carriage return inside") << "My\rStudio"
                                            << "name";
    QTest::newRow("NUL inside") << QStringLiteral("My") + QChar(0) + QStringLiteral("Studio") << "name";
}

void TestFirstWorkspace::nameProblem()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QCOMPARE(FirstWorkspace::nameProblem(name), expected);
}

void TestFirstWorkspace::request_data()
{
    QTest::addColumn<QJsonObject>("previous");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("timezone");
    QTest::addColumn<QString>("expectedKey");
    QTest::addColumn<QJsonObject>("expectedBody");

    const QJsonObject stored { { QStringLiteral("key"), keyA },
        { QStringLiteral("body"), body(QStringLiteral("Studio"), QStringLiteral("Europe/Paris")) } };
    const QJsonObject storedDefaultZone { { QStringLiteral("key"), keyA },
        { QStringLiteral("body"), body(QStringLiteral("Studio"), QStringLiteral("Asia/Jerusalem")) } };

    QTest::newRow("no previous request") << QJsonObject() << "Studio"
                                         << "Europe/Paris" << keyB << body("Studio", "Europe/Paris");
    QTest::newRow("same name and zone reuse the key") << stored << "Studio"
                                                      << "Europe/Paris" << keyA << body("Studio", "Europe/Paris");
    QTest::newRow("same name after trimming reuses the key")
        << stored << "  Studio "
        << "Europe/Paris" << keyA << body("Studio", "Europe/Paris");
    QTest::newRow("changed name takes the new key") << stored << "Studio 2"
                                                    << "Europe/Paris" << keyB << body("Studio 2", "Europe/Paris");
    QTest::newRow("changed zone takes the new key") << stored << "Studio"
                                                    << "Asia/Tokyo" << keyB << body("Studio", "Asia/Tokyo");
    QTest::newRow("name differs only in case") << stored << "studio"
                                               << "Europe/Paris" << keyB << body("studio", "Europe/Paris");
    QTest::newRow("empty zone becomes Asia/Jerusalem") << QJsonObject() << "Studio"
                                                       << "" << keyB << body("Studio", "Asia/Jerusalem");
    QTest::newRow("empty zone matches a stored default zone") << storedDefaultZone << "Studio"
                                                              << "" << keyA << body("Studio", "Asia/Jerusalem");
    QTest::newRow("previous key empty") << QJsonObject { { QStringLiteral("key"), QString() },
        { QStringLiteral("body"), body("Studio", "Europe/Paris") } }
                                        << "Studio"
                                        << "Europe/Paris" << keyB << body("Studio", "Europe/Paris");
    QTest::newRow("previous key not a text")
        << QJsonObject { { QStringLiteral("key"), 7 }, { QStringLiteral("body"), body("Studio", "Europe/Paris") } }
        << "Studio"
        << "Europe/Paris" << keyB << body("Studio", "Europe/Paris");
    QJsonObject otherCurrency = body("Studio", "Europe/Paris");
    otherCurrency.insert(QStringLiteral("default_currency"), QStringLiteral("EUR"));
    QTest::newRow("previous body with another currency")
        << QJsonObject { { QStringLiteral("key"), keyA }, { QStringLiteral("body"), otherCurrency } } << "Studio"
        << "Europe/Paris" << keyB << body("Studio", "Europe/Paris");
    QJsonObject extraMember = body("Studio", "Europe/Paris");
    extraMember.insert(QStringLiteral("color"), QStringLiteral("red"));
    QTest::newRow("previous body with an extra member")
        << QJsonObject { { QStringLiteral("key"), keyA }, { QStringLiteral("body"), extraMember } } << "Studio"
        << "Europe/Paris" << keyB << body("Studio", "Europe/Paris");
}

void TestFirstWorkspace::request()
{
    QFETCH(QJsonObject, previous);
    QFETCH(QString, name);
    QFETCH(QString, timezone);
    QFETCH(QString, expectedKey);
    QFETCH(QJsonObject, expectedBody);

    const QJsonObject made = FirstWorkspace::request(previous, name, timezone, keyB);
    QCOMPARE(made, (QJsonObject { { QStringLiteral("key"), expectedKey }, { QStringLiteral("body"), expectedBody } }));
}

void TestFirstWorkspace::keyReusedAcrossRestart()
{
    // The request goes into the durable state as compact JSON; after a restart it is read back and
    // a repeated attempt must carry the same key, while a new attempt after a refusal gets another.
    const QString firstKey = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QJsonObject sent
        = FirstWorkspace::request(QJsonObject(), QStringLiteral("Studio"), QStringLiteral("Europe/Paris"), firstKey);
    const QByteArray stored = QJsonDocument(
        QJsonObject { { QStringLiteral("first_workspace_request"),
            sent } }).toJson(QJsonDocument::Compact);

    const QJsonObject restored
        = QJsonDocument::fromJson(stored).object().value(QStringLiteral("first_workspace_request")).toObject();
    const QString retryKey = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QJsonObject retry
        = FirstWorkspace::request(restored, QStringLiteral("Studio"), QStringLiteral("Europe/Paris"), retryKey);
    QCOMPARE(retry.value(QStringLiteral("key")).toString(), firstKey);
    QCOMPARE(retry, sent);

    // A refusal drops the stored request, so the next attempt starts from nothing.
    const QJsonObject afterRefusal
        = FirstWorkspace::request(QJsonObject(), QStringLiteral("Studio"), QStringLiteral("Europe/Paris"), retryKey);
    QCOMPARE(afterRefusal.value(QStringLiteral("key")).toString(), retryKey);
}

void TestFirstWorkspace::outcome_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QJsonObject>("reply");
    QTest::addColumn<QJsonObject>("expectedStatus");
    QTest::addColumn<bool>("keepRequest");
    QTest::addColumn<QString>("workspace");
    QTest::addColumn<QString>("message");

    const QJsonObject opening { { QStringLiteral("ok"), true }, { QStringLiteral("code"), QStringLiteral("opening") } };
    const QJsonObject offline { { QStringLiteral("ok"), false }, { QStringLiteral("code"), QStringLiteral("offline") },
        { QStringLiteral("detail"), QString() } };
    auto server = [](const QString &detail) {
        return QJsonObject { { QStringLiteral("ok"), false }, { QStringLiteral("code"), QStringLiteral("server") },
            { QStringLiteral("detail"), detail } };
    };
    const QString created = QStringLiteral("Workspace created. Opening the timer…");
    const QString unconfirmed
        = QStringLiteral("The server did not confirm the request. Trying again will not create a duplicate workspace.");
    const QString notCreated = QStringLiteral("The workspace was not created.");
    const QJsonObject withId { { QStringLiteral("id"), QStringLiteral("w-new") },
        { QStringLiteral("name"), QStringLiteral("Studio") } };

    QTest::newRow("201 with id") << 201 << withId << opening << true << "w-new" << created;
    QTest::newRow("200 with id (replayed key)") << 200 << withId << opening << true << "w-new" << created;
    QTest::newRow("201 without id") << 201 << QJsonObject() << server("") << false << "" << notCreated;
    QTest::newRow("201 with empty id") << 201 << QJsonObject { { QStringLiteral("id"), QString() } } << server("")
                                       << false << "" << notCreated;
    QTest::newRow("201 with numeric id") << 201 << QJsonObject { { QStringLiteral("id"), 5 } } << server("") << false
                                         << "" << notCreated;
    QTest::newRow("0 no answer") << 0 << QJsonObject() << offline << true << "" << unconfirmed;
    QTest::newRow("500") << 500 << errorReply(QStringLiteral("boom")) << offline << true << "" << unconfirmed;
    QTest::newRow("503") << 503 << QJsonObject() << offline << true << "" << unconfirmed;
    QTest::newRow("504") << 504 << QJsonObject() << offline << true << "" << unconfirmed;
    QTest::newRow("422 with message") << 422 << errorReply(QStringLiteral("Name already used"))
                                      << server("Name already used") << false << "" << notCreated;
    QTest::newRow("422 without message") << 422 << QJsonObject() << server("") << false << "" << notCreated;
    QTest::newRow("409") << 409 << errorReply(QStringLiteral("Conflict")) << server("Conflict") << false << ""
                         << notCreated;
    QTest::newRow("499 is a refusal") << 499 << QJsonObject() << server("") << false << "" << notCreated;
    QTest::newRow("204 is a refusal") << 204 << withId << server("") << false << "" << notCreated;
}

void TestFirstWorkspace::outcome()
{
    QFETCH(int, status);
    QFETCH(QJsonObject, reply);
    QFETCH(QJsonObject, expectedStatus);
    QFETCH(bool, keepRequest);
    QFETCH(QString, workspace);
    QFETCH(QString, message);

    const QJsonObject result = FirstWorkspace::outcome(status, reply);
    QCOMPARE(result.value(QStringLiteral("status")).toObject(), expectedStatus);
    QCOMPARE(result.value(QStringLiteral("keep_request")).toBool(), keepRequest);
    QCOMPARE(result.value(QStringLiteral("workspace")).toString(), workspace);
    QCOMPARE(result.value(QStringLiteral("message")).toString(), message);
    QCOMPARE(result.size(), 4);
}

QTEST_GUILESS_MAIN(TestFirstWorkspace)
#include "tst_firstworkspace.moc"
