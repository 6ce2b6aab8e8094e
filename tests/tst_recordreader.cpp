// A snapshot reply read straight into records keeps every limit and every shape check of the reply
// as it was read before records (RequestRoutine::decode, then ReplyShape::snapshot): the same
// status, the same fault (and so the same message), the same verdict on its shape, and the same
// snapshot.
#include "network/replyshape.h"
#include "network/requestroutine.h"
#include "records/recordreader.h"
#include "sync/durablejson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <map>

using Fault = RequestRoutine::Fault;

namespace {

const QByteArray entry = R"({"id":"e1","workspace_id":"w","user_id":"u","description":"d",)"
                         R"("start_at":"2025-06-30T07:00:00Z","stop_at":null,"version":1})";

QByteArray snapshot(const QByteArray &entries, const QByteArray &members = R"("catalog":{"projects":[]},)")
{
    return "{" + members + "\"time_entries\":[" + entries + "]}";
}

QByteArray repeated(const QByteArray &item, qsizetype count)
{
    QByteArray text;
    text.reserve(count * (item.size() + 1));
    for (qsizetype i = 0; i < count; ++i) {
        if (i > 0)
            text.append(',');
        text.append(item);
    }
    return text;
}

QByteArray nested(int depth)
{
    return QByteArray(depth, '[') + QByteArray(depth, ']');
}

QByteArray numberedEntry(int n, const QByteArray &description)
{
    return "{\"id\":\"e-" + QByteArray::number(n) + "\",\"description\":\"" + description
        + "\",\"start_at\":\"2025-03-01T08:00:00Z\",\"stop_at\":null,\"version\":" + QByteArray::number(n) + "}";
}

QByteArrayList plainEntries(int count)
{
    QByteArrayList entries;
    for (int n = 0; n < count; ++n)
        entries.append(numberedEntry(n, "Task " + QByteArray::number(n % 7)));
    return entries;
}

// A reply of status 200 read as it arrives, in pieces of `pieceSize` bytes.
RecordReader::Reply readInPieces(const QByteArray &body, qsizetype pieceSize, const Snapshot &previous = Snapshot(),
    std::shared_ptr<const RecordReader::EntryTexts> texts = nullptr)
{
    RecordReader::ReplyStream stream(previous, std::move(texts));
    for (qsizetype at = 0; at < body.size(); at += pieceSize)
        stream.feed(QByteArrayView(body).sliced(at, std::min(pieceSize, body.size() - at)));
    return stream.finish();
}

// A state as the application writes it: the other members first, the snapshot last.
QByteArray stateText(const QByteArrayList &entries, const QByteArray &before = "\"catalog\":{\"projects\":[]},",
    const QByteArray &after = "")
{
    return "{\"auth\":{},\"queue\":[{\"status\":\"pending\"}],\"workspace\":\"w\",\"snapshot\":{" + before
        + "\"time_entries\":[" + entries.join(',') + "]" + after + "}}";
}

} // namespace

class TestRecordReader : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void snapshotReply_data();
    void snapshotReply();
    void sharesRepeatedIds();
    void sharesWhatThePreviousHeld();
    void sharesWhatTheSameTextHeld();
    void entriesReadAsTheyArrive();
    void textsFindEachDigest_data();
    void textsFindEachDigest();
    void storedState_data();
    void storedState();
};

void TestRecordReader::snapshotReply_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("oversized");
    QTest::addColumn<int>("expectedStatus");
    QTest::addColumn<int>("expectedFault");
    QTest::addColumn<bool>("wellFormed");
    QTest::addColumn<int>("entries"); // records held, -1 for no table

    const int none = int(Fault::None);
    const int tooLarge = int(Fault::TooLarge);
    const int unreadable = int(Fault::Unreadable);
    const int unreachable = int(Fault::Unreachable);

    QTest::newRow("ordinary") << snapshot(entry + ',' + entry) << 200 << false << 200 << none << true << 2;
    QTest::newRow("no entries") << snapshot("") << 200 << false << 200 << none << true << 0;
    QTest::newRow("every member") << snapshot(entry,
        R"("workspace_id":"w","timesheet_periods":[{"id":"p"}],"catalog":{"projects":[],"clients":[{}],"tags":[]},)"
        R"("permissions":{"catalog:manage":true},)")
                                  << 200 << false << 200 << none << true << 1;
    QTest::newRow("an error answered as JSON")
        << QByteArray(R"({"error":{"code":"NOT_FOUND","message":"No such workspace"}})") << 404 << false << 404 << none
        << false << -1;
    QTest::newRow("cut off at the byte cap") << QByteArray() << 200 << true << 0 << tooLarge << false << -1;
    QTest::newRow("one container too many")
        << snapshot("", "\"x\":[" + repeated("[]", ReplyShape::maximumContainers - 2) + "],") << 200 << false << 0
        << tooLarge << false << -1;
    QTest::newRow("containers at the limit")
        << snapshot("", "\"x\":[" + repeated("[]", ReplyShape::maximumContainers - 3) + "],") << 200 << false << 200
        << none << true << 0;
    QTest::newRow("values over the limit") << snapshot("", "\"x\":[" + repeated("0", ReplyShape::maximumValues) + "],")
                                           << 200 << false << 0 << tooLarge << false << -1;
    // Counted in the walk that finds the entries: exactly as when the reply is counted apart.
    const auto inAnEntry = [](const QByteArray &item, qsizetype count) {
        return snapshot("{\"x\":[" + repeated(item, count) + "]}", "");
    };
    QTest::newRow("values at the limit in an entry")
        << inAnEntry("0", ReplyShape::maximumValues - 5) << 200 << false << 200 << none << true << 1;
    QTest::newRow("values over the limit in an entry")
        << inAnEntry("0", ReplyShape::maximumValues - 4) << 200 << false << 0 << tooLarge << false << -1;
    QTest::newRow("containers at the limit in an entry")
        << inAnEntry("[]", ReplyShape::maximumContainers - 4) << 200 << false << 200 << none << true << 1;
    QTest::newRow("containers over the limit in an entry")
        << inAnEntry("[]", ReplyShape::maximumContainers - 3) << 200 << false << 0 << tooLarge << false << -1;
    QTest::newRow("values over the limit, entries not plain")
        << snapshot("1,{\"x\":[" + repeated("0", ReplyShape::maximumValues) + "]}", "") << 200 << false << 0 << tooLarge
        << false << -1;
    QTest::newRow("not JSON, success") << QByteArray("<html>busy</html>") << 200 << false << 0 << unreadable << false
                                       << -1;
    QTest::newRow("not JSON, gateway error")
        << QByteArray("<html>bad gateway</html>") << 502 << false << 0 << unreachable << false << -1;
    QTest::newRow("empty, no content") << QByteArray() << 204 << false << 204 << none << false << -1;
    QTest::newRow("empty, success") << QByteArray() << 200 << false << 0 << unreadable << false << -1;
    QTest::newRow("a list at the top") << QByteArray("[]") << 200 << false << 200 << none << false << -1;
    QTest::newRow("a number at the top") << QByteArray("1") << 200 << false << 0 << unreadable << false << -1;
    QTest::newRow("something after the object")
        << snapshot(entry) + " {}" << 200 << false << 0 << unreadable << false << -1;
    QTest::newRow("cut off in an entry") << snapshot(entry).chopped(5) << 200 << false << 0 << unreadable << false
                                         << -1;
    QTest::newRow("bad literal in an entry")
        << snapshot(R"({"id":"a","billable":tru})") << 200 << false << 0 << unreadable << false << -1;
    QTest::newRow("bad literal in an unknown member")
        << snapshot(R"({"id":"a","x":[1,nul]})") << 200 << false << 0 << unreadable << false << -1;
    QTest::newRow("bad literal in another member")
        << snapshot(entry, R"("catalog":{"projects":[fals]},)") << 200 << false << 0 << unreadable << false << -1;
    QTest::newRow("two commas between entries")
        << snapshot(entry + ",," + entry) << 200 << false << 0 << unreadable << false << -1;
    QTest::newRow("white space between entries")
        << snapshot(" " + entry + "\n,\t" + entry + "\r\n") << 200 << false << 200 << none << true << 2;
    QTest::newRow("comma missing") << snapshot(R"({"id":"a" "x":1})") << 200 << false << 0 << unreadable << false << -1;
    QTest::newRow("number out of range") << snapshot(R"({"id":"a","x":1e400})") << 200 << false << 0 << unreadable
                                         << false << -1;
    QTest::newRow("entries missing") << QByteArray(R"({"catalog":{}})") << 200 << false << 200 << none << false << -1;
    QTest::newRow("entries not a list") << QByteArray(R"({"time_entries":{}})") << 200 << false << 200 << none << false
                                        << -1;
    QTest::newRow("an entry that is not an object")
        << snapshot(entry + ",7") << 200 << false << 200 << none << false << -1;
    QTest::newRow("periods not a list of objects")
        << snapshot(entry, R"("timesheet_periods":[1],)") << 200 << false << 200 << none << false << 1;
    QTest::newRow("catalog not an object")
        << snapshot(entry, R"("catalog":[],)") << 200 << false << 200 << none << false << 1;
    QTest::newRow("projects not a list") << snapshot(entry, R"("catalog":{"projects":{}},)") << 200 << false << 200
                                         << none << false << 1;
    QTest::newRow("permissions not an object")
        << snapshot(entry, R"("permissions":true,)") << 200 << false << 200 << none << false << 1;
    QTest::newRow("entries twice, the last wins")
        << QByteArray("{\"time_entries\":[" + entry + "],\"time_entries\":[" + entry + ',' + entry + "]}") << 200
        << false << 200 << none << true << 2;
    QTest::newRow("entries twice, the last not a list")
        << QByteArray("{\"time_entries\":[" + entry + "],\"time_entries\":null}") << 200 << false << 200 << none
        << false << -1;
    QTest::newRow("deep nesting Qt still reads")
        << snapshot(R"({"id":"a","x":)" + nested(1010) + "}") << 200 << false << 200 << none << true << 1;
    QTest::newRow("nesting beyond Qt's limit")
        << snapshot(R"({"id":"a","x":)" + nested(1100) + "}") << 200 << false << 0 << unreadable << false << -1;
    QTest::newRow("deep nesting in another member")
        << snapshot(entry, "\"x\":" + nested(1010) + ",") << 200 << false << 200 << none << true << 1;
    QTest::newRow("nesting beyond Qt's limit in another member")
        << snapshot(entry, "\"x\":" + nested(1030) + ",") << 200 << false << 0 << unreadable << false << -1;
    QTest::newRow("lone surrogate") << snapshot(R"({"id":"a","description":"\udc00"})") << 200 << false << 200 << none
                                    << true << 1;
    // Read as it arrives, the entries before one the reader declines or a shape it does not walk
    // are read already when the body is found to need reading whole.
    QTest::newRow("lone surrogate after entries")
        << snapshot(entry + ',' + entry + R"(,{"id":"a","description":"\udc00"},)" + entry) << 200 << false << 200
        << none << true << 4;
    QTest::newRow("not an object after entries")
        << snapshot(entry + ',' + entry + ",7") << 200 << false << 200 << none << false << -1;
    QTest::newRow("bad literal after the entries")
        << QByteArray("{\"time_entries\":[" + entry + ',' + entry + R"(],"catalog":{"projects":[fals]}})") << 200
        << false << 0 << unreadable << false << -1;
    QTest::newRow("escapes at every turn")
        << snapshot(R"({"id":"a\"b\\","description":"\\\"x\\\\","k\"ey":"\\"},)" + entry,
               R"("cat\"alog":{"projects":[]},"s":"]}\\",)")
        << 200 << false << 200 << none << true << 2;
    QTest::newRow("invalid UTF-8") << snapshot("{\"id\":\"a\",\"description\":\"\xff\xfe\"}") << 200 << false << 0
                                   << unreadable << false << -1;
}

void TestRecordReader::snapshotReply()
{
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(bool, oversized);
    QFETCH(int, expectedStatus);
    QFETCH(int, expectedFault);
    QFETCH(bool, wellFormed);
    QFETCH(int, entries);

    const RecordReader::Reply reply = RecordReader::snapshotReply(body, status, oversized);
    QCOMPARE(reply.status, expectedStatus);
    QCOMPARE(int(reply.fault), expectedFault);
    QCOMPARE(reply.wellFormed, wellFormed);
    QCOMPARE(reply.snapshot.table() ? int(reply.snapshot.entries().size()) : -1, entries);

    // The reply as it was read before records.
    const RequestRoutine::Reply before = RequestRoutine::decode(body, status, oversized);
    QCOMPARE(reply.status, before.status);
    QCOMPARE(reply.fault, before.fault);
    QCOMPARE(reply.wellFormed, before.status == 200 && ReplyShape::snapshot(before.object));
    QCOMPARE(reply.snapshot.toJson(), before.object);

    // Read as it arrives (a body of status 200 within the cap), in pieces that cut through every
    // token somewhere: the very same reading.
    if (status != 200 || oversized)
        return;
    for (const qsizetype pieceSize : { qsizetype(1), qsizetype(7), qsizetype(64), qsizetype(1) << 16 }) {
        if (pieceSize == 1 && body.size() > 100000)
            continue;
        const RecordReader::Reply streamed = readInPieces(body, pieceSize);
        QCOMPARE(streamed.status, reply.status);
        QCOMPARE(streamed.fault, reply.fault);
        QCOMPARE(streamed.wellFormed, reply.wellFormed);
        QCOMPARE(streamed.snapshot.table() ? int(streamed.snapshot.entries().size()) : -1, entries);
        QCOMPARE(streamed.snapshot.toJson(), reply.snapshot.toJson());
        QCOMPARE(bool(streamed.texts), bool(reply.texts));
    }
}

// Ids that many entries repeat are held once.
void TestRecordReader::sharesRepeatedIds()
{
    const std::optional<Snapshot> read = RecordReader::snapshot(
        snapshot(R"({"id":"a","workspace_id":"w","user_id":"u","project_id":"p","tag_ids":["t1","t2"]},)"
                 R"({"id":"b","workspace_id":"w","user_id":"u","project_id":"p","tag_ids":["t1","t2"]},)"
                 R"({"id":"c","workspace_id":"w","user_id":"u","project_id":"q","tag_ids":["t1","t2"]})"));
    QVERIFY(read);
    const TimeEntryRecord &a = *read->entries().at(0);
    const TimeEntryRecord &b = *read->entries().at(1);
    for (const TimeEntryRecord::Member member :
        { TimeEntryRecord::WorkspaceId, TimeEntryRecord::UserId, TimeEntryRecord::ProjectId })
        QVERIFY(a.text(member).isSharedWith(b.text(member)));
    QVERIFY(a.tagIds().isSharedWith(b.tagIds()));
    QVERIFY(!a.text(TimeEntryRecord::Id).isSharedWith(b.text(TimeEntryRecord::Id)));
    // Entries that share all of those hold them in one block; another project, another block.
    QCOMPARE(&a.tagIds(), &b.tagIds());
    QCOMPARE(&a.text(TimeEntryRecord::ProjectId), &b.text(TimeEntryRecord::ProjectId));
    const TimeEntryRecord &c = *read->entries().at(2);
    QCOMPARE(c.text(TimeEntryRecord::ProjectId), QStringLiteral("q"));
    QVERIFY(&a.tagIds() != &c.tagIds());
    QVERIFY(a.text(TimeEntryRecord::WorkspaceId).isSharedWith(c.text(TimeEntryRecord::WorkspaceId)));
}

// A reply read after another holds the records the other held where they are equal, and new ones
// only for what changed; the members too, when they did not change.
void TestRecordReader::sharesWhatThePreviousHeld()
{
    const auto entryOf = [](const QByteArray &id, const QByteArray &description) {
        return "{\"id\":\"" + id + "\",\"description\":\"" + description + "\",\"version\":1}";
    };
    const QByteArray members = R"("catalog":{"projects":[{"id":"p"}]},)";
    const std::optional<Snapshot> first = RecordReader::snapshot(
        snapshot(entryOf("a", "A") + ',' + entryOf("b", "B") + ',' + entryOf("c", "C"), members));
    QVERIFY(first);
    // b changed, c left, d came, a moved.
    const QByteArray next = snapshot(entryOf("b", "B2") + ',' + entryOf("d", "D") + ',' + entryOf("a", "A"), members);
    const RecordReader::Reply reply = RecordReader::snapshotReply(next, 200, false, &*first);
    QVERIFY(reply.wellFormed);
    const Snapshot::Table &records = reply.snapshot.entries();
    QCOMPARE(records.size(), 3);
    QVERIFY(records.at(0) != first->entries().at(1));
    QCOMPARE(records.at(0)->text(TimeEntryRecord::Description), QStringLiteral("B2"));
    QVERIFY(!first->entries().contains(records.at(1)));
    QCOMPARE(records.at(2), first->entries().at(0));
    QVERIFY(
        reply.snapshot.members().value(QLatin1String("catalog")) == first->members().value(QLatin1String("catalog")));
    // Read without the previous one, the same text is the same snapshot.
    QCOMPARE(reply.snapshot.toJson(), RecordReader::snapshot(next)->toJson());
    // Read as it arrives, the same records and members.
    const RecordReader::Reply streamed = readInPieces(next, 3, *first);
    QCOMPARE(streamed.snapshot.entries().at(2), first->entries().at(0));
    QVERIFY(!first->entries().contains(streamed.snapshot.entries().at(0)));
    QVERIFY(streamed.snapshot.members().value(QLatin1String("catalog"))
        == first->members().value(QLatin1String("catalog")));
    QCOMPARE(streamed.snapshot.toJson(), reply.snapshot.toJson());

    // Found wherever they are, one by one or through the index that many lookups make; of an id
    // the previous snapshot held twice, the later one.
    QByteArray many;
    QByteArray shuffled;
    for (int i = 0; i < 40; ++i) {
        many += entryOf(QByteArray::number(i), "D") + ',';
        shuffled += entryOf(QByteArray::number((i * 7) % 40), i % 5 ? "D" : "E") + ',';
    }
    const std::optional<Snapshot> twice
        = RecordReader::snapshot(snapshot(many + entryOf("a", "A0") + ',' + entryOf("a", "A")));
    const QByteArray movedText = snapshot(shuffled + entryOf("a", "A"));
    const RecordReader::Reply moved = RecordReader::snapshotReply(movedText, 200, false, &*twice);
    const Snapshot::Table &found = moved.snapshot.entries();
    QCOMPARE(found.size(), 41);
    for (int i = 0; i < 40; ++i)
        QCOMPARE(found.at(i) == twice->entries().at((i * 7) % 40), i % 5 != 0);
    QCOMPARE(found.at(40), twice->entries().at(41));
    QCOMPARE(moved.snapshot.toJson(), RecordReader::snapshot(movedText)->toJson());
}

// An entry whose text comes again, byte for byte, is the record read from that text before, without
// a previous snapshot to compare with; any other text is read, even one of the same meaning.
void TestRecordReader::sharesWhatTheSameTextHeld()
{
    const QByteArray a = R"({"id":"a","description":"A","version":1})";
    const QByteArray b = R"({"id":"b","description":"B","version":1})";
    const QByteArray c = R"({"id":"c","description":"C","version":1})";
    const RecordReader::Reply first = RecordReader::snapshotReply(snapshot(a + ',' + b + ',' + c), 200, false);
    QVERIFY(first.wellFormed);
    QVERIFY(first.texts);
    QCOMPARE(first.texts->size(), 3);

    // b changed, c went, a came again as it was and once more written otherwise.
    const QByteArray aOtherwise = R"({"version":1,"id":"a","description":"A"})";
    const QByteArray bChanged = R"({"id":"b","description":"B2","version":2})";
    const QByteArray next = snapshot(bChanged + ',' + a + ',' + aOtherwise);
    const RecordReader::Reply reply = RecordReader::snapshotReply(next, 200, false, nullptr, first.texts);
    QVERIFY(reply.wellFormed);
    const Snapshot::Table &records = reply.snapshot.entries();
    QCOMPARE(records.size(), 3);
    QCOMPARE(records.at(0)->text(TimeEntryRecord::Description), QStringLiteral("B2"));
    QVERIFY(!first.snapshot.entries().contains(records.at(0)));
    QCOMPARE(records.at(1), first.snapshot.entries().at(0));
    QVERIFY(records.at(2) != records.at(1));
    QCOMPARE(records.at(2)->toJson(), records.at(1)->toJson());
    // What the next reply may take: this reply's texts only.
    QVERIFY(reply.texts);
    QCOMPARE(reply.texts->size(), 3);
    for (const Snapshot::Record &record : reply.texts->records())
        QVERIFY(records.contains(record));
    QCOMPARE(reply.snapshot.toJson(), RecordReader::snapshot(next)->toJson());
    // Read as it arrives, the same records.
    const RecordReader::Reply streamed = readInPieces(next, 5, Snapshot(), first.texts);
    QVERIFY(streamed.wellFormed);
    QCOMPARE(streamed.snapshot.entries().at(1), first.snapshot.entries().at(0));
    QVERIFY(!first.snapshot.entries().contains(streamed.snapshot.entries().at(0)));
    QVERIFY(!first.snapshot.entries().contains(streamed.snapshot.entries().at(2)));
    QCOMPARE(streamed.snapshot.toJson(), reply.snapshot.toJson());
    QCOMPARE(streamed.texts->size(), 3);

    // A text that comes twice in one reply is kept once, and found by the next reply.
    const RecordReader::Reply twice
        = RecordReader::snapshotReply(snapshot(a + ',' + c + ',' + a), 200, false, nullptr, nullptr);
    QVERIFY(twice.texts);
    QCOMPARE(twice.texts->size(), 2);
    const RecordReader::Reply after
        = RecordReader::snapshotReply(snapshot(c + ',' + a), 200, false, nullptr, twice.texts);
    QCOMPARE(after.snapshot.entries().at(0), twice.snapshot.entries().at(1));
    QCOMPARE(after.snapshot.entries().at(1), twice.snapshot.entries().at(2));

    // Read whole (its entries' key written with an escape), its entries are found by their texts
    // all the same.
    const QByteArray whole = R"({"time_entrie\u0073":[)" + a + "]}";
    const RecordReader::Reply read = RecordReader::snapshotReply(whole, 200, false, nullptr, first.texts);
    QVERIFY(read.wellFormed);
    QVERIFY(read.texts);
    QCOMPARE(read.snapshot.entries().size(), 1);
    QCOMPARE(read.snapshot.entries().first(), first.snapshot.entries().first());
}

// Read as it arrives, every entry is found where it is, whatever its strings hold and wherever the
// pieces cut: each is read from its own text (the very record its text read as before, where the
// body read whole would be written back, in another order, without those texts).
void TestRecordReader::entriesReadAsTheyArrive()
{
    QByteArrayList entries;
    for (int n = 0; n < 60; ++n)
        entries.append(R"({ "version": )" + QByteArray::number(n + 1) + R"(, "description" : "}{][,:\"x\\)"
            + QByteArray(n % 5, '\\').repeated(2) + R"(", "id":"e-)" + QByteArray::number(n)
            + R"(" , "x":[{"]":"["}]})");
    const QByteArray body = snapshot(entries.join(" ,\n"), R"("catalog" : {"projects":[{"name":"]}"}]}, )");
    const RecordReader::Reply whole = RecordReader::snapshotReply(body, 200, false);
    QVERIFY(whole.wellFormed);
    QCOMPARE(whole.snapshot.entries().size(), entries.size());
    for (const qsizetype pieceSize : { 1, 2, 3, 7, 64, 1000 }) {
        const RecordReader::Reply streamed = readInPieces(body, pieceSize, Snapshot(), whole.texts);
        QVERIFY(streamed.wellFormed);
        QCOMPARE(streamed.snapshot.entries(), whole.snapshot.entries());
        QCOMPARE(streamed.snapshot.members(), whole.snapshot.members());
    }
}

// Each digest added is found at its place (the last one, for a digest added twice) however the
// digests spread over their range, and a digest never added is not found, wherever it would fall.
void TestRecordReader::textsFindEachDigest_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("spread");
    for (const int count : { 1, 2, 3, 17, 1000, 30000 }) {
        for (const char *spread : { "even", "crowded", "narrow", "same first word" })
            QTest::addRow("%d %s", count, spread) << count << QString::fromLatin1(spread);
    }
}

void TestRecordReader::textsFindEachDigest()
{
    QFETCH(int, count);
    QFETCH(QString, spread);
    QRandomGenerator random { quint32(count) };
    const auto digestOf = [&] {
        RecordReader::EntryTextDigest digest { random.generate64(), random.generate() };
        if (spread == u"crowded") // all near the top of the range
            digest.first = ~quint64(0) - (digest.first >> 40);
        else if (spread == u"narrow") // a few values, far from where an even spread puts them
            digest.first = (quint64(1) << 62) + (digest.first & 7);
        else if (spread == u"same first word")
            digest.first = 42;
        return digest;
    };

    auto table = std::make_shared<Snapshot::Table>();
    RecordReader::EntryTexts texts;
    std::map<RecordReader::EntryTextDigest, qsizetype> added;
    for (int n = 0; n < count; ++n) {
        const RecordReader::EntryTextDigest digest = digestOf();
        table->append(std::make_shared<const TimeEntryRecord>(
            TimeEntryRecord::fromJson(QJsonObject { { QStringLiteral("id"), QString::number(n) } })));
        texts.add(digest, n);
        added[digest] = n;
        if (n % 5 == 0) { // a later entry of the same text
            table->append(std::make_shared<const TimeEntryRecord>(TimeEntryRecord::fromJson({})));
            texts.add(digest, table->size() - 1);
            added[digest] = table->size() - 1;
        }
    }
    texts.seal(table);
    QCOMPARE(texts.size(), qsizetype(added.size()));
    for (const auto &[digest, place] : added)
        QCOMPARE(texts.find(digest), table->at(place));

    // Never added: at random, past either end, and next to every one that was.
    QVERIFY(!texts.find({ 0, 0 }));
    QVERIFY(!texts.find({ ~quint64(0), ~quint32(0) }));
    for (int n = 0; n < count; ++n) {
        const RecordReader::EntryTextDigest digest = digestOf();
        if (!added.count(digest))
            QVERIFY(!texts.find(digest));
    }
    for (const auto &[digest, place] : added) {
        for (const RecordReader::EntryTextDigest near :
            { RecordReader::EntryTextDigest { digest.first, digest.second + 1 },
                RecordReader::EntryTextDigest { digest.first, digest.second - 1 } }) {
            if (!added.count(near))
                QVERIFY(!texts.find(near));
        }
    }
}

void TestRecordReader::storedState_data()
{
    QTest::addColumn<QByteArray>("text");
    const QByteArray members
        = R"("auth":{"token":"t"},"me":{"id":"u"},"workspace":"w","queue":[{"status":"pending"}],)";
    QTest::newRow("a state") << "{" + members + "\"snapshot\":" + snapshot(entry) + "}";
    QTest::newRow("snapshot first") << "{\"snapshot\":" + snapshot(entry) + "," + members.chopped(1) + "}";
    QTest::newRow("no snapshot") << "{" + members.chopped(1) + "}";
    QTest::newRow("an empty object") << QByteArray("{}");
    QTest::newRow("snapshot empty") << QByteArray(R"({"snapshot":{}})");
    QTest::newRow("snapshot not an object") << QByteArray(R"({"snapshot":[],"workspace":"w"})");
    QTest::newRow("entries not a list") << QByteArray(R"({"snapshot":{"time_entries":5}})");
    QTest::newRow("entries not all objects") << QByteArray(R"({"snapshot":{"time_entries":[{},1]}})");
    QTest::newRow("snapshot twice") << "{\"snapshot\":{},\"snapshot\":" + snapshot(entry) + "}";
    QTest::newRow("a key twice") << QByteArray(R"({"workspace":"a","workspace":"b"})");
    QTest::newRow("lone surrogate in the session") << QByteArray(R"({"auth":{"token":"\ud800"}})");
    QTest::newRow("deep nesting in the queue") << "{\"queue\":" + nested(1020) + "}";
    QTest::newRow("too deep in the queue") << "{\"queue\":" + nested(1030) + "}";
    QTest::newRow("bad literal in a member") << QByteArray(R"({"signed_out":tru})");
    QTest::newRow("something after the object") << QByteArray(R"({"workspace":"w"} x)");
    QTest::newRow("a list") << QByteArray("[]");
    QTest::newRow("not JSON") << QByteArray("sealed?");
    QTest::newRow("nothing") << QByteArray();

    const QByteArrayList ten = plainEntries(10);
    QTest::newRow("snapshot without entries") << QByteArray(R"({"snapshot":{"catalog":{}},"workspace":"w"})");
    QTest::newRow("no entries") << stateText({});
    QTest::newRow("one entry") << stateText(plainEntries(1));
    QTest::newRow("ten entries") << stateText(ten);
    QTest::newRow("entries first in the snapshot, members after")
        << stateText(ten, "", R"(,"timesheet_periods":[{"status":"submitted"}],"z":{"a":[1,{"b":"}]"}]})");
    QTest::newRow("snapshot first, members after it")
        << QByteArray("{\"snapshot\":{\"time_entries\":[" + ten.join(',') + "]},\"workspace\":\"w\",\"z\":[]}");
    QTest::newRow("laid out with white space")
        << QJsonDocument::fromJson(stateText(ten)).toJson(QJsonDocument::Indented);

    // Strings that look like the end of an entry, escapes, and text beyond ASCII.
    QByteArrayList odd = ten;
    odd[1] = numberedEntry(1, R"(a},{\"id\":\"x\"}],\"snapshot\":{)");
    odd[2] = numberedEntry(2, R"(ends in a backslash \\)");
    odd[3] = numberedEntry(3, R"(quote \" and \\\" and \/ \b\f\n\r\t)");
    odd[4] = numberedEntry(4, "\xd7\xa1\xd7\x99\xd7\x9b\xd7\x95\xd7\x9d \xf0\x9f\x98\x80 \\u05d0 \\ud83d\\ude00");
    odd[5] = numberedEntry(5, R"(\u0000 and },{ and ]},{ x)");
    odd[6] = numberedEntry(6, R"(ends like a cut },{)");
    QTest::newRow("odd strings") << stateText(odd);
    QByteArrayList objectsInside = ten;
    objectsInside[4] = R"({"id":"e-4","parts":[{"a":1},{"b":2}],"tags":[]})";
    QTest::newRow("objects in an array inside an entry") << stateText(objectsInside);
    QTest::newRow("values that are not objects")
        << stateText({ "1", "\"text\"", "null", numberedEntry(1, "x"), "[]", "{}", "true", numberedEntry(2, "y") });
    QTest::newRow("same id twice") << stateText(
        { numberedEntry(1, "first"), numberedEntry(1, "second"), numberedEntry(1, "") });

    // A second member of the names that matter, or one written with escapes.
    QTest::newRow("second snapshot after")
        << QByteArray("{\"snapshot\":{\"time_entries\":[" + ten.join(',') + "]},\"snapshot\":{\"time_entries\":[]}}");
    QTest::newRow("second snapshot before")
        << QByteArray("{\"snapshot\":1,\"snapshot\":{\"time_entries\":[" + ten.join(',') + "]}}");
    QTest::newRow("second entries member after") << stateText(ten, "", ",\"time_entries\":[{\"id\":\"z\"}]");
    QTest::newRow("second entries member before") << stateText(ten, "\"time_entries\":{},");
    QTest::newRow("snapshot key written with an escape")
        << QByteArray("{\"snapsho\\u0074\":{\"time_entries\":[" + ten.join(',') + "]}}");
    QTest::newRow("entries key written with an escape after") << stateText(ten, "", ",\"time_entrie\\u0073\":[]");
    QTest::newRow("entries an object") << QByteArray(R"({"snapshot":{"time_entries":{"a":{},"b":{}}}})");
    QTest::newRow("top level a list of entries") << QByteArray("[" + ten.join(',') + "]");

    // Nesting at and beyond the parser's limit, inside an entry.
    for (int depth : { 1019, 1020, 1021, 1022, 1023 }) {
        QByteArrayList deep = ten;
        deep[5] = "{\"id\":\"deep\",\"n\":" + nested(depth) + "}";
        QTest::addRow("nesting %d deep inside an entry", depth) << stateText(deep);
    }

    // Malformed texts.
    const QByteArray good = stateText(ten);
    for (const qsizetype cut : { qsizetype(1), good.size() / 3, good.size() / 2, good.size() - 3, good.size() - 1 })
        QTest::addRow("cut at %lld", qlonglong(cut)) << good.left(cut);
    QTest::newRow("text after the end") << good + "x";
    QTest::newRow("second value after the end") << good + "{}";
    QByteArrayList broken = ten;
    broken[6] = R"({"id":"e-6","description":"unterminated})";
    QTest::newRow("unterminated string in an entry") << stateText(broken);
    broken = ten;
    broken[3] = R"({"id":"e-3","n":01})";
    QTest::newRow("bad number in an entry") << stateText(broken);
    broken = ten;
    broken[7] = R"({"id":"e-7" "n":1})";
    QTest::newRow("missing comma in an entry") << stateText(broken);
    QTest::newRow("comma before the end of the entries") << stateText(ten + QByteArrayList { QByteArray() });
    broken = ten;
    broken[2] = R"({"id":"e-2"]})";
    QTest::newRow("wrong closing bracket") << stateText(broken);
    // What lies between the entries: white space and single commas only.
    const auto entriesText = [](const QByteArray &list) {
        return QByteArray("{\"snapshot\":{\"time_entries\":[" + list + "]},\"workspace\":\"w\"}");
    };
    QTest::newRow("two commas between entries") << entriesText(ten[0] + ",," + ten[1]);
    QTest::newRow("comma before the first entry") << entriesText("," + ten[0] + "," + ten[1]);
    QTest::newRow("only a comma") << entriesText(",");
    QTest::newRow("no comma between entries") << entriesText(ten[0] + " " + ten[1]);
    QTest::newRow("white space around every entry and comma")
        << entriesText(" \n\t" + ten[0] + "\r\n ,\t" + ten[1] + " \n");
    QTest::newRow("a character that is not white space between entries") << entriesText(ten[0] + ",\x0b" + ten[1]);
    QTest::newRow("an entry holding a snapshot of its own") << entriesText(ten[0] + ","
        + R"({"id":"inner","snapshot":{"time_entries":[{"id":"x"}]},"time_entries":[1,2]})" + "," + ten[1]);
    QTest::newRow("entries never closed") << QByteArray("{\"snapshot\":{\"time_entries\":[" + ten.join(',') + "}}");
    QTest::newRow("control character in a string")
        << stateText({ numberedEntry(1, "a\tb"), numberedEntry(2, "c\x01") });
}

// The stored state read with its entries as records is the state QJsonDocument reads, trusted
// exactly when that reads an object.
void TestRecordReader::storedState()
{
    QFETCH(QByteArray, text);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    const bool object = error.error == QJsonParseError::NoError && document.isObject();

    const DurableJson::Stored read = DurableJson::readStored(Vault::Stored { text, true, true });
    QCOMPARE(read.trusted, object);
    QCOMPARE(read.empty, !object || document.object().isEmpty());
    QCOMPARE(SyncState::durableState(read.state),
        SyncState::durableState(SyncState::durableMembers(object ? document.object() : QJsonObject())));

    // Read as the store opens it, a piece at a time, the very same state; pieces that the store
    // could not prove authentic are never taken.
    for (const qsizetype pieceSize : { 1, 7, 64, 65536 }) {
        DurableJson::StoredStream stream;
        for (qsizetype at = 0; at < text.size(); at += pieceSize)
            stream.feed(QByteArrayView(text).sliced(at, std::min(pieceSize, text.size() - at)));
        const DurableJson::Stored streamed = stream.finish(Vault::Stored { QByteArray(), true, true });
        QCOMPARE(streamed.trusted, object);
        QCOMPARE(streamed.empty, read.empty);
        QCOMPARE(SyncState::durableState(streamed.state), SyncState::durableState(read.state));
    }
    DurableJson::StoredStream unproven;
    unproven.feed(text);
    QVERIFY(!unproven.finish(Vault::Stored { QByteArray(), true, false }).trusted);

    const DurableJson::Stored none = DurableJson::readStored(Vault::Stored { QByteArray(), false, true });
    QVERIFY(none.trusted);
    QVERIFY(none.empty);
    QVERIFY(!DurableJson::readStored(Vault::Stored { text, true, false }).trusted);
}

QTEST_GUILESS_MAIN(TestRecordReader)
#include "tst_recordreader.moc"
