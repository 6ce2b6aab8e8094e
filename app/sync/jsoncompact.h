#pragma once

#include <QJsonArray>
#include <QJsonObject>

// Trims the memory of freshly made JSON containers to what they hold.
//
// Qt grows a JSON object's member list and its text buffer in powers of two while it parses or
// inserts, and keeps that room for good: a parsed time entry takes about half as much again as it
// holds, which for a large workspace is tens of megabytes that stay for as long as the snapshot
// does. Trimming gives the room back without changing any value. Only containers held by this one
// value (and, inside them, nested containers held only there) are trimmed: shared data is left as
// it is, so a container another thread reads is never touched and nothing is copied.
namespace JsonCompact {

void trim(QJsonObject &object);
void trim(QJsonArray &array);

// The container alone, not the ones nested in it: for one put together from parts that were
// trimmed already, which need not be walked again.
void trimTop(QJsonObject &object);
void trimTop(QJsonArray &array);

// The bytes of room the container and the containers nested in it hold beyond what they use (for
// tests).
qsizetype unusedRoom(const QJsonObject &object);
qsizetype unusedRoom(const QJsonArray &array);

} // namespace JsonCompact
