#include "sync/snapshottext.h"

#include "sync/backgroundrelease.h"

#include "sync/jsonidentity.h"

#include "sync/forkjoin.h"

#include <QHash>
#include <QJsonDocument>

#include <algorithm>
#include <iterator>
#include <vector>

namespace {

// How many entries are written together when the whole array is written again.
constexpr qsizetype entriesPerRun = 512;

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The compact text of a JSON array.
QByteArray arrayText(const QJsonArray &array)
{
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// The texts of the elements of `text`, the compact text of a JSON array, as arrays that refer into
// it (fromRawData): `text` must outlive them. Writing many elements as one array and splitting it
// is much faster than writing each element through a document of its own, and referring into that
// text instead of copying each element out of it keeps the snapshot's text in memory once.
QList<QByteArray> elementsOf(const QByteArray &text)
{
    QList<QByteArray> elements;
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    qsizetype start = 1;
    const auto add
        = [&](qsizetype end) { elements.append(QByteArray::fromRawData(text.constData() + start, end - start)); };
    for (qsizetype i = 1; i + 1 < text.size(); ++i) {
        const char c = text.at(i);
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            --depth;
        } else if (c == ',' && depth == 0) {
            add(i);
            start = i + 1;
        }
    }
    if (text.size() > 2)
        add(text.size() - 1);
    return elements;
}

// The compact text of one JSON value, in an array of its own.
QByteArray valueText(const QJsonValue &value)
{
    const QByteArray text = arrayText(QJsonArray { value });
    return text.sliced(1, text.size() - 2);
}

} // namespace

const QList<QByteArrayView> &SnapshotText::pieces(const QJsonObject &snapshot)
{
    // Identity only: a snapshot that is equal but not shared is compared entry by entry below,
    // which costs no more than comparing it whole and finds what changed at the same time.
    if (m_valid && JsonIdentity::same(snapshot, m_source))
        return m_pieces;

    // The list keeps its memory between saves; only the views are written again.
    m_pieces.clear();
    const QJsonValue entriesValue = snapshot.value(QStringLiteral("time_entries"));
    if (!entriesValue.isArray()) {
        // Nothing worth keeping apart: write it whole.
        m_source = snapshot;
        m_entries = QJsonArray();
        m_entryTexts.clear();
        m_runTexts.clear();
        m_writtenAlone = 0;
        m_head = compact(snapshot);
        m_pieces.append(m_head);
        m_valid = true;
        return m_pieces;
    }

    const QJsonArray entries = entriesValue.toArray();
    // The kept text of each entry that is unchanged (-1: write it). An entry is looked for at its
    // place first; where the server added or removed entries, the ones after that place moved, and
    // are found again by their id. Comparing is pure work, done on several threads.
    const qsizetype count = entries.size();
    std::vector<qsizetype> kept(size_t(count), -1);
    ForkJoin::forRanges(count, 4096, [&](qsizetype begin, qsizetype end) {
        for (qsizetype i = begin; i < std::min(end, m_entries.size()); ++i) {
            if (JsonIdentity::equal(entries.at(i), m_entries.at(i)))
                kept[size_t(i)] = i;
        }
    });
    qsizetype unmatched = std::count(kept.cbegin(), kept.cend(), qsizetype(-1));
    if (unmatched > count / 8 && !m_entries.isEmpty()) {
        const auto idHash
            = [](const QJsonValue &entry) { return qHash(entry.toObject().value(QLatin1String("id")).toString()); };
        std::vector<size_t> oldIds(size_t(m_entries.size()));
        ForkJoin::forRanges(m_entries.size(), 4096, [&](qsizetype begin, qsizetype end) {
            for (qsizetype k = begin; k < end; ++k)
                oldIds[size_t(k)] = idHash(m_entries.at(k));
        });
        // Ids are unique in a sound snapshot; where one repeats, its last place is tried, and an
        // entry that is not equal to what is found there is simply written again.
        QHash<size_t, qsizetype> places;
        places.reserve(m_entries.size());
        for (qsizetype k = 0; k < m_entries.size(); ++k)
            places.insert(oldIds[size_t(k)], k);
        oldIds = {};
        ForkJoin::forRanges(count, 4096, [&](qsizetype begin, qsizetype end) {
            for (qsizetype i = begin; i < end; ++i) {
                if (kept[size_t(i)] >= 0)
                    continue;
                const qsizetype k = places.value(idHash(entries.at(i)), -1);
                if (k >= 0 && JsonIdentity::equal(entries.at(i), m_entries.at(k)))
                    kept[size_t(i)] = k;
            }
        });
        unmatched = std::count(kept.cbegin(), kept.cend(), qsizetype(-1));
    }
    // Texts written alone leave the ones they replace unused inside the runs; past an eighth of the
    // entries, everything is written again and the runs hold no unused text.
    if (m_writtenAlone + unmatched > count / 8) {
        // Most entries changed (a first save, or another workspace): written in runs of entries on
        // several threads. Each run's text is written into a growing buffer and trimmed at once;
        // the text of the whole array written that way would for a moment be held twice (and then
        // with up to half of it unused) as its buffer grew.
        m_entryTexts.clear();
        m_entryTexts.reserve(count);
        const qsizetype runs = (count + entriesPerRun - 1) / entriesPerRun;
        std::vector<QByteArray> texts(static_cast<size_t>(runs));
        ForkJoin::run(runs, [&](qsizetype run) {
            QJsonArray part;
            const qsizetype end = std::min(count, (run + 1) * entriesPerRun);
            for (qsizetype i = run * entriesPerRun; i < end; ++i)
                part.append(entries.at(i));
            QByteArray text = arrayText(part);
            text.squeeze();
            texts[size_t(run)] = std::move(text);
        });
        m_runTexts = QList<QByteArray>(std::make_move_iterator(texts.begin()), std::make_move_iterator(texts.end()));
        for (const QByteArray &text : std::as_const(m_runTexts))
            m_entryTexts.append(elementsOf(text));
        m_writtenAlone = 0;
    } else {
        // A changed entry's text is a copy of its own; the others still refer into the runs of the
        // last whole writing, which stay as long as any entry's text refers into them.
        QList<QByteArray> texts(count);
        for (qsizetype i = 0; i < count; ++i)
            texts[i] = kept[size_t(i)] >= 0 ? m_entryTexts.at(kept[size_t(i)]) : valueText(entries.at(i));
        m_entryTexts = std::move(texts);
        m_writtenAlone += unmatched;
    }

    QJsonObject rest = snapshot;
    rest.remove(QStringLiteral("time_entries"));
    QByteArray head = compact(rest);
    head.chop(1); // the closing brace
    if (!rest.isEmpty())
        head += ',';
    head += "\"time_entries\":[";

    m_source = snapshot;
    m_entries = entries;
    m_head = std::move(head);
    m_pieces.reserve(2 * m_entryTexts.size() + 2);
    m_pieces.append(m_head);
    const QByteArrayView separator(",");
    for (qsizetype i = 0; i < m_entryTexts.size(); ++i) {
        if (i > 0)
            m_pieces.append(separator);
        m_pieces.append(m_entryTexts.at(i));
    }
    m_pieces.append(QByteArrayView("]}"));
    m_valid = true;
    return m_pieces;
}

void LastSavedState::remember(const QJsonObject &state, quint64 storeGeneration)
{
    BackgroundRelease::replace(m_state, state);
    m_generation = storeGeneration;
    m_valid = true;
    m_owed = false;
}

void LastSavedState::defer(const QJsonObject &state)
{
    BackgroundRelease::replace(m_state, state);
    m_owed = true;
}

bool LastSavedState::matches(const QJsonObject &state, quint64 storeGeneration) const
{
    if (!m_valid || storeGeneration != m_generation || state.size() != m_state.size())
        return false;
    const QLatin1String snapshotKey("snapshot");
    for (auto it = state.constBegin(); it != state.constEnd(); ++it) {
        const auto saved = m_state.constFind(it.key());
        if (saved == m_state.constEnd())
            return false;
        const QJsonValue value = it.value();
        if (it.key() == snapshotKey) {
            if (!value.isObject() || !saved.value().isObject()
                || !JsonIdentity::same(value.toObject(), saved.value().toObject()))
                return false;
        } else if (!JsonIdentity::equal(value, saved.value())) {
            return false;
        }
    }
    return true;
}

bool LastSavedState::differsOnlyInCache(const QJsonObject &state, quint64 storeGeneration) const
{
    if (!m_valid || storeGeneration != m_generation)
        return false;
    const auto cache = [](const QString &key) {
        return key == QLatin1String("snapshot") || key == QLatin1String("snapshot_digest")
            || key == QLatin1String("timer") || key == QLatin1String("workspaces");
    };
    for (auto it = state.constBegin(); it != state.constEnd(); ++it) {
        if (cache(it.key()))
            continue;
        const auto saved = m_state.constFind(it.key());
        if (saved == m_state.constEnd() || !JsonIdentity::equal(it.value(), saved.value()))
            return false;
    }
    for (auto it = m_state.constBegin(); it != m_state.constEnd(); ++it) {
        if (!cache(it.key()) && !state.contains(it.key()))
            return false;
    }
    return true;
}

void LastSavedState::forget()
{
    m_state = QJsonObject();
    m_generation = 0;
    m_valid = false;
    m_owed = false;
}
