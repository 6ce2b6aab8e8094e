#pragma once

#include <QString>
#include <QVariantMap>

class QSettings;

// Takes over what the application left under its earlier organisation and application names
// ("Harbrook", "TimerHarbrook"): the settings and the application data folder (where the encrypted
// stores and the speech model live). Runs once at every start before the single-instance check;
// once done it finds nothing to do.
class Migration
{
public:
    static QString earlierOrganization(); // "Harbrook"
    static QString earlierApplication(); // "TimerHarbrook"
    static QString organization(); // "Tallyway"
    static QString organizationDomain(); // "tallyway.example"
    static QString application(); // "Tallyway"

    // Every key of the settings with its value.
    static QVariantMap readAll(const QSettings &settings);

    // Writes every earlier key and value into the current settings and syncs them, but only when
    // the current settings hold no key at all and there is something to copy; the earlier settings
    // stay in place. True when it copied.
    static bool copySettings(const QVariantMap &earlier, QSettings &current);

    // Renames the earlier data folder to the current one, creating the current one's parent path,
    // but only when the two differ, the earlier one exists and the current one does not. True when
    // it moved; a failure leaves both as they were and is not reported further.
    static bool moveDataFolder(const QString &earlierFolder, const QString &currentFolder);

    // The whole take-over on the application object: reads the settings and data folder under the
    // earlier names, then sets the current organisation, domain and application names and copies
    // and moves what applies. Leaves the current names set.
    static void run();
};
