#pragma once

#include "fakecontroller.h"
#include "windowharness.h"
#include "windowtest.h"

#include <QQuickItem>
#include <QString>
#include <QTest>
#include <QVariantList>
#include <QVariantMap>

// Steps on the closed-entries card and its dialogs that the window tests share: a row of the list
// scrolled into view and the controls inside it, the entry menu, and a dialog's standard buttons.
namespace EntriesWindow {

// A closed entry as the Controller lists it: in ws-1, version 3, no project, described as "Work "
// and its id, with its duration worked out from the two times; `extra` sets or overrides fields.
QVariantMap entry(const QString &id, const QString &start, const QString &stop, const QVariantMap &extra = {});
// `count` closed entries of an hour each, newest first, two to a day, as the Controller lists them.
QVariantList manyEntries(int count);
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

// The fixture of the window tests of that card: the fake in English over the real rules behind the
// date texts, and the steps above on its window.
class EntriesWindowTest : public FakeWindowTest
{
    Q_OBJECT

protected slots:
    void init();

protected:
    // The delegate of a row, scrolled into view, and a control in it; null when there is none.
    QQuickItem *row(int index) const { return EntriesWindow::row(*m_harness, index); }
    QObject *inRow(int index, const char *name) const
    {
        return EntriesWindow::inRow(*m_harness, index, QLatin1String(name));
    }
    QString rowText(int index, const char *name) const;
    bool rowShows(int index, const char *name) const;
    bool pressMenu(int index, const QString &item) { return EntriesWindow::pressMenu(*m_harness, index, item); }
    QQuickItem *dialogButton(const QString &dialog, const char *button) const
    {
        return EntriesWindow::dialogButton(*m_harness, dialog, QLatin1String(button));
    }
    bool waitOpened(const QString &dialog) const { return EntriesWindow::waitOpened(*m_harness, dialog); }
    void pressOk(const QString &dialog) { QVERIFY2(EntriesWindow::pressOk(*m_harness, dialog), qPrintable(dialog)); }
    QVariantList onlyCall(const QString &name) const { return EntriesWindow::onlyCall(*m_fake, name); }
    QStringList writes() const { return EntriesWindow::writes(*m_fake); }
    // The merge dialog's check boxes, in list order.
    QList<QQuickItem *> candidates() const
    {
        return EntriesWindow::itemsIn(
            m_harness->object(QStringLiteral("mergeDialog")), QStringLiteral("mergeCandidate"));
    }
    bool choose(const QString &combo, int index) { return EntriesWindow::choose(*m_harness, combo, index); }
};
