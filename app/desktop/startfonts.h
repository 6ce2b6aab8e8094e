#pragma once

#include <QFont>
#include <QList>

#include <functional>

// The text sizes of the window's first frame, opened before the window is made.
//
// The first label laid out in a size and weight opens new font engines: one for each face its text
// reaches (the numeral face, the Latin face, the Hebrew face, and the numeral face once more for Hebrew
// lines, which Qt keeps apart per script). Opening an engine has fontconfig substitute and match a
// pattern, and that was most of the work of making the timer screen. Start-up opens these engines while
// the window's types still load on the QML engine's thread, time in which this thread would wait.
namespace StartFonts {

struct Size
{
    double designPixels; // a size of the theme's type scale
    QFont::Weight weight;
    bool numeralsOnly = false; // only numerals are shown in it (the clock)
};

// Every size and weight of text the timer screen holds at start, shown or not, in either language, and
// none that it does not (the running timer's texts are made when a timer first runs).
const QList<Size> &firstFrame();

// The point size Qt Quick lays out a design size in with the application's 11-point font: the window's
// px(), rounded to the half point that Qt Quick's text items round to.
double pointSize(double designPixels);

// The work of opening them, one face at a time, so that the caller can serve other work in between.
QList<std::function<void()>> steps(const QFont &applicationFont);

} // namespace StartFonts
