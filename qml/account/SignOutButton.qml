import QtQuick
import Tallyway

// The sign-out button of both sign-in grids. Queued changes belong to the signed-in account, so
// signing out waits until they are gone.
GridButton {
    // Where the keyboard goes once a sign-out has disabled this button: the sign-in form's first
    // control, where its user goes on from.
    property Item keyboardSuccessor: null
    text: controller.norvelGlobalLogout ? window.label("התנתק מכל המוצרים", "Sign out of all products")
                                        : window.label("התנתק מהחשבון", "Sign out")
    enabled: controller.accountSignedIn && !window.userBusy && controller.pending === 0
}
