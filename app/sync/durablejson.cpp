#include "sync/durablejson.h"

#include "records/recordreader.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <optional>
#include <utility>

namespace {

// A state that the record reader read, or, when it declined, the one QJsonDocument reads from
// `declined`. `declined` (the text, when the reader had it whole) is erased either way.
DurableJson::Stored storedOf(std::optional<RecordReader::State> state, QByteArray &declined)
{
    DurableJson::Stored read;
    if (!state) {
        // Text the record reader declines is read as QJsonDocument reads it.
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(declined, &error);
        Vault::erase(declined);
        if (error.error != QJsonParseError::NoError || !document.isObject())
            return read;
        read.trusted = true;
        read.empty = document.object().isEmpty();
        read.state = SyncState::durableMembers(document.object());
        return read;
    }
    Vault::erase(declined);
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
    // The plaintext has the room the parser reads ahead into: it is read where it is, not copied.
    static_assert(Vault::readAheadRoom >= RecordReader::padding);
    std::optional<RecordReader::State> state = RecordReader::state(stored.plaintext);
    return storedOf(std::move(state), stored.plaintext);
}

DurableJson::Stored DurableJson::StoredStream::finish(const Vault::Stored &stored)
{
    if (std::optional<Stored> read = withoutText(stored))
        return *read;
    QByteArray declined;
    std::optional<RecordReader::State> state = m_stream.finish(declined);
    return storedOf(std::move(state), declined);
}
