#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>

#include <optional>

class QCoreApplication;

// Tallyway's command line: the standard help and version options, --server <url> and
// --read-only-probe <file>.
class CommandLine
{
public:
    CommandLine();
    CommandLine(const CommandLine &) = delete;
    CommandLine &operator=(const CommandLine &) = delete;

    // Answers --help, --help-all and --version and ends the program with exit code 0 without a
    // display (over ssh, on a text console, in a package's checks), where the GUI application object
    // main() makes cannot be made. Returns when none of them is asked for, and when an argument is
    // not one of this program's own: Qt's options (-platform, -session, -reverse …) are taken out of
    // the arguments only by the GUI application object, so process() decides then.
    void answerWithoutDisplay(int argc, char **argv);

    // Reads the arguments the application object left: help, version and an unknown option end the
    // program here.
    void process(const QCoreApplication &app);

    bool probing() const;
    QString probeFile() const;
    // The --server option's value, even an empty one; nothing when the option is not given.
    std::optional<QString> server() const;

private:
    QCommandLineParser m_parser;
    const QCommandLineOption m_help;
    const QCommandLineOption m_version;
    const QCommandLineOption m_server;
    const QCommandLineOption m_probe;
};
