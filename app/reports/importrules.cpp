/*
 * Prepares CSV imports and reads the server's answers about them as JSON. A chosen file passes
 * readCsv, whose text goes into previewBody; the resulting job object is then handed back in for
 * each step. chunkBody and jobActionPath build the next request, and afterChunk decides from the
 * answer whether the chunk loop goes on. That decision rests on actions, so the loop follows the
 * same state rules as the list of allowed actions. Nothing is stored between calls: the job passed
 * in carries the whole state, so it must be the latest answer.
 */
#include "reports/importrules.h"

#include <QByteArrayView>
#include <QJsonValue>
#include <QStringDecoder>
#include <QUrl>

namespace {

// A missing key and a value that is not a string both give an empty string, so an `id` sent as the
// number 7 counts as no id in actions.
QString text(const QJsonObject &object, QLatin1String key)
{
    return object.value(key).toString();
}

QString count(const QJsonObject &object, QLatin1String key)
{
    // toInteger falls back to 0 for a missing key, a non-number and a number with a fraction, so
    // 2.5 is shown as 0.
    return QString::number(object.value(key).toInteger(0));
}

// Ids come from the server; encoded, they can never change the shape of the request.
QString segment(const QString &id)
{
    // The encoded bytes are plain ASCII, so fromLatin1 loses nothing; "a/b" becomes "a%2Fb" and
    // stays one segment.
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

} // namespace

bool ImportRules::sizeAllowed(qint64 size)
{
    return size >= 0 && size <= maxCsvBytes;
}

// Decodes and then encodes again, accepting only bytes that survive the round trip. *text is
// written on success alone, and a null text merely asks whether the bytes are valid.
bool ImportRules::decodeUtf8(const QByteArray &bytes, QString *text)
{
    // The view does not own its bytes, so skipping the mark below copies nothing; bytes must
    // outlive it.
    QByteArrayView body(bytes);
    // Qt's decoders drop a leading byte order mark, so the round trip below would never match a
    // file that has one; take it off here and decode the rest literally.
    if (body.startsWith("\xEF\xBB\xBF"))
        body = body.sliced(3);
    // Stateless makes a sequence cut off at the end an error instead of keeping it for a later
    // call. ConvertInitialBom keeps a second mark as text, so a file starting with two still
    // matches in the round trip.
    QStringDecoder decoder(
        QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    // decode returns a lazy object and the work happens on conversion to QString. Declared as
    // auto, hasError below would be asked before anything was decoded.
    const QString decoded = decoder.decode(body);
    // Invalid input decodes to replacement characters, which never encode back to the same bytes.
    if (decoder.hasError() || decoded.toUtf8() != body)
        return false;
    if (text)
        *text = decoded;
    return true;
}

// The size is checked first, so an oversized file is never decoded. An empty file passes both
// checks and gives an empty *content; on failure *content keeps its old value.
bool ImportRules::readCsv(const QByteArray &bytes, QString *content, QString *error)
{
    if (!sizeAllowed(bytes.size())) {
        if (error)
            *error = QString::fromUtf8(unavailableText);
        return false;
    }
    if (!decodeUtf8(bytes, content)) {
        if (error)
            *error = QString::fromUtf8(notUtf8Text);
        return false;
    }
    return true;
}

QJsonObject ImportRules::previewBody(const QString &content, const QString &zone, const QString &namespaceName)
{
    return QJsonObject { { QStringLiteral("content"), content }, { QStringLiteral("timezone"), zone },
        { QStringLiteral("source_namespace"), namespaceName }, { QStringLiteral("assign_to_me"), true } };
}

QString ImportRules::previewPath(const QString &workspaceId)
{
    return QStringLiteral("/workspaces/") + segment(workspaceId) + QStringLiteral("/imports/csv/preview");
}

QString ImportRules::historyPath(const QString &workspaceId)
{
    return QStringLiteral("/workspaces/") + segment(workspaceId) + QStringLiteral("/imports");
}

QString ImportRules::jobPath(const QString &jobId)
{
    // Without this test an empty id would give "/imports/", and jobActionPath something like
    // "/imports//apply". That method relies on the empty result to return an empty path as well.
    if (jobId.isEmpty())
        return {};
    return QStringLiteral("/imports/") + segment(jobId);
}

QString ImportRules::jobActionPath(const QString &jobId, const QString &action)
{
    const QString path = jobPath(jobId);
    // The action is appended without encoding, so it must be a fixed word such as those actions
    // returns.
    return path.isEmpty() ? QString() : path + QLatin1Char('/') + action;
}

QJsonObject ImportRules::chunkBody(const QJsonObject &job)
{
    // The checksum is passed on as the server sent it, whatever its JSON type. When the job has
    // none, the value is undefined, which QJsonObject does not store, so the body holds only
    // `limit`.
    return QJsonObject { { QStringLiteral("preview_checksum"), job.value(QLatin1String("checksum")) },
        { QStringLiteral("limit"), chunkLimit } };
}

QStringList ImportRules::actions(const QJsonObject &job)
{
    QStringList allowed;
    if (text(job, QLatin1String("id")).isEmpty())
        return allowed;

    const QString state = text(job, QLatin1String("state"));
    const QJsonValue rollback = job.value(QLatin1String("rollback_state"));
    // An absent key means no rollback, but a key that is present blocks "apply" unless it is the
    // string "none"; even null counts as open. That is why undefined is tested apart from the
    // type.
    const bool rollbackOpen
        = !rollback.isUndefined() && (!rollback.isString() || rollback.toString() != QLatin1String("none"));
    const bool preview = state == QLatin1String("preview");
    const bool running = state == QLatin1String("running") || state == QLatin1String("needs_attention");
    const bool paused = state == QLatin1String("paused");

    // A preview with `invalid` 2 is left with "cancel" alone, and a running job with "pause" and
    // "cancel".
    if ((preview || running) && job.value(QLatin1String("invalid")).toInteger(0) == 0 && !rollbackOpen)
        allowed << QStringLiteral("apply");
    if (running)
        allowed << QStringLiteral("pause");
    if (paused)
        allowed << QStringLiteral("resume");
    if (preview || running || paused)
        allowed << QStringLiteral("cancel");
    if (state == QLatin1String("completed"))
        allowed << QStringLiteral("reconcile");
    return allowed;
}

QString ImportRules::afterChunk(const QJsonObject &job, bool pauseRequested, qint64 previousCheckpoint)
{
    // has_more alone does not keep the loop going: the job must also still allow the action, so a
    // "completed" job ends it even with has_more true.
    const bool more = job.value(QLatin1String("has_more")).toBool(false);
    // A pause request is settled before the progress test, so it never yields "stalled". If
    // nothing is left to commit, the answer is "done", as there is nothing to pause.
    if (pauseRequested)
        return more && actions(job).contains(QLatin1String("pause")) ? QStringLiteral("pause") : QStringLiteral("done");
    if (!more || !actions(job).contains(QLatin1String("apply")))
        return QStringLiteral("done");
    // With 50 before the chunk, an answer of 75 continues and one of 50 is stalled. The default of
    // -1 turns the test off.
    if (previousCheckpoint >= 0 && checkpoint(job) <= previousCheckpoint)
        return QStringLiteral("stalled");
    return QStringLiteral("continue");
}

qint64 ImportRules::checkpoint(const QJsonObject &job)
{
    // A missing checkpoint reads as 0, so afterChunk reports such an answer as stalled whenever it
    // was given a previous checkpoint.
    return job.value(QLatin1String("checkpoint")).toInteger(0);
}

QString ImportRules::progressText(const QJsonObject &job)
{
    return QStringLiteral("Import: ") + text(job, QLatin1String("state")) + QStringLiteral(" · ")
        + count(job, QLatin1String("checkpoint")) + QStringLiteral(" / ") + count(job, QLatin1String("total"));
}

QString ImportRules::reconciliationText(const QJsonObject &answer)
{
    return QStringLiteral("Reconciliation: %1 matched · %2 mismatched · %3 invalid")
        .arg(count(answer, QLatin1String("matched")), count(answer, QLatin1String("mismatched")),
            count(answer, QLatin1String("invalid")));
}

QString ImportRules::historyLabel(const QJsonObject &row)
{
    // Works on the text alone, with no time zone conversion: "2024-03-01T10:15:42Z" is cut to
    // "2024-03-01T10:15", then the "T" becomes a space.
    QString created = text(row, QLatin1String("created_at")).left(16);
    created.replace(QLatin1Char('T'), QLatin1Char(' '));
    return created + QStringLiteral(" · ") + text(row, QLatin1String("source_namespace")) + QStringLiteral(" · ")
        + text(row, QLatin1String("state"));
}

QJsonArray ImportRules::historyRows(const QJsonObject &answer)
{
    QJsonArray rows;
    const QJsonArray items = answer.value(QLatin1String("items")).toArray();
    for (const QJsonValue &item : items) {
        if (!item.isObject())
            continue;
        QJsonObject row = item.toObject();
        // row is a copy, so answer stays unchanged. The other keys are kept, and a `label` the
        // server sent would be replaced.
        row.insert(QStringLiteral("label"), historyLabel(row));
        rows.append(row);
    }
    return rows;
}

QString ImportRules::failureMessage(Operation operation, const QJsonObject &answer)
{
    // Each step tolerates a wrong shape: without an `error` object the lookup runs on an empty one
    // and message is undefined, which leads to the fallback.
    const QJsonValue message = answer.value(QLatin1String("error")).toObject().value(QLatin1String("message"));
    if (message.isString() && !message.toString().isEmpty())
        return message.toString();
    // There is no default case, so compilers can warn when a new Operation lacks a text; the
    // return at the end covers values outside the enumeration.
    switch (operation) {
    case Operation::Preview:
        return QStringLiteral("Import preview failed");
    case Operation::Open:
        return QStringLiteral("Import unavailable");
    case Operation::History:
        return QStringLiteral("Import history unavailable");
    case Operation::Apply:
        return QStringLiteral("Import failed");
    case Operation::Control:
        return QStringLiteral("Import control failed");
    case Operation::Reconcile:
        return QStringLiteral("Reconciliation failed");
    }
    return QStringLiteral("Import failed");
}
