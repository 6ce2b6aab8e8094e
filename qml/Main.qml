import QtQuick
import QtQuick.Controls

// The root window. The shell, the screens and their controls are added here.
ApplicationWindow {
    id: window
    objectName: "timerWindow"
    width: 1180
    height: 760
    visible: true
    title: "Tallyway"
}
