#include "controller/controller.h"
#include "reports/reportquery.h"

#include <QJsonDocument>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>

#include <memory>

namespace {

// How much of an export the network layer may hold before it waits for us to write it out.
constexpr qint64 exportReadBuffer = 262144;

// One export on its way to the file the user chose. The bytes go to the safe-save file as they
// arrive, so memory holds at most one read buffer, and the chosen file is replaced only by a
// complete export.
struct ExportJob
{
    explicit ExportJob(const QString &path)
        : file(path)
    {
    }
    QSaveFile file;
    qint64 written = 0;
    bool unsaved = false; // the file could not be opened or written
    bool tooLarge = false; // the export passed the limit
};

int httpStatus(const QNetworkReply *reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

} // namespace

void Controller::queryReport(const QString &kind, const QString &fromDate, const QString &toDate, const QString &zone,
    const QString &group, const QString &projectId, const QString &billable, const QString &search)
{
    if (m_busy || m_workspace.isEmpty())
        return;
    beginUserRequest();
    Q_EMIT changed();
    const QString server = m_server;
    const QString workspace = m_workspace;
    send("POST", ReportQuery::queryPath(workspace, kind),
        ReportQuery::queryBody(fromDate, toDate, zone, group, projectId, billable, search),
        [this, server, workspace](const QJsonObject &reply, int status) {
            m_busy = false;
            if (status != 200) {
                failReply(reply, ReportQuery::failureMessage(reply, QString::fromUtf8(ReportQuery::queryFailedText)));
                return;
            }
            // The rows are kept once, beside the result, so that later pages are appended to them
            // in place.
            QJsonObject result = reply;
            m_reportRows = result.take(QStringLiteral("rows")).toArray();
            m_reportRowListStale = true;
            m_report = result;
            m_reportBinding = { m_report.value(QStringLiteral("snapshot_id")).toString(), server, workspace };
            announce(ReportQuery::loadedMessage(reply));
            Q_EMIT changed();
        });
}

void Controller::loadMoreReport()
{
    if (m_busy || m_workspace.isEmpty())
        return;
    const ReportBinding binding = m_reportBinding;
    // A result without a binding of its own came from nowhere this device can name.
    if (binding.snapshotId.isEmpty() || binding.snapshotId != m_report.value(QStringLiteral("snapshot_id")).toString())
        return;
    const QString path = ReportQuery::nextPagePath(binding.workspace, m_report);
    if (path.isEmpty())
        return;
    beginUserRequest();
    Q_EMIT changed();
    const QString selected = m_workspace;
    auto done = [this, selected](const QJsonObject &page, int status) { onReportPage(page, status, selected); };
    if (binding.server == m_server)
        send("GET", path, QJsonObject(), done);
    else
        getFromReportServer(binding.server, path, done);
}

void Controller::onReportPage(const QJsonObject &page, int status, const QString &selectedAtSend)
{
    m_busy = false;
    if (m_workspace != selectedAtSend) {
        Q_EMIT changed();
        return;
    }
    if (status != 200) {
        failReply(page, ReportQuery::failureMessage(page, QString::fromUtf8(ReportQuery::pageFailedText)));
        return;
    }
    QString reason;
    const bool appended = ReportQuery::appendPage(m_report, m_reportRows, page, &reason);
    m_reportRowListStale = true;
    if (!appended) {
        fail(reason);
        return;
    }
    announce(ReportQuery::pageMessage(m_report, m_reportRows.size()));
    Q_EMIT changed();
}

void Controller::getFromReportServer(const QString &server, const QString &path, ReplyCallback callback)
{
    // Another server than the connected one gets no session: it is read like any other answer.
    QNetworkRequest request = RequestRoutine::apiRequest(server, path, QByteArray(), 12000);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    m_requests->read(m_requests->networkManager()->get(request),
        [callback = std::move(callback)](const RequestRoutine::Reply &reply) { callback(reply.object, reply.status); });
}

void Controller::downloadReport(const QString &format)
{
    const QString snapshotId = m_report.value(QStringLiteral("snapshot_id")).toString();
    if (snapshotId.isEmpty() || m_reportBinding.snapshotId != snapshotId)
        return;
    const ReportBinding binding = m_reportBinding;
    const QString path = chooseSaveFile(
        QString::fromUtf8(ReportQuery::exportDialogTitle), ReportQuery::exportFileName(format), QString());
    if (path.isEmpty())
        return;

    // The session of this connection goes only to the server it belongs to.
    const QByteArray token = binding.server == m_server && accountSignedIn()
        ? m_auth.value(QStringLiteral("token")).toString().toUtf8()
        : QByteArray();
    const QNetworkRequest request = RequestRoutine::apiRequest(
        binding.server, ReportQuery::exportPath(binding.workspace, snapshotId, format), token, m_reportExportTimeout);
    QNetworkReply *reply = m_requests->networkManager()->get(request);
    StalledTransfer::watch(reply, m_requests->stallRule());
    reply->setReadBufferSize(exportReadBuffer);
    auto job = std::make_shared<ExportJob>(path);
    const qint64 limit = m_reportExportLimit;

    // Writes what has arrived; false when the export must stop (the reply is then aborted).
    auto take = [reply, job, limit]() -> bool {
        if (job->unsaved || job->tooLarge)
            return false;
        if (httpStatus(reply) != 200) {
            // An error page is not the export; it is read only to be dropped.
            reply->readAll();
            return true;
        }
        if (!job->file.isOpen() && !job->file.open(QIODevice::WriteOnly)) {
            job->unsaved = true;
            return false;
        }
        while (reply->bytesAvailable() > 0) {
            const QByteArray chunk = reply->read(exportReadBuffer);
            if (job->written + chunk.size() > limit) {
                job->tooLarge = true;
                return false;
            }
            if (job->file.write(chunk) != chunk.size()) {
                job->unsaved = true;
                return false;
            }
            job->written += chunk.size();
        }
        return true;
    };
    connect(reply, &QNetworkReply::metaDataChanged, this, [reply, job, limit] {
        if (httpStatus(reply) != 200)
            return;
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > limit) {
            job->tooLarge = true;
            reply->abort();
        }
    });
    connect(reply, &QIODevice::readyRead, this, [reply, take] {
        if (!take())
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, job, take] {
        reply->deleteLater();
        const bool complete = reply->error() == QNetworkReply::NoError && httpStatus(reply) == 200;
        if (complete && reply->isOpen())
            take();
        if (job->unsaved) {
            job->file.cancelWriting();
            fail(QString::fromUtf8(ReportQuery::exportUnsavedText));
            return;
        }
        // An empty answer is no export either: the chosen file keeps what it held.
        if (!complete || job->tooLarge || job->written == 0) {
            job->file.cancelWriting();
            fail(QString::fromUtf8(ReportQuery::exportFailedText));
            return;
        }
        if (!job->file.commit()) {
            fail(QString::fromUtf8(ReportQuery::exportUnsavedText));
            return;
        }
        announce(QString::fromUtf8(ReportQuery::exportSavedText));
        Q_EMIT changed();
    });
}

QVariantList Controller::reportRows() const
{
    if (m_reportRowListStale) {
        m_reportRowList = m_reportRows.toVariantList();
        m_reportRowListStale = false;
    }
    return m_reportRowList;
}

QVariantMap Controller::reportTotals() const
{
    return m_report.value(QStringLiteral("totals")).toObject().toVariantMap();
}

bool Controller::reportHasMore() const
{
    return m_report.value(QStringLiteral("has_more")).toBool(false);
}
