#include "accounts/accountstate.h"
#include "controller/controller.h"
#include "sync/backgroundrelease.h"

#include <QSaveFile>

SyncState::Durable Controller::durableOf(const QJsonObject &state) const
{
    // The snapshot is not part of the JSON view (durableState()): a state without one, handed back
    // by the account rules, holds the snapshot held now.
    if (state.contains(QLatin1String("snapshot")))
        return SyncState::durableMembers(state);
    QJsonObject withoutSnapshot = state;
    withoutSnapshot.insert(QLatin1String("snapshot"), QJsonObject());
    SyncState::Durable members = SyncState::durableMembers(withoutSnapshot);
    members.snapshot = m_snapshot;
    return members;
}

// A state handed over as JSON is written with the keys it has, as it came.
bool Controller::saveState(const QJsonObject &state)
{
    return saveState(durableOf(state), state);
}

bool Controller::saveState(const SyncState::Durable &state)
{
    return saveState(state, SyncState::durableStateWithoutSnapshot(state));
}

bool Controller::saveState(const SyncState::Durable &state, const QJsonObject &written)
{
    return writeNotNeeded(state) || writeState(state, written);
}

bool Controller::writeNotNeeded(const SyncState::Durable &state)
{
    if (!m_vault->usable())
        return false;
    const quint64 generation = m_vault->storeGeneration();
    // Most loads and periodic syncs end in a save of exactly what is stored already: skipped, as
    // long as nothing else has written or reopened the store since our last save.
    if (m_lastSaved.matches(state, generation))
        return true;
    // A save that changes only what the server owns (a new snapshot, the server's timer, the
    // workspace list) loses nothing if it is lost: the next sync brings it back. Writing the
    // whole state for each would write tens of megabytes every time a colleague changes an
    // entry, so it is written later, together with what follows: when the delay since the first
    // such save ends, with the next save that must be written at once, or at the latest when the
    // Controller goes (quit). Queued changes, acknowledgements, the session and the identity are
    // never put off.
    if (m_lastSaved.differsOnlyInCache(state, generation)) {
        m_lastSaved.defer(state);
        if (!m_cacheSaveTimer.isActive())
            m_cacheSaveTimer.start(m_cacheSaveDelay);
        return true;
    }
    return false;
}

void Controller::writeOwedSave()
{
    m_cacheSaveTimer.stop();
    // A failed write forgets what was saved, so that the next save of anything writes it all.
    if (m_lastSaved.owed() && m_vault->usable())
        writeState(m_lastSaved.state());
}

void Controller::writeOwedSaveInBackground()
{
    // Nothing waits for it: a failure only makes the next save write the whole state. The state
    // written is the one held now, which holds what was owed.
    if (m_lastSaved.owed() && m_vault->usable())
        writeStateInBackground([](bool) {});
}

void Controller::writeOutstanding()
{
    m_cacheSaveTimer.stop();
    if (m_readOnly || !m_vault->usable())
        return;
    // A grouped write that has not started yet holds changes that are shown already; the one under
    // way finishes first (the store writes in order), and this holds everything it held. A commit
    // whose outcome is not applied yet is not shown either: the store ends holding what is shown.
    if (!m_nextWriteDone.isEmpty() || !m_commits.isEmpty() || m_lastSaved.owed())
        writeState(durable());
}

void Controller::writeOutstandingAtQuit()
{
    // The write under way need not be finished first when another write follows: that one holds
    // everything it holds, and nobody is left to be told how it ended. It stops where it is and is
    // rolled back, so that quitting costs one whole-state write, not two.
    if (!m_readOnly && m_vault->usable()
        && (!m_nextWriteDone.isEmpty() || !m_commits.isEmpty() || m_lastSaved.owed())) {
        m_writesSuperseded->store(true);
        m_writesSuperseded = std::make_shared<std::atomic<bool>>(false);
    }
    writeOutstanding();
}

// The text is written straight from the records, on the store thread, a piece at a time as the
// Vault seals them: the whole text is never in memory. A write given to the store thread ends at its
// next piece, unwritten, once a write that holds all it holds supersedes it at quit.
Vault::Serializer Controller::serializer(const QJsonObject &written, const Snapshot &snapshot) const
{
    return [written, snapshot, superseded = m_writesSuperseded] {
        auto text = std::make_shared<Snapshot::Text>(SyncState::durablePieces(written, snapshot));
        return Vault::Pieces(text->size(),
            [text, superseded](QByteArrayView &piece) { return !superseded->load() && text->next(piece); });
    };
}

bool Controller::writeState(const QJsonObject &state)
{
    return writeState(durableOf(state), state);
}

bool Controller::writeState(const SyncState::Durable &state)
{
    return writeState(state, SyncState::durableStateWithoutSnapshot(state));
}

bool Controller::writeState(const SyncState::Durable &state, const QJsonObject &written)
{
    // Whatever was owed is part of this state, or replaced by it.
    m_cacheSaveTimer.stop();
    const bool saved = m_vault->saveSerialized(serializer(written, state.snapshot));
    // A failed save may have left anything behind: the next one is written in full.
    if (saved)
        m_lastSaved.remember(state, m_vault->storeGeneration());
    else
        m_lastSaved.forget();
    return saved;
}

void Controller::writeStateInBackground(std::function<void(bool written)> then)
{
    m_nextWriteDone.append(std::move(then));
    if (!m_writeInFlight && m_commits.isEmpty())
        startGroupedWrite();
}

void Controller::startGroupedWrite()
{
    m_cacheSaveTimer.stop();
    m_writeInFlight = true;
    const SyncState::Durable state = durable();
    m_vault->saveInBackground(serializer(SyncState::durableStateWithoutSnapshot(state), state.snapshot),
        [this, dones = std::exchange(m_nextWriteDone, {})](bool written) {
            m_writeInFlight = false;
            // A failed save may have left anything behind: the next one is written in full.
            if (!written)
                m_lastSaved.forget();
            for (const auto &done : dones)
                done(written);
            writeNext(written);
        });
    // Saves are written in the order they are given: the next one compares with this one.
    m_lastSaved.remember(state, m_vault->storeGeneration());
}

void Controller::commitState(const QJsonObject &state, std::function<void(bool written)> then)
{
    m_commits.append({ durableOf(state), state, std::move(then) });
    if (!m_writeInFlight && m_commits.size() == 1)
        giveCommit();
}

bool Controller::commitRule(const Rule &rule, QString *refusal, CommitDone then)
{
    QJsonObject state = durableState();
    const QJsonObject before = state;
    const SyncState::SaveCallback recorded = [](const QJsonObject &) { return true; };
    if (!rule(state, recorded, refusal))
        return false;
    commitState(state, [rule, before, state, then = std::move(then)](bool written) {
        QString failure;
        if (!written) {
            // The rule's own words for its save having failed: it runs again on the state it was
            // given, with a save that fails.
            QJsonObject unchanged = before;
            const SyncState::SaveCallback failed = [](const QJsonObject &) { return false; };
            rule(unchanged, failed, &failure);
        }
        then(written, state, failure);
    });
    return true;
}

void Controller::giveCommit()
{
    m_cacheSaveTimer.stop();
    m_writeInFlight = true;
    const Commit &commit = m_commits.first();
    const SyncState::Durable state = commit.state;
    m_vault->saveInBackground(serializer(commit.written, state.snapshot), [this](bool written) {
        m_writeInFlight = false;
        if (!written)
            m_lastSaved.forget();
        const Commit commit = m_commits.takeFirst();
        commit.then(written);
        writeNext(true);
    });
    m_lastSaved.remember(state, m_vault->storeGeneration());
}

void Controller::writeNext(bool lastWritten)
{
    if (m_writeInFlight)
        return;
    if (!lastWritten) {
        // The grouped write before them failed, and what it took back (a queued change) may be in
        // their states: they fail too, unwritten.
        for (const Commit &commit : std::exchange(m_commits, {}))
            commit.then(false);
    }
    if (m_writeInFlight)
        return;
    if (!m_commits.isEmpty())
        giveCommit();
    else if (!m_nextWriteDone.isEmpty())
        startGroupedWrite();
    // A commit outside a request of the user's (a cancelled browser sign-in) ends without busy
    // changing: what waited for it goes on from here.
    if (!committing() && !m_waitingActions.isEmpty() && !m_busy)
        QMetaObject::invokeMethod(this, &Controller::resume, Qt::QueuedConnection);
}

QJsonObject Controller::durableState() const
{
    return SyncState::durableStateWithoutSnapshot(durable());
}

SyncState::Durable Controller::durable() const
{
    SyncState::Durable members;
    members.auth = m_auth;
    members.signedOut = m_signedOut;
    members.me = m_me;
    members.workspaces = m_workspaces;
    members.workspace = m_workspace;
    members.snapshot = m_snapshot;
    members.timer = m_serverTimer;
    members.queue = m_queue;
    members.recoveryHistory = m_recoveryHistory;
    members.norvelNativePending = m_norvelNativePending;
    members.firstWorkspaceRequest = m_firstWorkspaceRequest;
    // Which reply the snapshot was read from, while it still is that reply's: the first sync after a
    // restart then recognises an unchanged workspace without parsing and projecting it again.
    members.snapshotDigest = QString::fromLatin1(m_snapshotReply.digestOf(m_snapshot).toHex());
    return members;
}

void Controller::applyDurable(const QJsonObject &state)
{
    applyDurable(durableOf(state));
}

void Controller::applyDurable(const SyncState::Durable &state)
{
    // A state of another workspace (after a sign-in or a sign-out) can reuse nothing the projection
    // kept, which is as large as the workspace it was made for: it is let go in the background.
    if (!m_snapshot.same(state.snapshot)) {
        BackgroundRelease::replace(m_entryCache, std::make_shared<WorkspaceProjection::EntryCache>());
    }
    applyDurableMembers(state);
    projectQueue();
    touchScope();
}

void Controller::applyDurableMembers(const SyncState::Durable &members)
{
    m_signinLink = NorvelSigninLinkState();
    m_auth = members.auth;
    m_signedOut = members.signedOut;
    m_queue = members.queue;
    // Every state applied here is the one stored (or read from the store): its queue is written.
    m_unwritten.clear();
    m_recoveryHistory = members.recoveryHistory;
    m_me = members.me;
    m_workspaces = members.workspaces;
    m_workspace = members.workspace;
    // Likely the last holder of the previous workspace's records: let go of them elsewhere.
    BackgroundRelease::replace(m_snapshot, members.snapshot);
    m_serverTimer = members.timer;
    m_norvelNativePending = members.norvelNativePending;
    m_firstWorkspaceRequest = members.firstWorkspaceRequest;
    m_noWorkspaceListed = false;
    m_firstWorkspaceStatus = QJsonObject();
    m_identityLoaded = false;
    m_identityRetryCount = 0;
    m_identityRetryTimer.stop();
    m_projects = SyncState::snapshotProjects(m_snapshot);
    m_projectList = m_projects.toVariantList();
    m_snapshotReply.forget();
    const QByteArray digest = QByteArray::fromHex(members.snapshotDigest.toLatin1());
    if (digest.size() == SnapshotReply::digestSize && !m_snapshot.isEmpty())
        m_snapshotReply.remember(digest, m_snapshot);
}

void Controller::persist()
{
    if (m_readOnly || !m_vault->usable() || writeNotNeeded(durable()))
        return;
    // Said without touching busy: by the time the write ends, another request may be under way.
    writeStateInBackground([this](bool written) {
        if (!written)
            failQuietly(QStringLiteral("Secure local save failed; the retained queue was not acknowledged locally."));
    });
}

bool Controller::enqueue(
    const QString &operation, const QString &entityId, qint64 baseVersion, const QJsonObject &payload)
{
    // Nothing is queued while a commit is written either: applying its outcome would drop it.
    if (m_readOnly || m_signedOut || m_storeLoading || committing() || m_me.isEmpty() || m_workspace.isEmpty()) {
        fail(QStringLiteral("Connect to the server first"));
        return false;
    }
    const QJsonObject mutation
        = SyncState::mutation(operation, entityId, baseVersion, payload, m_deviceId, m_workspace);
    if (!m_vault->usable()) {
        fail(QStringLiteral("Open KWallet / OS credential storage before recording time. Online reports and reads "
                            "remain available; no unprotected write queue is used."));
        return false;
    }
    // The change shows at once and is written on the store thread; it counts (it is confirmed and
    // pushed) only once it is written, and a change that could not be written is taken back.
    const QJsonObject item = SyncState::pendingItem(mutation);
    const QString mutationId = mutation.value(QStringLiteral("mutation_id")).toString();
    m_queue.append(item);
    m_unwritten.insert(mutationId);
    writeStateInBackground([this, mutationId](bool written) {
        if (!m_unwritten.remove(mutationId))
            return; // the queue it belonged to is gone (another store was opened meanwhile)
        if (!written) {
            for (qsizetype i = m_queue.size() - 1; i >= 0; --i) {
                if (m_queue.at(i)
                        .toObject()
                        .value(QStringLiteral("mutation"))
                        .toObject()
                        .value(QStringLiteral("mutation_id"))
                        .toString()
                    == mutationId) {
                    m_queue.removeAt(i);
                    break;
                }
            }
            projectQueue();
            fail(QStringLiteral("The write was not accepted because secure local storage failed."));
            return;
        }
        if (!m_unwritten.isEmpty())
            return;
        m_message = QStringLiteral("Saved securely on this device");
        ++m_resultSerial;
        Q_EMIT changed();
        nextMutation();
    });
    projectQueue();
    Q_EMIT changed();
    return true;
}

bool Controller::entityBlocked(const QString &entityId) const
{
    return SyncState::entityBlocked(m_queue, entityId);
}

QString Controller::conflictDetails() const
{
    return SyncState::conflictDetails(m_queue);
}

Controller::ProjectionInputs Controller::projectionInputs() const
{
    // The projection reads only these members; when none of them changed, it would come out the same.
    return ProjectionInputs { m_workspace, m_me, m_snapshot, m_serverTimer, m_queue };
}

void Controller::projectQueue(ListsWhen when)
{
    ProjectionInputs inputs = projectionInputs();
    if (m_projectedFrom && m_projectedFrom->sameAs(inputs))
        return;
    m_projection.raise();
    SyncState::Durable state = durable();
    // While a new snapshot is projected on the engine, a change made meanwhile is projected here
    // onto the snapshot the window shows when the entry cache holds that one but not the new one:
    // from the cache, that redoes only what the queue touches, where the new snapshot would take a
    // whole projection. The engine's projection, overtaken, is followed at once by the new
    // snapshot with this queue.
    if (m_fullProjectionsAway > 0 && m_projectedFrom && inputs.workspace == m_projectedFrom->workspace
        && inputs.me == m_projectedFrom->me && m_entryCache->table != inputs.snapshot.table()
        && m_entryCache->table == m_projectedFrom->snapshot.table()) {
        inputs.snapshot = m_projectedFrom->snapshot;
        state.snapshot = inputs.snapshot;
    }
    WorkspaceProjection projection = WorkspaceProjection::project(state, m_entryCache.get());
    if (when == ListsWhen::Now || projection.entries.size() < m_listsInBackgroundFrom) {
        WorkspaceProjection::Listed listed = WorkspaceProjection::list(projection.entries, m_timezone);
        projection.lists = std::move(listed.lists);
        projection.suggestions = std::move(listed.suggestions);
        applyProjection(std::move(projection), inputs);
        return;
    }
    // The Controller's rules read the entries and the timer, so those change now; the lists, which
    // only the window reads, follow from the engine (their building grows with the workspace) with a
    // changed() of their own, unless a newer projection overtook them by then.
    BackgroundRelease::replace(m_entries, std::move(projection.entries));
    m_projectedTimer = std::move(projection.timer);
    BackgroundRelease::replace(m_projectedFrom, std::optional<ProjectionInputs>(inputs));
    m_listsOwed = true;
    if (!m_listingAway)
        listInBackground();
}

void Controller::listInBackground()
{
    // One listing at a time: the changes of a burst made while one is on the engine are listed
    // together once it is back, instead of one listing of the whole workspace per change in a line.
    m_listsOwed = false;
    m_listingAway = true;
    m_engine->run([entries = m_entries, zone = m_timezone] { return WorkspaceProjection::list(entries, zone); },
        [this, projection = m_projection.token()](WorkspaceProjection::Listed listed) {
            m_listingAway = false;
            if (!m_projection.isCurrent(projection)) {
                BackgroundRelease::release(std::move(listed));
                if (m_listsOwed)
                    listInBackground();
                return;
            }
            applyLists(std::move(listed));
            Q_EMIT changed();
        });
}

void Controller::projectInBackground(std::function<void()> then)
{
    const ProjectionInputs inputs = projectionInputs();
    if (m_projectedFrom && m_projectedFrom->sameAs(inputs)) {
        projectQueue();
        then();
        return;
    }
    struct Made
    {
        WorkspaceProjection projection;
        std::shared_ptr<WorkspaceProjection::EntryCache> entryCache;
    };
    const Epoch::Token projection = m_projection.raise();
    ++m_fullProjectionsAway;
    // The engine fills a copy of the entry cache (its containers are shared until written, and a
    // whole projection writes new ones); this one stays with the projection shown, for changes
    // made meanwhile.
    m_engine->run(
        [state = durable(), entryCache = std::make_shared<WorkspaceProjection::EntryCache>(*m_entryCache),
            zone = m_timezone]() mutable {
            Made made;
            made.projection = WorkspaceProjection::make(state, entryCache.get(), zone);
            made.entryCache = std::move(entryCache);
            return made;
        },
        [this, projection, inputs, then = std::move(then)](Made made) {
            --m_fullProjectionsAway;
            const ProjectionInputs now = projectionInputs();
            if (m_projection.isCurrent(projection) && inputs.sameAs(now)) {
                BackgroundRelease::replace(m_entryCache, std::move(made.entryCache));
                applyProjection(std::move(made.projection), inputs);
            } else if (inputs.snapshot.same(now.snapshot)) {
                // Overtaken by a change of the queue or the timer: redone here from what the engine
                // left, which already holds this snapshot.
                BackgroundRelease::replace(m_entryCache, std::move(made.entryCache));
                BackgroundRelease::release(std::move(made.projection));
                projectQueue();
            } else {
                // Overtaken by another snapshot: projected on the engine as well, unless that
                // projection is on its way already.
                BackgroundRelease::release(std::move(made));
                if (m_fullProjectionsAway == 0)
                    projectInBackground([this] { Q_EMIT changed(); });
            }
            then();
        });
}

void Controller::applyProjection(WorkspaceProjection projection, const ProjectionInputs &inputs)
{
    // It brings the lists of what it projected: a listing owed for an earlier projection is not.
    m_listsOwed = false;
    // What the previous projection held is let go elsewhere: after a new snapshot it is mostly the
    // last reference to tens of thousands of entries.
    BackgroundRelease::replace(m_entries, std::move(projection.entries));
    m_projectedTimer = std::move(projection.timer);
    applyLists({ std::move(projection.lists), std::move(projection.suggestions) });
    BackgroundRelease::replace(m_projectedFrom, std::optional<ProjectionInputs>(inputs));
}

void Controller::applyLists(WorkspaceProjection::Listed listed)
{
    BackgroundRelease::replace(m_entryJsonList, std::optional<QVariantList>());
    BackgroundRelease::replace(m_entryLists, std::move(listed.lists));
    BackgroundRelease::replace(m_suggestionIndex, std::move(listed.suggestions));
    // Lists begun before the zone changed are shown until those of the new zone come.
    listInZone();
}

void Controller::listInZone()
{
    if (m_entryLists.days.zone == m_timezone || m_entryLists.entries.isEmpty())
        return;
    if (m_entries.size() < m_listsInBackgroundFrom) {
        applyLists(WorkspaceProjection::list(m_entries, m_timezone));
        return;
    }
    m_listsOwed = true;
    if (!m_listingAway)
        listInBackground();
}

bool Controller::ProjectionInputs::sameAs(const ProjectionInputs &other) const
{
    // The snapshot is compared by its table of records: walking two large equal snapshots costs
    // about as much as projecting them.
    return workspace == other.workspace && me == other.me && snapshot.same(other.snapshot) && timer == other.timer
        && queue == other.queue;
}

QJsonArray Controller::timesheetPeriods() const
{
    return m_snapshot.periods();
}

bool Controller::timeLocked(const QString &start, const QString &stop) const
{
    return SyncState::spanLocked(m_snapshot.members(), m_workspace, m_me, start, stop);
}

void Controller::exportPending()
{
    const QString path = chooseSaveFile(
        QStringLiteral("Export pending changes"), QStringLiteral("timer-pending-changes.json"), QString());
    if (path.isEmpty())
        return;
    const QByteArray text = SyncState::pendingExport(m_queue, m_recoveryHistory);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        fail(QStringLiteral("Pending-change export failed"));
        return;
    }
    announce(QStringLiteral("Pending changes exported; the queue was not discarded"));
    Q_EMIT changed();
}

// ---- Push chain ----

void Controller::nextMutation()
{
    // A change is pushed only once it is written on this device, and not while a request of the
    // user's or an action waiting for the last push is under way.
    if (m_pushInFlight || m_busy || !m_waitingActions.isEmpty() || m_queue.isEmpty() || !m_vault->usable())
        return;
    const QJsonObject head = m_queue.first().toObject();
    if (m_unwritten.contains(
            head.value(QStringLiteral("mutation")).toObject().value(QStringLiteral("mutation_id")).toString()))
        return;
    if (SyncState::isBlocked(head)) {
        failQuietly(QStringLiteral("Sync conflict retained with its original payload. Inspect or export it; period "
                                   "locks cannot be bypassed."));
        return;
    }
    m_pushInFlight = true;
    send("GET", QStringLiteral("/me"), QJsonObject(), [this, head](const QJsonObject &identity, int status) {
        if (status != 200) {
            pushEnded();
            failQuietly(QStringLiteral("Identity check unavailable; encrypted queue retained."));
            return;
        }
        if (!AccountState::sameUserId(identity.value(QStringLiteral("id")), m_me.value(QStringLiteral("id")))) {
            pushEnded();
            failQuietly(QStringLiteral("Account changed; queued work was NOT reassigned."));
            return;
        }
        const QJsonObject mutation = head.value(QStringLiteral("mutation")).toObject();
        send(
            "POST", QStringLiteral("/sync/push"), SyncState::pushBody(m_me, mutation),
            [this, head](const QJsonObject &reply, int status) { onPushReply(head, reply, status); },
            mutation.value(QStringLiteral("mutation_id")).toString());
    });
}

void Controller::onPushReply(const QJsonObject &head, const QJsonObject &reply, int status)
{
    QJsonObject acknowledgement;
    switch (SyncState::judgePush(status, reply, head, &acknowledgement)) {
    case SyncState::PushVerdict::Retry:
        pushEnded();
        m_message = QStringLiteral("Server did not acknowledge this request; original encrypted queue retained");
        Q_EMIT changed();
        return;
    case SyncState::PushVerdict::UnexpectedCount:
        pushEnded();
        failQuietly(QStringLiteral("Unexpected acknowledgement count; queue retained"));
        return;
    default:
        break;
    }
    SyncState::Durable state = durable();
    QString error;
    // The acknowledgement is checked and applied here and written on the store thread; it counts
    // (it shows, and the next change or the reload follows) once it is written. The push stays in
    // flight until then.
    if (!SyncState::acknowledge(
            state, head, acknowledgement, [](const SyncState::Durable &) { return true; }, &error)) {
        pushEnded();
        failQuietly(error);
        return;
    }
    m_queue = state.queue;
    BackgroundRelease::replace(m_snapshot, state.snapshot);
    m_serverTimer = state.timer;
    m_acknowledged.raise();
    writeStateInBackground([this, requests = m_requests->epoch().token()](bool written) {
        if (!m_requests->epoch().isCurrent(requests)) {
            pushEnded();
            return;
        }
        if (!written) {
            pushEnded();
            // The store still holds the queue as it was, and replays the change after a restart;
            // the server recognises it. Until then the next save writes the whole state.
            failQuietly(QStringLiteral("Secure local acknowledgement save failed; original queue retained for "
                                       "replay"));
            return;
        }
        // The server's copy of the entry replaced the snapshot's: projected on the engine thread.
        projectInBackground([this, requests] {
            pushEnded();
            if (!m_requests->epoch().isCurrent(requests))
                return;
            Q_EMIT changed();
            if (!m_waitingActions.isEmpty()) {
                // They run first; then the next push, or the reload that follows this one.
                m_backgroundOwed = m_queue.isEmpty() || SyncState::isBlocked(m_queue.first());
                return;
            }
            if (!m_queue.isEmpty() && !SyncState::isBlocked(m_queue.first())) {
                nextMutation();
            } else {
                // The acknowledged change is on screen already: nobody waits for this reload, and a
                // background load asked for before it may not hold it yet.
                abandonBackground(false);
                loadWorkspace(LoadFor::Background);
            }
        });
    });
}

void Controller::pushEnded()
{
    m_pushInFlight = false;
    if (!m_waitingActions.isEmpty() && !m_busy)
        QMetaObject::invokeMethod(this, &Controller::resume, Qt::QueuedConnection);
}

bool Controller::waitForPush(std::function<void()> action)
{
    if (m_runningWaitingAction || (!m_pushInFlight && !committing() && m_waitingActions.isEmpty()))
        return false;
    m_waitingActions.append(std::move(action));
    Q_EMIT changed(); // busy
    return true;
}

bool Controller::waitForCommit(std::function<void()> action)
{
    if (m_runningWaitingAction || !committing())
        return false;
    m_waitingActions.append(std::move(action));
    Q_EMIT changed(); // busy
    return true;
}

void Controller::resume()
{
    const bool waited = !m_waitingActions.isEmpty();
    while (!m_pushInFlight && !committing() && !m_busy && !m_waitingActions.isEmpty()) {
        const std::function<void()> action = m_waitingActions.takeFirst();
        m_runningWaitingAction = true;
        action();
        m_runningWaitingAction = false;
    }
    if (m_pushInFlight || committing() || m_busy || !m_waitingActions.isEmpty())
        return;
    if (waited)
        Q_EMIT changed(); // busy is over
    if (!m_queue.isEmpty()) {
        nextMutation();
    } else if (m_backgroundOwed && !backgroundLoading()) {
        m_backgroundOwed = false;
        if (!m_server.isEmpty() && !m_readOnly && !m_signedOut)
            reload(LoadFor::Background);
    }
}

void Controller::afterChange()
{
    const bool userRequestEnded = m_busyAtLastChange && !m_busy;
    m_busyAtLastChange = m_busy;
    if (!userRequestEnded || m_resumeScheduled)
        return;
    // Once everyone has seen the change that ended the request.
    m_resumeScheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_resumeScheduled = false;
            resume();
        },
        Qt::QueuedConnection);
}

void Controller::synchronize()
{
    synchronize(LoadFor::User);
}

void Controller::synchronize(LoadFor origin)
{
    if (m_busy || m_server.isEmpty() || m_readOnly)
        return;
    ensureAuthInfo();
    if (m_signedOut)
        return;
    if (!m_queue.isEmpty()) {
        nextMutation();
        return;
    }
    // A conflict review the server could not close belongs to this connection and account only.
    if (!m_unacknowledgedConflict.isEmpty() && !m_requests->epoch().isCurrent(m_unacknowledgedConflictUnder))
        m_unacknowledgedConflict.clear();
    if (!m_unacknowledgedConflict.isEmpty()) {
        acknowledgeConflict(m_unacknowledgedConflict);
        return;
    }
    reload(origin);
}

void Controller::reload(LoadFor origin)
{
    if (accountSignedIn() && !m_identityLoaded)
        fetchIdentity(origin);
    else if (!m_workspace.isEmpty())
        loadWorkspace(origin);
    else if (accountSignedIn())
        fetchIdentity(origin);
}

void Controller::onSyncTimer()
{
    // A request of the user's reloads what it changed, and a push reloads once it is acknowledged.
    if (m_busy || m_pushInFlight || !m_waitingActions.isEmpty() || backgroundLoading())
        return;
    synchronize(LoadFor::Background);
}

void Controller::discardBlocked()
{
    if (m_busy || m_queue.isEmpty())
        return;
    if (waitForPush([this] { discardBlocked(); }))
        return;
    if (!m_vault->usable()) {
        fail(QStringLiteral("Unlock protected OS storage first; blocked change retained"));
        return;
    }
    const QString mutationId = m_queue.first()
                                   .toObject()
                                   .value(QStringLiteral("mutation"))
                                   .toObject()
                                   .value(QStringLiteral("mutation_id"))
                                   .toString();
    const QString at = SyncState::utcStamp(now());
    QString error;
    const auto rule = [mutationId, at](QJsonObject &state, const SyncState::SaveCallback &save, QString *problem) {
        return SyncState::discardBlocked(state, mutationId, at, save, problem);
    };
    const auto done = [this, mutationId](bool written, const QJsonObject &state, const QString &failure) {
        if (!written) {
            fail(failure);
            return;
        }
        applyDurable(state);
        m_acknowledged.raise();
        announce(QStringLiteral("Blocked change discarded on this device; originals kept in the recovery journal"));
        Q_EMIT changed();
        if (!m_queue.isEmpty()) {
            nextMutation();
            return;
        }
        acknowledgeConflict(mutationId);
    };
    if (!commitRule(rule, &error, done)) {
        fail(error);
        return;
    }
    Q_EMIT changed(); // busy while it is written
}

void Controller::acknowledgeConflict(const QString &mutationId)
{
    beginUserRequest();
    Q_EMIT changed();
    send("POST",
        QStringLiteral("/sync/conflicts/") + QString::fromLatin1(QUrl::toPercentEncoding(mutationId))
            + QStringLiteral("/acknowledge"),
        SyncState::conflictAcknowledgementBody(), [this, mutationId](const QJsonObject &reply, int status) {
            m_busy = false;
            if (SyncState::conflictReviewClosed(status, reply)) {
                if (m_unacknowledgedConflict == mutationId)
                    m_unacknowledgedConflict.clear();
                // The discard is on screen already: nobody waits for this reload.
                abandonBackground(false);
                loadWorkspace(LoadFor::Background);
                Q_EMIT changed();
                return;
            }
            // The message asks the user to press Sync: synchronize() sends it again.
            m_unacknowledgedConflict = mutationId;
            m_unacknowledgedConflictUnder = m_requests->epoch().token();
            m_message = QStringLiteral("Blocked change discarded on this device. The server could not close its "
                                       "conflict review yet; press Sync to retry, or close it on the Web timesheet "
                                       "page.");
            Q_EMIT changed();
        });
}
