#pragma once

#include "entryops.h"
#include "entrysuggestionrules.h"
#include "syncstate.h"

#include <QJsonArray>
#include <QJsonObject>

// What the window shows of one durable state: the projected entries (the snapshot with the queue
// applied, each entry carrying its list row's `duration_text`), the projected timer, the entry lists
// and the suggestion index. It is a plain value made from a plain value, so it can be made on the
// engine thread and handed to the GUI thread whole.
struct WorkspaceProjection
{
    QJsonArray entries;
    QJsonObject timer;
    EntryOps::Lists lists;
    EntrySuggestionRules::Index suggestions;

    // What one projection leaves for the next, so that entries that are still the very same data
    // are not projected, listed and indexed again. Used by one thread at a time.
    struct Caches
    {
        SyncState::ProjectionCache projection;
        EntryOps::RowCache rows;
        EntrySuggestionRules::EntryCache suggestions;
    };

    static WorkspaceProjection make(const QJsonObject &durableState, Caches *caches);
};
