#include "whisperrecognizer.h"

#include <whisper.h>

#include <thread>

namespace DictationHelper {

namespace {

// Standard output carries only the status lines, and nothing is formatted for nobody.
void quietLog(enum ggml_log_level, const char *, void *) { }

} // namespace

WhisperRecognizer::~WhisperRecognizer()
{
    release();
}

Recognizer::LoadResult WhisperRecognizer::load(const char *modelPath)
{
    whisper_log_set(quietLog, nullptr);
    whisper_context_params params = whisper_context_default_params();
    params.use_gpu = false;
    params.flash_attn = false;
    m_context = whisper_init_from_file_with_params(modelPath, params);
    if (m_context == nullptr)
        return LoadResult::Failed;
    if (whisper_is_multilingual(m_context) == 0)
        return LoadResult::NotMultilingual;
    return LoadResult::Loaded;
}

bool WhisperRecognizer::recognize(const std::vector<float> &samples, const char *language, std::string *text)
{
    if (m_context == nullptr)
        return false;
    whisper_full_params params = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
    params.n_threads = std::thread::hardware_concurrency() > 1 ? kMaxThreads : 1;
    params.language = language;
    params.detect_language = false;
    params.translate = false;
    params.no_context = true;
    params.no_timestamps = true;
    params.single_segment = true;
    params.suppress_blank = true;
    params.suppress_nst = true;
    params.temperature_inc = 0.0f;
    params.print_progress = false;
    params.print_realtime = false;
    params.print_special = false;
    params.print_timestamps = false;
    if (whisper_full(m_context, params, samples.data(), static_cast<int>(samples.size())) != 0)
        return false;

    text->clear();
    const int segments = whisper_full_n_segments(m_context);
    for (int i = 0; i < segments; ++i) {
        if (const char *segment = whisper_full_get_segment_text(m_context, i))
            text->append(segment);
    }
    return true;
}

void WhisperRecognizer::release()
{
    if (m_context != nullptr) {
        whisper_free(m_context);
        m_context = nullptr;
    }
}

} // namespace DictationHelper
