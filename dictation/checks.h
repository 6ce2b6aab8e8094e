#pragma once

#include <string_view>

// The checks that run before anything is loaded, in the order the program applies them. Each one
// either passes or names the closing line that ends the run.
namespace DictationHelper {

// The one speech model the program accepts: its file name and its exact size in bytes.
inline constexpr std::string_view kModelFileName = "ggml-small-q5_1.bin";
inline constexpr long long kModelBytes = 190085487;

enum class Mode { Probe, Listen };

// A failed check: the closing status ("error" or "unavailable") and its reason word. A default
// Refusal means the check passed.
struct Refusal
{
    const char *status = nullptr;
    const char *reason = nullptr;
    explicit operator bool() const { return status != nullptr; }
};

// The vector extensions that recognition needs, as the processor reports them (each usable only
// when the operating system saves the AVX register state too).
struct CpuFeatures
{
    bool avx = false;
    bool avx2 = false;
    bool fma = false;
    bool f16c = false;
    bool bmi2 = false;
    bool sse42 = false;
};

// Asks the processor (cpuid, and xgetbv for the register state); every feature is false on a
// processor that is not x86.
CpuFeatures queryCpu();

// AVX, AVX2, FMA, F16C, BMI2 and SSE4.2, tested in this order.
bool cpuSupported(const CpuFeatures &features);

// Exactly three arguments, the mode "probe" or "listen" ("error"/"arguments"), then the language
// "he" or "en" ("unavailable"/"culture"). Sets *mode when the first two tests pass.
Refusal checkArguments(int argc, const char *const *argv, Mode *mode);

// The model path as text: absolute, without "/../", ending in "/ggml-small-q5_1.bin".
bool modelPathAccepted(std::string_view path);

// The file itself, read without following a symbolic link: "no_model" when its status cannot be
// read, "model_invalid" when it is not a regular file of exactly kModelBytes bytes.
Refusal checkModelFile(const char *path);

// Every check up to the sound system, in order: arguments, language, processor, model path, model
// file.
Refusal checkAll(int argc, const char *const *argv, const CpuFeatures &cpu, Mode *mode);

} // namespace DictationHelper
