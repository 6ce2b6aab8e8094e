/*
 * Tests the ImportRules functions on their own, with no controller, server or window: turning
 * bytes into text, and job JSON into requests, permitted actions, a next step and display texts.
 * Most tests are pairs, where a _data method lists named rows and its namesake runs once per row,
 * so a new case is usually just a new row. Job JSON is written as raw string literals and parsed
 * by one helper, which stops the program on malformed test data. The tests keep no state between
 * them, so they can run alone or in any order.
 */
#include "reports/importrules.h"

#include <QFile>
#include <QJsonDocument>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString workspace = QStringLiteral("4b0e1c7a-0d2f-4c53-9a55-3c2b1f0e9d11");
// Both ids hold only hex digits and hyphens, which percent-encoding leaves alone, so requests()
// can build expected paths by plain concatenation. In actions() and afterChunk(), QFETCH declares
// a local of the same name that hides this one.
const QString job = QStringLiteral("5d6c7b8a-1e2f-4a3b-9c4d-5e6f7a8b9c0d");

// Parses a job or an answer written in a test. Malformed text, or JSON that is an array or a bare
// value, ends the program through qFatal: otherwise a typo would become an empty object, and a row
// that expects nothing would still pass. "{}" is accepted.
QJsonObject object(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        qFatal("test JSON does not parse: %s", json.constData());
    return document.object();
}

// With bom the encoder writes FF FE first, so "a,b" becomes FF FE 61 00 2C 00 62 00; the default
// flag leaves those two bytes out.
QByteArray utf16le(const QString &text, bool bom)
{
    QStringEncoder encoder(
        QStringEncoder::Utf16LE, bom ? QStringEncoder::Flag::WriteBom : QStringEncoder::Flag::Default);
    return encoder.encode(text);
}

} // namespace

// Qt Test finds the tests through these private slots. A slot ending in _data is not a test
// itself: it fills the table for the slot without the suffix. QFETCH looks a column up by name,
// and its type must match the one given to addColumn.
class TestImportRules : public QObject
{
    Q_OBJECT

private slots:
    void sizeAllowed_data();
    void sizeAllowed();
    void decodeUtf8_data();
    void decodeUtf8();
    void readCsv_data();
    void readCsv();
    void readCsvFromFiles();
    void requests();
    void actions_data();
    void actions();
    void afterChunk_data();
    void afterChunk();
    void texts_data();
    void texts();
    void historyRows();
    void failureMessage_data();
    void failureMessage();
};

void TestImportRules::sizeAllowed_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("allowed");

    // The casts matter: a plain 0 is an int and would not match the qint64 column. The limit
    // itself is allowed, so 900,000 passes and 900,001 is the first size refused.
    QTest::newRow("empty file") << qint64(0) << true;
    QTest::newRow("900,000 bytes") << qint64(900000) << true;
    QTest::newRow("900,001 bytes") << qint64(900001) << false;
    // An upper bound alone would let -1 through, as it is below 900,000; this row holds the lower
    // bound in place.
    QTest::newRow("negative, an unreadable size") << qint64(-1) << false;
}

void TestImportRules::sizeAllowed()
{
    QFETCH(qint64, size);
    QFETCH(bool, allowed);
    QCOMPARE(ImportRules::sizeAllowed(size), allowed);
}

void TestImportRules::decodeUtf8_data()
{
    // Byte columns need an explicit QByteArray, because QTest stores a bare string literal as a
    // QString. In rows with valid set to false the text column is only a filler: decodeUtf8() does
    // not compare it.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("text");

    const QString hebrew = QString::fromUtf8("תיאור,פרויקט\nפגישה,לקוח");
    QTest::newRow("empty") << QByteArray() << true << QString();
    QTest::newRow("ASCII") << QByteArray("Description,Project\nMeeting,Acme\n") << true
                           << "Description,Project\nMeeting,Acme\n";
    QTest::newRow("Hebrew") << hebrew.toUtf8() << true << hebrew;
    QTest::newRow("emoji") << QByteArray("Lunch \xF0\x9F\x8D\x95,x") << true << QString::fromUtf8("Lunch 🍕,x");
    // F4 8F BF BF is 0x100000 + 0xF000 + 0xFC0 + 0x3F = 0x10FFFF, the last code point there is.
    // The row "above U+10FFFF" is its neighbour: F4 90 80 80 gives 0x110000 and must fail.
    QTest::newRow("largest code point") << QByteArray("\xF4\x8F\xBF\xBF") << true << QString::fromUcs4(U"\U0010FFFF");
    // U+FFFD is also what lenient decoders put in place of bad bytes. Here it is properly encoded
    // in the input, so searching the decoded text for it cannot serve as the error check.
    QTest::newRow("replacement character itself") << QByteArray("\xEF\xBF\xBD") << true << QString(QChar(0xFFFD));
    // The literal is split because a hex escape takes in every hex digit that follows: written
    // together, \xBF and the letter a would be read as the single escape \xBFa. The other split
    // literals below have the same reason.
    QTest::newRow("leading BOM") << QByteArray("\xEF\xBB\xBF"
                                               "a,b\n")
                                 << true << "a,b\n";
    QTest::newRow("BOM and Hebrew") << QByteArray("\xEF\xBB\xBF") + hebrew.toUtf8() << true << hebrew;
    QTest::newRow("BOM only") << QByteArray("\xEF\xBB\xBF") << true << QString();
    // Only one BOM at the very start is dropped. Anywhere else, even directly after the first, the
    // same three bytes are content and stay as U+FEFF.
    QTest::newRow("BOM in the middle kept") << QByteArray("a\xEF\xBB\xBF"
                                                          "b")
                                            << true << QStringLiteral("a") + QChar(0xFEFF) + QStringLiteral("b");
    QTest::newRow("two BOMs keep the second") << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF"
                                                            "a")
                                              << true << QChar(0xFEFF) + QStringLiteral("a");
    // E9 announces a three-byte sequence, but the comma after it is not a continuation byte.
    QTest::newRow("Latin-1") << QByteArray("caf\xE9,x\n") << false << QString();
    QTest::newRow("Windows-1255 Hebrew") << QByteArray("\xF9\xEC\xE5\xED") << false << QString();
    QTest::newRow("UTF-16LE with BOM") << utf16le("a,b", true) << false << QString();
    // The first letter, U+05EA, is stored as EA 05: a three-byte lead followed by a byte that
    // cannot continue it. ASCII text in this form would not show a refusal, since 61 00 2C 00 is
    // valid UTF-8 with NULs in it.
    QTest::newRow("UTF-16LE Hebrew without BOM") << utf16le(hebrew, false) << false << QString();
    // An overlong form spends more bytes than the character needs: C0 AF and E0 80 AF both carry
    // the value 0x2F, a slash, which UTF-8 allows only as the single byte 2F.
    QTest::newRow("overlong slash") << QByteArray("\xC0\xAF") << false << QString();
    QTest::newRow("overlong NUL") << QByteArray("\xC0\x80") << false << QString();
    QTest::newRow("overlong three bytes") << QByteArray("\xE0\x80\xAF") << false << QString();
    // ED A0 80 works out to 0xD800 and ED BF BF to 0xDFFF, the two ends of the surrogate range.
    // Surrogates belong to UTF-16 alone, so even a matching pair, as in the third row, is refused.
    QTest::newRow("encoded high surrogate") << QByteArray("\xED\xA0\x80") << false << QString();
    QTest::newRow("encoded low surrogate") << QByteArray("\xED\xBF\xBF") << false << QString();
    QTest::newRow("encoded surrogate pair") << QByteArray("\xED\xA0\xBD\xED\xB8\x80") << false << QString();
    QTest::newRow("above U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << false << QString();
    // E2 announces three bytes and only two are there. A decoder that holds an incomplete ending
    // back for more input sees no error yet, so the end of the data has to be checked as well.
    QTest::newRow("truncated ending") << QByteArray("a,b\n\xE2\x82") << false << QString();
    QTest::newRow("truncated emoji") << QByteArray("x\xF0\x9F\x8D") << false << QString();
    QTest::newRow("lone continuation byte") << QByteArray("a\x80"
                                                          "b")
                                            << false << QString();
    QTest::newRow("byte FF") << QByteArray("\xFF") << false << QString();
    QTest::newRow("truncated BOM") << QByteArray("\xEF\xBB"
                                                 "a")
                                   << false << QString();
}

void TestImportRules::decodeUtf8()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, valid);
    QFETCH(QString, text);

    // The marker text proves that a failed decode leaves the caller's string alone: with an empty
    // start value, a function that cleared it would look the same as one that did not write.
    QString decoded = QStringLiteral("untouched");
    QCOMPARE(ImportRules::decodeUtf8(bytes, &decoded), valid);
    if (valid)
        QCOMPARE(decoded, text);
    else
        QCOMPARE(decoded, QStringLiteral("untouched"));
}

void TestImportRules::readCsv_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("error");

    QTest::newRow("900,000 bytes") << QByteArray(900000, 'a') << true << QString();
    // The messages are spelled out here instead of taken from ImportRules, so a change of wording
    // there fails this test.
    QTest::newRow("900,001 bytes") << QByteArray(900001, 'a') << false << "CSV unavailable or exceeds 900KB limit";
    // These bytes break both rules, and the size message is expected: the limit is checked before
    // the encoding.
    QTest::newRow("too large and not UTF-8")
        << QByteArray(900001, '\xFF') << false << "CSV unavailable or exceeds 900KB limit";
    QTest::newRow("not UTF-8") << QByteArray("caf\xE9") << false << "CSV must be UTF-8";
    QTest::newRow("empty") << QByteArray() << true << QString();
}

void TestImportRules::readCsv()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, accepted);
    QFETCH(QString, error);

    QString content;
    QString problem;
    QCOMPARE(ImportRules::readCsv(bytes, &content, &problem), accepted);
    QCOMPARE(problem, error);
    // Encoding the text again gives back the input only because no accepted row starts with a BOM.
    // Such a row would differ by the three dropped bytes.
    if (accepted)
        QCOMPARE(content.toUtf8(), bytes);
}

void TestImportRules::readCsvFromFiles()
{
    // As the upload reads a file: at most one byte more than the limit.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Answers with a bool because QVERIFY contains a plain return, which does not fit a lambda
    // that returns a value. The QVERIFY around each call then reports the failing case.
    const auto check = [&](const QByteArray &bytes, bool accepted, const QString &error) {
        QFile file(dir.filePath("export.csv"));
        // Every call reuses the same file name, so Truncate is needed to keep the end of a longer
        // earlier file out of a shorter one.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            return false;
        file.close();
        if (!file.open(QIODevice::ReadOnly))
            return false;
        const bool sizeOk = ImportRules::sizeAllowed(file.size());
        QString content;
        QString problem;
        // When the size is refused, readCsv is not called and problem stays empty. The extra byte
        // lets readCsv notice a file that grew after its size was taken: reading exactly 900,000
        // bytes would make it look acceptable.
        const bool ok = sizeOk && ImportRules::readCsv(file.read(ImportRules::maxCsvBytes + 1), &content, &problem);
        // The message is compared only when a file of allowed size is refused. For 900,001 bytes
        // sizeOk is false, so ok == accepted settles it; for accepted files the decoded text is
        // not checked here.
        return ok == accepted && (accepted || !sizeOk || problem == error);
    };
    const QByteArray bomHebrew = QByteArray("\xEF\xBB\xBF") + QString::fromUtf8("שעות,תיאור\n").toUtf8();
    QVERIFY(check(bomHebrew, true, QString()));
    QVERIFY(check(QByteArray(900000, 'x'), true, QString()));
    QVERIFY(check(QByteArray(900001, 'x'), false, QString()));
    QVERIFY(check(QByteArray("a,b\n\xE2\x82"), false, QStringLiteral("CSV must be UTF-8")));
}

void TestImportRules::requests()
{
    // Objects are compared by content, so the order of keys does not matter. assign_to_me is not
    // an argument, yet it must be sent as true.
    QCOMPARE(ImportRules::previewBody("a,b\n", "Asia/Jerusalem", "csv-export"),
        object(
            R"({"content":"a,b\n","timezone":"Asia/Jerusalem","source_namespace":"csv-export","assign_to_me":true})"));
    // The job's checksum goes out under another name, preview_checksum, next to a limit of 25. The
    // job's id is not part of the body; it belongs in the path.
    QCOMPARE(ImportRules::chunkBody(object(R"({"id":"j","checksum":"sha256:99"})")),
        object(R"({"preview_checksum":"sha256:99","limit":25})"));
    QCOMPARE(ImportRules::previewPath(workspace), "/workspaces/" + workspace + "/imports/csv/preview");
    QCOMPARE(ImportRules::historyPath(workspace), "/workspaces/" + workspace + "/imports");
    QCOMPARE(ImportRules::jobPath(job), "/imports/" + job);
    QCOMPARE(ImportRules::jobActionPath(job, "apply"), "/imports/" + job + "/apply");
    QCOMPARE(ImportRules::jobActionPath(job, "reconcile"), "/imports/" + job + "/reconcile");
    // An id is one path segment, whatever it holds.
    QCOMPARE(ImportRules::jobActionPath("x/../../workspaces/w", "cancel"),
        QStringLiteral("/imports/x%2F..%2F..%2Fworkspaces%2Fw/cancel"));
    QCOMPARE(ImportRules::jobPath("a?b#c"), QStringLiteral("/imports/a%3Fb%23c"));
    QCOMPARE(ImportRules::previewPath("w/../../me?x"),
        QStringLiteral("/workspaces/w%2F..%2F..%2Fme%3Fx/imports/csv/preview"));
    QCOMPARE(ImportRules::historyPath("w#1"), QStringLiteral("/workspaces/w%231/imports"));
    // Without an id the result is an empty path, not "/imports/" or "/imports//pause".
    QVERIFY(ImportRules::jobPath(QString()).isEmpty());
    QVERIFY(ImportRules::jobActionPath(QString(), "pause").isEmpty());
}

void TestImportRules::actions_data()
{
    // The lists are compared in order as well as content, so the order of the names is part of the
    // rule.
    QTest::addColumn<QByteArray>("job");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("preview, invalid rows")
        << QByteArray(R"({"id":"j","state":"preview","invalid":3})") << QStringList { "cancel" };
    QTest::newRow("preview, clean, rollback none")
        << QByteArray(R"({"id":"j","state":"preview","invalid":0,"rollback_state":"none"})")
        << QStringList { "apply", "cancel" };
    QTest::newRow("preview, clean, no rollback key")
        << QByteArray(R"({"id":"j","state":"preview","invalid":0})") << QStringList { "apply", "cancel" };
    // A missing invalid count is treated as zero, so apply is still offered.
    QTest::newRow("preview, invalid absent")
        << QByteArray(R"({"id":"j","state":"preview"})") << QStringList { "apply", "cancel" };
    QTest::newRow("preview, rollback open")
        << QByteArray(R"({"id":"j","state":"preview","invalid":0,"rollback_state":"pending"})")
        << QStringList { "cancel" };
    // Only a missing rollback_state or exactly "none" leaves apply available. Null, a number and
    // "None" are all present with another value, and each withdraws apply while keeping cancel.
    QTest::newRow("preview, rollback null")
        << QByteArray(R"({"id":"j","state":"preview","rollback_state":null})") << QStringList { "cancel" };
    QTest::newRow("preview, rollback not text")
        << QByteArray(R"({"id":"j","state":"preview","rollback_state":0})") << QStringList { "cancel" };
    QTest::newRow("preview, rollback None")
        << QByteArray(R"({"id":"j","state":"preview","rollback_state":"None"})") << QStringList { "cancel" };
    QTest::newRow("running, clean") << QByteArray(R"({"id":"j","state":"running","invalid":0})")
                                    << QStringList { "apply", "pause", "cancel" };
    QTest::newRow("running, invalid rows")
        << QByteArray(R"({"id":"j","state":"running","invalid":1})") << QStringList { "pause", "cancel" };
    QTest::newRow("needs attention") << QByteArray(R"({"id":"j","state":"needs_attention","invalid":0})")
                                     << QStringList { "apply", "pause", "cancel" };
    // A paused job offers resume in place of both apply and pause.
    QTest::newRow("paused") << QByteArray(R"({"id":"j","state":"paused","invalid":0})")
                            << QStringList { "resume", "cancel" };
    QTest::newRow("completed") << QByteArray(R"({"id":"j","state":"completed","invalid":0})")
                               << QStringList { "reconcile" };
    QTest::newRow("cancelled") << QByteArray(R"({"id":"j","state":"cancelled"})") << QStringList();
    QTest::newRow("unknown state") << QByteArray(R"({"id":"j","state":"archived"})") << QStringList();
    // A job without a usable id gets no actions whatever its state, which fits jobActionPath()
    // having no path for an empty id.
    QTest::newRow("no id") << QByteArray(R"({"state":"preview","invalid":0})") << QStringList();
    QTest::newRow("empty id") << QByteArray(R"({"id":"","state":"completed"})") << QStringList();
    QTest::newRow("no job") << QByteArray("{}") << QStringList();
}

void TestImportRules::actions()
{
    QFETCH(QByteArray, job);
    QFETCH(QStringList, expected);
    QCOMPARE(ImportRules::actions(object(job)), expected);
}

void TestImportRules::afterChunk_data()
{
    QTest::addColumn<QByteArray>("job");
    QTest::addColumn<bool>("pauseRequested");
    QTest::addColumn<qint64>("previousCheckpoint");
    QTest::addColumn<QString>("decision");

    // The rows settle an order of precedence. No more rows, or a job the server has paused, gives
    // "done" even if a pause was requested. Next a requested pause gives "pause", ahead of both
    // invalid rows and a checkpoint that stands still. Without one, invalid rows give "done" and a
    // checkpoint that did not rise gives "stalled"; otherwise the answer is "continue".
    const QByteArray moreRunning = R"({"id":"j","state":"running","invalid":0,"has_more":true,"checkpoint":50})";
    const QByteArray lastChunk = R"({"id":"j","state":"completed","invalid":0,"has_more":false,"checkpoint":120})";
    const QByteArray moreInvalid = R"({"id":"j","state":"running","invalid":2,"has_more":true,"checkpoint":50})";
    const QByteArray morePaused = R"({"id":"j","state":"paused","invalid":0,"has_more":true,"checkpoint":50})";

    // A previous checkpoint of -1 stands for no earlier chunk.
    QTest::newRow("more rows") << moreRunning << false << qint64(-1) << "continue";
    QTest::newRow("more rows, checkpoint advanced") << moreRunning << false << qint64(25) << "continue";
    QTest::newRow("more rows, pause requested") << moreRunning << true << qint64(25) << "pause";
    QTest::newRow("last chunk") << lastChunk << false << qint64(100) << "done";
    QTest::newRow("last chunk, pause requested") << lastChunk << true << qint64(100) << "done";
    QTest::newRow("invalid rows appeared") << moreInvalid << false << qint64(25) << "done";
    QTest::newRow("invalid rows, pause requested") << moreInvalid << true << qint64(25) << "pause";
    QTest::newRow("server paused it") << morePaused << false << qint64(25) << "done";
    QTest::newRow("server paused it, pause requested") << morePaused << true << qint64(25) << "done";
    QTest::newRow("has_more absent") << QByteArray(R"({"id":"j","state":"running","invalid":0})") << false << qint64(-1)
                                     << "done";
    // The job is at 50 and was at 50 before, so the chunk moved nothing; continuing on such
    // answers could go on without end. Going back from 75 to 50 counts the same.
    QTest::newRow("checkpoint unchanged") << moreRunning << false << qint64(50) << "stalled";
    QTest::newRow("checkpoint went back") << moreRunning << false << qint64(75) << "stalled";
    // A missing checkpoint reads as 0, which is not above the previous 0.
    QTest::newRow("checkpoint absent twice")
        << QByteArray(R"({"id":"j","state":"running","has_more":true})") << false << qint64(0) << "stalled";
    QTest::newRow("checkpoint unchanged, pause requested") << moreRunning << true << qint64(50) << "pause";
    QTest::newRow("checkpoint unchanged, last chunk") << lastChunk << false << qint64(120) << "done";
}

void TestImportRules::afterChunk()
{
    QFETCH(QByteArray, job);
    QFETCH(bool, pauseRequested);
    QFETCH(qint64, previousCheckpoint);
    QFETCH(QString, decision);
    QCOMPARE(ImportRules::afterChunk(object(job), pauseRequested, previousCheckpoint), decision);
    // Rows with a negative previous checkpoint are run again without the argument, so leaving it
    // out must mean the same as having no earlier chunk.
    if (previousCheckpoint < 0)
        QCOMPARE(ImportRules::afterChunk(object(job), pauseRequested), decision);
}

void TestImportRules::texts_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("progress");
    QTest::addColumn<QString>("reconciliation");
    QTest::addColumn<QString>("label");

    // The label's time is cut to the minute and not converted: 2024-03-01T10:15:30Z shows as
    // 2024-03-01 10:15.
    QTest::newRow("complete") << QByteArray(R"({"state":"running","checkpoint":50,"total":120,"matched":118,
            "mismatched":1,"invalid":1,"created_at":"2024-03-01T10:15:30Z","source_namespace":"csv-export"})")
                              << QString::fromUtf8("Import: running · 50 / 120")
                              << QString::fromUtf8("Reconciliation: 118 matched · 1 mismatched · 1 invalid")
                              << QString::fromUtf8("2024-03-01 10:15 · csv-export · running");
    // Missing counts show as 0 and missing texts as nothing, but the separators stay, which is why
    // the label begins with a space and a dot.
    QTest::newRow("counts absent") << QByteArray(R"({"state":"preview"})")
                                   << QString::fromUtf8("Import: preview · 0 / 0")
                                   << QString::fromUtf8("Reconciliation: 0 matched · 0 mismatched · 0 invalid")
                                   << QString::fromUtf8(" ·  · preview");
    // A date without a time is shown as it is, with no trailing space or made-up hour.
    QTest::newRow("date only") << QByteArray(R"({"state":"completed","checkpoint":120,"total":120,
            "created_at":"2024-03-01","source_namespace":"toggl"})")
                               << QString::fromUtf8("Import: completed · 120 / 120")
                               << QString::fromUtf8("Reconciliation: 0 matched · 0 mismatched · 0 invalid")
                               << QString::fromUtf8("2024-03-01 · toggl · completed");
}

void TestImportRules::texts()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, progress);
    QFETCH(QString, reconciliation);
    QFETCH(QString, label);

    QCOMPARE(ImportRules::progressText(object(json)), progress);
    QCOMPARE(ImportRules::reconciliationText(object(json)), reconciliation);
    QCOMPARE(ImportRules::historyLabel(object(json)), label);
}

// Three items give two rows: the entry that is not an object is skipped and the others keep the
// server's order. The label is added to each row, and created_at keeps its full original value.
void TestImportRules::historyRows()
{
    const QJsonArray rows = ImportRules::historyRows(object(R"({"items":[
        {"id":"b","state":"completed","source_namespace":"csv-export","created_at":"2024-03-02T08:00:00Z"},
        "not a row",
        {"id":"a","state":"paused","source_namespace":"csv-export","created_at":"2024-03-01T10:15:30Z"}]})"));
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.at(0).toObject().value("id").toString(), QStringLiteral("b"));
    QCOMPARE(rows.at(0).toObject().value("label").toString(),
        QString::fromUtf8("2024-03-02 08:00 · csv-export · completed"));
    QCOMPARE(
        rows.at(1).toObject().value("label").toString(), QString::fromUtf8("2024-03-01 10:15 · csv-export · paused"));
    QCOMPARE(rows.at(1).toObject().value("created_at").toString(), QStringLiteral("2024-03-01T10:15:30Z"));
    // An answer without items gives an empty list.
    QVERIFY(ImportRules::historyRows(QJsonObject()).isEmpty());
}

void TestImportRules::failureMessage_data()
{
    // The operation is stored as an int and cast back to the enum in failureMessage(). With "{}"
    // as the answer, each operation falls back to its own text.
    QTest::addColumn<int>("operation");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("message");

    QTest::newRow("preview") << int(ImportRules::Operation::Preview) << QByteArray("{}") << "Import preview failed";
    QTest::newRow("open") << int(ImportRules::Operation::Open) << QByteArray("{}") << "Import unavailable";
    QTest::newRow("history") << int(ImportRules::Operation::History) << QByteArray("{}")
                             << "Import history unavailable";
    QTest::newRow("apply") << int(ImportRules::Operation::Apply) << QByteArray("{}") << "Import failed";
    QTest::newRow("control") << int(ImportRules::Operation::Control) << QByteArray("{}") << "Import control failed";
    QTest::newRow("reconcile") << int(ImportRules::Operation::Reconcile) << QByteArray("{}") << "Reconciliation failed";
    // A message from the server replaces the operation's own text, and the error code is not
    // shown.
    QTest::newRow("server message") << int(ImportRules::Operation::Apply)
                                    << QByteArray(
                                           R"({"error":{"code":"CHECKSUM_MISMATCH","message":"Preview changed"}})")
                                    << "Preview changed";
    // A message that is not a string is ignored, so the operation's own text is used.
    QTest::newRow("message not text") << int(ImportRules::Operation::Control)
                                      << QByteArray(R"({"error":{"message":false}})") << "Import control failed";
}

void TestImportRules::failureMessage()
{
    QFETCH(int, operation);
    QFETCH(QByteArray, answer);
    QFETCH(QString, message);
    QCOMPARE(ImportRules::failureMessage(ImportRules::Operation(operation), object(answer)), message);
}

// The guiless main creates only a QCoreApplication, so these tests need no display or platform
// plugin.
QTEST_GUILESS_MAIN(TestImportRules)
#include "tst_importrules.moc"
