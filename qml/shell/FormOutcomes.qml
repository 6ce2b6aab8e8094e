import QtQuick
import Tallyway

// Reads out the outcomes that the window shows beside a form rather than on the status line: the
// account cards' (registration, the browser sign-in's steps) and the review screen's (periods), each
// once as it comes, as the status strip reads the status line's. A reset link's outcome takes the
// keyboard in the recovery card, and is read there. What stands there at start is no news, and a
// switch of language is none either: the outcomes are compared, not their texts.
Connections {
    id: outcomes
    target: controller

    property string accountSeen: ""
    property string reviewSeen: ""
    // How many review outcomes were read out. A form that refuses the same way twice in a row (the
    // new-period dialog) finds this unchanged after its request, and reads the refusal itself.
    property int reviewsRead: 0

    function onChanged() {
        const account = JSON.stringify(controller.accountStatus)
        if (account !== accountSeen) {
            accountSeen = account
            const text = window.accountText(controller.accountStatus)
            if (text !== "" && window.accountStatusForm !== "recovery")
                window.announce(text)
        }
        const review = JSON.stringify(controller.reviewStatus)
        if (review !== reviewSeen) {
            reviewSeen = review
            const text = window.reviewText(controller.reviewStatus)
            if (text !== "") {
                window.announce(text)
                ++reviewsRead
            }
        }
    }

    Component.onCompleted: {
        accountSeen = JSON.stringify(controller.accountStatus)
        reviewSeen = JSON.stringify(controller.reviewStatus)
    }
}
