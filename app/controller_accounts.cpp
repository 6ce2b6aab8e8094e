/*
 * Account and sign-in commands drop their arguments and end in notAvailable(), so none of them
 * calls send() or changes a member here. The status setters and session hooks have empty bodies,
 * and the yes/no queries answer false whatever the state. Only the comparison code is read from
 * stored state.
 */
#include "controller.h"

// Not built yet: each member refuses visibly rather than pretending to succeed.
void Controller::loginAccount(const QString &, const QString &) { notAvailable(); }
void Controller::reauthenticateAccount(const QString &, const QString &) { notAvailable(); }
void Controller::beginNorvelSignin() { notAvailable(); }
void Controller::checkNorvelSignin() { notAvailable(); }
void Controller::cancelNorvelSignin() { notAvailable(); }
void Controller::copyNorvelSigninLink() { notAvailable(); }
void Controller::reopenNorvelSignin() { notAvailable(); }
void Controller::logoutAccount() { notAvailable(); }
void Controller::createFirstWorkspace(const QString &) { notAvailable(); }
void Controller::registerAccount(const QString &, const QString &, const QString &, const QString &) { notAvailable(); }
void Controller::requestPasswordRecovery(const QString &) { notAvailable(); }
void Controller::openAccountPage() { notAvailable(); }
// An empty body, unlike the commands above: calling it raises no notice, so it can run at any
// point and any number of times.
void Controller::clearAccountStatus() {}
void Controller::setAccountStatus(bool, const QString &, const QString &) {}
void Controller::revokeUnstoredSession(const QJsonObject &) {}
bool Controller::norvelPendingCurrent() const { return false; }
void Controller::persistNorvelPending(const QJsonObject &) {}
void Controller::revokeUnstoredNativeSession(const QJsonObject &) {}
// Looked up on each call rather than cached, so it follows m_norvelNativePending. When that holds
// no user_code entry the result is an empty string, which callers must take as no code to show.
QString Controller::norvelComparisonCode() const { return m_norvelNativePending.value(QStringLiteral("user_code")).toString(); }
bool Controller::norvelSigninLinkAvailable() const { return false; }
bool Controller::accountTransportAllowed() const { return false; }
bool Controller::needsFirstWorkspace() const { return false; }
