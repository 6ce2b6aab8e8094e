#pragma once

#include <QByteArray>
#include <QDate>
#include <QJsonObject>
#include <QString>

// Pure rules of the update check: when the automatic check runs, which manifest replies count, and
// whether the version they give is announced.
//
// A version is "major.minor.patch": three decimal numbers, each "0" or without leading zeros and
// each fitting a signed 32-bit integer; white space around the whole text is ignored when versions
// are compared, but the text is announced, shown and stored as the manifest gave it.
class UpdateRules
{
public:
    // The largest manifest body that is read; one byte more and the reply is ignored. The caller
    // should read at most this plus one byte from the reply.
    static constexpr qint64 maxManifestBytes = 1048576;

    // The local calendar date as stored under "updates/last_check_date" (yyyy-MM-dd).
    static QString dateText(QDate day);

    // Whether a check sends a request today: always for a manual check; for the automatic one only
    // when the stored date text differs from today's. The caller stores today's date before it
    // sends, so a failed automatic check is not repeated the same day.
    static bool shouldCheck(bool manual, const QString &lastCheckDate, QDate today);

    // The version a manifest gives for a platform ("linux"): the member of `platform_versions`
    // named by the platform when it is a JSON string, returned unchanged; otherwise the `version`
    // string of the manifest's member named by the platform; otherwise the empty text.
    static QString platformVersion(const QJsonObject &manifest, const QString &platform);

    // True when both texts are versions and the candidate is strictly newer, comparing major, then
    // minor, then patch as numbers ("10.0.0" is newer than "9.9.9"). Anything that is not a version
    // ("1.0.01", "1.2", "1.2.3.4", "v1.2.3") makes it false.
    static bool newer(const QString &candidate, const QString &current);

    // The version to announce for a finished manifest reply, or the empty text when nothing is
    // announced: the status is not 200, the body is over maxManifestBytes, is not a JSON object,
    // gives no Linux version, the version is not newer than currentVersion, or it equals the
    // dismissed text exactly.
    static QString announcement(
        int httpStatus, const QByteArray &body, const QString &currentVersion, const QString &dismissedVersion);
};
