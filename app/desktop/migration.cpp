/*
 * Carries settings and data over by switching the names on QCoreApplication, from which QSettings
 * and QStandardPaths derive their locations. run() gathers everything under the earlier names
 * before it sets the current ones, then calls copySettings() and moveDataFolder(). It ignores
 * their results, so startup goes on either way.
 */
#include "desktop/migration.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

QString Migration::earlierOrganization()
{
    return QStringLiteral("Harbrook");
}
QString Migration::earlierApplication()
{
    return QStringLiteral("TimerHarbrook");
}
QString Migration::organization()
{
    return QStringLiteral("Tallyway");
}
QString Migration::organizationDomain()
{
    return QStringLiteral("tallyway.example");
}
QString Migration::application()
{
    return QStringLiteral("Tallyway");
}

QVariantMap Migration::readAll(const QSettings &settings)
{
    QVariantMap values;
    // allKeys() gives full paths such as "updates/dismissed_version", so grouped keys keep their
    // groups.
    const QStringList keys = settings.allKeys();
    for (const QString &key : keys)
        values.insert(key, settings.value(key));
    return values;
}

bool Migration::copySettings(const QVariantMap &earlier, QSettings &current)
{
    // A single current key is enough to refuse, so newer values are never overwritten.
    if (earlier.isEmpty() || !current.allKeys().isEmpty())
        return false;
    for (auto it = earlier.cbegin(); it != earlier.cend(); ++it)
        current.setValue(it.key(), it.value());
    current.sync();
    return true;
}

bool Migration::moveDataFolder(const QString &earlierFolder, const QString &currentFolder)
{
    if (earlierFolder.isEmpty() || currentFolder.isEmpty())
        return false;
    // Cleaned so that "/a/b/" and "/a/b" count as the same folder.
    const QString from = QDir::cleanPath(earlierFolder);
    const QString to = QDir::cleanPath(currentFolder);
    if (from == to || !QFileInfo(from).isDir() || QFileInfo::exists(to))
        return false;
    // rename() does not create missing parent folders.
    QDir().mkpath(QFileInfo(to).absolutePath());
    return QDir().rename(from, to);
}

void Migration::run()
{
    QCoreApplication::setOrganizationName(earlierOrganization());
    QCoreApplication::setOrganizationDomain(QString());
    QCoreApplication::setApplicationName(earlierApplication());
    // Must be asked while the earlier names are set; the same call at the end gives the current
    // folder.
    const QString earlierFolder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    QVariantMap earlier;
    {
        const QSettings settings;
        earlier = readAll(settings);
    }

    QCoreApplication::setOrganizationName(organization());
    QCoreApplication::setOrganizationDomain(organizationDomain());
    QCoreApplication::setApplicationName(application());
    {
        // Constructed only now, because QSettings takes the names in force at its construction.
        QSettings current;
        copySettings(earlier, current);
    }
    moveDataFolder(earlierFolder, QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation));
}
