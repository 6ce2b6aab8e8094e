#pragma once

#include <string>
#include <string_view>

// What happens to the recogniser's text before it is reported.
namespace DictationHelper {

// The longest text reported, in bytes.
inline constexpr std::size_t kTranscriptBytes = 12288;

// Keeps only well-formed UTF-8 sequences by their lead byte (a stray continuation byte, a byte
// 11111xxx, or a lead byte whose sequence is cut short or broken loses that byte alone), stops before
// a sequence that would pass kTranscriptBytes, then trims spaces, tabs, carriage returns and line
// feeds at both ends. Only the byte structure is tested.
std::string cleanTranscript(std::string_view text);

// True at the first byte outside every [...] and (...) that is neither white space, "-" nor ".":
// a text made only of bracketed tags, dashes, full stops and white space is no speech.
bool hasRealContent(std::string_view text);

} // namespace DictationHelper
