// Every English sentence that the application puts on its status line must have a Hebrew text; otherwise a
// Hebrew user reads the generic failure sentence, even for a success. The application's sources are scanned
// for sentences handed to fail(), failBackground(), routine() or setMessage(), assigned to the status
// message, or handed back by a rule through its error out-parameter (directly or through setError(),
// setProblem() or refuse()), and each is put through StatusText.
// Sentences built from the server's own words carry no literal and are not seen here; the few literal
// fragments that only ever prefix such words are listed in kServerOrDynamic.
#include <QtQml/qqmlextensionplugin.h>

#include <QDirIterator>
#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QTest>

#include <memory>

// Pulls in the QML plugin when the module is linked statically; without it the probe's `import
// Tallyway` could fail to resolve.
Q_IMPORT_QML_PLUGIN(TallywayPlugin)

namespace {

// Has to equal the generic text of StatusText character for character: a missing translation is
// recognised only by comparing with this constant, so a new wording has to be entered in both
// places.
const QString kFallback = QStringLiteral("הפעולה לא הושלמה. העבודה המקומית נשמרה; אפשר לנסות שוב או לבדוק את החיבור.");

// Literal fragments that are completed by text from the server or by a status code.
const QStringList kServerOrDynamic = {
    QStringLiteral("HTTP "),
    QStringLiteral("HTTP %1"),
};

// Shared by recordWarning() and the engine's warnings signal, emptied by init() before each test
// row and required to be empty by cleanup() after it.
QStringList g_warnings;
QtMessageHandler g_previousHandler = nullptr;

void recordWarning(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    // Debug and info messages are left out, so they never fail a test.
    if (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg)
        g_warnings.append(text);
    // Passing the message on keeps the normal test log. The pointer is still null if a message
    // arrives after the handler is installed but before initTestCase() has stored the old one.
    if (g_previousHandler)
        g_previousHandler(type, context, text);
}

// Kept as UTF-16 code units so that they compare directly with a QChar.
constexpr char16_t kQuote = 0x22;
constexpr char16_t kApostrophe = 0x27;
constexpr char16_t kBackslash = 0x5C;

// Blanks out comments, keeping string literals, character literals and line breaks in place.
QString withoutComments(const QString &source)
{
    // Each blanked character becomes one space, so length, offsets and line structure stay those
    // of the source.
    QString out = source;
    qsizetype i = 0;
    while (i < out.size()) {
        const QChar c = out.at(i);
        if (c == kQuote || c == kApostrophe) {
            ++i;
            // A backslash skips two characters, so an escaped quote does not end the literal. A
            // line break does end it, which confines the effect of a lone apostrophe, as in 1'000,
            // to its own line.
            while (i < out.size() && out.at(i) != c && out.at(i) != '\n')
                i += out.at(i) == kBackslash ? 2 : 1;
            ++i;
        } else if (c == '/' && i + 1 < out.size() && out.at(i + 1) == '/') {
            while (i < out.size() && out.at(i) != '\n')
                out[i++] = ' ';
        } else if (c == '/' && i + 1 < out.size() && out.at(i + 1) == '*') {
            while (i < out.size() && !(out.at(i) == '*' && i + 1 < out.size() && out.at(i + 1) == '/')) {
                if (out.at(i) != '\n')
                    out[i] = ' ';
                ++i;
            }
            // Blanks the closing `*` and `/`. The two checks matter for a comment that is still
            // open at the end of the source, where nothing is left to write to.
            if (i < out.size())
                out[i++] = ' ';
            if (i < out.size())
                out[i++] = ' ';
        } else {
            ++i;
        }
    }
    return out;
}

// Decodes the body of a C++ string literal.
QString decodeLiteral(const QString &body)
{
    QString text;
    for (qsizetype i = 0; i < body.size(); ++i) {
        const QChar c = body.at(i);
        // A backslash that is the last character has nothing to escape and is kept as it is.
        if (c != kBackslash || i + 1 >= body.size()) {
            text.append(c);
            continue;
        }
        // An escape without a branch of its own yields the character itself: `\"` gives a quote
        // and `\\` a backslash.
        const QChar e = body.at(++i);
        if (e == 'n')
            text.append('\n');
        else if (e == 't')
            text.append('\t');
        else if (e == 'r')
            text.append('\r');
        else if (e == 'u' || e == 'U') {
            const int digits = e == 'u' ? 4 : 8;
            const char32_t code = body.mid(i + 1, digits).toUInt(nullptr, 16);
            text.append(QString::fromUcs4(&code, 1));
            i += digits;
        } else
            text.append(e);
    }
    return text;
}

// The string literals in an expression, adjacent literals ("a" "b") joined into one.
QStringList literalsIn(const QString &expression)
{
    // The body is matched as ordinary characters or backslash pairs, so an escaped quote stays
    // inside. An encoding prefix belongs to the match, which keeps `"a" u"b"` adjacent.
    static const QRegularExpression literal(QStringLiteral("(?:u8|u|U|L)?\"((?:[^\"\\\\\\n]|\\\\.)*)\""));
    QStringList found;
    qsizetype previousEnd = -1;
    auto match = literal.globalMatch(expression);
    while (match.hasNext()) {
        const QRegularExpressionMatch m = match.next();
        const QString text = decodeLiteral(m.captured(1));
        // Only white space may lie between joined literals. The two branches of `x ? "A" : "B"`
        // therefore stay separate, while a sentence wrapped over two lines is looked up whole; its
        // second half alone would often fail isSentence() and be lost.
        const bool adjacent
            = previousEnd >= 0 && expression.mid(previousEnd, m.capturedStart() - previousEnd).trimmed().isEmpty();
        if (adjacent && !found.isEmpty())
            found.last().append(text);
        else
            found.append(text);
        previousEnd = m.capturedEnd();
    }
    return found;
}

// The text from `start` up to the parenthesis that closes the one just before `start`, or up to the
// first `;` when `untilSemicolon`, skipping string and character literals.
QString expressionFrom(const QString &code, qsizetype start, bool untilSemicolon)
{
    int depth = 0;
    qsizetype i = start;
    while (i < code.size()) {
        const QChar c = code.at(i);
        // Brackets and semicolons inside a literal must not count. The inner loop stops on the
        // closing quote, and the common increment at the end steps past it.
        if (c == kQuote || c == kApostrophe) {
            ++i;
            while (i < code.size() && code.at(i) != c && code.at(i) != '\n')
                i += code.at(i) == kBackslash ? 2 : 1;
        } else if (c == '(' || c == '{' || c == '[') {
            ++depth;
        } else if (c == ')' || c == '}' || c == ']') {
            // With `start` just after `fail(`, the text `QStringLiteral("A"))` goes to depth 1,
            // back to 0, and ends at the second `)`, which is not included. An unmatched closer
            // also ends an assignment.
            if (depth == 0)
                break;
            // In a call, a semicolon inside nested brackets, such as a lambda body, does not end
            // the expression; for an assignment the first one does at any depth.
            --depth;
        } else if (c == ';' && (untilSemicolon || depth == 0)) {
            break;
        }
        ++i;
    }
    // If the source runs out first, i may lie beyond the end; mid() then returns what there is.
    return code.mid(start, i - start);
}

// A literal counts as a status sentence when it reads like one: a capital letter or a %n placeholder first.
bool isSentence(const QString &text)
{
    // "queue_pending" is taken for a code and dropped, "%1 rows loaded" is kept. A status text
    // that starts with a small letter or a digit is therefore not checked.
    static const QRegularExpression sentence(QStringLiteral(R"(^(?:[A-Z]|%\d))"));
    return sentence.match(text).hasMatch();
}

// The status sentences that a piece of C++ source hands to the status line.
QStringList statusSentences(const QString &source)
{
    // The match ends right after the opening parenthesis, where expressionFrom() has to start.
    // `failed(` does not match because the parenthesis must follow the name, and a declaration
    // matches but yields no literal.
    static const QRegularExpression call(
        QStringLiteral(R"(\b(?:fail|failBackground|routine|setMessage|setError|setProblem|refuse)\s*\()"));
    // The lookahead rejects `==`. `*message =` fits two alternatives but is found once, since
    // matches do not overlap.
    static const QRegularExpression assignment(QStringLiteral(
        R"((?:\bm_message|\bmessage|\*\s*(?:error|problem|reason|message|errorText|errorMessage))\s*=(?!=))"));
    // Rule classes keep some of their messages as named constants: `static constexpr char busyText[] = "…";`.
    static const QRegularExpression constant(QStringLiteral(R"(\bconstexpr\s+char\s+\w*Text\s*\[\]\s*=)"));
    // All patterns run on the blanked copy, so a call that is commented out is not reported.
    const QString code = withoutComments(source);
    QStringList sentences;
    auto collect = [&](const QString &expression) {
        for (const QString &text : literalsIn(expression)) {
            if (isSentence(text))
                sentences.append(text);
        }
    };
    // Results are grouped by pattern (calls, assignments, constants), not in source order, and a
    // literal reached twice, as in a call nested in another, is listed twice.
    for (auto match = call.globalMatch(code); match.hasNext();)
        collect(expressionFrom(code, match.next().capturedEnd(), false));
    for (auto match = assignment.globalMatch(code); match.hasNext();)
        collect(expressionFrom(code, match.next().capturedEnd(), true));
    for (auto match = constant.globalMatch(code); match.hasNext();)
        collect(expressionFrom(code, match.next().capturedEnd(), true));
    return sentences;
}

} // namespace

// One test checks the scanner against small snippets, the other runs it over the application. Both
// depend on the probe built in initTestCase() or on the warning check around each row.
class TestStatusTextCoverage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void scannerFindsSentences_data();
    void scannerFindsSentences();
    void everyApplicationSentenceHasHebrewText();

private:
    QString translate(const QString &message);

    // Declared before the probe so that it is destroyed after it.
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QObject> m_probe;
};

void TestStatusTextCoverage::initTestCase()
{
    g_previousHandler = qInstallMessageHandler(recordWarning);
    m_engine = std::make_unique<QQmlEngine>();
    m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    // A QML warning may also come through the message handler and be recorded twice; that does no
    // harm, as cleanup() only asks whether the list is empty.
    connect(m_engine.get(), &QQmlEngine::warnings, this, [](const QList<QQmlError> &errors) {
        for (const QQmlError &error : errors)
            g_warnings.append(error.toString());
    });
    QQmlComponent component(m_engine.get());
    // StatusText is reached through QML, so a small object built from memory forwards to it. The
    // URL names no real file; it serves as the base address and appears in error messages.
    component.setData(R"(
        import QtQml
        import Tallyway
        QtObject {
            function t(message) { return StatusText.translate(message, true) }
        })",
        QUrl(QStringLiteral("qrc:/tst_statustext_coverage/Probe.qml")));
    // create() returns null when the import or the code fails. The failed check then keeps the
    // test functions from running, so translate() does not meet a null probe.
    m_probe.reset(component.create());
    QVERIFY2(m_probe, qPrintable(component.errorString()));
}

void TestStatusTextCoverage::cleanupTestCase()
{
    // The probe goes before its engine, and the handler is restored last so that it still sees
    // messages from their destruction.
    m_probe.reset();
    m_engine.reset();
    qInstallMessageHandler(g_previousHandler);
}

void TestStatusTextCoverage::init()
{
    // Also drops whatever was recorded during initTestCase().
    g_warnings.clear();
}

void TestStatusTextCoverage::cleanup()
{
    QVERIFY2(g_warnings.isEmpty(), qPrintable(g_warnings.join(QLatin1Char('\n'))));
}

QString TestStatusTextCoverage::translate(const QString &message)
{
    QVariant result;
    // An untyped QML function takes and returns QVariant, so both arguments have to be declared as
    // that type.
    QMetaObject::invokeMethod(m_probe.get(), "t", Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, message));
    return result.toString();
}

void TestStatusTextCoverage::scannerFindsSentences_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QStringList>("sentences");

    QTest::newRow("fail with QStringLiteral")
        << R"(fail(QStringLiteral("Entry not found"));)" << QStringList { "Entry not found" };
    QTest::newRow("fail with a plain literal") << R"(fail("Export failed");)" << QStringList { "Export failed" };
    QTest::newRow("failBackground")
        << R"(failBackground(QStringLiteral("Unknown acknowledgement status; queue retained"));)"
        << QStringList { "Unknown acknowledgement status; queue retained" };
    QTest::newRow("routine through this")
        << R"(this->routine(u"Server snapshot loaded"_qs);)" << QStringList { "Server snapshot loaded" };
    QTest::newRow("setMessage with tr") << R"(setMessage(tr("Connecting…"));)" << QStringList { "Connecting…" };
    QTest::newRow("named text constant")
        << R"(static constexpr char busyText[] = "Wait for the current request to finish";)"
        << QStringList { "Wait for the current request to finish" };
    // The delimiter `x` is needed because the text itself contains `)"`, which would end a plain
    // raw string.
    QTest::newRow("other constants are not messages")
        << R"x(static constexpr char fileDialogFilter[] = "CSV (*.csv)";)x" << QStringList {};
    QTest::newRow("server text or a literal")
        << R"(fail(serverText.isEmpty() ? QStringLiteral("Report page unavailable") : serverText);)"
        << QStringList { "Report page unavailable" };
    // The keys "error" and "message" are found as literals but dropped by isSentence() for their
    // small first letter.
    QTest::newRow("server text only") << R"(fail(reply.value("error").toObject().value("message").toString());)"
                                      << QStringList {};
    QTest::newRow("placeholder with arg")
        << R"(m_message = QStringLiteral("%1 rows loaded; more remain").arg(rows.size());)"
        << QStringList { "%1 rows loaded; more remain" };
    QTest::newRow("member assignment") << R"(m_message = QStringLiteral("Saved securely on this device");)"
                                       << QStringList { "Saved securely on this device" };
    QTest::newRow("comparison is not an assignment")
        << R"(if (m_message == QStringLiteral("Connecting…")) {})" << QStringList {};
    QTest::newRow("rule error out-parameter")
        << R"(if (error) *error = QStringLiteral("Select between 2 and 50 entries");)"
        << QStringList { "Select between 2 and 50 entries" };
    QTest::newRow("rule error through a helper")
        << R"(return refuse(error, QStringLiteral("Only a stopped entry can be split"));)"
        << QStringList { "Only a stopped entry can be split" };
    QTest::newRow("rule problem through a helper")
        << "setProblem(problem, QStringLiteral(\"Pending work must be acknowledged or explicitly \"\n"
           "                                    \"resolved before changing accounts\"));"
        << QStringList { "Pending work must be acknowledged or explicitly resolved before changing accounts" };
    QTest::newRow("message out-parameter")
        << R"(*message = QStringLiteral("Logout not confirmed; account and protected cache retained");)"
        << QStringList { "Logout not confirmed; account and protected cache retained" };
    QTest::newRow("snake_case code is no sentence") << R"(*error = QStringLiteral("queue_pending");)" << QStringList {};
    QTest::newRow("adjacent literals joined")
        << "fail(QStringLiteral(\"Secure local save failed; \"\n    \"blocked change retained\"));"
        << QStringList { "Secure local save failed; blocked change retained" };
    // In a raw string the scanner receives the backslash and its digits as written, so
    // decodeLiteral() is really exercised.
    QTest::newRow("escapes decoded") << R"(fail(QStringLiteral("Connecting\u2026"));)" << QStringList { "Connecting…" };
    QTest::newRow("escaped quote inside") << R"(fail("Say \"hi\" now");)" << QStringList { "Say \"hi\" now" };
    QTest::newRow("line comment ignored")
        << "// fail(\"Old message\");\nfail(\"Export failed\");" << QStringList { "Export failed" };
    QTest::newRow("block comment ignored")
        << "/* routine(\"Old message\"); */ routine(\"Import failed\");" << QStringList { "Import failed" };
    QTest::newRow("declaration without literals") << "void fail(const QString &message);" << QStringList {};
    QTest::newRow("other calls ignored") << R"(QFAIL("Not a status"); failed("Nor this");)" << QStringList {};
    // The fragment passes as a sentence, which is why kServerOrDynamic has to list it.
    QTest::newRow("literal prefix and server text")
        << R"(fail(QStringLiteral("HTTP ") + QString::number(status));)" << QStringList { "HTTP " };
}

void TestStatusTextCoverage::scannerFindsSentences()
{
    QFETCH(QString, source);
    QFETCH(QStringList, sentences);
    QCOMPARE(statusSentences(source), sentences);
}

void TestStatusTextCoverage::everyApplicationSentenceHasHebrewText()
{
    const QString appDir = QStringLiteral(TALLYWAY_SOURCE_DIR "/app");
    // A wrong path would give the iterator no files, and the test would pass without checking
    // anything.
    QVERIFY2(QFileInfo(appDir).isDir(), qPrintable(appDir));

    static const QRegularExpression placeholder(QStringLiteral(R"(%\d)"));
    QStringList missing;
    QDirIterator files(
        appDir, { QStringLiteral("*.cpp"), QStringLiteral("*.h") }, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        QFile file(path);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
        for (const QString &sentence : statusSentences(QString::fromUtf8(file.readAll()))) {
            // Compares the whole text, so a longer sentence that begins with "HTTP " is still
            // checked.
            if (kServerOrDynamic.contains(sentence))
                continue;
            // A placeholder stands for a number at run time.
            QString shown = sentence;
            // "%1 rows loaded; more remain" is looked up as "1 rows loaded; more remain", while
            // the report below names the sentence as it stands in the source.
            shown.replace(placeholder, QStringLiteral("1"));
            if (translate(shown) == kFallback)
                missing.append(QFileInfo(path).fileName() + QStringLiteral(": ") + sentence);
        }
    }
    // A repeated sentence is reported once per file name; all gaps are gathered first, so one run
    // shows the full list.
    missing.removeDuplicates();
    QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("No Hebrew text for:\n") + missing.join(QLatin1Char('\n'))));
}

QTEST_MAIN(TestStatusTextCoverage)
#include "tst_statustext_coverage.moc"
