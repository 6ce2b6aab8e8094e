#pragma once

#include "records/projectedentry.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

// The entry suggestions of the description field: recent, distinct descriptions that match what the
// user typed, each with the project, tags and billable flag of its newest use.
//
// The field asks on every keystroke, so the work that does not depend on the query (ordering the
// entries newest first, trimming and case folding the descriptions, keeping the newest entry of
// each description) is done once per projection by buildIndex(); matching() over that index only
// filters and stops at the limit. The entries are all projected entries, deleted, merged and queued
// ones included, with no test of workspace or state.
//
// A row (`EntrySuggestion`) is a map {`description`: trimmed text, `project_id`: text, empty for
// null or absent, `tag_ids`: the string elements of `tag_ids` in order, `billable`: false when
// absent}.
class EntrySuggestionRules
{
public:
    // The query-independent part of the suggestions for one set of entries.
    struct Index
    {
        ProjectedEntries entries; // the entries the rows point into (shared, not copied)
        QList<qsizetype> positions; // newest entry of each distinct description, newest first
        QStringList descriptions; // its trimmed description, parallel to positions
        QStringList keys; // the case-folded description, parallel to positions
    };

    // Orders the entries by `start_at` text, greatest first (UTF-16 code units, case-sensitive; no
    // `start_at` counts as the empty text and comes last; equal texts keep their order), drops
    // those whose trimmed `description` is empty and keeps, per case-folded trimmed description,
    // only the newest entry.
    static Index buildIndex(const ProjectedEntries &entries);
    static Index buildIndex(const QJsonArray &entries);

    // Up to limit rows (limit below 1 gives none) whose trimmed description contains the trimmed
    // query without regard to case; a blank query matches every row. Rows keep the index order, so
    // the newest use of each description comes first.
    static QVariantList matching(const Index &index, const QString &query, int limit);

    // matching() with the empty query: the most recent distinct descriptions.
    static QVariantList recent(const Index &index, int limit);

    // The same over a plain array, building the index on the way; for callers that ask once.
    static QVariantList matching(const QJsonArray &entries, const QString &query, int limit);
    static QVariantList recent(const QJsonArray &entries, int limit);

private:
    static QVariantList collect(const Index &index, const QString &query, int limit);
};
