// Trimming JSON containers gives back the room they grew into, changes no value, and leaves alone
// whatever is shared with another value (which another thread may be reading).
#include "sync/jsoncompact.h"
#include "sync/jsonidentity.h"

#include <QJsonDocument>
#include <QtTest>

class TestJsonCompact : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void trimsWhatIsHeldOnce();
};

namespace {

const QByteArray entryText = R"({"id":"e-1","description":"call meeting \u05d0 #100","duration_seconds":1800,)"
                             R"("start_at":"2020-02-10T07:00:00Z","stop_at":null,"billable":true,)"
                             R"("tag_ids":["9bf6c89c-41a5-5678-b7ca-46ded88604f8","a","b"],"meta":{"x":[1,2.5,{}]}})";

} // namespace

void TestJsonCompact::trimsWhatIsHeldOnce()
{
    QJsonObject entry = QJsonDocument::fromJson(entryText).object();
    const QByteArray text = QJsonDocument(entry).toJson(QJsonDocument::Compact);
    QVERIFY(JsonCompact::unusedRoom(entry) > 0);

    // Shared whole: nothing is touched, not even copied.
    const QJsonObject copy = entry;
    JsonCompact::trim(entry);
    QVERIFY(JsonIdentity::same(entry, copy));
    QCOMPARE(JsonCompact::unusedRoom(entry), JsonCompact::unusedRoom(copy));
    QVERIFY(JsonCompact::unusedRoom(copy) > 0);

    // A nested container held elsewhere too stays as it is; the rest is trimmed.
    entry = QJsonDocument::fromJson(entryText).object();
    const QJsonArray tags = entry.value("tag_ids").toArray();
    const qsizetype tagRoom = JsonCompact::unusedRoom(tags);
    JsonCompact::trim(entry);
    QCOMPARE(JsonCompact::unusedRoom(tags), tagRoom);
    QCOMPARE(JsonCompact::unusedRoom(entry), tagRoom);
    QCOMPARE(QJsonDocument(entry).toJson(QJsonDocument::Compact), text);

    // Held once: all of it, values unchanged.
    entry = QJsonDocument::fromJson(entryText).object();
    JsonCompact::trim(entry);
    QCOMPARE(JsonCompact::unusedRoom(entry), 0);
    QCOMPARE(QJsonDocument(entry).toJson(QJsonDocument::Compact), text);
    QCOMPARE(entry, QJsonDocument::fromJson(entryText).object());
    // Still a value of its own: changing it afterwards works as ever.
    entry.insert("description", "changed");
    QCOMPARE(entry.value("description").toString(), QStringLiteral("changed"));
    QCOMPARE(entry.value("meta").toObject().value("x").toArray().at(1).toDouble(), 2.5);

    QJsonArray array = QJsonDocument::fromJson("[" + entryText + "," + entryText + "]").array();
    QVERIFY(JsonCompact::unusedRoom(array) > 0);
    JsonCompact::trim(array);
    QCOMPARE(JsonCompact::unusedRoom(array), 0);
    QCOMPARE(array.at(1).toObject(), QJsonDocument::fromJson(entryText).object());
}

QTEST_GUILESS_MAIN(TestJsonCompact)
#include "tst_jsoncompact.moc"
