#include "shell/commandline.h"

#include "desktop/migration.h"

#include <QApplication>
#include <QStringList>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

// Qt's own options, which the GUI application object takes out of argv before the program reads it
// (QCoreApplication, QGuiApplication, QApplication and the X11 platform of Qt 6.4), each also with
// two dashes: those followed by a value, those that stand alone, and those that also take their
// value joined with "=". A session manager that restarts the program passes -session.
constexpr std::array<std::string_view, 17> qtValued { "platform", "platformpluginpath", "platformtheme", "plugin",
    "qwindowgeometry", "geometry", "qwindowtitle", "title", "qwindowicon", "icon", "session", "style", "stylesheet",
    "qmljsdebugger", "display", "name", "visual" };
constexpr std::array<std::string_view, 7> qtAlone { "reverse", "testability", "widgetcount", "qdevel", "qdebug",
    "nograb", "dograb" };
constexpr std::array<std::string_view, 3> qtJoined { "style", "stylesheet", "qmljsdebugger" };

template<std::size_t size> bool among(const std::array<std::string_view, size> &names, std::string_view name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The arguments without Qt's own options, the program's name first. Sets `mistake` when one of
// Qt's options lacks its value.
QStringList ownArguments(int argc, char **argv, QString *mistake)
{
    QStringList own;
    for (int i = 0; i < argc; ++i) {
        const std::string_view argument(argv[i]);
        if (i == 0 || argument.size() < 2 || argument.front() != '-') {
            own.append(QString::fromLocal8Bit(argv[i]));
            continue;
        }
        const std::string_view name = argument.substr(argument[1] == '-' ? 2 : 1);
        if (among(qtValued, name)) {
            if (i + 1 == argc) {
                *mistake = QStringLiteral("Missing value after '%1'.").arg(QString::fromLocal8Bit(argv[i]));
                return {};
            }
            ++i;
            continue;
        }
        const std::size_t joined = name.find('=');
        if (among(qtAlone, name) || (joined != std::string_view::npos && among(qtJoined, name.substr(0, joined))))
            continue;
        own.append(QString::fromLocal8Bit(argv[i]));
    }
    return own;
}

} // namespace

CommandLine::CommandLine()
    : m_help(m_parser.addHelpOption())
    , m_version(m_parser.addVersionOption())
    , m_server(QStringLiteral("server"), QStringLiteral("Server URL"), QStringLiteral("url"))
    , m_probe(QStringLiteral("read-only-probe"), QStringLiteral("Write a read-only native smoke-test result and exit"),
          QStringLiteral("file"))
{
    m_parser.addOption(m_server);
    m_parser.addOption(m_probe);
}

void CommandLine::read(int argc, char **argv)
{
    QString qtMistake;
    const QStringList own = ownArguments(argc, argv, &qtMistake);
    if (!qtMistake.isEmpty())
        mistaken(qtMistake);
    if (!m_parser.parse(own))
        mistaken(m_parser.errorText());
    const QStringList stray = m_parser.positionalArguments();
    if (!stray.isEmpty())
        mistaken(QStringLiteral("Unexpected argument '%1'.").arg(stray.constFirst()));

    // The application objects below see only the program's name (and what is to be answered): Qt's
    // own options would have them use the display those name.
    static char fallbackName[] = "Tallyway";
    static char helpAll[] = "--help-all";
    char *answering[] = { argc > 0 ? argv[0] : fallbackName, helpAll, nullptr };
    if (m_parser.isSet(m_version) || m_parser.isSet(m_help)) {
        // A core application object needs no display: the help text names the program as it was
        // started, and the version line names the application.
        int count = 1;
        const QCoreApplication app(count, answering);
        QCoreApplication::setApplicationName(Migration::application());
        if (m_parser.isSet(m_version))
            m_parser.showVersion();
        m_parser.showHelp();
    }
    if (m_parser.isSet(QStringLiteral("help-all"))) {
        // Qt's own options are listed by the GUI application object, which the minimal platform
        // makes without a display.
        qputenv("QT_QPA_PLATFORM", "minimal");
        int count = 2;
        const QApplication app(count, answering);
        QCoreApplication::setApplicationName(Migration::application());
        m_parser.process(app);
    }
}

void CommandLine::mistaken(const QString &error)
{
    const QString line
        = QStringLiteral("%1: %2 Try '%1 --help' for more information.\n").arg(Migration::application(), error);
    std::fputs(line.toLocal8Bit().constData(), stderr);
    std::exit(Mistaken);
}

bool CommandLine::probing() const
{
    return m_parser.isSet(m_probe);
}

std::optional<QString> CommandLine::probeFile() const
{
    if (!probing())
        return std::nullopt;
    return m_parser.value(m_probe);
}

std::optional<QString> CommandLine::server() const
{
    if (!m_parser.isSet(m_server))
        return std::nullopt;
    return m_parser.value(m_server);
}
