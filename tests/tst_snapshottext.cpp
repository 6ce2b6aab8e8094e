// The snapshot text kept between saves must always be exactly the snapshot, however it changed
// since the last save.
#include "snapshottext.h"

#include <QJsonDocument>
#include <QtTest>

class TestSnapshotText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void followsEveryChange_data();
    void followsEveryChange();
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
}

void TestSnapshotText::followsEveryChange()
{
    QFETCH(QJsonObject, before);
    QFETCH(QJsonObject, after);
    SnapshotText cache;
    QCOMPARE(QJsonDocument::fromJson(cache.text(before)).object(), before);
    const QByteArray text = cache.text(after);
    QJsonParseError error;
    const QJsonDocument parsed = QJsonDocument::fromJson(text, &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(parsed.object(), after);
    // And once more with nothing changed.
    QCOMPARE(cache.text(after), text);
}

QTEST_MAIN(TestSnapshotText)
#include "tst_snapshottext.moc"
