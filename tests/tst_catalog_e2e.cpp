// The catalog end to end: a real Controller creates, edits, archives and restores projects,
// clients and tags on the stand-in server, which answers with its own rules (permission, If-Match,
// names, rates as text); the reloaded snapshot shows the server's version. Also the refusals the
// Controller makes before sending anything, and the entry suggestions of the projection.
#include "controllerprobe.h"
#include "devserverfixture.h"
#include "e2e.h"
#include "livecontroller.h"
#include "store.h"

#include <QJsonDocument>
#include <QtTest>

namespace {

// QJsonObject keeps its keys sorted, so the result does not depend on the order in which a request
// listed them. Expected texts must therefore give their keys alphabetically, as in
// billable_default, client_id, color, name.
QByteArray text(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Gives an empty string when there is no id, for instance for the empty object itemNamed() returns
// when it finds nothing.
QString idOf(const QJsonObject &item)
{
    return item.value(QStringLiteral("id")).toString();
}

// Looks in the list the window shows, by exact and case-sensitive name, and returns the first
// match. An unknown name gives an empty object, so a test that relies on the item should check for
// that.
QJsonObject itemNamed(Controller &c, const QString &resource, const QString &name)
{
    for (const QVariant &item : c.catalogItems(resource)) {
        if (item.toMap().value(QStringLiteral("name")).toString() == name)
            return QJsonObject::fromVariantMap(item.toMap());
    }
    return {};
}

// Picks the catalog writes out of the log in the order they arrived. GETs are left out, because
// the reload after a successful change would otherwise spoil the counts, and a sync push has a
// different path.
QList<LoggedRequest> catalogRequests(DevServer &server)
{
    QList<LoggedRequest> found;
    for (const LoggedRequest &request : server.requestLog()) {
        if (request.method != "GET" && request.target.startsWith(QLatin1String("/v1/workspaces/")))
            found.append(request);
    }
    return found;
}

// Records the status line at every changed(), so a text that a reload replaces is still seen.
class MessageLog : public QObject
{
public:
    explicit MessageLog(Controller &c)
    {
        // The log is the context object, so the connection ends with it. The lambda holds the
        // Controller by reference, so the log must be destroyed first, which declaring it after
        // the LiveController ensures. Repeats in a row are stored once; a text that returns later
        // is stored again.
        connect(&c, &Controller::changed, this, [this, &c] {
            if (texts.isEmpty() || texts.last() != c.message())
                texts.append(c.message());
        });
    }
    // Oldest first. Tests ask whether a text is in here when a reload may already have replaced it
    // in message().
    QStringList texts;
};

} // namespace

// There is no init() here: each test builds its own server, so requests, versions and items start
// afresh. Most tests go through the Controller, while serverRules talks to the server directly to
// check the answers the others depend on.
class TestCatalogEndToEnd : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void createEditArchiveRestore();
    void refusedBeforeSending_data();
    void refusedBeforeSending();
    void refusedByTheServer_data();
    void refusedByTheServer();
    void replyAfterTheWorkspaceChanged();
    void ignoredWhileBusyOrReadOnly();
    void suggestionsFromTheProjection();
    void serverRules_data();
    void serverRules();
};

void TestCatalogEndToEnd::initTestCase()
{
    // Set before any Controller exists, because Qt derives the settings and data locations from
    // these names.
    QCoreApplication::setOrganizationName(QStringLiteral("Tallyway"));
    QCoreApplication::setApplicationName(QStringLiteral("Tallyway"));
}

void TestCatalogEndToEnd::createEditArchiveRestore()
{
    LiveController live;
    QVERIFY(live.connect());
    Controller &c = live.controller();
    // The user has to be allowed to manage the catalog, otherwise the server would refuse the
    // changes below.
    QVERIFY(c.canManageCatalog());
    MessageLog messages(c);
    live.server().clearRequestLog();
    const QString base = QStringLiteral("/v1/workspaces/") + live.workspaceId();

    // Read before each change and handed to settle(), which can then tell the reload caused by
    // this change from the earlier ones. Reading it after the call could miss a quick reload.
    int before = live.readyCount();
    // The client is created with billable set to true, yet its body below holds just the name:
    // values that do not belong to a resource are not sent.
    c.createCatalog(QStringLiteral("clients"), QStringLiteral("Acme"), QString(), QString(), true);
    // The change is under way as soon as the call returns, so there is no gap in which a second
    // one could slip in.
    QVERIFY(c.busy());
    QVERIFY(live.settle(before));
    // The result outlives the reload that follows it.
    QCOMPARE(c.message(), QStringLiteral("Catalog item created"));
    const QJsonObject acme = itemNamed(c, QStringLiteral("clients"), QStringLiteral("Acme"));
    QVERIFY(!acme.isEmpty());

    before = live.readyCount();
    // The spaces around the name are cut off before sending, while the colour keeps its mixed
    // upper and lower case as typed.
    c.createCatalog(
        QStringLiteral("projects"), QStringLiteral("  Site  "), idOf(acme), QStringLiteral("#aaBB11"), false);
    QVERIFY(live.settle(before));
    before = live.readyCount();
    // A tag has neither client nor colour. All the extra arguments are filled in here to show that
    // the body still comes out as {"name":"urgent"}.
    c.createCatalog(QStringLiteral("tags"), QStringLiteral("urgent"), idOf(acme), QStringLiteral("#000000"), true);
    QVERIFY(live.settle(before));
    QVERIFY(!itemNamed(c, QStringLiteral("tags"), QStringLiteral("urgent")).isEmpty());

    QList<LoggedRequest> sent = catalogRequests(live.server());
    QCOMPARE(sent.size(), 3);
    QCOMPARE(sent.at(0).target, base + QStringLiteral("/clients"));
    QCOMPARE(text(sent.at(0).json()), QByteArray(R"({"name":"Acme"})"));
    QCOMPARE(sent.at(1).method, QByteArray("POST"));
    QCOMPARE(sent.at(1).target, base + QStringLiteral("/projects"));
    QCOMPARE(text(sent.at(1).json()),
        QStringLiteral(R"({"billable_default":false,"client_id":"%1","color":"#aaBB11","name":"Site"})")
            .arg(idOf(acme))
            .toUtf8());
    QCOMPARE(text(sent.at(2).json()), QByteArray(R"({"name":"urgent"})"));
    // A create carries a key that lets the server recognise a repeat. It has no If-Match, since a
    // new item has no version to compare yet.
    for (const LoggedRequest &request : sent) {
        QVERIFY(!request.header("Idempotency-Key").isEmpty());
        QVERIFY(!request.hasHeader("If-Match"));
    }
    QVERIFY(messages.texts.contains(QStringLiteral("Catalog item created")));

    // The window's project list is the snapshot's, as the server wrote it.
    QJsonObject site = itemNamed(c, QStringLiteral("projects"), QStringLiteral("Site"));
    QCOMPARE(site.value(QStringLiteral("client_id")).toString(), idOf(acme));
    QCOMPARE(site.value(QStringLiteral("billable_default")).toBool(), false);
    QCOMPARE(site.value(QStringLiteral("version")).toInteger(), 1);
    QCOMPARE(c.projects().size(), 1);
    // The Controller's internal lookup by id must give the same object as the list the window
    // reads, field for field.
    QCOMPARE(text(ControllerProbe::catalogItem(c, QStringLiteral("projects"), idOf(site))), text(site));

    // Clearing the client sends that alone, with the version in If-Match.
    live.server().clearRequestLog();
    before = live.readyCount();
    // The two empty arguments mean different things: an empty client clears the link, an empty
    // colour leaves the stored one alone. Name and billable flag equal the stored values, so the
    // body shrinks to {"client_id":null}.
    c.editCatalog(QStringLiteral("projects"), idOf(site), QStringLiteral("Site"), QString(), QString(), false);
    QVERIFY(live.settle(before));
    sent = catalogRequests(live.server());
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.first().method, QByteArray("PATCH"));
    QCOMPARE(sent.first().target, base + QStringLiteral("/projects/") + idOf(site));
    // The version goes out as a quoted entity tag, the form HTTP requires, so version 1 becomes
    // "1" with the quotes included.
    QCOMPARE(sent.first().header("If-Match"), QByteArray("\"1\""));
    QCOMPARE(text(sent.first().json()), QByteArray(R"({"client_id":null})"));
    site = itemNamed(c, QStringLiteral("projects"), QStringLiteral("Site"));
    // isNull() is false for a missing key, so this also proves that the server kept the field and
    // set it to null.
    QVERIFY(site.value(QStringLiteral("client_id")).isNull());
    QCOMPARE(site.value(QStringLiteral("color")).toString(), QStringLiteral("#aaBB11"));
    QCOMPARE(site.value(QStringLiteral("version")).toInteger(), 2);
    QVERIFY(messages.texts.contains(QStringLiteral("Catalog item saved")));

    // The same values again: nothing to send; an empty colour never clears the stored one.
    live.server().clearRequestLog();
    // The name is compared after trimming, so " Site " equals the stored "Site". The client was
    // cleared before, so the empty argument is no change either.
    c.editCatalog(QStringLiteral("projects"), idOf(site), QStringLiteral(" Site "), QString(), QString(), false);
    QCOMPARE(c.message(), QStringLiteral("No changes to save"));
    QVERIFY(!c.busy());
    QVERIFY(E2E::waitForQuiet(c));
    QVERIFY(catalogRequests(live.server()).isEmpty());

    // Archive, then restore; the archived project stays listed.
    before = live.readyCount();
    // The same call archives and restores. The item's current active state decides which, so it
    // must act on the reloaded item.
    c.toggleCatalogArchive(QStringLiteral("projects"), idOf(site));
    QVERIFY(live.settle(before));
    sent = catalogRequests(live.server());
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.first().target, base + QStringLiteral("/projects/") + idOf(site) + QStringLiteral("/archive"));
    QCOMPARE(sent.first().header("If-Match"), QByteArray("\"2\""));
    QCOMPARE(text(sent.first().json()), QByteArray("{}"));
    site = itemNamed(c, QStringLiteral("projects"), QStringLiteral("Site"));
    // The default is the opposite of the expected value, so a missing field fails the check
    // instead of passing by accident. The restore below does the same with false.
    QCOMPARE(site.value(QStringLiteral("active")).toBool(true), false);
    // Archiving hides nothing from projects(): the entry stays in the list and merely changes its
    // flag.
    QCOMPARE(c.projects().size(), 1);
    QVERIFY(messages.texts.contains(QStringLiteral("Catalog item archived")));

    before = live.readyCount();
    c.toggleCatalogArchive(QStringLiteral("projects"), idOf(site));
    QVERIFY(live.settle(before));
    // The log was not cleared after archiving, so the restore is the last request and not the only
    // one.
    QCOMPARE(catalogRequests(live.server()).last().target,
        base + QStringLiteral("/projects/") + idOf(site) + QStringLiteral("/restore"));
    site = itemNamed(c, QStringLiteral("projects"), QStringLiteral("Site"));
    QCOMPARE(site.value(QStringLiteral("active")).toBool(false), true);
    // Each accepted change adds one: created at 1, client cleared 2, archived 3, restored 4. The
    // edit without changes did not count.
    QCOMPARE(site.value(QStringLiteral("version")).toInteger(), 4);
    QVERIFY(messages.texts.contains(QStringLiteral("Catalog item restored")));
}

void TestCatalogEndToEnd::refusedBeforeSending_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("resource");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("color");
    // True picks the id of the project that exists on the server, false a well-formed id that
    // belongs to nothing.
    QTest::addColumn<bool>("knownId");
    QTest::addColumn<QString>("expected");

    // Exactly 200 characters, the longest name the message allows. The first row adds one more, so
    // it lies just past the limit.
    const QString longest = QString(200, QLatin1Char('n'));
    QTest::newRow("create, name of 201 characters") << "create"
                                                    << "projects" << longest + "n"
                                                    << "" << false << "Enter a name of 1 to 200 characters";
    // Three spaces are not empty as typed, but nothing is left after trimming, so the length rule
    // applies to the trimmed name.
    QTest::newRow("create, blank name") << "create"
                                        << "tags"
                                        << "   "
                                        << "" << false << "Enter a name of 1 to 200 characters";
    // The tab sits between two letters, where trimming cannot remove it. The short name fits the
    // length limit, so the control character is what gets it refused.
    QTest::newRow("create, tab inside the name") << "create"
                                                 << "clients"
                                                 << "a\tb"
                                                 << "" << false << "Enter a name of 1 to 200 characters";
    // The name is fine here. An unknown resource is refused with the same sentence as a bad name,
    // unlike in the edit and toggle rows, where it reads as an item that is not found.
    QTest::newRow("create, unknown resource") << "create"
                                              << "tasks"
                                              << "Work"
                                              << "" << false << "Enter a name of 1 to 200 characters";
    QTest::newRow("create, colour without number sign") << "create"
                                                        << "projects"
                                                        << "Site"
                                                        << "aabb11" << false << "Colour must use #RRGGBB";
    // The short CSS form is not expanded to six digits but refused.
    QTest::newRow("create, three-digit colour") << "create"
                                                << "projects"
                                                << "Site"
                                                << "#abc" << false << "Colour must use #RRGGBB";
    QTest::newRow("edit, unknown id") << "edit"
                                      << "projects"
                                      << "Site"
                                      << "" << false << "Catalog item not found";
    // The id exists, but as a project. The lookup goes by resource and id together, so asking for
    // it among the clients finds nothing.
    QTest::newRow("edit, wrong resource for the id") << "edit"
                                                     << "clients"
                                                     << "Site"
                                                     << "" << true << "Catalog item not found";
    // Unlike the name, the colour is not trimmed: one trailing space is enough to refuse an
    // otherwise correct value.
    QTest::newRow("edit, colour with a trailing space") << "edit"
                                                        << "projects"
                                                        << "Site"
                                                        << "#AABB11 " << true << "Colour must use #RRGGBB";
    QTest::newRow("edit, line break in the name") << "edit"
                                                  << "projects"
                                                  << "Si\nte"
                                                  << "" << true << "Enter a name of 1 to 200 characters";
    QTest::newRow("toggle, unknown id") << "toggle"
                                        << "projects"
                                        << ""
                                        << "" << false << "Catalog item not found";
    QTest::newRow("toggle, unknown resource") << "toggle"
                                              << "tasks"
                                              << ""
                                              << "" << true << "Catalog item not found";
}

void TestCatalogEndToEnd::refusedBeforeSending()
{
    QFETCH(QString, action);
    QFETCH(QString, resource);
    QFETCH(QString, name);
    QFETCH(QString, color);
    QFETCH(bool, knownId);
    QFETCH(QString, expected);

    LiveController live;
    // Added before connect(), so the first snapshot already holds the project and its id is known
    // to the Controller.
    const QJsonObject site = live.server().addCatalogItem(QStringLiteral("projects"),
        { { QStringLiteral("workspace_id"), live.homeWorkspace() },
            { QStringLiteral("name"), QStringLiteral("Site") } });
    QVERIFY(live.connect());
    Controller &c = live.controller();
    live.server().clearRequestLog();
    const int before = live.readyCount();
    const QString id = knownId ? idOf(site) : QStringLiteral("00000000-0000-4000-8000-000000000009");

    if (action == u"create")
        c.createCatalog(resource, name, QString(), color, true);
    else if (action == u"edit")
        c.editCatalog(resource, id, name, QString(), color, true);
    else
        c.toggleCatalogArchive(resource, id);

    // Read directly after the call, with no waiting: the refusal is decided before anything goes
    // to the network.
    QCOMPARE(c.message(), expected);
    QVERIFY(!c.busy());
    // A request sent by mistake might reach the log a little later, so the log is read after the
    // Controller has gone quiet.
    QVERIFY(E2E::waitForQuiet(c));
    QVERIFY(catalogRequests(live.server()).isEmpty());
    // An unchanged count shows that the refusal did not cause a reload either.
    QCOMPARE(live.readyCount(), before);
}

void TestCatalogEndToEnd::refusedByTheServer_data()
{
    // Names the obstacle the test sets up. The edit itself is the same in all rows except "name",
    // which asks for a name already in use.
    QTest::addColumn<QString>("trouble");
    QTest::addColumn<QString>("expected");

    // The first three rows expect the server's own sentence; the last two expect the Controller's
    // general one, because the reply holds no usable text.
    QTest::newRow("member without catalog:manage") << "member"
                                                   << "You may not change this workspace's catalog.";
    QTest::newRow("item changed on the server") << "version"
                                                << "This item changed since it was loaded; reload it and try again.";
    QTest::newRow("name already taken") << "name"
                                        << "Another item already has this name.";
    QTest::newRow("error without a message") << "bare"
                                             << "Catalog change failed; nothing changed";
    QTest::newRow("proxy page") << "html"
                                << "Catalog change failed; nothing changed";
}

void TestCatalogEndToEnd::refusedByTheServer()
{
    QFETCH(QString, trouble);
    QFETCH(QString, expected);

    LiveController live;
    // Usually the account's own workspace. The member row replaces it with a shared one, where the
    // account has a lower role.
    QString workspace = live.homeWorkspace();
    if (trouble == u"member") {
        // Listed first, so the Controller selects it.
        workspace
            = live.server().createWorkspace(QStringLiteral("AAA shared"), live.userId(), QStringLiteral("member"));
        QVERIFY(!workspace.isEmpty());
    }
    const QJsonObject site = live.server().addCatalogItem(QStringLiteral("projects"),
        { { QStringLiteral("workspace_id"), workspace }, { QStringLiteral("name"), QStringLiteral("Site") } });
    // The second project exists for the "name" row. It is added in the other rows too, where it
    // plays no part.
    live.server().addCatalogItem(QStringLiteral("projects"),
        { { QStringLiteral("workspace_id"), workspace }, { QStringLiteral("name"), QStringLiteral("Taken") } });
    QVERIFY(live.connect());
    Controller &c = live.controller();
    // Confirms the assumption that the first workspace in the list gets selected. If it failed,
    // the member row would quietly test the account's own workspace.
    QCOMPARE(c.workspace(), workspace);
    QCOMPARE(c.canManageCatalog(), trouble != u"member");

    if (trouble == u"version") {
        QJsonObject changed = site;
        // Raises the version in the server's store after the Controller has loaded version 1. The
        // edit then sends "1" against a stored 2, as if someone else had saved in between.
        changed.insert(QStringLiteral("version"), 2);
        QVERIFY(live.server().store().putCatalogItem(QStringLiteral("projects"), changed));
    } else if (trouble == u"bare" || trouble == u"html") {
        DevFault fault;
        // The fault is limited to this one item, so connecting and reloading keep working
        // normally.
        fault.path = QStringLiteral("/v1/workspaces/%1/projects/%2").arg(workspace, idOf(site));
        fault.status = trouble == u"html" ? 502 : 422;
        fault.body = trouble == u"html" ? DevFault::Body::Html : DevFault::Body::Json;
        // Both replies lack a message to show: the HTML page is not JSON at all, and in the JSON
        // one the message is the number 7 instead of text. Neither may reach the status line.
        fault.content = trouble == u"html" ? QByteArray("<h1>Bad gateway</h1>")
                                           : QByteArray(R"({"error":{"code":"NOPE","message":7}})");
        live.server().addFault(fault);
    }
    const int before = live.readyCount();
    // "taken" in lower case has to collide with "Taken", so the server compares names without
    // regard to case.
    c.editCatalog(QStringLiteral("projects"), idOf(site),
        trouble == u"name" ? QStringLiteral("taken") : QStringLiteral("Renamed"), QString(), QString(), true);
    // The edit is sent even for the member, although canManageCatalog() is false. The permission
    // is decided by the server, and that is the answer this test wants to see.
    QVERIFY(c.busy());
    QTRY_VERIFY_WITH_TIMEOUT(!c.busy(), 20000);
    QCOMPARE(c.message(), expected);
    // The server's own explanation is marked as such; our sentence for a refusal without one is not.
    QCOMPARE(c.messageFromServer(), trouble != u"bare" && trouble != u"html");
    QVERIFY(E2E::waitForQuiet(c));
    // A refusal does not trigger a reload. The Controller keeps its copy at version 1 under the
    // old name, even in the row where the server has moved on to 2.
    QCOMPARE(live.readyCount(), before);
    QCOMPARE(
        itemNamed(c, QStringLiteral("projects"), QStringLiteral("Site")).value(QStringLiteral("version")).toInteger(),
        1);
}

void TestCatalogEndToEnd::replyAfterTheWorkspaceChanged()
{
    LiveController live;
    QVERIFY(live.connect());
    Controller &c = live.controller();
    DevFault slow;
    // Delays the reply to this workspace's tag creation by 300 ms, long enough to switch the
    // workspace while the request is still out.
    slow.path = QStringLiteral("/v1/workspaces/%1/tags").arg(live.workspaceId());
    slow.kind = DevFault::Kind::PassThrough;
    slow.delayMs = 300;
    live.server().addFault(slow);
    // The text before the attempt. A reply that belongs to a workspace no longer shown must not
    // replace it.
    const QString shown = c.message();
    QSignalSpy changed(&c, &Controller::changed);
    const int before = live.readyCount();

    c.createCatalog(QStringLiteral("tags"), QStringLiteral("late"), QString(), QString(), false);
    QVERIFY(c.busy());
    // Set through the probe to an id that is not the one the request was made for, so the reply
    // arrives for the wrong workspace.
    ControllerProbe::setWorkspace(c, QStringLiteral("00000000-0000-4000-8000-00000000000a"));
    // Throws away the signals from starting the change and from the switch, so what is counted
    // below comes from the reply.
    changed.clear();
    QTRY_VERIFY_WITH_TIMEOUT(!c.busy(), 20000);
    // One signal is expected, since the window must learn that the Controller is no longer busy.
    // More would mean that the outdated reply was treated as a result.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(c.message(), shown);
    QVERIFY(E2E::waitForQuiet(c));
    // No reload follows: the created tag is of no use to the workspace now selected.
    QCOMPARE(live.readyCount(), before);
}

void TestCatalogEndToEnd::ignoredWhileBusyOrReadOnly()
{
    LiveController live;
    const QJsonObject site = live.server().addCatalogItem(QStringLiteral("projects"),
        { { QStringLiteral("workspace_id"), live.homeWorkspace() },
            { QStringLiteral("name"), QStringLiteral("Site") } });
    QVERIFY(live.connect());
    Controller &c = live.controller();
    live.server().clearRequestLog();
    const QString shown = c.message();
    QSignalSpy changed(&c, &Controller::changed);

    // Tries all three catalog calls. The second one has an empty name, which would normally set an
    // error text, so its silence shows that the state is checked before the input.
    const auto tryAll = [&] {
        c.createCatalog(QStringLiteral("tags"), QStringLiteral("x"), QString(), QString(), false);
        c.createCatalog(QStringLiteral("tags"), QString(), QString(), QString(), false); // would be refused
        c.editCatalog(QStringLiteral("projects"), idOf(site), QStringLiteral("Other"), QString(), QString(), true);
        c.toggleCatalogArchive(QStringLiteral("projects"), idOf(site));
    };
    // Each of the three states is set alone and undone before the next, so each has to block the
    // calls by itself: busy, read-only, and no workspace selected.
    ControllerProbe::setBusy(c, true);
    tryAll();
    ControllerProbe::setBusy(c, false);
    c.setReadOnly(true);
    tryAll();
    c.setReadOnly(false);
    const QString workspace = c.workspace();
    ControllerProbe::setWorkspace(c, QString());
    tryAll();
    ControllerProbe::setWorkspace(c, workspace);

    // The spy has been listening since before the first state was set, so even a call that is
    // ignored may not announce a change.
    QCOMPARE(changed.count(), 0);
    QCOMPARE(c.message(), shown);
    QVERIFY(E2E::waitForQuiet(c));
    QVERIFY(catalogRequests(live.server()).isEmpty());
}

void TestCatalogEndToEnd::suggestionsFromTheProjection()
{
    LiveController live;
    const QString project = idOf(live.server().addCatalogItem(QStringLiteral("projects"),
        { { QStringLiteral("workspace_id"), live.homeWorkspace() },
            { QStringLiteral("name"), QStringLiteral("Site") } }));
    const QString tag = idOf(live.server().addCatalogItem(QStringLiteral("tags"),
        { { QStringLiteral("workspace_id"), live.homeWorkspace() }, { QStringLiteral("name"), QStringLiteral("t") } }));
    // Three entries share one description apart from case and outer spaces. The newest, of 3
    // March, is added second, so neither the first nor the last one added wins: the start time
    // decides.
    live.seedEntry(QStringLiteral("2025-03-01T09:00:00Z"), QStringLiteral("2025-03-01T10:00:00Z"),
        { { QStringLiteral("description"), QStringLiteral("write report") } });
    live.seedEntry(QStringLiteral("2025-03-03T09:00:00Z"), QStringLiteral("2025-03-03T10:00:00Z"),
        { { QStringLiteral("description"), QStringLiteral("  Write Report ") },
            { QStringLiteral("project_id"), project }, { QStringLiteral("tag_ids"), QJsonArray { tag } },
            { QStringLiteral("billable"), true } });
    live.seedEntry(QStringLiteral("2025-03-02T09:00:00Z"), QStringLiteral("2025-03-02T10:00:00Z"),
        { { QStringLiteral("description"), QStringLiteral("WRITE REPORT") } });
    // The newest entry of all, but its description is only spaces. It must not appear as a
    // suggestion, nor use up one of the places.
    live.seedEntry(QStringLiteral("2025-03-04T09:00:00Z"), QStringLiteral("2025-03-04T10:00:00Z"),
        { { QStringLiteral("description"), QStringLiteral("   ") } });
    // A deleted entry still supplies a suggestion. It shows up second below, because its start in
    // February is later than the January tasks.
    live.seedEntry(QStringLiteral("2025-02-20T09:00:00Z"), QStringLiteral("2025-02-20T10:00:00Z"),
        { { QStringLiteral("description"), QStringLiteral("Removed work") },
            { QStringLiteral("deleted_at"), QStringLiteral("2025-02-21T09:00:00Z") } });
    // Six more descriptions, for 10 to 15 January. Together with "Write Report" and "Removed work"
    // that makes eight, more than the list will show.
    for (int day = 10; day < 16; ++day)
        live.seedEntry(QStringLiteral("2025-01-%1T09:00:00Z").arg(day), QStringLiteral("2025-01-%1T10:00:00Z").arg(day),
            { { QStringLiteral("description"), QStringLiteral("Task %1").arg(day) } });
    QVERIFY(live.connect());
    Controller &c = live.controller();

    // The search ignores case and matches inside the description. The three spellings fold into
    // one row.
    QVariantList rows = c.recentSuggestions(QStringLiteral("rEpOrT"));
    QCOMPARE(rows.size(), 1);
    QVariantMap row = rows.first().toMap();
    // The row takes its spelling, trimmed, from the newest entry, and its project, tags and
    // billable flag from the same one. The two older entries have none of these to offer.
    QCOMPARE(row.value(QStringLiteral("description")).toString(), QStringLiteral("Write Report"));
    QCOMPARE(row.value(QStringLiteral("project_id")).toString(), project);
    QCOMPARE(row.value(QStringLiteral("tag_ids")).toStringList(), QStringList { tag });
    QCOMPARE(row.value(QStringLiteral("billable")).toBool(), true);

    // A filter of spaces counts as no filter. Of the eight different descriptions the five most
    // recent remain: Write Report, Removed work, then Task 15, 14 and 13.
    rows = c.recentSuggestions(QStringLiteral("   "));
    QCOMPARE(rows.size(), 5);
    QCOMPARE(rows.at(0).toMap().value(QStringLiteral("description")).toString(), QStringLiteral("Write Report"));
    QCOMPARE(rows.at(1).toMap().value(QStringLiteral("description")).toString(), QStringLiteral("Removed work"));
    QCOMPARE(rows.at(2).toMap().value(QStringLiteral("description")).toString(), QStringLiteral("Task 15"));
    // Leaving the argument out must give the same rows in the same order as the blank filter.
    QCOMPARE(c.recentSuggestions(), rows);
    QVERIFY(c.recentSuggestions(QStringLiteral("nothing like it")).isEmpty());

    // A queued entry counts at once, before the server has it.
    DevFault hold;
    // Answers the push with 503, so the new entry stays in the local queue while the suggestions
    // are read.
    hold.path = QStringLiteral("/v1/sync/push");
    hold.times = 0;
    hold.status = 503;
    live.server().addFault(hold);
    QVERIFY(c.addManual(QStringLiteral("Fresh idea"), QString(), QStringLiteral("2025-03-05T09:00:00Z"),
        QStringLiteral("2025-03-05T10:00:00Z"), false));
    // The entry starts on 5 March, later than all the seeded ones, so it has to come first even
    // though the server has not accepted it.
    QCOMPARE(c.recentSuggestions().first().toMap().value(QStringLiteral("description")).toString(),
        QStringLiteral("Fresh idea"));
    // Lets the failed push finish before the fault is lifted, so the test does not end in the
    // middle of a request.
    QVERIFY(live.waitIdle());
    live.server().clearFaults();
}

void TestCatalogEndToEnd::serverRules_data()
{
    // Each row is one raw request with its expected answer. An empty ifMatch means that the header
    // is left out, and value is used only by rows that succeed.
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path"); // {ws}, {item} and {foreign} are filled in
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("ifMatch");
    QTest::addColumn<bool>("asMember");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("code"); // expected error code, or a field to check on success
    QTest::addColumn<QString>("value");

    const QString projects = QStringLiteral("/v1/workspaces/{ws}/projects");
    const QString item = projects + QStringLiteral("/{item}");
    // The rate must come back as the same text, "150.50". Passed through a number it would lose
    // the final zero.
    QTest::newRow("rate as text") << QByteArray("POST") << projects
                                  << QByteArray(R"({"name":"Rated","hourly_rate":"150.50"})") << QByteArray() << false
                                  << 201 << "hourly_rate"
                                  << "150.50";
    QTest::newRow("rate as a number") << QByteArray("POST") << projects
                                      << QByteArray(R"({"name":"Rated","hourly_rate":150})") << QByteArray() << false
                                      << 422 << "VALIDATION_FAILED"
                                      << "";
    // The value is text as required, so the three decimals are what gets it refused.
    QTest::newRow("rate with three decimals")
        << QByteArray("POST") << projects << QByteArray(R"({"name":"Rated","hourly_rate":"1.234"})") << QByteArray()
        << false << 422 << "VALIDATION_FAILED"
        << "";
    QTest::newRow("created at version 1") << QByteArray("POST") << projects << QByteArray(R"({"name":"New"})")
                                          << QByteArray() << false << 201 << "version"
                                          << "1";
    QTest::newRow("name missing") << QByteArray("POST") << projects << QByteArray(R"({"color":"#112233"})")
                                  << QByteArray() << false << 422 << "VALIDATION_FAILED"
                                  << "";
    // The same colour would be fine for a project. Tags do not have that field, and an unknown
    // field is an error instead of being ignored.
    QTest::newRow("unknown field") << QByteArray("POST") << QStringLiteral("/v1/workspaces/{ws}/tags")
                                   << QByteArray(R"({"name":"t","color":"#112233"})") << QByteArray() << false << 422
                                   << "VALIDATION_FAILED"
                                   << "";
    // The client exists, but in the other account's workspace, so a valid id alone is not enough
    // to link it.
    QTest::newRow("client of another workspace")
        << QByteArray("POST") << projects << QByteArray(R"({"name":"P","client_id":"{foreign}"})") << QByteArray()
        << false << 422 << "VALIDATION_FAILED"
        << "";
    QTest::newRow("member may not create") << QByteArray("POST") << projects << QByteArray(R"({"name":"P"})")
                                           << QByteArray() << true << 403 << "CATALOG_FORBIDDEN"
                                           << "";
    // The version is the current one, so the refusal can only come from the role.
    QTest::newRow("member may not archive")
        << QByteArray("POST") << item + QStringLiteral("/archive") << QByteArray("{}") << QByteArray("\"1\"") << true
        << 403 << "CATALOG_FORBIDDEN"
        << "";
    QTest::newRow("edit with the current version") << QByteArray("PATCH") << item << QByteArray(R"({"name":"Renamed"})")
                                                   << QByteArray("\"1\"") << false << 200 << "version"
                                                   << "2";
    QTest::newRow("edit with another version") << QByteArray("PATCH") << item << QByteArray(R"({"name":"Renamed"})")
                                               << QByteArray("\"7\"") << false << 412 << "VERSION_MISMATCH"
                                               << "";
    QTest::newRow("archive") << QByteArray("POST") << item + QStringLiteral("/archive") << QByteArray("{}")
                             << QByteArray("\"1\"") << false << 200 << "active"
                             << "false";
    // The version matches here as well. The conflict lies in the state: an item that was not
    // archived cannot be restored.
    QTest::newRow("restore of an active item")
        << QByteArray("POST") << item + QStringLiteral("/restore") << QByteArray("{}") << QByteArray("\"1\"") << false
        << 409 << "NOT_ARCHIVED"
        << "";
    QTest::newRow("archive with a stale version")
        << QByteArray("POST") << item + QStringLiteral("/archive") << QByteArray("{}") << QByteArray("\"0\"") << false
        << 412 << "VERSION_MISMATCH"
        << "";
    // The id is real but belongs to a project, and the path asks for a tag. The resource in the
    // path limits the lookup.
    QTest::newRow("item of another resource")
        << QByteArray("PATCH") << QStringLiteral("/v1/workspaces/{ws}/tags/{item}") << QByteArray(R"({"name":"x"})")
        << QByteArray() << false << 404 << "CATALOG_ITEM_NOT_FOUND"
        << "";
    QTest::newRow("item of another workspace")
        << QByteArray("PATCH") << projects + QStringLiteral("/{foreign}") << QByteArray(R"({"name":"x"})")
        << QByteArray() << false << 404 << "CATALOG_ITEM_NOT_FOUND"
        << "";
    QTest::newRow("reading is not offered here")
        << QByteArray("GET") << projects << QByteArray() << QByteArray() << false << 405 << "METHOD_NOT_ALLOWED"
        << "";
}

void TestCatalogEndToEnd::serverRules()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, ifMatch);
    QFETCH(bool, asMember);
    QFETCH(int, status);
    QFETCH(QString, code);
    QFETCH(QString, value);

    // No Controller takes part here: the requests go straight to the server, so the rules are
    // tested even for input the Controller would hold back.
    DevServerFixture fixture;
    QVERIFY(fixture.isListening());
    const auto owner = fixture.addAccount(QStringLiteral("owner@tallyway.example"));
    const auto other = fixture.addAccount(QStringLiteral("other@tallyway.example"));
    const auto member = fixture.addAccount(QStringLiteral("member@tallyway.example"));
    // The member gets a role in the owner's workspace. The third account stays outside and
    // supplies the foreign item.
    QVERIFY(fixture.server().addMember(owner.workspaceId, member.userId, QStringLiteral("member")));
    const QJsonObject existing = fixture.server().addCatalogItem(QStringLiteral("projects"),
        { { QStringLiteral("workspace_id"), owner.workspaceId },
            { QStringLiteral("name"), QStringLiteral("Existing") } });
    const QJsonObject foreign = fixture.server().addCatalogItem(QStringLiteral("clients"),
        { { QStringLiteral("workspace_id"), other.workspaceId },
            { QStringLiteral("name"), QStringLiteral("Theirs") } });
    // The ids exist only once the fixture has created the items, so the rows carry placeholders
    // that are filled in here.
    path.replace(QStringLiteral("{ws}"), owner.workspaceId)
        .replace(QStringLiteral("{item}"), idOf(existing))
        .replace(QStringLiteral("{foreign}"), idOf(foreign));
    body.replace("{foreign}", idOf(foreign).toUtf8());

    HeaderList headers;
    // Added only when the row gives a value, because an empty If-Match would be a different
    // request from one without the header.
    if (!ifMatch.isEmpty())
        headers.append({ QByteArrayLiteral("If-Match"), ifMatch });
    // The body goes out exactly as written in the row, so a rate given as a number reaches the
    // server as a number.
    const auto reply = fixture.callRaw(method, path, body, asMember ? member.token : owner.token, headers);
    QCOMPARE(reply.status, status);
    if (status >= 400) {
        QCOMPARE(reply.errorCode(), code);
        // An error has no item to look at, so the checks of the field and the snapshot apply to
        // successful rows alone.
        return;
    }
    const QJsonValue field = reply.json.value(code);
    // Turns the field into text, so one column can describe all types: version 2 becomes "2",
    // active becomes "false", and a rate that is already text stays as it is.
    const QString shown = field.isString() ? field.toString()
        : field.isBool()                   ? (field.toBool() ? QStringLiteral("true") : QStringLiteral("false"))
                                           : QString::number(field.toInteger());
    QCOMPARE(shown, value);

    // The change is what the next snapshot holds.
    const auto snapshot
        = fixture.call("GET", QStringLiteral("/v1/sync/snapshot?workspace_id=") + owner.workspaceId, {}, owner.token);
    QCOMPARE(snapshot.status, 200);
    bool found = false;
    // The whole object must match, not just the id, so the reply and the stored item cannot differ
    // in any field. Searching the projects is enough, because each successful row changes a
    // project; the archived one must be listed too.
    for (const QJsonValue &listed :
        snapshot.json.value(QStringLiteral("catalog")).toObject().value(QStringLiteral("projects")).toArray())
        found = found || listed.toObject() == reply.json;
    QVERIFY(found);
}

// Supplies main() and the application object whose names initTestCase() sets. The moc output has
// to be included after the class, which exists only in this source file.
QTEST_MAIN(TestCatalogEndToEnd)
#include "tst_catalog_e2e.moc"
