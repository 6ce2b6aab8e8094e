import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tallyway

// The CSV import screen: a file is previewed on the server (nothing is written), then imported chunk by
// chunk, which can be paused, resumed or cancelled, and a finished import is reconciled with its source.
// Earlier imports of the workspace can be opened again, and the current import job is shown whole as
// JSON for diagnosis. Every outcome is on the status line; the screen shows no message of its own.
UiScrollView {
    id: importScroll
    objectName: "importScreen"
    scrollName: window.label("ייבוא", "Import")
    // The stack sizes its screens; a size that followed the content would keep the layouts from settling.
    implicitWidth: 0
    implicitHeight: 0
    clip: true
    contentWidth: availableWidth

    readonly property var actions: controller.importActions
    readonly property var reconciliation: controller.importReconciliation

    function allows(action) {
        return actions.indexOf(action) >= 0
    }

    // "2026-03-01 11:30 (UTC+02:00)": when a job was created, as wall time in the signed-in identity's
    // zone with that zone's offset, so that it reads like every other time of the window and cannot be
    // mistaken for UTC. Empty when the moment or the zone cannot be read.
    function createdText(createdAt) {
        const local = controller.entryInputStamp(window.textOf(createdAt), controller.timezone)
        const parts = /^(\d{4}-\d{2}-\d{2})T(\d{2}:\d{2})(?::\d{2}(?:\.\d+)?)?(Z|[+-]\d{2}:\d{2})$/.exec(local)
        if (!parts)
            return ""
        const offset = parts[3] === "Z" || parts[3] === "+00:00" ? "" : parts[3]
        return parts[1] + " " + parts[2] + " (UTC" + offset + ")"
    }

    // The history rows as the combo lists them: when the job was created (in the identity's zone), its
    // source and its state in the window's language. Rebuilt only when the history, the zone or the
    // language changes, so that the combo's choice is not reset by every unrelated change; after a new
    // load it shows the first row, unopened, while a new zone or language keeps the row shown.
    readonly property string historyJson: JSON.stringify(controller.importHistory)
    readonly property string historyKey: historyJson + "|" + controller.timezone + "|" + window.hebrew
    property var historyChoices: []
    property string builtFrom: ""
    // The row to show again after a rebuild that brought no new history.
    property string keptChoice: ""
    onHistoryKeyChanged: rebuildHistory()
    Component.onCompleted: rebuildHistory()

    function rebuildHistory() {
        keptChoice = historyJson === builtFrom && importHistorySelect.currentIndex >= 0
            ? window.textOf(importHistorySelect.currentValue) : ""
        builtFrom = historyJson
        historyChoices = buildHistory()
    }

    function buildHistory() {
        const listed = controller.importHistory
        const choices = []
        for (let i = 0; i < listed.length; ++i) {
            const row = listed[i]
            let created = createdText(row.created_at)
            if (created === "")
                created = window.textOf(row.created_at).substring(0, 16).replace(/T/g, " ")
            const label = created + " · " + window.textOf(row.source_namespace) + " · "
                + StatusText.importState(row.state, window.hebrew)
            choices.push({ id: window.textOf(row.id), label: label })
        }
        return choices
    }

    function reconciliationText() {
        const r = reconciliation
        const count = value => String(value === undefined || value === null ? 0 : value)
        return window.label("התאמה: ", "Reconciliation: ") + count(r.matched)
            + window.label(" תואמות · ", " matched · ") + count(r.mismatched)
            + window.label(" לא תואמות · ", " mismatched · ") + count(r.invalid)
            + window.label(" שגויות · מקור ", " invalid · source ") + window.duration(r.source_duration_seconds)
            + window.label(" · יעד ", " · target ") + window.duration(r.unique_target_duration_seconds)
    }

    ColumnLayout {
        width: importScroll.availableWidth
        spacing: 14

        PageTitle { text: window.label("ייבוא CSV מפורט", "Detailed CSV import") }

        // The source: what is read, whose it is, and the road from preview to import.
        Card {
            Layout.fillWidth: true
            ColumnLayout {
                anchors.left: parent.left
                anchors.right: parent.right
                spacing: 10

                UiLabel {
                    Layout.fillWidth: true
                    color: theme.ink2
                    text: window.label("הקובץ נקרא לתצוגה מקדימה בלבד. אשר את התוצאה לפני שמירת רשומות. שורות שגויות אינן מיובאות אוטומטית.",
                                       "The file is staged for preview only. Confirm before records are written. Invalid rows are never silently imported.")
                }
                Labeled {
                    caption: window.label("מזהה מקור קבוע", "Stable source identifier")
                    UiField {
                        id: sourceName
                        objectName: "sourceName"
                        Layout.fillWidth: true
                        text: "toggl-personal-export"
                        placeholderText: parent.caption
                        // The caption stands above the field already.
                        labelText: ""
                        LayoutMirroring.enabled: false
                    }
                }
                UiCheck {
                    id: assignSource
                    objectName: "assignSource"
                    Layout.fillWidth: true
                    text: window.label("אני מאשר שהרשומות שייכות לי", "I confirm these entries belong to me")
                }
                GridLayout {
                    Layout.fillWidth: true
                    columns: window.compact ? 1 : 3
                    columnSpacing: 8
                    rowSpacing: 8

                    // Without a selected workspace there is nowhere to stage the file.
                    UiButton {
                        objectName: "previewCsv"
                        Layout.fillWidth: true
                        text: window.label("בחר קובץ ותצוגה מקדימה", "Choose file and preview")
                        enabled: !window.userBusy && controller.workspace !== ""
                        onClicked: controller.previewCsv(sourceName.text, controller.timezone, assignSource.checked)
                    }
                    UiButton {
                        objectName: "confirmImport"
                        Layout.fillWidth: true
                        text: window.label("אשר ייבוא", "Confirm import")
                        highlighted: true
                        enabled: importScroll.allows("apply") && !window.userBusy
                        onClicked: controller.applyImport()
                    }
                    // Usable while a chunk is being written: the loop then pauses after that chunk.
                    UiButton {
                        objectName: "pauseImport"
                        Layout.fillWidth: true
                        text: window.label("השהה לאחר המקטע", "Pause after chunk")
                        iconPath: window.icons.pause
                        onClicked: controller.controlImport("pause")
                    }
                }
            }
        }

        // Earlier imports of the workspace, and what can be done with the current one.
        Card {
            Layout.fillWidth: true
            ColumnLayout {
                anchors.left: parent.left
                anchors.right: parent.right
                spacing: 10

                SectionTitle { text: window.label("ייבואים קודמים", "Previous imports") }
                GridLayout {
                    Layout.fillWidth: true
                    columns: window.compact ? 1 : 2
                    columnSpacing: 8
                    rowSpacing: 8

                    UiCombo {
                        id: importHistorySelect
                        objectName: "importHistory"
                        Layout.fillWidth: true
                        textRole: "label"
                        valueRole: "id"
                        model: importScroll.historyChoices
                        enabled: !window.userBusy
                        Accessible.name: window.label("ייבוא קודם", "Previous import")
                        // A new list shows its first row, unopened; the same list in another language
                        // or zone keeps the row it showed.
                        function showFirst() {
                            const kept = importScroll.keptChoice !== "" ? indexOfValue(importScroll.keptChoice) : -1
                            currentIndex = kept >= 0 ? kept : count > 0 ? 0 : -1
                        }
                        onModelChanged: showFirst()
                        Component.onCompleted: showFirst()
                        onActivated: {
                            const id = String(currentValue)
                            controller.openImport(id)
                        }
                    }
                    UiButton {
                        objectName: "refreshImports"
                        Layout.fillWidth: true
                        text: window.label("רענן רשימת ייבואים", "Refresh import list")
                        iconPath: window.icons.sync
                        enabled: !window.userBusy
                        onClicked: controller.loadImportHistory()
                    }
                }
                GridLayout {
                    Layout.fillWidth: true
                    columns: window.compact ? 1 : 3
                    columnSpacing: 8
                    rowSpacing: 8

                    UiButton {
                        objectName: "resumeImport"
                        Layout.fillWidth: true
                        text: window.label("המשך ייבוא מושהה", "Resume paused import")
                        iconPath: window.icons.play
                        enabled: importScroll.allows("resume") && !window.userBusy
                        onClicked: controller.controlImport("resume")
                    }
                    UiButton {
                        objectName: "cancelImport"
                        Layout.fillWidth: true
                        text: window.label("בטל ייבוא", "Cancel import")
                        enabled: importScroll.allows("cancel") && !window.userBusy
                        onClicked: cancelImportDialog.get().open()
                    }
                    UiButton {
                        objectName: "reconcileImport"
                        Layout.fillWidth: true
                        text: window.label("התאמה מול המקור", "Reconcile with source")
                        iconPath: window.icons.check
                        enabled: importScroll.allows("reconcile") && !window.userBusy
                        onClicked: controller.reconcileImport()
                    }
                }
                UiLabel {
                    objectName: "reconciliationLine"
                    Layout.fillWidth: true
                    visible: window.textOf(importScroll.reconciliation.run_id) !== ""
                    text: visible ? importScroll.reconciliationText() : ""
                }
            }
        }

        // The current job whole, as the server gave it.
        Card {
            Layout.fillWidth: true
            ColumnLayout {
                anchors.left: parent.left
                anchors.right: parent.right
                spacing: 8

                Hint {
                    id: diagnosticCaption
                    text: window.label("תצוגה אבחונית · נתוני תצוגה מקדימה JSON", "Diagnostic preview · JSON import data")
                }
                TextArea {
                    objectName: "importDiagnostic"
                    Accessible.name: diagnosticCaption.text
                    Layout.fillWidth: true
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.Wrap
                    textFormat: TextEdit.PlainText
                    LayoutMirroring.enabled: false
                    horizontalAlignment: TextEdit.AlignLeft
                    font.pointSize: window.px(theme.size.sm)
                    color: theme.text
                    padding: 12
                    text: JSON.stringify(controller.importPreview, null, 2)
                    background: Rectangle {
                        color: theme.glass2
                        radius: theme.radii.md
                        border.width: 1
                        border.color: theme.controlBorder
                    }
                }
            }
        }
    }
}
