import QtQuick
import QtQuick.Layouts
import Tallyway

// The registration card of a password server while nobody is signed in. A registration that the
// controller refuses on the spot keeps every field; one that went out empties both passwords at once,
// and its address moves to the sign-in field when the account was created (AccountCards).
Card {
    id: card
    objectName: "registrationCard"
    visible: !controller.accountSignedIn && !controller.norvelCentralMode

    // After a successful registration: the address has moved to the sign-in field.
    function clearIdentity() {
        registerEmail.clear()
        registerName.clear()
    }

    ColumnLayout {
        width: parent.width
        spacing: 10

        SectionTitle {
            text: window.label("יצירת חשבון חדש", "Create a new account")
        }
        Hint {
            text: window.label("אחרי הרישום יישלח קישור אימות לדואר. הקישור נפתח בדפדפן; לאחר האימות היכנס כאן. הסיסמה לא נשמרת במכשיר.",
                               "After registering we email a verification link. It opens in the browser; after verifying, sign in here. The password is not stored on this device.")
        }
        UiField {
            id: registerName
            objectName: "registerName"
            Layout.fillWidth: true
            placeholderText: window.label("שם תצוגה", "Display name")
            maximumLength: 200
        }
        UiField {
            id: registerEmail
            objectName: "registerEmail"
            Layout.fillWidth: true
            placeholderText: window.label("כתובת דואר", "Email address")
            inputMethodHints: Qt.ImhEmailCharactersOnly
            LayoutMirroring.enabled: false
            LayoutMirroring.childrenInherit: true
        }
        UiField {
            id: registerPassword
            objectName: "registerPassword"
            Layout.fillWidth: true
            placeholderText: window.label("סיסמה (לפחות " + controller.passwordMinimum + " תווים)",
                                          "Password (at least " + controller.passwordMinimum + " characters)")
            echoMode: TextInput.Password
            inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText
        }
        UiField {
            id: registerConfirm
            objectName: "registerConfirm"
            Layout.fillWidth: true
            placeholderText: window.label("אימות סיסמה", "Confirm password")
            echoMode: TextInput.Password
            inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText
            // Return after confirming the password creates the account, as the button would.
            onAccepted: {
                if (registerSubmit.enabled)
                    registerSubmit.clicked()
            }
        }
        Hint {
            // UTF-16 units, as the field counts them; the controller counts code points, so a
            // character outside the Basic Multilingual Plane may still fall short there.
            readonly property int missing: controller.passwordMinimum - registerPassword.length
            objectName: "registerPasswordHint"
            visible: registerPassword.length > 0 && missing > 0
            text: window.label("עוד " + missing + " תווים לפחות", "At least " + missing + " more characters")
        }
        UiButton {
            id: registerSubmit
            objectName: "registerSubmit"
            Layout.fillWidth: true
            highlighted: true
            text: window.label("צור חשבון", "Create account")
            enabled: !window.userBusy && controller.registrationOpen && controller.accountTransportAllowed
            onClicked: {
                window.accountStatusForm = "register"
                const email = registerEmail.text
                controller.registerAccount(email, registerName.text, registerPassword.text, registerConfirm.text)
                // busy right after the call means the request went out; a refusal answered at once
                // leaves every field for the user to correct.
                if (controller.busy) {
                    registerPassword.clear()
                    registerConfirm.clear()
                    window.pendingSignInEmail = email
                }
            }
        }
    }
}
