/*
 * Implements AudioInput on the PulseAudio simple API through function pointers fetched at run
 * time. load() must succeed before open(), and open() before read(); m_stream is null whenever no
 * stream is open, which read() and close() test.
 */
#include "pulsesimple.h"

#include <dlfcn.h>

namespace DictationHelper {

namespace {

// An error code for a failure that the library did not describe, so that it never reads as success.
constexpr int kUnknownError = -1;

template<typename Function> Function lookUp(void *library, const char *name)
{
    return reinterpret_cast<Function>(::dlsym(library, name));
}

} // namespace

PulseSimpleInput::PulseSimpleInput(const char *library)
    : m_library(library)
{
}

PulseSimpleInput::~PulseSimpleInput()
{
    close();
}

bool PulseSimpleInput::load()
{
    // Never closed: the handle lives as long as the process.
    void *library = ::dlopen(m_library, RTLD_NOW);
    if (library == nullptr)
        return false;
    m_new = lookUp<Pulse::NewFunction>(library, "pa_simple_new");
    m_read = lookUp<Pulse::ReadFunction>(library, "pa_simple_read");
    m_free = lookUp<Pulse::FreeFunction>(library, "pa_simple_free");
    return m_new != nullptr && m_read != nullptr && m_free != nullptr;
}

int PulseSimpleInput::open()
{
    // Covers an open() without a successful load().
    if (m_new == nullptr)
        return kUnknownError;
    const Pulse::SampleSpec spec { Pulse::SampleFloat32LE, kSampleRate, 1 };
    // The last field, the fragment size, asks the server to deliver 6400 bytes at a time (1600
    // samples of 4 bytes), one frame per read.
    const Pulse::BufferAttr attributes { Pulse::kServerDefault, Pulse::kServerDefault, Pulse::kServerDefault,
        Pulse::kServerDefault, static_cast<std::uint32_t>(kFrameBytes) };
    int error = 0;
    m_stream
        = m_new(nullptr, "Tallyway", Pulse::StreamRecord, nullptr, "Dictation", &spec, nullptr, &attributes, &error);
    // A null stream with error still 0 must not be returned as 0, which callers take for success.
    if (m_stream == nullptr)
        return error != 0 ? error : kUnknownError;
    return 0;
}

int PulseSimpleInput::read(float *samples, std::size_t bytes)
{
    if (m_stream == nullptr)
        return kUnknownError;
    int error = 0;
    if (m_read(m_stream, samples, bytes, &error) < 0)
        return error != 0 ? error : kUnknownError;
    return 0;
}

void PulseSimpleInput::close()
{
    if (m_stream != nullptr) {
        m_free(m_stream);
        // Makes a second close() harmless, such as the destructor's after listen() has closed the
        // stream.
        m_stream = nullptr;
    }
}

} // namespace DictationHelper
