#pragma once

// What assistive technology (Orca, test robots, over AT-SPI) gets from the window's controls where
// Qt 6.4's own accessible interface for Qt Quick items falls short:
// - a button's "Press" (and a checkable one's "Toggle") does what a click does: the check state
//   changes as a click changes it and the button's clicked() handlers run. Qt 6.4 does nothing on
//   "Press" and, on "Toggle", only flips `checked` without a click, so no handler runs;
// - a disabled item reports itself disabled (not enabled, not sensitive);
// - only the item that has the keys (or one the screen marks as the keyboard's place) reports itself
//   focused: Qt 6.4 reports every focus scope around it focused too (a page, a list, a dialog);
// - a password field is password text whose text, through the text interface, is only its mask;
// - an action behind an open modal dialog, which no pointer can reach, does nothing, and neither it
//   nor a disabled item's action is offered, so that a client asking for it is told it failed (Qt
//   answers every offered action with success);
// - a combo box gives its value as text and opens its list on its own action;
// - every text carries the interface language;
// - a control whose role Qt writes over names it in a property `accessibleRole`.
// Installed once per process, before the window's engine makes any item.
void installControlAccessibility();
