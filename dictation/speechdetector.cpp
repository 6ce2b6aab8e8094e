/*
 * Sorts frames by loudness through three phases: calibration, waiting and speaking. add() drives
 * them, and once it returns Speech or NoSpeech the caller should stop feeding frames.
 */
#include "speechdetector.h"

#include <cmath>

namespace DictationHelper {

SpeechDetector::SpeechDetector(std::vector<float> &recording)
    : m_recording(recording)
{
}

float SpeechDetector::level(const float *frame)
{
    double sum = 0.0;
    for (int i = 0; i < kFrameSamples; ++i)
        sum += static_cast<double>(frame[i]) * static_cast<double>(frame[i]);
    return static_cast<float>(std::sqrt(sum / kFrameSamples));
}

float SpeechDetector::threshold() const
{
    // A floor of 0.01 gives 0.03; a floor of 0.001 gives 0.003, raised to 0.01.
    const float threshold = kThresholdFactor * m_noiseFloor;
    if (threshold < kThresholdMin)
        return kThresholdMin;
    if (threshold > kThresholdMax)
        return kThresholdMax;
    return threshold;
}

void SpeechDetector::append(const float *frame)
{
    m_recording.insert(m_recording.end(), frame, frame + kFrameSamples);
}

SpeechDetector::Step SpeechDetector::add(const float *frame)
{
    ++m_framesRead;
    const float frameLevel = level(frame);
    if (m_framesRead <= kCalibrationFrames) {
        // Keeping the minimum means one noisy calibration frame does not raise the floor.
        if (frameLevel < m_noiseFloor)
            m_noiseFloor = frameLevel;
        append(frame);
        return Step::Continue;
    }

    const bool loud = frameLevel > threshold();
    append(frame);
    if (m_speaking) {
        ++m_speechFrames;
        m_quietRun = loud ? 0 : m_quietRun + 1;
        if (m_quietRun > kEndQuietAfter || m_speechFrames > kSpeechFramesAfter)
            return Step::Speech;
        return Step::Continue;
    }

    // Keeps three frames: a fourth makes 6400 samples, and the oldest 1600 go. Speech thus starts
    // with one frame ahead of the two loud ones.
    if (m_recording.size() > kPreRollSamples)
        m_recording.erase(m_recording.begin(), m_recording.end() - kPreRollSamples);
    if (loud) {
        if (++m_loudRun >= kStartRun) {
            m_speaking = true;
            return Step::Continue;
        }
    } else {
        m_loudRun = 0;
    }
    return m_framesRead > kGiveUpAfter ? Step::NoSpeech : Step::Continue;
}

} // namespace DictationHelper
