// Screenshots of every place of the window against a recording stand-in controller, to look at,
// each checked for cut-off texts and misplaced controls. Together they take minutes, so this source
// is built as one program per language and theme (TALLYWAY_SCREENSHOTS_LANGUAGE, "he" or "en", and
// TALLYWAY_SCREENSHOTS_DARK), which between them take every row. Every test fails on any QML warning.
#include "entrieswindow.h"
#include "fakecontroller.h"
#include "layoutcheck.h"
#include "time/entryops.h"
#include "windowplaces.h"
#include "windowtest.h"

#include <QtQml/qqmlextensionplugin.h>

#include <QTest>

Q_IMPORT_QML_PLUGIN(TallywayPlugin)

Q_DECLARE_METATYPE(WindowPlace)

class TestWindowScreenshots : public FakeWindowTest
{
    Q_OBJECT

private slots:
    void screenshots_data();
    void screenshots();
};

void TestWindowScreenshots::screenshots_data()
{
    const char *const language = TALLYWAY_SCREENSHOTS_LANGUAGE;
    const bool dark = TALLYWAY_SCREENSHOTS_DARK;
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("dark");
    QTest::addColumn<int>("width");
    QTest::addColumn<WindowPlace>("place");
    QTest::addColumn<QString>("state"); // "idle", or for the timer screen also "running" and "long names"

    for (const WindowPlace &place : WindowPlaces::all()) {
        QStringList states { QStringLiteral("idle") };
        if (place.name == u"timerScreen")
            states << QStringLiteral("running") << QStringLiteral("long names");
        for (const QString &state : std::as_const(states)) {
            const QByteArray suffix = state == u"idle" ? QByteArray() : "-" + state.toLatin1().replace(' ', '-');
            for (const int width : { 1180, 900 }) {
                QTest::addRow("%s%s-%s-%s-%s", qPrintable(place.name), suffix.constData(), language,
                    dark ? "dark" : "light", width > 1100 ? "wide" : "compact")
                    << QString::fromLatin1(language) << dark << width << place << state;
            }
        }
    }
}

// Each place of the window in this program's language and theme, wide and compact: the picture is
// written for people to look at, and what can be told without looking is checked (texts cut off
// where they do not elide, controls over one another or out of the window).
void TestWindowScreenshots::screenshots()
{
    QFETCH(QString, language);
    QFETCH(bool, dark);
    QFETCH(int, width);
    QFETCH(WindowPlace, place);
    QFETCH(QString, state);

    const bool longNames = state == u"long names";
    const QString projectName = longNames
        ? QStringLiteral("Quarterly planning and budget review for the northern region offices")
        : QStringLiteral("Design");
    const QString description = longNames
        ? QStringLiteral("Reviewing the supplier contracts with the legal team before the board meeting on "
                         "Thursday and preparing the summary notes")
        : QStringLiteral("Design review");
    m_fake->m_uiLanguage = language;
    // The real rules behind the date texts, so that the list shows its days as it would.
    m_fake->m_entryDay = &EntryOps::entryDay;
    m_fake->m_entryStamp = &EntryOps::entryStamp;
    m_fake->m_entryInputStamp = &EntryOps::entryInputStamp;
    m_fake->m_message = QStringLiteral("Server snapshot loaded");
    m_fake->m_pending = 2;
    m_fake->m_updateAvailable = true;
    m_fake->m_updateVersion = QStringLiteral("1.2.0");
    m_fake->m_projects = { EntriesWindow::project(QStringLiteral("p-1"), projectName, QStringLiteral("#3366CC")) };
    m_fake->m_entries = { EntriesWindow::entry(QStringLiteral("e-1"), QStringLiteral("2026-03-02T09:00:00Z"),
                              QStringLiteral("2026-03-02T10:30:00Z"),
                              { { "project_id", "p-1" }, { "description", description }, { "billable", true } }),
        EntriesWindow::entry(
            QStringLiteral("e-2"), QStringLiteral("2026-03-01T08:00:00Z"), QStringLiteral("2026-03-01T08:45:00Z")) };
    if (state != u"idle") {
        m_fake->m_timer = { { QStringLiteral("id"), QStringLiteral("timer-1") }, { QStringLiteral("version"), 3 },
            { QStringLiteral("workspace_id"), QStringLiteral("ws-1") }, { QStringLiteral("description"), description },
            { QStringLiteral("project_id"), QStringLiteral("p-1") }, { QStringLiteral("billable"), true },
            { QStringLiteral("start_at"), QStringLiteral("2026-03-03T08:00:00Z") } };
        m_fake->m_elapsed = QStringLiteral("01:23:45");
    }
    QVERIFY(open());
    m_harness->window()->setWidth(width);
    m_harness->setDarkAppearance(dark);
    QTRY_COMPARE(windowProperty("compact").toBool(), width < 1100);
    QVERIFY(WindowPlaces::show(*m_harness, place));
    // Let the style's colour transitions and the dialog's opening finish.
    QTest::qWait(300);
    const QString path = m_harness->screenshot(QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY2(!path.isEmpty(), "no screenshot was written");

    const QStringList defects = LayoutCheck::defects(m_harness->window());
    QVERIFY2(defects.isEmpty(), qPrintable(defects.join(u'\n')));
}

QTEST_MAIN(TestWindowScreenshots)
#include "window_screenshots.moc"
