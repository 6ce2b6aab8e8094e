import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tallyway

// A time field of the entry dialogs: one ISO 8601 time with an explicit offset, laid out left to
// right in both languages. While its dialog is shown the placeholder is an example in the identity's
// zone (the start of the current hour plus `exampleMinutes`), worked out when the dialog appears.
UiField {
    property int exampleMinutes: 0
    // Whether the dialog holding the field is shown.
    property bool shown: false

    Layout.fillWidth: true
    LayoutMirroring.enabled: false
    LayoutMirroring.childrenInherit: true
    horizontalAlignment: TextInput.AlignLeft
    inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
    placeholderText: shown ? window.exampleStamp(exampleMinutes) : ""
}
