#include "sync/durablejson.h"

#include "sync/recordreader.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <optional>
#include <utility>

DurableJson::Stored DurableJson::readStored(Vault::Stored stored)
{
    Stored read;
    if (!stored.opened)
        return read;
    read.trusted = !stored.held;
    if (!stored.held)
        return read;
    // The plaintext has the room the parser reads ahead into: it is read where it is, not copied.
    static_assert(Vault::readAheadRoom >= RecordReader::padding);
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
