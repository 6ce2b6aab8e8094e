#include "shell/commandline.h"

#include "desktop/migration.h"

#include <QApplication>
#include <QStringList>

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

void CommandLine::answerWithoutDisplay(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    if (!m_parser.parse(arguments))
        return;
    int count = argc;
    if (m_parser.isSet(QStringLiteral("help-all"))) {
        // Qt's own options are listed by the GUI application object, which the minimal platform
        // makes without a display.
        qputenv("QT_QPA_PLATFORM", "minimal");
        const QApplication app(count, argv);
        QCoreApplication::setApplicationName(Migration::application());
        m_parser.process(app);
    } else if (m_parser.isSet(m_help) || m_parser.isSet(m_version)) {
        // A core application object needs no display: the help text names the program as it was
        // started, and the version line names the application.
        const QCoreApplication app(count, argv);
        QCoreApplication::setApplicationName(Migration::application());
        m_parser.process(app);
    }
}

void CommandLine::process(const QCoreApplication &app)
{
    m_parser.process(app);
}

bool CommandLine::probing() const
{
    return m_parser.isSet(m_probe);
}

QString CommandLine::probeFile() const
{
    return m_parser.value(m_probe);
}

std::optional<QString> CommandLine::server() const
{
    if (!m_parser.isSet(m_server))
        return std::nullopt;
    return m_parser.value(m_server);
}
