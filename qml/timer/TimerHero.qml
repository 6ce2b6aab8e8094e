import QtQuick
import QtQuick.Layouts
import Tallyway

Rectangle {
    objectName: "timerHero"
    readonly property alias description: description
    readonly property alias projectSelect: projectSelect
    readonly property alias billable: billable
    implicitHeight: column.implicitHeight + 44
    ColumnLayout {
        id: column
        anchors.fill: parent
        UiField {
            id: description
            objectName: "description"
            Layout.fillWidth: true
            maximumLength: 4096
            placeholderText: window.label("על מה אתה עובד?", "What are you working on?")
            onTextEdited: {
                window.selectedTagIds = []
                window.suggestionsOpen = true
            }
        }
        UiCombo {
            id: projectSelect
            objectName: "projectSelect"
            model: controller.projects
            textRole: "name"
            valueRole: "id"
            Accessible.name: window.label("פרויקט", "Project")
        }
        UiCheck {
            id: billable
            objectName: "billable"
            text: window.label("לחיוב", "Billable")
        }
    }
}
