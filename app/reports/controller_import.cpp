#include "controller/controller.h"
#include "reports/importrules.h"

#include <QFile>
#include <QTimer>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Reads at most `limit` bytes of the file. The file is opened without blocking and must be a
// regular file before a byte is read: a FIFO, a device or a socket picked in the dialog would
// otherwise hang the window waiting for a writer or stream into memory without end.
bool readBounded(const QString &path, qint64 limit, QByteArray *bytes)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return false;
    }
    QByteArray data(limit, Qt::Uninitialized);
    qint64 total = 0;
    while (total < limit) {
        const ssize_t got = ::read(fd, data.data() + total, size_t(limit - total));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            ::close(fd);
            return false;
        }
        if (got == 0)
            break;
        total += got;
    }
    ::close(fd);
    data.truncate(total);
    *bytes = data;
    return true;
}

QString jobId(const QJsonObject &job)
{
    return job.value(QStringLiteral("id")).toString();
}

bool allows(const QJsonObject &job, const char *action)
{
    return ImportRules::actions(job).contains(QLatin1String(action));
}

} // namespace

QVariantMap Controller::importPreview() const
{
    return m_importJob.toVariantMap();
}

QVariantList Controller::importHistory() const
{
    return m_importHistory.toVariantList();
}

QStringList Controller::importActions() const
{
    return ImportRules::actions(m_importJob);
}

QVariantMap Controller::importReconciliation() const
{
    return m_importReconciliation.toVariantMap();
}

void Controller::previewCsv(const QString &namespaceName, const QString &zone, bool assignToMe)
{
    if (!assignToMe) {
        fail(QString::fromUtf8(ImportRules::ownershipText));
        return;
    }
    const QString path = chooseOpenFile(
        QString::fromUtf8(ImportRules::fileDialogCaption), QString::fromUtf8(ImportRules::fileDialogFilter));
    if (path.isEmpty())
        return;
    // Choosing the file is not gated, and replies and timers keep arriving while the modal dialog
    // is open, so what gates an upload is only known now.
    if (m_readOnly)
        return;
    if (m_busy) {
        // Said without fail(), which would clear busy while the other request is still running.
        m_message = QString::fromUtf8(ImportRules::busyText);
        Q_EMIT changed();
        return;
    }
    if (m_workspace.isEmpty()) {
        fail(QString::fromUtf8(ImportRules::noWorkspaceText));
        return;
    }

    QByteArray bytes;
    if (!readBounded(path, ImportRules::maxCsvBytes + 1, &bytes)) {
        fail(QString::fromUtf8(ImportRules::unavailableText));
        return;
    }
    QString content;
    QString error;
    if (!ImportRules::readCsv(bytes, &content, &error)) {
        fail(error);
        return;
    }

    beginUserRequest();
    Q_EMIT changed();
    send("POST", ImportRules::previewPath(m_workspace), ImportRules::previewBody(content, zone, namespaceName),
        [this](const QJsonObject &reply, int status) {
            m_busy = false;
            if (status != 201) {
                failReply(reply, ImportRules::failureMessage(ImportRules::Operation::Preview, reply));
                return;
            }
            m_importJob = reply;
            announce(QString::fromUtf8(ImportRules::previewOnlyText));
            Q_EMIT changed();
        });
}

void Controller::applyImport()
{
    if (m_busy || !allows(m_importJob, "apply"))
        return;
    m_importPauseRequested = false;
    sendImportChunk();
}

void Controller::sendImportChunk()
{
    const QString id = jobId(m_importJob);
    const qint64 before = ImportRules::checkpoint(m_importJob);
    const Epoch::Token chunk = m_importChunk.raise();
    const Epoch::Token requests = m_requests->epoch().token();
    beginUserRequest();
    Q_EMIT changed();
    send("POST", ImportRules::jobActionPath(id, QStringLiteral("apply")), ImportRules::chunkBody(m_importJob),
        [this, id, before, chunk, requests](const QJsonObject &reply, int status) {
            m_busy = false;
            // Another job was made the current one while this chunk was on its way: its answer
            // must neither replace that job on screen nor drive a loop for it.
            if (jobId(m_importJob) != id) {
                Q_EMIT changed();
                return;
            }
            if (status != 200) {
                failReply(reply, ImportRules::failureMessage(ImportRules::Operation::Apply, reply));
                return;
            }
            m_importJob = reply;
            const QString next = ImportRules::afterChunk(m_importJob, m_importPauseRequested, before);
            // Progress while the loop goes on; where it ends, the result the user waited for.
            if (next == u"continue" || next == u"pause")
                routine(ImportRules::progressText(m_importJob));
            else
                announce(ImportRules::progressText(m_importJob));
            Q_EMIT changed();
            if (next == u"continue") {
                QTimer::singleShot(0, this, [this, id, requests, chunk] { continueImport(id, requests, chunk); });
            } else if (next == u"pause") {
                controlImport(QStringLiteral("pause"));
            } else if (next == u"stalled") {
                // The server keeps announcing more rows without committing any; asking again would
                // repeat the same chunk for ever.
                fail(QString::fromUtf8(ImportRules::stalledText));
                loadWorkspace();
            } else {
                loadWorkspace();
            }
        });
}

void Controller::continueImport(const QString &id, Epoch::Token requests, Epoch::Token chunk)
{
    // Another job was opened, or the member confirmed the job again meanwhile and that loop goes on.
    if (jobId(m_importJob) != id || !m_importChunk.isCurrent(chunk))
        return;
    if (m_busy) {
        // A request the member waits for (a snapshot reload, a report, a new connection) took the
        // turn between two chunks; the loop goes on once it has been answered instead of stopping
        // unseen.
        QTimer::singleShot(100, this, [this, id, requests, chunk] { continueImport(id, requests, chunk); });
        return;
    }
    if (!m_requests->epoch().isCurrent(requests)) {
        // Connecting anew moved the requests on; the job stays shown as it last answered, and the
        // member is told that nothing more is being committed.
        if (allows(m_importJob, "apply"))
            fail(QString::fromUtf8(ImportRules::interruptedText));
        return;
    }
    if (m_importPauseRequested) {
        controlImport(QStringLiteral("pause"));
        return;
    }
    if (!allows(m_importJob, "apply")) {
        loadWorkspace();
        return;
    }
    sendImportChunk();
}

void Controller::pauseImport()
{
    m_importPauseRequested = true;
    routine(QString::fromUtf8(ImportRules::pausingText));
    Q_EMIT changed();
}

void Controller::controlImport(const QString &action)
{
    if (action != u"pause" && action != u"resume" && action != u"cancel")
        return;
    if (action == u"pause") {
        m_importPauseRequested = true;
        if (m_busy) {
            routine(QString::fromUtf8(ImportRules::pausingText));
            Q_EMIT changed();
            return;
        }
    } else if (m_busy) {
        return;
    }
    if (!ImportRules::actions(m_importJob).contains(action))
        return;
    if (action == u"resume")
        m_importPauseRequested = false;

    const QString id = jobId(m_importJob);
    beginUserRequest();
    Q_EMIT changed();
    send("POST", ImportRules::jobActionPath(id, action), QJsonObject(),
        [this, id](const QJsonObject &reply, int status) {
            m_busy = false;
            if (status != 200) {
                failReply(reply, ImportRules::failureMessage(ImportRules::Operation::Control, reply));
                return;
            }
            openImport(id);
            loadImportHistory();
        });
}

void Controller::loadImportHistory()
{
    if (m_workspace.isEmpty() || m_readOnly)
        return;
    const QString workspace = m_workspace;
    send("GET", ImportRules::historyPath(workspace), QJsonObject(),
        [this, workspace](const QJsonObject &reply, int status) {
            if (m_workspace != workspace)
                return;
            if (status != 200) {
                failReply(reply, ImportRules::failureMessage(ImportRules::Operation::History, reply));
                return;
            }
            m_importHistory = ImportRules::historyRows(reply);
            Q_EMIT changed();
        });
}

void Controller::openImport(const QString &id)
{
    if (m_busy || id.isEmpty())
        return;
    beginUserRequest();
    Q_EMIT changed();
    send("GET", ImportRules::jobPath(id), QJsonObject(), [this](const QJsonObject &reply, int status) {
        m_busy = false;
        if (status != 200) {
            failReply(reply, ImportRules::failureMessage(ImportRules::Operation::Open, reply));
            return;
        }
        m_importJob = reply;
        m_importReconciliation = QJsonObject();
        announce(ImportRules::progressText(m_importJob));
        Q_EMIT changed();
    });
}

void Controller::reconcileImport()
{
    if (m_busy || !allows(m_importJob, "reconcile"))
        return;
    beginUserRequest();
    Q_EMIT changed();
    send("POST", ImportRules::jobActionPath(jobId(m_importJob), QStringLiteral("reconcile")), QJsonObject(),
        [this](const QJsonObject &reply, int status) {
            m_busy = false;
            if (status != 200) {
                failReply(reply, ImportRules::failureMessage(ImportRules::Operation::Reconcile, reply));
                return;
            }
            m_importReconciliation = reply;
            announce(ImportRules::reconciliationText(reply));
            Q_EMIT changed();
        });
}
