#pragma once

class Controller;

// A desktop session that ends asks the application first (QGuiApplication::commitDataRequest):
// whatever the Controller shows is written then, in case the session does not wait for the quit
// that follows (which writes it too).
namespace SessionEnd {

// From now on, for as long as the Controller lives.
void writeOutstandingFirst(Controller &controller);

} // namespace SessionEnd
