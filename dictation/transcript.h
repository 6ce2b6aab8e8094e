#pragma once

#include <string>
#include <string_view>

// What happens to the recogniser's text before it is reported.
namespace DictationHelper {

// The longest text reported, in bytes.
inline constexpr std::size_t kTranscriptBytes = 12288;

// The longest text as it stands escaped in its "final" line. The application holds at most 65,536
// bytes of output that it has not yet read as lines; the whole output of a run must fit even when it
// arrives at once: "listening" (23 bytes with its line feed), "processing" (24) and the "final" line,
// whose fixed parts take 29 bytes. A text of control bytes, each escaped as six, would not.
inline constexpr std::size_t kEscapedTranscriptBytes = 65536 - 23 - 24 - 29;

// Keeps only well-formed UTF-8 by the lead byte: a stray continuation byte, a byte 11111xxx, or a
// lead byte whose sequence is cut short, broken, overlong, a surrogate or above U+10FFFF loses that
// byte alone (its continuation bytes are then stray). Stops before a sequence that would pass
// kTranscriptBytes, trims spaces, tabs, carriage returns and line feeds at both ends, and finally cuts
// the text after its last whole sequence whose escaped form fits kEscapedTranscriptBytes (trimming the
// end again).
std::string cleanTranscript(std::string_view text);

// True at the first byte outside every [...] and (...) that is neither white space, "-" nor ".":
// a text made only of bracketed tags, dashes, full stops and white space is no speech.
bool hasRealContent(std::string_view text);

} // namespace DictationHelper
