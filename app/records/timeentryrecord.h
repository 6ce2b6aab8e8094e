#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QLatin1String>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <string_view>
#include <utility>

// One time entry of the workspace snapshot, held as the fields the client reads, with everything
// else kept as it came.
//
// A snapshot holds tens of thousands of entries; as Qt JSON objects each takes well over a
// kilobyte. Here the members the client reads are typed fields: ids and texts as text, the
// instants as milliseconds, the version and the duration as integers, the billable flag and the tag
// ids. The entry's `created_at` and `updated_at`, which the client only keeps, are held as instants
// too: every entry has them, and as text they cost more than the rest of the record's fields. The members that entries
// have in common (the workspace, the user, the project, the task, the entry merged into and the tags) are held in one
// block that the entries made by one Builder with the same values share. Every other member (whatever a newer server
// adds) is kept in one slice of compact JSON text, and so is a known member that came in a form its field cannot hold
// exactly: a number where text belongs, an instant not written in the canonical form the device
// writes (fractional seconds, an offset), an integer written otherwise than plainly, a key that
// comes twice. Writing the record gives JSON whose meaning is exactly the entry's: the same members
// with the same values and types; only the order of the members is the record's own.
class TimeEntryRecord
{
public:
    // Members kept as they came (see raw()): one block of their length and bytes, none when there
    // are none. A record is mostly made once and kept for tens of thousands of entries; this is a
    // third of an empty byte array's size.
    class RawText
    {
    public:
        RawText() = default;
        explicit RawText(QByteArrayView text);
        RawText(const RawText &other)
            : RawText(other.view())
        {
        }
        RawText(RawText &&other) noexcept
            : m_block(std::exchange(other.m_block, nullptr))
        {
        }
        RawText &operator=(RawText other) noexcept
        {
            std::swap(m_block, other.m_block);
            return *this;
        }
        ~RawText();
        QByteArrayView view() const;
        bool isEmpty() const { return !m_block; }
        bool operator==(const RawText &other) const { return view() == other.view(); }

    private:
        char *m_block = nullptr; // the length (a qsizetype), then the bytes
    };

    enum Member : int {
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
    // How a member came: not at all, as JSON null, in its field's form, or kept in the raw slice.
    enum class Form : quint8 { Absent, Null, Typed, Raw };

    static QLatin1String key(Member member);
    // The member a key names, if any.
    static std::optional<Member> memberOf(std::string_view key);
    static bool isText(Member member) { return member <= MergedIntoId; }
    static bool isInstant(Member member) { return member >= StartAt && member <= UpdatedAt; }
    static bool isInteger(Member member) { return member == Version || member == DurationSeconds; }

    Form form(Member member) const { return Form((m_forms >> (2 * member)) & 3); }

    // The text of a text member in its field's form, else the empty text.
    const QString &text(Member member) const;
    // As QJsonValue::toString() of the member's value: its text, or the empty text for anything
    // that is not a JSON string.
    QString textOf(Member member) const;
    // An instant member as SyncState::instant reads it: milliseconds since the epoch when its value
    // is a string that reads as an instant (canonical or not), nothing otherwise.
    std::optional<qint64> instant(Member member) const;
    // An integer member in its field's form, else 0.
    qint64 integer(Member member) const { return member == Version ? m_version : m_duration; }
    // The billable flag in its field's form, else false.
    bool billable() const { return m_billable; }
    // The tag ids in their field's form (an array of texts), else none.
    const QStringList &tagIds() const;
    // Every member kept as it came, as compact JSON members without the braces ("k":v,...), empty
    // when there is none.
    QByteArrayView raw() const { return m_raw.view(); }
    // Whether the member's value is a JSON string (a text, or an instant whatever its form).
    bool isString(Member member) const;

    // The member's JSON value as it came: undefined when absent.
    QJsonValue value(Member member) const;
    // The whole entry as a JSON object.
    QJsonObject toJson() const;
    // Appends the entry as compact JSON text.
    void write(QByteArray &out) const;
    // The length of that text, without making it.
    qsizetype textSize() const;
    QByteArray text() const;

    // The record of an entry given as JSON.
    static TimeEntryRecord fromJson(const QJsonObject &entry);

    bool operator==(const TimeEntryRecord &other) const;

    // Makes a record member by member (below).
    class Builder;

private:
    // The fields most entries share with others.
    struct Shared
    {
        QString workspaceId;
        QString userId;
        QString projectId;
        QString taskId;
        QString mergedIntoId;
        QStringList tagIds;
        bool operator==(const Shared &other) const = default;
        QString &text(Member member);
        friend size_t qHash(const Shared &shared, size_t seed = 0) noexcept
        {
            return qHashMulti(seed, shared.workspaceId, shared.userId, shared.projectId, shared.taskId,
                shared.mergedIntoId, shared.tagIds);
        }
    };

    void setForm(Member member, Form form)
    {
        m_forms = (m_forms & ~(quint64(3) << (2 * member))) | (quint64(form) << (2 * member));
    }
    // Appends the member's value as JSON text; only for Null and Typed forms.
    void writeValue(Member member, QByteArray &out) const;
    struct Measure;
    struct Write;
    template<typename Out> void printValue(Member member, Out &out) const;
    template<typename Out> void print(Out &out) const;

    QString m_id;
    QString m_description;
    // Null when none of them is there in its field's form.
    std::shared_ptr<const Shared> m_shared;
    RawText m_raw;
    // The instants, in Member order: in their field's form, or the instant a raw string reads as
    // (m_rawInstants says which).
    qint64 m_instants[UpdatedAt - StartAt + 1] = {};
    qint64 m_version = 0;
    qint64 m_duration = 0;
    quint64 m_forms = 0;
    quint8 m_rawInstants = 0;
    bool m_billable = false;
};

// Makes a record member by member, in the order the members come. A member that comes a second
// time is kept in the raw slice with every earlier occurrence, in their order, so that the
// last one still decides what the entry holds.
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
    // A member kept as it came: its key, unescaped, and its value as compact JSON text. `known`
    // is the member the key names, if any; `instant` is its instant when it names one and its
    // value is a string that reads as one.
    void raw(std::string_view key, QByteArrayView value, std::optional<Member> known = std::nullopt,
        std::optional<qint64> instant = std::nullopt);
    void raw(const QString &key, QByteArrayView value, std::optional<Member> known = std::nullopt,
        std::optional<qint64> instant = std::nullopt);
    TimeEntryRecord take();

private:
    // Called before a member in its field's form is set: false when it came before, in which
    // case both occurrences go to the raw slice instead.
    bool first(Member member);
    QString &textField(Member member);
    void moveToRaw(Member member);
    void appendRawKey(QByteArrayView quotedKey);
    void rawMember(
        const QByteArray &quotedKey, QByteArrayView value, std::optional<Member> known, std::optional<qint64> instant);

    TimeEntryRecord m_record;
    // The record's shared fields while it is made (the record points at them meanwhile), and the
    // blocks given to the records made so far, by their fields.
    std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
    QHash<Shared, std::shared_ptr<const Shared>> m_shareds;
    quint32 m_seen = 0;
    // The raw slice being written, and a key's text: kept between records for their room.
    QByteArray m_raw;
    QByteArray m_key;
};
