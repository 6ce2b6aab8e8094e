#pragma once

// Fakes and helpers for the dictation program's tests: a sound input that plays frames of given
// levels, a recogniser that answers with a given text, and a way to run the program's run() and read
// back the lines it printed.

#include "audioinput.h"
#include "checks.h"
#include "helperrun.h"
#include "recognizer.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <string>
#include <vector>

// Runs of frames: (count, level). Frames after the last run have the tail level.
using Levels = QList<QPair<int, float>>;

// One level per frame, `total` frames in all.
inline std::vector<float> frameLevels(const Levels &runs, float tail, int total)
{
    std::vector<float> levels;
    for (const auto &run : runs)
        levels.insert(levels.end(), size_t(run.first), run.second);
    while (int(levels.size()) < total)
        levels.push_back(tail);
    return levels;
}

// A square wave of that amplitude, whose root mean square is exactly the amplitude.
inline void fillFrame(float *frame, float level)
{
    for (int i = 0; i < DictationHelper::kFrameSamples; ++i)
        frame[i] = i % 2 == 0 ? level : -level;
}

inline DictationHelper::CpuFeatures allFeatures()
{
    return DictationHelper::CpuFeatures { true, true, true, true, true, true };
}

class FakeAudio : public DictationHelper::AudioInput
{
public:
    bool loadable = true;
    int openError = 0;
    // The read (counted from 1) that fails with readError; 0 for none.
    int failAtRead = 0;
    int readError = 0;
    std::vector<float> levels;

    int loads = 0;
    int opens = 0;
    int reads = 0;
    int closes = 0;
    bool isOpen = false;

    bool load() override
    {
        ++loads;
        return loadable;
    }
    int open() override
    {
        ++opens;
        if (openError != 0)
            return openError;
        isOpen = true;
        return 0;
    }
    int read(float *samples, std::size_t bytes) override
    {
        ++reads;
        if (!isOpen || bytes != DictationHelper::kFrameBytes)
            return -1;
        if (reads == failAtRead)
            return readError;
        const size_t index = size_t(reads - 1);
        fillFrame(samples, index < levels.size() ? levels[index] : 0.0f);
        return 0;
    }
    void close() override
    {
        ++closes;
        isOpen = false;
    }
};

class FakeRecognizer : public DictationHelper::Recognizer
{
public:
    LoadResult loadResult = LoadResult::Loaded;
    bool succeeds = true;
    std::string text;

    int loads = 0;
    int recognitions = 0;
    int releases = 0;
    bool loaded = false;
    std::string modelPath;
    std::string language;
    std::vector<float> heard;

    LoadResult load(const char *path) override
    {
        ++loads;
        modelPath = path;
        loaded = loadResult != LoadResult::Failed;
        return loadResult;
    }
    bool recognize(const std::vector<float> &samples, const char *lang, std::string *out) override
    {
        ++recognitions;
        heard = samples;
        language = lang;
        *out = text;
        return succeeds;
    }
    void release() override
    {
        ++releases;
        loaded = false;
    }
};

// Standard output of a run, kept in a temporary file.
class CapturedOutput
{
public:
    CapturedOutput()
        : m_file(std::tmpfile())
    {
    }
    ~CapturedOutput()
    {
        if (m_file != nullptr)
            std::fclose(m_file);
    }
    CapturedOutput(const CapturedOutput &) = delete;
    CapturedOutput &operator=(const CapturedOutput &) = delete;

    std::FILE *file() const { return m_file; }
    QByteArray bytes() const
    {
        QByteArray all;
        std::fflush(m_file);
        std::rewind(m_file);
        char buffer[4096];
        size_t count = 0;
        while ((count = std::fread(buffer, 1, sizeof buffer, m_file)) > 0)
            all.append(buffer, qsizetype(count));
        return all;
    }

private:
    std::FILE *m_file;
};

struct ProgramRun
{
    int status = -1;
    QStringList lines;
    // Whether every line, the last included, ended with a line feed.
    bool terminated = false;
};

// Runs the program's run() with these arguments (the program name is added) and reads its lines.
inline ProgramRun runProgram(const QStringList &arguments, const DictationHelper::CpuFeatures &cpu,
    DictationHelper::AudioInput &audio, DictationHelper::Recognizer &recognizer)
{
    QList<QByteArray> storage { QByteArray("tallyway-dictation") };
    for (const QString &argument : arguments)
        storage.append(argument.toUtf8());
    std::vector<const char *> argv;
    for (const QByteArray &argument : storage)
        argv.push_back(argument.constData());
    argv.push_back(nullptr);

    CapturedOutput out;
    ProgramRun result;
    result.status = DictationHelper::run(
        int(storage.size()), argv.data(), DictationHelper::RunParts { cpu, &audio, &recognizer, out.file() });
    const QByteArray bytes = out.bytes();
    result.terminated = bytes.endsWith('\n');
    for (const QByteArray &line : bytes.split('\n')) {
        if (!line.isEmpty())
            result.lines.append(QString::fromUtf8(line));
    }
    return result;
}
