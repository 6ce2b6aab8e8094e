#include "accounts/accountforms.h"
#include "accounts/accountstate.h"
#include "controller/controller.h"
#include "network/replyshape.h"
#include "network/serveraddress.h"
#include "records/recordreader.h"
#include "sync/backgroundrelease.h"
#include "sync/durablejson.h"
#include "sync/syncstate.h"

#include <QSettings>
#include <QUrl>

namespace {

bool unreachable(int status)
{
    return status == 0 || status == 502 || status == 503 || status == 504;
}

constexpr char unreachableRetryingText[] = "Server unreachable. Cached work retained; retrying automatically.";
constexpr char unreachableGivenUpText[]
    = "Server unreachable. Cached work retained; it will sync when the server responds.";
// A server that answers, but not with what was asked for (a proxy's page, a list where an object
// belongs): said as such, so the user does not go looking for a network fault.
constexpr char unreadableRetryingText[]
    = "The server's answer could not be read. Cached work retained; retrying automatically.";
constexpr char unreadableGivenUpText[]
    = "The server's answer could not be read. Cached work retained; it will sync when the server responds.";
constexpr char unreadableText[] = "The server's answer could not be read. Encrypted cached data retained.";
constexpr char unavailableText[] = "Server unavailable. Encrypted cached data retained.";
constexpr char tooLargeText[] = "Workspace too large for this client. Encrypted cached data retained.";

bool boolOption(const QJsonObject &reply, const char *key, bool fallback)
{
    const QJsonValue value = reply.value(QLatin1String(key));
    return value.isBool() ? value.toBool() : fallback;
}

} // namespace

QString Controller::defaultServer() const
{
    return ServerAddress::builtInDefault();
}

void Controller::connectServer(const QString &url)
{
    connectTo(url, LoadFor::User);
}

void Controller::prepareSecretStore()
{
    m_vault->prepareSecretStore();
}

void Controller::connectOnStart(const QString &url)
{
    connectTo(url, LoadFor::Background);
}

void Controller::connectTo(const QString &url, LoadFor origin)
{
    if (m_busy)
        return;
    if (waitForPush([this, url, origin] { connectTo(url, origin); }))
        return;
    if (!m_norvelNativePending.isEmpty()) {
        fail(QStringLiteral("Finish or cancel the pending Norvel sign-in before reconnecting"));
        return;
    }
    if (!m_queue.isEmpty()) {
        fail(QStringLiteral("Pending work prevents changing server or account"));
        return;
    }
    QString problem;
    const QString address = ServerAddress::normalized(url, &problem);
    if (address.isEmpty()) {
        fail(ServerAddress::refusalText());
        return;
    }
    if (accountSignedIn() && address != m_server) {
        fail(QStringLiteral("Sign out of this personal account before changing servers"));
        return;
    }

    m_identityRetryCount = 0;
    m_authInfoRetryCount = 0;
    m_identityRetryTimer.stop();
    m_authInfoRetryTimer.stop();
    m_identityLoaded = false;
    m_authInfoState = QStringLiteral("idle");
    m_requests->moveOn();
    // A grouped write that waits and a save put off belong to the store that is open now: they are
    // given to it at once (beside a write under way, if any), before it closes and while the state is
    // still this connection's; the store writes in order. What was saved or read for the previous
    // connection says nothing about the next one's store.
    if (!m_nextWriteDone.isEmpty() || (m_lastSaved.owed() && m_vault->usable()))
        startGroupedWrite();
    m_lastSaved.forget();
    m_snapshotReply.forget();
    // The records read from the last reply are tens of megabytes, let go elsewhere.
    BackgroundRelease::release(std::exchange(m_entryTexts, nullptr));
    if (address != m_server) {
        // Until the new server's store is open (which may fail), nothing of the previous server may
        // stay live: a Sync would ask the new server for the old workspace as if it were its own.
        m_me = QJsonObject();
        m_workspaces = QJsonArray();
        m_workspace.clear();
        BackgroundRelease::replace(m_snapshot, Snapshot());
        m_serverTimer = QJsonObject();
        m_projects = QJsonArray();
        m_projectList.clear();
        projectQueue();
    }
    m_server = address;
    m_norvelGlobalLogout = false;
    m_norvelAccountsEnabled = false;
    m_norvelSigninAvailable = false;
    m_norvelNativeAvailable = false;
    m_norvelCentralMode = true;
    m_norvelNativePending = QJsonObject();
    touchScope();
    // Saved only when it changes: the settings file is flushed to disk as it is saved, which holds
    // this thread as long as the disk takes (over 100 ms on a busy one), and a start connects to the
    // server saved.
    QSettings settings;
    if (settings.value(QStringLiteral("server")).toString() != m_server)
        settings.setValue(QStringLiteral("server"), m_server);
    m_connectOrigin = origin;
    if (origin == LoadFor::User)
        beginUserRequest();
    else
        abandonBackground(false);
    m_message = QStringLiteral("Connecting…");
    clearReview();
    m_accountStatus = QJsonObject();
    Q_EMIT changed();

    if (m_readOnly) {
        m_auth = QJsonObject();
        m_signedOut = false;
        fetchIdentity(origin);
        return;
    }

    loadAuthInfo();

    // After a sign-out the store stays unlocked; reuse it only for the very server it belongs to, so
    // one server's identity or snapshot is never written into another server's file.
    if (m_signedOut && m_vault->usable() && m_vault->serverAddress() == m_server) {
        QJsonObject state = durableState();
        state.insert(QStringLiteral("signed_out"), false);
        commitState(state, [this, origin](bool written) {
            if (!written) {
                fail(QStringLiteral("Unable to store explicit developer reconnect"));
                return;
            }
            m_signedOut = false;
            fetchIdentity(origin);
        });
        return;
    }
    m_vault->unlock(m_server);
}

void Controller::onVaultReady()
{
    m_lastSaved.forget();
    // The stored state is read, opened and its entries parsed on the store thread as it comes, the
    // rest parsed and projected on the engine thread; the window shows it once all is done. Nothing
    // is queued meanwhile: a change saved before the load ends would be replaced by what the load read.
    m_storeLoading = true;
    const Epoch::Token load = m_storeLoad.raise();
    const Epoch::Token requests = m_requests->epoch().token();
    const QString server = m_server;
    auto stream = std::make_shared<DurableJson::StoredStream>();
    m_vault->loadInBackground([stream](QByteArrayView piece) { stream->feed(piece); },
        [this, load, requests, server, stream](Vault::Stored stored) {
            // Read now: what the store holds is what was just loaded from it.
            const quint64 storeGeneration = m_vault->storeGeneration();
            m_engine->run([stream, stored = std::move(stored)] { return stream->finish(stored); },
                [this, load, requests, server, storeGeneration](const DurableJson::Stored &read) {
                    applyStoredState(read, load, requests, server, storeGeneration);
                });
        });
}

void Controller::applyStoredState(const DurableJson::Stored &read, Epoch::Token load, Epoch::Token requests,
    const QString &server, quint64 storeGeneration)
{
    // Whichever way this load ends, changes may be queued again unless a newer load began.
    const auto loaded = [this, load] {
        if (m_storeLoad.isCurrent(load))
            m_storeLoading = false;
    };
    if (!m_requests->epoch().isCurrent(requests) || server != m_server) {
        loaded();
        return;
    }
    if (!read.trusted) {
        loaded();
        fail(QStringLiteral("Encrypted account/queue could not be authenticated; no identity fallback was attempted"));
        return;
    }
    applyDurableMembers(read.state);
    touchScope();
    // The store holds exactly what was just read from it: saving it back unchanged would rewrite
    // the whole workspace on every start. What the unlock forgot is replaced by this fresh knowledge.
    if (!read.empty)
        m_lastSaved.remember(read.state, storeGeneration);
    projectInBackground([this, requests, loaded] {
        loaded();
        if (!m_requests->epoch().isCurrent(requests))
            return;
        onStoreLoaded();
    });
}

void Controller::onStoreLoaded()
{
    Q_EMIT changed();
    // Held like a failure, so that the load that follows does not cover it with "Connected".
    if (!m_vault->setAsideStore().isEmpty())
        fail(QStringLiteral("The unreadable local store was moved aside and kept; a new one was started."));
    else if (!m_vault->foundEmptyCopy().isEmpty())
        fail(QStringLiteral("The local store was found empty; changes not yet sent to the server may be lost. "
                            "What was found was kept aside."));
    if (m_signedOut) {
        m_busy = false;
        m_message = QStringLiteral("Signed out. Use personal login, or explicitly reconnect for private development.");
        Q_EMIT changed();
        ensureAuthInfo();
        return;
    }
    fetchIdentity(m_connectOrigin);
    // Nobody waits for the start-up's load, and a push does not wait for it either: what the last
    // run left queued goes out beside it (a snapshot asked for before an acknowledgement is not
    // laid over it).
    if (m_connectOrigin == LoadFor::Background)
        nextMutation();
}

bool Controller::storeKeyMissing() const
{
    return !m_readOnly && m_vault->keyMissing() && m_vault->serverAddress() == m_server;
}

void Controller::setAsideUnreadableStore()
{
    if (m_busy || !storeKeyMissing())
        return;
    if (waitForPush([this] { setAsideUnreadableStore(); }))
        return;
    m_connectOrigin = LoadFor::User;
    beginUserRequest();
    m_message = QStringLiteral("Connecting…");
    Q_EMIT changed();
    // The key is looked for once more first: a keyring unlocked meanwhile opens the store as it is.
    m_vault->unlockSettingAside(m_server);
}

void Controller::loadAuthInfo()
{
    if (m_server.isEmpty() || m_readOnly)
        return;
    if (m_authInfoState == u"loading" && m_requests->epoch().isCurrent(m_authInfoAskedUnder))
        return;
    m_authInfoRetryTimer.stop();
    m_authInfoState = QStringLiteral("loading");
    m_authInfoAskedUnder = m_requests->epoch().token();
    send("GET", QStringLiteral("/auth/info"), QJsonObject(), [this](const QJsonObject &reply, int status) {
        if (status == 200) {
            m_authInfoRetryCount = 0;
            m_authInfoState = QStringLiteral("loaded");
            m_passwordMinimum = AccountForms::passwordMinimum(reply);
            m_registrationOpen = boolOption(reply, "registration", true);
            m_norvelAccountsEnabled = boolOption(reply, "norvel_accounts_enabled", false);
            m_norvelCentralMode = boolOption(reply, "norvel_central_mode", false);
            m_norvelSigninAvailable = boolOption(reply, "norvel_signin_available", false);
            m_norvelNativeAvailable = boolOption(reply, "norvel_native_available", false);
            m_norvelGlobalLogout = boolOption(reply, "norvel_global_logout_enabled", false);
        } else {
            m_authInfoState = QStringLiteral("failed");
            if (unreachable(status) && m_authInfoRetryCount < m_retryDelays.size()) {
                m_authInfoRetryTimer.start(m_retryDelays.at(m_authInfoRetryCount));
                ++m_authInfoRetryCount;
            } else if (!unreachable(status)) {
                m_authInfoRetryCount = 0;
            }
        }
        Q_EMIT changed();
    });
}

void Controller::ensureAuthInfo()
{
    if (m_readOnly || m_authInfoState == u"loaded")
        return;
    if (m_authInfoState == u"loading" && m_requests->epoch().isCurrent(m_authInfoAskedUnder))
        return;
    loadAuthInfo();
}

void Controller::onIdentityRetry()
{
    if (m_server.isEmpty() || m_signedOut)
        return;
    if (m_busy || m_pushInFlight) {
        m_identityRetryTimer.start(1000);
        return;
    }
    ensureAuthInfo();
    // Nobody waits for a retry: the failure that scheduled it ended the wait.
    fetchIdentity(LoadFor::Background);
}

Controller::Run Controller::startLoad(LoadFor origin)
{
    auto run = std::make_shared<LoadRun>();
    run->origin = origin;
    if (origin == LoadFor::User) {
        beginUserRequest();
        return run;
    }
    abandonBackground(false);
    m_backgroundRun = run;
    // A background load has an end: a server that answers, but too slowly to finish, does not hold
    // the device's work back; the next period tries again.
    QTimer::singleShot(m_backgroundLimit, this, [this, weak = std::weak_ptr<LoadRun>(run)] {
        const Run late = weak.lock();
        if (!late || late->abandoned)
            return;
        abandonBackground(false);
        failQuietly(QStringLiteral("The server is slow to answer. Cached work retained; it will sync when the server "
                                   "responds."));
    });
    return run;
}

void Controller::abandonBackground(bool again)
{
    const Run run = m_backgroundRun.lock();
    m_backgroundRun.reset();
    if (!run || run->abandoned)
        return;
    run->abandoned = true;
    m_backgroundOwed = m_backgroundOwed || again;
    if (run->reply)
        run->reply->abort();
}

bool Controller::loadCurrent(const Run &run, const QString &workspace) const
{
    return !run->abandoned && m_workspace == workspace;
}

void Controller::loadFailed(const Run &run, const QString &text)
{
    if (run->origin == LoadFor::User)
        failBackground(text);
    else
        failQuietly(text);
}

void Controller::fetchIdentity(LoadFor origin)
{
    if (m_signedOut)
        return;
    m_identityRetryTimer.stop();
    fetchIdentity(startLoad(origin));
    if (origin == LoadFor::User)
        Q_EMIT changed();
}

void Controller::fetchIdentity(const Run &run)
{
    m_requests->send(
        requestTarget(), "GET", QStringLiteral("/me"), QJsonObject(), [this, run](const RequestRoutine::Reply &answer) {
            if (run->abandoned)
                return;
            const QJsonObject &reply = answer.object;
            const int status = answer.status;
            // A body that is not JSON, or an identity without a usable id, is retried like no answer.
            const bool unreadable = (status == 0 && answer.fault == RequestRoutine::Fault::Unreadable)
                || (status == 200 && !ReplyShape::identity(reply));
            if (unreachable(status) || unreadable) {
                if (m_identityRetryCount < m_retryDelays.size()) {
                    m_identityRetryTimer.start(m_retryDelays.at(m_identityRetryCount));
                    ++m_identityRetryCount;
                    loadFailed(run, QString::fromLatin1(unreadable ? unreadableRetryingText : unreachableRetryingText));
                } else {
                    loadFailed(run, QString::fromLatin1(unreadable ? unreadableGivenUpText : unreachableGivenUpText));
                }
                return;
            }
            if (status != 200) {
                m_identityRetryCount = 0;
                loadFailed(run,
                    accountSignedIn() ? QStringLiteral("Session unavailable or revoked. Cached work retained; "
                                                       "no developer fallback was attempted.")
                                      : QStringLiteral("Not signed in. Sign in to sync your time."));
                return;
            }
            m_identityRetryCount = 0;
            m_identityLoaded = true;
            if (!AccountState::identityAccepted(durableState(), reply)) {
                loadFailed(run, QStringLiteral("Account changed; pending work was not reassigned"));
                return;
            }
            // The retry's own complaint no longer holds once the server has answered.
            if (m_message == QLatin1String(unreachableRetryingText)
                || m_message == QLatin1String(unreadableRetryingText))
                m_message = QStringLiteral("Connecting…");
            // An unchanged identity keeps its data, so the projection and the save see nothing new.
            if (m_me != reply)
                m_me = reply;
            const QJsonValue zone = reply.value(QStringLiteral("timezone"));
            m_timezone = zone.isString() ? zone.toString() : QStringLiteral("Asia/Jerusalem");
            listInZone();
            touchScope();
            send(
                "GET", QStringLiteral("/workspaces"), QJsonObject(), [this, run](const QJsonObject &reply, int status) {
                    if (!run->abandoned)
                        onWorkspaces(reply, status, run);
                });
        });
}

void Controller::onWorkspaces(const QJsonObject &reply, int status, const Run &run)
{
    if (status != 200) {
        loadFailed(run, QStringLiteral("Unable to list workspaces for this account"));
        return;
    }
    if (!ReplyShape::workspaceList(reply)) {
        loadFailed(run, QString::fromLatin1(unreadableText));
        return;
    }
    const QJsonArray listed = reply.value(QStringLiteral("items")).toArray();
    if (m_workspaces != listed)
        m_workspaces = listed;
    if (!m_workspaces.isEmpty()) {
        m_noWorkspaceListed = false;
        m_firstWorkspaceStatus = QJsonObject();
        if (!m_firstWorkspaceRequest.isEmpty()) {
            m_firstWorkspaceRequest = QJsonObject();
            persist();
        }
        bool listed = false;
        for (const QJsonValue &item : std::as_const(m_workspaces))
            listed = listed
                || (!m_workspace.isEmpty() && item.toObject().value(QStringLiteral("id")).toString() == m_workspace);
        if (!listed)
            m_workspace = m_workspaces.first().toObject().value(QStringLiteral("id")).toString();
        touchScope();
        if (m_workspace.isEmpty()) {
            // A list whose first item has no usable id: nothing can be loaded, so the wait ends here.
            loadFailed(run, QStringLiteral("Unable to list workspaces for this account"));
            return;
        }
        loadWorkspace(run);
        return;
    }
    m_workspace.clear();
    touchScope();
    BackgroundRelease::replace(m_snapshot, Snapshot());
    m_serverTimer = QJsonObject();
    projectQueue();
    persist();
    m_noWorkspaceListed = true;
    loadFailed(run,
        needsFirstWorkspace() ? QStringLiteral("One step left: create your first workspace.")
                              : QStringLiteral("This account has no workspace yet."));
}

void Controller::selectWorkspace(const QString &id)
{
    if (m_busy || id == m_workspace)
        return;
    if (waitForPush([this, id] { selectWorkspace(id); }))
        return;
    if (!m_queue.isEmpty()) {
        fail(QStringLiteral("Finish synchronizing pending work before switching the native workspace."));
        return;
    }
    m_workspace = id;
    touchScope();
    clearReview();
    loadWorkspace();
}

void Controller::refresh()
{
    if (!m_busy)
        loadWorkspace();
}

void Controller::loadWorkspace(LoadFor origin)
{
    if (m_workspace.isEmpty())
        return;
    loadWorkspace(startLoad(origin));
    if (origin == LoadFor::User)
        Q_EMIT changed();
}

void Controller::loadWorkspace(const Run &run)
{
    if (m_workspace.isEmpty())
        return;
    askForSnapshot(run, { m_workspace, lineHeld(), m_acknowledged.token() });
}

struct Controller::SnapshotStream
{
    SnapshotStream(Snapshot previous, std::shared_ptr<const RecordReader::EntryTexts> texts)
        : reader(std::move(previous), std::move(texts))
    {
    }
    // What was read of a reply that was not finished may be most of a workspace's records.
    ~SnapshotStream() { BackgroundRelease::release(std::make_shared<RecordReader::ReplyStream>(std::move(reader))); }
    void feed(const QByteArray &piece)
    {
        digest.add(piece);
        reader.feed(piece);
    }
    SnapshotReply::Digest digest;
    RecordReader::ReplyStream reader;
    // Bytes handed to the engine and not read yet (counted on the GUI thread): a reply that arrives
    // faster than the engine reads it waits in the network layer, not in memory here.
    qint64 queued = 0;
    static constexpr qint64 mostQueued = 1 << 20;
    QPointer<QNetworkReply> reply;
};

void Controller::askForSnapshot(const Run &run, const SnapshotAsk &ask)
{
    // The id came from the server; encode it so it can never change the shape of the request.
    const QString path
        = QStringLiteral("/sync/snapshot?workspace_id=") + QString::fromLatin1(QUrl::toPercentEncoding(ask.workspace));
    // A body of status 200 is read on the engine thread as it arrives, an entry as soon as its text
    // is complete, so that the reply (tens of megabytes) is never whole in memory beside its records.
    // The snapshot held now goes along: entries it repeats are read as its own data, so the
    // projection and the saved text recognise them, and they are held once.
    auto stream = std::make_shared<SnapshotStream>(m_snapshot, m_entryTexts);
    run->reply = m_requests->sendForBody(
        requestTarget(), path,
        [this, run, ask, stream](QByteArray body, int status, bool oversized) {
            // Abandoned, or another workspace was chosen meanwhile (its own load is under way): this
            // one's snapshot must never be stored, saved or announced as that workspace's.
            if (!loadCurrent(run, ask.workspace))
                return;
            readSnapshotReply(std::move(body), status, oversized, stream, run, ask);
        },
        [this, stream](QByteArray piece) {
            const qint64 size = piece.size();
            stream->queued += size;
            m_engine->run(
                [stream, piece = std::move(piece)] {
                    stream->feed(piece);
                    return true;
                },
                [this, stream, size](bool) {
                    stream->queued -= size;
                    if (stream->queued <= SnapshotStream::mostQueued / 2 && stream->reply)
                        m_requests->readMore(stream->reply);
                });
            return stream->queued < SnapshotStream::mostQueued;
        });
    stream->reply = run->reply;
}

void Controller::readSnapshotReply(QByteArray body, int status, bool oversized,
    const std::shared_ptr<SnapshotStream> &stream, const Run &run, const SnapshotAsk &ask)
{
    const Epoch::Token given = m_snapshotReading.raise();
    const Epoch::Token requests = m_requests->epoch().token();
    m_engine->run(
        [body = std::move(body), status, oversized, stream = status == 200 && !oversized ? stream : nullptr,
            previous = m_snapshot, texts = m_entryTexts]() mutable {
            SnapshotReading reading;
            if (stream) {
                reading.digest = stream->digest.result();
                reading.reply = stream->reader.finish();
            } else {
                reading.reply = RecordReader::snapshotReply(body, status, oversized, &previous, texts);
            }
            return reading;
        },
        [this, given, requests, run, ask](SnapshotReading reading) {
            // Overtaken meanwhile by a newer reply, another connection or another workspace, or
            // abandoned: this reading is dropped.
            if (m_snapshotReading.isCurrent(given) && m_requests->epoch().isCurrent(requests)
                && loadCurrent(run, ask.workspace))
                applySnapshotReading(reading, run, ask);
            // What was not taken (a reading dropped or refused) may hold every record of a workspace.
            BackgroundRelease::release(std::move(reading));
        });
}

void Controller::applySnapshotReading(SnapshotReading &reading, const Run &run, const SnapshotAsk &ask)
{
    if (!m_acknowledged.isCurrent(ask.acknowledged)) {
        // Asked for before an acknowledgement was applied, it may not hold what that acknowledged,
        // while the queue no longer lays it over: the user's load asks again, a background one
        // leaves it to the reload that follows every acknowledgement.
        if (run->origin == LoadFor::User)
            askForSnapshot(run, { ask.workspace, ask.heldAtStart, m_acknowledged.token() });
        return;
    }
    // A periodic sync mostly brings back the very snapshot held: then nothing of it is taken in.
    if (!m_snapshotReply.matches(reading.digest, m_snapshot)) {
        RecordReader::Reply &decoded = reading.reply;
        const QByteArray &digest = reading.digest;
        QString problem;
        if (decoded.status != 200)
            problem = QString::fromLatin1(decoded.fault == RequestRoutine::Fault::TooLarge ? tooLargeText
                    : decoded.fault == RequestRoutine::Fault::Unreadable                   ? unreadableText
                                                                                           : unavailableText);
        else if (!decoded.wellFormed)
            problem = QString::fromLatin1(unreadableText);
        if (!problem.isEmpty()) {
            if (run->origin == LoadFor::User)
                m_busy = false;
            if (!ask.heldAtStart)
                reloadStatus(problem);
            projectQueue();
            Q_EMIT changed();
            return;
        }
        BackgroundRelease::replace(m_snapshot, std::move(decoded.snapshot));
        BackgroundRelease::replace(m_entryTexts, std::move(decoded.texts));
        m_snapshotReply.remember(digest, m_snapshot);
        m_projects = SyncState::snapshotProjects(m_snapshot);
        m_projectList = m_projects.toVariantList();
    } else if (reading.reply.texts) {
        // The same workspace: its records by their texts, for the next reply (after a restart, the
        // first ones read).
        BackgroundRelease::replace(m_entryTexts, std::move(reading.reply.texts));
    }
    askForServerTimer(run, ask);
}

void Controller::askForServerTimer(const Run &run, const SnapshotAsk &ask)
{
    m_requests->send(requestTarget(), "GET", QStringLiteral("/me/timer"), QJsonObject(),
        [this, run, ask, acknowledged = m_acknowledged.token()](const RequestRoutine::Reply &answer) {
            if (!loadCurrent(run, ask.workspace))
                return;
            // An acknowledgement applied meanwhile may have set the timer to what this answer predates.
            if (!m_acknowledged.isCurrent(acknowledged)) {
                askForServerTimer(run, ask);
                return;
            }
            const QJsonObject &reply = answer.object;
            const int status = answer.status;
            // A timer of the wrong shape counts as no answer: the previous server timer stays.
            const bool unreadable = (status == 0 && answer.fault == RequestRoutine::Fault::Unreadable)
                || (status == 200 && !ReplyShape::timer(reply));
            if (status == 200 && !unreadable) {
                const QJsonObject timer = reply.value(QStringLiteral("timer")).toObject();
                if (m_serverTimer != timer)
                    m_serverTimer = timer;
            }
            // A new snapshot is projected on the engine thread (it is mostly new data, which takes a
            // large share of a second at tens of thousands of entries); the load ends once it shows.
            projectInBackground([this, run, ask, unreadable, requests = m_requests->epoch().token()] {
                if (!loadCurrent(run, ask.workspace) || !m_requests->epoch().isCurrent(requests))
                    return;
                if (run->origin == LoadFor::User)
                    m_busy = false;
                // What a background load was owed is here now.
                m_backgroundOwed = false;
                if (!ask.heldAtStart)
                    reloadStatus(unreadable     ? QString::fromLatin1(unreadableText)
                            : m_queue.isEmpty() ? QStringLiteral("Connected to PostgreSQL")
                                                : QStringLiteral("Local changes await acknowledgement"));
                persist();
                Q_EMIT changed();
                Q_EMIT ready();
                if (!m_pushInFlight)
                    nextMutation();
            });
        });
}

void Controller::onTick()
{
    // A browser sign-in link is dropped once its request is no longer current (expired, or the
    // connection or account moved on); the pending record itself waits for the next check.
    if (!m_signinLink.url.isEmpty()
        && (!norvelPendingCurrent() || !m_signinLink.expiresAt.isValid() || now() >= m_signinLink.expiresAt)) {
        m_signinLink.clear();
        Q_EMIT changed();
    }
    Q_EMIT tick();
}
