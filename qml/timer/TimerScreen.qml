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

    // Creates a project from the quick-project dialog and selects it once it is listed.
    function createQuickProject(name, billableDefault) {
        hero.createQuickProject(name, billableDefault)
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
            Layout.fillWidth: true
            visible: !controller.needsFirstWorkspace
        }
    }
}
