#include "workspaceprojection.h"

WorkspaceProjection WorkspaceProjection::make(const QJsonObject &durableState, Caches *caches)
{
    WorkspaceProjection made;
    const QJsonObject projection = SyncState::project(durableState, &caches->projection, &EntryOps::addDurationText);
    made.entries = projection.value(QStringLiteral("entries")).toArray();
    made.timer = projection.value(QStringLiteral("timer")).toObject();
    // The window reads the lists after every changed() and the suggestions at every keystroke, so
    // both are built once per projection.
    made.lists = EntryOps::buildLists(made.entries, &caches->rows);
    made.suggestions = EntrySuggestionRules::buildIndex(made.entries, &caches->suggestions);
    return made;
}
