// The timesheet screens end to end: the real Main over real Controllers (with their real Vaults) and the
// stand-in server on loopback. The "New period" dialog refuses dates that are not a real YYYY-MM-DD range
// without sending anything, and creates a one-day period. Then a member and a reviewer of one workspace,
// each signed in with a password account of their own, go through the window one after the other: the
// member prepares and submits a period, the reviewer finds it under "Assigned to me" and rejects it with
// a reason, the member reads the reason, fixes an entry and submits again, the reviewer approves, and
// the member's device then refuses a timer inside the approved period.
#include "controllerprobe.h"
#include "e2e.h"
#include "livecontroller.h"
#include "reviewteam.h"
#include "store.h"
#include "windowharness.h"

#include <QtQml/qqmlextensionplugin.h>

#include <QGuiApplication>
#include <QSettings>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(TallywayPlugin)

using namespace ReviewFlow;

namespace {

const QString lockedText = QStringLiteral("This time is submitted or approved; reopen its period first.");

// The period rows of the review list, top to bottom.
QList<QQuickItem *> periodRows(WindowHarness &harness)
{
    QList<QQuickItem *> rows;
    QQuickItem *list = harness.item(QStringLiteral("reviewList"));
    if (!list)
        return rows;
    for (QQuickItem *child : list->property("contentItem").value<QQuickItem *>()->childItems()) {
        if (child->property("modelData").isValid())
            rows.append(child);
    }
    std::sort(rows.begin(), rows.end(), [](QQuickItem *a, QQuickItem *b) { return a->y() < b->y(); });
    return rows;
}

// The texts shown under an item, visible ones only, in tree order.
QStringList shownTexts(QQuickItem *root)
{
    QStringList shown;
    QList<QQuickItem *> queue { root };
    while (!queue.isEmpty()) {
        QQuickItem *next = queue.takeFirst();
        if (!next->isVisible())
            continue;
        if (next->metaObject()->indexOfProperty("wrapMode") >= 0)
            shown.append(next->property("text").toString());
        queue.append(next->childItems());
    }
    return shown;
}

} // namespace

// A property of a named object of the window, compared where the test stands.
#define CHECK_SHOWN(harness, objectName, property, value)                                                              \
    QCOMPARE((harness).read(objectName, property), QVariant(value))

class TestWindowTimesheetsEndToEnd : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void createChecksTheDates_data();
    void createChecksTheDates();
    void memberAndReviewerThroughTheWindow();

private:
    static bool openReviewScreen(WindowHarness &harness, Controller &c);
};

void TestWindowTimesheetsEndToEnd::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Tallyway"));
    QCoreApplication::setApplicationName(QStringLiteral("Tallyway"));
    WindowHarness::prepareApplication();
    // The window in English, so that the texts checked here read as the ones a user sees there.
    QSettings().setValue(QStringLiteral("ui/language"), QStringLiteral("en"));
}

bool TestWindowTimesheetsEndToEnd::openReviewScreen(WindowHarness &harness, Controller &c)
{
    if (!harness.load())
        return false;
    harness.click(harness.item(QStringLiteral("navigation4")));
    return harness.read(QStringLiteral("screenStack"), "currentIndex").toInt() == 4 && quiet(c);
}

void TestWindowTimesheetsEndToEnd::createChecksTheDates_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<bool>("valid");

    QTest::newRow("a day without its leading zero") << "2024-03-1"
                                                    << "2024-03-31" << false;
    QTest::newRow("a month without its leading zero") << "2024-03-01"
                                                      << "2024-3-31" << false;
    QTest::newRow("30 February") << "2024-02-30"
                                 << "2024-03-31" << false;
    QTest::newRow("end before start") << "2024-03-31"
                                      << "2024-03-01" << false;
    QTest::newRow("slashes") << "2024/03/01"
                             << "2024/03/31" << false;
    QTest::newRow("a blank around the date") << " 2024-03-01"
                                             << "2024-03-31" << false;
    QTest::newRow("empty") << ""
                           << "" << false;
    QTest::newRow("one day") << "2024-03-01"
                             << "2024-03-01" << true;
}

// The dialog sends the dates as typed; the controller refuses anything but a real YYYY-MM-DD range
// without a request, and a created period switches the screen to the user's own periods with the new
// draft open.
void TestWindowTimesheetsEndToEnd::createChecksTheDates()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(bool, valid);

    LiveController live;
    QVERIFY(live.connect());
    Controller &c = live.controller();
    ControllerProbe::stopSyncTimer(c);
    WindowHarness harness(&c, false);
    QVERIFY(openReviewScreen(harness, c));
    // What shows before: the periods assigned to me, submitted only.
    CHECK_SHOWN(harness, QStringLiteral("reviewScopeReview"), "checked", true);
    CHECK_SHOWN(harness, QStringLiteral("reviewOnlySubmitted"), "checked", true);
    QVERIFY(harness.read(QStringLiteral("createPeriod"), "enabled").toBool());

    live.server().clearRequestLog();
    harness.click(harness.item(QStringLiteral("createPeriod")));
    QTRY_VERIFY(harness.read(QStringLiteral("createPeriodDialog"), "opened").toBool());
    harness.write(QStringLiteral("periodFrom"), "text", from);
    harness.write(QStringLiteral("periodTo"), "text", to);
    harness.click(harness.item(QStringLiteral("createPeriodDialogOk")));
    QVERIFY(quiet(c));

    const QString timesheets = QStringLiteral("/v1/workspaces/") + c.workspace() + QStringLiteral("/timesheets");
    const QList<LoggedRequest> created = E2E::requests(live.server(), "POST", timesheets);
    if (!valid) {
        QVERIFY(created.isEmpty());
        // Refused before anything was sent: the dialog stays open with the refusal beside the dates.
        QVERIFY(harness.read(QStringLiteral("createPeriodDialog"), "opened").toBool());
        // The controller's own explanation, never said to be the server's.
        CHECK_SHOWN(harness, QStringLiteral("periodRefusal"), "text",
            QStringLiteral("Invalid period. Enter a valid period: YYYY-\u2060MM-\u2060DD dates, start not after end, "
                           "and a timezone"));
        CHECK_SHOWN(harness, QStringLiteral("reviewStatus"), "text",
            QStringLiteral("Invalid period. Enter a valid period: YYYY-\u2060MM-\u2060DD dates, start not after end, "
                           "and a timezone"));
        CHECK_SHOWN(harness, QStringLiteral("reviewScopeReview"), "checked", true);
        // The dates stay for another try.
        harness.evaluate(QStringLiteral("createPeriodDialog.item.close()"));
        QTRY_VERIFY(!harness.read(QStringLiteral("createPeriodDialog"), "visible").toBool());
        harness.click(harness.item(QStringLiteral("createPeriod")));
        QTRY_VERIFY(harness.read(QStringLiteral("createPeriodDialog"), "opened").toBool());
        CHECK_SHOWN(harness, QStringLiteral("periodFrom"), "text", from);
        CHECK_SHOWN(harness, QStringLiteral("periodTo"), "text", to);
    } else {
        QTRY_VERIFY(!harness.read(QStringLiteral("createPeriodDialog"), "visible").toBool());
        QCOMPARE(created.size(), 1);
        QCOMPARE(text(created.first().json()),
            QByteArray(R"({"from_date":"2024-03-01","timezone":"Asia/Jerusalem","to_date":"2024-03-01"})"));
        CHECK_SHOWN(harness, QStringLiteral("reviewStatus"), "text",
            QStringLiteral("Draft period created. Preview it before submitting."));
        CHECK_SHOWN(harness, QStringLiteral("reviewScopeMine"), "checked", true);
        CHECK_SHOWN(harness, QStringLiteral("reviewScopeReview"), "checked", false);
        CHECK_SHOWN(harness, QStringLiteral("reviewOnlySubmitted"), "checked", false);
        CHECK_SHOWN(harness, QStringLiteral("reviewDetailDates"), "text", QStringLiteral("2024-03-01 → 2024-03-01"));
        QVERIFY(harness.read(QStringLiteral("reviewDetailDates"), "visible").toBool());
        const QList<QQuickItem *> rows = periodRows(harness);
        QCOMPARE(rows.size(), 1);
        QVERIFY(rows.first()->property("current").toBool());
        QVERIFY(harness.read(QStringLiteral("submitSection"), "visible").toBool());
    }

    const QStringList warnings = harness.warnings();
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
}

void TestWindowTimesheetsEndToEnd::memberAndReviewerThroughTheWindow()
{
    ReviewTeam team;
    const QJsonObject design = team.seedEntry(
        QStringLiteral("2024-03-04T07:00:00Z"), QStringLiteral("2024-03-04T09:00:00Z"), QStringLiteral("Design"));
    // Crosses the period's start: split at the boundary on the first submission.
    team.seedEntry(
        QStringLiteral("2024-02-29T21:00:00Z"), QStringLiteral("2024-02-29T23:00:00Z"), QStringLiteral("Night shift"));
    QVERIFY(team.signIn());
    Controller &m = *team.member;
    Controller &r = *team.reviewer;
    // A periodic sync makes the window busy at moments the test does not choose, which disables
    // the button about to be pressed.
    ControllerProbe::stopSyncTimer(m);
    ControllerProbe::stopSyncTimer(r);
    QString periodId;

    // --- the member creates, previews and submits March ---
    {
        WindowHarness harness(&m, false);
        QVERIFY(openReviewScreen(harness, m));
        harness.click(harness.item(QStringLiteral("createPeriod")));
        QTRY_VERIFY(harness.read(QStringLiteral("createPeriodDialog"), "opened").toBool());
        harness.write(QStringLiteral("periodFrom"), "text", QStringLiteral("2024-03-01"));
        harness.write(QStringLiteral("periodTo"), "text", QStringLiteral("2024-03-31"));
        harness.click(harness.item(QStringLiteral("createPeriodDialogOk")));
        QVERIFY(quiet(m, [&m] { return !m.reviewPeriods().isEmpty(); }));
        // The dialog's closing transition still covers the window and takes the next click.
        QTRY_VERIFY(!harness.read(QStringLiteral("createPeriodDialog"), "visible").toBool());
        periodId = idOf(openedPeriod(m));
        QVERIFY(!periodId.isEmpty());
        CHECK_SHOWN(harness, QStringLiteral("reviewScopeMine"), "checked", true);
        QVERIFY(harness.read(QStringLiteral("submitSection"), "visible").toBool());
        QVERIFY(!harness.read(QStringLiteral("submitPeriod"), "visible").toBool());

        harness.click(harness.item(QStringLiteral("previewPeriod")));
        QVERIFY(quiet(m));
        CHECK_SHOWN(harness, QStringLiteral("reviewStatus"), "text",
            QStringLiteral("Preview ready. Review and confirm before submitting."));
        CHECK_SHOWN(
            harness, QStringLiteral("submitTotal"), "text", QStringLiteral("Total to submit: 03:00:00 · 2 entries"));
        CHECK_SHOWN(harness, QStringLiteral("submitSplits"), "text",
            QStringLiteral("Entries crossing the period boundary will be split: 1"));
        QVERIFY(!harness.read(QStringLiteral("submitPeriod"), "enabled").toBool());
        harness.click(harness.item(QStringLiteral("submitConfirmLock")));
        QVERIFY(!harness.read(QStringLiteral("submitPeriod"), "enabled").toBool());
        harness.click(harness.item(QStringLiteral("submitConfirmSplits")));
        QVERIFY(harness.read(QStringLiteral("submitPeriod"), "enabled").toBool());
        harness.screenshot(QStringLiteral("review-e2e-member-prepare"));

        const int before = team.memberReady;
        harness.click(harness.item(QStringLiteral("submitPeriod")));
        QVERIFY(quiet(m, [&] { return team.memberReady > before; }));
        CHECK_SHOWN(harness, QStringLiteral("reviewStatus"), "text",
            QStringLiteral("Period submitted and locked until the reviewer decides."));
        QVERIFY(!harness.read(QStringLiteral("submitSection"), "visible").toBool());
        CHECK_SHOWN(harness, QStringLiteral("reviewDetailState"), "text",
            QStringLiteral("\u200EMira Member · Submitted · Asia/Jerusalem"));
        CHECK_SHOWN(harness, QStringLiteral("reviewDetailTotal"), "text",
            QStringLiteral("Submitted total: 03:00:00 · 2 entries"));
        QCOMPARE(team.server().store().period(periodId).value(QStringLiteral("status")).toString(),
            QStringLiteral("submitted"));

        const QStringList warnings = harness.warnings();
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
    }

    // --- the reviewer finds it under "Assigned to me" and rejects it with a reason ---
    {
        WindowHarness harness(&r, false);
        QVERIFY(openReviewScreen(harness, r));
        CHECK_SHOWN(harness, QStringLiteral("reviewScopeReview"), "checked", true);
        QList<QQuickItem *> rows = periodRows(harness);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first()->property("modelData").toMap().value(QStringLiteral("user_name")).toString(),
            QStringLiteral("Mira Member"));
        harness.click(rows.first());
        QVERIFY(quiet(r, [&r, &periodId] { return idOf(openedPeriod(r)) == periodId; }));
        QTRY_VERIFY(rows.first()->property("current").toBool());
        CHECK_SHOWN(harness, QStringLiteral("reviewDetailState"), "text",
            QStringLiteral("\u200EMira Member · Submitted · Asia/Jerusalem"));
        const QStringList shown = shownTexts(harness.item(QStringLiteral("reviewDetail")));
        QVERIFY2(shown.contains(QStringLiteral("Created · Mira Member · v1")), qPrintable(shown.join(u'|')));
        QVERIFY(shown.contains(QStringLiteral("Submitted · Mira Member · v2")));
        QVERIFY(shown.contains(QStringLiteral("Design")));
        QVERIFY(shown.contains(QStringLiteral("Night shift")));
        QVERIFY(harness.read(QStringLiteral("reviewApprove"), "visible").toBool());
        QVERIFY(harness.read(QStringLiteral("reviewReject"), "visible").toBool());
        harness.screenshot(QStringLiteral("review-e2e-reviewer-detail"));

        harness.click(harness.item(QStringLiteral("reviewReject")));
        QTRY_VERIFY(harness.read(QStringLiteral("reasonDialog"), "opened").toBool());
        harness.write(QStringLiteral("reasonText"), "text", QStringLiteral("Tuesday hours are missing"));
        harness.click(harness.item(QStringLiteral("reasonDialogOk")));
        QVERIFY(quiet(r));
        QTRY_VERIFY(!harness.read(QStringLiteral("reasonDialog"), "visible").toBool());
        CHECK_SHOWN(
            harness, QStringLiteral("reviewStatus"), "text", QStringLiteral("Rejected for correction on the server."));
        CHECK_SHOWN(harness, QStringLiteral("reviewDetailReason"), "text",
            QStringLiteral("Last reason: Tuesday hours are missing"));
        const QJsonObject stored = team.server().store().period(periodId);
        QCOMPARE(stored.value(QStringLiteral("status")).toString(), QStringLiteral("rejected"));
        QCOMPARE(stored.value(QStringLiteral("last_reason")).toString(), QStringLiteral("Tuesday hours are missing"));

        const QStringList warnings = harness.warnings();
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
    }

    // --- the member reads the reason, fixes an entry and submits again ---
    {
        QVERIFY(team.refreshMember());
        WindowHarness harness(&m, false);
        QVERIFY(openReviewScreen(harness, m));
        QVERIFY(quiet(m, [&m] { return openedPeriod(m).value(QStringLiteral("status")).toString() == u"rejected"; }));
        QTRY_VERIFY(harness.read(QStringLiteral("reviewDetailReason"), "visible").toBool());
        CHECK_SHOWN(harness, QStringLiteral("reviewDetailReason"), "text",
            QStringLiteral("Last reason: Tuesday hours are missing"));
        QVERIFY(harness.read(QStringLiteral("submitSection"), "visible").toBool());

        // The fix goes through the offline queue; until it is pushed, nothing is prepared.
        const QJsonObject entry = ControllerProbe::entryById(m, idOf(design));
        QCOMPARE(entry.value(QStringLiteral("period_locked")).toBool(), false);
        const int before = team.memberReady;
        m.editEntry(idOf(design), QStringLiteral("Design, with Tuesday"), QString(), false,
            QStringLiteral("2024-03-05T09:00:00+02:00"), QStringLiteral("2024-03-05T12:00:00+02:00"),
            m.scopeGeneration(), int(entry.value(QStringLiteral("version")).toInteger()));
        QCOMPARE(m.pending(), 1);
        QVERIFY(!harness.read(QStringLiteral("previewPeriod"), "enabled").toBool());
        QVERIFY(!harness.read(QStringLiteral("createPeriod"), "enabled").toBool());
        QVERIFY(quiet(m, [&] { return m.pending() == 0 && team.memberReady > before; }));
        QVERIFY(harness.read(QStringLiteral("previewPeriod"), "enabled").toBool());

        harness.click(harness.item(QStringLiteral("previewPeriod")));
        QVERIFY(quiet(m));
        // Design now lasts three hours; the night shift's hour inside March was split off last time.
        CHECK_SHOWN(
            harness, QStringLiteral("submitTotal"), "text", QStringLiteral("Total to submit: 04:00:00 · 2 entries"));
        QVERIFY(!harness.read(QStringLiteral("submitSplits"), "visible").toBool());
        QVERIFY(!harness.read(QStringLiteral("submitConfirmSplits"), "visible").toBool());
        harness.click(harness.item(QStringLiteral("submitConfirmLock")));
        QVERIFY(harness.read(QStringLiteral("submitPeriod"), "enabled").toBool());
        const int beforeSubmit = team.memberReady;
        harness.click(harness.item(QStringLiteral("submitPeriod")));
        QVERIFY(quiet(m, [&] { return team.memberReady > beforeSubmit; }));
        CHECK_SHOWN(harness, QStringLiteral("reviewStatus"), "text",
            QStringLiteral("Period submitted and locked until the reviewer decides."));
        QCOMPARE(team.server().store().period(periodId).value(QStringLiteral("submission_revision")).toInteger(), 2);

        const QStringList warnings = harness.warnings();
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
    }

    // --- the reviewer approves the new submission ---
    {
        WindowHarness harness(&r, false);
        QVERIFY(openReviewScreen(harness, r));
        QVERIFY(quiet(r, [&r] { return openedPeriod(r).value(QStringLiteral("status")).toString() == u"submitted"; }));
        QTRY_VERIFY(harness.read(QStringLiteral("reviewApprove"), "visible").toBool());
        CHECK_SHOWN(harness, QStringLiteral("reviewDetailTotal"), "text",
            QStringLiteral("Submitted total: 04:00:00 · 2 entries"));
        QVERIFY(
            shownTexts(harness.item(QStringLiteral("reviewDetail"))).contains(QStringLiteral("Design, with Tuesday")));
        harness.click(harness.item(QStringLiteral("reviewApprove")));
        QTRY_VERIFY(harness.read(QStringLiteral("approveDialog"), "opened").toBool());
        harness.click(harness.item(QStringLiteral("approveDialogOk")));
        QVERIFY(quiet(r));
        QTRY_VERIFY(!harness.read(QStringLiteral("approveDialog"), "visible").toBool());
        CHECK_SHOWN(harness, QStringLiteral("reviewStatus"), "text", QStringLiteral("Approved on the server."));
        QVERIFY(!harness.read(QStringLiteral("reviewApprove"), "visible").toBool());
        QVERIFY(harness.read(QStringLiteral("reviewReopen"), "visible").toBool());
        const QStringList shown = shownTexts(harness.item(QStringLiteral("reviewDetail")));
        QVERIFY2(shown.contains(QStringLiteral("Approved · Rafi Reviewer · v5")), qPrintable(shown.join(u'|')));
        QCOMPARE(team.server().store().period(periodId).value(QStringLiteral("status")).toString(),
            QStringLiteral("approved"));

        const QStringList warnings = harness.warnings();
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
    }

    // --- the member's device refuses a timer inside the approved period ---
    {
        WindowHarness harness(&m, false);
        QVERIFY(harness.load());
        const int before = team.memberReady;
        harness.click(harness.item(QStringLiteral("syncNow")));
        QVERIFY(quiet(m, [&] { return team.memberReady > before; }));
        QCOMPARE(m.periods().first().toMap().value(QStringLiteral("status")).toString(), QStringLiteral("approved"));
        QTRY_VERIFY(harness.window()->property("canWriteTime").toBool());
        team.server().clearRequestLog();
        harness.write(QStringLiteral("description"), "text", QStringLiteral("More design"));
        QTest::keyClick(harness.window(), Qt::Key_Space, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(m.message(), lockedText);
        QCOMPARE(m.pending(), 0);
        // The status strip shows the refusal (beside the account's name).
        QTRY_VERIFY(harness.read(QStringLiteral("statusMessage"), "text").toString().startsWith(lockedText));
        QVERIFY(E2E::waitForQuiet(m));
        QVERIFY(sent(team.server(), "POST", QStringLiteral("/v1/sync/push")).isEmpty());
        QVERIFY(team.server().runningTimer(team.memberId).isEmpty());

        const QStringList warnings = harness.warnings();
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
    }
}

QTEST_MAIN(TestWindowTimesheetsEndToEnd)
#include "tst_window_timesheets_e2e.moc"
