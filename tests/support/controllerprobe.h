#pragma once

#include "controller/controller.h"

// Lets a test look inside a Controller and put it into a state without running the whole road
// (for example: a server address without unlocking a store). Everything here reads or writes the
// members directly; nothing is sent, saved or signalled.
class ControllerProbe
{
public:
    // Seams: the file dialogs, the browser, the clock, how long the status line holds a failure or
    // a result, the delays before the 1st..nth retry of the identity and sign-in options requests,
    // the update manifest's address, how long a save that changes only server-owned cache may wait
    // (5 minutes) and how long a background load may take before it is given up (2 minutes).
    static void setOpenFileChooser(Controller &c, Controller::OpenFileChooser chooser)
    {
        c.m_openFileChooser = std::move(chooser);
    }
    static void setUrlOpener(Controller &c, Controller::UrlOpener opener) { c.m_urlOpener = std::move(opener); }
    static void setClock(Controller &c, Controller::Clock clock) { c.m_clock = std::move(clock); }
    static void setFailureHold(Controller &c, int milliseconds) { c.m_failureHold = milliseconds; }
    static void setResultHold(Controller &c, int milliseconds) { c.m_resultHold = milliseconds; }
    static void setRetryDelays(Controller &c, const QList<int> &milliseconds) { c.m_retryDelays = milliseconds; }
    static void setUpdateManifestUrl(Controller &c, const QUrl &url) { c.m_updateManifestUrl = url; }
    static void setCacheSaveDelay(Controller &c, int milliseconds) { c.m_cacheSaveDelay = milliseconds; }
    static void setBackgroundLimit(Controller &c, int milliseconds) { c.m_backgroundLimit = milliseconds; }
    static Epoch::Token requestGeneration(const Controller &c) { return c.m_requests->epoch().token(); }

    static void setServer(Controller &c, const QString &address) { c.m_server = address; }
    static void raiseGeneration(Controller &c) { c.m_requests->moveOn(); }
    static void setAuth(Controller &c, const QJsonObject &auth) { c.m_auth = auth; }
    static void setMe(Controller &c, const QJsonObject &me) { c.m_me = me; }
    static void setWorkspace(Controller &c, const QString &id) { c.m_workspace = id; }
    static void setBusy(Controller &c, bool busy) { c.m_busy = busy; }
    static void setSnapshot(Controller &c, const QJsonObject &snapshot) { c.m_snapshot = Snapshot::fromJson(snapshot); }
    static void setRecords(Controller &c, const Snapshot &snapshot) { c.m_snapshot = snapshot; }
    static void setSignedOut(Controller &c, bool signedOut) { c.m_signedOut = signedOut; }
    static void setQueue(Controller &c, const QJsonArray &queue) { c.m_queue = queue; }
    static void setNorvelPending(Controller &c, const QJsonObject &pending) { c.m_norvelNativePending = pending; }
    static void setPushInFlight(Controller &c, bool inFlight) { c.m_pushInFlight = inFlight; }
    static void setProjectedTimer(Controller &c, const QJsonObject &timer) { c.m_projectedTimer = timer; }
    static void setImportJob(Controller &c, const QJsonObject &job) { c.m_importJob = job; }
    static void setImportHistory(Controller &c, const QJsonArray &history) { c.m_importHistory = history; }
    static void setImportReconciliation(Controller &c, const QJsonObject &r) { c.m_importReconciliation = r; }
    static bool importPauseRequested(const Controller &c) { return c.m_importPauseRequested; }
    static void setReportExportLimit(Controller &c, qint64 bytes) { c.m_reportExportLimit = bytes; }
    static void setReportExportTimeout(Controller &c, int milliseconds) { c.m_reportExportTimeout = milliseconds; }
    static void setStallRule(Controller &c, StalledTransfer::Rule rule) { c.m_requests->setStallRule(rule); }
    static QJsonObject report(const Controller &c) { return c.m_report; }
    static void setMessage(Controller &c, const QString &text) { c.m_message = text; }
    // What the 15-second sync timer does when it fires.
    static void syncTimerFires(Controller &c) { c.onSyncTimer(); }
    // Points the current report's follow-ups at another server (as after switching servers).
    static void setReportServer(Controller &c, const QString &address) { c.m_reportBinding.server = address; }
    static qsizetype reportRowCount(const Controller &c) { return c.m_reportRows.size(); }
    static QJsonArray reportRows(const Controller &c) { return c.m_reportRows; }

    // The whole durable state as JSON, the snapshot's entries included.
    static QJsonObject durableState(const Controller &c) { return SyncState::durableState(c.durable()); }
    static SyncState::Durable durable(const Controller &c) { return c.durable(); }
    static void applyDurable(Controller &c, const SyncState::Durable &state) { c.applyDurable(state); }
    static void applyDurable(Controller &c, const QJsonObject &state) { c.applyDurable(state); }
    static bool enqueue(Controller &c, const QString &operation, const QString &entityId, qint64 baseVersion,
        const QJsonObject &payload)
    {
        return c.enqueue(operation, entityId, baseVersion, payload);
    }
    static QJsonArray queue(const Controller &c) { return c.m_queue; }
    static QJsonArray recoveryHistory(const Controller &c) { return c.m_recoveryHistory; }
    static QJsonObject snapshot(const Controller &c) { return c.m_snapshot.toJson(); }
    static Snapshot records(const Controller &c) { return c.m_snapshot; }
    // Replaces the snapshot's record at `index` by one with another description, in a new table
    // that shares every other record, as an acknowledgement does.
    static void editRecord(Controller &c, qsizetype index, const QString &description)
    {
        auto table = std::make_shared<Snapshot::Table>(c.m_snapshot.entries());
        QJsonObject entry = table->at(index)->toJson();
        entry.insert(QStringLiteral("description"), description);
        table->replace(index, std::make_shared<const TimeEntryRecord>(TimeEntryRecord::fromJson(entry)));
        c.m_snapshot = c.m_snapshot.withEntries(std::move(table));
    }
    static QJsonObject serverTimer(const Controller &c) { return c.m_serverTimer; }
    static QJsonObject me(const Controller &c) { return c.m_me; }
    // Background work under way: a push (its acknowledgement written included), a queued change
    // still being written (which is pushed next), a background load, an action waiting for a push,
    // or a whole-state write on the store thread.
    static bool backgroundWork(const Controller &c)
    {
        return c.m_pushInFlight || !c.m_unwritten.isEmpty() || c.backgroundLoading() || !c.m_waitingActions.isEmpty()
            || writing(c);
    }
    // A whole-state write is on the store thread, or waits to be given.
    static bool writing(const Controller &c)
    {
        return c.m_writeInFlight || !c.m_nextWriteDone.isEmpty() || c.committing();
    }
    // A state a request of the user's made is being written (or waits to be) before it applies.
    static bool committing(const Controller &c) { return c.committing(); }
    static bool backgroundLoading(const Controller &c) { return c.backgroundLoading(); }
    // The stored state is being read after the store opened; nothing can be queued meanwhile.
    static bool storeLoading(const Controller &c) { return c.m_storeLoading; }
    static bool pushInFlight(const Controller &c) { return c.m_pushInFlight; }
    static QUrl signinLinkUrl(const Controller &c) { return c.m_signinLink.url; }
    static bool identityLoaded(const Controller &c) { return c.m_identityLoaded; }
    static bool entityBlocked(const Controller &c, const QString &id) { return c.entityBlocked(id); }
    static void touchScope(Controller &c) { c.touchScope(); }
    static void fireIdentityRetry(Controller &c) { c.onIdentityRetry(); }
    static int identityRetryInterval(const Controller &c)
    {
        return c.m_identityRetryTimer.isActive() ? c.m_identityRetryTimer.interval() : -1;
    }
    // Projects with the lists built at once, whatever the size.
    static void projectQueue(Controller &c) { c.projectQueue(Controller::ListsWhen::Now); }
    // From how many projected entries on a projection here leaves the lists to the engine.
    static void setListsInBackgroundFrom(Controller &c, qsizetype count) { c.m_listsInBackgroundFrom = count; }
    static void projectInBackground(Controller &c, std::function<void()> then)
    {
        c.projectInBackground(std::move(then));
    }
    static void clearReview(Controller &c) { c.clearReview(); }
    static void stopSyncTimer(Controller &c) { c.m_syncTimer.stop(); }
    static void setSyncInterval(Controller &c, int milliseconds) { c.m_syncTimer.start(milliseconds); }
    static bool saveState(Controller &c) { return c.saveState(c.durable()); }
    // Makes the next save write the whole state, whatever was saved before.
    static void forgetLastSaved(Controller &c) { c.m_lastSaved.forget(); }
    // Writes the state now, also when only the server-owned cache changed.
    static bool writeState(Controller &c) { return c.writeState(c.durable()); }
    // Whether a save that changed only the server-owned cache waits to be written.
    static bool saveOwed(const Controller &c) { return c.m_lastSaved.owed(); }
    // Writes what waits to be written, as its delay's end or quit would.
    static void writeOwedSave(Controller &c) { c.writeOwedSave(); }
    // The engine thread, to hold it in a job of a test's own; how many snapshot replies it was given.
    static SyncEngine &engine(Controller &c) { return *c.m_engine; }
    static Epoch::Token snapshotTicket(const Controller &c) { return c.m_snapshotReading.token(); }
    // Whole projections given to the engine and not yet back.
    static int projectionsAway(const Controller &c) { return c.m_fullProjectionsAway; }
    static void nextMutation(Controller &c) { c.nextMutation(); }
    static void loadWorkspace(Controller &c) { c.loadWorkspace(); }
    static void fetchIdentity(Controller &c) { c.fetchIdentity(); }
    static const ProjectedEntries &projectedRecords(const Controller &c) { return c.m_entries; }
    static QJsonArray projectedEntries(const Controller &c)
    {
        QJsonArray entries;
        for (const ProjectedEntry &entry : c.m_entries)
            entries.append(entry.toJson());
        return entries;
    }
    static QJsonObject entryById(const Controller &c, const QString &id) { return c.entryById(id); }
    static QJsonObject catalogItem(const Controller &c, const QString &resource, const QString &id)
    {
        return c.catalogItem(resource, id);
    }
    // The Controller's own dictation client, whose signals a test may also emit itself.
    static Dictation &dictationClient(Controller &c) { return c.m_dictationClient; }
    static QJsonObject dictationScope(const Controller &c) { return c.m_dictationScope; }
};
