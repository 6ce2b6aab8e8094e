// The pages a person opens in a browser: the approval page behind a browser sign-in link (where
// the stand-in Norvel service asks for the account's password and shows the comparison code) and
// the account page. Everything shown that came from a request or the database is HTML-escaped.
#include "credentials.h"
#include "devhelpers.h"
#include "routes.h"
#include "store.h"

namespace {

using Access = DevServer::Access;

// Builds the shared shell of the pages here. The title is escaped in this function and fills both
// places marked %1, but content goes in as it is, so a caller must escape each value it puts
// there. Both texts are passed in one arg() call, so a "%1" that occurs inside the content is not
// replaced in turn.
QString page(const QString &title, const QString &content)
{
    return QStringLiteral(
        "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
        "<title>%1</title><style>"
        "body{font-family:sans-serif;max-width:32rem;margin:3rem auto;padding:0 1rem;color:#1d2433}"
        ".code{font-size:2rem;letter-spacing:.2rem;font-weight:bold;margin:1rem 0}"
        "label{display:block;margin:.8rem 0 .2rem}input{width:100%;padding:.5rem;box-sizing:border-box}"
        "button{margin-top:1rem;padding:.6rem 1.2rem}.problem{color:#b3261e}"
        "</style></head><body><h1>%1</h1>%2</body></html>\n")
        .arg(Dev::htmlEscape(title), content);
}

// Used for the first showing and again after a failed attempt, when problem holds the reason. An
// empty problem leaves that paragraph out.
QString approvalForm(const Store::SigninRequest &signin, const QString &problem)
{
    QString content
        = QStringLiteral("<p>A Tallyway desktop app (%1) asks to sign in. Check that it shows the same code:</p>"
                         "<p class=\"code\">%2</p>")
              .arg(Dev::htmlEscape(signin.deviceName), Dev::htmlEscape(signin.userCode));
    if (!problem.isEmpty())
        content += QStringLiteral("<p class=\"problem\">%1</p>").arg(Dev::htmlEscape(problem));
    // The hidden fields carry the request id and the code back to approve(), which has no other
    // way to know which request the form belongs to.
    content += QStringLiteral(
        "<form method=\"post\" action=\"/v1/auth/norvel/native/approve\">"
        "<input type=\"hidden\" name=\"request_id\" value=\"%1\">"
        "<input type=\"hidden\" name=\"user_code\" value=\"%2\">"
        "<label for=\"email\">Email</label><input id=\"email\" name=\"email\" type=\"email\" autocomplete=\"username\" "
        "required>"
        "<label for=\"password\">Password</label>"
        "<input id=\"password\" name=\"password\" type=\"password\" autocomplete=\"current-password\" required>"
        "<button type=\"submit\">Approve sign-in</button></form>")
                   .arg(Dev::htmlEscape(signin.id), Dev::htmlEscape(signin.userCode));
    return page(QStringLiteral("Sign in to Tallyway"), content);
}

// The request the link or form names, when the code matches; otherwise the page to answer with.
std::optional<DevReply> openRequest(Store &store, const QString &id, const QString &code, Store::SigninRequest *signin)
{
    *signin = store.signinRequest(id);
    // An unknown id and a wrong code get the same answer, and this test comes first, so the state
    // of a request is told only to someone who holds its code.
    if (!signin->valid() || signin->userCode != code)
        return Dev::html(
            404, page(QStringLiteral("Link not valid"), QStringLiteral("<p>This sign-in link is not valid.</p>")));
    // Both "approved" and "consumed" end here. As the status is tested before the time, an
    // approved request keeps this answer even after its expiry.
    if (signin->status != QLatin1String("pending"))
        return Dev::html(200,
            page(QStringLiteral("Already approved"),
                QStringLiteral("<p>This sign-in was already approved. Return to Tallyway.</p>")));
    // The expiry instant itself already counts as expired.
    if (Dev::storedInstant(signin->expiresAt) <= Dev::now())
        return Dev::html(410,
            page(QStringLiteral("Link expired"),
                QStringLiteral("<p>This sign-in request has expired. Start again from Tallyway.</p>")));
    return std::nullopt;
}

// Opening the link changes nothing in the store; only posting the form can approve.
DevReply approvalPage(DevServer &server, DevRequest &request)
{
    Store::SigninRequest signin;
    if (const auto other = openRequest(server.store(), request.query.queryItemValue(QStringLiteral("request_id")),
            request.query.queryItemValue(QStringLiteral("user_code")), &signin))
        return *other;
    return Dev::html(200, approvalForm(signin, QString()));
}

DevReply approve(DevServer &server, DevRequest &request)
{
    // A browser form: application/x-www-form-urlencoded, where "+" stands for a space.
    QByteArray body = request.body;
    // This must happen before the percent-decoding. A plus sign the person typed arrives as %2B
    // and is left alone here, so "a%2Bb+c" becomes "a%2Bb%20c" and is then read as "a+b c".
    body.replace('+', "%20");
    const QUrlQuery form(QString::fromLatin1(body));
    // FullyDecoded is needed for passwords: the default decoding of QUrlQuery can leave sequences
    // such as %25 encoded, and the password would then not match.
    const auto field
        = [&form](const char *name) { return form.queryItemValue(QLatin1String(name), QUrl::FullyDecoded); };

    Store &store = server.store();
    Store::SigninRequest signin;
    // The checks of the GET page are repeated, because the form fields can hold anything and the
    // request may have expired or been approved since the page was shown.
    if (const auto other = openRequest(store, field("request_id"), field("user_code"), &signin))
        return *other;
    const Store::User user = store.userByEmail(field("email").trimmed());
    // An unknown address goes through verification too, with the server's own iteration count in
    // place of the account's. The next test refuses it whatever the result.
    const bool verified = Credentials::verify(
        field("password"), user.salt, user.hash, user.valid() ? user.iterations : server.passwordIterations());
    if (!user.valid() || !verified)
        return Dev::html(401, approvalForm(signin, QStringLiteral("Email or password is incorrect.")));
    // An empty expectedUserId accepts whichever account signs in. On a mismatch the request stays
    // pending, so the person can try again with the right account.
    if (!signin.expectedUserId.isEmpty() && signin.expectedUserId.compare(user.id, Qt::CaseInsensitive) != 0)
        return Dev::html(403,
            approvalForm(signin, QStringLiteral("This sign-in renews another account. Sign in with that account.")));
    // Approval only records the status and the approving account. No session starts here;
    // norvelExchange() creates it when the app comes back with its proofs.
    if (!store.setSigninStatus(signin.id, QStringLiteral("approved"), user.id))
        return Dev::html(
            500, page(QStringLiteral("Not approved"), QStringLiteral("<p>The approval could not be stored.</p>")));
    return Dev::html(200,
        page(QStringLiteral("Sign-in approved"),
            QStringLiteral("<p>Signed in as %1. Return to Tallyway and check the sign-in there.</p>")
                .arg(Dev::htmlEscape(user.email))));
}

DevReply accountPage(DevServer &server, DevRequest &)
{
    const AuthSettings settings = server.authSettings();
    QString content
        = QStringLiteral("<p>This development server keeps its accounts in its own database. "
                         "Sign in, register or ask for a password reset from the Tallyway desktop app.</p><ul>");
    content += QStringLiteral("<li>Registration: %1</li>")
                   .arg(settings.registrationOpen ? QStringLiteral("open") : QStringLiteral("closed"));
    // The same lower limit as in registerAccount(): a setting of 8 is shown as 15, a setting of 20
    // as 20.
    content += QStringLiteral("<li>Passwords: at least %1 characters</li>").arg(qMax(15, settings.passwordMinimum));
    // Both settings must be on, which is also the condition norvelStart() puts on a new request.
    content
        += QStringLiteral("<li>Norvel browser sign-in: %1</li></ul>")
               .arg(settings.norvelSigninAvailable && settings.norvelNativeAvailable ? QStringLiteral("available")
                                                                                     : QStringLiteral("not available"));
    return Dev::html(200, page(QStringLiteral("Your Tallyway account"), content));
}

} // namespace

void registerAuthPages(DevServer &server)
{
    // This path is the one norvelStart() puts into its link, so the two must change together.
    server.route("GET", QStringLiteral("/v1/auth/norvel/native"), { Access::Public }, approvalPage);
    // The path must equal the form's action in approvalForm(). The handler parses request.body
    // itself, as a form post is not JSON.
    server.route("POST", QStringLiteral("/v1/auth/norvel/native/approve"), { Access::Public, false, false }, approve);
    server.route("GET", QStringLiteral("/account/"), { Access::Public }, accountPage);
    server.route("GET", QStringLiteral("/account"), { Access::Public }, accountPage);
}
