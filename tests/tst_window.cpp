// The window shell against a recording stand-in controller: rail navigation, the status strip and its
// pending texts, the workspace selector, the update notice, language and mirroring, the theme, the
// compact and large-font forms, closing into the tray, markup from the server that must stay text, the
// texts of every screen and dialog, and the layout check that the screenshots (tst_window_screenshots)
// rely on. Every test fails on any QML warning.
#include "entrieswindow.h"
#include "fakecontroller.h"
#include "layoutcheck.h"
#include "testutil.h"
#include "windowplaces.h"
#include "windowtest.h"

#include <QtQml/qqmlextensionplugin.h>

#include <QColor>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlProperty>
#include <QTest>
#include <QTextOption>
#include <QtQuickTest/quicktest.h>

#include <memory>

// The QML module is linked in statically, and this reference makes the linker keep its plugin.
// Without it the types of the module would not be registered when the engine loads the window.
Q_IMPORT_QML_PLUGIN(TallywayPlugin)

Q_DECLARE_METATYPE(WindowPlace)

namespace {

// The Hebrew sentence expected when a status message has no Hebrew text of its own and is not
// marked as the server's words. The row "hebrew: a text of unknown origin" in statusLine_data uses
// it.
const QString kFallback = QStringLiteral("הפעולה לא הושלמה. העבודה המקומית נשמרה; אפשר לנסות שוב או לבדוק את החיבור.");

// Brings a colour read from QML into one comparable form, alpha first and in capitals, so that a
// translucent colour differs from the opaque one.
QString argb(const QVariant &colour)
{
    return colour.value<QColor>().name(QColor::HexArgb).toUpper();
}

// The same form for a colour written in a test. A literal without alpha becomes opaque: "#6F8DD9"
// gives "#FF6F8DD9", which is also what the QVariant overload gives for that colour in QML.
QString argb(const char *token)
{
    return QColor::fromString(QLatin1String(token)).name(QColor::HexArgb).toUpper();
}

} // namespace

// Tests follow one pattern. Fields of m_fake set before open() are the state the window starts
// with; a field changed afterwards reaches the window only with m_fake->touch(), so the two belong
// together. Items are then found by their objectName through m_harness, and what the window asked
// of the controller is read back with callsOf(). Renaming an objectName in the QML therefore
// breaks tests here.
class TestWindow : public FakeWindowTest
{
    Q_OBJECT

private slots:
    // Qt Test pairs a slot with its _data slot by name and runs it once for each row, so the two
    // must be renamed together.
    void railNavigation_data();
    void railNavigation();
    void settingsTwiceAsksForSignInOptionsOnce();
    void reviewsLoadOncePerWorkspace_data();
    void reviewsLoadOncePerWorkspace();
    void pendingTexts_data();
    void pendingTexts();
    void statusLine_data();
    void statusLine();
    void workspaceSelectorKeepsTheSelection();
    void workspaceSelectorChooses();
    void updateNotice_data();
    void updateNotice();
    void storedLanguage_data();
    void storedLanguage();
    void languageToggle();
    void mirroring_data();
    void mirroring();
    void dialogButtonsFollowTheLanguage();
    void darkTheme();
    void compactWidth_data();
    void compactWidth();
    void largeFontWidensTheRail();
    void pressableControlsAreLargeEnough_data();
    void pressableControlsAreLargeEnough();
    void closing_data();
    void closing();
    void markupFromTheServerStaysText();
    void texts_data();
    void texts();
    void layoutCheck_data();
    void layoutCheck();
};

void TestWindow::railNavigation_data()
{
    // The index is three things at once: the number at the end of the button's objectName, the
    // value of tabs.currentIndex and the position in screenStack. Reordering the rail changes
    // these rows and also the tests that press navigation0, navigation3 and navigation4 directly.
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("screen");
    QTest::addColumn<QString>("english");

    QTest::newRow("timer") << 0 << "timerScreen"
                           << "Timer";
    QTest::newRow("reports") << 1 << "reportsScreen"
                             << "Reports";
    QTest::newRow("import") << 2 << "importScreen"
                            << "Import";
    QTest::newRow("settings") << 3 << "settingsScreen"
                              << "Settings";
    QTest::newRow("timesheets") << 4 << "reviewScreen"
                                << "Timesheets";
}

// Presses one rail entry after leaving it, and checks that the tab index, the screen stack, the
// visible screen and the checked buttons agree.
void TestWindow::railNavigation()
{
    QFETCH(int, index);
    QFETCH(QString, screen);
    QFETCH(QString, english);

    // The labels in the rows are English only, so the window must not open in Hebrew.
    m_fake->m_uiLanguage = QStringLiteral("en");
    QVERIFY(open());
    // Start elsewhere so that every row is a change.
    m_harness->click(m_harness->item(QStringLiteral("navigation%1").arg((index + 1) % 5)));

    QQuickItem *button = m_harness->item(QStringLiteral("navigation%1").arg(index));
    QVERIFY(button);
    QCOMPARE(button->property("text").toString(), english);
    // The press before this one went to the next entry, wrapping at the end: for index 4 it was (4
    // + 1) % 5 = 0. A window that ignored clicks would fail for the timer row too, because index 0
    // has to be reached again from 1.
    m_harness->click(button);

    // The tab index and the stack index are separate properties, so both are read: one could move
    // without the other.
    QCOMPARE(m_harness->evaluate(QStringLiteral("tabs.currentIndex")).toInt(), index);
    QCOMPARE(m_harness->read(QStringLiteral("screenStack"), "currentIndex").toInt(), index);
    QVERIFY(m_harness->read(screen, "visible").toBool());
    // Exactly one entry may be checked. Reading all five also catches an old selection that stayed
    // lit.
    for (int other = 0; other < 5; ++other) {
        QCOMPARE(m_harness->read(QStringLiteral("navigation%1").arg(other), "checked").toBool(), other == index);
    }
    // Clicking the selected entry again keeps it selected.
    m_harness->click(button);
    // A checkable button that stood alone would switch itself off on a second press; in the rail
    // the selected entry has to stay on.
    QVERIFY(button->property("checked").toBool());
}

// The sign-in options are asked for on arriving at the settings screen, not on each press of its
// button.
void TestWindow::settingsTwiceAsksForSignInOptionsOnce()
{
    QVERIFY(open());
    QQuickItem *settings = m_harness->item(QStringLiteral("navigation3"));
    m_harness->click(settings);
    m_harness->click(settings);
    // The second press did not change the screen, so two presses make one request.
    QCOMPARE(m_fake->callsOf(QStringLiteral("ensureAuthInfo")).size(), 1);

    m_harness->click(m_harness->item(QStringLiteral("navigation0")));
    m_harness->click(settings);
    // Leaving for the timer and coming back is a new arrival, so the total grows from 1 to 2.
    QCOMPARE(m_fake->callsOf(QStringLiteral("ensureAuthInfo")).size(), 2);
}

// The loads column is the number of requests after the first visit to the timesheets. A busy
// controller or an empty workspace id means that nothing may be asked.
void TestWindow::reviewsLoadOncePerWorkspace_data()
{
    QTest::addColumn<bool>("busy");
    QTest::addColumn<QString>("workspace");
    QTest::addColumn<int>("loads");

    QTest::newRow("idle with a workspace") << false << "ws-1" << 1;
    QTest::newRow("busy") << true << "ws-1" << 0;
    QTest::newRow("no workspace") << false << "" << 0;
}

void TestWindow::reviewsLoadOncePerWorkspace()
{
    QFETCH(bool, busy);
    QFETCH(QString, workspace);
    QFETCH(int, loads);

    // Set before the window opens, so that the first visit already meets these conditions.
    m_fake->m_busy = busy;
    m_fake->m_workspace = workspace;
    QVERIFY(open());
    QQuickItem *review = m_harness->item(QStringLiteral("navigation4"));
    QQuickItem *timer = m_harness->item(QStringLiteral("navigation0"));
    m_harness->click(review);
    QCOMPARE(m_fake->callsOf(QStringLiteral("loadReviews")).size(), loads);

    // Coming back to the same workspace's reviews asks nothing more.
    m_harness->click(timer);
    m_harness->click(review);
    QCOMPARE(m_fake->callsOf(QStringLiteral("loadReviews")).size(), loads);

    // In these rows the first visit loaded nothing, so a switch of workspace would prove nothing
    // about loading once for each.
    if (busy || workspace.isEmpty())
        return;
    // The workspace changes while the timesheets are still the current screen. The test does not
    // say whether the load comes with the change or on the return, only that both together make
    // one.
    m_fake->m_workspace = QStringLiteral("ws-2");
    m_fake->touch();
    m_harness->click(timer);
    m_harness->click(review);
    // One more in total: 1 for ws-1 and 1 for ws-2. A second request for the same new workspace
    // would make it 3 and fail.
    QCOMPARE(m_fake->callsOf(QStringLiteral("loadReviews")).size(), loads + 1);
}

// An empty pill text means that the pill must be hidden. The dot has one colour for an empty queue
// and another for one or more changes, and the wording is the same for 1 and 12: there is no
// singular form.
void TestWindow::pendingTexts_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("pending");
    QTest::addColumn<QString>("pill");
    QTest::addColumn<QString>("sync");
    QTest::addColumn<QString>("dot");

    QTest::newRow("english, none") << "en" << 0 << ""
                                   << "Sync"
                                   << "#6F8DD9";
    QTest::newRow("english, one") << "en" << 1 << "1 pending changes"
                                  << "Sync (1)"
                                  << "#DF6A65";
    QTest::newRow("english, twelve") << "en" << 12 << "12 pending changes"
                                     << "Sync (12)"
                                     << "#DF6A65";
    QTest::newRow("hebrew, none") << "he" << 0 << ""
                                  << "סנכרון"
                                  << "#6F8DD9";
    QTest::newRow("hebrew, one") << "he" << 1 << "1 פעולות ממתינות"
                                 << "סנכרון (1)"
                                 << "#DF6A65";
}

// Checks the three places that show the queue's length, the pill, the sync button and the dot, and
// then the sync button itself.
void TestWindow::pendingTexts()
{
    QFETCH(QString, language);
    QFETCH(int, pending);
    QFETCH(QString, pill);
    QFETCH(QString, sync);
    QFETCH(QString, dot);

    m_fake->m_uiLanguage = language;
    QVERIFY(open());
    // The count arrives with a change, as it does from the queue.
    m_fake->m_pending = pending;
    m_fake->touch();

    // With nothing pending, visibility alone is checked; the text of a hidden pill does not
    // matter.
    QCOMPARE(m_harness->read(QStringLiteral("pendingPill"), "visible").toBool(), !pill.isEmpty());
    if (!pill.isEmpty())
        QCOMPARE(m_harness->read(QStringLiteral("pendingText"), "text").toString(), pill);
    QCOMPARE(m_harness->read(QStringLiteral("syncNow"), "text").toString(), sync);
    // The bytes from toLatin1() are a temporary, but it lives until the whole comparison is done,
    // so the pointer stays valid while argb() reads it. Keeping the pointer in a variable for
    // later would not work.
    QCOMPARE(argb(m_harness->read(QStringLiteral("statusDot"), "color")), argb(dot.toLatin1().constData()));

    // Done in the rows with no pending change as well: the button must work with an empty queue.
    m_harness->click(m_harness->item(QStringLiteral("syncNow")));
    QCOMPARE(m_fake->callsOf(QStringLiteral("synchronize")).size(), 1);

    // Only after the press, since a disabled button would not take it.
    m_fake->m_busy = true;
    m_fake->touch();
    QVERIFY(!m_harness->read(QStringLiteral("syncNow"), "enabled").toBool());
}

// Each row gives the state of the controller and the whole line expected from it. The account's
// name follows the message after " · " only when someone is signed in and the name is not empty;
// otherwise the message stands alone, with no separator left behind.
void TestWindow::statusLine_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown");
    // The message is the server's own words (a refusal it explained).
    QTest::addColumn<bool>("fromServer");

    QTest::newRow("english with the account") << "en"
                                              << "Server snapshot loaded" << true << "Ada"
                                              << "Server snapshot loaded · Ada" << false;
    QTest::newRow("signed in without a name") << "en"
                                              << "Server snapshot loaded" << true << ""
                                              << "Server snapshot loaded" << false;
    QTest::newRow("signed out keeps the name away") << "en"
                                                    << "Connecting…" << false << "Ada"
                                                    << "Connecting…" << false;
    QTest::newRow("english shows server words") << "en"
                                                << "Quota exceeded" << false << ""
                                                << "Quota exceeded" << true;
    QTest::newRow("hebrew translates") << "he"
                                       << "Server snapshot loaded" << true << "Ada"
                                       << "נתוני השרת נטענו · Ada" << false;
    // The same message as in the row above for English, also not signed in, but not marked as
    // coming from the server: Hebrew then shows the general sentence in its place.
    QTest::newRow("hebrew: a text of unknown origin") << "he"
                                                      << "Quota exceeded" << false << "" << kFallback << false;
    QTest::newRow("no message") << "en"
                                << "" << false << ""
                                << "" << false;

    // A refusal the server explained reads in Hebrew as the server's own words after a short lead-in,
    // as the English window shows them; never the sentence that says to check the connection.
    const auto words = [](const QString &text) {
        // The two invisible characters are U+2068 (first strong isolate) and U+2069 (pop
        // directional isolate). They let the quoted English run left to right without disturbing
        // the Hebrew around it; a comparison without them fails although the texts look the same.
        return QStringLiteral("הודעת השרת: ") + QChar(0x2068) + u'"' + text + u'"' + QChar(0x2069);
    };
    const QString password = QStringLiteral("Email or password is incorrect.");
    // Has quotation marks of its own. They stay as they are inside the outer pair, so the Hebrew
    // line ends with two of them before the closing isolate.
    const QString column = QStringLiteral("CSV header is missing the column \"End date\"");
    const QString date = QStringLiteral("from_date is not a valid date: 2026-13-45");
    QTest::newRow("wrong password, he") << "he" << password << false << "" << words(password) << true;
    // English needs no lead-in, quotes or isolates: the server's words are the line.
    QTest::newRow("wrong password, en") << "en" << password << false << "" << password << true;
    QTest::newRow("missing column, he") << "he" << column << false << "" << words(column) << true;
    QTest::newRow("impossible date, he") << "he" << date << false << "" << words(date) << true;
    // The translation wins over the quotation: a message from the server that has a Hebrew text is
    // shown in it, even with fromServer set.
    QTest::newRow("a known sentence keeps its Hebrew") << "he"
                                                       << "Report request failed" << false << ""
                                                       << "בקשת הדוח נכשלה" << true;
}

// Opens the window with the message already in place and reads the finished line.
void TestWindow::statusLine()
{
    QFETCH(QString, language);
    QFETCH(QString, message);
    QFETCH(bool, signedIn);
    QFETCH(QString, name);
    QFETCH(QString, shown);
    QFETCH(bool, fromServer);

    m_fake->m_uiLanguage = language;
    m_fake->m_message = message;
    // Decides in Hebrew between quoting an unknown message and replacing it with kFallback, so it
    // must be set together with the message.
    m_fake->m_messageFromServer = fromServer;
    m_fake->m_accountSignedIn = signedIn;
    m_fake->m_accountName = name;
    QVERIFY(open());
    QCOMPARE(m_harness->read(QStringLiteral("statusMessage"), "text").toString(), shown);
    // The file name is made from the row's name: "wrong password, he" becomes
    // status-server-words-wrong-password-he. Two rows whose names differ only in commas would
    // write the same file.
    if (fromServer)
        m_harness->screenshot(QStringLiteral("status-server-words-%1")
                                  .arg(QString::fromLatin1(QTest::currentDataTag()))
                                  .replace(QLatin1Char(' '), QLatin1Char('-'))
                                  .remove(QLatin1Char(',')));
}

// The selector has to follow the workspace's id, not its position. The steps move the position and
// the id in turn and check the index after each.
void TestWindow::workspaceSelectorKeepsTheSelection()
{
    m_fake->m_workspace = QStringLiteral("ws-2");
    QVERIFY(open());
    QObject *select = m_harness->object(QStringLiteral("workspaceSelect"));
    QVERIFY(select);
    // ws-2 stands second in the list the fake controller starts with.
    QCOMPARE(select->property("currentIndex").toInt(), 1);
    QCOMPARE(select->property("displayText").toString(), QStringLiteral("Beta"));

    // Every change hands the window a rebuilt list; the selection must survive it.
    m_fake->touch();
    QCOMPARE(select->property("currentIndex").toInt(), 1);

    // The selected workspace moves from position 1 to 2 without being changed itself. A selector
    // that kept its old index would now show ws-1.
    m_fake->m_workspaces.prepend(FakeController::named(QStringLiteral("ws-0"), QStringLiteral("Zero")));
    m_fake->touch();
    QCOMPARE(select->property("currentIndex").toInt(), 2);
    QCOMPARE(select->property("displayText").toString(), QStringLiteral("Beta"));

    // The index is 1 again, but it now means ws-1, since ws-0 took the first position.
    m_fake->m_workspace = QStringLiteral("ws-1");
    m_fake->touch();
    QCOMPARE(select->property("currentIndex").toInt(), 1);

    m_fake->m_workspace = QStringLiteral("ws-unknown");
    m_fake->touch();
    // An id that is not in the list selects nothing; falling back to the first entry would show a
    // workspace that is not the selected one.
    QCOMPARE(select->property("currentIndex").toInt(), -1);
    // All these moves came from the controller. Had the selector passed them on as choices, the
    // window would answer each update with a request of its own.
    QVERIFY(m_fake->callsOf(QStringLiteral("selectWorkspace")).isEmpty());
}

// Covers the other direction, from the user's choice to the controller.
void TestWindow::workspaceSelectorChooses()
{
    QVERIFY(open());
    QObject *select = m_harness->object(QStringLiteral("workspaceSelect"));
    QVERIFY(select);
    // Emits the signal that a choice in the list gives, without opening the list. Emitting it does
    // not move currentIndex by itself, so what is checked is the window's handler.
    QVERIFY(QMetaObject::invokeMethod(select, "activated", Q_ARG(int, 1)));
    const auto calls = m_fake->callsOf(QStringLiteral("selectWorkspace"));
    QCOMPARE(calls.size(), 1);
    // The handler must turn position 1 into the workspace's id; the controller does not get the
    // index.
    QCOMPARE(calls.constFirst().arguments, QVariantList { QStringLiteral("ws-2") });

    // The controller refused or has not switched yet: the selector shows the selected workspace.
    m_fake->touch();
    // The fake recorded the request but did not change its workspace, so the selector must be at
    // position 0.
    QCOMPARE(select->property("currentIndex").toInt(), 0);

    m_fake->m_busy = true;
    m_fake->touch();
    // isEnabled() also takes the parents into account, so it tells whether the selector really can
    // be used.
    QVERIFY(!qobject_cast<QQuickItem *>(select)->isEnabled());
}

void TestWindow::updateNotice_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("download");
    QTest::addColumn<QString>("dismiss");

    QTest::newRow("english") << "en"
                             << "A new version, 1.2.0, is available to download."
                             << "Open downloads"
                             << "Dismiss";
    QTest::newRow("hebrew") << "he"
                            << "גרסה חדשה 1.2.0 זמינה להורדה."
                            << "לדף ההורדות"
                            << "סגור";
}

// The notice starts hidden, appears when the controller reports a version, and passes both of its
// buttons on.
void TestWindow::updateNotice()
{
    QFETCH(QString, language);
    QFETCH(QString, text);
    QFETCH(QString, download);
    QFETCH(QString, dismiss);

    m_fake->m_uiLanguage = language;
    QVERIFY(open());
    // Shows that the notice depends on the update and was not visible from the start.
    QVERIFY(!m_harness->read(QStringLiteral("updateNotice"), "visible").toBool());

    m_fake->m_updateAvailable = true;
    m_fake->m_updateVersion = QStringLiteral("1.2.0");
    m_fake->touch();
    QVERIFY(m_harness->read(QStringLiteral("updateNotice"), "visible").toBool());
    QCOMPARE(m_harness->read(QStringLiteral("updateText"), "text").toString(), text);
    QCOMPARE(m_harness->read(QStringLiteral("updateDownloads"), "text").toString(), download);
    QCOMPARE(m_harness->read(QStringLiteral("updateDismiss"), "text").toString(), dismiss);

    m_harness->click(m_harness->item(QStringLiteral("updateDownloads")));
    QCOMPARE(m_fake->callsOf(QStringLiteral("openDownloads")).size(), 1);
    // Pressed after the downloads button in the same window, so opening the downloads must leave
    // the notice up.
    m_harness->click(m_harness->item(QStringLiteral("updateDismiss")));
    QCOMPARE(m_fake->callsOf(QStringLiteral("dismissUpdate")).size(), 1);
}

void TestWindow::storedLanguage_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("hebrew");

    QTest::newRow("english") << "en" << false;
    QTest::newRow("hebrew") << "he" << true;
}

// Opening reads the language and must not change it.
void TestWindow::storedLanguage()
{
    QFETCH(QString, stored);
    QFETCH(bool, hebrew);

    m_fake->m_uiLanguage = stored;
    QVERIFY(open());
    QCOMPARE(windowProperty("hebrew").toBool(), hebrew);
    // Opening in the stored language writes nothing new.
    for (const auto &call : m_fake->callsOf(QStringLiteral("setUiLanguage")))
        QCOMPARE(call.arguments, QVariantList { stored });
    // The loop above accepts no call at all as well as a call that repeats the stored value. The
    // value itself is checked here, so a write by another way is also caught.
    QCOMPARE(m_fake->m_uiLanguage, stored);
}

// Switches from Hebrew to English and back in one window, and checks that the choice is shown and
// stored each time.
void TestWindow::languageToggle()
{
    QVERIFY(open());
    QQuickItem *toggle = m_harness->item(QStringLiteral("languageToggle"));
    // The button names the language it leads to, not the current one: "EN" while the window is in
    // Hebrew.
    QCOMPARE(toggle->property("text").toString(), QStringLiteral("EN"));
    // Opening may already have written the language once, as storedLanguage allows. Without this
    // the count of 1 below could fail for a call that the button did not make.
    m_fake->clearCalls();

    m_harness->click(toggle);
    QCOMPARE(windowProperty("hebrew").toBool(), false);
    QCOMPARE(toggle->property("text").toString(), QStringLiteral("עב"));
    QCOMPARE(m_harness->read(QStringLiteral("navigation0"), "text").toString(), QStringLiteral("Timer"));
    QCOMPARE(m_fake->callsOf(QStringLiteral("setUiLanguage")).size(), 1);
    // The switch has to reach the controller as well as the window, or the next start would open
    // in the old language.
    QCOMPARE(m_fake->m_uiLanguage, QStringLiteral("en"));

    m_harness->click(toggle);
    QCOMPARE(windowProperty("hebrew").toBool(), true);
    QCOMPARE(m_harness->read(QStringLiteral("navigation0"), "text").toString(), QStringLiteral("טיימר"));
    QCOMPARE(m_fake->m_uiLanguage, QStringLiteral("he"));
}

void TestWindow::mirroring_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("mirrored");

    QTest::newRow("hebrew") << "he" << true;
    QTest::newRow("english") << "en" << false;
}

// Checks four kinds of placement that each have to follow the language: the rail, the status
// strip, the combo's indicator and the alignment of a caption.
void TestWindow::mirroring()
{
    QFETCH(QString, language);
    QFETCH(bool, mirrored);

    m_fake->m_uiLanguage = language;
    QVERIFY(open());
    const qreal width = m_harness->window()->width();
    QQuickItem *rail = m_harness->item(QStringLiteral("navigationRail"));
    QVERIFY(rail);
    // Positions are taken in the scene, because an item's own x only counts from its parent, which
    // may itself have moved.
    const qreal railX = rail->mapToScene(QPointF(0, 0)).x();
    // In Hebrew the rail's right edge must meet the window's. With a window 1180 wide and a rail
    // of 128 its left edge is then at 1052; in English it is at 0.
    if (mirrored)
        QCOMPARE(railX + rail->width(), width);
    else
        QCOMPARE(railX, 0.0);

    // The status dot stands at the leading side of the status text.
    QQuickItem *dot = m_harness->item(QStringLiteral("statusDot"));
    QQuickItem *message = m_harness->item(QStringLiteral("statusMessage"));
    QVERIFY(dot && message);
    // One comparison serves both languages: the dot's left edge lies to the right of the text's
    // left edge exactly when the window is mirrored.
    QCOMPARE(dot->mapToScene(QPointF(0, 0)).x() > message->mapToScene(QPointF(0, 0)).x(), mirrored);

    // The combo's chevron stands 16 from the trailing edge.
    QQuickItem *select = m_harness->item(QStringLiteral("workspaceSelect"));
    QVERIFY(select);
    auto *chevron = select->property("indicator").value<QQuickItem *>();
    QVERIFY(chevron);
    // In Hebrew the trailing edge is the left one, so x is the gap itself. In English the
    // chevron's own width of 12 comes off as well: in a selector 230 wide, x is 230 - 28 = 202,
    // and 202 + 12 leaves 16.
    QCOMPARE(chevron->x(), mirrored ? 16.0 : select->width() - 28);

    // A field's caption is aligned to the leading side.
    QQuickItem *field = m_harness->item(QStringLiteral("description"));
    QVERIFY(field);
    // The caption is reached as the first child of the field's background. Another item put before
    // it there would be read in its place.
    auto *frame = field->property("background").value<QQuickItem *>();
    QVERIFY(frame && !frame->childItems().isEmpty());
    // horizontalAlignment keeps the value written in QML even when mirrored; the effective one is
    // what is drawn.
    const int alignment = frame->childItems().constFirst()->property("effectiveHorizontalAlignment").toInt();
    QCOMPARE(alignment, int(mirrored ? Qt::AlignRight : Qt::AlignLeft));
}

// The texts of standard buttons come from the platform or from Qt, not from the QML of the dialog,
// so they would not follow the window's language without being set.
void TestWindow::dialogButtonsFollowTheLanguage()
{
    QVERIFY(open());
    // Kept as expressions and evaluated twice, so that the text is read anew after the switch.
    const QString cancel = QStringLiteral("quickProjectDialog.get().standardButton(Dialog.Cancel).text");
    const QString close = QStringLiteral("dictationDialog.get().standardButton(Dialog.Close).text");
    QCOMPARE(m_harness->evaluate(cancel).toString(), QStringLiteral("ביטול"));
    QCOMPARE(m_harness->evaluate(close).toString(), QStringLiteral("סגירה"));

    // One dialog is open during the switch and the other is not opened here: both must have the
    // new texts afterwards.
    m_harness->write(QStringLiteral("dictationDialog"), "visible", true);
    m_harness->window()->setProperty("hebrew", false);
    QCOMPARE(m_harness->evaluate(cancel).toString(), QStringLiteral("Cancel"));
    QCOMPARE(m_harness->evaluate(close).toString(), QStringLiteral("Close"));
    QCOMPARE(m_harness->read(QStringLiteral("dictationDialog"), "title").toString(), QStringLiteral("Voice dictation"));
}

// The background colour is held by the window's canvas, the theme object's canvas and the window's
// own color. All three are compared, since one left behind would show as a patch of the old theme.
void TestWindow::darkTheme()
{
    QVERIFY(open());
    QObject *theme = m_harness->object(QStringLiteral("clientTheme"));
    QVERIFY(theme);
    QQuickItem *toggle = m_harness->item(QStringLiteral("themeToggle"));
    QCOMPARE(argb(windowProperty("canvas")), argb("#E6E8EC"));
    QCOMPARE(argb(theme->property("canvas")), argb("#E6E8EC"));
    QCOMPARE(argb(windowProperty("color")), argb("#E6E8EC"));
    // An attached property cannot be read with property(). QQmlProperty resolves the name
    // Accessible through the imports of the item's context, which is why the context is passed.
    QCOMPARE(QQmlProperty(toggle, QStringLiteral("Accessible.name"), qmlContext(toggle)).read().toString(),
        QStringLiteral("מצב כהה"));
    // The Material controls take their colours from the attached theme, so it has to change along
    // with the window's own colours.
    QCOMPARE(m_harness->evaluate(QStringLiteral("window.Material.theme === Material.Light")).toBool(), true);

    // The settings screen's switch shows the appearance the rail sets.
    m_harness->click(m_harness->item(QStringLiteral("navigation3")));
    // Pressed with the settings screen in front, so the switch there has to follow a change made
    // elsewhere while it is shown.
    m_harness->click(toggle);
    QVERIFY(m_harness->read(QStringLiteral("darkAppearance"), "checked").toBool());
    QCOMPARE(argb(windowProperty("canvas")), argb("#101216"));
    QCOMPARE(argb(theme->property("canvas")), argb("#101216"));
    QCOMPARE(argb(windowProperty("color")), argb("#101216"));
    QCOMPARE(argb(windowProperty("ink")), argb("#F2F3F6"));
    QCOMPARE(m_harness->evaluate(QStringLiteral("window.Material.theme === Material.Dark")).toBool(), true);
    // The name tells what a press will do: "dark mode" in the light theme and "light mode" in the
    // dark one.
    QCOMPARE(QQmlProperty(toggle, QStringLiteral("Accessible.name"), qmlContext(toggle)).read().toString(),
        QStringLiteral("מצב בהיר"));

    m_harness->click(toggle);
    QCOMPARE(argb(windowProperty("canvas")), argb("#E6E8EC"));
}

// The limit is tested on both sides, 1099 and 1100, so a change from "less than" to "at most"
// fails.
void TestWindow::compactWidth_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("compact");
    QTest::addColumn<qreal>("selectWidth");
    QTest::addColumn<int>("columns");

    QTest::newRow("1099 is compact") << 1099 << true << 170.0 << 1;
    QTest::newRow("1100 is not") << 1100 << false << 230.0 << 3;
    QTest::newRow("the smallest window") << 820 << true << 170.0 << 1;
}

void TestWindow::compactWidth()
{
    QFETCH(int, width);
    QFETCH(bool, compact);
    QFETCH(qreal, selectWidth);
    QFETCH(int, columns);

    // The notice has to be up so that its grid is laid out in the form for this width: one column
    // when compact, three otherwise.
    m_fake->m_updateAvailable = true;
    m_fake->m_updateVersion = QStringLiteral("1.2.0");
    QVERIFY(open());
    m_harness->window()->setWidth(width);
    // The resize and the layout that follows may take a few turns of the event loop, so the first
    // two values are waited for. The later ones can be read at once.
    QTRY_COMPARE(windowProperty("compact").toBool(), compact);
    QTRY_COMPARE(m_harness->read(QStringLiteral("workspaceSelect"), "width").toReal(), selectWidth);
    // The limit of 1100 holds at this font scale only; largeFontWidensTheRail shows a wider window
    // that is compact. A machine with a larger default font fails here with a clear value.
    QCOMPARE(m_harness->evaluate(QStringLiteral("fontScale")).toReal(), 1.0);
    // The rail depends on the font and not on the width: it is the same in all three rows.
    QCOMPARE(m_harness->read(QStringLiteral("navigationRail"), "width").toReal(), 128.0);
    QCOMPARE(m_harness->read(QStringLiteral("updateGrid"), "columns").toInt(), columns);
}

void TestWindow::largeFontWidensTheRail()
{
    const QFont original = QGuiApplication::font();
    // A failed check returns from the test at once. The destructor still puts the font back, which
    // code at the end of the function would not do, and the tests that follow in this process
    // would then run with the large font.
    struct Restore
    {
        QFont font;
        ~Restore() { QGuiApplication::setFont(font); }
    } restore { original };
    QFont large = original;
    large.setPointSize(16);
    // Set before the window is made, so that all of it is built with the large font.
    QGuiApplication::setFont(large);

    QVERIFY(open());
    QVERIFY(windowProperty("fontScale").toReal() > 1.4);
    // Wide, yet compact because of the scale.
    QCOMPARE(m_harness->window()->width(), 1180);
    // At scale 1 a width of 1180 is above the limit of 1100 and would not be compact.
    QVERIFY(windowProperty("compact").toBool());
    // 180 against the 128 that compactWidth expects at scale 1.
    QCOMPARE(m_harness->read(QStringLiteral("navigationRail"), "width").toReal(), 180.0);
    QCOMPARE(m_harness->read(QStringLiteral("statusMessage"), "maximumLineCount").toInt(), 3);
    // Text.Wrap in QML has the same number as this value of QTextOption, so the two can be
    // compared as integers.
    QCOMPARE(m_harness->read(QStringLiteral("statusMessage"), "wrapMode").toInt(),
        int(QTextOption::WrapAtWordBoundaryOrAnywhere));
}

void TestWindow::pressableControlsAreLargeEnough_data()
{
    QTest::addColumn<QString>("name");

    // The row's name is the objectName itself, so a failure says which control is too small. A new
    // control of the window is covered only once it is added here.
    for (const char *name : { "syncNow", "commandPaletteButton", "workspaceSelect", "languageToggle", "themeToggle",
             "navigation0", "description", "projectSelect", "billable" })
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestWindow::pressableControlsAreLargeEnough()
{
    QFETCH(QString, name);

    QVERIFY(open());
    QQuickItem *control = m_harness->item(name);
    QVERIFY(control);
    // 44 is the smallest side accepted, in logical pixels. The message carries the measured size.
    QVERIFY2(control->height() >= 44, qPrintable(QString::number(control->height())));
    QVERIFY2(control->width() >= 44, qPrintable(QString::number(control->width())));
}

void TestWindow::closing_data()
{
    QTest::addColumn<bool>("trayAvailable");

    QTest::newRow("with a tray the window hides") << true;
    QTest::newRow("without a tray the window closes") << false;
}

// Closing has to look the same to the user in both cases, but only without a tray may the window
// accept it.
void TestWindow::closing()
{
    QFETCH(bool, trayAvailable);

    QVERIFY(open(trayAvailable));
    QQuickWindow *window = m_harness->window();
    const bool closed = window->close();
    // close() returns false when the window refused the close event, which is what hiding into the
    // tray does.
    QCOMPARE(closed, !trayAvailable);
    QVERIFY(!window->isVisible());
    // The root object must outlive the closing in either case: a window that is hidden in the tray
    // has to be there to be shown again.
    QCOMPARE(m_harness->engine().rootObjects().size(), 1);
}

// Puts markup that names an image into the texts that come from outside and checks that the image
// is not asked for. A request would mean that a text was drawn as rich text.
void TestWindow::markupFromTheServerStaysText()
{
    FetchListener listener;
    QVERIFY(listener.listening());
    const QString image = listener.image(QStringLiteral("x.png"));

    // In Hebrew an unknown message would be replaced by kFallback, and the markup would not be
    // drawn at all.
    m_fake->m_uiLanguage = QStringLiteral("en");
    m_fake->m_message = image;
    m_fake->m_accountName = image;
    m_fake->m_workspaces = { FakeController::named(QStringLiteral("ws-1"), image),
        FakeController::named(QStringLiteral("ws-2"), image) };
    m_fake->m_projects = { FakeController::named(QStringLiteral("p-1"), image) };
    m_fake->m_updateAvailable = true;
    m_fake->m_updateVersion = image;
    QVERIFY(open());
    // The text of this control is written directly, since no field of the controller set here
    // supplies it.
    m_harness->write(QStringLiteral("billable"), "text", image);
    // The pop-up lists build their rows only when they open.
    m_harness->write(QStringLiteral("workspaceSelect"), "visible", true);
    QVERIFY(QMetaObject::invokeMethod(
        m_harness->read(QStringLiteral("workspaceSelect"), "popup").value<QObject *>(), "open"));
    // Drawing the window makes its texts lay themselves out, which is when an image in rich text
    // is asked for. It is drawn again once the list is fully open, so that the rows of the list
    // are included.
    QVERIFY(!m_harness->window()->grabWindow().isNull());
    QTRY_VERIFY(
        m_harness->read(QStringLiteral("workspaceSelect"), "popup").value<QObject *>()->property("opened").toBool());
    QVERIFY(!m_harness->window()->grabWindow().isNull());
    // Whatever the texts drawn asked for has been asked of the network by now.
    const auto askedForTheImage
        = [&] { return m_harness->requested().contains(listener.url(QStringLiteral("x.png"))); };
    // A different name from x.png, so the request made by this control cannot be taken for one
    // made by a text. It has to come before the check below, which would otherwise pass merely
    // because nothing had been asked yet.
    QVERIFY(m_harness->imagesAskedFor(listener.url(QStringLiteral("control.png"))));
    QVERIFY(!askedForTheImage());
    // Shown in full, not stripped. Only the beginning is compared, because an account name may
    // follow.
    QVERIFY(m_harness->read(QStringLiteral("statusMessage"), "text").toString().startsWith(image));

    // The same text in a plain Text item does fetch: the listener would have seen any fetch.
    QQmlComponent rich(&m_harness->engine());
    // A Text item without a textFormat detects markup by itself. The markup goes between single
    // quotes, so it must not contain one, or the QML would not compile.
    rich.setData(QStringLiteral("import QtQuick\nText { text: '%1' }").arg(image).toUtf8(),
        QUrl(QStringLiteral("qrc:/tst_window/Rich.qml")));
    std::unique_ptr<QObject> probe(rich.create());
    QVERIFY2(probe, qPrintable(rich.errorString()));
    // Counted before the item joins the window, so that a connection made earlier cannot satisfy
    // the wait.
    const int heard = listener.connections();
    qobject_cast<QQuickItem *>(probe.get())->setParentItem(m_harness->window()->contentItem());
    // Both are needed: the address was asked for, and a connection really arrived at the listener.
    QTRY_VERIFY_WITH_TIMEOUT(askedForTheImage() && listener.connections() > heard, 5000);
    // Removed before the warnings are cleared, so that a report caused by its removal is cleared
    // too.
    probe.reset();
    // The fetch that was cut off may be reported; it is the point of this check, not a fault.
    m_harness->clearWarnings();
}

void TestWindow::texts_data()
{
    QTest::addColumn<QString>("place"); // the screen or dialog that holds the item
    QTest::addColumn<QString>("item");
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QString>("hebrew");
    QTest::addColumn<QString>("english");

    // The row's name is the item and the property, for example "billable.text", so one pair should
    // stand in the table once. The Hebrew comes before the English; both are const char *, and the
    // compiler would not notice them swapped.
    const auto row
        = [](const char *place, const char *item, const char *property, const char *hebrew, const char *english) {
              QTest::addRow("%s.%s", item, property)
                  << QString::fromLatin1(place) << QString::fromLatin1(item) << QByteArray(property)
                  << QString::fromUtf8(hebrew) << QString::fromUtf8(english);
          };
    row("timerScreen", "quickCreateProject", "text", "פרויקט חדש", "New project");
    row("timerScreen", "manualEntry", "text", "רשומה ידנית", "Manual entry");
    row("timerScreen", "billable", "text", "לחיוב", "Billable");
    row("timerScreen", "deletedEntries", "text", "רשומות שנמחקו", "Deleted entries");
    row("timerScreen", "editEntry", "text", "ערוך", "Edit");
    row("entryMenu", "splitEntry", "text", "פצל", "Split");
    row("entryMenu", "mergeEntry", "text", "מזג", "Merge");
    row("entryMenu", "deleteEntry", "text", "מחק", "Delete");
    // For a title the dialog is both the place and the item.
    row("quickProjectDialog", "quickProjectDialog", "title", "פרויקט חדש", "New project");
    row("quickProjectDialog", "quickProjectBillable", "text", "לחיוב כברירת מחדל", "Billable by default");
    row("quickProjectDialog", "quickProjectCreate", "text", "צור ובחר", "Create and select");
    row("manualDialog", "manualDialog", "title", "רשומה ידנית", "Manual entry");
    row("editDialog", "editDialog", "title", "עריכת רשומה", "Edit entry");
    row("editDialog", "editBillable", "text", "לחיוב", "Billable");
    row("splitDialog", "splitDialog", "title", "פיצול רשומה", "Split entry");
    row("deleteEntryDialog", "deleteEntryDialog", "title", "למחוק את הרשומה?", "Delete this entry?");
    row("mergeDialog", "mergeDialog", "title", "מיזוג רשומות", "Merge entries");
    row("deletedDialog", "deletedDialog", "title", "רשומות שנמחקו", "Deleted entries");
    row("reportsScreen", "generateReport", "text", "הפק דוח", "Generate report");
    row("reportsScreen", "exportHtml", "text", "שמור דוח HTML להדפסה", "Save printable HTML");
    row("reportsScreen", "loadMoreReport", "text", "טען שורות נוספות מאותה תמונה",
        "Load more rows from the same snapshot");
    row("importScreen", "assignSource", "text", "אני מאשר שהרשומות שייכות לי", "I confirm these entries belong to me");
    row("importScreen", "previewCsv", "text", "בחר קובץ ותצוגה מקדימה", "Choose file and preview");
    row("importScreen", "confirmImport", "text", "אשר ייבוא", "Confirm import");
    row("importScreen", "pauseImport", "text", "השהה לאחר המקטע", "Pause after chunk");
    row("importScreen", "refreshImports", "text", "רענן רשימת ייבואים", "Refresh import list");
    row("importScreen", "resumeImport", "text", "המשך ייבוא מושהה", "Resume paused import");
    row("importScreen", "cancelImport", "text", "בטל ייבוא", "Cancel import");
    row("importScreen", "reconcileImport", "text", "התאמה מול המקור", "Reconcile with source");
    row("cancelImportDialog", "cancelImportDialog", "title", "לבטל את הייבוא?", "Cancel this import?");
    row("settingsScreen", "connectServer", "text", "חיבור שרת / כניסת פיתוח מפורשת",
        "Connect / explicit developer entry");
    row("settingsScreen", "darkAppearance", "text", "ערכת צבעים כהה", "Dark appearance");
    row("settingsScreen", "aboutTallyway", "text", "אודות Tallyway", "About Tallyway");
    row("settingsScreen", "checkUpdates", "text", "בדוק עדכונים", "Check for updates");
    row("settingsScreen", "manageCatalog", "text", "ניהול לקוחות, פרויקטים ותגיות",
        "Manage clients, projects and tags");
    row("settingsScreen", "exportPending", "text", "ייצוא תור ממתין", "Export pending changes");
    row("settingsScreen", "discardBlocked", "text", "ויתור מפורש על השינוי החסום",
        "Explicitly discard the blocked change");
    row("settingsScreen", "norvelCopyLink", "text", "העתקת קישור התחברות", "Copy sign-in link");
    row("settingsScreen", "norvelReopenLink", "text", "פתיחה מחדש בדפדפן", "Reopen in browser");
    row("settingsScreen", "registerSubmit", "text", "צור חשבון", "Create account");
    row("settingsScreen", "recoverySubmit", "text", "שלח קישור איפוס", "Send reset link");
    row("aboutDialog", "aboutDialog", "title", "אודות Tallyway", "About Tallyway");
    row("discardBlockedDialog", "discardBlockedDialog", "title", "לוותר על השינוי החסום?",
        "Discard the blocked change?");
    row("catalogDialog", "catalogDialog", "title", "קטלוג", "Catalog");
    row("catalogDialog", "catalogBillable", "text", "לחיוב כברירת מחדל", "Billable by default");
    row("reviewScreen", "createPeriod", "text", "תקופה חדשה להגשה", "New period to submit");
    row("reviewScreen", "reviewRefresh", "text", "רענן", "Refresh");
    row("reviewScreen", "reviewApprove", "text", "אשר שעות", "Approve");
    row("reviewScreen", "reviewReject", "text", "דחה לתיקון", "Reject");
    row("reviewScreen", "reviewReopen", "text", "פתח מחדש", "Reopen");
    row("reviewScreen", "previewPeriod", "text", "תצוגה מקדימה לפני הגשה", "Preview before submitting");
    row("reviewScreen", "submitPeriod", "text", "הגש את התקופה", "Submit the period");
    row("approveDialog", "approveDialog", "title", "לאשר את השעות?", "Approve this period?");
    row("createPeriodDialog", "createPeriodDialog", "title", "תקופה חדשה", "New period");
    row("dictationDialog", "dictationDialog", "title", "הכתבה קולית", "Voice dictation");
    row("dictationDialog", "dictationListen", "text", "האזן", "Listen");
    row("dictationDialog", "dictationCancelListening", "text", "בטל האזנה", "Cancel listening");
    row("dictationDialog", "dictationModelSetup", "text", "הורד מודל דיבור (190MB)", "Download speech model (190 MB)");
    row("dictationDialog", "dictationCancelDownload", "text", "בטל הורדה", "Cancel download");
    row("dictationDialog", "dictationReplace", "text", "החלף את תיאור הטיימר הפעיל",
        "Replace the running timer's description");
    row("dictationDialog", "dictationPutInField", "text", "העבר לשדה התיאור", "Put in the description field");
}

// The buttons' and titles' texts of every screen and dialog, in both languages, as the window's own
// texts are given: one table, so that a wrong word in either language cannot hide.
void TestWindow::texts()
{
    QFETCH(QString, place);
    QFETCH(QString, item);
    QFETCH(QByteArray, property);
    QFETCH(QString, hebrew);
    QFETCH(QString, english);

    // One finished entry, from 09:00 to 10:30, gives the buttons of an entry and its menu
    // something to stand on.
    m_fake->m_entries = { EntriesWindow::entry(
        QStringLiteral("e-1"), QStringLiteral("2026-03-02T09:00:00Z"), QStringLiteral("2026-03-02T10:30:00Z")) };
    // Every button shows, those for the catalog's managers too: some are made only when they show.
    m_fake->m_canManageCatalog = true;
    QVERIFY(open());
    // The window has to start in Hebrew, since the first comparison below is with the Hebrew text.
    QVERIFY(windowProperty("hebrew").toBool());
    const QList<WindowPlace> places = WindowPlaces::all();
    const auto shown
        = std::find_if(places.begin(), places.end(), [&](const WindowPlace &p) { return p.name == place; });
    // A place misspelt in the table ends the test here, before the iterator is used.
    QVERIFY(shown != places.end());
    // Opens the screen or dialog first: an item made only when it shows could not be found before.
    QVERIFY(WindowPlaces::show(*m_harness, *shown));
    QCOMPARE(m_harness->read(item, property.constData()).toString(), hebrew);
    // The language changes with the place still open, so the text has to follow by itself; opening
    // the place again is not needed.
    m_harness->window()->setProperty("hebrew", false);
    QCOMPARE(m_harness->read(item, property.constData()).toString(), english);
}

// An empty list means that nothing may be found. Only the start of a defect is given, because
// measured sizes that follow would depend on the font.
void TestWindow::layoutCheck_data()
{
    QTest::addColumn<QString>("items"); // QML placed in the window over everything else
    QTest::addColumn<QStringList>("defects"); // the start of each defect found

    QTest::newRow("a text that fits") << "Text { text: 'Save' }" << QStringList();
    QTest::newRow("a long text without elide")
        << "Text { objectName: 'narrow'; width: 40; text: 'A rather long label' }"
        << QStringList { "text cut off: narrow (QQuickText \"A rather long label\") is" };
    // The same text and width as in the row above; the elide alone makes the difference.
    QTest::newRow("a long text elided on purpose")
        << "Text { width: 40; elide: Text.ElideRight; text: 'A rather long label' }" << QStringList();
    QTest::newRow("a wrapped text taller than its height")
        << "Text { objectName: 'short'; width: 60; height: 16; wrapMode: Text.Wrap; text: 'one two three four five' }"
        << QStringList { "text cut off: short (QQuickText \"one two three four five\") is" };
    // Told apart from a text that is cut off by its size: the item fits, but the lines after the
    // first are missing.
    QTest::newRow("lines dropped without elide")
        << "Text { objectName: 'limited'; width: 60; wrapMode: Text.Wrap; maximumLineCount: 1; "
           "text: 'one two three four five' }"
        << QStringList { "text cut off: limited (QQuickText \"one two three four five\") loses lines" };
    QTest::newRow("a hidden long text") << "Text { visible: false; width: 10; text: 'A rather long label' }"
                                        << QStringList();
    QTest::newRow("a transparent long text")
        << "Text { opacity: 0; width: 10; text: 'A rather long label' }" << QStringList();
    QTest::newRow("two buttons side by side")
        << "Row { Button { text: 'One' } Button { text: 'Two' } }" << QStringList();
    // The second button starts 20 from the first one's left edge, which is well inside it.
    QTest::newRow("two buttons over each other")
        << "Item { Button { objectName: 'one'; text: 'One' } Button { objectName: 'two'; x: 20; text: 'Two' } }"
        << QStringList { "controls overlap: one (Button \"One\") and two (Button \"Two\")" };
    // The parent is the item that fills the window, so only the first 10 of the button are inside.
    QTest::newRow("a button out of the window") << "Button { objectName: 'away'; x: parent.width - 10; text: 'Away' }"
                                                << QStringList { "control outside the window: away (Button \"Away\")" };
    // The buttons lie far below a view 100 high and also over each other, at 1500 and 1510.
    // Neither may be reported, as what is scrolled away is not seen.
    QTest::newRow("a button scrolled out of a clipping view")
        << "Flickable { width: 200; height: 100; contentHeight: 2000; "
           "Button { y: 1500; text: 'Below' } Button { y: 1510; text: 'Also below' } }"
        << QStringList();
}

// The layout check finds each kind of defect it promises, and nothing where there is none.
void TestWindow::layoutCheck()
{
    QFETCH(QString, items);
    QFETCH(QStringList, defects);

    QVERIFY(open());
    // Alone in the window: the window's own controls are put out of sight.
    for (QQuickItem *child : m_harness->window()->contentItem()->childItems())
        child->setVisible(false);
    // With everything hidden the check must find nothing. This proves that hidden items are passed
    // over and that whatever is found later comes from the row's own QML.
    QVERIFY(LayoutCheck::defects(m_harness->window()).isEmpty());
    QQmlComponent component(&m_harness->engine());
    // The row's QML is placed inside an item that fills its parent, so "parent.width" in a row is
    // the width of the window once the item has been put there.
    component.setData(("import QtQuick\nimport QtQuick.Controls\nItem { anchors.fill: parent; z: 100\n" + items
                          + QStringLiteral("\n}"))
                          .toUtf8(),
        QUrl(QStringLiteral("qrc:/tst_window/Layout.qml")));
    std::unique_ptr<QObject> probe(component.create());
    QVERIFY2(probe, qPrintable(component.errorString()));
    auto *root = qobject_cast<QQuickItem *>(probe.get());
    // Only places the item in the scene; the unique_ptr still owns it and removes it at the end of
    // the test.
    root->setParentItem(m_harness->window()->contentItem());
    // Wrapped texts and rows get their final sizes when the window is polished. Looking earlier
    // would measure unfinished ones.
    QVERIFY(QQuickTest::qWaitForPolish(m_harness->window()));
    QVERIFY(TestUtil::drainPosted());
    const QStringList found = LayoutCheck::defects(m_harness->window());
    // The number is compared first, which makes indexing both lists below valid and lets an
    // additional defect fail the row.
    QCOMPARE(found.size(), defects.size());
    for (int i = 0; i < defects.size(); ++i)
        QVERIFY2(found[i].startsWith(defects[i]), qPrintable(found[i]));
}

// Creates the application object and runs the private slots. The include after it is needed
// because the class with Q_OBJECT is declared in a .cpp file.
QTEST_MAIN(TestWindow)
#include "tst_window.moc"
