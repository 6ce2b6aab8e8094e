#include "time/workspaceprojection.h"

WorkspaceProjection WorkspaceProjection::project(const SyncState::Durable &durableState, EntryCache *cache)
{
    WorkspaceProjection made;
    const QJsonObject projection = SyncState::project(durableState, cache, &EntryOps::addDurationText);
    made.entries = projection.value(QStringLiteral("entries")).toArray();
    made.timer = projection.value(QStringLiteral("timer")).toObject();
    return made;
}

WorkspaceProjection::Listed WorkspaceProjection::list(const QJsonArray &entries, ListCaches *caches)
{
    // The window reads the lists after every changed() and the suggestions at every keystroke, so
    // both are built once per projection.
    return { EntryOps::buildLists(entries, caches ? &caches->rows : nullptr),
        EntrySuggestionRules::buildIndex(entries, caches ? &caches->suggestions : nullptr) };
}

WorkspaceProjection WorkspaceProjection::make(
    const SyncState::Durable &durableState, EntryCache *entryCache, ListCaches *listCaches)
{
    WorkspaceProjection made = project(durableState, entryCache);
    Listed listed = list(made.entries, listCaches);
    made.lists = std::move(listed.lists);
    made.suggestions = std::move(listed.suggestions);
    return made;
}
