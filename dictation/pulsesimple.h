#pragma once

#include "audioinput.h"

#include <cstdint>

// The PulseAudio simple API, loaded at run time so that the program starts (and a probe answers
// "no_audio_system") on a machine without it. Only the three functions and the few types they take
// are declared here, with the library's stable C ABI.
namespace DictationHelper {

namespace Pulse {

struct Simple;

enum SampleFormat : int { SampleFloat32LE = 5 };
enum StreamDirection : int { StreamRecord = 2 };

struct SampleSpec
{
    SampleFormat format;
    std::uint32_t rate;
    std::uint8_t channels;
};

struct BufferAttr
{
    std::uint32_t maxlength;
    std::uint32_t tlength;
    std::uint32_t prebuf;
    std::uint32_t minreq;
    std::uint32_t fragsize;
};

// Every bit set: the server chooses the value.
inline constexpr std::uint32_t kServerDefault = static_cast<std::uint32_t>(-1);

using NewFunction = Simple *(*)(const char *server, const char *name, StreamDirection direction, const char *device,
    const char *streamName, const SampleSpec *spec, const void *channelMap, const BufferAttr *attributes, int *error);
using ReadFunction = int (*)(Simple *stream, void *data, std::size_t bytes, int *error);
using FreeFunction = void (*)(Simple *stream);

} // namespace Pulse

class PulseSimpleInput : public AudioInput
{
public:
    // The library is found by its versioned name; tests name one that does not exist, or one that
    // lacks the functions.
    explicit PulseSimpleInput(const char *library = "libpulse-simple.so.0");
    ~PulseSimpleInput() override;

    // Loads the library with every symbol bound at once and looks up pa_simple_new, pa_simple_read
    // and pa_simple_free. The library stays loaded until the process ends.
    bool load() override;
    // A record stream from the default source of the default server: application "Tallyway",
    // stream "Dictation", float32 little endian, 16 kHz, mono, default channel map, server-chosen
    // buffering except a fragment of one frame.
    int open() override;
    int read(float *samples, std::size_t bytes) override;
    void close() override;

private:
    const char *m_library;
    Pulse::NewFunction m_new = nullptr;
    Pulse::ReadFunction m_read = nullptr;
    Pulse::FreeFunction m_free = nullptr;
    Pulse::Simple *m_stream = nullptr;
};

} // namespace DictationHelper
