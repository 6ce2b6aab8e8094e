// The timesheet review screen against a recording stand-in controller: its texts in both languages, the
// list's own first load per workspace (and its retry after a failed load), the scope controls that only
// ask, the period list and the opened period, the actions and their dialogs (which never close over a
// decision the controller did not take up), the "New period" dialog, and the preparation of one's own
// period with a Submit button that follows every change of the controller and of its boxes. Screenshots
// of the screen and its dialogs are written to look at. Every test fails on any QML warning.
#include "fakecontroller.h"
#include "testutil.h"
#include "windowtest.h"

#include <QtQml/qqmlextensionplugin.h>

#include <QColor>
#include <QQmlContext>
#include <QQmlProperty>
#include <QQuickItem>
#include <QSet>
#include <QTest>
#include <QtQuickTest/quicktest.h>

#include <algorithm>
#include <memory>

// Drives the QML window over a fake controller: the fake's fields are the state the window shows,
// and its call log is what the window asked for. Fields set before open() are the starting state;
// after a later change touch() makes the window read them again, and ready() is emitted by hand
// where loading is tested. Clicks go to items by object name, and callsOf() then gives the calls
// and their arguments. A test that needs the controller to react installs m_onCall, which runs
// when a call arrives. The builder functions make the maps from fixed values, from which the
// expected texts are worked out.
Q_IMPORT_QML_PLUGIN(TallywayPlugin)

namespace {

// The two ids tell the rows apart: openReview is checked against them, and a row becomes current
// when the opened detail carries its id.
const QString kMarch = QStringLiteral("0f5c2d4e-8a1b-4c3d-9e2f-1a2b3c4d5e6f");
const QString kApril = QStringLiteral("7d9e1f20-3b4c-4d5e-8f60-718293a4b5c6");

// Builds a period in the shape of a list row. The details below start from the same map and adapt
// it. The zone is fixed to Asia/Jerusalem because the stamp function set in init() answers for
// that zone alone.
QVariantMap period(
    const QString &id, const QString &user, const QString &from, const QString &to, const QString &status)
{
    return { { QStringLiteral("id"), id }, { QStringLiteral("user_name"), user }, { QStringLiteral("from_date"), from },
        { QStringLiteral("to_date"), to }, { QStringLiteral("status"), status },
        { QStringLiteral("timezone"), QStringLiteral("Asia/Jerusalem") } };
}

// The order and the statuses matter to the tests: March, submitted, is the upper row and April,
// rejected, the lower one.
QVariantList twoRows()
{
    return { period(kMarch, QStringLiteral("Mira Member"), QStringLiteral("2024-03-01"), QStringLiteral("2024-03-31"),
                 QStringLiteral("submitted")),
        period(kApril, QStringLiteral("Noam Member"), QStringLiteral("2024-04-01"), QStringLiteral("2024-04-30"),
            QStringLiteral("rejected")) };
}

// The version ends up in the history line, as in "Rejected · Rafi Reviewer · v3". Events without a
// reason carry an empty string, not a missing key.
QVariantMap event(
    const QString &action, const QString &actor, int version, const QString &at, const QString &reason = QString())
{
    return { { QStringLiteral("action"), action }, { QStringLiteral("actor_name"), actor },
        { QStringLiteral("period_version"), version }, { QStringLiteral("created_at"), at },
        { QStringLiteral("reason"), reason } };
}

// The March period as its reviewer opens it: submitted once, rejected once, submitted again.
QVariantMap submittedDetail()
{
    QVariantMap opened = period(
        kMarch, QString(), QStringLiteral("2024-03-01"), QStringLiteral("2024-03-31"), QStringLiteral("submitted"));
    // In an opened period the name stands beside the period and not inside it. Taking it out here
    // means that a window looking for the name inside the period would show none.
    opened.remove(QStringLiteral("user_name"));
    // The numbers agree with the history below: four events lead to version 4, and two of them are
    // submissions, hence revision 2.
    opened.insert(QStringLiteral("version"), 4);
    opened.insert(QStringLiteral("submission_revision"), 2);
    opened.insert(QStringLiteral("last_reason"), QStringLiteral("Tuesday hours are missing"));
    // The second entry has an empty description, which the window must replace with "No
    // description" or its Hebrew counterpart. The 7200 seconds of the first must appear as
    // 02:00:00.
    const QVariantList snapshot {
        QVariantMap { { QStringLiteral("description"), QStringLiteral("Design review") },
            { QStringLiteral("start_at"), QStringLiteral("2024-03-04T07:00:00Z") },
            { QStringLiteral("duration_seconds"), 7200 } },
        QVariantMap { { QStringLiteral("description"), QString() },
            { QStringLiteral("start_at"), QStringLiteral("2024-03-05T07:00:00Z") },
            { QStringLiteral("duration_seconds"), 3725 } },
    };
    // The total is the sum of the two snapshot entries: 7200 + 3725 = 10925 seconds, shown as
    // 03:02:05. The entry count of 2 likewise matches the snapshot.
    return { { QStringLiteral("period"), opened }, { QStringLiteral("user_name"), QStringLiteral("Mira Member") },
        { QStringLiteral("submission"),
            QVariantMap { { QStringLiteral("total_seconds"), 10925 }, { QStringLiteral("entry_count"), 2 },
                { QStringLiteral("entry_snapshot"), snapshot } } },
        { QStringLiteral("history"),
            QVariantList { event(QStringLiteral("create"), QStringLiteral("Mira Member"), 1,
                               QStringLiteral("2024-03-01T08:00:00Z")),
                event(
                    QStringLiteral("submit"), QStringLiteral("Mira Member"), 2, QStringLiteral("2024-04-01T08:00:00Z")),
                event(QStringLiteral("reject"), QStringLiteral("Rafi Reviewer"), 3,
                    QStringLiteral("2024-04-02T08:00:00Z"), QStringLiteral("Tuesday hours are missing")),
                event(QStringLiteral("submit"), QStringLiteral("Mira Member"), 4,
                    QStringLiteral("2024-04-03T08:00:00Z")) } } };
}

// The April period as its owner opens it: a rejected draft without a submission on record.
QVariantMap ownRejectedDetail()
{
    QVariantMap opened = period(
        kApril, QString(), QStringLiteral("2024-04-01"), QStringLiteral("2024-04-30"), QStringLiteral("rejected"));
    opened.remove(QStringLiteral("user_name"));
    opened.insert(QStringLiteral("version"), 3);
    opened.insert(QStringLiteral("submission_revision"), 1);
    opened.insert(QStringLiteral("last_reason"), QStringLiteral("Tuesday hours are missing"));
    // There is no "submission" key at all, while the history is present but empty. The total and
    // the snapshot heading must then stay away, yet the history heading still shows.
    return { { QStringLiteral("period"), opened }, { QStringLiteral("user_name"), QStringLiteral("Noam Member") },
        { QStringLiteral("history"), QVariantList() } };
}

// The message matters only for a code the window has no text for. An unknown code with a message
// shows the message; without one it shows the code itself.
QVariantMap blocker(const QString &code, const QString &message = QString())
{
    return { { QStringLiteral("code"), code }, { QStringLiteral("message"), message } };
}

// Takes the numbers of entries and boundary splits and makes lists of that length, because the
// texts under test count the items. The total is 3725 seconds whatever the number of entries, so
// it reads 01:02:05 throughout. canSubmit is not derived from the blockers: a caller that passes
// blockers passes false as well. The checksum must not be empty, since the submit rule used later
// asks for one.
QVariantMap preview(int entries, const QVariantList &blockers, int splits, bool canSubmit = true)
{
    QVariantList listed;
    for (int i = 0; i < entries; ++i)
        listed.append(QVariantMap { { QStringLiteral("id"), QString::number(i) } });
    QVariantList split;
    for (int i = 0; i < splits; ++i)
        split.append(QVariantMap { { QStringLiteral("id"), QString::number(i) } });
    return { { QStringLiteral("can_submit"), canSubmit },
        { QStringLiteral("entries_checksum"), QStringLiteral("c0ffee") }, { QStringLiteral("total_seconds"), 3725 },
        { QStringLiteral("entries"), listed }, { QStringLiteral("blockers"), blockers },
        { QStringLiteral("boundary_splits"), split } };
}

// The detail holds the server's words or a status such as "HTTP 503". An empty map, not a status
// with an empty code, stands for "nothing to report" in these tests.
QVariantMap status(bool ok, const QString &code, const QString &detail = QString())
{
    return { { QStringLiteral("ok"), ok }, { QStringLiteral("code"), code }, { QStringLiteral("detail"), detail } };
}

// Brings a colour to one spelling, alpha first and in capitals, so that an item's colour and a
// theme property can be compared as strings, transparency included.
QString argb(const QVariant &colour)
{
    return colour.value<QColor>().name(QColor::HexArgb).toUpper();
}

// Every object of that name under the window, pop-ups and their contents included, in tree order.
QList<QObject *> allNamed(QQuickWindow *window, const QString &name)
{
    // Walks breadth first along two trees at once, since a Qt Quick item's visual parent and its
    // QObject parent may differ: an object can be reachable through only one of them.
    QList<QObject *> found;
    QList<QObject *> queue { window, window->contentItem() };
    QSet<QObject *> seen;
    while (!queue.isEmpty()) {
        QObject *next = queue.takeFirst();
        if (!next || seen.contains(next))
            continue;
        // An item is often reached both as a child object and as a child item. Without this set it
        // would be listed twice, and visibleTexts() would return doubled lines.
        seen.insert(next);
        if (next->objectName() == name)
            found.append(next);
        queue.append(next->children());
        if (auto *item = qobject_cast<QQuickItem *>(next)) {
            for (QQuickItem *child : item->childItems())
                queue.append(child);
        }
    }
    return found;
}

} // namespace

// The base class provides open(), the fake in m_fake and the window in m_harness. Qt Test runs
// each slot as a test, once for each row of the function of the same name ending in _data, with
// init() before each run.
class TestWindowTimesheets : public FakeWindowTest
{
    Q_OBJECT

private slots:
    void init();

    void windowTexts_data();
    void windowTexts();
    void firstLoadPerWorkspace_data();
    void firstLoadPerWorkspace();
    void failedFirstLoadIsRetried_data();
    void failedFirstLoadIsRetried();
    void scopeControlsOnlyAsk();
    void toolbarFollowsTheController_data();
    void toolbarFollowsTheController();
    void statusLabel_data();
    void statusLabel();
    void periodList();
    void openedPeriod_data();
    void openedPeriod();
    void dateRangesReadLeftToRight_data();
    void dateRangesReadLeftToRight();
    void actions_data();
    void actions();
    void approveDialog();
    void reasonDialog_data();
    void reasonDialog();
    void createPeriodDialog();
    void submissionTexts_data();
    void submissionTexts();
    void submitFollowsTheControllerAndTheBoxes();
    void previewClearsTheBoxes();
    void screenshots_data();
    void screenshots();

private:
    void showReview();
    QString textOf(const QString &objectName) const { return m_harness->read(objectName, "text").toString(); }
    // Qt Quick reports effective values for items: visible and enabled also read false when an
    // ancestor is hidden or disabled. A false here therefore need not come from the item's own
    // binding.
    bool visible(const QString &objectName) const { return m_harness->read(objectName, "visible").toBool(); }
    bool enabled(const QString &objectName) const { return m_harness->read(objectName, "enabled").toBool(); }
    QStringList visibleTexts(const QString &objectName) const;
    // The controller takes up a call the way the real one does: it answers with a change at once.
    void answerCallsWithAChange();
};

void TestWindowTimesheets::init()
{
    // The base has to go first, because the lines after it write to m_fake.
    FakeWindowTest::init();
    // English is the starting language; tests with a language column set their own before open().
    m_fake->m_uiLanguage = QStringLiteral("en");
    // Keeps the date and puts a fixed 09:00 behind it, so "2024-04-02T08:00:00Z" becomes
    // "2024-04-02 09:00"; nothing is converted. For another zone it returns an empty string, so a
    // window that asked in the wrong zone would lose its stamps.
    m_fake->m_entryStamp = [](const QString &timestamp, const QString &zone) {
        return zone == u"Asia/Jerusalem" ? timestamp.left(10) + QStringLiteral(" 09:00") : QString();
    };
}

// Goes to the screen the way a user does, and needs open() to have run. Entering the screen can
// already cause a loadReviews call, which tests counting those calls have to include.
void TestWindowTimesheets::showReview()
{
    m_harness->click(m_harness->item(QStringLiteral("navigation4")));
    QTRY_COMPARE(m_harness->read(QStringLiteral("screenStack"), "currentIndex").toInt(), 4);
}

// For names that occur several times, such as rows and blocker lines, where reading one object is
// not enough. Hidden objects are left out. The texts come in the order of the tree walk, so a test
// that must not depend on it sorts them.
QStringList TestWindowTimesheets::visibleTexts(const QString &objectName) const
{
    QStringList texts;
    for (QObject *found : allNamed(m_harness->window(), objectName)) {
        if (found->property("visible").toBool())
            texts.append(found->property("text").toString());
    }
    return texts;
}

void TestWindowTimesheets::answerCallsWithAChange()
{
    // Only these two calls are answered; others are merely recorded. The change is what lets the
    // approve and "New period" dialogs close. Setting m_onCall replaces a handler installed
    // earlier.
    m_fake->m_onCall = [this](const QString &name, const QVariantList &) {
        if (name == u"reviewAction" || name == u"createPeriod")
            m_fake->touch();
    };
}

// The expression is script evaluated in the window, so its text functions are called directly,
// without building a screen state for each code. The second and third columns are the results in
// English and Hebrew.
void TestWindowTimesheets::windowTexts_data()
{
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("hebrew");

    QTest::newRow("status draft") << "statusText('draft')"
                                  << "Draft"
                                  << "טיוטה";
    QTest::newRow("status submitted") << "statusText('submitted')"
                                      << "Submitted"
                                      << "הוגש לבדיקה";
    QTest::newRow("status approved") << "statusText('approved')"
                                     << "Approved"
                                     << "אושר";
    QTest::newRow("status rejected") << "statusText('rejected')"
                                     << "Rejected for correction"
                                     << "נדחה לתיקון";
    // A status the window does not know is shown as it came, the same in both languages, so that
    // the user sees something instead of a gap.
    QTest::newRow("status unknown") << "statusText('archived')"
                                    << "archived"
                                    << "archived";
    // Bindings can ask before there is a period. A missing value must give an empty text and not
    // the word "undefined"; the rows with null and {} hold the other functions to the same rule.
    QTest::newRow("status missing") << "statusText(undefined)"
                                    << ""
                                    << "";
    QTest::newRow("event create") << "eventText('create')"
                                  << "Created"
                                  << "נוצרה";
    QTest::newRow("event submit") << "eventText('submit')"
                                  << "Submitted"
                                  << "הוגשה";
    QTest::newRow("event approve") << "eventText('approve')"
                                   << "Approved"
                                   << "אושרה";
    QTest::newRow("event reject") << "eventText('reject')"
                                  << "Rejected"
                                  << "נדחתה";
    QTest::newRow("event reopen") << "eventText('reopen')"
                                  << "Reopened"
                                  << "נפתחה מחדש";
    QTest::newRow("event unknown") << "eventText('merge')"
                                   << "merge"
                                   << "merge";
    QTest::newRow("event missing") << "eventText(null)"
                                   << ""
                                   << "";
    QTest::newRow("review empty") << "reviewText({})"
                                  << ""
                                  << "";
    QTest::newRow("review missing") << "reviewText(undefined)"
                                    << ""
                                    << "";
    QTest::newRow("review approve_done") << "reviewText({ok: true, code: 'approve_done'})"
                                         << "Approved on the server."
                                         << "השעות אושרו בשרת.";
    QTest::newRow("review reject_done") << "reviewText({ok: true, code: 'reject_done'})"
                                        << "Rejected for correction on the server."
                                        << "התקופה נדחתה לתיקון בשרת.";
    QTest::newRow("review reopen_done") << "reviewText({ok: true, code: 'reopen_done'})"
                                        << "Reopened on the server."
                                        << "התקופה נפתחה מחדש בשרת.";
    QTest::newRow("review period_created") << "reviewText({ok: true, code: 'period_created'})"
                                           << "Draft period created. Preview it before submitting."
                                           << "נוצרה טיוטת תקופה. הצג תצוגה מקדימה לפני הגשה.";
    QTest::newRow("review preview_ready") << "reviewText({ok: true, code: 'preview_ready'})"
                                          << "Preview ready. Review and confirm before submitting."
                                          << "התצוגה המקדימה מוכנה. בדוק ואשר לפני הגשה.";
    QTest::newRow("review submit_done") << "reviewText({ok: true, code: 'submit_done'})"
                                        << "Period submitted and locked until the reviewer decides."
                                        << "התקופה הוגשה ונעולה עד החלטת המאשר.";
    QTest::newRow("review queue_pending")
        << "reviewText({ok: false, code: 'queue_pending'})"
        << "Local changes are not yet synchronized. Synchronize them before acting on a period."
        << "יש שינויים מקומיים שטרם סונכרנו. סנכרן אותם לפני פעולה על תקופה.";
    QTest::newRow("review reason_required") << "reviewText({ok: false, code: 'reason_required'})"
                                            << "A recorded reason is required."
                                            << "נדרשת סיבה מתועדת.";
    QTest::newRow("review reason_too_long") << "reviewText({ok: false, code: 'reason_too_long'})"
                                            << "The reason is longer than 2000 characters."
                                            << "הסיבה ארוכה מ־2000 תווים.";
    QTest::newRow("review not_allowed") << "reviewText({ok: false, code: 'not_allowed'})"
                                        << "This action is not available to you for this period."
                                        << "פעולה זו אינה זמינה לך בתקופה זו.";
    QTest::newRow("review no_period") << "reviewText({ok: false, code: 'no_period'})"
                                      << "Select a period first."
                                      << "בחר תקופה תחילה.";
    QTest::newRow("review no_workspace") << "reviewText({ok: false, code: 'no_workspace', detail: ''})"
                                         << "Select a workspace first."
                                         << "בחר סביבת עבודה תחילה.";
    QTest::newRow("review network") << "reviewText({ok: false, code: 'network', detail: ''})"
                                    << "The server did not respond. Nothing changed; try again."
                                    << "השרת לא הגיב. דבר לא שונה; נסה שוב.";
    // In Hebrew the server's words stand in quotes between U+2068 and U+2069. These isolate their
    // direction, so that left-to-right text does not disturb the order of the Hebrew sentence
    // around it. The English text needs neither.
    QTest::newRow("review server with the server's words")
        << "reviewText({ok: false, code: 'server', detail: 'Period is locked'})"
        << "The server rejected the action. Server: Period is locked"
        << QString::fromUtf16(u"השרת דחה את הפעולה. הודעת השרת: \u2068\"Period is locked\"\u2069");
    QTest::newRow("review server with a status number")
        << "reviewText({ok: false, code: 'server', detail: 'HTTP 500'})"
        << "The server rejected the action. Server: HTTP 500"
        << QString::fromUtf16(u"השרת דחה את הפעולה. הודעת השרת: \u2068\"HTTP 500\"\u2069");
    // Refused on the device: its own explanation, never said to be the server's, with the date
    // pattern kept on one line.
    QTest::newRow("review invalid period with the controller's explanation")
        << "reviewText({ok: false, code: 'invalid_period', detail: 'Enter a valid period: YYYY-MM-DD dates, start not "
           "after end, and a timezone'})"
        << "Invalid period. Enter a valid period: YYYY-\u2060MM-\u2060DD dates, start not after end, and a timezone"
        << "תקופה לא תקינה. יש להזין תקופה תקינה: תאריכים בתבנית YYYY-\u2060MM-\u2060DD, התחלה שאינה אחרי הסיום, "
           "ואזור זמן";
    // With neither a known code nor a detail to fall back on, the bare code is shown.
    QTest::newRow("review unknown code") << "reviewText({ok: false, code: 'odd_code'})"
                                         << "odd_code"
                                         << "odd_code";
    // The message "x" must not appear: for a code the window knows, its own translated text goes
    // before the message that came along.
    QTest::newRow("blocker sync")
        << "blockerText({code: 'UNRESOLVED_SYNC', message: 'x'})"
        << "A sync conflict recorded on the server awaits review. Explicitly discarding the blocked change in Settings "
           "closes it."
        << "התנגשות סנכרון שנרשמה בשרת ממתינה לבדיקה. ויתור מפורש על השינוי החסום בהגדרות סוגר אותה.";
    QTest::newRow("blocker timer") << "blockerText({code: 'RUNNING_TIMER'})"
                                   << "Stop the running timer before submitting."
                                   << "עצור את הטיימר הפעיל לפני ההגשה.";
    QTest::newRow("blocker locked") << "blockerText({code: 'PERIOD_ALREADY_LOCKED'})"
                                    << "Reopen this period before resubmitting."
                                    << "יש לפתוח מחדש את התקופה לפני הגשה חוזרת.";
    QTest::newRow("blocker neighbour")
        << "blockerText({code: 'NEIGHBOR_PERIOD_LOCKED'})"
        << "An entry crossing the boundary touches another locked period; reopen it first."
        << "רשומה שחוצה את הגבול נוגעת בתקופה נעולה אחרת; פתח אותה מחדש תחילה.";
    QTest::newRow("blocker precision") << "blockerText({code: 'BOUNDARY_PRECISION_REVIEW'})"
                                       << "An entry crossing the boundary needs whole-second review before splitting."
                                       << "רשומה שחוצה את הגבול דורשת בדיקה ברמת שנייה שלמה לפני פיצול.";
    // Text from outside the window cannot be translated, so both languages show the same message.
    // The next row drops the message as well, which leaves the code.
    QTest::newRow("blocker unknown with a message") << "blockerText({code: 'NEW_RULE', message: 'Ask your admin'})"
                                                    << "Ask your admin"
                                                    << "Ask your admin";
    QTest::newRow("blocker unknown without a message") << "blockerText({code: 'NEW_RULE'})"
                                                       << "NEW_RULE"
                                                       << "NEW_RULE";
    QTest::newRow("blocker empty") << "blockerText({})"
                                   << ""
                                   << "";
}

// Evaluates the same expression twice in one window and switches the language in between, so the
// second result also shows that the functions follow the switch without a reload. The first result
// is English because of init().
void TestWindowTimesheets::windowTexts()
{
    QFETCH(QString, expression);
    QFETCH(QString, english);
    QFETCH(QString, hebrew);

    QVERIFY(open());
    QCOMPARE(m_harness->evaluate(expression).toString(), english);
    m_harness->window()->setProperty("hebrew", true);
    QCOMPARE(m_harness->evaluate(expression).toString(), hebrew);
}

// "loads" is the number of loadReviews calls expected after entering the screen and two ready()
// signals. The value 1 in the first row therefore also says that neither signal loads a second
// time.
void TestWindowTimesheets::firstLoadPerWorkspace_data()
{
    QTest::addColumn<bool>("busy");
    QTest::addColumn<QString>("workspace");
    QTest::addColumn<int>("screen");
    QTest::addColumn<int>("loads");

    QTest::newRow("review screen, idle, a workspace") << false << "ws-1" << 4 << 1;
    QTest::newRow("review screen, busy") << true << "ws-1" << 4 << 0;
    QTest::newRow("review screen, no workspace") << false << "" << 4 << 0;
    QTest::newRow("timer screen") << false << "ws-1" << 0 << 0;
    QTest::newRow("reports screen") << false << "ws-1" << 1 << 0;
}

// The list loads by itself once per workspace: on entering the screen and on the controller's ready()
// while the screen shows, never on another screen, never while busy, never without a workspace.
void TestWindowTimesheets::firstLoadPerWorkspace()
{
    QFETCH(bool, busy);
    QFETCH(QString, workspace);
    QFETCH(int, screen);
    QFETCH(int, loads);

    // Set before open(), so the window already sees these values when the screen is entered.
    m_fake->m_busy = busy;
    m_fake->m_workspace = workspace;
    QVERIFY(open());
    m_harness->click(m_harness->item(QStringLiteral("navigation") + QString::number(screen)));
    // Emitted twice: the first could still start a load that has not happened, the second must not
    // repeat one.
    Q_EMIT m_fake->ready();
    Q_EMIT m_fake->ready();
    QCOMPARE(m_fake->callsOf(QStringLiteral("loadReviews")).size(), loads);
    // reviewLoadedFor carries the id of the workspace the list was last asked for, and stays empty
    // while no load was started. This is how the window knows that a workspace had its turn.
    QCOMPARE(windowProperty("reviewLoadedFor").toString(), loads ? workspace : QString());

    // Another workspace on the same screen: its first ready() loads it, once.
    m_fake->m_busy = false;
    // From here on the controller is idle in every row, also in the one that began busy. The first
    // row then goes from 1 load to 2, while the timer screen stays at 0 because the review screen
    // is not showing.
    m_fake->m_workspace = QStringLiteral("ws-2");
    m_fake->touch();
    Q_EMIT m_fake->ready();
    Q_EMIT m_fake->ready();
    QCOMPARE(m_fake->callsOf(QStringLiteral("loadReviews")).size(), loads + (screen == 4 ? 1 : 0));

    // Leaving and coming back asks nothing more for a workspace already loaded.
    m_harness->click(m_harness->item(QStringLiteral("navigation0")));
    m_harness->click(m_harness->item(QStringLiteral("navigation4")));
    // The sum is the same by two ways. On the review screen ws-2 was loaded by ready() above and
    // coming back adds nothing; on the other screens this click is the first entry and brings the
    // one load.
    QCOMPARE(m_fake->callsOf(QStringLiteral("loadReviews")).size(), loads + 1);
    QCOMPARE(windowProperty("reviewLoadedFor").toString(), QStringLiteral("ws-2"));
}

// The rows separate a failed load from other outcomes by status and list together: a network or
// server failure with no rows is retried, while an empty list without a failure is a proper
// answer.
void TestWindowTimesheets::failedFirstLoadIsRetried_data()
{
    QTest::addColumn<QVariantMap>("statusBefore");
    QTest::addColumn<QVariantList>("rowsAfter");
    QTest::addColumn<QVariantMap>("statusAfter");
    QTest::addColumn<bool>("retried");

    const QVariantMap network = status(false, QStringLiteral("network"));
    const QVariantMap server = status(false, QStringLiteral("server"), QStringLiteral("HTTP 503"));
    QTest::newRow("no answer") << QVariantMap() << QVariantList() << network << true;
    QTest::newRow("server error") << QVariantMap() << QVariantList() << server << true;
    // The status is the same before and after, yet the load must be retried. Watching for a
    // changed status would miss this case.
    QTest::newRow("the same failure again") << network << QVariantList() << network << true;
    QTest::newRow("loaded") << QVariantMap() << twoRows() << QVariantMap() << false;
    QTest::newRow("loaded, empty") << QVariantMap() << QVariantList() << QVariantMap() << false;
    // The old failure is still recorded here, but rows have arrived. The status alone must
    // therefore not cause a retry.
    QTest::newRow("loaded after an earlier failure") << network << twoRows() << network << false;
    QTest::newRow("a refusal that is not a failed load")
        << QVariantMap() << QVariantList() << status(false, QStringLiteral("no_workspace")) << false;
}

// A first load that failed is asked again on the next ready(), instead of leaving the list empty until
// the user thinks of Refresh; one that answered is not asked again.
void TestWindowTimesheets::failedFirstLoadIsRetried()
{
    QFETCH(QVariantMap, statusBefore);
    QFETCH(QVariantList, rowsAfter);
    QFETCH(QVariantMap, statusAfter);
    QFETCH(bool, retried);

    m_fake->m_reviewStatus = statusBefore;
    // Imitates a load under way: the controller turns busy at once, and the reply is played by the
    // test further down. It runs for the retry too, which leaves the fake busy again after the
    // second call.
    m_fake->m_onCall = [this](const QString &name, const QVariantList &) {
        if (name == u"loadReviews") {
            m_fake->m_busy = true;
            m_fake->touch();
        }
    };
    QVERIFY(open());
    showReview();
    QCOMPARE(m_fake->callsOf(QStringLiteral("loadReviews")).size(), 1);
    // While the load is running the user cannot start another with Refresh.
    QVERIFY(enabled(QStringLiteral("reviewRefresh")) == false);

    // The reply.
    m_fake->m_busy = false;
    // The fields and touch() come before ready(), since ready() is the moment the window decides
    // on a retry and it has to find the new rows and status by then.
    m_fake->m_reviewPeriods = rowsAfter;
    m_fake->m_reviewStatus = statusAfter;
    m_fake->touch();
    Q_EMIT m_fake->ready();
    QCOMPARE(m_fake->callsOf(QStringLiteral("loadReviews")).size(), retried ? 2 : 1);
    if (!retried)
        return;

    // The retry answers: no more loads after that.
    m_fake->m_busy = false;
    // The status still holds the earlier failure at this point. The rows are what tells the window
    // that the retry succeeded, and two more ready() signals must leave the count at 2.
    m_fake->m_reviewPeriods = twoRows();
    m_fake->touch();
    Q_EMIT m_fake->ready();
    Q_EMIT m_fake->ready();
    QCOMPARE(m_fake->callsOf(QStringLiteral("loadReviews")).size(), 2);
}

// The controls are one-way: a click sends the wanted value to the controller and the shown state
// comes back from it. The fake does not change its fields by itself, so each click here is a
// request without an answer until the test gives one.
void TestWindowTimesheets::scopeControlsOnlyAsk()
{
    QVERIFY(open());
    showReview();
    QVERIFY(m_harness->read(QStringLiteral("reviewScopeReview"), "checked").toBool());
    QVERIFY(!m_harness->read(QStringLiteral("reviewScopeMine"), "checked").toBool());
    QVERIFY(m_harness->read(QStringLiteral("reviewOnlySubmitted"), "checked").toBool());
    QCOMPARE(textOf(QStringLiteral("reviewScopeReview")), QStringLiteral("Assigned to me"));
    QCOMPARE(textOf(QStringLiteral("reviewScopeMine")), QStringLiteral("My periods"));
    QCOMPARE(textOf(QStringLiteral("reviewOnlySubmitted")), QStringLiteral("Submitted only"));

    // A click asks; what shows is still the controller's value until it answers.
    m_harness->click(m_harness->item(QStringLiteral("reviewScopeMine")));
    QCOMPARE(m_fake->callsOf(QStringLiteral("setReviewScope")).size(), 1);
    QCOMPARE(m_fake->callsOf(QStringLiteral("setReviewScope")).first().arguments, QVariantList { "mine" });
    // A clicked check control would normally change its own state. Reading the old state here
    // shows that the binding to the controller survived the click.
    QVERIFY(!m_harness->read(QStringLiteral("reviewScopeMine"), "checked").toBool());
    QVERIFY(m_harness->read(QStringLiteral("reviewScopeReview"), "checked").toBool());
    m_harness->click(m_harness->item(QStringLiteral("reviewScopeReview")));
    QCOMPARE(m_fake->callsOf(QStringLiteral("setReviewScope")).last().arguments, QVariantList { "review" });
    QVERIFY(m_harness->read(QStringLiteral("reviewScopeReview"), "checked").toBool());

    m_harness->click(m_harness->item(QStringLiteral("reviewOnlySubmitted")));
    QCOMPARE(m_fake->callsOf(QStringLiteral("setReviewOnlySubmitted")).size(), 1);
    // The argument is the value wanted, not the current one: the box shows true, so the click asks
    // for false. Later, when the controller holds false, the same click asks for true.
    QCOMPARE(m_fake->callsOf(QStringLiteral("setReviewOnlySubmitted")).first().arguments, QVariantList { false });
    QVERIFY(m_harness->read(QStringLiteral("reviewOnlySubmitted"), "checked").toBool());

    // The controller's answer is what the controls show.
    m_fake->m_reviewScope = QStringLiteral("mine");
    m_fake->m_reviewOnlySubmitted = false;
    m_fake->touch();
    // These reads would fail if the earlier clicks had broken the bindings, because then the
    // controls would no longer follow the controller.
    QVERIFY(m_harness->read(QStringLiteral("reviewScopeMine"), "checked").toBool());
    QVERIFY(!m_harness->read(QStringLiteral("reviewScopeReview"), "checked").toBool());
    QVERIFY(!m_harness->read(QStringLiteral("reviewOnlySubmitted"), "checked").toBool());
    m_harness->click(m_harness->item(QStringLiteral("reviewOnlySubmitted")));
    QCOMPARE(m_fake->callsOf(QStringLiteral("setReviewOnlySubmitted")).last().arguments, QVariantList { true });
    QVERIFY(!m_harness->read(QStringLiteral("reviewOnlySubmitted"), "checked").toBool());

    m_harness->click(m_harness->item(QStringLiteral("reviewRefresh")));
    // The first of the two calls is the screen's own load on entering; the second is the click.
    QCOMPARE(m_fake->callsOf(QStringLiteral("loadReviews")).size(), 2);
    m_harness->click(m_harness->item(QStringLiteral("createPeriod")));
    QVERIFY(visible(QStringLiteral("createPeriodDialog")));
}

// The last three columns are the expected enabled states of the scope controls, "New period" and
// Refresh.
void TestWindowTimesheets::toolbarFollowsTheController_data()
{
    QTest::addColumn<bool>("busy");
    QTest::addColumn<QString>("workspace");
    QTest::addColumn<int>("pending");
    QTest::addColumn<bool>("scopes");
    QTest::addColumn<bool>("create");
    QTest::addColumn<bool>("refresh");

    QTest::newRow("idle") << false << "ws-1" << 0 << true << true << true;
    QTest::newRow("busy") << true << "ws-1" << 0 << false << false << false;
    // Queued changes hold back only the creation of a period. The list may still be read and its
    // scope changed, as neither touches a period.
    QTest::newRow("queued changes") << false << "ws-1" << 2 << true << false << true;
    // Without a workspace there is nothing to load or to create in, but the scope controls stay
    // usable.
    QTest::newRow("no workspace") << false << "" << 0 << true << false << false;
}

void TestWindowTimesheets::toolbarFollowsTheController()
{
    QFETCH(bool, busy);
    QFETCH(QString, workspace);
    QFETCH(int, pending);
    QFETCH(bool, scopes);
    QFETCH(bool, create);
    QFETCH(bool, refresh);

    QVERIFY(open());
    showReview();
    // Changed after the screen is open, so the buttons have to follow the controller and not just
    // start out right.
    m_fake->m_busy = busy;
    m_fake->m_workspace = workspace;
    m_fake->m_pending = pending;
    m_fake->touch();
    QCOMPARE(enabled(QStringLiteral("reviewScopeReview")), scopes);
    QCOMPARE(enabled(QStringLiteral("reviewScopeMine")), scopes);
    QCOMPARE(enabled(QStringLiteral("reviewOnlySubmitted")), scopes);
    QCOMPARE(enabled(QStringLiteral("createPeriod")), create);
    QCOMPARE(enabled(QStringLiteral("reviewRefresh")), refresh);
}

// The last column is the name of a colour property of the theme, which the test looks up. The rows
// thus stay valid when the theme's shades change.
void TestWindowTimesheets::statusLabel_data()
{
    QTest::addColumn<QVariantMap>("reviewStatus");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("colour");

    QTest::newRow("none") << QVariantMap() << ""
                          << "";
    QTest::newRow("success") << status(true, QStringLiteral("approve_done")) << "Approved on the server."
                             << "blueInk";
    QTest::newRow("refusal") << status(false, QStringLiteral("reason_required")) << "A recorded reason is required."
                             << "danger";
    QTest::newRow("server") << status(false, QStringLiteral("server"), QStringLiteral("Review already closed"))
                            << "The server rejected the action. Server: Review already closed"
                            << "danger";
}

void TestWindowTimesheets::statusLabel()
{
    QFETCH(QVariantMap, reviewStatus);
    QFETCH(QString, text);
    QFETCH(QString, colour);

    m_fake->m_reviewStatus = reviewStatus;
    QVERIFY(open());
    showReview();
    QCOMPARE(visible(QStringLiteral("reviewStatus")), !text.isEmpty());
    QCOMPARE(textOf(QStringLiteral("reviewStatus")), text);
    // Without a status the label is hidden and empty, so there is no colour or accessible name to
    // compare.
    if (text.isEmpty())
        return;
    QObject *label = m_harness->object(QStringLiteral("reviewStatus"));
    QCOMPARE(argb(label->property("color")),
        argb(m_harness->object(QStringLiteral("clientTheme"))->property(colour.toLatin1().constData())));
    // Accessible is an attached property, which QObject::property() cannot read. QQmlProperty
    // resolves it, and needs the label's QML context to know the name.
    QCOMPARE(QQmlProperty(label, QStringLiteral("Accessible.name"), qmlContext(label)).read().toString(), text);
}

// Takes the list from empty to filled, through opening by mouse and keyboard, to the compact
// layout. The same two row items are used all the way, so the test also depends on the list
// keeping them.
void TestWindowTimesheets::periodList()
{
    QVERIFY(open());
    showReview();
    QQuickItem *list = m_harness->item(QStringLiteral("reviewList"));
    QCOMPARE(list->property("count").toInt(), 0);
    // Even without rows the list keeps a height of at least 150, and in the wide layout it is 280
    // wide.
    QVERIFY(list->height() >= 150);
    QCOMPARE(list->width(), 280.0);

    m_fake->m_reviewPeriods = twoRows();
    m_fake->touch();
    QTRY_COMPARE(list->property("count").toInt(), 2);
    // The list's content item may hold more than its rows, so only children with modelData count.
    // They are sorted by position because the order of the children need not be the order on
    // screen.
    const QList<QQuickItem *> rows = [&] {
        QList<QQuickItem *> found;
        for (QQuickItem *child : list->property("contentItem").value<QQuickItem *>()->childItems()) {
            if (child->property("modelData").isValid())
                found.append(child);
        }
        std::sort(found.begin(), found.end(), [](QQuickItem *a, QQuickItem *b) { return a->y() < b->y(); });
        return found;
    }();
    QCOMPARE(rows.size(), 2);
    // The gap between the rows: the second row's top, less the first row's top and height, must
    // leave 8.
    QCOMPARE(rows.at(1)->y() - rows.at(0)->y() - rows.at(0)->height(), 8.0);
    // The list must be tall enough for both rows to show without scrolling. The height follows the
    // rows only after a layout pass, hence the waiting check.
    QTRY_VERIFY2(list->height() >= rows.at(1)->y() + rows.at(1)->height(),
        qPrintable(
            QStringLiteral("list %1, rows end %2").arg(list->height()).arg(rows.at(1)->y() + rows.at(1)->height())));
    // A screen reader gets name, dates and status as one text; the range is written with a dash
    // here, unlike the arrow shown in the row.
    QCOMPARE(QQmlProperty(rows.at(0), QStringLiteral("Accessible.name"), qmlContext(rows.at(0))).read().toString(),
        QStringLiteral("Mira Member 2024-03-01 – 2024-03-31 Submitted"));
    QCOMPARE(QQmlProperty(rows.at(1), QStringLiteral("Accessible.name"), qmlContext(rows.at(1))).read().toString(),
        QStringLiteral("Noam Member 2024-04-01 – 2024-04-30 Rejected for correction"));
    QVERIFY(!rows.at(0)->property("current").toBool());

    // A click opens; the row becomes current once the controller has the period open.
    m_harness->click(rows.at(1));
    QCOMPARE(m_fake->callsOf(QStringLiteral("openReview")).size(), 1);
    QCOMPARE(m_fake->callsOf(QStringLiteral("openReview")).first().arguments, QVariantList { kApril });
    // The click has only sent the request. A row marked already now would point at a period that
    // is not open if the controller did not follow.
    QVERIFY(!rows.at(1)->property("current").toBool());
    m_fake->m_reviewDetail = ownRejectedDetail();
    m_fake->touch();
    QVERIFY(rows.at(1)->property("current").toBool());
    QVERIFY(!rows.at(0)->property("current").toBool());
    QCOMPARE(argb(rows.at(1)->property("color")),
        argb(m_harness->object(QStringLiteral("clientTheme"))->property("primarySoft")));

    // The keyboard opens a row too; a change of the controller that leaves the rows alone keeps the
    // row and its focus.
    rows.at(0)->forceActiveFocus();
    // Counting goes on from the click: Return makes the second call and Space the third. Both act
    // on the focused upper row, hence the March id.
    QTest::keyClick(m_harness->window(), Qt::Key_Return);
    QCOMPARE(m_fake->callsOf(QStringLiteral("openReview")).last().arguments, QVariantList { kMarch });
    QTest::keyClick(m_harness->window(), Qt::Key_Space);
    QCOMPARE(m_fake->callsOf(QStringLiteral("openReview")).size(), 3);
    m_fake->m_message = QStringLiteral("Server snapshot loaded");
    m_fake->touch();
    // "rows" holds plain pointers to the row items. A list that rebuilt its rows on each change
    // would drop the focus and leave these pointers invalid.
    QVERIFY(rows.at(0)->hasActiveFocus());

    // While busy a click is ignored.
    m_fake->m_busy = true;
    m_fake->touch();
    m_harness->click(rows.at(0));
    QCOMPARE(m_fake->callsOf(QStringLiteral("openReview")).size(), 3);

    // Compact: the list fills the width.
    m_harness->window()->setWidth(900);
    // 900 lies below the 1100 at which the window turns compact. The list then gives up its fixed
    // 280 and has to grow beyond 400.
    QTRY_VERIFY(windowProperty("compact").toBool());
    QTRY_VERIFY(list->width() > 400);
}

// Each expected column is one line of the detail card. An empty total stands for a hidden line,
// and empty lists for a snapshot or history with nothing in it.
void TestWindowTimesheets::openedPeriod_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QVariantMap>("detail");
    QTest::addColumn<QString>("dates");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("total");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QStringList>("snapshot");
    QTest::addColumn<QStringList>("history");

    const QStringList snapshotEn { "Design review", "No description" };
    // The state line begins with an invisible direction mark, U+200E in English and U+200F in
    // Hebrew. A line that starts with a Latin name would otherwise run left to right in the Hebrew
    // window too.
    QTest::newRow("submitted, english") << "en" << submittedDetail() << "2024-03-01 → 2024-03-31"
                                        << "\u200EMira Member · Submitted · Asia/Jerusalem"
                                        << "Version 4 · Submission 2"
                                        << "Submitted total: 03:02:05 · 2 entries"
                                        << "Last reason: Tuesday hours are missing" << snapshotEn
                                        << QStringList { "Created · Mira Member · v1", "Submitted · Mira Member · v2",
                                               "Rejected · Rafi Reviewer · v3", "Submitted · Mira Member · v4" };
    QTest::newRow("submitted, hebrew") << "he" << submittedDetail() << "2024-03-01 → 2024-03-31"
                                       << "\u200FMira Member · הוגש לבדיקה · Asia/Jerusalem"
                                       << "גרסה 4 · הגשה 2"
                                       << "סה״כ שהוגש: 03:02:05 · 2 רשומות"
                                       << "סיבה אחרונה: Tuesday hours are missing"
                                       << QStringList { "Design review", "ללא תיאור" }
                                       << QStringList { "נוצרה · Mira Member · גרסה 1", "הוגשה · Mira Member · גרסה 2",
                                              "נדחתה · Rafi Reviewer · גרסה 3", "הוגשה · Mira Member · גרסה 4" };
    // No submission is on record, so there must be no total, although the version line still names
    // submission 1 from the period itself.
    QTest::newRow("no submission and no history")
        << "en" << ownRejectedDetail() << "2024-04-01 → 2024-04-30"
        << "\u200ENoam Member · Rejected for correction · Asia/Jerusalem"
        << "Version 3 · Submission 1"
        << ""
        << "Last reason: Tuesday hours are missing" << QStringList() << QStringList();
}

void TestWindowTimesheets::openedPeriod()
{
    QFETCH(QString, language);
    QFETCH(QVariantMap, detail);
    QFETCH(QString, dates);
    QFETCH(QString, state);
    QFETCH(QString, version);
    QFETCH(QString, total);
    QFETCH(QString, reason);
    QFETCH(QStringList, snapshot);
    QFETCH(QStringList, history);

    m_fake->m_uiLanguage = language;
    m_fake->m_reviewPeriods = twoRows();
    QVERIFY(open());
    showReview();
    // Rows alone open nothing: the card stays hidden until the controller has a detail.
    QVERIFY(!visible(QStringLiteral("reviewDetailDates")));

    m_fake->m_reviewDetail = detail;
    m_fake->touch();
    QTRY_VERIFY(visible(QStringLiteral("reviewDetailDates")));
    QCOMPARE(textOf(QStringLiteral("reviewDetailDates")), dates);
    QCOMPARE(textOf(QStringLiteral("reviewDetailState")), state);
    QCOMPARE(textOf(QStringLiteral("reviewDetailVersion")), version);
    QCOMPARE(visible(QStringLiteral("reviewDetailTotal")), !total.isEmpty());
    if (!total.isEmpty())
        QCOMPARE(textOf(QStringLiteral("reviewDetailTotal")), total);
    QCOMPARE(textOf(QStringLiteral("reviewDetailReason")), reason);

    // The snapshot and the history, read through the texts the card shows.
    QQuickItem *card = m_harness->item(QStringLiteral("reviewDetail"));
    QStringList shown;
    QList<QQuickItem *> queue { card };
    while (!queue.isEmpty()) {
        // Collects the visible texts of the whole card. Requiring a wrapMode property keeps text
        // items and passes over controls such as buttons, which have a text but no wrapping.
        QQuickItem *next = queue.takeFirst();
        if (next->isVisible() && next->property("text").isValid()
            && next->metaObject()->indexOfProperty("wrapMode") >= 0)
            shown.append(next->property("text").toString());
        queue.append(next->childItems());
    }
    // Checks that each line is present, not where it stands. On failure the message lists
    // everything that was found.
    for (const QString &line : snapshot + history)
        QVERIFY2(shown.contains(line), qPrintable(line + QStringLiteral(" not among ") + shown.join(u'|')));
    const QString snapshotTitle = language == u"he" ? QStringLiteral("רשומות בתמונת ההגשה")
                                                    : QStringLiteral("Entries in the submitted snapshot");
    const QString historyTitle = language == u"he" ? QStringLiteral("היסטוריית הגשות והחלטות")
                                                   : QStringLiteral("Submission and decision history");
    // The snapshot heading comes and goes with its entries, whereas the history heading is there
    // even when the history is empty.
    QCOMPARE(shown.contains(snapshotTitle), !snapshot.isEmpty());
    QVERIFY(shown.contains(historyTitle));
    if (!history.isEmpty()) {
        // The stamp is the fake's answer for the rejection of 2 April, and 02:00:00 is the 7200
        // seconds of the first snapshot entry.
        QVERIFY(shown.contains(QStringLiteral("2024-04-02 09:00")));
        QVERIFY(shown.contains(QStringLiteral("Tuesday hours are missing")));
        QVERIFY(shown.contains(QStringLiteral("02:00:00")));
    }
    // The stamps are read in the period's own zone.
    for (const FakeController::Call &call : m_fake->callsOf(QStringLiteral("entryStamp")))
        QCOMPARE(call.arguments.at(1).toString(), QStringLiteral("Asia/Jerusalem"));
}

// Dates read left to right in Hebrew too, so a range keeps its first date at the left and an arrow
// pointing right, from the first date to the last; a left arrow there read as the range backwards.
void TestWindowTimesheets::dateRangesReadLeftToRight_data()
{
    QTest::addColumn<QString>("language");
    QTest::newRow("hebrew") << "he";
    QTest::newRow("english") << "en";
}

void TestWindowTimesheets::dateRangesReadLeftToRight()
{
    QFETCH(QString, language);

    m_fake->m_uiLanguage = language;
    m_fake->m_reviewPeriods = twoRows();
    QVERIFY(open());
    showReview();
    // Calls the function directly first, with dates that occur in no fixture, so a failure here
    // points to the function and not to the rows or the card.
    QCOMPARE(m_harness->evaluate(QStringLiteral("dateRange('2026-11-01', '2026-11-23')")).toString(),
        QStringLiteral("2026-11-01 → 2026-11-23"));
    QTRY_COMPARE(visibleTexts(QStringLiteral("reviewRowDates")).size(), 2);
    QStringList rows = visibleTexts(QStringLiteral("reviewRowDates"));
    // The tree walk does not promise the order of the list, so both sides are compared sorted.
    // Dates written year first sort correctly as text.
    std::sort(rows.begin(), rows.end());
    QCOMPARE(
        rows, (QStringList { QStringLiteral("2024-03-01 → 2024-03-31"), QStringLiteral("2024-04-01 → 2024-04-30") }));

    m_fake->m_reviewDetail = submittedDetail();
    m_fake->touch();
    QTRY_VERIFY(visible(QStringLiteral("reviewDetailDates")));
    QCOMPARE(textOf(QStringLiteral("reviewDetailDates")), QStringLiteral("2024-03-01 → 2024-03-31"));
    // Standing at the leading edge of the card.
    QQuickItem *dates = m_harness->item(QStringLiteral("reviewDetailDates"));
    // The effective alignment takes mirroring into account. In Hebrew the dates stand at the right
    // edge while the text itself still runs from left to right.
    QCOMPARE(dates->property("effectiveHorizontalAlignment").toInt(),
        int(language == u"he" ? Qt::AlignRight : Qt::AlignLeft));
}

// The hint that nothing can be done belongs only to the case with neither an action nor a period
// to prepare. The last row has no actions either, but shows the submit section in place of the
// hint.
void TestWindowTimesheets::actions_data()
{
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<bool>("canPrepare");
    QTest::addColumn<bool>("noActionsHint");

    QTest::newRow("reviewer of a submitted period") << QStringList { "approve", "reject", "reopen" } << false << false;
    QTest::newRow("owner who may reopen") << QStringList { "reopen" } << false << false;
    QTest::newRow("nothing allowed") << QStringList() << false << true;
    QTest::newRow("owner preparing") << QStringList() << true << false;
}

void TestWindowTimesheets::actions()
{
    QFETCH(QStringList, actions);
    QFETCH(bool, canPrepare);
    QFETCH(bool, noActionsHint);

    m_fake->m_reviewPeriods = twoRows();
    m_fake->m_reviewDetail = submittedDetail();
    m_fake->m_reviewActions = actions;
    m_fake->m_canPreparePeriod = canPrepare;
    QVERIFY(open());
    showReview();
    QTRY_VERIFY(visible(QStringLiteral("reviewDetailDates")));
    // Each button depends on its own name in the controller's list. With "reopen" alone, the other
    // two must be hidden.
    QCOMPARE(visible(QStringLiteral("reviewApprove")), actions.contains(u"approve"));
    QCOMPARE(visible(QStringLiteral("reviewReject")), actions.contains(u"reject"));
    QCOMPARE(visible(QStringLiteral("reviewReopen")), actions.contains(u"reopen"));
    QCOMPARE(visible(QStringLiteral("reviewNoActions")), noActionsHint);
    QCOMPARE(
        textOf(QStringLiteral("reviewNoActions")), QStringLiteral("No actions are available to you for this period."));
    QCOMPARE(visible(QStringLiteral("submitSection")), canPrepare);

    // Without a button there is nothing whose enabled state or caption could be checked.
    if (actions.isEmpty())
        return;
    m_fake->m_busy = true;
    m_fake->touch();
    // While the controller is busy none of the three may be enabled; this holds for the row with
    // "reopen" alone as well, where two of them are hidden.
    for (const char *name : { "reviewApprove", "reviewReject", "reviewReopen" })
        QVERIFY(!enabled(QString::fromLatin1(name)));
    m_fake->m_busy = false;
    m_fake->touch();
    QCOMPARE(textOf(QStringLiteral("reviewApprove")), QStringLiteral("Approve"));
    QCOMPARE(textOf(QStringLiteral("reviewReject")), QStringLiteral("Reject"));
    QCOMPARE(textOf(QStringLiteral("reviewReopen")), QStringLiteral("Reopen"));
}

// OK hands the approval to the controller. While the controller is busy it would ignore the call, so OK
// is disabled then, and the dialog closes only once the controller has taken the decision up.
void TestWindowTimesheets::approveDialog()
{
    // The calls are counted through the whole test: one that the controller ignores, one that it
    // takes up, and a third from the keyboard. Cancel and Escape in between must not add to the
    // count.
    m_fake->m_reviewPeriods = twoRows();
    m_fake->m_reviewDetail = submittedDetail();
    m_fake->m_reviewActions = { QStringLiteral("approve"), QStringLiteral("reject") };
    QVERIFY(open());
    showReview();
    m_harness->click(m_harness->item(QStringLiteral("reviewApprove")));
    QTRY_VERIFY(m_harness->read(QStringLiteral("approveDialog"), "opened").toBool());
    QCOMPARE(
        m_harness->read(QStringLiteral("approveDialog"), "title").toString(), QStringLiteral("Approve this period?"));
    QCOMPARE(textOf(QStringLiteral("approveDialogOk")), QStringLiteral("OK"));

    // A background sync makes the controller busy while the dialog is open: OK waits.
    m_fake->m_busy = true;
    m_fake->touch();
    QVERIFY(!enabled(QStringLiteral("approveDialogOk")));
    // The click lands on a disabled button, so no call may be recorded and the dialog must still
    // stand.
    m_harness->click(m_harness->item(QStringLiteral("approveDialogOk")));
    QVERIFY(m_fake->callsOf(QStringLiteral("reviewAction")).isEmpty());
    QVERIFY(visible(QStringLiteral("approveDialog")));
    m_fake->m_busy = false;
    m_fake->touch();
    QVERIFY(enabled(QStringLiteral("approveDialogOk")));

    // The controller ignored the call (a push was still running): the dialog stays for another OK.
    m_harness->click(m_harness->item(QStringLiteral("approveDialogOk")));
    QCOMPARE(m_fake->callsOf(QStringLiteral("reviewAction")).size(), 1);
    // No handler is installed yet, so the fake records the call and reports no change. Working off
    // the posted events gives a delayed closing the chance to happen; without it the next check
    // would come too early to mean anything.
    QVERIFY(TestUtil::drainPosted());
    QVERIFY(m_harness->read(QStringLiteral("approveDialog"), "opened").toBool());

    answerCallsWithAChange();
    m_harness->click(m_harness->item(QStringLiteral("approveDialogOk")));
    QCOMPARE(m_fake->callsOf(QStringLiteral("reviewAction")).size(), 2);
    // An approval carries no reason, so the second argument is an empty string.
    QCOMPARE(m_fake->callsOf(QStringLiteral("reviewAction")).last().arguments, QVariantList({ "approve", "" }));
    QTRY_VERIFY(!visible(QStringLiteral("approveDialog")));

    // Cancel asks nothing.
    m_harness->click(m_harness->item(QStringLiteral("reviewApprove")));
    QTRY_VERIFY(m_harness->read(QStringLiteral("approveDialog"), "opened").toBool());
    // The Cancel button is reached through the dialog's standard buttons by script, and its signal
    // is raised directly instead of clicking at a position.
    m_harness->evaluate(QStringLiteral("approveDialog.item.standardButton(Dialog.Cancel).clicked()"));
    QTRY_VERIFY(!visible(QStringLiteral("approveDialog")));
    QCOMPARE(m_fake->callsOf(QStringLiteral("reviewAction")).size(), 2);

    // From the keyboard: Escape cancels, Return approves.
    m_harness->click(m_harness->item(QStringLiteral("reviewApprove")));
    QTRY_VERIFY(m_harness->read(QStringLiteral("approveDialog"), "opened").toBool());
    QTest::keyClick(m_harness->window(), Qt::Key_Escape);
    QTRY_VERIFY(!visible(QStringLiteral("approveDialog")));
    QCOMPARE(m_fake->callsOf(QStringLiteral("reviewAction")).size(), 2);
    m_harness->click(m_harness->item(QStringLiteral("reviewApprove")));
    QTRY_VERIFY(m_harness->read(QStringLiteral("approveDialog"), "opened").toBool());
    // Return must do the same as a click on OK: one more call with the same arguments, after which
    // the dialog closes because the handler still answers with a change.
    QTest::keyClick(m_harness->window(), Qt::Key_Return);
    QCOMPARE(m_fake->callsOf(QStringLiteral("reviewAction")).size(), 3);
    QCOMPARE(m_fake->callsOf(QStringLiteral("reviewAction")).last().arguments, QVariantList({ "approve", "" }));
    QTRY_VERIFY(!visible(QStringLiteral("approveDialog")));
}

// "refusal" is the code the fake answers with, empty for acceptance. "warning" is the window's own
// note about the length, and "staysOpen" is whether the dialog remains. They are separate columns
// because a warning need not lead to a refusal, nor a refusal to an open dialog.
void TestWindowTimesheets::reasonDialog_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<bool>("warning");
    QTest::addColumn<bool>("staysOpen");

    // A character outside the basic plane takes two UTF-16 units. Two thousand of them are 4000
    // units long, so a plain length check warns although they are 2000 characters; the row below
    // expects the warning and lets the reason through.
    const QString astral = QString::fromUcs4(U"\U0001F4C5");
    QTest::newRow("reject") << "reviewReject"
                            << "reject"
                            << "Reject for correction"
                            << "  Tuesday hours are missing " << QString() << false << false;
    QTest::newRow("reopen") << "reviewReopen"
                            << "reopen"
                            << "Reopen period"
                            << "Correction needed" << QString() << false << false;
    // An empty reason is refused too, but there is no text to lose, so the dialog closes and the
    // explanation appears on the screen behind it.
    QTest::newRow("empty reason refused") << "reviewReject"
                                          << "reject"
                                          << "Reject for correction"
                                          << "" << QStringLiteral("reason_required") << false << false;
    QTest::newRow("2001 characters refused, kept")
        << "reviewReject"
        << "reject"
        << "Reject for correction" << QString(2001, u'x') << QStringLiteral("reason_too_long") << true << true;
    QTest::newRow("2000 characters outside the basic plane, warned but accepted")
        << "reviewReopen"
        << "reopen"
        << "Reopen period" << astral.repeated(2000) << QString() << true << false;
    // Exactly at the limit: 2000 single-unit characters give no warning, while 2001 above do.
    QTest::newRow("2000 characters") << "reviewReject"
                                     << "reject"
                                     << "Reject for correction" << QString(2000, u'x') << QString() << false << false;
}

// Reject and reopen ask for a reason. The dialog hands the text as typed to the controller; a reason the
// controller refuses as too long stays in the open dialog, so the user shortens it instead of writing it
// again.
void TestWindowTimesheets::reasonDialog()
{
    QFETCH(QString, button);
    QFETCH(QString, action);
    QFETCH(QString, title);
    QFETCH(QString, typed);
    QFETCH(QString, refusal);
    QFETCH(bool, warning);
    QFETCH(bool, staysOpen);

    m_fake->m_reviewPeriods = twoRows();
    m_fake->m_reviewDetail = submittedDetail();
    m_fake->m_reviewActions = { QStringLiteral("approve"), QStringLiteral("reject"), QStringLiteral("reopen") };
    // A refusal leaves the controller idle with a status; an acceptance clears the status and
    // makes it busy, as with a request under way. Both report a change, so the dialog has to tell
    // them apart by the state. The refusal is captured by value because the handler is stored in
    // the fake.
    m_fake->m_onCall = [this, refusal](const QString &name, const QVariantList &) {
        if (name != u"reviewAction")
            return;
        m_fake->m_reviewStatus = refusal.isEmpty() ? QVariantMap() : status(false, refusal);
        m_fake->m_busy = refusal.isEmpty();
        m_fake->touch();
    };
    QVERIFY(open());
    showReview();

    // Whatever was left in the field from before is gone when the dialog opens (made, as after an
    // earlier opening).
    m_harness->evaluate(QStringLiteral("reasonDialog.get()"));
    // This leftover must not reach the controller with the next decision; the check after opening
    // expects an empty field.
    m_harness->write(QStringLiteral("reasonText"), "text", QStringLiteral("left over"));
    m_harness->click(m_harness->item(button));
    QTRY_VERIFY(m_harness->read(QStringLiteral("reasonDialog"), "opened").toBool());
    QCOMPARE(m_harness->read(QStringLiteral("reasonDialog"), "action").toString(), action);
    QCOMPARE(m_harness->read(QStringLiteral("reasonDialog"), "title").toString(), title);
    QCOMPARE(textOf(QStringLiteral("reasonText")), QString());
    QObject *field = m_harness->object(QStringLiteral("reasonText"));
    QCOMPARE(QQmlProperty(field, QStringLiteral("Accessible.name"), qmlContext(field)).read().toString(),
        QStringLiteral("Reason"));

    // Return in the reason starts a new line there; it does not answer the dialog.
    QTRY_VERIFY(m_harness->item(QStringLiteral("reasonText"))->hasActiveFocus());
    QTest::keyClick(m_harness->window(), Qt::Key_Return);
    // The line break in the field proves that the key arrived there, so the missing call is not
    // merely a key that went nowhere.
    QCOMPARE(textOf(QStringLiteral("reasonText")), QStringLiteral("\n"));
    QVERIFY(m_fake->callsOf(QStringLiteral("reviewAction")).isEmpty());
    QVERIFY(m_harness->read(QStringLiteral("reasonDialog"), "opened").toBool());

    m_harness->write(QStringLiteral("reasonText"), "text", typed);
    QCOMPARE(visible(QStringLiteral("reasonTooLong")), warning);
    // The warning does not block OK, since the window's count can be stricter than the
    // controller's. The decision is left to the controller.
    QVERIFY(enabled(QStringLiteral("reasonDialogOk")));
    m_harness->click(m_harness->item(QStringLiteral("reasonDialogOk")));
    QCOMPARE(m_fake->callsOf(QStringLiteral("reviewAction")).size(), 1);
    // The reason goes out untouched: in the first row the leading and trailing spaces are still in
    // the argument.
    QCOMPARE(m_fake->callsOf(QStringLiteral("reviewAction")).first().arguments, QVariantList({ action, typed }));
    // Lets a closing that was only posted take place, so that a dialog still open afterwards is
    // one that means to stay.
    QVERIFY(TestUtil::drainPosted());
    if (staysOpen) {
        QVERIFY(m_harness->read(QStringLiteral("reasonDialog"), "opened").toBool());
        // The long text must survive the refusal in full, and the refusal is also readable in the
        // status line of the screen.
        QCOMPARE(textOf(QStringLiteral("reasonText")), typed);
        QVERIFY(visible(QStringLiteral("reasonTooLong")));
        // Scrolled down to the warning under the field.
        QTRY_VERIFY(m_harness->evaluate(QStringLiteral("reasonDialog.item.reasonFlick.contentY")).toReal() > 0);
        QCOMPARE(textOf(QStringLiteral("reviewStatus")), QStringLiteral("The reason is longer than 2000 characters."));
        return;
    }
    QTRY_VERIFY(!visible(QStringLiteral("reasonDialog")));
    if (!refusal.isEmpty())
        QCOMPARE(textOf(QStringLiteral("reviewStatus")), QStringLiteral("A recorded reason is required."));
}

// Runs in Hebrew because the date fields are the exception there: their captions are translated
// while their contents keep running from left to right.
void TestWindowTimesheets::createPeriodDialog()
{
    m_fake->m_uiLanguage = QStringLiteral("he");
    QVERIFY(open());
    showReview();
    m_harness->click(m_harness->item(QStringLiteral("createPeriod")));
    QTRY_VERIFY(m_harness->read(QStringLiteral("createPeriodDialog"), "opened").toBool());
    QCOMPARE(m_harness->read(QStringLiteral("createPeriodDialog"), "title").toString(), QStringLiteral("תקופה חדשה"));
    // Both fields are held to the same rules; the pair gives the object name and the Hebrew
    // caption, which must serve as label and as accessible name.
    for (const auto &[name, caption] : { std::pair { "periodFrom", "מתאריך" }, std::pair { "periodTo", "עד תאריך" } }) {
        QObject *field = m_harness->object(QString::fromLatin1(name));
        QCOMPARE(field->property("placeholderText").toString(), QStringLiteral("YYYY-MM-DD"));
        QCOMPARE(field->property("labelText").toString(), QString::fromUtf8(caption));
        QCOMPARE(QQmlProperty(field, QStringLiteral("Accessible.name"), qmlContext(field)).read().toString(),
            QString::fromUtf8(caption));
        // Dates read left to right in the Hebrew window too.
        QCOMPARE(
            QQmlProperty(field, QStringLiteral("LayoutMirroring.enabled"), qmlContext(field)).read().toBool(), false);
        // The fields are excluded from mirroring, so their text stays at the left although the
        // window around them is Hebrew.
        QCOMPARE(field->property("effectiveHorizontalAlignment").toInt(), int(Qt::AlignLeft));
    }

    // Sent as typed; the controller checks the dates.
    m_harness->write(QStringLiteral("periodFrom"), "text", QStringLiteral("2024-3-1"));
    // The leading space here and the single-digit month and day in the other field must both
    // arrive unchanged; tidying up in the window would show in the arguments below.
    m_harness->write(QStringLiteral("periodTo"), "text", QStringLiteral(" 2024-03-31"));
    // OK waits for an idle controller, as in the approve dialog, because a call made while it is
    // busy would be lost.
    m_fake->m_busy = true;
    m_fake->touch();
    QVERIFY(!enabled(QStringLiteral("createPeriodDialogOk")));
    m_fake->m_busy = false;
    m_fake->touch();
    answerCallsWithAChange();
    m_harness->click(m_harness->item(QStringLiteral("createPeriodDialogOk")));
    QCOMPARE(m_fake->callsOf(QStringLiteral("createPeriod")).size(), 1);
    QCOMPARE(
        m_fake->callsOf(QStringLiteral("createPeriod")).first().arguments, QVariantList({ "2024-3-1", " 2024-03-31" }));
    QTRY_VERIFY(!visible(QStringLiteral("createPeriodDialog")));

    // The dialog opens again with the dates last typed.
    m_harness->click(m_harness->item(QStringLiteral("createPeriod")));
    QTRY_VERIFY(m_harness->read(QStringLiteral("createPeriodDialog"), "opened").toBool());
    // Unlike the reason dialog, this one keeps its fields, so that a refused period can be
    // corrected without typing both dates again.
    QCOMPARE(textOf(QStringLiteral("periodFrom")), QStringLiteral("2024-3-1"));
    QCOMPARE(textOf(QStringLiteral("periodTo")), QStringLiteral(" 2024-03-31"));
}

// The total, blocker and split columns are the texts of the submit section; an empty one means
// that the line must be hidden. The 3725 seconds of the preview read 01:02:05 in each row that has
// one.
void TestWindowTimesheets::submissionTexts_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QVariantMap>("periodPreview");
    QTest::addColumn<QString>("total");
    QTest::addColumn<QStringList>("blockers");
    QTest::addColumn<QString>("splits");

    QTest::newRow("no preview") << "en" << QVariantMap() << "" << QStringList() << "";
    // One entry needs its own wording: "1 entry" in English, and in the Hebrew row below a phrase
    // with the number as a word.
    QTest::newRow("one entry, english") << "en" << preview(1, {}, 0) << "Total to submit: 01:02:05 · 1 entry"
                                        << QStringList() << "";
    QTest::newRow("one entry, hebrew") << "he" << preview(1, {}, 0) << "סה״כ להגשה: 01:02:05 · רשומה אחת"
                                       << QStringList() << "";
    QTest::newRow("three entries and two splits, english")
        << "en" << preview(3, {}, 2) << "Total to submit: 01:02:05 · 3 entries" << QStringList()
        << "Entries crossing the period boundary will be split: 2";
    QTest::newRow("three entries and two splits, hebrew")
        << "he" << preview(3, {}, 2) << "סה״כ להגשה: 01:02:05 · 3 רשומות" << QStringList()
        << "רשומות שחוצות את גבול התקופה יפוצלו: 2";
    // Two kinds of blocker in one preview: the first code has a text in the window, the second is
    // unknown and shows its message. With no entries the total line still appears.
    QTest::newRow("blockers, english") << "en"
                                       << preview(0,
                                              { blocker(QStringLiteral("RUNNING_TIMER")),
                                                  blocker(QStringLiteral("NEW_RULE"), "Ask your admin") },
                                              0, false)
                                       << "Total to submit: 01:02:05 · 0 entries"
                                       << QStringList { "Blocks submission: Stop the running timer before submitting.",
                                              "Blocks submission: Ask your admin" }
                                       << "";
    QTest::newRow("blockers, hebrew") << "he"
                                      << preview(2, { blocker(QStringLiteral("PERIOD_ALREADY_LOCKED")) }, 0, false)
                                      << "סה״כ להגשה: 01:02:05 · 2 רשומות"
                                      << QStringList { "חוסם הגשה: יש לפתוח מחדש את התקופה לפני הגשה חוזרת." } << "";
}

// Everything is set before open(), so this covers a section that is complete from the start; the
// tests after it cover changes that come later.
void TestWindowTimesheets::submissionTexts()
{
    QFETCH(QString, language);
    QFETCH(QVariantMap, periodPreview);
    QFETCH(QString, total);
    QFETCH(QStringList, blockers);
    QFETCH(QString, splits);

    m_fake->m_uiLanguage = language;
    m_fake->m_reviewPeriods = twoRows();
    m_fake->m_reviewDetail = ownRejectedDetail();
    m_fake->m_canPreparePeriod = true;
    m_fake->m_periodPreview = periodPreview;
    QVERIFY(open());
    showReview();
    QTRY_VERIFY(visible(QStringLiteral("submitSection")));
    QVERIFY(visible(QStringLiteral("previewPeriod")));
    QCOMPARE(textOf(QStringLiteral("previewPeriod")),
        language == u"he" ? QStringLiteral("תצוגה מקדימה לפני הגשה") : QStringLiteral("Preview before submitting"));
    QCOMPARE(visible(QStringLiteral("submitTotal")), !total.isEmpty());
    if (!total.isEmpty())
        QCOMPARE(textOf(QStringLiteral("submitTotal")), total);
    // Compares number, order and wording at once. Without blockers both sides are empty lists.
    QCOMPARE(visibleTexts(QStringLiteral("submitBlocker")), blockers);
    QCOMPARE(visible(QStringLiteral("submitSplits")), !splits.isEmpty());
    if (!splits.isEmpty())
        QCOMPARE(textOf(QStringLiteral("submitSplits")), splits);
    // The split box is tied to the splits, whereas the lock box and Submit appear with any
    // preview, even one that cannot be submitted. Blocked means disabled, not hidden.
    QCOMPARE(visible(QStringLiteral("submitConfirmSplits")), !splits.isEmpty());
    QCOMPARE(visible(QStringLiteral("submitConfirmLock")), !total.isEmpty());
    QCOMPARE(visible(QStringLiteral("submitPeriod")), !total.isEmpty());
    const QString danger = argb(m_harness->object(QStringLiteral("clientTheme"))->property("danger"));
    for (QObject *line : allNamed(m_harness->window(), QStringLiteral("submitBlocker")))
        QCOMPARE(argb(line->property("color")), danger);
}

// Submit is enabled exactly while the controller's check holds and it is not busy, and it follows every
// change: a preview arriving, changes queued and pushed, busy coming and going, a box ticked.
void TestWindowTimesheets::submitFollowsTheControllerAndTheBoxes()
{
    // The controller's rule, over the fake's state.
    m_fake->m_canSubmitPeriod = [this](bool lock, bool splits) {
        const QVariantMap p = m_fake->m_periodPreview;
        return p.value(QStringLiteral("can_submit")).toBool()
            && !p.value(QStringLiteral("entries_checksum")).toString().isEmpty()
            && p.value(QStringLiteral("blockers")).toList().isEmpty()
            && (p.value(QStringLiteral("boundary_splits")).toList().isEmpty() || splits) && lock
            && m_fake->m_pending == 0;
    };
    m_fake->m_reviewPeriods = twoRows();
    m_fake->m_reviewDetail = ownRejectedDetail();
    m_fake->m_canPreparePeriod = true;
    QVERIFY(open());
    showReview();
    QTRY_VERIFY(visible(QStringLiteral("submitSection")));
    // There is nothing to submit before a preview exists.
    QVERIFY(!visible(QStringLiteral("submitPeriod")));

    // The preview arrives with a boundary split: both boxes are needed.
    m_fake->m_periodPreview = preview(2, {}, 1);
    m_fake->touch();
    QVERIFY(visible(QStringLiteral("submitPeriod")));
    QVERIFY(!enabled(QStringLiteral("submitPeriod")));
    m_harness->click(m_harness->item(QStringLiteral("submitConfirmLock")));
    QVERIFY(m_harness->read(QStringLiteral("submitConfirmLock"), "checked").toBool());
    QVERIFY(!enabled(QStringLiteral("submitPeriod")));
    m_harness->click(m_harness->item(QStringLiteral("submitConfirmSplits")));
    QVERIFY(enabled(QStringLiteral("submitPeriod")));

    // A change is queued, then pushed.
    m_fake->m_pending = 1;
    m_fake->touch();
    // A queued change means that the preview may no longer match the entries. Making a new preview
    // is held back for the same time.
    QVERIFY(!enabled(QStringLiteral("submitPeriod")));
    QVERIFY(!enabled(QStringLiteral("previewPeriod")));
    m_fake->m_pending = 0;
    m_fake->touch();
    // The boxes were not ticked again, so this also shows that they kept their state while the
    // queue was filled and emptied.
    QVERIFY(enabled(QStringLiteral("submitPeriod")));

    // Busy comes and goes.
    m_fake->m_busy = true;
    m_fake->touch();
    QVERIFY(!enabled(QStringLiteral("submitPeriod")));
    m_fake->m_busy = false;
    m_fake->touch();
    QVERIFY(enabled(QStringLiteral("submitPeriod")));

    // A new preview with a blocker: never enabled, whatever is ticked.
    m_fake->m_periodPreview = preview(2, { blocker(QStringLiteral("RUNNING_TIMER")) }, 1, false);
    m_fake->touch();
    // Both boxes are still ticked here; the blocker and can_submit set to false outweigh them.
    QVERIFY(!enabled(QStringLiteral("submitPeriod")));
    // Blocker gone, no split any more: the lock box alone is enough.
    m_fake->m_periodPreview = preview(2, {}, 0);
    m_fake->touch();
    QVERIFY(enabled(QStringLiteral("submitPeriod")));
    // Unticking and ticking again moves no field of the fake, so Submit has to follow the box
    // itself as well as the controller.
    m_harness->click(m_harness->item(QStringLiteral("submitConfirmLock")));
    QVERIFY(!enabled(QStringLiteral("submitPeriod")));
    m_harness->click(m_harness->item(QStringLiteral("submitConfirmLock")));
    QVERIFY(enabled(QStringLiteral("submitPeriod")));

    m_harness->click(m_harness->item(QStringLiteral("submitPeriod")));
    // The split box has had no splits to confirm since the last preview, but its tick from before
    // is still there, which is why the second argument is true.
    QCOMPARE(m_fake->callsOf(QStringLiteral("submitPeriod")).size(), 1);
    // The lock box's state, then the split box's.
    QCOMPARE(m_fake->callsOf(QStringLiteral("submitPeriod")).first().arguments, QVariantList({ true, true }));
}

void TestWindowTimesheets::previewClearsTheBoxes()
{
    m_fake->m_reviewPeriods = twoRows();
    m_fake->m_reviewDetail = ownRejectedDetail();
    m_fake->m_canPreparePeriod = true;
    // One split is needed so that the split box is visible and can be clicked.
    m_fake->m_periodPreview = preview(2, {}, 1);
    QVERIFY(open());
    showReview();
    QTRY_VERIFY(visible(QStringLiteral("submitConfirmLock")));
    m_harness->click(m_harness->item(QStringLiteral("submitConfirmLock")));
    m_harness->click(m_harness->item(QStringLiteral("submitConfirmSplits")));
    QVERIFY(m_harness->read(QStringLiteral("submitConfirmLock"), "checked").toBool());
    QVERIFY(m_harness->read(QStringLiteral("submitConfirmSplits"), "checked").toBool());

    // The boxes keep their state while the preview is away; only "Preview" clears them.
    m_fake->m_periodPreview = QVariantMap();
    m_fake->touch();
    QVERIFY(m_harness->read(QStringLiteral("submitConfirmLock"), "checked").toBool());
    m_harness->click(m_harness->item(QStringLiteral("previewPeriod")));
    QCOMPARE(m_fake->callsOf(QStringLiteral("previewPeriod")).size(), 1);
    // The fake gives no new preview on this call, so the boxes are cleared by the click itself and
    // not by a reply. Otherwise a confirmation given for the old preview would count for the next
    // one.
    QVERIFY(!m_harness->read(QStringLiteral("submitConfirmLock"), "checked").toBool());
    QVERIFY(!m_harness->read(QStringLiteral("submitConfirmSplits"), "checked").toBool());
}

// For each language there are seven views in the light, wide window and two extra rows in dark,
// one of them compact: 18 pictures in all. The row's name is also the name the picture is saved
// under.
void TestWindowTimesheets::screenshots_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("dark");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("view");

    for (const char *language : { "he", "en" }) {
        for (const char *view : { "empty", "list", "detail", "approve", "reason", "create", "prepare" }) {
            QTest::addRow("review-%s-%s", view, language)
                << QString::fromLatin1(language) << false << 1180 << QString::fromLatin1(view);
        }
        QTest::addRow("review-detail-%s-dark-compact", language)
            << QString::fromLatin1(language) << true << 900 << QStringLiteral("detail");
        QTest::addRow("review-prepare-%s-dark", language)
            << QString::fromLatin1(language) << true << 1180 << QStringLiteral("prepare");
    }
}

void TestWindowTimesheets::screenshots()
{
    QFETCH(QString, language);
    QFETCH(bool, dark);
    QFETCH(int, width);
    QFETCH(QString, view);

    m_fake->m_uiLanguage = language;
    m_fake->m_reviewPeriods = view == u"empty" ? QVariantList() : twoRows();
    if (view == u"list") {
        // The list view doubles as the picture of a failed load, with a red status line above rows
        // that are still there.
        m_fake->m_reviewStatus = status(false, QStringLiteral("server"), QStringLiteral("HTTP 503"));
    } else if (view == u"prepare" || view == u"create") {
        m_fake->m_reviewScope = QStringLiteral("mine");
        m_fake->m_reviewOnlySubmitted = false;
        m_fake->m_reviewDetail = ownRejectedDetail();
        m_fake->m_canPreparePeriod = true;
        m_fake->m_reviewStatus = status(true, QStringLiteral("preview_ready"));
        // Three entries, one split and two blockers, so that each kind of line in the submit
        // section appears in one picture.
        m_fake->m_periodPreview = preview(3,
            { blocker(QStringLiteral("RUNNING_TIMER")), blocker(QStringLiteral("NEIGHBOR_PERIOD_LOCKED")) }, 1, false);
    } else {
        m_fake->m_reviewDetail = submittedDetail();
        m_fake->m_reviewActions = { QStringLiteral("approve"), QStringLiteral("reject"), QStringLiteral("reopen") };
        m_fake->m_reviewStatus = status(true, QStringLiteral("reject_done"));
    }
    QVERIFY(open());
    m_harness->window()->setWidth(width);
    m_harness->setDarkAppearance(dark);
    // Waits for the layout to settle on the new width: 900 is below 1100 and compact, 1180 is not.
    QTRY_COMPARE(windowProperty("compact").toBool(), width < 1100);
    showReview();
    if (view == u"approve") {
        m_harness->click(m_harness->item(QStringLiteral("reviewApprove")));
    } else if (view == u"reason") {
        // A reason refused as too long, kept in the open dialog.
        m_fake->m_onCall = [this](const QString &name, const QVariantList &) {
            if (name == u"reviewAction") {
                m_fake->m_reviewStatus = status(false, QStringLiteral("reason_too_long"));
                m_fake->touch();
            }
        };
        m_harness->click(m_harness->item(QStringLiteral("reviewReject")));
        QTRY_VERIFY(m_harness->read(QStringLiteral("reasonDialog"), "opened").toBool());
        // The sentence has 58 characters with its final space; forty times that is 2320, above the
        // limit of 2000, so the warning is in the picture too.
        m_harness->write(QStringLiteral("reasonText"), "text",
            QStringLiteral("Tuesday hours are missing; Wednesday has a meeting twice. ").repeated(40));
        m_harness->click(m_harness->item(QStringLiteral("reasonDialogOk")));
    } else if (view == u"create") {
        m_harness->click(m_harness->item(QStringLiteral("createPeriod")));
        // Only the first date is filled in, which shows a typed value and an empty field with its
        // placeholder side by side.
        m_harness->write(QStringLiteral("periodFrom"), "text", QStringLiteral("2024-04-01"));
    } else if (view == u"prepare") {
        // One box is ticked and the other left empty, so the picture shows both states.
        m_harness->click(m_harness->item(QStringLiteral("submitConfirmSplits")));
    }
    // Let the style's colour transitions and the dialog's opening finish.
    QTest::qWait(400);
    if (view == u"prepare") {
        // The boxes stand as tall as their text, with no gap left from a narrower first pass.
        QVERIFY(QQuickTest::qWaitForPolish(m_harness->window()));
        // The comparison is made after the pending polish, as heights read earlier could belong to
        // an unfinished layout. Text that wrapped in a narrower pass would leave the box taller
        // than its implicit height.
        for (const char *name : { "submitConfirmSplits", "submitConfirmLock" }) {
            QQuickItem *box = m_harness->item(QString::fromLatin1(name));
            QCOMPARE(box->height(), box->implicitHeight());
        }
    }
    // An empty path means that no picture was saved. Data row names are unique, so the pictures do
    // not overwrite one another.
    const QString path = m_harness->screenshot(QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY2(!path.isEmpty(), "no screenshot was written");
}

// The test class is defined in this source file, so its moc output is included below the main
// function that QTEST_MAIN generates.
QTEST_MAIN(TestWindowTimesheets)
#include "tst_window_timesheets.moc"
