import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Tallyway

// The settings screen: the server card, the account cards, and the appearance card with the
// dark-appearance switch, local storage, version and about, the update check, the catalog, the export
// of pending changes and the blocked change with its explicit discard.
UiScrollView {
    id: settingsScroll
    objectName: "settingsScreen"
    scrollName: window.label("הגדרות", "Settings")
    // The text the controller gives for a queue without a blocked change: an empty array written as
    // indented JSON without its final line break.
    readonly property string noBlockedChange: "[\n]"
    readonly property bool blockedChange: controller.conflictDetails !== noBlockedChange
                                          && controller.conflictDetails !== ""
    // The address the server field shows: the connected one, else the one start-up uses by default.
    readonly property string shownServer: controller.server !== "" ? controller.server : controller.defaultServer

    clip: true
    contentWidth: availableWidth
    // The stack sizes its screens; a scroll view reporting its content's size would keep the window's
    // layouts from settling.
    implicitWidth: 0
    implicitHeight: 0

    // Only a change of the address replaces the field's text; the controller's changed() arrives with
    // every sync and must not undo what the user is typing.
    onShownServerChanged: serverURL.text = shownServer
    Component.onCompleted: serverURL.text = shownServer

    ColumnLayout {
        width: settingsScroll.availableWidth
        spacing: 14

        PageTitle { text: window.label("הגדרות", "Settings") }

        // ---- Server ----
        Card {
            objectName: "serverCard"
            Layout.fillWidth: true

            ColumnLayout {
                anchors.fill: parent
                spacing: 10

                SectionTitle { text: window.label("שרת וזהות פיתוח", "Server and development identity") }
                UiLabel {
                    Layout.fillWidth: true
                    color: theme.ink2
                    text: window.label("לקוח Native ללא WebView. הגישה הפרטית לפיתוח אינה דורשת סיסמה; אין לפרסם שרת פיתוח לרשת ציבורית.",
                                       "Native client without a WebView. Private development access requires no application password; never publish a development server.")
                }
                UiField {
                    id: serverURL
                    objectName: "serverURL"
                    Layout.fillWidth: true
                    // An address reads left to right in both languages.
                    LayoutMirroring.enabled: false
                    LayoutMirroring.childrenInherit: true
                    horizontalAlignment: TextInput.AlignLeft
                    placeholderText: "https://time.example.com"
                    labelText: window.label("כתובת שרת", "Server address")
                    accessibleName: labelText
                    inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase
                }
                UiButton {
                    objectName: "connectServer"
                    Layout.fillWidth: true
                    text: window.label("חיבור שרת / כניסת פיתוח מפורשת", "Connect / explicit developer entry")
                    enabled: !window.userBusy
                    onClicked: {
                        const address = serverURL.text
                        controller.connectServer(address)
                    }
                }
            }
        }

        // ---- Account, registration and recovery ----
        AccountCards {
            Layout.fillWidth: true
        }

        // ---- Appearance, storage and pending changes ----
        Card {
            objectName: "appearanceCard"
            Layout.fillWidth: true

            ColumnLayout {
                anchors.fill: parent
                spacing: 10

                SectionTitle { text: window.label("מראה, אחסון ושינויים ממתינים", "Appearance, storage and pending changes") }

                // Turns the window's appearance, which the rail and the palette turn too.
                Switch {
                    objectName: "darkAppearance"
                    checked: window.darkTheme.checked
                    onToggled: window.darkTheme.checked = checked
                    text: window.label("ערכת צבעים כהה", "Dark appearance")
                    font.pointSize: window.px(theme.size.base)
                    implicitHeight: Math.max(window.minTarget, implicitContentHeight + 16)
                    Material.accent: theme.blueInk
                    Accessible.name: text
                }

                UiLabel {
                    id: storageNote
                    objectName: "storageNote"
                    Layout.fillWidth: true
                    color: theme.ink2
                    text: controller.secureStorage
                          ? window.label("התור המקומי מוצפן; המפתח נשמר במחזיק המפתחות של המערכת (Secret Service / KWallet).",
                                         "Local queue encrypted; key stored in the system keyring (Secret Service / KWallet).")
                          : window.label("אחסון מאובטח אינו זמין. קריאה ודוחות זמינים; כתיבת זמן דורשת אחסון מאובטח.",
                                         "Secure storage unavailable. Reports and reads are available; time writes require secure storage.")
                }
                // A store whose key is gone cannot be opened again by retrying: the way out is to set it
                // aside, after a confirmation.
                UiLabel {
                    objectName: "storeKeyMissingNote"
                    Layout.fillWidth: true
                    visible: controller.storeKeyMissing
                    color: theme.danger
                    text: window.label("המפתח של האחסון המקומי של שרת זה לא נמצא במחזיק המפתחות. כתיבה במצב לא מקוון מושבתת.",
                                       "The key of this server's local store was not found in the keyring. Offline writes are disabled.")
                }
                UiButton {
                    objectName: "setAsideStore"
                    Layout.fillWidth: true
                    visible: controller.storeKeyMissing
                    enabled: !window.userBusy
                    text: window.label("העבר הצידה והתחל אחסון חדש…", "Set aside and start a new store…")
                    onClicked: setAsideStoreDialog.get().open()
                }

                UiLabel {
                    objectName: "appVersion"
                    Layout.fillWidth: true
                    color: theme.ink2
                    text: "Tallyway · " + window.label("גרסה ", "version ") + Qt.application.version
                    Accessible.name: text
                }
                UiButton {
                    objectName: "aboutTallyway"
                    Layout.fillWidth: true
                    text: window.label("אודות Tallyway", "About Tallyway")
                    onClicked: aboutDialog.get().open()
                }
                UiButton {
                    objectName: "checkUpdates"
                    Layout.fillWidth: true
                    text: window.label("בדוק עדכונים", "Check for updates")
                    onClicked: controller.checkForUpdates(true)
                }
                UiButton {
                    objectName: "manageCatalog"
                    Layout.fillWidth: true
                    visible: controller.canManageCatalog
                    enabled: !window.userBusy && controller.workspace !== ""
                    text: window.label("ניהול לקוחות, פרויקטים ותגיות", "Manage clients, projects and tags")
                    onClicked: window.openCatalog()
                }
                UiButton {
                    objectName: "exportPending"
                    Layout.fillWidth: true
                    iconPath: window.icons.download
                    text: window.label("ייצוא תור ממתין", "Export pending changes")
                    onClicked: controller.exportPending()
                }

                // The blocked change at the head of the queue, whole, as the server refused it: a
                // read-only text box 130 high that scrolls.
                Flickable {
                    id: blockedDetails
                    objectName: "blockedDetails"
                    Layout.fillWidth: true
                    Layout.preferredHeight: 130
                    visible: settingsScroll.blockedChange
                    clip: true
                    boundsBehavior: Flickable.StopAtBounds
                    LayoutMirroring.enabled: false
                    LayoutMirroring.childrenInherit: true
                    ScrollBar.vertical: ScrollBar {}

                    TextArea.flickable: TextArea {
                        objectName: "conflictDetails"
                        text: settingsScroll.blockedChange ? controller.conflictDetails : ""
                        textFormat: TextEdit.PlainText
                        readOnly: true
                        selectByMouse: true
                        wrapMode: TextEdit.Wrap
                        horizontalAlignment: TextEdit.AlignLeft
                        color: theme.text
                        font.pointSize: window.px(theme.size.xs)
                        padding: 10
                        Accessible.name: window.label("פרטי השינוי החסום", "Blocked change details")
                        background: Rectangle {
                            color: theme.glass2
                            radius: theme.radii.md
                            border.width: 1
                            border.color: theme.controlBorder
                        }
                    }
                }
                UiButton {
                    objectName: "discardBlocked"
                    Layout.fillWidth: true
                    visible: settingsScroll.blockedChange
                    enabled: !window.userBusy
                    text: window.label("ויתור מפורש על השינוי החסום", "Explicitly discard the blocked change")
                    onClicked: discardBlockedDialog.get().open()
                }

                Hint {
                    objectName: "shortcutHint"
                    text: window.label("קיצורים: Ctrl+Shift+Space הפעלה/עצירה · Ctrl+K פקודות · Ctrl+Shift+V הכתבה. הקיצורים פועלים כשחלון Tallyway פעיל.",
                                       "Shortcuts: Ctrl+Shift+Space start/stop · Ctrl+K commands · Ctrl+Shift+V dictation. They work while the Tallyway window is active.")
                }
            }
        }

        Item { Layout.preferredHeight: 10 }
    }
}
