#pragma once

#include "audioinput.h"

#include <vector>

namespace DictationHelper {

// Finds the start and the end of one utterance by signal energy, frame by frame, and keeps what
// recognition needs in the recording it is given: while waiting for speech only the last 300 ms
// (so the word that crossed the threshold keeps its onset), then every frame until the speech ends.
//
// The first three frames only measure the noise floor. From then on a frame is loud when its level
// (root mean square) exceeds three times the floor, clamped to 0.01..0.06. Two loud frames in a row
// start the speech; fifteen quiet frames in a row, or 200 frames of speech, end it. Without speech,
// capture gives up after 80 frames (8 s).
class SpeechDetector
{
public:
    enum class Step { Continue, Speech, NoSpeech };

    static constexpr int kCalibrationFrames = 3;
    static constexpr float kInitialFloor = 1.0f;
    static constexpr float kThresholdFactor = 3.0f;
    static constexpr float kThresholdMin = 0.01f;
    static constexpr float kThresholdMax = 0.06f;
    static constexpr std::size_t kPreRollSamples = 4800;
    static constexpr int kStartRun = 2;
    static constexpr int kGiveUpAfter = 79;
    static constexpr int kEndQuietAfter = 14;
    static constexpr int kSpeechFramesAfter = 199;
    // The longest recording: the pre-roll and 200 frames fit well within 24 s, reserved once so that
    // capture never allocates.
    static constexpr std::size_t kRecordingCapacity = 384000;

    explicit SpeechDetector(std::vector<float> &recording);

    // Takes one frame of kFrameSamples samples; Continue asks for the next one.
    Step add(const float *frame);

    // Root mean square of one frame, summed in double precision.
    static float level(const float *frame);

    int framesRead() const { return m_framesRead; }
    float noiseFloor() const { return m_noiseFloor; }
    float threshold() const;
    bool speaking() const { return m_speaking; }

private:
    void append(const float *frame);

    std::vector<float> &m_recording;
    int m_framesRead = 0;
    float m_noiseFloor = kInitialFloor;
    bool m_speaking = false;
    int m_loudRun = 0;
    int m_quietRun = 0;
    int m_speechFrames = 0;
};

} // namespace DictationHelper
