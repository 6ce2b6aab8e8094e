#pragma once

#include "accounts/norvelsigninlink.h"
#include "dictation/dictation.h"
#include "dictation/downloadrate.h"
#include "network/requestroutine.h"
#include "records/recordreader.h"
#include "store/vault.h"
#include "sync/durablejson.h"
#include "sync/lastsavedstate.h"
#include "sync/snapshotreply.h"
#include "sync/syncengine.h"
#include "sync/syncstate.h"
#include "time/entryops.h"
#include "time/entrysuggestionrules.h"
#include "time/workspaceprojection.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

// The browser sign-in link that is being shown to the user (memory only, never stored).
using NorvelSigninLinkState = NorvelSigninLink;

// The one object through which the window reaches the application. It holds the whole in-memory
// state of the run: the server connection, the identity, the selected workspace, the durable state
// with its offline queue, the report, import and review results, the dictation state and the status
// line. The window sees it as the context property `controller`.
//
// The implementation is split by concern, each part in its concern's folder beside the rules it uses:
// controller/controller.cpp (construction, status line, scope, language, the request routine's use);
// sync/ controller_sync.cpp (durable state, queue, projection, push) and controller_connection.cpp;
// accounts/controller_accounts.cpp; time/ controller_timer.cpp, controller_entries.cpp,
// controller_catalog.cpp; reports/ controller_reports.cpp, controller_import.cpp;
// timesheets/controller_timesheets.cpp; desktop/controller_updates.cpp;
// dictation/controller_dictation.cpp. Those files belong to the controller layer wherever they sit;
// the rest of each folder does not know the Controller.
class Controller : public QObject
{
    Q_OBJECT

    Q_PROPERTY(QString server READ server NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    // The status line holds the server's own words (a refusal it explained), not a text of ours.
    Q_PROPERTY(bool messageFromServer READ messageFromServer NOTIFY changed)
    // Counts the results and refusals the status line has reported (each fail, failBackground,
    // announce and stored write), so that the window can tell one from the next also when both read
    // the same; the line's other texts are progress or the state of the connection.
    Q_PROPERTY(int resultSerial READ resultSerial NOTIFY changed)
    Q_PROPERTY(QString elapsed READ elapsed NOTIFY tick)
    Q_PROPERTY(QString workspace READ workspace NOTIFY changed)
    Q_PROPERTY(QString timezone READ timezone NOTIFY changed)
    Q_PROPERTY(QVariantList workspaces READ workspaces NOTIFY changed)
    Q_PROPERTY(QVariantList projects READ projects NOTIFY changed)
    Q_PROPERTY(QVariantList entries READ entries NOTIFY changed)
    // The same rows as `entries`, each a projected entry that converts to its JSON: the entry list's
    // presentation reads its few members in place instead of a JSON copy of every entry.
    Q_PROPERTY(QVariantList entryRows READ entryRows NOTIFY changed)
    // The day figures of `entryRows`, row by row (day label, header, day total, last of the day),
    // worked out with the lists in the zone they name, so that the window only takes them in.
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
    // A request the user waits for is out, or an action of the user's waits for the push under way.
    // Background work (the periodic sync, the reload after an acknowledgement or a discard, pushes,
    // the connection the program makes by itself at start-up or to retry) never sets it.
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
    // The built-in server address that start-up uses when none is configured.
    Q_PROPERTY(QString defaultServer READ defaultServer CONSTANT)

public:
    // A reply of the request routine: the reply object and the HTTP status (0 when unreachable).
    using ReplyCallback = std::function<void(const QJsonObject &, int)>;
    // Seams for the modal file dialogs, so tests can answer them; an empty result means cancelled.
    using SaveFileChooser
        = std::function<QString(const QString &title, const QString &suggestedName, const QString &filter)>;
    using OpenFileChooser = std::function<QString(const QString &title, const QString &filter)>;
    using UrlOpener = std::function<bool(const QUrl &)>;
    using Clock = std::function<QDateTime()>;

    explicit Controller(QObject *parent = nullptr);
    ~Controller() override;

    // ---- Window interface: invokable methods ----
    Q_INVOKABLE void connectServer(const QString &url);
    Q_INVOKABLE void loginAccount(const QString &email, const QString &password);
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
    Q_INVOKABLE void editEntry(const QString &id, const QString &description, const QString &projectId, bool billable,
        const QString &start, const QString &stop, int generation = -1, int expectedVersion = -1);
    Q_INVOKABLE void deleteEntry(const QString &id, int generation = -1, int expectedVersion = -1);
    Q_INVOKABLE void restoreEntry(const QString &id, int generation = -1, int expectedVersion = -1);
    Q_INVOKABLE void splitEntry(const QString &id, const QString &at, int generation = -1, int expectedVersion = -1);
    Q_INVOKABLE void mergeEntries(const QStringList &ids, const QString &metadataFrom, int generation = -1);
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
    Q_INVOKABLE bool canSubmitPeriod(bool confirmLock, bool confirmSplits) const;
    Q_INVOKABLE void clearAccountStatus();
    Q_INVOKABLE void setReviewScope(const QString &scope);
    Q_INVOKABLE void setReviewOnlySubmitted(bool value);
    Q_INVOKABLE void loadReviews();
    Q_INVOKABLE void openReview(const QString &id);
    Q_INVOKABLE void reviewAction(const QString &action, const QString &reason);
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
    Q_INVOKABLE bool addManual(
        const QString &description, const QString &projectId, const QString &from, const QString &to, bool billable);
    Q_INVOKABLE void queryReport(const QString &kind, const QString &fromDate, const QString &toDate,
        const QString &zone, const QString &group, const QString &projectId = QString(),
        const QString &billable = QString(), const QString &search = QString());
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
    // While storeKeyMissing: moves this server's unreadable store aside (kept, never deleted) and
    // starts a new one; the key is looked for once more first.
    Q_INVOKABLE void setAsideUnreadableStore();
    Q_INVOKABLE void synchronize();
    Q_INVOKABLE QVariantList recentSuggestions(const QString &query = QString()) const;
    Q_INVOKABLE void checkForUpdates(bool manual = true);
    Q_INVOKABLE void dismissUpdate();
    Q_INVOKABLE void openDownloads();
    Q_INVOKABLE void startTimerWithMetadata(
        int generation, const QString &description, const QString &projectId, bool billable, const QStringList &tagIds);
    Q_INVOKABLE QString entryDay(const QString &timestamp, const QString &zone) const;
    Q_INVOKABLE QString entryStamp(const QString &timestamp, const QString &zone) const;
    Q_INVOKABLE QString entryInputStamp(const QString &timestamp, const QString &zone) const;
    Q_INVOKABLE QString uiLanguage() const;
    Q_INVOKABLE void setUiLanguage(const QString &language);

    // ---- Window interface: property getters ----
    QString server() const { return m_server; }
    QString message() const { return m_message; }
    bool messageFromServer() const { return !m_serverWords.isEmpty() && m_message == m_serverWords; }
    int resultSerial() const { return m_resultSerial; }
    QString elapsed() const;
    QString workspace() const { return m_workspace; }
    QString timezone() const { return m_timezone; }
    QVariantList workspaces() const { return m_workspaces.toVariantList(); }
    QVariantList projects() const;
    QVariantList entries() const;
    QVariantList entryRows() const { return m_entryLists.entries; }
    EntryDayRows entryDays() const { return m_entryLists.days; }
    QVariantList deletedEntries() const;
    bool canManageCatalog() const;
    QVariantList reportRows() const;
    QVariantMap timer() const { return m_projectedTimer.toVariantMap(); }
    QVariantMap reportTotals() const;
    bool reportHasMore() const;
    QVariantMap importPreview() const;
    QVariantList importHistory() const;
    QStringList importActions() const;
    QVariantMap importReconciliation() const;
    int pending() const { return int(m_queue.size()); }
    bool busy() const { return m_busy || committing() || !m_waitingActions.isEmpty(); }
    bool accountSignedIn() const;
    QString accountName() const;
    QVariantList periods() const;
    QString conflictDetails() const;
    bool secureStorage() const;
    // This server's local store holds a state, but no key for it was found in the secret store.
    bool storeKeyMissing() const;
    int passwordMinimum() const { return m_passwordMinimum; }
    bool registrationOpen() const { return m_registrationOpen; }
    bool norvelAccountsEnabled() const { return m_norvelAccountsEnabled; }
    bool norvelCentralMode() const { return m_norvelCentralMode; }
    bool norvelSigninAvailable() const { return m_norvelSigninAvailable; }
    bool norvelNativeAvailable() const { return m_norvelNativeAvailable; }
    bool norvelSigninPending() const { return !m_norvelNativePending.isEmpty(); }
    QString norvelComparisonCode() const;
    bool norvelSigninLinkAvailable() const;
    bool norvelGlobalLogout() const { return m_norvelGlobalLogout; }
    QString authInfoState() const { return m_authInfoState; }
    bool accountTransportAllowed() const;
    QVariantMap accountStatus() const { return m_accountStatus.toVariantMap(); }
    bool needsFirstWorkspace() const;
    QVariantMap firstWorkspaceStatus() const { return m_firstWorkspaceStatus.toVariantMap(); }
    QString reviewScope() const { return m_reviewScope; }
    bool reviewOnlySubmitted() const { return m_reviewOnlySubmitted; }
    QVariantList reviewPeriods() const { return m_reviewPeriodList; }
    QVariantMap reviewDetail() const { return m_reviewDetail.toVariantMap(); }
    QStringList reviewActions() const;
    bool canPreparePeriod() const;
    QVariantMap periodPreview() const { return m_periodPreview.toVariantMap(); }
    QVariantMap reviewStatus() const { return m_reviewStatus.toVariantMap(); }
    int scopeGeneration() const { return m_scopeGeneration; }
    QString actorId() const;
    QVariantMap earnings() const;
    bool dictationAvailable() const { return Dictation::platformSupported(); }
    QVariantMap dictation() const { return m_dictation.toVariantMap(); }
    bool updateAvailable() const { return m_updateAvailable; }
    QString updateVersion() const { return m_updateVersion; }
    QString defaultServer() const;

    // ---- Status line ----
    // A failure the user must see: held against routine progress texts for failureHold ms.
    void fail(const QString &text);
    // A failure shown without holding the line.
    void failBackground(const QString &text);
    // A refusal answered by the server: as fail(); when the text is the reply's own error message the
    // line counts as the server's words (messageFromServer), which the window may show as such.
    void failReply(const QJsonObject &reply, const QString &text);
    // The result of something the user asked for (a split, a created catalog item, a finished import):
    // replaces the line and holds it against the status a reload leaves for resultHold ms, or until
    // the user's next mouse press or key press, so that the reload which follows cannot take it away
    // unread. Emits nothing.
    void announce(const QString &text);
    // A progress text of a request the user made; dropped (not kept for later) while a failure is
    // held. It replaces a held result, whose hold ends. Emits nothing.
    void routine(const QString &text);
    // The status a reload leaves ("Connected to …"); dropped while a failure or a result is held.
    // Emits nothing.
    void reloadStatus(const QString &text);
    // A failure of background work (a push, a background load): shown without holding the line, and
    // without touching busy, which belongs to the user's own requests.
    void failQuietly(const QString &text);
    // A request the user waits for begins: busy is set, and a background load under way is abandoned
    // (its result dropped) and run again once the user's requests are over.
    void beginUserRequest();
    // A failure or a result holds the line now.
    bool lineHeld() const
    {
        return m_failureClock.isValid() && m_failureClock.elapsed() < (m_holdingResult ? m_resultHold : m_failureHold);
    }
    bool failureHeld() const { return !m_holdingResult && lineHeld(); }
    // Recounts scopeGeneration from the server, identity, workspace and request epoch.
    void touchScope();
    bool eventFilter(QObject *watched, QEvent *event) override;

    // ---- Request routine ----
    // Sends method + server + "/v1" + path through the request routine, with this connection's
    // server and session. The callback runs at most once, never after the request epoch moved
    // on; status 0 means no answer, an oversized body or a body that is not JSON.
    void send(const QByteArray &method, const QString &path, const QJsonObject &body, ReplyCallback callback,
        const QString &idempotencyKey = QString(), qint64 expectedVersion = 0);

    // ---- Start-up ----
    // The connection the program makes by itself when it starts: background work, like a retry of
    // the identity. It sets no busy and holds no action of the user's, so the stored workspace is
    // usable as soon as the store is read, whatever the server does; the status line says that the
    // server is being reached until it answers. connectServer() is the user's own (Settings), which
    // the user waits for.
    void connectOnStart(const QString &url);
    // The secret store's library loaded beside the window's making (see Vault::prepareSecretStore).
    void prepareSecretStore();

    // ---- Settings read by main and the tray ----
    void setReadOnly(bool readOnly) { m_readOnly = readOnly; }
    bool readOnly() const { return m_readOnly; }
    QString deviceId() const { return m_deviceId; }

    // ---- Seams for main and the benchmarks (the tests' own are in ControllerProbe) ----
    void setSaveFileChooser(SaveFileChooser chooser) { m_saveFileChooser = std::move(chooser); }
    // Writes now whatever is shown but not yet stored: the state of the grouped writes still to come
    // and the save put off for server-owned cache. What quitting does; also when the desktop session
    // asks the application to save before it ends.
    void writeOutstanding();
    Vault *vault() { return m_vault; }
    QNetworkAccessManager *networkManager() { return m_requests->networkManager(); }

Q_SIGNALS:
    void changed();
    void tick();
    void ready();
    void dictationResult();

private:
    // Tests reach the internal state through this one door (tests/support/controllerprobe.h).
    friend class ControllerProbe;

    QDateTime now() const;
    // Where the request routine sends: this connection's server, with the session while signed in.
    RequestRoutine::Target requestTarget() const;
    QString chooseSaveFile(const QString &title, const QString &suggestedName, const QString &filter);
    QString chooseOpenFile(const QString &title, const QString &filter);
    bool openUrl(const QUrl &url);

    // Durable state and queue (controller_sync.cpp)
    // The durable state: its members as held, the snapshot's entries as records.
    SyncState::Durable durable() const;
    // The same as JSON for the rules that do not read the snapshot (the account rules), without
    // "snapshot": a state in that view handed back to be saved or applied (saveState, writeState,
    // applyDurable) keeps the snapshot held now, while one that has a "snapshot" gives its own.
    QJsonObject durableState() const;
    SyncState::Durable durableOf(const QJsonObject &state) const;
    // Takes the members of a durable state, projects it and moves the scope on; the members alone
    // for a caller that projects later.
    void applyDurable(const QJsonObject &state);
    void applyDurable(const SyncState::Durable &state);
    void applyDurableMembers(const SyncState::Durable &members);
    // Stores the durable state as it is: on the store thread, unless it needs no write now
    // (writeNotNeeded); a failed write is said on the status line.
    void persist();
    bool enqueue(const QString &operation, const QString &entityId, qint64 baseVersion, const QJsonObject &payload);
    bool entityBlocked(const QString &entityId) const;
    // What a projection reads of the Controller.
    struct ProjectionInputs
    {
        QString workspace;
        QJsonObject me;
        Snapshot snapshot;
        QJsonObject timer;
        QJsonArray queue;
        bool sameAs(const ProjectionInputs &other) const;
    };
    // Projects the durable state for the window unless nothing it reads changed since the last
    // projection: here and now, or on the engine thread, `then` running once the result is applied
    // (at once when there was nothing to do). A projection the engine would finish after a newer
    // one began is not applied; the newer state is projected then instead.
    //
    // Here and now, the entries and the timer change at once; the lists of a large workspace follow
    // from the engine with a changed() of their own (ListsWhen::Soon), or are built here as well.
    enum class ListsWhen { Soon, Now };
    void projectQueue(ListsWhen when = ListsWhen::Soon);
    void projectInBackground(std::function<void()> then);
    // Lists the projected entries on the engine for the window (see projectQueue).
    void listInBackground();
    ProjectionInputs projectionInputs() const;
    void applyProjection(WorkspaceProjection projection, const ProjectionInputs &inputs);
    void applyLists(WorkspaceProjection::Listed listed);
    // Lists the projected entries again when the lists shown were made in another zone than
    // `timezone` (their rows' day labels are the zone's): here and now for a small workspace, else on
    // the engine.
    void listInZone();
    bool timeLocked(const QString &start, const QString &stop) const;
    QJsonArray timesheetPeriods() const;
    void nextMutation();
    void onPushReply(const QJsonObject &head, const QJsonObject &reply, int status);
    // A push has ended without the chain going on by itself: what waited for it runs.
    void pushEnded();
    // Keeps `action` (the action being called, called again) when a push or a commit is under way or
    // other actions wait before it; true when it was kept, and the caller then returns.
    bool waitForPush(std::function<void()> action);
    // Keeps a change of the user's (`action`, the change being called, called again) made while a
    // state a request left is being written (a discard, a sign-in, a renewal, a sign-out): applying
    // that state would drop a change queued meanwhile. It runs once the write is over and its outcome
    // applied, in order after the actions kept before it, and is then queued or refused by its own
    // checks, exactly once. True when it was kept, and the caller then returns.
    bool waitForCommit(std::function<void()> action);
    // Goes on with what waited: the actions that waited for a push or a commit, in order, each once
    // neither a push, a commit nor a request of the user's is under way; then the next push, or a
    // background load that a request of the user's held back.
    void resume();
    // After every changed(): once the user's request is over, what waited for it goes on.
    void afterChange();
    // Asks the server to close the conflict review of a discarded change (busy while it is out);
    // one it could not close is kept for the next synchronize().
    void acknowledgeConflict(const QString &mutationId);
    // Stores a whole durable state: at once, or, when it differs from what is stored only in what
    // the server owns, later (see writeNotNeeded); true when it was written or put off.
    // A state handed over as JSON is written with the keys it has, as it came (`written`: every
    // member but the snapshot, as written).
    bool saveState(const QJsonObject &state);
    bool saveState(const SyncState::Durable &state);
    bool saveState(const SyncState::Durable &state, const QJsonObject &written);
    // True when `state` needs no write now: it is what was saved last, or differs from that only in
    // what the server owns, and its save is put off.
    bool writeNotNeeded(const SyncState::Durable &state);
    // Makes the text of a whole durable state on the store thread (see Vault::Serializer).
    Vault::Serializer serializer(const QJsonObject &written, const Snapshot &snapshot) const;
    // Writes a whole durable state through the Vault now.
    bool writeState(const QJsonObject &state);
    bool writeState(const SyncState::Durable &state);
    bool writeState(const SyncState::Durable &state, const QJsonObject &written);
    // Writes the durable state as it is on the store thread, in the order given with every other
    // save. Writes are grouped: one is written at a time and at most one more waits, which takes the
    // state as it is when it starts, so that every change made meanwhile goes into one write. `then`
    // runs once a write that began after this call has finished (written or failed).
    void writeStateInBackground(std::function<void(bool written)> then);
    void startGroupedWrite();
    // Writes `state`, the durable state as a request of the user's leaves it, on the store thread
    // before the request applies its outcome: `then` runs once it is written or failed, and only
    // then does the caller apply or announce anything. The GUI thread returns to its event loop
    // meanwhile. busy() holds throughout; m_busy stays as the caller left it (a reply keeps the
    // request's, whose end then goes on as a request's does). Commits are written one at a time in
    // the order given, each after the write under way; until the last has run its `then`, no grouped
    // write starts (it would write the state without the outcome), no change is queued (applying the
    // outcome would drop it), and actions that wait for a push wait for it too. Commits that waited
    // behind a grouped write that failed fail too, unwritten: what that write took back may be in
    // their states.
    void commitState(const QJsonObject &state, std::function<void(bool written)> then);
    // A rule that persists and then commits (AccountState's session transitions,
    // SyncState::discardBlocked), run on the durable state with its save given to commitState.
    // False, with the rule's refusal in `refusal`, when it refused before saving; otherwise `then`
    // runs once the write ended: with the new state, or with the rule's own words for a failed save.
    using Rule = std::function<bool(QJsonObject &state, const SyncState::SaveCallback &save, QString *problem)>;
    using CommitDone = std::function<void(bool written, const QJsonObject &state, const QString &failure)>;
    bool commitRule(const Rule &rule, QString *refusal, CommitDone then);
    void giveCommit();
    // After a write ended: the next commit, else the grouped write that waits.
    void writeNext(bool lastWritten);
    bool committing() const { return !m_commits.isEmpty(); }
    // Writes the state whose save was put off, if any: now, or on the store thread.
    void writeOwedSave();
    void writeOwedSaveInBackground();
    // writeOutstanding() as the Controller goes: the store thread's write under way is superseded by
    // that write instead of being finished first.
    void writeOutstandingAtQuit();
    void onSyncTimer();

    // Connection (controller_connection.cpp)
    // Who a load of the identity, the workspaces and the snapshot is for. A load the user waits for
    // (connecting, Sync, a reload after the user's own change) keeps busy set until it ends. A
    // background load (the periodic sync, the reload after an acknowledgement or a discard, a retry)
    // sets nothing the window waits on; any request of the user's abandons it, and it is given up
    // when it has not ended after backgroundLimit ms.
    enum class LoadFor { User, Background };
    struct LoadRun
    {
        LoadFor origin = LoadFor::User;
        bool abandoned = false;
        // The snapshot request on its way, to abort when the load is abandoned.
        QPointer<QNetworkReply> reply;
    };
    using Run = std::shared_ptr<LoadRun>;
    Run startLoad(LoadFor origin);
    // connectServer() for whoever asked: the user, or the program at start-up (see connectOnStart).
    void connectTo(const QString &url, LoadFor origin);
    // Whether a background load is under way.
    bool backgroundLoading() const { return !m_backgroundRun.expired(); }
    // Gives up the background load under way, if any; `again`: it runs again once the user's
    // requests are over.
    void abandonBackground(bool again);
    // The end of a load's road on a failure: busy cleared for the user's, nothing for a background one.
    void loadFailed(const Run &run, const QString &text);
    void synchronize(LoadFor origin);
    // The loading part of a sync: the identity and workspaces when they are not loaded, else the
    // selected workspace's snapshot.
    void reload(LoadFor origin);
    void fetchIdentity(LoadFor origin = LoadFor::User);
    void fetchIdentity(const Run &run);
    void onIdentityRetry();
    void onWorkspaces(const QJsonObject &reply, int status, const Run &run);
    void loadWorkspace(LoadFor origin = LoadFor::User);
    void loadWorkspace(const Run &run);
    // What the engine thread made of a snapshot reply: its digest and the reply read into records.
    struct SnapshotReading
    {
        QByteArray digest;
        RecordReader::Reply reply;
    };
    // A snapshot reply of status 200 read on the engine thread as it arrives.
    struct SnapshotStream;
    // What a snapshot load was asked under: the workspace, whether a failure held the line then, and
    // how many acknowledgements had been applied (a snapshot asked for before an acknowledgement
    // may not yet hold what it acknowledged).
    struct SnapshotAsk
    {
        QString workspace;
        bool heldAtStart = false;
        Epoch::Token acknowledged = 0;
    };
    void askForSnapshot(const Run &run, const SnapshotAsk &ask);
    // Has the engine finish reading a snapshot reply (`stream` holds what it read of a body of status
    // 200 as it came, `body` any other), then applies it, unless a newer reply, connection or
    // workspace overtook it meanwhile.
    void readSnapshotReply(QByteArray body, int status, bool oversized, const std::shared_ptr<SnapshotStream> &stream,
        const Run &run, const SnapshotAsk &ask);
    // Takes from `reading` what it keeps.
    void applySnapshotReading(SnapshotReading &reading, const Run &run, const SnapshotAsk &ask);
    void askForServerTimer(const Run &run, const SnapshotAsk &ask);
    // Whether a step of the load may still go on: not abandoned, and the same workspace.
    bool loadCurrent(const Run &run, const QString &workspace) const;
    void onVaultReady();
    // Applies the stored state that the load of `load` read (under that request epoch, server and
    // store generation), unless a newer connection overtook it.
    void applyStoredState(const DurableJson::Stored &read, Epoch::Token load, Epoch::Token requests,
        const QString &server, quint64 storeGeneration);
    // The stored state is loaded and shown: the connection goes on.
    void onStoreLoaded();
    void onTick();

    // Accounts (controller_accounts.cpp)
    void setAccountStatus(bool ok, const QString &code, const QString &detail = QString());
    void revokeUnstoredSession(const QString &token);
    bool norvelPendingCurrent() const;
    // Stores the durable state with `record` as the pending browser sign-in (empty: none) through
    // commitState; `saved` is false at once in the read-only probe or without an unlocked store.
    void persistNorvelPending(const QJsonObject &record, std::function<void(bool saved)> then);
    void revokeUnstoredNativeSession(const QJsonObject &reply);
    // The link of the pending browser sign-in while it may still be offered, else an empty URL.
    QUrl norvelSigninUrl() const;
    void onLoginReply(const QJsonObject &reply, int status);
    // A new session's state is written: replies to requests of the previous one arrive nowhere, its
    // results go, and the identity and workspace of the account signed in load.
    void enterSession(const QJsonObject &state);
    void onRenewalReply(const QJsonObject &reply, int status);
    void onLogoutReply(const QJsonObject &reply, int status);
    void onNorvelStartReply(const QJsonObject &reply, int status, Epoch::Token requests, const QString &identityId,
        const QString &expectedUserId, const QString &verifier);
    void onNorvelExchangeReply(const QJsonObject &sent, const QJsonObject &reply, int status);
    void onFirstWorkspaceReply(const QJsonObject &reply, int status);
    // Empties what belonged to the previous session: the report, the import job and the review.
    void clearSessionResults();
    // A request outside the routine that ends a session the device did not keep.
    void sendRevocation(const QByteArray &method, const QString &path, const QString &token, const QByteArray &body);

    // Timer (controller_timer.cpp)
    bool timerFence(int generation, const QString &timerId, int version);
    using TimerPayload
        = QJsonObject (*)(const QJsonObject &timer, bool periodLocked, const QDateTime &now, QString *error);
    void fencedTimerChange(
        const QString &operation, int generation, const QString &timerId, int version, TimerPayload payloadFor);
    static QString formatSeconds(qint64 seconds);

    // Entries (controller_entries.cpp)
    bool entryFence(const QJsonObject &entry, int generation, int expectedVersion);
    void onSplitOrMergeReply(
        const QJsonObject &reply, int status, const QString &successText, const QString &fallbackText);
    QJsonObject entryById(const QString &id) const;

    // Catalog (controller_catalog.cpp)
    QJsonObject catalogItem(const QString &resource, const QString &id) const;
    void catalogRequest(const QByteArray &method, const QString &path, const QJsonObject &body, qint64 expectedVersion,
        const QString &successText);

    // Import (controller_import.cpp)
    // One chunk request of the current job; its answer decides whether the loop goes on.
    void sendImportChunk();
    // The next turn of the chunk loop for that job, begun under that request epoch after the chunk
    // of that token answered.
    void continueImport(const QString &jobId, Epoch::Token requests, Epoch::Token chunk);

    // Reports (controller_reports.cpp)
    // Where the current report was made. Its pages and exports go to that server and workspace,
    // also after the user switched to another one.
    struct ReportBinding
    {
        QString snapshotId;
        QString server;
        QString workspace;
    };
    void onReportPage(const QJsonObject &page, int status, const QString &selectedAtSend);
    // A page request to the server of a report that is not the one connected now (no session of
    // this connection is sent there).
    void getFromReportServer(const QString &server, const QString &path, ReplyCallback callback);

    // Review (controller_timesheets.cpp)
    void setReviewStatus(bool ok, const QString &code, const QString &detail = QString());
    void clearReview();
    // What a period or review request was sent under; its reply applies only while both still hold.
    struct ReviewTicket
    {
        Epoch::Token review = 0;
        QString workspace;
    };
    // Raises the review epoch and sets busy for one period or review request.
    ReviewTicket beginReviewRequest();
    bool reviewCurrent(const ReviewTicket &ticket) const;
    // reviewStatus for a failed request: "network" or "server" with the server's message.
    void setReviewFailure(int status, const QJsonObject &reply);

    // Dictation (controller_dictation.cpp)
    bool dictationScopeCurrent() const;
    bool applyDictationText(const QString &text);
    void onDictationProbed(bool available, const QString &reason);
    void onDictationListening();
    void onDictationProcessing();
    void onDictationModelProgress(qlonglong received, qlonglong total);
    void onDictationModelFinished(bool ok, const QString &reason);
    void onDictationFinished(const QString &status, const QString &text, const QString &reason);

    // Members, in the order they are constructed.
    RequestRoutine *m_requests = nullptr;
    Vault *m_vault = nullptr;
    QTimer m_tickTimer;
    QTimer m_syncTimer;
    // Started by a held failure or a held result (m_holdingResult), which hold the line for
    // m_failureHold or m_resultHold ms from then.
    QElapsedTimer m_failureClock;
    int m_failureHold = 10000;
    int m_resultHold = 6000;
    bool m_holdingResult = false;
    int m_identityRetryCount = 0;
    int m_authInfoRetryCount = 0;
    QTimer m_identityRetryTimer;
    QTimer m_authInfoRetryTimer;
    QString m_authInfoState = QStringLiteral("idle");
    // The request epoch's token when the load of /auth/info under way was asked for.
    Epoch::Token m_authInfoAskedUnder = 0;
    bool m_identityLoaded = false;
    int m_scopeGeneration = 0;
    QString m_scopeKey;
    Dictation m_dictationClient;
    QJsonObject m_dictation;
    QJsonObject m_dictationScope;
    // The speed of the model download under way, on a clock started with it, and when the map was
    // last given it.
    DownloadRate m_modelRate;
    QElapsedTimer m_modelClock;
    qint64 m_modelRateToldAt = 0;
    QString m_server;
    QString m_workspace;
    QString m_timezone = QStringLiteral("Asia/Jerusalem");
    QString m_message;
    // The last refusal the server worded itself that went onto the status line.
    QString m_serverWords;
    int m_resultSerial = 0;
    QString m_deviceId;
    QString m_updateVersion;
    bool m_updateAvailable = false;
    NorvelSigninLinkState m_signinLink;
    QJsonObject m_auth;
    QJsonObject m_me;
    QJsonObject m_projectedTimer;
    QJsonObject m_serverTimer;
    Snapshot m_snapshot;
    QJsonObject m_report;
    QJsonObject m_importJob;
    QJsonObject m_norvelNativePending;
    QJsonArray m_workspaces;
    QJsonArray m_projects;
    // m_projects as the window reads them, made once per change (see m_reportRowList).
    QVariantList m_projectList;
    // The projected entries: records with their flags, whose JSON (with the list row's
    // `duration_text`) is made when one is read.
    ProjectedEntries m_entries;
    // Built from m_entries with each projection (for a large workspace after a change of the queue,
    // a moment later on the engine), so reading the lists or asking for suggestions while nothing
    // changed costs no work.
    EntryOps::Lists m_entryLists;
    // m_entryLists.entries as JSON objects, made at the first read of `entries` after a change: the
    // window's presentation reads the rows in place (`entryRows`), so only a script that reads the
    // property pays for the copy.
    mutable std::optional<QVariantList> m_entryJsonList;
    EntrySuggestionRules::Index m_suggestionIndex;
    QJsonArray m_queue;
    QJsonArray m_reportRows;
    // m_reportRows as the window reads them, made once per change of the rows: QML reads the
    // property again for every row it indexes, which must not convert every row each time.
    // Made at the first read after a change, so that nothing but the window pays for the copy.
    mutable QVariantList m_reportRowList;
    mutable bool m_reportRowListStale = false;
    ReportBinding m_reportBinding;
    // The largest report export accepted (256 MiB), and how long an export may go without data.
    qint64 m_reportExportLimit = 268435456;
    int m_reportExportTimeout = 12000;
    QJsonArray m_recoveryHistory;
    // The discarded change whose conflict review the server could not close yet, and the token of
    // the request epoch it belongs to (memory only).
    QString m_unacknowledgedConflict;
    Epoch::Token m_unacknowledgedConflictUnder = 0;
    QJsonArray m_importHistory;
    QJsonObject m_importReconciliation;
    // A request the user waits for is out (what busy() says, but for the actions waiting on a push).
    bool m_busy = false;
    // As busy was at the last changed(): its end lets waiting actions, pushes and an abandoned
    // background load go on.
    bool m_busyAtLastChange = false;
    bool m_resumeScheduled = false;
    bool m_pushInFlight = false;
    // Actions of the user's that must not overlap a push (connecting, signing in and out, switching
    // workspace, splits, merges, timesheet actions, …), taken while one was under way: run in order
    // once it is over, each after the request of the one before, and before the next push.
    QList<std::function<void()>> m_waitingActions;
    bool m_runningWaitingAction = false;
    // The background load under way (expired when none), and whether one was abandoned for the
    // user's request and is owed once that is over.
    std::weak_ptr<LoadRun> m_backgroundRun;
    bool m_backgroundOwed = false;
    int m_backgroundLimit = 120000;
    // Raised by every acknowledgement and discard applied to the state: a snapshot or timer asked
    // for before one may not hold what it acknowledged.
    Epoch m_acknowledged;
    // Queued changes not yet written on this device (by mutation id); none is pushed until then.
    QSet<QString> m_unwritten;
    // Whole-state writes, one on the store thread at a time (a grouped write or a commit); what
    // waits for the next grouped write; the commits not yet done, the first given when none else is.
    bool m_writeInFlight = false;
    QList<std::function<void(bool written)>> m_nextWriteDone;
    struct Commit
    {
        SyncState::Durable state;
        QJsonObject written; // every member but the snapshot, as the rule left them
        std::function<void(bool written)> then;
    };
    QList<Commit> m_commits;
    // Set when a write that holds everything supersedes those given to the store thread before it.
    std::shared_ptr<std::atomic<bool>> m_writesSuperseded = std::make_shared<std::atomic<bool>>(false);
    // From the store's unlock until its state is loaded and projected.
    bool m_storeLoading = false;
    // Who asked for the connection under way: its load, once the store is read, is theirs.
    LoadFor m_connectOrigin = LoadFor::User;
    // Raised by each load of the stored state: only the latest one ends m_storeLoading.
    Epoch m_storeLoad;
    bool m_importPauseRequested = false;
    // Raised by each chunk request, so a turn of the chunk loop that a newer chunk overtook does nothing.
    Epoch m_importChunk;
    bool m_signedOut = false;
    bool m_readOnly = false;
    int m_passwordMinimum = 15;
    bool m_registrationOpen = true;
    bool m_norvelAccountsEnabled = false;
    bool m_norvelCentralMode = true;
    bool m_norvelSigninAvailable = false;
    bool m_norvelNativeAvailable = false;
    bool m_norvelGlobalLogout = false;
    bool m_noWorkspaceListed = false;
    QJsonObject m_firstWorkspaceRequest;
    QJsonObject m_firstWorkspaceStatus;
    QJsonObject m_accountStatus;
    QJsonObject m_reviewDetail;
    QJsonObject m_reviewStatus;
    QJsonObject m_periodPreview;
    QJsonArray m_reviewPeriods;
    // m_reviewPeriods as the window reads them, made once per change (see m_reportRowList).
    QVariantList m_reviewPeriodList;
    QString m_reviewScope = QStringLiteral("review");
    bool m_reviewOnlySubmitted = true;
    // Raised by each period or review request and each clearing of the review (see ReviewTicket).
    Epoch m_review;

    // The state last written or put off by saveState, to skip writing it again unchanged.
    LastSavedState m_lastSaved;
    // Runs from the first save put off after a write until that save is written.
    QTimer m_cacheSaveTimer;
    int m_cacheSaveDelay = 5 * 60 * 1000;
    // What the current projection was computed from.
    std::optional<ProjectionInputs> m_projectedFrom;
    // What the projection shown left for the next one.
    std::shared_ptr<WorkspaceProjection::EntryCache> m_entryCache = std::make_shared<WorkspaceProjection::EntryCache>();
    // Whole projections given to the engine and not yet back.
    int m_fullProjectionsAway = 0;
    // From how many projected entries on the lists are built on the engine after a projection here;
    // below that, building them here costs less than the trip.
    qsizetype m_listsInBackgroundFrom = 2000;
    // Raised by each projection begun, so that one the engine finishes after a newer one began is
    // dropped.
    Epoch m_projection;
    // A listing of the projected entries is on the engine; a newer projection waits to be listed.
    bool m_listingAway = false;
    bool m_listsOwed = false;
    SnapshotReply m_snapshotReply;
    // The records of the last snapshot reply read, by their entries' texts: the next reply parses
    // only the entries whose text changed.
    std::shared_ptr<const RecordReader::EntryTexts> m_entryTexts;
    // Raised by each snapshot reply given to the engine, so that an overtaken reading is dropped.
    Epoch m_snapshotReading;

    // Seams
    SaveFileChooser m_saveFileChooser;
    OpenFileChooser m_openFileChooser;
    UrlOpener m_urlOpener;
    Clock m_clock;
    QList<int> m_retryDelays { 1000, 2000, 4000, 8000, 16000 };
    QUrl m_updateManifestUrl;

    // Last of the members: it is destroyed first, waiting for the job in hand, while everything its
    // results refer to still exists.
    std::unique_ptr<SyncEngine> m_engine;
};
