import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tallyway

// The catalog: the workspace's projects, clients and tags, archived ones included, with a form that
// creates a new item or edits the one chosen. Every change is an online request of the controller,
// whose outcome shows on the status line; a success reloads the workspace snapshot.
//
// The snapshot also reloads with every periodic sync, so a reload refreshes the rows but leaves the
// form alone: what the user is typing, and which item is being edited, survive it. The form goes
// back to an empty New only when this dialog's own request succeeded, when the edited item is gone,
// or when the dialog is (re)opened or another resource is chosen.
UiDialog {
    id: catalog
    objectName: "catalogDialog"

    // "projects", "clients" or "tags".
    property string resource: "projects"
    // The id of the item in the form; empty while the form creates a new item.
    property string editingId: ""
    // The items shown, as the snapshot holds them.
    property var rows: []

    // The edited item's stored colour and client, as the form was filled with them.
    property string editingColor: ""
    property string editingClient: ""
    // The client chosen in the picker, by id ("" for no client); the picker's index follows it.
    property string chosenClient: ""
    // The client picker's entries: "No client", then every client of the snapshot.
    property var clientChoices: []
    // "create" or "edit" while this dialog's own request is on its way; its success resets the form.
    property string awaiting: ""

    title: window.label("קטלוג", "Catalog")
    width: Math.min(620, window.width - 48)
    standardButtons: Dialog.Close
    focus: true
    // Return in the form saves it.
    defaultButton: catalogSave

    readonly property var resourceChoices: [
        { value: "projects", text: window.label("פרויקטים", "Projects") },
        { value: "clients", text: window.label("לקוחות", "Clients") },
        { value: "tags", text: window.label("תגיות", "Tags") }
    ]
    readonly property bool projects: resource === "projects"

    // Called by the openers and the resource picker: the rows read again and an empty New form.
    function reload() {
        const index = indexOfResource(resource)
        catalogResource.currentIndex = index >= 0 ? index : 0
        rows = controller.catalogItems(resource)
        keysOnRow = ""
        resetForm()
    }

    // On every snapshot load: the rows and the clients read again, the form kept unless the edited
    // item is gone.
    function refreshRows() {
        rows = controller.catalogItems(resource)
        if (editingId !== "" && !listed(rows, editingId)) {
            resetForm()
            return
        }
        readClients()
    }

    function resetForm() {
        editingId = ""
        editingColor = ""
        editingClient = ""
        catalogName.text = ""
        catalogColor.text = ""
        catalogBillable.checked = false
        chosenClient = ""
        readClients()
    }

    function edit(item) {
        editingId = window.textOf(item.id)
        catalogName.text = window.textOf(item.name)
        editingColor = window.textOf(item.color)
        catalogColor.text = editingColor
        catalogBillable.checked = item.billable_default === true
        editingClient = window.textOf(item.client_id)
        chosenClient = editingClient
        showChosenClient()
        catalogName.forceActiveFocus()
    }

    function save() {
        const name = catalogName.text
        const billable = catalogBillable.checked
        if (editingId !== "") {
            // The stored colour goes back only when the user changed it: an empty colour keeps the
            // stored one, so a stored value the form would refuse never blocks a rename.
            const color = catalogColor.text === editingColor ? "" : catalogColor.text
            controller.editCatalog(resource, editingId, name, chosenClient, color, billable)
            if (controller.busy)
                awaiting = "edit"
        } else {
            controller.createCatalog(resource, name, chosenClient, catalogColor.text, billable)
            if (controller.busy)
                awaiting = "create"
        }
    }

    function indexOfResource(value) {
        for (let i = 0; i < resourceChoices.length; ++i) {
            if (resourceChoices[i].value === value)
                return i
        }
        return -1
    }

    function listed(items, id) {
        for (let i = 0; i < items.length; ++i) {
            if (window.textOf(items[i].id) === id)
                return true
        }
        return false
    }

    function readClients() {
        const choices = [{ id: "", name: window.label("ללא לקוח", "No client") }]
        const clients = controller.catalogItems("clients")
        for (let i = 0; i < clients.length; ++i)
            choices.push({ id: window.textOf(clients[i].id), name: window.textOf(clients[i].name) })
        clientChoices = choices
        showChosenClient()
    }

    // The picker shows the chosen client, or "No client" while that client is not listed; the choice
    // itself stays until the user picks another entry.
    function showChosenClient() {
        let index = 0
        for (let i = 0; i < clientChoices.length; ++i) {
            if (clientChoices[i].id === chosenClient)
                index = i
        }
        catalogClient.currentIndex = index
    }

    function dotColor(item) {
        const color = window.textOf(item.color)
        return /^#[0-9A-Fa-f]{6}$/.test(color) ? color : theme.inkMuted
    }

    // The row button the keyboard is on, or fell from ("catalogEdit-ID" or "catalogArchive-ID"), and
    // its row. A request disables the row's buttons, which gives the keys to the dialog's panel, and
    // the reload that follows it makes the rows anew: once the request is over the keys go back to
    // the same button of the same row (Archive, now Restore), or of the row that took its place, or
    // to the form's name when no row is left.
    property string keysOnRow: ""
    property int keysRowIndex: -1

    function followKeys() {
        const focused = window.activeFocusItem
        if (!focused || !keyboardPlace.within(focused, catalogColumn))
            return
        const name = focused.objectName
        if (name.indexOf("catalogEdit-") === 0 || name.indexOf("catalogArchive-") === 0) {
            keysOnRow = name
            keysRowIndex = rowIndexOf(name.substring(name.indexOf("-") + 1))
        } else if (keyboardPlace.isControl(focused)) {
            keysOnRow = ""
        }
    }

    function rowIndexOf(id) {
        for (let i = 0; i < rows.length; ++i) {
            if (window.textOf(rows[i].id) === id)
                return i
        }
        return -1
    }

    function findButton(name) {
        for (let i = 0; i < catalogColumn.children.length; ++i) {
            const row = catalogColumn.children[i]
            for (let j = 0; j < row.children.length; ++j) {
                if (row.children[j].objectName === name)
                    return row.children[j]
            }
        }
        return null
    }

    function placeRowKeys() {
        if (!visible || keysOnRow === "" || controller.busy || keyboardPlace.isControl(window.activeFocusItem))
            return
        const kind = keysOnRow.substring(0, keysOnRow.indexOf("-") + 1)
        let button = findButton(keysOnRow)
        if (!button && rows.length > 0)
            button = findButton(kind + window.textOf(rows[Math.max(0, Math.min(keysRowIndex, rows.length - 1))].id))
        if (!keyboardPlace.focusOn(button))
            keyboardPlace.focusOn(catalogName)
    }

    Connections {
        target: window
        enabled: catalog.visible
        function onActiveFocusItemChanged() { catalog.followKeys() }
    }

    Connections {
        target: controller
        function onReady() {
            if (catalog.visible)
                catalog.refreshRows()
            Qt.callLater(catalog.placeRowKeys)
        }
        function onChanged() {
            Qt.callLater(catalog.placeRowKeys)
            if (catalog.awaiting === "" || controller.busy)
                return
            // The request has ended: its own success text is on the status line exactly when it
            // succeeded (a refusal or failure puts its own text there and leaves the form as it was).
            const success = controller.message === (catalog.awaiting === "create" ? "Catalog item created"
                                                                                   : "Catalog item saved")
            catalog.awaiting = ""
            if (success)
                catalog.resetForm()
        }
    }
    Connections {
        target: window
        // "No client" follows the language; a closed dialog reads its clients when it opens.
        function onHebrewChanged() {
            if (catalog.visible)
                catalog.readClients()
        }
    }

    UiScrollView {
        id: catalogScroll
        objectName: "catalogScroll"
        scrollName: catalog.title
        width: parent.width
        implicitHeight: Math.min(catalogColumn.implicitHeight, window.height - 200)
        height: implicitHeight
        clip: true
        contentWidth: availableWidth
        background: Rectangle { color: theme.surface }

        ColumnLayout {
            id: catalogColumn
            width: catalogScroll.availableWidth
            spacing: 8

            UiCombo {
                id: catalogResource
                objectName: "catalogResource"
                Layout.fillWidth: true
                model: catalog.resourceChoices
                textRole: "text"
                valueRole: "value"
                Accessible.name: window.label("סוג", "Type")
                // The entries' texts follow the language; a replaced model jumps to the first entry.
                function restoreChoice() {
                    currentIndex = Math.max(0, catalog.indexOfResource(catalog.resource))
                }
                onModelChanged: restoreChoice()
                onCountChanged: restoreChoice()
                onActivated: (index) => {
                    catalog.resource = catalog.resourceChoices[index].value
                    catalog.reload()
                }
            }

            Repeater {
                model: catalog.rows

                RowLayout {
                    id: catalogRow
                    required property var modelData
                    readonly property bool archived: modelData.active === false
                    objectName: "catalogRow-" + window.textOf(modelData.id)
                    Layout.fillWidth: true
                    spacing: 8

                    Rectangle {
                        objectName: "catalogDot-" + window.textOf(catalogRow.modelData.id)
                        visible: catalog.projects
                        implicitWidth: 10
                        implicitHeight: 10
                        radius: 5
                        color: catalog.dotColor(catalogRow.modelData)
                    }
                    UiLabel {
                        objectName: "catalogLabel-" + window.textOf(catalogRow.modelData.id)
                        Layout.fillWidth: true
                        text: window.textOf(catalogRow.modelData.name)
                              + (catalogRow.archived ? window.label(" · בארכיון", " · archived") : "")
                        maximumLineCount: 2
                        elide: Text.ElideRight

                        FullTextTip {}
                    }
                    // Each button names its row's item: the keyboard lands on the buttons alone, and
                    // "Edit" or "Archive" says nothing of the row.
                    UiButton {
                        objectName: "catalogEdit-" + window.textOf(catalogRow.modelData.id)
                        text: window.label("ערוך", "Edit")
                        Accessible.name: window.label("ערוך: ", "Edit: ") + window.textOf(catalogRow.modelData.name)
                        enabled: !window.userBusy
                        onClicked: catalog.edit(catalogRow.modelData)
                    }
                    UiButton {
                        objectName: "catalogArchive-" + window.textOf(catalogRow.modelData.id)
                        text: catalogRow.archived ? window.label("שחזר", "Restore")
                                                  : window.label("העבר לארכיון", "Archive")
                        Accessible.name: (catalogRow.archived ? window.label("שחזר: ", "Restore: ")
                                                              : window.label("העבר לארכיון: ", "Archive: "))
                                         + window.textOf(catalogRow.modelData.name)
                        enabled: !window.userBusy
                        onClicked: {
                            const resource = catalog.resource
                            const id = window.textOf(catalogRow.modelData.id)
                            controller.toggleCatalogArchive(resource, id)
                        }
                    }
                }
            }

            UiLabel {
                objectName: "catalogFormTitle"
                Layout.fillWidth: true
                font.weight: Font.DemiBold
                text: catalog.editingId !== "" ? window.label("עריכה", "Edit") : window.label("חדש", "New")
            }
            UiField {
                id: catalogName
                objectName: "catalogName"
                Layout.fillWidth: true
                maximumLength: 200
                placeholderText: window.label("שם", "Name")
            }
            UiCombo {
                id: catalogClient
                objectName: "catalogClient"
                Layout.fillWidth: true
                visible: catalog.projects
                model: catalog.clientChoices
                textRole: "name"
                valueRole: "id"
                Accessible.name: window.label("לקוח", "Client")
                onModelChanged: catalog.showChosenClient()
                onCountChanged: catalog.showChosenClient()
                onActivated: (index) => catalog.chosenClient = catalog.clientChoices[index].id
            }
            UiField {
                id: catalogColor
                objectName: "catalogColor"
                Layout.fillWidth: true
                visible: catalog.projects
                // A colour code reads left to right in both languages.
                LayoutMirroring.enabled: false
                LayoutMirroring.childrenInherit: true
                horizontalAlignment: TextInput.AlignLeft
                placeholderText: "#6F8DD9"
                labelText: window.label("צבע", "Colour")
                accessibleName: labelText
            }
            UiCheck {
                id: catalogBillable
                objectName: "catalogBillable"
                Layout.fillWidth: true
                visible: catalog.projects
                text: window.label("לחיוב כברירת מחדל", "Billable by default")
            }
            Hint {
                visible: catalog.projects
                text: window.label("תעריפים ומטבע נקבעים ב־Web.", "Rates and currency are set on the Web.")
            }
            UiButton {
                id: catalogSave
                objectName: "catalogSave"
                Layout.fillWidth: true
                highlighted: true
                enabled: !window.userBusy
                text: catalog.editingId !== "" ? window.label("שמור שינויים", "Save changes")
                                               : window.label("צור", "Create")
                onClicked: catalog.save()
            }
        }
    }
}
