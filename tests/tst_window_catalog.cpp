// The catalog dialog against a recording stand-in controller: the rows of each resource, the form
// in New and Edit mode and exactly what Create and Save hand to the controller (a stored colour goes
// back only when the user changed it, a client that is not listed is kept), and a snapshot reload
// that refreshes the rows while the form keeps what the user is typing. Every test fails on any QML
// warning. Screenshots go to build/screenshots/.
#include "fakecontroller.h"
#include "scrollintoview.h"
#include "testutil.h"
#include "windowtest.h"

#include <QtQml/qqmlextensionplugin.h>

#include <QColor>
#include <QQmlContext>
#include <QQmlProperty>
#include <QQuickItem>
#include <QTest>
#include <QtQuickTest/quicktest.h>

#include <memory>

// Names the statically linked QML plugin so that the linker keeps it in this executable; without
// such a reference the linker can drop its code, and the QML module could not be imported. The
// macro has to stay outside the anonymous namespace, since it refers to names at global scope.
Q_IMPORT_QML_PLUGIN(TallywayPlugin)

namespace {

// Builds one catalog entry as the fake controller serves it. Only id, name, version and active are
// there by default; colour, client and billable flag are missing keys unless the caller passes
// them, and the tests use that to check how the form treats an absent value.
QVariantMap item(const QString &id, const QString &name, const QVariantMap &fields = {})
{
    QVariantMap made { { QStringLiteral("id"), id }, { QStringLiteral("name"), name }, { QStringLiteral("version"), 1 },
        { QStringLiteral("active"), true } };
    // insert() replaces an existing key, so a passed field wins over its default: { active: false
    // } turns the entry into an archived one.
    for (auto it = fields.begin(); it != fields.end(); ++it)
        made.insert(it.key(), it.value());
    return made;
}

} // namespace

// Tests put their data into the inherited m_fake, drive the QML by object name through the
// inherited m_harness, then compare the calls m_fake recorded. The interface language is set
// before the window opens, except where switching it live is the point.
class TestWindowCatalog : public FakeWindowTest
{
    Q_OBJECT

private slots:
    void init();

    void opensOnTheProjects();
    void editFillsTheForm();
    void saveSendsWhatTheFormHolds_data();
    void saveSendsWhatTheFormHolds();
    void createSendsTheFormAsTyped();
    void otherResources_data();
    void otherResources();
    void archiveAndRestore();
    void reloadKeepsTheForm_data();
    void reloadKeepsTheForm();
    void reloadResetsWhenTheEditedItemIsGone();
    void busyHoldsTheRequestsBack();
    void languageKeepsTheChoices();
    void longListsAndOtherScripts_data();
    void longListsAndOtherScripts();
    void refusalIsReadableInTheDialog_data();
    void refusalIsReadableInTheDialog();
    void screenshots_data();
    void screenshots();

private:
    bool openDialog();
    void choose(const QString &combo, int index);
    // Scrolls the item into view, then clicks it.
    void press(const QString &name)
    {
        QQuickItem *target = m_harness->item(name);
        // QVERIFY returns from the function it stands in. Here that is the helper, so the calling
        // test is marked as failed but by default carries on with its next line.
        QVERIFY(target);
        scrollIntoView(target);
        m_harness->click(target);
    }
    void edit(const QString &id) { press(QStringLiteral("catalogEdit-") + id); }
    QString text(const QString &name) const { return m_harness->read(name, "text").toString(); }
    // Counts the entries of the dialog's rows array rather than row items on screen, so the number
    // does not depend on scrolling.
    int rowCount() const { return m_harness->evaluate(QStringLiteral("catalogDialog.item.rows.length")).toInt(); }
};

// Qt Test runs this before every test function and again before every data row, so a test may
// rewrite m_catalogItems without affecting the next one.
void TestWindowCatalog::init()
{
    // Qt Test calls only the init() it finds on the test object, and this one takes the place of
    // the base class's, so the base set-up has to be called by hand.
    FakeWindowTest::init();
    m_fake->m_canManageCatalog = true;
    // Each project covers a different case: p-1 has every field and a listed client, p-2 is
    // archived with a colour given by name and no client, p-3 points at client c-9, which is not
    // in the clients list. Order matters: tests pick clients by position (c-1 is 1, c-2 is 2,
    // after "No client") and remove p-3 as the last project.
    m_fake->m_catalogItems = {
        { QStringLiteral("projects"),
            QVariantList {
                item(QStringLiteral("p-1"), QStringLiteral("Docs"),
                    { { QStringLiteral("color"), QStringLiteral("#AA0000") },
                        { QStringLiteral("client_id"), QStringLiteral("c-1") },
                        { QStringLiteral("billable_default"), true } }),
                item(QStringLiteral("p-2"), QStringLiteral("Old site"),
                    { { QStringLiteral("color"), QStringLiteral("teal") }, { QStringLiteral("active"), false } }),
                item(QStringLiteral("p-3"), QStringLiteral("Lost client"),
                    { { QStringLiteral("client_id"), QStringLiteral("c-9") } }),
            } },
        { QStringLiteral("clients"),
            QVariantList { item(QStringLiteral("c-1"), QStringLiteral("Acme")),
                item(QStringLiteral("c-2"), QStringLiteral("Dormant"), { { QStringLiteral("active"), false } }) } },
        { QStringLiteral("tags"), QVariantList { item(QStringLiteral("t-1"), QStringLiteral("urgent")) } },
    };
}

// Gives false when the window does not open or the dialog is not open within qWaitFor's default
// time. Callers wrap it in QVERIFY, which stops the test there instead of letting it work on a
// missing dialog.
bool TestWindowCatalog::openDialog()
{
    if (!open())
        return false;
    m_harness->evaluate(QStringLiteral("openCatalog()"));
    // A popup's opened turns true once its enter transition has ended, while visible is already
    // true at the start. Waiting for opened keeps later clicks from landing on a dialog still in
    // motion.
    return QTest::qWaitFor([this] { return m_harness->read(QStringLiteral("catalogDialog"), "opened").toBool(); });
}

// What a combo box does when the user picks an entry.
void TestWindowCatalog::choose(const QString &combo, int index)
{
    QObject *box = m_harness->object(combo);
    QVERIFY(box);
    box->setProperty("currentIndex", index);
    // Setting currentIndex from code moves the selection but does not emit activated, which a
    // ComboBox keeps for user input. It is invoked by hand, and after the index is set, so that a
    // handler reading currentIndex sees the new entry.
    QVERIFY(QMetaObject::invokeMethod(box, "activated", Q_ARG(int, index)));
}

void TestWindowCatalog::opensOnTheProjects()
{
    QVERIFY(openDialog());
    QCOMPARE(m_harness->read(QStringLiteral("catalogDialog"), "title").toString(), QStringLiteral("קטלוג"));
    QCOMPARE(m_harness->read(QStringLiteral("catalogResource"), "displayText").toString(), QStringLiteral("פרויקטים"));
    QCOMPARE(rowCount(), 3);
    QCOMPARE(text(QStringLiteral("catalogLabel-p-1")), QStringLiteral("Docs"));
    QCOMPARE(text(QStringLiteral("catalogLabel-p-2")), QStringLiteral("Old site · בארכיון"));
    QCOMPARE(text(QStringLiteral("catalogArchive-p-1")), QStringLiteral("העבר לארכיון"));
    QCOMPARE(text(QStringLiteral("catalogArchive-p-2")), QStringLiteral("שחזר"));
    // A colour the dot cannot show is drawn muted.
    QCOMPARE(
        m_harness->read(QStringLiteral("catalogDot-p-1"), "color").value<QColor>(), QColor(QStringLiteral("#AA0000")));
    // teal is a colour name Qt itself knows, so this also shows that the dot does not simply hand
    // the stored text to a QML colour.
    QCOMPARE(m_harness->read(QStringLiteral("catalogDot-p-2"), "color").value<QColor>(),
        m_harness->read(QStringLiteral("clientTheme"), "inkMuted").value<QColor>());
    QCOMPARE(text(QStringLiteral("catalogFormTitle")), QStringLiteral("חדש"));
    QCOMPARE(text(QStringLiteral("catalogSave")), QStringLiteral("צור"));
    QCOMPARE(m_harness->read(QStringLiteral("catalogClient"), "displayText").toString(), QStringLiteral("ללא לקוח"));
    // "No client", then every client, archived ones too.
    QCOMPARE(m_harness->read(QStringLiteral("catalogClient"), "count").toInt(), 3);
    QVERIFY(m_harness->evaluate(QStringLiteral("dialogOpen()")).toBool());

    // Whatever was shown last, opening again shows the projects.
    choose(QStringLiteral("catalogResource"), 2);
    // Entry 2 is tags, which has a single row, so the count proves that the dialog really left the
    // projects before it is closed.
    QCOMPARE(rowCount(), 1);
    m_harness->evaluate(QStringLiteral("catalogDialog.item.close()"));
    // visible stays true during the exit transition. Opening again only after it has ended makes
    // this a real second opening and not an interrupted close.
    QTRY_VERIFY(!m_harness->read(QStringLiteral("catalogDialog"), "visible").toBool());
    m_harness->evaluate(QStringLiteral("openCatalog()"));
    QTRY_VERIFY(m_harness->read(QStringLiteral("catalogDialog"), "opened").toBool());
    QCOMPARE(m_harness->read(QStringLiteral("catalogResource"), "currentIndex").toInt(), 0);
    QCOMPARE(rowCount(), 3);
}

// Edits p-1 and then p-3 without saving in between. p-3 has no colour and no billable flag, so the
// empty field and the cleared box also show that nothing p-1 put in the form is left over.
void TestWindowCatalog::editFillsTheForm()
{
    QVERIFY(openDialog());
    edit(QStringLiteral("p-1"));
    QCOMPARE(m_harness->read(QStringLiteral("catalogDialog"), "editingId").toString(), QStringLiteral("p-1"));
    QCOMPARE(text(QStringLiteral("catalogFormTitle")), QStringLiteral("עריכה"));
    QCOMPARE(text(QStringLiteral("catalogSave")), QStringLiteral("שמור שינויים"));
    QCOMPARE(text(QStringLiteral("catalogName")), QStringLiteral("Docs"));
    QCOMPARE(text(QStringLiteral("catalogColor")), QStringLiteral("#AA0000"));
    QVERIFY(m_harness->read(QStringLiteral("catalogBillable"), "checked").toBool());
    QCOMPARE(m_harness->read(QStringLiteral("catalogClient"), "displayText").toString(), QStringLiteral("Acme"));

    // An archived item can be edited too; a client that is not listed shows as "No client".
    edit(QStringLiteral("p-3"));
    QCOMPARE(text(QStringLiteral("catalogName")), QStringLiteral("Lost client"));
    QCOMPARE(text(QStringLiteral("catalogColor")), QString());
    QVERIFY(!m_harness->read(QStringLiteral("catalogBillable"), "checked").toBool());
    QCOMPARE(m_harness->read(QStringLiteral("catalogClient"), "currentIndex").toInt(), 0);
}

void TestWindowCatalog::saveSendsWhatTheFormHolds_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("color"); // "=" keeps what Edit put there
    QTest::addColumn<int>("client"); // -1 keeps the picker as Edit left it
    // Expected editCatalog arguments in order: resource, id, name, client id, colour, billable. An
    // empty colour means "leave the stored one", an empty client id means "no client".
    QTest::addColumn<QVariantList>("arguments");

    const QString p = QStringLiteral("projects");
    QTest::newRow("rename only: the stored colour stays out")
        << "p-1"
        << "Docs 2"
        << "=" << -1 << QVariantList { p, "p-1", "Docs 2", "c-1", "", true };
    // p-2 stores teal and the field is left alone, so the colour goes out empty and the controller
    // is not handed the stored text again.
    QTest::newRow("a stored colour the form would refuse does not block a rename")
        << "p-2"
        << "New site"
        << "=" << -1 << QVariantList { p, "p-2", "New site", "", "", false };
    QTest::newRow("a colour in other letter case is a change")
        << "p-1"
        << "Docs"
        << "#aa0000" << -1 << QVariantList { p, "p-1", "Docs", "c-1", "#aa0000", true };
    // An emptied field and an untouched one both go out as an empty string, so the controller
    // cannot tell them apart.
    QTest::newRow("an emptied colour keeps the stored one")
        << "p-1"
        << "Docs"
        << "" << -1 << QVariantList { p, "p-1", "Docs", "c-1", "", true };
    QTest::newRow("a typed colour with spaces goes as typed")
        << "p-2"
        << "Old site"
        << " #112233" << -1 << QVariantList { p, "p-2", "Old site", "", " #112233", false };
    QTest::newRow("a client that is not listed is kept")
        << "p-3"
        << "Found client"
        << "=" << -1 << QVariantList { p, "p-3", "Found client", "c-9", "", false };
    // The picker also stands at 0 in the row above, where c-9 is kept. Index 0 alone therefore
    // does not mean "remove the client"; what counts is that the user picked it, which choose()
    // signals through activated.
    QTest::newRow("choosing No client removes it") << "p-1"
                                                   << "Docs"
                                                   << "=" << 0 << QVariantList { p, "p-1", "Docs", "", "", true };
    // Entry 2 is c-2, because entry 0 is "No client" and c-1 is entry 1. It is archived and can
    // still be chosen.
    QTest::newRow("another client") << "p-3"
                                    << "Lost client"
                                    << "=" << 2 << QVariantList { p, "p-3", "Lost client", "c-2", "", false };
}

// Applies only the changes the data row asks for on top of what Edit filled in, so each expected
// argument the row did not touch comes from the stored item.
void TestWindowCatalog::saveSendsWhatTheFormHolds()
{
    QFETCH(QString, id);
    QFETCH(QString, name);
    QFETCH(QString, color);
    QFETCH(int, client);
    QFETCH(QVariantList, arguments);

    QVERIFY(openDialog());
    edit(id);
    m_harness->write(QStringLiteral("catalogName"), "text", name);
    if (color != u"=")
        m_harness->write(QStringLiteral("catalogColor"), "text", color);
    if (client >= 0)
        choose(QStringLiteral("catalogClient"), client);
    // Forgets the calls made while opening and filling the form, so the counts below belong to the
    // press on Save.
    m_fake->clearCalls();
    press(QStringLiteral("catalogSave"));
    QCOMPARE(m_fake->callsOf(QStringLiteral("editCatalog")).size(), 1);
    QCOMPARE(m_fake->callsOf(QStringLiteral("editCatalog")).constFirst().arguments, arguments);
    QVERIFY(m_fake->callsOf(QStringLiteral("createCatalog")).isEmpty());
    // Nothing went out (the stand-in never turns busy): the form stays as it is.
    QCOMPARE(m_harness->read(QStringLiteral("catalogDialog"), "editingId").toString(), id);
    QCOMPARE(text(QStringLiteral("catalogName")), name);
}

// createCatalog takes the same values as editCatalog but without an id. The blanks around "  Site
// " have to survive, so the form does no trimming, and one press on the billable box giving true
// shows that a new form starts with it off.
void TestWindowCatalog::createSendsTheFormAsTyped()
{
    QVERIFY(openDialog());
    m_harness->write(QStringLiteral("catalogName"), "text", QStringLiteral("  Site  "));
    choose(QStringLiteral("catalogClient"), 1);
    m_harness->write(QStringLiteral("catalogColor"), "text", QStringLiteral("#6F8DD9"));
    press(QStringLiteral("catalogBillable"));
    press(QStringLiteral("catalogSave"));
    QCOMPARE(m_fake->callsOf(QStringLiteral("createCatalog")).size(), 1);
    QCOMPARE(m_fake->callsOf(QStringLiteral("createCatalog")).constFirst().arguments,
        (QVariantList { QStringLiteral("projects"), QStringLiteral("  Site  "), QStringLiteral("c-1"),
            QStringLiteral("#6F8DD9"), true }));
    QCOMPARE(m_harness->read(QStringLiteral("catalogName"), "maximumLength").toInt(), 200);
}

// index is the position in the resource picker, where 0 is projects; first is the id of the entry
// whose row is looked up and later edited.
void TestWindowCatalog::otherResources_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("resource");
    QTest::addColumn<QString>("first");

    QTest::newRow("clients") << 1 << "clients"
                             << "c-1";
    QTest::newRow("tags") << 2 << "tags"
                          << "t-1";
}

void TestWindowCatalog::otherResources()
{
    QFETCH(int, index);
    QFETCH(QString, resource);
    QFETCH(QString, first);

    QVERIFY(openDialog());
    // Puts text in the field so that the check for an empty name below has something to clear; on
    // an untouched form it would pass without the reset.
    m_harness->write(QStringLiteral("catalogName"), "text", QStringLiteral("typed"));
    choose(QStringLiteral("catalogResource"), index);
    QCOMPARE(m_harness->read(QStringLiteral("catalogDialog"), "resource").toString(), resource);
    QCOMPARE(rowCount(), m_fake->m_catalogItems.value(resource).toList().size());
    QVERIFY(m_harness->item(QStringLiteral("catalogLabel-") + first));
    // Choosing a resource starts an empty New form; the project fields are hidden.
    QCOMPARE(text(QStringLiteral("catalogName")), QString());
    for (const char *projectOnly : { "catalogClient", "catalogColor", "catalogBillable" })
        QVERIFY(!m_harness->item(QString::fromLatin1(projectOnly))->isVisible());
    QVERIFY(!m_harness->item(QStringLiteral("catalogDot-") + first)->isVisible());

    m_harness->write(QStringLiteral("catalogName"), "text", QStringLiteral("Acme 2"));
    press(QStringLiteral("catalogSave"));
    QCOMPARE(m_fake->callsOf(QStringLiteral("createCatalog")).size(), 1);
    // Only the resource and the name are compared. The remaining arguments come from the hidden
    // project fields, and this test leaves their values open.
    const QVariantList sent = m_fake->callsOf(QStringLiteral("createCatalog")).constFirst().arguments;
    QCOMPARE(sent.at(0).toString(), resource);
    QCOMPARE(sent.at(1).toString(), QStringLiteral("Acme 2"));

    // Edit and save work on this resource too.
    edit(first);
    m_harness->write(QStringLiteral("catalogName"), "text", QStringLiteral("renamed"));
    press(QStringLiteral("catalogSave"));
    // mid(0, 3) keeps resource, id and name, again leaving out the project-only arguments.
    QCOMPARE(m_fake->callsOf(QStringLiteral("editCatalog")).constFirst().arguments.mid(0, 3),
        (QVariantList { resource, first, QStringLiteral("renamed") }));
}

// The call carries just the resource and the id, not a direction. Archiving the active p-1 and
// restoring the archived p-2 therefore look alike to the controller, and only the button's text
// differs.
void TestWindowCatalog::archiveAndRestore()
{
    m_fake->m_uiLanguage = QStringLiteral("en");
    QVERIFY(openDialog());
    QCOMPARE(text(QStringLiteral("catalogArchive-p-1")), QStringLiteral("Archive"));
    QCOMPARE(text(QStringLiteral("catalogArchive-p-2")), QStringLiteral("Restore"));
    QCOMPARE(text(QStringLiteral("catalogLabel-p-2")), QStringLiteral("Old site · archived"));
    press(QStringLiteral("catalogArchive-p-1"));
    press(QStringLiteral("catalogArchive-p-2"));
    const QList<FakeController::Call> calls = m_fake->callsOf(QStringLiteral("toggleCatalogArchive"));
    QCOMPARE(calls.size(), 2);
    QCOMPARE(calls.at(0).arguments, (QVariantList { QStringLiteral("projects"), QStringLiteral("p-1") }));
    QCOMPARE(calls.at(1).arguments, (QVariantList { QStringLiteral("projects"), QStringLiteral("p-2") }));
}

void TestWindowCatalog::reloadKeepsTheForm_data()
{
    QTest::addColumn<QString>("editing");
    QTest::newRow("typing a new item") << "";
    QTest::newRow("editing an item") << "p-1";
}

// A periodic sync reloads the snapshot every 15 seconds: the rows follow, the form stays.
void TestWindowCatalog::reloadKeepsTheForm()
{
    QFETCH(QString, editing);

    QVERIFY(openDialog());
    if (!editing.isEmpty())
        edit(editing);
    m_harness->write(QStringLiteral("catalogName"), "text", QStringLiteral("Half typed"));
    m_harness->write(QStringLiteral("catalogColor"), "text", QStringLiteral("#123456"));
    choose(QStringLiteral("catalogClient"), 2);

    // value() hands back a copy of the list, so the new entry reaches the fake only with the
    // insert() that follows.
    QVariantList projects = m_fake->m_catalogItems.value(QStringLiteral("projects")).toList();
    projects.append(item(QStringLiteral("p-4"), QStringLiteral("From elsewhere")));
    m_fake->m_catalogItems.insert(QStringLiteral("projects"), projects);
    QVariantList clients = m_fake->m_catalogItems.value(QStringLiteral("clients")).toList();
    // Prepending moves c-2 from entry 2 to entry 3. A picker that kept only its index would now
    // stand on c-1 and show "Acme"; the check for "Dormant" below proves that the choice follows
    // the client's id.
    clients.prepend(item(QStringLiteral("c-0"), QStringLiteral("Newcomer")));
    m_fake->m_catalogItems.insert(QStringLiteral("clients"), clients);
    m_fake->touch();
    Q_EMIT m_fake->ready();

    QCOMPARE(rowCount(), 4);
    QVERIFY(m_harness->item(QStringLiteral("catalogLabel-p-4")));
    QCOMPARE(m_harness->read(QStringLiteral("catalogDialog"), "editingId").toString(), editing);
    QCOMPARE(text(QStringLiteral("catalogName")), QStringLiteral("Half typed"));
    QCOMPARE(text(QStringLiteral("catalogColor")), QStringLiteral("#123456"));
    // The new client is listed and the chosen one stays chosen although it moved.
    QCOMPARE(m_harness->read(QStringLiteral("catalogClient"), "count").toInt(), 4);
    QCOMPARE(m_harness->read(QStringLiteral("catalogClient"), "displayText").toString(), QStringLiteral("Dormant"));

    m_fake->clearCalls();
    press(QStringLiteral("catalogSave"));
    if (editing.isEmpty()) {
        QCOMPARE(m_fake->callsOf(QStringLiteral("createCatalog")).size(), 1);
        QVERIFY(m_fake->callsOf(QStringLiteral("editCatalog")).isEmpty());
    } else {
        QVERIFY(m_fake->callsOf(QStringLiteral("createCatalog")).isEmpty());
        // Name, client and colour are the values typed before the reload, while the final true is
        // p-1's stored billable flag, which nobody touched.
        QCOMPARE(m_fake->callsOf(QStringLiteral("editCatalog")).constFirst().arguments,
            (QVariantList { QStringLiteral("projects"), QStringLiteral("p-1"), QStringLiteral("Half typed"),
                QStringLiteral("c-2"), QStringLiteral("#123456"), true }));
    }
}

// With p-3 gone, a save would name an id the catalog no longer has. The form therefore drops the
// typed name and returns to New.
void TestWindowCatalog::reloadResetsWhenTheEditedItemIsGone()
{
    QVERIFY(openDialog());
    edit(QStringLiteral("p-3"));
    m_harness->write(QStringLiteral("catalogName"), "text", QStringLiteral("Renamed"));
    QVariantList projects = m_fake->m_catalogItems.value(QStringLiteral("projects")).toList();
    projects.removeLast();
    m_fake->m_catalogItems.insert(QStringLiteral("projects"), projects);
    Q_EMIT m_fake->ready();
    QCOMPARE(rowCount(), 2);
    QCOMPARE(m_harness->read(QStringLiteral("catalogDialog"), "editingId").toString(), QString());
    QCOMPARE(text(QStringLiteral("catalogName")), QString());
    QCOMPARE(text(QStringLiteral("catalogFormTitle")), QStringLiteral("חדש"));

    // A reload while the dialog is closed does nothing to it.
    m_harness->evaluate(QStringLiteral("catalogDialog.item.close()"));
    QTRY_VERIFY(!m_harness->read(QStringLiteral("catalogDialog"), "visible").toBool());
    m_fake->clearCalls();
    Q_EMIT m_fake->ready();
    // The fake records reads as well as requests, so an empty list shows that the closed dialog
    // did not even fetch the rows again.
    QVERIFY(m_fake->callsOf(QStringLiteral("catalogItems")).isEmpty());
}

// Only the buttons that send a request are switched off. The fields and pickers stay enabled, so
// the user can go on typing while a request runs.
void TestWindowCatalog::busyHoldsTheRequestsBack()
{
    QVERIFY(openDialog());
    m_fake->m_busy = true;
    // m_busy is a plain member written directly; touch() follows so that the window takes up the
    // new value before the states are read.
    m_fake->touch();
    for (const char *name : { "catalogEdit-p-1", "catalogArchive-p-1", "catalogSave" })
        QVERIFY2(!m_harness->read(QString::fromLatin1(name), "enabled").toBool(), name);
    for (const char *name : { "catalogResource", "catalogName", "catalogClient", "catalogColor" })
        QVERIFY2(m_harness->read(QString::fromLatin1(name), "enabled").toBool(), name);
    // Clicks the disabled buttons as well: enabled being false is what the user sees, the empty
    // call lists are what the controller sees.
    press(QStringLiteral("catalogSave"));
    press(QStringLiteral("catalogArchive-p-1"));
    QVERIFY(m_fake->callsOf(QStringLiteral("createCatalog")).isEmpty());
    QVERIFY(m_fake->callsOf(QStringLiteral("toggleCatalogArchive")).isEmpty());
}

// The pickers' texts depend on the language, so a switch changes their entries while the dialog is
// open. The selected entry has to stay the same and only its wording may follow.
void TestWindowCatalog::languageKeepsTheChoices()
{
    QVERIFY(openDialog());
    edit(QStringLiteral("p-1"));
    m_harness->evaluate(QStringLiteral("hebrew = false"));
    QCOMPARE(m_harness->read(QStringLiteral("catalogResource"), "displayText").toString(), QStringLiteral("Projects"));
    QCOMPARE(m_harness->read(QStringLiteral("catalogClient"), "displayText").toString(), QStringLiteral("Acme"));
    QCOMPARE(m_harness->read(QStringLiteral("catalogDialog"), "title").toString(), QStringLiteral("Catalog"));

    // Picks entry 2 and not 0, so that a picker falling back to its first entry on the language
    // switch would be noticed.
    choose(QStringLiteral("catalogResource"), 2);
    m_harness->evaluate(QStringLiteral("hebrew = true"));
    QCOMPARE(m_harness->read(QStringLiteral("catalogResource"), "currentIndex").toInt(), 2);
    QCOMPARE(m_harness->read(QStringLiteral("catalogResource"), "displayText").toString(), QStringLiteral("תגיות"));
}

// A long catalog scrolls inside the dialog with its bar beside the rows, never over their buttons; a
// name in the other script starts at the row's leading edge, beside its dot; a very long name is cut
// to two lines and stays whole as the label's text.
void TestWindowCatalog::longListsAndOtherScripts_data()
{
    QTest::addColumn<bool>("hebrew");
    QTest::newRow("he") << true;
    QTest::newRow("en") << false;
}

void TestWindowCatalog::longListsAndOtherScripts()
{
    QFETCH(bool, hebrew);

    // The phrase has 26 characters, so 240 copies give 6240 and left() cuts them to exactly 6000,
    // far more than two lines can hold.
    const QString longName = QStringLiteral("Website redesign for Acme ").repeated(240).left(6000);
    QVariantList projects { item(QStringLiteral("p-latin"), QStringLiteral("Acme Ltd")),
        item(QStringLiteral("p-hebrew"), QStringLiteral("אתר חדש")), item(QStringLiteral("p-long"), longName) };
    // Adds 30 rows to the three above, enough to make the list overflow the dialog. Their ids run
    // from p-0 to p-29 and do not clash with the named ones.
    for (int i = 0; i < 30; ++i)
        projects.append(item(QStringLiteral("p-%1").arg(i), QStringLiteral("Project %1").arg(i)));
    m_fake->m_catalogItems.insert(QStringLiteral("projects"), projects);
    m_fake->m_uiLanguage = hebrew ? QStringLiteral("he") : QStringLiteral("en");
    QVERIFY(openDialog());
    // Text layout and item positions are settled in the polish step, so line counts and rectangles
    // are read only after it.
    QVERIFY(QQuickTest::qWaitForPolish(m_harness->window()));

    // Without a set alignment a QML Text follows the direction of its own letters: a Hebrew name
    // would sit on the right in the English window. The effective alignment includes mirroring, so
    // both scripts must give the same side, right for Hebrew and left for English.
    const int leading = hebrew ? Qt::AlignRight : Qt::AlignLeft;
    for (const char *id : { "p-latin", "p-hebrew", "p-long" }) {
        QObject *label = m_harness->object(QStringLiteral("catalogLabel-") + QLatin1String(id));
        QVERIFY2(label->property("effectiveHorizontalAlignment").toInt() == leading, id);
    }
    QObject *longLabel = m_harness->object(QStringLiteral("catalogLabel-p-long"));
    QCOMPARE(longLabel->property("text").toString(), longName);
    QVERIFY(longLabel->property("lineCount").toInt() <= 2);
    QVERIFY(longLabel->property("truncated").toBool());

    QObject *scroll = m_harness->object(QStringLiteral("catalogScroll"));
    // ScrollBar.vertical is an attached property, which QObject::property() cannot read.
    // QQmlProperty needs the item's QML context to resolve the name ScrollBar through that
    // document's imports.
    auto *bar = qvariant_cast<QQuickItem *>(
        QQmlProperty::read(scroll, QStringLiteral("ScrollBar.vertical"), qmlContext(scroll)));
    QVERIFY(bar);
    // size is the visible share of the content, from 0 to 1. Below 1 the list really scrolls; with
    // everything in view the overlap check would say little.
    QVERIFY(bar->property("size").toReal() < 1);
    // Brings items with different parents into scene coordinates, so that their rectangles can be
    // compared directly.
    const auto sceneRect = [](QQuickItem *item) { return QRectF(item->mapToScene(QPointF(0, 0)), item->size()); };
    const QRectF barRect = sceneRect(bar);
    for (const char *name : { "catalogEdit-p-latin", "catalogArchive-p-latin", "catalogResource" })
        QTRY_VERIFY2(!sceneRect(m_harness->item(QLatin1String(name))).intersects(barRect), name);
    QVERIFY(!m_harness->screenshot(QStringLiteral("catalog-long-") + QString::fromLatin1(QTest::currentDataTag()))
                 .isEmpty());
}

// The dialog and its dimming layer cover the status strip (at 820 by 620 the strip is hidden behind
// the dialog itself), so the dialog repeats the status line: the refusal of what the user just did
// there is readable, whole, inside the window, while the dialog stays open.
void TestWindowCatalog::refusalIsReadableInTheDialog_data()
{
    QTest::addColumn<bool>("hebrew");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("message");
    // Tells the two kinds of message apart: the application's own text is translated in the Hebrew
    // window, while the server's words are shown as they came.
    QTest::addColumn<bool>("fromServer");
    QTest::addColumn<QString>("shown");

    const QString colour = QStringLiteral("Colour must use #RRGGBB");
    const QString taken = QStringLiteral("A project with this name already exists in this workspace.");
    // U+2066 and U+2069 isolate #RRGGBB as a left-to-right run. Without them the # could be drawn
    // on the wrong side of the letters inside the Hebrew sentence.
    QTest::newRow("he, default size") << true << QSize(1180, 820) << colour << false
                                      << QStringLiteral("הצבע חייב להיות בתבנית \u2066#RRGGBB\u2069");
    QTest::newRow("en, default size") << false << QSize(1180, 820) << colour << false << colour;
    QTest::newRow("he, smallest window") << true << QSize(820, 620) << colour << false
                                         << QStringLiteral("הצבע חייב להיות בתבנית \u2066#RRGGBB\u2069");
    QTest::newRow("en, smallest window") << false << QSize(820, 620) << colour << false << colour;
    // The Hebrew window puts a prefix before the server's sentence and quotes it. U+2068 lets the
    // quoted part take its direction from its own first strong letter, and U+2069 ends it; the
    // English row expects the bare sentence.
    QTest::newRow("he, the server's words")
        << true << QSize(820, 620) << taken << true
        << QStringLiteral("הודעת השרת: ") + QChar(0x2068) + u'"' + taken + u'"' + QChar(0x2069);
    QTest::newRow("en, the server's words") << false << QSize(820, 620) << taken << true << taken;
}

void TestWindowCatalog::refusalIsReadableInTheDialog()
{
    QFETCH(bool, hebrew);
    QFETCH(QSize, size);
    QFETCH(QString, message);
    QFETCH(bool, fromServer);
    QFETCH(QString, shown);

    m_fake->m_uiLanguage = hebrew ? QStringLiteral("he") : QStringLiteral("en");
    // Gives the status line an ordinary text first, so the refusal has to replace something and a
    // line that does not update would fail.
    m_fake->m_message = QStringLiteral("Connected to PostgreSQL");
    QVERIFY(open());
    // The steps of openDialog() are repeated here because the resize has to come between opening
    // the window and opening the dialog, which is then laid out for the tested size.
    m_harness->window()->resize(size);
    m_harness->evaluate(QStringLiteral("openCatalog()"));
    QTRY_VERIFY(m_harness->read(QStringLiteral("catalogDialog"), "opened").toBool());
    m_harness->write(QStringLiteral("catalogName"), "text", QStringLiteral("Web"));
    m_harness->write(QStringLiteral("catalogColor"), "text", QStringLiteral("blue"));
    press(QStringLiteral("catalogSave"));
    // "blue" still reaches the controller: the form does not judge the colour itself, and the
    // refusal comes back as a message.
    QCOMPARE(m_fake->callsOf(QStringLiteral("createCatalog")).size(), 1);

    // The controller refuses.
    m_fake->m_message = message;
    m_fake->m_messageFromServer = fromServer;
    m_fake->touch();
    // What the refusal set off has run, and the dialog is laid out around the line it shows.
    QVERIFY(TestUtil::drainPosted());
    QVERIFY(QQuickTest::qWaitForPolish(m_harness->window()));
    QVERIFY(m_harness->read(QStringLiteral("catalogDialog"), "visible").toBool());
    QQuickItem *line = m_harness->item(QStringLiteral("catalogDialogStatus"));
    QVERIFY(line);
    QVERIFY(line->isVisible());
    QCOMPARE(line->property("text").toString(), shown);
    QVERIFY2(!line->property("truncated").toBool(), "the whole refusal is shown");
    const QRectF onWindow = line->mapRectToScene(QRectF(0, 0, line->width(), line->height()));
    // A line can be visible and hold the right text and still have no area, so its size is checked
    // before its position.
    QVERIFY2(onWindow.width() > 0 && onWindow.height() > 0, "the line has room");
    QVERIFY2(QRectF(0, 0, size.width(), size.height()).contains(onWindow), "the line lies inside the window");
    // Turns the row's name into a file name: "he, default size" becomes
    // "catalog-refusal-he-default-size".
    m_harness->screenshot(QStringLiteral("catalog-refusal-%1")
                              .arg(QString::fromLatin1(QTest::currentDataTag()))
                              .replace(QLatin1Char(' '), QLatin1Char('-'))
                              .remove(QLatin1Char(',')));
}

void TestWindowCatalog::screenshots_data()
{
    QTest::addColumn<bool>("hebrew");
    QTest::addColumn<bool>("dark");
    QTest::newRow("he") << true << false;
    QTest::newRow("en") << false << false;
    QTest::newRow("he-dark") << true << true;
    QTest::newRow("en-dark") << false << true;
}

void TestWindowCatalog::screenshots()
{
    QFETCH(bool, hebrew);
    QFETCH(bool, dark);

    m_fake->m_uiLanguage = hebrew ? QStringLiteral("he") : QStringLiteral("en");
    QVERIFY(openDialog());
    m_harness->setDarkAppearance(dark);
    edit(QStringLiteral("p-1"));
    // Gives the window a moment to draw the filled form in the chosen appearance before it is
    // captured.
    QTest::qWait(50);
    const QString tag = QString::fromLatin1(QTest::currentDataTag());
    QVERIFY(!m_harness->screenshot(QStringLiteral("catalog-projects-") + tag).isEmpty());
    // Moves the same open dialog on to the clients, so the second picture shows an empty New form
    // without the project fields.
    choose(QStringLiteral("catalogResource"), 1);
    QTest::qWait(50);
    QVERIFY(!m_harness->screenshot(QStringLiteral("catalog-clients-") + tag).isEmpty());
}

// The test class is declared in this .cpp, so the moc output included below is what supplies its
// meta-object; without it the program would not link and Qt Test could not find the slots.
QTEST_MAIN(TestWindowCatalog)
#include "tst_window_catalog.moc"
