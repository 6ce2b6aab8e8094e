// The demo account of the stand-in server, which the run command signs in with: its password is made
// at random for every run (never a built-in one), printed once by the program, and a persistent
// database's account takes the new one, so the printed password is the one that works and an earlier
// one no longer does. The --signin option decides what GET /v1/auth/info announces: password sign-in
// with registration, or the browser sign-in through the approval page only.
#include "devserverfixture.h"
#include "store.h"
#include "testutil.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QString program()
{
    return QStringLiteral(TALLYWAY_BINARY_DIR "/devserver/tallyway-devserver");
}

// What one run of the program printed before it was stopped.
struct Printed
{
    QUrl url;
    QString email;
    QString password;
    QString signinLine;
    bool ok = false;
    bool central = false; // what GET /v1/auth/info announced
    int loginStatus = 0; // signing in with the printed password
    int refusedStatus = 0; // signing in with an earlier run's password
};

} // namespace

class TestDevServerDemo : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyServerMakesItsOwnPassword();
    void persistentDatabaseTakesTheNewPassword();
    void signinOption_data();
    void signinOption();
    void programPrintsTheAccountOnce();
    void passwordFileKeepsThePassword();

private:
    // Runs the program with the arguments, reads what it prints at start, signs in with the printed
    // password (and with `refused`, which must fail), and stops it.
    Printed runProgram(const QStringList &arguments, const QString &refused = QString());
    int login(const QUrl &server, const QString &password);
    QJsonObject get(const QUrl &server, const QString &path);

    QNetworkAccessManager m_network;
};

void TestDevServerDemo::everyServerMakesItsOwnPassword()
{
    DevServer::Options options = DevServerFixture::fastOptions();
    options.demo = true;
    DevServerFixture first(options);
    DevServerFixture second(options);
    QVERIFY(first.isListening() && second.isListening());
    const QString one = first.server().demoPassword();
    const QString two = second.server().demoPassword();
    static const QRegularExpression shape(QStringLiteral("\\A[a-z2-9]{5}(-[a-z2-9]{5}){3}\\z"));
    QVERIFY2(shape.match(one).hasMatch() && shape.match(two).hasMatch(), "not a generated password");
    QVERIFY(one != two);

    for (DevServerFixture *fixture : { &first, &second }) {
        const auto login = fixture->call("POST", QStringLiteral("/v1/auth/login"),
            { { "email", DevServer::demoEmail() }, { "password", fixture->server().demoPassword() } });
        QCOMPARE(login.status, 200);
    }
    const auto crossed = first.call(
        "POST", QStringLiteral("/v1/auth/login"), { { "email", DevServer::demoEmail() }, { "password", two } });
    QCOMPARE(crossed.status, 401);

    // Without a seeded account there is no demo password at all.
    DevServerFixture plain;
    QVERIFY(plain.server().demoPassword().isEmpty());
}

void TestDevServerDemo::persistentDatabaseTakesTheNewPassword()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    DevServer::Options options = DevServerFixture::fastOptions();
    options.demo = true;
    options.databasePath = folder.filePath(QStringLiteral("demo.sqlite"));

    QString earlier;
    QString userId;
    {
        DevServerFixture run(options);
        QVERIFY(run.isListening());
        earlier = run.server().demoPassword();
        userId = run.server().developmentUserId();
    }
    DevServerFixture again(options);
    QVERIFY(again.isListening());
    const QString now = again.server().demoPassword();
    QVERIFY(now != earlier);
    // The same account (and its demo workspace) stays; only its password is new.
    QCOMPARE(again.server().developmentUserId(), userId);
    QCOMPARE(again.server().store().workspacesOf(userId).size(), 1);
    const auto old = again.call(
        "POST", QStringLiteral("/v1/auth/login"), { { "email", DevServer::demoEmail() }, { "password", earlier } });
    QCOMPARE(old.status, 401);
    const auto fresh = again.call(
        "POST", QStringLiteral("/v1/auth/login"), { { "email", DevServer::demoEmail() }, { "password", now } });
    QCOMPARE(fresh.status, 200);
}

void TestDevServerDemo::signinOption_data()
{
    QTest::addColumn<QString>("signin");
    QTest::addColumn<bool>("central");
    QTest::addColumn<int>("loginStatus");

    QTest::newRow("password") << "password" << false << 200;
    QTest::newRow("browser") << "browser" << true << 403;
}

void TestDevServerDemo::signinOption()
{
    QFETCH(QString, signin);
    QFETCH(bool, central);
    QFETCH(int, loginStatus);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    DevServer::Options options = DevServerFixture::fastOptions();
    options.demo = true;
    options.databasePath = folder.filePath(QStringLiteral("demo.sqlite"));
    // A database left in the other mode by an earlier run is set to the mode asked for.
    {
        DevServer::Options other = options;
        other.signin = central ? QStringLiteral("password") : QStringLiteral("browser");
        DevServer earlier(other);
        QVERIFY(earlier.isReady());
    }
    options.signin = signin;
    DevServerFixture fixture(options);
    QVERIFY(fixture.isListening());
    const auto info = fixture.call("GET", QStringLiteral("/v1/auth/info"));
    QCOMPARE(info.status, 200);
    QCOMPARE(info.json.value("norvel_central_mode").toBool(), central);
    QCOMPARE(info.json.value("password_signin").toBool(), !central);
    QCOMPARE(info.json.value("norvel_signin_available").toBool(), central);
    QCOMPARE(info.json.value("norvel_native_available").toBool(), central);
    QCOMPARE(info.json.value("registration").toBool(), true);
    const auto login = fixture.call("POST", QStringLiteral("/v1/auth/login"),
        { { "email", DevServer::demoEmail() }, { "password", fixture.server().demoPassword() } });
    QCOMPARE(login.status, loginStatus);

    DevServer::Options unknown = options;
    unknown.signin = QStringLiteral("magic");
    DevServer refused(unknown);
    QVERIFY(!refused.isReady());
}

Printed TestDevServerDemo::runProgram(const QStringList &arguments, const QString &refused)
{
    Printed printed;
    QProcess child;
    child.start(program(), arguments);
    if (!child.waitForStarted(10000))
        return printed;
    QStringList lines;
    const bool complete = QTest::qWaitFor(
        [&] {
            while (child.canReadLine())
                lines.append(QString::fromUtf8(child.readLine()).trimmed());
            return lines.size() >= 3;
        },
        20000);
    if (complete) {
        printed.url = QUrl(lines.at(0));
        static const QRegularExpression account(QStringLiteral("\\ADemo account: (\\S+)  password: (\\S+)\\z"));
        const QRegularExpressionMatch match = account.match(lines.at(1));
        printed.email = match.captured(1);
        printed.password = match.captured(2);
        printed.signinLine = lines.at(2);
        printed.ok = match.hasMatch() && printed.url.isValid();
    }
    if (printed.ok) {
        printed.loginStatus = login(printed.url, printed.password);
        if (!refused.isEmpty())
            printed.refusedStatus = login(printed.url, refused);
        printed.central
            = get(printed.url, QStringLiteral("/v1/auth/info")).value(QStringLiteral("norvel_central_mode")).toBool();
    }
    child.terminate();
    child.waitForFinished(10000);
    // The password is printed on its line and nowhere else.
    const QString rest
        = QString::fromUtf8(child.readAllStandardOutput() + child.readAllStandardError()) + lines.mid(2).join(u'\n');
    if (!printed.password.isEmpty() && rest.contains(printed.password))
        printed.ok = false;
    return printed;
}

int TestDevServerDemo::login(const QUrl &server, const QString &password)
{
    QNetworkRequest request(QUrl(server.toString() + QStringLiteral("/v1/auth/login")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    const QJsonObject body { { "email", DevServer::demoEmail() }, { "password", password } };
    QNetworkReply *reply = m_network.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    if (!QTest::qWaitFor([reply] { return reply->isFinished(); }, 10000))
        reply->abort();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    reply->deleteLater();
    return status;
}

QJsonObject TestDevServerDemo::get(const QUrl &server, const QString &path)
{
    QNetworkReply *reply = m_network.get(QNetworkRequest(QUrl(server.toString() + path)));
    if (!QTest::qWaitFor([reply] { return reply->isFinished(); }, 10000))
        reply->abort();
    const QJsonObject body = QJsonDocument::fromJson(reply->readAll()).object();
    reply->deleteLater();
    return body;
}

void TestDevServerDemo::programPrintsTheAccountOnce()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    m_network.setProxy(QNetworkProxy::NoProxy);
    const QStringList base { QStringLiteral("--demo"), QStringLiteral("--database"),
        folder.filePath(QStringLiteral("run.sqlite")), QStringLiteral("--password-iterations"), QStringLiteral("1000"),
        QStringLiteral("--signin") };

    const Printed first = runProgram(base + QStringList { QStringLiteral("password") });
    QVERIFY2(first.ok, "the program did not print its address, the demo account and the sign-in line once");
    QCOMPARE(first.url.host(), QStringLiteral("127.0.0.1"));
    QCOMPARE(first.email, DevServer::demoEmail());
    QVERIFY(first.password.size() >= 20);
    QVERIFY2(first.signinLine.startsWith(QStringLiteral("Sign-in: email and password")), qPrintable(first.signinLine));
    QVERIFY(!first.central);
    QCOMPARE(first.loginStatus, 200);

    // A second run over the same database prints another password, and only that one works.
    const Printed second = runProgram(base + QStringList { QStringLiteral("password") }, first.password);
    QVERIFY(second.ok);
    QVERIFY(second.password != first.password);
    QCOMPARE(second.loginStatus, 200);
    QCOMPARE(second.refusedStatus, 401);

    // Browser sign-in only: the options say so and the password form is closed.
    const Printed third = runProgram(base + QStringList { QStringLiteral("browser") });
    QVERIFY(third.ok);
    QVERIFY2(third.signinLine.startsWith(QStringLiteral("Sign-in: browser only")), qPrintable(third.signinLine));
    QVERIFY(third.central);
    QCOMPARE(third.loginStatus, 403);

    QProcess bad;
    bad.start(program(), { QStringLiteral("--signin"), QStringLiteral("magic") });
    QVERIFY(bad.waitForFinished(10000));
    QCOMPARE(bad.exitCode(), 2);
}

// The run command keeps one password per profile: the first run makes it and writes it to the file,
// owner-only; later runs over the same database read it back, print it and sign in with it. A file
// that holds no password stops the server rather than being replaced.
void TestDevServerDemo::passwordFileKeepsThePassword()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    m_network.setProxy(QNetworkProxy::NoProxy);
    const QString file = folder.filePath(QStringLiteral("demo-password"));
    const QStringList arguments { QStringLiteral("--demo"), QStringLiteral("--database"),
        folder.filePath(QStringLiteral("run.sqlite")), QStringLiteral("--password-iterations"), QStringLiteral("1000"),
        QStringLiteral("--demo-password-file"), file };

    const Printed first = runProgram(arguments);
    QVERIFY(first.ok);
    QCOMPARE(first.loginStatus, 200);
    QCOMPARE(TestUtil::fileMode(file), 0600);
    QCOMPARE(TestUtil::readFile(file), first.password.toUtf8() + '\n');

    const Printed second = runProgram(arguments);
    QVERIFY(second.ok);
    QCOMPARE(second.password, first.password);
    QCOMPARE(second.loginStatus, 200);

    QFile damaged(file);
    QVERIFY(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
    damaged.write("not a password\n");
    damaged.close();
    QProcess refused;
    refused.start(program(), arguments);
    QVERIFY(refused.waitForFinished(20000));
    QCOMPARE(refused.exitCode(), 1);
    QVERIFY(QString::fromUtf8(refused.readAllStandardError()).contains(QStringLiteral("holds no demo password")));
    QCOMPARE(TestUtil::readFile(file), QByteArray("not a password\n"));
}

QTEST_GUILESS_MAIN(TestDevServerDemo)
#include "tst_devserver_demo.moc"
