/*
 * Keeps the last accepted durable state and compares new ones with it. remember() stores a state
 * with its generation and clears the owed mark; defer() replaces the state and sets that mark,
 * leaving the generation and validity of the last write. Both comparisons fail until remember()
 * has run, and again after forget().
 */
#include "sync/lastsavedstate.h"

#include "sync/backgroundrelease.h"

namespace {

// Every member but the server-owned cache.
bool sameOwnMembers(const SyncState::Durable &a, const SyncState::Durable &b)
{
    return a.auth == b.auth && a.signedOut == b.signedOut && a.me == b.me && a.workspace == b.workspace
        && a.queue == b.queue && a.recoveryHistory == b.recoveryHistory
        && a.norvelNativePending == b.norvelNativePending && a.firstWorkspaceRequest == b.firstWorkspaceRequest;
}

} // namespace

void LastSavedState::remember(const SyncState::Durable &state, quint64 storeGeneration)
{
    BackgroundRelease::replace(m_state, state);
    m_generation = storeGeneration;
    m_valid = true;
    m_owed = false;
}

void LastSavedState::defer(const SyncState::Durable &state)
{
    BackgroundRelease::replace(m_state, state);
    m_owed = true;
}

bool LastSavedState::matches(const SyncState::Durable &state, quint64 storeGeneration) const
{
    // Validity and generation come first, so a mismatch there skips the member comparisons.
    return m_valid && storeGeneration == m_generation && sameOwnMembers(state, m_state)
        && state.snapshot.same(m_state.snapshot) && state.snapshotDigest == m_state.snapshotDigest
        && state.timer == m_state.timer && state.workspaces == m_state.workspaces;
}

bool LastSavedState::differsOnlyInCache(const SyncState::Durable &state, quint64 storeGeneration) const
{
    // Also true when nothing differs at all; matches() tells the two cases apart.
    return m_valid && storeGeneration == m_generation && sameOwnMembers(state, m_state);
}

void LastSavedState::forget()
{
    BackgroundRelease::replace(m_state, SyncState::Durable());
    m_generation = 0;
    m_valid = false;
    m_owed = false;
}
