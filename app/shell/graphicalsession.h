#pragma once

#include <QString>

// The window needs a graphical session. Without one (over ssh, on a text console, a display that
// has gone or refuses this user) the GUI application object cannot be made, and Qt's platform
// plugin then ends the process with an abort, after lines that end in "Reinstalling the application
// may fix this problem". Only trying finds that out (DISPLAY may name a display that has gone), so
// the application object is made under watch:
//
//     GraphicalSession::watch();
//     QApplication app(argc, argv);
//     GraphicalSession::opened();
namespace GraphicalSession {

// The exit code when no graphical session could be opened. The manual page lists it.
constexpr int Missing = 5;

// From now until opened(), Qt's messages are held back, and the fatal one of a platform that could
// not be started ends the program with exit code Missing after one line on standard error, which
// says what is missing instead of what was held back.
void watch();

// The application object exists: the messages held back are passed on as they came.
void opened();

// That line, from what the platform said first (Qt's "could not connect to display :1", "Could not
// find the Qt platform plugin …"; empty when it said nothing).
QString missingLine(const QString &platformSaid);

} // namespace GraphicalSession
