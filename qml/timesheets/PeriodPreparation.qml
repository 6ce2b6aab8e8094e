import QtQuick
import QtQuick.Controls
import Tallyway

// The preparation of one's own opened period: a preview on the server, what the submission would hold
// and what blocks it, the confirmations that submitting locks the time (and splits entries crossing the
// boundary), and the submission itself. The preview binds the submission: only "Preview" clears the
// confirmations, so every new preview is confirmed afresh.
//
// A plain column rather than a layout: its lines wrap with the width and change height as the preview
// comes and goes, and a nested layout can miss a height that changes while the layout around it is being
// arranged, leaving a gap.
Column {
    id: section
    objectName: "submitSection"
    spacing: 8
    visible: controller.canPreparePeriod

    readonly property var preview: controller.periodPreview
    readonly property bool hasPreview: window.textOf(preview.entries_checksum) !== ""
    readonly property var blockers: listOf(preview.blockers)
    readonly property int splitCount: listOf(preview.boundary_splits).length
    readonly property alias confirmSplits: submitConfirmSplits
    readonly property alias confirmLock: submitConfirmLock
    // Whether Submit may be pressed. The controller's check is a plain call that QML cannot watch, so
    // the boxes and the controller's notifying properties are read before it: the binding then runs
    // again on every change of the controller and every tick of a box, also while the call answers false.
    readonly property bool submitAllowed: {
        const lock = submitConfirmLock.checked
        const splits = submitConfirmSplits.checked
        if (window.userBusy || controller.pending !== 0 || !hasPreview)
            return false
        return controller.canSubmitPeriod(lock, splits)
    }

    function listOf(value) {
        return value && typeof value.length === "number" && typeof value !== "string" ? value : []
    }

    UiButton {
        objectName: "previewPeriod"
        width: section.width
        text: window.label("תצוגה מקדימה לפני הגשה", "Preview before submitting")
        enabled: !window.userBusy && controller.pending === 0
        onClicked: {
            submitConfirmLock.checked = false
            submitConfirmSplits.checked = false
            controller.previewPeriod()
        }
    }
    UiLabel {
        objectName: "submitTotal"
        width: section.width
        visible: section.hasPreview
        text: window.label("סה״כ להגשה: ", "Total to submit: ") + window.duration(section.preview.total_seconds)
              + " · " + window.entryCount(section.listOf(section.preview.entries).length)
    }
    Repeater {
        model: section.blockers
        UiLabel {
            required property var modelData
            objectName: "submitBlocker"
            width: section.width
            color: theme.danger
            text: window.label("חוסם הגשה: ", "Blocks submission: ") + window.blockerText(modelData)
        }
    }
    UiLabel {
        objectName: "submitSplits"
        width: section.width
        visible: section.splitCount > 0
        text: window.label("רשומות שחוצות את גבול התקופה יפוצלו: ",
                           "Entries crossing the period boundary will be split: ") + section.splitCount
    }
    UiCheck {
        id: submitConfirmSplits
        objectName: "submitConfirmSplits"
        width: section.width
        visible: section.splitCount > 0
        text: window.label("אני מאשר את פיצול הרשומות בגבול התקופה",
                           "I confirm splitting entries at the period boundary")
    }
    UiCheck {
        id: submitConfirmLock
        objectName: "submitConfirmLock"
        width: section.width
        visible: section.hasPreview
        text: window.label("אני מבין שההגשה נועלת את השעות בתקופה עד החלטת המאשר",
                           "I understand submitting locks this period's time until the reviewer decides")
    }
    UiButton {
        objectName: "submitPeriod"
        width: section.width
        highlighted: true
        visible: section.hasPreview
        enabled: section.submitAllowed
        text: window.label("הגש את התקופה", "Submit the period")
        onClicked: {
            const lock = submitConfirmLock.checked
            const splits = submitConfirmSplits.checked
            controller.submitPeriod(lock, splits)
        }
    }
}
