#include "network/replyshape.h"

#include <QJsonArray>

namespace {

bool listOfObjects(const QJsonValue &value)
{
    if (!value.isArray())
        return false;
    for (const QJsonValue &item : value.toArray()) {
        if (!item.isObject())
            return false;
    }
    return true;
}

bool absentOr(const QJsonObject &object, const char *key, bool (*test)(const QJsonValue &))
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isUndefined() || test(value);
}

} // namespace

bool ReplyShape::withinLimits(const QByteArray &json)
{
    qsizetype containers = 0;
    qsizetype separators = 0;
    bool inString = false;
    const char *c = json.constData();
    const char *const end = c + json.size();
    while (c < end) {
        if (inString) {
            // Skip to the next quote or backslash; strings are most of the text.
            while (c < end && *c != '"' && *c != '\\')
                ++c;
            if (c == end)
                break;
            if (*c == '\\')
                c += 2;
            else {
                inString = false;
                ++c;
            }
            continue;
        }
        switch (*c) {
        case '"':
            inString = true;
            break;
        case '{':
        case '[':
            // A container's values number its separators plus one (none when it is empty).
            if (++containers > maximumContainers || containers + separators > maximumValues)
                return false;
            break;
        case ',':
        case ':':
            if (containers + ++separators > maximumValues)
                return false;
            break;
        default:
            break;
        }
        ++c;
    }
    return true;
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
    const QJsonValue timer = reply.value(QLatin1String("timer"));
    return timer.isObject() || timer.isNull();
}
