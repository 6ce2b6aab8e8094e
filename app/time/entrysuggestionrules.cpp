#include "entrysuggestionrules.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QSet>
#include <QVariantMap>

#include <algorithm>
#include <numeric>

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
    Index index;
    index.entries = entries;

    QList<QString> starts;
    starts.reserve(entries.size());
    for (const QJsonValue &value : entries)
        starts.append(value.toObject().value(QStringLiteral("start_at")).toString());
    QList<qsizetype> order(entries.size());
    std::iota(order.begin(), order.end(), qsizetype(0));
    std::stable_sort(order.begin(), order.end(), [&starts](qsizetype a, qsizetype b) {
        return QString::compare(starts.at(a), starts.at(b), Qt::CaseSensitive) > 0;
    });

    // Two descriptions with the same folded key also match every query alike (the query is folded
    // the same way), so keeping only the newest of each here gives what a walk per query would.
    QSet<QString> seen;
    for (qsizetype position : order) {
        const QString description =
            entries.at(position).toObject().value(QStringLiteral("description")).toString().trimmed();
        if (description.isEmpty())
            continue;
        QString key = description.toCaseFolded();
        if (seen.contains(key))
            continue;
        seen.insert(key);
        index.positions.append(position);
        index.descriptions.append(description);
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
