#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>

// The compact JSON text of the workspace snapshot, kept between saves.
//
// The snapshot is most of the durable state (tens of megabytes for a large workspace) and every
// save writes the state whole. Between two saves the snapshot is usually unchanged, or changed in
// one entry (an acknowledgement replaces or appends the server's copy of one time entry), or in a
// few (a new reply in which others added, changed or removed entries). So the text of every time
// entry is kept, and an entry is written again only when it changed, wherever it moved. Unchanged
// JSON values share their data with the copy kept here, which makes the comparison immediate.
//
// The text is handed out as consecutive pieces (what comes before the entries, each entry's text
// and the separators between them), which the Vault seals as they come: the whole text is never
// put together in one buffer.
class SnapshotText
{
public:
    // The compact text of `snapshot` as pieces that joined make it, reusing whatever is unchanged
    // since the last call. The views stay valid until the next call or the end of this object.
    const QList<QByteArrayView> &pieces(const QJsonObject &snapshot);

private:
    QJsonObject m_source;
    QJsonArray m_entries;
    // The texts of runs of consecutive entries from when the whole array was last written, which
    // the entries' texts refer into unless they were written again on their own since.
    QList<QByteArray> m_runTexts;
    QList<QByteArray> m_entryTexts;
    // How many entries' texts were written alone since the runs were written.
    qsizetype m_writtenAlone = 0;
    // The text before the first entry, or the whole text of a snapshot without an array of entries.
    QByteArray m_head;
    QList<QByteArrayView> m_pieces;
    bool m_valid = false;
};

// The durable state last accepted by saveState, to recognise a save that would write exactly what
// is stored already, or that differs from it only in what the server owns. It is either written, or
// owed: accepted without being written because only the server-owned cache (the snapshot and its
// digest, the server's timer, the workspace list) differed from the state last written, so that
// everything else in it is what the store holds. The snapshot is recognised by identity alone (its
// data still shared with what was saved); the other, small parts by value. The store's generation
// (Vault::storeGeneration) is part of it, so a save or reopening of the store by anything else makes
// the next save a full one.
class LastSavedState
{
public:
    // `state` was written, under that store generation.
    void remember(const QJsonObject &state, quint64 storeGeneration);
    // `state`, which differsOnlyInCache(), was accepted without being written.
    void defer(const QJsonObject &state);
    bool matches(const QJsonObject &state, quint64 storeGeneration) const;
    // Whether `state` differs from the accepted one in the server-owned cache alone.
    bool differsOnlyInCache(const QJsonObject &state, quint64 storeGeneration) const;
    bool owed() const { return m_valid && m_owed; }
    QJsonObject state() const { return m_state; }
    void forget();

private:
    QJsonObject m_state;
    quint64 m_generation = 0;
    bool m_valid = false;
    bool m_owed = false;
};
