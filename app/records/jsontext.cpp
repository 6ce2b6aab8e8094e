#include "records/jsontext.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>

namespace {

const char hexDigits[] = "0123456789abcdef";

// Writes the escape of one character below 0x20, a quotation mark or a backslash; returns the
// position after it.
char *escape(char *at, unsigned c)
{
    *at++ = '\\';
    switch (c) {
    case '"':
        *at++ = '"';
        break;
    case '\\':
        *at++ = '\\';
        break;
    case '\b':
        *at++ = 'b';
        break;
    case '\f':
        *at++ = 'f';
        break;
    case '\n':
        *at++ = 'n';
        break;
    case '\r':
        *at++ = 'r';
        break;
    case '\t':
        *at++ = 't';
        break;
    default:
        *at++ = 'u';
        *at++ = hexDigits[(c >> 12) & 0xF];
        *at++ = hexDigits[(c >> 8) & 0xF];
        *at++ = hexDigits[(c >> 4) & 0xF];
        *at++ = hexDigits[c & 0xF];
        break;
    }
    return at;
}

bool mustEscape(unsigned c)
{
    return c < 0x20 || c == '"' || c == '\\';
}

// The length of a character as written: its escape's when it must be escaped.
qsizetype writtenLength(unsigned c)
{
    if (!mustEscape(c))
        return 1;
    return c == '"' || c == '\\' || (c >= '\b' && c <= '\r' && c != 0x0B) ? 2 : 6;
}

bool digit(char c)
{
    return c >= '0' && c <= '9';
}

// Writes appendString's text at `at`, which has its room; returns the position after it.
char *writeString(char *at, QStringView text)
{
    const char16_t *unit = text.utf16();
    const char16_t *const end = unit + text.size();
    *at++ = '"';
    while (unit < end) {
        const char16_t c = *unit++;
        if (c < 0x80) {
            if (mustEscape(c))
                at = escape(at, c);
            else
                *at++ = char(c);
        } else if (c < 0x800) {
            *at++ = char(0xC0 | (c >> 6));
            *at++ = char(0x80 | (c & 0x3F));
        } else if (QChar::isHighSurrogate(c) && unit < end && QChar::isLowSurrogate(*unit)) {
            const char32_t point = QChar::surrogateToUcs4(c, *unit++);
            *at++ = char(0xF0 | (point >> 18));
            *at++ = char(0x80 | ((point >> 12) & 0x3F));
            *at++ = char(0x80 | ((point >> 6) & 0x3F));
            *at++ = char(0x80 | (point & 0x3F));
        } else if (QChar::isSurrogate(c)) {
            at = escape(at, c);
        } else {
            *at++ = char(0xE0 | (c >> 12));
            *at++ = char(0x80 | ((c >> 6) & 0x3F));
            *at++ = char(0x80 | (c & 0x3F));
        }
    }
    *at++ = '"';
    return at;
}

} // namespace

qsizetype JsonText::stringLength(QStringView text)
{
    const char16_t *const end = text.utf16() + text.size();
    qsizetype length = 2;
    for (const char16_t *unit = text.utf16(); unit < end; ++unit) {
        const char16_t c = *unit;
        if (c < 0x80) {
            length += writtenLength(c);
        } else if (c < 0x800) {
            length += 2;
        } else if (QChar::isHighSurrogate(c) && unit + 1 < end && QChar::isLowSurrogate(unit[1])) {
            length += 4;
            ++unit;
        } else if (QChar::isSurrogate(c)) {
            length += 6;
        } else {
            length += 3;
        }
    }
    return length;
}

void JsonText::appendString(QByteArray &out, QStringView text)
{
    // The exact length first, so that the text is written in place without growing twice.
    const qsizetype start = out.size();
    out.resize(start + stringLength(text));
    [[maybe_unused]] const char *end = writeString(out.data() + start, text);
    Q_ASSERT(end == out.constData() + out.size());
}

void JsonText::appendString(QByteArray &out, std::string_view utf8)
{
    qsizetype length = 2;
    for (const char c : utf8)
        length += writtenLength(static_cast<unsigned char>(c));
    const qsizetype start = out.size();
    out.resize(start + length);
    char *at = out.data() + start;
    *at++ = '"';
    if (length == qsizetype(utf8.size()) + 2) {
        std::memcpy(at, utf8.data(), utf8.size());
        at += utf8.size();
    } else {
        for (const char c : utf8) {
            const unsigned byte = static_cast<unsigned char>(c);
            if (mustEscape(byte))
                at = escape(at, byte);
            else
                *at++ = c;
        }
    }
    *at++ = '"';
    Q_ASSERT(at == out.constData() + out.size());
}

bool JsonText::plainNumber(std::string_view token)
{
    const char *p = token.data();
    const char *const end = p + token.size();
    if (p < end && *p == '-')
        ++p;
    if (p == end || !digit(*p))
        return false;
    bool nonZero = false;
    if (*p == '0') {
        ++p;
    } else {
        for (; p < end && digit(*p); ++p)
            nonZero = true;
    }
    if (p < end && *p == '.') {
        ++p;
        if (p == end || !digit(*p))
            return false;
        for (; p < end && digit(*p); ++p)
            nonZero = nonZero || *p != '0';
    }
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p < end && (*p == '+' || *p == '-'))
            ++p;
        if (p == end || !digit(*p))
            return false;
        while (p < end && digit(*p))
            ++p;
    }
    if (p != end)
        return false;
    double value = 0;
    const auto [last, failure] = std::from_chars(token.data(), end, value);
    if (failure != std::errc() || last != end || !std::isfinite(value))
        return false;
    return value == 0 ? !nonZero : std::fabs(value) >= DBL_MIN;
}

std::optional<qint64> JsonText::canonicalInteger(std::string_view token)
{
    if (token.empty() || token.size() > 20)
        return std::nullopt;
    const bool negative = token.front() == '-';
    const std::string_view digits = token.substr(negative ? 1 : 0);
    if (digits.empty() || (digits.front() == '0' && (digits.size() > 1 || negative)))
        return std::nullopt;
    qint64 value = 0;
    const char *const end = token.data() + token.size();
    const auto [last, failure] = std::from_chars(token.data(), end, value);
    if (failure != std::errc() || last != end)
        return std::nullopt;
    return value;
}
