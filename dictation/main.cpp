// tallyway-dictation: started by Tallyway once per probe or utterance; reports every step as one
// JSON line on standard output and exits with 0 in every case it handles. It reads no file but the
// model, no standard input and no environment variable of its own.
#include "helperrun.h"
#include "pulsesimple.h"
#include "whisperrecognizer.h"

#include <cstdio>

int main(int argc, char **argv)
{
    DictationHelper::PulseSimpleInput audio;
    DictationHelper::WhisperRecognizer recognizer;
    const DictationHelper::RunParts parts { DictationHelper::queryCpu(), &audio, &recognizer, stdout };
    return DictationHelper::run(argc, argv, parts);
}
