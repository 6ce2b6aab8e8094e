// The voice-dictation dialog against a recording stand-in controller: what it shows and offers in
// every dictation state, its texts in both languages, the probe on opening and the clear on closing,
// each button's call, closing itself once the text was written, the window's answer to a recognised
// text, the cancel when the window is hidden, "Ctrl+Shift+V" and when it must do nothing, and a
// transcript holding markup shown as it was said. Screenshots of every state in both languages.
// Every test fails on any QML warning.
#include "dictation/dictation.h"
#include "fakecontroller.h"
#include "testutil.h"
#include "windowtest.h"

#include <QtQml/qqmlextensionplugin.h>

#include <QColor>
#include <QQuickItem>
#include <QTest>

#include <memory>

// Drives the application window through a fake controller and checks the voice-dictation dialog
// from outside, by reading QML properties and the calls the fake recorded. A test writes the
// fake's fields, opens the window, usually opens the dialog with the keyboard, pushes a dictation
// map and then compares what is shown or called. The map carries a state name plus optional keys
// such as reason, percent or transcript, and most expectations are data rows of such maps. The
// recorded calls pile up, so a test that counts clicks clears the list after the dialog has
// opened, because opening already records a probe. Texts are mostly read in one language and then
// again after flipping the window's "hebrew" property, without reopening anything.
Q_IMPORT_QML_PLUGIN(TallywayPlugin)

namespace {

// Every dialog and pop-up that counts as open, the dictation dialog itself included.
const QStringList kDialogs { QStringLiteral("manualDialog"), QStringLiteral("editDialog"),
    QStringLiteral("splitDialog"), QStringLiteral("deleteEntryDialog"), QStringLiteral("mergeDialog"),
    QStringLiteral("deletedDialog"), QStringLiteral("cancelImportDialog"), QStringLiteral("catalogDialog"),
    QStringLiteral("quickProjectDialog"), QStringLiteral("aboutDialog"), QStringLiteral("discardBlockedDialog"),
    QStringLiteral("createPeriodDialog"), QStringLiteral("approveDialog"), QStringLiteral("reasonDialog"),
    QStringLiteral("dictationDialog"), QStringLiteral("commandPalette") };

// The dialog's rows and buttons whose visibility the state decides.
const QStringList kParts { QStringLiteral("dictationReason"), QStringLiteral("dictationModelConsent"),
    QStringLiteral("dictationDisclosure"), QStringLiteral("dictationReview"), QStringLiteral("dictationListen"),
    QStringLiteral("dictationCancelListening"), QStringLiteral("dictationModelSetup"),
    QStringLiteral("dictationCancelDownload"), QStringLiteral("dictationReplace"),
    QStringLiteral("dictationPutInField"), QStringLiteral("dictationDownloadRate") };

// Mixes tags, an entity and an image with a local file address. Parsed as rich text the tags would
// disappear and "&amp;" would turn into "&", so the string survives unchanged only where it is
// handled as plain text.
const QString kMarkup = QStringLiteral("<b>Budget</b> &amp; <img src=\"file:///etc/hosts\"> review <i>now</i>");

// Adds the active flag to what FakeController::named() returns for the id and name, to fill the
// project list of the fake.
QVariantMap project(const QString &id, const QString &name)
{
    QVariantMap item = FakeController::named(id, name);
    item.insert(QStringLiteral("active"), true);
    return item;
}

// One timer with id "timer-1" and version 3. Assigned to m_fake->m_timer it puts the dialog into
// its "timer running" form, where a reviewed text replaces the timer's description instead of
// going to the draft field. replaceUsesTheFenceOfTheClick() later changes the id and version to
// prove which values are sent.
QVariantMap runningTimer()
{
    return { { QStringLiteral("id"), QStringLiteral("timer-1") }, { QStringLiteral("version"), 3 },
        { QStringLiteral("workspace_id"), QStringLiteral("ws-1") },
        { QStringLiteral("description"), QStringLiteral("Deep work") },
        { QStringLiteral("project_id"), QStringLiteral("p-1") },
        { QStringLiteral("start_at"), QStringLiteral("2026-03-01T08:00:00Z") } };
}

// Builds the map the window reads as the dictation state: the extra keys first, then the state on
// top, so a "state" key inside the extras is overwritten. An empty state name leaves the key out
// altogether instead of storing an empty string.
QVariantMap dictation(const QString &state, const QVariantMap &more = {})
{
    // Works on a copy, so one shared map, such as the culture map of stateTable_data(), can be
    // passed for many rows without the rows affecting each other.
    QVariantMap map = more;
    if (!state.isEmpty())
        map.insert(QStringLiteral("state"), state);
    return map;
}

} // namespace

// Qt Test runs the private slots as tests, and a slot whose name ends in _data supplies the rows
// for the slot of the same name without the ending. m_fake, the recording controller, and
// m_harness, which reads, writes and clicks in the window, come from the base class. The helpers
// in the private section are not slots and so are not run as tests.
class TestWindowDictation : public FakeWindowTest
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and again before each data row, so a row does
    // not have to undo what an earlier row did to the project list.
    void init();

    void stateTable_data();
    void stateTable();
    void statusTexts_data();
    void statusTexts();
    void reasonTexts_data();
    void reasonTexts();
    void downloadRateTexts_data();
    void downloadRateTexts();
    void consentNamesTheModelsSource();
    void openingProbesAndClosingClears_data();
    void openingProbesAndClosingClears();
    void shortcutIgnoredWhileAnotherIsOpen_data();
    void shortcutIgnoredWhileAnotherIsOpen();
    void listenStartsWithTheDraft_data();
    void listenStartsWithTheDraft();
    void listenAfterNothingWasHeardProbesAgain_data();
    void listenAfterNothingWasHeardProbesAgain();
    void cancelAndSetupButtons_data();
    void cancelAndSetupButtons();
    void replaceUsesTheFenceOfTheClick();
    void putInTheFieldWritesNothing();
    void appliedClosesTheDialog();
    void resultIsCompletedWithTheDraftShown_data();
    void resultIsCompletedWithTheDraftShown();
    void hidingTheWindowCancelsListening_data();
    void hidingTheWindowCancelsListening();
    void transcriptMarkupIsShownLiterally();
    void recordingDisc();
    void compactStacksTheButtons();
    void screenshots_data();
    void screenshots();

private:
    // Hides the base class's open() and adds the language. Fields of m_fake that the window should
    // see from its first moment have to be set before this call.
    bool open(bool hebrew = false);
    bool openDialog();
    // Replaces the whole map rather than merging into it, so a reason or percentage of the
    // previous state does not linger. The assignment has to come before touch(), which tells the
    // window to look again. Callers read properties straight afterwards without waiting, so they
    // rely on the window following at once.
    void setState(const QVariantMap &map)
    {
        m_fake->m_dictation = map;
        m_fake->touch();
    }
    // Made on first opening: a dialog never made is not visible either.
    bool dialogVisible() const { return m_harness->evaluate(QStringLiteral("dictationDialog.shown")).toBool(); }
    QString text(const QString &objectName) const { return m_harness->read(objectName, "text").toString(); }
    // In Qt Quick "visible" is the effective value: an item inside a hidden parent reads false
    // even if its own condition holds. A check that a part is shown therefore needs the dialog to
    // be open first.
    bool visible(const QString &objectName) const { return m_harness->read(objectName, "visible").toBool(); }
    void click(const QString &objectName) { m_harness->click(m_harness->item(objectName)); }
};

void TestWindowDictation::init()
{
    FakeWindowTest::init();
    // The order matters: projectSelect.choose() takes an index, so 0 picks "p-1" and 1 picks "p-2"
    // in the tests below.
    m_fake->m_projects = { project(QStringLiteral("p-1"), QStringLiteral("Docs")),
        project(QStringLiteral("p-2"), QStringLiteral("Code")) };
}

bool TestWindowDictation::open(bool hebrew)
{
    // The language goes into the fake before the base class opens the window, so the window starts
    // in it. Tests that want the other language later set the window's own "hebrew" property
    // instead of coming back here.
    m_fake->m_uiLanguage = hebrew ? QStringLiteral("he") : QStringLiteral("en");
    return FakeWindowTest::open();
}

// Opens the dialog the way a user does from the keyboard and waits until it is fully open.
bool TestWindowDictation::openDialog()
{
    // The key goes to the window and not to a button, so each test that uses this helper also
    // depends on the shortcut working.
    QTest::keyClick(m_harness->window(), Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    // Waits for "opened" and not for "visible": a Qt Quick Controls popup is visible from the
    // start of its opening transition but opened only after the end of it. On timeout the result
    // is false, which is why the callers wrap the call in QVERIFY.
    return QTest::qWaitFor([this] { return m_harness->read(QStringLiteral("dictationDialog"), "opened").toBool(); });
}

// Each row: the dictation map, whether a timer runs, whether the controller is busy, and the rows
// and buttons that must be visible (every other one is hidden), with "name:disabled" for a visible
// button that must be disabled.
void TestWindowDictation::stateTable_data()
{
    QTest::addColumn<QVariantMap>("map");
    QTest::addColumn<bool>("running");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<QStringList>("shown");

    const QVariantMap culture { { "culture", "en-US" } };
    // Lays the given keys over the culture map, the given ones winning. For example with({ {
    // "percent", 42 } }) yields culture "en-US" and percent 42, and the captured map itself stays
    // as it was.
    auto with = [&culture](const QVariantMap &more) {
        QVariantMap map = culture;
        for (auto it = more.begin(); it != more.end(); ++it)
            map.insert(it.key(), it.value());
        return map;
    };

    // With an empty map no part may show: the dialog must cope with a controller that has not
    // reported anything yet.
    QTest::newRow("no state") << QVariantMap() << false << false << QStringList();
    QTest::newRow("probing") << dictation("probing", culture) << false << false << QStringList();
    // Reasons that a new download can cure or that leave the user without a model. They show the
    // reason, the consent text and the download button together, so the button does not appear
    // without its explanation.
    for (const char *reason : { "no_model", "model_invalid", "download_failed", "checksum", "disk",
             "download_cancelled", "model_load", "model_set_aside" }) {
        QTest::addRow("unavailable, %s: the download is offered", reason)
            << dictation("unavailable", with({ { "reason", reason } })) << false << false
            << QStringList { "dictationReason", "dictationModelConsent", "dictationModelSetup" };
    }
    // Reasons that show their text alone, because fetching the model is not what the dialog offers
    // for them. The empty reason is among them: the reason row still shows, with the general text
    // that reasonTexts() checks.
    for (const char *reason : { "no_provider", "model_path", "cpu", "no_audio_system", "no_microphone",
             "microphone_silent", "probe_timeout", "culture", "" }) {
        QTest::addRow("unavailable, %s: no download", reason) << dictation("unavailable",
            with({ { "reason", reason } })) << false << false << QStringList { "dictationReason" };
    }
    // Without a "rate" key the speed row stays hidden while the download can already be cancelled.
    // The next row adds the rate and the remaining seconds and expects the speed row as well.
    QTest::newRow("downloading") << dictation("downloading", with({ { "percent", 42 } })) << false << false
                                 << QStringList { "dictationModelConsent", "dictationCancelDownload" };
    QTest::newRow("downloading, speed measured")
        << dictation("downloading", with({ { "percent", 42 }, { "rate", 250000 }, { "seconds_left", 440 } })) << false
        << false << QStringList { "dictationModelConsent", "dictationCancelDownload", "dictationDownloadRate" };
    QTest::newRow("ready") << dictation("ready", with({ { "reason", "" } })) << false << false
                           << QStringList { "dictationDisclosure", "dictationListen" };
    QTest::newRow("ready, timer running")
        << dictation("ready", culture) << true << false << QStringList { "dictationDisclosure", "dictationListen" };
    // A busy controller disables Listen but does not hide it, so the layout stays put while a
    // request runs.
    QTest::newRow("ready while busy") << dictation("ready", culture) << false << true
                                      << QStringList { "dictationDisclosure", "dictationListen:disabled" };
    // The three states of a running recognition share one button, the one that cancels it, and
    // Listen is gone, so a second run cannot be started from the dialog.
    for (const char *state : { "starting", "listening", "processing" }) {
        QTest::addRow("%s", state) << dictation(state, culture) << false << false
                                   << QStringList { "dictationCancelListening" };
    }
    // A transcript alone does not bring up the review row. In "result" the window is still handing
    // the text over for saving, and the state decides what shows, not the keys present.
    QTest::newRow("result") << dictation("result", with({ { "transcript", "Budget review" } })) << false << false
                            << QStringList();
    // A running timer decides between the two review buttons: with one, the text can replace its
    // description; without one, it can go into the draft field. The two buttons are not shown
    // together in these rows.
    QTest::newRow("review, timer running")
        << dictation("review", with({ { "transcript", "Budget review" }, { "reason", "changed" } })) << true << false
        << QStringList { "dictationReview", "dictationReplace" };
    QTest::newRow("review, timer running, busy")
        << dictation("review", with({ { "transcript", "Budget review" }, { "reason", "busy" } })) << true << true
        << QStringList { "dictationReview", "dictationReplace:disabled" };
    QTest::newRow("review, no timer") << dictation(
        "review", with({ { "transcript", "Budget review" }, { "reason", "not_saved" } }))
                                      << false << false << QStringList { "dictationReview", "dictationPutInField" };
    // Unlike the replace button, the one that fills the draft field stays enabled while the
    // controller is busy, since it only changes the window's own field.
    QTest::newRow("review, no timer, busy")
        << dictation("review", with({ { "transcript", "Budget review" }, { "reason", "busy" } })) << false << true
        << QStringList { "dictationReview", "dictationPutInField" };
    // This map holds no culture and there is a running timer, yet neither the review row nor a
    // button appears: a discarded text offers nothing more to do.
    QTest::newRow("rejected") << dictation("rejected", { { "reason", "scope" } }) << true << false << QStringList();
    QTest::newRow("no speech") << dictation("no_speech", with({ { "reason", "" } })) << false << false
                               << QStringList { "dictationDisclosure", "dictationListen" };
    QTest::newRow("timeout") << dictation("timeout", with({ { "reason", "limit" } })) << false << false
                             << QStringList { "dictationDisclosure", "dictationListen" };
    // The state "final" without a transcript stands for an utterance that held no words. It offers
    // the same parts as "no_speech", so the user can simply listen again.
    QTest::newRow("blank utterance") << dictation("final", with({ { "reason", "" } })) << false << false
                                     << QStringList { "dictationDisclosure", "dictationListen" };
    // A failed run shows its reason but no Listen button, in contrast to "no_speech" and
    // "timeout", where listening again is offered directly.
    QTest::newRow("error") << dictation("error", with({ { "reason", "recognizer" } })) << false << false
                           << QStringList { "dictationReason" };
    QTest::newRow("error without a result") << dictation("error", with({ { "reason", "no_result" } })) << false << false
                                            << QStringList { "dictationReason" };
}

void TestWindowDictation::stateTable()
{
    QFETCH(QVariantMap, map);
    QFETCH(bool, running);
    QFETCH(bool, busy);
    QFETCH(QStringList, shown);

    if (running)
        m_fake->m_timer = runningTimer();
    // The timer and the busy flag are in place before the window opens, while the dictation map
    // follows only after the dialog is open. The parts therefore have to react to a state change
    // in an open dialog; statusTexts() covers the other order, with the state there from the
    // start.
    m_fake->m_busy = busy;
    QVERIFY(open());
    QVERIFY(openDialog());
    setState(map);

    // Strips the ":disabled" mark, so "dictationListen:disabled" becomes "dictationListen". An
    // entry without a colon comes through section() unchanged.
    QStringList visibleParts;
    for (const QString &entry : shown)
        visibleParts.append(entry.section(QLatin1Char(':'), 0, 0));
    // Checks both directions: a listed part must be visible and each other part of kParts must be
    // hidden. A part added to the dialog has to be added to kParts too, or these rows do not look
    // at its visibility.
    for (const QString &part : kParts)
        QVERIFY2(visible(part) == visibleParts.contains(part), qPrintable(part));
    // Only the parts expected to be visible are checked for being enabled. An entry without the
    // mark must be enabled, so a button that is disabled by mistake fails as well.
    for (const QString &entry : shown) {
        const QString part = entry.section(QLatin1Char(':'), 0, 0);
        const bool enabled = !entry.endsWith(QLatin1String(":disabled"));
        QVERIFY2(m_harness->read(part, "enabled").toBool() == enabled, qPrintable(entry));
    }
    // Whatever is shown, the dialog stays open until the text was written.
    QVERIFY(dialogVisible());
}

void TestWindowDictation::statusTexts_data()
{
    QTest::addColumn<QVariantMap>("map");
    QTest::addColumn<QString>("hebrew");
    QTest::addColumn<QString>("english");

    QTest::newRow("probing") << dictation("probing") << "בודק את מזהה הדיבור המקומי…"
                             << "Checking the local speech recognizer…";
    QTest::newRow("downloading 42") << dictation("downloading", { { "percent", 42 } }) << "מוריד את מודל הדיבור… 42%"
                                    << "Downloading the speech model… 42%";
    // A download that has not reported a percentage reads as 0%, so the text has no gap where the
    // number belongs.
    QTest::newRow("downloading, no percent yet") << dictation("downloading") << "מוריד את מודל הדיבור… 0%"
                                                 << "Downloading the speech model… 0%";
    QTest::newRow("downloading 100") << dictation("downloading", { { "percent", 100 } }) << "מוריד את מודל הדיבור… 100%"
                                     << "Downloading the speech model… 100%";
    QTest::newRow("processing") << dictation("processing") << "מזהה את הדיבור במחשב זה…"
                                << "Recognizing speech on this computer…";
    QTest::newRow("ready") << dictation("ready") << "מוכן להאזנה"
                           << "Ready to listen";
    QTest::newRow("unavailable") << dictation("unavailable", { { "reason", "no_model" } }) << "הכתבה אינה זמינה"
                                 << "Dictation unavailable";
    QTest::newRow("starting") << dictation("starting") << "מפעיל את המיקרופון…"
                              << "Starting the microphone…";
    QTest::newRow("listening") << dictation("listening") << "מקשיב… ספרו על מה אתם עובדים"
                               << "Listening… say what you are working on";
    QTest::newRow("result") << dictation("result", { { "transcript", "x" } }) << "מעבד את הטקסט…"
                            << "Processing the text…";
    QTest::newRow("review") << dictation("review", { { "transcript", "x" } }) << "נדרש אישור לפני שמירה"
                            << "Review before saving";
    QTest::newRow("rejected") << dictation("rejected", { { "reason", "scope" } })
                              << "החשבון, השרת או סביבת העבודה השתנו; הטקסט נמחק ולא נשמר."
                              << "Account, server or workspace changed; the text was discarded and nothing was saved.";
    QTest::newRow("no speech") << dictation("no_speech") << "לא זוהה דיבור. אפשר לנסות שוב."
                               << "No speech was recognized. You can try again.";
    // "final" and "no_speech" must give the same words, matching the equal set of buttons that
    // stateTable() expects for them.
    QTest::newRow("blank utterance") << dictation("final") << "לא זוהה דיבור. אפשר לנסות שוב."
                                     << "No speech was recognized. You can try again.";
    QTest::newRow("timeout") << dictation("timeout", { { "reason", "limit" } }) << "ההאזנה הופסקה אחרי דקה."
                             << "Listening stopped after one minute.";
    QTest::newRow("error") << dictation("error", { { "reason", "microphone" } }) << "זיהוי הדיבור נכשל; דבר לא נשמר."
                           << "Speech recognition failed; nothing was saved.";
    // The status line is empty for a missing state, for "applied", which closes the dialog, and
    // for a name the window does not know. An unknown state must not show its raw name.
    QTest::newRow("no state") << QVariantMap() << ""
                              << "";
    QTest::newRow("applied") << dictation("applied") << ""
                             << "";
    QTest::newRow("an unknown state") << dictation("cancelled") << ""
                                      << "";
}

void TestWindowDictation::statusTexts()
{
    QFETCH(QVariantMap, map);
    QFETCH(QString, hebrew);
    QFETCH(QString, english);

    // Set before the window opens, so the first text comes from the state already present and not
    // from a change signal.
    m_fake->m_dictation = map;
    QVERIFY(open(true));
    QVERIFY(openDialog());
    QCOMPARE(text(QStringLiteral("dictationStatus")), hebrew);
    QObject *status = m_harness->object(QStringLiteral("dictationStatus"));
    // The weight is read from the live item, so a change of the status line's style fails here, in
    // each state row, even when the words are right.
    QCOMPARE(status->property("font").value<QFont>().weight(), QFont::DemiBold);
    // Switching the language on the open window must change the text at once, without reopening
    // the dialog or a new state from the controller.
    m_harness->window()->setProperty("hebrew", false);
    QCOMPARE(text(QStringLiteral("dictationStatus")), english);
}

void TestWindowDictation::reasonTexts_data()
{
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("hebrew");
    QTest::addColumn<QString>("english");

    QTest::newRow("no_provider")
        << "no_provider"
        << "רכיב ההכתבה tallyway-dictation חסר בהתקנה זו. התקינו מחדש את Tallyway."
        << "The tallyway-dictation component is missing from this installation. Reinstall Tallyway.";
    QTest::newRow("no_model") << "no_model"
                              << "מודל הדיבור המקומי עדיין לא הותקן."
                              << "The local speech model is not installed yet.";
    QTest::newRow("model_invalid") << "model_invalid"
                                   << "קובץ מודל הדיבור פגום או אינו הגרסה הצפויה."
                                   << "The speech model file is damaged or not the expected version.";
    QTest::newRow("model_path") << "model_path"
                                << "נתיב מודל הדיבור אינו תקין."
                                << "The speech model path is not valid.";
    QTest::newRow("model_load") << "model_load"
                                << "טעינת מודל הדיבור נכשלה."
                                << "The speech model could not be loaded.";
    QTest::newRow("download_failed") << "download_failed"
                                     << "ההורדה נכשלה; דבר לא נשמר. אפשר לנסות שוב."
                                     << "The download failed; nothing was kept. You can try again.";
    QTest::newRow("checksum") << "checksum"
                              << "הקובץ שהורד אינו תואם לטביעת SHA-256 הצפויה ונמחק."
                              << "The downloaded file did not match the expected SHA-256 and was discarded.";
    QTest::newRow("disk") << "disk"
                          << "אין מספיק מקום פנוי (נדרשים כ־250MB) או שאין הרשאת כתיבה."
                          << "Not enough free space (about 250 MB needed) or no write permission.";
    QTest::newRow("download_cancelled") << "download_cancelled"
                                        << "ההורדה בוטלה; דבר לא נשמר."
                                        << "The download was cancelled; nothing was kept.";
    QTest::newRow("cpu") << "cpu"
                         << "המעבד במחשב זה אינו תומך ב־AVX2/FMA הנדרשים לזיהוי הדיבור המקומי."
                         << "This computer's processor lacks the AVX2/FMA support local recognition needs.";
    QTest::newRow("no_audio_system") << "no_audio_system"
                                     << "לא נמצא שירות שמע (PulseAudio או PipeWire) בהפעלה זו."
                                     << "No audio service (PulseAudio or PipeWire) was found in this session.";
    QTest::newRow("microphone_denied") << "microphone_denied"
                                       << "הגישה למיקרופון נחסמה על ידי המערכת."
                                       << "The system blocked access to the microphone.";
    QTest::newRow("microphone") << "microphone"
                                << "קריאת המיקרופון נכשלה; דבר לא נשמר."
                                << "Reading the microphone failed; nothing was saved.";
    QTest::newRow("recognizer") << "recognizer"
                                << "זיהוי הדיבור נכשל; דבר לא נשמר."
                                << "Speech recognition failed; nothing was saved.";
    QTest::newRow("culture") << "culture"
                             << "שפת הממשק אינה נתמכת להכתבה."
                             << "The interface language is not supported for dictation.";
    QTest::newRow("no_microphone") << "no_microphone"
                                   << "לא נמצא מיקרופון ברירת מחדל, או שהגישה אליו חסומה."
                                   << "No default microphone was found, or access to it is blocked.";
    QTest::newRow("probe_timeout") << "probe_timeout"
                                   << "בדיקת מזהה הדיבור לא הסתיימה בזמן."
                                   << "The speech recognizer check did not finish in time.";
    // Both languages name the set-aside file, so the user can find it. The text asks for a new
    // download, which fits stateTable(), where this reason comes with the download button.
    QTest::newRow("model_set_aside")
        << "model_set_aside"
        << "לא ניתן היה לטעון את קובץ מודל הדיבור, ולכן הוא הועבר הצידה בשם ggml-small-q5_1.bin.damaged. "
           "הורידו את המודל שוב."
        << "The speech model file could not be loaded, so it was set aside as ggml-small-q5_1.bin.damaged. "
           "Download the model again.";
    QTest::newRow("microphone_silent")
        << "microphone_silent"
        << "המיקרופון נפתח אך לא שלח שמע. בדקו שהוא מחובר ואינו מושתק, ונסו שוב."
        << "The microphone opened but sent no sound. Check that it is connected and not muted, then try again.";
    QTest::newRow("limit") << "limit"
                           << "ההאזנה והזיהוי הופסקו אחרי דקה."
                           << "Listening and recognition stopped after one minute.";
    // Reasons without a text of their own: the client's own and those of a cancelled probe.
    for (const char *other : { "no_result", "output_limit", "", "<b>unknown</b>" }) {
        // The reason itself must not reach the screen: the row with markup expects the general
        // text just like the empty reason does. The quotes in the row's name keep the row with the
        // empty reason recognisable in the output.
        QTest::addRow("other: '%s'", other) << other << "ההכתבה אינה זמינה כרגע."
                                            << "Dictation is not available right now.";
    }
}

void TestWindowDictation::reasonTexts()
{
    QFETCH(QString, reason);
    QFETCH(QString, hebrew);
    QFETCH(QString, english);

    // "unavailable" is used for each reason, even those that normally follow a run, because both
    // this state and "error" show the reason row and must take their words from the same place.
    m_fake->m_dictation = dictation(QStringLiteral("unavailable"), { { QStringLiteral("reason"), reason } });
    QVERIFY(open(true));
    QVERIFY(openDialog());
    QCOMPARE(text(QStringLiteral("dictationReason")), hebrew);
    m_harness->window()->setProperty("hebrew", false);
    QCOMPARE(text(QStringLiteral("dictationReason")), english);
    // The same texts after a run that failed.
    setState(dictation(QStringLiteral("error"), { { QStringLiteral("reason"), reason } }));
    QCOMPARE(text(QStringLiteral("dictationReason")), english);
}

void TestWindowDictation::downloadRateTexts_data()
{
    QTest::addColumn<QVariantMap>("measured");
    QTest::addColumn<QString>("hebrew");
    QTest::addColumn<QString>("english");

    QTest::newRow("not measured yet") << QVariantMap() << ""
                                      << "";
    // Sizes are decimal: 2400000 bytes a second reads 2.4 MB/s and 105000 in the next row reads
    // 105 kB/s. Up to this length the time left is given in seconds.
    QTest::newRow("seconds") << QVariantMap { { "rate", 2400000 }, { "seconds_left", 45 } }
                             << "מהירות 2.4 MB/s · נותרו כ־45 שניות"
                             << "2.4 MB/s · about 45 s left";
    // 1741 seconds are a little over 29 minutes and must read 30, so the estimate does not promise
    // less time than is left.
    QTest::newRow("minutes, rounded up") << QVariantMap { { "rate", 105000 }, { "seconds_left", 1741 } }
                                         << "מהירות 105 kB/s · נותרו כ־30 דקות"
                                         << "105 kB/s · about 30 min left";
    // 9500 seconds are 158.3 minutes, rounded up to 159, which is 2 hours and 39 minutes. The
    // rounding is done on the minutes before the hours are split off.
    QTest::newRow("hours") << QVariantMap { { "rate", 20000 }, { "seconds_left", 9500 } }
                           << "מהירות 20 kB/s · נותרו כ־2 שעות ו־39 דקות"
                           << "20 kB/s · about 2 h 39 min left";
    // A rate of zero with no "seconds_left" key gives the speed alone. The row must still be
    // visible, because a measured zero differs from not having measured yet.
    QTest::newRow("nothing moves: no time left to tell") << QVariantMap { { "rate", 0 } } << "מהירות 0 kB/s"
                                                         << "0 kB/s";
}

// A slow download reads as slow, not stuck: the speed and the time left beside the percentage.
void TestWindowDictation::downloadRateTexts()
{
    QFETCH(QVariantMap, measured);
    QFETCH(QString, hebrew);
    QFETCH(QString, english);

    QVariantMap map = measured;
    map.insert(QStringLiteral("percent"), 10);
    m_fake->m_dictation = dictation(QStringLiteral("downloading"), map);
    QVERIFY(open(true));
    QVERIFY(openDialog());
    // The expected visibility follows from the expected text: an empty text means a hidden row, so
    // a blank line between the other rows would fail.
    QCOMPARE(visible(QStringLiteral("dictationDownloadRate")), !hebrew.isEmpty());
    QCOMPARE(text(QStringLiteral("dictationDownloadRate")), hebrew);
    m_harness->window()->setProperty("hebrew", false);
    QCOMPARE(text(QStringLiteral("dictationDownloadRate")), english);
}

// The consent tells the user where the download goes: the host and repository of the address the
// download really uses.
void TestWindowDictation::consentNamesTheModelsSource()
{
    // The host and repository are taken from the address the program uses, not typed in again, so
    // the consent text fails here if it names another place than the real one.
    const QUrl address = Dictation::defaultModelSource().url;
    // Empty parts are skipped because the path starts with a slash; otherwise the first part would
    // be empty and the repository would lose its second half.
    const QStringList path = address.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // Guards the two at() calls below, which need an index inside the list. A shorter address
    // fails with a clear message here.
    QVERIFY(path.size() >= 2);
    const QString repository = path.at(0) + QLatin1Char('/') + path.at(1);

    m_fake->m_dictation
        = dictation(QStringLiteral("unavailable"), { { QStringLiteral("reason"), QStringLiteral("no_model") } });
    QVERIFY(open(true));
    QVERIFY(openDialog());
    // The two-argument arg() fills %1 and %2 in one pass, so a percent sign inside the host could
    // not be taken for the second marker. The size, the licence and the pinned revision are
    // literal and must be edited here whenever the dialog's wording changes.
    const QString hebrewText = QStringLiteral("ההכתבה ב־Linux מזהה דיבור במחשב זה בלבד, עם whisper.cpp ומודל Whisper "
                                              "small (רישיון MIT). בלחיצה על \"הורד מודל "
                                              "דיבור\" Tallyway מוריד קובץ אחד של 190MB מ־%1 (%2, גרסה נעולה), בודק את "
                                              "גודלו ואת טביעת ה־SHA-256 שלו, ושומר אותו "
                                              "בתיקיית הנתונים של Tallyway. ההורדה אינה שולחת שמע, חשבון או מפתח.")
                                   .arg(address.host(), repository);
    QCOMPARE(text(QStringLiteral("dictationModelConsent")), hebrewText);
    QCOMPARE(text(QStringLiteral("dictationModelSetup")), QStringLiteral("הורד מודל דיבור (190MB)"));

    m_harness->window()->setProperty("hebrew", false);
    const QString englishText = QStringLiteral(
        "Linux dictation recognizes speech on this computer only, with whisper.cpp and the Whisper small model (MIT "
        "licence). When you press \"Download speech model\", Tallyway downloads one 190 MB file from %1 (%2, pinned "
        "revision), checks its size and SHA-256, and stores it in Tallyway's data folder. The download sends no audio, "
        "account or key.")
                                    .arg(address.host(), repository);
    QCOMPARE(text(QStringLiteral("dictationModelConsent")), englishText);
    QCOMPARE(text(QStringLiteral("dictationModelSetup")), QStringLiteral("Download speech model (190 MB)"));
    // The expected texts above are built from the same address and would follow it to another
    // host. This fixed name makes such a move fail until someone changes it on purpose.
    QCOMPARE(address.host(), QStringLiteral("huggingface.co"));
}

void TestWindowDictation::openingProbesAndClosingClears_data()
{
    QTest::addColumn<bool>("hebrew");
    QTest::addColumn<bool>("running");
    QTest::addColumn<QString>("closeBy");

    QTest::newRow("hebrew, close button") << true << false << "button";
    QTest::newRow("english, escape") << false << false << "escape";
    QTest::newRow("english, timer running, close button") << false << true << "button";
}

void TestWindowDictation::openingProbesAndClosingClears()
{
    QFETCH(bool, hebrew);
    QFETCH(bool, running);
    QFETCH(QString, closeBy);

    if (running)
        m_fake->m_timer = runningTimer();
    QVERIFY(open(hebrew));
    QVERIFY(openDialog());
    // The window derives the recognition culture from its interface language: Hebrew asks for
    // "he-IL" and English for "en-US". The probe carries it as its single argument.
    const QString culture = hebrew ? QStringLiteral("he-IL") : QStringLiteral("en-US");
    QCOMPARE(m_fake->callsOf(QStringLiteral("probeDictation")).size(), 1);
    QCOMPARE(m_fake->callsOf(QStringLiteral("probeDictation")).first().arguments, QVariantList { culture });
    // Checked before closing, so the single clear counted below can only come from the closing
    // itself.
    QVERIFY(m_fake->callsOf(QStringLiteral("clearDictation")).isEmpty());

    // Listening: closing the dialog must stop it.
    setState(dictation(QStringLiteral("listening"), { { QStringLiteral("culture"), culture } }));
    // Escape and the Close button are separate ways out and must end in the same clean-up. The
    // button is pressed by emitting its clicked() signal, not with the mouse.
    if (closeBy == u"escape")
        QTest::keyClick(m_harness->window(), Qt::Key_Escape);
    else
        m_harness->evaluate(QStringLiteral("dictationDialog.item.standardButton(Dialog.Close).clicked()"));
    // Closing takes time, so both the hiding and the clear are waited for. The count must be
    // exactly one.
    QTRY_VERIFY(!dialogVisible());
    QTRY_COMPARE(m_fake->callsOf(QStringLiteral("clearDictation")).size(), 1);
    // With no timer the draft's field takes the keyboard.
    if (!running)
        QTRY_VERIFY(m_harness->read(QStringLiteral("description"), "activeFocus").toBool());

    // Each opening starts from a fresh probe.
    QVERIFY(openDialog());
    // The calls were not cleared in between, so 2 means one probe for each of the two openings.
    QCOMPARE(m_fake->callsOf(QStringLiteral("probeDictation")).size(), 2);
}

void TestWindowDictation::shortcutIgnoredWhileAnotherIsOpen_data()
{
    // The column carries the object name of the dialog that is opened first; the rows are the
    // whole of kDialogs. A new dialog that should block the shortcut has to be added to that list
    // to be covered.
    QTest::addColumn<QString>("openDialog");
    for (const QString &name : kDialogs)
        QTest::newRow(qPrintable(name)) << name;
}

void TestWindowDictation::shortcutIgnoredWhileAnotherIsOpen()
{
    // The fetched variable hides the member function openDialog() inside this body, so the
    // shortcut is pressed by hand below. That also suits the check, as the helper would wait for a
    // dialog that mostly must not appear.
    QFETCH(QString, openDialog);

    QVERIFY(open());
    if (openDialog == u"commandPalette")
        m_harness->evaluate(QStringLiteral("commandPalette.get().openPalette()"));
    else
        m_harness->evaluate(openDialog + QStringLiteral(".get().open()"));
    QTRY_VERIFY(m_harness->read(openDialog, "visible").toBool());
    // Opening the first dialog may record calls of its own, above all in the row for the dictation
    // dialog, which probes when it opens. They must not count against the checks for the shortcut.
    m_fake->clearCalls();
    QTest::keyClick(m_harness->window(), Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    // A check that nothing happened would pass too early if work from the key press were still
    // queued, so the queue is emptied before looking.
    QVERIFY(TestUtil::drainPosted());
    // In the row where the dictation dialog itself is open it must stay open: the shortcut does
    // not toggle it. In the other rows it must not appear.
    QCOMPARE(dialogVisible(), openDialog == u"dictationDialog");
    QVERIFY(m_fake->callsOf(QStringLiteral("probeDictation")).isEmpty());
    QVERIFY(m_fake->callsOf(QStringLiteral("clearDictation")).isEmpty());
}

void TestWindowDictation::listenStartsWithTheDraft_data()
{
    QTest::addColumn<bool>("hebrew");
    // The index to choose and the id expected in the call are separate columns: index 1 must
    // arrive as "p-2". An index of -1 means there are no projects, and the id is then the empty
    // string.
    QTest::addColumn<int>("projectIndex");
    QTest::addColumn<bool>("billable");
    QTest::addColumn<QString>("project");

    QTest::newRow("english, Code, billable") << false << 1 << true << "p-2";
    QTest::newRow("hebrew, Docs") << true << 0 << false << "p-1";
    QTest::newRow("no project to choose") << false << -1 << false << "";
}

void TestWindowDictation::listenStartsWithTheDraft()
{
    QFETCH(bool, hebrew);
    QFETCH(int, projectIndex);
    QFETCH(bool, billable);
    QFETCH(QString, project);

    if (projectIndex < 0)
        m_fake->m_projects.clear();
    QVERIFY(open(hebrew));
    const QString culture = hebrew ? QStringLiteral("he-IL") : QStringLiteral("en-US");
    // The draft is filled in before the dialog opens, so the values checked below come from the
    // window's own fields. The markup in the text must arrive unchanged.
    m_harness->write(QStringLiteral("description"), "text", QStringLiteral("Draft <i>words</i>"));
    if (projectIndex >= 0)
        m_harness->evaluate(QStringLiteral("projectSelect.choose(%1)").arg(projectIndex));
    m_harness->write(QStringLiteral("billable"), "checked", billable);
    QVERIFY(openDialog());
    setState(dictation(QStringLiteral("ready"), { { QStringLiteral("culture"), culture } }));
    QCOMPARE(text(QStringLiteral("dictationListen")), hebrew ? QStringLiteral("האזן") : QStringLiteral("Listen"));
    // The button's icon is compared with the window's own entry for the microphone, so replacing
    // the drawing does not break the test but using another icon does.
    QCOMPARE(m_harness->read(QStringLiteral("dictationListen"), "iconPath").toString(),
        m_harness->evaluate(QStringLiteral("icons.mic")).toString());
    click(QStringLiteral("dictationListen"));

    const QList<FakeController::Call> starts = m_fake->callsOf(QStringLiteral("startDictation"));
    QCOMPARE(starts.size(), 1);
    // The call carries the draft as it stood at the click, followed by the culture. The controller
    // can later compare this with what the window reports in completeDictation().
    QCOMPARE(starts.first().arguments,
        (QVariantList { 7, QStringLiteral("Draft <i>words</i>"), project, billable, culture }));
    // One probe, the one from opening: from "ready" Listen starts at once. After a run that heard
    // nothing it probes first, which the next test checks.
    QCOMPARE(m_fake->callsOf(QStringLiteral("probeDictation")).size(), 1);
    // A refused start leaves the dialog as it was: open, on "Ready to listen".
    QVERIFY(dialogVisible());
    QVERIFY(visible(QStringLiteral("dictationListen")));
}

void TestWindowDictation::listenAfterNothingWasHeardProbesAgain_data()
{
    QTest::addColumn<QString>("state");
    QTest::newRow("no speech") << "no_speech";
    QTest::newRow("timeout") << "timeout";
    QTest::newRow("blank utterance") << "final";
}

void TestWindowDictation::listenAfterNothingWasHeardProbesAgain()
{
    QFETCH(QString, state);

    QVERIFY(open(true));
    QVERIFY(openDialog());
    setState(dictation(state, { { QStringLiteral("culture"), QStringLiteral("he-IL") } }));
    m_fake->clearCalls();
    click(QStringLiteral("dictationListen"));
    // Counts calls of every name, so a startDictation() sent along with the probe would fail too.
    // The culture is passed again, as on opening.
    QCOMPARE(m_fake->calls().size(), 1);
    QCOMPARE(m_fake->calls().first().name, QStringLiteral("probeDictation"));
    QCOMPARE(m_fake->calls().first().arguments, QVariantList { QStringLiteral("he-IL") });
}

void TestWindowDictation::cancelAndSetupButtons_data()
{
    QTest::addColumn<QVariantMap>("map");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("english");
    // In this table English comes before Hebrew, the other way round from the text tables above.
    // Both columns are strings, so swapped values would compile and fail only at run time.
    QTest::addColumn<QString>("hebrew");
    QTest::addColumn<QString>("call");

    QTest::newRow("download") << dictation("unavailable", { { "reason", "checksum" } }) << "dictationModelSetup"
                              << "Download speech model (190 MB)"
                              << "הורד מודל דיבור (190MB)"
                              << "setupDictationModel";
    QTest::newRow("cancel the download") << dictation("downloading", { { "percent", 3 } }) << "dictationCancelDownload"
                                         << "Cancel download"
                                         << "בטל הורדה"
                                         << "cancelDictation";
    QTest::newRow("cancel listening") << dictation("listening") << "dictationCancelListening"
                                      << "Cancel listening"
                                      << "בטל האזנה"
                                      << "cancelDictation";
    // The microphone may still be starting when the user changes their mind, so cancelling has to
    // work before "listening" is reached, with the same button and call.
    QTest::newRow("cancel starting") << dictation("starting") << "dictationCancelListening"
                                     << "Cancel listening"
                                     << "בטל האזנה"
                                     << "cancelDictation";
}

void TestWindowDictation::cancelAndSetupButtons()
{
    QFETCH(QVariantMap, map);
    QFETCH(QString, button);
    QFETCH(QString, english);
    QFETCH(QString, hebrew);
    QFETCH(QString, call);

    m_fake->m_busy = true; // none of these waits for a request
    QVERIFY(open(true));
    QVERIFY(openDialog());
    setState(map);
    QCOMPARE(text(button), hebrew);
    m_harness->window()->setProperty("hebrew", false);
    QCOMPARE(text(button), english);
    // Drops the probe recorded by the opening, so that the size of 1 below means the click made
    // one call and no other.
    m_fake->clearCalls();
    click(button);
    QCOMPARE(m_fake->calls().size(), 1);
    QCOMPARE(m_fake->calls().first().name, call);
    QVERIFY(m_fake->calls().first().arguments.isEmpty());
    // The dialog stays open; the controller's next state says what happened.
    QVERIFY(dialogVisible());
}

// The text goes into the timer that runs when the user presses the button, under the fence shown then.
void TestWindowDictation::replaceUsesTheFenceOfTheClick()
{
    m_fake->m_timer = runningTimer();
    QVERIFY(open());
    QVERIFY(openDialog());
    // "changed" is one of the reasons for which a text is held back for review. The hint below
    // explains it to the user, and the transcript stays readable meanwhile.
    setState(dictation(QStringLiteral("review"),
        { { QStringLiteral("transcript"), QStringLiteral("Budget review") },
            { QStringLiteral("reason"), QStringLiteral("changed") } }));
    QCOMPARE(text(QStringLiteral("dictationReplace")), QStringLiteral("Replace the running timer's description"));
    QCOMPARE(text(QStringLiteral("dictationReviewHint")),
        QStringLiteral(
            "The timer, its version or your draft changed while listening, so nothing was saved automatically."));
    QCOMPARE(text(QStringLiteral("dictationTranscript")), QStringLiteral("Budget review"));

    // The timer moved on by sync while the dialog showed the text.
    m_fake->m_timer.insert(QStringLiteral("id"), QStringLiteral("timer-2"));
    // Together the changes move the fake from timer-1, version 3, to timer-2, version 5, with
    // scope generation 8. A dialog that had kept the values from its opening would send the old
    // ones and fail below.
    m_fake->m_timer.insert(QStringLiteral("version"), 5);
    m_fake->m_scopeGeneration = 8;
    // One touch() after the three changes, so the window does not see a mix of the old and the new
    // timer.
    m_fake->touch();
    m_fake->clearCalls();
    click(QStringLiteral("dictationReplace"));
    const QList<FakeController::Call> applied = m_fake->callsOf(QStringLiteral("applyReviewedDictation"));
    QCOMPARE(applied.size(), 1);
    // The transcript is not among the arguments: the window sends only the scope, the timer id and
    // its version, and leaves the text to the controller.
    QCOMPARE(applied.first().arguments, (QVariantList { 8, QStringLiteral("timer-2"), 5 }));
    // Refused or not, the dialog waits for the controller: only "applied" closes it.
    QVERIFY(dialogVisible());

    m_harness->window()->setProperty("hebrew", true);
    QCOMPARE(text(QStringLiteral("dictationReplace")), QStringLiteral("החלף את תיאור הטיימר הפעיל"));
    QCOMPARE(text(QStringLiteral("dictationReviewHint")),
        QStringLiteral("הטיימר, הגרסה או הטיוטה השתנו בזמן ההאזנה, לכן דבר לא נשמר אוטומטית."));
}

void TestWindowDictation::putInTheFieldWritesNothing()
{
    QVERIFY(open(true));
    m_harness->write(QStringLiteral("description"), "text", QStringLiteral("Old draft"));
    QVERIFY(openDialog());
    // No timer is set in this test, so the review offers the draft field and not the replace
    // button.
    setState(dictation(QStringLiteral("review"),
        { { QStringLiteral("transcript"), QStringLiteral("תקציב רבעוני") },
            { QStringLiteral("reason"), QStringLiteral("busy") } }));
    QCOMPARE(text(QStringLiteral("dictationPutInField")), QStringLiteral("העבר לשדה התיאור"));
    m_harness->window()->setProperty("hebrew", false);
    QCOMPARE(text(QStringLiteral("dictationPutInField")), QStringLiteral("Put in the description field"));
    m_fake->clearCalls();
    click(QStringLiteral("dictationPutInField"));
    // The old draft is replaced, not extended. The field is filled as part of the click, so this
    // reads it at once and only the closing below is waited for.
    QCOMPARE(m_harness->read(QStringLiteral("description"), "text").toString(), QStringLiteral("תקציב רבעוני"));
    QTRY_VERIFY(!dialogVisible());
    // Nothing but the clear of the closing: the field is filled, not written (the field asks for its
    // suggestions, which changes nothing).
    QStringList made;
    for (const FakeController::Call &call : m_fake->calls()) {
        if (call.name != u"recentSuggestions")
            made.append(call.name);
    }
    // Comparing the whole list of names, and not just looking for one, makes an unexpected save or
    // start fail here.
    QCOMPARE(made, QStringList { QStringLiteral("clearDictation") });
}

void TestWindowDictation::appliedClosesTheDialog()
{
    m_fake->m_timer = runningTimer();
    QVERIFY(open());
    QVERIFY(openDialog());
    // Goes through "processing" first, so the closing is caused by the step to "applied" while the
    // dialog is open, and the dialog is seen to stay open until then.
    setState(dictation(QStringLiteral("processing"), { { QStringLiteral("culture"), QStringLiteral("en-US") } }));
    QVERIFY(dialogVisible());
    setState(dictation(QStringLiteral("applied")));
    QTRY_VERIFY(!dialogVisible());
    QTRY_COMPARE(m_fake->callsOf(QStringLiteral("clearDictation")).size(), 1);

    // "applied" left over while the dialog is closed does not stop the next opening.
    QVERIFY(openDialog());
    QVERIFY(dialogVisible());
}

void TestWindowDictation::resultIsCompletedWithTheDraftShown_data()
{
    QTest::addColumn<bool>("dialogOpen");
    // The second row never opens the dialog: a text that arrives after it was closed must still be
    // answered, so the answer has to come from the window and not from the dialog.
    QTest::newRow("dialog open") << true;
    QTest::newRow("dialog closed") << false;
}

void TestWindowDictation::resultIsCompletedWithTheDraftShown()
{
    QFETCH(bool, dialogOpen);

    QVERIFY(open());
    if (dialogOpen)
        QVERIFY(openDialog());
    // The user changed the draft while speaking; the window answers with what it shows now.
    m_harness->write(QStringLiteral("description"), "text", QStringLiteral("Typed meanwhile"));
    m_harness->evaluate(QStringLiteral("projectSelect.choose(1)"));
    m_harness->write(QStringLiteral("billable"), "checked", true);
    // The map is assigned directly and the signals are sent by hand, so their order is fixed:
    // first the state is in place, then changed(), then dictationResult(). The window must find
    // the result state when it answers.
    m_fake->m_dictation
        = dictation(QStringLiteral("result"), { { QStringLiteral("transcript"), QStringLiteral("Budget review") } });
    m_fake->clearCalls();
    Q_EMIT m_fake->changed();
    Q_EMIT m_fake->dictationResult();
    // There is no waiting here: the window has to call completeDictation() while the signal is
    // being handled, once, with the draft typed in the meantime.
    const QList<FakeController::Call> completed = m_fake->callsOf(QStringLiteral("completeDictation"));
    QCOMPARE(completed.size(), 1);
    QCOMPARE(
        completed.first().arguments, (QVariantList { QStringLiteral("Typed meanwhile"), QStringLiteral("p-2"), true }));

    // With no project to choose the project is the empty string.
    m_fake->m_projects.clear();
    m_fake->touch();
    // Waits until the list in the window is really empty. Sent earlier, the second result could
    // still be answered with "p-2".
    QTRY_COMPARE(m_harness->read(QStringLiteral("projectSelect"), "count").toInt(), 0);
    Q_EMIT m_fake->dictationResult();
    // The first answer is still in the list, so the last one is looked at. The text and the
    // billable flag stay as they were and just the project becomes empty.
    QCOMPARE(m_fake->callsOf(QStringLiteral("completeDictation")).last().arguments,
        (QVariantList { QStringLiteral("Typed meanwhile"), QString(), true }));
}

void TestWindowDictation::hidingTheWindowCancelsListening_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("cancels");

    QTest::newRow("starting") << "starting" << true;
    QTest::newRow("listening") << "listening" << true;
    QTest::newRow("processing") << "processing" << true;
    // The states that must not be cancelled are those without a running recognition. A download
    // goes on while the window is hidden, and a text waiting for review is kept.
    QTest::newRow("ready") << "ready" << false;
    QTest::newRow("downloading") << "downloading" << false;
    QTest::newRow("review") << "review" << false;
}

void TestWindowDictation::hidingTheWindowCancelsListening()
{
    QFETCH(QString, state);
    QFETCH(bool, cancels);

    // The state is set without opening the dialog, so the cancel checked here belongs to the
    // window and does not depend on the dialog being made.
    m_fake->m_dictation = dictation(state);
    QVERIFY(open());
    // Only calls made by the hiding should count, not those the window makes while it starts.
    m_fake->clearCalls();
    // Closing with a tray only hides the window.
    m_harness->window()->close();
    QTRY_VERIFY(!m_harness->window()->isVisible());
    QCOMPARE(m_fake->callsOf(QStringLiteral("cancelDictation")).size(), cancels ? 1 : 0);
}

void TestWindowDictation::transcriptMarkupIsShownLiterally()
{
    QVERIFY(open());
    QVERIFY(openDialog());
    setState(dictation(QStringLiteral("review"), { { QStringLiteral("transcript"), kMarkup } }));
    QObject *transcript = m_harness->object(QStringLiteral("dictationTranscript"));
    QCOMPARE(transcript->property("text").toString(), kMarkup);
    // The text property returns the string it was given in either format, so the comparison above
    // would pass for rich text as well. The format has to be checked by itself.
    QCOMPARE(transcript->property("textFormat").toInt(), int(Qt::PlainText));
    // Laid out as plain text the markup takes room of its own: as rich text the tags would vanish.
    const QFontMetricsF metrics(transcript->property("font").value<QFont>());
    // The transcript may be wrapped over several lines and contentWidth is the width of the widest
    // one, so the test asks just for the room that the first word with its tags needs, measured in
    // the item's own font.
    QVERIFY(
        transcript->property("contentWidth").toReal() >= metrics.horizontalAdvance(QStringLiteral("<b>Budget</b>")));
    // Put in the field, it stays exactly as said.
    click(QStringLiteral("dictationPutInField"));
    QCOMPARE(m_harness->read(QStringLiteral("description"), "text").toString(), kMarkup);
}

void TestWindowDictation::recordingDisc()
{
    QVERIFY(open());
    QVERIFY(openDialog());
    QObject *disc = m_harness->object(QStringLiteral("dictationDisc"));
    const QColor track = m_harness->evaluate(QStringLiteral("theme.track")).value<QColor>();
    const QColor top = m_harness->evaluate(QStringLiteral("theme.recordingGradient[0]")).value<QColor>();
    const QColor bottom = m_harness->evaluate(QStringLiteral("theme.recordingGradient[1]")).value<QColor>();
    // Reads both colours afresh on each call, so the same lambda serves before and after the state
    // changes.
    auto stops = [&] {
        return QList<QColor> { m_harness->read(QStringLiteral("dictationDiscTop"), "color").value<QColor>(),
            m_harness->read(QStringLiteral("dictationDiscBottom"), "color").value<QColor>() };
    };
    // A radius of 20 on a width of 40 makes the square a full circle. Changing the size means
    // changing both numbers.
    QCOMPARE(disc->property("radius").toReal(), 20.0);
    QCOMPARE(disc->property("width").toReal(), 40.0);
    setState(dictation(QStringLiteral("ready")));
    // At rest both ends of the gradient have the same colour, so the disc looks flat. While
    // listening they take the two recording colours. The expected values come from the theme, so
    // recolouring it does not break the test.
    QCOMPARE(stops(), (QList<QColor> { track, track }));
    setState(dictation(QStringLiteral("listening")));
    QCOMPARE(stops(), (QList<QColor> { top, bottom }));
}

void TestWindowDictation::compactStacksTheButtons()
{
    QVERIFY(open());
    QVERIFY(openDialog());
    QObject *grid = m_harness->object(QStringLiteral("dictationButtons"));
    // The starting width of the window gives two columns; this fails first if that width ever
    // falls into the compact range.
    QCOMPARE(grid->property("columns").toInt(), 2);
    m_harness->window()->setWidth(900);
    // The new width reaches the window through the event loop, so "compact" is waited for. The
    // column count follows from it and can then be read directly.
    QTRY_VERIFY(m_harness->window()->property("compact").toBool());
    QCOMPARE(grid->property("columns").toInt(), 1);
    // The dialog keeps 24 pixels from each side of a narrow window.
    m_harness->window()->setWidth(560);
    // The margins of 24 on both sides add up to 48, so at a window width of 560 the dialog is 512
    // wide. The real window width is read back rather than assumed.
    QTRY_COMPARE(
        m_harness->read(QStringLiteral("dictationDialog"), "width").toReal(), m_harness->window()->width() - 48.0);
}

void TestWindowDictation::screenshots_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("hebrew");
    QTest::addColumn<bool>("dark");
    QTest::addColumn<int>("width");

    // Some of these names are not controller states but shorthand that screenshots() translates.
    // With both languages this loop gives 30 rows and the next one 6, and each row's name also
    // becomes part of the picture's name.
    for (const char *state :
        { "probing", "no_model", "no_provider", "model_set_aside", "microphone_silent", "downloading", "ready",
            "listening", "processing", "review_running", "review_idle", "rejected", "no_speech", "timeout", "error" }) {
        for (bool hebrew : { true, false })
            QTest::addRow("%s-%s-light-wide", state, hebrew ? "he" : "en") << state << hebrew << false << 1180;
    }
    // The dark theme is taken together with the narrow layout for three typical states, not in
    // every combination, to keep the number of pictures small. The width of 900 is the one
    // compactStacksTheButtons() shows to be compact.
    for (const char *state : { "no_model", "ready", "review_running" }) {
        for (bool hebrew : { true, false })
            QTest::addRow("%s-%s-dark-compact", state, hebrew ? "he" : "en") << state << hebrew << true << 900;
    }
}

void TestWindowDictation::screenshots()
{
    QFETCH(QString, state);
    QFETCH(bool, hebrew);
    QFETCH(bool, dark);
    QFETCH(int, width);

    const QString culture = hebrew ? QStringLiteral("he-IL") : QStringLiteral("en-US");
    QVariantMap map { { QStringLiteral("culture"), culture } };
    // These four are reasons, not states: "no_model" becomes the state "unavailable" with the
    // reason "no_model". A further reason added to the rows has to be added here, or it would be
    // sent as an unknown state.
    if (state == u"no_model" || state == u"no_provider" || state == u"model_set_aside"
        || state == u"microphone_silent") {
        map.insert(QStringLiteral("state"), QStringLiteral("unavailable"));
        map.insert(QStringLiteral("reason"), state);
    } else if (state.startsWith(u"review")) {
        // "review_running" and "review_idle" both become "review" and differ in whether a timer
        // runs, which decides the button in the picture. The transcript holds tags so that the
        // picture shows them as literal text.
        map.insert(QStringLiteral("state"), QStringLiteral("review"));
        map.insert(QStringLiteral("reason"), QStringLiteral("changed"));
        map.insert(QStringLiteral("transcript"),
            hebrew ? QStringLiteral("הכנת סקירת התקציב הרבעונית <b>עם הצוות</b>")
                   : QStringLiteral("Prepare the quarterly budget review <b>with the team</b>"));
        if (state == u"review_running")
            m_fake->m_timer = runningTimer();
    } else {
        // The remaining names are real states and pass through as they are, with the extra keys a
        // controller would send for some of them.
        map.insert(QStringLiteral("state"), state);
        if (state == u"downloading") {
            map.insert(QStringLiteral("percent"), 42);
            map.insert(QStringLiteral("rate"), 1350000);
            map.insert(QStringLiteral("seconds_left"), 81);
        }
        if (state == u"error")
            map.insert(QStringLiteral("reason"), QStringLiteral("microphone"));
        if (state == u"timeout")
            map.insert(QStringLiteral("reason"), QStringLiteral("limit"));
        // Assigns a new map instead of adding to it, so the culture is dropped, in line with the
        // "rejected" row of stateTable_data().
        if (state == u"rejected")
            map = { { QStringLiteral("state"), state }, { QStringLiteral("reason"), QStringLiteral("scope") } };
    }
    QVERIFY(open(hebrew));
    // The size and the theme are set before the dialog opens, so it is laid out for them from the
    // beginning.
    m_harness->window()->resize(width, 820);
    if (dark)
        m_harness->evaluate(QStringLiteral("darkTheme.checked = true"));
    QVERIFY(openDialog());
    setState(map);
    // No property tells that the last change has been drawn, so the picture is taken after a fixed
    // pause.
    QTest::qWait(300);
    QVERIFY(dialogVisible());
    // Just checks that a picture was made; it is not compared with a stored one, so judging the
    // look is left to a person. The data tag keeps the names apart, for example
    // "dictation-ready-he-dark-compact".
    QVERIFY(!m_harness->screenshot(QStringLiteral("dictation-%1").arg(QString::fromLatin1(QTest::currentDataTag())))
                 .isEmpty());
}

// Supplies main() with the Qt application and runs the test class. The include below is needed
// because the class with Q_OBJECT is declared in this .cpp file and not in a header, so its
// generated code has to be compiled here.
QTEST_MAIN(TestWindowDictation)
#include "tst_window_dictation.moc"
