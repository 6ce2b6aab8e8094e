#pragma once

#include "recognizer.h"

struct whisper_context;

namespace DictationHelper {

// Recognition threads when the machine reports more than one hardware thread.
inline constexpr int kMaxThreads = 2;

// whisper.cpp on the processor, its log (and ggml's) silenced before the model loads: greedy
// sampling of one segment in the given language, with no translation, no timestamps, no earlier
// text as prompt and no temperature fallback.
class WhisperRecognizer : public Recognizer
{
public:
    WhisperRecognizer() = default;
    ~WhisperRecognizer() override;
    WhisperRecognizer(const WhisperRecognizer &) = delete;
    WhisperRecognizer &operator=(const WhisperRecognizer &) = delete;

    LoadResult load(const char *modelPath) override;
    bool recognize(const std::vector<float> &samples, const char *language, std::string *text) override;
    void release() override;

private:
    whisper_context *m_context = nullptr;
};

} // namespace DictationHelper
