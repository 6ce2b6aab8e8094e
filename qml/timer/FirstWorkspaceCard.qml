import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tallyway

// Shown in place of the timer while a signed-in account has no workspace: creates the first, personal
// workspace in one idempotent request, so pressing again after a lost answer never makes a second one.
Card {
    id: card
    objectName: "firstWorkspace"
    padding: 22

    readonly property var status: controller.firstWorkspaceStatus ? controller.firstWorkspaceStatus : ({})
    readonly property string code: window.textOf(status.code)
    readonly property bool failed: status.ok === false

    ColumnLayout {
        anchors.fill: parent
        spacing: 12

        PageTitle {
            objectName: "firstWorkspaceTitle"
            text: window.label("ברוכים הבאים ל־Tallyway", "Welcome to Tallyway")
            accessibleRole: Accessible.Heading
            Accessible.name: text
        }
        UiLabel {
            Layout.fillWidth: true
            text: window.label("צעד אחד לפני הטיימר: יוצרים סביבת עבודה אישית. אפשר לשנות את השם בכל עת.",
                               "One step before the timer: create your personal workspace. You can rename it at any time.")
        }
        Labeled {
            caption: window.label("שם סביבת העבודה", "Workspace name")

            UiField {
                id: firstWorkspaceName
                objectName: "firstWorkspaceName"
                // Set by the user's first edit; until then the prefilled name follows the language.
                property bool edited: false
                Layout.fillWidth: true
                maximumLength: 200
                readOnly: window.userBusy
                accessibleName: window.label("שם סביבת העבודה", "Workspace name")
                // Set once, not bound: a binding would put the prefilled name back over a typed one.
                Component.onCompleted: text = window.label("העבודה שלי", "My work")
                onTextEdited: edited = true
                Keys.onReturnPressed: firstWorkspaceCreate.clicked()
                Keys.onEnterPressed: firstWorkspaceCreate.clicked()

                Connections {
                    target: window
                    function onHebrewChanged() {
                        if (!firstWorkspaceName.edited)
                            firstWorkspaceName.text = window.label("העבודה שלי", "My work")
                    }
                }
            }
        }
        UiLabel {
            objectName: "firstWorkspaceError"
            Layout.fillWidth: true
            visible: card.failed
            color: theme.danger
            font.weight: Font.DemiBold
            accessibleRole: Accessible.AlertMessage
            Accessible.name: text
            text: {
                if (card.code === "name")
                    return window.label("יש להזין שם לסביבת העבודה (עד 200 תווים).",
                                        "Enter a name for the workspace (up to 200 characters).")
                if (card.code === "offline")
                    return window.label("השרת לא אישר את הבקשה. ניסיון חוזר לא ייצור סביבה כפולה.",
                                        "The server did not confirm the request. Trying again will not create a duplicate workspace.")
                if (card.code === "server") {
                    const detail = window.textOf(card.status.detail)
                    // The server's own words, as it sent them.
                    return window.label("השרת דחה את הבקשה.", "The server rejected the request.")
                        + (detail !== "" ? " " + detail : "")
                }
                return ""
            }
        }
        UiButton {
            id: firstWorkspaceCreate
            objectName: "firstWorkspaceCreate"
            Layout.fillWidth: true
            highlighted: true
            iconPath: window.icons.play
            enabled: !window.userBusy && controller.secureStorage
            text: card.code === "creating" ? window.label("יוצר סביבת עבודה…", "Creating workspace…")
                : card.code === "opening" ? window.label("פותח את הטיימר…", "Opening the timer…")
                : card.failed && card.code !== "name" ? window.label("נסה שוב", "Try again")
                : window.label("צור והתחל למדוד זמן", "Create and start tracking")
            onClicked: {
                const name = firstWorkspaceName.text
                controller.createFirstWorkspace(name)
            }
        }
        UiButton {
            objectName: "firstWorkspaceInvite"
            Layout.fillWidth: true
            flat: true
            visible: controller.accountTransportAllowed
            text: window.label("קיבלת הזמנה לצוות? אפשר לקבל אותה בדף החשבון האישי.",
                               "Invited to a team? Accept the invitation on your personal account page.")
            onClicked: controller.openAccountPage()
        }
    }
}
