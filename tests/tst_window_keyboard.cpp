// The window from the keyboard alone, as a user who does not use a mouse meets it: where a dialog puts
// the keyboard when it opens and in which order Tab walks it, what Return answers in dialogs and
// forms, that the control the keyboard moves to is scrolled into view (a long list of entries, the
// settings screen, the catalog dialog at the smallest window), that the focus shows as a ring of its
// own, what a dialog shows of the controller's words, and the whole of an elided name where the
// keyboard is. The real window over a recording stand-in controller, in both languages; every test
// fails on any QML warning.
#include "entrieswindow.h"
#include "fakecontroller.h"
#include "scrollintoview.h"
#include "windowtest.h"

#include <QtQml/qqmlextensionplugin.h>

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QImage>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QTextLayout>
#include <QtQuickTest/quicktest.h>

#include <functional>

Q_IMPORT_QML_PLUGIN(TallywayPlugin)

using namespace EntriesWindow;

class TestWindowKeyboard : public EntriesWindowTest
{
    Q_OBJECT

private slots:
    void dialogsOpenOnTheirFirstField_data();
    void dialogsOpenOnTheirFirstField();
    void returnAnswers_data();
    void returnAnswers();
    void localRefusalsKeepTheDialog_data();
    void localRefusalsKeepTheDialog();
    void tabWalksTheEntriesInView_data();
    void tabWalksTheEntriesInView();
    void tabReachesANewRow_data();
    void tabReachesANewRow();
    void tabWalksTheSettingsInView_data();
    void tabWalksTheSettingsInView();
    void focusRingShows_data();
    void focusRingShows();
    void dialogShowsItsOwnOutcome();
    void elidedNameShowsWhereTheKeyboardIs();
    void keysStayOnANamedControl_data();
    void keysStayOnANamedControl();
    void keysFollowTheTimerAndThePalette_data();
    void keysFollowTheTimerAndThePalette();

private:
    bool openIn(bool hebrew, QSize size);
    QQuickItem *focused() const { return m_harness->window()->activeFocusItem(); }
    QString focusedName() const { return focused() ? focused()->objectName() : QString(); }
    void tab(bool forward = true)
    {
        QTest::keyClick(m_harness->window(), Qt::Key_Tab, forward ? Qt::NoModifier : Qt::ShiftModifier);
    }
    // The keyboard is on the control of that objectName, visible, enabled and named, and stays there;
    // `moved`: it was put there as Tab puts it, with its focus showing.
    void verifyKeysOn(const QString &expected, bool moved);
    // The part of the window where the item shows, clipped by every view that holds it; empty when
    // nothing of it shows.
    QRectF shownPart(QQuickItem *item) const;
    // Every item of the window (pop-ups included) with that objectName.
    QList<QQuickItem *> named(const QString &objectName) const;
};

namespace {

// What assistive technology is told the item is called.
QString accessibleName(QQuickItem *item)
{
    return QQmlProperty(item, QStringLiteral("Accessible.name"), qmlContext(item)).read().toString();
}

bool inside(const QQuickItem *item, const QQuickItem *ancestor)
{
    for (const QQuickItem *at = item; at; at = at->parentItem()) {
        if (at == ancestor)
            return true;
    }
    return false;
}

void collect(QQuickItem *root, const QString &objectName, QList<QQuickItem *> *found)
{
    if (!root)
        return;
    if (root->objectName() == objectName)
        found->append(root);
    const QList<QQuickItem *> children = root->childItems();
    for (QQuickItem *child : children)
        collect(child, objectName, found);
}

// The widths, from the width `whole` needs up to 600 pixels, at which a wrapped label in that font
// would start a line inside `whole`, a part of `text` (QQuickText lays out its lines with
// QTextLayout, as here).
QList<int> widthsBreakingInside(const QString &text, const QFont &font, const QString &whole)
{
    QList<int> breaking;
    const qsizetype from = text.indexOf(whole);
    if (from < 0)
        return { -1 };
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    for (int width = int(QFontMetricsF(font).horizontalAdvance(whole)) + 2; width <= 600; width += 2) {
        QTextLayout layout(text, font);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            if (line.textStart() > from && line.textStart() < from + whole.size())
                breaking.append(width);
        }
        layout.endLayout();
    }
    return breaking;
}

// How many pixels differ between two pictures of the window inside the rectangle.
int differing(const QImage &a, const QImage &b, const QRect &area)
{
    int count = 0;
    const QRect bounded = area.intersected(a.rect()).intersected(b.rect());
    for (int y = bounded.top(); y <= bounded.bottom(); ++y) {
        for (int x = bounded.left(); x <= bounded.right(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            if (qAbs(qRed(p) - qRed(q)) + qAbs(qGreen(p) - qGreen(q)) + qAbs(qBlue(p) - qBlue(q)) > 48)
                ++count;
        }
    }
    return count;
}

} // namespace

bool TestWindowKeyboard::openIn(bool hebrew, QSize size)
{
    m_fake->m_uiLanguage = hebrew ? QStringLiteral("he") : QStringLiteral("en");
    if (!open())
        return false;
    m_harness->window()->resize(size);
    QQuickTest::qWaitForPolish(m_harness->window());
    return true;
}

QList<QQuickItem *> TestWindowKeyboard::named(const QString &objectName) const
{
    QList<QQuickItem *> found;
    collect(m_harness->window()->contentItem(), objectName, &found);
    return found;
}

QRectF TestWindowKeyboard::shownPart(QQuickItem *item) const
{
    QRectF shown = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    shown = shown.intersected(QRectF(QPointF(0, 0), m_harness->window()->size()));
    for (QQuickItem *at = item->parentItem(); at; at = at->parentItem()) {
        if (at->clip() || at->inherits("QQuickFlickable"))
            shown = shown.intersected(at->mapRectToScene(QRectF(0, 0, at->width(), at->height())));
    }
    return shown;
}

// A dialog opens with the keyboard on its first control, and Tab reaches every field before the
// dialog's own buttons.
void TestWindowKeyboard::dialogsOpenOnTheirFirstField_data()
{
    QTest::addColumn<bool>("hebrew");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("opener");
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("last");

    for (const bool he : { true, false }) {
        const char *lang = he ? "he" : "en";
        for (const QSize size : { QSize(1180, 820), QSize(820, 620) }) {
            const auto row = [&](const char *tag) {
                return &QTest::addRow("%s %s %dx%d", tag, lang, size.width(), size.height());
            };
            *row("manual entry") << he << size << "manualDialog.get().open()"
                                 << "manualDialog"
                                 << "manualDescription"
                                 << "manualTo";
            *row("edit") << he << size << "openEdit(controller.entries[0])"
                         << "editDialog"
                         << "editText"
                         << "editStop";
            *row("new project") << he << size << "quickProjectDialog.get().openEmpty()"
                                << "quickProjectDialog"
                                << "quickProjectName"
                                << "quickProjectBillable";
            *row("new period") << he << size << "createPeriodDialog.get().open()"
                               << "createPeriodDialog"
                               << "periodFrom"
                               << "periodTo";
            *row("catalog") << he << size << "openCatalog()"
                            << "catalogDialog"
                            << "catalogResource"
                            << "catalogSave";
        }
    }
}

void TestWindowKeyboard::dialogsOpenOnTheirFirstField()
{
    QFETCH(bool, hebrew);
    QFETCH(QSize, size);
    QFETCH(QString, opener);
    QFETCH(QString, dialog);
    QFETCH(QString, first);
    QFETCH(QString, last);

    m_fake->m_entries = manyEntries(3);
    m_fake->m_workspace = QStringLiteral("ws-1");
    m_fake->m_catalogItems = { { QStringLiteral("projects"),
        QVariantList { project(QStringLiteral("p-1"), QStringLiteral("Alpha"), QStringLiteral("#6F8DD9")) } } };
    QVERIFY(openIn(hebrew, size));
    m_harness->evaluate(opener);
    QTRY_VERIFY(m_harness->read(dialog, "opened").toBool());
    QTRY_COMPARE(focusedName(), first);

    auto *footer = qvariant_cast<QQuickItem *>(m_harness->evaluate(dialog + QStringLiteral(".item.footer")));
    QVERIFY(footer);
    QStringList walked { first };
    for (int step = 0; step < 80 && !inside(focused(), footer); ++step) {
        const QRectF whole = focused()->mapRectToScene(QRectF(0, 0, focused()->width(), focused()->height()));
        QVERIFY2(shownPart(focused()).height() >= whole.height() - 1,
            qPrintable(QStringLiteral("%1 takes the keyboard out of sight").arg(focusedName())));
        tab();
        walked.append(focusedName());
    }
    QVERIFY2(inside(focused(), footer), qPrintable(walked.join(u' ')));
    QVERIFY2(walked.contains(last), qPrintable(walked.join(u' ')));
}

// Return answers as the dialog's OK (or the form's own button) from wherever the keyboard is, also
// from a check box ticked with the mouse, which then keeps the focus; in a form of the account cards
// from its last field (the confirmation of a new password, the address of a reset link).
void TestWindowKeyboard::returnAnswers_data()
{
    QTest::addColumn<bool>("hebrew");
    QTest::addColumn<QString>("scene");
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("button"); // empty: Return sends; else Return does nothing and this sends

    for (const bool he : { true, false }) {
        const char *lang = he ? "he" : "en";
        const auto row = [&](const char *tag) { return &QTest::addRow("%s %s", tag, lang); };
        *row("edit after a tick") << he << "edit-tick"
                                  << "editEntry"
                                  << "";
        *row("merge after a tick") << he << "merge-tick"
                                   << "mergeEntries"
                                   << "";
        *row("new project name") << he << "new-project"
                                 << "createCatalog"
                                 << "";
        *row("catalog name") << he << "catalog-name"
                             << "createCatalog"
                             << "";
        *row("catalog colour") << he << "catalog-colour"
                               << "createCatalog"
                               << "";
        *row("registration confirmation") << he << "registration"
                                          << "registerAccount"
                                          << "";
        *row("reset link address") << he << "recovery"
                                   << "requestPasswordRecovery"
                                   << "";
        *row("manual entry end") << he << "manual"
                                 << "addManual"
                                 << "";
    }
}

void TestWindowKeyboard::returnAnswers()
{
    QFETCH(bool, hebrew);
    QFETCH(QString, scene);
    QFETCH(QString, call);
    QFETCH(QString, button);

    m_fake->m_entries = manyEntries(4);
    m_fake->m_workspace = QStringLiteral("ws-1");
    if (scene == u"registration" || scene == u"recovery") {
        m_fake->m_server = QStringLiteral("https://api.tallyway.example");
        m_fake->m_authInfoState = QStringLiteral("loaded");
        m_fake->m_accountTransportAllowed = true;
        m_fake->m_norvelCentralMode = false;
        m_fake->m_accountSignedIn = false;
        m_fake->m_registrationOpen = true;
    }
    QVERIFY(openIn(hebrew, QSize(1180, 820)));
    const auto type = [this](const QString &field, const QString &text) {
        m_harness->item(field)->forceActiveFocus(Qt::TabFocusReason);
        m_harness->write(field, "text", text);
    };
    if (scene == u"edit-tick") {
        m_harness->evaluate(QStringLiteral("openEdit(controller.entries[0])"));
        QTRY_VERIFY(m_harness->read(QStringLiteral("editDialog"), "opened").toBool());
        m_harness->click(m_harness->item(QStringLiteral("editBillable")));
        QTRY_COMPARE(focusedName(), QStringLiteral("editBillable"));
    } else if (scene == u"merge-tick") {
        m_harness->evaluate(QStringLiteral("openMerge(controller.entries[0])"));
        QTRY_VERIFY(m_harness->read(QStringLiteral("mergeDialog"), "opened").toBool());
        const QList<QQuickItem *> candidates = named(QStringLiteral("mergeCandidate"));
        QCOMPARE(candidates.size(), 2);
        m_harness->click(candidates.at(1));
        QTRY_VERIFY(candidates.at(1)->property("checked").toBool());
        QCOMPARE(focused(), candidates.at(1));
    } else if (scene == u"new-project") {
        m_harness->evaluate(QStringLiteral("quickProjectDialog.get().openEmpty()"));
        QTRY_VERIFY(m_harness->read(QStringLiteral("quickProjectDialog"), "opened").toBool());
        type(QStringLiteral("quickProjectName"), QStringLiteral("Roof"));
    } else if (scene == u"catalog-name" || scene == u"catalog-colour") {
        m_harness->evaluate(QStringLiteral("openCatalog()"));
        QTRY_VERIFY(m_harness->read(QStringLiteral("catalogDialog"), "opened").toBool());
        type(QStringLiteral("catalogName"), QStringLiteral("Roof"));
        if (scene == u"catalog-colour")
            type(QStringLiteral("catalogColor"), QStringLiteral("#6F8DD9"));
    } else if (scene == u"registration") {
        m_harness->evaluate(QStringLiteral("tabs.currentIndex = 3"));
        QTRY_VERIFY(m_harness->item(QStringLiteral("registerConfirm"))
            && m_harness->item(QStringLiteral("registerConfirm"))->isVisible());
        type(QStringLiteral("registerName"), QStringLiteral("Dana"));
        type(QStringLiteral("registerEmail"), QStringLiteral("dana@example.test"));
        type(QStringLiteral("registerPassword"), QStringLiteral("long enough password"));
        type(QStringLiteral("registerConfirm"), QStringLiteral("long enough password"));
    } else if (scene == u"recovery") {
        m_harness->evaluate(QStringLiteral("tabs.currentIndex = 3"));
        QTRY_VERIFY(m_harness->item(QStringLiteral("recoveryEmail"))
            && m_harness->item(QStringLiteral("recoveryEmail"))->isVisible());
        type(QStringLiteral("recoveryEmail"), QStringLiteral("dana@example.test"));
    } else if (scene == u"manual") {
        m_harness->evaluate(QStringLiteral("manualDialog.get().open()"));
        QTRY_VERIFY(m_harness->read(QStringLiteral("manualDialog"), "opened").toBool());
        type(QStringLiteral("manualFrom"), QStringLiteral("2026-03-01T10:00:00+02:00"));
        type(QStringLiteral("manualTo"), QStringLiteral("2026-03-01T11:00:00+02:00"));
    }
    m_fake->clearCalls();
    QTest::keyClick(m_harness->window(), Qt::Key_Return);
    if (!button.isEmpty()) {
        // Return, had it sent, would have sent before this click.
        scrollIntoView(m_harness->item(button));
        m_harness->click(m_harness->item(button));
    }
    QTRY_COMPARE(m_fake->callsOf(call).size(), 1);
}

// A form sent half-filled is refused by the controller without anything sent: the dialog stays
// open with everything typed, the refusal beside the fields it concerns and the keyboard on the field
// to correct.
void TestWindowKeyboard::localRefusalsKeepTheDialog_data()
{
    QTest::addColumn<bool>("hebrew");
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<QString>("corrected");

    // Refused on the device, before anything was sent: never said to be the server's words.
    QTest::newRow("new period he") << true << "createPeriodDialog"
                                   << "תקופה לא תקינה. יש להזין תקופה תקינה: תאריכים בתבנית YYYY-\u2060MM-\u2060DD, "
                                      "התחלה שאינה אחרי הסיום, ואזור זמן"
                                   << "periodTo";
    QTest::newRow("new period en")
        << false << "createPeriodDialog"
        << "Invalid period. Enter a valid period: YYYY-\u2060MM-\u2060DD dates, start not after end, and a timezone"
        << "periodTo";
    QTest::newRow("manual entry he") << true << "manualDialog"
                                     << "*"
                                     << "manualTo";
    QTest::newRow("manual entry en") << false << "manualDialog"
                                     << "*"
                                     << "manualTo";
}

void TestWindowKeyboard::localRefusalsKeepTheDialog()
{
    QFETCH(bool, hebrew);
    QFETCH(QString, dialog);
    QFETCH(QString, refusal);
    QFETCH(QString, corrected);

    m_fake->m_workspace = QStringLiteral("ws-1");
    const QString manualRefusal = QStringLiteral("Enter both times with their offset.");
    m_fake->m_onCall = [this, manualRefusal](const QString &name, const QVariantList &) {
        if (name == u"createPeriod") {
            m_fake->m_reviewStatus = { { QStringLiteral("ok"), false },
                { QStringLiteral("code"), QStringLiteral("invalid_period") },
                { QStringLiteral("detail"),
                    QStringLiteral("Enter a valid period: YYYY-MM-DD dates, start not after end, and a timezone") } };
            m_fake->touch();
        } else if (name == u"addManual") {
            m_fake->m_message = manualRefusal;
            m_fake->touch();
        }
    };
    m_fake->m_addManualResult = false;
    QVERIFY(openIn(hebrew, QSize(1180, 820)));
    m_harness->evaluate(dialog + QStringLiteral(".get().open()"));
    QTRY_VERIFY(m_harness->read(dialog, "opened").toBool());
    const QString first = dialog == u"createPeriodDialog" ? QStringLiteral("periodFrom") : QStringLiteral("manualFrom");
    m_harness->item(first)->forceActiveFocus(Qt::TabFocusReason);
    m_harness->write(first, "text",
        dialog == u"createPeriodDialog" ? QStringLiteral("2026-03-01") : QStringLiteral("2026-03-01T10:00:00+02:00"));
    QTest::keyClick(m_harness->window(), Qt::Key_Return);

    const QString call = dialog == u"createPeriodDialog" ? QStringLiteral("createPeriod") : QStringLiteral("addManual");
    QTRY_COMPARE(m_fake->callsOf(call).size(), 1);
    // Still open, not closing (a closing dialog stays visible while it fades).
    QVERIFY(m_harness->read(dialog, "opened").toBool());
    QCOMPARE(focusedName(), corrected);
    const QString label
        = dialog == u"createPeriodDialog" ? QStringLiteral("periodRefusal") : QStringLiteral("manualRefusal");
    QVERIFY(m_harness->item(label)->isVisible());
    const QString shown = m_harness->read(label, "text").toString();
    if (refusal == u"*")
        QCOMPARE(shown, m_harness->evaluate(QStringLiteral("messageText(\"%1\")").arg(manualRefusal)).toString());
    else
        QCOMPARE(shown, refusal);
    // However narrow the dialog, a date pattern is never cut over two lines.
    const QString pattern = QStringLiteral("YYYY-\u2060MM-\u2060DD");
    if (shown.contains(pattern))
        QCOMPARE(widthsBreakingInside(shown, m_harness->read(label, "font").value<QFont>(), pattern), QList<int>());
    QCOMPARE(m_harness->read(first, "text").toString().isEmpty(), false);
    m_harness->screenshot(
        QStringLiteral("keyboard-refusal-%1").arg(QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-')));

    // Opened again, the dialog starts without the old refusal.
    m_harness->evaluate(dialog + QStringLiteral(".item.close()"));
    QTRY_VERIFY(!m_harness->read(dialog, "visible").toBool());
    m_harness->evaluate(dialog + QStringLiteral(".get().open()"));
    QTRY_VERIFY(m_harness->read(dialog, "opened").toBool());
    QVERIFY(!m_harness->item(label)->isVisible());
}

// Tab walks a long list of entries row after row in the list's order, and every control it reaches
// is scrolled into view: inside the list's view and inside the window.
void TestWindowKeyboard::tabWalksTheEntriesInView_data()
{
    QTest::addColumn<bool>("hebrew");
    QTest::addColumn<QSize>("size");
    QTest::newRow("he 1180x820") << true << QSize(1180, 820);
    QTest::newRow("en 1180x820") << false << QSize(1180, 820);
    QTest::newRow("he 820x620") << true << QSize(820, 620);
    QTest::newRow("en 820x620") << false << QSize(820, 620);
}

void TestWindowKeyboard::tabWalksTheEntriesInView()
{
    QFETCH(bool, hebrew);
    QFETCH(QSize, size);

    const int count = 50;
    m_fake->m_entries = manyEntries(count);
    m_fake->m_workspace = QStringLiteral("ws-1");
    QVERIFY(openIn(hebrew, size));
    QQuickItem *list = m_harness->item(QStringLiteral("entryList"));
    QVERIFY(list);
    m_harness->item(QStringLiteral("deletedEntries"))->forceActiveFocus(Qt::TabFocusReason);

    QList<int> order;
    for (int step = 0; step < 3 * count; ++step) {
        tab();
        QQuickItem *now = focused();
        QVERIFY(now);
        if (!inside(now, list)) {
            if (!order.isEmpty())
                break;
            continue;
        }
        QQuickItem *rowItem = now;
        while (rowItem && rowItem->objectName() != u"entryRowDelegate")
            rowItem = rowItem->parentItem();
        QVERIFY(rowItem);
        const int index = rowItem->property("index").toInt();
        if (!order.isEmpty() && index < order.constLast())
            QFAIL(qPrintable(QStringLiteral("row %1 after row %2").arg(index).arg(order.constLast())));
        const QRectF whole = now->mapRectToScene(QRectF(0, 0, now->width(), now->height()));
        const QRectF shown = shownPart(now);
        QVERIFY2(qAbs(shown.height() - whole.height()) < 1 && qAbs(shown.width() - whole.width()) < 1,
            qPrintable(QStringLiteral("%1 of row %2 is not wholly in view").arg(now->objectName()).arg(index)));
        order.append(index);
    }
    QVERIFY2(!order.isEmpty(), "Tab never reached the list");
    QCOMPARE(order.constFirst(), 0);
    QCOMPARE(order.constLast(), count - 1);
    for (int i = 0; i < count; ++i)
        QVERIFY2(order.contains(i), qPrintable(QStringLiteral("row %1 was skipped").arg(i)));
    QVERIFY2(!inside(focused(), list), "Tab leaves the list after its last row");
    // And back: Shift+Tab walks it the other way.
    tab(false);
    QVERIFY(inside(focused(), list));
}

// An entry added while the keyboard waits before the list (a manual entry, a stopped timer) is the
// first row Tab reaches: the list keeps showing its top, where the new row is, whether the keyboard
// was before the list or in it.
void TestWindowKeyboard::tabReachesANewRow_data()
{
    QTest::addColumn<bool>("hebrew");
    QTest::addColumn<int>("existing");
    QTest::newRow("he 3 rows") << true << 3;
    QTest::newRow("en 3 rows") << false << 3;
    QTest::newRow("he 30 rows") << true << 30;
    QTest::newRow("en 30 rows") << false << 30;
}

void TestWindowKeyboard::tabReachesANewRow()
{
    QFETCH(bool, hebrew);
    QFETCH(int, existing);

    m_fake->m_entries = manyEntries(existing);
    m_fake->m_workspace = QStringLiteral("ws-1");
    QVERIFY(openIn(hebrew, QSize(1180, 820)));
    QQuickItem *list = m_harness->item(QStringLiteral("entryList"));
    m_harness->item(QStringLiteral("deletedEntries"))->forceActiveFocus(Qt::TabFocusReason);
    QQuickTest::qWaitForPolish(m_harness->window());

    // Saved on the device, not yet on the server: its Edit is not offered, only "⋯".
    m_fake->m_entries.prepend(entry(QStringLiteral("new"), QStringLiteral("2030-01-01T08:00:00Z"),
        QStringLiteral("2030-01-01T09:00:00Z"), { { QStringLiteral("local_pending"), true } }));
    m_fake->touch();
    QQuickTest::qWaitForPolish(m_harness->window());
    tab();
    QQuickItem *rowItem = focused();
    while (rowItem && rowItem->objectName() != u"entryRowDelegate")
        rowItem = rowItem->parentItem();
    QVERIFY2(rowItem && inside(rowItem, list), qPrintable(focusedName()));
    QCOMPARE(rowItem->property("index").toInt(), 0);
    QCOMPARE(rowItem->property("entry").toMap().value(QStringLiteral("id")).toString(), QStringLiteral("new"));
    QCOMPARE(focusedName(), QStringLiteral("entryMore"));
}

// Every control of the settings screen (and its registration card), reached by Tab, is scrolled
// into view, at the smallest window too.
void TestWindowKeyboard::tabWalksTheSettingsInView_data()
{
    QTest::addColumn<bool>("hebrew");
    QTest::addColumn<QSize>("size");
    QTest::newRow("he 820x620") << true << QSize(820, 620);
    QTest::newRow("en 820x620") << false << QSize(820, 620);
    QTest::newRow("he 1180x820") << true << QSize(1180, 820);
}

void TestWindowKeyboard::tabWalksTheSettingsInView()
{
    QFETCH(bool, hebrew);
    QFETCH(QSize, size);

    m_fake->m_server = QStringLiteral("https://api.tallyway.example");
    m_fake->m_authInfoState = QStringLiteral("loaded");
    m_fake->m_accountTransportAllowed = true;
    m_fake->m_norvelCentralMode = false;
    m_fake->m_accountSignedIn = false;
    m_fake->m_registrationOpen = true;
    m_fake->m_workspace = QStringLiteral("ws-1");
    m_fake->m_canManageCatalog = true;
    QVERIFY(openIn(hebrew, size));
    m_harness->evaluate(QStringLiteral("tabs.currentIndex = 3"));
    QQuickItem *screen = nullptr;
    QTRY_VERIFY((screen = m_harness->item(QStringLiteral("settingsScreen"))) && screen->isVisible());
    QQuickItem *rail = m_harness->item(QStringLiteral("navigationRail"));
    m_harness->item(QStringLiteral("navigation3"))->forceActiveFocus(Qt::TabFocusReason);

    QStringList reached;
    for (int step = 0; step < 120; ++step) {
        tab();
        QQuickItem *now = focused();
        QVERIFY(now);
        if (inside(now, rail) && !reached.isEmpty())
            break;
        if (!inside(now, screen))
            continue;
        const QRectF whole = now->mapRectToScene(QRectF(0, 0, now->width(), now->height()));
        const QRectF shown = shownPart(now);
        // A multi-line text taller than the view shows its top.
        const qreal needed = qMin(whole.height(), screen->height() - 16);
        QVERIFY2(shown.height() >= needed - 1,
            qPrintable(QStringLiteral("%1 takes the keyboard out of sight").arg(now->objectName())));
        reached.append(now->objectName());
    }
    QVERIFY2(reached.contains(u"registerSubmit"), qPrintable(reached.join(u' ')));
    QVERIFY2(reached.contains(u"registerConfirm"), qPrintable(reached.join(u' ')));
}

// The keyboard's place shows as a ring of its own on the controls whose fill is the focus colour
// (the current rail entry, the theme toggle) as on the others, in both themes: the picture of the
// control changes by many pixels when it takes the focus, not by a shade.
void TestWindowKeyboard::focusRingShows_data()
{
    QTest::addColumn<bool>("hebrew");
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QString>("control");

    for (const bool dark : { false, true }) {
        for (const bool he : { true, false }) {
            for (const char *control : { "navigation0", "navigation1", "themeToggle", "languageToggle" })
                QTest::addRow("%s %s %s", control, he ? "he" : "en", dark ? "dark" : "light")
                    << he << dark << QString::fromLatin1(control);
        }
    }
}

void TestWindowKeyboard::focusRingShows()
{
    QFETCH(bool, hebrew);
    QFETCH(bool, dark);
    QFETCH(QString, control);

    QVERIFY(openIn(hebrew, QSize(1180, 820)));
    m_harness->setDarkAppearance(dark);
    QQuickItem *item = m_harness->item(control);
    QVERIFY(item);
    m_harness->item(QStringLiteral("description"))->forceActiveFocus(Qt::TabFocusReason);
    QQuickTest::qWaitForPolish(m_harness->window());
    const QImage before = m_harness->window()->grabWindow();
    item->forceActiveFocus(Qt::TabFocusReason);
    QVERIFY(QQuickTest::qWaitForPolish(m_harness->window()));
    const QImage after = m_harness->window()->grabWindow();
    const qreal scale = before.width() / qreal(m_harness->window()->width());
    const QRectF area = item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).adjusted(-4, -4, 4, 4);
    const QRect pixels(QPointF(area.topLeft() * scale).toPoint(), QPointF(area.bottomRight() * scale).toPoint());
    const int changed = differing(before, after, pixels);
    // A ring of two pixels around the smallest of these controls (a 44-pixel circle) changes some 250.
    QVERIFY2(changed >= 150, qPrintable(QStringLiteral("%1 pixels differ").arg(changed)));
    if (control == u"navigation0" || control == u"themeToggle")
        m_harness->screenshot(
            QStringLiteral("focus-ring-%1").arg(QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-')));
}

// A dialog shows the controller's words only when they came while it was open, never the
// connection's progress texts, and opens without the last dialog's refusal.
void TestWindowKeyboard::dialogShowsItsOwnOutcome()
{
    const QString refused = QStringLiteral("Entry start must be before its end.");
    m_fake->m_entries = manyEntries(2);
    m_fake->m_message = refused;
    QVERIFY(openIn(false, QSize(1180, 820)));
    m_harness->evaluate(QStringLiteral("openEdit(controller.entries[0])"));
    QTRY_VERIFY(m_harness->read(QStringLiteral("editDialog"), "opened").toBool());
    QQuickItem *line = m_harness->item(QStringLiteral("editDialogStatus"));
    QVERIFY(line);
    QVERIFY2(!line->isVisible(), qPrintable(line->property("text").toString()));

    m_fake->m_message = QStringLiteral("Connected to PostgreSQL");
    m_fake->touch();
    QVERIFY(!line->isVisible());
    m_fake->m_message = QStringLiteral("Server snapshot loaded");
    m_fake->touch();
    m_fake->m_message = refused;
    m_fake->touch();
    QTRY_VERIFY(line->isVisible());
    QCOMPARE(line->property("text").toString(), refused);
    m_fake->m_message = QStringLiteral("Connected to PostgreSQL");
    m_fake->touch();
    QCOMPARE(line->property("text").toString(), refused);

    m_harness->evaluate(QStringLiteral("editDialog.item.close()"));
    QTRY_VERIFY(!m_harness->read(QStringLiteral("editDialog"), "visible").toBool());
    m_harness->evaluate(QStringLiteral("openEdit(controller.entries[1])"));
    QTRY_VERIFY(m_harness->read(QStringLiteral("editDialog"), "opened").toBool());
    QVERIFY(!line->isVisible());
}

// Project names that differ only past what the list shows are told apart from the keyboard too: the
// row the arrows reach shows its whole name.
void TestWindowKeyboard::elidedNameShowsWhereTheKeyboardIs()
{
    const QString common = QStringLiteral("Renovation of the northern wing of the municipal library, phase ");
    m_fake->m_projects = { project(QStringLiteral("p-1"), common + QStringLiteral("one")),
        project(QStringLiteral("p-2"), common + QStringLiteral("two")) };
    QVERIFY(openIn(false, QSize(1180, 820)));
    QQuickItem *combo = m_harness->item(QStringLiteral("projectSelect"));
    combo->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(m_harness->window(), Qt::Key_Space);
    QTRY_VERIFY(m_harness->evaluate(QStringLiteral("projectSelect.popup.opened")).toBool());
    QTest::keyClick(m_harness->window(), Qt::Key_Down);
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            for (QQuickItem *tip : named(QStringLiteral("fullTextTip"))) {
                if (tip->property("showing").toBool()
                    && tip->property("text").toString() == common + QStringLiteral("two"))
                    return true;
            }
            return false;
        }(),
        3000);
}

// An action that takes away the control the keyboard was on (a sign-out disables its button, a
// discarded change or a cancelled import hides or disables theirs, a reload makes the catalog's rows
// anew) leaves the keyboard on a named control where its user is, once the action is over: never on
// the card or the panel that held the control, nor on the control that has gone. After a sign-out
// that is the sign-in form's first control; elsewhere the control that now stands in the place of
// the one gone (the next one in its row or card, else the one before it), or the same row's button
// in the catalog. `scene` sets up the fake and says what the action changes; `expected` is the
// objectName of the control that must hold the keyboard afterwards.
void TestWindowKeyboard::keysStayOnANamedControl_data()
{
    QTest::addColumn<bool>("hebrew");
    QTest::addColumn<QString>("scene");
    QTest::addColumn<QString>("expected");

    for (const bool he : { true, false }) {
        const char *lang = he ? "he" : "en";
        const auto row = [&](const char *tag) { return &QTest::addRow("%s %s", tag, lang); };
        *row("sign out") << he << "sign-out"
                         << "accountEmail";
        *row("sign out of a central server") << he << "sign-out-central"
                                             << "norvelSignin";
        *row("cancel a browser sign-in") << he << "norvel-cancel"
                                         << "norvelSignin";
        *row("discard the blocked change") << he << "discard"
                                           << "exportPending";
        *row("discard one of two blocked changes") << he << "discard-one-of-two"
                                                   << "discardBlocked";
        *row("conflict cleared by a reload") << he << "conflict-reload"
                                             << "exportPending";
        *row("set the store aside") << he << "set-aside"
                                    << "aboutTallyway";
        *row("cancel an import") << he << "import-cancel"
                                 << "refreshImports";
        *row("resume an import") << he << "import-resume"
                                 << "cancelImport";
        *row("confirm an import") << he << "import-confirm"
                                  << "pauseImport";
        *row("approve a period") << he << "period-approve"
                                 << "reviewReopen";
        *row("dismiss the update notice") << he << "update-dismiss"
                                          << "description";
        *row("create the first workspace") << he << "first-workspace"
                                           << "description";
        *row("archive a catalog item") << he << "catalog-archive"
                                       << "catalogArchive-p-2";
        *row("catalog item gone in a reload") << he << "catalog-gone"
                                              << "catalogEdit-p-1";
    }
}

void TestWindowKeyboard::keysStayOnANamedControl()
{
    QFETCH(bool, hebrew);
    QFETCH(QString, scene);
    QFETCH(QString, expected);

    const QString blocked = QStringLiteral("[\n    {\n        \"status\": \"conflict\"\n    }\n]");
    m_fake->m_workspace = QStringLiteral("ws-1");
    m_fake->m_server = QStringLiteral("https://api.tallyway.example");
    m_fake->m_authInfoState = QStringLiteral("loaded");
    m_fake->m_accountTransportAllowed = true;
    m_fake->m_accountSignedIn = true;
    m_fake->m_accountName = QStringLiteral("Ada");
    int screen = 3;
    QString control;
    QString dialog;
    QString call;
    // What the controller shows when the action's request is answered, while it is still busy (the
    // busy state clears with a change of its own afterwards), or with the busy state cleared in the
    // same change, as a sign-out does.
    std::function<void()> outcome;
    if (scene == u"sign-out" || scene == u"sign-out-central") {
        const bool central = scene == u"sign-out-central";
        m_fake->m_norvelCentralMode = central;
        m_fake->m_norvelSigninAvailable = true;
        m_fake->m_norvelNativeAvailable = true;
        control = central ? QStringLiteral("norvelLogout") : QStringLiteral("accountLogout");
        call = QStringLiteral("logoutAccount");
        outcome = [this] {
            m_fake->m_busy = false;
            m_fake->m_accountSignedIn = false;
            m_fake->m_accountName.clear();
            m_fake->report(QStringLiteral("Signed out. No private developer fallback was opened automatically."));
        };
    } else if (scene == u"norvel-cancel") {
        m_fake->m_accountSignedIn = false;
        m_fake->m_norvelCentralMode = true;
        m_fake->m_norvelSigninAvailable = true;
        m_fake->m_norvelNativeAvailable = true;
        m_fake->m_norvelSigninPending = true;
        m_fake->m_norvelSigninLinkAvailable = true;
        control = QStringLiteral("norvelCancel");
        call = QStringLiteral("cancelNorvelSignin");
        outcome = [this] {
            m_fake->m_norvelSigninPending = false;
            m_fake->m_norvelSigninLinkAvailable = false;
            m_fake->touch();
        };
    } else if (scene.startsWith(u"discard") || scene == u"conflict-reload") {
        m_fake->m_pending = 1;
        m_fake->m_conflictDetails = blocked;
        control = QStringLiteral("discardBlocked");
        if (scene != u"conflict-reload") {
            dialog = QStringLiteral("discardBlockedDialog");
            call = QStringLiteral("discardBlocked");
        }
        const bool another = scene == u"discard-one-of-two";
        outcome = [this, another, blocked] {
            m_fake->m_pending = another ? 1 : 0;
            m_fake->m_conflictDetails = another ? blocked : QStringLiteral("[\n]");
            m_fake->report(
                QStringLiteral("Blocked change discarded on this device; originals kept in the recovery journal"));
        };
    } else if (scene == u"set-aside") {
        m_fake->m_storeKeyMissing = true;
        control = QStringLiteral("setAsideStore");
        dialog = QStringLiteral("setAsideStoreDialog");
        call = QStringLiteral("setAsideUnreadableStore");
        outcome = [this] {
            m_fake->m_storeKeyMissing = false;
            m_fake->touch();
        };
    } else if (scene.startsWith(u"import-")) {
        screen = 2;
        const QString state = scene == u"import-confirm" ? QStringLiteral("preview") : QStringLiteral("paused");
        m_fake->m_importPreview
            = { { QStringLiteral("id"), QStringLiteral("job-1") }, { QStringLiteral("state"), state },
                  { QStringLiteral("total"), 120 }, { QStringLiteral("checkpoint"), 50 } };
        m_fake->m_importActions = scene == u"import-confirm"
            ? QStringList { QStringLiteral("apply"), QStringLiteral("cancel") }
            : QStringList { QStringLiteral("resume"), QStringLiteral("cancel") };
        if (scene == u"import-cancel") {
            control = QStringLiteral("cancelImport");
            dialog = QStringLiteral("cancelImportDialog");
            call = QStringLiteral("controlImport");
        } else {
            control = scene == u"import-resume" ? QStringLiteral("resumeImport") : QStringLiteral("confirmImport");
            call = scene == u"import-resume" ? QStringLiteral("controlImport") : QStringLiteral("applyImport");
        }
        const QStringList after = scene == u"import-cancel" ? QStringList() : QStringList { QStringLiteral("cancel") };
        outcome = [this, after] {
            m_fake->m_importActions = after;
            m_fake->touch();
        };
    } else if (scene == u"period-approve") {
        screen = 4;
        m_fake->m_reviewDetail = { { QStringLiteral("period"),
            QVariantMap { { QStringLiteral("id"), QStringLiteral("per-1") },
                { QStringLiteral("from_date"), QStringLiteral("2024-03-01") },
                { QStringLiteral("to_date"), QStringLiteral("2024-03-31") },
                { QStringLiteral("status"), QStringLiteral("submitted") },
                { QStringLiteral("timezone"), QStringLiteral("UTC") }, { QStringLiteral("version"), 4 } } } };
        m_fake->m_reviewActions = { QStringLiteral("approve"), QStringLiteral("reject") };
        control = QStringLiteral("reviewApprove");
        dialog = QStringLiteral("approveDialog");
        call = QStringLiteral("reviewAction");
        outcome = [this] {
            m_fake->m_reviewActions = { QStringLiteral("reopen") };
            m_fake->touch();
        };
    } else if (scene == u"update-dismiss") {
        screen = 0;
        m_fake->m_updateAvailable = true;
        m_fake->m_updateVersion = QStringLiteral("1.1.0");
        control = QStringLiteral("updateDismiss");
        call = QStringLiteral("dismissUpdate");
        outcome = [this] {
            m_fake->m_updateAvailable = false;
            m_fake->touch();
        };
    } else if (scene == u"first-workspace") {
        screen = 0;
        m_fake->m_workspace.clear();
        m_fake->m_needsFirstWorkspace = true;
        control = QStringLiteral("firstWorkspaceCreate");
        call = QStringLiteral("createFirstWorkspace");
        outcome = [this] {
            m_fake->m_workspace = QStringLiteral("ws-1");
            m_fake->m_needsFirstWorkspace = false;
            m_fake->touch();
        };
    } else if (scene.startsWith(u"catalog-")) {
        m_fake->m_canManageCatalog = true;
        m_fake->m_catalogItems = { { QStringLiteral("projects"),
            QVariantList { project(QStringLiteral("p-1"), QStringLiteral("Alpha")),
                project(QStringLiteral("p-2"), QStringLiteral("Beta")) } } };
        // Archived, the item stays listed; removed on the server, it leaves the list in the next reload.
        const bool archive = scene == u"catalog-archive";
        control = archive ? QStringLiteral("catalogArchive-p-2") : QStringLiteral("catalogEdit-p-2");
        if (archive)
            call = QStringLiteral("toggleCatalogArchive");
        outcome = [this, archive] {
            QVariantMap archived = project(QStringLiteral("p-2"), QStringLiteral("Beta"));
            archived.insert(QStringLiteral("active"), false);
            QVariantList listed { project(QStringLiteral("p-1"), QStringLiteral("Alpha")) };
            // Meanwhile a colleague's new project came first in the list.
            if (archive)
                listed = { project(QStringLiteral("p-0"), QStringLiteral("Aardvark")), listed.constFirst(), archived };
            m_fake->m_catalogItems = { { QStringLiteral("projects"), listed } };
            m_fake->touch();
            Q_EMIT m_fake->ready();
        };
    }
    // The request the user waits for is out as soon as the action is asked for.
    m_fake->m_onCall = [this, call](const QString &name, const QVariantList &) {
        if (name != call)
            return;
        m_fake->m_busy = true;
        m_fake->touch();
    };
    QVERIFY(openIn(hebrew, QSize(1180, 820)));
    m_harness->evaluate(QStringLiteral("tabs.currentIndex = %1").arg(screen));
    if (scene.startsWith(u"catalog-")) {
        m_harness->evaluate(QStringLiteral("openCatalog()"));
        QTRY_VERIFY(m_harness->read(QStringLiteral("catalogDialog"), "opened").toBool());
    }
    QQuickItem *start = nullptr;
    QTRY_VERIFY((start = m_harness->item(control)) && start->isVisible() && start->isEnabled());
    start->forceActiveFocus(Qt::TabFocusReason);
    // The window has taken in where the keyboard is before anything changes.
    for (int turn = 0; turn < 3; ++turn)
        QCoreApplication::processEvents();
    if (!call.isEmpty())
        QTest::keyClick(m_harness->window(), Qt::Key_Space);
    // From its answer until it has closed, the keys are only on the dialog's named controls: OK keeps
    // them also when its call makes the controller busy, which disables it.
    QStringList unnamed;
    QMetaObject::Connection watch;
    if (!dialog.isEmpty()) {
        QTRY_VERIFY(m_harness->read(dialog, "opened").toBool());
        auto *popup
            = qvariant_cast<QQuickItem *>(m_harness->evaluate(dialog + QStringLiteral(".item.contentItem.parent")));
        QVERIFY(popup);
        watch = connect(m_harness->window(), &QQuickWindow::activeFocusItemChanged, this, [&, popup] {
            QQuickItem *at = focused();
            if (inside(at, popup) && (!at->isEnabled() || accessibleName(at).isEmpty()))
                unnamed.append(QString::fromLatin1(at->metaObject()->className()));
        });
        QTest::keyClick(m_harness->window(), Qt::Key_Return);
    }
    if (!call.isEmpty())
        QTRY_VERIFY(!m_fake->callsOf(call).isEmpty());
    if (!dialog.isEmpty()) {
        QTRY_VERIFY(!m_harness->read(dialog, "visible").toBool());
        disconnect(watch);
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(u' ')));
    }
    outcome();
    for (int turn = 0; turn < 3; ++turn)
        QCoreApplication::processEvents();
    if (m_fake->m_busy) {
        m_fake->m_busy = false;
        m_fake->touch();
    }

    verifyKeysOn(expected, expected != control);
}

void TestWindowKeyboard::verifyKeysOn(const QString &expected, bool moved)
{
    // Once the action is over, and for good: a later turn of the event loop moves nothing.
    QTRY_COMPARE(focusedName(), expected);
    for (int turn = 0; turn < 3; ++turn)
        QCoreApplication::processEvents();
    QQuickItem *now = focused();
    QCOMPARE(focusedName(), expected);
    QVERIFY(now->isVisible() && now->isEnabled());
    QVERIFY2(!accessibleName(now).isEmpty(), qPrintable(expected));
    // Visibly, as Tab moves it (a text field shows its cursor whatever moved the keyboard there).
    if (moved && now->property("visualFocus").isValid())
        QVERIFY(now->property("visualFocus").toBool());
}

// Where the keyboard goes after the timer's actions and the palette's screen commands. Starting the
// timer from its panel puts it on Stop, the description field it was in having hidden; pausing and
// resuming keep it on the pause button, which now reads Resume or Pause; stopping from the pause
// button, which hides, puts it on Start; a screen command of the palette puts it on the new screen's
// first control. `keys` is the shortcut pressed ("start-stop" Ctrl+Shift+Space, "space" on the
// control, or "palette:TEXT", Ctrl+K and TEXT searched for and run).
void TestWindowKeyboard::keysFollowTheTimerAndThePalette_data()
{
    QTest::addColumn<bool>("hebrew");
    QTest::addColumn<bool>("running");
    QTest::addColumn<bool>("paused");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("expected");

    for (const bool he : { true, false }) {
        const char *lang = he ? "he" : "en";
        const auto row = [&](const char *tag) { return &QTest::addRow("%s %s", tag, lang); };
        *row("start from the description") << he << false << false << "description"
                                           << "start-stop"
                                           << "timerAction";
        *row("start with the start button") << he << false << false << "timerAction"
                                            << "space"
                                            << "timerAction";
        *row("pause") << he << true << false << "timerPause"
                      << "space"
                      << "timerPause";
        *row("resume") << he << true << true << "timerPause"
                       << "space"
                       << "timerPause";
        *row("stop from the pause button") << he << true << false << "timerPause"
                                           << "start-stop"
                                           << "timerAction";
        *row("palette to the reports") << he << false << false << "description"
                                       << (he ? "palette:עבור אל דוחות" : "palette:Go to Reports") << "reportKind";
        *row("palette to the settings") << he << false << false << "description"
                                        << (he ? "palette:עבור אל הגדרות" : "palette:Go to Settings") << "serverURL";
        *row("palette to the timer") << he << false << false << "navigation3"
                                     << (he ? "palette:עבור אל טיימר" : "palette:Go to Timer") << "description";
    }
}

void TestWindowKeyboard::keysFollowTheTimerAndThePalette()
{
    QFETCH(bool, hebrew);
    QFETCH(bool, running);
    QFETCH(bool, paused);
    QFETCH(QString, control);
    QFETCH(QString, keys);
    QFETCH(QString, expected);

    const QVariantMap timer { { QStringLiteral("id"), QStringLiteral("t-1") },
        { QStringLiteral("workspace_id"), QStringLiteral("ws-1") },
        { QStringLiteral("start_at"), QStringLiteral("2026-03-02T08:00:00Z") } };
    QVariantMap pausedTimer = timer;
    pausedTimer.insert(QStringLiteral("paused_at"), QStringLiteral("2026-03-02T09:00:00Z"));
    m_fake->m_workspace = QStringLiteral("ws-1");
    m_fake->m_entries = manyEntries(3);
    if (running)
        m_fake->m_timer = paused ? pausedTimer : timer;
    m_fake->m_onCall = [&](const QString &name, const QVariantList &) {
        if (name == u"startTimerWithMetadata" || name == u"resumeTimer")
            m_fake->m_timer = timer;
        else if (name == u"pauseTimer")
            m_fake->m_timer = pausedTimer;
        else if (name == u"stopTimer")
            m_fake->m_timer.clear();
        else
            return;
        m_fake->report(QStringLiteral("Saved securely on this device"));
    };
    QVERIFY(openIn(hebrew, QSize(1180, 820)));
    if (control == u"navigation3") {
        m_harness->evaluate(QStringLiteral("tabs.currentIndex = 3"));
        QTRY_VERIFY(m_harness->item(QStringLiteral("settingsScreen"))
            && m_harness->item(QStringLiteral("settingsScreen"))->isVisible());
    }
    QQuickItem *start = nullptr;
    QTRY_VERIFY((start = m_harness->item(control)) && start->isVisible() && start->isEnabled());
    start->forceActiveFocus(Qt::TabFocusReason);
    QQuickWindow *window = m_harness->window();
    if (keys == u"start-stop") {
        QTest::keyClick(window, Qt::Key_Space, Qt::ControlModifier | Qt::ShiftModifier);
    } else if (keys == u"space") {
        QTest::keyClick(window, Qt::Key_Space);
    } else {
        QTest::keyClick(window, Qt::Key_K, Qt::ControlModifier);
        QTRY_VERIFY(m_harness->evaluate(QStringLiteral("commandPalette.item.opened")).toBool());
        m_harness->write(QStringLiteral("paletteSearch"), "text", keys.section(u':', 1));
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_VERIFY(!m_harness->evaluate(QStringLiteral("commandPalette.item.visible")).toBool());
    }
    // The timer as the action left it.
    const bool toggled = keys == u"start-stop" || (keys == u"space" && control == u"timerAction");
    const bool activeAfter = toggled ? !running : running;
    const bool pausedAfter = keys == u"space" && control == u"timerPause" ? !paused : paused && activeAfter;
    QTRY_COMPARE(windowProperty("timerActive").toBool(), activeAfter);
    QTRY_COMPARE(windowProperty("timerPaused").toBool(), pausedAfter);
    verifyKeysOn(expected, expected != control);
}

QTEST_MAIN(TestWindowKeyboard)

#include "tst_window_keyboard.moc"
