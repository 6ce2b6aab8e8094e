// What the server sent is what the store keeps and what goes back to it. A snapshot whose values a
// reader or a writer could alter (tests/fixtures/fidelity.json: integers beyond 2^53 and 2^63, long
// fractions, instants with an offset and a fraction, keys that come twice, nested objects in an order
// of their own, non-billable entries, an entry the fast reader cannot take, first, in the middle, last
// or not at all) is read as a reply and as a stored state, whole and as it arrives, written as the
// store writes it, and compared with what was sent member by member: numbers as their decimal text,
// never as doubles. Then the same through the real Controller, the stand-in server, the Vault and the
// Secret Service: the row decrypted after the Controller is gone, the entries shown after a restart,
// and the base version an edit pushes.
#include "controllerprobe.h"
#include "devserver.h"
#include "e2e.h"
#include "exactjson.h"
#include "records/recordreader.h"
#include "store.h"
#include "sync/durablejson.h"
#include "sync/syncstate.h"

#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QtTest>

using namespace E2E;
using ExactJson::Value;

namespace {

Value fixture()
{
    QFile file(QStringLiteral(TALLYWAY_FIXTURES_DIR "/fidelity.json"));
    if (!file.open(QIODevice::ReadOnly))
        return Value();
    return ExactJson::parse(file.readAll()).value_or(Value());
}

// The snapshot reply of the fixture for that workspace and user, with its declined entry where
// `declined` says ("none", "first", "middle", "last", "first and last") or a declined member
// ("member").
QByteArray snapshotText(const QString &declined, const QString &workspace, const QString &user)
{
    const Value file = fixture();
    const Value snapshot = file.member(QStringLiteral("snapshot"));
    QByteArrayList entries;
    for (const Value &entry : snapshot.member(QStringLiteral("time_entries")).items)
        entries.append(entry.source);
    const QByteArray declinedEntry = file.member(QStringLiteral("declined_entry")).source;
    if (declined == u"first" || declined == u"first and last")
        entries.prepend(declinedEntry);
    if (declined == u"middle")
        entries.insert(entries.size() / 2, declinedEntry);
    if (declined == u"last" || declined == u"first and last")
        entries.append(declinedEntry);
    QByteArrayList members;
    for (const auto &[key, value] : snapshot.members) {
        if (key != u"time_entries")
            members.append('"' + key.toUtf8() + "\": " + value.source);
    }
    if (declined == u"member")
        members.append("\"declined_member\": " + file.member(QStringLiteral("declined_member")).source);
    QByteArray text = "{" + members.join(", ") + ", \"time_entries\": [\n" + entries.join(",\n") + "\n]}";
    text.replace("@workspace@", workspace.toUtf8());
    text.replace("@user@", user.toUtf8());
    return text;
}

const QString workspace = QStringLiteral("ws-fidelity");
const QString user = QStringLiteral("user-fidelity");

// A durable state as the store holds one, with `snapshot` as its snapshot.
QByteArray stateText(const QByteArray &snapshot)
{
    return R"({"auth":{"token":"secret"},"me":{"id":")" + user.toUtf8() + R"("},"workspace":")" + workspace.toUtf8()
        + R"(","queue":[],"snapshot":)" + snapshot + "}";
}

// The snapshot of a durable state's text.
Value snapshotOfState(const QByteArray &state)
{
    const std::optional<Value> read = ExactJson::parse(state);
    return read ? read->member(QStringLiteral("snapshot")) : Value();
}

// The text the store writes for a state holding `snapshot`.
QByteArray written(const SyncState::Durable &state)
{
    return SyncState::durableText(state).join();
}

SyncState::Durable readState(const QByteArray &text, qsizetype pieceSize)
{
    if (pieceSize == 0)
        return DurableJson::readStored(Vault::Stored { text, true, true }).state;
    DurableJson::StoredStream stream;
    for (qsizetype at = 0; at < text.size(); at += pieceSize)
        stream.feed(QByteArrayView(text).sliced(at, std::min(pieceSize, text.size() - at)));
    return stream.finish(Vault::Stored { QByteArray(), true, true }).state;
}

SyncState::Durable readReply(const QByteArray &body, qsizetype pieceSize)
{
    RecordReader::Reply reply;
    if (pieceSize == 0) {
        reply = RecordReader::snapshotReply(body, 200, false);
    } else {
        RecordReader::ReplyStream stream(Snapshot(), nullptr);
        for (qsizetype at = 0; at < body.size(); at += pieceSize)
            stream.feed(QByteArrayView(body).sliced(at, std::min(pieceSize, body.size() - at)));
        reply = stream.finish();
    }
    SyncState::Durable state;
    state.me = QJsonObject { { QStringLiteral("id"), user } };
    state.workspace = workspace;
    if (reply.status == 200 && reply.wellFormed)
        state.snapshot = reply.snapshot;
    return state;
}

// The plaintext of the state the store of that server holds now, read through a Vault of its own.
QByteArray storedText(const QString &serverAddress)
{
    Vault vault;
    QSignalSpy ready(&vault, &Vault::ready);
    vault.unlock(serverAddress);
    if (!waitUntil([&] { return !ready.isEmpty(); }))
        return {};
    Vault::Stored stored = vault.load();
    if (!stored.opened || !stored.held)
        return {};
    QByteArray text(stored.plaintext.constData(), stored.plaintext.size());
    Vault::erase(stored.plaintext);
    return text;
}

QString described(const QStringList &differences)
{
    return differences.isEmpty() ? QString() : QStringLiteral("\n  ") + differences.join(QStringLiteral("\n  "));
}

} // namespace

class TestRecordFidelity : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fixtureReads();
    void keptAsSent_data();
    void keptAsSent();
    void storedShownAndPushedAsSent_data();
    void storedShownAndPushedAsSent();
};

// The fixture itself is JSON as Qt reads it too, with the values the table is about.
void TestRecordFidelity::fixtureReads()
{
    for (const char *declined : { "none", "first", "middle", "last", "first and last", "member" }) {
        const QByteArray text = snapshotText(QLatin1String(declined), workspace, user);
        QJsonParseError error;
        QVERIFY(QJsonDocument::fromJson(text, &error).isObject());
        QVERIFY(ExactJson::parse(text));
    }
    const Value entries = ExactJson::parse(snapshotText(QStringLiteral("none"), workspace, user))
                              ->member(QStringLiteral("time_entries"));
    int nonBillable = 0;
    for (const Value &entry : entries.items)
        nonBillable += entry.member(QStringLiteral("billable")).text == u"false";
    QVERIFY(nonBillable >= 3);
}

void TestRecordFidelity::keptAsSent_data()
{
    QTest::addColumn<QString>("declined");
    QTest::addColumn<QString>("path");
    QTest::addColumn<qsizetype>("pieceSize"); // 0: read whole
    for (const char *declined : { "none", "first", "middle", "last", "first and last", "member" }) {
        for (const char *path : { "reply", "state" }) {
            for (const qsizetype pieceSize : { qsizetype(0), qsizetype(1), qsizetype(7), qsizetype(4096) })
                QTest::addRow("%s, %s, %s", declined, path,
                    pieceSize ? qPrintable(QStringLiteral("in pieces of %1").arg(pieceSize)) : "whole")
                    << QString::fromLatin1(declined) << QString::fromLatin1(path) << pieceSize;
        }
    }
}

// Read whichever way, written as the store writes it, read back and written again: every member of
// the snapshot as it was sent.
void TestRecordFidelity::keptAsSent()
{
    QFETCH(QString, declined);
    QFETCH(QString, path);
    QFETCH(qsizetype, pieceSize);
    const QByteArray sentText = snapshotText(declined, workspace, user);
    const Value sent = *ExactJson::parse(sentText);

    const SyncState::Durable read
        = path == u"reply" ? readReply(sentText, pieceSize) : readState(stateText(sentText), pieceSize);
    QCOMPARE(read.snapshot.entries().size(), sent.member(QStringLiteral("time_entries")).items.size());
    const QByteArray stored = written(read);
    const QStringList kept = ExactJson::differences(sent, snapshotOfState(stored));
    QVERIFY2(kept.isEmpty(), qPrintable(QStringLiteral("stored:") + described(kept)));

    // What the store holds, opened again (after a restart), and written again.
    const QByteArray again = written(readState(stored, pieceSize));
    const QStringList keptAgain = ExactJson::differences(sent, snapshotOfState(again));
    QVERIFY2(keptAgain.isEmpty(), qPrintable(QStringLiteral("stored again:") + described(keptAgain)));
}

void TestRecordFidelity::storedShownAndPushedAsSent_data()
{
    QTest::addColumn<QString>("declined");
    QTest::addColumn<QString>("edited"); // the entry whose edit is pushed
    QTest::newRow("none") << QStringLiteral("none") << QStringLiteral("fid-02");
    QTest::newRow("first") << QStringLiteral("first") << QStringLiteral("fid-declined");
    QTest::newRow("middle") << QStringLiteral("middle") << QStringLiteral("fid-05");
    QTest::newRow("last") << QStringLiteral("last") << QStringLiteral("fid-declined");
}

// Through the whole application: the row the store wrote, decrypted once the Controller is gone,
// holds the snapshot as sent; after a restart every entry of the user shows the values sent (a
// non-billable one as non-billable); and an edit pushes the entry's version as sent, with only what
// was edited.
void TestRecordFidelity::storedShownAndPushedAsSent()
{
    QFETCH(QString, declined);
    QFETCH(QString, edited);
    auto server = openServer();
    QVERIFY(server);
    const QString userId = server->developmentUserId();
    const QString workspaceId
        = server->store().workspacesOf(userId).first().toObject().value(QStringLiteral("id")).toString();
    const QByteArray sentText = snapshotText(declined, workspaceId, userId);
    const Value sent = *ExactJson::parse(sentText);
    DevFault reply;
    reply.path = QStringLiteral("/v1/sync/snapshot");
    reply.method = "GET";
    reply.kind = DevFault::Kind::Respond;
    reply.status = 200;
    reply.body = DevFault::Body::Raw;
    reply.content = sentText;
    reply.times = 0;
    server->addFault(reply);

    {
        Controller first;
        QVERIFY(connectAndWait(first, *server));
        QVERIFY(waitForQuiet(first));
    }
    const QByteArray stored = storedText(address(*server));
    QVERIFY(!stored.isEmpty());
    const QStringList kept = ExactJson::differences(sent, snapshotOfState(stored));
    QVERIFY2(kept.isEmpty(), qPrintable(QStringLiteral("stored:") + described(kept)));

    Controller restarted;
    QVERIFY(connectAndWait(restarted, *server));
    QVERIFY(waitForQuiet(restarted));
    Value target;
    for (const Value &entry : sent.member(QStringLiteral("time_entries")).items) {
        if (entry.member(QStringLiteral("id")).text == edited)
            target = entry;
        if (entry.member(QStringLiteral("user_id")).text != userId
            || entry.member(QStringLiteral("workspace_id")).text != workspaceId)
            continue;
        // As the window and the rules see it: each member the server sent, as Qt reads what it sent.
        const QJsonObject expected = QJsonDocument::fromJson(entry.source).object();
        const QJsonObject shown
            = ControllerProbe::entryById(restarted, expected.value(QStringLiteral("id")).toString());
        for (auto member = expected.constBegin(); member != expected.constEnd(); ++member)
            QVERIFY2(shown.value(member.key()) == member.value(),
                qPrintable(QStringLiteral("%1.%2").arg(expected.value(QStringLiteral("id")).toString(), member.key())));
    }
    QCOMPARE(target.member(QStringLiteral("id")).text, edited);

    server->clearRequestLog();
    const QJsonObject entry = ControllerProbe::entryById(restarted, edited);
    if (edited == u"fid-declined") {
        restarted.deleteEntry(edited, -1, -1);
    } else {
        restarted.editEntry(edited, QStringLiteral("Edited"), entry.value(QStringLiteral("project_id")).toString(),
            entry.value(QStringLiteral("billable")).toBool(), QStringLiteral("2024-05-05T08:00:00Z"),
            QStringLiteral("2024-05-05T08:45:00Z"), -1, -1);
    }
    QVERIFY(waitUntil([&] { return !requests(*server, "POST", QStringLiteral("/v1/sync/push")).isEmpty(); }));
    const std::optional<Value> push
        = ExactJson::parse(requests(*server, "POST", QStringLiteral("/v1/sync/push")).first().body);
    QVERIFY(push);
    const Value mutation = push->member(QStringLiteral("mutations")).items.value(0);
    QCOMPARE(mutation.member(QStringLiteral("base_version")).text, target.member(QStringLiteral("version")).text);
    const Value payload = mutation.member(QStringLiteral("payload"));
    // Only what was changed: the project and the flag given as they were are not sent.
    QVERIFY(payload.valuesOf(QStringLiteral("billable")).isEmpty());
    QVERIFY(payload.valuesOf(QStringLiteral("project_id")).isEmpty());
}

QTEST_GUILESS_MAIN(TestRecordFidelity)
#include "tst_record_fidelity.moc"
