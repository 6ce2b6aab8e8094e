#pragma once

#include "controller/controller.h"
#include "devserver.h"
#include "livecontroller.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>

// Helpers of the CSV import tests that drive a real Controller against the stand-in server.
namespace ImportTesting {

extern const char kZone[]; // "Asia/Jerusalem", the zone the files are read in
extern const char kSource[]; // "csv-export", the source namespace

// A detailed export as time trackers write it: one 90-minute entry per day from 1 January 2024,
// 09:00 to 10:30 local time, every other one billable, each description holding a comma and
// doubled quotes.
QByteArray detailedCsv(int rows);
// The UTC start the server must derive for row i of detailedCsv (Jerusalem is UTC+2 in winter).
QString expectedStart(int i);

// Writes the bytes to a new file in the folder; the path, or "" when it could not be written.
QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes);

// Records the status line at every changed(), so a text that a later one replaces is still seen.
class MessageLog : public QObject
{
public:
    explicit MessageLog(Controller &c);
    QStringList texts;
};

// Answers the open dialog with a fixed path and remembers how it was asked.
struct Chooser
{
    QString path; // empty: the member cancels
    int calls = 0;
    QString title;
    QString filter;
    std::function<void()> whileOpen; // runs while the "dialog" is open

    void attach(Controller &c);
};

// The logged preview uploads, and the logged POSTs of one job action ("apply", "pause", …).
QList<LoggedRequest> previewRequests(const DevServer &server);
QList<LoggedRequest> jobRequests(const DevServer &server, const QString &action);

// The Controller's current job and its state.
QJsonObject job(const Controller &c);
QString state(const Controller &c);

// Previews the file through the chooser and waits for the answer; true once the job is a preview.
bool previewFile(LiveController &live, Chooser &chooser, const QString &path);

} // namespace ImportTesting
