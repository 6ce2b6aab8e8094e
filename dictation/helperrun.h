#pragma once

#include "checks.h"
#include "framewatch.h"

#include <cstdio>

namespace DictationHelper {

class AudioInput;
class Recognizer;

// What one run works with. The program passes the processor's own features, the PulseAudio input,
// the whisper.cpp recogniser and standard output; tests pass fakes and a file of their own.
struct RunParts
{
    CpuFeatures cpu;
    AudioInput *audio = nullptr;
    Recognizer *recognizer = nullptr;
    std::FILE *out = nullptr;
    // The longest wait for one frame before the run ends as "microphone_silent" (FrameWatch).
    int frameWaitMs = kFrameWaitMs;
};

// One whole run of the program: the checks, then in probe mode the "available" line, in listen mode
// the model, the microphone, one utterance and its recognition. Every path prints exactly one
// closing line last (at most one "listening" and one "processing" before it) and returns 0.
//
// The stream, the model and the recording are released before the closing line on every path but
// one; the recording is overwritten with zeros once it has been recognised. The exception is a stream
// that delivers no frame within frameWaitMs: the run then ends the process at once after its closing
// line "unavailable" with the reason "microphone_silent" (FrameWatch).
int run(int argc, const char *const *argv, const RunParts &parts);

} // namespace DictationHelper
