#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QLatin1String>
#include <QString>
#include <QStringList>

#include <array>
#include <memory>
#include <optional>
#include <string_view>

// One time entry of the workspace snapshot: the members the client reads as typed fields, every
// other member kept as the text it came as.
//
// The typed members are the ids and texts as text, the instants as milliseconds, the version and
// the duration as integers, the billable flag and the tag ids. A known member that comes in a form
// its field cannot hold exactly (a number where text belongs, an instant not written in the canonical
// form the device writes, an integer written otherwise than plainly, a key that comes twice) is kept
// as text like an unknown one. An entry the reader cannot take member by member (one Qt reads but
// the fast reader does not, such as a lone surrogate escape) is kept whole, as the exact text it came
// as, its fields read from that text only to be read here.
//
// Records are made only by RecordReader (fromJson() goes through it too) and written only by
// RecordWriter: written back, a record is JSON with the members and the values it was read from;
// only the order of its members is its own. A snapshot holds tens of thousands of them, each shared
// and never changed once made, so they are read from several threads at once.
class TimeEntryRecord
{
public:
    enum Member : quint8 {
        Id,
        WorkspaceId,
        UserId,
        Description,
        ProjectId,
        TaskId,
        MergedIntoId,
        StartAt,
        StopAt,
        PausedAt,
        DeletedAt,
        CreatedAt,
        UpdatedAt,
        Version,
        DurationSeconds,
        Billable,
        TagIds,
        MemberCount
    };
    // How a member came: not at all, as JSON null, in its field's form, or in another form, kept as
    // text.
    enum class Form : quint8 { Absent, Null, Typed, Kept };

    static QLatin1String key(Member member);
    // The member a key names, if any.
    static std::optional<Member> memberOf(std::string_view key);
    static bool isText(Member member) { return member <= MergedIntoId; }
    static bool isInstant(Member member) { return member >= StartAt && member <= UpdatedAt; }
    static bool isInteger(Member member) { return member == Version || member == DurationSeconds; }

    Form form(Member member) const { return m_forms[member]; }
    // A text member in its field's form, else the empty text.
    const QString &text(Member member) const;
    // As QJsonValue::toString() of the member's value: its text, or the empty text for anything that
    // is not a JSON string.
    QString textOf(Member member) const;
    // An instant member read as SyncState::instant reads it: milliseconds since the epoch when its
    // value is a string that reads as an instant (canonical or not), nothing otherwise.
    std::optional<qint64> instant(Member member) const;
    // An integer member in its field's form, else 0.
    qint64 integer(Member member) const;
    // The billable flag in its field's form, else false.
    bool billable() const { return form(Billable) == Form::Typed && m_billable; }
    // The tag ids in their field's form (an array of texts), else none.
    const QStringList &tagIds() const;
    // Whether the member's value is a JSON string (a text, or an instant whatever its form).
    bool isString(Member member) const;
    // The member's JSON value as Qt reads it: undefined when absent.
    QJsonValue value(Member member) const;
    // The whole entry as Qt reads the record's text.
    QJsonObject toJson() const;

    // Whether the entry is kept whole: kept() is then its exact text.
    bool keptWhole() const { return m_whole; }
    // The members kept as text, as compact JSON members without the braces ("k":v,...); the entry's
    // whole text when it is kept whole.
    const QByteArray &kept() const { return m_kept; }

    // The record of an entry given as JSON (an acknowledgement's canonical entry), read from its
    // compact text by RecordReader.
    static TimeEntryRecord fromJson(const QJsonObject &entry);

    bool operator==(const TimeEntryRecord &other) const;

    // Makes a record member by member, as the reader reads them (below).
    class Builder;

private:
    // The ids most entries share with many others, held once for every record with the same.
    struct Shared
    {
        QString workspaceId; // `workspace_id`
        QString userId; // `user_id`
        QString projectId; // `project_id`
        QString taskId; // `task_id`
        QString mergedIntoId; // `merged_into_id`
        QStringList tagIds; // `tag_ids`
        bool operator==(const Shared &other) const = default;
        QString &text(Member member);
        friend size_t qHash(const Shared &shared, size_t seed = 0) noexcept
        {
            return qHashMulti(seed, shared.workspaceId, shared.userId, shared.projectId, shared.taskId,
                shared.mergedIntoId, shared.tagIds);
        }
    };
    static constexpr int instantCount = UpdatedAt - StartAt + 1;

    QString m_id; // `id`
    QString m_description; // `description`
    // The shared ids; null when none of them came in its field's form.
    std::shared_ptr<const Shared> m_shared;
    // What kept() says.
    QByteArray m_kept;
    // `start_at`, `stop_at`, `paused_at`, `deleted_at`, `created_at`, `updated_at`, in milliseconds: in
    // their field's form, or what a kept string reads as where m_keptInstant says so.
    std::array<qint64, instantCount> m_instants {};
    qint64 m_version = 0; // `version`
    qint64 m_duration = 0; // `duration_seconds`
    // How each member came, by Member.
    std::array<Form, MemberCount> m_forms {};
    // Which kept instants (by their place in m_instants) read as an instant.
    std::array<bool, instantCount> m_keptInstant {};
    bool m_billable = false; // `billable`
    bool m_whole = false; // the entry is kept whole
};

// Makes a record member by member, in the order the members come. A member that comes a second time
// is kept as text together with every earlier occurrence, in their order, so that the last one
// still decides what the entry holds. One builder makes many records in turn, and gives records with
// the same shared ids the same block.
class TimeEntryRecord::Builder
{
public:
    Builder();
    void text(Member member, QString value);
    void null(Member member);
    void instant(Member member, qint64 milliseconds);
    void integer(Member member, qint64 value);
    void billable(bool value);
    void tagIds(QStringList value);
    // A member kept as text: its key as a quoted JSON string, and its value as compact JSON text.
    // `known` is the member the key names, if any; `instant` is its instant when it names one and its
    // value is a string that reads as one.
    void kept(QByteArrayView quotedKey, QByteArrayView value, std::optional<Member> known = std::nullopt,
        std::optional<qint64> instant = std::nullopt);
    // A member of an entry kept whole, whose value is in the text given to takeWhole() already.
    void keptInWhole(Member member, std::optional<qint64> instant = std::nullopt);
    // The record of the members given since the last one.
    TimeEntryRecord take();
    // The same for an entry kept whole as `text`.
    TimeEntryRecord takeWhole(QByteArrayView text);

private:
    // Called before a member is set: false when it came before, in which case the earlier value is
    // moved to the kept text first.
    bool first(Member member);
    void moveToKept(Member member);
    void appendKeptKey(QByteArrayView quotedKey);
    QString &textField(Member member);

    TimeEntryRecord m_record;
    // The shared ids of the record being made (the record points at them meanwhile), and the blocks
    // given to the records made so far.
    std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
    QHash<Shared, std::shared_ptr<const Shared>> m_shareds;
    std::array<bool, MemberCount> m_seen {};
    // The kept text being written: kept between records for its room.
    QByteArray m_kept;
};
