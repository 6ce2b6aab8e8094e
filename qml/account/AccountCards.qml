import QtQuick
import QtQuick.Layouts
import Tallyway

// The account cards of the settings screen: sign-in, registration, recovery and browser sign-in.
ColumnLayout {
    objectName: "accountCards"
    spacing: 14
}
