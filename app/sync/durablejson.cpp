#include "sync/durablejson.h"

#include "records/recordreader.h"

#include <QJsonObject>

#include <optional>
#include <utility>

namespace {

// The state the reader read; one it refused (Qt reads no object in the text) cannot be trusted.
DurableJson::Stored storedOf(std::optional<RecordReader::State> state)
{
    DurableJson::Stored read;
    if (!state)
        return read;
    read.trusted = true;
    read.empty = state->members.isEmpty() && !state->snapshot;
    read.state = SyncState::durableMembers(state->members);
    if (state->snapshot)
        read.state.snapshot = std::move(*state->snapshot);
    return read;
}

// What a load that has no text to read reports (none when it has one): a store without a state is
// trusted, one that did not open is not.
std::optional<DurableJson::Stored> withoutText(const Vault::Stored &stored)
{
    if (stored.opened && stored.held)
        return std::nullopt;
    DurableJson::Stored read;
    read.trusted = stored.opened;
    return read;
}

} // namespace

DurableJson::Stored DurableJson::readStored(Vault::Stored stored)
{
    if (std::optional<Stored> read = withoutText(stored))
        return *read;
    std::optional<RecordReader::State> state = RecordReader::state(stored.plaintext);
    Vault::erase(stored.plaintext);
    return storedOf(std::move(state));
}

DurableJson::Stored DurableJson::StoredStream::finish(const Vault::Stored &stored)
{
    if (std::optional<Stored> read = withoutText(stored))
        return *read;
    return storedOf(m_stream.finish());
}
