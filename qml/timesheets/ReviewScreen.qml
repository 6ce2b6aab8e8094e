import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tallyway

// The timesheet review screen: the periods of one of two scopes (assigned to me for review, or my own),
// the opened period with its submitted snapshot and decision history, the reviewer's actions (each
// confirmed in a dialog) and the preparation of one's own period. Every button asks the controller; the
// server enforces every permission, and every outcome shows in the status label at the top.
UiScrollView {
    id: reviewScroll
    objectName: "reviewScreen"
    scrollName: window.label("בדיקת שעות", "Timesheets")

    // The period rows and the opened period as last shown. They are replaced only when their content
    // changes: the controller announces every change of any kind (a sync every 15 seconds among them),
    // and rebuilding the rows each time would take the keyboard focus away from the row that has it.
    property var rows: []
    property var detail: ({})
    property string rowsKey: "[]"
    property string detailKey: "{}"
    // Whether the page has been built (the screen has shown once).
    property bool built: false
    readonly property var period: detail.period ? detail.period : ({})
    readonly property bool hasPeriod: window.textOf(period.id) !== ""
    readonly property var submission: detail.submission ? detail.submission : null
    readonly property var snapshotEntries: submission && submission.entry_snapshot ? submission.entry_snapshot : []
    readonly property var history: detail.history ? detail.history : []

    clip: true
    contentWidth: availableWidth
    // The stack sizes its screens; see timer/TimerScreen.qml.
    implicitWidth: 0
    implicitHeight: 0

    function showController() {
        const nextRows = controller.reviewPeriods
        const nextRowsKey = JSON.stringify(nextRows)
        if (nextRowsKey !== rowsKey) {
            rowsKey = nextRowsKey
            rows = nextRows
        }
        const nextDetail = controller.reviewDetail
        const nextDetailKey = JSON.stringify(nextDetail)
        if (nextDetailKey !== detailKey) {
            detailKey = nextDetailKey
            detail = nextDetail
        }
    }

    Connections {
        target: controller
        enabled: reviewScroll.built
        function onChanged() { reviewScroll.showController() }
    }

    // The page is built the first time the screen shows, at its real width: nothing of it is needed
    // before, and a page laid out at the zero width of a screen the stack has not sized yet would wrap
    // every button's text down to single letters.
    function buildOnFirstShow() {
        if (built || !visible || availableWidth <= 0)
            return
        showController()
        built = true
    }
    onVisibleChanged: buildOnFirstShow()
    onAvailableWidthChanged: buildOnFirstShow()

    Loader {
        id: pageLoader
        width: reviewScroll.availableWidth
        active: reviewScroll.built
        sourceComponent: reviewPageComponent
    }

    Component {
        id: reviewPageComponent

        ColumnLayout {
            id: reviewPage
            width: pageLoader.width
            spacing: 14

            PageTitle {
                text: window.label("בדיקת גיליונות זמן", "Timesheet review")
            }
            Hint {
                text: window.label("השרת אוכף את כל ההרשאות: אישור ודחייה רק לבודק שמונה, ללא אישור עצמי. דחייה ופתיחה מחדש דורשות סיבה מתועדת.",
                                   "The server enforces every permission: only an assigned reviewer can approve or reject, never their own period. Reject and reopen require a recorded reason.")
            }

            // Scope, filter, a new period and Refresh. The scope buttons and the box only ask the
            // controller; what they show always follows the controller's values.
            Card {
                Layout.fillWidth: true
                implicitWidth: reviewPage.width
                padding: 10

                GridLayout {
                    id: scopeGrid
                    // Equal columns: every cell asks for this width and fills what is left.
                    readonly property real cellWidth: (width - columnSpacing * (columns - 1)) / columns
                    width: parent.width
                    columns: window.compact ? 1 : 3
                    rowSpacing: 10
                    columnSpacing: 10

                    UiButton {
                        id: scopeReview
                        objectName: "reviewScopeReview"
                        Layout.fillWidth: true
                        Layout.preferredWidth: scopeGrid.cellWidth
                        // A button is never narrower than its text: squeezed (as while the layouts first settle),
                        // its wrapping label never settles.
                        Layout.minimumWidth: implicitWidth
                        checkable: true
                        checked: controller.reviewScope === "review"
                        enabled: !window.userBusy
                        text: window.label("ממתינות לבדיקה שלי", "Assigned to me")
                        onClicked: {
                            controller.setReviewScope("review")
                            checked = Qt.binding(function () { return controller.reviewScope === "review" })
                        }
                    }
                    UiButton {
                        id: scopeMine
                        objectName: "reviewScopeMine"
                        Layout.fillWidth: true
                        Layout.preferredWidth: scopeGrid.cellWidth
                        Layout.minimumWidth: implicitWidth
                        checkable: true
                        checked: controller.reviewScope === "mine"
                        enabled: !window.userBusy
                        text: window.label("התקופות שלי", "My periods")
                        onClicked: {
                            controller.setReviewScope("mine")
                            checked = Qt.binding(function () { return controller.reviewScope === "mine" })
                        }
                    }
                    UiCheck {
                        id: onlySubmitted
                        objectName: "reviewOnlySubmitted"
                        Layout.fillWidth: true
                        Layout.preferredWidth: scopeGrid.cellWidth
                        checked: controller.reviewOnlySubmitted
                        enabled: !window.userBusy
                        text: window.label("רק תקופות שהוגשו", "Submitted only")
                        onToggled: {
                            const value = checked
                            controller.setReviewOnlySubmitted(value)
                            checked = Qt.binding(function () { return controller.reviewOnlySubmitted })
                        }
                    }
                    // The empty cell that starts the second row of three; one column needs no gap.
                    Item {
                        visible: !window.compact
                        Layout.fillWidth: true
                        Layout.preferredWidth: scopeGrid.cellWidth
                    }
                    UiButton {
                        objectName: "createPeriod"
                        Layout.fillWidth: true
                        Layout.preferredWidth: scopeGrid.cellWidth
                        Layout.minimumWidth: implicitWidth
                        iconPath: window.icons.plus
                        enabled: !window.userBusy && controller.workspace !== "" && controller.pending === 0
                        text: window.label("תקופה חדשה להגשה", "New period to submit")
                        onClicked: createPeriodDialog.get().open()
                    }
                    UiButton {
                        objectName: "reviewRefresh"
                        Layout.fillWidth: true
                        Layout.preferredWidth: scopeGrid.cellWidth
                        Layout.minimumWidth: implicitWidth
                        iconPath: window.icons.sync
                        enabled: !window.userBusy && controller.workspace !== ""
                        text: window.label("רענן", "Refresh")
                        onClicked: controller.loadReviews()
                    }
                }
            }

            UiLabel {
                id: reviewStatusLabel
                objectName: "reviewStatus"
                Layout.fillWidth: true
                visible: text !== ""
                text: window.reviewText(controller.reviewStatus)
                font.weight: Font.DemiBold
                color: controller.reviewStatus.ok === true ? window.accent : theme.danger
                accessibleRole: Accessible.AlertMessage
                Accessible.name: text
            }

            GridLayout {
                Layout.fillWidth: true
                columns: window.compact ? 1 : 2
                rowSpacing: 14
                columnSpacing: 14

                // The period list grows with its rows; the page scrolls, never the list.
                ListView {
                    id: reviewList
                    objectName: "reviewList"
                    Layout.alignment: Qt.AlignTop
                    Layout.fillWidth: window.compact
                    Layout.preferredWidth: window.compact ? -1 : 280
                    Layout.preferredHeight: Math.max(150, contentHeight)
                    interactive: false
                    spacing: 8
                    model: reviewScroll.rows
                    delegate: PeriodRow {
                        width: reviewList.width
                        current: window.textOf(modelData.id) === window.textOf(reviewScroll.period.id)
                    }

                    // Placed on the list itself: a plain child would go into the list's content, which has no
                    // height while the list is empty.
                    UiLabel {
                        parent: reviewList
                        anchors.centerIn: parent
                        width: reviewList.width - 24
                        visible: reviewList.count === 0
                        horizontalAlignment: Text.AlignHCenter
                        color: theme.inkMuted
                        text: window.label("אין תקופות להצגה. לחץ רענן לטעינה מהשרת.",
                                           "No periods to show. Press Refresh to load from the server.")
                    }
                }

                Card {
                    id: detailCard
                    objectName: "reviewDetail"
                    // Created at the width the grid will give it, so that nothing inside is first laid out
                    // squeezed: a text wrapped narrow on the first pass can leave its row too tall.
                    implicitWidth: window.compact ? reviewPage.width : reviewPage.width - 280 - 14
                    Layout.alignment: Qt.AlignTop
                    Layout.fillWidth: true
                    Layout.preferredHeight: Math.max(280, reviewScroll.hasPeriod ? reviewDetailColumn.implicitHeight + 40 : 0)
                    padding: 18

                    UiLabel {
                        anchors.centerIn: parent
                        width: detailCard.width - 32
                        visible: !reviewScroll.hasPeriod
                        horizontalAlignment: Text.AlignHCenter
                        color: theme.inkMuted
                        text: window.label("בחר תקופה כדי לצפות בפרטים ובפעולות.",
                                           "Select a period to see details and actions.")
                    }

                    UiScrollView {
                        id: reviewDetailScroll
                        scrollName: window.label("בדיקת שעות", "Timesheets")
                        anchors.fill: parent
                        visible: reviewScroll.hasPeriod
                        clip: true
                        contentWidth: availableWidth

                        PeriodDetail {
                            id: reviewDetailColumn
                            width: reviewDetailScroll.availableWidth
                            detail: reviewScroll.detail
                            period: reviewScroll.period
                            submission: reviewScroll.submission
                            snapshotEntries: reviewScroll.snapshotEntries
                            history: reviewScroll.history
                        }
                    }
                }
            }
        }
    }
}
