/*
 * Runs the checks from plain text comparisons up to one file status call, stopping at the first
 * that fails. checkAll() chains them: a Refusal converts to true once it has a status, so a
 * failure is returned directly. The processor features arrive as a value from queryCpu(), which
 * lets a caller test any combination.
 */
#include "checks.h"

#include <sys/stat.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace DictationHelper {

namespace {

Refusal refuse(const char *status, const char *reason)
{
    return Refusal { status, reason };
}

} // namespace

CpuFeatures queryCpu()
{
    CpuFeatures features;
#if defined(__x86_64__) || defined(__i386__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0)
        return features;
    // The AVX family is only usable when the operating system saves the YMM registers on a task
    // switch; a processor that has them but runs under a kernel that does not is refused.
    bool avxState = false;
    // xgetbv is an invalid instruction unless OSXSAVE is set, so this bit must be tested first.
    if ((ecx & bit_OSXSAVE) != 0) {
        unsigned low = 0, high = 0;
        __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
        // Bits 1 and 2 stand for the XMM and YMM state, and both are needed: 0x7 passes, 0x3 does
        // not.
        avxState = (low & 0x6u) == 0x6u;
    }
    features.sse42 = (ecx & bit_SSE4_2) != 0;
    features.avx = avxState && (ecx & bit_AVX) != 0;
    features.fma = avxState && (ecx & bit_FMA) != 0;
    features.f16c = avxState && (ecx & bit_F16C) != 0;
    // This call overwrites ecx, so the flags of leaf 1 have to be taken before it.
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) != 0) {
        features.avx2 = avxState && (ebx & bit_AVX2) != 0;
        features.bmi2 = (ebx & bit_BMI2) != 0;
    }
#endif
    return features;
}

bool cpuSupported(const CpuFeatures &features)
{
    return features.avx && features.avx2 && features.fma && features.f16c && features.bmi2 && features.sse42;
}

Refusal checkArguments(int argc, const char *const *argv, Mode *mode)
{
    if (argc != 4)
        return refuse("error", "arguments");
    const std::string_view modeWord = argv[1];
    if (modeWord == "probe")
        *mode = Mode::Probe;
    else if (modeWord == "listen")
        *mode = Mode::Listen;
    else
        return refuse("error", "arguments");
    const std::string_view language = argv[2];
    if (language != "he" && language != "en")
        return refuse("unavailable", "culture");
    return {};
}

bool modelPathAccepted(std::string_view path)
{
    if (path.empty() || path.front() != '/')
        return false;
    if (path.find("/../") != std::string_view::npos)
        return false;
    // The leading slash guarantees that rfind() finds one. A path ending in "/" or "/.." fails
    // here, since its last part is not the model's name.
    return path.substr(path.rfind('/') + 1) == kModelFileName;
}

Refusal checkModelFile(const char *path)
{
    struct stat status;
    if (::lstat(path, &status) != 0)
        return refuse("unavailable", "no_model");
    if (!S_ISREG(status.st_mode) || status.st_size != kModelBytes)
        return refuse("unavailable", "model_invalid");
    return {};
}

Refusal checkAll(int argc, const char *const *argv, const CpuFeatures &cpu, Mode *mode)
{
    // Has to come first: argv[3] may only be read once the argument count is known to be right.
    if (const Refusal refusal = checkArguments(argc, argv, mode))
        return refusal;
    if (!cpuSupported(cpu))
        return refuse("unavailable", "cpu");
    if (!modelPathAccepted(argv[3]))
        return refuse("unavailable", "model_path");
    return checkModelFile(argv[3]);
}

} // namespace DictationHelper
