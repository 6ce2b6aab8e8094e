// Migration: settings and the data folder left under the earlier names ("Harbrook",
// "TimerHarbrook") are taken over once; what already exists under the current names wins.
#include "desktop/migration.h"
#include "testutil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

using Values = QVariantMap;

// Creates the missing parent folders first, because QFile opens a file but never makes its
// directory. The result of mkpath isn't checked here: a folder that could not be made shows up as
// a failed open, and so as false. An existing file is replaced, and a short write also counts as
// failure.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Adds to what the settings already hold; keys that aren't in the map stay. A test that needs an
// exact set of keys has to start from an empty file or call clear() first.
void fill(QSettings &settings, const Values &values)
{
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        settings.setValue(it.key(), it.value());
    // Writes the values out now, so they are on disk before another QSettings object or the
    // migration looks at the same file.
    settings.sync();
}

} // namespace

// The two table-driven tests work in temporary folders of their own. The two start-up tests share
// the per-user config and data folders and call Migration::run(), so each first puts those folders
// into the state it needs instead of relying on what the other left.
class TestMigration : public QObject
{
    Q_OBJECT

private slots:
    void copySettings_data();
    void copySettings();
    void moveDataFolder_data();
    void moveDataFolder();
    void startUpTakesOverOnce();
    void startUpKeepsCurrentState();
};

// "copied" is the expected return value and "after" the full expected content of the current file.
// Across the rows the result is true only when there is something earlier and the current settings
// are empty.
void TestMigration::copySettings_data()
{
    QTest::addColumn<Values>("earlier");
    QTest::addColumn<Values>("current");
    QTest::addColumn<bool>("copied");
    QTest::addColumn<Values>("after");

    // All values are strings because an INI file stores text: a number or bool could be read back
    // as a string and would no longer compare equal.
    const Values earlier { { QStringLiteral("server"), QStringLiteral("https://time.example.org") },
        { QStringLiteral("device"), QStringLiteral("4f1c2a8e-0b7d-4e0f-9a51-6f3f7d2c9e11") },
        { QStringLiteral("ui/language"), QStringLiteral("en") },
        { QStringLiteral("updates/dismissed_version"), QStringLiteral("1.2.0") } };

    QTest::newRow("earlier settings, none current: every key copied") << earlier << Values() << true << earlier;
    // The one current key isn't among the four earlier ones, yet it blocks them all: the two sets
    // are never merged key by key.
    QTest::newRow("one current key: nothing copied")
        << earlier << Values { { QStringLiteral("updates/last_check_date"), QStringLiteral("2025-01-01") } } << false
        << Values { { QStringLiteral("updates/last_check_date"), QStringLiteral("2025-01-01") } };
    QTest::newRow("current server kept, earlier one ignored")
        << earlier << Values { { QStringLiteral("server"), QStringLiteral("https://api.tallyway.example") } } << false
        << Values { { QStringLiteral("server"), QStringLiteral("https://api.tallyway.example") } };
    // With no earlier values the answer is false even though nothing stands in the way, so true
    // means that something was really copied.
    QTest::newRow("nothing earlier, nothing current") << Values() << Values() << false << Values();
    QTest::newRow("nothing earlier, current kept")
        << Values() << Values { { QStringLiteral("ui/language"), QStringLiteral("he") } } << false
        << Values { { QStringLiteral("ui/language"), QStringLiteral("he") } };
    QTest::newRow("a single earlier key")
        << Values { { QStringLiteral("ui/language"), QStringLiteral("he") } } << Values() << true
        << Values { { QStringLiteral("ui/language"), QStringLiteral("he") } };
}

void TestMigration::copySettings()
{
    QFETCH(Values, earlier);
    QFETCH(Values, current);
    QFETCH(bool, copied);
    QFETCH(Values, after);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString earlierFile = folder.filePath(QStringLiteral("Harbrook/TimerHarbrook.conf"));
    const QString currentFile = folder.filePath(QStringLiteral("Tallyway/Tallyway.conf"));
    {
        // The inner scope ends the life of both objects before the migration step opens the same
        // files with new ones.
        QSettings earlierSettings(earlierFile, QSettings::IniFormat);
        fill(earlierSettings, earlier);
        QSettings currentSettings(currentFile, QSettings::IniFormat);
        fill(currentSettings, current);
    }

    {
        const QSettings earlierSettings(earlierFile, QSettings::IniFormat);
        QSettings currentSettings(currentFile, QSettings::IniFormat);
        QCOMPARE(Migration::copySettings(Migration::readAll(earlierSettings), currentSettings), copied);
    }

    // Read back from the files, as the next start would.
    const QSettings currentSettings(currentFile, QSettings::IniFormat);
    QCOMPARE(Migration::readAll(currentSettings), after);
    const QSettings earlierSettings(earlierFile, QSettings::IniFormat);
    // Settings are copied, not moved: the earlier file must still hold every key, whether or not
    // the copy took place.
    QCOMPARE(Migration::readAll(earlierSettings), earlier);
}

void TestMigration::moveDataFolder_data()
{
    QTest::addColumn<bool>("earlierExists");
    QTest::addColumn<bool>("currentExists");
    QTest::addColumn<bool>("samePath");
    QTest::addColumn<bool>("currentParentExists");
    QTest::addColumn<bool>("moved");

    QTest::newRow("earlier folder, no current one: moved") << true << false << false << true << true;
    // Here the target is deeper/Tallyway/Tallyway, with two levels above the folder itself
    // missing. A plain rename would fail there, so the parents have to be created first.
    QTest::newRow("current parent missing: created, moved") << true << false << false << false << true;
    QTest::newRow("both exist: neither touched") << true << true << false << true << false;
    QTest::newRow("no earlier folder: nothing") << false << false << false << true << false;
    QTest::newRow("only the current folder: nothing") << false << true << false << true << false;
    QTest::newRow("one and the same folder: nothing") << true << true << true << true << false;
}

void TestMigration::moveDataFolder()
{
    QFETCH(bool, earlierExists);
    QFETCH(bool, currentExists);
    QFETCH(bool, samePath);
    QFETCH(bool, currentParentExists);
    QFETCH(bool, moved);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString earlier = root.filePath(QStringLiteral("Harbrook/TimerHarbrook"));
    // With samePath both names are the same string, and currentParentExists then plays no part in
    // choosing the path.
    const QString current = samePath ? earlier
                                     : root.filePath(currentParentExists ? QStringLiteral("Tallyway/Tallyway")
                                                                         : QStringLiteral("deeper/Tallyway/Tallyway"));
    const QByteArray earlierStore("earlier encrypted store");
    const QByteArray currentStore("current encrypted store");
    if (earlierExists) {
        QVERIFY(writeFile(earlier + QStringLiteral("/store.sqlite"), earlierStore));
        // A second file in a subfolder shows that the whole tree moves, not just the store at the
        // top.
        QVERIFY(writeFile(earlier + QStringLiteral("/dictation/ggml-small-q5_1.bin"), "model"));
    }
    // Without the samePath check this would overwrite the earlier store with the current bytes,
    // and the comparison at the end would fail.
    if (currentExists && !samePath)
        QVERIFY(writeFile(current + QStringLiteral("/store.sqlite"), currentStore));
    // Makes only the parent. In the plain "moved" row the target folder itself must stay absent,
    // or it would count as an existing current one.
    if (currentParentExists)
        QVERIFY(QDir().mkpath(QFileInfo(current).absolutePath()));

    QCOMPARE(Migration::moveDataFolder(earlier, current), moved);

    if (moved) {
        QVERIFY(!QFileInfo::exists(earlier));
        QCOMPARE(TestUtil::readFile(current + QStringLiteral("/store.sqlite")), earlierStore);
        QCOMPARE(TestUtil::readFile(current + QStringLiteral("/dictation/ggml-small-q5_1.bin")), QByteArray("model"));
        // The checks below expect an untouched earlier folder, which no longer exists after a
        // move.
        return;
    }
    if (earlierExists)
        QCOMPARE(TestUtil::readFile(earlier + QStringLiteral("/store.sqlite")), earlierStore);
    if (currentExists && !samePath)
        QCOMPARE(TestUtil::readFile(current + QStringLiteral("/store.sqlite")), currentStore);
    // Reached by the row with neither folder: a call that has nothing to move must not leave an
    // empty current folder behind.
    if (!currentExists)
        QVERIFY(!QFileInfo::exists(current));
}

// The whole take-over as start-up runs it, in this test's own XDG folders.
void TestMigration::startUpTakesOverOnce()
{
    // The generic locations don't contain the application's name, so they can be asked for before
    // run() has set it.
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // Leftovers of a previous run would count as current state and stop the take-over. The results
    // are ignored because there may be nothing to remove.
    QFile::remove(config + QStringLiteral("/Tallyway/Tallyway.conf"));
    QDir(data + QStringLiteral("/Tallyway/Tallyway")).removeRecursively();

    {
        QSettings earlier(config + QStringLiteral("/Harbrook/TimerHarbrook.conf"), QSettings::IniFormat);
        fill(earlier,
            { { QStringLiteral("server"), QStringLiteral("https://time.example.org") },
                { QStringLiteral("ui/language"), QStringLiteral("en") } });
    }
    QVERIFY(writeFile(data + QStringLiteral("/Harbrook/TimerHarbrook/store.sqlite"), "sealed"));

    Migration::run();

    // The names come first: AppLocalDataLocation and a QSettings built without arguments both
    // derive their paths from them, so the checks below depend on these values.
    QCOMPARE(QCoreApplication::organizationName(), QStringLiteral("Tallyway"));
    QCOMPARE(QCoreApplication::organizationDomain(), QStringLiteral("tallyway.example"));
    QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("Tallyway"));
    const QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    QCOMPARE(dataFolder, data + QStringLiteral("/Tallyway/Tallyway"));
    QCOMPARE(TestUtil::readFile(dataFolder + QStringLiteral("/store.sqlite")), QByteArray("sealed"));
    QVERIFY(!QFileInfo::exists(data + QStringLiteral("/Harbrook/TimerHarbrook")));
    {
        const QSettings current;
        QCOMPARE(current.value(QStringLiteral("server")).toString(), QStringLiteral("https://time.example.org"));
        QCOMPARE(current.value(QStringLiteral("ui/language")).toString(), QStringLiteral("en"));
    }

    // The next start finds everything done: a setting changed since then stays.
    {
        // The scope ends before the second run, so the changed value is written out by then.
        QSettings current;
        current.setValue(QStringLiteral("ui/language"), QStringLiteral("he"));
    }
    Migration::run();
    const QSettings current;
    // The earlier file said "en", so a repeated copy would show up here.
    QCOMPARE(current.value(QStringLiteral("ui/language")).toString(), QStringLiteral("he"));
    QCOMPARE(TestUtil::readFile(dataFolder + QStringLiteral("/store.sqlite")), QByteArray("sealed"));
}

// Settings and a data folder already under the current names: start-up leaves them as they are.
void TestMigration::startUpKeepsCurrentState()
{
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    {
        QSettings earlier(config + QStringLiteral("/Harbrook/TimerHarbrook.conf"), QSettings::IniFormat);
        fill(earlier, { { QStringLiteral("server"), QStringLiteral("https://old.example.org") } });
    }
    {
        QSettings current(config + QStringLiteral("/Tallyway/Tallyway.conf"), QSettings::IniFormat);
        // Removes keys a previous test may have left, so that the server is the only current
        // setting.
        current.clear();
        fill(current, { { QStringLiteral("server"), QStringLiteral("https://api.tallyway.example") } });
    }
    QVERIFY(writeFile(data + QStringLiteral("/Harbrook/TimerHarbrook/store.sqlite"), "earlier"));
    QDir(data + QStringLiteral("/Tallyway/Tallyway")).removeRecursively();
    // The two stores differ in content, so a replaced or swapped file would be noticed below.
    QVERIFY(writeFile(data + QStringLiteral("/Tallyway/Tallyway/store.sqlite"), "current"));

    Migration::run();

    const QSettings current;
    QCOMPARE(current.value(QStringLiteral("server")).toString(), QStringLiteral("https://api.tallyway.example"));
    QCOMPARE(TestUtil::readFile(data + QStringLiteral("/Tallyway/Tallyway/store.sqlite")), QByteArray("current"));
    QCOMPARE(TestUtil::readFile(data + QStringLiteral("/Harbrook/TimerHarbrook/store.sqlite")), QByteArray("earlier"));
}

// Runs the tests with a QCoreApplication and no GUI, which is enough for the application names and
// standard paths used here.
QTEST_GUILESS_MAIN(TestMigration)
#include "tst_migration.moc"
