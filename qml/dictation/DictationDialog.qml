import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tallyway

// Voice dictation: checks the local recogniser as soon as it opens, says what will happen before
// anything is downloaded or recorded, offers the one-time model download, records one utterance on
// Listen and shows what became of the text. Everything shown is derived from the controller's
// dictation map; the dialog keeps no state of its own, and closing it stops whatever it started.
UiDialog {
    id: dialog
    objectName: "dictationDialog"
    title: window.label("הכתבה קולית", "Voice dictation")
    width: Math.min(560, window.width - 48)
    standardButtons: Dialog.Close

    readonly property string culture: window.hebrew ? "he-IL" : "en-US"
    readonly property var dictationState: window.dictationState
    readonly property string st: window.textOf(dictationState.state) !== "" ? String(dictationState.state) : "idle"
    readonly property string reason: window.textOf(dictationState.reason)
    // A model that could not be loaded is offered again too: the download replaces it.
    readonly property bool modelSetup: st === "unavailable"
        && ["no_model", "model_invalid", "download_failed", "checksum", "disk", "download_cancelled", "model_load",
            "model_set_aside"].indexOf(reason) >= 0
    // A blank utterance ("final" without a text) reads to the user as no speech at all.
    readonly property bool retryOffered: st === "ready" || st === "no_speech" || st === "timeout" || st === "final"

    // Where the model comes from, as the consent names it: the host and repository of the download.
    readonly property string modelHost: "huggingface.co"
    readonly property string modelRepository: "ggerganov/whisper.cpp"

    function reasonText(code) {
        switch (window.textOf(code)) {
        case "no_provider":
            return window.label("רכיב ההכתבה tallyway-dictation חסר בהתקנה זו. התקינו מחדש את Tallyway.",
                                "The tallyway-dictation component is missing from this installation. Reinstall Tallyway.")
        case "no_model":
            return window.label("מודל הדיבור המקומי עדיין לא הותקן.", "The local speech model is not installed yet.")
        case "model_invalid":
            return window.label("קובץ מודל הדיבור פגום או אינו הגרסה הצפויה.",
                                "The speech model file is damaged or not the expected version.")
        case "model_path":
            return window.label("נתיב מודל הדיבור אינו תקין.", "The speech model path is not valid.")
        case "model_load":
            return window.label("טעינת מודל הדיבור נכשלה.", "The speech model could not be loaded.")
        case "model_set_aside":
            return window.label("לא ניתן היה לטעון את קובץ מודל הדיבור, ולכן הוא הועבר הצידה בשם "
                                + "ggml-small-q5_1.bin.damaged. הורידו את המודל שוב.",
                                "The speech model file could not be loaded, so it was set aside as "
                                + "ggml-small-q5_1.bin.damaged. Download the model again.")
        case "download_failed":
            return window.label("ההורדה נכשלה; דבר לא נשמר. אפשר לנסות שוב.",
                                "The download failed; nothing was kept. You can try again.")
        case "checksum":
            return window.label("הקובץ שהורד אינו תואם לטביעת SHA-256 הצפויה ונמחק.",
                                "The downloaded file did not match the expected SHA-256 and was discarded.")
        case "disk":
            return window.label("אין מספיק מקום פנוי (נדרשים כ־250MB) או שאין הרשאת כתיבה.",
                                "Not enough free space (about 250 MB needed) or no write permission.")
        case "download_cancelled":
            return window.label("ההורדה בוטלה; דבר לא נשמר.", "The download was cancelled; nothing was kept.")
        case "cpu":
            return window.label("המעבד במחשב זה אינו תומך ב־AVX2/FMA הנדרשים לזיהוי הדיבור המקומי.",
                                "This computer's processor lacks the AVX2/FMA support local recognition needs.")
        case "no_audio_system":
            return window.label("לא נמצא שירות שמע (PulseAudio או PipeWire) בהפעלה זו.",
                                "No audio service (PulseAudio or PipeWire) was found in this session.")
        case "microphone_denied":
            return window.label("הגישה למיקרופון נחסמה על ידי המערכת.", "The system blocked access to the microphone.")
        case "microphone":
            return window.label("קריאת המיקרופון נכשלה; דבר לא נשמר.", "Reading the microphone failed; nothing was saved.")
        case "recognizer":
            return window.label("זיהוי הדיבור נכשל; דבר לא נשמר.", "Speech recognition failed; nothing was saved.")
        case "culture":
            return window.label("שפת הממשק אינה נתמכת להכתבה.", "The interface language is not supported for dictation.")
        case "microphone_silent":
            return window.label("המיקרופון נפתח אך לא שלח שמע. בדקו שהוא מחובר ואינו מושתק, ונסו שוב.",
                                "The microphone opened but sent no sound. Check that it is connected and not muted, "
                                + "then try again.")
        case "no_microphone":
            return window.label("לא נמצא מיקרופון ברירת מחדל, או שהגישה אליו חסומה.",
                                "No default microphone was found, or access to it is blocked.")
        case "probe_timeout":
            return window.label("בדיקת מזהה הדיבור לא הסתיימה בזמן.", "The speech recognizer check did not finish in time.")
        case "limit":
            return window.label("ההאזנה והזיהוי הופסקו אחרי דקה.", "Listening and recognition stopped after one minute.")
        default:
            return window.label("ההכתבה אינה זמינה כרגע.", "Dictation is not available right now.")
        }
    }

    function statusText(state) {
        switch (state) {
        case "probing":
            return window.label("בודק את מזהה הדיבור המקומי…", "Checking the local speech recognizer…")
        case "downloading": {
            const percent = Number(dictationState.percent)
            return window.label("מוריד את מודל הדיבור… ", "Downloading the speech model… ")
                + String(isFinite(percent) ? Math.floor(percent) : 0) + "%"
        }
        case "processing":
            return window.label("מזהה את הדיבור במחשב זה…", "Recognizing speech on this computer…")
        case "ready":
            return window.label("מוכן להאזנה", "Ready to listen")
        case "unavailable":
            return window.label("הכתבה אינה זמינה", "Dictation unavailable")
        case "starting":
            return window.label("מפעיל את המיקרופון…", "Starting the microphone…")
        case "listening":
            return window.label("מקשיב… ספרו על מה אתם עובדים", "Listening… say what you are working on")
        case "result":
            return window.label("מעבד את הטקסט…", "Processing the text…")
        case "review":
            return window.label("נדרש אישור לפני שמירה", "Review before saving")
        case "rejected":
            return window.label("החשבון, השרת או סביבת העבודה השתנו; הטקסט נמחק ולא נשמר.",
                                "Account, server or workspace changed; the text was discarded and nothing was saved.")
        case "no_speech":
        case "final":
            return window.label("לא זוהה דיבור. אפשר לנסות שוב.", "No speech was recognized. You can try again.")
        case "timeout":
            return window.label("ההאזנה הופסקה אחרי דקה.", "Listening stopped after one minute.")
        case "error":
            return window.label("זיהוי הדיבור נכשל; דבר לא נשמר.", "Speech recognition failed; nothing was saved.")
        default:
            return ""
        }
    }

    // The speed of the model download and the time it still needs: "1.4 MB/s · about 2 min left",
    // "מהירות 1.4 MB/s · נותרו כ־2 דקות".
    // Empty until the controller has measured a speed.
    function downloadRateText(map) {
        const rate = Number(map.rate)
        if (map.rate === undefined || !isFinite(rate) || rate < 0)
            return ""
        const figure = rate >= 1000000 ? (rate / 1000000).toFixed(1) + " MB/s" : Math.round(rate / 1000) + " kB/s"
        // In Hebrew a word comes first, so that the line runs right to left like the others.
        const speed = window.label("מהירות " + figure, figure)
        const seconds = Number(map.seconds_left)
        if (map.seconds_left === undefined || !isFinite(seconds) || seconds < 0)
            return speed
        return speed + " · " + timeLeftText(Math.ceil(seconds))
    }

    function timeLeftText(seconds) {
        if (seconds < 60)
            return window.label("נותרו כ־" + seconds + " שניות", "about " + seconds + " s left")
        const minutes = Math.ceil(seconds / 60)
        if (minutes < 60)
            return window.label("נותרו כ־" + minutes + " דקות", "about " + minutes + " min left")
        const hours = Math.floor(minutes / 60)
        const rest = minutes % 60
        return window.label("נותרו כ־" + hours + " שעות ו־" + rest + " דקות",
                            "about " + hours + " h " + rest + " min left")
    }

    // Listen records only from "ready"; after a run that heard nothing it checks the recogniser again
    // first, and the user presses Listen once more.
    function listen() {
        if (st !== "ready") {
            controller.probeDictation(culture)
            return
        }
        const generation = controller.scopeGeneration
        controller.startDictation(generation, window.description.text, window.textOf(window.projectSelect.currentValue),
                                  window.billable.checked, culture)
    }

    // Writes into the timer that runs at the click, under the fence of that moment.
    function replaceDescription() {
        const fence = window.timerFence()
        controller.applyReviewedDictation(fence.generation, fence.timerId, fence.version)
    }

    function putInField() {
        window.description.text = window.textOf(dictationState.transcript)
        close()
    }

    // The probe starts as the dialog appears, so its first frame already says what is going on.
    onAboutToShow: controller.probeDictation(culture)
    onClosed: {
        controller.clearDictation()
        if (!window.timerActive)
            window.description.forceActiveFocus()
    }

    Connections {
        target: controller
        // The map is read here directly: the window's copy of it may not have caught up yet.
        function onChanged() {
            const map = controller.dictation
            if (dialog.visible && map && map.state === "applied")
                dialog.close()
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 10

        RowLayout {
            spacing: 10
            Layout.fillWidth: true

            Rectangle {
                objectName: "dictationDisc"
                implicitWidth: 40
                implicitHeight: 40
                radius: 20
                // Without the recording colours both stops carry the plain track colour.
                gradient: Gradient {
                    GradientStop {
                        objectName: "dictationDiscTop"
                        position: 0
                        color: window.dictationListening ? theme.recordingGradient[0] : theme.track
                    }
                    GradientStop {
                        objectName: "dictationDiscBottom"
                        position: 1
                        color: window.dictationListening ? theme.recordingGradient[1] : theme.track
                    }
                }

                Icon {
                    anchors.centerIn: parent
                    width: 18
                    height: 18
                    path: window.icons.mic
                    tint: window.dictationListening ? theme.heroText : theme.ink2
                }
            }

            UiLabel {
                objectName: "dictationStatus"
                Layout.fillWidth: true
                text: dialog.statusText(dialog.st)
                font.weight: Font.DemiBold
                accessibleRole: Accessible.AlertMessage
                Accessible.name: text
            }
        }

        UiLabel {
            objectName: "dictationDownloadRate"
            Layout.fillWidth: true
            visible: dialog.st === "downloading" && text !== ""
            color: theme.ink2
            text: dialog.downloadRateText(dialog.dictationState)
        }

        UiLabel {
            objectName: "dictationReason"
            Layout.fillWidth: true
            visible: dialog.st === "unavailable" || dialog.st === "error"
            color: theme.ink2
            text: dialog.reasonText(dialog.reason)
        }

        UiLabel {
            objectName: "dictationModelConsent"
            Layout.fillWidth: true
            visible: dialog.modelSetup || dialog.st === "downloading"
            text: window.label(
                "ההכתבה ב־Linux מזהה דיבור במחשב זה בלבד, עם whisper.cpp ומודל Whisper small (רישיון MIT). "
                + "בלחיצה על \"הורד מודל דיבור\" Tallyway מוריד קובץ אחד של 190MB מ־" + dialog.modelHost
                + " (" + dialog.modelRepository + ", גרסה נעולה), בודק את גודלו ואת טביעת ה־SHA-256 שלו, "
                + "ושומר אותו בתיקיית הנתונים של Tallyway. ההורדה אינה שולחת שמע, חשבון או מפתח.",
                "Linux dictation recognizes speech on this computer only, with whisper.cpp and the Whisper small "
                + "model (MIT licence). When you press \"Download speech model\", Tallyway downloads one 190 MB file "
                + "from " + dialog.modelHost + " (" + dialog.modelRepository + ", pinned revision), checks its size "
                + "and SHA-256, and stores it in Tallyway's data folder. The download sends no audio, account or key.")
        }

        UiLabel {
            objectName: "dictationDisclosure"
            Layout.fillWidth: true
            visible: dialog.retryOffered
            text: window.label(
                "בלחיצה על \"האזן\" Tallyway מקליט מהמיקרופון ברירת המחדל (PulseAudio/PipeWire) לזיכרון בלבד ומזהה "
                + "את הדיבור במחשב זה עם whisper.cpp, לכל היותר דקה אחת. השמע אינו נשלח לשום מקום ואינו נשמר לקובץ; "
                + "רק הטקסט המזוהה משמש. אם אין טיימר פעיל, הטקסט מתחיל טיימר עם הפרויקט שבחרת; אם יש, הוא מחליף את "
                + "תיאור הטיימר. הזיהוי עשוי לטעות; בדקו את הטקסט.",
                "When you press Listen, Tallyway records the default microphone (PulseAudio/PipeWire) into memory "
                + "only and recognizes the speech on this computer with whisper.cpp, for at most one minute. Audio is "
                + "not sent anywhere or saved to a file; only the recognized text is used. With no running timer, the "
                + "text starts one with your selected project; with a running timer, it replaces that timer's "
                + "description. Recognition can make mistakes; check the text.")
        }

        ColumnLayout {
            objectName: "dictationReview"
            Layout.fillWidth: true
            visible: dialog.st === "review"
            spacing: 8

            Hint {
                objectName: "dictationReviewHint"
                text: window.label("הטיימר, הגרסה או הטיוטה השתנו בזמן ההאזנה, לכן דבר לא נשמר אוטומטית.",
                                   "The timer, its version or your draft changed while listening, so nothing was saved automatically.")
            }
            // What the user said is data: shown as plain text, markup and all.
            UiLabel {
                objectName: "dictationTranscript"
                Layout.fillWidth: true
                textFormat: Text.PlainText
                padding: 10
                text: window.textOf(dialog.dictationState.transcript)
                background: Rectangle {
                    color: theme.glass2
                    radius: theme.radii.md
                    border.width: 1
                    border.color: theme.btnBorder
                }
            }
        }

        GridLayout {
            objectName: "dictationButtons"
            Layout.fillWidth: true
            // Without a button it takes no room either.
            visible: dialog.retryOffered || window.dictationListening || dialog.modelSetup || dialog.st === "downloading"
                || dialog.st === "review"
            columns: window.compact ? 1 : 2
            columnSpacing: 8
            rowSpacing: 8

            UiButton {
                objectName: "dictationListen"
                Layout.fillWidth: true
                visible: dialog.retryOffered
                enabled: window.canWriteTime
                highlighted: true
                iconPath: window.icons.mic
                text: window.label("האזן", "Listen")
                onClicked: dialog.listen()
            }
            UiButton {
                objectName: "dictationCancelListening"
                Layout.fillWidth: true
                visible: window.dictationListening
                text: window.label("בטל האזנה", "Cancel listening")
                onClicked: controller.cancelDictation()
            }
            UiButton {
                objectName: "dictationModelSetup"
                Layout.fillWidth: true
                visible: dialog.modelSetup
                highlighted: true
                text: window.label("הורד מודל דיבור (190MB)", "Download speech model (190 MB)")
                onClicked: controller.setupDictationModel()
            }
            UiButton {
                objectName: "dictationCancelDownload"
                Layout.fillWidth: true
                visible: dialog.st === "downloading"
                text: window.label("בטל הורדה", "Cancel download")
                onClicked: controller.cancelDictation()
            }
            UiButton {
                objectName: "dictationReplace"
                Layout.fillWidth: true
                visible: dialog.st === "review" && window.timerActive
                enabled: window.canWriteTime
                highlighted: true
                text: window.label("החלף את תיאור הטיימר הפעיל", "Replace the running timer's description")
                onClicked: dialog.replaceDescription()
            }
            UiButton {
                objectName: "dictationPutInField"
                Layout.fillWidth: true
                visible: dialog.st === "review" && !window.timerActive
                text: window.label("העבר לשדה התיאור", "Put in the description field")
                onClicked: dialog.putInField()
            }
        }
    }
}
