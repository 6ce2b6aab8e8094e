import QtQuick
import QtQuick.Layouts
import Tallyway

// The password-recovery card of a password server while nobody is signed in: asks the server to mail
// a reset link and opens the server's account page. Its outcome shows inside this card and takes
// focus (AccountCards.showRecoveryResult).
Card {
    id: card
    objectName: "recoveryCard"
    visible: !controller.accountSignedIn && !controller.norvelCentralMode

    // The sign-in field's address, which the recovery field follows until the user types over it.
    property string signInEmail: ""
    readonly property alias statusLabel: recoveryStatusLabel
    // A reset link was asked for; the cards decide when its outcome is shown.
    signal recoveryAsked()

    ColumnLayout {
        width: parent.width
        spacing: 10

        SectionTitle {
            text: window.label("שכחת סיסמה?", "Forgot your password?")
        }
        Hint {
            text: window.label("נשלח קישור איפוס לכתובת החשבון. האיפוס עצמו מושלם בדפדפן דרך הקישור, ואז אפשר להיכנס כאן.",
                               "We email a reset link to the account address. The reset itself is completed in the browser through that link; then sign in here.")
        }
        UiField {
            id: recoveryEmail
            objectName: "recoveryEmail"
            Layout.fillWidth: true
            text: card.signInEmail
            placeholderText: window.label("כתובת הדואר של החשבון", "Account email address")
            inputMethodHints: Qt.ImhEmailCharactersOnly
            LayoutMirroring.enabled: false
            LayoutMirroring.childrenInherit: true
            // Return sends the reset link, as the button would.
            onAccepted: {
                if (recoverySubmit.enabled)
                    recoverySubmit.clicked()
            }
        }
        GridLayout {
            objectName: "recoveryGrid"
            Layout.fillWidth: true
            columns: window.compact ? 1 : 2
            rowSpacing: 10
            columnSpacing: 10

            GridButton {
                id: recoverySubmit
                objectName: "recoverySubmit"
                text: window.label("שלח קישור איפוס", "Send reset link")
                enabled: !window.userBusy && controller.accountTransportAllowed
                onClicked: {
                    window.accountStatusForm = "recovery"
                    window.awaitingRecovery = true
                    controller.requestPasswordRecovery(recoveryEmail.text)
                    card.recoveryAsked()
                }
            }
            GridButton {
                objectName: "openAccountPage"
                text: window.label("פתח את דף החשבון בדפדפן", "Open account page in browser")
                enabled: controller.accountTransportAllowed
                onClicked: controller.openAccountPage()
            }
        }
        UiLabel {
            id: recoveryStatusLabel
            objectName: "recoveryStatus"
            Layout.fillWidth: true
            text: window.accountText(controller.accountStatus)
            visible: text !== "" && window.accountStatusForm === "recovery"
            font.weight: Font.DemiBold
            color: controller.accountStatus.ok === true ? window.accent : theme.danger
            padding: 6
            activeFocusOnTab: visible
            accessibleRole: Accessible.AlertMessage
            Accessible.name: text
            Accessible.focusable: true
            background: Rectangle {
                color: "transparent"
                radius: theme.radii.xs
                border.width: recoveryStatusLabel.activeFocus ? 2 : 0
                border.color: theme.focus
            }
        }
    }
}
