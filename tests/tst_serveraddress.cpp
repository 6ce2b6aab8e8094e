// The server address rule, as pure functions: no test here opens a connection, and the private
// ranges are only ever parsed, never addressed.
#include "network/serveraddress.h"

#include <QtTest>
#include <QUrl>

class TestServerAddress : public QObject
{
    Q_OBJECT

private slots:
    void normalized_data();
    void normalized();
    void refusalText();
    void privateHost_data();
    void privateHost();
    void loopbackHost_data();
    void loopbackHost();
    void hasUserInfo_data();
    void hasUserInfo();
};

void TestServerAddress::normalized_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected"); // empty: refused

    // https, trimmed, lower-cased, path dropped, port kept only when written
    QTest::newRow("https host alone") << "https://api.example.com"
                                      << "https://api.example.com";
    QTest::newRow("blanks, case, path and trailing slash") << "  HTTPS://Api.Example.COM/some/path/  "
                                                           << "https://api.example.com";
    QTest::newRow("tabs and newlines around") << "\t https://api.example.com \n"
                                              << "https://api.example.com";
    QTest::newRow("trailing slash alone") << "https://api.example.com/"
                                          << "https://api.example.com";
    QTest::newRow("port kept, path dropped") << "https://203.0.113.7:8443/"
                                             << "https://203.0.113.7:8443";
    QTest::newRow("default port written stays written") << "https://api.example.com:443"
                                                        << "https://api.example.com:443";
    QTest::newRow("https to a public address") << "https://203.0.113.7"
                                               << "https://203.0.113.7";

    // http only towards loopback, private networks and localhost
    QTest::newRow("http private 192.168 with port and path") << "http://192.168.1.5:8080/x"
                                                             << "http://192.168.1.5:8080";
    QTest::newRow("http private 10/8") << "http://10.1.2.3"
                                       << "http://10.1.2.3";
    QTest::newRow("http private 10/8 upper edge") << "http://10.255.255.255"
                                                  << "http://10.255.255.255";
    QTest::newRow("http private 172.16 lower edge") << "http://172.16.0.1"
                                                    << "http://172.16.0.1";
    QTest::newRow("http private 172.31 upper edge") << "http://172.31.0.1"
                                                    << "http://172.31.0.1";
    QTest::newRow("http loopback v4") << "http://127.0.0.1"
                                      << "http://127.0.0.1";
    QTest::newRow("http loopback v4 elsewhere in 127/8") << "http://127.8.9.10:5000"
                                                         << "http://127.8.9.10:5000";
    QTest::newRow("http loopback v6 with port") << "http://[::1]:3000"
                                                << "http://[::1]:3000";
    QTest::newRow("http localhost") << "http://localhost"
                                    << "http://localhost";
    QTest::newRow("http localhost any case, port, path") << "HTTP://LocalHost:8080/v1/"
                                                         << "http://localhost:8080";

    // refused
    QTest::newRow("http just past 172.16/12") << "http://172.32.0.1"
                                              << "";
    QTest::newRow("http just before 172.16/12") << "http://172.15.255.255"
                                                << "";
    QTest::newRow("http 11/8") << "http://11.0.0.1"
                               << "";
    QTest::newRow("http 192.169") << "http://192.169.0.1"
                                  << "";
    QTest::newRow("http public address") << "http://203.0.113.7"
                                         << "";
    QTest::newRow("http public host name") << "http://api.example.com"
                                           << "";
    QTest::newRow("http name that starts like loopback") << "http://127.0.0.1.example.com"
                                                         << "";
    QTest::newRow("http localhost as a subdomain") << "http://localhost.example.com"
                                                   << "";
    QTest::newRow("ftp") << "ftp://api.example.com"
                         << "";
    QTest::newRow("ftp to loopback") << "ftp://127.0.0.1"
                                     << "";
    QTest::newRow("no scheme") << "api.example.com"
                               << "";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("blanks only") << "   "
                                 << "";
    QTest::newRow("empty host") << "https://"
                                << "";
    QTest::newRow("empty host with path") << "https:///v1"
                                          << "";
    QTest::newRow("space inside host") << "https://api.exa mple.com"
                                       << "";
    QTest::newRow("user info") << "https://user:secret@api.example.com"
                               << "";
    QTest::newRow("user name only") << "https://user@api.example.com"
                                    << "";
    QTest::newRow("empty user info") << "https://@api.example.com"
                                     << "";
    QTest::newRow("empty user and password") << "https://:@api.example.com"
                                             << "";
    QTest::newRow("user info over http loopback") << "http://user@127.0.0.1"
                                                  << "";
    QTest::newRow("query") << "https://api.example.com/?a=1"
                           << "";
    QTest::newRow("bare query mark") << "https://api.example.com?"
                                     << "";
    QTest::newRow("bare query mark after path") << "https://api.example.com/x?"
                                                << "";
    QTest::newRow("fragment") << "https://api.example.com/#top"
                              << "";
    QTest::newRow("bare fragment mark") << "https://api.example.com#"
                                        << "";
    QTest::newRow("bare query mark over http loopback") << "http://127.0.0.1?"
                                                        << "";
}

void TestServerAddress::normalized()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);

    QString problem = QStringLiteral("stale");
    const QString result = ServerAddress::normalized(input, &problem);
    QCOMPARE(result, expected);
    QCOMPARE(ServerAddress::acceptable(input), !expected.isEmpty());
    QCOMPARE(problem, expected.isEmpty() ? ServerAddress::refusalText() : QString());
    QCOMPARE(ServerAddress::normalized(input), expected); // the problem pointer is optional
    if (!expected.isEmpty()) // the normal form is a fixed point
        QCOMPARE(ServerAddress::normalized(expected), expected);
}

void TestServerAddress::refusalText()
{
    QCOMPARE(ServerAddress::refusalText(), QStringLiteral("Use HTTPS or the trusted private development server"));
}

void TestServerAddress::privateHost_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("expected");

    QTest::newRow("localhost") << "localhost" << true;
    QTest::newRow("localhost upper case is not the parser's form") << "LOCALHOST" << false;
    QTest::newRow("127.0.0.1") << "127.0.0.1" << true;
    QTest::newRow("::1") << "::1" << true;
    QTest::newRow("10.0.0.0") << "10.0.0.0" << true;
    QTest::newRow("9.255.255.255") << "9.255.255.255" << false;
    QTest::newRow("172.16.0.0") << "172.16.0.0" << true;
    QTest::newRow("172.31.255.255") << "172.31.255.255" << true;
    QTest::newRow("172.32.0.0") << "172.32.0.0" << false;
    QTest::newRow("192.168.255.255") << "192.168.255.255" << true;
    QTest::newRow("192.167.0.1") << "192.167.0.1" << false;
    QTest::newRow("100.64.0.1 shared space") << "100.64.0.1" << false;
    QTest::newRow("169.254.1.1 link local") << "169.254.1.1" << false;
    QTest::newRow("fd00::1 unique local") << "fd00::1" << false;
    QTest::newRow("public name") << "api.example.com" << false;
    QTest::newRow("empty") << "" << false;
}

void TestServerAddress::privateHost()
{
    QFETCH(QString, host);
    QFETCH(bool, expected);
    QCOMPARE(ServerAddress::privateHost(host), expected);
}

void TestServerAddress::loopbackHost_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("expected");

    QTest::newRow("localhost") << "localhost" << true;
    QTest::newRow("127.0.0.1") << "127.0.0.1" << true;
    QTest::newRow("127.255.255.254") << "127.255.255.254" << true;
    QTest::newRow("::1") << "::1" << true;
    QTest::newRow("10.1.2.3 is private, not loopback") << "10.1.2.3" << false;
    QTest::newRow("192.168.1.1 is private, not loopback") << "192.168.1.1" << false;
    QTest::newRow("128.0.0.1") << "128.0.0.1" << false;
    QTest::newRow("localhost.example.com") << "localhost.example.com" << false;
    QTest::newRow("empty") << "" << false;
}

void TestServerAddress::loopbackHost()
{
    QFETCH(QString, host);
    QFETCH(bool, expected);
    QCOMPARE(ServerAddress::loopbackHost(host), expected);
}

void TestServerAddress::hasUserInfo_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("expected");

    QTest::newRow("none") << "https://api.example.com/a" << false;
    QTest::newRow("at sign in the path only") << "https://api.example.com/a@b" << false;
    QTest::newRow("user") << "https://u@api.example.com" << true;
    QTest::newRow("user and password") << "https://u:p@api.example.com" << true;
    QTest::newRow("empty") << "https://@api.example.com" << true;
    QTest::newRow("empty user and password") << "https://:@api.example.com" << true;
}

void TestServerAddress::hasUserInfo()
{
    QFETCH(QString, url);
    QFETCH(bool, expected);
    QCOMPARE(ServerAddress::hasUserInfo(QUrl(url, QUrl::TolerantMode)), expected);
}

QTEST_GUILESS_MAIN(TestServerAddress)
#include "tst_serveraddress.moc"
