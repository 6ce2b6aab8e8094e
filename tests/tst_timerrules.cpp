/*
 * Pins the timer rules as tables of input and exact expected output: elapsed time, the money
 * estimate, the request bodies for start, stop, pause and resume, and the texts that refuse them.
 * Rows start from one shared timer, project and instant and alter the field under test, so a
 * changed result points at one rule. The current time is handed in as an argument, which keeps the
 * results independent of the machine's clock, apart from the test of currentInstant. Refusals are
 * compared word for word, so rewording a message means changing its row here too.
 */
#include "time/timerrules.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

#include "testutil.h"

namespace {

using TestUtil::json;
using TestUtil::with;
using TestUtil::without;

// Parses an ISO text, with or without a fraction of a second; a trailing Z gives a UTC value. A
// mistyped text is not reported here: it yields an invalid QDateTime that goes on into the row.
QDateTime at(const char *text)
{
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODateWithMs);
}

// A billable timer of user u1 in workspace w1 on project p1, started 90 minutes before kNow.
const QJsonObject kTimer = json(R"({"id": "t1", "workspace_id": "w1", "user_id": "u1",
    "start_at": "2025-03-04T08:00:00Z", "stop_at": null, "paused_at": null, "version": 3,
    "billable": true, "project_id": "p1"})");
// Id and workspace match those in kTimer, which the estimate requires. The rate is text because a
// JSON number is refused.
const QJsonObject kProject = json(R"({"id": "p1", "workspace_id": "w1", "hourly_rate": "150.5", "currency": "ILS"})");
// 5,400 s after the start in kTimer; the expected seconds and amounts in the tables are worked out
// from this distance.
const QDateTime kNow = at("2025-03-04T09:30:00Z");

// Builds the full object expected from a successful estimate. The amount has two decimals, while
// the rate comes back in the text it was given, so "150.5" does not become "150.50".
QJsonObject estimateOf(const QString &amount, const QString &rate, const QString &currency)
{
    return QJsonObject { { "status", "estimate" }, { "amount", amount }, { "rate", rate }, { "currency", currency } };
}

// Compared as a whole object, so a refused estimate that still carried an amount, rate or currency
// key would fail.
const QJsonObject kUnavailable { { "status", "unavailable" } };

} // namespace

// Qt Test runs the private slots in order of declaration and pairs a test with its table by name:
// the slot ending in _data runs first, then the test runs once per row. Renaming one of a pair
// leaves the test without its columns.
class TimerRulesTest : public QObject
{
    Q_OBJECT

private slots:
    void formatSeconds_data();
    void formatSeconds();
    void elapsedSeconds_data();
    void elapsedSeconds();
    void clockBehindStart_data();
    void clockBehindStart();
    void estimate_data();
    void estimate();
    // This slot, startPayloadKeys and startSpan have no table and run once.
    void currentInstantHasWholeSeconds();
    void startPayload_data();
    void startPayload();
    void startPayloadKeys();
    void startSpan();
    void startError_data();
    void startError();
    void fenceError_data();
    void fenceError();
    void stopPayload_data();
    void stopPayload();
    void pausePayload_data();
    void pausePayload();
    void resumePayload_data();
    void resumePayload();
};

void TimerRulesTest::formatSeconds_data()
{
    // The type given here must match both the value streamed into the row and the type in QFETCH,
    // which is checked at run time. Hence the qint64 casts below; a plain int would not match.
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("negative counts as zero") << qint64(-5) << "00:00:00";
    QTest::newRow("zero") << qint64(0) << "00:00:00";
    QTest::newRow("last second of the first minute") << qint64(59) << "00:00:59";
    // 3661 = 3600 + 60 + 1, which catches a swap or a wrong carry between the three fields.
    QTest::newRow("one of each") << qint64(3661) << "01:01:01";
    QTest::newRow("a day less a second") << qint64(86399) << "23:59:59";
    // 360000 / 3600 = 100: hours neither roll over into days nor get cut to two digits.
    QTest::newRow("hundred hours keep three digits") << qint64(360000) << "100:00:00";
}

void TimerRulesTest::formatSeconds()
{
    QFETCH(qint64, seconds);
    QFETCH(QString, text);
    QCOMPARE(TimerRules::formatSeconds(seconds), text);
}

// The end of the span is stop_at if it parses, else paused_at if it parses, else now. The result
// is in whole seconds and does not go below zero; a start that cannot be read also gives zero.
void TimerRulesTest::elapsedSeconds_data()
{
    QTest::addColumn<QJsonObject>("entry");
    QTest::addColumn<qint64>("seconds");
    QTest::newRow("running counts to now") << kTimer << qint64(5400);
    QTest::newRow("stopped counts to stop_at") << with(kTimer, "stop_at", "2025-03-04T08:10:00Z") << qint64(600);
    QTest::newRow("paused stands at paused_at") << with(kTimer, "paused_at", "2025-03-04T08:20:00Z") << qint64(1200);
    QTest::newRow("stop_at wins over paused_at")
        << with(with(kTimer, "paused_at", "2025-03-04T08:20:00Z"), "stop_at", "2025-03-04T08:05:00Z") << qint64(300);
    // "soon" does not count as a stop, so the span ends at the pause: 08:00 to 08:20 is 1200 s,
    // not the 5400 s up to now.
    QTest::newRow("unparsable stop falls back to paused_at")
        << with(with(kTimer, "paused_at", "2025-03-04T08:20:00Z"), "stop_at", "soon") << qint64(1200);
    // 10:00 at +02:00 is 08:00 UTC, so the result equals that of the unchanged timer. Instants are
    // compared, not the written hours.
    QTest::newRow("start with an offset") << with(kTimer, "start_at", "2025-03-04T10:00:00+02:00") << qint64(5400);
    // The true span is 5399.5 s; the half second is dropped, not rounded up to 5400.
    QTest::newRow("start with milliseconds truncates")
        << with(kTimer, "start_at", "2025-03-04T08:00:00.500Z") << qint64(5399);
    // The raw difference would be -1800 s.
    QTest::newRow("start ahead of the clock gives zero")
        << with(kTimer, "start_at", "2025-03-04T10:00:00Z") << qint64(0);
    QTest::newRow("no start gives zero") << without(kTimer, "start_at") << qint64(0);
    // A start has to be text; a number is not taken as a count of seconds.
    QTest::newRow("start that is a number gives zero") << with(kTimer, "start_at", 1741075200) << qint64(0);
    QTest::newRow("malformed start gives zero") << with(kTimer, "start_at", "yesterday") << qint64(0);
}

void TimerRulesTest::elapsedSeconds()
{
    QFETCH(QJsonObject, entry);
    QFETCH(qint64, seconds);
    QCOMPARE(TimerRules::elapsedSeconds(entry, kNow), seconds);
}

// The answer is true when a running timer has a readable start later than now. Pause, stop or a
// missing start each turn it to false.
void TimerRulesTest::clockBehindStart_data()
{
    QTest::addColumn<QJsonObject>("timer");
    QTest::addColumn<bool>("behind");
    // Starts one second after kNow, so by itself it gives true. The paused and stopped rows build
    // on it, so their false can come from nothing but the added field.
    const QJsonObject ahead = with(kTimer, "start_at", "2025-03-04T09:30:01Z");
    QTest::newRow("running, started before now") << kTimer << false;
    // Equal instants are not behind; the comparison is strict.
    QTest::newRow("running, started this very second") << with(kTimer, "start_at", "2025-03-04T09:30:00Z") << false;
    QTest::newRow("running, started a second after now") << ahead << true;
    QTest::newRow("running, started an hour after now") << with(kTimer, "start_at", "2025-03-04T10:30:00Z") << true;
    QTest::newRow("paused: the clock plays no part") << with(ahead, "paused_at", "2025-03-04T09:40:00Z") << false;
    QTest::newRow("stopped: the clock plays no part") << with(ahead, "stop_at", "2025-03-04T09:40:00Z") << false;
    // Text that does not parse is no pause, matching how elapsedSeconds treats it, so the start is
    // still held against the clock.
    QTest::newRow("unparsable pause: still running") << with(ahead, "paused_at", "later") << true;
    QTest::newRow("no start") << without(kTimer, "start_at") << false;
    QTest::newRow("malformed start") << with(kTimer, "start_at", "tomorrow") << false;
}

void TimerRulesTest::clockBehindStart()
{
    QFETCH(QJsonObject, timer);
    QFETCH(bool, behind);
    QCOMPARE(TimerRules::clockBehindStart(timer, kNow), behind);
}

// The amount is rate times elapsed seconds divided by 3600, cut to hundredths. The first rows
// produce amounts, the next ones refuse a malformed rate or currency or an overflow, and the last
// ones cover billing state, permission and whether timer, project, workspace and user belong
// together.
void TimerRulesTest::estimate_data()
{
    QTest::addColumn<QJsonObject>("timer");
    QTest::addColumn<QJsonObject>("project");
    QTest::addColumn<bool>("permission");
    QTest::addColumn<QString>("workspace");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QJsonObject>("expected");

    // Takes a QJsonValue so that a row can pass text or, for the refused case, a real JSON number.
    const auto rate = [](const QJsonValue &value) { return with(kProject, "hourly_rate", value); };
    // 08:00 to 09:00 is 3600 s, so the amount equals the rate and shows just its formatting.
    const auto oneHour = with(kTimer, "stop_at", "2025-03-04T09:00:00Z");

    QTest::newRow("150.5 per hour over 5,400 s is 225.75") << kTimer << kProject << true << "w1"
                                                           << "u1" << estimateOf("225.75", "150.5", "ILS");
    // A zero rate is a valid rate: the result is an estimate of 0.00, which differs from having
    // none.
    QTest::newRow("rate 0 gives 0.00") << kTimer << rate("0") << true << "w1"
                                       << "u1" << estimateOf("0.00", "0", "ILS");
    // elapsedSeconds gives 0 for such a timer, and 0 s at any rate would look like a real 0.00.
    // The estimate is withheld instead.
    QTest::newRow("clock behind the start: no estimate rather than 0.00")
        << with(kTimer, "start_at", "2025-03-04T10:00:00Z") << rate("0") << true << "w1"
        << "u1" << kUnavailable;
    // Start and stop both lie after kNow, yet the span between them is a full hour. The clock
    // matters just while the timer runs.
    QTest::newRow("stopped ahead of the clock still has its estimate")
        << with(with(kTimer, "start_at", "2025-03-04T10:00:00Z"), "stop_at", "2025-03-04T11:00:00Z") << rate("99.9")
        << true << "w1"
        << "u1" << estimateOf("99.90", "99.9", "ILS");
    QTest::newRow("99.9 for one hour gives 99.90") << oneHour << rate("99.9") << true << "w1"
                                                   << "u1" << estimateOf("99.90", "99.9", "ILS");
    // 100 minor units x 37 s / 3600 = 1.027..., and the fraction is dropped, leaving 1 minor unit,
    // or 0.01.
    QTest::newRow("amount truncates to a whole minor unit")
        << with(kTimer, "stop_at", "2025-03-04T08:00:37Z") << rate("1") << true << "w1"
        << "u1" << estimateOf("0.01", "1", "ILS");
    // Ten whole digits and two decimals are the widest rate accepted. In minor units times 3600 s
    // it is about 3.6e15, well inside 64 bits.
    QTest::newRow("largest rate for one hour") << oneHour << rate("9999999999.99") << true << "w1"
                                               << "u1" << estimateOf("9999999999.99", "9999999999.99", "ILS");
    QTest::newRow("USD") << kTimer << with(kProject, "currency", "USD") << true << "w1"
                         << "u1" << estimateOf("225.75", "150.5", "USD");
    QTest::newRow("EUR") << kTimer << with(kProject, "currency", "EUR") << true << "w1"
                         << "u1" << estimateOf("225.75", "150.5", "EUR");
    QTest::newRow("GBP") << kTimer << with(kProject, "currency", "GBP") << true << "w1"
                         << "u1" << estimateOf("225.75", "150.5", "GBP");
    // The pause at 09:00 ends the span after 3600 s, so the amount is 10.00 and not the 15.00 that
    // counting to kNow would give.
    QTest::newRow("paused timer stands at the pause")
        << with(kTimer, "paused_at", "2025-03-04T09:00:00Z") << rate("10") << true << "w1"
        << "u1" << estimateOf("10.00", "10", "ILS");

    // From here a rate in the wrong form is refused, never repaired. The form is text with a whole
    // part of up to ten digits and no leading zero, then at most two decimals, with no sign.
    QTest::newRow("rate with a leading zero") << kTimer << rate("01") << true << "w1"
                                              << "u1" << kUnavailable;
    QTest::newRow("rate with three decimals") << kTimer << rate("1.234") << true << "w1"
                                              << "u1" << kUnavailable;
    QTest::newRow("rate with eleven digits") << kTimer << rate("12345678901") << true << "w1"
                                             << "u1" << kUnavailable;
    QTest::newRow("rate as a JSON number") << kTimer << rate(150) << true << "w1"
                                           << "u1" << kUnavailable;
    // In Perl-style patterns a closing $ also matches just before a final line feed, so a check
    // written that way would let this rate through.
    QTest::newRow("rate with a trailing line feed") << kTimer << rate("150\n") << true << "w1"
                                                    << "u1" << kUnavailable;
    QTest::newRow("rate without a whole part") << kTimer << rate(".5") << true << "w1"
                                               << "u1" << kUnavailable;
    QTest::newRow("negative rate") << kTimer << rate("-1") << true << "w1"
                                   << "u1" << kUnavailable;
    QTest::newRow("no rate") << kTimer << without(kProject, "hourly_rate") << true << "w1"
                             << "u1" << kUnavailable;
    // The rows above show ILS, USD, EUR and GBP being accepted. A currency has to match exactly,
    // letter case included.
    QTest::newRow("currency outside the table") << kTimer << with(kProject, "currency", "JPY") << true << "w1"
                                                << "u1" << kUnavailable;
    QTest::newRow("currency in lower case") << kTimer << with(kProject, "currency", "usd") << true << "w1"
                                            << "u1" << kUnavailable;
    QTest::newRow("no currency") << kTimer << without(kProject, "currency") << true << "w1"
                                 << "u1" << kUnavailable;
    // Some 2,024 years are about 6.4e10 s. Times 999999999999 minor units and divided by 3600 that
    // is about 1.8e19, beyond the signed 64-bit limit of about 9.2e18, so the result is refused
    // rather than wrapped.
    QTest::newRow("overflow of 64-bit minor units")
        << with(kTimer, "start_at", "0001-01-01T00:00:00Z") << rate("9999999999.99") << true << "w1"
        << "u1" << kUnavailable;

    // The non-billable answer comes before any look at the project, so an empty project does not
    // turn it into unavailable.
    QTest::newRow("not billable even without a project")
        << with(kTimer, "billable", false) << QJsonObject() << true << "w1"
        << "u1" << QJsonObject { { "status", "non_billable" } };
    // Billable has to be a JSON bool. Text or a missing key is neither yes nor no, so the answer
    // is unavailable and not non_billable.
    QTest::newRow("billable that is not a bool") << with(kTimer, "billable", "true") << kProject << true << "w1"
                                                 << "u1" << kUnavailable;
    QTest::newRow("billable absent") << without(kTimer, "billable") << kProject << true << "w1"
                                     << "u1" << kUnavailable;
    QTest::newRow("no financial permission") << kTimer << kProject << false << "w1"
                                             << "u1" << kUnavailable;
    // Permission is tested first, so a user without it does not even learn that the timer is not
    // billable.
    QTest::newRow("no permission outranks not billable") << with(kTimer, "billable", false) << kProject << false << "w1"
                                                         << "u1" << kUnavailable;
    QTest::newRow("empty timer") << QJsonObject() << kProject << true << "w1"
                                 << "u1" << kUnavailable;
    QTest::newRow("blank workspace") << kTimer << kProject << true << " "
                                     << "u1" << kUnavailable;
    QTest::newRow("blank user") << kTimer << kProject << true << "w1"
                                << "" << kUnavailable;
    QTest::newRow("timer of another workspace") << kTimer << kProject << true << "w2"
                                                << "u1" << kUnavailable;
    QTest::newRow("timer of another user") << kTimer << kProject << true << "w1"
                                           << "u2" << kUnavailable;
    // The number 1 and the text "1" must not be treated as the same user; an id that is not text
    // matches nobody.
    QTest::newRow("timer user id as a number") << with(kTimer, "user_id", 1) << kProject << true << "w1"
                                               << "1" << kUnavailable;
    QTest::newRow("no project") << kTimer << QJsonObject() << true << "w1"
                                << "u1" << kUnavailable;
    QTest::newRow("timer without project id")
        << with(kTimer, "project_id", QJsonValue::Null) << kProject << true << "w1"
        << "u1" << kUnavailable;
    // The project passed in has to be the one the timer names; otherwise another project's rate
    // would be applied.
    QTest::newRow("project of another id") << with(kTimer, "project_id", "p2") << kProject << true << "w1"
                                           << "u1" << kUnavailable;
    // A matching project id is not enough: the project's own workspace must match as well.
    QTest::newRow("project of another workspace") << kTimer << with(kProject, "workspace_id", "w2") << true << "w1"
                                                  << "u1" << kUnavailable;
    // elapsedSeconds would give 0 here, but without a start there is nothing to price, so no 0.00
    // is shown.
    QTest::newRow("timer without start") << without(kTimer, "start_at") << kProject << true << "w1"
                                         << "u1" << kUnavailable;
}

void TimerRulesTest::estimate()
{
    QFETCH(QJsonObject, timer);
    QFETCH(QJsonObject, project);
    QFETCH(bool, permission);
    QFETCH(QString, workspace);
    QFETCH(QString, user);
    QFETCH(QJsonObject, expected);
    QCOMPARE(TimerRules::estimate(timer, project, permission, workspace, user, kNow), expected);
}

void TimerRulesTest::currentInstantHasWholeSeconds()
{
    const QDateTime now = TimerRules::currentInstant();
    QCOMPARE(now.timeSpec(), Qt::UTC);
    QCOMPARE(now.time().msec(), 0);
    // The one comparison with the real clock. Cutting the fraction loses up to 999 ms and the
    // second may turn between the two calls, hence the tolerance of one second.
    QVERIFY(qAbs(now.secsTo(QDateTime::currentDateTimeUtc())) <= 1);
}

void TimerRulesTest::startPayload_data()
{
    QTest::addColumn<QStringList>("tagIds");
    QTest::addColumn<QJsonArray>("sent");
    // Traced: " a" is kept, "" is blank, "b" is kept, the second " a" is a repeat and "  " is
    // blank, leaving " a" and "b". Whitespace decides whether an id is blank, but the id itself is
    // sent with its spaces.
    QTest::newRow("blanks skipped, repeats dropped, first place kept, no trimming")
        << QStringList { " a", "", "b", " a", "  " } << QJsonArray { " a", "b" };
    QTest::newRow("no tags") << QStringList {} << QJsonArray {};
    QTest::newRow("differently spaced ids are different")
        << QStringList { "a", " a", "a " } << QJsonArray { "a", " a", "a " };
    QTest::newRow("case matters") << QStringList { "A", "a", "A" } << QJsonArray { "A", "a" };
    QTest::newRow("tab-only id is blank") << QStringList { "\t", "x" } << QJsonArray { "x" };
}

void TimerRulesTest::startPayload()
{
    QFETCH(QStringList, tagIds);
    QFETCH(QJsonArray, sent);
    // Reads back just the tag list; the remaining keys are covered by startPayloadKeys.
    const QJsonObject payload = TimerRules::startPayload("Work", "p1", true, tagIds, kNow);
    QCOMPARE(payload.value("tag_ids").toArray(), sent);
}

void TimerRulesTest::startPayloadKeys()
{
    // The clock of a device two hours east, with a fraction: the stamp is UTC, whole seconds, Z.
    const QDateTime now(QDate(2025, 3, 4), QTime(10, 15, 9, 750), Qt::OffsetFromUTC, 7200);
    // A null project becomes JSON null, and the description keeps its outer spaces. 10:15:09.750
    // at +02:00 becomes 08:15:09Z, the fraction dropped.
    const QJsonObject payload = TimerRules::startPayload("  draft notes ", QString(), false, {}, now);
    const QJsonObject expected {
        { "description", "  draft notes " },
        { "project_id", QJsonValue::Null },
        { "tag_ids", QJsonArray {} },
        { "billable", false },
        { "start_at", "2025-03-04T08:15:09Z" },
    };
    // Compares the whole object, so an extra key fails the test just as a missing one does.
    QCOMPARE(payload, expected);
    // A null description is sent as empty text, unlike a null project, which is sent as JSON null.
    QCOMPARE(TimerRules::startPayload(QString(), "p1", true, {}, now).value("description"), QJsonValue(""));
    QCOMPARE(TimerRules::startPayload(QString(), "p1", true, {}, now).value("project_id"), QJsonValue("p1"));
}

// The span is a pair of texts: the instant cut to its second, and one second after that.
// 23:59:59.400 is chosen so that the end must carry into the next day.
void TimerRulesTest::startSpan()
{
    const auto span = TimerRules::startSpan(at("2025-03-04T23:59:59.400+00:00"));
    QCOMPARE(span.first, QStringLiteral("2025-03-04T23:59:59Z"));
    QCOMPARE(span.second, QStringLiteral("2025-03-05T00:00:00Z"));
}

// An empty error means the timer may start. A changed session is reported ahead of a running
// timer, since the timer on display may belong to the earlier session.
void TimerRulesTest::startError_data()
{
    QTest::addColumn<qint64>("generation");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QJsonObject>("timer");
    QTest::addColumn<QString>("error");
    const QString changed = "Account, server or workspace changed since this action was shown; nothing was started.";
    QTest::newRow("no timer may start") << qint64(7) << "u1" << QJsonObject() << QString();
    QTest::newRow("stale generation") << qint64(6) << "u1" << QJsonObject() << changed;
    QTest::newRow("no identity") << qint64(7) << "" << QJsonObject() << changed;
    QTest::newRow("stale generation outranks a running timer") << qint64(6) << "u1" << kTimer << changed;
    QTest::newRow("timer already running")
        << qint64(7) << "u1" << kTimer << "A timer is already running; nothing was started.";
}

void TimerRulesTest::startError()
{
    QFETCH(qint64, generation);
    QFETCH(QString, user);
    QFETCH(QJsonObject, timer);
    QFETCH(QString, error);
    // The row's generation is held against a fixed 7, so rows with 7 match and rows with 6 are
    // stale.
    QCOMPARE(TimerRules::startError(generation, 7, user, timer), error);
}

// An empty error lets the change go ahead. The action must match the session, then the timer's id
// and version, and then the timer must belong to the selected workspace and user and have no
// blocked change.
void TimerRulesTest::fenceError_data()
{
    QTest::addColumn<qint64>("generation");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QJsonObject>("timer");
    QTest::addColumn<QString>("timerId");
    QTest::addColumn<qint64>("version");
    QTest::addColumn<QString>("workspace");
    QTest::addColumn<bool>("blocked");
    QTest::addColumn<QString>("error");
    const QString changed = "Account, server or workspace changed since this action was shown; nothing was changed.";
    const QString timerChanged = "The timer changed since this action was shown; nothing was changed.";
    const QString otherWorkspace = "Select the running timer's workspace before changing it.";
    const QString blockedText
        = "This timer has a blocked change. Inspect or export it in Settings first; nothing was changed.";

    QTest::newRow("all match") << qint64(7) << "u1" << kTimer << "t1" << qint64(3) << "w1" << false << QString();
    QTest::newRow("stale generation") << qint64(6) << "u1" << kTimer << "t1" << qint64(3) << "w1" << false << changed;
    QTest::newRow("no identity") << qint64(7) << "" << kTimer << "t1" << qint64(3) << "w1" << false << changed;
    QTest::newRow("no timer") << qint64(7) << "u1" << QJsonObject() << "t1" << qint64(3) << "w1" << false
                              << timerChanged;
    // An empty id and version 0 stand for an action shown while no timer ran; it must not act on a
    // timer that has appeared since.
    QTest::newRow("shown without a timer")
        << qint64(7) << "u1" << kTimer << "" << qint64(0) << "w1" << false << timerChanged;
    QTest::newRow("another timer") << qint64(7) << "u1" << kTimer << "t2" << qint64(3) << "w1" << false << timerChanged;
    // The timer holds version 3 and the action was shown at 2. Versions must be equal; a
    // difference of one already refuses.
    QTest::newRow("version moved on by one")
        << qint64(7) << "u1" << kTimer << "t1" << qint64(2) << "w1" << false << timerChanged;
    // With the key missing the version counts as 0, so an action shown at 0 still matches.
    QTest::newRow("absent version reads as 0")
        << qint64(7) << "u1" << without(kTimer, "version") << "t1" << qint64(0) << "w1" << false << QString();
    QTest::newRow("timer of another workspace")
        << qint64(7) << "u1" << kTimer << "t1" << qint64(3) << "w2" << false << otherWorkspace;
    // A timer of another user gives the same text as one of another workspace.
    QTest::newRow("timer of another user")
        << qint64(7) << "u1" << with(kTimer, "user_id", "u2") << "t1" << qint64(3) << "w1" << false << otherWorkspace;
    QTest::newRow("blocked change") << qint64(7) << "u1" << kTimer << "t1" << qint64(3) << "w1" << true << blockedText;
    // With both faults present the workspace message wins, so the user is first sent to the right
    // workspace.
    QTest::newRow("workspace outranks blocked")
        << qint64(7) << "u1" << kTimer << "t1" << qint64(3) << "w2" << true << otherWorkspace;
}

void TimerRulesTest::fenceError()
{
    QFETCH(qint64, generation);
    QFETCH(QString, user);
    QFETCH(QJsonObject, timer);
    QFETCH(QString, timerId);
    QFETCH(qint64, version);
    QFETCH(QString, workspace);
    QFETCH(bool, blocked);
    QFETCH(QString, error);
    QCOMPARE(TimerRules::fenceError(generation, 7, user, timer, timerId, version, workspace, blocked), error);
}

// A running timer stops at now, a paused one at its pause. On refusal the payload is empty and the
// error says why; on success the error is empty.
void TimerRulesTest::stopPayload_data()
{
    QTest::addColumn<QJsonObject>("timer");
    QTest::addColumn<QString>("workspace");
    QTest::addColumn<bool>("blocked");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QJsonObject>("payload");
    QTest::addColumn<QString>("error");
    // The fraction .250 shows that the stored text is sent unchanged, while a stop at now is
    // written in whole seconds.
    const QJsonObject paused = with(kTimer, "paused_at", "2025-03-04T08:45:00.250Z");

    QTest::newRow("running stops now") << kTimer << "w1" << false << kNow
                                       << QJsonObject { { "stop_at", "2025-03-04T09:30:00Z" } } << QString();
    QTest::newRow("paused stops at the stored pause text")
        << paused << "w1" << false << kNow << QJsonObject { { "stop_at", "2025-03-04T08:45:00.250Z" } } << QString();
    // The clock reads 2020, long before the start, yet the stop succeeds: a paused timer does not
    // use now at all.
    QTest::newRow("paused stops at the pause whatever the clock")
        << paused << "w1" << false << at("2020-01-01T00:00:00Z")
        << QJsonObject { { "stop_at", "2025-03-04T08:45:00.250Z" } } << QString();
    // Empty text counts as not paused here, whereas resumePayload takes the same value as a pause
    // it cannot read.
    QTest::newRow("empty paused_at stops now") << with(kTimer, "paused_at", "") << "w1" << false << kNow
                                               << QJsonObject { { "stop_at", "2025-03-04T09:30:00Z" } } << QString();
    QTest::newRow("one second after the start") << kTimer << "w1" << false << at("2025-03-04T08:00:01Z")
                                                << QJsonObject { { "stop_at", "2025-03-04T08:00:01Z" } } << QString();
    // The order of start and stop cannot be tested without a readable start, so the stop goes
    // through. pausePayload refuses in the same situation.
    QTest::newRow("unparsable start is not tested")
        << with(kTimer, "start_at", "later") << "w1" << false << kNow
        << QJsonObject { { "stop_at", "2025-03-04T09:30:00Z" } } << QString();
    // The user is not examined here; that test is made by fenceError, which refuses a timer of
    // another user.
    QTest::newRow("another user's timer is still stopped")
        << with(kTimer, "user_id", "u9") << "w1" << false << kNow
        << QJsonObject { { "stop_at", "2025-03-04T09:30:00Z" } } << QString();
    QTest::newRow("timer of another workspace") << kTimer << "w2" << false << kNow << QJsonObject()
                                                << "Select the running timer's workspace before stopping it.";
    QTest::newRow("blocked change")
        << kTimer << "w1" << true << kNow << QJsonObject()
        << "This timer has a blocked change. Inspect or export it in Settings first; nothing was changed.";
    QTest::newRow("blocked paused timer") << paused << "w1" << true << kNow << QJsonObject()
                                          << "This timer has a blocked change. Inspect or export it in Settings first; "
                                             "nothing was changed.";
    QTest::newRow("started ahead of the device clock")
        << kTimer << "w1" << false << at("2025-03-04T07:59:00Z") << QJsonObject()
        << "Stop cannot precede the start; check the device clock.";
    // A stop equal to the start is allowed and gives a span of zero, while a pause needs at least
    // one second.
    QTest::newRow("stopped in the second it started")
        << kTimer << "w1" << false << at("2025-03-04T08:00:00Z")
        << QJsonObject { { "stop_at", "2025-03-04T08:00:00Z" } } << QString();
    // The start at .900 is 900 ms after now although both fall in the same second. The comparison
    // keeps the milliseconds, so the stop is refused.
    QTest::newRow("stopped within the start's second")
        << with(kTimer, "start_at", "2025-03-04T08:00:00.900Z") << "w1" << false << at("2025-03-04T08:00:00Z")
        << QJsonObject() << "Stop cannot precede the start; check the device clock.";
}

void TimerRulesTest::stopPayload()
{
    QFETCH(QJsonObject, timer);
    QFETCH(QString, workspace);
    QFETCH(bool, blocked);
    QFETCH(QDateTime, now);
    QFETCH(QJsonObject, payload);
    QFETCH(QString, error);
    // Starts with leftover text so that a success which failed to clear the error would show up in
    // the comparison below.
    QString text = "stale";
    QCOMPARE(TimerRules::stopPayload(timer, workspace, blocked, now, &text), payload);
    QCOMPARE(text, error);
    // The error argument may be left out, and the payload must not depend on it.
    QCOMPARE(TimerRules::stopPayload(timer, workspace, blocked, now), payload);
}

// Checks run in the order already paused, locked period, then clock. The body key is pause_at,
// while the timer's own field is paused_at.
void TimerRulesTest::pausePayload_data()
{
    QTest::addColumn<QJsonObject>("timer");
    QTest::addColumn<bool>("locked");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QJsonObject>("payload");
    QTest::addColumn<QString>("error");
    const QString wait = "Wait at least one second before pausing.";
    const QString behind = "The device clock is behind the timer's start; check the device clock.";
    const QString lockedText = "This time is submitted or approved; reopen its period first.";

    QTest::newRow("running pauses now") << kTimer << false << kNow
                                        << QJsonObject { { "pause_at", "2025-03-04T09:30:00Z" } } << QString();
    QTest::newRow("one second after the start") << kTimer << false << at("2025-03-04T08:00:01Z")
                                                << QJsonObject { { "pause_at", "2025-03-04T08:00:01Z" } } << QString();
    // A start equal to now asks the user to wait; a start later than now, as in the next rows,
    // blames the device clock instead.
    QTest::newRow("start equal to now") << kTimer << false << at("2025-03-04T08:00:00Z") << QJsonObject() << wait;
    QTest::newRow("start ahead of the clock")
        << kTimer << false << at("2025-03-04T07:00:00Z") << QJsonObject() << behind;
    QTest::newRow("start one second ahead of the clock")
        << kTimer << false << at("2025-03-04T07:59:59Z") << QJsonObject() << behind;
    // From .500 to the next full second is 500 ms. That is under one second, even though the
    // written seconds differ by one.
    QTest::newRow("half a second after a fractional start")
        << with(kTimer, "start_at", "2025-03-04T08:00:00.500Z") << false << at("2025-03-04T08:00:01Z") << QJsonObject()
        << wait;
    // An unreadable start cannot prove that a second has passed, so the pause is refused with the
    // wait text.
    QTest::newRow("unparsable start") << with(kTimer, "start_at", "") << false << kNow << QJsonObject() << wait;
    QTest::newRow("already paused") << with(kTimer, "paused_at", "2025-03-04T09:00:00Z") << false << kNow
                                    << QJsonObject() << "The timer is already paused.";
    QTest::newRow("already paused outranks a lock") << with(kTimer, "paused_at", "2025-03-04T09:00:00Z") << true << kNow
                                                    << QJsonObject() << "The timer is already paused.";
    QTest::newRow("locked period") << kTimer << true << kNow << QJsonObject() << lockedText;
    // Now equals the start, which would give the wait text, but the lock is reported first because
    // waiting would not help.
    QTest::newRow("lock outranks the clock")
        << kTimer << true << at("2025-03-04T08:00:00Z") << QJsonObject() << lockedText;
}

void TimerRulesTest::pausePayload()
{
    QFETCH(QJsonObject, timer);
    QFETCH(bool, locked);
    QFETCH(QDateTime, now);
    QFETCH(QJsonObject, payload);
    QFETCH(QString, error);
    QString text = "stale";
    QCOMPARE(TimerRules::pausePayload(timer, locked, now, &text), payload);
    QCOMPARE(text, error);
}

// Resuming needs text in paused_at, an unlocked period and a clock that is not before the pause.
// Unlike pausing, no minimum gap is required.
void TimerRulesTest::resumePayload_data()
{
    QTest::addColumn<QJsonObject>("timer");
    QTest::addColumn<bool>("locked");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QJsonObject>("payload");
    QTest::addColumn<QString>("error");
    const QJsonObject paused = with(kTimer, "paused_at", "2025-03-04T09:00:00Z");
    const QString clock = "Resume cannot precede the pause; check the device clock.";

    QTest::newRow("resumes now") << paused << false << kNow << QJsonObject { { "resume_at", "2025-03-04T09:30:00Z" } }
                                 << QString();
    QTest::newRow("in the second of the pause") << paused << false << at("2025-03-04T09:00:00Z")
                                                << QJsonObject { { "resume_at", "2025-03-04T09:00:00Z" } } << QString();
    // 11:00 at +02:00 is 09:00 UTC, equal to now and therefore allowed. Comparing the written
    // hours would wrongly refuse it.
    QTest::newRow("pause in another offset")
        << with(kTimer, "paused_at", "2025-03-04T11:00:00+02:00") << false << at("2025-03-04T09:00:00Z")
        << QJsonObject { { "resume_at", "2025-03-04T09:00:00Z" } } << QString();
    QTest::newRow("clock set back one second")
        << paused << false << at("2025-03-04T08:59:59Z") << QJsonObject() << clock;
    // Empty text is still text, so the timer counts as paused; as the moment cannot be read, the
    // clock message is given.
    QTest::newRow("unparsable pause") << with(kTimer, "paused_at", "") << false << kNow << QJsonObject() << clock;
    QTest::newRow("not paused") << kTimer << false << kNow << QJsonObject() << "The timer is not paused.";
    // A number in paused_at is not a pause, so the answer is the same as for null.
    QTest::newRow("pause that is not a string")
        << with(kTimer, "paused_at", 5) << false << kNow << QJsonObject() << "The timer is not paused.";
    QTest::newRow("locked period") << paused << true << kNow << QJsonObject()
                                   << "This time is submitted or approved; reopen its period first.";
}

void TimerRulesTest::resumePayload()
{
    QFETCH(QJsonObject, timer);
    QFETCH(bool, locked);
    QFETCH(QDateTime, now);
    QFETCH(QJsonObject, payload);
    QFETCH(QString, error);
    QString text = "stale";
    QCOMPARE(TimerRules::resumePayload(timer, locked, now, &text), payload);
    QCOMPARE(text, error);
}

// Runs the tests under a QCoreApplication, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is defined in a .cpp file, and it has to follow the class
// definition.
QTEST_GUILESS_MAIN(TimerRulesTest)
#include "tst_timerrules.moc"
