#include "desktop/updaterules.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>
#include <QRegularExpression>

namespace {

bool parseVersion(const QString &text, int &major, int &minor, int &patch)
{
    static const QRegularExpression pattern(QStringLiteral("^(0|[1-9][0-9]*)\\.(0|[1-9][0-9]*)\\.(0|[1-9][0-9]*)\\z"));
    const QRegularExpressionMatch match = pattern.match(text.trimmed());
    if (!match.hasMatch())
        return false;
    bool ok = false;
    major = match.captured(1).toInt(&ok, 10);
    if (!ok)
        return false;
    minor = match.captured(2).toInt(&ok, 10);
    if (!ok)
        return false;
    patch = match.captured(3).toInt(&ok, 10);
    return ok;
}

} // namespace

QString UpdateRules::dateText(QDate day)
{
    return day.toString(Qt::ISODate);
}

bool UpdateRules::shouldCheck(bool manual, const QString &lastCheckDate, QDate today)
{
    return manual || lastCheckDate != dateText(today);
}

QString UpdateRules::platformVersion(const QJsonObject &manifest, const QString &platform)
{
    const QJsonValue listed = manifest.value(QStringLiteral("platform_versions")).toObject().value(platform);
    if (listed.isString())
        return listed.toString();
    return manifest.value(platform).toObject().value(QStringLiteral("version")).toString();
}

bool UpdateRules::newer(const QString &candidate, const QString &current)
{
    int a[3] = {};
    int b[3] = {};
    if (!parseVersion(candidate, a[0], a[1], a[2]) || !parseVersion(current, b[0], b[1], b[2]))
        return false;
    for (int i = 0; i < 3; ++i) {
        if (a[i] != b[i])
            return a[i] > b[i];
    }
    return false;
}

QString UpdateRules::announcement(
    int httpStatus, const QByteArray &body, const QString &currentVersion, const QString &dismissedVersion)
{
    if (httpStatus != 200 || body.size() > maxManifestBytes)
        return {};
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return {};
    const QString version = platformVersion(document.object(), QStringLiteral("linux"));
    if (!newer(version, currentVersion) || version == dismissedVersion)
        return {};
    return version;
}
