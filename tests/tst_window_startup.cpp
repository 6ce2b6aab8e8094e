// What the window makes at start-up against a recording stand-in controller: only the timer screen and
// the shell; every other screen, every dialog, the command palette, the closed entries' menu and the
// first-workspace card are made the first time the user needs them, and then show filled as before,
// stay made, and leave no QML warning. Signing out with dialogs never opened works, and the appearance
// lives in the window, so a settings screen made later shows it. Every test fails on any QML warning.
#include "desktop/startfonts.h"
#include "windowtest.h"

#include <QtQml/qqmlextensionplugin.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <cmath>

Q_IMPORT_QML_PLUGIN(TallywayPlugin)

namespace {

// The screens made when they first come to the front, with the rail entry that brings each.
const QList<QPair<QString, QString>> kScreens { { QStringLiteral("reportsScreen"), QStringLiteral("navigation1") },
    { QStringLiteral("importScreen"), QStringLiteral("navigation2") },
    { QStringLiteral("settingsScreen"), QStringLiteral("navigation3") },
    { QStringLiteral("reviewScreen"), QStringLiteral("navigation4") } };

// Every dialog and the palette, by the name that is both the window's id and the object's name.
const QStringList kDialogs { QStringLiteral("quickProjectDialog"), QStringLiteral("manualDialog"),
    QStringLiteral("editDialog"), QStringLiteral("splitDialog"), QStringLiteral("deleteEntryDialog"),
    QStringLiteral("mergeDialog"), QStringLiteral("deletedDialog"), QStringLiteral("cancelImportDialog"),
    QStringLiteral("catalogDialog"), QStringLiteral("aboutDialog"), QStringLiteral("discardBlockedDialog"),
    QStringLiteral("setAsideStoreDialog"), QStringLiteral("createPeriodDialog"), QStringLiteral("approveDialog"),
    QStringLiteral("reasonDialog"), QStringLiteral("dictationDialog"), QStringLiteral("commandPalette") };

// One closed entry of the fake's list, as the entry dialogs' openers take it.
const char kEntry[] = "({ id: 'e-1', description: 'Design review', project_id: 'p-1', billable: true, version: 3, "
                      "start_at: '2026-03-02T09:00:00Z', stop_at: '2026-03-02T10:30:00Z', workspace_id: 'w-1' })";

} // namespace

class TestWindowStartup : public FakeWindowTest
{
    Q_OBJECT

private slots:
    void freshWindowMakesOnlyTheTimerScreen();
    void screenIsMadeWhenFirstInFront_data();
    void screenIsMadeWhenFirstInFront();
    void dialogIsMadeWhenFirstOpened_data();
    void dialogIsMadeWhenFirstOpened();
    void reopenedDialogKeepsWhatWasTyped();
    void signOutWithDialogsNeverOpened();
    void settingsMadeLaterShowTheAppearance();
    void toolTipIsMadeWhenFirstHovered();
    void firstFrameFontsAreOpenedAhead_data();
    void firstFrameFontsAreOpenedAhead();

private:
    bool exists(const QString &name) const { return m_harness->find(name) != nullptr; }
};

void TestWindowStartup::freshWindowMakesOnlyTheTimerScreen()
{
    QVERIFY(open());
    QVERIFY(exists(QStringLiteral("timerScreen")));
    QVERIFY(exists(QStringLiteral("description")));
    for (const auto &screen : kScreens) {
        QVERIFY2(!exists(screen.first), qPrintable(screen.first));
        QVERIFY(m_harness->evaluate(screen.first + QStringLiteral(".item === null")).toBool());
    }
    for (const QString &dialog : kDialogs) {
        QVERIFY2(!exists(dialog), qPrintable(dialog));
        QVERIFY(!m_harness->evaluate(dialog + QStringLiteral(".shown")).toBool());
    }
    // Nor the closed entries' menu, nor the first-workspace card of an account that has a workspace.
    QVERIFY(!exists(QStringLiteral("entryMenu")));
    QVERIFY(!exists(QStringLiteral("firstWorkspace")));
    QVERIFY(!exists(QStringLiteral("dictationActionTip")));
    // Nothing counts as open, so the timer shortcut and the palette are available.
    QVERIFY(!m_harness->evaluate(QStringLiteral("dialogOpen()")).toBool());
    // The switch of the settings screen is not made either; the appearance is light.
    QVERIFY(!exists(QStringLiteral("darkAppearance")));
    QVERIFY(!m_harness->evaluate(QStringLiteral("darkTheme.checked || theme.dark")).toBool());
}

void TestWindowStartup::screenIsMadeWhenFirstInFront_data()
{
    QTest::addColumn<QString>("screen");
    QTest::addColumn<QString>("rail");
    QTest::addColumn<QString>("inside");
    QTest::addColumn<bool>("hebrew");

    const QStringList inside { QStringLiteral("reportList"), QStringLiteral("importScreen"),
        QStringLiteral("darkAppearance"), QStringLiteral("reviewScreen") };
    for (int i = 0; i < kScreens.size(); ++i) {
        for (const bool hebrew : { true, false }) {
            QTest::addRow("%s %s", qPrintable(kScreens[i].first), hebrew ? "he" : "en")
                << kScreens[i].first << kScreens[i].second << inside[i] << hebrew;
        }
    }
}

void TestWindowStartup::screenIsMadeWhenFirstInFront()
{
    QFETCH(QString, screen);
    QFETCH(QString, rail);
    QFETCH(QString, inside);
    QFETCH(bool, hebrew);
    m_fake->m_uiLanguage = hebrew ? QStringLiteral("he") : QStringLiteral("en");
    QVERIFY(open());
    QVERIFY(!exists(screen));

    m_harness->click(m_harness->item(rail));
    QVERIFY(exists(screen));
    QVERIFY(exists(inside));
    QVERIFY(m_harness->read(screen, "visible").toBool());
    // It fills the stack as a screen placed there directly would.
    QQuickItem *stack = m_harness->item(QStringLiteral("screenStack"));
    QQuickItem *made = m_harness->item(screen);
    QVERIFY(stack && made);
    QTRY_COMPARE(made->width(), stack->width());
    QTRY_COMPARE(made->height(), stack->height());
    // Only that screen was made.
    for (const auto &other : kScreens) {
        if (other.first != screen)
            QVERIFY2(!exists(other.first), qPrintable(other.first));
    }

    // Back at the timer it stays made, hidden; in front again it is the same object.
    m_harness->click(m_harness->item(QStringLiteral("navigation0")));
    QCOMPARE(m_harness->find(screen), made);
    QVERIFY(!made->isVisible());
    m_harness->click(m_harness->item(rail));
    QCOMPARE(m_harness->find(screen), made);
    QVERIFY(made->isVisible());
    QVERIFY(!m_harness->screenshot(QStringLiteral("startup-") + screen + (hebrew ? "-he" : "-en")).isEmpty());
}

void TestWindowStartup::dialogIsMadeWhenFirstOpened_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QString>("opener");
    // A field of the dialog and the text it shows on its first opening ("" for no check).
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");

    const QString entry = QString::fromLatin1(kEntry);
    QTest::newRow("quick project") << "quickProjectDialog"
                                   << "quickProjectDialog.get().openEmpty()"
                                   << "quickProjectName"
                                   << "";
    QTest::newRow("manual entry") << "manualDialog"
                                  << "manualDialog.get().open()"
                                  << "manualDescription"
                                  << "";
    QTest::newRow("edit") << "editDialog"
                          << "openEdit(" + entry + ")"
                          << "editText"
                          << "Design review";
    QTest::newRow("split") << "splitDialog"
                           << "splitDialog.get().openFor(" + entry + ")"
                           << "splitAt"
                           << "";
    QTest::newRow("delete") << "deleteEntryDialog"
                            << "deleteEntryDialog.get().openFor(" + entry + ")"
                            << ""
                            << "";
    QTest::newRow("merge") << "mergeDialog"
                           << "openMerge(" + entry + ")"
                           << ""
                           << "";
    QTest::newRow("deleted entries") << "deletedDialog"
                                     << "deletedDialog.get().open()"
                                     << ""
                                     << "";
    QTest::newRow("cancel import") << "cancelImportDialog"
                                   << "cancelImportDialog.get().open()"
                                   << ""
                                   << "";
    QTest::newRow("catalog") << "catalogDialog"
                             << "openCatalog()"
                             << ""
                             << "";
    QTest::newRow("about") << "aboutDialog"
                           << "aboutDialog.get().open()"
                           << ""
                           << "";
    QTest::newRow("discard blocked change") << "discardBlockedDialog"
                                            << "discardBlockedDialog.get().open()"
                                            << ""
                                            << "";
    QTest::newRow("set store aside") << "setAsideStoreDialog"
                                     << "setAsideStoreDialog.get().open()"
                                     << ""
                                     << "";
    QTest::newRow("create period") << "createPeriodDialog"
                                   << "createPeriodDialog.get().open()"
                                   << ""
                                   << "";
    QTest::newRow("approve") << "approveDialog"
                             << "approveDialog.get().open()"
                             << ""
                             << "";
    QTest::newRow("reason") << "reasonDialog"
                            << "reasonDialog.get().ask('reject')"
                            << ""
                            << "";
    QTest::newRow("dictation") << "dictationDialog"
                               << "dictationDialog.get().open()"
                               << ""
                               << "";
    QTest::newRow("palette") << "commandPalette"
                             << "commandPalette.get().openPalette()"
                             << ""
                             << "";
}

void TestWindowStartup::dialogIsMadeWhenFirstOpened()
{
    QFETCH(QString, dialog);
    QFETCH(QString, opener);
    QFETCH(QString, field);
    QFETCH(QString, text);
    QVERIFY(open());
    QVERIFY(!exists(dialog));

    m_harness->evaluate(opener);
    QVERIFY(exists(dialog));
    QTRY_VERIFY(m_harness->read(dialog, "opened").toBool());
    QVERIFY(m_harness->evaluate(dialog + QStringLiteral(".shown")).toBool());
    QVERIFY(m_harness->evaluate(QStringLiteral("dialogOpen()")).toBool());
    if (!field.isEmpty())
        QCOMPARE(m_harness->read(field, "text").toString(), text);
    // Centred over the window, as a dialog declared in it directly.
    auto *popupItem = m_harness->object(dialog)->property("contentItem").value<QQuickItem *>();
    QVERIFY(popupItem);
    QQuickItem *frame = popupItem->parentItem();
    QVERIFY(frame);
    const QPointF centre = frame->mapToScene(QPointF(frame->width() / 2, frame->height() / 2));
    if (dialog != u"commandPalette") {
        QVERIFY2(qAbs(centre.x() - m_harness->window()->width() / 2.0) <= 1, qPrintable(QString::number(centre.x())));
        QVERIFY2(qAbs(centre.y() - m_harness->window()->height() / 2.0) <= 1, qPrintable(QString::number(centre.y())));
    } else {
        QVERIFY(qAbs(centre.x() - m_harness->window()->width() / 2.0) <= 1);
    }
    // Only that one was made.
    for (const QString &other : kDialogs) {
        if (other != dialog)
            QVERIFY2(!exists(other), qPrintable(other));
    }

    QObject *made = m_harness->object(dialog);
    m_harness->evaluate(dialog + QStringLiteral(".item.close()"));
    QTRY_VERIFY(!m_harness->read(dialog, "visible").toBool());
    QVERIFY(!m_harness->evaluate(QStringLiteral("dialogOpen()")).toBool());
    // Opened again, it is the same object.
    m_harness->evaluate(opener);
    QTRY_VERIFY(m_harness->read(dialog, "opened").toBool());
    QCOMPARE(m_harness->find(dialog), made);
}

void TestWindowStartup::reopenedDialogKeepsWhatWasTyped()
{
    QVERIFY(open());
    m_harness->click(m_harness->item(QStringLiteral("manualEntry")));
    QTRY_VERIFY(m_harness->read(QStringLiteral("manualDialog"), "opened").toBool());
    m_harness->write(QStringLiteral("manualDescription"), "text", QStringLiteral("Refused once"));
    m_harness->evaluate(QStringLiteral("manualDialog.item.close()"));
    QTRY_VERIFY(!m_harness->read(QStringLiteral("manualDialog"), "visible").toBool());

    m_harness->click(m_harness->item(QStringLiteral("manualEntry")));
    QTRY_VERIFY(m_harness->read(QStringLiteral("manualDialog"), "opened").toBool());
    QCOMPARE(m_harness->read(QStringLiteral("manualDescription"), "text").toString(), QStringLiteral("Refused once"));
}

void TestWindowStartup::signOutWithDialogsNeverOpened()
{
    m_fake->m_accountSignedIn = true;
    QVERIFY(open());
    m_harness->write(QStringLiteral("description"), "text", QStringLiteral("draft"));

    m_fake->m_accountSignedIn = false;
    m_fake->touch();
    QCOMPARE(m_harness->read(QStringLiteral("description"), "text").toString(), QString());
    // Nothing was made to be emptied.
    QVERIFY(!exists(QStringLiteral("manualDialog")));

    // Opened afterwards, the manual dialog is empty and works.
    m_fake->m_accountSignedIn = true;
    m_fake->touch();
    m_harness->evaluate(QStringLiteral("manualDialog.get().open()"));
    QTRY_VERIFY(m_harness->read(QStringLiteral("manualDialog"), "opened").toBool());
    QCOMPARE(m_harness->read(QStringLiteral("manualDescription"), "text").toString(), QString());
}

void TestWindowStartup::settingsMadeLaterShowTheAppearance()
{
    QVERIFY(open());
    // Dark through the rail, before the settings screen exists.
    m_harness->click(m_harness->item(QStringLiteral("themeToggle")));
    QVERIFY(m_harness->evaluate(QStringLiteral("darkTheme.checked && theme.dark")).toBool());
    QVERIFY(!exists(QStringLiteral("darkAppearance")));

    m_harness->click(m_harness->item(QStringLiteral("navigation3")));
    QQuickItem *toggle = m_harness->item(QStringLiteral("darkAppearance"));
    QVERIFY(toggle);
    QVERIFY(toggle->property("checked").toBool());

    // The switch turns the window back to light, and follows the rail afterwards.
    m_harness->click(toggle);
    QVERIFY(!m_harness->evaluate(QStringLiteral("darkTheme.checked || theme.dark")).toBool());
    QVERIFY(!toggle->property("checked").toBool());
    m_harness->click(m_harness->item(QStringLiteral("themeToggle")));
    QVERIFY(toggle->property("checked").toBool());
    QVERIFY(m_harness->evaluate(QStringLiteral("theme.dark")).toBool());
}

// A round action's tool tip is made when the pointer first rests on the action, and then shows its
// text beside it.
void TestWindowStartup::toolTipIsMadeWhenFirstHovered()
{
    m_fake->m_uiLanguage = QStringLiteral("en");
    QVERIFY(open());
    QQuickItem *action = m_harness->item(QStringLiteral("dictationAction"));
    QVERIFY(action);
    QVERIFY(!exists(QStringLiteral("dictationActionTip")));
    // The offscreen platform asks for no hover effects; a desktop with a mouse has them.
    m_harness->write(QStringLiteral("dictationAction"), "hoverEnabled", true);

    const QPointF centre = action->mapToScene(QPointF(action->width() / 2, action->height() / 2));
    QTest::mouseMove(m_harness->window(), centre.toPoint());
    QTRY_VERIFY(action->property("hovered").toBool());
    QTRY_VERIFY(exists(QStringLiteral("dictationActionTip")));
    QObject *tip = m_harness->object(QStringLiteral("dictationActionTip"));
    QTRY_VERIFY(tip->property("opened").toBool());
    QVERIFY(tip->property("text").toString().startsWith(QStringLiteral("Voice dictation")));
    // Beside the action, not at the window's corner.
    auto *tipItem = qvariant_cast<QQuickItem *>(tip->property("contentItem"));
    QVERIFY(tipItem);
    const QRectF shown(tipItem->mapToScene(QPointF(0, 0)), tipItem->size());
    QVERIFY2(qAbs(shown.center().x() - centre.x()) < action->width(),
        qPrintable(QStringLiteral("tip at %1,%2").arg(shown.x()).arg(shown.y())));
    QVERIFY(qAbs(shown.center().y() - centre.y()) < 2 * action->height());

    // Away and back: the same tip shows again.
    QTest::mouseMove(m_harness->window(), QPoint(5, 5));
    QTRY_VERIFY(!tip->property("visible").toBool());
    QTest::mouseMove(m_harness->window(), centre.toPoint());
    QTRY_VERIFY(tip->property("opened").toBool());
    QCOMPARE(m_harness->object(QStringLiteral("dictationActionTip")), tip);
}

void TestWindowStartup::firstFrameFontsAreOpenedAhead_data()
{
    QTest::addColumn<QString>("language");
    QTest::newRow("Hebrew") << QStringLiteral("he");
    QTest::newRow("English") << QStringLiteral("en");
}

// Start-up opens the fonts of the first frame before the window is made: every text the fresh window
// holds, shown or hidden, is in one of those sizes and weights, or its first layout pays for new
// font engines again; and every one of them is used, or start-up opens engines for nothing.
void TestWindowStartup::firstFrameFontsAreOpenedAhead()
{
    QFETCH(QString, language);
    m_fake->m_uiLanguage = language;
    QVERIFY(open());

    QSet<QPair<double, int>> ahead;
    for (const StartFonts::Size &size : StartFonts::firstFrame())
        ahead.insert({ StartFonts::pointSize(size.designPixels), size.weight });

    QStringList missing;
    QSet<QPair<double, int>> used;
    int texts = 0;
    QList<QQuickItem *> pending { m_harness->window()->contentItem() };
    while (!pending.isEmpty()) {
        QQuickItem *item = pending.takeLast();
        pending += item->childItems();
        if (!item->inherits("QQuickText") && !item->inherits("QQuickTextInput") && !item->inherits("QQuickTextEdit"))
            continue;
        ++texts;
        const QFont font = item->property("font").value<QFont>();
        // Qt Quick lays text out at half points.
        const double points = std::round(font.pointSizeF() * 2) / 2;
        used.insert({ points, font.weight() });
        if (!ahead.contains({ points, font.weight() }))
            missing.append(QStringLiteral("%1 \"%2\": %3 pt, weight %4")
                               .arg(item->objectName(), item->property("text").toString().left(20))
                               .arg(points)
                               .arg(font.weight()));
    }
    QVERIFY(texts > 20);
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QStringLiteral("; "))));
    QStringList unused;
    for (const auto &[points, weight] : ahead - used)
        unused.append(QStringLiteral("%1 pt, weight %2").arg(points).arg(weight));
    QVERIFY2(unused.isEmpty(), qPrintable(QStringLiteral("opened for no text: ") + unused.join(QStringLiteral("; "))));
}

QTEST_MAIN(TestWindowStartup)
#include "tst_window_startup.moc"
