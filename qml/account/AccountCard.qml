import QtQuick
import QtQuick.Layouts
import Tallyway

// The account card: who is signed in, the browser sign-in of a central-mode server (start, check,
// cancel, copy and reopen its link) or the password sign-in and renewal of a password server, the
// sign-out, and the outcome of every account-card action.
Card {
    id: card
    objectName: "accountCard"

    // The sign-in email field; the recovery card follows it and a registration fills it.
    readonly property alias email: accountEmail

    readonly property bool central: controller.norvelCentralMode
    readonly property bool signedIn: controller.accountSignedIn
    // What the card's title says, which a sign-in that succeeds reads out.
    readonly property string title: signedIn ? window.label("חשבון אישי: ", "Personal account: ") + controller.accountName
                                             : window.label("לא מחובר לחשבון אישי", "Not signed in to a personal account")
    // A sign-in (password or browser) was asked for while signed out; its outcome is awaited.
    signal signInAsked()

    // A request the user waits for disables the buttons meanwhile.
    function signOut() {
        window.accountStatusForm = "account"
        controller.logoutAccount()
    }

    ColumnLayout {
        width: parent.width
        spacing: 10

        SectionTitle {
            objectName: "accountTitle"
            text: card.title
        }
        Hint {
            objectName: "norvelHint"
            visible: card.central
            text: window.label("הכניסה לחשבון מתבצעת דרך Norvel בדפדפן המערכת. אין להזין סיסמה כאן.",
                               "Account sign-in happens through Norvel in your system browser. Do not enter a password here.")
        }
        Hint {
            objectName: "authInfoPending"
            visible: !card.signedIn && controller.authInfoState !== "loaded"
            text: controller.authInfoState === "failed"
                  ? window.label("לא ניתן לבדוק כרגע את אפשרויות הכניסה. מנסה שוב אוטומטית; אפשר גם ללחוץ סנכרון.",
                                 "Sign-in options could not be checked right now. Retrying automatically; you can also press Sync.")
                  : window.label("בודק אפשרויות כניסה…", "Checking sign-in options…")
        }
        Hint {
            objectName: "norvelUnavailable"
            visible: controller.authInfoState === "loaded" && card.central
                     && (!controller.norvelSigninAvailable || !controller.norvelNativeAvailable)
            color: theme.danger
            text: window.label("הכניסה המרכזית אינה זמינה בשרת זה כרגע. נסה מאוחר יותר או בחר שרת אחר.",
                               "Central sign-in is not available on this server right now. Try later or choose another server.")
        }
        Hint {
            objectName: "accountRequirements"
            text: window.label("כניסה אישית דורשת HTTPS או localhost ואחסון מערכת מאובטח. הכניסה הפרטית ללא סיסמת פיתוח נשארה נפרדת.",
                               "Personal sign-in requires HTTPS or loopback and secure OS storage. Password-free private development access remains separate.")
        }
        UiField {
            id: accountEmail
            objectName: "accountEmail"
            visible: !card.central
            Layout.fillWidth: true
            placeholderText: window.label("כתובת דואר של חשבון קיים", "Existing account email")
            inputMethodHints: Qt.ImhEmailCharactersOnly
            LayoutMirroring.enabled: false
            LayoutMirroring.childrenInherit: true
        }
        UiField {
            id: accountPassword
            objectName: "accountPassword"
            visible: !card.central
            Layout.fillWidth: true
            placeholderText: window.label("סיסמת חשבון אישי", "Personal account password")
            echoMode: TextInput.Password
            inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText
            // Return after the password signs in, as the button would; the email field sends nothing.
            onAccepted: {
                if (accountLogin.visible && accountLogin.enabled)
                    accountLogin.clicked()
            }
        }
        Hint {
            objectName: "norvelCode"
            visible: card.central && controller.norvelSigninPending
            text: window.label("קוד השוואה: ", "Comparison code: ") + controller.norvelComparisonCode
        }

        // Browser sign-in of a central-mode server.
        GridLayout {
            objectName: "browserGrid"
            visible: card.central
            Layout.fillWidth: true
            columns: window.compact ? 1 : 2
            rowSpacing: 8
            columnSpacing: 8

            GridButton {
                id: norvelSignin
                objectName: "norvelSignin"
                highlighted: true
                text: controller.norvelSigninPending ? window.label("בדוק כניסה", "Check sign-in")
                                                     : window.label("המשך עם Norvel", "Continue with Norvel")
                enabled: controller.secureStorage && !window.userBusy
                         && (controller.pending === 0 || card.signedIn)
                         && (controller.norvelSigninPending
                             || (controller.norvelSigninAvailable && controller.norvelNativeAvailable))
                onClicked: {
                    window.accountStatusForm = "account"
                    if (!card.signedIn)
                        card.signInAsked()
                    if (controller.norvelSigninPending)
                        controller.checkNorvelSignin()
                    else
                        controller.beginNorvelSignin()
                }
            }
            GridButton {
                objectName: "norvelCancel"
                visible: controller.norvelSigninPending
                enabled: !window.userBusy
                text: window.label("בטל בקשה מקומית", "Cancel local request")
                onClicked: {
                    window.accountStatusForm = "account"
                    controller.cancelNorvelSignin()
                }
            }
            GridButton {
                objectName: "norvelCopyLink"
                visible: controller.norvelSigninPending && controller.norvelSigninLinkAvailable
                enabled: !window.userBusy
                text: window.label("העתקת קישור התחברות", "Copy sign-in link")
                onClicked: {
                    window.accountStatusForm = "account"
                    controller.copyNorvelSigninLink()
                }
            }
            GridButton {
                objectName: "norvelReopenLink"
                visible: controller.norvelSigninPending && controller.norvelSigninLinkAvailable
                enabled: !window.userBusy
                text: window.label("פתיחה מחדש בדפדפן", "Reopen in browser")
                onClicked: {
                    window.accountStatusForm = "account"
                    controller.reopenNorvelSignin()
                }
            }
            SignOutButton {
                objectName: "norvelLogout"
                keyboardSuccessor: card.signedIn ? null : norvelSignin
                onClicked: card.signOut()
            }
        }

        // Password sign-in and renewal of a password server.
        GridLayout {
            objectName: "passwordGrid"
            visible: !card.central
            Layout.fillWidth: true
            columns: window.compact ? 1 : 2
            rowSpacing: 8
            columnSpacing: 8

            GridButton {
                id: accountLogin
                objectName: "accountLogin"
                highlighted: true
                text: card.signedIn ? window.label("חדש כניסה לאותו חשבון", "Renew same-account session")
                                    : window.label("כניסה אישית", "Personal sign-in")
                enabled: controller.secureStorage && !window.userBusy && (controller.pending === 0 || card.signedIn)
                onClicked: {
                    window.accountStatusForm = "account"
                    // The password leaves the field before the controller sees it, whatever it answers.
                    const password = accountPassword.text
                    const email = accountEmail.text
                    const renew = card.signedIn
                    accountPassword.clear()
                    if (!renew)
                        card.signInAsked()
                    if (renew)
                        controller.reauthenticateAccount(email, password)
                    else
                        controller.loginAccount(email, password)
                }
            }
            SignOutButton {
                objectName: "accountLogout"
                keyboardSuccessor: card.signedIn ? null : accountEmail
                onClicked: card.signOut()
            }
        }

        UiLabel {
            id: accountStatusLabel
            objectName: "accountStatus"
            Layout.fillWidth: true
            text: window.accountText(controller.accountStatus)
            visible: text !== "" && window.accountStatusForm !== "recovery"
            font.weight: Font.DemiBold
            color: controller.accountStatus.ok === true ? window.accent : theme.danger
            accessibleRole: Accessible.AlertMessage
            Accessible.name: text
        }
    }
}
