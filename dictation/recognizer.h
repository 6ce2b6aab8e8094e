#pragma once

#include <string>
#include <vector>

namespace DictationHelper {

// Speech recognition over one recorded utterance. The program's recogniser is whisper.cpp with the
// multilingual small model; tests put a fake in its place, since the model cannot be shipped with
// them.
class Recognizer
{
public:
    enum class LoadResult { Loaded, Failed, NotMultilingual };

    virtual ~Recognizer() = default;

    // Silences the library's log, then loads the model file. NotMultilingual leaves the model loaded
    // for release() to free.
    virtual LoadResult load(const char *modelPath) = 0;
    // Recognises the whole recording in the language ("he" or "en"); the text of every segment,
    // joined without separator, goes to *text. False when the library reports a failure.
    virtual bool recognize(const std::vector<float> &samples, const char *language, std::string *text) = 0;
    // Frees the model; harmless when nothing is loaded.
    virtual void release() = 0;
};

} // namespace DictationHelper
