#include "time/catalogops.h"

#include <QJsonValue>

namespace {

QString kProjects()
{
    return QStringLiteral("projects");
}

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

QJsonObject refuse(QString *error, const QString &text)
{
    setError(error, text);
    return {};
}

QString nameError()
{
    return QStringLiteral("Enter a name of 1 to 200 characters");
}

QString colorError()
{
    return QStringLiteral("Colour must use #RRGGBB");
}

QJsonValue idOrNull(const QString &id)
{
    return id.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(id);
}

} // namespace

bool CatalogOps::knownResource(const QString &resource)
{
    return resource == kProjects() || resource == QLatin1String("clients") || resource == QLatin1String("tags");
}

bool CatalogOps::validName(const QString &trimmedName)
{
    qsizetype codePoints = 0;
    for (const char32_t c : trimmedName.toUcs4()) {
        if (c == 0 || c == U'\n' || c == U'\r' || c == U'\t')
            return false;
        ++codePoints;
    }
    return codePoints >= 1 && codePoints <= 200;
}

bool CatalogOps::validColor(const QString &color)
{
    if (color.size() != 7 || color.at(0) != u'#')
        return false;
    for (qsizetype i = 1; i < color.size(); ++i) {
        const char16_t c = color.at(i).unicode();
        const bool hex = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        if (!hex)
            return false;
    }
    return true;
}

QJsonObject CatalogOps::createBody(const QString &resource, const QString &name, const QString &clientId,
    const QString &color, bool billable, QString *error)
{
    const QString trimmed = name.trimmed();
    if (!knownResource(resource) || !validName(trimmed))
        return refuse(error, nameError());
    QJsonObject body { { QStringLiteral("name"), trimmed } };
    if (resource == kProjects()) {
        if (!color.isEmpty() && !validColor(color))
            return refuse(error, colorError());
        body.insert(QStringLiteral("client_id"), idOrNull(clientId));
        if (!color.isEmpty())
            body.insert(QStringLiteral("color"), color);
        body.insert(QStringLiteral("billable_default"), billable);
    }
    setError(error, QString());
    return body;
}

QJsonObject CatalogOps::editBody(const QString &resource, const QJsonObject &item, const QString &name,
    const QString &clientId, const QString &color, bool billable, QString *error)
{
    const QString trimmed = name.trimmed();
    if (!knownResource(resource) || !validName(trimmed))
        return refuse(error, nameError());
    QJsonObject patch;
    if (item.value(QStringLiteral("name")).toString() != trimmed)
        patch.insert(QStringLiteral("name"), trimmed);
    if (resource == kProjects()) {
        if (!color.isEmpty() && !validColor(color))
            return refuse(error, colorError());
        if (item.value(QStringLiteral("client_id")).toString() != clientId)
            patch.insert(QStringLiteral("client_id"), idOrNull(clientId));
        if (!color.isEmpty() && item.value(QStringLiteral("color")).toString() != color)
            patch.insert(QStringLiteral("color"), color);
        if (item.value(QStringLiteral("billable_default")).toBool(false) != billable)
            patch.insert(QStringLiteral("billable_default"), billable);
    }
    setError(error, QString());
    return patch;
}

QString CatalogOps::archiveAction(const QJsonObject &item)
{
    if (item.value(QStringLiteral("id")).toString().isEmpty()
        || item.value(QStringLiteral("version")).toInteger(0) <= 0)
        return {};
    const QJsonValue active = item.value(QStringLiteral("active"));
    return active.isBool() && !active.toBool() ? QStringLiteral("restore") : QStringLiteral("archive");
}
