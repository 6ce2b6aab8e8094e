#pragma once

#include "records/snapshot.h"

#include <QByteArray>

#include <memory>
#include <string_view>

namespace RecordReader {
class EntryTexts;
}

// Reads one entry's text into a record: member by member with simdjson's on-demand parser, which
// takes only what its fields can hold exactly and keeps the rest as text; an entry it declines (one
// Qt reads but it does not, such as a lone surrogate escape) is read by Qt on its own and kept whole,
// as the exact text it came as. Nothing else depends on how one entry was read.
//
// One reader reads the entries of a snapshot in turn, so that the ids they repeat are held once.
class EntryReader
{
public:
    // The room after the end of a text that the parser reads into.
    static constexpr qsizetype padding = 64;

    EntryReader();
    ~EntryReader();
    EntryReader(const EntryReader &) = delete;
    EntryReader &operator=(const EntryReader &) = delete;

    // What an entry read anew may be instead: the record read before from the very same text, or,
    // for a reply that has no texts to recognise (the first after a restart), the equal record of
    // its id in the snapshot read before.
    struct Sharing
    {
        const RecordReader::EntryTexts *texts = nullptr;
        const Snapshot::Previous *previous = nullptr;
        // Receives every record by its text, when given.
        RecordReader::EntryTexts *read = nullptr;
    };

    // The record of the entry whose text is `entry`, appended to `table`. The memory after the text
    // up to `room` is readable (the parser reads ahead into it); `depth` is how deep the entry's
    // object stands in the text it came in (3 in a reply, 4 in a stored state). False when Qt would
    // not read the entry there: the text it came in is then not JSON.
    bool read(std::string_view entry, const char *room, int depth, const Sharing &sharing, Snapshot::Table &table);

private:
    struct Parser;
    std::unique_ptr<Parser> d;
};
