#pragma once

#include "records/projectedentry.h"
#include "time/entrydays.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QVariantList>

// Pure rules of closed time entries: the input checks and payloads of the queued entry changes
// ("entry.create", "entry.update"), the bodies of the server-side split and merge, the entry fence
// of the dialogs, the two entry lists the window shows and the three texts that show and edit an
// entry's times in the user's IANA time zone.
//
// All functions are static and work on projected `TimeEntry` objects. A refusal is an empty object
// plus the exact status-line sentence in the optional error out-parameter, which is emptied on
// success.
//
// Times given by the user for an edit or split must be whole-second ISO 8601 instants with an
// explicit offset ("Z" or ±hh:mm); they are written back in UTC with the suffix Z. A manual entry
// also accepts a fraction of a second, which is dropped.
class EntryOps
{
public:
    // The entry lists of one projection, built together in one pass by buildLists().
    struct Lists
    {
        QVariantList entries; // closed, not deleted; newest `start_at` text first
        QVariantList deletedEntries; // deleted, not merged sources; in projection order
        // The day figures of `entries`, row by row, once worked out (WorkspaceProjection::list);
        // buildLists() leaves them empty.
        EntryDayRows days;
    };

    // The entry fence of the dialogs. Returns the refusal, or the empty text when the action may go
    // on; a generation or version below 0 skips that test:
    //   generation differs from scopeGeneration:
    //       "Account, server or workspace changed since this dialog opened; nothing was changed."
    //   the entry's `version` (0 when absent) differs from version:
    //       "This entry changed since the dialog opened; nothing was changed. Reopen it to see the current version."
    static QString fenceError(const QJsonObject &entry, qint64 generation, qint64 scopeGeneration, qint64 version);

    // The payload of "entry.create" for a manual entry: `description` as passed, `project_id` (null
    // when empty), `tag_ids` (empty array), `billable`, `start_at` and `stop_at` (UTC, whole
    // seconds, suffix Z; a fraction in the input is dropped). Refuses with
    //   "Enter valid ISO timestamps with an explicit offset; end must be after start."
    // when either time does not parse, carries no explicit offset, or the whole seconds from start
    // to end (truncated) are not above 0. The caller then tests `start_at`..`stop_at` for locked
    // periods ("This time is submitted or approved; reopen its period first.").
    static QJsonObject manualPayload(const QString &description, const QString &projectId, const QString &from,
        const QString &to, bool billable, QString *error = nullptr);

    // The payload of "entry.update": only the keys whose value changes (`description`,
    // `project_id`, `task_id`, `billable`, `start_at`, `stop_at`). A changed project also sends
    // `task_id` null when the entry has a task. An empty object with an empty error means nothing
    // changed (the caller says "No changes to save"). Refusals:
    //   `period_locked` true: "This entry is submitted or approved; reopen its period first"
    //   `deleted_at` a string: "Restore the entry before changing it"
    //   a time that is not a whole-second instant with an offset, or end not after start:
    //       "Enter whole-second times with an explicit UTC offset; end must be after start"
    static QJsonObject updatePayload(const QJsonObject &entry, const QString &description, const QString &projectId,
        bool billable, const QString &start, const QString &stop, QString *error = nullptr);

    // The split body {`split_at`: the moment in UTC}. Refusals: the two of a locked or deleted entry
    // (as updatePayload), then
    //   `start_at` or `stop_at` not a whole-second instant (a running entry, an empty one):
    //       "Only a stopped entry can be split"
    //   at not a whole-second instant strictly after the start and strictly before the stop:
    //       "The split time must be a whole second strictly inside the entry"
    static QJsonObject splitBody(const QJsonObject &entry, const QString &at, QString *error = nullptr);

    // The merge body {`entries`: [{`id`, `expected_version`}, …] in the given order,
    // `metadata_from_entry_id`}. Refusals, in this order:
    //   fewer than 2 or more than 50 entries: "Select between 2 and 50 entries"
    //   per entry, the two of a locked or deleted entry (as updatePayload), or an entry of another
    //   workspace than the first, or one whose `stop_at` is not a string:
    //       "Merge stopped entries from one workspace only"
    //   an id given twice, or metadataFrom not among the ids:
    //       "Choose which selected entry keeps its details"
    static QJsonObject mergeBody(const QJsonArray &entries, const QString &metadataFrom, QString *error = nullptr);

    // `duration_text` of an entry: formatSeconds of `duration_seconds` read as a whole 64-bit
    // number (0 when absent, null, fractional or out of range).
    static QString durationText(const QJsonObject &entry);
    // Sets `duration_text` of `entry` to durationText(entry). Given to the projection, so that each
    // projected entry's JSON is its list row.
    static void addDurationText(QJsonObject &entry);

    // Both entry lists of the projected entries. `entries`: every entry whose `stop_at` is not JSON
    // null (the running timer is left out) and whose `deleted_at` is not a string, sorted by
    // `start_at` text, greatest first (a plain UTF-16 comparison; entries with equal texts keep
    // their projection order), each row the ProjectedEntry in its variant (read in place by the
    // window's presentation; QVariant::toJsonObject() and toMap() give its JSON, `duration_text`
    // included). `deletedEntries`: every entry whose `deleted_at` is a string and whose
    // `merged_into_id` is not, unsorted, each row the entry's JSON (a plain object to QML).
    // Meant to run once per projection; the Controller keeps the result for its properties.
    static Lists buildLists(const ProjectedEntries &projectedEntries);
    // The same over plain entries, each given its `duration_text`.
    static Lists buildLists(const QJsonArray &projectedEntries);

    // The calendar date of a timestamp in an IANA zone, "yyyy-MM-dd"; "" when the timestamp does
    // not parse (ISO 8601, optional milliseconds; no offset reads as device local time) or the zone
    // id is empty or names no time zone.
    static QString entryDay(const QString &timestamp, const QString &zone);

    // The moment in the zone as "yyyy-MM-dd HH:mm" (24-hour clock); "" as entryDay.
    static QString entryStamp(const QString &timestamp, const QString &zone);

    // The moment in the zone as ISO 8601 with the zone's UTC offset and no fraction
    // ("2025-03-04T08:30:00+02:00"), the editable form of a time; "" as entryDay.
    static QString entryInputStamp(const QString &timestamp, const QString &zone);

private:
    static QDateTime inZone(const QString &timestamp, const QString &zone);
};
