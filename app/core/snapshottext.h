#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>

// The compact JSON text of the workspace snapshot, kept between saves.
//
// The snapshot is most of the durable state (tens of megabytes for a large workspace) and every
// save writes the state whole. Between two saves the snapshot is usually unchanged, or changed in
// one entry (an acknowledgement replaces or appends the server's copy of one time entry). So the
// text of every time entry is kept, and an entry is written again only when it changed. Unchanged
// JSON values share their data with the copy kept here, which makes the comparison immediate.
class SnapshotText
{
public:
    // The compact text of `snapshot`, reusing whatever is unchanged since the last call.
    const QByteArray &text(const QJsonObject &snapshot);

private:
    QJsonObject m_source;
    QJsonArray m_entries;
    QList<QByteArray> m_entryTexts;
    QByteArray m_text;
    bool m_valid = false;
};
