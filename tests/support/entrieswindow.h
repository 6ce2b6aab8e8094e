#pragma once

#include "fakecontroller.h"
#include "windowharness.h"

#include <QQuickItem>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

// Steps on the closed-entries card and its dialogs that the window tests share: a row of the list
// scrolled into view and the controls inside it, the entry menu, and a dialog's standard buttons.
namespace EntriesWindow {

// A closed entry as the Controller lists it: in ws-1, version 3, no project, described as "Work "
// and its id, with its duration worked out from the two times; `extra` sets or overrides fields.
QVariantMap entry(const QString &id, const QString &start, const QString &stop, const QVariantMap &extra = {});
// A project of the catalog; an invalid colour leaves the field out.
QVariantMap project(const QString &id, const QString &name, const QVariant &color = QVariant());

// A text as a reader sees it: without the invisible left-to-right marks that keep a date and a time
// in order inside a right-to-left line.
QString seen(const QVariant &text);

// The arguments of the one call of that name, or a note of how many there were instead.
QVariantList onlyCall(const FakeController &fake, const QString &name);
// The names of the calls that would change something (reading the time texts or the language does not).
QStringList writes(const FakeController &fake);

// The list's delegate of the presentation row `index`, scrolled into view; null when there is none.
QQuickItem *row(const WindowHarness &harness, int index);
// A control inside that row, by objectName.
QQuickItem *inRow(const WindowHarness &harness, int index, const QString &name);
// The index of the row that shows the entry with that id, -1 when none does.
int rowOf(const WindowHarness &harness, const QString &entryId);

// Presses the row's "⋯" button and then the menu item; false when the menu did not open or the
// item is disabled.
bool pressMenu(WindowHarness &harness, int index, const QString &item);

// The items of that objectName inside a dialog, pop-up or item, in the order of the visual tree
// (what a Repeater or a ListView creates hangs there, not among the dialog's QObject children).
QList<QQuickItem *> itemsIn(QObject *root, const QString &name);
// Chooses a row of a combo box as a user does: the current index moves, then `activated`.
bool choose(const WindowHarness &harness, const QString &combo, int index);

// A standard button of a dialog ("Ok", "Cancel", "Close"); null when the dialog has none.
QQuickItem *dialogButton(const WindowHarness &harness, const QString &dialog, const QString &button);
// Waits until the dialog has finished opening.
bool waitOpened(const WindowHarness &harness, const QString &dialog);
// Presses an enabled OK and waits until the dialog has closed; false otherwise.
bool pressOk(WindowHarness &harness, const QString &dialog);

} // namespace EntriesWindow
