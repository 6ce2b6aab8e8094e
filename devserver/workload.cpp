/*
 * Builds a repeatable set of made-up time-tracking data as JSON: a catalog, time entries, weekly
 * timesheet periods and a queue of pending edits. durableState is the outermost builder; it wraps
 * the output of snapshot, which gathers the lists, and of queue, which edits some of the same
 * entries. Objects refer to one another through ids hashed from a kind and a number, so a function
 * can rebuild an id without being handed the object. The builders keep no state between calls and
 * can be called in any order, but they must agree on those id names and number ranges.
 */
#include "workload.h"

#include "devhelpers.h"
#include "membership.h"
#include "timeentries.h"

#include <QDateTime>
#include <QUuid>

namespace Workload {

namespace {

// The length is repeated by hand as % 12 in entry, so adding or removing a word means changing
// both moduli there.
const char *const words[] = { "review", "design", "deploy", "client", "call", "report", "invoice", "planning",
    "support", "research", "meeting", "fix" };

// A stable UUID for a name inside the workspace, so the same workspace always gets the same ids.
QString stableId(const Names &names, const QString &what)
{
    // A version 5 UUID needs a namespace UUID. A workspace that doesn't parse as one, or that is
    // the null UUID, is first hashed into a namespace, so plain-text workspace names work too.
    const QUuid space = QUuid::fromString(names.workspace).isNull() ? QUuid::createUuidV5(QUuid(), names.workspace)
                                                                    : QUuid::fromString(names.workspace);
    // The kind prefix in the name keeps ids apart: "projects1" and "tags1" hash differently
    // although both are number 1.
    return QUuid::createUuidV5(space, what).toString(QUuid::WithoutBraces).toLower();
}

// A small deterministic generator: entry n always gets the same description, project and tag.
quint32 mix(quint32 value)
{
    // The shifts and the odd multipliers can each be undone modulo 2^32, so two different inputs
    // never give the same result. Zero maps to zero. The type must stay unsigned, because the
    // products rely on wrapping.
    value ^= value >> 16;
    value *= 0x7feb352dU;
    value ^= value >> 15;
    value *= 0x846ca68bU;
    value ^= value >> 16;
    return value;
}

QString at(const Names &names, int daysBack, int minutes)
{
    // Minutes count from midnight UTC and may run past 1440, which moves into the next day. The
    // cast comes before the multiplication so that the seconds are computed in 64 bits.
    return Dev::stamp(QDateTime(names.lastDay.addDays(-daysBack), QTime(0, 0), Qt::UTC).addSecs(qint64(minutes) * 60));
}

QJsonObject catalogItem(const Names &names, const QString &resource, int n, QJsonObject fields)
{
    // The fields arrive by value, so the caller's object is untouched, and a key set here replaces
    // one of the same name. The resource string is part of the id, and entry spells out "projects"
    // and "tags" again to reach these items.
    fields.insert(QStringLiteral("id"), stableId(names, resource + QString::number(n)));
    fields.insert(QStringLiteral("workspace_id"), names.workspace);
    fields.insert(QStringLiteral("version"), 1);
    fields.insert(QStringLiteral("active"), true);
    // 4000 days back puts the catalog before the entries as long as n / 20 is at most 4000, that
    // is up to entry 80019.
    fields.insert(QStringLiteral("created_at"), at(names, 4000, 0));
    return fields;
}

} // namespace

Names benchmarkNames()
{
    // A fixed last day, not today's date, keeps the generated dates the same from run to run.
    return Names { QStringLiteral("0f0e0d0c-0000-4000-8000-000000000001"),
        QStringLiteral("0a0b0c0d-0000-4000-8000-0000000000aa"), QDate(2025, 6, 30) };
}

QString colleague(const Names &names, int n)
{
    return stableId(names, QStringLiteral("colleague") + QString::number(n));
}

bool ownEntry(int n)
{
    // Remainders 0 and 1 belong to the user: of entries 0 to 19 these are 0, 1, 5, 6, 10, 11, 15
    // and 16.
    return n % 5 < 2;
}

QJsonArray clients(const Names &names)
{
    QJsonArray items;
    for (int i = 1; i <= 5; ++i)
        items.append(catalogItem(
            names, QStringLiteral("clients"), i, { { QStringLiteral("name"), QStringLiteral("Client %1").arg(i) } }));
    return items;
}

QJsonArray projects(const Names &names)
{
    // Building the clients again gives the same ids that snapshot puts in the catalog, so the
    // client_id links hold.
    const QJsonArray clientList = clients(names);
    QJsonArray items;
    for (int i = 1; i <= 20; ++i) {
        // The client index wraps from zero while i starts at 1: project 1 gets Client 2, project 4
        // gets Client 5 and project 5 gets Client 1. Rates are strings, from "105" to "200".
        items.append(catalogItem(names, QStringLiteral("projects"), i,
            { { QStringLiteral("name"), QStringLiteral("Project %1").arg(i, 2, 10, QLatin1Char('0')) },
                { QStringLiteral("client_id"),
                    clientList.at(i % clientList.size()).toObject().value(QStringLiteral("id")) },
                { QStringLiteral("color"), QStringLiteral("#4A90D9") }, { QStringLiteral("billable_default"), true },
                { QStringLiteral("hourly_rate"), QString::number(100 + i * 5) },
                { QStringLiteral("currency"), QStringLiteral("USD") } }));
    }
    return items;
}

QJsonArray tags(const Names &names)
{
    QJsonArray items;
    // Entry picks tag numbers 1 to 10 and project numbers 1 to 20, so shrinking either catalog
    // list without its modulus there would leave ids that point at nothing.
    for (int i = 1; i <= 10; ++i)
        items.append(catalogItem(
            names, QStringLiteral("tags"), i, { { QStringLiteral("name"), QStringLiteral("tag-%1").arg(i) } }));
    return items;
}

QJsonObject entry(const Names &names, int n)
{
    // Twenty entries a day across the team (eight of them the user's), 30 minutes each, going back
    // from the last day; the newest entry is entry 0.
    const int daysBack = n / 20;
    // Slots start 36 minutes apart, leaving a 6 minute gap after each half hour. Entry 0 starts at
    // 07:00, entry 19 at 18:24, and entry 20 is back at 07:00 one day earlier.
    const int startMinute = 7 * 60 + (n % 20) * 36;
    // Adding 17 keeps entry 0 from passing zero to mix, which would return zero and give the first
    // choice for each field. The fields below take different shifts of this one number.
    const quint32 random = mix(quint32(n) * 2654435761U + 17U);
    const QString description = QStringLiteral("%1 %2 #%3")
                                    .arg(QLatin1String(words[random % 12]), QLatin1String(words[(random >> 4) % 12]))
                                    .arg((random >> 8) % 5000);
    const QString project = stableId(names, QStringLiteral("projects") + QString::number(1 + (random >> 12) % 20));
    const QString tag = stableId(names, QStringLiteral("tags") + QString::number(1 + (random >> 20) % 10));
    const QString start = at(names, daysBack, startMinute);
    const QString stop = at(names, daysBack, startMinute + 30);
    // Entries 1, 101, 201 and so on are deleted, half an hour after they stop; their remainder by
    // 5 is 1, so they are all the user's. The top four bits decide billable, which holds for 12 of
    // their 16 values.
    return TimeEntries::normalised({
        { QStringLiteral("id"), stableId(names, QStringLiteral("entry") + QString::number(n)) },
        { QStringLiteral("workspace_id"), names.workspace },
        { QStringLiteral("user_id"), ownEntry(n) ? names.user : colleague(names, n % colleagueCount) },
        { QStringLiteral("description"), description },
        { QStringLiteral("project_id"), project },
        { QStringLiteral("tag_ids"), QJsonArray { tag } },
        { QStringLiteral("billable"), (random >> 28) % 4 != 0 },
        { QStringLiteral("start_at"), start },
        { QStringLiteral("stop_at"), stop },
        { QStringLiteral("deleted_at"),
            n % 100 == 1 ? QJsonValue(at(names, daysBack, startMinute + 60)) : QJsonValue(QJsonValue::Null) },
        { QStringLiteral("version"), 1 + n % 4 },
        { QStringLiteral("created_at"), stop },
    });
}

QJsonArray entries(const Names &names, int count)
{
    QJsonArray list;
    for (int n = 0; n < count; ++n)
        list.append(entry(names, n));
    return list;
}

QJsonObject period(const Names &names, int n)
{
    // Weekly periods going back from the last day: the even ones are the user's, the odd ones a
    // colleague's, with every status in turn, so a quarter of them lock some of the user's time.
    static const char *const statuses[] = { "approved", "draft", "submitted", "rejected" };
    const int week = n / 2;
    // Week 0 ends the day before the last day. With a last day of 30 June it runs from 23 to 29
    // June, so entries 0 to 19 fall after it and entries 20 to 159 inside it.
    const QDate from = names.lastDay.addDays(-7 * (week + 1));
    const QDate to = from.addDays(6);
    const bool own = n % 2 == 0;
    // The status follows the week, not n, so the user's period and the colleague's period for the
    // same week share it.
    const QString status = QLatin1String(statuses[week % 4]);
    // True for submitted periods as well as approved and rejected ones; only drafts keep version 1
    // and revision 0.
    const bool decided = status != QLatin1String("draft");
    // The to_date is the last day included, while end_at is the midnight after it, so consecutive
    // weeks meet without a gap.
    return TimeEntries::normalisedPeriod({
        { QStringLiteral("id"), stableId(names, QStringLiteral("period") + QString::number(n)) },
        { QStringLiteral("workspace_id"), names.workspace },
        { QStringLiteral("user_id"), own ? names.user : colleague(names, week % colleagueCount) },
        { QStringLiteral("user_name"),
            own ? QStringLiteral("Dana Demo") : QStringLiteral("Colleague %1").arg(week % colleagueCount) },
        { QStringLiteral("status"), status },
        { QStringLiteral("from_date"), from.toString(Qt::ISODate) },
        { QStringLiteral("to_date"), to.toString(Qt::ISODate) },
        { QStringLiteral("timezone"), QStringLiteral("UTC") },
        { QStringLiteral("start_at"), Dev::stamp(QDateTime(from, QTime(0, 0), Qt::UTC)) },
        { QStringLiteral("end_at"), Dev::stamp(QDateTime(to.addDays(1), QTime(0, 0), Qt::UTC)) },
        { QStringLiteral("version"), decided ? 2 : 1 },
        { QStringLiteral("submission_revision"), decided ? 1 : 0 },
    });
}

QJsonArray periods(const Names &names)
{
    QJsonArray list;
    for (int n = 0; n < periodCount; ++n)
        list.append(period(names, n));
    return list;
}

QJsonObject snapshot(const Names &names, int count)
{
    // One value feeds both the workspace role and the permissions, so the two cannot disagree.
    const QString role = QStringLiteral("owner");
    const QJsonObject workspace { { QStringLiteral("id"), names.workspace },
        { QStringLiteral("name"), QStringLiteral("Benchmark workspace") },
        { QStringLiteral("timezone"), QStringLiteral("UTC") },
        { QStringLiteral("default_currency"), QStringLiteral("USD") }, { QStringLiteral("version"), 1 },
        { QStringLiteral("created_at"), at(names, 4000, 0) }, { QStringLiteral("role"), role } };
    const QJsonObject catalog { { QStringLiteral("projects"), projects(names) },
        { QStringLiteral("clients"), clients(names) }, { QStringLiteral("tags"), tags(names) } };
    return QJsonObject { { QStringLiteral("workspace_id"), names.workspace },
        { QStringLiteral("workspace"), workspace }, { QStringLiteral("time_entries"), entries(names, count) },
        { QStringLiteral("timesheet_periods"), periods(names) }, { QStringLiteral("catalog"), catalog },
        { QStringLiteral("permissions"), Membership::permissions(role) } };
}

QJsonArray queue(const Names &names, int count, int entryCount)
{
    // Edits spread over the user's entries, newest first.
    QJsonArray items;
    int n = 0;
    for (int i = 0; i < count && n < entryCount; ++i) {
        while (n < entryCount && !ownEntry(n))
            ++n;
        // The search above may run off the end of the list; stopping here keeps an edit from
        // naming an entry outside the first entryCount.
        if (n >= entryCount)
            break;
        const QJsonObject target = entry(names, n);
        // The base version is read from the entry being edited, so it follows any change to the
        // numbering in entry.
        const QJsonObject mutation { { QStringLiteral("mutation_id"),
                                         stableId(names, QStringLiteral("mutation") + QString::number(i)) },
            { QStringLiteral("device_id"), stableId(names, QStringLiteral("device")) },
            { QStringLiteral("workspace_id"), names.workspace },
            { QStringLiteral("entity_id"), target.value(QStringLiteral("id")) },
            { QStringLiteral("base_version"), target.value(QStringLiteral("version")) },
            { QStringLiteral("operation"), QStringLiteral("entry.update") },
            { QStringLiteral("payload"),
                QJsonObject { { QStringLiteral("description"), QStringLiteral("Edited offline %1").arg(i) } } } };
        items.append(QJsonObject {
            { QStringLiteral("status"), QStringLiteral("pending") }, { QStringLiteral("mutation"), mutation } });
        // From 0 this lands on 37, which is not the user's, and the search moves on to 40, then
        // 80, 120 and so on. No entry is edited twice and the deleted ones are never hit. With
        // 1000 entries the queue stops at 25 edits, even if more are asked for.
        n += 37; // about every fifteenth of the user's entries
    }
    return items;
}

QJsonObject durableState(const Names &names, int count, int queued)
{
    const QJsonObject me { { QStringLiteral("id"), names.user },
        { QStringLiteral("email"), QStringLiteral("demo@tallyway.example") },
        { QStringLiteral("display_name"), QStringLiteral("Dana Demo") },
        { QStringLiteral("timezone"), QStringLiteral("UTC") } };
    const QJsonObject workspace { { QStringLiteral("id"), names.workspace },
        { QStringLiteral("name"), QStringLiteral("Benchmark workspace") },
        { QStringLiteral("role"), QStringLiteral("owner") } };
    // The queue receives the snapshot's entry count as its limit, so each pending edit targets an
    // entry that is in the snapshot. Note that queue takes the number of edits first and the
    // number of entries second.
    return QJsonObject { { QStringLiteral("auth"), QJsonObject() }, { QStringLiteral("signed_out"), false },
        { QStringLiteral("me"), me }, { QStringLiteral("workspaces"), QJsonArray { workspace } },
        { QStringLiteral("workspace"), names.workspace }, { QStringLiteral("snapshot"), snapshot(names, count) },
        { QStringLiteral("timer"), QJsonObject() }, { QStringLiteral("queue"), queue(names, queued, count) },
        { QStringLiteral("recovery_history"), QJsonArray() },
        { QStringLiteral("norvel_native_pending"), QJsonObject() },
        { QStringLiteral("first_workspace_request"), QJsonObject() } };
}

} // namespace Workload
