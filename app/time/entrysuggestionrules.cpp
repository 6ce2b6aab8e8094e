#include "time/entrysuggestionrules.h"

#include "sync/forkjoin.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QSet>
#include <QVariantMap>

#include <algorithm>
#include <numeric>
#include <vector>

namespace {

QVariantMap suggestionRow(const QJsonObject &entry, const QString &description)
{
    QStringList tagIds;
    for (const QJsonValue &tag : entry.value(QStringLiteral("tag_ids")).toArray()) {
        if (tag.isString())
            tagIds.append(tag.toString());
    }
    return QVariantMap{
        {QStringLiteral("description"), description},
        {QStringLiteral("project_id"), entry.value(QStringLiteral("project_id")).toString()},
        {QStringLiteral("tag_ids"), tagIds},
        {QStringLiteral("billable"), entry.value(QStringLiteral("billable")).toBool(false)},
    };
}

} // namespace

EntrySuggestionRules::Index EntrySuggestionRules::buildIndex(const QJsonArray &entries)
{
    return buildIndex(entries, nullptr);
}

EntrySuggestionRules::Index EntrySuggestionRules::buildIndex(const QJsonArray &entries, EntryCache *cache)
{
    Index index;
    index.entries = entries;

    // The fields of every entry, read once, or taken from the cache when the entry is unchanged.
    EntryCache next;
    std::vector<EntryCache::Fields> fields(size_t(entries.size()));
    if (cache)
        next.entries.reserve(entries.size());
    // Each entry is read on its own: those the cache does not hold (all of them after a load) in
    // ranges on several threads, gathered in order.
    std::vector<qsizetype> unread;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (cache) {
            const QJsonObject entry = entries.at(i).toObject();
            const auto cached = cache->entries.constFind(entry.value(QLatin1String("id")).toString());
            if (cached != cache->entries.constEnd() && cached->entry == entry) {
                fields[size_t(i)] = *cached;
                continue;
            }
        }
        unread.push_back(i);
    }
    ForkJoin::forRanges(qsizetype(unread.size()), 2048, [&](qsizetype begin, qsizetype end) {
        for (qsizetype k = begin; k < end; ++k) {
            const qsizetype i = unread[size_t(k)];
            const QJsonObject entry = entries.at(i).toObject();
            EntryCache::Fields &read = fields[size_t(i)];
            read.entry = entry;
            read.start = entry.value(QStringLiteral("start_at")).toString();
            read.description = entry.value(QStringLiteral("description")).toString().trimmed();
            if (!read.description.isEmpty())
                read.key = read.description.toCaseFolded();
        }
    });
    if (cache) {
        for (const EntryCache::Fields &read : fields)
            next.entries.insert(read.entry.value(QLatin1String("id")).toString(), read);
    }

    QList<qsizetype> order(entries.size());
    std::iota(order.begin(), order.end(), qsizetype(0));
    std::stable_sort(order.begin(), order.end(), [&fields](qsizetype a, qsizetype b) {
        return QString::compare(fields[size_t(a)].start, fields[size_t(b)].start, Qt::CaseSensitive) > 0;
    });

    // Two descriptions with the same folded key also match every query alike (the query is folded
    // the same way), so keeping only the newest of each here gives what a walk per query would.
    QSet<QString> seen;
    seen.reserve(fields.size());
    for (qsizetype position : order) {
        const EntryCache::Fields &entry = fields[size_t(position)];
        if (entry.description.isEmpty() || seen.contains(entry.key))
            continue;
        seen.insert(entry.key);
        index.positions.append(position);
        index.descriptions.append(entry.description);
        index.keys.append(entry.key);
    }
    if (cache)
        *cache = std::move(next);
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
        rows.append(suggestionRow(index.entries.at(index.positions.at(i)).toObject(), index.descriptions.at(i)));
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
