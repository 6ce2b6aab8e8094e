/*
 * Builds the replies, identifiers, time stamps and input checks that the server's request handling
 * shares. The reply functions only fill a DevReply, which DevServer::write later puts on the
 * socket. Times are read by instant or storedInstant and written by stamp, with an invalid
 * QDateTime standing for unusable text in both directions. The functions keep no state between
 * calls beyond their compiled patterns.
 */
#include "devhelpers.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTimeZone>
#include <QUuid>

#include <openssl/rand.h>

namespace Dev {

DevReply json(int status, const QJsonObject &object)
{
    DevReply reply;
    reply.status = status;
    reply.body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    return reply;
}

DevReply error(int status, const QString &code, const QString &message)
{
    return json(status,
        { { QStringLiteral("error"),
            QJsonObject { { QStringLiteral("code"), code }, { QStringLiteral("message"), message } } } });
}

DevReply html(int status, const QString &page)
{
    DevReply reply;
    reply.status = status;
    reply.contentType = "text/html; charset=utf-8";
    reply.body = page.toUtf8();
    return reply;
}

DevReply noContent()
{
    DevReply reply;
    reply.status = 204;
    // With an empty content type, DevServer::write leaves the Content-Type line out.
    reply.contentType.clear();
    return reply;
}

DevReply storeFailure()
{
    // A status of 500 or more also makes DevServer::runRoute roll back when a handler returns
    // this.
    return error(500, QStringLiteral("STORE_FAILURE"), QStringLiteral("The server could not store the change."));
}

DevReply notFound(const QString &message)
{
    return error(404, QStringLiteral("NOT_FOUND"), message);
}

QString newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}

QString newSecret(int bytes)
{
    // The default 32 bytes become 43 characters, since the one padding sign is dropped.
    QByteArray raw(bytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char *>(raw.data()), bytes) != 1)
        return QString(); // callers treat an empty secret as a failure
    return QString::fromLatin1(raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString sha256Hex(const QByteArray &data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

bool isUuid(const QString &text)
{
    static const QRegularExpression pattern(
        QStringLiteral("\\A[a-fA-F0-9]{8}-(?:[a-fA-F0-9]{4}-){3}[a-fA-F0-9]{12}\\z"));
    return pattern.match(text).hasMatch();
}

QDateTime now()
{
    // Whole seconds, so that stamp loses nothing and a stored time compares equal to the one it
    // came from.
    return QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC);
}

QString stamp(const QDateTime &moment)
{
    if (!moment.isValid())
        return QString();
    return moment.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QLatin1Char('Z');
}

QDateTime storedInstant(const QString &text)
{
    static const QRegularExpression offset(QStringLiteral("(Z|[+-]\\d\\d:?\\d\\d)\\z"));
    // Qt reads ISO text without an offset as local time, which would make the result depend on the
    // machine's zone, so such text is refused first. 2025-03-04T09:15:00+01:00 gives 08:15:00 UTC.
    if (!offset.match(text).hasMatch())
        return QDateTime();
    const QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!parsed.isValid())
        return QDateTime();
    return parsed.toUTC();
}

QDateTime instant(const QJsonValue &value)
{
    if (!value.isString())
        return QDateTime();
    const QDateTime parsed = storedInstant(value.toString());
    // A fraction of .000 passes and .500 is refused, because stamp would silently cut it off.
    if (!parsed.isValid() || parsed.time().msec() != 0)
        return QDateTime();
    return parsed;
}

bool validName(const QString &name, int maximum)
{
    const QString trimmed = name.trimmed();
    // toUcs4 counts code points, so an emoji made of a surrogate pair counts once. The check
    // applies to the trimmed name, and trimming what is stored is left to the caller.
    if (trimmed.isEmpty() || trimmed.toUcs4().size() > maximum)
        return false;
    for (const QChar c : trimmed) {
        if (c == QChar(0) || c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char('\t'))
            return false;
    }
    return true;
}

bool validEmail(const QString &email)
{
    static const QRegularExpression pattern(QStringLiteral("^[^@\\s]+@[^@\\s]+$"));
    // Blanks around the address are forgiven; inside it there must be exactly one @ with text on
    // both sides.
    const QString trimmed = email.trimmed();
    return !trimmed.isEmpty() && trimmed.size() <= 254 && pattern.match(trimmed).hasMatch();
}

bool validTimezone(const QString &zone)
{
    return !zone.isEmpty() && QTimeZone::isTimeZoneIdAvailable(zone.toUtf8());
}

bool validCurrency(const QString &code)
{
    static const QRegularExpression pattern(QStringLiteral("\\A[A-Z]{3}\\z"));
    return pattern.match(code).hasMatch();
}

QString htmlEscape(const QString &text)
{
    // toHtmlEscaped leaves the apostrophe alone. It is replaced afterwards, as the & of &#39;
    // would otherwise be escaped again.
    return text.toHtmlEscaped().replace(QLatin1Char('\''), QStringLiteral("&#39;"));
}

} // namespace Dev
