/*
 * Checks the update rules as plain functions of their arguments; the tests open no connection,
 * store no settings and read no clock. A test slot runs once for each row its _data namesake adds,
 * and fetches the columns by name. The tables go from small rules to the whole: comparing two
 * version texts, finding the version text in a manifest, deciding whether a check is due, and last
 * the announcement made from a raw status and body, where the earlier rules meet again.
 */
#include "desktop/updaterules.h"

#include <QJsonDocument>
#include <QtTest>

#include "testutil.h"

namespace {

using TestUtil::json;

// A manifest padded with spaces inside the object to exactly the given size.
QByteArray paddedManifest(qsizetype size)
{
    // The outer brace is left open on purpose, so the padding falls inside the object and the
    // result is still valid JSON.
    const QByteArray head = R"({"platform_versions": {"linux": "1.0.1"})";
    QByteArray body = head;
    // The 1 taken off is for the closing brace. The head is 40 bytes, so a size of 1,048,576 gets
    // 1,048,535 spaces: 40 + 1,048,535 + 1. Sizes below 41 cannot be met.
    body.append(QByteArray(size - head.size() - 1, ' '));
    body.append('}');
    return body;
}

} // namespace

// Qt Test finds the private slots through the meta-object and runs them in declaration order. A
// slot whose name ends in _data is not run as a test; it fills the table for its namesake.
class UpdateRulesTest : public QObject
{
    Q_OBJECT

private slots:
    void newer_data();
    void newer();
    void platformVersion_data();
    void platformVersion();
    void shouldCheck_data();
    void shouldCheck();
    void announcement_data();
    void announcement();
};

void UpdateRulesTest::newer_data()
{
    // The values streamed into a row must follow the order and types of these columns. Bare
    // literals fit the QString columns because QTestData turns them into QString.
    QTest::addColumn<QString>("candidate");
    QTest::addColumn<QString>("current");
    QTest::addColumn<bool>("newer");
    QTest::newRow("patch up") << "1.0.1"
                              << "1.0.0" << true;
    QTest::newRow("same version") << "1.0.0"
                                  << "1.0.0" << false;
    QTest::newRow("older") << "0.9.9"
                           << "1.0.0" << false;
    // As text "10.0.0" sorts below "9.9.9", since '1' comes before '9'; as numbers 10 beats 9.
    QTest::newRow("numbers not text: 10.0.0 over 9.9.9") << "10.0.0"
                                                         << "9.9.9" << true;
    QTest::newRow("10.0.0 over 1.0.0") << "10.0.0"
                                       << "1.0.0" << true;
    QTest::newRow("9.9.9 under 10.0.0") << "9.9.9"
                                        << "10.0.0" << false;
    // The minor part 2 over 1 settles it, although the patch part 0 is below 9.
    QTest::newRow("minor decides before patch") << "1.2.0"
                                                << "1.1.9" << true;
    QTest::newRow("major decides before minor") << "1.9.9"
                                                << "2.0.0" << false;
    // From here to "other digits" each candidate would count as newer than 1.0.0 if it were read
    // leniently, as 1.0.01 would become 1.0.1. The false therefore shows that the text is refused,
    // not that it compared lower.
    QTest::newRow("leading zero") << "1.0.01"
                                  << "1.0.0" << false;
    QTest::newRow("two parts") << "1.2"
                               << "1.0.0" << false;
    QTest::newRow("four parts") << "1.2.3.4"
                                << "1.0.0" << false;
    QTest::newRow("leading letter") << "v1.2.3"
                                    << "1.0.0" << false;
    QTest::newRow("suffix") << "1.2.3-beta"
                            << "1.0.0" << false;
    QTest::newRow("plus sign") << "+1.2.3"
                               << "1.0.0" << false;
    QTest::newRow("space inside") << "1. 2.3"
                                  << "1.0.0" << false;
    // These are Arabic-Indic digits spelling 1.2.3. Unicode classes them as decimal digits too,
    // and that is not enough to pass.
    QTest::newRow("other digits") << QString::fromUtf8("١.٢.٣") << "1.0.0" << false;
    // White space at the ends, a line feed included, does not spoil a candidate, unlike the space
    // inside "1. 2.3" above.
    QTest::newRow("trailing line feed") << "1.2.3\n"
                                        << "1.0.0" << true;
    QTest::newRow("white space around") << " 1.2.0 "
                                        << "1.0.0" << true;
    QTest::newRow("largest 32-bit part") << "2147483647.0.0"
                                         << "1.0.0" << true;
    // One more than the largest signed 32-bit number is refused outright. Compared as a larger
    // number it would have given true.
    QTest::newRow("part past 32 bits") << "2147483648.0.0"
                                       << "1.0.0" << false;
    QTest::newRow("empty candidate") << ""
                                     << "1.0.0" << false;
    // An unreadable current version also yields false, even against a well-formed candidate.
    QTest::newRow("current not a version") << "2.0.0"
                                           << "dev" << false;
}

void UpdateRulesTest::newer()
{
    QFETCH(QString, candidate);
    QFETCH(QString, current);
    QFETCH(bool, newer);
    QCOMPARE(UpdateRules::newer(candidate, current), newer);
}

void UpdateRulesTest::platformVersion_data()
{
    QTest::addColumn<QJsonObject>("manifest");
    QTest::addColumn<QString>("version");
    // The linux.version of 9.0.0 is a decoy: the listed entry wins by its place, not by being the
    // higher version.
    QTest::newRow("listed under platform_versions")
        << json(R"({"platform_versions": {"linux": "1.0.1", "windows": "2.0.0"}, "linux": {"version": "9.0.0"}})")
        << "1.0.1";
    // The text comes back untrimmed. Tolerating the white space is left to the comparison.
    QTest::newRow("listed text kept with its white space")
        << json(R"({"platform_versions": {"linux": " 1.2.0 "}})") << " 1.2.0 ";
    // A listed value that is not text counts as not listed, so the search goes on to the fallback.
    QTest::newRow("listed as a number falls back to linux.version")
        << json(R"({"platform_versions": {"linux": 2}, "linux": {"version": "1.0.2"}})") << "1.0.2";
    QTest::newRow("not listed falls back to linux.version")
        << json(R"({"platform_versions": {"windows": "3.0.0"}, "linux": {"version": "1.0.2"}})") << "1.0.2";
    QTest::newRow("platform_versions not an object")
        << json(R"({"platform_versions": ["linux"], "linux": {"version": "1.0.3"}})") << "1.0.3";
    // Finding no usable text gives an empty string, which the comparison treats as not newer.
    QTest::newRow("linux.version a number") << json(R"({"linux": {"version": 1}})") << "";
    QTest::newRow("linux not an object") << json(R"({"linux": "1.0.4"})") << "";
    QTest::newRow("empty manifest") << QJsonObject() << "";
}

void UpdateRulesTest::platformVersion()
{
    QFETCH(QJsonObject, manifest);
    QFETCH(QString, version);
    QCOMPARE(UpdateRules::platformVersion(manifest, "linux"), version);
}

void UpdateRulesTest::shouldCheck_data()
{
    // An automatic check is held back just when the stored text is today's date. A future date or
    // plain nonsense differs from today and so lets the check run, and a manual check ignores the
    // stored text.
    QTest::addColumn<bool>("manual");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("check");
    QTest::newRow("automatic, first ever") << false << "" << true;
    QTest::newRow("automatic, checked yesterday") << false << "2025-03-03" << true;
    QTest::newRow("automatic, already checked today") << false << "2025-03-04" << false;
    QTest::newRow("automatic, stored date in the future") << false << "2025-03-05" << true;
    QTest::newRow("automatic, stored text not a date") << false << "today" << true;
    QTest::newRow("manual, already checked today") << true << "2025-03-04" << true;
    QTest::newRow("manual, first ever") << true << "" << true;
}

void UpdateRulesTest::shouldCheck()
{
    QFETCH(bool, manual);
    QFETCH(QString, stored);
    QFETCH(bool, check);
    // Month and day have one digit each, so the next line also proves that dateText() pads with
    // zeros. Without the padding it would not match the stored texts in the table.
    const QDate today(2025, 3, 4);
    QCOMPARE(UpdateRules::dateText(today), QStringLiteral("2025-03-04"));
    QCOMPARE(UpdateRules::shouldCheck(manual, stored, today), check);
}

void UpdateRulesTest::announcement_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("dismissed");
    QTest::addColumn<QString>("announced");
    // Shared by the rows that vary the status or the dismissed text, so the body cannot be what
    // changes their result.
    const QByteArray v101 = R"({"platform_versions": {"linux": "1.0.1"}})";

    QTest::newRow("newer version announced") << 200 << v101 << ""
                                             << "1.0.1";
    QTest::newRow("own version not announced")
        << 200 << QByteArray(R"({"platform_versions": {"linux": "1.0.0"}})") << ""
        << "";
    QTest::newRow("fallback entry announced") << 200 << QByteArray(R"({"linux": {"version": "1.1.0"}})") << ""
                                              << "1.1.0";
    QTest::newRow("white space kept in the announcement")
        << 200 << QByteArray(R"({"platform_versions": {"linux": " 1.2.0 "}})") << ""
        << " 1.2.0 ";
    QTest::newRow("dismissed version hidden") << 200 << v101 << "1.0.1"
                                              << "";
    QTest::newRow("newer than the dismissed one announced")
        << 200 << QByteArray(R"({"platform_versions": {"linux": "1.0.2"}})") << "1.0.1"
        << "1.0.2";
    // Both texts read as version 1.0.1, but the leading space makes them differ, and a dismissal
    // hides only the identical text.
    QTest::newRow("dismissed text must match exactly")
        << 200 << QByteArray(R"({"platform_versions": {"linux": " 1.0.1"}})") << "1.0.1"
        << " 1.0.1";
    QTest::newRow("exactly 1,048,576 bytes read") << 200 << paddedManifest(1048576) << ""
                                                  << "1.0.1";
    // The body is still valid JSON with a newer version, so its size alone makes it ignored.
    QTest::newRow("one byte more ignored") << 200 << paddedManifest(1048577) << ""
                                           << "";
    QTest::newRow("not found") << 404 << v101 << ""
                               << "";
    QTest::newRow("no HTTP answer") << 0 << v101 << ""
                                    << "";
    // Not every 2xx status will do: the same body that is announced with 200 is dropped with 203.
    QTest::newRow("other success status") << 203 << v101 << ""
                                          << "";
    QTest::newRow("invalid JSON") << 200 << QByteArray("<html>") << ""
                                  << "";
    QTest::newRow("JSON array") << 200 << QByteArray(R"([{"platform_versions": {"linux": "1.0.1"}}])") << ""
                                << "";
    QTest::newRow("trailing garbage") << 200 << QByteArray(v101 + "x") << ""
                                      << "";
    QTest::newRow("empty body") << 200 << QByteArray() << ""
                                << "";
    QTest::newRow("malformed version") << 200 << QByteArray(R"({"platform_versions": {"linux": "1.2"}})") << ""
                                       << "";
}

void UpdateRulesTest::announcement()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, dismissed);
    QFETCH(QString, announced);
    // The running version is fixed at 1.0.0, so the rows' expected texts are measured against it.
    QCOMPARE(UpdateRules::announcement(status, body, "1.0.0", dismissed), announced);
}

// A QCoreApplication is enough here, so the test needs no display. The class is declared in this
// source file, which is why its moc output has to be included below.
QTEST_GUILESS_MAIN(UpdateRulesTest)
#include "tst_updaterules.moc"
