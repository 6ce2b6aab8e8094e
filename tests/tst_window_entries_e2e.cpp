// The closed-entries card end to end: the real Main over a real Controller (with its real Vault)
// against the stand-in server on loopback. What the user does in the list, the entry menu and the
// dialogs arrives at the server as it should: an edit of the description alone sends only the
// description, also for an entry whose project the workspace does not list; a split is refused at
// the entry's start and sent one second later; a merge sends the entries in the order they were
// ticked; a deleted entry moves to the deleted entries and comes back on restore. A description
// holding markup is shown as text and nothing fetches what it names. A new time zone from the
// server while the window is open labels the days anew.
#include "controllerprobe.h"
#include "e2e.h"
#include "entrieswindow.h"
#include "livecontroller.h"
#include "windowharness.h"

#include <QtQml/qqmlextensionplugin.h>

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

// The QML module is linked in statically, so nothing else refers to its plugin class. Without this
// import the linker may drop it, and the module's types would then be missing when the window
// loads.
Q_IMPORT_QML_PLUGIN(TallywayPlugin)

using namespace EntriesWindow;

namespace {

// Gives an empty string when the object has no id, so a failed seeding shows up as an empty id
// rather than as an error here.
QString idOf(const QJsonObject &entry)
{
    return entry.value(QStringLiteral("id")).toString();
}

// QJsonObject keeps its keys sorted, so the bytes do not depend on the order in which a body was
// built, and tests can compare it with a literal whose keys are in alphabetical order. A value
// that is neither an array nor an object comes out as {}.
QByteArray compact(const QJsonValue &value)
{
    return value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                           : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
}

// Keeps the order of the server's log. The suffix must be the very end of the target, so a request
// with anything after it, such as a query, is not found.
QList<LoggedRequest> requestsEndingIn(DevServer &server, const QString &suffix)
{
    QList<LoggedRequest> found;
    for (const LoggedRequest &request : server.requestLog()) {
        if (request.target.endsWith(suffix))
            found.append(request);
    }
    return found;
}

} // namespace

class TestWindowEntriesEndToEnd : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QtTest runs this once before the tests. Each test then builds its own LiveController and
    // window, so no entries or log lines pass from one to the next.
    void initTestCase();
    // QtTest pairs this with the test of the same name without _data and runs that test once for
    // each row added here.
    void editOfTheDescriptionSendsOnlyIt_data();
    void editOfTheDescriptionSendsOnlyIt();
    void splitRefusedAtTheStartThenSent();
    void mergeSendsTheTickOrder();
    void deleteAndRestore();
    void markupInADescriptionFetchesNothing();
    void dayHeadersFollowTheServersZone();

private:
    // Connects the Controller and opens the window over it, in English.
    static bool start(LiveController &live, std::unique_ptr<WindowHarness> &harness);
    // A failed QVERIFY2 returns only from this helper, not from the test that called it. The test
    // is still marked as failed but runs on, which is harmless as long as this stays its last
    // statement.
    static void checkNoWarnings(const WindowHarness &harness);
};

void TestWindowEntriesEndToEnd::initTestCase()
{
    // The two names decide where Qt keeps default settings and data, so they are set before any
    // Controller or window exists.
    QCoreApplication::setOrganizationName(QStringLiteral("Tallyway"));
    QCoreApplication::setApplicationName(QStringLiteral("Tallyway"));
    // Each test destroys its window at its end. Without this, closing the last window would ask
    // the application to quit while later tests still need its event loop.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    WindowHarness::prepareApplication();
}

// Reports failure by its return value, since a QVERIFY in here would leave only this function;
// callers wrap the call in QVERIFY. Entries are seeded before the call, so they are already on the
// server when the Controller connects.
bool TestWindowEntriesEndToEnd::start(LiveController &live, std::unique_ptr<WindowHarness> &harness)
{
    if (!live.connect())
        return false;
    // Set before the window loads, because the tests compare English texts, both of the window and
    // of the Controller's messages.
    live.controller().setUiLanguage(QStringLiteral("en"));
    // The harness keeps a pointer to the Controller. Callers therefore declare it after the
    // LiveController, so that it is destroyed first.
    harness = std::make_unique<WindowHarness>(&live.controller(), false);
    if (!harness->load())
        return false;
    // A loaded window may not yet accept changes to time. Waiting for this property keeps the
    // first click of a test from landing on a control that is still disabled.
    return QTest::qWaitFor([&] { return harness->window()->property("canWriteTime").toBool(); });
}

void TestWindowEntriesEndToEnd::checkNoWarnings(const WindowHarness &harness)
{
    const QStringList warnings = harness.warnings();
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
}

void TestWindowEntriesEndToEnd::editOfTheDescriptionSendsOnlyIt_data()
{
    // Both rows expect the same request; only the text shown for the project differs.
    QTest::addColumn<bool>("listedProject");

    QTest::newRow("a project of the workspace") << true;
    QTest::newRow("a project the workspace does not list") << false;
}

void TestWindowEntriesEndToEnd::editOfTheDescriptionSendsOnlyIt()
{
    QFETCH(bool, listedProject);

    LiveController live;
    // In the second row no catalog item is added under this id, so the entry points at a project
    // that the workspace does not list.
    QString projectId = QStringLiteral("7d1c51a3-5b0e-4d43-9c55-0f3e9b1f2a10");
    if (listedProject) {
        projectId = idOf(live.server().addCatalogItem(QStringLiteral("projects"),
            { { QStringLiteral("workspace_id"), live.homeWorkspace() },
                { QStringLiteral("name"), QStringLiteral("Docs") } }));
        QVERIFY(!projectId.isEmpty());
    }
    // Version 3 is what the edit must name as its base, and the stored entry must come out as
    // version 4. Project and billable are set so that the payload would betray them if the dialog
    // sent unchanged fields along.
    const QJsonObject seeded
        = live.seedEntry(QStringLiteral("2026-03-01T08:00:00Z"), QStringLiteral("2026-03-01T09:30:00Z"),
            { { QStringLiteral("description"), QStringLiteral("Wrtiing") }, { QStringLiteral("project_id"), projectId },
                { QStringLiteral("billable"), true }, { QStringLiteral("version"), 3 } });
    std::unique_ptr<WindowHarness> harness;
    QVERIFY(start(live, harness));

    // rowOf gives -1 for an entry that is not in the list, so the index is checked before it is
    // used to find a button.
    const int index = rowOf(*harness, idOf(seeded));
    QVERIFY(index >= 0);
    harness->click(inRow(*harness, index, QStringLiteral("editEntry")));
    QVERIFY(waitOpened(*harness, QStringLiteral("editDialog")));
    // The dialog shows times in the user's zone: 08:00 UTC is 10:00 at +02:00.
    QCOMPARE(
        harness->read(QStringLiteral("editStart"), "text").toString(), QStringLiteral("2026-03-01T10:00:00+02:00"));
    // The unlisted project has no name to show, so a placeholder stands in for it. Pressing OK
    // with the placeholder selected must not count as a change of project.
    QCOMPARE(harness->read(QStringLiteral("editProject"), "displayText").toString(),
        listedProject ? QStringLiteral("Docs") : QStringLiteral("Current project (not listed)"));
    harness->write(QStringLiteral("editText"), "text", QStringLiteral("Writing"));

    // Cleared just before OK, so that only what the edit causes is counted.
    live.server().clearRequestLog();
    // Read before the press. Read afterwards, it could already include the round that settle has
    // to wait for.
    const int before = live.readyCount();
    QVERIFY(pressOk(*harness, QStringLiteral("editDialog")));
    QVERIFY(live.settle(before));
    const QList<QJsonObject> pushed = E2E::pushedMutations(live.server());
    QCOMPARE(pushed.size(), 1);
    QCOMPARE(pushed.first().value(QStringLiteral("operation")).toString(), QStringLiteral("entry.update"));
    QCOMPARE(pushed.first().value(QStringLiteral("entity_id")).toString(), idOf(seeded));
    QCOMPARE(pushed.first().value(QStringLiteral("base_version")).toInteger(), 3);
    // The whole payload is compared, so an unchanged time, project or billable flag sent along
    // would fail here.
    QCOMPARE(compact(pushed.first().value(QStringLiteral("payload"))), QByteArray(R"({"description":"Writing"})"));
    const QJsonObject stored = live.server().entry(idOf(seeded));
    QCOMPARE(stored.value(QStringLiteral("project_id")).toString(), projectId);
    QCOMPARE(stored.value(QStringLiteral("version")).toInteger(), 4);
    // The macro evaluates the expression again on each try, so the row is looked up anew in case
    // the list is rebuilt in the meantime.
    QTRY_COMPARE(EntriesWindow::inRow(*harness, rowOf(*harness, idOf(seeded)), QStringLiteral("entryDescription"))
                     ->property("text")
                     .toString(),
        QStringLiteral("Writing"));
    checkNoWarnings(*harness);
}

void TestWindowEntriesEndToEnd::splitRefusedAtTheStartThenSent()
{
    LiveController live;
    const QJsonObject seeded
        = live.seedEntry(QStringLiteral("2026-03-01T08:00:00Z"), QStringLiteral("2026-03-01T10:00:00Z"),
            { { QStringLiteral("description"), QStringLiteral("Long task") }, { QStringLiteral("version"), 3 } });
    std::unique_ptr<WindowHarness> harness;
    QVERIFY(start(live, harness));
    // From here on the log holds only what the two split attempts send.
    live.server().clearRequestLog();

    // At the exact start: refused by the Controller, nothing sent.
    int index = rowOf(*harness, idOf(seeded));
    QVERIFY(pressMenu(*harness, index, QStringLiteral("splitEntry")));
    QVERIFY(waitOpened(*harness, QStringLiteral("splitDialog")));
    // 10:00 at +02:00 is 08:00 UTC, exactly the entry's start; a split there would leave a first
    // part of no length.
    harness->write(QStringLiteral("splitAt"), "text", QStringLiteral("2026-03-01T10:00:00+02:00"));
    QVERIFY(pressOk(*harness, QStringLiteral("splitDialog")));
    // Compared without waiting: the refusal must already be there when OK returns, as no answer
    // from the server is involved.
    QCOMPARE(
        live.controller().message(), QStringLiteral("The split time must be a whole second strictly inside the entry"));
    // The status line can carry more text after a middle dot, so only the part before the first
    // one is compared.
    QCOMPARE(harness->read(QStringLiteral("statusMessage"), "text").toString().section(QStringLiteral(" · "), 0, 0),
        QStringLiteral("The split time must be a whole second strictly inside the entry"));
    QVERIFY(requestsEndingIn(live.server(), QStringLiteral("/split")).isEmpty());

    // One second later: sent in UTC with the version the dialog was opened with.
    QVERIFY(pressMenu(*harness, index, QStringLiteral("splitEntry")));
    QVERIFY(waitOpened(*harness, QStringLiteral("splitDialog")));
    // The refused time is not carried over: the dialog opens again with an empty field.
    QCOMPARE(harness->read(QStringLiteral("splitAt"), "text").toString(), QString());
    harness->write(QStringLiteral("splitAt"), "text", QStringLiteral("2026-03-01T10:00:01+02:00"));
    const int before = live.readyCount();
    QVERIFY(pressOk(*harness, QStringLiteral("splitDialog")));
    QVERIFY(live.settle(before));
    const QList<LoggedRequest> splits = requestsEndingIn(live.server(), QStringLiteral("/split"));
    QCOMPARE(splits.size(), 1);
    QCOMPARE(splits.first().method, QByteArray("POST"));
    QCOMPARE(splits.first().target,
        QStringLiteral("/v1/workspaces/%1/time-entries/%2/split").arg(live.workspaceId(), idOf(seeded)));
    // The version travels as a quoted entity tag, so the quotes are part of the expected bytes.
    QCOMPARE(splits.first().header("If-Match"), QByteArray("\"3\""));
    // 10:00:01 at +02:00 becomes 08:00:01 UTC. The body holds nothing but the split time, because
    // the entry is named by the path and its version by the header.
    QCOMPARE(compact(splits.first().json()), QByteArray(R"({"split_at":"2026-03-01T08:00:01Z"})"));
    // One entry has become two, but the list learns of it only after the server's answer, hence
    // the retry.
    QTRY_COMPARE(harness->read(QStringLiteral("entriesCount"), "text").toString(), QStringLiteral("2"));
    checkNoWarnings(*harness);
}

// Only the second entry has version 2, the others have 1, so a version attached to the wrong entry
// would show in the request.
void TestWindowEntriesEndToEnd::mergeSendsTheTickOrder()
{
    LiveController live;
    const QJsonObject a = live.seedEntry(QStringLiteral("2026-03-01T08:00:00Z"), QStringLiteral("2026-03-01T09:00:00Z"),
        { { QStringLiteral("description"), QStringLiteral("First") } });
    const QJsonObject b = live.seedEntry(QStringLiteral("2026-03-01T10:00:00Z"), QStringLiteral("2026-03-01T11:00:00Z"),
        { { QStringLiteral("description"), QStringLiteral("Second") }, { QStringLiteral("version"), 2 } });
    const QJsonObject c = live.seedEntry(QStringLiteral("2026-03-01T12:00:00Z"), QStringLiteral("2026-03-01T13:00:00Z"),
        { { QStringLiteral("description"), QStringLiteral("Third") } });
    std::unique_ptr<WindowHarness> harness;
    QVERIFY(start(live, harness));
    live.server().clearRequestLog();

    // Opened on the middle entry; then the last one and the first one are ticked, in that order.
    QVERIFY(pressMenu(*harness, rowOf(*harness, idOf(b)), QStringLiteral("mergeEntry")));
    QVERIFY(waitOpened(*harness, QStringLiteral("mergeDialog")));
    // The three boxes include the entry the dialog was opened on, not just the ones that can be
    // added to it.
    const QList<QQuickItem *> boxes
        = itemsIn(harness->object(QStringLiteral("mergeDialog")), QStringLiteral("mergeCandidate"));
    QCOMPARE(boxes.size(), 3);
    // Newest first, like the list: Third, Second, First.
    QCOMPARE(seen(boxes[0]->property("text")), QStringLiteral("Third · 2026-03-01 14:00 · 01:00:00"));
    // Box 0 is Third and box 2 is First. Box 1, Second, is not clicked, since it already belongs
    // to the merge; a click would take it out again.
    harness->click(boxes[0]);
    harness->click(boxes[2]);
    QObject *keep = harness->object(QStringLiteral("mergeKeep"));
    QCOMPARE(keep->property("count").toInt(), 3);
    // This choice follows the list, not the ticks: index 0 is Third, although Second comes first
    // in the request.
    QVERIFY(choose(*harness, QStringLiteral("mergeKeep"), 0));
    QCOMPARE(keep->property("displayText").toString(), QStringLiteral("Third"));

    const int before = live.readyCount();
    QVERIFY(pressOk(*harness, QStringLiteral("mergeDialog")));
    QVERIFY(live.settle(before));
    const QList<LoggedRequest> merges = requestsEndingIn(live.server(), QStringLiteral("/time-entries/merge"));
    QCOMPARE(merges.size(), 1);
    // The expected order is Second, Third, First, which is neither the order in time nor that of
    // the list, so sorting on the way would be noticed. %2 appears twice because Third is also the
    // entry whose metadata is kept.
    QCOMPARE(compact(merges.first().json()),
        QStringLiteral(R"({"entries":[{"expected_version":2,"id":"%1"},{"expected_version":1,"id":"%2"},)"
                       R"({"expected_version":1,"id":"%3"}],"metadata_from_entry_id":"%2"})")
            .arg(idOf(b), idOf(c), idOf(a))
            .toUtf8());
    QTRY_COMPARE(harness->read(QStringLiteral("entriesCount"), "text").toString(), QStringLiteral("1"));
    QCOMPARE(
        inRow(*harness, 0, QStringLiteral("entryDescription"))->property("text").toString(), QStringLiteral("Third"));
    // The merged entry spans from the first start to the last end, 08:00 to 13:00, which is five
    // hours. The gaps count too; the three entries alone would add up to three.
    QCOMPARE(
        inRow(*harness, 0, QStringLiteral("entryDuration"))->property("text").toString(), QStringLiteral("05:00:00"));
    checkNoWarnings(*harness);
}

void TestWindowEntriesEndToEnd::deleteAndRestore()
{
    LiveController live;
    const QJsonObject kept = live.seedEntry(QStringLiteral("2026-03-01T08:00:00Z"),
        QStringLiteral("2026-03-01T09:00:00Z"), { { QStringLiteral("description"), QStringLiteral("Stays") } });
    const QJsonObject gone = live.seedEntry(QStringLiteral("2026-03-01T10:00:00Z"),
        QStringLiteral("2026-03-01T11:00:00Z"),
        { { QStringLiteral("description"), QStringLiteral("Goes and comes back") }, { QStringLiteral("version"), 3 } });
    std::unique_ptr<WindowHarness> harness;
    QVERIFY(start(live, harness));
    QCOMPARE(harness->read(QStringLiteral("entriesCount"), "text").toString(), QStringLiteral("2"));

    // Used for the deletion and read again before the restore, as each change needs its own
    // starting point for settle.
    int before = live.readyCount();
    QVERIFY(pressMenu(*harness, rowOf(*harness, idOf(gone)), QStringLiteral("deleteEntry")));
    QVERIFY(waitOpened(*harness, QStringLiteral("deleteEntryDialog")));
    QVERIFY(pressOk(*harness, QStringLiteral("deleteEntryDialog")));
    // The list changes at once; the server follows.
    QCOMPARE(harness->read(QStringLiteral("entriesCount"), "text").toString(), QStringLiteral("1"));
    // The deleted entry was the newer one and so stood above the other, which now moves up to row
    // 0.
    QCOMPARE(rowOf(*harness, idOf(gone)), -1);
    QCOMPARE(rowOf(*harness, idOf(kept)), 0);
    QVERIFY(live.settle(before));
    // The server keeps the entry and marks it with a deletion time; that is what makes the restore
    // possible.
    QVERIFY(live.server().entry(idOf(gone)).value(QStringLiteral("deleted_at")).isString());

    harness->click(harness->item(QStringLiteral("deletedEntries")));
    QVERIFY(waitOpened(*harness, QStringLiteral("deletedDialog")));
    QObject *dialog = harness->object(QStringLiteral("deletedDialog"));
    // Looks the rows up on each call, so the retry below sees rows that appear only after the
    // dialog has opened.
    const auto rows = [&] { return itemsIn(dialog, QStringLiteral("deletedRow")); };
    QTRY_COMPARE(rows().size(), 1);
    QCOMPARE(seen(rows().first()->findChild<QObject *>(QStringLiteral("deletedText"))->property("text")),
        QStringLiteral("Goes and comes back · 2026-03-01 12:00 · 01:00:00"));
    QQuickItem *restore = rows().first()->findChild<QQuickItem *>(QStringLiteral("restoreEntry"));
    // The button may become usable later than its row appears, and a click on a disabled button
    // would do nothing.
    QTRY_VERIFY(restore->isEnabled());

    live.server().clearRequestLog();
    before = live.readyCount();
    harness->click(restore);
    // It is back in the list at once; the dialog closes, leaving the keyboard on the entry's row.
    QCOMPARE(harness->read(QStringLiteral("entriesCount"), "text").toString(), QStringLiteral("2"));
    QTRY_VERIFY(!dialog->property("visible").toBool());
    // The focus may sit on a control inside the row, so the walk goes up through the parents to
    // the row itself and compares its entry's id. The lambda is called within the macro's
    // expression, so each retry starts from the item that has focus at that moment.
    QTRY_VERIFY([&] {
        QQuickItem *at = harness->window()->activeFocusItem();
        while (at && at->objectName() != u"entryRowDelegate")
            at = at->parentItem();
        return at && at->property("entry").toMap().value(QStringLiteral("id")).toString() == idOf(gone);
    }());
    QVERIFY(live.settle(before));
    const QList<QJsonObject> pushed = E2E::pushedMutations(live.server());
    QCOMPARE(pushed.size(), 1);
    QCOMPARE(pushed.first().value(QStringLiteral("operation")).toString(), QStringLiteral("entry.restore"));
    // The deletion raised the version from 3 to 4, and the restore has to build on that.
    QCOMPARE(pushed.first().value(QStringLiteral("base_version")).toInteger(), 4);
    QVERIFY(live.server().entry(idOf(gone)).value(QStringLiteral("deleted_at")).isNull());
    QCOMPARE(rowOf(*harness, idOf(gone)), 0);
    checkNoWarnings(*harness);
}

void TestWindowEntriesEndToEnd::markupInADescriptionFetchesNothing()
{
    LiveController live;
    // The image address points at the test's own server under /x, so a fetch would appear in that
    // server's log.
    const QString image = QStringLiteral("<img src=\"http://127.0.0.1:%1/x\">").arg(live.server().url().port());
    const QJsonObject seeded = live.seedEntry(QStringLiteral("2026-03-01T08:00:00Z"),
        QStringLiteral("2026-03-01T09:00:00Z"), { { QStringLiteral("description"), image } });
    // This entry is deleted from the outset, so the same markup also reaches the dialog of deleted
    // entries.
    live.seedEntry(QStringLiteral("2026-03-01T06:00:00Z"), QStringLiteral("2026-03-01T07:00:00Z"),
        { { QStringLiteral("description"), image },
            { QStringLiteral("deleted_at"), QStringLiteral("2026-03-01T07:00:00Z") } });
    std::unique_ptr<WindowHarness> harness;
    QVERIFY(start(live, harness));
    live.server().clearRequestLog();

    const int index = rowOf(*harness, idOf(seeded));
    QCOMPARE(inRow(*harness, index, QStringLiteral("entryDescription"))->property("text").toString(), image);
    // Grabbing the window renders a frame. An image named in a text might be asked for only once
    // the text is laid out and drawn, so each of the three views is grabbed while it is showing.
    QVERIFY(!harness->window()->grabWindow().isNull());
    QVERIFY(pressMenu(*harness, index, QStringLiteral("mergeEntry")));
    QVERIFY(waitOpened(*harness, QStringLiteral("mergeDialog")));
    QVERIFY(!harness->window()->grabWindow().isNull());
    QTest::keyClick(harness->window(), Qt::Key_Escape);
    // The dialog has to be gone before the next click, which goes to a button in the window behind
    // it.
    QTRY_VERIFY(!harness->read(QStringLiteral("mergeDialog"), "visible").toBool());
    harness->click(harness->item(QStringLiteral("deletedEntries")));
    QVERIFY(waitOpened(*harness, QStringLiteral("deletedDialog")));
    QVERIFY(!harness->window()->grabWindow().isNull());
    // Whatever the texts drawn asked for has been asked of the network by now.
    QVERIFY(harness->imagesAskedFor(live.server().url().resolved(QUrl(QStringLiteral("/control")))));
    // Checked on both sides: here what the window asked for, below what reached the server. The
    // control address does not end in /x, so it trips neither check.
    for (const QUrl &asked : harness->requested())
        QVERIFY2(!asked.path().endsWith(u"/x"), qPrintable(asked.toString()));
    QVERIFY(requestsEndingIn(live.server(), QStringLiteral("/x")).isEmpty());
    checkNoWarnings(*harness);
}

void TestWindowEntriesEndToEnd::dayHeadersFollowTheServersZone()
{
    LiveController live;
    // 22:30 UTC is 00:30 on 2 March at +02:00, so the two entries fall on different days in the
    // first zone and on the same day in UTC.
    const QJsonObject late
        = live.seedEntry(QStringLiteral("2026-03-01T22:30:00Z"), QStringLiteral("2026-03-01T23:00:00Z"));
    const QJsonObject day
        = live.seedEntry(QStringLiteral("2026-03-01T12:00:00Z"), QStringLiteral("2026-03-01T13:00:00Z"));
    std::unique_ptr<WindowHarness> harness;
    QVERIFY(start(live, harness));
    // The dates below hold only for this starting zone, so it is checked first.
    QCOMPARE(live.controller().timezone(), QStringLiteral("Asia/Jerusalem"));
    // Only the first row of a day shows its date. A missing or hidden label gives an empty string,
    // which therefore stands for a row without a header.
    const auto dayShown = [&](const QJsonObject &entry) {
        QObject *label = inRow(*harness, rowOf(*harness, idOf(entry)), QStringLiteral("entryDay"));
        return label && label->property("visible").toBool() ? label->property("text").toString() : QString();
    };
    QCOMPARE(dayShown(late), QStringLiteral("2026-03-02"));
    QCOMPARE(dayShown(day), QStringLiteral("2026-03-01"));

    // The user's zone changes on the server; the next reload of the identity brings it.
    QJsonObject identity = ControllerProbe::me(live.controller());
    // The rest of the identity stays as the Controller already has it, so the time zone is the
    // only difference the reload brings.
    identity.insert(QStringLiteral("timezone"), QStringLiteral("UTC"));
    // Despite its name the fault is a regular answer: status 200 with the changed identity, given
    // in place of the server's own reply to GET /v1/me.
    DevFault moved;
    moved.path = QStringLiteral("/v1/me");
    moved.method = "GET";
    moved.kind = DevFault::Kind::Respond;
    moved.status = 200;
    moved.content = compact(identity);
    moved.times = 0;
    live.server().addFault(moved);
    // Read before the fetch, for the same reason as before a click.
    const int readyBefore = live.readyCount();
    ControllerProbe::fetchIdentity(live.controller());
    QVERIFY(live.settle(readyBefore));
    QCOMPARE(live.controller().timezone(), QStringLiteral("UTC"));
    // One day now: the later entry opens it, the earlier one no longer shows a header of its own.
    QTRY_COMPARE(dayShown(late), QStringLiteral("2026-03-01"));
    QCOMPARE(dayShown(day), QString());
    // Both entries now count towards one day: 30 minutes and one hour make 01:30:00, shown on the
    // row that opens the day.
    QCOMPARE(inRow(*harness, rowOf(*harness, idOf(late)), QStringLiteral("entryDayTotal"))->property("text").toString(),
        QStringLiteral("01:30:00"));
    checkNoWarnings(*harness);
}

// Supplies main with an application object and runs the private slots in the order they are
// declared. The moc file is included below because a class with Q_OBJECT is defined in this source
// file rather than in a header.
QTEST_MAIN(TestWindowEntriesEndToEnd)
#include "tst_window_entries_e2e.moc"
