// The durable state's text parsed with its time entries in pieces on several threads: on every text,
// valid or not, the document and the error are those of QJsonDocument::fromJson, and on a plain
// state the pieces are really used.
#include "sync/durablejson.h"
#include "sync/jsoncompact.h"
#include "sync/jsonidentity.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {

// The description goes into the text as it stands, so a caller passes it already escaped for JSON,
// or broken on purpose. The number is both id and version: entryText(3, "x") gives "e-3" and
// version 3, so an entry can be told by its place.
QByteArray entryText(int n, const QByteArray &description)
{
    return "{\"id\":\"e-" + QByteArray::number(n) + "\",\"description\":\"" + description
        + "\",\"start_at\":\"2025-03-01T08:00:00Z\",\"stop_at\":null,\"version\":" + QByteArray::number(n) + "}";
}

// A state as the application writes it: the other members first, the snapshot last.
QByteArray stateText(const QByteArrayList &entries, const QByteArray &before = "\"catalog\":{\"projects\":[]},",
    const QByteArray &after = "")
{
    // The entries are joined without white space, so two neighbours meet as },{" in the text. A
    // non-empty before must end in a comma and a non-empty after must begin with one, or the state
    // is no longer valid JSON.
    return "{\"auth\":{},\"queue\":[{\"status\":\"pending\"}],\"workspace\":\"w\",\"snapshot\":{" + before
        + "\"time_entries\":[" + entries.join(',') + "]" + after + "}}";
}

// A snapshot as a server sends it: its own members around the entries.
QByteArray snapshotText(const QByteArrayList &entries, const QByteArray &before = "\"catalog\":{\"projects\":[]},",
    const QByteArray &after = "")
{
    // The same comma rules as in stateText, but the entries lie one level less deep, which moves
    // the nesting limit by one in the rows below.
    return "{" + before + "\"time_entries\":[" + entries.join(',') + "]" + after + "}";
}

// Descriptions repeat after seven entries while ids and versions do not, so two entries with the
// same description still differ.
QByteArrayList plainEntries(int count)
{
    QByteArrayList entries;
    for (int n = 0; n < count; ++n)
        entries.append(entryText(n, "Task " + QByteArray::number(n % 7)));
    return entries;
}

// Gives depth arrays one inside the other: 2 gives [[]].
QByteArray nested(int depth)
{
    return QByteArray(depth, '[') + QByteArray(depth, ']');
}

} // namespace

// The two SameAsOnePass tests share one checker and differ in the parser they hand to it. The
// large tests use the default piece sizes, and the sharing tests also look at which data the new
// document holds in common with the previous one.
class TestDurableJson : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls the slot ending in _data first and then runs its partner once for each row it
    // added.
    void sameAsOnePass_data();
    void sameAsOnePass();
    void snapshotSameAsOnePass_data();
    void snapshotSameAsOnePass();
    void largeStateInPieces();
    void snapshotSharedWithPrevious_data();
    void snapshotSharedWithPrevious();
    void largeSnapshotSharedInSmallPieces();
};

void TestDurableJson::sameAsOnePass_data()
{
    QTest::addColumn<QByteArray>("text");
    // True demands that no piece count falls back and that at least one count really cuts the
    // text. False demands only the right result, however it was reached.
    QTest::addColumn<bool>("inPieces"); // whether every cut must give pieces that parse

    const QByteArrayList ten = plainEntries(10);
    QTest::newRow("empty text") << QByteArray() << false;
    QTest::newRow("empty object") << QByteArray("{}") << false;
    QTest::newRow("no snapshot") << QByteArray(R"({"auth":{},"queue":[],"workspace":"w"})") << false;
    QTest::newRow("snapshot without entries") << QByteArray(R"({"snapshot":{"catalog":{}},"workspace":"w"})") << false;
    QTest::newRow("no entries") << stateText({}) << false;
    QTest::newRow("one entry") << stateText(plainEntries(1)) << false;
    QTest::newRow("two entries") << stateText(plainEntries(2)) << true;
    QTest::newRow("ten entries") << stateText(ten) << true;
    QTest::newRow("entries first in the snapshot, members after")
        << stateText(ten, "", R"(,"timesheet_periods":[{"status":"submitted"}],"z":{"a":[1,{"b":"}]"}]})") << true;
    QTest::newRow("snapshot first, members after it")
        << QByteArray("{\"snapshot\":{\"time_entries\":[" + ten.join(',') + "]},\"workspace\":\"w\",\"z\":[]}") << true;
    QTest::newRow("laid out with white space")
        << QJsonDocument::fromJson(stateText(ten)).toJson(QJsonDocument::Indented) << false;

    // Strings that look like the cuts, escapes, and text beyond ASCII.
    QByteArrayList odd = ten;
    // Here },{ is followed by the backslash of an escaped quote, so it differs from a real
    // boundary between entries by that one character.
    odd[1] = entryText(1, R"(a},{\"id\":\"x\"}],\"snapshot\":{)");
    // The two backslashes are one escaped backslash, so the quote after them does end the string.
    // Looking only at the character before a quote would take it for an escaped one.
    odd[2] = entryText(2, R"(ends in a backslash \\)");
    odd[3] = entryText(3, R"(quote \" and \\\" and \/ \b\f\n\r\t)");
    // The text holds raw UTF-8 of two and four bytes a character, then characters written as
    // escapes, the last of them a surrogate pair.
    odd[4] = entryText(4, "\xd7\xa1\xd7\x99\xd7\x9b\xd7\x95\xd7\x9d \xf0\x9f\x98\x80 \\u05d0 \\ud83d\\ude00");
    odd[5] = entryText(5, R"(\u0000 and },{ and ]},{ x)");
    QTest::newRow("odd strings") << stateText(odd) << true;
    // A cut there would fall inside the string: that piece fails and the text is read in one pass.
    odd[6] = entryText(6, R"(ends like a cut },{)");
    // The closing quote of the description completes },{" here, exactly the characters that stand
    // between two real entries.
    QTest::newRow("string ending like a cut") << stateText(odd) << false;
    QByteArrayList objectsInside = ten;
    // The two objects in "parts" also meet as },{" but inside an entry; a cut there would leave
    // both sides with unbalanced brackets.
    objectsInside[4] = R"({"id":"e-4","parts":[{"a":1},{"b":2}],"tags":[]})";
    QTest::newRow("objects in an array inside an entry") << stateText(objectsInside) << false;
    QTest::newRow("values that are not objects")
        << stateText({ "1", "\"text\"", "null", entryText(1, "x"), "[]", "{}", "true", entryText(2, "y") }) << false;
    // Parsing pays no heed to ids: the three entries stay in the array, in their order.
    QTest::newRow("same id twice") << stateText({ entryText(1, "first"), entryText(1, "second"), entryText(1, "") })
                                   << true;

    // Members the pieces must not be taken from.
    QTest::newRow("second snapshot after")
        << QByteArray("{\"snapshot\":{\"time_entries\":[" + ten.join(',') + "]},\"snapshot\":{\"time_entries\":[]}}")
        << false;
    // The expected document comes from QJsonDocument, so which of two members with the same key
    // counts is its decision; entries taken from one of them must not override that.
    QTest::newRow("second snapshot before")
        << QByteArray("{\"snapshot\":1,\"snapshot\":{\"time_entries\":[" + ten.join(',') + "]}}") << false;
    QTest::newRow("second entries member after") << stateText(ten, "", ",\"time_entries\":[{\"id\":\"z\"}]") << false;
    QTest::newRow("second entries member before") << stateText(ten, "\"time_entries\":{},") << false;
    QTest::newRow("snapshot key written with an escape")
        << QByteArray("{\"snapsho\\u0074\":{\"time_entries\":[" + ten.join(',') + "]}}") << false;
    QTest::newRow("entries key written with an escape after")
        << stateText(ten, "", ",\"time_entrie\\u0073\":[]") << false;
    QTest::newRow("entries not an array") << QByteArray(R"({"snapshot":{"time_entries":{"a":{},"b":{}}}})") << false;
    // The right keys at the wrong depth: the entries belong to an object inside an array, not to
    // the snapshot itself.
    QTest::newRow("snapshot not an object") << QByteArray(R"({"snapshot":[{"time_entries":[{},{}]}]})") << false;
    QTest::newRow("top level an array") << QByteArray("[" + ten.join(',') + "]") << false;

    // Nesting at and beyond the parser's limit, inside an entry.
    for (int depth : { 1019, 1020, 1021, 1022, 1023 }) {
        QByteArrayList deep = ten;
        // Four levels surround the nested arrays: the state, the snapshot, the list and the entry.
        // With QJsonDocument's limit of 1024 levels, depth 1020 is the last that parses. An entry
        // parsed apart from those levels would have room for more, so a piece could accept what
        // the whole text must refuse.
        deep[5] = "{\"id\":\"deep\",\"n\":" + nested(depth) + "}";
        QTest::addRow("nesting %d deep inside an entry", depth) << stateText(deep) << false;
    }

    // Malformed texts: the same failure at the same offset.
    const QByteArray good = stateText(ten);
    // The text ends in ]}} so leaving out three characters keeps the entries whole but unclosed,
    // and leaving out one drops just the last brace.
    for (const qsizetype cut : { qsizetype(1), good.size() / 3, good.size() / 2, good.size() - 3, good.size() - 1 })
        QTest::addRow("cut at %lld", qlonglong(cut)) << good.left(cut) << false;
    // The entries are all sound here; the failure lies behind the end of the state, where no piece
    // of entries would show it.
    QTest::newRow("text after the end") << good + "x" << false;
    QTest::newRow("second value after the end") << good + "{}" << false;
    QByteArrayList broken = ten;
    // The string runs on through },{ and ends at the quote meant to open the next entry's "id", so
    // the parser stumbles in entry 7, not in 6. From there on, quotes that open and quotes that
    // close have changed places.
    broken[6] = R"({"id":"e-6","description":"unterminated})";
    QTest::newRow("unterminated string in an entry") << stateText(broken) << false;
    broken = ten;
    broken[3] = R"({"id":"e-3","n":01})";
    QTest::newRow("bad number in an entry") << stateText(broken) << false;
    broken = ten;
    broken[7] = R"({"id":"e-7" "n":1})";
    QTest::newRow("missing comma in an entry") << stateText(broken) << false;
    // The empty last element makes join() leave a comma right before the closing bracket.
    QTest::newRow("comma before the end of the entries") << stateText(ten + QByteArrayList { QByteArray() }) << false;
    broken = ten;
    broken[2] = R"({"id":"e-2"]})";
    QTest::newRow("wrong closing bracket") << stateText(broken) << false;
    // The closing bracket of the list is missing, so the first brace after the entries meets an
    // open array.
    QTest::newRow("entries never closed")
        << QByteArray("{\"snapshot\":{\"time_entries\":[" + ten.join(',') + "}}") << false;
    // The tab and the byte 1 stand in the strings unescaped; whatever one pass makes of them is
    // what is expected.
    QTest::newRow("control character in a string")
        << stateText({ entryText(1, "a\tb"), entryText(2, "c\x01") }) << false;
}

namespace {

using Parser = QJsonDocument (*)(const QByteArray &, QJsonParseError *, qsizetype, int);

// Parses the text with piece counts from 1 to 14 and a minimum piece of one byte, so that even
// these short texts can be cut, and holds each result against a single QJsonDocument pass. The
// trace then shows whether the result came from pieces, which the document alone cannot tell.
void checkSameAsOnePass(const QByteArray &text, bool inPieces, Parser parse)
{
    QJsonParseError expectedError;
    const QJsonDocument expected = QJsonDocument::fromJson(text, &expectedError);
    // Every possible number of pieces up to one per few bytes, so that the cuts fall everywhere.
    bool cut = false;
    for (int pieces = 1; pieces <= 14; ++pieces) {
        QJsonParseError error;
        // Filled with values that must not survive: a successful parse has to write NoError and
        // its offset too, and a leftover -7 would show.
        error.error = QJsonParseError::GarbageAtEnd;
        error.offset = -7;
        const QJsonDocument document = parse(text, &error, 1, pieces);
        QCOMPARE(document, expected);
        QCOMPARE(document.toJson(QJsonDocument::Compact), expected.toJson(QJsonDocument::Compact));
        QCOMPARE(error.error, expectedError.error);
        QCOMPARE(error.offset, expectedError.offset);
        // Read straight after the parse it describes, before the next round replaces it.
        const DurableJson::Trace trace = DurableJson::lastTrace();
        // Trimmed to what it holds, however it was put together.
        if (document.isObject())
            QCOMPARE(JsonCompact::unusedRoom(document.object()), 0);
        if (inPieces)
            QVERIFY2(!trace.fellBack, qPrintable(QString::number(pieces)));
        // A count of 1 is not expected to cut, so one count out of the fourteen that gives more
        // than one piece is enough.
        cut = cut || trace.pieces > 1;
        if (expectedError.error != QJsonParseError::NoError)
            QVERIFY(trace.pieces == 0 || trace.fellBack);
    }
    // Without this a row would also pass if the parser quietly read the text in one piece at every
    // count.
    if (inPieces)
        QVERIFY(cut);
    // Without an error to fill in.
    QCOMPARE(parse(text, nullptr, 1, 3), expected);
}

} // namespace

void TestDurableJson::sameAsOnePass()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, inPieces);
    checkSameAsOnePass(text, inPieces, &DurableJson::parse);
}

// A server's snapshot, its entries a member of the top object, read the same way.
void TestDurableJson::snapshotSameAsOnePass_data()
{
    // The columns mean the same as for the states, since both tests end in the same checker.
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("inPieces");

    const QByteArrayList ten = plainEntries(10);
    QTest::newRow("empty object") << QByteArray("{}") << false;
    QTest::newRow("no entries") << snapshotText({}) << false;
    QTest::newRow("ten entries") << snapshotText(ten) << true;
    QTest::newRow("entries first, members after")
        << snapshotText(ten, "", R"(,"timesheet_periods":[{"status":"submitted"}],"z":{"a":[1,{"b":"}]"}]})") << true;
    QByteArrayList odd = ten;
    // The string imitates the end of the list and a second "time_entries" member, but its quotes
    // are escaped, so the row still has to be read in pieces.
    odd[1] = entryText(1, R"(a},{\"id\":\"x\"}],\"time_entries\":[)");
    odd[3] = entryText(3, R"(quote \" and \\\" and \/ \b\f\n\r\t)");
    QTest::newRow("odd strings") << snapshotText(odd) << true;
    QTest::newRow("second entries member after")
        << snapshotText(ten, "", ",\"time_entries\":[{\"id\":\"z\"}]") << false;
    QTest::newRow("second entries member before") << snapshotText(ten, "\"time_entries\":{},") << false;
    QTest::newRow("entries key written with an escape after")
        << snapshotText(ten, "", ",\"time_entrie\\u0073\":[]") << false;
    QTest::newRow("entries not an array") << QByteArray(R"({"time_entries":{"a":{},"b":{}}})") << false;
    // In a state "time_entries" lies under "snapshot", so the top object has no such member and
    // there is nothing to cut.
    QTest::newRow("a state, not a snapshot") << stateText(ten) << false;
    for (int depth : { 1020, 1021, 1022 }) {
        QByteArrayList deep = ten;
        // Three levels surround the arrays here instead of four, so depth 1021 is the last that
        // fits in 1024.
        deep[5] = "{\"id\":\"deep\",\"n\":" + nested(depth) + "}";
        QTest::addRow("nesting %d deep inside an entry", depth) << snapshotText(deep) << false;
    }
    const QByteArray good = snapshotText(ten);
    for (const qsizetype cut : { qsizetype(1), good.size() / 2, good.size() - 2, good.size() - 1 })
        QTest::addRow("cut at %lld", qlonglong(cut)) << good.left(cut) << false;
    QTest::newRow("text after the end") << good + "x" << false;
    QByteArrayList broken = ten;
    broken[6] = R"({"id":"e-6","description":"unterminated})";
    QTest::newRow("unterminated string in an entry") << snapshotText(broken) << false;
}

void TestDurableJson::snapshotSameAsOnePass()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, inPieces);
    // parseSnapshot is also called with a previous snapshot in the tests below; the parameter type
    // Parser picks the overload without one.
    checkSameAsOnePass(text, inPieces, &DurableJson::parseSnapshot);
}

void TestDurableJson::largeStateInPieces()
{
    // A state of several megabytes with the default piece size, as a large workspace loads.
    QByteArrayList entries;
    // Each 997th entry, beginning with entry 0, has text that looks like a boundary, an escaped
    // letter and a backslash at its end, so odd strings turn up far apart in the large text.
    for (int n = 0; n < 60000; ++n)
        entries.append(entryText(n, n % 997 == 0 ? R"(a},{\"b\":\"\u05d0\" \\)" : "Task " + QByteArray::number(n)));
    const QByteArray text = stateText(entries);
    // Guards the test itself: a text too short for four pieces of the default minimum would make
    // the piece count below meaningless.
    QVERIFY(text.size() > 4 * DurableJson::defaultMinimumPiece);
    QJsonParseError expectedError;
    const QJsonDocument expected = QJsonDocument::fromJson(text, &expectedError);
    QCOMPARE(expectedError.error, QJsonParseError::NoError);

    QJsonParseError error;
    const QJsonDocument document = DurableJson::parse(text, &error, DurableJson::defaultMinimumPiece, 4);
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(DurableJson::lastTrace().pieces, 4);
    QVERIFY(!DurableJson::lastTrace().fellBack);
    QCOMPARE(document, expected);
    const QJsonArray parsed = document.object().value("snapshot").toObject().value("time_entries").toArray();
    QCOMPARE(parsed.size(), 60000);
    // Version equals position, so an entry lost, doubled or misplaced where pieces are joined
    // shifts the numbers after it. Entry 997 is one of those with odd text.
    for (int n : { 0, 1, 997, 14999, 15000, 30000, 59999 })
        QCOMPARE(parsed.at(n).toObject().value("version").toInt(), n);
    QCOMPARE(JsonCompact::unusedRoom(document.object()), 0);

    // One broken entry near the end of a piece: the same failure as one pass.
    QByteArray broken = text;
    const qsizetype at = broken.indexOf("\"e-44999\"");
    QVERIFY(at > 0);
    // The comma lands between "id": and its value, which leaves the key without one.
    broken.insert(at, ',');
    QJsonDocument::fromJson(broken, &expectedError);
    QVERIFY(expectedError.error != QJsonParseError::NoError);
    QVERIFY(DurableJson::parse(broken, &error, DurableJson::defaultMinimumPiece, 4).isNull());
    QCOMPARE(error.error, expectedError.error);
    QCOMPARE(error.offset, expectedError.offset);
    QVERIFY(DurableJson::lastTrace().fellBack);
}

// A snapshot read again beside the one read before: the same document as one pass, number for
// number as integer or double, and exactly the entries (found by id) and members that are the same
// as before share their data with the previous ones.
void TestDurableJson::snapshotSharedWithPrevious_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("previousText");
    // The order counts: entries as they stand in the text, then members in key order.
    QTest::addColumn<QStringList>("notShared"); // entry ids, or "member:<key>"

    const QByteArrayList ten = plainEntries(10);
    const QByteArray periods = R"(,"timesheet_periods":[{"id":"p","status":"submitted"}])";
    const QByteArray text = snapshotText(ten, "\"catalog\":{\"projects\":[]},", periods);
    QTest::newRow("unchanged") << text << text << QStringList();
    QByteArrayList changed = ten;
    changed[3] = entryText(3, "renamed");
    QTest::newRow("one entry changed") << snapshotText(changed, "\"catalog\":{\"projects\":[]},", periods) << text
                                       << QStringList { "e-3" };
    QByteArrayList added = ten;
    // After the insertion e-7 stands at index 8 and is the one removed. So e-4 to e-6 move one
    // place on while e-8 and e-9 are back at their old index; those moved must be shared all the
    // same, which a comparison by position would miss.
    added.insert(4, entryText(40, "new"));
    added.removeAt(8);
    QTest::newRow("entry added, another removed, the rest moved")
        << snapshotText(added, "\"catalog\":{\"projects\":[]},", periods) << text << QStringList { "e-40" };
    QTest::newRow("members changed")
        << snapshotText(ten, "\"catalog\":{\"projects\":[1]},", periods) << text << QStringList { "member:catalog" };
    QTest::newRow("nothing before") << text << QByteArray("{}")
                                    << QStringList { "e-0", "e-1", "e-2", "e-3", "e-4", "e-5", "e-6", "e-7", "e-8",
                                           "e-9", "member:catalog", "member:timesheet_periods" };
    QByteArrayList extraKey = ten;
    // The previous e-7 has all the members of the new one with equal values, plus "x". A
    // comparison that walked only the new entry's members would find no difference and share the
    // wrong data.
    extraKey[7].replace("{\"id\"", "{\"x\":null,\"id\"");
    QTest::newRow("a member more") << text << snapshotText(extraKey, "\"catalog\":{\"projects\":[]},", periods)
                                   << QStringList { "e-7" };
    // An id twice before: the last one is tried.
    QByteArrayList twice = ten;
    // The first e-1 before equals the new one, but the appended one takes its place in the lookup
    // and differs, so e-1 is not shared.
    twice.append(entryText(1, "again"));
    QTest::newRow("same id twice before") << text << snapshotText(twice, "\"catalog\":{\"projects\":[]},", periods)
                                          << QStringList { "e-1" };
    // None of the previous elements has an id to be found by, yet the catalog and the periods are
    // equal and still shared.
    QTest::newRow("previous entries not objects")
        << text << snapshotText({ "1", "null", "[]" }, "\"catalog\":{\"projects\":[]},", periods)
        << QStringList { "e-0", "e-1", "e-2", "e-3", "e-4", "e-5", "e-6", "e-7", "e-8", "e-9" };
}

void TestDurableJson::snapshotSharedWithPrevious()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, previousText);
    QFETCH(QStringList, notShared);
    // Kept for the whole test, because sharing is judged against the data of this very object.
    const QJsonObject previous = QJsonDocument::fromJson(previousText).object();
    const QJsonDocument expected = QJsonDocument::fromJson(text);
    QVERIFY(expected.isObject());
    // Every number read back as parsing gives it (an integer or a double).
    const auto numberTypes = [](const QJsonDocument &document) {
        QList<int> types;
        // A std::function, so that the lambda can call itself by name through the captured
        // reference.
        const std::function<void(const QJsonValue &)> walk = [&](const QJsonValue &value) {
            if (value.isObject()) {
                for (const QJsonValue member : value.toObject())
                    walk(member);
            } else if (value.isArray()) {
                for (const QJsonValue element : value.toArray())
                    walk(element);
            } else if (value.isDouble()) {
                // isDouble() is true for integers as well; the variant's type tells the two apart.
                types.append(value.toVariant().typeId());
            }
        };
        walk(document.object());
        return types;
    };
    // In pieces of an entry or two, in a few pieces, and in one pass.
    for (const qsizetype piece : { qsizetype(1), qsizetype(200), qsizetype(1) << 20 }) {
        // The largest size, 1 MiB, exceeds these short texts, so it stands for the single pass;
        // sharing must come out the same at each size.
        QJsonParseError error;
        error.error = QJsonParseError::GarbageAtEnd;
        const QJsonDocument document = DurableJson::parseSnapshot(text, previous, &error, piece);
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(document, expected);
        QCOMPARE(document.toJson(QJsonDocument::Compact), expected.toJson(QJsonDocument::Compact));
        QCOMPARE(numberTypes(document), numberTypes(expected));
        QCOMPARE(DurableJson::lastTrace().fellBack, false);

        QStringList unshared;
        QHash<QString, QJsonObject> before;
        // insert() replaces an earlier entry with the same id, which matches the rule that the
        // last one is tried.
        for (const QJsonValue entry : previous.value("time_entries").toArray())
            before.insert(entry.toObject().value("id").toString(), entry.toObject());
        const QJsonObject snapshot = document.object();
        for (const QJsonValue entry : snapshot.value("time_entries").toArray()) {
            const QString id = entry.toObject().value("id").toString();
            // Asks whether the two objects hold the same data, not whether they are equal; equal
            // content parsed twice would fail here. An id without an earlier entry is compared
            // with an empty object and counts as not shared.
            if (!JsonIdentity::same(entry.toObject(), before.value(id)))
                unshared.append(id);
        }
        for (auto member = snapshot.constBegin(); member != snapshot.constEnd(); ++member) {
            // The list was checked entry by entry above, and a plain value is neither object nor
            // array, the two kinds compared here.
            if (member.key() == "time_entries" || (!member.value().isObject() && !member.value().isArray()))
                continue;
            const QJsonValue earlier = previous.value(member.key());
            const bool shared = member.value().isObject()
                ? JsonIdentity::same(member.value().toObject(), earlier.toObject())
                : JsonIdentity::same(member.value().toArray(), earlier.toArray());
            if (!shared)
                unshared.append("member:" + member.key());
        }
        // Compares both ways: an entry that should be shared and is not fails the row, and so does
        // one shared although it changed.
        QCOMPARE(unshared, notShared);
    }
    // A text that does not parse fails as one pass does.
    QJsonParseError expectedError;
    // Dropping the last brace leaves the entries whole, so the failure comes after entries that
    // could already have been shared.
    QJsonDocument::fromJson(text.chopped(1), &expectedError);
    QJsonParseError error;
    QVERIFY(DurableJson::parseSnapshot(text.chopped(1), previous, &error, 1).isNull());
    QCOMPARE(error.error, expectedError.error);
    QCOMPARE(error.offset, expectedError.offset);
}

void TestDurableJson::largeSnapshotSharedInSmallPieces()
{
    // What is parsed but not shared yet is held twice: a large snapshot is read a small piece at a
    // time, not in one piece per thread.
    QByteArrayList entries;
    for (int n = 0; n < 60000; ++n)
        entries.append(entryText(n, "Task " + QByteArray::number(n)));
    const QByteArray before = snapshotText(entries);
    // Changed after the earlier text was built, so the two snapshots differ in this one entry and
    // 60000 - 1 = 59999 remain to be shared.
    entries[30000] = entryText(30000, "renamed");
    const QByteArray text = snapshotText(entries);
    const QJsonObject previous = QJsonDocument::fromJson(before).object();
    QVERIFY(text.size() > 16 * DurableJson::defaultSharedPiece);

    QJsonParseError error;
    // No piece size is given, so the default for shared reading applies.
    const QJsonDocument document = DurableJson::parseSnapshot(text, previous, &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(document, QJsonDocument::fromJson(text));
    const DurableJson::Trace trace = DurableJson::lastTrace();
    QVERIFY(!trace.fellBack);
    // Allows one piece fewer than the whole pieces the size gives: a text of 16.5 pieces must be
    // read in at least 15.
    QVERIFY2(trace.pieces >= text.size() / DurableJson::defaultSharedPiece - 1, qPrintable(QString::number(trace.pieces)));
    QCOMPARE(trace.sharedEntries, qsizetype(59999));
    QCOMPARE(trace.sharedMembers, qsizetype(1)); // the catalog
}

// Nothing here needs a window, so a QCoreApplication is enough. The moc file included after it is
// needed because the Q_OBJECT class is declared in a source file, not a header.
QTEST_GUILESS_MAIN(TestDurableJson)
#include "tst_durablejson.moc"
