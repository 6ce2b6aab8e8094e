/*
 * Checks JSON replies at two levels. One pass walks the raw bytes, needing no parsed document, and
 * stops as soon as the count of containers and separators outside strings is refused. The other
 * tests look at an already parsed object and check only the JSON types of the members they name,
 * plus a non-empty id; fields inside list items are not examined.
 */
#include "network/replyshape.h"

#include <QJsonArray>

#include <cstring>

namespace {

// An empty array passes, but a missing member is undefined rather than an array and fails, so
// callers use this directly for required lists.
bool listOfObjects(const QJsonValue &value)
{
    if (!value.isArray())
        return false;
    const QJsonArray items = value.toArray();
    for (const QJsonValue &item : items) {
        if (!item.isObject())
            return false;
    }
    return true;
}

// Only a missing key counts as absent: an explicit null is handed to the test, which a list or
// object test refuses.
bool absentOr(const QJsonObject &object, const char *key, bool (*test)(const QJsonValue &))
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isUndefined() || test(value);
}

} // namespace

bool ReplyShape::withinLimits(const QByteArray &json)
{
    Count count;
    const char *c = json.constData();
    const char *const end = c + json.size();
    while (c < end) {
        switch (*c) {
        case '"':
            // Strings are most of the text: skipped whole.
            c = closingQuote(c, end);
            // An unterminated string swallows the rest of the text, leaving no structure to count.
            if (!c)
                return true;
            break;
        case '{':
        case '[':
            // A container's values number its separators plus one (none when it is empty).
            if (!count.container())
                return false;
            break;
        case ',':
        case ':':
            if (!count.separator())
                return false;
            break;
        default:
            break;
        }
        ++c;
    }
    return true;
}

const char *ReplyShape::closingQuote(const char *open, const char *end, const char *from)
{
    const char *quote = from ? from - 1 : open;
    while (true) {
        quote = static_cast<const char *>(std::memchr(quote + 1, '"', size_t(end - quote - 1)));
        if (!quote)
            return nullptr;
        const char *run = quote;
        while (run > open + 1 && run[-1] == '\\')
            --run;
        // An even run of backslashes escapes only itself, so \\" closes the string while \" does
        // not. The run is counted back towards the opening quote, even past a given starting
        // point.
        if ((quote - run) % 2 == 0)
            return quote;
    }
}

bool ReplyShape::identity(const QJsonObject &reply)
{
    const QJsonValue id = reply.value(QLatin1String("id"));
    return id.isString() && !id.toString().isEmpty();
}

bool ReplyShape::workspaceList(const QJsonObject &reply)
{
    return listOfObjects(reply.value(QLatin1String("items")));
}

bool ReplyShape::snapshot(const QJsonObject &reply)
{
    return listOfObjects(reply.value(QLatin1String("time_entries"))) && snapshotMembers(reply);
}

bool ReplyShape::snapshotMembers(const QJsonObject &reply)
{
    if (!absentOr(reply, "timesheet_periods", listOfObjects)
        || !absentOr(reply, "permissions", [](const QJsonValue &value) { return value.isObject(); }))
        return false;
    const QJsonValue catalog = reply.value(QLatin1String("catalog"));
    if (catalog.isUndefined())
        return true;
    if (!catalog.isObject())
        return false;
    const QJsonObject lists = catalog.toObject();
    return absentOr(lists, "projects", listOfObjects) && absentOr(lists, "clients", listOfObjects)
        && absentOr(lists, "tags", listOfObjects);
}

bool ReplyShape::timer(const QJsonObject &reply)
{
    // A missing timer reads as undefined, not null, and is refused.
    const QJsonValue timer = reply.value(QLatin1String("timer"));
    return timer.isObject() || timer.isNull();
}
