#include "sync/durablejson.h"

#include "sync/forkjoin.h"
#include "sync/jsoncompact.h"
#include "sync/recordreader.h"
#include "sync/residentheap.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>

#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

namespace {

thread_local DurableJson::Trace trace;

void erase(QByteArray &copy)
{
    if (!copy.isEmpty())
        OPENSSL_cleanse(copy.data(), size_t(copy.size()));
    copy.clear();
}

// Just enough of a JSON reader to find the members that matter at the top two levels and to step
// over values. It need only be right for valid text: whatever it concludes is used only when every
// piece then parses, and it never reads past the end.
class Scanner
{
public:
    Scanner(const char *at, const char *end)
        : p(at)
        , m_end(end)
    {
    }

    const char *p;

    bool atEnd() const { return p >= m_end; }
    bool at(char c) const { return p < m_end && *p == c; }

    void space()
    {
        while (p < m_end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r'))
            ++p;
    }

    bool take(char c)
    {
        space();
        if (!at(c))
            return false;
        ++p;
        space();
        return true;
    }

    // A string at p; `plain` turns false when it holds an escape.
    bool string(bool *plain)
    {
        if (!at('"'))
            return false;
        for (++p; p < m_end; ++p) {
            if (*p == '"') {
                ++p;
                return true;
            }
            if (*p == '\\') {
                *plain = false;
                ++p;
            }
        }
        return false;
    }

    // A member's key and the colon after it; false for a key with an escape, which could spell a
    // name that matters in a way this reader does not compare.
    bool key(QByteArrayView *name)
    {
        space();
        const char *start = p;
        bool plain = true;
        if (!string(&plain) || !plain)
            return false;
        *name = QByteArrayView(start + 1, p - start - 2);
        return take(':');
    }

    bool value()
    {
        space();
        if (atEnd())
            return false;
        bool plain = true;
        if (*p == '"')
            return string(&plain);
        if (*p == '{' || *p == '[') {
            int depth = 0;
            while (p < m_end) {
                const char c = *p;
                if (c == '"') {
                    if (!string(&plain))
                        return false;
                    continue;
                }
                ++p;
                if (c == '{' || c == '[')
                    ++depth;
                else if ((c == '}' || c == ']') && --depth == 0)
                    return true;
            }
            return false;
        }
        const char *start = p;
        while (p < m_end && !std::strchr(",}] \t\n\r", *p))
            ++p;
        return p > start;
    }

    // Past the rest of an object after one of its values: more members, none named `forbidden`.
    bool restOfObject(QByteArrayView forbidden)
    {
        for (;;) {
            space();
            if (at('}')) {
                ++p;
                return true;
            }
            QByteArrayView name;
            if (!take(',') || !key(&name) || name == forbidden || !value())
                return false;
        }
    }

private:
    const char *m_end;
};

// What parsing a workspace's text takes in memory, per byte of text.
constexpr qsizetype parsedPerTextByte = 4;

const QByteArrayView snapshotKey("snapshot");
const QByteArrayView entriesKey("time_entries");

// The offset of the '[' that opens the snapshot's entries: the first "snapshot" member of the top
// object is an object, and its first "time_entries" member an array, with no other member of
// either name before them. Not `nested`: the text is the snapshot itself.
qsizetype entriesOpening(const QByteArray &text, bool nested)
{
    Scanner scan(text.constBegin(), text.constEnd());
    QByteArrayView name;
    bool first = true;
    if (nested) {
        if (!scan.take('{'))
            return -1;
        for (;;) {
            if ((!first && !scan.take(',')) || !scan.key(&name))
                return -1;
            first = false;
            if (name == snapshotKey)
                break;
            if (!scan.value())
                return -1;
        }
    }
    if (!scan.take('{'))
        return -1;
    first = true;
    for (;;) {
        if ((!first && !scan.take(',')) || !scan.key(&name))
            return -1;
        first = false;
        if (name == entriesKey)
            return scan.at('[') ? scan.p - text.constBegin() : -1;
        if (!scan.value())
            return -1;
    }
}

// From the start of an element of the entries array: the array's end, then the rest of the
// snapshot and of the top object, with no second member named as the ones the pieces belong to.
bool restIsSingle(const char *from, const char *end, bool nested)
{
    Scanner scan(from, end);
    for (;;) {
        if (!scan.value())
            return false;
        scan.space();
        if (scan.at(']')) {
            ++scan.p;
            break;
        }
        if (!scan.take(','))
            return false;
    }
    if (!scan.restOfObject(entriesKey) || (nested && !scan.restOfObject(snapshotKey)))
        return false;
    scan.space();
    return scan.atEnd();
}

// Where the pieces start: after the '[' and after each chosen "}," — about evenly spaced. A cut is
// looked for at `},{"`, which inside a string could only be its end; a cut that is not between two
// elements makes a piece fail to parse, and the text is then parsed in one pass.
std::vector<qsizetype> pieceStarts(const QByteArray &text, qsizetype opening, qsizetype minimumPiece, int maximumPieces)
{
    const qsizetype contentStart = opening + 1;
    const qsizetype span = text.size() - contentStart;
    const qsizetype wanted = std::min<qsizetype>(maximumPieces, span / std::max<qsizetype>(1, minimumPiece));
    std::vector<qsizetype> starts { contentStart };
    const QByteArrayView all(text);
    for (qsizetype k = 1; k < wanted; ++k) {
        const qsizetype target = std::max(contentStart + span * k / wanted, starts.back());
        const qsizetype found = all.indexOf(QByteArrayView("},{\""), target);
        if (found < 0)
            break;
        if (found + 2 > starts.back())
            starts.push_back(found + 2);
    }
    return starts;
}

QJsonDocument onePass(const QByteArray &text, QJsonParseError *error)
{
    QJsonDocument document = QJsonDocument::fromJson(text, error);
    if (document.isObject()) {
        QJsonObject object = document.object();
        document = QJsonDocument(); // held once, so that it can be trimmed
        JsonCompact::trim(object);
        return QJsonDocument(object);
    }
    if (document.isArray()) {
        QJsonArray array = document.array();
        document = QJsonDocument();
        JsonCompact::trim(array);
        return QJsonDocument(array);
    }
    return document;
}

size_t idHash(const QJsonValue &entry)
{
    return qHash(entry.toObject().value(QLatin1String("id")).toString());
}

// The previous snapshot's time entries, found by the hash of their id. Ids are unique in a sound
// snapshot; where a hash repeats, the last entry with it is tried, and an entry that is not the
// same as what is found there is simply not shared.
class PreviousEntries
{
public:
    explicit PreviousEntries(const QJsonArray &entries)
        : m_entries(entries)
    {
        std::vector<size_t> hashes(size_t(entries.size()));
        ForkJoin::forRanges(entries.size(), 4096, [&](qsizetype begin, qsizetype end) {
            for (qsizetype k = begin; k < end; ++k)
                hashes[size_t(k)] = idHash(entries.at(k));
        });
        m_places.reserve(entries.size());
        for (qsizetype k = 0; k < entries.size(); ++k)
            m_places.insert(hashes[size_t(k)], k);
    }

    // Replaces every entry of `part` that is the same as a previous one by that one; how many.
    qsizetype share(QJsonArray &part) const
    {
        qsizetype shared = 0;
        for (qsizetype i = 0; i < part.size(); ++i) {
            const QJsonValue entry = part.at(i);
            if (!entry.isObject())
                continue;
            const qsizetype k = m_places.value(idHash(entry), -1);
            if (k < 0)
                continue;
            const QJsonValue before = m_entries.at(k);
            if (entry == before) {
                part.replace(i, before);
                ++shared;
            }
        }
        return shared;
    }

private:
    QJsonArray m_entries;
    QHash<size_t, qsizetype> m_places;
};

// Shares the members of a parsed snapshot, but its time entries, with the same ones of `previous`.
void shareMembers(QJsonObject &snapshot, const QJsonObject &previous)
{
    for (auto member = snapshot.begin(); member != snapshot.end(); ++member) {
        if (member.key() == QLatin1String("time_entries"))
            continue;
        const QJsonValue earlier = previous.value(member.key());
        if (member.value() == earlier) {
            member.value() = earlier;
            ++trace.sharedMembers;
        }
    }
}

// The one-pass parse of a snapshot, shared with `previous` as parsing in pieces would.
QJsonDocument onePassSharing(const QByteArray &text, QJsonParseError *error, const QJsonObject &previous)
{
    QJsonDocument document = onePass(text, error);
    if (!document.isObject())
        return document;
    QJsonObject snapshot = document.object();
    document = QJsonDocument(); // each container held once, so that sharing frees what it replaces
    QJsonValue entries = snapshot.take(QLatin1String("time_entries"));
    if (entries.isArray()) {
        QJsonArray shared = entries.toArray();
        entries = QJsonValue();
        trace.sharedEntries = PreviousEntries(previous.value(QLatin1String("time_entries")).toArray()).share(shared);
        snapshot.insert(QLatin1String("time_entries"), shared);
    } else if (!entries.isUndefined()) {
        snapshot.insert(QLatin1String("time_entries"), entries);
    }
    shareMembers(snapshot, previous);
    return QJsonDocument(snapshot);
}

} // namespace

DurableJson::Trace DurableJson::lastTrace()
{
    return trace;
}

QJsonDocument DurableJson::parse(
    const QByteArray &text, QJsonParseError *error, qsizetype minimumPiece, int maximumPieces)
{
    return parseAt(text, error, minimumPiece, maximumPieces, true);
}

QJsonDocument DurableJson::parseSnapshot(
    const QByteArray &text, QJsonParseError *error, qsizetype minimumPiece, int maximumPieces)
{
    return parseAt(text, error, minimumPiece, maximumPieces, false);
}

QJsonDocument DurableJson::parseSnapshot(
    const QByteArray &text, const QJsonObject &previous, QJsonParseError *error, qsizetype sharedPiece)
{
    if (sharedPiece < 1)
        sharedPiece = defaultSharedPiece;
    const int pieces = int(std::clamp<qsizetype>(text.size() / sharedPiece, ForkJoin::width(), 1 << 16));
    return parseAt(text, error, sharedPiece, pieces, false, &previous);
}

QJsonDocument DurableJson::parseAt(const QByteArray &text, QJsonParseError *error, qsizetype minimumPiece,
    int maximumPieces, bool nested, const QJsonObject *previous)
{
    trace = Trace();
    minimumPiece = std::max<qsizetype>(1, minimumPiece);
    if (maximumPieces < 1)
        maximumPieces = ForkJoin::width();
    const qsizetype opening = maximumPieces > 1 && text.size() >= 2 * minimumPiece ? entriesOpening(text, nested) : -1;
    const std::vector<qsizetype> starts
        = opening >= 0 ? pieceStarts(text, opening, minimumPiece, maximumPieces) : std::vector<qsizetype>();
    if (starts.size() < 2)
        return previous ? onePassSharing(text, error, *previous) : onePass(text, error);
    const qsizetype pieces = qsizetype(starts.size());
    trace.pieces = int(pieces);

    // Every piece but the last is parsed at the depth it has in the whole text (top object,
    // snapshot, array), so that the nesting limit applies alike; the last is parsed with the rest
    // of the document around it.
    std::vector<QJsonArray> parts(static_cast<size_t>(pieces));
    std::vector<char> parsed(size_t(pieces), 0);
    std::vector<qsizetype> sharedIn(size_t(pieces), 0);
    // Each piece's entries are shared with the previous ones as soon as it is parsed, so that only
    // the pieces in hand are ever held twice.
    const std::optional<PreviousEntries> before = previous
        ? std::optional<PreviousEntries>(std::in_place, previous->value(QLatin1String("time_entries")).toArray())
        : std::nullopt;
    QJsonObject whole;
    // A parse from nothing (a load, a first sync) makes about four times its text in fresh JSON
    // containers; each thread first makes that much of its heap resident for its piece. A parse
    // that shares with `previous` frees most of what it makes as it goes, and needs no more.
    const std::optional<ResidentHeap::Hold> hold
        = previous ? std::nullopt : std::optional<ResidentHeap::Hold>(std::in_place);
    ForkJoin::run(pieces, [&](qsizetype piece) {
        const size_t slot = size_t(piece);
        if (hold) {
            const qsizetype end = piece + 1 < pieces ? starts[slot + 1] : text.size();
            hold->reserve(parsedPerTextByte * (end - starts[slot]));
        }
        QByteArray copy;
        QJsonParseError pieceError;
        if (piece + 1 < pieces) {
            const qsizetype begin = starts[slot];
            const qsizetype size = starts[slot + 1] - 1 - begin; // without the comma
            const QByteArrayView opening = nested ? QByteArrayView("{\"\":{\"\":[") : QByteArrayView("{\"\":[");
            const QByteArrayView closing = nested ? QByteArrayView("]}}") : QByteArrayView("]}");
            copy.reserve(size + opening.size() + closing.size());
            ForkJoin::prefault(copy.data(), size + opening.size() + closing.size());
            copy.append(opening).append(text.constData() + begin, size).append(closing);
            QJsonObject top = QJsonDocument::fromJson(copy, &pieceError).object();
            erase(copy);
            QJsonValue array = nested ? top.value(QLatin1String("")).toObject().value(QLatin1String(""))
                                      : top.value(QLatin1String(""));
            if (pieceError.error != QJsonParseError::NoError || !array.isArray())
                return;
            parts[slot] = array.toArray();
            // Held by the part alone, the entries it stops sharing are freed at once.
            top = QJsonObject();
            array = QJsonValue();
            if (before)
                sharedIn[slot] = before->share(parts[slot]);
            JsonCompact::trim(parts[slot]);
            parsed[slot] = 1;
            return;
        }
        const qsizetype begin = starts[slot];
        if (!restIsSingle(text.constData() + begin, text.constEnd(), nested))
            return;
        copy.reserve(starts.front() + text.size() - begin);
        ForkJoin::prefault(copy.data(), starts.front() + text.size() - begin);
        copy.append(text.constData(), starts.front()).append(text.constData() + begin, text.size() - begin);
        QJsonDocument document = QJsonDocument::fromJson(copy, &pieceError);
        erase(copy);
        if (pieceError.error != QJsonParseError::NoError || !document.isObject())
            return;
        whole = document.object();
        document = QJsonDocument();
        // The entries are taken out until all of them are put together, so that this part and the
        // rest of the document are each held once, and trimmed here like the other pieces.
        QJsonValue array;
        if (nested) {
            QJsonObject snapshot = whole.take(QLatin1String("snapshot")).toObject();
            array = snapshot.take(QLatin1String("time_entries"));
            whole.insert(QLatin1String("snapshot"), std::exchange(snapshot, QJsonObject()));
        } else {
            array = whole.take(QLatin1String("time_entries"));
        }
        if (!array.isArray())
            return;
        parts[slot] = array.toArray();
        array = QJsonValue();
        if (before)
            sharedIn[slot] = before->share(parts[slot]);
        JsonCompact::trim(parts[slot]);
        JsonCompact::trim(whole);
        parsed[slot] = 1;
    });
    for (const char done : parsed) {
        if (!done) {
            trace.fellBack = true;
            parts.clear();
            whole = QJsonObject();
            return previous ? onePassSharing(text, error, *previous) : onePass(text, error);
        }
    }

    QJsonArray entries;
    for (const QJsonArray &part : parts) {
        for (const QJsonValue &entry : part)
            entries.append(entry);
    }
    parts.clear();
    // Every entry and the rest of the document were trimmed as they came: only the containers that
    // were put together or changed here are left.
    JsonCompact::trimTop(entries);
    if (nested) {
        QJsonObject snapshot = whole.take(QLatin1String("snapshot")).toObject();
        snapshot.insert(QLatin1String("time_entries"), std::exchange(entries, QJsonArray()));
        JsonCompact::trimTop(snapshot);
        whole.insert(QLatin1String("snapshot"), std::exchange(snapshot, QJsonObject()));
    } else {
        whole.insert(QLatin1String("time_entries"), std::exchange(entries, QJsonArray()));
        if (previous) {
            shareMembers(whole, *previous);
            for (const qsizetype shared : sharedIn)
                trace.sharedEntries += shared;
        }
    }
    JsonCompact::trimTop(whole);
    if (error) {
        error->offset = 0;
        error->error = QJsonParseError::NoError;
    }
    return QJsonDocument(whole);
}

DurableJson::Stored DurableJson::readStored(Vault::Stored stored)
{
    Stored read;
    if (!stored.opened)
        return read;
    read.trusted = !stored.held;
    if (!stored.held)
        return read;
    std::optional<RecordReader::State> state = RecordReader::state(stored.plaintext);
    if (!state) {
        // Text the record reader declines is read as QJsonDocument reads it.
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(stored.plaintext, &error);
        Vault::erase(stored.plaintext);
        if (error.error != QJsonParseError::NoError || !document.isObject())
            return read;
        read.trusted = true;
        read.empty = document.object().isEmpty();
        read.state = SyncState::durableMembers(document.object());
        return read;
    }
    Vault::erase(stored.plaintext);
    read.trusted = true;
    read.empty = state->members.isEmpty() && !state->snapshot;
    read.state = SyncState::durableMembers(state->members);
    if (state->snapshot)
        read.state.snapshot = std::move(*state->snapshot);
    return read;
}
