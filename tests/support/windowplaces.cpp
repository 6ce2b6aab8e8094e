#include "windowplaces.h"

#include "entrieswindow.h"
#include "windowharness.h"

#include <QTest>

const char WindowPlaces::entry[]
    = "({ id: 'e-1', description: 'Design review', project_id: 'p-1', billable: true, version: 3, "
      "start_at: '2026-03-02T09:00:00Z', stop_at: '2026-03-02T10:30:00Z', workspace_id: 'w-1' })";

QList<WindowPlace> WindowPlaces::all()
{
    const QString shown = QString::fromLatin1(entry);
    QList<WindowPlace> places;
    const char *screens[] { "timerScreen", "reportsScreen", "importScreen", "settingsScreen", "reviewScreen" };
    for (int i = 0; i < 5; ++i)
        places.append({ QString::fromLatin1(screens[i]), QStringLiteral("navigation%1").arg(i), QString() });
    const char *dialogs[][2] { { "quickProjectDialog", "quickProjectDialog.get().openEmpty()" },
        { "manualDialog", "manualDialog.get().open()" }, { "editDialog", "openEdit(%1)" },
        { "splitDialog", "splitDialog.get().openFor(%1)" },
        { "deleteEntryDialog", "deleteEntryDialog.get().openFor(%1)" }, { "mergeDialog", "openMerge(%1)" },
        { "deletedDialog", "deletedDialog.get().open()" }, { "cancelImportDialog", "cancelImportDialog.get().open()" },
        { "catalogDialog", "openCatalog()" }, { "aboutDialog", "aboutDialog.get().open()" },
        { "discardBlockedDialog", "discardBlockedDialog.get().open()" },
        { "setAsideStoreDialog", "setAsideStoreDialog.get().open()" },
        { "createPeriodDialog", "createPeriodDialog.get().open()" }, { "approveDialog", "approveDialog.get().open()" },
        { "reasonDialog", "reasonDialog.get().ask('reject')" }, { "dictationDialog", "dictationDialog.get().open()" },
        { "commandPalette", "commandPalette.get().openPalette()" } };
    for (const auto &dialog : dialogs) {
        QString opener = QString::fromLatin1(dialog[1]);
        if (opener.contains(QLatin1String("%1")))
            opener = opener.arg(shown);
        places.append({ QString::fromLatin1(dialog[0]), QString(), opener });
    }
    // The entry menu opens from a row of the list, as a user opens it.
    places.append({ QStringLiteral("entryMenu"), QString(), QString() });
    return places;
}

bool WindowPlaces::show(WindowHarness &harness, const WindowPlace &place)
{
    if (!place.rail.isEmpty()) {
        QQuickItem *rail = harness.item(place.rail);
        if (!rail)
            return false;
        harness.click(rail);
        QQuickItem *screen = harness.item(place.name);
        return QTest::qWaitFor([&] { return screen && screen->isVisible(); });
    }
    if (place.opener.isEmpty()) {
        QQuickItem *more = EntriesWindow::inRow(harness, 0, QStringLiteral("entryMore"));
        if (!more)
            return false;
        harness.click(more);
    } else {
        harness.evaluate(place.opener);
    }
    return QTest::qWaitFor([&] { return harness.read(place.name, "opened").toBool(); });
}
