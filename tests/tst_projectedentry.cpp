// A projected entry answers each member as its JSON holds it: the record's fields, the queue's
// entry, the period lock laid over them and what the finish adds, whichever way it is read (one
// member, a text, a test of its type, or the variant converted to JSON or to a map).
#include "records/projectedentry.h"
#include "time/entryops.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

#include <memory>
#include <thread>
#include <vector>

namespace {

const QJsonObject entry {
    { "id", "e-1" },
    { "workspace_id", "ws-1" },
    { "user_id", "user-1" },
    { "description", "Review" },
    { "project_id", QJsonValue::Null },
    { "start_at", "2025-03-04T08:00:00Z" },
    { "stop_at", "2025-03-04T09:30:00.500Z" },
    { "deleted_at", QJsonValue::Null },
    { "duration_seconds", 5400 },
    { "version", 3 },
    { "billable", true },
    { "tag_ids", QJsonArray { "t-1", 7 } },
    { "created_at", "2025-03-04T09:31:00Z" },
    // Set by an older server or a queued change: the projection's own value wins.
    { "period_locked", "stale" },
};

ProjectedEntry own(bool locked, ProjectedEntry::Finish finish)
{
    return ProjectedEntry::own(
        std::make_shared<const TimeEntryRecord>(TimeEntryRecord::fromJson(entry)), locked, finish);
}

} // namespace

class TestProjectedEntry : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsAsItsJson_data();
    void readsAsItsJson();
    void keepsItsOwnFinish();
};

void TestProjectedEntry::readsAsItsJson_data()
{
    QTest::addColumn<ProjectedEntry>("projected");
    const ProjectedEntry::Finish finish = &EntryOps::addDurationText;
    QTest::newRow("record, locked, finished") << own(true, finish);
    QTest::newRow("record, unlocked") << own(false, nullptr);
    QTest::newRow("made, locked, finished") << ProjectedEntry::made(entry, true, finish);
    QTest::newRow("made, unlocked") << ProjectedEntry::made(entry, false, nullptr);
    QTest::newRow("plain, finished") << ProjectedEntry::plain(entry, finish);
    QTest::newRow("plain") << ProjectedEntry::plain(entry, nullptr);
    QTest::newRow("empty") << ProjectedEntry();
}

void TestProjectedEntry::readsAsItsJson()
{
    QFETCH(ProjectedEntry, projected);
    const QJsonObject json = projected.toJson();
    QStringList keys = entry.keys();
    keys << "duration_text"
         << "absent";
    for (const QString &key : std::as_const(keys)) {
        const QByteArray latin = key.toLatin1();
        QVERIFY2(projected.value(QLatin1String(latin)) == json.value(key), latin.constData());
        if (const std::optional<TimeEntryRecord::Member> member = TimeEntryRecord::memberOf(latin.toStdString())) {
            QVERIFY2(projected.value(*member) == json.value(key), latin.constData());
            QVERIFY2(projected.textOf(*member) == json.value(key).toString(), latin.constData());
            QVERIFY2(projected.isString(*member) == json.value(key).isString(), latin.constData());
            QVERIFY2(projected.isNull(*member) == json.value(key).isNull(), latin.constData());
        }
    }
    QCOMPARE(projected.id(), json.value("id").toString());
    const QVariant variant = QVariant::fromValue(projected);
    QCOMPARE(variant.toJsonObject(), json);
    QCOMPARE(variant.toMap(), json.toVariantMap());
    QVERIFY(projected == projected);
}

// Each entry applies the finish it was made with, however many kinds are in use, made on whichever
// thread first, and held in a variant or not.
void TestProjectedEntry::keepsItsOwnFinish()
{
    static constexpr ProjectedEntry::Finish finishes[] = {
        [](QJsonObject &json) { json.insert("finished_by", 1); },
        [](QJsonObject &json) { json.insert("finished_by", 2); },
        [](QJsonObject &json) { json.insert("finished_by", 3); },
        [](QJsonObject &json) { json.insert("finished_by", 4); },
    };
    const auto finishedBy = [](const ProjectedEntry &projected) {
        return QVariant::fromValue(projected).toJsonObject().value("finished_by").toInt();
    };

    std::vector<std::thread> threads;
    std::vector<int> wrong(std::size(finishes), 0);
    for (size_t i = 0; i < std::size(finishes); ++i) {
        threads.emplace_back([&, i] {
            for (int round = 0; round < 100; ++round) {
                const size_t which = (i + round) % std::size(finishes);
                if (finishedBy(own(round % 2, finishes[which])) != int(which) + 1)
                    ++wrong[i];
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    QCOMPARE(wrong, std::vector<int>(std::size(finishes), 0));

    QCOMPARE(finishedBy(ProjectedEntry::made(entry, false, finishes[1])), 2);
    QCOMPARE(finishedBy(ProjectedEntry::plain(entry, finishes[2])), 3);
    QCOMPARE(finishedBy(own(false, nullptr)), 0);
    QVERIFY(!(own(false, finishes[0]) == own(false, finishes[3])));
}

QTEST_GUILESS_MAIN(TestProjectedEntry)
#include "tst_projectedentry.moc"
