#pragma once

#include "store/vault.h"
#include "sync/syncstate.h"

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
};
