#pragma once

#include <QJsonObject>
#include <QString>

// Checks of the registration and recovery forms, their request bodies and the mapping of the
// server's answers to an account status ({ok, code, detail}). Problems are short snake_case codes
// that the window turns into its own text; an empty code means there is none.
class AccountForms
{
public:
    // The least password length that any server may ask for; a lower server value is raised to it.
    static constexpr int minimumPasswordLength = 15;

    // The reply's error.message when it is a text, else an empty text.
    static QString serverMessage(const QJsonObject &reply);

    // Empty, or "email" when the trimmed address is empty, longer than 254 UTF-16 units, or does
    // not match ^[^@\s]+@[^@\s]+$ (exactly one "@", no white space, something on both sides).
    static QString emailProblem(const QString &email);

    // Empty, or "name" when the trimmed name is empty, has more than 200 Unicode code points, or
    // holds U+0000, a line feed, a carriage return or a tab.
    static QString nameProblem(const QString &name);

    // The least password length from the server's sign-in options (GET "/auth/info"):
    // password_minimum_characters read as an integer, 15 when absent or not an integer, and never
    // below 15.
    static int passwordMinimum(const QJsonObject &options);

    // The first problem of a registration form, in this order: "email" (emailProblem), "name"
    // (nameProblem), "password_short" (fewer code points than the larger of 15 and `minimum`),
    // "password_long" (more than 1,024 bytes in UTF-8), "password_mismatch" (password and
    // confirmation differ, compared exactly); empty when the form is complete.
    static QString registrationProblem(
        const QString &email, const QString &name, const QString &password, const QString &confirm, int minimum);

    // The POST "/auth/register" body: {email: trimmed, display_name: trimmed, password: as typed}.
    static QJsonObject registrationRequest(const QString &email, const QString &name, const QString &password);

    // The account status of a registration answer, {ok, code, detail}:
    //  - 201 with sign_in_required true and a non-empty text id: ok, "registered_verify" when
    //    email_verification_delivery is "queued", else "registered_no_mail"; detail empty;
    //  - 0 (no answer): not ok, "network", detail serverMessage;
    //  - anything else: not ok, "server", detail serverMessage or "HTTP <status>" when that is empty.
    static QJsonObject registrationOutcome(int status, const QJsonObject &reply);

    // The POST "/auth/recovery" body: {email: trimmed}.
    static QJsonObject recoveryRequest(const QString &email);

    // The account status of a recovery answer, {ok, code, detail}: 202 gives ok,
    // "recovery_requested" with the reply's message text; 0 gives not ok, "network" with
    // serverMessage; anything else not ok, "server" with serverMessage or "HTTP <status>".
    static QJsonObject recoveryOutcome(int status, const QJsonObject &reply);
};
