// The six entry dialogs against a recording stand-in controller whose date rules are the real ones:
// each opener fills its dialog from the row or the menu, each OK makes exactly one call with the
// arguments in order and the generation and version captured when the dialog opened, Cancel and
// Escape call nothing, OK waits while the Controller is busy, the project and "Keep details from"
// choices survive reloads, an entry's project missing from the list is kept, the manual-entry fields
// stay after a refusal, and the time fields. Every test fails on any QML warning.
#include "entrieswindow.h"
#include "fakecontroller.h"
#include "testutil.h"
#include "time/entryops.h"

#include <QtQml/qqmlextensionplugin.h>

#include <QDateTime>
#include <QHash>
#include <QQuickItem>
#include <QTest>

#include <memory>

// Each test gives m_fake its entries, opens the window, drives the QML controls by objectName
// through m_harness, and then compares the call that m_fake recorded with the expected argument
// list. A test plays a background reload by changing fields of m_fake and calling touch(), usually
// between the opening of a dialog and its OK, so that a value captured at opening differs from the
// live one. openAsTheUserDoes() lets the table-driven tests share one body across dialogs that are
// reached in different ways. The plugin import links the statically built QML module in, so that
// the engine can find its types.
Q_IMPORT_QML_PLUGIN(TallywayPlugin)

using EntriesWindow::entry;

// The harness, the fake and helpers such as open(), waitOpened(), pressOk() and onlyCall() come
// from the base class. Qt Test runs a slot once for each row of the slot with the same name and
// "_data". The expected calls carry generation 7 unless a test sets another one, so 7 is the value
// that a fresh fixture starts with.
class TestWindowEntryDialogs : public EntriesWindowTest
{
    Q_OBJECT

private slots:
    void editCallsEditEntry();
    void editKeepsAProjectMissingFromTheList();
    void editKeepsThePickedProjectAcrossReloads();
    void editKeepsALongDescription();
    void splitCallsSplitEntry();
    void deleteCallsDeleteEntry();
    void mergeCallsMergeEntriesInTickOrder();
    void mergeKeepSurvivesRebuilds();
    void mergeCandidates();
    void cancelAndEscapeCallNothing_data();
    void cancelAndEscapeCallNothing();
    void okIsHeldWhileBusy_data();
    void okIsHeldWhileBusy();
    void returnAnswersAsOk_data();
    void returnAnswersAsOk();
    void manualEntry_data();
    void manualEntry();
    void manualDescriptionIsLimited();
    void deletedEntries();
    void timeFields();
    void linesStartAtTheLeadingEdge_data();
    void linesStartAtTheLeadingEdge();
    void reopenedDialogFocusesItsFirstControl_data();
    void reopenedDialogFocusesItsFirstControl();

private:
    // Opens that dialog as the user does, for the first row where it acts on an entry, and waits
    // until it has opened.
    bool openAsTheUserDoes(const QString &dialog);
};

// A false result means that the menu item could not be pressed or the dialog did not finish
// opening, so callers wrap the call in QVERIFY. The fixture needs an entry in row 0 for the edit,
// split, delete and merge dialogs, and the window must be open already.
bool TestWindowEntryDialogs::openAsTheUserDoes(const QString &dialog)
{
    // These three dialogs are reached through the row's menu, so each one is mapped to the
    // objectName of its menu item. The edit dialog has a button of its own in the row and is
    // handled before the lookup.
    static const QHash<QString, QString> menuItems { { QStringLiteral("splitDialog"), QStringLiteral("splitEntry") },
        { QStringLiteral("deleteEntryDialog"), QStringLiteral("deleteEntry") },
        { QStringLiteral("mergeDialog"), QStringLiteral("mergeEntry") } };
    if (dialog == u"editDialog") {
        m_harness->click(qobject_cast<QQuickItem *>(inRow(0, "editEntry")));
    } else if (menuItems.contains(dialog)) {
        // It returns at once when the menu item cannot be pressed, since waiting for a dialog that
        // nothing has asked for would only hide the real cause behind a timeout.
        if (!pressMenu(0, menuItems.value(dialog)))
            return false;
    } else if (dialog == u"deletedDialog") {
        m_harness->click(m_harness->item(QStringLiteral("deletedEntries")));
    } else {
        // The manual dialog ends up here, as would a name that matches no branch above. The get()
        // call makes the dialog if it does not exist yet, so this works on a first opening too.
        m_harness->evaluate(dialog + QStringLiteral(".get().open()"));
    }
    // Waiting here, after whichever route was taken, lets callers press keys or read fields
    // straight away without racing the opening.
    return waitOpened(dialog);
}

// This walks through one whole edit: the fields are checked as the opener filled them, then each
// editable value except the start is changed, so an argument taken from the wrong field or from
// the old entry shows up in the final comparison.
void TestWindowEntryDialogs::editCallsEditEntry()
{
    // Every value set here is meant to be told apart later: version 5 differs from generation 7,
    // and billable starts as true because the test turns it off.
    m_fake->m_entries = { entry("a", "2026-03-01T08:00:00Z", "2026-03-01T09:30:00Z",
        { { "project_id", "p-2" }, { "billable", true }, { "description", "Old" }, { "version", 5 } }) };
    QVERIFY(open());
    m_harness->click(qobject_cast<QQuickItem *>(inRow(0, "editEntry")));
    QVERIFY(waitOpened(QStringLiteral("editDialog")));
    QCOMPARE(m_harness->read(QStringLiteral("editDialog"), "title").toString(), QStringLiteral("Edit entry"));
    QCOMPARE(m_harness->read(QStringLiteral("editText"), "text").toString(), QStringLiteral("Old"));
    // The entry holds UTC and the field shows local time with its offset: 08:00Z becomes
    // 10:00+02:00, and the stop at 09:30Z becomes 11:30+02:00. The offset stays in the text, which
    // is then sent back as it stands.
    QCOMPARE(
        m_harness->read(QStringLiteral("editStart"), "text").toString(), QStringLiteral("2026-03-01T10:00:00+02:00"));
    QCOMPARE(
        m_harness->read(QStringLiteral("editStop"), "text").toString(), QStringLiteral("2026-03-01T11:30:00+02:00"));
    QCOMPARE(m_harness->read(QStringLiteral("editBillable"), "checked").toBool(), true);
    QCOMPARE(m_harness->read(QStringLiteral("editProject"), "displayText").toString(), QStringLiteral("Code"));
    // Two projects and the "No project" row make three. A fourth row would mean that the extra row
    // for an unlisted project had been added although p-2 is in the list.
    QCOMPARE(m_harness->read(QStringLiteral("editProject"), "count").toInt(), 3);
    QCOMPARE(m_harness->read(QStringLiteral("editStartLabel"), "text").toString(), QStringLiteral("Start"));
    QCOMPARE(m_harness->read(QStringLiteral("editStopLabel"), "text").toString(), QStringLiteral("End"));

    m_harness->write(QStringLiteral("editText"), "text", QStringLiteral("New"));
    m_harness->write(QStringLiteral("editStop"), "text", QStringLiteral("2026-03-01T11:45:00+02:00"));
    m_harness->write(QStringLiteral("editBillable"), "checked", false);
    // Row 0 is "No project", which reaches the controller as an empty project id, the third
    // argument below.
    QVERIFY(choose(QStringLiteral("editProject"), 0));
    m_fake->m_scopeGeneration = 8; // what OK passes is what the opener captured
    m_fake->touch();
    pressOk(QStringLiteral("editDialog"));
    // The arguments are id, description, project, billable, start, stop, generation and version.
    // The generation is 7 although m_fake now holds 8: an edit begun in one scope must not be sent
    // as if it had been made in the next.
    QCOMPARE(onlyCall(QStringLiteral("editEntry")),
        (QVariantList { "a", "New", "", false, "2026-03-01T10:00:00+02:00", "2026-03-01T11:45:00+02:00", 7, 5 }));
}

// Without the extra row the picker would have nothing to show for p-gone, and an OK meant to fix a
// typo would also take the entry out of its project. The three parts cover keeping that project,
// removing it on purpose, and an entry that needs no extra row.
void TestWindowEntryDialogs::editKeepsAProjectMissingFromTheList()
{
    m_fake->m_entries = { entry("a", "2026-03-01T08:00:00Z", "2026-03-01T09:00:00Z",
                              { { "project_id", "p-gone" }, { "description", "Typo" } }),
        entry("b", "2026-03-01T06:00:00Z", "2026-03-01T07:00:00Z", { { "project_id", "p-gone" } }) };
    QVERIFY(open());

    // Only the description fixed: the project stays.
    QVERIFY(QMetaObject::invokeMethod(m_harness->window(), "openEdit", Q_ARG(QVariant, m_fake->m_entries[0])));
    QVERIFY(waitOpened(QStringLiteral("editDialog")));
    // The project's name cannot be looked up, so the row shows a fixed text while the id behind it
    // is still the one that OK sends.
    QCOMPARE(m_harness->read(QStringLiteral("editProject"), "displayText").toString(),
        QStringLiteral("Current project (not listed)"));
    m_harness->write(QStringLiteral("editText"), "text", QStringLiteral("Fixed"));
    m_fake->touch(); // a reload while the dialog is open
    pressOk(QStringLiteral("editDialog"));
    QCOMPARE(onlyCall(QStringLiteral("editEntry")).value(2).toString(), QStringLiteral("p-gone"));

    // Choosing "No project" on purpose removes it.
    m_fake->clearCalls();
    QVERIFY(QMetaObject::invokeMethod(m_harness->window(), "openEdit", Q_ARG(QVariant, m_fake->m_entries[1])));
    QVERIFY(waitOpened(QStringLiteral("editDialog")));
    QVERIFY(choose(QStringLiteral("editProject"), 0));
    m_fake->touch();
    // The reload must not bring p-gone back. Once the user has picked a row, that choice counts
    // and not the project that the entry came with.
    QCOMPARE(m_harness->read(QStringLiteral("editProject"), "displayText").toString(), QStringLiteral("No project"));
    pressOk(QStringLiteral("editDialog"));
    QCOMPARE(onlyCall(QStringLiteral("editEntry")).value(2).toString(), QString());

    // An entry of a listed project has no extra row.
    m_fake->m_entries[0] = entry("a", "2026-03-01T08:00:00Z", "2026-03-01T09:00:00Z", { { "project_id", "p-1" } });
    // The entry was replaced without a touch(), so the opener has to work from the entry handed to
    // it as its argument. The dialog has also been used for p-gone twice by now, which makes a
    // leftover extra row visible as a count of 4.
    QVERIFY(QMetaObject::invokeMethod(m_harness->window(), "openEdit", Q_ARG(QVariant, m_fake->m_entries[0])));
    QVERIFY(waitOpened(QStringLiteral("editDialog")));
    QCOMPARE(m_harness->read(QStringLiteral("editProject"), "count").toInt(), 3);
    QCOMPARE(m_harness->read(QStringLiteral("editProject"), "displayText").toString(), QStringLiteral("Docs"));
}

// The choice has to be remembered by project id, since neither the row number nor the list object
// stays the same while the dialog is open.
void TestWindowEntryDialogs::editKeepsThePickedProjectAcrossReloads()
{
    m_fake->m_entries = { entry("a", "2026-03-01T08:00:00Z", "2026-03-01T09:00:00Z", { { "project_id", "p-1" } }) };
    QVERIFY(open());
    m_harness->click(qobject_cast<QQuickItem *>(inRow(0, "editEntry")));
    QVERIFY(waitOpened(QStringLiteral("editDialog")));
    QObject *picker = m_harness->object(QStringLiteral("editProject"));
    // The pick differs from the entry's own project, p-1, so falling back to the entry after a
    // reload would show "Docs" and fail.
    QVERIFY(choose(QStringLiteral("editProject"), 2));
    QCOMPARE(picker->property("displayText").toString(), QStringLiteral("Code"));

    // The background reload hands over a new project list, once with a project added before it;
    // a change of language rebuilds the list too.
    m_fake->touch();
    QCOMPARE(picker->property("displayText").toString(), QStringLiteral("Code"));
    // Adding Admin in front moves Code from row 2 to row 3. A picker that kept only its row number
    // would now show Docs, which has moved into row 2, and OK would send p-1.
    m_fake->m_projects.prepend(FakeController::named(QStringLiteral("p-0"), QStringLiteral("Admin")));
    m_fake->touch();
    QCOMPARE(picker->property("displayText").toString(), QStringLiteral("Code"));
    // A new language changes the text of the "No project" row, so the rows are built again
    // although the projects are the same.
    m_harness->evaluate(QStringLiteral("hebrew = true"));
    QCOMPARE(picker->property("displayText").toString(), QStringLiteral("Code"));
    m_harness->evaluate(QStringLiteral("hebrew = false"));
    pressOk(QStringLiteral("editDialog"));
    QCOMPARE(onlyCall(QStringLiteral("editEntry")).value(2).toString(), QStringLiteral("p-2"));
}

// A field that cut a stored description to its limit would make OK shorten the entry even when the
// user had not touched the text. The limit therefore has to give way to a longer text that is
// already there.
void TestWindowEntryDialogs::editKeepsALongDescription()
{
    // 5,000 characters is above the usual limit of 4,096, so a cut at either the filling or the
    // sending would change the compared text.
    const QString longText(5000, u'x');
    m_fake->m_entries = { entry("a", "2026-03-01T08:00:00Z", "2026-03-01T09:00:00Z", { { "description", longText } }) };
    QVERIFY(open());
    m_harness->click(qobject_cast<QQuickItem *>(inRow(0, "editEntry")));
    QVERIFY(waitOpened(QStringLiteral("editDialog")));
    QCOMPARE(m_harness->read(QStringLiteral("editText"), "text").toString(), longText);
    pressOk(QStringLiteral("editDialog"));
    QCOMPARE(onlyCall(QStringLiteral("editEntry")).value(1).toString(), longText);

    // Otherwise the field takes at most 4,096 characters.
    m_fake->m_entries[0] = entry("a", "2026-03-01T08:00:00Z", "2026-03-01T09:00:00Z");
    m_fake->touch();
    m_harness->click(qobject_cast<QQuickItem *>(inRow(0, "editEntry")));
    QVERIFY(waitOpened(QStringLiteral("editDialog")));
    // The same dialog showed 5,000 characters a moment ago, so the wider limit must belong to that
    // one entry and fall back when a shorter description is loaded.
    QCOMPARE(m_harness->read(QStringLiteral("editText"), "maximumLength").toInt(), 4096);
    m_harness->write(QStringLiteral("editText"), "text", longText);
    QCOMPARE(m_harness->read(QStringLiteral("editText"), "text").toString().size(), 4096);
}

// The second half reuses the dialog on purpose: a split time left from one entry must not be sent
// for another, and a malformed version must not stop the call.
void TestWindowEntryDialogs::splitCallsSplitEntry()
{
    // The version is the string "4" here and the expected call has the number 4, so the opener has
    // to convert it.
    m_fake->m_entries = { entry("a", "2026-03-01T08:00:00Z", "2026-03-01T09:00:00Z", { { "version", "4" } }) };
    QVERIFY(open());
    QVERIFY(pressMenu(0, QStringLiteral("splitEntry")));
    QVERIFY(waitOpened(QStringLiteral("splitDialog")));
    QCOMPARE(m_harness->read(QStringLiteral("splitDialog"), "title").toString(), QStringLiteral("Split entry"));
    QCOMPARE(m_harness->read(QStringLiteral("splitAt"), "text").toString(), QString());
    m_harness->write(QStringLiteral("splitAt"), "text", QStringLiteral("2026-03-01T10:30:00+02:00"));
    pressOk(QStringLiteral("splitDialog"));
    QCOMPARE(onlyCall(QStringLiteral("splitEntry")), (QVariantList { "a", "2026-03-01T10:30:00+02:00", 7, 4 }));

    // Reopened, the split time starts empty again; a version that is not a number passes 0.
    m_fake->m_entries[0] = entry("a", "2026-03-01T08:00:00Z", "2026-03-01T09:00:00Z", { { "version", "four" } });
    m_fake->touch();
    m_fake->clearCalls();
    // This is written while the dialog is closed, between its two openings. It shows that the
    // opener clears the field, and not merely that the field was empty to begin with.
    m_harness->write(QStringLiteral("splitAt"), "text", QStringLiteral("left over"));
    QVERIFY(pressMenu(0, QStringLiteral("splitEntry")));
    QVERIFY(waitOpened(QStringLiteral("splitDialog")));
    QCOMPARE(m_harness->read(QStringLiteral("splitAt"), "text").toString(), QString());
    pressOk(QStringLiteral("splitDialog"));
    // An empty split time is still passed on: the dialog does not judge the time itself but leaves
    // that to the controller.
    QCOMPARE(onlyCall(QStringLiteral("splitEntry")), (QVariantList { "a", "", 7, 0 }));
}

// The menu is opened on the second row, so a dialog that always took the first entry would name
// "a" in the call.
void TestWindowEntryDialogs::deleteCallsDeleteEntry()
{
    m_fake->m_entries = { entry("a", "2026-03-01T08:00:00Z", "2026-03-01T09:00:00Z"),
        entry("b", "2026-03-01T06:00:00Z", "2026-03-01T07:00:00Z", { { "version", 9 } }) };
    QVERIFY(open());
    QVERIFY(pressMenu(1, QStringLiteral("deleteEntry")));
    QVERIFY(waitOpened(QStringLiteral("deleteEntryDialog")));
    QCOMPARE(
        m_harness->read(QStringLiteral("deleteEntryDialog"), "title").toString(), QStringLiteral("Delete this entry?"));
    // The entry the menu was opened for, with its version then, even after a reload.
    m_fake->m_entries[1] = entry("b", "2026-03-01T06:00:00Z", "2026-03-01T07:00:00Z", { { "version", 10 } });
    m_fake->touch();
    pressOk(QStringLiteral("deleteEntryDialog"));
    // Version 9 was current when the user chose to delete, and 10 arrived afterwards. Sending 9
    // lets the receiver see that the entry has changed since the user looked at it.
    QCOMPARE(onlyCall(QStringLiteral("deleteEntry")), (QVariantList { "b", 7, 9 }));
}

// The order of ticking matters because the first ticked entry supplies the details by default. The
// rows are c, b, a, and the ticks are made as b, a, c, so neither list order nor time order could
// pass for it.
void TestWindowEntryDialogs::mergeCallsMergeEntriesInTickOrder()
{
    m_fake->m_entries = { entry("c", "2026-03-01T12:00:00Z", "2026-03-01T13:00:00Z"),
        entry("b", "2026-03-01T10:00:00Z", "2026-03-01T11:00:00Z", { { "description", "" } }),
        entry("a", "2026-03-01T08:00:00Z", "2026-03-01T09:00:00Z") };
    QVERIFY(open());
    QVERIFY(pressMenu(1, QStringLiteral("mergeEntry")));
    QVERIFY(waitOpened(QStringLiteral("mergeDialog")));
    // The entry that the menu was opened for is already ticked, and it is the only choice for
    // "Keep details from" until another one is ticked.
    QCOMPARE(m_harness->evaluate(QStringLiteral("mergeDialog.item.selected")).toStringList(), QStringList { "b" });
    QCOMPARE(m_harness->read(QStringLiteral("mergeKeep"), "count").toInt(), 1);
    QCOMPARE(m_harness->read(QStringLiteral("mergeKeep"), "displayText").toString(), QStringLiteral("No description"));

    const QList<QQuickItem *> boxes = candidates();
    QCOMPARE(boxes.size(), 3);
    // The text is description, local start and duration: 12:00Z shows as 14:00, and the hour to
    // 13:00Z as 01:00:00. The seen() helper is used because the raw text can also hold direction
    // marks, as the deleted entries test shows.
    QCOMPARE(EntriesWindow::seen(boxes[0]->property("text")), QStringLiteral("Work c · 2026-03-01 14:00 · 01:00:00"));
    QCOMPARE(EntriesWindow::seen(boxes[1]->property("text")),
        QStringLiteral("No description · 2026-03-01 12:00 · 01:00:00"));
    QVERIFY(boxes[1]->property("checked").toBool());
    // boxes[2] is a and boxes[0] is c, so the selection grows from b to b, a and then to b, a, c.
    m_harness->click(boxes[2]);
    m_harness->click(boxes[0]);
    QCOMPARE(m_harness->evaluate(QStringLiteral("mergeDialog.item.selected")).toStringList(),
        (QStringList { "b", "a", "c" }));
    QCOMPARE(m_harness->read(QStringLiteral("mergeKeep"), "count").toInt(), 3);
    m_fake->m_scopeGeneration = 9;
    m_fake->touch();
    pressOk(QStringLiteral("mergeDialog"));
    // The keep argument is b, the default that was never changed, and the generation is 7 because
    // 9 came in after the opening.
    QCOMPARE(onlyCall(QStringLiteral("mergeEntries")), (QVariantList { QStringList { "b", "a", "c" }, "b", 7 }));

    // Unticking every entry leaves the picker empty; OK passes what remains.
    m_fake->clearCalls();
    // Opening from row 0 starts a new selection with c alone. The earlier three ticks must be
    // gone, or a single click below would not empty the picker.
    QVERIFY(pressMenu(0, QStringLiteral("mergeEntry")));
    QVERIFY(waitOpened(QStringLiteral("mergeDialog")));
    const QList<QQuickItem *> again = candidates();
    QCOMPARE(again.size(), 3);
    m_harness->click(again[0]);
    QVERIFY(!again[0]->property("checked").toBool());
    QCOMPARE(m_harness->read(QStringLiteral("mergeKeep"), "count").toInt(), 0);
    pressOk(QStringLiteral("mergeDialog"));
    // With nothing ticked, both the list and the id to keep are empty. The generation is 9 now,
    // since this dialog was opened after the change: it is captured anew at each opening.
    QCOMPARE(onlyCall(QStringLiteral("mergeEntries")), (QVariantList { QStringList(), "", 9 }));
}

// The picker's rows come from the ticked entries, so every tick rebuilds them. The kept entry has
// to be followed by its id through those rebuilds, or the merge would silently keep the details of
// another entry.
void TestWindowEntryDialogs::mergeKeepSurvivesRebuilds()
{
    m_fake->m_entries = { entry("c", "2026-03-01T12:00:00Z", "2026-03-01T13:00:00Z"),
        entry("b", "2026-03-01T10:00:00Z", "2026-03-01T11:00:00Z"),
        entry("a", "2026-03-01T08:00:00Z", "2026-03-01T09:00:00Z") };
    QVERIFY(open());
    QVERIFY(pressMenu(0, QStringLiteral("mergeEntry")));
    QVERIFY(waitOpened(QStringLiteral("mergeDialog")));
    const QList<QQuickItem *> boxes = candidates();
    QCOMPARE(boxes.size(), 3);
    m_harness->click(boxes[1]);
    QObject *keep = m_harness->object(QStringLiteral("mergeKeep"));
    // Keep the details of b, the second in the list.
    QVERIFY(choose(QStringLiteral("mergeKeep"), 1));
    QCOMPARE(keep->property("displayText").toString(), QStringLiteral("Work b"));

    // Ticking another entry rebuilds the picker's list; so do reloads and the language.
    m_harness->click(boxes[2]);
    // The selection is c, b, a now. The new row comes after b, so this step tests the rebuild
    // itself, while the later untick and tick also change b's row number.
    QCOMPARE(keep->property("count").toInt(), 3);
    QCOMPARE(keep->property("displayText").toString(), QStringLiteral("Work b"));
    m_fake->touch();
    m_harness->evaluate(QStringLiteral("hebrew = true"));
    m_harness->evaluate(QStringLiteral("hebrew = false"));
    QCOMPARE(keep->property("displayText").toString(), QStringLiteral("Work b"));
    // Unticked, the kept entry gives way to the first ticked one; ticked again, it comes back.
    m_harness->click(boxes[1]);
    QCOMPARE(keep->property("displayText").toString(), QStringLiteral("Work c"));
    m_harness->click(boxes[1]);
    // Ticked again, b joins at the end and the selection is c, a, b. Its row is now 2 where it was
    // 1, so only a choice held by id finds it again.
    QCOMPARE(keep->property("displayText").toString(), QStringLiteral("Work b"));
    pressOk(QStringLiteral("mergeDialog"));
    QCOMPARE(onlyCall(QStringLiteral("mergeEntries")), (QVariantList { QStringList { "c", "a", "b" }, "b", 7 }));
}

// The entries sit on both sides of local midnight, where the UTC date and the local date disagree,
// so a comparison of UTC days would list the wrong ones.
void TestWindowEntryDialogs::mergeCandidates()
{
    // Candidates: the same workspace and the same local day of the start, also when they end on the
    // next day; locked and pending ones are listed but cannot be ticked. The list is copied when the
    // dialog opens.
    m_fake->m_entries = {
        entry("late", "2026-03-01T21:00:00Z", "2026-03-01T23:00:00Z"), // 23:00 to 01:00 local
        entry("next-day", "2026-03-01T22:30:00Z", "2026-03-01T22:45:00Z"), // 00:30 on the 2nd
        entry("locked", "2026-03-01T12:00:00Z", "2026-03-01T13:00:00Z", { { "period_locked", true } }),
        entry("pending", "2026-03-01T10:00:00Z", "2026-03-01T11:00:00Z", { { "local_pending", true } }),
        entry("other", "2026-03-01T09:00:00Z", "2026-03-01T09:30:00Z", { { "workspace_id", "ws-2" } }),
        entry("early", "2026-02-28T22:30:00Z", "2026-02-28T23:00:00Z"), // 00:30 on the 1st
        entry("before", "2026-02-28T21:30:00Z", "2026-02-28T21:45:00Z"), // 23:30 on 28 February
    };
    QVERIFY(open());
    // The opener is called with the entry itself, so the test depends on the data and not on which
    // row of the window shows "late".
    QVERIFY(QMetaObject::invokeMethod(m_harness->window(), "openMerge", Q_ARG(QVariant, m_fake->m_entries[0])));
    QVERIFY(waitOpened(QStringLiteral("mergeDialog")));
    QStringList ids;
    for (const QVariant &candidate : m_harness->evaluate(QStringLiteral("mergeDialog.item.rows")).toList())
        ids.append(candidate.toMap().value(QStringLiteral("id")).toString());
    // At +02:00 "early" starts at 00:30 on 1 March and belongs to the day, though its UTC date is
    // 28 February. "next-day" starts at 00:30 on the 2nd and is left out, though its UTC date is 1
    // March. "other" is in another workspace.
    QCOMPARE(ids, (QStringList { "late", "locked", "pending", "early" }));
    const QList<QQuickItem *> boxes = candidates();
    QCOMPARE(boxes.size(), 4);
    QVERIFY(boxes[0]->property("enabled").toBool());
    QVERIFY(!boxes[1]->property("enabled").toBool());
    QVERIFY(!boxes[2]->property("enabled").toBool());
    QVERIFY(boxes[3]->property("enabled").toBool());
    QCOMPARE(m_harness->read(QStringLiteral("mergeDialog"), "generation").toInt(), 7);

    m_fake->m_entries.removeLast();
    // After removeLast() takes "before", index 3 is "pending", which is one of the candidates. A
    // list that followed the controller would shrink to three.
    m_fake->m_entries.removeAt(3);
    m_fake->touch();
    QCOMPARE(m_harness->evaluate(QStringLiteral("mergeDialog.item.rows.length")).toInt(), 4);
}

// Each dialog with a Cancel button gets two rows. The deleted entries dialog has Close instead and
// so is only escaped.
void TestWindowEntryDialogs::cancelAndEscapeCallNothing_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<bool>("escape");

    for (const char *dialog : { "editDialog", "splitDialog", "deleteEntryDialog", "mergeDialog", "manualDialog" }) {
        QTest::addRow("%s cancelled", dialog) << QString::fromLatin1(dialog) << false;
        QTest::addRow("%s escaped", dialog) << QString::fromLatin1(dialog) << true;
    }
    QTest::newRow("deletedDialog escaped") << "deletedDialog" << true;
}

// The time fields are filled before the dialog is dismissed, so that a dialog which wrongly
// answered as OK would have something complete to send.
void TestWindowEntryDialogs::cancelAndEscapeCallNothing()
{
    QFETCH(QString, dialog);
    QFETCH(bool, escape);

    m_fake->m_entries = { entry("a", "2026-03-01T08:00:00Z", "2026-03-01T09:00:00Z"),
        entry("b", "2026-03-01T06:00:00Z", "2026-03-01T07:00:00Z") };
    m_fake->m_deletedEntries = { entry("d", "2026-03-01T04:00:00Z", "2026-03-01T05:00:00Z") };
    QVERIFY(open());
    QVERIFY(openAsTheUserDoes(dialog));
    // Whatever time fields are made (the open dialog's; the others are made on their first opening).
    const std::pair<const char *, const char *> typed[] { { "splitAt", "2026-03-01T10:30:00+02:00" },
        { "manualFrom", "2026-03-01T10:30:00+02:00" }, { "manualTo", "2026-03-01T11:30:00+02:00" } };
    for (const auto &[field, text] : typed) {
        // find() may return null here, unlike a lookup that must succeed, because a dialog that
        // has not been opened yet has not made its fields.
        if (QObject *found = m_harness->find(QString::fromLatin1(field)))
            found->setProperty("text", QString::fromLatin1(text));
    }
    if (escape) {
        QTest::keyClick(m_harness->window(), Qt::Key_Escape);
    } else {
        QQuickItem *cancel = dialogButton(dialog, "Cancel");
        QVERIFY(cancel);
        QCOMPARE(cancel->property("text").toString(), QStringLiteral("Cancel"));
        m_harness->click(cancel);
    }
    QTRY_VERIFY(!m_harness->read(dialog, "visible").toBool());
    // writes() covers every call that would change data, so a dialog calling some other method
    // than its own would be caught as well.
    QCOMPARE(writes(), QStringList());
}

// The manual entry dialog is left out: its OK works during a sync, as the "stored while busy" row
// of manualEntry_data() shows.
void TestWindowEntryDialogs::okIsHeldWhileBusy_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QString>("call");

    QTest::newRow("edit") << "editDialog"
                          << "editEntry";
    QTest::newRow("split") << "splitDialog"
                           << "splitEntry";
    QTest::newRow("delete") << "deleteEntryDialog"
                            << "deleteEntry";
    QTest::newRow("merge") << "mergeDialog"
                           << "mergeEntries";
}

// A sync can begin after the dialog was opened, so the hold has to follow the controller live,
// both on and off, as well as apply at the opening.
void TestWindowEntryDialogs::okIsHeldWhileBusy()
{
    QFETCH(QString, dialog);
    QFETCH(QString, call);

    m_fake->m_entries = { entry("a", "2026-03-01T08:00:00Z", "2026-03-01T09:00:00Z") };
    QVERIFY(open());
    QVERIFY(openAsTheUserDoes(dialog));
    QQuickItem *ok = dialogButton(dialog, "Ok");
    QVERIFY(ok && ok->isEnabled());

    // A background sync starts: OK waits, the dialog and what was typed stay.
    m_fake->m_busy = true;
    m_fake->touch();
    QVERIFY(!ok->isEnabled());
    m_harness->click(ok);
    // A call or a close that the click had merely queued would come later than the checks. Running
    // the posted events first gives it the chance to appear and fail the test.
    QVERIFY(TestUtil::drainPosted());
    QVERIFY(m_harness->read(dialog, "visible").toBool());
    QVERIFY(m_fake->callsOf(call).isEmpty());

    m_fake->m_busy = false;
    m_fake->touch();
    QVERIFY(ok->isEnabled());
    pressOk(dialog);
    // The count covers the whole test so far. Two calls would mean that the click made while busy
    // had been stored up and sent on release.
    QCOMPARE(m_fake->callsOf(call).size(), 1);

    // Opened while busy, OK is held from the start.
    m_fake->m_busy = true;
    m_fake->touch();
    // The dialog is opened directly here, without its opener, since just the state of OK is looked
    // at. Escape then closes it, which also shows that a busy controller does not trap the user.
    m_harness->evaluate(dialog + QStringLiteral(".get().open()"));
    QVERIFY(waitOpened(dialog));
    QVERIFY(!dialogButton(dialog, "Ok")->isEnabled());
    QTest::keyClick(m_harness->window(), Qt::Key_Escape);
    QTRY_VERIFY(!m_harness->read(dialog, "visible").toBool());
}

// Return answers a dialog as its OK does, Escape as Cancel: a confirmation needs no mouse. A focused
// button answers for itself, and a held OK (busy) is not pressed by the key either.
void TestWindowEntryDialogs::returnAnswersAsOk_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QString>("focus"); // objectName of what has the focus; empty: the dialog's own
    QTest::addColumn<bool>("busy");
    QTest::addColumn<QString>("call"); // empty: nothing is sent

    QTest::newRow("delete: Return") << "deleteEntryDialog"
                                    << "" << false << "deleteEntry";
    QTest::newRow("delete: Return while busy") << "deleteEntryDialog"
                                               << "" << true << "";
    QTest::newRow("delete: Return on the focused Cancel") << "deleteEntryDialog"
                                                          << "Cancel" << false << "";
    QTest::newRow("edit: Return in the description") << "editDialog"
                                                     << "editText" << false << "editEntry";
    QTest::newRow("split: Return in the time field") << "splitDialog"
                                                     << "splitAt" << false << "splitEntry";
}

// The busy state begins after the dialog is open and the focus is set, so the key meets an OK that
// was available a moment before.
void TestWindowEntryDialogs::returnAnswersAsOk()
{
    QFETCH(QString, dialog);
    QFETCH(QString, focus);
    QFETCH(bool, busy);
    QFETCH(QString, call);

    m_fake->m_entries = { entry("a", "2026-03-01T08:00:00Z", "2026-03-01T09:00:00Z") };
    QVERIFY(open());
    QVERIFY(openAsTheUserDoes(dialog));
    if (dialog == u"splitDialog")
        m_harness->write(QStringLiteral("splitAt"), "text", QStringLiteral("2026-03-01T10:30:00+02:00"));
    // When the focus column is empty, the focus stays where the opening put it. That is the case
    // that shows a confirmation can be answered without moving anywhere first.
    if (focus == u"Cancel")
        dialogButton(dialog, "Cancel")->forceActiveFocus();
    else if (!focus.isEmpty())
        m_harness->item(focus)->forceActiveFocus();
    if (busy) {
        m_fake->m_busy = true;
        m_fake->touch();
    }
    m_fake->clearCalls();

    QTest::keyClick(m_harness->window(), Qt::Key_Return);
    if (call.isEmpty()) {
        // Two kinds of row send nothing but end differently: Return on Cancel presses Cancel and
        // closes the dialog, while Return on a held OK leaves it open.
        QCOMPARE(writes(), QStringList());
        // Busy: the dialog stays with what it holds; a focused Cancel closed it.
        QTRY_COMPARE(m_harness->read(dialog, "visible").toBool(), busy);
        if (busy) {
            QTest::keyClick(m_harness->window(), Qt::Key_Escape);
            QTRY_VERIFY(!m_harness->read(dialog, "visible").toBool());
            QCOMPARE(writes(), QStringList());
        }
        return;
    }
    QTRY_VERIFY(!m_harness->read(dialog, "visible").toBool());
    QCOMPARE(writes(), QStringList { call });
}

void TestWindowEntryDialogs::manualEntry_data()
{
    QTest::addColumn<bool>("stored");
    QTest::addColumn<bool>("busy");

    QTest::newRow("stored: the fields empty") << true << false;
    QTest::newRow("refused: the fields stay") << false << false;
    QTest::newRow("stored while busy") << true << true;
}

// The controller's answer decides what happens to the fields: they are emptied when addManual
// succeeds and left alone when it is refused, so that the user can correct the entry instead of
// typing it again.
void TestWindowEntryDialogs::manualEntry()
{
    QFETCH(bool, stored);
    QFETCH(bool, busy);

    m_fake->m_addManualResult = stored;
    QVERIFY(open());
    // The project and the billable flag are taken from the window's own controls, not from the
    // dialog. Row 1 of this picker is p-2, while the edit dialog has "No project" in front and
    // shows p-2 in row 2.
    m_harness->write(QStringLiteral("projectSelect"), "currentIndex", 1);
    m_harness->write(QStringLiteral("billable"), "checked", true);
    m_fake->m_busy = busy;
    m_fake->touch();
    m_harness->evaluate(QStringLiteral("manualDialog.get().open()"));
    QVERIFY(waitOpened(QStringLiteral("manualDialog")));
    QCOMPARE(m_harness->read(QStringLiteral("manualDialog"), "title").toString(), QStringLiteral("Manual entry"));
    QCOMPARE(m_harness->read(QStringLiteral("manualFromLabel"), "text").toString(), QStringLiteral("Start"));
    QCOMPARE(m_harness->read(QStringLiteral("manualToLabel"), "text").toString(), QStringLiteral("End"));
    m_harness->write(QStringLiteral("manualDescription"), "text", QStringLiteral("Call"));
    m_harness->write(QStringLiteral("manualFrom"), "text", QStringLiteral("2026-03-01T10:00:00+02:00"));
    m_harness->write(QStringLiteral("manualTo"), "text", QStringLiteral("2026-03-01T11:00:00+02:00"));
    m_harness->click(dialogButton(QStringLiteral("manualDialog"), "Ok"));
    // The call has no generation or version, since no existing entry is being changed. The order
    // is description, project, start, stop and billable.
    QCOMPARE(onlyCall(QStringLiteral("addManual")),
        (QVariantList { "Call", "p-2", "2026-03-01T10:00:00+02:00", "2026-03-01T11:00:00+02:00", true }));
    // A stored entry closes the dialog; a refused one keeps it open over what was typed.
    QTRY_COMPARE(m_harness->read(QStringLiteral("manualDialog"), "opened").toBool(), !stored);

    // Only a refusal leaves "Call" behind. The times are compared as empty or not with the same
    // flag, so one body serves both outcomes.
    const QString kept = stored ? QString() : QStringLiteral("Call");
    QCOMPARE(m_harness->read(QStringLiteral("manualDescription"), "text").toString(), kept);
    QCOMPARE(m_harness->read(QStringLiteral("manualFrom"), "text").toString().isEmpty(), stored);
    QCOMPARE(m_harness->read(QStringLiteral("manualTo"), "text").toString().isEmpty(), stored);
    // Reopened, the dialog shows what a refused attempt left.
    m_harness->evaluate(QStringLiteral("manualDialog.get().open()"));
    QVERIFY(waitOpened(QStringLiteral("manualDialog")));
    QCOMPARE(m_harness->read(QStringLiteral("manualDescription"), "text").toString(), kept);
}

// The limit must also hold for text that is set by the program: of 5,000 characters, 4,096 remain.
// There is no stored text to protect here, so the exception made for the edit dialog does not
// apply.
void TestWindowEntryDialogs::manualDescriptionIsLimited()
{
    QVERIFY(open());
    m_harness->click(m_harness->item(QStringLiteral("manualEntry")));
    QVERIFY(waitOpened(QStringLiteral("manualDialog")));
    QCOMPARE(m_harness->read(QStringLiteral("manualDescription"), "maximumLength").toInt(), 4096);
    QCOMPARE(m_harness->read(QStringLiteral("description"), "maximumLength").toInt(), 4096);
    m_harness->write(QStringLiteral("manualDescription"), "text", QString(5000, u'y'));
    QCOMPARE(m_harness->read(QStringLiteral("manualDescription"), "text").toString().size(), 4096);
}

// This dialog stays open and follows the controller while it is shown, unlike the merge dialog,
// whose list is fixed at the opening.
void TestWindowEntryDialogs::deletedEntries()
{
    m_fake->m_deletedEntries = { entry("d1", "2026-03-01T08:00:00Z", "2026-03-01T09:00:00Z", { { "version", 4 } }),
        entry("d2", "2026-03-01T06:00:00Z", "2026-03-01T07:00:00Z",
            { { "local_pending", true }, { "description", "" } }) };
    QVERIFY(open());
    m_harness->click(m_harness->item(QStringLiteral("deletedEntries")));
    QVERIFY(waitOpened(QStringLiteral("deletedDialog")));
    QCOMPARE(m_harness->read(QStringLiteral("deletedDialog"), "title").toString(), QStringLiteral("Deleted entries"));
    QCOMPARE(
        dialogButton(QStringLiteral("deletedDialog"), "Close")->property("text").toString(), QStringLiteral("Close"));
    QVERIFY(!dialogButton(QStringLiteral("deletedDialog"), "Ok"));
    QVERIFY(!m_harness->item(QStringLiteral("deletedEmpty"))->isVisible());
    QObject *dialog = m_harness->object(QStringLiteral("deletedDialog"));
    // The rows are looked up anew on each use because a reload may rebuild them, and a pointer
    // kept from before could then refer to a row that is gone.
    const auto rows = [&] { return EntriesWindow::itemsIn(dialog, QStringLiteral("deletedRow")); };
    QTRY_COMPARE(rows().size(), 2);
    const auto textOf = [&](int i) {
        return EntriesWindow::seen(rows()[i]->findChild<QObject *>(QStringLiteral("deletedText"))->property("text"));
    };
    const auto restoreOf = [&](int i) { return rows()[i]->findChild<QQuickItem *>(QStringLiteral("restoreEntry")); };
    QCOMPARE(textOf(0), QStringLiteral("Work d1 · 2026-03-01 10:00 · 01:00:00"));
    QCOMPARE(textOf(1), QStringLiteral("No description · 2026-03-01 08:00 · 01:00:00"));
    // The date and the time keep their order inside a right-to-left line.
    QVERIFY(rows()[0]
                ->findChild<QObject *>(QStringLiteral("deletedText"))
                ->property("text")
                .toString()
                .contains(QStringLiteral("\u200E2026-03-01 10:00\u200E · \u200E01:00:00\u200E")));
    QVERIFY(restoreOf(0)->isEnabled());
    // d2 has a change still waiting locally, so it cannot be restored yet, while d1 can.
    QVERIFY(!restoreOf(1)->isEnabled());

    // Restore passes the generation of the moment and the row's version; a restore that leaves the
    // entry among the deleted ones (the controller refused it) keeps the dialog open.
    m_fake->m_scopeGeneration = 11;
    m_fake->touch();
    m_harness->click(restoreOf(0));
    // The generation is 11, not the 7 of the opening: the list is live, so the row that was
    // clicked belongs to the current scope. The version is that of the row, 4.
    QCOMPARE(onlyCall(QStringLiteral("restoreEntry")), (QVariantList { "d1", 11, 4 }));
    QVERIFY(dialog->property("visible").toBool());

    // The list follows the Controller.
    m_fake->m_deletedEntries.removeFirst();
    m_fake->touch();
    QTRY_COMPARE(rows().size(), 1);
    m_fake->m_busy = true;
    m_fake->touch();
    // d2 is replaced by an entry that is no longer pending while the controller is still busy. Its
    // button can then be disabled by the busy state alone, and it becomes enabled as soon as that
    // ends.
    m_fake->m_deletedEntries[0] = entry("d2", "2026-03-01T06:00:00Z", "2026-03-01T07:00:00Z");
    m_fake->touch();
    QVERIFY(!restoreOf(0)->isEnabled());
    m_fake->m_busy = false;
    m_fake->touch();
    QVERIFY(restoreOf(0)->isEnabled());

    m_fake->m_deletedEntries.clear();
    m_fake->touch();
    QTRY_COMPARE(rows().size(), 0);
    QVERIFY(m_harness->item(QStringLiteral("deletedEmpty"))->isVisible());
    QCOMPARE(m_harness->read(QStringLiteral("deletedEmpty"), "text").toString(), QStringLiteral("No deleted entries."));
}

// A line of the deleted-entries and merge lists starts at the row's leading edge whatever the script of
// its description: the right in Hebrew, the left in English.
void TestWindowEntryDialogs::linesStartAtTheLeadingEdge_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("description");
    QTest::newRow("Latin description in Hebrew") << "he"
                                                 << "Design review";
    QTest::newRow("Hebrew description in English") << "en"
                                                   << "סקירת עיצוב";
}

// A text without a fixed alignment follows the direction of its own script in Qt Quick. The data
// pairs each language with a description of the other script, because with a matching pair the
// natural alignment would hide the mistake.
void TestWindowEntryDialogs::linesStartAtTheLeadingEdge()
{
    QFETCH(QString, language);
    QFETCH(QString, description);

    m_fake->m_uiLanguage = language;
    m_fake->m_entries
        = { entry("a", "2026-03-01T08:00:00Z", "2026-03-01T09:00:00Z", { { "description", description } }),
              entry("b", "2026-03-01T06:00:00Z", "2026-03-01T07:00:00Z", { { "description", description } }) };
    m_fake->m_deletedEntries
        = { entry("d", "2026-03-01T04:00:00Z", "2026-03-01T05:00:00Z", { { "description", description } }) };
    QVERIFY(open());
    const int leading = language == u"he" ? Qt::AlignRight : Qt::AlignLeft;

    m_harness->click(m_harness->item(QStringLiteral("deletedEntries")));
    QVERIFY(waitOpened(QStringLiteral("deletedDialog")));
    QObject *deleted = m_harness->object(QStringLiteral("deletedDialog"));
    QTRY_COMPARE(EntriesWindow::itemsIn(deleted, QStringLiteral("deletedText")).size(), 1);
    // effectiveHorizontalAlignment is the side actually used after any mirroring, while
    // horizontalAlignment would give just the value that was set.
    QCOMPARE(EntriesWindow::itemsIn(deleted, QStringLiteral("deletedText"))
                 .first()
                 ->property("effectiveHorizontalAlignment")
                 .toInt(),
        leading);
    QTest::keyClick(m_harness->window(), Qt::Key_Escape);
    QTRY_VERIFY(!deleted->property("visible").toBool());

    QVERIFY(QMetaObject::invokeMethod(m_harness->window(), "openMerge", Q_ARG(QVariant, m_fake->m_entries[0])));
    QVERIFY(waitOpened(QStringLiteral("mergeDialog")));
    const QList<QQuickItem *> boxes = candidates();
    QCOMPARE(boxes.size(), 2);
    for (QQuickItem *box : boxes) {
        // A check box draws its label in its content item, so the alignment has to be read there
        // and not on the box.
        auto *text = box->property("contentItem").value<QQuickItem *>();
        QCOMPARE(text->property("effectiveHorizontalAlignment").toInt(), leading);
    }
}

// The examples depend on the current hour, so the expected values are worked out while the test
// runs. The language is Hebrew to show that these fields stay left to right and that their
// accessible names are translated.
void TestWindowEntryDialogs::timeFields()
{
    m_fake->m_entries = { entry("a", "2026-03-01T08:00:00Z", "2026-03-01T09:00:00Z") };
    m_fake->m_uiLanguage = QStringLiteral("he");
    QVERIFY(open());
    // The current time is cut to the full hour in UTC: 14:37 gives 14:00. The offsets in the table
    // then give 14:00 for a start, 14:30 for a split and 15:00 for an end, before the conversion
    // to local time.
    const QDateTime hour = [] {
        QDateTime now = QDateTime::currentDateTimeUtc();
        now.setTime(QTime(now.time().hour(), 0));
        return now;
    }();
    // The conversion goes through the real EntryOps function with a named zone, since the offset
    // of that zone changes over the year and a fixed +02:00 would fail in summer.
    const auto example = [&](int minutes) {
        return EntryOps::entryInputStamp(
            hour.addSecs(minutes * 60).toString(Qt::ISODate), QStringLiteral("Asia/Jerusalem"));
    };

    struct Field
    {
        const char *name;
        int minutes;
        QString accessible;
    };
    const QList<Field> fields { { "editStart", 0, QStringLiteral("זמן התחלה עם אזור זמן") },
        { "editStop", 60, QStringLiteral("זמן סיום עם אזור זמן") },
        { "splitAt", 30, QStringLiteral("זמן פיצול עם אזור זמן") },
        { "manualFrom", 0, QStringLiteral("זמן התחלה עם אזור זמן") },
        { "manualTo", 60, QStringLiteral("זמן סיום עם אזור זמן") } };
    // Hidden, no example (the dialogs made, as after a first opening, but not shown).
    for (const char *dialog : { "editDialog", "splitDialog", "manualDialog" })
        m_harness->evaluate(QString::fromLatin1(dialog) + QStringLiteral(".get()"));
    // get() has made the fields without showing them. The example is therefore tied to the dialog
    // being shown, which keeps a time from an earlier hour from lingering in a hidden field.
    for (const Field &field : fields)
        QCOMPARE(m_harness->read(QString::fromLatin1(field.name), "placeholderText").toString(), QString());

    m_harness->click(qobject_cast<QQuickItem *>(inRow(0, "editEntry")));
    QVERIFY(waitOpened(QStringLiteral("editDialog")));
    // The other two dialogs are opened over the edit dialog, so all five fields are showing at
    // once and one loop can check them.
    m_harness->evaluate(QStringLiteral("manualDialog.get().open()"));
    m_harness->evaluate(QStringLiteral("splitDialog.get().open()"));
    QTRY_VERIFY(m_harness->read(QStringLiteral("splitDialog"), "opened").toBool());
    for (const Field &field : fields) {
        const QString name = QString::fromLatin1(field.name);
        QObject *found = m_harness->object(name);
        QCOMPARE(found->property("placeholderText").toString(), example(field.minutes));
        // Left to right also in Hebrew.
        QQuickItem *item = qobject_cast<QQuickItem *>(found);
        QCOMPARE(item->property("effectiveHorizontalAlignment").toInt(), int(Qt::AlignLeft));
        QCOMPARE(found->property("labelText").toString(), field.accessible);
    }
}

// A dialog reopened after the user had moved on inside it (to a later field, to Cancel) gives the
// keys to its first control straight away, and to nothing else of the dialog on the way: a screen
// reader names every control the keys pass through. `later` and `first` are objectNames, or "Ok" and
// "Cancel" for the standard buttons.
void TestWindowEntryDialogs::reopenedDialogFocusesItsFirstControl_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QString>("later");
    QTest::addColumn<QString>("first");

    QTest::newRow("edit, left on the end time") << "editDialog"
                                                << "editStop"
                                                << "editText";
    QTest::newRow("edit, left on Cancel") << "editDialog"
                                          << "Cancel"
                                          << "editText";
    QTest::newRow("manual entry, left on the end time") << "manualDialog"
                                                        << "manualTo"
                                                        << "manualDescription";
    QTest::newRow("split, left on Cancel") << "splitDialog"
                                           << "Cancel"
                                           << "splitAt";
    QTest::newRow("merge, left on the kept details") << "mergeDialog"
                                                     << "mergeKeep"
                                                     << "mergeCandidate";
    QTest::newRow("delete, left on Cancel") << "deleteEntryDialog"
                                            << "Cancel"
                                            << "Ok";
}

// The first opening leaves the focus on a later control and closes the dialog. The second one
// records each focus change inside the dialog, which catches a brief stop at the old control that
// a look at the final state would miss.
void TestWindowEntryDialogs::reopenedDialogFocusesItsFirstControl()
{
    QFETCH(QString, dialog);
    QFETCH(QString, later);
    QFETCH(QString, first);

    m_fake->m_entries = { entry("a", "2026-03-01T08:00:00Z", "2026-03-01T09:00:00Z"),
        entry("b", "2026-03-01T06:00:00Z", "2026-03-01T07:00:00Z") };
    QVERIFY(open());
    // The names resolve when the lambda is called, so the control expected after reopening is
    // looked up in the dialog as it is then. The merge candidates come from a repeated list and
    // are taken by position; value(0) gives null when there are none.
    const auto control = [&](const QString &name) -> QQuickItem * {
        if (name == u"Ok" || name == u"Cancel")
            return dialogButton(dialog, name.toLatin1().constData());
        if (name == u"mergeCandidate")
            return candidates().value(0);
        return m_harness->item(name);
    };
    QVERIFY(openAsTheUserDoes(dialog));
    QQuickItem *leftOn = control(later);
    QVERIFY(leftOn);
    leftOn->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(m_harness->window(), Qt::Key_Escape);
    QTRY_VERIFY(!m_harness->read(dialog, "visible").toBool());

    // Every item of the dialog that has the keys, in order, from the moment it is asked to open.
    auto *frame = m_harness->object(dialog)->property("contentItem").value<QQuickItem *>()->parentItem();
    // A popup is not an item itself, so the parent of its content item stands for it. That parent
    // also holds the footer with the standard buttons, which a search below the content item would
    // miss.
    QVERIFY(frame);
    QList<QQuickItem *> focused;
    QQuickWindow *window = m_harness->window();
    const QMetaObject::Connection following = connect(window, &QQuickWindow::activeFocusItemChanged, this, [&] {
        QQuickItem *now = window->activeFocusItem();
        // Opening by a row button or a menu moves the focus through the window as well, and those
        // stops are left out. The frame itself counts, because the keys would rest there for a
        // moment if the dialog took them before its first control.
        if (now && (now == frame || frame->isAncestorOf(now)))
            focused.append(now);
    });
    QVERIFY(openAsTheUserDoes(dialog));
    disconnect(following);

    QQuickItem *expected = control(first);
    QVERIFY(expected);
    // Exactly one entry is expected. Had the focus come back to Cancel and then moved on, the list
    // would hold Cancel and the first control, and the comparison would fail although the dialog
    // ended in the right place.
    QCOMPARE(focused, QList<QQuickItem *> { expected });
    QCOMPARE(window->activeFocusItem(), expected);
    // As after Tab: the control shows where the keyboard is.
    if (expected->property("visualFocus").isValid())
        QVERIFY(expected->property("visualFocus").toBool());
}

// QTEST_MAIN makes the application object that the window needs. The moc file is included after it
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestWindowEntryDialogs)
#include "tst_window_entry_dialogs.moc"
