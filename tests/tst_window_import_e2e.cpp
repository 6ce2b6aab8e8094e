// The CSV import screen end to end: the real Main over a real Controller connected to the stand-in
// server. A detailed CSV with a byte order mark and CRLF line ends goes through the screen's preview,
// is confirmed, paused after a chunk with "Pause after chunk", resumed and confirmed again to the end,
// and reconciled with its source; the history picker lists the job in the identity's zone; a cancel
// goes through its confirmation; a file one byte over the limit is refused before anything is sent.
#include "controllerprobe.h"
#include "e2e.h"
#include "importtesting.h"
#include "livecontroller.h"
#include "reports/importrules.h"
#include "time/entryops.h"
#include "windowtest.h"

#include <QtQml/qqmlextensionplugin.h>

#include <QGuiApplication>
#include <QJsonDocument>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

Q_IMPORT_QML_PLUGIN(TallywayPlugin)

using namespace ImportTesting;

namespace {

constexpr int kRows = 120; // five chunks of 25 rows but the last
const QByteArray kBom("\xEF\xBB\xBF");

} // namespace

class TestWindowImportEndToEnd : public WindowTest
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void previewPauseResumeCompleteReconcile();
    void cancelGoesThroughItsConfirmation();
    void oversizedFileIsRefusedBeforeAnyRequest();

private:
    bool open();
    // Ticks the ownership box, chooses the file and waits for the preview's answer.
    bool preview(const QString &path);
    QQuickItem *button(const QString &name) const { return m_harness->item(name); }
    bool enabled(const char *name) const { return m_harness->item(QString::fromLatin1(name))->isEnabled(); }

    std::unique_ptr<LiveController> m_live;
    Chooser m_chooser;
    QTemporaryDir m_folder;
};

void TestWindowImportEndToEnd::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Tallyway"));
    QCoreApplication::setApplicationName(QStringLiteral("Tallyway"));
    WindowHarness::prepareApplication();
    QVERIFY(m_folder.isValid());
}

void TestWindowImportEndToEnd::init()
{
    m_live = std::make_unique<LiveController>();
    QVERIFY(m_live->connect());
    // The periodic sync would make the window busy at moments the test does not choose.
    ControllerProbe::stopSyncTimer(m_live->controller());
    m_chooser = Chooser();
    m_chooser.attach(m_live->controller());
}

void TestWindowImportEndToEnd::cleanup()
{
    closeWindow();
    m_live.reset();
}

bool TestWindowImportEndToEnd::open()
{
    if (!loadWindow(&m_live->controller(), false))
        return false;
    m_harness->click(m_harness->item(QStringLiteral("navigation2")));
    return m_harness->item(QStringLiteral("importScreen"))->isVisible();
}

bool TestWindowImportEndToEnd::preview(const QString &path)
{
    m_chooser.path = path;
    m_harness->write(QStringLiteral("sourceName"), "text", QString::fromLatin1(kSource));
    if (!m_harness->read(QStringLiteral("assignSource"), "checked").toBool())
        m_harness->click(m_harness->item(QStringLiteral("assignSource")));
    m_harness->click(button(QStringLiteral("previewCsv")));
    return m_live->waitIdle();
}

void TestWindowImportEndToEnd::previewPauseResumeCompleteReconcile()
{
    QVERIFY(open());
    Controller &c = m_live->controller();
    DevServer &server = m_live->server();
    MessageLog log(c);
    const QString path = writeFile(m_folder, QStringLiteral("detailed.csv"), kBom + detailedCsv(kRows));
    QVERIFY(!path.isEmpty());

    // Without the ownership box nothing opens.
    m_harness->click(button(QStringLiteral("previewCsv")));
    QCOMPARE(m_chooser.calls, 0);
    QCOMPARE(c.message(), QStringLiteral("Confirm that source records belong to the current account."));

    QVERIFY(preview(path));
    QCOMPARE(m_chooser.calls, 1);
    QCOMPARE(m_chooser.title, QStringLiteral("Select detailed CSV"));
    QCOMPARE(m_chooser.filter, QStringLiteral("CSV (*.csv)"));
    QCOMPARE(state(c), QStringLiteral("preview"));
    QCOMPARE(c.message(), QStringLiteral("Preview only: no time entries have been written"));
    // The upload is the file's text without its byte order mark, with its CRLF line ends, in the
    // identity's zone under the source identifier typed.
    const QList<LoggedRequest> uploads = previewRequests(server);
    QCOMPARE(uploads.size(), 1);
    const QJsonObject body = uploads.first().json();
    QCOMPARE(body.value(QStringLiteral("content")).toString(), QString::fromUtf8(detailedCsv(kRows)));
    QCOMPARE(body.value(QStringLiteral("timezone")).toString(), QString::fromLatin1(kZone));
    QCOMPARE(body.value(QStringLiteral("source_namespace")).toString(), QString::fromLatin1(kSource));
    QCOMPARE(body.value(QStringLiteral("assign_to_me")), QJsonValue(true));
    // The preview's counts and row problems are in the diagnostic area, whole.
    const QJsonObject shown
        = QJsonDocument::fromJson(m_harness->read(QStringLiteral("importDiagnostic"), "text").toString().toUtf8())
              .object();
    QCOMPARE(shown, job(c));
    QCOMPARE(shown.value(QStringLiteral("total")).toInt(), kRows);
    QCOMPARE(shown.value(QStringLiteral("invalid")).toInt(), 0);
    QCOMPARE(shown.value(QStringLiteral("errors")).toArray().size(), 0);
    QVERIFY(enabled("confirmImport"));
    QVERIFY(enabled("cancelImport"));
    QVERIFY(!enabled("resumeImport"));
    QVERIFY(!enabled("reconcileImport"));
    QVERIFY(server.entries(m_live->workspaceId()).isEmpty());
    QVERIFY(!m_harness->screenshot(QStringLiteral("import-e2e-he-preview")).isEmpty());

    // Confirm, and press "Pause after chunk" while the second chunk is being written.
    bool pressed = false;
    QMetaObject::Connection watch = connect(&c, &Controller::changed, this, [&] {
        if (!pressed && c.busy() && ImportRules::checkpoint(job(c)) >= 25) {
            pressed = true;
            QVERIFY(enabled("pauseImport"));
            QVERIFY(!enabled("confirmImport"));
            m_harness->click(button(QStringLiteral("pauseImport")));
        }
    });
    m_harness->click(button(QStringLiteral("confirmImport")));
    QVERIFY(E2E::waitUntil([&] { return state(c) == u"paused" && !c.busy(); }));
    disconnect(watch);
    QVERIFY(pressed);
    QVERIFY(log.texts.contains(QStringLiteral("Pausing after the current committed chunk")));
    QCOMPARE(ImportRules::checkpoint(job(c)), 50);
    QCOMPARE(jobRequests(server, QStringLiteral("apply")).size(), 2);
    QCOMPARE(jobRequests(server, QStringLiteral("pause")).size(), 1);
    QCOMPARE(server.entries(m_live->workspaceId()).size(), 50);
    QVERIFY(enabled("resumeImport"));
    QVERIFY(enabled("cancelImport"));
    QVERIFY(!enabled("confirmImport"));
    // The pause re-read the history: the picker lists the job at its creation time in the identity's
    // zone, marked with the zone's offset, and its state in the window's language.
    QTRY_COMPARE(m_harness->read(QStringLiteral("importHistory"), "count").toInt(), 1);
    const QString created = job(c).value(QStringLiteral("created_at")).toString();
    const QString local = EntryOps::entryInputStamp(created, QString::fromLatin1(kZone));
    QCOMPARE(m_harness->read(QStringLiteral("importHistory"), "displayText").toString(),
        local.left(10) + QLatin1Char(' ') + local.mid(11, 5) + QStringLiteral(" (UTC") + local.right(6)
            + QStringLiteral(") · ") + QString::fromLatin1(kSource) + QStringLiteral(" · מושהה"));
    QVERIFY(!m_harness->screenshot(QStringLiteral("import-e2e-he-paused")).isEmpty());

    // Resume re-reads the job but writes nothing until the import is confirmed again.
    m_harness->click(button(QStringLiteral("resumeImport")));
    QVERIFY(E2E::waitUntil([&] { return state(c) == u"running" && !c.busy(); }));
    QCOMPARE(jobRequests(server, QStringLiteral("resume")).size(), 1);
    QCOMPARE(jobRequests(server, QStringLiteral("apply")).size(), 2);
    QVERIFY(enabled("confirmImport"));

    int before = m_live->readyCount();
    m_harness->click(button(QStringLiteral("confirmImport")));
    QVERIFY(E2E::waitUntil([&] { return state(c) == u"completed"; }));
    QVERIFY(m_live->settle(before));
    QCOMPARE(jobRequests(server, QStringLiteral("apply")).size(), 5);
    QCOMPARE(server.entries(m_live->workspaceId()).size(), kRows);
    // The reload brought the imported entries to the timer screen's list.
    QCOMPARE(c.entries().size(), kRows);
    QVERIFY(enabled("reconcileImport"));
    QVERIFY(!enabled("confirmImport"));
    QVERIFY(!enabled("cancelImport"));

    m_harness->click(button(QStringLiteral("reconcileImport")));
    QVERIFY(m_live->waitIdle());
    QCOMPARE(c.message(), QStringLiteral("Reconciliation: 120 matched · 0 mismatched · 0 invalid"));
    QVERIFY(m_harness->item(QStringLiteral("reconciliationLine"))->isVisible());
    // 120 rows of an hour and a half each.
    QCOMPARE(m_harness->read(QStringLiteral("reconciliationLine"), "text").toString(),
        QString::fromUtf8("התאמה: 120 תואמות · 0 לא תואמות · 0 שגויות · מקור 180:00:00 · יעד 180:00:00"));
    QCOMPARE(m_harness->read(QStringLiteral("statusMessage"), "text").toString(),
        QString::fromUtf8("התאמה: 120 תואמות · 0 שונות · 0 לא תקינות"));
    QVERIFY(!m_harness->screenshot(QStringLiteral("import-e2e-he-completed")).isEmpty());
    m_harness->window()->setProperty("hebrew", false);
    QCOMPARE(m_harness->read(QStringLiteral("reconciliationLine"), "text").toString(),
        QStringLiteral("Reconciliation: 120 matched · 0 mismatched · 0 invalid · source 180:00:00 · target 180:00:00"));
    QVERIFY(!m_harness->screenshot(QStringLiteral("import-e2e-en-completed")).isEmpty());

    // Refreshing the list and opening the job from it hides the reconciliation line again.
    m_harness->click(button(QStringLiteral("refreshImports")));
    QTRY_VERIFY(m_harness->read(QStringLiteral("importHistory"), "displayText")
                    .toString()
                    .endsWith(QStringLiteral(" · completed")));
    QQuickItem *picker = m_harness->item(QStringLiteral("importHistory"));
    picker->forceActiveFocus();
    QTest::keyClick(m_harness->window(), Qt::Key_Space);
    QTRY_VERIFY(picker->property("popup").value<QObject *>()->property("opened").toBool());
    QTest::keyClick(m_harness->window(), Qt::Key_Return);
    QVERIFY(m_live->waitIdle());
    QTRY_VERIFY(!m_harness->item(QStringLiteral("reconciliationLine"))->isVisible());
    QCOMPARE(c.message(), QStringLiteral("Import: completed · 120 / 120"));
}

void TestWindowImportEndToEnd::cancelGoesThroughItsConfirmation()
{
    QVERIFY(open());
    Controller &c = m_live->controller();
    const QString path = writeFile(m_folder, QStringLiteral("cancel.csv"), detailedCsv(30));
    QVERIFY(preview(path));
    QCOMPARE(state(c), QStringLiteral("preview"));

    m_harness->click(button(QStringLiteral("cancelImport")));
    QObject *dialog = m_harness->object(QStringLiteral("cancelImportDialog"));
    QTRY_VERIFY(dialog->property("opened").toBool());
    // Cancel closes the question and sends nothing.
    m_harness->click(button(QStringLiteral("cancelImportCancel")));
    QTRY_VERIFY(!dialog->property("visible").toBool());
    QVERIFY(jobRequests(m_live->server(), QStringLiteral("cancel")).isEmpty());

    m_harness->click(button(QStringLiteral("cancelImport")));
    QTRY_VERIFY(dialog->property("opened").toBool());
    m_harness->click(button(QStringLiteral("cancelImportOk")));
    QVERIFY(E2E::waitUntil([&] { return state(c) == u"cancelled" && !c.busy(); }));
    QCOMPARE(jobRequests(m_live->server(), QStringLiteral("cancel")).size(), 1);
    QVERIFY(m_live->server().entries(m_live->workspaceId()).isEmpty());
    for (const char *name : { "confirmImport", "resumeImport", "cancelImport", "reconcileImport" })
        QVERIFY2(!enabled(name), name);
}

void TestWindowImportEndToEnd::oversizedFileIsRefusedBeforeAnyRequest()
{
    QVERIFY(open());
    Controller &c = m_live->controller();
    QByteArray oversized = kBom + detailedCsv(40);
    oversized.append(QByteArray(900001 - oversized.size(), ' '));
    QCOMPARE(oversized.size(), 900001);
    const QString path = writeFile(m_folder, QStringLiteral("oversized.csv"), oversized);
    QVERIFY(!path.isEmpty());

    m_live->server().clearRequestLog();
    QVERIFY(preview(path));
    QCOMPARE(m_chooser.calls, 1);
    QCOMPARE(c.message(), QStringLiteral("CSV unavailable or exceeds 900KB limit"));
    QVERIFY(previewRequests(m_live->server()).isEmpty());
    QVERIFY(m_live->server().requestLog().isEmpty());
    QVERIFY(c.importPreview().isEmpty());
    QCOMPARE(m_harness->read(QStringLiteral("importDiagnostic"), "text").toString(), QStringLiteral("{}"));
}

QTEST_MAIN(TestWindowImportEndToEnd)
#include "tst_window_import_e2e.moc"
