#include "time/entrysuggestionrules.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QSet>
#include <QVariantMap>

#include <algorithm>
#include <vector>

namespace {

QVariantMap suggestionRow(const ProjectedEntry &entry, const QString &description)
{
    QStringList tagIds;
    const QJsonArray tags = entry.value(TimeEntryRecord::TagIds).toArray();
    for (const QJsonValue &tag : tags) {
        if (tag.isString())
            tagIds.append(tag.toString());
    }
    return QVariantMap {
        { QStringLiteral("description"), description },
        { QStringLiteral("project_id"), entry.textOf(TimeEntryRecord::ProjectId) },
        { QStringLiteral("tag_ids"), tagIds },
        { QStringLiteral("billable"), entry.value(TimeEntryRecord::Billable).toBool(false) },
    };
}

} // namespace

EntrySuggestionRules::Index EntrySuggestionRules::buildIndex(const QJsonArray &entries)
{
    return buildIndex(ProjectedEntry::plain(entries, nullptr));
}

EntrySuggestionRules::Index EntrySuggestionRules::buildIndex(const ProjectedEntries &entries)
{
    Index index;
    index.entries = entries;

    // Entries without a description are never suggested: only the rest are ordered and folded.
    const auto descriptionAt
        = [&entries](qsizetype i) { return entries.at(i).textOf(TimeEntryRecord::Description).trimmed(); };
    // Each with its start's instant where it has one (nearly every entry): the text of the others is
    // read again when they are compared.
    struct Described
    {
        qint64 instant;
        qsizetype position;
        bool hasInstant;
    };
    std::vector<Described> described;
    described.reserve(size_t(entries.size()));
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (descriptionAt(i).isEmpty())
            continue;
        const ProjectedEntry::StartKey start = entries.at(i).startKey();
        described.push_back({ start.instant.value_or(0), i, start.instant.has_value() });
    }
    std::stable_sort(described.begin(), described.end(), [&entries](const Described &a, const Described &b) {
        if (a.hasInstant && b.hasInstant)
            return a.instant > b.instant;
        return ProjectedEntry::StartKey::compare(entries.at(a.position).startKey(), entries.at(b.position).startKey())
            > 0;
    });

    // Two descriptions with the same folded key also match every query alike (the query is folded
    // the same way), so keeping only the newest of each here gives what a walk per query would.
    QSet<QString> seen;
    seen.reserve(qsizetype(described.size()));
    // Room for every description at once: lists grown as they come hold up to twice theirs, and
    // both copies while one moves (three lists of tens of thousands at each sync).
    index.positions.reserve(qsizetype(described.size()));
    index.descriptions.reserve(qsizetype(described.size()));
    index.keys.reserve(qsizetype(described.size()));
    for (const Described &entry : described) {
        QString description = descriptionAt(entry.position);
        QString key = description.toCaseFolded();
        if (seen.contains(key))
            continue;
        seen.insert(key);
        index.positions.append(entry.position);
        index.descriptions.append(std::move(description));
        index.keys.append(std::move(key));
    }
    return index;
}

QVariantList EntrySuggestionRules::collect(const Index &index, const QString &query, int limit)
{
    QVariantList rows;
    if (limit < 1)
        return rows;
    const QString needle = query.trimmed().toCaseFolded();
    for (qsizetype i = 0; i < index.positions.size(); ++i) {
        if (!needle.isEmpty() && !index.keys.at(i).contains(needle, Qt::CaseSensitive))
            continue;
        rows.append(suggestionRow(index.entries.at(index.positions.at(i)), index.descriptions.at(i)));
        if (rows.size() >= limit)
            break;
    }
    return rows;
}

QVariantList EntrySuggestionRules::matching(const Index &index, const QString &query, int limit)
{
    return collect(index, query, limit);
}

QVariantList EntrySuggestionRules::recent(const Index &index, int limit)
{
    return collect(index, QString(), limit);
}

QVariantList EntrySuggestionRules::matching(const QJsonArray &entries, const QString &query, int limit)
{
    return collect(buildIndex(entries), query, limit);
}

QVariantList EntrySuggestionRules::recent(const QJsonArray &entries, int limit)
{
    return collect(buildIndex(entries), QString(), limit);
}
