// The snapshot text kept between saves must always be exactly the snapshot, however it changed
// since the last save; and the state the Controller seals from those pieces must load back as it was.
#include "vaulttesting.h"
#include "controller/controller.h"
#include "controllerprobe.h"
#include "sync/snapshottext.h"
#include "store/vault.h"

#include <QJsonDocument>
#include <QtTest>

#include <functional>

class TestSnapshotText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void followsEveryChange_data();
    void followsEveryChange();
    void keepsTheTextOfEntriesThatMoved_data();
    void keepsTheTextOfEntriesThatMoved();
    void controllerSaveLoadsBack_data();
    void controllerSaveLoadsBack();
};

namespace {

QJsonObject entry(const QString &id, const QString &description)
{
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("description"), description},
                       {QStringLiteral("tag_ids"), QJsonArray{QStringLiteral("a,b"), QStringLiteral("]")}},
                       {QStringLiteral("stop_at"), QJsonValue::Null}};
}

QJsonObject snapshotOf(const QJsonArray &entries)
{
    return QJsonObject{{QStringLiteral("time_entries"), entries},
                       {QStringLiteral("catalog"), QJsonObject{{QStringLiteral("projects"), QJsonArray()}}},
                       {QStringLiteral("permissions"), QJsonObject{{QStringLiteral("catalog:manage"), true}}}};
}

QJsonArray many(int count)
{
    QJsonArray entries;
    for (int i = 0; i < count; ++i)
        entries.append(entry(QString::number(i), QStringLiteral("work \"%1\" {x}, [y] \\ z").arg(i)));
    return entries;
}

QByteArray joined(const QList<QByteArrayView> &pieces)
{
    QByteArray text;
    for (const QByteArrayView piece : pieces)
        text += piece;
    return text;
}

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// `snapshot` as a new reply from the server gives it: equal, but sharing no data with it.
QJsonObject parsedAnew(const QJsonObject &snapshot)
{
    return QJsonDocument::fromJson(compact(snapshot)).object();
}

// `snapshot` with its entries changed by `change`, parsed anew.
QJsonObject withEntries(const QJsonObject &snapshot, const std::function<void(QJsonArray &)> &change)
{
    QJsonObject result = snapshot;
    QJsonArray entries = result.take(QStringLiteral("time_entries")).toArray();
    change(entries);
    result.insert(QStringLiteral("time_entries"), entries);
    return parsedAnew(result);
}

// The usual changes between two replies of a large workspace: entries added and removed (which
// moves all that follow), changed, put in another order, or with an id that repeats. Each with how
// many entries are new or changed.
struct Moved
{
    const char *name;
    QJsonObject after;
    int written;
};

QList<Moved> movingChanges(const QJsonObject &large)
{
    const auto reversed = [](QJsonArray &entries) {
        QJsonArray result;
        for (qsizetype i = entries.size() - 1; i >= 0; --i)
            result.append(entries.at(i));
        entries = result;
    };
    return {
        { "one inserted in the middle",
            withEntries(large,
                [](QJsonArray &entries) {
                    entries.insert(100, entry(QStringLiteral("new"), QStringLiteral("inserted")));
                }),
            1 },
        { "removed, inserted and changed",
            withEntries(large,
                [](QJsonArray &entries) {
                    entries.removeAt(200);
                    entries.removeAt(200);
                    entries.insert(900, entry(QStringLiteral("new"), QStringLiteral("inserted")));
                    entries.replace(1000, entry(QStringLiteral("1001"), QStringLiteral("changed")));
                }),
            2 },
        { "in reverse order", withEntries(large, reversed), 0 },
        { "an id repeated, then all moved",
            withEntries(large,
                [](QJsonArray &entries) {
                    entries.replace(10, entry(QStringLiteral("20"), QStringLiteral("same id as another")));
                    entries.insert(0, entry(QStringLiteral("new"), QStringLiteral("first")));
                }),
            2 },
    };
}

} // namespace

void TestSnapshotText::followsEveryChange_data()
{
    QTest::addColumn<QJsonObject>("before");
    QTest::addColumn<QJsonObject>("after");
    const QJsonObject base = snapshotOf(many(40));
    auto changedAt = [&](int index, const QString &description) {
        QJsonObject snapshot = base;
        QJsonArray entries = snapshot.take(QStringLiteral("time_entries")).toArray();
        entries.replace(index, entry(QString::number(index), description));
        snapshot.insert(QStringLiteral("time_entries"), entries);
        return snapshot;
    };
    QJsonObject appended = base;
    QJsonArray longer = appended.take(QStringLiteral("time_entries")).toArray();
    longer.append(entry(QStringLiteral("new"), QStringLiteral("appended")));
    appended.insert(QStringLiteral("time_entries"), longer);
    QJsonObject shorter = base;
    QJsonArray fewer = shorter.take(QStringLiteral("time_entries")).toArray();
    fewer.removeAt(3);
    shorter.insert(QStringLiteral("time_entries"), fewer);
    QJsonObject otherKey = base;
    otherKey.insert(QStringLiteral("permissions"), QJsonObject());

    QTest::newRow("unchanged") << base << base;
    QTest::newRow("one entry replaced") << base << changedAt(17, QStringLiteral("edited, with \"quotes\""));
    QTest::newRow("first entry replaced") << base << changedAt(0, QStringLiteral("first"));
    QTest::newRow("last entry replaced") << base << changedAt(39, QStringLiteral("last"));
    QTest::newRow("entry appended") << base << appended;
    QTest::newRow("entry removed shifts the rest") << base << shorter;
    QTest::newRow("another key changed") << base << otherKey;
    QTest::newRow("whole new snapshot") << base << snapshotOf(many(7));
    QTest::newRow("no entries any more") << base << snapshotOf(QJsonArray());
    QTest::newRow("entries missing") << base << QJsonObject{{QStringLiteral("catalog"), QJsonObject()}};
    QTest::newRow("from empty") << QJsonObject() << base;
    QTest::newRow("to empty") << base << QJsonObject();
    QTest::newRow("entries of every JSON type")
        << base << snapshotOf(QJsonArray{1, QStringLiteral("x,y"), QJsonValue::Null, QJsonArray{1, 2}, true});

    const QJsonObject moving = snapshotOf(many(1300));
    for (const Moved &change : movingChanges(moving))
        QTest::newRow(change.name) << moving << change.after;
    // A whole array is written in runs of several hundred entries: counts around the edges of the
    // runs, and a single change after such a write (one text of its own among texts of the runs).
    for (const int count : {511, 512, 513, 1025, 1300}) {
        const QJsonObject large = snapshotOf(many(count));
        QTest::addRow("whole new snapshot of %d", count) << base << large;
        QJsonObject edited = large;
        QJsonArray entries = edited.take(QStringLiteral("time_entries")).toArray();
        entries.replace(count - 2, entry(QStringLiteral("edited"), QStringLiteral("near the end, {\"x\"}")));
        edited.insert(QStringLiteral("time_entries"), entries);
        QTest::addRow("one change in %d", count) << large << edited;
    }
}

void TestSnapshotText::followsEveryChange()
{
    QFETCH(QJsonObject, before);
    QFETCH(QJsonObject, after);
    SnapshotText cache;
    // "time_entries" sorts after every other key of these snapshots, so the pieces must join to
    // exactly the text a whole document gives.
    QCOMPARE(joined(cache.pieces(before)), compact(before));
    const QByteArray text = joined(cache.pieces(after));
    QCOMPARE(text, compact(after));
    // And once more with nothing changed.
    QCOMPARE(joined(cache.pieces(after)), text);
}

void TestSnapshotText::keepsTheTextOfEntriesThatMoved_data()
{
    QTest::addColumn<QJsonObject>("before");
    QTest::addColumn<QJsonObject>("after");
    QTest::addColumn<int>("written");
    const QJsonObject large = snapshotOf(many(1300));
    for (const Moved &change : movingChanges(large))
        QTest::newRow(change.name) << large << change.after << change.written;
}

// A new reply shares no data with the last one, and an entry added or removed near the start moves
// every one after it: the unchanged entries are still found, and only the new or changed ones are
// written again (the text of the others is the very text kept from before).
void TestSnapshotText::keepsTheTextOfEntriesThatMoved()
{
    QFETCH(QJsonObject, before);
    QFETCH(QJsonObject, after);
    QFETCH(int, written);
    SnapshotText cache;
    QSet<const char *> earlier;
    for (const QByteArrayView piece : cache.pieces(before))
        earlier.insert(piece.data());
    const QList<QByteArrayView> &pieces = cache.pieces(after);
    QCOMPARE(joined(pieces), compact(after));
    // Pieces: the head, then each entry after a separator but the first, then the closing text.
    int fresh = 0;
    for (qsizetype i = 1; i + 1 < pieces.size(); i += 2)
        fresh += earlier.contains(pieces.at(i).data()) ? 0 : 1;
    QCOMPARE(fresh, written);
}

// Through the Controller's own save, with the real secret store: the state as stored (sealed from
// the pieces) loads back exactly, after every kind of change to the entries since the save before.
void TestSnapshotText::controllerSaveLoadsBack_data()
{
    QTest::addColumn<QJsonArray>("entries");
    const QJsonArray base = many(300);
    QJsonArray changed = base;
    changed.replace(150, entry(QStringLiteral("150"), QStringLiteral("changed by the server")));
    QJsonArray appended = base;
    appended.append(entry(QStringLiteral("new"), QStringLiteral("appended")));
    QJsonArray removed = base;
    removed.removeAt(0);
    QJsonArray removedLast = base;
    removedLast.removeLast();

    QTest::newRow("unchanged") << base;
    QTest::newRow("one entry changed") << changed;
    QTest::newRow("entry appended") << appended;
    QTest::newRow("first entry removed") << removed;
    QTest::newRow("last entry removed") << removedLast;
    QTest::newRow("every entry new") << many(5);
    QTest::newRow("no entries") << QJsonArray();
}

void TestSnapshotText::controllerSaveLoadsBack()
{
    QFETCH(QJsonArray, entries);
    Controller controller;
    QSignalSpy ready(controller.vault(), &Vault::ready);
    controller.vault()->unlock(QStringLiteral("https://snapshot-text.tallyway.example"));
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
}

QTEST_MAIN(TestSnapshotText)
#include "tst_snapshottext.moc"
