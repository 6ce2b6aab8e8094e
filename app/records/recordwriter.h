#pragma once

#include "records/timeentryrecord.h"

#include <QByteArray>

// The one writer of records: a record written back is compact JSON text with the members and the
// values the reader read (its typed members written from their fields in the form they came in,
// then the members kept as text, as they came); an entry kept whole is written as the text it came
// as. Only the order of the members is the writer's own.
namespace RecordWriter {

// Appends the record's text.
void write(const TimeEntryRecord &record, QByteArray &out);
// The length of that text, without making it: the store is told a state's size before it is written.
qsizetype size(const TimeEntryRecord &record);
QByteArray text(const TimeEntryRecord &record);
// Appends the value of one member in its field's form or null, as write() writes it.
void writeValue(const TimeEntryRecord &record, TimeEntryRecord::Member member, QByteArray &out);

} // namespace RecordWriter
