// Seeding: the development user that open mode answers as (the demo account), the demo workspace
// with its catalog and a few weeks of entries relative to today, and the large benchmark workspace.
// Each is made once; a persistent database that already holds it is left as it is, except for the
// demo account's password, which every run makes anew unless a password file keeps it.
#include "devserver.h"

#include "credentials.h"
#include "devhelpers.h"
#include "store.h"
#include "workload.h"

#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTimeZone>

namespace {

// The password kept in `path`, or a new one written there for the next run (owner-only, as it opens
// the account). Empty, with `error` set, when the file holds no password or cannot be written.
QString keptPassword(const QString &path, QString *error)
{
    // An existing file decides the outcome alone: its password is used, or the run stops. It is
    // not overwritten, so a damaged file has to be deleted by hand before a new password is made.
    QFile kept(path);
    if (kept.exists()) {
        // At most 1024 bytes are read, and trimming drops the newline that the write below adds. A
        // file that cannot be opened gives an empty string, which fails the pattern and ends in
        // the same error.
        const QString password
            = kept.open(QIODevice::ReadOnly) ? QString::fromUtf8(kept.read(1024)).trimmed() : QString();
        // Four groups of five characters joined by hyphens, 23 in all, without the digits 0 and 1:
        // "abcde-fghij-23456-kmnpq" passes, "abcde-fghij" does not. Credentials::newPassword() has
        // to keep to this shape, or the next run refuses the file this one wrote.
        static const QRegularExpression shape(QStringLiteral("\\A[a-z2-9]{5}(-[a-z2-9]{5}){3}\\z"));
        if (!shape.match(password).hasMatch()) {
            *error = QStringLiteral("%1 holds no demo password; delete it to make a new one.").arg(path);
            return QString();
        }
        return password;
    }
    const QString password = Credentials::newPassword();
    // QSaveFile writes to a temporary file and puts it in place at commit(), so a failed write
    // leaves no half password behind for the next run to reject.
    QSaveFile file(path);
    // The order matters: the permissions are narrowed before the password is written, so its text
    // does not sit in a file that others may read.
    if (password.isEmpty() || !file.open(QIODevice::WriteOnly)
        || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || file.write(password.toUtf8() + '\n') < 0 || !file.commit()) {
        *error = QStringLiteral("Cannot write the demo password to %1.").arg(path);
        return QString();
    }
    return password;
}

const QString demoZone = QStringLiteral("Asia/Jerusalem");

// A small deterministic generator, so every demo database looks the same.
class Sequence
{
public:
    explicit Sequence(quint32 seed)
        : m_state(seed)
    {
    }
    int next(int bound)
    {
        // Unsigned arithmetic wraps at 2^32, which serves as the generator's modulus. The lowest 8
        // bits are dropped because they repeat after short cycles. The result lies in 0 to bound -
        // 1, so bound must be above zero. From state 0 the next state is 1013904223, shifted
        // 3960563, and next(4) gives 3.
        m_state = m_state * 1664525u + 1013904223u;
        return int((m_state >> 8) % quint32(bound));
    }

private:
    quint32 m_state;
};

// The id of the user's first workspace with exactly this name, or an empty string, which seed()
// reads as "not made yet".
QString workspaceNamed(Store &store, const QString &userId, const QString &name)
{
    for (const QJsonValue &value : store.workspacesOf(userId)) {
        if (value.toObject().value(QStringLiteral("name")).toString() == name)
            return value.toObject().value(QStringLiteral("id")).toString();
    }
    return QString();
}

QString itemId(const QJsonObject &item)
{
    return item.value(QStringLiteral("id")).toString();
}

// The time is wall-clock time in the given zone, so 08:30 means the workspace's morning whatever
// zone the machine runs in.
QString localStamp(const QDate &day, const QTime &time, const QTimeZone &zone)
{
    return Dev::stamp(QDateTime(day, time, zone));
}

// Builds the catalog before the entries, as these carry the ids of projects and tags. It opens no
// transaction itself: on false, seed() rolls back whatever was already inserted.
bool seedDemo(DevServer &server, const QString &userId)
{
    Store &store = server.store();
    const QString workspace = server.createWorkspace(
        QStringLiteral("Demo workspace"), userId, QStringLiteral("owner"), demoZone, QStringLiteral("ILS"));
    if (workspace.isEmpty())
        return false;
    const auto item = [&](const QString &resource, QJsonObject fields) {
        fields.insert(QStringLiteral("workspace_id"), workspace);
        return server.addCatalogItem(resource, fields);
    };
    const QJsonObject acme
        = item(QStringLiteral("clients"), { { QStringLiteral("name"), QStringLiteral("Acme Ltd") } });
    const QJsonObject globex
        = item(QStringLiteral("clients"), { { QStringLiteral("name"), QStringLiteral("Globex") } });
    // The client and the rate are JSON values rather than strings so that a project can go without
    // them: "Internal" has null for both.
    struct ProjectSeed
    {
        QString name;
        QJsonValue client;
        QString color;
        bool billable;
        QJsonValue rate;
        QString currency;
        QStringList descriptions;
    };
    const QList<ProjectSeed> projectSeeds {
        { QStringLiteral("Website redesign"), itemId(acme), QStringLiteral("#2E7D32"), true, QStringLiteral("250"),
            QStringLiteral("ILS"),
            { QStringLiteral("Landing page layout"), QStringLiteral("Navigation and footer"),
                QStringLiteral("Accessibility fixes") } },
        { QStringLiteral("Mobile app"), itemId(globex), QStringLiteral("#1565C0"), true, QStringLiteral("180.50"),
            QStringLiteral("USD"),
            { QStringLiteral("Sign-in screen"), QStringLiteral("Offline sync"), QStringLiteral("Release build") } },
        { QStringLiteral("Support retainer"), itemId(acme), QStringLiteral("#EF6C00"), true, QStringLiteral("150"),
            QStringLiteral("EUR"), { QStringLiteral("Customer tickets"), QStringLiteral("Server upgrade") } },
        { QStringLiteral("Internal"), QJsonValue::Null, QStringLiteral("#6D4C41"), false, QJsonValue::Null,
            QStringLiteral("ILS"),
            { QStringLiteral("Team meeting"), QStringLiteral("Planning"), QStringLiteral("Code review") } },
    };
    // Kept in the same order as projectSeeds, since one drawn index below picks both the seed and
    // the stored project.
    QList<QJsonObject> projects;
    for (const ProjectSeed &seed : projectSeeds) {
        projects.append(item(QStringLiteral("projects"),
            { { QStringLiteral("name"), seed.name }, { QStringLiteral("client_id"), seed.client },
                { QStringLiteral("color"), seed.color }, { QStringLiteral("billable_default"), seed.billable },
                { QStringLiteral("hourly_rate"), seed.rate }, { QStringLiteral("currency"), seed.currency } }));
    }
    QStringList tags;
    for (const QString &name : { QStringLiteral("meeting"), QStringLiteral("development"), QStringLiteral("design"),
             QStringLiteral("support"), QStringLiteral("review") })
        tags.append(itemId(item(QStringLiteral("tags"), { { QStringLiteral("name"), name } })));
    for (const QJsonObject &project : std::as_const(projects)) {
        if (project.isEmpty())
            return false;
    }

    // The date is taken in the demo zone, as around midnight the machine's own date can be a day
    // off.
    const QTimeZone zone(demoZone.toUtf8());
    const QDate today = QDateTime::currentDateTime().toTimeZone(zone).date();
    // With a fixed seed the draws come out alike on each run, but only while next() is called in
    // the same order with the same bounds. One added call shifts all the values after it.
    Sequence random(20250304);
    int made = 0;
    // Oldest day first, ending yesterday. 21 days hold three Fridays and three Saturdays whatever
    // today is, so 15 working days remain and the same draws fall on them in turn.
    for (int back = 21; back >= 1; --back) {
        const QDate day = today.addDays(-back);
        if (day.dayOfWeek() == Qt::Friday || day.dayOfWeek() == Qt::Saturday)
            continue;
        // The first block starts at 08:30, 08:35, 08:40 or 08:45, and the day gets two to four
        // blocks.
        QTime at(8, 30 + random.next(4) * 5);
        const int blocks = 2 + random.next(3);
        for (int block = 0; block < blocks; ++block) {
            const int which = random.next(int(projects.size()));
            const ProjectSeed &seed = projectSeeds.at(which);
            // A block lasts 45 to 150 minutes in steps of 15, with breaks of 10 to 25 minutes.
            // QTime wraps at midnight, but the longest day stays clear of it: 08:45 plus 4 x 150
            // and 3 x 25 minutes ends at 20:00. Larger numbers here need that sum done again.
            const QTime end = at.addSecs(60 * (45 + random.next(8) * 15));
            QJsonArray entryTags { tags.at(random.next(int(tags.size()))) };
            const QJsonObject entry = server.addEntry({ { QStringLiteral("workspace_id"), workspace },
                { QStringLiteral("user_id"), userId },
                { QStringLiteral("description"), seed.descriptions.at(random.next(int(seed.descriptions.size()))) },
                { QStringLiteral("project_id"), itemId(projects.at(which)) }, { QStringLiteral("tag_ids"), entryTags },
                { QStringLiteral("billable"), seed.billable },
                { QStringLiteral("start_at"), localStamp(day, at, zone) },
                { QStringLiteral("stop_at"), localStamp(day, end, zone) },
                // One early mistake sits in the deleted list.
                { QStringLiteral("deleted_at"),
                    made == 3 ? QJsonValue(localStamp(day, end.addSecs(600), zone)) : QJsonValue(QJsonValue::Null) } });
            if (entry.isEmpty())
                return false;
            ++made;
            at = end.addSecs(60 * (10 + random.next(4) * 5));
        }
    }

    // The oldest week was approved, so its entries show as locked.
    const QDate from = today.addDays(-21);
    // Both dates belong to the period, which makes seven days, the first being the oldest day
    // seeded above.
    const QDate to = from.addDays(6);
    // Unlike to_date, end_at is exclusive: for 1 to 7 March it is 00:00 on 8 March. The approval
    // falls two days after to_date, 13 days before today, so it is in the past.
    const QJsonObject period = server.addPeriod({ { QStringLiteral("workspace_id"), workspace },
        { QStringLiteral("user_id"), userId }, { QStringLiteral("user_name"), store.user(userId).displayName },
        { QStringLiteral("status"), QStringLiteral("approved") },
        { QStringLiteral("from_date"), from.toString(Qt::ISODate) },
        { QStringLiteral("to_date"), to.toString(Qt::ISODate) }, { QStringLiteral("timezone"), demoZone },
        { QStringLiteral("start_at"), localStamp(from, QTime(0, 0), zone) },
        { QStringLiteral("end_at"), localStamp(to.addDays(1), QTime(0, 0), zone) }, { QStringLiteral("version"), 3 },
        { QStringLiteral("submission_revision"), 1 },
        { QStringLiteral("reviewed_at"), localStamp(to.addDays(2), QTime(10, 0), zone) },
        { QStringLiteral("reviewed_by"), userId } });
    return !period.isEmpty();
}

// Entries and periods are generated from their number n, after the catalog is in place. The first
// failed insert returns false and leaves the undoing to seed().
bool seedFixture(DevServer &server, const QString &userId, int count)
{
    // The benchmarks' workload (workload.h), ending yesterday, for the development user.
    const QString workspace = server.createWorkspace(QStringLiteral("Benchmark workspace"), userId,
        QStringLiteral("owner"), QStringLiteral("UTC"), QStringLiteral("USD"));
    if (workspace.isEmpty())
        return false;
    const Workload::Names names { workspace, userId, QDate::currentDate().addDays(-1) };
    for (const auto &[resource, items] : { std::pair { QStringLiteral("clients"), Workload::clients(names) },
             std::pair { QStringLiteral("projects"), Workload::projects(names) },
             std::pair { QStringLiteral("tags"), Workload::tags(names) } }) {
        for (const QJsonValue &item : items) {
            if (server.addCatalogItem(resource, item.toObject()).isEmpty())
                return false;
        }
    }
    for (int n = 0; n < count; ++n) {
        if (server.addEntry(Workload::entry(names, n)).isEmpty())
            return false;
    }
    for (int n = 0; n < Workload::periodCount; ++n) {
        if (server.addPeriod(Workload::period(names, n)).isEmpty())
            return false;
    }
    return true;
}

} // namespace

// Runs all steps in one transaction, so a database is either seeded completely or left as it was.
// The members m_devUserId and m_demoPassword keep their values only if the commit succeeds.
bool DevServer::seed()
{
    if (!m_options.open && !m_options.demo && m_options.fixtureEntries <= 0)
        return true;
    if (!m_store->begin())
        return false;

    // A new password every run (or one kept for this profile), never a built-in one: whoever can
    // read this run's output signs in.
    if (m_options.demoPasswordFile.isEmpty()) {
        m_demoPassword = Credentials::newPassword();
    } else {
        m_demoPassword = keptPassword(m_options.demoPasswordFile, &m_error);
        // m_error already says what is wrong with the password file. Returning here keeps the
        // general message at the end from replacing it.
        if (m_demoPassword.isEmpty()) {
            m_store->rollback();
            return false;
        }
    }
    Store::User user = m_store->userByEmail(demoEmail());
    // No password could be made, so the user is left invalid and the run ends in the rollback
    // below.
    if (m_demoPassword.isEmpty()) {
        user = Store::User();
    } else if (!user.valid()) {
        const Account account = createUser(demoEmail(), m_demoPassword, QStringLiteral("Dana Demo"), demoZone, false);
        user = m_store->user(account.userId);
    } else {
        // Only the password changes. The account keeps its id, so its workspaces and entries stay
        // attached. The iteration count is stored with the hash, as checking a password means
        // deriving it again with the same count.
        const QByteArray salt = Credentials::newSalt();
        const QByteArray hash = Credentials::derive(m_demoPassword, salt, m_options.passwordIterations);
        if (hash.isEmpty() || !m_store->setPassword(user.id, salt, hash, m_options.passwordIterations))
            user = Store::User();
    }
    bool ok = user.valid();
    if (ok)
        m_devUserId = user.id;
    // The name is the mark that seeding was done, so a renamed demo workspace no longer counts as
    // present.
    if (ok && m_options.demo && workspaceNamed(*m_store, user.id, QStringLiteral("Demo workspace")).isEmpty())
        ok = seedDemo(*this, user.id);
    // The count matters only when the workspace is first made. A later run with another number
    // leaves the existing entries alone.
    if (ok && m_options.fixtureEntries > 0
        && workspaceNamed(*m_store, user.id, QStringLiteral("Benchmark workspace")).isEmpty())
        ok = seedFixture(*this, user.id, m_options.fixtureEntries);
    // Open mode without seeded data still needs a workspace to load.
    if (ok && m_store->workspacesOf(user.id).isEmpty())
        ok = !createWorkspace(QStringLiteral("Development"), user.id).isEmpty();

    if (!ok || !m_store->commit()) {
        // The account may have been created in this transaction, so its id and password are
        // forgotten together with its row.
        m_store->rollback();
        m_devUserId.clear();
        m_demoPassword.clear();
        m_error = QStringLiteral("Cannot seed the database.");
        return false;
    }
    return true;
}
