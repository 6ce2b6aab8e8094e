// DevServer's direct set-up and inspection helpers: what tests and the seeding use to put state in
// place without going through the API, and to read it back for assertions.
#include "devserver.h"

#include "credentials.h"
#include "devhelpers.h"
#include "store.h"
#include "timeentries.h"

namespace {

// The only resource names addCatalogItem() accepts. The match is exact and case-sensitive, so
// "Projects" is refused.
const QStringList catalogResources { QStringLiteral("projects"), QStringLiteral("clients"), QStringLiteral("tags") };

// Settings are stored as text, so a flag is written as "1" or "0", the form flag() reads back.
bool setFlag(Store &store, const QString &key, bool value)
{
    return store.setSetting(key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

// An empty stored value means the setting was never written and gives the fallback. Otherwise only
// the exact text "1" is true: "0" is false, and so is "true".
bool flag(const Store &store, const QString &key, bool fallback)
{
    const QString value = store.setting(key);
    return value.isEmpty() ? fallback : value == QLatin1String("1");
}

} // namespace

QString DevServer::demoEmail()
{
    return QStringLiteral("demo@tallyway.example");
}

QString DevServer::demoPassword() const
{
    return m_demoPassword;
}

// Checks the user, makes the token, then stores the session; a failure at any step returns an
// Account with all fields empty. Callers can therefore test any one field, such as token, to learn
// whether a session exists.
DevServer::Account DevServer::startSession(const QString &userId, const QString &authMode, const QString &deviceName)
{
    Account account;
    const Store::User user = m_store->user(userId);
    if (!user.valid())
        return account;
    const QString token = Dev::newSecret(32);
    if (token.isEmpty())
        return account;
    Store::Session session;
    session.id = Dev::newId();
    session.userId = userId;
    session.authMode = authMode;
    session.deviceName = deviceName;
    session.createdAt = Dev::stamp(Dev::now());
    // The store receives only the SHA-256 digest, so the plain token exists nowhere but in the
    // returned Account and cannot be read back later. The account is filled in only after the
    // insert succeeds, so no caller gets a token without a stored session.
    if (!m_store->insertSession(session, Dev::sha256Hex(token.toLatin1())))
        return account;
    account.userId = userId;
    account.email = user.email;
    account.sessionId = session.id;
    account.token = token;
    return account;
}

DevServer::Account DevServer::createUser(const QString &email, const QString &password, const QString &displayName,
    const QString &timezone, bool withSession)
{
    Store::User user;
    user.id = Dev::newId();
    user.email = email.trimmed();
    // A blank display name falls back to the part of the trimmed email before the first "@"; an
    // email without one is used whole.
    user.displayName
        = displayName.trimmed().isEmpty() ? user.email.section(QLatin1Char('@'), 0, 0) : displayName.trimmed();
    user.timezone = timezone.isEmpty() ? QStringLiteral("Asia/Jerusalem") : timezone;
    user.createdAt = Dev::stamp(Dev::now());
    // The round count and the salt are kept in the user record beside the hash they produced, so
    // changing passwordIterations later affects new users and leaves this record consistent.
    user.iterations = m_options.passwordIterations;
    user.salt = Credentials::newSalt();
    user.hash = Credentials::derive(password, user.salt, user.iterations);
    // An empty hash counts as a failed derivation and stops before the insert, so no user is
    // stored without a password hash.
    if (user.hash.isEmpty() || !m_store->insertUser(user))
        return Account();
    // The user is already stored at this point, so an empty Account from here means the session
    // failed, not that the user is missing.
    if (withSession)
        return startSession(user.id, QStringLiteral("test"), QStringLiteral("test"));
    return Account { user.id, user.email, QString(), QString() };
}

DevServer::Account DevServer::createSession(const QString &userId)
{
    return startSession(userId, QStringLiteral("test"), QStringLiteral("test"));
}

QString DevServer::createWorkspace(
    const QString &name, const QString &userId, const QString &role, const QString &timezone, const QString &currency)
{
    const QString now = Dev::stamp(Dev::now());
    const QJsonObject workspace { { QStringLiteral("id"), Dev::newId() }, { QStringLiteral("name"), name },
        { QStringLiteral("timezone"), timezone }, { QStringLiteral("default_currency"), currency },
        { QStringLiteral("version"), 1 }, { QStringLiteral("created_at"), now } };
    if (!m_store->insertWorkspace(workspace))
        return QString();
    // An empty userId skips this step and leaves a workspace without members, which still counts
    // as success.
    if (!userId.isEmpty() && !m_store->setMember(workspace.value(QStringLiteral("id")).toString(), userId, role))
        return QString();
    return workspace.value(QStringLiteral("id")).toString();
}

bool DevServer::addMember(const QString &workspaceId, const QString &userId, const QString &role)
{
    return m_store->setMember(workspaceId, userId, role);
}

QJsonObject DevServer::addEntry(const QJsonObject &fields)
{
    // toString() gives "" for a missing key and also for a value that is not a string, so a
    // numeric id is refused as well.
    if (fields.value(QStringLiteral("workspace_id")).toString().isEmpty()
        || fields.value(QStringLiteral("user_id")).toString().isEmpty())
        return {};
    // The same normalised object is stored and returned, so the caller sees the generated id and
    // the other defaults exactly as saved.
    const QJsonObject entry = TimeEntries::normalised(fields);
    return m_store->putEntry(entry) ? entry : QJsonObject();
}

QJsonObject DevServer::addPeriod(const QJsonObject &fields)
{
    if (fields.value(QStringLiteral("workspace_id")).toString().isEmpty()
        || fields.value(QStringLiteral("user_id")).toString().isEmpty())
        return {};
    const QJsonObject period = TimeEntries::normalisedPeriod(fields);
    return m_store->putPeriod(period) ? period : QJsonObject();
}

QJsonObject DevServer::addCatalogItem(const QString &resource, const QJsonObject &fields)
{
    // The name must be a JSON string, but an empty one passes this check.
    if (!catalogResources.contains(resource) || fields.value(QStringLiteral("workspace_id")).toString().isEmpty()
        || !fields.value(QStringLiteral("name")).isString())
        return {};
    QJsonObject item = fields;
    // Fills in only keys that are absent. A key given with an explicit null or false counts as
    // present, so "active": false stays false.
    const auto fill = [&item](const QString &key, const QJsonValue &value) {
        if (!item.contains(key))
            item.insert(key, value);
    };
    fill(QStringLiteral("id"), Dev::newId());
    fill(QStringLiteral("version"), 1);
    fill(QStringLiteral("active"), true);
    fill(QStringLiteral("created_at"), Dev::stamp(Dev::now()));
    if (resource == QLatin1String("projects")) {
        fill(QStringLiteral("client_id"), QJsonValue::Null);
        fill(QStringLiteral("color"), QStringLiteral("#4A90D9"));
        fill(QStringLiteral("billable_default"), true);
        fill(QStringLiteral("hourly_rate"), QJsonValue::Null);
        // A project takes its workspace's currency: in a "USD" workspace it gets "USD", unless the
        // fields name another. "ILS" is used when the lookup yields none.
        const QString currency = m_store->workspace(item.value(QStringLiteral("workspace_id")).toString())
                                     .value(QStringLiteral("default_currency"))
                                     .toString();
        fill(QStringLiteral("currency"), currency.isEmpty() ? QStringLiteral("ILS") : currency);
    }
    return m_store->putCatalogItem(resource, item) ? item : QJsonObject();
}

QJsonObject DevServer::entry(const QString &id) const
{
    return m_store->entry(id);
}

QJsonArray DevServer::entries(const QString &workspaceId) const
{
    return m_store->entries(workspaceId);
}

QJsonObject DevServer::runningTimer(const QString &userId) const
{
    return m_store->runningEntry(userId);
}

// Starts from the defaults in AuthSettings and passes each one as the fallback, so a setting that
// was never stored keeps its default.
AuthSettings DevServer::authSettings() const
{
    AuthSettings settings;
    const Store &store = *m_store;
    settings.centralMode = flag(store, QStringLiteral("auth/central_mode"), settings.centralMode);
    settings.registrationOpen = flag(store, QStringLiteral("auth/registration_open"), settings.registrationOpen);
    settings.norvelAccountsEnabled
        = flag(store, QStringLiteral("auth/norvel_accounts_enabled"), settings.norvelAccountsEnabled);
    settings.norvelSigninAvailable
        = flag(store, QStringLiteral("auth/norvel_signin_available"), settings.norvelSigninAvailable);
    settings.norvelNativeAvailable
        = flag(store, QStringLiteral("auth/norvel_native_available"), settings.norvelNativeAvailable);
    settings.norvelGlobalLogout = flag(store, QStringLiteral("auth/norvel_global_logout"), settings.norvelGlobalLogout);
    settings.verificationMail = flag(store, QStringLiteral("auth/verification_mail"), settings.verificationMail);
    bool ok = false;
    // Empty or non-numeric text leaves ok false and keeps the default of 15. A number that parses
    // is taken as it is, with no range check.
    const int minimum = store.setting(QStringLiteral("auth/password_minimum")).toInt(&ok);
    if (ok)
        settings.passwordMinimum = minimum;
    return settings;
}

// Writes every field, not just changed ones. To change one option, start from authSettings(); a
// fresh AuthSettings would reset the others to their defaults.
void DevServer::setAuthSettings(const AuthSettings &settings)
{
    Store &store = *m_store;
    setFlag(store, QStringLiteral("auth/central_mode"), settings.centralMode);
    setFlag(store, QStringLiteral("auth/registration_open"), settings.registrationOpen);
    setFlag(store, QStringLiteral("auth/norvel_accounts_enabled"), settings.norvelAccountsEnabled);
    setFlag(store, QStringLiteral("auth/norvel_signin_available"), settings.norvelSigninAvailable);
    setFlag(store, QStringLiteral("auth/norvel_native_available"), settings.norvelNativeAvailable);
    setFlag(store, QStringLiteral("auth/norvel_global_logout"), settings.norvelGlobalLogout);
    setFlag(store, QStringLiteral("auth/verification_mail"), settings.verificationMail);
    store.setSetting(QStringLiteral("auth/password_minimum"), QString::number(settings.passwordMinimum));
}

bool DevServer::approveSignin(const QString &requestId, const QString &userId)
{
    const Store::SigninRequest request = m_store->signinRequest(requestId);
    // Only a pending request can be approved, so once the status has become "approved" a second
    // call returns false and cannot switch the request to another user.
    if (!request.valid() || request.status != QLatin1String("pending") || !m_store->user(userId).valid())
        return false;
    // The expiry instant itself is already too late: a request expiring exactly now is refused.
    if (Dev::storedInstant(request.expiresAt) <= Dev::now())
        return false;
    return m_store->setSigninStatus(requestId, QStringLiteral("approved"), userId);
}
