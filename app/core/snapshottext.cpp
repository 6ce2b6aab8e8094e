#include "snapshottext.h"

#include "jsonidentity.h"

#include "forkjoin.h"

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
        m_head = compact(snapshot);
        m_pieces.append(m_head);
        m_valid = true;
        return m_pieces;
    }

    const QJsonArray entries = entriesValue.toArray();
    // Reuse the text of every entry that is unchanged at its place; when most of them changed (a
    // new snapshot from the server), writing the whole array at once is faster. The kept texts are
    // updated where they are, as a new list of 50,000 would cost more than the comparison.
    QList<qsizetype> changed;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (i >= m_entries.size() || !JsonIdentity::equal(entries.at(i), m_entries.at(i)))
            changed.append(i);
    }
    if (changed.size() > entries.size() / 8) {
        // Written in runs of entries on several threads. Each run's text is written into a growing
        // buffer and trimmed at once; the text of the whole array written that way would for a
        // moment be held twice (and then with up to half of it unused) as its buffer grew.
        m_entryTexts.clear();
        m_entryTexts.reserve(entries.size());
        const qsizetype runs = (entries.size() + entriesPerRun - 1) / entriesPerRun;
        std::vector<QByteArray> texts(static_cast<size_t>(runs));
        ForkJoin::run(runs, [&](qsizetype run) {
            QJsonArray part;
            const qsizetype end = std::min(entries.size(), (run + 1) * entriesPerRun);
            for (qsizetype i = run * entriesPerRun; i < end; ++i)
                part.append(entries.at(i));
            QByteArray text = arrayText(part);
            text.squeeze();
            texts[size_t(run)] = std::move(text);
        });
        m_runTexts = QList<QByteArray>(std::make_move_iterator(texts.begin()), std::make_move_iterator(texts.end()));
        for (const QByteArray &text : std::as_const(m_runTexts))
            m_entryTexts.append(elementsOf(text));
    } else {
        // A changed entry's text is a copy of its own; the others still refer into the whole text.
        m_entryTexts.resize(entries.size());
        for (const qsizetype i : std::as_const(changed))
            m_entryTexts[i] = valueText(entries.at(i));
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
    m_state = state;
    m_generation = storeGeneration;
    m_valid = true;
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

void LastSavedState::forget()
{
    m_state = QJsonObject();
    m_generation = 0;
    m_valid = false;
}
