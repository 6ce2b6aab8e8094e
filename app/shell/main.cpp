#include "desktop/migration.h"
#include "desktop/processmemory.h"
#include "desktop/singleinstance.h"
#include "shell/commandline.h"
#include "shell/graphicalsession.h"
#include "shell/program.h"
#include "shell/quitsignals.h"
#include "shell/readonlyprobe.h"
#include "shell/tray.h"

#include <QApplication>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(TallywayPlugin)

int main(int argc, char *argv[])
{
    ProcessMemory::tune(); // before any thread starts
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0.0"));
    // The command line is answered before the application object, which needs a display: help,
    // version and a mistake end here, also while another instance runs.
    CommandLine commandLine;
    commandLine.read(argc, argv);
    const bool probing = commandLine.probing();
    GraphicalSession::watch();
    QApplication app(argc, argv);
    GraphicalSession::opened();
    // Before the single-instance check, so that a second instance may also do it (it is a no-op
    // once done).
    Migration::run();
    QGuiApplication::setDesktopFileName(QStringLiteral("example.tallyway.Tallyway"));

    SingleInstance guard(SingleInstance::socketPath());
    if (!guard.start())
        return probing ? int(ReadOnlyProbe::NotWritten) : 0;
    // From here on the end of the session, `kill` and Ctrl+C quit as the tray's Quit does: what is
    // shown is written before the process ends. It outlives the Controller, whose end writes it.
    QuitSignals quitSignals;

    Program program(commandLine.probeFile());
    if (!program.window())
        return 1;
    program.start(commandLine.server());
    QObject::connect(&guard, &SingleInstance::activateRequested, program.tray(), &Tray::showWindow);

    return program.exitCode(quitSignals.exec());
}
