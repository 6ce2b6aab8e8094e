/*
 * Takes one run from the argument checks to its closing status line. run() applies the checks and
 * loads the sound system, then answers a probe or hands over to listen(), which feeds frames from
 * the audio input to the SpeechDetector until it reports speech or silence, and passes the
 * recording to the recogniser. Each early exit in listen() frees what has been acquired so far.
 */
#include "helperrun.h"

#include "audioinput.h"
#include "recognizer.h"
#include "speechdetector.h"
#include "statusline.h"
#include "transcript.h"

#include <string.h>

#include <string>
#include <vector>

namespace DictationHelper {

namespace {

const char *openFailureReason(int error)
{
    if (error == kAudioErrorAccess || error == kAudioErrorAuthKey)
        return "microphone_denied";
    if (error == kAudioErrorConnectionRefused || error == kAudioErrorConnectionTerminated)
        return "no_audio_system";
    // Any other code ends here, including the -1 that PulseSimpleInput returns for an undescribed
    // failure.
    return "no_microphone";
}

// Gives the memory back at once rather than when the run ends.
void release(std::vector<float> &recording)
{
    // Swapping with an empty vector drops the capacity too, which clear() would keep.
    std::vector<float>().swap(recording);
}

int listen(const char *language, const char *modelPath, const RunParts &parts)
{
    Recognizer &recognizer = *parts.recognizer;
    AudioInput &audio = *parts.audio;

    // The model is loaded before the microphone opens, so "listening" means recording really began.
    switch (recognizer.load(modelPath)) {
    case Recognizer::LoadResult::Failed:
        return unavailable(parts.out, "model_load");
    case Recognizer::LoadResult::NotMultilingual:
        // Unlike after Failed, the model is still loaded here and must be freed.
        recognizer.release();
        return unavailable(parts.out, "model_invalid");
    case Recognizer::LoadResult::Loaded:
        break;
    }

    if (const int error = audio.open(); error != 0) {
        recognizer.release();
        return unavailable(parts.out, openFailureReason(error));
    }
    emit(parts.out, "listening");

    std::vector<float> recording;
    recording.reserve(SpeechDetector::kRecordingCapacity);
    std::vector<float> frame(kFrameSamples, 0.0f);
    // The detector keeps a reference and appends to this vector itself, so the recording must
    // outlive it.
    SpeechDetector detector(recording);
    SpeechDetector::Step step = SpeechDetector::Step::Continue;
    {
        // The inner scope joins the watch thread before any later status line, so two threads
        // never write to the output at once.
        FrameWatch watch(parts.out, parts.frameWaitMs);
        while (step == SpeechDetector::Step::Continue) {
            watch.readStarts();
            const int error = audio.read(frame.data(), kFrameBytes);
            // Called before the error is examined, so that closing the stream is not counted as
            // waiting for a frame.
            watch.readEnded();
            if (error != 0) {
                audio.close();
                recognizer.release();
                return failed(parts.out, error == kAudioErrorAccess ? "microphone_denied" : "microphone");
            }
            step = detector.add(frame.data());
        }
    }
    audio.close();

    if (step == SpeechDetector::Step::NoSpeech) {
        recognizer.release();
        release(recording);
        emit(parts.out, "no_speech");
        return 0;
    }

    emit(parts.out, "processing");
    std::string text;
    const bool recognized = recognizer.recognize(recording, language, &text);
    // The voice itself must not linger in freed memory.
    ::explicit_bzero(recording.data(), recording.size() * sizeof(float));
    // Only after the zeroing above, which needs the buffer still allocated.
    release(recording);
    recognizer.release();
    // Tested this late so that a failed recognition also wipes the voice and frees the model.
    if (!recognized)
        return failed(parts.out, "recognizer");

    const std::string cleaned = cleanTranscript(text);
    // Sound loud enough to start the detector can still yield no usable words; that counts as
    // silence, not as an error.
    if (cleaned.empty() || !hasRealContent(cleaned)) {
        emit(parts.out, "no_speech");
        return 0;
    }
    emit(parts.out, "final", "text", cleaned);
    return 0;
}

} // namespace

int run(int argc, const char *const *argv, const RunParts &parts)
{
    Mode mode = Mode::Probe;
    if (const Refusal refusal = checkAll(argc, argv, parts.cpu, &mode)) {
        emit(parts.out, refusal.status, "reason", refusal.reason);
        return 0;
    }
    // Comes before the mode is looked at, so a probe also reports a missing sound system, yet
    // opens no microphone and loads no model.
    if (!parts.audio->load())
        return unavailable(parts.out, "no_audio_system");
    if (mode == Mode::Probe) {
        emit(parts.out, "available");
        return 0;
    }
    return listen(argv[2], argv[3], parts);
}

} // namespace DictationHelper
