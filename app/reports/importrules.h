#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

// Rules of CSV imports. An import is a job on the server: the client uploads the file once for a
// preview, then asks the server to commit it chunk by chunk, deciding after every chunk whether to
// ask for the next one, pause, or stop. What the client may do with a job follows from its
// `state`, `invalid`, `rollback_state` and `has_more` alone.
class ImportRules
{
public:
    // The largest file accepted, in bytes (900,000 pass, 900,001 do not).
    static constexpr qint64 maxCsvBytes = 900000;
    // Rows the server is asked to commit per chunk request.
    static constexpr int chunkLimit = 25;

    static constexpr char ownershipText[] = "Confirm that source records belong to the current account.";
    static constexpr char unavailableText[] = "CSV unavailable or exceeds 900KB limit";
    static constexpr char notUtf8Text[] = "CSV must be UTF-8";
    static constexpr char previewOnlyText[] = "Preview only: no time entries have been written";
    static constexpr char pausingText[] = "Pausing after the current committed chunk";
    // The chunk loop ended because a chunk answered has_more without moving the checkpoint on.
    static constexpr char stalledText[] = "Import stopped: the server reported no progress";
    // A file was chosen while another request was being waited for, or with no workspace
    // selected; nothing was sent.
    static constexpr char busyText[] = "Wait for the current request to finish; the CSV was not uploaded";
    static constexpr char noWorkspaceText[] = "Select a workspace before importing; the CSV was not uploaded";
    // The connection or account changed between two chunks, so the loop did not ask for the next.
    static constexpr char interruptedText[] = "Import interrupted between chunks; apply it again to continue";
    static constexpr char fileDialogCaption[] = "Select detailed CSV";
    static constexpr char fileDialogFilter[] = "CSV (*.csv)";

    // The requests whose failures are reported, each with its own fallback text.
    enum class Operation {
        Preview, // "Import preview failed"
        Open, // "Import unavailable"
        History, // "Import history unavailable"
        Apply, // "Import failed"
        Control, // "Import control failed" (pause, resume, cancel)
        Reconcile, // "Reconciliation failed"
    };

    // True for 0 to 900,000 bytes.
    static bool sizeAllowed(qint64 size);

    // Strict UTF-8: true when bytes are well-formed UTF-8 throughout (no overlong forms, no
    // encoded surrogates, nothing above U+10FFFF, no truncated sequence at the end), with *text
    // the decoded content. A leading UTF-8 byte order mark is accepted and is not part of *text.
    static bool decodeUtf8(const QByteArray &bytes, QString *text);

    // The file checks before an upload, on the bytes read (read at most maxCsvBytes + 1 of them):
    // too many bytes give unavailableText, bytes that are not UTF-8 give notUtf8Text; otherwise
    // true with *content the text to upload.
    static bool readCsv(const QByteArray &bytes, QString *content, QString *error = nullptr);

    // {content, timezone: zone, source_namespace: namespaceName, assign_to_me: true}.
    static QJsonObject previewBody(const QString &content, const QString &zone, const QString &namespaceName);

    // "/workspaces/<workspace>/imports/csv/preview" and "/workspaces/<workspace>/imports", the
    // workspace id percent-encoded as one path segment (a UUID is unchanged).
    static QString previewPath(const QString &workspaceId);
    static QString historyPath(const QString &workspaceId);
    // "/imports/<id>", and "/imports/<id>/<action>" for "apply", "pause", "resume", "cancel" and
    // "reconcile". The id is percent-encoded as one path segment (a UUID is unchanged), so an id
    // from the server cannot address another path. Empty for an empty id.
    static QString jobPath(const QString &jobId);
    static QString jobActionPath(const QString &jobId, const QString &action);

    // {preview_checksum: job.checksum, limit: 25}.
    static QJsonObject chunkBody(const QJsonObject &job);

    // The actions the job allows, in the order "apply", "pause", "resume", "cancel", "reconcile";
    // none without a non-empty `id`. "apply" for state "preview", "running" or "needs_attention"
    // with `invalid` 0 (or absent) and no open rollback (a `rollback_state` key whose value is not
    // the text "none"); "pause" for "running" or "needs_attention"; "resume" for "paused";
    // "cancel" for "preview", "running", "needs_attention" or "paused"; "reconcile" for "completed".
    static QStringList actions(const QJsonObject &job);

    // The decision after a chunk answered 200 with job:
    //  without a pause request: "continue" when job.has_more is true and actions(job) holds
    //  "apply", else "done"; with a pause request: "pause" when has_more is true and actions(job)
    //  holds "pause", else "done".
    // With previousCheckpoint >= 0 (the job's checkpoint before the chunk was sent), a "continue"
    // whose checkpoint is not above it becomes "stalled": end the loop with stalledText instead
    // of asking for the same chunk forever.
    static QString afterChunk(const QJsonObject &job, bool pauseRequested, qint64 previousCheckpoint = -1);

    // job.checkpoint as an integer, 0 when absent.
    static qint64 checkpoint(const QJsonObject &job);

    // "Import: <state> · <checkpoint> / <total>", counts 0 when absent (e.g. "Import: running · 50 / 120").
    static QString progressText(const QJsonObject &job);
    // "Reconciliation: <matched> matched · <mismatched> mismatched · <invalid> invalid".
    static QString reconciliationText(const QJsonObject &answer);

    // The first 16 characters of created_at with every "T" as a space, " · ", source_namespace,
    // " · ", state (e.g. "2024-03-01 10:15 · csv-export · completed").
    static QString historyLabel(const QJsonObject &row);
    // The object rows of a history answer's `items`, in order, each with `label` added.
    static QJsonArray historyRows(const QJsonObject &answer);

    // answer.error.message when it is a non-empty text, else the fallback of operation.
    static QString failureMessage(Operation operation, const QJsonObject &answer);
};
