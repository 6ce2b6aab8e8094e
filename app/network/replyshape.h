#pragma once

#include <QByteArray>
#include <QJsonObject>

// What a reply of the server must look like before the application takes it in place of what it
// has cached. A reply of the wrong shape (an array, a list that is not a list, an id that is not
// text) is refused whole, so a cached workspace is never replaced by an empty one.
class ReplyShape
{
public:
    // The most containers (objects and arrays) and values one reply may hold. A workspace at the
    // byte cap holds about 200,000 containers and 3.5 million values; a body of tiny values packed
    // up to the cap would make Qt's JSON tree ten times its own size and keep the event loop
    // busy for tens of seconds.
    static constexpr qsizetype maximumContainers = 500000;
    static constexpr qsizetype maximumValues = 5000000;

    // Whether the JSON text stays within those counts; a linear scan, much cheaper than parsing.
    // Values are counted as separators plus containers (an object's key counts as a value too), an
    // upper bound. Text that is not JSON passes here and fails when it is parsed.
    static bool withinLimits(const QByteArray &json);

    // The same count, kept by a walk over the text outside its strings that has work of its own.
    class Count
    {
    public:
        // An opening brace or bracket, a comma or a colon; false once the text is past the limits.
        bool container()
        {
            m_exceeded
                = m_exceeded || ++m_containers > maximumContainers || m_containers + m_separators > maximumValues;
            return !m_exceeded;
        }
        bool separator()
        {
            m_exceeded = m_exceeded || m_containers + ++m_separators > maximumValues;
            return !m_exceeded;
        }
        bool exceeded() const { return m_exceeded; }

    private:
        qsizetype m_containers = 0;
        qsizetype m_separators = 0;
        bool m_exceeded = false;
    };

    // The closing quote of the JSON string opened by the quote at `open`: the next quote that is not
    // escaped, that is after an even run of backslashes. Null when the text ends before it. A text
    // that arrives in pieces is looked through once: `from` (after `open`) is where an earlier look
    // that found none stopped.
    static const char *closingQuote(const char *open, const char *end, const char *from = nullptr);

    // GET /me: an object whose `id` is non-empty text.
    static bool identity(const QJsonObject &reply);
    // GET /workspaces: `items` is an array of objects.
    static bool workspaceList(const QJsonObject &reply);
    // GET /sync/snapshot: `time_entries` is an array of objects; `timesheet_periods`, where present,
    // too; `catalog`, where present, an object whose `projects`, `clients` and `tags` are arrays of
    // objects where present; `permissions`, where present, an object.
    static bool snapshot(const QJsonObject &reply);
    // The same for every member but `time_entries`, for a reply whose entries were checked apart.
    static bool snapshotMembers(const QJsonObject &reply);
    // GET /me/timer: `timer` is an object or null.
    static bool timer(const QJsonObject &reply);
};
