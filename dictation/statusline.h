#pragma once

#include <cstdio>
#include <string>
#include <string_view>

// The program's whole output: one JSON object per line on standard output. The status word and the
// key are fixed words of the program and go out unchanged; only a value is escaped. The last line of
// every run is its outcome, so the reader never needs the exit status.
namespace DictationHelper {

// A value as it stands between its quotes: a double quote and a backslash are escaped, every byte
// below 0x20 is written as \u00xx (so a line feed can never end the line early), and every other
// byte, UTF-8 sequences included, is kept as it is.
std::string escape(std::string_view value);

// Writes {"status":"<status>"} or, with a key, {"status":"<status>","<key>":"<value>"} and a line
// feed with one formatted print, then flushes, so a reader on a pipe sees the line as soon as it
// exists.
void emit(std::FILE *out, const char *status, const char *key = nullptr, std::string_view value = {});

// The closing lines of a refusal ("unavailable") and of a failed run ("error"), with their reason
// word. Both return the exit status of the run, which is 0 in every case the program handles.
int unavailable(std::FILE *out, const char *reason);
int failed(std::FILE *out, const char *reason);

} // namespace DictationHelper
