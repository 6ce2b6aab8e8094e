/*
 * Builds CSV exports, feeds them to a real Controller through a scripted file chooser, and reads
 * back what the server logged and what the Controller reports. previewFile() ties these together:
 * it installs the chooser, starts a preview and waits until the Controller is no longer busy. The
 * request filters work on the server's whole log, so callers compare counts from before and after
 * an action.
 */
#include "importtesting.h"
#include "controllerprobe.h"

#include "e2e.h"

#include <QDate>
#include <QFile>

namespace ImportTesting {

const char kZone[] = "Asia/Jerusalem";
const char kSource[] = "csv-export";

QByteArray detailedCsv(int rows)
{
    QByteArray csv = "User,Email,Client,Project,Task,Description,Billable,Start date,Start time,End date,End time,"
                     "Duration,Tags\r\n";
    const QDate first(2024, 1, 1);
    for (int i = 0; i < rows; ++i) {
        const QByteArray day = first.addDays(i).toString(Qt::ISODate).toUtf8();
        // Row 1 is dated 2024-01-02, is not billable, and its description reads Task 1, part "A"
        // once the CSV quoting is undone.
        csv += "Dev,dev@tallyway.example,,,,\"Task " + QByteArray::number(i) + ", part \"\"A\"\"\","
            + (i % 2 ? "No" : "Yes") + ',' + day + ",09:00:00," + day + ",10:30:00,01:30:00,\r\n";
    }
    return csv;
}

QString expectedStart(int i)
{
    // 07:00 is 09:00 less two hours, so the row's date has to lie in winter time.
    return QDate(2024, 1, 1).addDays(i).toString(Qt::ISODate) + QStringLiteral("T07:00:00Z");
}

QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    // A short write counts as a failure too, so a returned path always names a complete file.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return QString();
    return path;
}

MessageLog::MessageLog(Controller &c)
{
    // A changed() that leaves the message as it was adds nothing, but a text that returns after a
    // different one is recorded again.
    connect(&c, &Controller::changed, this, [this, &c] {
        if (texts.isEmpty() || texts.last() != c.message())
            texts.append(c.message());
    });
}

void Chooser::attach(Controller &c)
{
    // The callback keeps a pointer to this Chooser, which must stay alive and in place as long as
    // the Controller may open the dialog.
    ControllerProbe::setOpenFileChooser(c, [this](const QString &t, const QString &f) {
        ++calls;
        title = t;
        filter = f;
        // Runs before the path is returned, so the hook can still change the answer.
        if (whileOpen)
            whileOpen();
        return path;
    });
}

QList<LoggedRequest> previewRequests(const DevServer &server)
{
    QList<LoggedRequest> found;
    for (const LoggedRequest &request : server.requestLog()) {
        if (request.target.endsWith(QLatin1String("/imports/csv/preview")))
            found.append(request);
    }
    return found;
}

QList<LoggedRequest> jobRequests(const DevServer &server, const QString &action)
{
    QList<LoggedRequest> found;
    for (const LoggedRequest &request : server.requestLog()) {
        // The slash in front of the action makes it match a whole path segment, not just the tail
        // of a longer word.
        if (request.method == "POST" && request.target.startsWith(QLatin1String("/v1/imports/"))
            && request.target.endsWith(QLatin1Char('/') + action))
            found.append(request);
    }
    return found;
}

QJsonObject job(const Controller &c)
{
    return QJsonObject::fromVariantMap(c.importPreview());
}

QString state(const Controller &c)
{
    return job(c).value(QStringLiteral("state")).toString();
}

bool previewFile(LiveController &live, Chooser &chooser, const QString &path)
{
    Controller &c = live.controller();
    chooser.path = path;
    chooser.attach(c);
    const qsizetype before = previewRequests(live.server()).size();
    c.previewCsv(QString::fromLatin1(kSource), QString::fromLatin1(kZone), true);
    // A Controller that is not busy right after the call has started no preview, for instance
    // because the path was empty, so there is nothing to wait for.
    if (!c.busy())
        return false;
    return E2E::waitUntil([&] { return !c.busy(); }) && previewRequests(live.server()).size() == before + 1
        && state(c) == u"preview";
}

} // namespace ImportTesting
