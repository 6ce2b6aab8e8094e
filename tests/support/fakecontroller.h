/*
 * Holds the state a window shows as plain public members and offers it through Qt properties,
 * while the window's requests go into a call list. A test writes members and then emits changed()
 * or tick(), since assignment alone notifies nobody; the window reads through the getters and
 * calls the invokable methods. Those methods store the call, run an optional hook and, where they
 * return a value, answer from test-supplied state. Properties and methods are found by name
 * through the meta-object, so a name missing here shows up at run time and not when compiling.
 */
#pragma once

#include "time/entrydays.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <functional>

// A stand-in for the Controller that the window tests give to Main as `controller`. It has the
// Controller's whole window interface, with the same names and types: every property reads a member a
// test sets (m_ and the property's name), and every invokable method is recorded instead of acting;
// the few that return something answer from a member a test sets.
//
//     FakeController fake;
//     fake.m_pending = 1;
//     fake.touch();                                    // changed(): the window re-reads everything
//     ... press something ...
//     QCOMPARE(fake.callsOf("synchronize").size(), 1);
class FakeController : public QObject
{
    Q_OBJECT

    Q_PROPERTY(QString server READ server NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(bool messageFromServer READ messageFromServer NOTIFY changed)
    Q_PROPERTY(int resultSerial READ resultSerial NOTIFY changed)
    Q_PROPERTY(QString elapsed READ elapsed NOTIFY tick)
    Q_PROPERTY(QString workspace READ workspace NOTIFY changed)
    Q_PROPERTY(QString timezone READ timezone NOTIFY changed)
    Q_PROPERTY(QVariantList workspaces READ workspaces NOTIFY changed)
    Q_PROPERTY(QVariantList projects READ projects NOTIFY changed)
    Q_PROPERTY(QVariantList entries READ entries NOTIFY changed)
    Q_PROPERTY(QVariantList entryRows READ entryRows NOTIFY changed)
    Q_PROPERTY(EntryDayRows entryDays READ entryDays NOTIFY changed)
    Q_PROPERTY(QVariantList deletedEntries READ deletedEntries NOTIFY changed)
    Q_PROPERTY(bool canManageCatalog READ canManageCatalog NOTIFY changed)
    Q_PROPERTY(QVariantList reportRows READ reportRows NOTIFY changed)
    Q_PROPERTY(QVariantMap timer READ timer NOTIFY changed)
    Q_PROPERTY(QVariantMap reportTotals READ reportTotals NOTIFY changed)
    Q_PROPERTY(bool reportHasMore READ reportHasMore NOTIFY changed)
    Q_PROPERTY(QVariantMap importPreview READ importPreview NOTIFY changed)
    Q_PROPERTY(QVariantList importHistory READ importHistory NOTIFY changed)
    Q_PROPERTY(QStringList importActions READ importActions NOTIFY changed)
    Q_PROPERTY(QVariantMap importReconciliation READ importReconciliation NOTIFY changed)
    Q_PROPERTY(int pending READ pending NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool accountSignedIn READ accountSignedIn NOTIFY changed)
    Q_PROPERTY(QString accountName READ accountName NOTIFY changed)
    Q_PROPERTY(QVariantList periods READ periods NOTIFY changed)
    Q_PROPERTY(QString conflictDetails READ conflictDetails NOTIFY changed)
    Q_PROPERTY(bool secureStorage READ secureStorage NOTIFY changed)
    Q_PROPERTY(bool storeKeyMissing READ storeKeyMissing NOTIFY changed)
    Q_PROPERTY(int passwordMinimum READ passwordMinimum NOTIFY changed)
    Q_PROPERTY(bool registrationOpen READ registrationOpen NOTIFY changed)
    Q_PROPERTY(bool norvelAccountsEnabled READ norvelAccountsEnabled NOTIFY changed)
    Q_PROPERTY(bool norvelCentralMode READ norvelCentralMode NOTIFY changed)
    Q_PROPERTY(bool norvelSigninAvailable READ norvelSigninAvailable NOTIFY changed)
    Q_PROPERTY(bool norvelNativeAvailable READ norvelNativeAvailable NOTIFY changed)
    Q_PROPERTY(bool norvelSigninPending READ norvelSigninPending NOTIFY changed)
    Q_PROPERTY(QString norvelComparisonCode READ norvelComparisonCode NOTIFY changed)
    Q_PROPERTY(bool norvelSigninLinkAvailable READ norvelSigninLinkAvailable NOTIFY changed)
    Q_PROPERTY(bool norvelGlobalLogout READ norvelGlobalLogout NOTIFY changed)
    Q_PROPERTY(QString authInfoState READ authInfoState NOTIFY changed)
    Q_PROPERTY(bool accountTransportAllowed READ accountTransportAllowed NOTIFY changed)
    Q_PROPERTY(QVariantMap accountStatus READ accountStatus NOTIFY changed)
    Q_PROPERTY(bool needsFirstWorkspace READ needsFirstWorkspace NOTIFY changed)
    Q_PROPERTY(QVariantMap firstWorkspaceStatus READ firstWorkspaceStatus NOTIFY changed)
    Q_PROPERTY(QString reviewScope READ reviewScope NOTIFY changed)
    Q_PROPERTY(bool reviewOnlySubmitted READ reviewOnlySubmitted NOTIFY changed)
    Q_PROPERTY(QVariantList reviewPeriods READ reviewPeriods NOTIFY changed)
    Q_PROPERTY(QVariantMap reviewDetail READ reviewDetail NOTIFY changed)
    Q_PROPERTY(QStringList reviewActions READ reviewActions NOTIFY changed)
    Q_PROPERTY(bool canPreparePeriod READ canPreparePeriod NOTIFY changed)
    Q_PROPERTY(QVariantMap periodPreview READ periodPreview NOTIFY changed)
    Q_PROPERTY(QVariantMap reviewStatus READ reviewStatus NOTIFY changed)
    Q_PROPERTY(int scopeGeneration READ scopeGeneration NOTIFY changed)
    Q_PROPERTY(QString actorId READ actorId NOTIFY changed)
    Q_PROPERTY(QVariantMap earnings READ earnings NOTIFY tick)
    Q_PROPERTY(bool dictationAvailable READ dictationAvailable CONSTANT)
    Q_PROPERTY(QVariantMap dictation READ dictation NOTIFY changed)
    Q_PROPERTY(bool updateAvailable READ updateAvailable NOTIFY changed)
    Q_PROPERTY(QString updateVersion READ updateVersion NOTIFY changed)
    Q_PROPERTY(QString defaultServer READ defaultServer CONSTANT)

public:
    // One recorded request. The arguments follow the parameter order of the method, with defaults
    // filled in.
    struct Call
    {
        QString name;
        // Values keep the type they were passed with: an int is stored as an int, and a string
        // list takes up one element.
        QVariantList arguments;
    };

    // The parent owns the fake in the usual Qt way; one made on the stack, without a parent, must
    // outlive the window that reads it.
    explicit FakeController(QObject *parent = nullptr);

    // ---- What the window calls ----
    Q_INVOKABLE void connectServer(const QString &url);
    Q_INVOKABLE void loginAccount(const QString &email, const QString &password);
    // Has the same arguments as loginAccount(), so the recorded name is what separates the two
    // requests.
    Q_INVOKABLE void reauthenticateAccount(const QString &email, const QString &password);
    Q_INVOKABLE void beginNorvelSignin();
    Q_INVOKABLE void checkNorvelSignin();
    Q_INVOKABLE void cancelNorvelSignin();
    Q_INVOKABLE void copyNorvelSigninLink();
    Q_INVOKABLE void reopenNorvelSignin();
    Q_INVOKABLE void logoutAccount();
    Q_INVOKABLE void createFirstWorkspace(const QString &name);
    Q_INVOKABLE void selectWorkspace(const QString &id);
    Q_INVOKABLE void refresh();
    // The -1 defaults let the window leave out both trailing numbers. The fake does not compare
    // them with m_scopeGeneration, so a stale request is recorded like a current one.
    Q_INVOKABLE void editEntry(const QString &id, const QString &description, const QString &projectId, bool billable,
        const QString &start, const QString &stop, int generation = -1, int expectedVersion = -1);
    Q_INVOKABLE void deleteEntry(const QString &id, int generation = -1, int expectedVersion = -1);
    Q_INVOKABLE void restoreEntry(const QString &id, int generation = -1, int expectedVersion = -1);
    Q_INVOKABLE void splitEntry(const QString &id, const QString &at, int generation = -1, int expectedVersion = -1);
    Q_INVOKABLE void mergeEntries(const QStringList &ids, const QString &metadataFrom, int generation = -1);
    // Const although it adds to the call list. Reading catalog items from a binding therefore
    // counts as a call.
    Q_INVOKABLE QVariantList catalogItems(const QString &resource) const;
    Q_INVOKABLE void createCatalog(
        const QString &resource, const QString &name, const QString &clientId, const QString &color, bool billable);
    Q_INVOKABLE void editCatalog(const QString &resource, const QString &id, const QString &name,
        const QString &clientId, const QString &color, bool billable);
    Q_INVOKABLE void toggleCatalogArchive(const QString &resource, const QString &id);
    Q_INVOKABLE void loadAuthInfo();
    Q_INVOKABLE void ensureAuthInfo();
    Q_INVOKABLE void registerAccount(
        const QString &email, const QString &name, const QString &password, const QString &confirm);
    Q_INVOKABLE void requestPasswordRecovery(const QString &email);
    Q_INVOKABLE void openAccountPage();
    Q_INVOKABLE void createPeriod(const QString &fromDate, const QString &toDate);
    Q_INVOKABLE void previewPeriod();
    Q_INVOKABLE void submitPeriod(bool confirmLock, bool confirmSplits);
    // Its answer comes from m_canSubmitPeriod, independent of m_canPreparePeriod; a test that
    // needs both to agree sets both.
    Q_INVOKABLE bool canSubmitPeriod(bool confirmLock, bool confirmSplits) const;
    Q_INVOKABLE void clearAccountStatus();
    Q_INVOKABLE void setReviewScope(const QString &scope);
    Q_INVOKABLE void setReviewOnlySubmitted(bool value);
    Q_INVOKABLE void loadReviews();
    Q_INVOKABLE void openReview(const QString &id);
    Q_INVOKABLE void reviewAction(const QString &action, const QString &reason);
    // start() and stop() take no generation or version, so a test has nothing to compare there
    // beyond the text, project and billable flag.
    Q_INVOKABLE void start(const QString &description, const QString &projectId, bool billable);
    Q_INVOKABLE void stop();
    Q_INVOKABLE void startTimer(int generation, const QString &description, const QString &projectId, bool billable);
    Q_INVOKABLE void stopTimer(int generation, const QString &timerId, int version);
    Q_INVOKABLE void pauseTimer(int generation, const QString &timerId, int version);
    Q_INVOKABLE void resumeTimer(int generation, const QString &timerId, int version);
    Q_INVOKABLE void pauseOrResumeCurrent();
    Q_INVOKABLE void probeDictation(const QString &culture);
    Q_INVOKABLE void startDictation(
        int generation, const QString &draft, const QString &projectId, bool billable, const QString &culture);
    Q_INVOKABLE void setupDictationModel();
    Q_INVOKABLE void cancelDictation();
    Q_INVOKABLE void clearDictation();
    Q_INVOKABLE void completeDictation(const QString &draft, const QString &projectId, bool billable);
    Q_INVOKABLE void applyReviewedDictation(int generation, const QString &timerId, int version);
    // The returned bool is m_addManualResult; m_entries gains no row, even when the answer is
    // true.
    Q_INVOKABLE bool addManual(
        const QString &description, const QString &projectId, const QString &from, const QString &to, bool billable);
    // The last three filters may be left out. m_reportRows and m_reportTotals stay as they are, so
    // results have to be placed there by the test.
    Q_INVOKABLE void queryReport(const QString &kind, const QString &fromDate, const QString &toDate,
        const QString &zone, const QString &group, const QString &projectId = QString(),
        const QString &billable = QString(), const QString &search = QString());
    // Adds no rows and does not clear m_reportHasMore, so the window can ask again until the test
    // changes that flag.
    Q_INVOKABLE void loadMoreReport();
    Q_INVOKABLE void downloadReport(const QString &format);
    Q_INVOKABLE void previewCsv(const QString &namespaceName, const QString &zone, bool assignToMe);
    Q_INVOKABLE void applyImport();
    Q_INVOKABLE void pauseImport();
    Q_INVOKABLE void loadImportHistory();
    Q_INVOKABLE void openImport(const QString &id);
    Q_INVOKABLE void controlImport(const QString &action);
    Q_INVOKABLE void reconcileImport();
    Q_INVOKABLE void exportPending();
    Q_INVOKABLE void discardBlocked();
    Q_INVOKABLE void setAsideUnreadableStore();
    Q_INVOKABLE void synchronize();
    Q_INVOKABLE QVariantList recentSuggestions(const QString &query = QString()) const;
    // Called without an argument it records true, the same as an explicit manual check.
    Q_INVOKABLE void checkForUpdates(bool manual = true);
    Q_INVOKABLE void dismissUpdate();
    Q_INVOKABLE void openDownloads();
    Q_INVOKABLE void startTimerWithMetadata(
        int generation, const QString &description, const QString &projectId, bool billable, const QStringList &tagIds);
    // The three formatting methods take timestamp and zone in this order and hand both on
    // unchanged; no time arithmetic happens in the fake.
    Q_INVOKABLE QString entryDay(const QString &timestamp, const QString &zone) const;
    Q_INVOKABLE QString entryStamp(const QString &timestamp, const QString &zone) const;
    Q_INVOKABLE QString entryInputStamp(const QString &timestamp, const QString &zone) const;
    Q_INVOKABLE QString uiLanguage() const;
    Q_INVOKABLE void setUiLanguage(const QString &language);

    // ---- Property getters ----
    QString server() const { return m_server; }
    // Getters return by value, so altering a returned list or map does not reach the member behind
    // it.
    QString message() const { return m_message; }
    bool messageFromServer() const { return m_messageFromServer; }
    int resultSerial() const { return m_resultSerial; }
    // Announced by tick() and not by changed(), so touch() alone does not make a bound label
    // re-read it.
    QString elapsed() const { return m_elapsed; }
    QString workspace() const { return m_workspace; }
    QString timezone() const { return m_timezone; }
    QVariantList workspaces() const { return m_workspaces; }
    QVariantList projects() const { return m_projects; }
    QVariantList entries() const { return m_entries; }
    // Shares m_entries with entries(), so a test fills one list and both properties show the same
    // rows.
    QVariantList entryRows() const { return m_entries; }
    EntryDayRows entryDays() const { return m_entryDays; }
    QVariantList deletedEntries() const { return m_deletedEntries; }
    bool canManageCatalog() const { return m_canManageCatalog; }
    QVariantList reportRows() const { return m_reportRows; }
    QVariantMap timer() const { return m_timer; }
    QVariantMap reportTotals() const { return m_reportTotals; }
    bool reportHasMore() const { return m_reportHasMore; }
    QVariantMap importPreview() const { return m_importPreview; }
    QVariantList importHistory() const { return m_importHistory; }
    QStringList importActions() const { return m_importActions; }
    QVariantMap importReconciliation() const { return m_importReconciliation; }
    int pending() const { return m_pending; }
    bool busy() const { return m_busy; }
    bool accountSignedIn() const { return m_accountSignedIn; }
    QString accountName() const { return m_accountName; }
    QVariantList periods() const { return m_periods; }
    QString conflictDetails() const { return m_conflictDetails; }
    bool secureStorage() const { return m_secureStorage; }
    bool storeKeyMissing() const { return m_storeKeyMissing; }
    int passwordMinimum() const { return m_passwordMinimum; }
    bool registrationOpen() const { return m_registrationOpen; }
    bool norvelAccountsEnabled() const { return m_norvelAccountsEnabled; }
    bool norvelCentralMode() const { return m_norvelCentralMode; }
    bool norvelSigninAvailable() const { return m_norvelSigninAvailable; }
    bool norvelNativeAvailable() const { return m_norvelNativeAvailable; }
    bool norvelSigninPending() const { return m_norvelSigninPending; }
    QString norvelComparisonCode() const { return m_norvelComparisonCode; }
    bool norvelSigninLinkAvailable() const { return m_norvelSigninLinkAvailable; }
    bool norvelGlobalLogout() const { return m_norvelGlobalLogout; }
    QString authInfoState() const { return m_authInfoState; }
    bool accountTransportAllowed() const { return m_accountTransportAllowed; }
    QVariantMap accountStatus() const { return m_accountStatus; }
    bool needsFirstWorkspace() const { return m_needsFirstWorkspace; }
    QVariantMap firstWorkspaceStatus() const { return m_firstWorkspaceStatus; }
    QString reviewScope() const { return m_reviewScope; }
    bool reviewOnlySubmitted() const { return m_reviewOnlySubmitted; }
    QVariantList reviewPeriods() const { return m_reviewPeriods; }
    QVariantMap reviewDetail() const { return m_reviewDetail; }
    QStringList reviewActions() const { return m_reviewActions; }
    bool canPreparePeriod() const { return m_canPreparePeriod; }
    QVariantMap periodPreview() const { return m_periodPreview; }
    QVariantMap reviewStatus() const { return m_reviewStatus; }
    int scopeGeneration() const { return m_scopeGeneration; }
    QString actorId() const { return m_actorId; }
    // Bound to tick() like elapsed(): after writing m_earnings call tickNow(), since touch() does
    // not announce it.
    QVariantMap earnings() const { return m_earnings; }
    // Declared CONSTANT, so a binding is not told of a later change. Set the member before the
    // window loads.
    bool dictationAvailable() const { return m_dictationAvailable; }
    QVariantMap dictation() const { return m_dictation; }
    bool updateAvailable() const { return m_updateAvailable; }
    QString updateVersion() const { return m_updateVersion; }
    QString defaultServer() const { return m_defaultServer; }

    // ---- Test side ----
    // {id, name}: the shape of a listed workspace or project.
    static QVariantMap named(const QString &id, const QString &name);
    // The usual starting point of a window test: workspaces ws-1 "Alpha" (selected) and ws-2 "Beta",
    // projects p-1 "Docs" and p-2 "Code", Ada signed in, scope generation 7.
    void useShellDefaults();
    // One signal covers nearly all properties, so several members can be changed first and
    // announced together by a single call.
    void touch() { Q_EMIT changed(); }
    // The status line reports a result or a refusal, as the Controller's fail() and announce() do.
    void report(const QString &message)
    {
        // m_messageFromServer is left as it was; a test that needs the other value sets it before
        // calling this.
        m_message = message;
        // Grows even when the text is the same as before, so reporting one message twice still
        // gives the window something new to notice. Both members are written before the signal, so
        // a reader never meets the new text with the old number.
        ++m_resultSerial;
        Q_EMIT changed();
    }
    // No timer runs in the fake; time passes for the window when a test calls this.
    void tickNow() { Q_EMIT tick(); }
    // A snapshot: calls made later do not appear in a list already taken.
    QList<Call> calls() const { return m_calls; }
    QList<Call> callsOf(const QString &name) const;
    // Useful after set-up, so that the calls a window makes while loading do not count. State,
    // hook and answers are kept.
    void clearCalls() { m_calls.clear(); }

    // The state the window reads; change it, then touch() (or tickNow() for elapsed and earnings).
    QString m_server;
    // Assigning this directly leaves m_resultSerial alone; report() changes both.
    QString m_message;
    // Describes the text in m_message, but nothing here keeps the two in step.
    bool m_messageFromServer = false;
    // Starts at 0, so the first report() makes it 1.
    int m_resultSerial = 0;
    // Finished text and not a duration: it stays at this value until a test writes another.
    QString m_elapsed = QStringLiteral("00:00:00");
    // Expected to hold the id of an entry in m_workspaces, but not checked; empty means none is
    // selected yet.
    QString m_workspace;
    // Has a fixed value, so what the window passes on as its zone does not depend on the machine
    // that runs the test.
    QString m_timezone = QStringLiteral("Asia/Jerusalem");
    QVariantList m_workspaces;
    QVariantList m_projects;
    // Empty at first. editEntry(), deleteEntry() and addManual() leave it alone, so the test edits
    // the list to show an outcome.
    QVariantList m_entries;
    // None by default: the window then works the rows' day figures out from m_entries itself.
    EntryDayRows m_entryDays;
    // Independent of m_entries: restoreEntry() does not move a row from here to there.
    QVariantList m_deletedEntries;
    // False means a test of catalog editing has to grant the right itself; the catalog methods
    // record calls either way.
    bool m_canManageCatalog = false;
    QVariantList m_reportRows;
    // An empty map until a test fills it. startTimer() and stopTimer() do not touch it, so the
    // running state is set by hand.
    QVariantMap m_timer;
    QVariantMap m_reportTotals;
    bool m_reportHasMore = false;
    QVariantMap m_importPreview;
    QVariantList m_importHistory;
    // The window reads these as given. They are not derived from m_importPreview, so a test keeps
    // the two in agreement.
    QStringList m_importActions;
    QVariantMap m_importReconciliation;
    // synchronize() does not lower this count; a test that plays a finished sync sets it to 0 and
    // calls touch().
    int m_pending = 0;
    // Blocks nothing in the fake: a call made while this is true is recorded as usual, which lets
    // a test prove that the window itself holds back.
    bool m_busy = false;
    // Set together with m_busy for a reload nobody asked for (the periodic sync).
    bool m_accountSignedIn = false;
    QString m_accountName;
    QVariantList m_periods;
    // An empty JSON array printed over two lines, so by default the text is not an empty string
    // even though it lists nothing.
    QString m_conflictDetails = QStringLiteral("[\n]");
    bool m_secureStorage = true;
    bool m_storeKeyMissing = false;
    // Offered to the window as a number; registerAccount() does not enforce it, so a shorter
    // password is still recorded.
    int m_passwordMinimum = 15;
    bool m_registrationOpen = true;
    bool m_norvelAccountsEnabled = false;
    // True while m_norvelAccountsEnabled is false. The flags are independent, and setting one does
    // not adjust the others.
    bool m_norvelCentralMode = true;
    bool m_norvelSigninAvailable = false;
    bool m_norvelNativeAvailable = false;
    // beginNorvelSignin() and cancelNorvelSignin() leave this alone; a test steps through a
    // sign-in by changing it together with m_norvelComparisonCode and then calling touch().
    bool m_norvelSigninPending = false;
    QString m_norvelComparisonCode;
    bool m_norvelSigninLinkAvailable = false;
    bool m_norvelGlobalLogout = false;
    // loadAuthInfo() and ensureAuthInfo() do not move it on, so a test writes the next state as
    // plain text.
    QString m_authInfoState = QStringLiteral("idle");
    // False unless a test allows it; the account methods do not consult it before recording.
    bool m_accountTransportAllowed = false;
    QVariantMap m_accountStatus;
    // Not worked out from m_workspaces: an empty list does not turn it on, and
    // createFirstWorkspace() does not turn it off.
    bool m_needsFirstWorkspace = false;
    QVariantMap m_firstWorkspaceStatus;
    // Together with the flag below it gives the review page a starting filter. The setters record
    // a request but do not write either member.
    QString m_reviewScope = QStringLiteral("review");
    bool m_reviewOnlySubmitted = true;
    // Not filtered by the fake. Changing the scope or the submitted flag leaves the same rows, so
    // a test supplies the list that fits.
    QVariantList m_reviewPeriods;
    // openReview() does not fill this; a test puts in the detail and calls touch().
    QVariantMap m_reviewDetail;
    QStringList m_reviewActions;
    bool m_canPreparePeriod = false;
    QVariantMap m_periodPreview;
    QVariantMap m_reviewStatus;
    // A test can raise this after the window has read it, then look at the generation in the next
    // recorded call to see which value was used.
    int m_scopeGeneration = 1;
    QString m_actorId;
    QVariantMap m_earnings;
    // Its property sends no change signal, so a test without dictation sets false ahead of
    // loading.
    bool m_dictationAvailable = true;
    // Holds the whole dictation state in one map. clearDictation() and cancelDictation() record a
    // call and leave the map as it is.
    QVariantMap m_dictation;
    // Separate from m_updateVersion; a test that shows an update sets both, and dismissUpdate()
    // clears neither.
    bool m_updateAvailable = false;
    QString m_updateVersion;
    // Constant for the window: set it before the window loads.
    QString m_defaultServer = QStringLiteral("https://api.tallyway.example");

    // Runs after every recorded call, for a test that needs a call's side effect (e.g. busy set at once,
    // as the Controller does when a request starts). The fake is const in its const members; the hook
    // gets the call's name and arguments.
    std::function<void(const QString &name, const QVariantList &arguments)> m_onCall;

    // What the invokable methods that return something answer.
    QVariantMap m_catalogItems; // resource -> list of items
    // Left empty, the answer is false. An installed function receives both confirmations, so it
    // can, for example, allow submission when confirmLock is true and refuse otherwise.
    std::function<bool(bool confirmLock, bool confirmSplits)> m_canSubmitPeriod;
    // The same answer for all arguments; set it to false to play a refused entry.
    bool m_addManualResult = true;
    // Gets the query as the window sent it, so any matching or limit on the number of results is
    // up to the test's function.
    std::function<QVariantList(const QString &query)> m_recentSuggestions;
    // The stored interface language ("he" unless "en" is stored), as uiLanguage() reads it.
    QString m_uiLanguage = QStringLiteral("he");
    // The formatting members answer through these; by default they cannot format anything.
    std::function<QString(const QString &, const QString &)> m_entryDay;
    // Separate from the other two formatters, so a test can install just the one it needs; the
    // rest keep answering with empty text.
    std::function<QString(const QString &, const QString &)> m_entryStamp;
    // Called with the timestamp first and the zone second; whatever it returns reaches the window
    // unchanged.
    std::function<QString(const QString &, const QString &)> m_entryInputStamp;

Q_SIGNALS:
    // Carries no hint of what changed, so bindings on any of its properties are evaluated again.
    void changed();
    // Kept apart from changed() so that a passing second re-reads elapsed and earnings without
    // touching the lists.
    void tick();
    // Not sent by touch() or report(). Qt signals are public, so a test emits it directly.
    void ready();
    // Emitted by the test as well, after it has put the outcome into m_dictation, so that a
    // handler reads the new state.
    void dictationResult();

private:
    // Methods without parameters rely on the empty default, so their recorded argument list has
    // size 0.
    void record(const QString &name, const QVariantList &arguments = {}) const;
    // The formatter is taken by reference to the member itself, so one that m_onCall installs
    // during recording is already used for that same call.
    QString format(const QString &name, const std::function<QString(const QString &, const QString &)> &formatter,
        const QString &timestamp, const QString &zone) const;

    // Const members are recorded too.
    mutable QList<Call> m_calls;
};
