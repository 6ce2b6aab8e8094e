#pragma once

#include <cstddef>

namespace DictationHelper {

// One frame of capture: 100 ms of 16 kHz mono 32-bit float samples.
inline constexpr int kSampleRate = 16000;
inline constexpr int kFrameSamples = 1600;
inline constexpr std::size_t kFrameBytes = kFrameSamples * sizeof(float);

// Error codes of the sound server that decide a reason word.
inline constexpr int kAudioErrorAccess = 1;
inline constexpr int kAudioErrorConnectionRefused = 6;
inline constexpr int kAudioErrorAuthKey = 9;
inline constexpr int kAudioErrorConnectionTerminated = 11;

// What the capture loop needs of a sound system: one record stream of kFrameBytes reads from the
// default source. The program uses the PulseAudio simple API; tests feed synthetic frames.
class AudioInput
{
public:
    virtual ~AudioInput() = default;

    // Makes the sound system usable; false when it is missing (the program reports
    // "no_audio_system").
    virtual bool load() = 0;
    // Opens the record stream; 0 on success, otherwise the sound server's error code.
    virtual int open() = 0;
    // Fills `samples` with exactly `bytes` bytes; 0 on success, otherwise the error code.
    virtual int read(float *samples, std::size_t bytes) = 0;
    // Closes the stream opened by open().
    virtual void close() = 0;
};

} // namespace DictationHelper
