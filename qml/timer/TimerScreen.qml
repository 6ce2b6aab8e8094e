import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tallyway

// The timer screen: the first-workspace card while the account has no workspace, otherwise the timer
// hero and the closed entries under it.
UiScrollView {
    id: timerScroll
    objectName: "timerScreen"
    scrollName: window.label("טיימר", "Timer")
    // The hero's draft controls, which the window exposes under these names.
    readonly property alias description: hero.description
    readonly property alias projectSelect: hero.projectSelect
    readonly property alias billable: hero.billable
    readonly property alias hero: hero
    readonly property alias timerAction: hero.timerAction

    // Creates a project from the quick-project dialog and selects it once it is listed.
    function createQuickProject(name, billableDefault) {
        hero.createQuickProject(name, billableDefault)
    }

    // The keyboard to the row at that place of the closed entries (the last row when the list has
    // become shorter), or to the list when it is empty; to the row of the entry with that id.
    function focusEntryAt(index) {
        entries.focusRowAt(index)
    }
    function focusEntry(id) {
        entries.focusRowAt(entryPresentation.indexOfEntry(id))
    }

    clip: true
    contentWidth: availableWidth
    // The stack sizes its screens. A scroll view's implicit size follows its content, which follows
    // the view's own width; reported upwards, that loop keeps the window's layouts from settling.
    implicitWidth: 0
    implicitHeight: 0

    ColumnLayout {
        width: timerScroll.availableWidth
        spacing: 14

        // Made the first time an account needs it: most starts never show it.
        Deferred {
            Layout.fillWidth: true
            visible: controller.needsFirstWorkspace
            inFront: controller.needsFirstWorkspace
            source: "FirstWorkspaceCard.qml"
        }
        TimerHero {
            id: hero
            Layout.fillWidth: true
            visible: !controller.needsFirstWorkspace
        }
        EntriesCard {
            id: entries
            Layout.fillWidth: true
            visible: !controller.needsFirstWorkspace
        }
    }
}
