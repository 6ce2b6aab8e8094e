// A day of work through the real window, once in Hebrew and once in English: the real Main over a real
// Controller (its real Vault behind the test's Secret Service) against the stand-in server on loopback,
// driven by objectName, clicks and keys as a user would. A new account registers and signs in on the
// settings screen, creates its workspace and a project, times work with a pause, edits, adds, splits,
// merges, deletes and restores entries, runs and exports the week's report, imports a CSV, submits the
// week for review; a second account approves it, after which the first account's window refuses a timer
// in that week. Then the server goes away: two timer changes wait on the device through a restart of the
// program, and arrive once each when the server is back.
//
// Every step checks what the window shows and what the server received, and leaves a screenshot
// (day-<language>-<step>.png) in the build folder's screenshots/.
#include "accountflow.h"
#include "controllerprobe.h"
#include "e2e.h"
#include "entrieswindow.h"
#include "exportfiles.h"
#include "importtesting.h"
#include "reviewteam.h"
#include "scrollintoview.h"
#include "store.h"
#include "sync/syncstate.h"
#include "windowharness.h"

#include <QtQml/qqmlextensionplugin.h>

#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// A QML plugin linked statically is dropped by the linker when nothing refers to it. This macro
// makes that reference, so the window's QML module can be found when the harness loads it.
Q_IMPORT_QML_PLUGIN(TallywayPlugin)

namespace {

// Both languages use the same addresses. They do not collide because startServer names the
// database file after the language, so the second run starts with no accounts.
const QString memberEmail = QStringLiteral("dana@tallyway.example");
const QString memberPassword = QStringLiteral("a long enough day password");
const QString reviewerEmail = QStringLiteral("rafi@tallyway.example");
// The week the day falls in, Monday to Sunday, in Asia/Jerusalem (UTC+2 in November).
const QString weekFrom = QStringLiteral("2025-11-10");
// The last day counts as part of the week. These two strings are typed into the report and period
// dialogs and then compared unchanged with the from_date and to_date the server received.
const QString weekTo = QStringLiteral("2025-11-16");
// Wednesday of that week, 09:00 local.
const QDateTime morning(QDate(2025, 11, 12), QTime(7, 0), Qt::UTC);
// The next Monday, 09:00 local: outside the approved week.
const QDateTime nextWeek(QDate(2025, 11, 17), QTime(7, 0), Qt::UTC);

// An object without an id gives an empty string, not an error, so callers check separately that
// they found the object they meant.
QString idOf(const QJsonObject &object)
{
    return object.value(QStringLiteral("id")).toString();
}

// The logged requests with exactly that method and target.
QList<LoggedRequest> sentTo(const DevServer &server, const QByteArray &method, const QString &target)
{
    // The comparison is for the whole target, so a longer path or a query string does not match.
    // Counting POST /v1/workspaces therefore leaves out the later POST to
    // /v1/workspaces/<id>/projects.
    QList<LoggedRequest> found;
    for (const LoggedRequest &request : server.requestLog()) {
        if (request.method == method && request.target == target)
            found.append(request);
    }
    return found;
}

QByteArray readAll(const QString &path)
{
    // A file that cannot be opened reads as empty. The export step notices this at its next check,
    // because empty bytes do not start with the byte order mark.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Leaves the test slot when a step failed inside a helper.
#define STEP(call)                                                                                                     \
    do {                                                                                                               \
        call;                                                                                                          \
        if (QTest::currentTestFailed())                                                                                \
            return;                                                                                                    \
    } while (false)

// One long scenario, run once per language. The steps depend on each other: ids, the clock and the
// open window pass from one to the next through the members, so a step cannot be run alone or
// moved without checking what it reads. Failed checks in a helper return from that helper alone,
// which is why the calls are wrapped in STEP.
class TestWindowDay : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void dayOfWork_data();
    void dayOfWork();

private:
    // --- the program and its server ---
    void startServer(quint16 port = 0);
    void stopServer();
    void startProgram();
    void openWindow();
    void closeWindow();
    // Built from m_port, which stopServer leaves as it was. A program started while the server is
    // away therefore still tries the address it had before.
    QString address() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    // Valid between startServer and stopServer. While the server is away the pointer is null, so
    // anything needed from the server must be read beforehand.
    DevServer &server() { return *m_server; }
    Controller &member() { return *m_member; }

    // --- what a user does ---
    QString said(const char *he, const char *en) const
    {
        // Picks the text for the language of the current run. It serves both for what is typed and
        // for what the window should show, so the two cannot drift apart.
        return m_hebrew ? QString::fromUtf8(he) : QString::fromUtf8(en);
    }
    QQuickItem *item(const QString &name) const { return m_harness->item(name); }
    QString text(const QString &name) const { return m_harness->read(name, "text").toString(); }
    void press(const QString &name);
    void pressItem(QQuickItem *target, const QString &what);
    void type(const QString &name, const QString &typed);
    void goTo(int screen);
    // The optional condition must hold as well as the Controller being idle. Pass one after an
    // action, because a Controller that has not yet begun the work may look idle too.
    void waitQuiet(const std::function<bool()> &also = {});
    void waitClosed(const QString &dialog);
    void shot(const QString &step);
    // The status line shows the Controller's message in the window's language: the English sentence,
    // or in Hebrew a translation of it (not the English, not the generic failure sentence).
    void checkStatusLine(const QString &english);

    // --- the steps of the day ---
    void registerAndSignIn();
    void createWorkspaceAndProject();
    void timeWorkWithAPause();
    void editTheDescription();
    void addAManualEntry();
    void splitAndMerge();
    void deleteAndRestore();
    void reportAndExport();
    void importACsv();
    void submitTheWeek();
    void reviewerApproves();
    void approvedWeekRefusesATimer();
    void offlineThroughARestart();

    bool m_hebrew = true;
    QString m_lang;
    // Shared by both language runs, so the database, export and import files all carry m_lang in
    // their names.
    QTemporaryDir m_folder;
    std::unique_ptr<DevServer> m_server;
    quint16 m_port = 0;
    // The window keeps a raw pointer to this Controller. Members are destroyed in reverse order,
    // so m_harness must stay declared after m_member for the window to go first.
    std::unique_ptr<Controller> m_member;
    std::unique_ptr<WindowHarness> m_harness;
    // Gathered across windows, since the day opens and closes several and a harness takes its own
    // list with it when it is destroyed.
    QStringList m_warnings;
    // The program's clock. The Controllers get a function that reads this member, so moving it
    // forward is seen at once and no step has to wait for real time to pass.
    QDateTime m_now;
    // Counts the member Controller's ready signals. A step notes the value before it acts and then
    // waits for a larger one, which shows that a load finished after the action and not before it.
    // It runs on through a restart of the program, so compare it with an earlier value and never
    // with a fixed number.
    int m_ready = 0;

    // What the day made, by id.
    QString m_workspace;
    QString m_project;
    QString m_projectName;
    QString m_timed; // the timer's entry
    QString m_manual; // the manual entry (split, then merged back)
    QString m_description;
    QString m_periodId;
    ImportTesting::Chooser m_chooser;
};

void TestWindowDay::initTestCase()
{
    // A QSettings made without arguments finds its storage by these two names, so they are set
    // before dayOfWork writes the language and before a Controller exists.
    QCoreApplication::setOrganizationName(QStringLiteral("Tallyway"));
    QCoreApplication::setApplicationName(QStringLiteral("Tallyway"));
    WindowHarness::prepareApplication();
    // A failure here makes Qt Test skip the test function, so no step runs without a folder to
    // write in.
    QVERIFY(m_folder.isValid());
}

// Qt Test calls this after each language's run, also when a step failed halfway. The window goes
// first because it points at the Controller, then the Controller, then the server it talks to.
void TestWindowDay::cleanup()
{
    closeWindow();
    m_member.reset();
    m_server.reset();
    // Copied and cleared before the check, because a failing QVERIFY2 returns at once and the
    // Hebrew run's warnings would otherwise be reported again by the English one.
    const QStringList warnings = m_warnings;
    m_warnings.clear();
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
}

// ---- the program and its server ----

void TestWindowDay::startServer(quint16 port)
{
    // Starting again in the same language opens the same database file, so accounts, entries and
    // periods are still there. That is what lets the offline step bring the server back with its
    // data.
    DevServer::Options options;
    options.databasePath = m_folder.filePath(m_lang + QStringLiteral("-server.sqlite"));
    options.passwordIterations = 1000;
    options.signin = QStringLiteral("password");
    m_server = std::make_unique<DevServer>(options);
    QVERIFY2(m_server->isReady(), qPrintable(m_server->errorString()));
    QVERIFY2(m_server->listen(port), qPrintable(m_server->errorString()));
    // With port 0 the actual port is known only once the server listens, so it is read back here.
    // The offline step passes the old port instead, because the restarted program goes on using
    // the old address.
    m_port = quint16(m_server->url().port());
}

void TestWindowDay::stopServer()
{
    // Every connection closes with it; the database file stays for the next start.
    m_server.reset();
}

// The program starts as after a log-in: a Controller over the settings, store and keyring this test
// left, connecting to the server it used last.
void TestWindowDay::startProgram()
{
    // The clock, the choosers and the ready counter are all put in place before connectServer, so
    // the first connection already runs with them. The call does not wait for the connection;
    // callers do.
    m_member = std::make_unique<Controller>();
    ControllerProbe::setClock(*m_member, [this] { return m_now; });
    // Reports success without opening anything, so the test never starts a browser.
    ControllerProbe::setUrlOpener(*m_member, [](const QUrl &) { return true; });
    // Stands in for the save dialog and ignores the title and filter. Language and proposed name
    // are joined directly: "he" and "timer-report.csv" give hetimer-report.csv in the test folder,
    // which is the path reportAndExport reads.
    m_member->setSaveFileChooser(
        [this](const QString &, const QString &name, const QString &) { return m_folder.filePath(m_lang + name); });
    m_chooser.attach(*m_member);
    // The periodic sync would make the window busy at moments the test does not choose; the user's
    // "Sync" button and the Controller's own follow-ups remain.
    ControllerProbe::stopSyncTimer(*m_member);
    // The Controller is also the context object, so the connection ends with it. After a restart
    // the new Controller gets its own connection and a signal is not counted twice.
    QObject::connect(m_member.get(), &Controller::ready, m_member.get(), [this] { ++m_ready; });
    m_member->connectServer(address());
}

void TestWindowDay::openWindow()
{
    // Needs a living m_member. The check on the language shows that the window took it from the
    // setting dayOfWork wrote, without which the texts compared later would be in the wrong
    // language.
    m_harness = std::make_unique<WindowHarness>(m_member.get(), false);
    QVERIFY(m_harness->load());
    QCOMPARE(m_harness->window()->property("hebrew").toBool(), m_hebrew);
}

void TestWindowDay::closeWindow()
{
    // Makes a second call harmless: cleanup calls this whether or not a step has already closed
    // the window.
    if (!m_harness)
        return;
    // Must come before the reset, since the list belongs to the harness.
    m_warnings += m_harness->warnings();
    m_harness.reset();
}

// ---- what a user does ----

void TestWindowDay::pressItem(QQuickItem *target, const QString &what)
{
    // The name is passed along for the failure message, because a null item cannot give its own.
    QVERIFY2(target, qPrintable(what + " is missing"));
    // A click is sent to a place in the window, so an item scrolled out of sight would not receive
    // it.
    scrollIntoView(target);
    // Waits because a button may still be disabled while the previous action finishes. Qt's
    // default limit of five seconds applies.
    QVERIFY2(QTest::qWaitFor([target] { return target->isVisible() && target->isEnabled(); }),
        qPrintable(what + " cannot be pressed"));
    m_harness->click(target);
}

void TestWindowDay::press(const QString &name)
{
    pressItem(item(name), name);
}

// Replaces the whole content of a field, one key at a time, so the field's own input handling runs
// as it would for a user.
void TestWindowDay::type(const QString &name, const QString &typed)
{
    QQuickItem *field = item(name);
    STEP(pressItem(field, name));
    // Keys are sent to the window, which hands them to the item with focus. Typing earlier would
    // lose the first letters or put them in another field.
    QTRY_VERIFY(field->hasActiveFocus());
    // Select all, then delete. Fields that come filled in, such as the description in the edit
    // dialog, would otherwise keep their old text next to the new one.
    QTest::keyClick(m_harness->window(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(m_harness->window(), Qt::Key_Delete);
    for (const QChar c : typed) {
        // A window takes its keys one at a time; a letter outside Latin-1 comes as its text.
        if (c.unicode() < 0x80)
            QTest::keyClick(m_harness->window(), c.toLatin1());
        else
            QTest::sendKeyEvent(QTest::Click, m_harness->window(), Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
    // Catches a key that was lost, or changed by the field, before the wrong text reaches a
    // request.
    QCOMPARE(text(name), typed);
}

// The number is both the ending of the navigation button's name and the index in the stack:
// navigation3 leads to index 3. The day uses 0 for the timer, 1 for reports, 2 for import, 3 for
// settings and 4 for review.
void TestWindowDay::goTo(int screen)
{
    press(QStringLiteral("navigation%1").arg(screen));
    QTRY_COMPARE(m_harness->read(QStringLiteral("screenStack"), "currentIndex").toInt(), screen);
}

void TestWindowDay::waitQuiet(const std::function<bool()> &also)
{
    // Thirty seconds at most. On a timeout the failure message describes the Controller's state,
    // which tells more than a bare false.
    QVERIFY2(ReviewFlow::quiet(member(), also, 30000), qPrintable(AccountFlow::describe(member())));
}

void TestWindowDay::waitClosed(const QString &dialog)
{
    // Until its closing transition ends, a dialog's overlay takes the next click.
    QTRY_VERIFY_WITH_TIMEOUT(!m_harness->read(dialog, "visible").toBool(), 10000);
}

void TestWindowDay::shot(const QString &step)
{
    // An empty result from the harness counts as a failure, so a picture that was not taken stops
    // the day. Step 01-signed-out in Hebrew is named day-he-01-signed-out.
    QVERIFY(!m_harness->screenshot(QStringLiteral("day-%1-%2").arg(m_lang, step)).isEmpty());
}

// Checks the message twice, first as the Controller holds it and then as the window shows it. The
// shown text is compared by its beginning because more may follow, such as the account's address
// after the first sign-in.
void TestWindowDay::checkStatusLine(const QString &english)
{
    QCOMPARE(member().message(), english);
    const QString shown = text(QStringLiteral("statusMessage"));
    if (!m_hebrew) {
        QVERIFY2(shown.startsWith(english), qPrintable(shown));
        return;
    }
    // The sentence has to become a JavaScript string literal inside the evaluated expression.
    // Writing it as a JSON array and cutting off the two brackets does the quoting and escaping:
    // ["Server snapshot loaded"] becomes "Server snapshot loaded" with its quotes. A sentence with
    // quotes or backslashes therefore cannot break the expression.
    const QString hebrew
        = m_harness
              ->evaluate(
                  QStringLiteral("StatusText.translate(%1, true)")
                      .arg(QString::fromUtf8(QJsonDocument(QJsonArray { english }).toJson(QJsonDocument::Compact))
                               .mid(1)
                               .chopped(1)))
              .toString();
    // A sentence without a translation shows up as the English text itself or as the general
    // fallback, so both are ruled out before the window's text is compared.
    QVERIFY2(hebrew != english && hebrew != m_harness->evaluate(QStringLiteral("StatusText.fallback")).toString(),
        qPrintable(QStringLiteral("no Hebrew for: ") + english));
    QVERIFY2(shown.startsWith(hebrew), qPrintable(shown));
}

// ---- the steps ----

void TestWindowDay::registerAndSignIn()
{
    startProgram();
    // The window opens only after the keyring is available and the sign-in information has loaded,
    // so the settings screen is not examined while it is still filling.
    QVERIFY2(AccountFlow::waitFor([this] {
        return !member().busy() && member().secureStorage() && member().authInfoState() == u"loaded";
    }),
        qPrintable(AccountFlow::describe(member())));
    STEP(openWindow());
    STEP(goTo(3));
    QTRY_VERIFY(item(QStringLiteral("registrationCard"))->isVisible());
    STEP(shot(QStringLiteral("01-signed-out")));

    STEP(type(QStringLiteral("registerName"), said("דנה", "Dana")));
    STEP(type(QStringLiteral("registerEmail"), memberEmail));
    STEP(type(QStringLiteral("registerPassword"), memberPassword));
    STEP(type(QStringLiteral("registerConfirm"), memberPassword));
    STEP(press(QStringLiteral("registerSubmit")));
    QVERIFY2(AccountFlow::waitFor(
                 [this] { return !member().busy() && AccountFlow::statusCode(member()) == u"registered_no_mail"; }),
        qPrintable(AccountFlow::describe(member())));
    // Looks in the server's own store, so the account is known to exist and not merely to be
    // announced by the window.
    const Store::User user = server().store().userByEmail(memberEmail);
    QVERIFY(!user.id.isEmpty());
    // Exactly one request, so a press does not register twice.
    QCOMPARE(AccountFlow::requests(server(), "POST", QStringLiteral("/v1/auth/register")).size(), 1);
    QTRY_VERIFY(item(QStringLiteral("accountStatus"))->isVisible());
    QVERIFY(text(QStringLiteral("accountStatus"))
                .startsWith(said("החשבון נוצר, אך השרת לא שלח דואר אימות.",
                    "Account created, but the server did not send a verification email.")));
    QCOMPARE(text(QStringLiteral("accountEmail")), memberEmail);
    // The form must not keep the password once the account exists. The sign-in field is checked
    // the same way below.
    QCOMPARE(text(QStringLiteral("registerPassword")), QString());
    STEP(shot(QStringLiteral("02-registered")));

    // Signed in without a workspace, the window goes to the timer screen's first step.
    STEP(type(QStringLiteral("accountPassword"), memberPassword));
    STEP(press(QStringLiteral("accountLogin")));
    STEP(waitQuiet([this] { return member().accountSignedIn(); }));
    QCOMPARE(text(QStringLiteral("accountPassword")), QString());
    QCOMPARE(AccountFlow::requests(server(), "POST", QStringLiteral("/v1/auth/login")).size(), 1);
    // There is no goTo here: the change to screen 0 has to come from the window itself once the
    // Controller says a workspace is needed.
    QVERIFY(member().needsFirstWorkspace());
    QTRY_COMPARE(m_harness->read(QStringLiteral("screenStack"), "currentIndex").toInt(), 0);
    QTRY_VERIFY(item(QStringLiteral("firstWorkspace"))->isVisible());
    STEP(checkStatusLine(QStringLiteral("One step left: create your first workspace.")));
    QVERIFY(text(QStringLiteral("statusMessage")).endsWith(QStringLiteral(" · ") + memberEmail));
    STEP(shot(QStringLiteral("03-first-workspace")));
}

void TestWindowDay::createWorkspaceAndProject()
{
    const QString workspaceName = said("הסטודיו של דנה", "Dana's studio");
    STEP(type(QStringLiteral("firstWorkspaceName"), workspaceName));
    // Taken before the press. Taken afterwards, it might already include the load that is being
    // waited for, and the wait would run out.
    const int before = m_ready;
    STEP(press(QStringLiteral("firstWorkspaceCreate")));
    STEP(waitQuiet([&] { return m_ready > before && !member().workspace().isEmpty(); }));
    const QList<LoggedRequest> created = sentTo(server(), "POST", QStringLiteral("/v1/workspaces"));
    QCOMPARE(created.size(), 1);
    QCOMPARE(created.first().json().value(QStringLiteral("name")).toString(), workspaceName);
    // Kept for the rest of the day, since later request targets contain the workspace's id.
    m_workspace = member().workspace();
    QTRY_VERIFY(item(QStringLiteral("timerHero"))->isVisible());
    QVERIFY(!item(QStringLiteral("firstWorkspace"))->isVisible());
    QTRY_COMPARE(m_harness->read(QStringLiteral("workspaceSelect"), "displayText").toString(), workspaceName);
    QTRY_VERIFY(m_harness->window()->property("canWriteTime").toBool());
    QCOMPARE(text(QStringLiteral("timerStatus")),
        said("מוכן להתחלה", "Ready to start") + QStringLiteral(" · Ctrl+Shift+Space"));

    // A project from the hero, selected for the timer once the server has it.
    m_projectName = said("אתר החברה", "Company website");
    // From here the log holds only what creating the project sends, which is what makes the count
    // of one meaningful.
    server().clearRequestLog();
    STEP(press(QStringLiteral("quickCreateProject")));
    QTRY_VERIFY(m_harness->read(QStringLiteral("quickProjectDialog"), "opened").toBool());
    STEP(type(QStringLiteral("quickProjectName"), m_projectName));
    STEP(shot(QStringLiteral("04-quick-project")));
    STEP(press(QStringLiteral("quickProjectCreate")));
    STEP(waitClosed(QStringLiteral("quickProjectDialog")));
    STEP(waitQuiet([this] { return !member().projects().isEmpty(); }));
    const QList<LoggedRequest> projects
        = sentTo(server(), "POST", QStringLiteral("/v1/workspaces/") + m_workspace + QStringLiteral("/projects"));
    QCOMPARE(projects.size(), 1);
    QCOMPARE(projects.first().json().value(QStringLiteral("name")).toString(), m_projectName);
    // The workspace is new, so the first project in the list is the one just created.
    m_project = member().projects().first().toMap().value(QStringLiteral("id")).toString();
    QVERIFY(!m_project.isEmpty());
    // Nothing in this step selects the project, so the selector must have moved to it by itself.
    // The timer and the manual entry rely on that choice and are checked against m_project.
    QTRY_COMPARE(m_harness->read(QStringLiteral("projectSelect"), "currentText").toString(), m_projectName);
    QCOMPARE(m_harness->read(QStringLiteral("projectSelect"), "currentValue").toString(), m_project);
    STEP(shot(QStringLiteral("05-project")));
}

// The clock in UTC: start 07:00, pause 07:20, resume 07:30, stop 08:10. Work is 20 + 40 = 60
// minutes and the pause does not count. The stored entry runs from 07:10 to 08:10, which keeps its
// length equal to the time worked.
void TestWindowDay::timeWorkWithAPause()
{
    const QString description = said("עיצוב דף הבית", "Home page design");
    STEP(type(QStringLiteral("description"), description));
    // Cleared once for the whole step and not before each press, because the list of operations at
    // the end must hold all four.
    server().clearRequestLog();
    int before = m_ready;
    STEP(press(QStringLiteral("timerAction")));
    // Being idle is not enough: no pending changes means the server has taken the start, so its
    // running timer can be examined next.
    STEP(waitQuiet([&] { return m_ready > before && member().pending() == 0; }));
    const QString userId = server().store().userByEmail(memberEmail).id;
    const QJsonObject running = server().runningTimer(userId);
    QCOMPARE(running.value(QStringLiteral("description")).toString(), description);
    QCOMPARE(running.value(QStringLiteral("project_id")).toString(), m_project);
    // The start is the program's clock at the press, not the time the request arrived.
    QCOMPARE(running.value(QStringLiteral("start_at")).toString(), SyncState::utcStamp(m_now));
    // The running timer and the finished entry share one id, so this finds the entry after the
    // stop and in the steps that follow.
    m_timed = idOf(running);
    QTRY_VERIFY(m_harness->window()->property("timerActive").toBool());
    QCOMPARE(text(QStringLiteral("timerStatus")),
        said("טיימר פעיל", "Timer running") + QStringLiteral(" · Ctrl+Shift+Space"));
    QCOMPARE(text(QStringLiteral("runningDescription")), description);
    QCOMPARE(text(QStringLiteral("timerProjectChip")), m_projectName);
    QCOMPARE(text(QStringLiteral("timerAction")), said("עצור טיימר", "Stop timer"));
    QVERIFY(!item(QStringLiteral("timerSavedLocally"))->isVisible());
    STEP(shot(QStringLiteral("06-timer-running")));

    // Twenty minutes of work, a ten-minute pause, then forty more.
    m_now = m_now.addSecs(20 * 60);
    before = m_ready;
    STEP(press(QStringLiteral("timerPause")));
    STEP(waitQuiet([&] { return m_ready > before && member().pending() == 0; }));
    QCOMPARE(server().runningTimer(userId).value(QStringLiteral("paused_at")).toString(), SyncState::utcStamp(m_now));
    QTRY_VERIFY(m_harness->window()->property("timerPaused").toBool());
    QCOMPARE(text(QStringLiteral("timerStatus")),
        said("טיימר מושהה", "Timer paused") + QStringLiteral(" · Ctrl+Shift+Space"));
    QCOMPARE(text(QStringLiteral("timerPause")), said("המשך טיימר", "Resume timer"));
    // The running clock writes hours without a leading zero, unlike the durations in the entries
    // list, which look like 02:00:00.
    QTRY_COMPARE(text(QStringLiteral("timerClock")), QStringLiteral("0:20:00"));
    STEP(shot(QStringLiteral("07-timer-paused")));

    // Time passes while the timer is paused. If the pause were counted, the final length would be
    // 70 minutes instead of 60.
    m_now = m_now.addSecs(10 * 60);
    before = m_ready;
    STEP(press(QStringLiteral("timerPause")));
    STEP(waitQuiet([&] { return m_ready > before && member().pending() == 0; }));
    // isNull holds for a JSON null but not for a missing key, so the server must still report the
    // field, now without a value.
    QVERIFY(server().runningTimer(userId).value(QStringLiteral("paused_at")).isNull());
    QTRY_VERIFY(!m_harness->window()->property("timerPaused").toBool());
    QCOMPARE(text(QStringLiteral("timerPause")), said("השהה טיימר", "Pause timer"));

    m_now = m_now.addSecs(40 * 60);
    before = m_ready;
    STEP(press(QStringLiteral("timerAction")));
    STEP(waitQuiet([&] { return m_ready > before && member().pending() == 0; }));
    QVERIFY(server().runningTimer(userId).isEmpty());
    const QJsonObject stopped = server().entry(m_timed);
    QCOMPARE(stopped.value(QStringLiteral("stop_at")).toString(), SyncState::utcStamp(m_now));
    // Operations on the server, in order.
    QStringList operations;
    for (const QJsonObject &mutation : E2E::pushedMutations(server()))
        operations.append(mutation.value(QStringLiteral("operation")).toString());
    // The extra parentheses keep the commas inside the braces from being read as separate macro
    // arguments. Comparing the whole list also shows that nothing was sent twice or out of order.
    QCOMPARE(operations,
        (QStringList { QStringLiteral("timer.start"), QStringLiteral("timer.pause"), QStringLiteral("timer.resume"),
            QStringLiteral("timer.stop") }));
    QTRY_VERIFY(!m_harness->window()->property("timerActive").toBool());
    QCOMPARE(text(QStringLiteral("timerStatus")),
        said("מוכן להתחלה", "Ready to start") + QStringLiteral(" · Ctrl+Shift+Space"));
    // The list shows the entry with the time worked, the pause left out.
    const int row = EntriesWindow::rowOf(*m_harness, m_timed);
    QVERIFY(row >= 0);
    QCOMPARE(EntriesWindow::inRow(*m_harness, row, QStringLiteral("entryDescription"))->property("text").toString(),
        description);
    // The expected text comes from the window's own formatter applied to the server's seconds, so
    // this checks that the two agree. The number itself is fixed separately as 60 * 60.
    QCOMPARE(EntriesWindow::inRow(*m_harness, row, QStringLiteral("entryDuration"))->property("text").toString(),
        m_harness
            ->evaluate(QStringLiteral("duration(%1)").arg(stopped.value(QStringLiteral("duration_seconds")).toInt()))
            .toString());
    QCOMPARE(stopped.value(QStringLiteral("duration_seconds")).toInt(), 60 * 60);
    // The server keeps a paused timer's length by moving its start on by the pause.
    QCOMPARE(stopped.value(QStringLiteral("start_at")).toString(), SyncState::utcStamp(morning.addSecs(10 * 60)));
    QCOMPARE(text(QStringLiteral("entriesCount")), QStringLiteral("1"));
    STEP(shot(QStringLiteral("08-timer-stopped")));
}

void TestWindowDay::editTheDescription()
{
    m_description = said("עיצוב דף הבית ותפריט", "Home page and menu design");
    const int row = EntriesWindow::rowOf(*m_harness, m_timed);
    // The row's number is looked up when needed and not kept, since the list may be reordered or
    // rebuilt after a change.
    STEP(pressItem(EntriesWindow::inRow(*m_harness, row, QStringLiteral("editEntry")), QStringLiteral("editEntry")));
    QVERIFY(EntriesWindow::waitOpened(*m_harness, QStringLiteral("editDialog")));
    QCOMPARE(m_harness->read(QStringLiteral("editProject"), "displayText").toString(), m_projectName);
    STEP(type(QStringLiteral("editText"), m_description));
    STEP(shot(QStringLiteral("09-edit")));
    server().clearRequestLog();
    const int before = m_ready;
    QVERIFY(EntriesWindow::pressOk(*m_harness, QStringLiteral("editDialog")));
    STEP(waitQuiet([&] { return m_ready > before && member().pending() == 0; }));
    const QList<QJsonObject> pushed = E2E::pushedMutations(server());
    QCOMPARE(pushed.size(), 1);
    QCOMPARE(pushed.first().value(QStringLiteral("operation")).toString(), QStringLiteral("entry.update"));
    // The whole payload is compared, so an edit sends the changed field alone. A project or time
    // sent along unchanged would fail here.
    QCOMPARE(pushed.first().value(QStringLiteral("payload")).toObject(),
        (QJsonObject { { QStringLiteral("description"), m_description } }));
    QCOMPARE(server().entry(m_timed).value(QStringLiteral("description")).toString(), m_description);
    QTRY_COMPARE(
        EntriesWindow::inRow(*m_harness, EntriesWindow::rowOf(*m_harness, m_timed), QStringLiteral("entryDescription"))
            ->property("text")
            .toString(),
        m_description);
}

// Times are typed with their offset and stored in UTC: 06:00+02:00 becomes 04:00Z and 08:00+02:00
// becomes 06:00Z, a length of two hours. The project is not chosen in the dialog, so finding
// m_project on the entry shows that the dialog offered the current one.
void TestWindowDay::addAManualEntry()
{
    // The early hours before the timer: 06:00 to 08:00 local.
    const QString description = said("פגישת צוות", "Team meeting");
    STEP(press(QStringLiteral("manualEntry")));
    QVERIFY(EntriesWindow::waitOpened(*m_harness, QStringLiteral("manualDialog")));
    STEP(type(QStringLiteral("manualDescription"), description));
    STEP(type(QStringLiteral("manualFrom"), QStringLiteral("2025-11-12T06:00:00+02:00")));
    STEP(type(QStringLiteral("manualTo"), QStringLiteral("2025-11-12T08:00:00+02:00")));
    STEP(shot(QStringLiteral("10-manual")));
    server().clearRequestLog();
    const int before = m_ready;
    QVERIFY(EntriesWindow::pressOk(*m_harness, QStringLiteral("manualDialog")));
    STEP(waitQuiet([&] { return m_ready > before && member().pending() == 0; }));
    const QList<QJsonObject> pushed = E2E::pushedMutations(server());
    QCOMPARE(pushed.size(), 1);
    QCOMPARE(pushed.first().value(QStringLiteral("operation")).toString(), QStringLiteral("entry.create"));
    // The id comes from the pushed change, and the lookup that follows shows that the server
    // stored the entry under that same id.
    m_manual = pushed.first().value(QStringLiteral("entity_id")).toString();
    const QJsonObject stored = server().entry(m_manual);
    QCOMPARE(stored.value(QStringLiteral("description")).toString(), description);
    QCOMPARE(stored.value(QStringLiteral("start_at")).toString(), QStringLiteral("2025-11-12T04:00:00Z"));
    QCOMPARE(stored.value(QStringLiteral("stop_at")).toString(), QStringLiteral("2025-11-12T06:00:00Z"));
    QCOMPARE(stored.value(QStringLiteral("project_id")).toString(), m_project);
    QTRY_COMPARE(text(QStringLiteral("entriesCount")), QStringLiteral("2"));
    const int row = EntriesWindow::rowOf(*m_harness, m_manual);
    QVERIFY(row >= 0);
    QCOMPARE(EntriesWindow::inRow(*m_harness, row, QStringLiteral("entryDuration"))->property("text").toString(),
        QStringLiteral("02:00:00"));
}

// Splitting and merging have endpoints of their own and do not go through the pushed changes, so
// the waits here look at the ready count and not at pending.
void TestWindowDay::splitAndMerge()
{
    // Split the meeting at 07:00 local ...
    server().clearRequestLog();
    STEP(QVERIFY(EntriesWindow::pressMenu(
        *m_harness, EntriesWindow::rowOf(*m_harness, m_manual), QStringLiteral("splitEntry"))));
    QVERIFY(EntriesWindow::waitOpened(*m_harness, QStringLiteral("splitDialog")));
    STEP(type(QStringLiteral("splitAt"), QStringLiteral("2025-11-12T07:00:00+02:00")));
    STEP(shot(QStringLiteral("11-split")));
    int before = m_ready;
    QVERIFY(EntriesWindow::pressOk(*m_harness, QStringLiteral("splitDialog")));
    STEP(waitQuiet([&] { return m_ready > before; }));
    const QList<LoggedRequest> splits = sentTo(
        server(), "POST", QStringLiteral("/v1/workspaces/%1/time-entries/%2/split").arg(m_workspace, m_manual));
    QCOMPARE(splits.size(), 1);
    // The local 07:00+02:00 must arrive as 05:00Z. That cuts 04:00 to 06:00 into two equal hours,
    // checked below as 3600 seconds each.
    QCOMPARE(splits.first().json(),
        (QJsonObject { { QStringLiteral("split_at"), QStringLiteral("2025-11-12T05:00:00Z") } }));
    QTRY_COMPARE(text(QStringLiteral("entriesCount")), QStringLiteral("3"));
    // At this point the workspace holds the timer's entry and the two parts, so whatever is not
    // m_timed is a half.
    QStringList halves;
    for (const QVariant &entry : member().entries()) {
        const QVariantMap fields = entry.toMap();
        if (fields.value(QStringLiteral("id")).toString() != m_timed)
            halves.append(fields.value(QStringLiteral("id")).toString());
    }
    QCOMPARE(halves.size(), 2);
    for (const QString &id : halves)
        QCOMPARE(server().entry(id).value(QStringLiteral("duration_seconds")).toInt(), 3600);

    // ... and merge the two halves back into one.
    server().clearRequestLog();
    STEP(QVERIFY(EntriesWindow::pressMenu(
        *m_harness, EntriesWindow::rowOf(*m_harness, halves.first()), QStringLiteral("mergeEntry"))));
    QVERIFY(EntriesWindow::waitOpened(*m_harness, QStringLiteral("mergeDialog")));
    const QList<QQuickItem *> boxes
        = EntriesWindow::itemsIn(m_harness->object(QStringLiteral("mergeDialog")), QStringLiteral("mergeCandidate"));
    QCOMPARE(boxes.size(), 3);
    // Newest first: the timer's entry, then the later half, then the earlier one.
    QVERIFY(EntriesWindow::seen(boxes[0]->property("text")).startsWith(m_description));
    // A press toggles a box, and the entry the dialog was opened from may already be ticked.
    // Pressing only the unticked halves avoids switching one off. The halves are recognised by not
    // beginning with the timer's description.
    for (QQuickItem *box : boxes) {
        const bool half = !EntriesWindow::seen(box->property("text")).startsWith(m_description);
        if (half && !box->property("checked").toBool())
            STEP(pressItem(box, QStringLiteral("mergeCandidate")));
    }
    // The timer's entry must stay unticked, or it would be merged into the meeting as well.
    QCOMPARE(boxes[0]->property("checked").toBool(), false);
    QCOMPARE(boxes[1]->property("checked").toBool(), true);
    QCOMPARE(boxes[2]->property("checked").toBool(), true);
    STEP(shot(QStringLiteral("12-merge")));
    before = m_ready;
    QVERIFY(EntriesWindow::pressOk(*m_harness, QStringLiteral("mergeDialog")));
    STEP(waitQuiet([&] { return m_ready > before; }));
    const QList<LoggedRequest> merges
        = sentTo(server(), "POST", QStringLiteral("/v1/workspaces/%1/time-entries/merge").arg(m_workspace));
    QCOMPARE(merges.size(), 1);
    QCOMPARE(merges.first().json().value(QStringLiteral("entries")).toArray().size(), 2);
    QTRY_COMPARE(text(QStringLiteral("entriesCount")), QStringLiteral("2"));
    // The merged entry's id is read from the list and not assumed to be that of either half. With
    // two entries left, the one that is not m_timed is the result.
    QString merged;
    for (const QVariant &entry : member().entries()) {
        if (entry.toMap().value(QStringLiteral("id")).toString() != m_timed)
            merged = entry.toMap().value(QStringLiteral("id")).toString();
    }
    QVERIFY(!merged.isEmpty());
    m_manual = merged;
    // 3600 + 3600 seconds: the merge restores the length from before the split.
    QCOMPARE(server().entry(m_manual).value(QStringLiteral("duration_seconds")).toInt(), 7200);
    QCOMPARE(
        server().entry(m_manual).value(QStringLiteral("description")).toString(), said("פגישת צוות", "Team meeting"));
    QCOMPARE(
        EntriesWindow::inRow(*m_harness, EntriesWindow::rowOf(*m_harness, m_manual), QStringLiteral("entryDuration"))
            ->property("text")
            .toString(),
        QStringLiteral("02:00:00"));
    STEP(shot(QStringLiteral("13-merged")));
}

void TestWindowDay::deleteAndRestore()
{
    server().clearRequestLog();
    int before = m_ready;
    STEP(QVERIFY(EntriesWindow::pressMenu(
        *m_harness, EntriesWindow::rowOf(*m_harness, m_timed), QStringLiteral("deleteEntry"))));
    QVERIFY(EntriesWindow::waitOpened(*m_harness, QStringLiteral("deleteEntryDialog")));
    QVERIFY(EntriesWindow::pressOk(*m_harness, QStringLiteral("deleteEntryDialog")));
    // Checked without waiting for the server: the row leaves the list as soon as the dialog is
    // confirmed, and the deletion is sent afterwards.
    QCOMPARE(text(QStringLiteral("entriesCount")), QStringLiteral("1"));
    QCOMPARE(EntriesWindow::rowOf(*m_harness, m_timed), -1);
    STEP(waitQuiet([&] { return m_ready > before && member().pending() == 0; }));
    // A deleted entry stays on the server with a time in deleted_at. That is why it can be
    // restored, and the restore below turns the field back to null.
    QVERIFY(server().entry(m_timed).value(QStringLiteral("deleted_at")).isString());

    STEP(press(QStringLiteral("deletedEntries")));
    QVERIFY(EntriesWindow::waitOpened(*m_harness, QStringLiteral("deletedDialog")));
    QObject *dialog = m_harness->object(QStringLiteral("deletedDialog"));
    // Looks for the rows anew at each call, because a restored entry's row goes away and a kept
    // pointer would be left dangling.
    const auto rows = [&] { return EntriesWindow::itemsIn(dialog, QStringLiteral("deletedRow")); };
    QTRY_COMPARE(rows().size(), 1);
    // The start shown is 09:10 local, not 09:00, because resuming moved it on by the ten-minute
    // pause.
    QCOMPARE(EntriesWindow::seen(rows().first()->findChild<QObject *>(QStringLiteral("deletedText"))->property("text")),
        m_description + QStringLiteral(" · 2025-11-12 09:10 · 01:00:00"));
    STEP(shot(QStringLiteral("14-deleted")));
    before = m_ready;
    STEP(pressItem(
        rows().first()->findChild<QQuickItem *>(QStringLiteral("restoreEntry")), QStringLiteral("restoreEntry")));
    QTRY_COMPARE(rows().size(), 0);
    STEP(waitQuiet([&] { return m_ready > before && member().pending() == 0; }));
    const QList<QJsonObject> pushed = E2E::pushedMutations(server());
    // The log was last cleared before the deletion, so it holds two changes: the delete first and
    // the restore last.
    QCOMPARE(pushed.size(), 2);
    QCOMPARE(pushed.last().value(QStringLiteral("operation")).toString(), QStringLiteral("entry.restore"));
    QVERIFY(server().entry(m_timed).value(QStringLiteral("deleted_at")).isNull());
    QTest::keyClick(m_harness->window(), Qt::Key_Escape);
    STEP(waitClosed(QStringLiteral("deletedDialog")));
    QTRY_COMPARE(text(QStringLiteral("entriesCount")), QStringLiteral("2"));
    QVERIFY(EntriesWindow::rowOf(*m_harness, m_timed) >= 0);
    STEP(shot(QStringLiteral("15-restored")));
}

void TestWindowDay::reportAndExport()
{
    STEP(goTo(1));
    STEP(type(QStringLiteral("reportFrom"), weekFrom));
    STEP(type(QStringLiteral("reportTo"), weekTo));
    QQuickItem *kind = item(QStringLiteral("reportKind"));
    // The detailed report, chosen with the keyboard.
    kind->forceActiveFocus();
    // Moves down until the wanted kind is current. At the end of the list the key no longer
    // changes the index, so the check inside stops the test there instead of looping forever.
    while (m_harness->read(QStringLiteral("reportKind"), "currentValue").toString() != u"detailed") {
        const int index = kind->property("currentIndex").toInt();
        QTest::keyClick(m_harness->window(), Qt::Key_Down);
        QVERIFY(kind->property("currentIndex").toInt() != index);
    }
    server().clearRequestLog();
    STEP(press(QStringLiteral("generateReport")));
    STEP(waitQuiet());
    // This helper matches by the beginning of the target, so a count of one also shows that no
    // other POST went to the workspace.
    const QList<LoggedRequest> queries = AccountFlow::requests(server(), "POST", QStringLiteral("/v1/workspaces/"));
    QCOMPARE(queries.size(), 1);
    QCOMPARE(queries.first().target, QStringLiteral("/v1/workspaces/%1/reports/detailed/query").arg(m_workspace));
    QCOMPARE(queries.first().json().value(QStringLiteral("from_date")).toString(), weekFrom);
    QCOMPARE(queries.first().json().value(QStringLiteral("to_date")).toString(), weekTo);
    QCOMPARE(queries.first().json().value(QStringLiteral("timezone")).toString(), QStringLiteral("Asia/Jerusalem"));
    STEP(checkStatusLine(QStringLiteral("Server snapshot loaded")));
    QTRY_COMPARE(m_harness->read(QStringLiteral("reportList"), "count").toInt(), 2);
    QCOMPARE(text(QStringLiteral("reportEntryCount")), QStringLiteral("2"));
    // One hour from the timer and two from the meeting.
    QCOMPARE(text(QStringLiteral("reportRawTotal")), QStringLiteral("03:00:00"));
    STEP(shot(QStringLiteral("16-report")));

    server().clearRequestLog();
    STEP(press(QStringLiteral("exportCsv")));
    // Waits for the message itself, since an export writes a file and there is no change in the
    // program's data to wait for.
    QVERIFY(E2E::waitUntil([this] { return member().message() == u"Report exported from its server snapshot"; }));
    STEP(checkStatusLine(QStringLiteral("Report exported from its server snapshot")));
    const QList<LoggedRequest> exports = AccountFlow::requests(server(), "GET", QStringLiteral("/v1/workspaces/"));
    QCOMPARE(exports.size(), 1);
    QVERIFY(exports.first().target.endsWith(QStringLiteral("/export?format=csv")));
    const QByteArray bytes = readAll(m_folder.filePath(m_lang + QStringLiteral("timer-report.csv")));
    // The file begins with the three-byte UTF-8 mark, which lets spreadsheet programs recognise
    // Hebrew text. It is cut off before parsing, or it would stick to the first column's name.
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    bool ok = false;
    const QList<QStringList> lines = ExportFiles::parseCsv(QString::fromUtf8(bytes.mid(3)), &ok);
    QVERIFY(ok);
    QCOMPARE(lines.size(), 1 + 2 + 1);
    // The column is found by its heading, which is in English in both runs, so the check does not
    // depend on the order of columns.
    const qsizetype column = lines.first().indexOf(QStringLiteral("Description"));
    QVERIFY(column >= 0);
    QStringList descriptions;
    // Goes through everything after the heading. For a line with too few fields value gives an
    // empty string, which does no harm because the list is only searched for the two descriptions.
    for (qsizetype i = 1; i < lines.size(); ++i)
        descriptions.append(lines.at(i).value(column));
    QVERIFY2(descriptions.contains(m_description), qPrintable(descriptions.join(u'|')));
    QVERIFY(descriptions.contains(said("פגישת צוות", "Team meeting")));
    STEP(shot(QStringLiteral("17-exported")));
}

void TestWindowDay::importACsv()
{
    STEP(goTo(2));
    const QString path
        = ImportTesting::writeFile(m_folder, m_lang + QStringLiteral("-import.csv"), ImportTesting::detailedCsv(3));
    QVERIFY(!path.isEmpty());
    // Set before the preview is pressed, because that press asks the chooser for a file.
    m_chooser.path = path;
    STEP(type(QStringLiteral("sourceName"), QString::fromLatin1(ImportTesting::kSource)));
    STEP(press(QStringLiteral("assignSource")));
    QVERIFY(m_harness->read(QStringLiteral("assignSource"), "checked").toBool());
    server().clearRequestLog();
    STEP(press(QStringLiteral("previewCsv")));
    STEP(waitQuiet());
    QCOMPARE(m_chooser.calls, 1);
    QCOMPARE(ImportTesting::state(member()), QStringLiteral("preview"));
    QCOMPARE(ImportTesting::previewRequests(server()).size(), 1);
    STEP(checkStatusLine(QStringLiteral("Preview only: no time entries have been written")));
    const QJsonObject shown = QJsonDocument::fromJson(text(QStringLiteral("importDiagnostic")).toUtf8()).object();
    QCOMPARE(shown.value(QStringLiteral("total")).toInt(), 3);
    QCOMPARE(shown.value(QStringLiteral("invalid")).toInt(), 0);
    // Counts the server's entries whose start matches one of the three rows in the file. It gives
    // 0 after the preview and 3 after the import, so the preview is shown to write nothing.
    const auto importedOnServer = [this] {
        int found = 0;
        for (const QJsonValue &value : server().entries(m_workspace)) {
            const QString start = value.toObject().value(QStringLiteral("start_at")).toString();
            for (int i = 0; i < 3; ++i)
                found += start == ImportTesting::expectedStart(i) ? 1 : 0;
        }
        return found;
    };
    QCOMPARE(importedOnServer(), 0);
    STEP(shot(QStringLiteral("18-import-preview")));

    const int before = m_ready;
    // Starts listening before the press, because the completion message is soon replaced and
    // looking at the status line afterwards could miss it.
    ImportTesting::MessageLog log(member());
    STEP(press(QStringLiteral("confirmImport")));
    STEP(waitQuiet([&] { return ImportTesting::state(member()) == u"completed" && m_ready > before; }));
    QCOMPARE(ImportTesting::jobRequests(server(), QStringLiteral("apply")).size(), 1);
    // The completion is told on the status line, until the reload that follows reports itself.
    QVERIFY2(log.texts.contains(QStringLiteral("Import: completed · 3 / 3")), qPrintable(log.texts.join(u'|')));
    QCOMPARE(QJsonDocument::fromJson(text(QStringLiteral("importDiagnostic")).toUtf8())
                 .object()
                 .value(QStringLiteral("state"))
                 .toString(),
        QStringLiteral("completed"));
    // A finished import cannot be confirmed a second time, while reconciling it becomes possible.
    QVERIFY(!item(QStringLiteral("confirmImport"))->isEnabled());
    QVERIFY(item(QStringLiteral("reconcileImport"))->isEnabled());
    QCOMPARE(importedOnServer(), 3);
    // The two entries of the day and the three imported ones.
    QCOMPARE(member().entries().size(), 5);
    STEP(shot(QStringLiteral("19-import-completed")));
}

void TestWindowDay::submitTheWeek()
{
    STEP(goTo(4));
    // Opening the screen may start a load. The dialog is opened after that has settled.
    STEP(waitQuiet());
    STEP(press(QStringLiteral("createPeriod")));
    QTRY_VERIFY(m_harness->read(QStringLiteral("createPeriodDialog"), "opened").toBool());
    STEP(type(QStringLiteral("periodFrom"), weekFrom));
    STEP(type(QStringLiteral("periodTo"), weekTo));
    server().clearRequestLog();
    STEP(press(QStringLiteral("createPeriodDialogOk")));
    STEP(waitClosed(QStringLiteral("createPeriodDialog")));
    STEP(waitQuiet([this] { return !member().reviewPeriods().isEmpty(); }));
    // The period's id comes from what the screen has opened after creating it, and the reviewer
    // later uses it to find the same period.
    m_periodId = ReviewFlow::idOf(ReviewFlow::openedPeriod(member()));
    QVERIFY(!m_periodId.isEmpty());
    const QList<LoggedRequest> created
        = sentTo(server(), "POST", QStringLiteral("/v1/workspaces/%1/timesheets").arg(m_workspace));
    QCOMPARE(created.size(), 1);
    QCOMPARE(created.first().json().value(QStringLiteral("from_date")).toString(), weekFrom);
    QCOMPARE(created.first().json().value(QStringLiteral("to_date")).toString(), weekTo);
    QCOMPARE(text(QStringLiteral("reviewStatus")),
        said("נוצרה טיוטת תקופה. הצג תצוגה מקדימה לפני הגשה.", "Draft period created. Preview it before submitting."));

    STEP(press(QStringLiteral("previewPeriod")));
    STEP(waitQuiet());
    QCOMPARE(text(QStringLiteral("reviewStatus")),
        said("התצוגה המקדימה מוכנה. בדוק ואשר לפני הגשה.", "Preview ready. Review and confirm before submitting."));
    // Still three hours, as in the report made before the import, so the imported entries add
    // nothing to this week.
    const QString total = text(QStringLiteral("submitTotal"));
    QVERIFY2(total.contains(QStringLiteral("03:00:00")) && total.contains(QStringLiteral("2")), qPrintable(total));
    // Submitting stays blocked until the user has ticked the box about the lock. The press on that
    // box below is what enables it.
    QVERIFY(!item(QStringLiteral("submitPeriod"))->isEnabled());
    STEP(press(QStringLiteral("submitConfirmLock")));
    STEP(shot(QStringLiteral("20-period-prepared")));
    const int before = m_ready;
    STEP(press(QStringLiteral("submitPeriod")));
    STEP(waitQuiet([&] { return m_ready > before; }));
    QCOMPARE(text(QStringLiteral("reviewStatus")),
        said("התקופה הוגשה ונעולה עד החלטת המאשר.", "Period submitted and locked until the reviewer decides."));
    QCOMPARE(
        server().store().period(m_periodId).value(QStringLiteral("status")).toString(), QStringLiteral("submitted"));
    QCOMPARE(
        sentTo(server(), "POST", QStringLiteral("/v1/workspaces/%1/timesheets/%2/submit").arg(m_workspace, m_periodId))
            .size(),
        1);
    STEP(shot(QStringLiteral("21-period-submitted")));
}

void TestWindowDay::reviewerApproves()
{
    // The harness member holds one window at a time. The member's Controller stays alive behind
    // it, so the next step can open a window on it again without signing in.
    closeWindow();
    // The workspace's owner invites a colleague to review; the colleague signs in on this device
    // under the server's name, so the two accounts keep stores of their own.
    const QString reviewerId = server()
                                   .createUser(reviewerEmail, AccountFlow::password(), QStringLiteral("Rafi"),
                                       QStringLiteral("Asia/Jerusalem"), false)
                                   .userId;
    QVERIFY(server().addMember(m_workspace, reviewerId, QStringLiteral("admin")));
    Controller reviewer;
    // Both Controllers read the same m_now, so the two accounts agree on the date.
    ControllerProbe::setClock(reviewer, [this] { return m_now; });
    ControllerProbe::stopSyncTimer(reviewer);
    QVERIFY(ReviewFlow::signInAt(
        reviewer, QStringLiteral("http://localhost:%1").arg(m_port), reviewerEmail, AccountFlow::password()));
    QCOMPARE(reviewer.workspace(), m_workspace);

    m_harness = std::make_unique<WindowHarness>(&reviewer, false);
    QVERIFY(m_harness->load());
    STEP(pressItem(item(QStringLiteral("navigation4")), QStringLiteral("navigation4")));
    // waitQuiet looks at the member's Controller, so the reviewer's has to be waited for directly.
    QVERIFY(ReviewFlow::quiet(reviewer, [&reviewer] { return !reviewer.reviewPeriods().isEmpty(); }));
    QTRY_VERIFY(item(QStringLiteral("reviewScopeReview"))->property("checked").toBool());
    QQuickItem *list = item(QStringLiteral("reviewList"));
    QQuickItem *row = nullptr;
    // The list's content item can hold children that are not rows, such as a highlight. A valid
    // modelData marks a real row. The search runs again on each retry until the row exists, and
    // the pointer it finds is kept for the press.
    QTRY_VERIFY((row = [list]() -> QQuickItem * {
        for (QQuickItem *child : list->property("contentItem").value<QQuickItem *>()->childItems()) {
            if (child->property("modelData").isValid())
                return child;
        }
        return nullptr;
    }()));
    STEP(pressItem(row, QStringLiteral("the period's row")));
    QVERIFY(ReviewFlow::quiet(
        reviewer, [&] { return ReviewFlow::idOf(ReviewFlow::openedPeriod(reviewer)) == m_periodId; }));
    QTRY_VERIFY(item(QStringLiteral("reviewApprove"))->isVisible());
    QVERIFY(text(QStringLiteral("reviewDetailState")).contains(said("דנה", "Dana")));
    STEP(shot(QStringLiteral("22-reviewer")));
    STEP(press(QStringLiteral("reviewApprove")));
    QTRY_VERIFY(m_harness->read(QStringLiteral("approveDialog"), "opened").toBool());
    STEP(press(QStringLiteral("approveDialogOk")));
    QVERIFY(ReviewFlow::quiet(reviewer));
    STEP(waitClosed(QStringLiteral("approveDialog")));
    QCOMPARE(text(QStringLiteral("reviewStatus")), said("השעות אושרו בשרת.", "Approved on the server."));
    // Read from the server's store, since the status text alone would not prove that the decision
    // was saved.
    QCOMPARE(
        server().store().period(m_periodId).value(QStringLiteral("status")).toString(), QStringLiteral("approved"));
    STEP(shot(QStringLiteral("23-approved")));
    closeWindow();
}

void TestWindowDay::approvedWeekRefusesATimer()
{
    STEP(openWindow());
    // The approval came from another account, so the member's program learns of it only through a
    // sync. The press stands in for the periodic sync that startProgram switched off.
    const int before = m_ready;
    STEP(press(QStringLiteral("syncNow")));
    STEP(waitQuiet([&] { return m_ready > before; }));
    QCOMPARE(member().periods().first().toMap().value(QStringLiteral("status")).toString(), QStringLiteral("approved"));
    QTRY_VERIFY(m_harness->window()->property("canWriteTime").toBool());
    // The approved entries show their lock.
    QTRY_VERIFY(
        EntriesWindow::inRow(*m_harness, EntriesWindow::rowOf(*m_harness, m_timed), QStringLiteral("entryLocked"))
            ->isVisible());
    // The clock still stands at 08:10 UTC on that Wednesday, inside the approved week. The refusal
    // is made on the device: nothing is queued, nothing is pushed and no timer runs on the server.
    server().clearRequestLog();
    STEP(type(QStringLiteral("description"), said("עוד עיצוב", "More design")));
    STEP(press(QStringLiteral("timerAction")));
    STEP(checkStatusLine(QStringLiteral("This time is submitted or approved; reopen its period first.")));
    QCOMPARE(member().pending(), 0);
    // Gives a change that was wrongly sent time to arrive, so the empty log below means something.
    QVERIFY(E2E::waitForQuiet(member()));
    QVERIFY(E2E::pushedMutations(server()).isEmpty());
    QVERIFY(server().runningTimer(server().store().userByEmail(memberEmail).id).isEmpty());
    QVERIFY(!m_harness->window()->property("timerActive").toBool());
    STEP(shot(QStringLiteral("24-refused")));
}

void TestWindowDay::offlineThroughARestart()
{
    // Read now because server() has nothing to return once the server has stopped.
    const QString userId = server().store().userByEmail(memberEmail).id;
    const quint16 port = m_port;
    // Moves past the approved week, where a timer is allowed again. Otherwise the start below
    // would be refused as in the previous step and nothing would be queued.
    m_now = nextWeek;
    STEP(stopServer());

    // Two timer changes with no server: both wait on the device.
    const QString description = said("עבודה בלי רשת", "Work without a network");
    STEP(type(QStringLiteral("description"), description));
    STEP(press(QStringLiteral("timerAction")));
    QTRY_VERIFY(m_harness->window()->property("timerActive").toBool());
    QTRY_VERIFY(item(QStringLiteral("timerSavedLocally"))->isVisible());
    // Waits only for the program to settle. Without a server the change stays pending, so waiting
    // for an empty queue would run out of time.
    STEP(waitQuiet());
    QCOMPARE(member().pending(), 1);
    QTRY_VERIFY(item(QStringLiteral("pendingPill"))->isVisible());
    // The pill's text is made once the pill first shows.
    QTRY_VERIFY(m_harness->find(QStringLiteral("pendingText")));
    QCOMPARE(text(QStringLiteral("pendingText")), said("1 פעולות ממתינות", "1 pending changes"));
    STEP(shot(QStringLiteral("25-offline-running")));
    m_now = m_now.addSecs(25 * 60);
    STEP(press(QStringLiteral("timerAction")));
    QTRY_VERIFY(!m_harness->window()->property("timerActive").toBool());
    STEP(waitQuiet());
    QCOMPARE(member().pending(), 2);
    QTRY_COMPARE(text(QStringLiteral("pendingText")), said("2 פעולות ממתינות", "2 pending changes"));
    const QJsonArray queued = ControllerProbe::queue(member());
    QCOMPARE(queued.size(), 2);
    // The ids given to the changes before the restart. They are compared with what finally
    // arrives, to show that the same changes were sent and not new ones made from them.
    QStringList mutationIds;
    for (const QJsonValue &value : queued)
        mutationIds.append(value.toObject()
                               .value(QStringLiteral("mutation"))
                               .toObject()
                               .value(QStringLiteral("mutation_id"))
                               .toString());
    STEP(shot(QStringLiteral("26-offline-stopped")));

    // The program is closed and started again, still without a server.
    closeWindow();
    // Whatever the old Controller held in memory ends here, so the two changes seen after the
    // restart must have been kept on the device.
    m_member.reset();
    STEP(startProgram());
    STEP(openWindow());
    // The stored changes are read some time after the start, and meanwhile the connection attempts
    // fail. Hence the longer limit of twenty seconds.
    QTRY_COMPARE_WITH_TIMEOUT(member().pending(), 2, 20000);
    QTRY_VERIFY(m_harness->find(QStringLiteral("pendingText")));
    QTRY_COMPARE(text(QStringLiteral("pendingText")), said("2 פעולות ממתינות", "2 pending changes"));
    QTRY_VERIFY(member().secureStorage());
    STEP(shot(QStringLiteral("27-restarted-offline")));

    // The server is back; the user presses "Sync".
    STEP(startServer(port));
    QCOMPARE(m_port, port);
    const int before = m_ready;
    STEP(press(QStringLiteral("syncNow")));
    STEP(waitQuiet([&] { return m_ready > before && member().pending() == 0; }));
    const QList<QJsonObject> pushed = E2E::pushedMutations(server());
    QStringList arrived;
    QStringList operations;
    for (const QJsonObject &mutation : pushed) {
        arrived.append(mutation.value(QStringLiteral("mutation_id")).toString());
        operations.append(mutation.value(QStringLiteral("operation")).toString());
    }
    // Equal lists mean that both changes arrived, once each, in the order they were made and under
    // their original ids.
    QCOMPARE(arrived, mutationIds);
    QCOMPARE(operations, (QStringList { QStringLiteral("timer.start"), QStringLiteral("timer.stop") }));
    QVERIFY(server().runningTimer(userId).isEmpty());
    // Searched by description, as the entry's id was not noted while offline. A size of one shows
    // that the restart did not lead to a second entry.
    QList<QJsonObject> offline;
    for (const QJsonValue &value : server().entries(m_workspace)) {
        if (value.toObject().value(QStringLiteral("description")).toString() == description)
            offline.append(value.toObject());
    }
    QCOMPARE(offline.size(), 1);
    // The entry keeps the time of the press on the device, not the time the server came back. The
    // 25 minutes the clock moved give 1500 seconds, shown as 00:25:00.
    QCOMPARE(offline.first().value(QStringLiteral("start_at")).toString(), SyncState::utcStamp(nextWeek));
    QCOMPARE(offline.first().value(QStringLiteral("duration_seconds")).toInt(), 25 * 60);
    QTRY_VERIFY(!item(QStringLiteral("pendingPill"))->isVisible());
    const int row = EntriesWindow::rowOf(*m_harness, idOf(offline.first()));
    QVERIFY(row >= 0);
    QCOMPARE(EntriesWindow::inRow(*m_harness, row, QStringLiteral("entryDuration"))->property("text").toString(),
        QStringLiteral("00:25:00"));
    STEP(shot(QStringLiteral("28-synced")));
}

// ---- the day ----

void TestWindowDay::dayOfWork_data()
{
    QTest::addColumn<bool>("hebrew");
    QTest::newRow("he") << true;
    QTest::newRow("en") << false;
}

void TestWindowDay::dayOfWork()
{
    QFETCH(bool, hebrew);
    // Both runs use the same test object, so the state that carries over is set again here. The
    // ids are not cleared, because the steps assign them before reading them.
    m_hebrew = hebrew;
    m_lang = hebrew ? QStringLiteral("he") : QStringLiteral("en");
    m_now = morning;
    m_ready = 0;
    m_chooser = ImportTesting::Chooser();
    // Written before the window exists, since openWindow expects it to come up in this language.
    QSettings().setValue(QStringLiteral("ui/language"), m_lang);
    // Comes before the first step, which starts the program with the port this call stores.
    STEP(startServer());

    STEP(registerAndSignIn());
    STEP(createWorkspaceAndProject());
    STEP(timeWorkWithAPause());
    STEP(editTheDescription());
    STEP(addAManualEntry());
    STEP(splitAndMerge());
    STEP(deleteAndRestore());
    STEP(reportAndExport());
    STEP(importACsv());
    STEP(submitTheWeek());
    STEP(reviewerApproves());
    STEP(approvedWeekRefusesATimer());
    STEP(offlineThroughARestart());
}

// Qt Test supplies main and the application object. The moc file is included after it because a
// class with Q_OBJECT declared in a .cpp file needs its generated code in the same file.
QTEST_MAIN(TestWindowDay)
#include "tst_window_day.moc"
