/*
 * Checks three CatalogOps functions: one builds the JSON body for a new item, one builds the patch
 * for an edited item, and one picks the archive or restore action. Each test is a pair of slots:
 * the one ending in _data fills a table of inputs and expected results, and Qt Test then runs its
 * partner once per row. The first two tests compare both the returned object and the error text
 * written through a pointer, while the third compares a single string. The constants at the top
 * are shared by the tables and never modified, so rows do not depend on one another.
 */
#include "time/catalogops.h"

#include <QJsonDocument>
#include <QtTest>

#include "testutil.h"

namespace {

using TestUtil::json;
using TestUtil::with;
using TestUtil::without;

// Both texts are compared in full, so a change of wording in CatalogOps must be repeated here. The
// name text is also what the tables expect for an unknown resource.
const QString kNameError = QStringLiteral("Enter a name of 1 to 200 characters");
const QString kColorError = QStringLiteral("Colour must use #RRGGBB");

// Stored item that the edit and archive tables start from. Many rows repeat its values by hand
// (Site, c1, #112233, true) to mean "unchanged", so altering a field here turns those rows into
// edits.
const QJsonObject kProject = json(R"({"id": "p1", "name": "Site", "client_id": "c1", "color": "#112233",
    "billable_default": true, "version": 4, "active": true})");

// Counts copies of the unit, not UTF-16 units: 200 copies of kAstral make 200 characters but a
// QString of size 400.
QString repeated(const QString &unit, int times)
{
    return unit.repeated(times);
}

// U+1F600, outside the Basic Multilingual Plane: two UTF-16 units, one character.
const QString kAstral = QString::fromUcs4(U"\U0001F600", 1);

} // namespace

// Qt Test finds the tests through the meta-object, so they must stay private slots, and a table is
// tied to its test purely by the _data suffix. Renaming one of a pair without the other leaves the
// test without its rows.
class CatalogOpsTest : public QObject
{
    Q_OBJECT

private slots:
    void createBody_data();
    void createBody();
    void editBody_data();
    void editBody();
    void archiveAction_data();
    void archiveAction();
};

// Each row streams its values in the order the columns are added, and the types must match. Rows
// that succeed expect a filled body and an empty error; refused rows expect an empty body and one
// of the two error texts.
void CatalogOpsTest::createBody_data()
{
    QTest::addColumn<QString>("resource");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("clientId");
    QTest::addColumn<QString>("color");
    QTest::addColumn<bool>("billable");
    QTest::addColumn<QJsonObject>("body");
    QTest::addColumn<QString>("error");
    const QJsonObject none;

    // The mixed-case colour must come back as typed, without being folded to one case.
    QTest::newRow("project with everything") << "projects"
                                             << "Site"
                                             << "c1"
                                             << "#a1B2c3" << true
                                             << QJsonObject { { "name", "Site" }, { "client_id", "c1" },
                                                    { "color", "#a1B2c3" }, { "billable_default", true } }
                                             << QString();
    // The two empty inputs are treated differently: an empty client is sent as an explicit null,
    // while an empty colour leaves its key out altogether.
    QTest::newRow("project without client sends null, without colour sends none")
        << "projects"
        << "Site"
        << ""
        << "" << false
        << QJsonObject { { "name", "Site" }, { "client_id", QJsonValue::Null }, { "billable_default", false } }
        << QString();
    // Client, colour and billable are all filled in here to prove that they are dropped for
    // anything but a project.
    QTest::newRow("client carries the name alone")
        << "clients"
        << "Acme"
        << "c1"
        << "#112233" << true << QJsonObject { { "name", "Acme" } } << QString();
    QTest::newRow("tag carries the name alone") << "tags"
                                                << "urgent"
                                                << ""
                                                << "" << true << QJsonObject { { "name", "urgent" } } << QString();
    // The colour is not even validated for a client: "red" would be refused for a project.
    QTest::newRow("client ignores a bad colour") << "clients"
                                                 << "Acme"
                                                 << ""
                                                 << "red" << false << QJsonObject { { "name", "Acme" } } << QString();
    // White space at the ends is removed before the name is judged, so this trailing line feed
    // passes, while one inside the name is refused further down.
    QTest::newRow("name sent trimmed") << "tags"
                                       << " \t urgent \n"
                                       << ""
                                       << "" << false << QJsonObject { { "name", "urgent" } } << QString();
    // The limit is inclusive: 200 passes here and 201 fails below.
    QTest::newRow("200 characters") << "tags" << repeated("x", 200) << ""
                                    << "" << false << QJsonObject { { "name", repeated("x", 200) } } << QString();
    // Proves that the length is counted in characters. These 200 take 400 UTF-16 units, so a check
    // on QString::size() would wrongly refuse them.
    QTest::newRow("200 astral characters")
        << "tags" << repeated(kAstral, 200) << ""
        << "" << false << QJsonObject { { "name", repeated(kAstral, 200) } } << QString();
    QTest::newRow("Hebrew name") << "tags" << QString::fromUtf8("דחוף") << ""
                                 << "" << false << QJsonObject { { "name", QString::fromUtf8("דחוף") } } << QString();

    QTest::newRow("201 characters") << "tags" << repeated("x", 201) << ""
                                    << "" << false << none << kNameError;
    QTest::newRow("201 astral characters") << "tags" << repeated(kAstral, 201) << ""
                                           << "" << false << none << kNameError;
    QTest::newRow("empty name") << "tags"
                                << ""
                                << ""
                                << "" << false << none << kNameError;
    // Trimming leaves nothing, so this falls under the same minimum of 1 as the empty name.
    QTest::newRow("white space only") << "tags"
                                      << " \t "
                                      << ""
                                      << "" << false << none << kNameError;
    QTest::newRow("tab inside") << "tags"
                                << "a\tb"
                                << ""
                                << "" << false << none << kNameError;
    QTest::newRow("line feed inside") << "tags"
                                      << "a\nb"
                                      << ""
                                      << "" << false << none << kNameError;
    QTest::newRow("carriage return inside") << "tags"
                                            << "a\rb"
                                            << ""
                                            << "" << false << none << kNameError;
    // The NUL is appended as a QChar because one inside a plain literal would end the string
    // during conversion. Trimming does not count NUL as white space, so it is still there to be
    // refused.
    QTest::newRow("NUL at the end") << "tags" << QString("ab") + QChar(u'\0') << ""
                                    << "" << false << none << kNameError;
    // The name is valid, so the error can come only from the resource.
    QTest::newRow("unknown resource") << "tasks"
                                      << "Site"
                                      << ""
                                      << "" << false << none << kNameError;
    QTest::newRow("resource in another case") << "Projects"
                                              << "Site"
                                              << ""
                                              << "" << false << none << kNameError;
    // Both fields are wrong and there is room for one message, so this fixes the order: name
    // first, then colour.
    QTest::newRow("name outranks colour") << "projects"
                                          << ""
                                          << ""
                                          << "red" << false << none << kNameError;

    // From here on the name is valid, which leaves the colour as the sole cause of the error.
    QTest::newRow("six digits without number sign") << "projects"
                                                    << "Site"
                                                    << ""
                                                    << "a1b2c3" << false << none << kColorError;
    QTest::newRow("three digits") << "projects"
                                  << "Site"
                                  << ""
                                  << "#abc" << false << none << kColorError;
    // Unlike the name, the colour is not trimmed; one trailing space is enough to refuse it.
    QTest::newRow("valid colour then a space") << "projects"
                                               << "Site"
                                               << ""
                                               << "#a1b2c3 " << false << none << kColorError;
    QTest::newRow("not hexadecimal") << "projects"
                                     << "Site"
                                     << ""
                                     << "#GGGGGG" << false << none << kColorError;
    QTest::newRow("eight digits") << "projects"
                                  << "Site"
                                  << ""
                                  << "#a1b2c3d4" << false << none << kColorError;
}

// The error text starts as "stale" so that successful rows also prove that the function clears it.
// QCOMPARE leaves the slot on a mismatch, so the error is not compared when the body already
// differs.
void CatalogOpsTest::createBody()
{
    QFETCH(QString, resource);
    QFETCH(QString, name);
    QFETCH(QString, clientId);
    QFETCH(QString, color);
    QFETCH(bool, billable);
    QFETCH(QJsonObject, body);
    QFETCH(QString, error);
    QString text = "stale";
    QCOMPARE(CatalogOps::createBody(resource, name, clientId, color, billable, &text), body);
    QCOMPARE(text, error);
}

// The patch holds only the fields that differ from the item. An empty patch therefore has two
// meanings, told apart by the error: no text means nothing changed, a text means the input was
// refused.
void CatalogOpsTest::editBody_data()
{
    QTest::addColumn<QString>("resource");
    QTest::addColumn<QJsonObject>("item");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("clientId");
    QTest::addColumn<QString>("color");
    QTest::addColumn<bool>("billable");
    QTest::addColumn<QJsonObject>("patch");
    QTest::addColumn<QString>("error");
    const QJsonObject none;

    QTest::newRow("same values send nothing") << "projects" << kProject << "Site"
                                              << "c1"
                                              << "#112233" << true << none << QString();
    // The name is trimmed before it is compared with the stored one, so added spaces do not count
    // as a rename.
    QTest::newRow("same name with spaces around") << "projects" << kProject << "  Site "
                                                  << "c1"
                                                  << "" << true << none << QString();
    // An empty colour means "leave it alone", whereas an empty client, two rows below, means
    // "remove it".
    QTest::newRow("empty colour never clears a colour") << "projects" << kProject << "Site"
                                                        << "c1"
                                                        << "" << true << none << QString();
    QTest::newRow("rename") << "projects" << kProject << "Site 2"
                            << "c1"
                            << "" << true << QJsonObject { { "name", "Site 2" } } << QString();
    QTest::newRow("clearing the client sends null")
        << "projects" << kProject << "Site"
        << ""
        << "" << true << QJsonObject { { "client_id", QJsonValue::Null } } << QString();
    QTest::newRow("another client") << "projects" << kProject << "Site"
                                    << "c2"
                                    << "" << true << QJsonObject { { "client_id", "c2" } } << QString();
    // A stored null and an empty input both mean no client, so no difference is reported.
    QTest::newRow("null client and no client") << "projects" << with(kProject, "client_id", QJsonValue::Null) << "Site"
                                               << ""
                                               << "" << true << none << QString();
    QTest::newRow("new colour") << "projects" << kProject << "Site"
                                << "c1"
                                << "#AABBCC" << true << QJsonObject { { "color", "#AABBCC" } } << QString();
    QTest::newRow("billable default off") << "projects" << kProject << "Site"
                                          << "c1"
                                          << "" << false << QJsonObject { { "billable_default", false } } << QString();
    // Without this rule, an item lacking the field would yield a patch setting it to false on
    // every edit.
    QTest::newRow("absent billable default reads as false")
        << "projects" << without(kProject, "billable_default") << "Site"
        << "c1"
        << "" << false << none << QString();
    QTest::newRow("everything at once") << "projects" << kProject << "Web"
                                        << ""
                                        << "#000000" << false
                                        << QJsonObject { { "name", "Web" }, { "client_id", QJsonValue::Null },
                                               { "color", "#000000" }, { "billable_default", false } }
                                        << QString();
    QTest::newRow("tag rename ignores project fields")
        << "tags" << json(R"({"id": "g1", "name": "old", "version": 2})") << "new"
        << "c9"
        << "#123456" << true << QJsonObject { { "name", "new" } } << QString();
    QTest::newRow("tag unchanged") << "tags" << json(R"({"id": "g1", "name": "old", "version": 2})") << "old"
                                   << ""
                                   << "" << false << none << QString();
    // The new name is valid and would be a change by itself, yet the patch stays empty: one bad
    // field refuses the whole edit.
    QTest::newRow("bad colour") << "projects" << kProject << "Site 2"
                                << "c1"
                                << "#12345" << true << none << kColorError;
    QTest::newRow("blank name") << "projects" << kProject << "   "
                                << "c1"
                                << "" << true << none << kNameError;
    QTest::newRow("unknown resource") << "workspaces" << kProject << "Site"
                                      << "c1"
                                      << "" << true << none << kNameError;
}

void CatalogOpsTest::editBody()
{
    QFETCH(QString, resource);
    QFETCH(QJsonObject, item);
    QFETCH(QString, name);
    QFETCH(QString, clientId);
    QFETCH(QString, color);
    QFETCH(bool, billable);
    QFETCH(QJsonObject, patch);
    QFETCH(QString, error);
    QString text = "stale";
    QCOMPARE(CatalogOps::editBody(resource, item, name, clientId, color, billable, &text), patch);
    QCOMPARE(text, error);
}

// The action is an empty string when none can be offered. Each refused row but the last spoils a
// single field of a good item, so it shows that this field alone is enough.
void CatalogOpsTest::archiveAction_data()
{
    QTest::addColumn<QJsonObject>("item");
    QTest::addColumn<QString>("action");
    QTest::newRow("active archives") << kProject << "archive";
    // A missing flag counts as active; only the explicit false in the next row gives "restore".
    QTest::newRow("missing active archives") << without(kProject, "active") << "archive";
    QTest::newRow("archived restores") << with(kProject, "active", false) << "restore";
    QTest::newRow("no id") << without(kProject, "id") << "";
    QTest::newRow("empty id") << with(kProject, "id", "") << "";
    // Zero is treated like a missing version, while the baseline's 4 is accepted.
    QTest::newRow("version 0") << with(kProject, "version", 0) << "";
    QTest::newRow("no version") << without(kProject, "version") << "";
    // The text "4" is not converted to a number, so it counts as no version.
    QTest::newRow("version as text") << with(kProject, "version", "4") << "";
    QTest::newRow("empty item") << QJsonObject() << "";
}

void CatalogOpsTest::archiveAction()
{
    QFETCH(QJsonObject, item);
    QFETCH(QString, action);
    QCOMPARE(CatalogOps::archiveAction(item), action);
}

// Supplies a main() with a QCoreApplication, so the tests run without a display. The moc output is
// included after it because the Q_OBJECT class is declared in this source file rather than in a
// header.
QTEST_GUILESS_MAIN(CatalogOpsTest)
#include "tst_catalogops.moc"
