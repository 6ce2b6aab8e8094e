import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tallyway

// Edits one closed entry: description, project, billable flag and both times. OK hands everything to
// the Controller, which queues only the fields that differ from the entry.
EntryActionDialog {
    id: dialog
    objectName: "editDialog"
    title: window.label("עריכת רשומה", "Edit entry")

    property string entryId: ""
    property int version: 0
    // The project the entry had when the dialog opened, and the one the picker now stands on.
    property string entryProject: ""
    property string chosenProject: ""

    readonly property alias editText: editText
    readonly property alias editProject: editProject
    readonly property alias editBillable: editBillable
    readonly property alias editStart: editStart
    readonly property alias editStop: editStop

    // "No project", then every project of the workspace. An entry whose project is not listed (not
    // loaded yet, or gone from the catalog) keeps a row for it, so that an OK that did not touch the
    // picker keeps the project instead of removing it.
    readonly property var projectRows: {
        const rows = [{ id: "", name: window.label("ללא פרויקט", "No project") }]
        const projects = window.projectSnapshot ? window.projectSnapshot : []
        let listed = entryProject === ""
        for (let i = 0; i < projects.length; ++i) {
            const id = window.textOf(projects[i].id)
            rows.push({ id: id, name: window.textOf(projects[i].name) })
            if (id === entryProject)
                listed = true
        }
        if (!listed)
            rows.push({ id: entryProject, name: window.label("הפרויקט הנוכחי (לא ברשימה)", "Current project (not listed)") })
        return rows
    }

    // Fills the dialog from a row of the list and opens it; the generation and version captured here
    // are what OK passes back.
    function openFor(entry) {
        entryId = window.textOf(entry.id)
        version = window.entryVersion(entry)
        generation = controller.scopeGeneration
        const description = window.textOf(entry.description)
        // A longer description than the field allows (written elsewhere) must not be cut by opening it.
        editText.maximumLength = Math.max(4096, description.length)
        editText.text = description
        editStart.text = window.inputStamp(entry.start_at)
        editStop.text = window.inputStamp(entry.stop_at)
        editBillable.checked = !!entry.billable
        entryProject = window.textOf(entry.project_id)
        chosenProject = entryProject
        editProject.restoreChoice()
        open()
    }

    onAccepted: {
        const args = [entryId, editText.text, window.textOf(editProject.currentValue), editBillable.checked,
                      editStart.text, editStop.text, generation, version]
        controller.editEntry(...args)
    }

    contentItem: ColumnLayout {
        spacing: 8

        UiField {
            id: editText
            objectName: "editText"
            Layout.fillWidth: true
            maximumLength: 4096
            placeholderText: window.label("תיאור", "Description")
            accessibleName: window.label("תיאור העבודה", "Work description")
        }
        UiCombo {
            id: editProject
            objectName: "editProject"
            Layout.fillWidth: true
            model: dialog.projectRows
            textRole: "name"
            valueRole: "id"
            Accessible.name: window.label("פרויקט", "Project")
            onActivated: (index) => dialog.chosenProject = window.textOf(valueAt(index))

            // The list is rebuilt on every reload and on a change of language, which puts the picker
            // back on its first row: return it to the user's choice.
            function restoreChoice() {
                const index = indexOfValue(dialog.chosenProject)
                if (index >= 0) {
                    currentIndex = index
                } else {
                    currentIndex = count > 0 ? 0 : -1
                    dialog.chosenProject = ""
                }
            }
            onModelChanged: restoreChoice()
            onCountChanged: restoreChoice()
        }
        UiCheck {
            id: editBillable
            objectName: "editBillable"
            text: window.label("לחיוב", "Billable")
        }
        UiLabel {
            objectName: "editStartLabel"
            text: window.label("התחלה", "Start")
        }
        TimeField {
            id: editStart
            objectName: "editStart"
            shown: dialog.visible
            exampleMinutes: 0
            labelText: accessibleName
            accessibleName: window.label("זמן התחלה עם אזור זמן", "Start timestamp with offset")
        }
        UiLabel {
            objectName: "editStopLabel"
            text: window.label("סיום", "End")
        }
        TimeField {
            id: editStop
            objectName: "editStop"
            shown: dialog.visible
            exampleMinutes: 60
            labelText: accessibleName
            accessibleName: window.label("זמן סיום עם אזור זמן", "End timestamp with offset")
        }
    }
}
