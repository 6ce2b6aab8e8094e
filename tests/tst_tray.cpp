// Tray: the menu and tooltip texts in both languages, their refresh on changed(), the window coming
// back from the tray, and what closing the window does with and without a tray. The offscreen
// platform offers no tray, so the icon is never really shown; the menu is built all the same.
#include "controller/controller.h"
#include "controllerprobe.h"
#include "shell/tray.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QMenu>
#include <QPixmap>
#include <QSettings>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QtTest>
#include <QWindow>

#include <QtQml/qqmlextensionplugin.h>

// A static QML plugin that nothing refers to can be dropped by the linker. This line refers to it,
// so the module stays in the test program. The icon test reads a picture from under the module's
// resource path, ":/qt/qml/Tallyway/".
Q_IMPORT_QML_PLUGIN(TallywayPlugin)

namespace {

// An empty map has no id, which the tests below expect to count as "no timer".
const QVariantMap noTimer;
// The id makes this a timer, and the null paused_at makes it a running one. The paused map below
// has the same id and differs only in paused_at, so a difference in the texts can come only from
// the pause.
const QVariantMap running { { QStringLiteral("id"), QStringLiteral("7d9f6a52-3c41-4b8e-9f0a-2e6b1c5d8a01") },
    { QStringLiteral("stop_at"), QVariant() }, { QStringLiteral("paused_at"), QVariant() } };
const QVariantMap paused { { QStringLiteral("id"), QStringLiteral("7d9f6a52-3c41-4b8e-9f0a-2e6b1c5d8a01") },
    { QStringLiteral("stop_at"), QVariant() },
    { QStringLiteral("paused_at"), QStringLiteral("2025-03-04T09:15:00Z") } };

// An empty language removes the key instead of storing an empty string, so the "nothing stored"
// case is a real one. QSettings is built without arguments and takes its location from the
// organization and application names, which initTestCase() must have set before.
void setLanguage(const QString &language)
{
    QSettings settings;
    if (language.isEmpty())
        settings.remove(QStringLiteral("ui/language"));
    else
        settings.setValue(QStringLiteral("ui/language"), language);
    // Writes the value out at once instead of leaving it pending until later.
    settings.sync();
}

} // namespace

// Qt Test runs the private slots in the order declared, and a slot called x_data() supplies the
// rows for x(). Each test that needs a Tray builds its own Controller first and the Tray after it,
// so the Tray is destroyed before the Controller it points to.
class TestTray : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void texts_data();
    void texts();
    void menuOrder();
    void iconIsTheApplicationImage();
    void menuFollowsLanguageAndTimer_data();
    void menuFollowsLanguageAndTimer();
    void menuPictures();
    void menuTextStartsAtItsSide_data();
    void menuTextStartsAtItsSide();
    void showsWindow_data();
    void showsWindow();
    void availability_data();
    void availability();
    void closingWindow_data();
    void closingWindow();
};

void TestTray::initTestCase()
{
    // Must come before the first default QSettings, which init() creates through setLanguage().
    QCoreApplication::setOrganizationName(QStringLiteral("Tallyway"));
    QCoreApplication::setApplicationName(QStringLiteral("Tallyway"));
    // The tests pass availability to the Tray themselves. This confirms that the platform has no
    // tray of its own, so the run matches that assumption.
    QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
}

// Runs before every test function and every data row. It resets two things that outlive a single
// test: the process-wide quit flag, which is off after a Tray built with a tray available, and the
// stored language.
void TestTray::init()
{
    QApplication::setQuitOnLastWindowClosed(true);
    setLanguage(QString());
}

void TestTray::texts_data()
{
    QTest::addColumn<QVariantMap>("timer");
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("pauseOrResume");
    QTest::addColumn<QString>("stop");
    QTest::addColumn<QString>("quit");
    QTest::addColumn<QString>("toolTip");

    // The values must follow the order of the addColumn() calls. Plain literals such as "en" are
    // accepted for QString columns because Qt Test converts them. Without a timer the pause and
    // stop texts are still expected; only the enabled flag is false.
    QTest::newRow("English, no timer") << noTimer << "en" << false << "Pause timer"
                                       << "Stop timer"
                                       << "Quit"
                                       << "Tallyway";
    QTest::newRow("English, running") << running << "en" << true << "Pause timer"
                                      << "Stop timer"
                                      << "Quit" << QString::fromUtf8("Tallyway \u00B7 running");
    QTest::newRow("English, paused") << paused << "en" << true << "Resume timer"
                                     << "Stop timer"
                                     << "Quit" << QString::fromUtf8("Tallyway \u00B7 paused");
    QTest::newRow("Hebrew, no timer") << noTimer << "he" << false << QString::fromUtf8("השהה טיימר")
                                      << QString::fromUtf8("עצור טיימר") << QString::fromUtf8("יציאה") << "Tallyway";
    QTest::newRow("Hebrew, running") << running << "he" << true << QString::fromUtf8("השהה טיימר")
                                     << QString::fromUtf8("עצור טיימר") << QString::fromUtf8("יציאה")
                                     << QString::fromUtf8("Tallyway \u00B7 פעיל");
    QTest::newRow("Hebrew, paused") << paused << "he" << true << QString::fromUtf8("המשך טיימר")
                                    << QString::fromUtf8("עצור טיימר") << QString::fromUtf8("יציאה")
                                    << QString::fromUtf8("Tallyway \u00B7 מושהה");

    // Changes one field of a copy of the running timer, so the row shows that an id which is
    // present but empty counts the same as none.
    QVariantMap emptyId = running;
    emptyId.insert(QStringLiteral("id"), QString());
    QTest::newRow("timer with an empty id is no timer") << emptyId << "en" << false << "Pause timer"
                                                        << "Stop timer"
                                                        << "Quit"
                                                        << "Tallyway";
    // Here paused_at is an empty string rather than null, and the timer must still read as
    // running: "Pause timer", not "Resume timer".
    QVariantMap emptyPause = running;
    emptyPause.insert(QStringLiteral("paused_at"), QString());
    QTest::newRow("empty paused_at is running") << emptyPause << "en" << true << "Pause timer"
                                                << "Stop timer"
                                                << "Quit" << QString::fromUtf8("Tallyway \u00B7 running");
}

void TestTray::texts()
{
    QFETCH(QVariantMap, timer);
    QFETCH(QString, language);
    QFETCH(bool, enabled);
    QFETCH(QString, pauseOrResume);
    QFETCH(QString, stop);
    QFETCH(QString, quit);
    QFETCH(QString, toolTip);

    // Tray::texts() is static and takes its whole input as arguments, so the wording is checked
    // here without a Controller, a menu or stored settings.
    const Tray::Texts texts = Tray::texts(timer, language);
    QCOMPARE(texts.timerExists, enabled);
    QCOMPARE(texts.show, QStringLiteral("Tallyway"));
    QCOMPARE(texts.pauseOrResume, pauseOrResume);
    QCOMPARE(texts.stop, stop);
    QCOMPARE(texts.quit, quit);
    QCOMPARE(texts.toolTip, toolTip);
    QCOMPARE(texts.direction, language == u"he" ? Qt::RightToLeft : Qt::LeftToRight);
}

void TestTray::menuOrder()
{
    Controller controller;
    // No window and no tray: the menu must be complete even then.
    Tray tray(&controller, nullptr, false);
    const QList<QAction *> actions = tray.menu()->actions();
    // The separator is an action too, so four entries and one separator make five.
    QCOMPARE(actions.size(), 5);
    QCOMPARE(actions.at(0), tray.showAction());
    QCOMPARE(actions.at(1), tray.pauseAction());
    QCOMPARE(actions.at(2), tray.stopAction());
    QVERIFY(actions.at(3)->isSeparator());
    QCOMPARE(actions.at(4), tray.quitAction());
    QCOMPARE(tray.icon()->contextMenu(), tray.menu());
    QVERIFY(tray.showAction()->isEnabled());
    QVERIFY(tray.quitAction()->isEnabled());
}

void TestTray::iconIsTheApplicationImage()
{
    const QIcon image(QStringLiteral(":/qt/qml/Tallyway/timer.svg"));
    // Checked first so that a missing or unreadable picture fails here and is not mistaken for a
    // fault in the Tray.
    QVERIFY(!image.pixmap(QSize(64, 64)).isNull());
    // Set before the Tray is built, so the test covers an application icon that is already in
    // place when the Tray starts.
    QApplication::setWindowIcon(image);
    Controller controller;
    Tray tray(&controller, nullptr, false);
    const QImage drawn = tray.icon()->icon().pixmap(QSize(64, 64)).toImage();
    QVERIFY(!drawn.isNull());
    // The clock face is drawn, not an empty picture.
    QVERIFY(drawn.pixelColor(32, 34).alpha() > 0);
}

// The Tray reads the language through Controller::uiLanguage ("ui/language") and the projected timer,
// at start and again at every changed().
void TestTray::menuFollowsLanguageAndTimer_data()
{
    QTest::addColumn<QString>("storedLanguage");
    QTest::addColumn<QVariantMap>("timer");
    QTest::addColumn<QString>("language"); // the texts expected

    // The empty string goes through setLanguage(), which removes the key, so Hebrew is expected as
    // the default. The "fr" row expects the same result for a value that is stored but not
    // supported.
    QTest::newRow("no language stored: Hebrew") << QString() << noTimer << "he";
    QTest::newRow("English stored") << "en" << noTimer << "en";
    QTest::newRow("Hebrew stored, paused timer") << "he" << paused << "he";
    QTest::newRow("English stored, running timer") << "en" << running << "en";
    QTest::newRow("unknown language: Hebrew") << "fr" << running << "he";
}

void TestTray::menuFollowsLanguageAndTimer()
{
    QFETCH(QString, storedLanguage);
    QFETCH(QVariantMap, timer);
    QFETCH(QString, language);

    // init() has just removed the stored language and no timer is set, so the Tray must start with
    // the Hebrew texts for "no timer".
    Controller controller;
    Tray tray(&controller, nullptr, false);
    // Still the start-up texts: nothing changed yet.
    const Tray::Texts before = Tray::texts(noTimer, QStringLiteral("he"));
    QCOMPARE(tray.quitAction()->text(), before.quit);
    QCOMPARE(tray.icon()->toolTip(), before.toolTip);
    QCOMPARE(tray.menu()->layoutDirection(), Qt::RightToLeft);
    QVERIFY(!tray.pauseAction()->isEnabled());
    QVERIFY(!tray.stopAction()->isEnabled());

    // Language and timer are both changed before the signal is emitted, so a single changed() has
    // to bring in both.
    setLanguage(storedLanguage);
    ControllerProbe::setProjectedTimer(controller, QJsonObject::fromVariantMap(timer));
    Q_EMIT controller.changed();

    // The expected strings come from Tray::texts(), whose wording texts() checks against literals.
    // What is tested here is that they reach the actions, the tooltip and the menu.
    const Tray::Texts expected = Tray::texts(timer, language);
    QCOMPARE(tray.showAction()->text(), QStringLiteral("Tallyway"));
    QCOMPARE(tray.pauseAction()->text(), expected.pauseOrResume);
    QCOMPARE(tray.stopAction()->text(), expected.stop);
    QCOMPARE(tray.quitAction()->text(), expected.quit);
    QCOMPARE(tray.icon()->toolTip(), expected.toolTip);
    QCOMPARE(tray.pauseAction()->isEnabled(), expected.timerExists);
    QCOMPARE(tray.stopAction()->isEnabled(), expected.timerExists);
    // The menu's reading direction follows the language, also when it changes while running.
    QCOMPARE(tray.menu()->layoutDirection(), language == u"he" ? Qt::RightToLeft : Qt::LeftToRight);
    QCOMPARE(tray.menu()->isRightToLeft(), language == u"he");

    // And back again when the user switches the language in the window.
    const QString other = language == u"he" ? QStringLiteral("en") : QStringLiteral("he");
    // Only the language changes this time and the timer stays. For the "fr" row the expected
    // language was "he", so this switches to "en".
    setLanguage(other);
    Q_EMIT controller.changed();
    QCOMPARE(tray.quitAction()->text(), Tray::texts(timer, other).quit);
    QCOMPARE(tray.menu()->isRightToLeft(), other == u"he");
}

// The menu as drawn in each language, written beside the window's screenshots to be looked at.
void TestTray::menuPictures()
{
    const QString folder = QStringLiteral(TALLYWAY_BINARY_DIR "/screenshots");
    // mkpath() also succeeds when the folder already exists, so repeated runs pass and overwrite
    // the pictures.
    QVERIFY(QDir().mkpath(folder));
    for (const QString &language : { QStringLiteral("he"), QStringLiteral("en") }) {
        setLanguage(language);
        Controller controller;
        // The timer is set before the Tray is built, so the Tray picks it up at start and no
        // changed() is needed.
        ControllerProbe::setProjectedTimer(controller, QJsonObject::fromVariantMap(running));
        Tray tray(&controller, nullptr, false);
        QCOMPARE(tray.menu()->isRightToLeft(), language == u"he");
        // The menu is never shown, so it gets its size from its contents here, before it is
        // grabbed.
        tray.menu()->adjustSize();
        const QPixmap picture = tray.menu()->grab();
        QVERIFY(!picture.isNull());
        QVERIFY(picture.save(folder + QStringLiteral("/tray-menu-") + language + QStringLiteral(".png")));
    }
}

// The menu's texts start at the side the language reads from: in Hebrew a short entry ("Quit") is
// drawn against the right edge, in English against the left one.
void TestTray::menuTextStartsAtItsSide_data()
{
    QTest::addColumn<QString>("language");
    QTest::newRow("he") << "he";
    QTest::newRow("en") << "en";
}

void TestTray::menuTextStartsAtItsSide()
{
    QFETCH(QString, language);

    setLanguage(language);
    Controller controller;
    Tray tray(&controller, nullptr, false);
    QMenu *menu = tray.menu();
    // Wider than the texts, as a menu beside longer entries would be.
    menu->setMinimumWidth(300);
    menu->adjustSize();
    const QImage picture = menu->grab().toImage();
    // The rectangle is in menu coordinates and is used below directly as pixel positions in the
    // grabbed picture, which holds at a device pixel ratio of 1.
    const QRect entry = menu->actionGeometry(tray.quitAction());
    // The entry's own edges (a frame, a margin's shade) are no text.
    const QRect inner = entry.adjusted(4, 2, -4, -2);
    // The inner corner is taken as the plain background, so no text may reach that pixel.
    const QRgb background = picture.pixel(inner.left(), inner.top());
    int left = -1;
    int right = -1;
    for (int x = inner.left(); x <= inner.right(); ++x) {
        for (int y = inner.top(); y <= inner.bottom(); ++y) {
            const QRgb p = picture.pixel(x, y);
            // Only a strong difference in grey counts as text. With a background of 240, a shade
            // of 200 differs by 40 and is ignored, while black differs by 240 and counts.
            if (qAbs(qGray(p) - qGray(background)) > 80) {
                // Columns are scanned from left to right, so the first hit fixes the left edge and
                // each later hit moves the right edge. The break leaves only the inner loop: one
                // dark pixel is enough for a column.
                if (left < 0)
                    left = x;
                right = x;
                break;
            }
        }
    }
    QVERIFY2(left >= 0, "the entry's text is drawn");
    // The edge nearest the middle is compared, so the whole text must lie in one half. For an
    // entry from 0 with width 300 the middle is 150: Hebrew text must start beyond 150 and English
    // text must end before it. The minimum width set above leaves room for that.
    const int middle = entry.left() + entry.width() / 2;
    if (language == u"he")
        QVERIFY2(left > middle,
            qPrintable(QStringLiteral("text from %1 to %2 in %3").arg(left).arg(right).arg(entry.width())));
    else
        QVERIFY2(right < middle,
            qPrintable(QStringLiteral("text from %1 to %2 in %3").arg(left).arg(right).arg(entry.width())));
}

void TestTray::showsWindow_data()
{
    QTest::addColumn<int>("reason"); // -1: the menu entry
    QTest::addColumn<bool>("shown");

    QTest::newRow("menu entry Tallyway") << -1 << true;
    // The column is an int so that it can also hold -1 for the menu entry; showsWindow() casts the
    // others back to ActivationReason.
    QTest::newRow("plain click on the icon") << int(QSystemTrayIcon::Trigger) << true;
    QTest::newRow("double click on the icon") << int(QSystemTrayIcon::DoubleClick) << false;
    QTest::newRow("middle click on the icon") << int(QSystemTrayIcon::MiddleClick) << false;
    QTest::newRow("context menu of the icon") << int(QSystemTrayIcon::Context) << false;
}

void TestTray::showsWindow()
{
    QFETCH(int, reason);
    QFETCH(bool, shown);

    Controller controller;
    QWindow window;
    window.resize(320, 200);
    Tray tray(&controller, &window, false);
    QVERIFY(!window.isVisible());

    // With no real tray to click, the test triggers the action or emits the icon's signal itself.
    // No event loop runs before the check, so the window has to be shown within that call.
    if (reason < 0)
        tray.showAction()->trigger();
    else
        Q_EMIT tray.icon()->activated(QSystemTrayIcon::ActivationReason(reason));
    QCOMPARE(window.isVisible(), shown);
}

void TestTray::availability_data()
{
    QTest::addColumn<bool>("available");
    QTest::newRow("desktop offers a tray") << true;
    QTest::newRow("no tray") << false;
}

void TestTray::availability()
{
    QFETCH(bool, available);
    Controller controller;
    Tray tray(&controller, nullptr, available);
    QCOMPARE(tray.available(), available);
    // With a tray, closing the last window must not end the application, so the flag is the
    // opposite of availability.
    QCOMPARE(QApplication::quitOnLastWindowClosed(), !available);
    if (!available)
        QVERIFY(!tray.icon()->isVisible());
}

// Closing the window: with a tray the application keeps running (the window only hides); without
// one the event loop ends.
void TestTray::closingWindow_data()
{
    QTest::addColumn<bool>("available");
    QTest::addColumn<bool>("loopEnds");
    QTest::newRow("no tray: closing ends the application") << false << true;
    QTest::newRow("tray: the application keeps running") << true << false;
}

void TestTray::closingWindow()
{
    QFETCH(bool, available);
    QFETCH(bool, loopEnds);

    Controller controller;
    QWindow window;
    window.resize(320, 200);
    Tray tray(&controller, &window, available);
    tray.showWindow();
    // The window must really be on screen first, so that the close below is that of a visible last
    // window.
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // An exit code that tells the guard's exit from a normal quit, which returns 0.
    constexpr int stillRunning = 7;
    // A zero timer fires only once exec() is running, so the window closes inside the event loop
    // that the close may end.
    QTimer::singleShot(0, &window, [&window] { window.close(); });
    QTimer guard; // ends the loop when closing did not, and goes with this test
    guard.setSingleShot(true);
    connect(&guard, &QTimer::timeout, qApp, [] { QCoreApplication::exit(stillRunning); });
    // The row with a tray waits the full second, since only the guard ends its loop.
    guard.start(1000);
    const int result = QCoreApplication::exec();
    // Without a tray the result is 0, so false is compared with !true. With a tray it is 7, so
    // true is compared with !false.
    QCOMPARE(result == stillRunning, !loopEnds);
    // Holds for both rows: whether or not the loop ended, closing has hidden the window.
    QVERIFY(!window.isVisible());
}

// In a build with Qt Widgets this creates a QApplication, which the menu and the tray icon need,
// before the tests run.
QTEST_MAIN(TestTray)
#include "tst_tray.moc"
