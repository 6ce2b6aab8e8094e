// The settings screen, the catalog dialog and the command palette end to end: the real Main over a
// real Controller (with its real Vault) connected to the stand-in server over loopback. What the user
// does in the catalog dialog arrives at the server as the requests the catalog rules describe (also
// across a periodic sync while the form is open, and for a stored colour the form could not send); a
// timer command of a palette opened before the timer changed is refused by the Controller; a blocked
// change is shown and discarded from the screen.
#include "controllerprobe.h"
#include "e2e.h"
#include "livecontroller.h"
#include "scrollintoview.h"
#include "store.h"
#include "windowtest.h"

#include <QtQml/qqmlextensionplugin.h>

#include <QGuiApplication>
#include <QJsonDocument>
#include <QtTest>

// Drives the real window by object name and checks each action at three places: what the window
// shows, what the Controller holds and what the server logged. Each test makes its own live server
// and controller, connects, loads the window over the controller, and then works through press,
// choose, save and runCommand. The usual step reads readyCount, acts, and passes the old count to
// settle, so the count must be taken before the action. The request log is cleared just before the
// steps whose requests are counted. After each test the window is closed first and the controller
// and server go after it.
Q_IMPORT_QML_PLUGIN(TallywayPlugin)

namespace {

// QJsonObject keeps its keys sorted, so this text does not depend on the order in which the sender
// filled the object. Expected bodies must therefore list their keys alphabetically, as in
// billable_default, client_id, color, name.
QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The catalog changes the server received (every request under a workspace but reads).
QList<LoggedRequest> catalogChanges(DevServer &server)
{
    QList<LoggedRequest> found;
    // The log's order is kept, so callers can check requests by position. Sync traffic under
    // /v1/sync/ falls outside the prefix and does not disturb the counts.
    for (const LoggedRequest &request : server.requestLog()) {
        if (request.method != "GET" && request.target.startsWith(QLatin1String("/v1/workspaces/")))
            found.append(request);
    }
    return found;
}

// Gives every item with exactly this name rather than the first one, so a size check of 1 catches
// a duplicate as well as a missing item. Callers that use constFirst() need a match to exist, as
// it may not be called on an empty list.
QList<QVariantMap> named(Controller &c, const QString &resource, const QString &name)
{
    QList<QVariantMap> found;
    for (const QVariant &item : c.catalogItems(resource)) {
        if (item.toMap().value(QStringLiteral("name")).toString() == name)
            found.append(item.toMap());
    }
    return found;
}

} // namespace

class TestWindowSettingsEndToEnd : public WindowTest
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void catalogThroughTheDialog();
    void forbiddenChangeShowsTheServersMessage();
    void paletteTimerCommandAfterTheTimerChanged_data();
    void paletteTimerCommandAfterTheTimerChanged();
    void blockedChangeShownAndDiscarded();

private:
    bool load(Controller &controller);
    void showSettings() { press(QStringLiteral("navigation3")); }
    // Scrolls the item into view, then clicks it.
    void press(const QString &name);
    // Picks a combo box entry by index as a user would, including the signal that the pick sends.
    void choose(const QString &combo, int index);
    void save() { press(QStringLiteral("catalogSave")); }
    QString text(const QString &name) const { return m_harness->read(name, "text").toString(); }
    // Runs a command of the open palette by its id.
    void runCommand(const QString &id);

    // The server and controller of one test; the window goes before them.
    LiveController &makeLive()
    {
        // The reference handed out stays valid until cleanup() resets m_live, which also runs
        // between the rows of a data-driven test.
        m_live = std::make_unique<LiveController>();
        return *m_live;
    }

    std::unique_ptr<LiveController> m_live;
};

void TestWindowSettingsEndToEnd::initTestCase()
{
    // Qt derives its default settings and data locations from these two names, so they are set
    // once before any test makes a controller.
    QCoreApplication::setOrganizationName(QStringLiteral("Tallyway"));
    QCoreApplication::setApplicationName(QStringLiteral("Tallyway"));
    WindowHarness::prepareApplication();
}

void TestWindowSettingsEndToEnd::init()
{
    // Each test starts without a harness. m_harness may be used only after load(), which a test
    // calls once its controller is connected.
    m_harness.reset();
}

void TestWindowSettingsEndToEnd::cleanup()
{
    // The window was loaded with a pointer to the controller inside m_live, so closing it second
    // would leave it with a dangling pointer.
    closeWindow();
    m_live.reset();
}

bool TestWindowSettingsEndToEnd::load(Controller &controller)
{
    return loadWindow(&controller, false);
}

void TestWindowSettingsEndToEnd::press(const QString &name)
{
    QQuickItem *target = m_harness->item(name);
    // A failed QVERIFY in a helper normally returns from the helper alone. The test is marked as
    // failed, but its next lines still run.
    QVERIFY(target);
    scrollIntoView(target);
    m_harness->click(target);
}

void TestWindowSettingsEndToEnd::choose(const QString &combo, int index)
{
    QObject *box = m_harness->object(combo);
    QVERIFY(box);
    // Setting currentIndex from code does not emit activated, which a Qt Quick ComboBox sends only
    // for a user's choice. The signal is invoked by hand after the index is set, so handlers that
    // read currentIndex see the new value.
    box->setProperty("currentIndex", index);
    QVERIFY(QMetaObject::invokeMethod(box, "activated", Q_ARG(int, index)));
}

void TestWindowSettingsEndToEnd::runCommand(const QString &id)
{
    QStringList ids;
    // Reads the commands the palette lists at this moment, so the position found below is a row of
    // paletteList and not a place in the full command list.
    for (const QVariant &command : m_harness->evaluate(QStringLiteral("commandPalette.item.shown")).toList())
        ids.append(command.toMap().value(QStringLiteral("id")).toString());
    // Without this check a missing id would give index -1 and Return would act on no chosen row.
    // On failure the listed ids are printed.
    QVERIFY2(ids.contains(id), qPrintable(ids.join(u' ')));
    m_harness->write(QStringLiteral("paletteList"), "currentIndex", ids.indexOf(id));
    // Return goes to the window as a real key press, so the palette's own key handling runs the
    // command. The wait then holds the test until the palette has closed.
    QTest::keyClick(m_harness->window(), Qt::Key_Return);
    QTRY_VERIFY(!m_harness->read(QStringLiteral("commandPalette"), "visible").toBool());
}

void TestWindowSettingsEndToEnd::catalogThroughTheDialog()
{
    LiveController &live = makeLive();
    // A project written elsewhere with a colour this device would refuse to send.
    live.server().addCatalogItem(QStringLiteral("projects"),
        { { QStringLiteral("workspace_id"), live.homeWorkspace() },
            { QStringLiteral("name"), QStringLiteral("Legacy") },
            { QStringLiteral("color"), QStringLiteral("teal") } });
    // The project is already on the server when the controller connects, so the first read brings
    // it in and no further sync is needed for it.
    QVERIFY(live.connect());
    Controller &c = live.controller();
    QVERIFY(c.canManageCatalog());
    QVERIFY(load(c));
    showSettings();
    press(QStringLiteral("manageCatalog"));
    QTRY_VERIFY(m_harness->read(QStringLiteral("catalogDialog"), "opened").toBool());
    const QString base = QStringLiteral("/v1/workspaces/") + c.workspace();
    live.server().clearRequestLog();

    // A client.
    choose(QStringLiteral("catalogResource"), 1);
    m_harness->write(QStringLiteral("catalogName"), "text", QStringLiteral("Acme"));
    // Taken before save(), because a count read afterwards might already include the change that
    // settle() is to wait for.
    int before = live.readyCount();
    save();
    QVERIFY(live.settle(before));
    QCOMPARE(named(c, QStringLiteral("clients"), QStringLiteral("Acme")).size(), 1);
    const QString acme = named(c, QStringLiteral("clients"), QStringLiteral("Acme"))
                             .constFirst()
                             .value(QStringLiteral("id"))
                             .toString();
    // The controller already has the client at this point, but the dialog's row for it may be made
    // a little later, so the row is waited for.
    QTRY_VERIFY(m_harness->item(QStringLiteral("catalogLabel-") + acme));
    QCOMPARE(text(QStringLiteral("catalogName")), QString());

    // A project with that client, a colour and billable by default.
    choose(QStringLiteral("catalogResource"), 0);
    m_harness->write(QStringLiteral("catalogName"), "text", QStringLiteral("Site"));
    const int acmeIndex
        = m_harness->evaluate(
                       QStringLiteral("catalogDialog.item.clientChoices.findIndex(c => c.id === '%1')").arg(acme))
              .toInt();
    // findIndex gives -1 for a client that is not offered. Index 0 is refused too, so the new
    // client must stand after the first choice.
    QVERIFY(acmeIndex > 0);
    choose(QStringLiteral("catalogClient"), acmeIndex);
    m_harness->write(QStringLiteral("catalogColor"), "text", QStringLiteral("#6F8DD9"));
    // A click toggles the box, so finding it checked afterwards also shows that a new project
    // starts as not billable.
    press(QStringLiteral("catalogBillable"));
    QVERIFY(m_harness->read(QStringLiteral("catalogBillable"), "checked").toBool());
    before = live.readyCount();
    save();
    QVERIFY(live.settle(before));
    QCOMPARE(named(c, QStringLiteral("projects"), QStringLiteral("Site")).size(), 1);
    const QVariantMap site = named(c, QStringLiteral("projects"), QStringLiteral("Site")).constFirst();
    const QString siteId = site.value(QStringLiteral("id")).toString();
    QCOMPARE(site.value(QStringLiteral("client_id")).toString(), acme);
    QCOMPARE(site.value(QStringLiteral("color")).toString(), QStringLiteral("#6F8DD9"));
    QCOMPARE(site.value(QStringLiteral("billable_default")).toBool(), true);
    // The dialog's own success starts an empty New form.
    QCOMPARE(m_harness->read(QStringLiteral("catalogDialog"), "editingId").toString(), QString());
    QCOMPARE(text(QStringLiteral("catalogName")), QString());

    QList<LoggedRequest> sent = catalogChanges(live.server());
    // The log was cleared once, before the client was made, so it holds both creations in order:
    // the client at 0 and the project at 1.
    QCOMPARE(sent.size(), 2);
    QCOMPARE(sent.at(0).target, base + QStringLiteral("/clients"));
    QCOMPARE(compact(sent.at(0).json()), QByteArray(R"({"name":"Acme"})"));
    QCOMPARE(sent.at(1).target, base + QStringLiteral("/projects"));
    QCOMPARE(compact(sent.at(1).json()),
        QStringLiteral(R"({"billable_default":true,"client_id":"%1","color":"#6F8DD9","name":"Site"})")
            .arg(acme)
            .toUtf8());

    // Rename with the form open across a periodic sync: the sync's reload keeps the form, and the
    // new name goes out as an edit of that project holding only the name.
    const int projectsBefore = c.catalogItems(QStringLiteral("projects")).size();
    press(QStringLiteral("catalogEdit-") + siteId);
    m_harness->write(QStringLiteral("catalogName"), "text", QStringLiteral("Site renamed"));
    before = live.readyCount();
    c.synchronize();
    QVERIFY(live.settle(before));
    // Both the edited id and the typed text must survive the reload. If only the id were lost, the
    // next save would create a second project.
    QCOMPARE(m_harness->read(QStringLiteral("catalogDialog"), "editingId").toString(), siteId);
    QCOMPARE(text(QStringLiteral("catalogName")), QStringLiteral("Site renamed"));
    // This test leaves the window in Hebrew, so the button is checked by its Hebrew text, which
    // tells an edit from a new item.
    QCOMPARE(text(QStringLiteral("catalogSave")), QStringLiteral("שמור שינויים"));
    // Cleared after the sync and before the save, so the one request counted below can come only
    // from the rename.
    live.server().clearRequestLog();
    before = live.readyCount();
    save();
    QVERIFY(live.settle(before));
    sent = catalogChanges(live.server());
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.at(0).method, QByteArray("PATCH"));
    QCOMPARE(sent.at(0).target, base + QStringLiteral("/projects/") + siteId);
    QCOMPARE(compact(sent.at(0).json()), QByteArray(R"({"name":"Site renamed"})"));
    QCOMPARE(c.catalogItems(QStringLiteral("projects")).size(), projectsBefore);
    QVERIFY(named(c, QStringLiteral("projects"), QStringLiteral("Site")).isEmpty());
    QCOMPARE(named(c, QStringLiteral("projects"), QStringLiteral("Site renamed")).size(), 1);
    QCOMPARE(m_harness->read(QStringLiteral("catalogDialog"), "editingId").toString(), QString());

    // The stored colour "teal" does not block a rename of the project that holds it.
    const QString legacy = named(c, QStringLiteral("projects"), QStringLiteral("Legacy"))
                               .constFirst()
                               .value(QStringLiteral("id"))
                               .toString();
    press(QStringLiteral("catalogEdit-") + legacy);
    // The form shows the stored colour as it is, although the user could not send it from here.
    QCOMPARE(text(QStringLiteral("catalogColor")), QStringLiteral("teal"));
    m_harness->write(QStringLiteral("catalogName"), "text", QStringLiteral("Legacy 2"));
    live.server().clearRequestLog();
    before = live.readyCount();
    save();
    QVERIFY(live.settle(before));
    sent = catalogChanges(live.server());
    QCOMPARE(sent.size(), 1);
    // Only the changed field goes out. A body that also held the colour would send "teal" back and
    // bring the colour rule into a plain rename.
    QCOMPARE(compact(sent.at(0).json()), QByteArray(R"({"name":"Legacy 2"})"));
    QCOMPARE(named(c, QStringLiteral("projects"), QStringLiteral("Legacy 2"))
                 .constFirst()
                 .value(QStringLiteral("color"))
                 .toString(),
        QStringLiteral("teal"));

    // Archive and restore from the row.
    live.server().clearRequestLog();
    before = live.readyCount();
    // One button serves both ways: the first press archives the project and the second, under the
    // same object name, restores it.
    press(QStringLiteral("catalogArchive-") + siteId);
    QVERIFY(live.settle(before));
    // The label gains a suffix while the project is archived and loses it on restore: "Site
    // renamed", then with the suffix, then "Site renamed" again.
    QTRY_COMPARE(text(QStringLiteral("catalogLabel-") + siteId), QStringLiteral("Site renamed · בארכיון"));
    QCOMPARE(text(QStringLiteral("catalogArchive-") + siteId), QStringLiteral("שחזר"));
    before = live.readyCount();
    press(QStringLiteral("catalogArchive-") + siteId);
    QVERIFY(live.settle(before));
    QTRY_COMPARE(text(QStringLiteral("catalogLabel-") + siteId), QStringLiteral("Site renamed"));
    sent = catalogChanges(live.server());
    QCOMPARE(sent.size(), 2);
    QCOMPARE(sent.at(0).target, base + QStringLiteral("/projects/") + siteId + QStringLiteral("/archive"));
    QCOMPARE(sent.at(1).target, base + QStringLiteral("/projects/") + siteId + QStringLiteral("/restore"));

    // Tags and clients carry only a name, created and renamed.
    choose(QStringLiteral("catalogResource"), 2);
    m_harness->write(QStringLiteral("catalogName"), "text", QStringLiteral("urgent"));
    // Cleared once for the next three saves, so the log must end with exactly three requests: tag
    // created, tag renamed, client renamed.
    live.server().clearRequestLog();
    before = live.readyCount();
    save();
    QVERIFY(live.settle(before));
    const QString tag = named(c, QStringLiteral("tags"), QStringLiteral("urgent"))
                            .constFirst()
                            .value(QStringLiteral("id"))
                            .toString();
    // The new tag's row must exist before its edit button can be pressed.
    QTRY_VERIFY(m_harness->item(QStringLiteral("catalogEdit-") + tag));
    press(QStringLiteral("catalogEdit-") + tag);
    m_harness->write(QStringLiteral("catalogName"), "text", QStringLiteral("later"));
    before = live.readyCount();
    save();
    QVERIFY(live.settle(before));
    choose(QStringLiteral("catalogResource"), 1);
    press(QStringLiteral("catalogEdit-") + acme);
    m_harness->write(QStringLiteral("catalogName"), "text", QStringLiteral("Acme Ltd"));
    before = live.readyCount();
    save();
    QVERIFY(live.settle(before));
    sent = catalogChanges(live.server());
    QCOMPARE(sent.size(), 3);
    QCOMPARE(sent.at(0).target, base + QStringLiteral("/tags"));
    QCOMPARE(compact(sent.at(0).json()), QByteArray(R"({"name":"urgent"})"));
    QCOMPARE(sent.at(1).target, base + QStringLiteral("/tags/") + tag);
    QCOMPARE(compact(sent.at(1).json()), QByteArray(R"({"name":"later"})"));
    QCOMPARE(sent.at(2).target, base + QStringLiteral("/clients/") + acme);
    QCOMPARE(compact(sent.at(2).json()), QByteArray(R"({"name":"Acme Ltd"})"));
    // The project's client picker lists the renamed client.
    choose(QStringLiteral("catalogResource"), 0);
    QVERIFY(m_harness->evaluate(QStringLiteral("catalogDialog.item.clientChoices.some(c => c.name === 'Acme Ltd')"))
                .toBool());
}

void TestWindowSettingsEndToEnd::forbiddenChangeShowsTheServersMessage()
{
    LiveController &live = makeLive();
    QVERIFY(live.connect());
    Controller &c = live.controller();
    QVERIFY(load(c));
    // The texts expected below are English, so the language is switched before anything is
    // refused.
    m_harness->evaluate(QStringLiteral("hebrew = false"));
    m_harness->evaluate(QStringLiteral("openCatalog()"));
    QTRY_VERIFY(m_harness->read(QStringLiteral("catalogDialog"), "opened").toBool());

    // The right to manage the catalog is taken away after the snapshot was read.
    QVERIFY(live.server().store().setMember(c.workspace(), live.userId(), QStringLiteral("member")));
    m_harness->write(QStringLiteral("catalogName"), "text", QStringLiteral("Not allowed"));
    live.server().clearRequestLog();
    const int before = live.readyCount();
    save();
    // save() has to make the controller busy before it returns. Otherwise the wait below could
    // pass at once, before the request had even started.
    QVERIFY(c.busy());
    // settle() is not used here, since a refused change does not raise readyCount, as the
    // comparison further down shows. The end of the work is seen from busy() instead.
    QTRY_VERIFY_WITH_TIMEOUT(!c.busy(), 20000);
    QCOMPARE(c.message(), QStringLiteral("You may not change this workspace's catalog."));
    QVERIFY(m_harness->read(QStringLiteral("statusMessage"), "text")
                .toString()
                .startsWith(QStringLiteral("You may not change this workspace's catalog.")));
    // A single request shows that the refusal was taken as final and that the change was not sent
    // again.
    QCOMPARE(catalogChanges(live.server()).size(), 1);
    // Lets any follow-up work finish first, so that the unchanged count below is not merely read
    // too early.
    QVERIFY(E2E::waitForQuiet(c));
    QCOMPARE(live.readyCount(), before);
    // The refused form stays, so the user can see what was refused.
    QVERIFY(m_harness->read(QStringLiteral("catalogDialog"), "visible").toBool());
    QCOMPARE(text(QStringLiteral("catalogName")), QStringLiteral("Not allowed"));
    QVERIFY(named(c, QStringLiteral("projects"), QStringLiteral("Not allowed")).isEmpty());
}

void TestWindowSettingsEndToEnd::paletteTimerCommandAfterTheTimerChanged_data()
{
    QTest::addColumn<bool>("runningAtOpening");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("message");

    // The palette is opened with no timer and offers "Start timer"; then one is started through
    // the controller. The command must not start a second one, nor act as a stop.
    QTest::newRow("start after a timer was started elsewhere") << false << "Start timer"
                                                               << "A timer is already running; nothing was started.";
    // The reverse case: the palette offers "Stop timer", the timer is stopped meanwhile, and the
    // late command must neither stop nor start anything.
    QTest::newRow("stop after the timer was stopped elsewhere")
        << true << "Stop timer"
        << "The timer changed since this action was shown; nothing was changed.";
}

void TestWindowSettingsEndToEnd::paletteTimerCommandAfterTheTimerChanged()
{
    QFETCH(bool, runningAtOpening);
    QFETCH(QString, label);
    QFETCH(QString, message);

    LiveController &live = makeLive();
    QVERIFY(live.connect());
    Controller &c = live.controller();
    ControllerProbe::setFailureHold(c, 0);
    // The timer is started before the window is loaded, so the palette is first built with it
    // running.
    if (runningAtOpening) {
        const int before = live.readyCount();
        c.start(QStringLiteral("Before the palette"), QString(), false);
        QVERIFY(live.settle(before));
        live.advance(60);
    }
    QVERIFY(load(c));
    m_harness->evaluate(QStringLiteral("hebrew = false"));
    // The window must allow time to be written before the palette opens, so the wait comes ahead
    // of the shortcut.
    QTRY_VERIFY(m_harness->window()->property("canWriteTime").toBool());
    QCOMPARE(m_harness->window()->property("timerActive").toBool(), runningAtOpening);
    QTest::keyClick(m_harness->window(), Qt::Key_K, Qt::ControlModifier);
    QVERIFY(m_harness->read(QStringLiteral("commandPalette"), "visible").toBool());
    // Checked by position: the timer command is the sixth in the full list. Adding or moving a
    // command ahead of it means changing this index, while runCommand() finds it by id and is not
    // affected.
    QCOMPARE(m_harness->evaluate(QStringLiteral("commandPalette.item.commands[5].label")).toString(), label);

    // What the tray does while the palette stays open.
    int before = live.readyCount();
    if (runningAtOpening)
        c.stop();
    else
        c.start(QStringLiteral("From the tray"), QString(), false);
    QVERIFY(live.settle(before));
    // Timer and entry count are recorded after the outside change has settled, so any later
    // difference can come only from the palette's command.
    const QJsonObject timerBefore = live.server().runningTimer(live.userId());
    const int entriesBefore = live.serverEntries().size();
    live.advance(60);

    live.server().clearRequestLog();
    runCommand(QStringLiteral("timer-toggle"));
    // The message is compared without a wait, as the command must be refused on the device itself
    // and not after an answer from the server.
    QCOMPARE(c.message(), message);
    // Nothing may be left in the queue either, or a later sync could still send the refused
    // action.
    QCOMPARE(c.pending(), 0);
    QVERIFY(E2E::waitForQuiet(c));
    QVERIFY(E2E::requests(live.server(), "POST", QStringLiteral("/v1/sync/push")).isEmpty());
    // The whole timer object is compared, so a timer replaced by another one would be noticed as
    // well. In the stop case both sides are what the server gives when none is running.
    QCOMPARE(live.server().runningTimer(live.userId()), timerBefore);
    QCOMPARE(live.serverEntries().size(), entriesBefore);
    QVERIFY(m_harness->read(QStringLiteral("statusMessage"), "text").toString().startsWith(message));
}

void TestWindowSettingsEndToEnd::blockedChangeShownAndDiscarded()
{
    LiveController &live = makeLive();
    QVERIFY(live.connect());
    Controller &c = live.controller();
    const QJsonObject entry = live.seedEntry(live.stamp(-7200), live.stamp(-3600));
    int before = live.readyCount();
    // The entry was put straight onto the server, so the controller has to read it before a change
    // to it can be queued.
    c.refresh();
    QVERIFY(live.settle(before));
    QVERIFY(load(c));
    showSettings();
    // Both items exist from the start and are only hidden, so visibility is what is checked here
    // and after the discard.
    QVERIFY(!m_harness->item(QStringLiteral("blockedDetails"))->isVisible());
    QVERIFY(!m_harness->item(QStringLiteral("discardBlocked"))->isVisible());

    // A change written against a version the server no longer has: the server refuses it.
    const QString id = entry.value(QStringLiteral("id")).toString();
    // The change goes directly into the queue, because an edit made in the window would not carry
    // the wrong version 99.
    QVERIFY(ControllerProbe::enqueue(c, QStringLiteral("entry.update"), id, 99,
        QJsonObject { { QStringLiteral("description"), QStringLiteral("stale") } }));
    // All the conditions must hold together: the change is still queued, its status has moved on
    // from pending, and no work is under way. Looking at the status alone could let the test go on
    // while the controller was still busy.
    QVERIFY(E2E::waitUntil([&] {
        const QJsonArray queue = ControllerProbe::queue(c);
        return !queue.isEmpty() && queue.first()[QStringLiteral("status")].toString() != u"pending" && !c.busy()
            && !ControllerProbe::backgroundWork(c);
    }));
    // Read once the refusal is in, to show that the details on the screen speak of this very
    // change.
    const QString mutationId = ControllerProbe::queue(c).first()["mutation"]["mutation_id"].toString();
    QTRY_VERIFY(m_harness->item(QStringLiteral("blockedDetails"))->isVisible());
    QVERIFY(m_harness->item(QStringLiteral("discardBlocked"))->isVisible());
    QCOMPARE(m_harness->read(QStringLiteral("conflictDetails"), "text").toString(), c.conflictDetails());
    QVERIFY(c.conflictDetails().contains(mutationId));

    press(QStringLiteral("discardBlocked"));
    QTRY_VERIFY(m_harness->read(QStringLiteral("discardBlockedDialog"), "opened").toBool());
    // Opening the dialog discards nothing: the history stays empty until the user confirms.
    QVERIFY(ControllerProbe::recoveryHistory(c).isEmpty());
    live.server().clearRequestLog();
    press(QStringLiteral("discardConfirm"));
    QTRY_VERIFY(!m_harness->read(QStringLiteral("discardBlockedDialog"), "visible").toBool());
    QVERIFY(live.waitIdle());
    QCOMPARE(c.pending(), 0);
    // The discarded change leaves the queue but is kept as one record in the recovery history, so
    // it is not lost without a trace.
    QCOMPARE(ControllerProbe::recoveryHistory(c).size(), 1);
    // The discard is also reported to the server, and just once.
    QCOMPARE(E2E::requests(live.server(), "POST", QStringLiteral("/v1/sync/conflicts/")).size(), 1);
    QTRY_VERIFY(!m_harness->item(QStringLiteral("blockedDetails"))->isVisible());
    QVERIFY(!m_harness->item(QStringLiteral("discardBlocked"))->isVisible());
    // The server still has the first description, so "stale" reached it neither through the
    // refused change nor through the discard.
    QCOMPARE(live.server().entry(id).value(QStringLiteral("description")).toString(),
        entry.value(QStringLiteral("description")).toString());
}

// Supplies main() with an application object and runs the private slots as tests. The class is
// declared in this .cpp with Q_OBJECT, so its moc output has to be included after it.
QTEST_MAIN(TestWindowSettingsEndToEnd)
#include "tst_window_settings_e2e.moc"
