#include "transcript.h"

namespace DictationHelper {

namespace {

// The length of the sequence a lead byte starts, or 0 for a byte that cannot lead one.
std::size_t sequenceLength(unsigned char lead)
{
    if ((lead & 0x80u) == 0x00u)
        return 1;
    if ((lead & 0xE0u) == 0xC0u)
        return 2;
    if ((lead & 0xF0u) == 0xE0u)
        return 3;
    if ((lead & 0xF8u) == 0xF0u)
        return 4;
    return 0;
}

bool isContinuation(unsigned char byte)
{
    return (byte & 0xC0u) == 0x80u;
}

// A sequence whose bytes are all there: the code point it encodes must need that many bytes and be a
// Unicode scalar value.
bool isScalar(std::string_view sequence)
{
    const auto byte = [&sequence](std::size_t i) { return static_cast<unsigned char>(sequence[i]); };
    char32_t point = 0;
    switch (sequence.size()) {
    case 1:
        return true;
    case 2:
        point = (byte(0) & 0x1Fu) << 6 | (byte(1) & 0x3Fu);
        return point >= 0x80;
    case 3:
        point = (byte(0) & 0x0Fu) << 12 | (byte(1) & 0x3Fu) << 6 | (byte(2) & 0x3Fu);
        return point >= 0x800 && (point < 0xD800 || point > 0xDFFF);
    default:
        point = (byte(0) & 0x07u) << 18 | (byte(1) & 0x3Fu) << 12 | (byte(2) & 0x3Fu) << 6 | (byte(3) & 0x3Fu);
        return point >= 0x10000 && point <= 0x10FFFF;
    }
}

std::size_t escapedLength(char c)
{
    if (c == '"' || c == '\\')
        return 2;
    if (static_cast<unsigned char>(c) < 0x20)
        return 6; // backslash, u and four hexadecimal digits
    return 1;
}

bool isTrimmed(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool isCSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

} // namespace

std::string cleanTranscript(std::string_view text)
{
    std::string cleaned;
    cleaned.reserve(text.size() < kTranscriptBytes ? text.size() : kTranscriptBytes);
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t length = sequenceLength(static_cast<unsigned char>(text[at]));
        bool whole = length != 0 && at + length <= text.size();
        for (std::size_t i = 1; whole && i < length; ++i)
            whole = isContinuation(static_cast<unsigned char>(text[at + i]));
        if (!whole || !isScalar(text.substr(at, length))) {
            ++at;
            continue;
        }
        if (cleaned.size() + length > kTranscriptBytes)
            break;
        cleaned.append(text.substr(at, length));
        at += length;
    }

    std::size_t begin = 0;
    std::size_t end = cleaned.size();
    while (begin < end && isTrimmed(cleaned[begin]))
        ++begin;
    while (end > begin && isTrimmed(cleaned[end - 1]))
        --end;

    // Cut after the last whole sequence that fits escaped; the bytes of a sequence are never cut
    // apart, since only an ASCII byte escapes to more than itself.
    std::size_t escaped = 0;
    std::size_t fits = begin;
    while (fits < end) {
        const std::size_t length = sequenceLength(static_cast<unsigned char>(cleaned[fits]));
        std::size_t grown = escaped;
        for (std::size_t i = 0; i < length; ++i)
            grown += escapedLength(cleaned[fits + i]);
        if (grown > kEscapedTranscriptBytes)
            break;
        escaped = grown;
        fits += length;
    }
    end = fits;
    while (end > begin && isTrimmed(cleaned[end - 1]))
        --end;
    return cleaned.substr(begin, end - begin);
}

bool hasRealContent(std::string_view text)
{
    int depth = 0;
    for (const char c : text) {
        if (c == '[' || c == '(') {
            ++depth;
        } else if (c == ']' || c == ')') {
            if (depth > 0)
                --depth;
        } else if (depth == 0 && !isCSpace(c) && c != '-' && c != '.') {
            return true;
        }
    }
    return false;
}

} // namespace DictationHelper
