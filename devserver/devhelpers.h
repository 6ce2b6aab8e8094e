#pragma once

#include "devserver.h"

#include <QDateTime>
#include <QJsonValue>

// The server's conventions in one place: every reply a JSON object, errors as
// {"error":{"code","message"}} with upper-case snake_case codes, lower-case UUIDs, and instants in
// whole-second UTC with a trailing "Z".
namespace Dev {

DevReply json(int status, const QJsonObject &object);
DevReply error(int status, const QString &code, const QString &message);
DevReply html(int status, const QString &page);
DevReply noContent(); // 204 without a body
DevReply storeFailure(); // 500 STORE_FAILURE
DevReply notFound(const QString &message = QStringLiteral("No such resource."));

QString newId(); // a random UUID, lower case, without braces
QString newSecret(int bytes = 32); // base64url of random bytes, without padding
QString sha256Hex(const QByteArray &data);
bool isUuid(const QString &text); // 8-4-4-4-12 hexadecimal, either case

QDateTime now(); // the current UTC time, whole seconds
QString stamp(const QDateTime &moment); // "2025-03-04T08:15:09Z"; "" for an invalid moment
// A JSON string holding an ISO 8601 instant with an explicit offset ("Z" or ±hh:mm) and no
// fraction other than zero, as a UTC moment; anything else gives an invalid date-time.
QDateTime instant(const QJsonValue &value);
// The same for already trusted stored text (an offset is still required).
QDateTime storedInstant(const QString &text);

// Whole-string checks on client text.
bool validName(const QString &name, int maximum = 200); // trimmed, 1..maximum code points, no controls
bool validEmail(const QString &email);
bool validTimezone(const QString &zone);
bool validCurrency(const QString &code); // three upper-case letters

QString htmlEscape(const QString &text);

} // namespace Dev
