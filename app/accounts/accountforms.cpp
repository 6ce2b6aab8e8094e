/*
 * Turns form input and server answers into short codes and JSON objects, with no state between
 * calls. The controller passes a form through registrationProblem or emailProblem first, lets the
 * matching request method shape the body, and gives the HTTP status with the reply to the matching
 * outcome method. Both outcome methods treat their success case themselves and leave the rest to
 * failure, so errors of the two forms look alike.
 */
#include "accounts/accountforms.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

QJsonObject status(bool ok, const QString &code, const QString &detail = QString())
{
    return QJsonObject { { QStringLiteral("ok"), ok }, { QStringLiteral("code"), code },
        { QStringLiteral("detail"), detail } };
}

// Status 0 is split off first because there is no HTTP code to show then. Otherwise the detail is
// filled even without a server text: 503 with an empty reply gives "HTTP 503".
QJsonObject failure(int httpStatus, const QJsonObject &reply)
{
    const QString message = AccountForms::serverMessage(reply);
    if (httpStatus == 0)
        return status(false, QStringLiteral("network"), message);
    return status(
        false, QStringLiteral("server"), message.isEmpty() ? QStringLiteral("HTTP %1").arg(httpStatus) : message);
}

} // namespace

QString AccountForms::serverMessage(const QJsonObject &reply)
{
    return reply.value(QStringLiteral("error")).toObject().value(QStringLiteral("message")).toString();
}

QString AccountForms::emailProblem(const QString &email)
{
    static const QRegularExpression pattern(QStringLiteral("^[^@\\s]+@[^@\\s]+$"));
    const QString trimmed = email.trimmed();
    if (trimmed.isEmpty() || trimmed.size() > 254 || !pattern.match(trimmed).hasMatch())
        return QStringLiteral("email");
    return {};
}

QString AccountForms::nameProblem(const QString &name)
{
    static const QRegularExpression refused(QStringLiteral("[\\x{0}\\n\\r\\t]"));
    const QString trimmed = name.trimmed();
    // toUcs4 counts an emoji once although QString stores it as two units. A line feed at the end
    // is trimmed before the pattern runs; one inside the name is refused.
    if (trimmed.isEmpty() || trimmed.toUcs4().size() > 200 || refused.match(trimmed).hasMatch())
        return QStringLiteral("name");
    return {};
}

int AccountForms::passwordMinimum(const QJsonObject &options)
{
    // 20 gives 20, 8 is raised to 15, and the text "20" or the number 20.5 falls back to 15.
    const int value = options.value(QStringLiteral("password_minimum_characters")).toInt(minimumPasswordLength);
    return std::max(value, minimumPasswordLength);
}

QString AccountForms::registrationProblem(
    const QString &email, const QString &name, const QString &password, const QString &confirm, int minimum)
{
    if (!emailProblem(email).isEmpty())
        return QStringLiteral("email");
    if (!nameProblem(name).isEmpty())
        return QStringLiteral("name");
    // The floor is applied again here, so a `minimum` of 0 still asks for 15.
    if (password.toUcs4().size() < std::max(minimumPasswordLength, minimum))
        return QStringLiteral("password_short");
    // Bytes count here, not characters: 300 characters of four bytes make 1,200 and are refused.
    if (password.toUtf8().size() > 1024)
        return QStringLiteral("password_long");
    if (password != confirm)
        return QStringLiteral("password_mismatch");
    return {};
}

QJsonObject AccountForms::registrationRequest(const QString &email, const QString &name, const QString &password)
{
    return QJsonObject { { QStringLiteral("email"), email.trimmed() },
        { QStringLiteral("display_name"), name.trimmed() }, { QStringLiteral("password"), password } };
}

QJsonObject AccountForms::registrationOutcome(int httpStatus, const QJsonObject &reply)
{
    const QJsonValue id = reply.value(QStringLiteral("id"));
    // Comparing with QJsonValue(true) demands a JSON bool; the text "true" fails. A 201 that
    // misses a condition falls through to failure.
    if (httpStatus == 201 && reply.value(QStringLiteral("sign_in_required")) == QJsonValue(true) && id.isString()
        && !id.toString().isEmpty()) {
        const bool queued
            = reply.value(QStringLiteral("email_verification_delivery")) == QJsonValue(QStringLiteral("queued"));
        return status(true, queued ? QStringLiteral("registered_verify") : QStringLiteral("registered_no_mail"));
    }
    return failure(httpStatus, reply);
}

QJsonObject AccountForms::recoveryRequest(const QString &email)
{
    return QJsonObject { { QStringLiteral("email"), email.trimmed() } };
}

QJsonObject AccountForms::recoveryOutcome(int httpStatus, const QJsonObject &reply)
{
    if (httpStatus == 202)
        return status(true, QStringLiteral("recovery_requested"), reply.value(QStringLiteral("message")).toString());
    return failure(httpStatus, reply);
}
