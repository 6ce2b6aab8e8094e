#pragma once

#include "store/vault.h"
#include "sync/syncstate.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

// The durable state's text read back into JSON, with the time entries of the snapshot parsed in
// pieces on several threads (ForkJoin) instead of in one pass; parseSnapshot() does the same for a
// snapshot as the server sends it.
//
// The state is an object whose "snapshot" member holds "time_entries", an array that is nearly all
// of the text for a large workspace. Its text is cut after whole elements ("},{"), each piece is
// parsed as an array at the same nesting depth, and the rest of the document is parsed with the
// last piece in place; the elements are then put together in their order. Whenever all of them
// parse, the result is the very parse of the whole text: JSON's grammar gives a list of values
// followed by a comma and another list exactly the values of both. Anything else — the array not
// where expected, a key written with escapes, a repeated "snapshot" or "time_entries", a piece that
// does not parse — is parsed in one pass by QJsonDocument::fromJson, so results and errors are
// always those of fromJson. The containers parsed are trimmed to what they hold (JsonCompact), as
// they stay in memory as long as the workspace does.
class DurableJson
{
public:
    // The result and error of QJsonDocument::fromJson(text, error). Pieces are at least
    // `minimumPiece` bytes and at most `maximumPieces` (below 1: one per thread, ForkJoin::width());
    // a text too small for two pieces is parsed in one pass. The copies made of the text are erased
    // before returning, as the text may be a decrypted secret.
    static QJsonDocument parse(const QByteArray &text, QJsonParseError *error = nullptr,
        qsizetype minimumPiece = defaultMinimumPiece, int maximumPieces = 0);

    // The durable state that the store holds (Vault::load), its snapshot's entries read straight
    // into records (RecordReader), its plaintext erased once read. `trusted` when the store opened
    // and holds no state, or a JSON object; anything else reads as an empty state that cannot be
    // trusted. `empty` when there is no state or an object without members.
    struct Stored
    {
        SyncState::Durable state;
        bool trusted = false;
        bool empty = true;
    };
    static Stored readStored(Vault::Stored stored);

    // The same for the text of a snapshot itself (a server's reply), whose "time_entries" array is a
    // member of the top object.
    static QJsonDocument parseSnapshot(const QByteArray &text, QJsonParseError *error = nullptr,
        qsizetype minimumPiece = defaultMinimumPiece, int maximumPieces = 0);

    // The same parse of a snapshot that mostly repeats `previous`, the snapshot read before (a
    // periodic sync after a colleague changed one entry): every time entry equal to an entry of
    // `previous` with the same "id", and every other top-level member equal to the same member of
    // `previous`, is that one, sharing its data. Equal JSON values cannot be told apart (Qt holds a
    // whole number as an integer however it was written), so the result is still the parse of the
    // text. A parsed workspace takes about four times its
    // text in memory: without this, it would be held twice while the window still shows the
    // previous one, and its projection made anew for entries that did not change. To keep what is
    // parsed but not yet shared small, the entries are parsed in pieces of about `sharedPiece`
    // bytes (below 1: that size), a few at a time. `previous` may be read by other threads at the
    // same time, as any shared Qt value; it is not changed.
    static QJsonDocument parseSnapshot(const QByteArray &text, const QJsonObject &previous,
        QJsonParseError *error = nullptr, qsizetype sharedPiece = defaultSharedPiece);

    static constexpr qsizetype defaultSharedPiece = 256 << 10;

    static constexpr qsizetype defaultMinimumPiece = 1 << 20;

    // What the last parse() of this thread did, for tests: the pieces it parsed apart (0 when the
    // text was parsed in one pass without trying) and whether it went back to one pass.
    struct Trace
    {
        int pieces = 0;
        bool fellBack = false;
        // Time entries and other members taken from `previous` instead of the text's own parse.
        qsizetype sharedEntries = 0;
        qsizetype sharedMembers = 0;
    };
    static Trace lastTrace();

private:
    // `nested`: the entries are those of the top object's "snapshot"; otherwise the top object's own.
    static QJsonDocument parseAt(const QByteArray &text, QJsonParseError *error, qsizetype minimumPiece,
        int maximumPieces, bool nested, const QJsonObject *previous = nullptr);
};
