// Prints where the application looks for tallyway-dictation (Dictation::helperPath) when this
// program is started the way it is: tst_install places it beside the installed application and
// starts it through a link on the PATH, as the desktop starts the application.
#include "dictation/dictation.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    std::printf("%s\n", qPrintable(Dictation::helperPath()));
    return 0;
}
