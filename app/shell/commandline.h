#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>

#include <optional>

// Tallyway's command line: the standard help and version options, --server <url> and
// --read-only-probe <file>, beside Qt's own options (-platform, -session, -reverse, -style …), which
// the GUI application object takes out of the arguments.
class CommandLine
{
public:
    // The exit code of a command line the program cannot take: an option it does not know, an option
    // without its value, an argument where none is taken. The manual page lists it.
    static constexpr int Mistaken = 4;

    CommandLine();
    CommandLine(const CommandLine &) = delete;
    CommandLine &operator=(const CommandLine &) = delete;

    // Reads the arguments before the GUI application object is made, as that object needs a display:
    // --help, --help-all and --version are answered and end the program with exit code 0, and a
    // mistake ends it with Mistaken after one line on standard error that names it, without a display
    // too (over ssh, on a text console, in a package's checks). Returns when the program is to start.
    // Qt's own options are left in argv for the application object.
    void read(int argc, char **argv);

    bool probing() const;
    // The read-only probe's result file; nothing when the probe is not asked for.
    std::optional<QString> probeFile() const;
    // The --server option's value, even an empty one; nothing when the option is not given.
    std::optional<QString> server() const;

private:
    [[noreturn]] static void mistaken(const QString &error);

    QCommandLineParser m_parser;
    const QCommandLineOption m_help;
    const QCommandLineOption m_version;
    const QCommandLineOption m_server;
    const QCommandLineOption m_probe;
};
