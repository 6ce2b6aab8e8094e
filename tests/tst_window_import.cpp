// The CSV import screen against a recording stand-in controller: which buttons each job state and busy
// enable, what each button calls, the cancel confirmation (held back while busy, never dropped), the
// history picker with its times in the identity's zone, the reconciliation line, the diagnostic JSON,
// and screenshots of the import's states in both languages. Every test fails on any QML warning.
#include "fakecontroller.h"
#include "windowtest.h"

#include <QtQml/qqmlextensionplugin.h>

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QTest>
#include <QTimeZone>
#include <QtQuickTest/quicktest.h>

#include <cstdlib>
#include <memory>

// Drives the import screen the way a user would, by clicks and keys, and reads back two things:
// the properties of the screen's items and the list of calls the controller received. A typical
// test opens the window, goes to the import screen, changes fields of m_fake and calls touch() so
// that the window shows them, then checks. job() and historyRow() build the server data these
// fields hold, and inputStamp() stands in for the controller's change of zone. Many tests change
// the state after the screen is shown, so they check live updates as well as the first display.
Q_IMPORT_QML_PLUGIN(TallywayPlugin)

namespace {

// The buttons whose state depends on the actions offered for the job. The pause button is left out
// because it stays enabled whatever the job is, and buttonsFollowTheJob() checks it apart.
const QStringList kJobButtons { QStringLiteral("confirmImport"), QStringLiteral("resumeImport"),
    QStringLiteral("cancelImport"), QStringLiteral("reconcileImport") };

// Builds an import job as the server would send it, with figures that agree with each other: valid
// is total - invalid, imported equals the checkpoint, and has_more holds while the checkpoint is
// below the total. For example job("preview", 0, 12, 2) has 10 valid rows, nothing imported and
// more to come.
QVariantMap job(const QString &state, int checkpoint = 0, int total = 120, int invalid = 0)
{
    // One error per invalid row, with record numbers starting at 2: two invalid rows give records
    // 2 and 3.
    QVariantList errors;
    for (int i = 0; i < invalid; ++i)
        errors.append(QVariantMap { { QStringLiteral("record"), i + 2 },
            { QStringLiteral("message"), QStringLiteral("End time is before the start time.") } });
    return { { QStringLiteral("id"), QStringLiteral("6b0b7d3c-5a3e-4b8e-9a55-0f7f3b0d2a11") },
        { QStringLiteral("state"), state }, { QStringLiteral("rollback_state"), QStringLiteral("none") },
        { QStringLiteral("source_namespace"), QStringLiteral("toggl-personal-export") },
        { QStringLiteral("total"), total }, { QStringLiteral("valid"), total - invalid },
        { QStringLiteral("invalid"), invalid }, { QStringLiteral("checkpoint"), checkpoint },
        { QStringLiteral("has_more"), checkpoint < total }, { QStringLiteral("imported"), checkpoint },
        { QStringLiteral("errors"), errors }, { QStringLiteral("checksum"), QStringLiteral("sha256:5f2c") } };
}

// One row of the history list. The label is derived from the other values, so a test can tell
// whether the screen shows its own text with the time in the user's zone or has fallen back to
// this one.
QVariantMap historyRow(const QString &id, const QString &createdAt, const QString &state)
{
    return { { QStringLiteral("id"), id }, { QStringLiteral("created_at"), createdAt },
        { QStringLiteral("source_namespace"), QStringLiteral("toggl-personal-export") },
        { QStringLiteral("state"), state },
        // The controller's own label: the creation time as the server wrote it, in UTC.
        { QStringLiteral("label"),
            createdAt.left(16).replace(QLatin1Char('T'), QLatin1Char(' '))
                + QStringLiteral(" · toggl-personal-export · ") + state } };
}

// What the real controller's entryInputStamp answers: the instant in the zone with its offset.
QString inputStamp(const QString &timestamp, const QString &zone)
{
    // With Qt::ISODate a trailing Z makes the moment UTC, which the change of zone below relies
    // on. A text such as 'yesterday' gives an invalid date.
    const QDateTime moment = QDateTime::fromString(timestamp, Qt::ISODate);
    const QTimeZone tz(zone.toUtf8());
    // An empty answer means that the time cannot be shown in the zone. The rows with an unreadable
    // time in historyShowsTheIdentitysZone_data() depend on it to reach the controller's label.
    if (!moment.isValid() || !tz.isValid())
        return QString();
    const QDateTime local = moment.toTimeZone(tz);
    // Seconds east of UTC, taken from the converted moment and not from the zone alone, so summer
    // time counts: Asia/Jerusalem gives 7200 in March and 10800 in July.
    const int offset = local.offsetFromUtc();
    // The sign is written separately, so hours and minutes are computed from the size alone.
    // -18000 becomes '-', 18000 / 3600 = 05 and (18000 / 60) % 60 = 00, that is -05:00.
    const int magnitude = std::abs(offset);
    return local.toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"))
        + QStringLiteral("%1%2:%3")
              .arg(QChar(offset < 0 ? u'-' : u'+'))
              .arg(magnitude / 3600, 2, 10, QLatin1Char('0'))
              .arg((magnitude / 60) % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

// The tests share the set-up in init() and the way to the screen in showImport(). Each of them
// chooses its own job, actions and history through m_fake.
class TestWindowImport : public FakeWindowTest
{
    Q_OBJECT

private slots:
    void init();

    void buttonsFollowTheJob_data();
    void buttonsFollowTheJob();
    void buttonsCallTheController_data();
    void buttonsCallTheController();
    void noWorkspaceNoPreview();
    void cancelAsksFirst_data();
    void cancelAsksFirst();
    void cancelWhileBusyWaitsForOk();
    void historyShowsTheIdentitysZone_data();
    void historyShowsTheIdentitysZone();
    void historyChoiceOpensAndStays();
    void backgroundSyncLeavesTheHistoryOpen();
    void backgroundSyncDisablesNothing_data();
    void backgroundSyncDisablesNothing();
    void importStatesInTheWindowsLanguage_data();
    void importStatesInTheWindowsLanguage();
    void reconciliationLine_data();
    void reconciliationLine();
    void diagnosticShowsTheJobWhole();
    void screenshots_data();
    void screenshots();

private:
    void showImport();
    // Short for looking an item up by its object name. In buttonsCallTheController() a fetched
    // column has the same name and hides this method, so the call there needs this->.
    QQuickItem *button(const QString &name) const { return m_harness->item(name); }
};

// Qt Test calls init() before every test function and every data row. This one hides the base
// class's slot, so it has to call that itself, and does so first because the line after it uses
// m_fake.
void TestWindowImport::init()
{
    FakeWindowTest::init();
    m_fake->m_entryInputStamp = inputStamp;
}

// Goes to the screen through the navigation, so open() must have succeeded before. The wait covers
// a screen that does not become visible at once.
void TestWindowImport::showImport()
{
    m_harness->click(m_harness->item(QStringLiteral("navigation2")));
    QTRY_VERIFY(m_harness->item(QStringLiteral("importScreen"))->isVisible());
}

// Rows for buttonsFollowTheJob(): the actions the job offers, whether a request is running, and
// which of kJobButtons must then be enabled.
void TestWindowImport::buttonsFollowTheJob_data()
{
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<QStringList>("enabled"); // among the job buttons

    const QString apply = QStringLiteral("apply");
    const QString pause = QStringLiteral("pause");
    const QString resume = QStringLiteral("resume");
    const QString cancel = QStringLiteral("cancel");
    const QString reconcile = QStringLiteral("reconcile");
    QTest::newRow("no job") << QStringList() << false << QStringList();
    QTest::newRow("preview") << QStringList { apply, cancel } << false
                             << QStringList { QStringLiteral("confirmImport"), QStringLiteral("cancelImport") };
    QTest::newRow("preview with invalid rows")
        << QStringList { cancel } << false << QStringList { QStringLiteral("cancelImport") };
    // The pause action is offered but no button is expected for it, since the last column lists
    // names out of kJobButtons. The screen must still map 'apply' to the confirm button while the
    // job runs.
    QTest::newRow("running") << QStringList { apply, pause, cancel } << false
                             << QStringList { QStringLiteral("confirmImport"), QStringLiteral("cancelImport") };
    QTest::newRow("paused") << QStringList { resume, cancel } << false
                            << QStringList { QStringLiteral("resumeImport"), QStringLiteral("cancelImport") };
    QTest::newRow("completed") << QStringList { reconcile } << false
                               << QStringList { QStringLiteral("reconcileImport") };
    // Busy overrules the offered actions: the same three as in the running row now enable none of
    // the four buttons.
    QTest::newRow("a chunk is being written") << QStringList { apply, pause, cancel } << true << QStringList();
    QTest::newRow("paused while a sync runs") << QStringList { resume, cancel } << true << QStringList();
}

void TestWindowImport::buttonsFollowTheJob()
{
    QFETCH(QStringList, actions);
    QFETCH(bool, busy);
    QFETCH(QStringList, enabled);

    QVERIFY(open());
    showImport();
    // The actions are set after the screen is shown, so the buttons have to change in place. The
    // checks follow touch() directly, without waiting for events.
    m_fake->m_importActions = actions;
    m_fake->m_busy = busy;
    m_fake->touch();
    // Compares both ways: a button that should be enabled and is not fails, and so does one that
    // is enabled without being listed. The message names the button.
    for (const QString &name : kJobButtons)
        QVERIFY2(button(name)->isEnabled() == enabled.contains(name), qPrintable(name));
    // These do not depend on the job; only "Pause after chunk" stays usable while busy.
    QVERIFY(button(QStringLiteral("pauseImport"))->isEnabled());
    // These three follow busy alone, in every row and whatever the job offers.
    for (const char *name : { "previewCsv", "refreshImports", "importHistory" })
        QVERIFY2(button(QString::fromLatin1(name))->isEnabled() == !busy, name);
}

// Rows for buttonsCallTheController(): the button to press, the state to press it in, and the one
// call it must cause with its exact arguments. An empty call name means that the press must not
// reach the controller.
void TestWindowImport::buttonsCallTheController_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<QString>("call");
    QTest::addColumn<QVariantList>("arguments");

    const QStringList all { QStringLiteral("apply"), QStringLiteral("pause"), QStringLiteral("resume"),
        QStringLiteral("cancel"), QStringLiteral("reconcile") };
    // The preview passes the source name, the user's zone and the state of the assign box. The
    // space at the end of 'my export ' is deliberate: the name must arrive as typed, untrimmed.
    QTest::newRow("preview") << "previewCsv" << QStringList() << false << "previewCsv"
                             << QVariantList { QStringLiteral("my export "), QStringLiteral("Europe/Lisbon"), true };
    QTest::newRow("confirm") << "confirmImport" << all << false << "applyImport" << QVariantList();
    QTest::newRow("pause") << "pauseImport" << all << false << "controlImport"
                           << QVariantList { QStringLiteral("pause") };
    QTest::newRow("pause during a chunk")
        << "pauseImport" << all << true << "controlImport" << QVariantList { QStringLiteral("pause") };
    // The pause button does not look at the job, so the request goes out even without one and the
    // controller has to deal with it.
    QTest::newRow("pause with no job") << "pauseImport" << QStringList() << false << "controlImport"
                                       << QVariantList { QStringLiteral("pause") };
    QTest::newRow("resume") << "resumeImport" << all << false << "controlImport"
                            << QVariantList { QStringLiteral("resume") };
    QTest::newRow("reconcile") << "reconcileImport" << all << false << "reconcileImport" << QVariantList();
    QTest::newRow("refresh") << "refreshImports" << QStringList() << false << "loadImportHistory" << QVariantList();
    // Pressing cancel opens a question and sends nothing. What its answers do is checked in
    // cancelAsksFirst().
    QTest::newRow("cancel only asks") << "cancelImport" << all << false << "" << QVariantList();
}

void TestWindowImport::buttonsCallTheController()
{
    QFETCH(QString, button);
    QFETCH(QStringList, actions);
    QFETCH(bool, busy);
    QFETCH(QString, call);
    QFETCH(QVariantList, arguments);

    // Set before open(), and different from the zones the other tests set, so the preview row
    // shows that the zone comes from the controller.
    m_fake->m_timezone = QStringLiteral("Europe/Lisbon");
    QVERIFY(open());
    showImport();
    m_harness->write(QStringLiteral("sourceName"), "text", QStringLiteral("my export "));
    m_harness->click(m_harness->item(QStringLiteral("assignSource")));
    // Confirms that the click ticked the box. The preview row expects true as its last argument
    // and would otherwise fail with a less telling message.
    QVERIFY(m_harness->read(QStringLiteral("assignSource"), "checked").toBool());
    m_fake->m_importActions = actions;
    m_fake->m_busy = busy;
    m_fake->touch();
    // Drops the calls made while opening the window and filling in the form, so that what remains
    // comes from the press below.
    m_fake->clearCalls();

    m_harness->click(this->button(button));
    // Calls whose names start with 'entry' are the window asking for formatted times, which can
    // happen whenever something is redrawn. They are left out so that the count of one covers real
    // requests.
    QList<FakeController::Call> made;
    for (const FakeController::Call &one : m_fake->calls()) {
        if (!one.name.startsWith(QLatin1String("entry")))
            made.append(one);
    }
    if (call.isEmpty()) {
        QVERIFY(made.isEmpty());
        return;
    }
    QCOMPARE(made.size(), 1);
    QCOMPARE(made.constFirst().name, call);
    QCOMPARE(made.constFirst().arguments, arguments);
}

// With no workspace there is nowhere to import to, so the preview button is disabled and a click
// on it sends nothing. Once a workspace arrives, the same button works without the screen being
// opened again.
void TestWindowImport::noWorkspaceNoPreview()
{
    m_fake->m_workspace.clear();
    QVERIFY(open());
    showImport();
    // The box stays ticked through both halves of the test, so the workspace is the one thing that
    // changes between them.
    m_harness->click(m_harness->item(QStringLiteral("assignSource")));
    QVERIFY(!button(QStringLiteral("previewCsv"))->isEnabled());
    m_harness->click(button(QStringLiteral("previewCsv")));
    QVERIFY(m_fake->callsOf(QStringLiteral("previewCsv")).isEmpty());

    m_fake->m_workspace = QStringLiteral("ws-2");
    m_fake->touch();
    QVERIFY(button(QStringLiteral("previewCsv"))->isEnabled());
    m_harness->click(button(QStringLiteral("previewCsv")));
    QCOMPARE(m_fake->callsOf(QStringLiteral("previewCsv")).size(), 1);
}

// The three ways to leave the question. Only OK may send the request; the button named Cancel
// cancels the question and not the import.
void TestWindowImport::cancelAsksFirst_data()
{
    QTest::addColumn<QString>("answer"); // "ok", "cancel" or "escape"
    QTest::addColumn<bool>("sends");

    QTest::newRow("OK sends the cancel") << "ok" << true;
    QTest::newRow("Cancel sends nothing") << "cancel" << false;
    QTest::newRow("Escape sends nothing") << "escape" << false;
}

void TestWindowImport::cancelAsksFirst()
{
    QFETCH(QString, answer);
    QFETCH(bool, sends);

    // English, because the title and the button texts are compared word for word below.
    m_fake->m_uiLanguage = QStringLiteral("en");
    m_fake->m_importPreview = job(QStringLiteral("paused"), 50);
    m_fake->m_importActions = { QStringLiteral("resume"), QStringLiteral("cancel") };
    QVERIFY(open());
    showImport();
    m_harness->click(button(QStringLiteral("cancelImport")));
    QObject *dialog = m_harness->object(QStringLiteral("cancelImportDialog"));
    // 'opened' becomes true once the dialog has finished appearing, so the keys and clicks below
    // reach a dialog that is ready for them.
    QTRY_VERIFY(dialog->property("opened").toBool());
    QCOMPARE(dialog->property("title").toString(), QStringLiteral("Cancel this import?"));
    // The window's own dialogOpen() must know about this dialog too, and at this point nothing may
    // have been sent.
    QVERIFY(m_harness->evaluate(QStringLiteral("dialogOpen()")).toBool());
    QVERIFY(m_fake->callsOf(QStringLiteral("controlImport")).isEmpty());

    if (answer == u"escape") {
        QTest::keyClick(m_harness->window(), Qt::Key_Escape);
    } else {
        QQuickItem *pressed = m_harness->item(
            answer == u"ok" ? QStringLiteral("cancelImportOk") : QStringLiteral("cancelImportCancel"));
        QVERIFY(pressed);
        QCOMPARE(
            pressed->property("text").toString(), answer == u"ok" ? QStringLiteral("OK") : QStringLiteral("Cancel"));
        m_harness->click(pressed);
    }
    // Waits until the dialog is gone before counting, so a request sent while it closes is counted
    // as well.
    QTRY_VERIFY(!dialog->property("visible").toBool());
    const QList<FakeController::Call> made = m_fake->callsOf(QStringLiteral("controlImport"));
    QCOMPARE(made.size(), sends ? 1 : 0);
    if (sends)
        QCOMPARE(made.constFirst().arguments, QVariantList { QStringLiteral("cancel") });
}

// Checks that an answer is neither lost nor sent at a bad moment when the controller becomes busy
// between the question and the OK.
void TestWindowImport::cancelWhileBusyWaitsForOk()
{
    m_fake->m_importPreview = job(QStringLiteral("preview"));
    m_fake->m_importActions = { QStringLiteral("apply"), QStringLiteral("cancel") };
    QVERIFY(open());
    showImport();
    m_harness->click(button(QStringLiteral("cancelImport")));
    QObject *dialog = m_harness->object(QStringLiteral("cancelImportDialog"));
    QTRY_VERIFY(dialog->property("opened").toBool());
    QQuickItem *ok = m_harness->item(QStringLiteral("cancelImportOk"));
    QVERIFY(ok->isEnabled());

    // A background sync starts while the question is open: OK waits for it instead of being ignored.
    m_fake->m_busy = true;
    m_fake->touch();
    QVERIFY(!ok->isEnabled());
    // A click on the disabled button must change nothing: the dialog stays up and no request is
    // recorded.
    m_harness->click(ok);
    QVERIFY(dialog->property("visible").toBool());
    QVERIFY(m_fake->callsOf(QStringLiteral("controlImport")).isEmpty());
    // Even an accept that does not come from the button keeps the dialog up while busy.
    QMetaObject::invokeMethod(dialog, "accept");
    // Waits for 'opened' and not for 'visible', because accept() may start closing the dialog
    // before it comes back. The question has to be fully open again, still with nothing sent.
    QTRY_VERIFY(dialog->property("opened").toBool());
    QVERIFY(m_fake->callsOf(QStringLiteral("controlImport")).isEmpty());

    m_fake->m_busy = false;
    m_fake->touch();
    QVERIFY(ok->isEnabled());
    m_harness->click(ok);
    QTRY_VERIFY(!dialog->property("visible").toBool());
    const QList<FakeController::Call> made = m_fake->callsOf(QStringLiteral("controlImport"));
    // Exactly one request in total: the click and the accept made while busy were not saved up and
    // sent later beside this one.
    QCOMPARE(made.size(), 1);
    QCOMPARE(made.constFirst().arguments, QVariantList { QStringLiteral("cancel") });
}

// Rows for historyShowsTheIdentitysZone(): the zone, the creation time in UTC and the whole label
// expected in the picker. Seconds are dropped and the offset is put in brackets.
void TestWindowImport::historyShowsTheIdentitysZone_data()
{
    QTest::addColumn<bool>("hebrew");
    QTest::addColumn<QString>("zone");
    QTest::addColumn<QString>("createdAt");
    QTest::addColumn<QString>("label");

    QTest::newRow("Jerusalem in winter") << false << "Asia/Jerusalem"
                                         << "2026-03-01T09:30:12Z"
                                         << "2026-03-01 11:30 (UTC+02:00) · toggl-personal-export · completed";
    // 22:05 UTC plus three hours of summer time is 01:05 on the next day, so the date has to be
    // converted together with the hour, here even into the next month.
    QTest::newRow("Jerusalem in summer, the next day")
        << false << "Asia/Jerusalem"
        << "2026-07-31T22:05:00Z"
        << "2026-08-01 01:05 (UTC+03:00) · toggl-personal-export · completed";
    // 03:30 UTC less five hours is 22:30 on the day before. As 2026 is not a leap year, 1 March
    // goes back to 28 February.
    QTest::newRow("west of UTC") << false << "America/New_York"
                                 << "2026-03-01T03:30:00Z"
                                 << "2026-02-28 22:30 (UTC-05:00) · toggl-personal-export · completed";
    // An offset of zero is shown as plain UTC, without +00:00.
    QTest::newRow("UTC itself") << false << "UTC"
                                << "2026-03-01T09:30:12Z"
                                << "2026-03-01 09:30 (UTC) · toggl-personal-export · completed";
    // inputStamp() gives an empty text for 'yesterday', so the label built by historyRow() is
    // shown. In the last row the state is translated even then, while the rest of that label
    // stays.
    QTest::newRow("unreadable time keeps the controller's label") << false << "Asia/Jerusalem"
                                                                  << "yesterday"
                                                                  << "yesterday · toggl-personal-export · completed";
    // The state in the Hebrew window is a Hebrew word, never the server's English one.
    QTest::newRow("Hebrew") << true << "Asia/Jerusalem"
                            << "2026-03-01T09:30:12Z"
                            << "2026-03-01 11:30 (UTC+02:00) · toggl-personal-export · הושלם";
    QTest::newRow("Hebrew, unreadable time") << true << "Asia/Jerusalem"
                                             << "yesterday"
                                             << "yesterday · toggl-personal-export · הושלם";
}

// The history arrives after the screen is shown, as it would after a load. The first row is
// displayed and its id is the current value, yet no import is opened, since the user has not
// chosen one.
void TestWindowImport::historyShowsTheIdentitysZone()
{
    QFETCH(bool, hebrew);
    QFETCH(QString, zone);
    QFETCH(QString, createdAt);
    QFETCH(QString, label);

    m_fake->m_uiLanguage = hebrew ? QStringLiteral("he") : QStringLiteral("en");
    m_fake->m_timezone = zone;
    QVERIFY(open());
    showImport();
    m_fake->m_importHistory = { historyRow(QStringLiteral("job-1"), createdAt, QStringLiteral("completed")) };
    m_fake->touch();
    QCOMPARE(m_harness->read(QStringLiteral("importHistory"), "displayText").toString(), label);
    QCOMPARE(m_harness->read(QStringLiteral("importHistory"), "currentValue").toString(), QStringLiteral("job-1"));
    QVERIFY(m_fake->callsOf(QStringLiteral("openImport")).isEmpty());
}

void TestWindowImport::historyChoiceOpensAndStays()
{
    QVERIFY(open());
    showImport();
    // An empty history is a valid start: the picker has no rows until the first load.
    QCOMPARE(m_harness->read(QStringLiteral("importHistory"), "count").toInt(), 0);
    m_fake->m_importHistory = { historyRow(QStringLiteral("job-3"), QStringLiteral("2026-03-03T08:00:00Z"),
                                    QStringLiteral("paused")),
        historyRow(QStringLiteral("job-2"), QStringLiteral("2026-03-02T08:00:00Z"), QStringLiteral("completed")),
        historyRow(QStringLiteral("job-1"), QStringLiteral("2026-03-01T08:00:00Z"), QStringLiteral("cancelled")) };
    m_fake->touch();
    // After a load the first row shows, unopened.
    QCOMPARE(m_harness->read(QStringLiteral("importHistory"), "currentValue").toString(), QStringLiteral("job-3"));
    QVERIFY(m_fake->callsOf(QStringLiteral("openImport")).isEmpty());

    QQuickItem *combo = m_harness->item(QStringLiteral("importHistory"));
    combo->forceActiveFocus();
    // The list is closed here, so each Down key moves the choice by one row and counts as a
    // choice: job-3 to job-2 to job-1. That makes two calls, the last of them for job-1.
    QTest::keyClick(m_harness->window(), Qt::Key_Down);
    QTest::keyClick(m_harness->window(), Qt::Key_Down);
    QList<FakeController::Call> opened = m_fake->callsOf(QStringLiteral("openImport"));
    QCOMPARE(opened.size(), 2);
    QCOMPARE(opened.constLast().arguments, QVariantList { QStringLiteral("job-1") });

    // Unrelated changes and another language leave the choice where it is.
    m_fake->m_message = QStringLiteral("Import: cancelled · 25 / 120");
    m_fake->touch();
    // Switching the language rewrites the labels of the rows, which could reset the picker to its
    // first row. The current value must still be job-1 afterwards, now with an English label.
    m_harness->window()->setProperty("hebrew", false);
    m_fake->touch();
    QCOMPARE(m_harness->read(QStringLiteral("importHistory"), "currentValue").toString(), QStringLiteral("job-1"));
    // 08:00 UTC is shown as 10:00 at +02:00, although this test sets no zone and uses the one
    // m_fake starts with.
    QCOMPARE(m_harness->read(QStringLiteral("importHistory"), "displayText").toString(),
        QStringLiteral("2026-03-01 10:00 (UTC+02:00) · toggl-personal-export · cancelled"));

    // A new load that changes the list shows its first row again.
    m_fake->m_importHistory[0]
        = historyRow(QStringLiteral("job-3"), QStringLiteral("2026-03-03T08:00:00Z"), QStringLiteral("running"));
    m_fake->touch();
    // The ids are the same as before and only the state of job-3 differs, which is enough to count
    // as a new list. The picker returns to the first row without opening it, so the number of
    // calls stays at two.
    QCOMPARE(m_harness->read(QStringLiteral("importHistory"), "currentValue").toString(), QStringLiteral("job-3"));
    QCOMPARE(m_fake->callsOf(QStringLiteral("openImport")).size(), 2);
}

// The periodic sync keeps the controller busy for a moment every 15 seconds. The history list that the
// user opened stays open through it, and what is chosen meanwhile is opened once the sync is over (the
// controller would ignore it while busy) instead of being lost.
// A background sync is only a change of what the controller shows (it never sets busy): an open list
// stays open under it, and what is picked meanwhile is opened at once, exactly once.
void TestWindowImport::backgroundSyncLeavesTheHistoryOpen()
{
    m_fake->m_importHistory = { historyRow(QStringLiteral("job-3"), QStringLiteral("2026-03-03T08:00:00Z"),
                                    QStringLiteral("paused")),
        historyRow(QStringLiteral("job-2"), QStringLiteral("2026-03-02T08:00:00Z"), QStringLiteral("completed")),
        historyRow(QStringLiteral("job-1"), QStringLiteral("2026-03-01T08:00:00Z"), QStringLiteral("cancelled")) };
    QVERIFY(open());
    showImport();
    QQuickItem *combo = m_harness->item(QStringLiteral("importHistory"));
    // The popup is an object held in a property of the combo box, so its state is read from there
    // and not by looking up a name.
    QObject *popup = combo->property("popup").value<QObject *>();
    QVERIFY(popup);
    m_harness->click(combo);
    QTRY_VERIFY(popup->property("opened").toBool());

    // Each touch() is followed by a round of events, so that work the window puts off until later,
    // such as rebuilding the list, also has its chance to close the popup.
    for (int sync = 0; sync < 3; ++sync) {
        m_fake->touch();
        QCoreApplication::processEvents();
    }
    QVERIFY(combo->isEnabled());
    QVERIFY(popup->property("visible").toBool());
    m_harness->screenshot(QStringLiteral("import-history-open-during-sync-he"));

    // The user picks the second row while the syncs go on.
    QTest::keyClick(m_harness->window(), Qt::Key_Down);
    // Down moves from job-3 to job-2 and Return accepts it and closes the list. Together the two
    // keys must make a single openImport call.
    QTest::keyClick(m_harness->window(), Qt::Key_Return);
    QTRY_VERIFY(!popup->property("visible").toBool());
    QCOMPARE(combo->property("currentValue").toString(), QStringLiteral("job-2"));
    QCOMPARE(m_fake->callsOf(QStringLiteral("openImport")).size(), 1);
    QCOMPARE(
        m_fake->callsOf(QStringLiteral("openImport")).constFirst().arguments, QVariantList { QStringLiteral("job-2") });
    // More changes after the choice must not send it again, so the count stays at one.
    for (int sync = 0; sync < 3; ++sync) {
        m_fake->touch();
        QCoreApplication::processEvents();
    }
    QCOMPARE(m_fake->callsOf(QStringLiteral("openImport")).size(), 1);

    // A request the user waits for holds the list back.
    m_fake->m_busy = true;
    m_fake->touch();
    QVERIFY(!combo->isEnabled());
}

// What a request the user waits for disables, background work leaves as it is, so that nothing
// flickers every 15 seconds; a press made while background work changes what is shown runs at once
// and exactly once, however many changes follow.
void TestWindowImport::backgroundSyncDisablesNothing_data()
{
    // Rows for backgroundSyncDisablesNothing(): a control and the call a press on it makes. The
    // two pickers have no call, so for them just the enabled state is checked.
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("call"); // what pressing it calls; empty: nothing is pressed

    QTest::newRow("sync") << "syncNow"
                          << "synchronize";
    QTest::newRow("workspace") << "workspaceSelect"
                               << "";
    QTest::newRow("preview") << "previewCsv"
                             << "previewCsv";
    QTest::newRow("confirm") << "confirmImport"
                             << "applyImport";
    QTest::newRow("history") << "importHistory"
                             << "";
    QTest::newRow("refresh history") << "refreshImports"
                                     << "loadImportHistory";
}

void TestWindowImport::backgroundSyncDisablesNothing()
{
    QFETCH(QString, control);
    QFETCH(QString, call);

    // A job in preview that offers 'apply', because the confirm row needs its button enabled from
    // the start.
    m_fake->m_importPreview = job(QStringLiteral("preview"));
    m_fake->m_importActions = { QStringLiteral("apply"), QStringLiteral("cancel") };
    QVERIFY(open());
    showImport();
    QQuickItem *item = m_harness->item(control);
    QVERIFY(item->isEnabled());

    m_fake->touch();
    QVERIFY2(item->isEnabled(), "background work disables nothing");
    if (!call.isEmpty()) {
        m_harness->click(item);
        // The calls are not cleared beforehand, so a count of one also shows that opening the
        // screen did not make this call by itself.
        QCOMPARE(m_fake->callsOf(call).size(), 1);
        for (int sync = 0; sync < 3; ++sync) {
            m_fake->touch();
            QCoreApplication::processEvents();
        }
        QCOMPARE(m_fake->callsOf(call).size(), 1);
    }

    // The counterpart to the checks above: busy does disable the control, so the test would notice
    // one that is simply enabled at all times.
    m_fake->m_busy = true;
    m_fake->touch();
    QVERIFY2(!item->isEnabled(), "a request the user waits for disables it");
}

// The controller's message and states stay in English in both rows. The expected texts show that
// the window translates the state words while numbers, times and the source name remain as they
// are.
void TestWindowImport::importStatesInTheWindowsLanguage_data()
{
    QTest::addColumn<bool>("hebrew");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QStringList>("history");

    QTest::newRow("Hebrew") << true << "ייבוא: הושלם · 30 / 30"
                            << QStringList { "2026-03-03 10:00 (UTC+02:00) · toggl-personal-export · מושהה",
                                   "2026-03-02 10:00 (UTC+02:00) · toggl-personal-export · בביצוע",
                                   "2026-03-01 10:00 (UTC+02:00) · toggl-personal-export · בוטל" };
    QTest::newRow("English") << false << "Import: completed · 30 / 30"
                             << QStringList { "2026-03-03 10:00 (UTC+02:00) · toggl-personal-export · paused",
                                    "2026-03-02 10:00 (UTC+02:00) · toggl-personal-export · running",
                                    "2026-03-01 10:00 (UTC+02:00) · toggl-personal-export · cancelled" };
}

void TestWindowImport::importStatesInTheWindowsLanguage()
{
    QFETCH(bool, hebrew);
    QFETCH(QString, status);
    QFETCH(QStringList, history);

    m_fake->m_uiLanguage = hebrew ? QStringLiteral("he") : QStringLiteral("en");
    m_fake->m_message = QStringLiteral("Import: completed · 30 / 30");
    m_fake->m_accountSignedIn = false;
    m_fake->m_importPreview = job(QStringLiteral("completed"), 30, 30);
    m_fake->m_importActions = { QStringLiteral("reconcile") };
    m_fake->m_importHistory = { historyRow(QStringLiteral("job-3"), QStringLiteral("2026-03-03T08:00:00Z"),
                                    QStringLiteral("paused")),
        historyRow(QStringLiteral("job-2"), QStringLiteral("2026-03-02T08:00:00Z"), QStringLiteral("running")),
        historyRow(QStringLiteral("job-1"), QStringLiteral("2026-03-01T08:00:00Z"), QStringLiteral("cancelled")) };
    QVERIFY(open());
    showImport();
    QCOMPARE(m_harness->read(QStringLiteral("statusMessage"), "text").toString(), status);
    QQuickItem *combo = m_harness->item(QStringLiteral("importHistory"));
    QStringList shown;
    // Asks the combo box for the text of each row by its index, so rows that are not selected are
    // checked too and the list need not be open.
    for (int i = 0; i < combo->property("count").toInt(); ++i) {
        QString text;
        QMetaObject::invokeMethod(combo, "textAt", Q_RETURN_ARG(QString, text), Q_ARG(int, i));
        shown << text;
    }
    QCOMPARE(shown, history);
    QObject *popup = combo->property("popup").value<QObject *>();
    m_harness->click(combo);
    QTRY_VERIFY(popup->property("opened").toBool());
    // Gives the opening list time to settle, so the picture shows its final look.
    QTest::qWait(400);
    m_harness->screenshot(QStringLiteral("import-states-%1").arg(hebrew ? u"he" : u"en"));
}

void TestWindowImport::reconciliationLine_data()
{
    QTest::addColumn<QVariantMap>("reconciliation");
    QTest::addColumn<bool>("hebrew");
    QTest::addColumn<QString>("text"); // empty: hidden

    // The durations are in seconds and differ so that they cannot be swapped unnoticed: 12600 is 3
    // hours 30 minutes for the source, 12000 is 3 hours 20 minutes for the target.
    const QVariantMap full { { QStringLiteral("run_id"), QStringLiteral("r-1") }, { QStringLiteral("matched"), 40 },
        { QStringLiteral("mismatched"), 2 }, { QStringLiteral("invalid"), 1 },
        { QStringLiteral("source_duration_seconds"), 12600 },
        { QStringLiteral("unique_target_duration_seconds"), 12000 } };
    QTest::newRow("English")
        << full << false << "Reconciliation: 40 matched · 2 mismatched · 1 invalid · source 03:30:00 · target 03:20:00";
    QTest::newRow("Hebrew") << full << true
                            << "התאמה: 40 תואמות · 2 לא תואמות · 1 שגויות · מקור 03:30:00 · יעד 03:20:00";
    // A run id is enough for the line to appear. Counts and durations that are absent are shown as
    // zero and not as 'undefined'.
    QTest::newRow("missing figures") << QVariantMap {
        { QStringLiteral("run_id"), QStringLiteral("r-2") }
    } << false << "Reconciliation: 0 matched · 0 mismatched · 0 invalid · source 00:00:00 · target 00:00:00";
    // The reverse case: there is a count but no run id, and the line stays hidden. It is the id
    // that tells whether a reconciliation has been run.
    QTest::newRow("no run") << QVariantMap { { QStringLiteral("matched"), 3 } } << false << "";
    QTest::newRow("none yet") << QVariantMap() << true << "";
}

void TestWindowImport::reconciliationLine()
{
    QFETCH(QVariantMap, reconciliation);
    QFETCH(bool, hebrew);
    QFETCH(QString, text);

    m_fake->m_uiLanguage = hebrew ? QStringLiteral("he") : QStringLiteral("en");
    QVERIFY(open());
    showImport();
    m_fake->m_importReconciliation = reconciliation;
    m_fake->touch();
    // One comparison covers both directions: the line is visible exactly when a text is expected.
    // The text is compared only in that case.
    QCOMPARE(m_harness->item(QStringLiteral("reconciliationLine"))->isVisible(), !text.isEmpty());
    if (!text.isEmpty())
        QCOMPARE(m_harness->read(QStringLiteral("reconciliationLine"), "text").toString(), text);
}

// The diagnostic must follow the job in both directions: an empty object before there is one, the
// full data with it, and the empty object again once it is cleared.
void TestWindowImport::diagnosticShowsTheJobWhole()
{
    QVERIFY(open());
    showImport();
    QCOMPARE(m_harness->read(QStringLiteral("importDiagnostic"), "text").toString(), QStringLiteral("{}"));
    // Plain text format is what keeps a value with markup in it, such as the source name set
    // below, from being drawn as formatting.
    QCOMPARE(m_harness->read(QStringLiteral("importDiagnostic"), "textFormat").toInt(), int(Qt::PlainText));

    QVariantMap preview = job(QStringLiteral("preview"), 0, 12, 2);
    preview.insert(QStringLiteral("source_namespace"), QStringLiteral("<b>export</b>"));
    m_fake->m_importPreview = preview;
    m_fake->touch();
    const QString shown = m_harness->read(QStringLiteral("importDiagnostic"), "text").toString();
    // Both sides are compared as JSON objects, so the order of the keys does not matter but a
    // missing or changed value does, including those inside the list of errors.
    QCOMPARE(QJsonDocument::fromJson(shown.toUtf8()).object(), QJsonObject::fromVariantMap(preview));
    // The parsed comparison ignores layout, so the line break and the indent of two spaces are
    // checked on the text itself. The line after this does the same for the markup, which must
    // appear unescaped.
    QVERIFY(shown.contains(QStringLiteral("\n  \"invalid\": 2,")));
    QVERIFY(shown.contains(QStringLiteral("\"source_namespace\": \"<b>export</b>\"")));

    m_fake->m_importPreview.clear();
    m_fake->touch();
    QCOMPARE(m_harness->read(QStringLiteral("importDiagnostic"), "text").toString(), QStringLiteral("{}"));
}

void TestWindowImport::screenshots_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("state");
    QTest::addColumn<int>("width");

    // For each language there are five states at full width and one narrow window with the cancel
    // question open, twelve pictures in all. The row names must stay unique, because screenshots()
    // uses them to name the pictures.
    for (const char *language : { "he", "en" }) {
        for (const char *state : { "preview", "running", "paused", "completed", "needs_attention" })
            QTest::addRow("import-%s-%s", language, state)
                << QString::fromLatin1(language) << QString::fromLatin1(state) << 1180;
        QTest::addRow("import-%s-compact-cancel", language)
            << QString::fromLatin1(language) << QStringLiteral("paused") << 900;
    }
}

void TestWindowImport::screenshots()
{
    QFETCH(QString, language);
    QFETCH(QString, state);
    QFETCH(int, width);

    m_fake->m_uiLanguage = language;
    // Running and needs_attention share the last branch, with pause and cancel.
    const QStringList actions = state == u"preview" ? QStringList { QStringLiteral("apply"), QStringLiteral("cancel") }
        : state == u"paused"                        ? QStringList { QStringLiteral("resume"), QStringLiteral("cancel") }
        : state == u"completed"                     ? QStringList { QStringLiteral("reconcile") }
                                                    : QStringList { QStringLiteral("pause"), QStringLiteral("cancel") };
    // A preview has written nothing yet, a completed job has reached all 120 rows, and the other
    // states stop at 50. Only needs_attention has invalid rows, two of them.
    m_fake->m_importPreview = job(state,
        state == u"preview"         ? 0
            : state == u"completed" ? 120
                                    : 50,
        120, state == u"needs_attention" ? 2 : 0);
    m_fake->m_importActions = actions;
    m_fake->m_busy = state == u"running";
    m_fake->m_message = state == u"preview" ? QStringLiteral("Preview only: no time entries have been written")
        : state == u"running"               ? QStringLiteral("Pausing after the current committed chunk")
                                            : QStringLiteral("Import: %1 · 50 / 120").arg(state);
    m_fake->m_importHistory = { historyRow(QStringLiteral("job-2"), QStringLiteral("2026-03-02T08:00:00Z"), state),
        historyRow(QStringLiteral("job-1"), QStringLiteral("2026-03-01T09:30:12Z"), QStringLiteral("completed")) };
    // Figures appear only for the completed state, since a reconciliation follows a finished
    // import: 118 matched and 2 mismatched make up the 120 rows, and 637200 seconds are 177 hours
    // against 174 for the target.
    if (state == u"completed")
        m_fake->m_importReconciliation = { { QStringLiteral("run_id"), QStringLiteral("r-1") },
            { QStringLiteral("matched"), 118 }, { QStringLiteral("mismatched"), 2 }, { QStringLiteral("invalid"), 0 },
            { QStringLiteral("source_duration_seconds"), 637200 },
            { QStringLiteral("unique_target_duration_seconds"), 626400 } };
    QVERIFY(open());
    showImport();
    m_harness->window()->setWidth(width);
    // The window switches to its compact layout below 1100, so 900 is compact and 1180 is not. The
    // wait is there because the new width may take effect after setWidth() returns.
    QTRY_COMPARE(m_harness->window()->property("compact").toBool(), width < 1100);
    m_harness->write(QStringLiteral("assignSource"), "checked", true);
    if (width < 1100) {
        // The change of width moves the items, and their new places are settled when the scene is
        // polished. Without this wait the click could land where the button used to be.
        QVERIFY(QQuickTest::qWaitForPolish(m_harness->window()));
        // The narrow rows use the paused state, whose actions include cancel, so the button is
        // enabled and the question can open.
        m_harness->click(button(QStringLiteral("cancelImport")));
        QTRY_VERIFY(m_harness->read(QStringLiteral("cancelImportDialog"), "opened").toBool());
    }
    QTest::qWait(300);
    // The row's name is handed over as the name of the picture. An empty result means that nothing
    // was written and fails the row.
    QVERIFY2(
        !m_harness->screenshot(QString::fromLatin1(QTest::currentDataTag())).isEmpty(), "no screenshot was written");
}

// Supplies main() for this test program, which is separate from the one for the window helpers.
// The moc file below is needed because the class with Q_OBJECT is declared in this source file.
QTEST_MAIN(TestWindowImport)
#include "tst_window_import.moc"
