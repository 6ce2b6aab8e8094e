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
        if (!whole) {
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
