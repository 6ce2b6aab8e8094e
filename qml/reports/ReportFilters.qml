import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tallyway

// The reports screen's filter card: what to report on and "Generate report". The values live as long as
// the window and are sent as they stand: the window checks neither the dates nor the search text (the
// controller trims the search and the server judges the dates), and the time zone is always the
// signed-in identity's.
Card {
    id: filters
    objectName: "reportFilters"
    padding: 10

    // Every cell is at least as wide as "Generate report" needs, so that the columns come out even and the
    // button's text never wraps (a wrapped text would resize the button against itself).
    readonly property real cellMinimum: generateButton.implicitWidth

    // The grouping the combo shows now; the rows take their colours from it.
    readonly property string grouping: reportGroup.chosenValue
    // Called just before a report request goes out, so that the screen reads the reply's rows.
    signal requested()

    function generate() {
        filters.requested()
        controller.queryReport(String(reportKind.currentValue), reportFrom.text, reportTo.text, controller.timezone,
                               String(reportGroup.currentValue), String(reportProject.currentValue),
                               String(reportBillable.currentValue), reportSearch.text)
    }

    // The project list changes with every snapshot that names other projects; rebuilt only then, so
    // that an open list is not redrawn by every unrelated change.
    readonly property string projectsKey: JSON.stringify(controller.projects) + (window.hebrew ? "|he" : "|en")
    property var projectChoices: []
    onProjectsKeyChanged: projectChoices = buildProjects()
    Component.onCompleted: projectChoices = buildProjects()

    function buildProjects() {
        const choices = [{ value: "", label: window.label("כל הפרויקטים", "All projects") }]
        const listed = controller.projects
        for (let i = 0; i < listed.length; ++i)
            choices.push({ value: window.textOf(listed[i].id), label: window.textOf(listed[i].name) })
        return choices
    }

    GridLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        columns: window.compact ? 2 : 5
        columnSpacing: 8
        rowSpacing: 10

        Labeled {
            caption: window.label("סוג דוח", "Report type")
            Layout.preferredWidth: 100
            Layout.minimumWidth: filters.cellMinimum
            ReportChoice {
                id: reportKind
                objectName: "reportKind"
                Layout.fillWidth: true
                Accessible.name: parent.caption
                model: [
                    { value: "summary", label: window.label("סיכום", "Summary") },
                    { value: "detailed", label: window.label("מפורט", "Detailed") },
                    { value: "weekly", label: window.label("שבועי", "Weekly") }
                ]
            }
        }
        Labeled {
            caption: window.label("קיבוץ", "Group by")
            Layout.preferredWidth: 100
            Layout.minimumWidth: filters.cellMinimum
            ReportChoice {
                id: reportGroup
                objectName: "reportGroup"
                Layout.fillWidth: true
                Accessible.name: parent.caption
                model: [
                    { value: "project", label: window.label("פרויקט", "Project") },
                    { value: "client", label: window.label("לקוח", "Client") },
                    { value: "task", label: window.label("משימה", "Task") },
                    { value: "user", label: window.label("משתמש", "User") },
                    { value: "day", label: window.label("יום", "Day") },
                    { value: "week", label: window.label("שבוע", "Week") }
                ]
            }
        }
        Labeled {
            caption: window.label("מתאריך", "From date")
            Layout.preferredWidth: 100
            Layout.minimumWidth: filters.cellMinimum
            UiField {
                id: reportFrom
                objectName: "reportFrom"
                Layout.fillWidth: true
                placeholderText: "YYYY-MM-DD"
                accessibleName: parent.caption
                LayoutMirroring.enabled: false
                // The first day of the month the window was opened in; it does not move on by itself.
                Component.onCompleted: text = Qt.formatDate(new Date(), "yyyy-MM-01")
            }
        }
        Labeled {
            caption: window.label("עד תאריך", "To date")
            Layout.preferredWidth: 100
            Layout.minimumWidth: filters.cellMinimum
            UiField {
                id: reportTo
                objectName: "reportTo"
                Layout.fillWidth: true
                placeholderText: "YYYY-MM-DD"
                accessibleName: parent.caption
                LayoutMirroring.enabled: false
                Component.onCompleted: text = Qt.formatDate(new Date(), "yyyy-MM-dd")
            }
        }
        UiButton {
            id: generateButton
            objectName: "generateReport"
            text: window.label("הפק דוח", "Generate report")
            iconPath: window.icons.play
            highlighted: true
            enabled: !window.userBusy
            Layout.fillWidth: true
            Layout.preferredWidth: 100
            Layout.minimumWidth: filters.cellMinimum
            Layout.alignment: Qt.AlignBottom
            onClicked: filters.generate()
        }
        Labeled {
            caption: window.label("פרויקט", "Project")
            Layout.preferredWidth: 100
            Layout.minimumWidth: filters.cellMinimum
            ReportChoice {
                id: reportProject
                objectName: "reportProject"
                Layout.fillWidth: true
                Accessible.name: parent.caption
                model: filters.projectChoices
            }
        }
        Labeled {
            caption: window.label("חיוב", "Billable")
            Layout.preferredWidth: 100
            Layout.minimumWidth: filters.cellMinimum
            ReportChoice {
                id: reportBillable
                objectName: "reportBillable"
                Layout.fillWidth: true
                Accessible.name: parent.caption
                model: [
                    { value: "", label: window.label("לחיוב ושלא לחיוב", "Billable and non-billable") },
                    { value: "true", label: window.label("לחיוב בלבד", "Billable only") },
                    { value: "false", label: window.label("שלא לחיוב בלבד", "Non-billable only") }
                ]
            }
        }
        Labeled {
            caption: window.label("חיפוש", "Search")
            Layout.columnSpan: window.compact ? 2 : 3
            Layout.preferredWidth: 100
            Layout.minimumWidth: filters.cellMinimum
            UiField {
                id: reportSearch
                objectName: "reportSearch"
                Layout.fillWidth: true
                placeholderText: window.label("חיפוש בתיאור", "Search descriptions")
            }
        }
    }
}
