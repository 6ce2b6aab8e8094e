#include "time/workspaceprojection.h"

WorkspaceProjection WorkspaceProjection::project(const SyncState::Durable &durableState, EntryCache *cache)
{
    SyncState::Projection projection = SyncState::projectEntries(durableState, cache, &EntryOps::addDurationText);
    WorkspaceProjection made;
    made.entries = std::move(projection.entries);
    made.timer = std::move(projection.timer);
    return made;
}

WorkspaceProjection::Listed WorkspaceProjection::list(const ProjectedEntries &entries, const QString &zone)
{
    // The window reads the lists after every changed() and the suggestions at every keystroke, so
    // both are built once per projection; the window's rows too, so that it only takes them in.
    Listed listed { EntryOps::buildLists(entries), EntrySuggestionRules::buildIndex(entries) };
    listed.lists.days = { zone, EntryDays(zone).rows(listed.lists.entries) };
    return listed;
}

WorkspaceProjection WorkspaceProjection::make(
    const SyncState::Durable &durableState, EntryCache *entryCache, const QString &zone)
{
    WorkspaceProjection made = project(durableState, entryCache);
    Listed listed = list(made.entries, zone);
    made.lists = std::move(listed.lists);
    made.suggestions = std::move(listed.suggestions);
    return made;
}
