// The window's timer state against a recording stand-in controller: "Ctrl+Shift+Space" with its fence
// and the timer screen's draft, and when it must do nothing; the fence itself, pause and resume, the
// dictation and palette shortcuts, the draft on sign-out, the first-workspace step and filling the
// draft from a suggestion. Every test fails on any QML warning.
#include "fakecontroller.h"
#include "windowtest.h"

#include <QtQml/qqmlextensionplugin.h>

#include <QTest>

#include <memory>

// Drives the real QML window from outside and checks what crosses between it and its controller. A
// test sets fields of m_fake, calls open(), then writes drafts, presses keys or evaluates QML
// through m_harness. What it checks is either the list of calls the fake recorded or the state
// read back from the window. Fields the window must see from the start are set before open(); a
// later change is followed by touch(). The number 7 in the expected fences and arguments is the
// generation, the same in every row.
Q_IMPORT_QML_PLUGIN(TallywayPlugin)

namespace {

// The sixteen dialogs and pop-ups that count as open.
const QStringList kDialogs { QStringLiteral("manualDialog"), QStringLiteral("editDialog"),
    QStringLiteral("splitDialog"), QStringLiteral("deleteEntryDialog"), QStringLiteral("mergeDialog"),
    QStringLiteral("deletedDialog"), QStringLiteral("cancelImportDialog"), QStringLiteral("catalogDialog"),
    QStringLiteral("quickProjectDialog"), QStringLiteral("aboutDialog"), QStringLiteral("discardBlockedDialog"),
    QStringLiteral("createPeriodDialog"), QStringLiteral("approveDialog"), QStringLiteral("reasonDialog"),
    QStringLiteral("dictationDialog"), QStringLiteral("commandPalette") };

} // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot with the same name
// plus "_data". Columns are fetched by name and type, so a column renamed in one of the pair must
// be renamed in the other.
class TestWindowTimer : public FakeWindowTest
{
    Q_OBJECT

private slots:
    void timerShortcut_data();
    void timerShortcut();
    void timerFence_data();
    void timerFence();
    void togglePause_data();
    void togglePause();
    void dictationShortcut_data();
    void dictationShortcut();
    void paletteOpensOnlyWithoutDialogs_data();
    void paletteOpensOnlyWithoutDialogs();
    void signOutEmptiesTheDraftTexts();
    void firstWorkspaceBringsTheTimerScreen();
    void applySuggestion_data();
    void applySuggestion();

private:
    // Kept out of the slots section, since Qt Test would otherwise run it as a test of its own.
    void pressTimerShortcut();
};

void TestWindowTimer::pressTimerShortcut()
{
    QTest::keyClick(m_harness->window(), Qt::Key_Space, Qt::ControlModifier | Qt::ShiftModifier);
}

// An empty call column means that the press must reach no timer method at all; the arguments are
// then not looked at. The busy, storage and workspace rows each differ from the first row in one
// value, so that value alone accounts for the missing start.
void TestWindowTimer::timerShortcut_data()
{
    QTest::addColumn<QVariantMap>("timer");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<bool>("secure");
    QTest::addColumn<QString>("workspace");
    QTest::addColumn<QString>("openDialog");
    QTest::addColumn<QString>("call");
    QTest::addColumn<QVariantList>("arguments");

    // These must match the draft that timerShortcut() writes: the generation, the description, the
    // project at index 1 of the selector ("p-2"), billable, and the one selected tag.
    const QVariantList start { 7, QStringLiteral("Writing tests"), QStringLiteral("p-2"), true,
        QStringList { QStringLiteral("t-1") } };
    // The stop row expects this id and version back as its fence: 7, "timer-1", 3.
    const QVariantMap running { { QStringLiteral("id"), QStringLiteral("timer-1") }, { QStringLiteral("version"), 3 } };

    QTest::newRow("no timer starts one from the draft") << QVariantMap() << false << true << "ws-1"
                                                        << ""
                                                        << "startTimerWithMetadata" << start;
    QTest::newRow("a running timer stops") << running << false << true << "ws-1"
                                           << ""
                                           << "stopTimer" << QVariantList { 7, QStringLiteral("timer-1"), 3 };
    QTest::newRow("busy") << QVariantMap() << true << true << "ws-1"
                          << ""
                          << "" << QVariantList();
    QTest::newRow("no secure storage") << QVariantMap() << false << false << "ws-1"
                                       << ""
                                       << "" << QVariantList();
    QTest::newRow("no workspace") << QVariantMap() << false << true << ""
                                  << ""
                                  << "" << QVariantList();
    // A timer is running in these rows, so the same press without the dialog would give stopTimer,
    // as in the second row. The empty call therefore comes from the open dialog.
    for (const QString &dialog : kDialogs) {
        QTest::addRow("%s open", qPrintable(dialog))
            << running << false << true << "ws-1" << dialog << "" << QVariantList();
    }
}

// Sets the controller's state, opens the window, fills the draft and perhaps opens a dialog, then
// presses the shortcut once and compares the timer calls recorded after that.
void TestWindowTimer::timerShortcut()
{
    QFETCH(QVariantMap, timer);
    QFETCH(bool, busy);
    QFETCH(bool, secure);
    QFETCH(QString, workspace);
    QFETCH(QString, openDialog);
    QFETCH(QString, call);
    QFETCH(QVariantList, arguments);

    m_fake->m_timer = timer;
    m_fake->m_busy = busy;
    m_fake->m_secureStorage = secure;
    m_fake->m_workspace = workspace;
    QVERIFY(open());
    // The draft is written in every row, so a press that must do nothing is refused although there
    // is something to start. Only the start row compares these values.
    m_harness->write(QStringLiteral("description"), "text", QStringLiteral("Writing tests"));
    m_harness->write(QStringLiteral("projectSelect"), "currentIndex", 1);
    m_harness->write(QStringLiteral("billable"), "checked", true);
    m_harness->window()->setProperty("selectedTagIds", QStringList { QStringLiteral("t-1") });
    if (!openDialog.isEmpty()) {
        // The dialog is reached through get(), as it is made on first opening. The check on
        // dialogOpen() proves that the window counts this dialog, so the row does not go on with
        // its condition unmet.
        m_harness->evaluate(openDialog + QStringLiteral(".get().open()"));
        QVERIFY(m_harness->evaluate(QStringLiteral("dialogOpen()")).toBool());
    }
    // Drops what opening the window and filling the draft recorded, leaving only what the press
    // causes.
    m_fake->clearCalls();

    pressTimerShortcut();

    QList<FakeController::Call> timerCalls;
    // The match is case-sensitive and takes in "startTimerWithMetadata" and "stopTimer" alike, so
    // a wrong timer call is caught as well as an extra one. Calls without "Timer" in their name do
    // not count.
    for (const auto &made : m_fake->calls()) {
        if (made.name.contains(QLatin1String("Timer")))
            timerCalls.append(made);
    }
    if (call.isEmpty()) {
        QVERIFY(timerCalls.isEmpty());
        return;
    }
    QCOMPARE(timerCalls.size(), 1);
    QCOMPARE(timerCalls.constFirst().name, call);
    QCOMPARE(timerCalls.constFirst().arguments, arguments);
}

// Each row gives the controller's raw timer map and the fence the window must make of it. An id
// that is not empty makes the timer active; a paused_at with a value makes it paused as well.
void TestWindowTimer::timerFence_data()
{
    QTest::addColumn<QVariantMap>("timer");
    QTest::addColumn<QString>("timerId");
    QTest::addColumn<int>("version");
    QTest::addColumn<bool>("active");
    QTest::addColumn<bool>("paused");

    const QString id = QStringLiteral("id");
    const QString version = QStringLiteral("version");
    const QString pausedAt = QStringLiteral("paused_at");
    QTest::newRow("no timer") << QVariantMap() << "" << 0 << false << false;
    QTest::newRow("running") << QVariantMap { { id, "t-1" }, { version, 3 } } << "t-1" << 3 << true << false;
    QTest::newRow("paused") << QVariantMap { { id, "t-1" }, { version, 4 }, { pausedAt, "2026-11-05T09:30:00Z" } }
                            << "t-1" << 4 << true << true;
    // The key is there but holds null, as a JSON null would, and this must read as running: its
    // presence alone does not mean paused.
    QTest::newRow("paused_at null") << QVariantMap { { id, "t-1" }, { version, 4 },
        { pausedAt, QVariant::fromValue(nullptr) } }
                                    << "t-1" << 4 << true << false;
    QTest::newRow("version missing") << QVariantMap { { id, "t-1" } } << "t-1" << 0 << true << false;
    // Text is not converted: "5" gives version 0, the same as a missing version, while the timer
    // still counts as active.
    QTest::newRow("version as text reads as the controller reads it")
        << QVariantMap { { id, "t-1" }, { version, "5" } } << "t-1" << 0 << true << false;
    // The version is passed on even without a timer: 2 stays 2 while active is false.
    QTest::newRow("empty id is no timer") << QVariantMap { { id, "" }, { version, 2 } } << "" << 2 << false << false;
}

// Compares the fence as a map, then the window's timerActive and timerPaused, which must agree
// with it.
void TestWindowTimer::timerFence()
{
    QFETCH(QVariantMap, timer);
    QFETCH(QString, timerId);
    QFETCH(int, version);
    QFETCH(bool, active);
    QFETCH(bool, paused);

    m_fake->m_timer = timer;
    QVERIFY(open());
    const QVariantMap fence = m_harness->evaluate(QStringLiteral("timerFence()")).toMap();
    // A missing key would read as 0, false or empty here, so it is the rows with other values,
    // such as version 3 and active true, that show the keys are present.
    QCOMPARE(fence.value(QStringLiteral("generation")).toInt(), 7);
    QCOMPARE(fence.value(QStringLiteral("timerId")).toString(), timerId);
    QCOMPARE(fence.value(QStringLiteral("version")).toInt(), version);
    QCOMPARE(fence.value(QStringLiteral("active")).toBool(), active);
    QCOMPARE(fence.value(QStringLiteral("paused")).toBool(), paused);
    QCOMPARE(windowProperty("timerActive").toBool(), active);
    QCOMPARE(windowProperty("timerPaused").toBool(), paused);
}

// The fences are JavaScript object literals, pasted as text into the call that togglePause()
// evaluates.
void TestWindowTimer::togglePause_data()
{
    QTest::addColumn<QString>("fence");
    QTest::addColumn<QString>("call");

    QTest::newRow("running pauses") << "{generation: 7, timerId: 't-1', version: 2, active: true, paused: false}"
                                    << "pauseTimer";
    QTest::newRow("paused resumes") << "{generation: 7, timerId: 't-1', version: 2, active: true, paused: true}"
                                    << "resumeTimer";
    QTest::newRow("no timer does nothing") << "{generation: 7, timerId: '', version: 0, active: false, paused: false}"
                                           << "";
}

// The fake's timer is left alone: which call is made, and with what, must follow from the fence
// passed in.
void TestWindowTimer::togglePause()
{
    QFETCH(QString, fence);
    QFETCH(QString, call);

    QVERIFY(open());
    m_harness->evaluate(QStringLiteral("togglePause(%1)").arg(fence));
    QList<FakeController::Call> made;
    for (const auto &one : m_fake->calls()) {
        if (one.name.contains(QLatin1String("Timer")))
            made.append(one);
    }
    if (call.isEmpty()) {
        QVERIFY(made.isEmpty());
        return;
    }
    QCOMPARE(made.size(), 1);
    QCOMPARE(made.constFirst().name, call);
    // The generation, id and version come straight from the fence literal. The outer parentheses
    // keep the commas inside the braces from splitting the macro's arguments.
    QCOMPARE(made.constFirst().arguments, (QVariantList { 7, QStringLiteral("t-1"), 2 }));
}

// The palette row shows that the command palette blocks dictation just as an ordinary dialog does.
void TestWindowTimer::dictationShortcut_data()
{
    QTest::addColumn<QString>("openDialog");
    QTest::addColumn<bool>("opens");

    QTest::newRow("nothing open") << "" << true;
    QTest::newRow("manual entry open") << "manualDialog" << false;
    QTest::newRow("palette open") << "commandPalette" << false;
}

void TestWindowTimer::dictationShortcut()
{
    QFETCH(QString, openDialog);
    QFETCH(bool, opens);

    QVERIFY(open());
    if (!openDialog.isEmpty())
        m_harness->evaluate(openDialog + QStringLiteral(".get().open()"));
    QTest::keyClick(m_harness->window(), Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    // Made on first opening: one never made is not visible either.
    QCOMPARE(m_harness->evaluate(QStringLiteral("dictationDialog.shown")).toBool(), opens);
}

// The button and the shortcut are two ways to the same palette, so both are tried with nothing
// open.
void TestWindowTimer::paletteOpensOnlyWithoutDialogs_data()
{
    QTest::addColumn<bool>("byButton");
    QTest::addColumn<QString>("openDialog");
    QTest::addColumn<bool>("opens");

    QTest::newRow("shortcut") << false << "" << true;
    QTest::newRow("button") << true << "" << true;
    QTest::newRow("shortcut while a dialog is open") << false << "aboutDialog" << false;
}

void TestWindowTimer::paletteOpensOnlyWithoutDialogs()
{
    QFETCH(bool, byButton);
    QFETCH(QString, openDialog);
    QFETCH(bool, opens);

    QVERIFY(open());
    // The button's label must name the shortcut that is pressed below.
    QCOMPARE(m_harness->read(QStringLiteral("commandPaletteButton"), "text").toString(), QStringLiteral("Ctrl+K"));
    if (!openDialog.isEmpty())
        m_harness->evaluate(openDialog + QStringLiteral(".get().open()"));
    if (byButton)
        m_harness->click(m_harness->item(QStringLiteral("commandPaletteButton")));
    else
        QTest::keyClick(m_harness->window(), Qt::Key_K, Qt::ControlModifier);
    QCOMPARE(m_harness->evaluate(QStringLiteral("commandPalette.shown")).toBool(), opens);
}

// Signing out must clear what was typed, in the timer screen and in the closed manual dialog, but
// leave the other choices of the draft as they were.
void TestWindowTimer::signOutEmptiesTheDraftTexts()
{
    QVERIFY(open());
    // The manual dialog was opened before and closed with its texts typed.
    m_harness->click(m_harness->item(QStringLiteral("manualEntry")));
    // A popup reports "opened" only once it is fully open and stays "visible" until it has
    // finished closing, so both states are waited for.
    QTRY_VERIFY(m_harness->read(QStringLiteral("manualDialog"), "opened").toBool());
    m_harness->evaluate(QStringLiteral("manualDialog.item.close()"));
    QTRY_VERIFY(!m_harness->read(QStringLiteral("manualDialog"), "visible").toBool());
    const QStringList fields { QStringLiteral("description"), QStringLiteral("manualDescription"),
        QStringLiteral("manualFrom"), QStringLiteral("manualTo") };
    // Written after the dialog has closed, so that closing it cannot be what empties them.
    for (const QString &field : fields)
        m_harness->write(field, "text", QStringLiteral("draft"));
    m_harness->write(QStringLiteral("billable"), "checked", true);
    m_harness->write(QStringLiteral("projectSelect"), "currentIndex", 1);
    m_harness->window()->setProperty("selectedTagIds", QStringList { QStringLiteral("t-1") });

    m_fake->m_accountSignedIn = false;
    // The fields are read straight after this without waiting, so the window has to react within
    // the call.
    m_fake->touch();
    for (const QString &field : fields)
        QCOMPARE(m_harness->read(field, "text").toString(), QString());
    // Not texts, so they survive the sign-out: still billable, still project index 1, still one
    // tag.
    QVERIFY(m_harness->read(QStringLiteral("billable"), "checked").toBool());
    QCOMPARE(m_harness->read(QStringLiteral("projectSelect"), "currentIndex").toInt(), 1);
    QCOMPARE(m_harness->evaluate(QStringLiteral("selectedTagIds.length")).toInt(), 1);

    // Signing in again empties nothing.
    m_harness->write(QStringLiteral("description"), "text", QStringLiteral("again"));
    m_fake->m_accountSignedIn = true;
    m_fake->touch();
    QCOMPARE(m_harness->read(QStringLiteral("description"), "text").toString(), QStringLiteral("again"));
}

// The window is first moved to another screen, so that index 0 afterwards is a change the new
// state brought about.
void TestWindowTimer::firstWorkspaceBringsTheTimerScreen()
{
    QVERIFY(open());
    m_harness->click(m_harness->item(QStringLiteral("navigation2")));
    m_fake->m_needsFirstWorkspace = true;
    m_fake->touch();
    QCOMPARE(m_harness->evaluate(QStringLiteral("tabs.currentIndex")).toInt(), 0);

    // Once there, the user may go elsewhere again.
    m_harness->click(m_harness->item(QStringLiteral("navigation2")));
    // The flag is still true here. Another notification with the same value must not pull the user
    // back, so the index stays 2.
    m_fake->touch();
    QCOMPARE(m_harness->evaluate(QStringLiteral("tabs.currentIndex")).toInt(), 2);
}

// The project column is the expected index in the selector and the tags column the expected number
// of selected tags.
void TestWindowTimer::applySuggestion_data()
{
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("description");
    QTest::addColumn<int>("project");
    QTest::addColumn<bool>("billable");
    QTest::addColumn<int>("tags");

    QTest::newRow("known project") << "{description: 'Docs', project_id: 'p-2', tag_ids: ['a', 'b'], billable: true}"
                                   << "Docs" << 1 << true << 2;
    // The test selects index 1 beforehand, so 0 here means that the selection was reset and not
    // merely left alone.
    QTest::newRow("unknown project selects the first")
        << "{description: 'Docs', project_id: 'gone', tag_ids: [], billable: false}"
        << "Docs" << 0 << false << 0;
    // Every field is missing, and each must fall back to its empty value without a QML warning.
    QTest::newRow("bare row") << "{}"
                              << "" << 0 << false << 0;
}

void TestWindowTimer::applySuggestion()
{
    QFETCH(QString, row);
    QFETCH(QString, description);
    QFETCH(int, project);
    QFETCH(bool, billable);
    QFETCH(int, tags);

    QVERIFY(open());
    // Starting values that differ from what the last two rows expect, so that a suggestion has to
    // overwrite the draft and not just add to it.
    m_harness->write(QStringLiteral("projectSelect"), "currentIndex", 1);
    m_harness->write(QStringLiteral("billable"), "checked", true);
    m_harness->evaluate(QStringLiteral("applySuggestion(%1)").arg(row));
    QQuickItem *field = m_harness->item(QStringLiteral("description"));
    QCOMPARE(field->property("text").toString(), description);
    // The description must hold the keyboard focus afterwards, ready for typing.
    QVERIFY(field->hasActiveFocus());
    QCOMPARE(m_harness->read(QStringLiteral("projectSelect"), "currentIndex").toInt(), project);
    QCOMPARE(m_harness->read(QStringLiteral("billable"), "checked").toBool(), billable);
    QCOMPARE(m_harness->evaluate(QStringLiteral("selectedTagIds.length")).toInt(), tags);
}

// Supplies main() for this test. The .moc include after it is needed because the Q_OBJECT class is
// defined in a source file.
QTEST_MAIN(TestWindowTimer)
#include "tst_window_timer.moc"
