#include "records/entrywalk.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cstring>

namespace {

bool space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

const char *skipSpace(const char *at, const char *end)
{
    while (at < end && space(*at))
        ++at;
    return at;
}

// The end of the value that starts at `at` (white space skipped first), and where it starts.
const char *valueEnd(const char *&at, const char *end)
{
    at = skipSpace(at, end);
    if (at == end)
        return end;
    if (*at == '"') {
        const char *close = ReplyShape::closingQuote(at, end);
        return close ? close + 1 : end;
    }
    if (*at != '{' && *at != '[') {
        const char *c = at;
        while (c < end && !space(*c) && *c != ',' && *c != '}' && *c != ']')
            ++c;
        return c;
    }
    int depth = 0;
    for (const char *c = at; c < end; ++c) {
        if (*c == '"') {
            c = ReplyShape::closingQuote(c, end);
            if (!c)
                return end;
        } else if (*c == '{' || *c == '[') {
            ++depth;
        } else if ((*c == '}' || *c == ']') && --depth == 0) {
            return c + 1;
        }
    }
    return end;
}

} // namespace

EntryWalk::EntryWalk(std::initializer_list<std::string_view> path, ReplyShape::Count *count)
    : m_path(path)
    , m_count(count)
{
    m_levels.reserve(16);
}

void EntryWalk::shift(qsizetype bytes)
{
    m_at -= bytes;
    m_elementStart -= bytes;
    if (m_searchedTo >= 0)
        m_searchedTo -= bytes;
}

QList<JsonSpans::Member> JsonSpans::members(std::string_view object)
{
    QList<Member> members;
    const char *const end = object.data() + object.size();
    const char *at = skipSpace(object.data(), end);
    if (at == end || *at != '{')
        return members;
    at = skipSpace(at + 1, end);
    while (at < end && *at == '"') {
        const char *keyStart = at;
        const char *keyEnd = valueEnd(keyStart, end);
        at = skipSpace(keyEnd, end);
        if (at == end || *at != ':')
            break;
        const char *valueStart = at + 1;
        const char *valueStop = valueEnd(valueStart, end);
        members.append({ std::string_view(keyStart, size_t(keyEnd - keyStart)),
            std::string_view(valueStart, size_t(valueStop - valueStart)) });
        at = skipSpace(valueStop, end);
        if (at == end || *at != ',')
            break;
        at = skipSpace(at + 1, end);
    }
    return members;
}

QList<std::string_view> JsonSpans::elements(std::string_view array)
{
    QList<std::string_view> elements;
    const char *const end = array.data() + array.size();
    const char *at = skipSpace(array.data(), end);
    if (at == end || *at != '[')
        return elements;
    at = skipSpace(at + 1, end);
    while (at < end && *at != ']') {
        const char *start = at;
        const char *stop = valueEnd(start, end);
        elements.append(std::string_view(start, size_t(stop - start)));
        at = skipSpace(stop, end);
        if (at == end || *at != ',')
            break;
        ++at;
    }
    return elements;
}

QByteArray JsonSpans::keyText(std::string_view quotedKey)
{
    const std::string_view inside = quotedKey.substr(1, quotedKey.size() - 2);
    if (inside.find('\\') == std::string_view::npos)
        return QByteArray(inside.data(), qsizetype(inside.size()));
    // A key written with escapes, which no server writes for the keys that matter: Qt reads it.
    const QByteArray array = '[' + QByteArray(quotedKey.data(), qsizetype(quotedKey.size())) + ']';
    return QJsonDocument::fromJson(array).array().first().toString().toUtf8();
}

int JsonSpans::nesting(std::string_view value)
{
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            deepest = std::max(deepest, ++depth);
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return deepest;
}
