import QtQuick
import QtQuick.Layouts
import Tallyway

// The account cards of the settings screen: the account card (password or browser sign-in, renewal,
// sign-out), then registration and password recovery. Every action is a controller call; outcomes
// come back as controller.accountStatus, shown at the card that asked (window.accountStatusForm), or
// on the status strip. The cards keep no account data: a password lives only in its field until the
// button that sends it empties it.
ColumnLayout {
    id: cards
    objectName: "accountCards"
    spacing: 14

    // A reset-link outcome is brought forward once per turn of the event loop, however often asked.
    property bool recoveryResultQueued: false
    // A sign-in asked for while signed out, until it succeeds or the request ends without it. The
    // controller reports a successful sign-in on the status line as the connection's progress; to the
    // user it is a result, read out as the card's new title ("Personal account: …").
    property bool signingIn: false

    function followSignIn() {
        if (!signingIn)
            return
        // Signed in; the account's name comes with the identity, loaded next.
        if (controller.accountSignedIn && (controller.accountName !== "" || !controller.busy)) {
            signingIn = false
            // Once the title has taken in this change too.
            Qt.callLater(cards.announceSignIn)
        } else if (!controller.busy) {
            // Refused or failed: the status line says why.
            signingIn = false
        }
    }

    function announceSignIn() {
        window.announce(accountCard.title)
    }

    AccountCard {
        id: accountCard
        Layout.fillWidth: true
        onSignInAsked: cards.signingIn = true
    }
    RegistrationCard {
        id: registrationCard
        Layout.fillWidth: true
    }
    RecoveryCard {
        id: recoveryCard
        Layout.fillWidth: true
        signInEmail: accountCard.email.text
        onRecoveryAsked: {
            if (!controller.busy)
                cards.queueRecoveryResult()
        }
    }

    function queueRecoveryResult() {
        if (recoveryResultQueued)
            return
        recoveryResultQueued = true
        Qt.callLater(cards.showRecoveryResult)
    }

    // Brings the outcome of a reset-link request to the user: focus on the recovery label, an
    // announcement where the platform offers one, and the label scrolled into view.
    function showRecoveryResult() {
        recoveryResultQueued = false
        window.awaitingRecovery = false
        const status = recoveryCard.statusLabel
        if (!status.visible)
            return
        status.forceActiveFocus()
        // Announcements exist from Qt 6.8; before that focus on the alert carries the result.
        const accessible = status.Accessible
        if (accessible && typeof accessible.announce === "function")
            accessible.announce(status.text)
        let view = status.parent
        while (view && !(view.contentItem !== undefined && view.contentY !== undefined
                         && view.contentHeight !== undefined && view.flickableDirection !== undefined))
            view = view.parent
        if (!view)
            return
        // The label may have appeared in this very turn: lay out the columns around it now rather
        // than at the next frame, so that its place is known.
        for (let around = status.parent; around && around !== view; around = around.parent)
            around.ensurePolished()
        const y = status.mapToItem(view.contentItem, 0, 0).y
        view.contentY = recoveryScrollTarget(y, status.height, view.contentY, view.height, view.contentHeight)
    }

    // Where a scroll view must stand so that the stretch from y to y + height (and 16 more) is seen.
    function recoveryScrollTarget(y, height, position, viewHeight, contentHeight) {
        const bottom = y + height + 16
        if (bottom > position + viewHeight)
            return Math.min(bottom - viewHeight, Math.max(0, contentHeight - viewHeight))
        if (y < position)
            return Math.max(0, y - 16)
        return position
    }

    Connections {
        target: controller
        function onChanged() {
            cards.followSignIn()
            if (window.awaitingRecovery && !controller.busy)
                cards.queueRecoveryResult()
            if (window.pendingSignInEmail === "" || controller.busy)
                return
            const status = controller.accountStatus
            const code = status ? window.textOf(status.code) : ""
            // busy also clears when some other request fails while the registration is still out;
            // its outcome, the status it sets, is what this waits for.
            if (code === "")
                return
            if (status.ok === true && code.indexOf("registered") === 0) {
                accountCard.email.text = window.pendingSignInEmail
                registrationCard.clearIdentity()
            }
            window.pendingSignInEmail = ""
        }
    }
}
