#pragma once

#include "controller/controller.h"
#include "devserver.h"
#include "devserverfixture.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

// The repeated steps of the timesheet end-to-end tests: a workspace with a member and a reviewer,
// each signed in on a real Controller of their own against one in-process stand-in server, and
// small readers of the review state.
namespace ReviewFlow {

// March 2024 read in Asia/Jerusalem: from midnight of 1 March (UTC+2) to midnight of 1 April, which
// falls after the change to summer time (UTC+3).
extern const QString marchStart;
extern const QString marchEnd;

// Turns the event loop until the Controller is idle (not busy, no background work) while `also`
// holds, and stays so once every request it sent is answered and its engine has handed back what it
// was given: a submission answers with a list reload and a workspace load side by side, and either
// may end the wait of the other. False after timeoutMs.
bool quiet(Controller &c, const std::function<bool()> &also = {}, int timeoutMs = 20000);

QJsonObject json(const QVariantMap &map);
QByteArray text(const QJsonObject &object);
QString idOf(const QJsonObject &object);
// reviewStatus.code and .detail.
QString code(const Controller &c);
QString detailText(const Controller &c);
// reviewDetail.period.
QJsonObject openedPeriod(const Controller &c);
// Connects the Controller to that address, waits for the server's sign-in options and signs in with
// the password; true once the account is signed in and its first workspace load has arrived.
bool signInAt(Controller &c, const QString &address, const QString &email, const QString &password);
// The logged requests with that method whose target starts with `prefix`.
QList<LoggedRequest> sent(const DevServer &server, const QByteArray &method, const QString &prefix);

} // namespace ReviewFlow

// A workspace "Studio" with a member ("Mira Member") and an admin who reviews ("Rafi Reviewer"),
// each with a Controller of their own whose clock stands at 2024-03-05 10:00 UTC. signIn() connects
// both and signs them in with their passwords: the member at the server's numeric address and the
// reviewer at its name "localhost", because every server address has an encrypted store of its own,
// so the two accounts on this one device never share a durable state.
//
// The Controllers' periodic synchronisation is stopped, so that every request in the server's log
// was caused by the test.
class ReviewTeam
{
public:
    ReviewTeam();
    ~ReviewTeam();

    bool signIn();

    DevServer &server() { return fixture.server(); }
    // "/v1/workspaces/<workspace>/timesheets"
    QString base() const;

    // A period of March 2024 of that user, stored on the server as given.
    QJsonObject seedPeriod(const QString &userId, const QString &status, int version = 2, int revision = 1);
    // A time entry of the member; an empty stop leaves it running.
    QJsonObject seedEntry(const QString &start, const QString &stop, const QString &description);

    // Reloads the member's snapshot and waits for it.
    bool refreshMember();
    // Opens the period on that Controller and waits for it.
    static bool open(Controller &c, const QString &id);

    DevServerFixture fixture;
    std::unique_ptr<Controller> member;
    std::unique_ptr<Controller> reviewer;
    QString memberId;
    QString reviewerId;
    QString workspaceId;
    int memberReady = 0;
    int reviewerReady = 0;
    QDateTime now = QDateTime(QDate(2024, 3, 5), QTime(10, 0), Qt::UTC);

private:
    bool signInAt(Controller &c, const QString &address, const QString &email);
};
