/*
 * Puts two real Controllers, a member's and a reviewer's, in front of one in-process server and
 * steps them through sign-in, seeding, reloading and opening a period. The constructor creates the
 * accounts and the workspace; signIn() must succeed before refreshMember() or open() can load
 * anything. Records are seeded straight into the server, so a Controller sees them after its next
 * load. The steps that load data end in quiet(), which turns the event loop until the Controller
 * has settled, and the small readers then take values out of its review state.
 */
#include "reviewteam.h"

#include "accountflow.h"
#include "controllerprobe.h"
#include "e2e.h"

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>

namespace ReviewFlow {

// The extern declarations in the header give these constants external linkage; a const at
// namespace scope would otherwise be private to this source.
const QString marchStart = QStringLiteral("2024-02-29T22:00:00Z");
const QString marchEnd = QStringLiteral("2024-03-31T21:00:00Z");

// An empty `also` counts as true, so quiet(c) alone waits just for the Controller to settle.
bool quiet(Controller &c, const std::function<bool()> &also, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    const auto idle = [&] { return !c.busy() && !ControllerProbe::backgroundWork(c) && (!also || also()); };
    // One deadline serves both waits and any further rounds: if becoming idle takes 15 s of the
    // default 20 s, the wait for answers gets at most 5 s.
    const auto left = [&] { return int(std::max<qint64>(0, deadline.remainingTime())); };
    while (!deadline.hasExpired()) {
        if (!E2E::waitUntil(idle, left()))
            return false;
        // Idle while something is still under way (the other of two loads side by side) is not
        // quiet: once every request sent is answered and the engine has handed back all it was
        // given, nothing is left that could end the idleness.
        if (!E2E::waitForQuiet(c, left()))
            return false;
        // The answers just awaited may have started new work or changed what `also` sees, so the
        // condition is asked again; if it fails, another round uses the time left.
        if (idle())
            return true;
    }
    return false;
}

QJsonObject json(const QVariantMap &map)
{
    return QJsonObject::fromVariantMap(map);
}

// QJsonObject keeps its keys sorted, so objects with equal content give equal bytes whatever order
// they were filled in.
QByteArray text(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Empty when the id is missing or is not a string.
QString idOf(const QJsonObject &object)
{
    return object.value(QStringLiteral("id")).toString();
}

QString code(const Controller &c)
{
    return c.reviewStatus().value(QStringLiteral("code")).toString();
}

QString detailText(const Controller &c)
{
    return c.reviewStatus().value(QStringLiteral("detail")).toString();
}

// An empty object when no period is open, which makes idOf() of it empty too.
QJsonObject openedPeriod(const Controller &c)
{
    return json(c.reviewDetail()).value(QStringLiteral("period")).toObject();
}

bool signInAt(Controller &c, const QString &address, const QString &email, const QString &password)
{
    c.connectServer(address);
    if (c.server() != address)
        return false;
    // Password sign-in needs the server's sign-in options (until they arrive, central mode is assumed).
    if (!AccountFlow::waitFor([&c] {
            // The condition is polled, so a failed load of the options is asked for again here
            // instead of using up the whole wait.
            if (c.authInfoState() == u"failed")
                c.loadAuthInfo();
            return !c.busy() && c.secureStorage() && c.authInfoState() == u"loaded";
        }))
        return false;
    // The spy has to exist before loginAccount(): it then misses no ready() of this sign-in and
    // counts none from before it.
    QSignalSpy ready(&c, &Controller::ready);
    c.loginAccount(email, password);
    // A ready() alone does not prove the sign-in, so the account state is checked once everything
    // has settled.
    return quiet(c, [&ready] { return ready.count() > 0; }) && c.accountSignedIn();
}

QList<LoggedRequest> sent(const DevServer &server, const QByteArray &method, const QString &prefix)
{
    return AccountFlow::requests(server, method, prefix);
}

} // namespace ReviewFlow

namespace {

const QString memberEmail = QStringLiteral("mira@tallyway.example");
const QString reviewerEmail = QStringLiteral("rafi@tallyway.example");

} // namespace

ReviewTeam::ReviewTeam()
{
    DevServer &s = fixture.server();
    memberId = s.createUser(memberEmail, AccountFlow::password(), QStringLiteral("Mira Member"),
                    QStringLiteral("Asia/Jerusalem"), false)
                   .userId;
    reviewerId = s.createUser(reviewerEmail, AccountFlow::password(), QStringLiteral("Rafi Reviewer"),
                      QStringLiteral("Asia/Jerusalem"), false)
                     .userId;
    // Users come before the workspace and the workspace before the membership, because each call
    // needs the ids returned by the earlier ones.
    workspaceId = s.createWorkspace(QStringLiteral("Studio"), reviewerId, QStringLiteral("admin"));
    s.addMember(workspaceId, memberId, QStringLiteral("member"));
    member = std::make_unique<Controller>();
    reviewer = std::make_unique<Controller>();
    for (Controller *c : { member.get(), reviewer.get() }) {
        // The clock reads `now` through this object on each call, so a test that changes `now`
        // moves both Controllers at once.
        ControllerProbe::setClock(*c, [this] { return now; });
        ControllerProbe::stopSyncTimer(*c);
        // With the Controller as context the connection ends together with it; the comparison
        // picks which of the two counters goes up.
        QObject::connect(c, &Controller::ready, c, [this, c] { ++(c == member.get() ? memberReady : reviewerReady); });
    }
}

ReviewTeam::~ReviewTeam()
{
    // The Controllers go first, so no reply of theirs arrives at a server being torn down.
    member.reset();
    reviewer.reset();
    fixture.server().clearFaults();
}

QString ReviewTeam::base() const
{
    return QStringLiteral("/v1/workspaces/") + workspaceId + QStringLiteral("/timesheets");
}

bool ReviewTeam::signIn()
{
    // Both addresses lead to the same server and port and differ just in the host. The reviewer is
    // not tried if the member's sign-in fails.
    const QString port = QString::number(fixture.url().port());
    return signInAt(*member, QStringLiteral("http://127.0.0.1:") + port, memberEmail)
        && signInAt(*reviewer, QStringLiteral("http://localhost:") + port, reviewerEmail);
}

QJsonObject ReviewTeam::seedPeriod(const QString &userId, const QString &status, int version, int revision)
{
    return server().addPeriod({ { QStringLiteral("workspace_id"), workspaceId }, { QStringLiteral("user_id"), userId },
        { QStringLiteral("status"), status }, { QStringLiteral("from_date"), QStringLiteral("2024-03-01") },
        { QStringLiteral("to_date"), QStringLiteral("2024-03-31") },
        { QStringLiteral("timezone"), QStringLiteral("Asia/Jerusalem") },
        { QStringLiteral("start_at"), ReviewFlow::marchStart }, { QStringLiteral("end_at"), ReviewFlow::marchEnd },
        { QStringLiteral("version"), version }, { QStringLiteral("submission_revision"), revision } });
}

// The entry is stored on the server alone; the member's Controller needs refreshMember() to see
// it.
QJsonObject ReviewTeam::seedEntry(const QString &start, const QString &stop, const QString &description)
{
    return server().addEntry({ { QStringLiteral("workspace_id"), workspaceId }, { QStringLiteral("user_id"), memberId },
        { QStringLiteral("start_at"), start },
        { QStringLiteral("stop_at"), stop.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(stop) },
        { QStringLiteral("description"), description } });
}

bool ReviewTeam::refreshMember()
{
    // Counted before the refresh, so an earlier ready() cannot satisfy the wait: with 1 before, it
    // takes a second one.
    const int before = memberReady;
    member->refresh();
    return ReviewFlow::quiet(*member, [this, before] { return memberReady > before; });
}

bool ReviewTeam::open(Controller &c, const QString &id)
{
    c.openReview(id);
    // Comparing ids keeps a period that was opened earlier from passing for the requested one.
    return ReviewFlow::quiet(c, [&c, id] { return ReviewFlow::idOf(ReviewFlow::openedPeriod(c)) == id; });
}

// Signing in is not enough here: the Controller must also have selected the shared workspace,
// since the seeded records belong to it.
bool ReviewTeam::signInAt(Controller &c, const QString &address, const QString &email)
{
    return ReviewFlow::signInAt(c, address, email, AccountFlow::password()) && c.workspace() == workspaceId;
}
