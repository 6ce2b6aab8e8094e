#pragma once

#include <QQuickWindow>
#include <QStringList>

// What can be told about a window's layout without looking at it, for every window test to call on
// whatever the window shows at the moment (a screen, an open dialog, a pop-up):
//   - a visible text cut off where it does not elide on purpose: its laid-out text is wider (or,
//     with a fixed height, taller) than the item and no elide shortens it, or lines are dropped by
//     a line limit without an elide to say so;
//   - a visible control (button, field, combo box, spin box, slider) that overlaps another visible
//     control of the same layer (the window itself, or one pop-up) where neither holds the other;
//   - a visible control that reaches out of the window.
// "Visible" is what a user can see: the item and its ancestors visible, not transparent, and not
// wholly clipped away by an ancestor that clips (a scroll view's content outside its viewport).
//
//     const QStringList defects = LayoutCheck::defects(m_harness->window());
//     QVERIFY2(defects.isEmpty(), qPrintable(defects.join(u'\n')));
//
// Each defect reads "<kind>: <item> ..." with the item named by the nearest objectNames above it
// and its text, so that a report says which control of which screen is at fault.
namespace LayoutCheck {

QStringList defects(QQuickWindow *window);

} // namespace LayoutCheck
