#pragma once

#include <QList>
#include <QString>

class WindowHarness;

// Every place of the window a user can see: the five screens, each brought by its rail entry, every
// dialog and the palette, each opened as the window opens it, and the entry menu, opened from the
// first row of the list (the fake must list an entry). A test that should hold for the
// whole window (its texts, its layout, its pictures) walks this list.
struct WindowPlace
{
    QString name; // a screen's objectName, or the dialog's (also its id in the window)
    QString rail; // the rail entry that brings the screen; empty for a dialog
    QString opener; // for a dialog: the script, in the window's scope, that opens it; empty for the menu
};

namespace WindowPlaces {

QList<WindowPlace> all();
// One closed entry of the fake's list, as the entry dialogs' openers take it.
extern const char entry[];

// Brings the screen to the front, or opens the dialog and waits until it has finished opening;
// false when it did not.
bool show(WindowHarness &harness, const WindowPlace &place);

} // namespace WindowPlaces
