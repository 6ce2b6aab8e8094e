// The stored format stays what it was: one sealed row holding the durable state as JSON. The text
// written straight from the records must mean exactly the state (read by QJsonDocument, as any
// earlier build reads it), a state written by an earlier build must open into the same members,
// and the Controller's own save must load back, through the records and through QJsonDocument.
#include "controller/controller.h"
#include "controllerprobe.h"
#include "store/vault.h"
#include "sync/durablejson.h"
#include "sync/syncstate.h"
#include "vaulttesting.h"

#include <QJsonDocument>
#include <QtTest>

class TestDurableText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void textMeansTheState_data();
    void textMeansTheState();
    void piecesAnnounceTheirSize_data();
    void piecesAnnounceTheirSize();
    void earlierTextOpens_data();
    void earlierTextOpens();
    void controllerSaveLoadsBack_data();
    void controllerSaveLoadsBack();
};

namespace {

QJsonObject entry(const QString &id, const QString &description)
{
    return QJsonObject { { QStringLiteral("id"), id }, { QStringLiteral("description"), description },
        { QStringLiteral("tag_ids"), QJsonArray { QStringLiteral("a,b"), QStringLiteral("]") } },
        { QStringLiteral("start_at"), QStringLiteral("2025-03-01T08:00:00Z") },
        { QStringLiteral("stop_at"), QJsonValue::Null },
        { QStringLiteral("created_at"), QStringLiteral("2025-03-01T08:00:00.123Z") } };
}

QJsonObject snapshotOf(const QJsonArray &entries)
{
    return QJsonObject { { QStringLiteral("time_entries"), entries },
        { QStringLiteral("catalog"), QJsonObject { { QStringLiteral("projects"), QJsonArray() } } },
        { QStringLiteral("permissions"), QJsonObject { { QStringLiteral("catalog:manage"), true } } } };
}

QJsonArray many(int count)
{
    QJsonArray entries;
    for (int i = 0; i < count; ++i)
        entries.append(entry(QString::number(i), QStringLiteral("work \"%1\" {x}, [y] \\ z").arg(i)));
    return entries;
}

QJsonObject stateWith(const QJsonObject &snapshot)
{
    return QJsonObject {
        { QStringLiteral("auth"), QJsonObject { { QStringLiteral("user_id"), QStringLiteral("u") } } },
        { QStringLiteral("signed_out"), false },
        { QStringLiteral("me"), QJsonObject { { QStringLiteral("id"), QStringLiteral("u") } } },
        { QStringLiteral("workspaces"), QJsonArray { QJsonObject { { QStringLiteral("id"), QStringLiteral("w") } } } },
        { QStringLiteral("workspace"), QStringLiteral("w") },
        { QStringLiteral("snapshot"), snapshot },
        { QStringLiteral("timer"), QJsonObject() },
        { QStringLiteral("queue"),
            QJsonArray { QJsonObject { { QStringLiteral("status"), QStringLiteral("pending") } } } },
        { QStringLiteral("recovery_history"), QJsonArray() },
        { QStringLiteral("norvel_native_pending"), QJsonObject() },
        { QStringLiteral("first_workspace_request"), QJsonObject() },
    };
}

QByteArray joined(const QList<QByteArray> &pieces)
{
    QByteArray text;
    for (const QByteArray &piece : pieces)
        text += piece;
    return text;
}

QJsonObject read(const QByteArray &text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    return error.error == QJsonParseError::NoError ? document.object() : QJsonObject { { "unreadable", true } };
}

void snapshotRows()
{
    QTest::addColumn<QJsonObject>("snapshot");
    QTest::newRow("a few entries") << snapshotOf(many(40));
    QTest::newRow("one piece and more") << snapshotOf(many(9000));
    QTest::newRow("no entries") << snapshotOf(QJsonArray());
    QTest::newRow("no snapshot") << QJsonObject();
    QTest::newRow("entries missing") << QJsonObject { { QStringLiteral("catalog"), QJsonObject() } };
    QTest::newRow("entries of every JSON type")
        << snapshotOf(QJsonArray { 1, QStringLiteral("x,y"), QJsonValue::Null, QJsonArray { 1, 2 }, true });
    QTest::newRow("entries not a list") << QJsonObject { { QStringLiteral("time_entries"), QStringLiteral("none") } };
    QTest::newRow("odd members in entries") << snapshotOf(QJsonArray { QJsonObject { { QStringLiteral("id"), 7 },
        { QStringLiteral("start_at"), QStringLiteral("2025-03-01T10:00:00+02:00") }, { QStringLiteral("version"), 1.5 },
        { QStringLiteral("description"), QStringLiteral("\u05e2\u05d1\u05e8\u05d9\u05ea \n") },
        { QStringLiteral("extra"), QJsonObject { { QStringLiteral("n"), QJsonArray {} } } } } });
}

} // namespace

void TestDurableText::textMeansTheState_data()
{
    snapshotRows();
}

// The text written from the records, read back as any JSON reader reads it, is the state; and the
// digest beside the snapshot is written only while there is one.
void TestDurableText::textMeansTheState()
{
    QFETCH(QJsonObject, snapshot);
    SyncState::Durable members = SyncState::durableMembers(stateWith(snapshot));
    QCOMPARE(read(joined(SyncState::durableText(members))), stateWith(snapshot));
    QCOMPARE(members.snapshot.toJson(), snapshot);
    members.snapshotDigest = QStringLiteral("ab").repeated(32);
    QJsonObject withDigest = stateWith(snapshot);
    withDigest.insert(QStringLiteral("snapshot_digest"), members.snapshotDigest);
    QCOMPARE(read(joined(SyncState::durableText(members))), withDigest);
}

void TestDurableText::piecesAnnounceTheirSize_data()
{
    snapshotRows();
}

// The store makes the row at the size the pieces announce before any piece is made, and refuses a
// text of any other length: the size measured from the records must be exactly that of the text,
// whatever the piece size, and no piece may be held much longer than one.
void TestDurableText::piecesAnnounceTheirSize()
{
    QFETCH(QJsonObject, snapshot);
    const SyncState::Durable members = SyncState::durableMembers(stateWith(snapshot));
    const QJsonObject others = SyncState::durableStateWithoutSnapshot(members);
    for (const qsizetype pieceSize : { qsizetype(1), qsizetype(300), qsizetype(256 * 1024) }) {
        Snapshot::Text text(members.snapshot, QByteArray("[\"before\","), QByteArray(",\"after\"]"), pieceSize);
        QByteArray all;
        QByteArrayView piece;
        qsizetype longest = 0;
        while (text.next(piece)) {
            QVERIFY(!piece.isEmpty());
            all += piece;
            longest = std::max(longest, piece.size());
        }
        QVERIFY(!text.next(piece));
        QCOMPARE(text.size(), all.size());
        const QJsonArray around = QJsonDocument::fromJson(all).array();
        QCOMPARE(around, (QJsonArray { QStringLiteral("before"), snapshot, QStringLiteral("after") }));
        if (members.snapshot.entries().size() > 1)
            QVERIFY(longest < pieceSize + 1024);

        Snapshot::Text state = SyncState::durablePieces(others, members.snapshot);
        QCOMPARE(state.size(), joined(SyncState::durableText(members)).size());
    }
}

void TestDurableText::earlierTextOpens_data()
{
    snapshotRows();
}

// A state as an earlier build wrote it (QJsonDocument's own text) opens into the same members,
// trusted, and its text written again means the same state.
void TestDurableText::earlierTextOpens()
{
    QFETCH(QJsonObject, snapshot);
    const QJsonObject state = stateWith(snapshot);
    const QByteArray earlier = QJsonDocument(state).toJson(QJsonDocument::Compact);
    for (const QByteArray &text : { earlier, QJsonDocument(state).toJson(QJsonDocument::Indented) }) {
        const DurableJson::Stored stored = DurableJson::readStored(Vault::Stored { text, true, true });
        QVERIFY(stored.trusted);
        QVERIFY(!stored.empty);
        QCOMPARE(SyncState::durableState(stored.state), state);
        QCOMPARE(read(joined(SyncState::durableText(stored.state))), state);
    }
}

// Through the Controller's own save, with the real secret store: the state as stored (sealed from
// the pieces) loads back exactly, after every kind of change to the entries since the save before.
void TestDurableText::controllerSaveLoadsBack_data()
{
    QTest::addColumn<QJsonArray>("entries");
    const QJsonArray base = many(300);
    QJsonArray changed = base;
    changed.replace(150, entry(QStringLiteral("150"), QStringLiteral("changed by the server")));
    QJsonArray appended = base;
    appended.append(entry(QStringLiteral("new"), QStringLiteral("appended")));
    QJsonArray removed = base;
    removed.removeAt(0);

    QTest::newRow("unchanged") << base;
    QTest::newRow("one entry changed") << changed;
    QTest::newRow("entry appended") << appended;
    QTest::newRow("first entry removed") << removed;
    QTest::newRow("every entry new") << many(5);
    QTest::newRow("no entries") << QJsonArray();
}

void TestDurableText::controllerSaveLoadsBack()
{
    QFETCH(QJsonArray, entries);
    Controller controller;
    QSignalSpy ready(controller.vault(), &Vault::ready);
    controller.vault()->unlock(QStringLiteral("https://durable-text.tallyway.example"));
    QVERIFY(QTest::qWaitFor([&] { return !ready.isEmpty(); }, 20000));
    QVERIFY(controller.vault()->usable());

    ControllerProbe::setSnapshot(controller, snapshotOf(many(300)));
    QVERIFY(ControllerProbe::writeState(controller));
    // What the store holds now must be the state of the second save, not anything kept from the first.
    ControllerProbe::setSnapshot(controller, snapshotOf(entries));
    QVERIFY(ControllerProbe::writeState(controller));
    bool trusted = false;
    const QJsonObject loaded = VaultTesting::loadState(*controller.vault(), &trusted);
    QVERIFY(trusted);
    QVERIFY(loaded == ControllerProbe::durableState(controller)); // compared without printing the session
    QCOMPARE(loaded.value(QStringLiteral("snapshot")).toObject(), snapshotOf(entries));

    const DurableJson::Stored stored = DurableJson::readStored(controller.vault()->load());
    QVERIFY(stored.trusted);
    QVERIFY(SyncState::durableState(stored.state) == loaded);
    QCOMPARE(stored.state.snapshot.entries().size(), entries.size());
}

QTEST_MAIN(TestDurableText)
#include "tst_durabletext.moc"
