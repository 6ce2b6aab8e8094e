#pragma once

#include "sync/syncstate.h"
#include "time/entryops.h"
#include "time/entrysuggestionrules.h"

#include <QJsonObject>

// What the window shows of one durable state: the projected entries (the snapshot with the queue
// applied, each entry's JSON carrying its list row's `duration_text`), the projected timer, the
// entry lists and the suggestion index. It is a plain value made from a plain value, so it can be
// made on the engine thread and handed to the GUI thread whole.
//
// It is made in two steps: the entries and the timer, which the Controller's own rules read, and the
// lists and the index made from those entries, which only the window reads. A change that only adds
// to the queue needs the first step at once and can have the second a moment later.
struct WorkspaceProjection
{
    ProjectedEntries entries;
    QJsonObject timer;
    EntryOps::Lists lists;
    EntrySuggestionRules::Index suggestions;

    // What one projection leaves for the next of its kind (see SyncState::ProjectionCache). Used by
    // one thread at a time.
    using EntryCache = SyncState::ProjectionCache;

    // The entries and the timer alone (lists and suggestions empty).
    static WorkspaceProjection project(const SyncState::Durable &durableState, EntryCache *cache);
    // The lists and the index of `entries`, the closed entries' rows with their day figures in
    // `zone`.
    struct Listed
    {
        EntryOps::Lists lists;
        EntrySuggestionRules::Index suggestions;
    };
    static Listed list(const ProjectedEntries &entries, const QString &zone);
    // Both steps.
    static WorkspaceProjection make(
        const SyncState::Durable &durableState, EntryCache *entryCache, const QString &zone);
};
