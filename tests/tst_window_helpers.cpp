// The window helpers every screen calls (durations, clocks, stamps, counts, server details, texts and
// sizes) and the shared controls' own rules, against a recording stand-in controller. Every test fails
// on any QML warning.
#include "fakecontroller.h"
#include "windowtest.h"

#include <QtQml/qqmlextensionplugin.h>

#include <QDateTime>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlExpression>
#include <QTest>

#include <memory>

// Checks QML expressions table by table: a _data slot supplies rows, its test opens the window
// once per row and compares the value of an expression, turned into text, with the text in the
// row. Helper rows are evaluated through the harness in the window itself, while control rows
// compile a small piece of QML and evaluate against the object it makes. Two further tests replace
// the controller's time functions with lambdas whose answers show which arguments the window
// passed. Settings on m_fake come before open(), so the window starts with them.
Q_IMPORT_QML_PLUGIN(TallywayPlugin)

namespace {

// The Hebrew text that messageText() is expected to give for a message it has no translation for,
// when the caller has not marked it as the server's own words. It must match the text in the QML
// letter for letter.
const QString kFallback = QStringLiteral("הפעולה לא הושלמה. העבודה המקומית נשמרה; אפשר לנסות שוב או לבדוק את החיבור.");

} // namespace

// Qt Test finds the private slots through the meta-object and pairs each test with the slot of the
// same name ending in _data. The members m_fake and m_harness and the method open() are used here
// without being declared, so they come from FakeWindowTest.
class TestWindowHelpers : public FakeWindowTest
{
    Q_OBJECT

private slots:
    void helpers_data();
    void helpers();
    void timeHelpersAskTheController();
    void exampleStampIsTheHourOnTheDeviceClock();
    void sharedControls_data();
    void sharedControls();
};

// Rows for helpers(): the window's language, a JavaScript expression and the text it must yield.
// To cover another helper or edge case, add a row; the test body does not change.
void TestWindowHelpers::helpers_data()
{
    // Column names and types must match the QFETCH lines in helpers(), because Qt Test looks a
    // column up by its name at run time. With QString columns, the plain literals streamed below
    // are converted to QString.
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QString>("result");

    // A negative, a text that is no number and a missing argument give the same zero duration as 0
    // itself, so a screen can pass a value it does not have yet without showing NaN.
    QTest::newRow("duration of a negative") << "en"
                                            << "duration(-5)"
                                            << "00:00:00";
    QTest::newRow("duration of text") << "en"
                                      << "duration('abc')"
                                      << "00:00:00";
    QTest::newRow("duration of nothing") << "en"
                                         << "duration()"
                                         << "00:00:00";
    QTest::newRow("duration of zero") << "en"
                                      << "duration(0)"
                                      << "00:00:00";
    // 3725 seconds are 1 hour (3600), 2 minutes (120) and 5 seconds, with two digits kept for
    // every part.
    QTest::newRow("duration of an hour and more") << "en"
                                                  << "duration(3725)"
                                                  << "01:02:05";
    // Hours are not wrapped into days or cut to two digits: 360000 / 3600 = 100, so the text grows
    // to three digits.
    QTest::newRow("duration past 99 hours") << "en"
                                            << "duration(360000)"
                                            << "100:00:00";
    // Fractions are cut off, not rounded: 59.9 stays at 59 seconds, where rounding would already
    // show a full minute.
    QTest::newRow("duration of a fraction") << "en"
                                            << "duration(59.9)"
                                            << "00:00:59";
    // Text that holds a number is converted before the division: '61' becomes one minute and one
    // second.
    QTest::newRow("duration of numeric text") << "en"
                                              << "duration('61')"
                                              << "00:01:01";
    // Unlike duration(), clock() takes a text that is already formatted. With nothing to show it
    // gives zero with a single hour digit, the same shape as its other short results.
    QTest::newRow("clock of nothing") << "en"
                                      << "clock('')"
                                      << "0:00:00";
    QTest::newRow("clock of undefined") << "en"
                                        << "clock(undefined)"
                                        << "0:00:00";
    QTest::newRow("clock of seconds") << "en"
                                      << "clock('00:00:05')"
                                      << "0:00:05";
    // One leading zero of the hours goes, so '09:05:00' becomes '9:05:00'. The next two rows hold
    // the limit: the zeros in '10:00:00' and '100:00:00' belong to the number and must stay.
    QTest::newRow("clock of nine hours") << "en"
                                         << "clock('09:05:00')"
                                         << "9:05:00";
    QTest::newRow("clock of ten hours") << "en"
                                        << "clock('10:00:00')"
                                        << "10:00:00";
    QTest::newRow("clock of a hundred hours") << "en"
                                              << "clock('100:00:00')"
                                              << "100:00:00";
    QTest::newRow("one entry") << "en"
                               << "entryCount(1)"
                               << "1 entry";
    // Hebrew has its own wording for one, with the noun first and no digit, so the singular cannot
    // be made by putting 1 in front of the plural.
    QTest::newRow("one entry in hebrew") << "he"
                                         << "entryCount(1)"
                                         << "רשומה אחת";
    // The count may arrive as text. It still has to be compared as a number, so that '1' and '2'
    // choose between singular and plural, and a text that is no number counts as 0.
    QTest::newRow("count as text") << "en"
                                   << "entryCount('2')"
                                   << "2 entries";
    QTest::newRow("count as text in hebrew") << "he"
                                             << "entryCount('2')"
                                             << "2 רשומות";
    QTest::newRow("no entries") << "en"
                                << "entryCount(0)"
                                << "0 entries";
    QTest::newRow("count that is no number") << "en"
                                             << "entryCount('x')"
                                             << "0 entries";
    // The first argument comes back alone when the status is undefined, has no detail or has an
    // empty one. A caller can therefore hand over whatever status it holds without checking it
    // first.
    QTest::newRow("detail without a status") << "en"
                                             << "withDetail('Saved', undefined)"
                                             << "Saved";
    QTest::newRow("status without detail") << "en"
                                           << "withDetail('Saved', {ok: false})"
                                           << "Saved";
    QTest::newRow("empty detail") << "en"
                                  << "withDetail('Saved', {detail: ''})"
                                  << "Saved";
    QTest::newRow("detail in english") << "en"
                                       << "withDetail('Failed', {detail: 'Quota exceeded'})"
                                       << "Failed Server: Quota exceeded";
    // A detail that has a translation is shown in Hebrew after the Hebrew prefix. The next row has
    // one without a translation, which is quoted in its original words instead of being replaced
    // by the fallback text.
    QTest::newRow("known detail in hebrew") << "he"
                                            << "withDetail('נכשל', {detail: 'Server snapshot loaded'})"
                                            << "נכשל הודעת השרת: נתוני השרת נטענו";
    // U+2068 and U+2069 are the Unicode marks that isolate a run of text and close it again. They
    // keep the English quotation in its own direction, so that its quotes and punctuation do not
    // move about inside the right-to-left sentence.
    QTest::newRow("server detail in hebrew: the server's words")
        << "he"
        << "withDetail('נכשל', {detail: 'Quota exceeded'})"
        << QString::fromUtf16(u"נכשל הודעת השרת: \u2068\"Quota exceeded\"\u2069");
    QTest::newRow("message in english") << "en"
                                        << "messageText('Server snapshot loaded')"
                                        << "Server snapshot loaded";
    QTest::newRow("message in hebrew") << "he"
                                       << "messageText('Server snapshot loaded')"
                                       << "נתוני השרת נטענו";
    // Without a second argument an unknown message is replaced by kFallback in Hebrew. The row
    // after it passes true for the same message and gets the words themselves, quoted and marked
    // as coming from the server.
    QTest::newRow("unknown message in hebrew") << "he"
                                               << "messageText('Quota exceeded')" << kFallback;
    QTest::newRow("the server's message in hebrew")
        << "he"
        << "messageText('Quota exceeded', true)" << QString::fromUtf16(u"הודעת השרת: \u2068\"Quota exceeded\"\u2069");
    QTest::newRow("no message") << "he"
                                << "messageText('')"
                                << "";
    QTest::newRow("stamp of nothing") << "en"
                                      << "stamp('', '')"
                                      << "";
    // helpers() sets no m_entryStamp, and the result expected here is the given text cut to its
    // first 16 characters with the T turned into a space: '2026-11-05T09:30:00Z' becomes
    // '2026-11-05 09:30', with no change of zone.
    QTest::newRow("stamp the controller cannot format") << "en"
                                                        << "stamp('2026-11-05T09:30:00Z', '')"
                                                        << "2026-11-05 09:30";
    // A text that cannot be read as an instant comes back as it was given, so what the user typed
    // into an input is not wiped.
    QTest::newRow("input stamp the controller cannot read") << "en"
                                                            << "inputStamp('yesterday')"
                                                            << "yesterday";
    QTest::newRow("input stamp of nothing") << "en"
                                            << "inputStamp('')"
                                            << "";
    // An empty stamp and one that is no date share one heading, given in the window's language, so
    // such entries still have a day to be listed under.
    QTest::newRow("unknown day") << "en"
                                 << "entryDay('')"
                                 << "Unknown date";
    QTest::newRow("unknown day in hebrew") << "he"
                                           << "entryDay('not a date')"
                                           << "תאריך לא ידוע";
    QTest::newRow("label in english") << "en"
                                      << "label('כן', 'Yes')"
                                      << "Yes";
    QTest::newRow("label in hebrew") << "he"
                                     << "label('כן', 'Yes')"
                                     << "כן";
    // 13 * 0.75 = 9.75: the result keeps its fraction. String() turns the number into text inside
    // QML, so the row does not depend on how C++ would print a double.
    QTest::newRow("px of the base size") << "en"
                                         << "String(px(13))"
                                         << "9.75";
}

// The language is set before open(), so the window is built in it. A difference in any row fails
// under that row's name.
void TestWindowHelpers::helpers()
{
    QFETCH(QString, language);
    QFETCH(QString, expression);
    QFETCH(QString, result);

    m_fake->m_uiLanguage = language;
    QVERIFY(open());
    QCOMPARE(m_harness->evaluate(expression).toString(), result);
}

// Each lambda joins a part of the stamp to the zone with a mark of its own (@, | or /). The
// expected texts therefore show which controller function was asked and which zone it was given,
// without any real time arithmetic.
void TestWindowHelpers::timeHelpersAskTheController()
{
    m_fake->m_timezone = QStringLiteral("Europe/Paris");
    m_fake->m_entryStamp = [](const QString &stamp, const QString &zone) { return stamp.left(10) + u'@' + zone; };
    m_fake->m_entryInputStamp = [](const QString &stamp, const QString &zone) { return stamp + u'|' + zone; };
    m_fake->m_entryDay = [](const QString &stamp, const QString &zone) { return stamp.left(4) + u'/' + zone; };
    QVERIFY(open());
    // Forgets what the window asked while it was opening, so the list of calls starts with the
    // helpers below.
    m_fake->clearCalls();

    QCOMPARE(m_harness->evaluate(QStringLiteral("stamp('2026-11-05T09:30:00Z', '')")).toString(),
        QStringLiteral("2026-11-05@Europe/Paris"));
    // A zone passed by the caller wins over the controller's. In the check before this one the
    // zone is empty, and the controller's Europe/Paris takes its place.
    QCOMPARE(m_harness->evaluate(QStringLiteral("stamp('2026-11-05T09:30:00Z', 'UTC')")).toString(),
        QStringLiteral("2026-11-05@UTC"));
    QCOMPARE(m_harness->evaluate(QStringLiteral("inputStamp('2026-11-05T09:30:00Z')")).toString(),
        QStringLiteral("2026-11-05T09:30:00Z|Europe/Paris"));
    QCOMPARE(m_harness->evaluate(QStringLiteral("entryDay('2026-11-05T09:30:00Z')")).toString(),
        QStringLiteral("2026/Europe/Paris"));
    // The count is taken after the four questions above. If it is still the same after the empty
    // stamp, the helper answered by itself.
    const int asked = m_fake->calls().size();
    // An empty instant is answered without asking the controller.
    QCOMPARE(m_harness->evaluate(QStringLiteral("stamp('', 'UTC')")).toString(), QString());
    QCOMPARE(m_fake->calls().size(), asked);
}

// Handing the stamp back unchanged makes exampleStamp() show the exact instant it computed. The
// expected value is worked out here from the local clock and then written in UTC.
void TestWindowHelpers::exampleStampIsTheHourOnTheDeviceClock()
{
    m_fake->m_entryInputStamp = [](const QString &stamp, const QString &) { return stamp; };
    QVERIFY(open());
    // The next hour, read before and after the window computes it: when the hour turns in between,
    // either answer is right (and the test checks, never skips).
    const auto nextHour = [] {
        QDateTime hour = QDateTime::currentDateTime();
        // The hour is cut off in local time, before the change to UTC. In a zone at +05:30, 14:20
        // gives 15:00 local and so 09:30 UTC; cutting in UTC would give a full UTC hour, which no
        // clock on that device shows as a full hour.
        hour.setTime(QTime(hour.time().hour(), 0));
        return hour.addSecs(3600).toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
    };
    const QString before = nextHour();
    const QString shown = m_harness->evaluate(QStringLiteral("exampleStamp(60)")).toString();
    const QString after = nextHour();
    QVERIFY2(shown == before || shown == after, qPrintable(shown + QStringLiteral(" / ") + before));
    // An argument that is no number counts as 0 minutes. Both calls stand in one expression, so
    // they are compared inside QML without passing through text.
    QCOMPARE(m_harness->evaluate(QStringLiteral("exampleStamp('x') === exampleStamp(0)")).toBool(), true);
}

// Rows for sharedControls(): the QML that creates one control, an expression evaluated on it and
// the expected text. Names such as implicitWidth belong to the control, while theme and window
// come from the window's context.
void TestWindowHelpers::sharedControls_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QString>("result");

    // 44 is the smallest width and height the controls may offer for pressing. This row has no
    // text, so the minimum has to come from the control and not from its content.
    QTest::newRow("button without text is a target") << "UiButton {}"
                                                     << "implicitWidth >= 44 && implicitHeight >= 44"
                                                     << "true";
    QTest::newRow("disabled button") << "UiButton { enabled: false }"
                                     << "opacity"
                                     << "0.5";
    QTest::newRow("highlighted button") << "UiButton { highlighted: true; text: 'Go' }"
                                        << "textColor === theme.onPrimary"
                                        << "true";
    // Both flags are set on purpose: the hero colour must win over the highlighted one that the
    // row above expects.
    QTest::newRow("hero button") << "UiButton { onHero: true; highlighted: true }"
                                 << "textColor === theme.heroText"
                                 << "true";
    // A diameter of 20 still takes up 44 by 44, so the area to press does not shrink with the
    // circle. With no diameter given the size is 64, as the next row expects.
    QTest::newRow("round action below the target size") << "RoundAction { diameter: 20 }"
                                                        << "implicitWidth + 'x' + implicitHeight"
                                                        << "44x44";
    QTest::newRow("round action default size") << "RoundAction {}"
                                               << "implicitWidth"
                                               << "64";
    QTest::newRow("disabled round action") << "RoundAction { enabled: false }"
                                           << "opacity"
                                           << "0.55";
    QTest::newRow("round action name") << "RoundAction { text: 'Start' }"
                                       << "Accessible.name"
                                       << "Start";
    QTest::newRow("icon default size") << "Icon {}"
                                       << "implicitWidth + 'x' + implicitHeight"
                                       << "18x18";
    QTest::newRow("icon default tint") << "Icon {}"
                                       << "tint === window.ink"
                                       << "true";
    QTest::newRow("field is a target") << "UiField {}"
                                       << "implicitHeight >= 44"
                                       << "true";
    QTest::newRow("field caption defaults to the placeholder") << "UiField { placeholderText: 'Name' }"
                                                               << "labelText"
                                                               << "Name";
    // With text in the field the placeholder's colour is fully transparent (alpha 0), while the
    // placeholder text itself stays set. The next row expects the muted ink when the field is
    // empty.
    QTest::newRow("field placeholder hides with text") << "UiField { placeholderText: 'Name'; text: 'A' }"
                                                       << "placeholderTextColor.a"
                                                       << "0";
    QTest::newRow("empty field shows its placeholder") << "UiField { placeholderText: 'Name' }"
                                                       << "placeholderTextColor === theme.inkMuted"
                                                       << "true";
    QTest::newRow("combo is a target") << "UiCombo {}"
                                       << "implicitHeight >= 44"
                                       << "true";
    QTest::newRow("check is a target") << "UiCheck {}"
                                       << "implicitHeight >= 44"
                                       << "true";
    QTest::newRow("hero chip is a target") << "HeroChip {}"
                                           << "implicitHeight >= 44"
                                           << "true";
    QTest::newRow("hero chip is static text") << "HeroChip { text: 'Billable' }"
                                              << "Accessible.name"
                                              << "Billable";
    // Digits and a colon have no strong direction of their own, so alignment guessed from the text
    // could fall on either side. In the Hebrew window the number must end up at the right.
    QTest::newRow("number label in hebrew") << "NumLabel { text: '12:30' }"
                                            << "effectiveHorizontalAlignment === Text.AlignRight"
                                            << "true";
    QTest::newRow("label is plain text") << "UiLabel {}"
                                         << "textFormat === Text.PlainText"
                                         << "true";
    QTest::newRow("page title size") << "PageTitle {}"
                                     << "font.pointSize"
                                     << "18";
    QTest::newRow("hint colour") << "Hint {}"
                                 << "color === theme.inkMuted"
                                 << "true";
    QTest::newRow("labeled caption") << "Labeled { caption: 'From' }"
                                     << "children[0].text"
                                     << "From";
    QTest::newRow("card padding") << "Card {}"
                                  << "padding"
                                  << "18";

    // A text in the other script than the window's starts at the leading edge all the same: the right
    // in Hebrew (the window's language here), the left in English.
    QTest::newRow("label, Latin text in hebrew") << "UiLabel { text: 'Acme Ltd' }"
                                                 << "effectiveHorizontalAlignment === Text.AlignRight"
                                                 << "true";
    // The comma expression first switches the window to English and then yields the comparison. It
    // thereby also checks that a control which already exists follows a change of language.
    QTest::newRow("label, Hebrew text in english")
        << "UiLabel { text: 'אתר חדש' }"
        << "(window.hebrew = false, effectiveHorizontalAlignment === Text.AlignLeft)"
        << "true";
    QTest::newRow("hint, Latin text in hebrew") << "Hint { text: 'Acme Ltd' }"
                                                << "effectiveHorizontalAlignment === Text.AlignRight"
                                                << "true";
    QTest::newRow("check box, Latin text in hebrew") << "UiCheck { text: 'Acme Ltd' }"
                                                     << "contentItem.effectiveHorizontalAlignment === Text.AlignRight"
                                                     << "true";
    QTest::newRow("check box, Hebrew text in english")
        << "UiCheck { text: 'אתר חדש' }"
        << "(window.hebrew = false, contentItem.effectiveHorizontalAlignment === Text.AlignLeft)"
        << "true";
    QTest::newRow("combo, Latin text in hebrew") << "UiCombo { model: ['Acme Ltd'] }"
                                                 << "contentItem.effectiveHorizontalAlignment === Text.AlignRight"
                                                 << "true";
    QTest::newRow("combo, Hebrew text in english")
        << "UiCombo { model: ['אתר חדש'] }"
        << "(window.hebrew = false, contentItem.effectiveHorizontalAlignment === Text.AlignLeft)"
        << "true";

    // A long server name keeps a combo one line high and a chip inside the width it is given; the
    // whole name stays the text and the accessible name.
    const QString longName = QStringLiteral("Northern region consulting ").repeated(40);
    // The && chain yields its last value when the conditions before it hold, so the expected text
    // is the length of the name: 27 characters * 40 = 1080. If a condition fails, the result is
    // 'false' and the row fails.
    QTest::newRow("combo with a long name stays one line")
        << QStringLiteral("UiCombo { width: 230; model: ['%1'] }").arg(longName)
        << "contentItem.lineCount === 1 && contentItem.truncated && implicitHeight === 44 && displayText.length"
        << QString::number(longName.size());
    // Inside a chip 200 wide the text may take at most 200 - 32 = 168. The accessible name must
    // still have its full 1080 characters, so eliding changes what is drawn and not what is read
    // aloud.
    QTest::newRow("hero chip elides within the width it is given")
        << QStringLiteral("HeroChip { width: 200; text: '%1' }").arg(longName)
        << "children[0].width <= 200 - 32 && Accessible.name.length" << QString::number(longName.size());
}

// Builds the control from the row's text at run time. The component is declared before the object
// it creates, so the object is destroyed first and both go before the window is torn down.
void TestWindowHelpers::sharedControls()
{
    QFETCH(QString, control);
    QFETCH(QString, expression);
    QFETCH(QString, result);

    QVERIFY(open());
    QQmlComponent component(&m_harness->engine());
    // The two imports give the snippet Qt Quick and the shared controls. The URL names no real
    // file: it is the base for relative references and the name that appears in error messages.
    component.setData(("import QtQuick\nimport Tallyway\n" + control).toUtf8(),
        QUrl(QStringLiteral("qrc:/qt/qml/Tallyway/ControlProbe.qml")));
    // Created in the window's context, as a screen of the window would be.
    std::unique_ptr<QObject> created(component.create(qmlContext(m_harness->window())));
    // create() returns null when the snippet does not compile or cannot be built, and
    // errorString() then says why.
    QVERIFY2(created, qPrintable(component.errorString()));
    // Places the control in the window's scene, where it can take part in layout and drawing. This
    // sets the visual parent and not the owner: the unique_ptr still deletes it.
    qobject_cast<QQuickItem *>(created.get())->setParentItem(m_harness->window()->contentItem());
    // The created object is the scope of the expression, so a bare name such as opacity is looked
    // up on the control before the surrounding context.
    QQmlExpression check(qmlContext(created.get()), created.get(), expression);
    const QVariant value = check.evaluate();
    // Checked before the value, because a misspelt name yields an invalid value whose text is
    // empty. The JavaScript error says far more than a mismatch of texts would.
    QVERIFY2(!check.hasError(), qPrintable(check.error().toString()));
    QCOMPARE(value.toString(), result);
}

// Supplies main(), which runs the slots of the class. The moc file is included below because the
// class with Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(TestWindowHelpers)
#include "tst_window_helpers.moc"
