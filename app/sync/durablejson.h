#pragma once

#include "records/recordreader.h"
#include "store/vault.h"
#include "sync/syncstate.h"

#include <QByteArrayView>

// The durable state that the store holds (Vault::load) read back, its snapshot's entries read
// straight into records (RecordReader), its plaintext erased once read.
class DurableJson
{
public:
    // `trusted` when the store opened and holds no state, or a JSON object; anything else reads as
    // an empty state that cannot be trusted. `empty` when there is no state or an object without
    // members.
    struct Stored
    {
        SyncState::Durable state;
        bool trusted = false;
        bool empty = true;
    };
    static Stored readStored(Vault::Stored stored);

    // The stored state read as the store opens it, never whole in memory: feed() is the reader that
    // Vault::loadInBackground hands the plaintext to, and finish() takes what the load reported. What
    // was read is used only when the store opened (the pieces authenticated).
    class StoredStream
    {
    public:
        void feed(QByteArrayView piece) { m_stream.feed(piece); }
        Stored finish(const Vault::Stored &stored);

    private:
        RecordReader::StateStream m_stream;
    };
};
