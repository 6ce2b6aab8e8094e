/*
 * Checks exported files from the outside, either by parsing their bytes here or by handing their
 * path to an external tool. The CSV and ZIP readers work on data already in memory; the ZIP reader
 * compares what the directory says of an entry with what stands beside its data. The tool checks
 * share one process runner. ZIP and tool failures travel through an optional problem text that
 * success leaves untouched, so a caller that reuses the string has to clear it first.
 */
#include "exportfiles.h"

#include <QProcess>
#include <QStandardPaths>
#include <QtEndian>

namespace ExportFiles {

namespace {

// Low byte first on any host, so bytes 08 00 give 8. The range is not checked: the caller must
// have shown that at + 2 fits.
quint16 u16(const QByteArray &data, qsizetype at)
{
    return qFromLittleEndian<quint16>(data.constData() + at);
}

quint32 u32(const QByteArray &data, qsizetype at)
{
    return qFromLittleEndian<quint32>(data.constData() + at);
}

// Works bit by bit, low bit first, which is why the polynomial stands in its reversed form. Empty
// input gives 0.
quint32 crc32(const QByteArray &data)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : data) {
        // Where char is signed, a byte of 0x80 or above would otherwise be sign-extended and
        // disturb the upper 24 bits.
        crc ^= quint8(byte);
        for (int k = 0; k < 8; ++k)
            crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    return crc ^ 0xFFFFFFFFu;
}

// Lets readZip() leave in one statement, dropping the entries gathered so far. A valid archive
// without entries also gives an empty list, so the text tells the two apart.
QList<ZipEntry> failed(QString *problem, const QString &text)
{
    if (problem)
        *problem = text;
    return {};
}

bool run(const QString &program, const QStringList &arguments, QString *problem, QByteArray *output = nullptr)
{
    const QString found = QStandardPaths::findExecutable(program);
    if (found.isEmpty()) {
        if (problem)
            *problem = program + QStringLiteral(" is not installed (scripts/install-deps.sh installs it)");
        return false;
    }
    QProcess process;
    process.start(found, arguments);
    // Also false when the process could not start. Returning destroys the QProcess, which kills a
    // child still running after 30 seconds.
    if (!process.waitForFinished(30000)) {
        if (problem)
            *problem = program + QStringLiteral(" did not finish");
        return false;
    }
    // Filled before the exit code is judged, so a failed run may leave partial data here.
    if (output)
        *output = process.readAllStandardOutput();
    if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        return true;
    if (problem)
        *problem = program + QStringLiteral(" refused it: ") + QString::fromLocal8Bit(process.readAllStandardError());
    return false;
}

} // namespace

// One pass with a quoted and an unquoted state. The text a,"b ""c""" gives one line with the cells
// a and b "c". A fault clears *ok but parsing goes on, so lines are still returned.
QList<QStringList> parseCsv(const QString &text, bool *ok)
{
    QList<QStringList> lines;
    QStringList line;
    QString cell;
    bool quoted = false;
    bool wasQuoted = false;
    *ok = true;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == u'"') {
                // A doubled quote stands for one quote character; skipping the second keeps it
                // from closing the cell.
                if (i + 1 < text.size() && text.at(i + 1) == u'"') {
                    cell += c;
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                cell += c;
            }
            continue;
        }
        if (c == u'"') {
            if (!cell.isEmpty() || wasQuoted)
                *ok = false;
            quoted = true;
            wasQuoted = true;
        } else if (c == u',') {
            line.append(cell);
            cell.clear();
            wasQuoted = false;
        } else if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n') {
            // CR and LF must come together; a lone one falls to the last branch and becomes cell
            // text.
            line.append(cell);
            lines.append(line);
            line.clear();
            cell.clear();
            wasQuoted = false;
            ++i;
        } else {
            cell += c;
        }
    }
    if (quoted)
        *ok = false;
    // Picks up a last line without CRLF. After a final CRLF both are empty, so no blank line is
    // added.
    if (!cell.isEmpty() || !line.isEmpty()) {
        line.append(cell);
        lines.append(line);
    }
    return lines;
}

QList<ZipEntry> readZip(const QByteArray &archive, QString *problem)
{
    // The end record takes 22 bytes, so this keeps its position from going negative.
    if (archive.size() < 22)
        return failed(problem, QStringLiteral("too short"));
    const qsizetype end = archive.size() - 22; // no archive comment is written
    if (u32(archive, end) != 0x06054b50u)
        return failed(problem, QStringLiteral("no end record"));
    const int count = u16(archive, end + 10);
    const quint32 directorySize = u32(archive, end + 12);
    const quint32 directoryAt = u32(archive, end + 16);
    // The directory has to stop exactly where the end record starts. Widening to 64 bits keeps the
    // sum from wrapping.
    if (u16(archive, end + 8) != count || qint64(directoryAt) + directorySize != end)
        return failed(problem, QStringLiteral("end record does not match the directory"));

    QList<ZipEntry> entries;
    qsizetype at = directoryAt;
    for (int i = 0; i < count; ++i) {
        if (at + 46 > end || u32(archive, at) != 0x02014b50u)
            return failed(problem, QStringLiteral("bad directory record %1").arg(i));
        ZipEntry entry;
        entry.method = u16(archive, at + 10);
        entry.crc = u32(archive, at + 16);
        entry.packedSize = u32(archive, at + 20);
        entry.size = u32(archive, at + 24);
        const int nameLength = u16(archive, at + 28);
        const int extra = u16(archive, at + 30);
        const int comment = u16(archive, at + 32);
        const quint32 local = u32(archive, at + 42);
        entry.name = QString::fromUtf8(archive.mid(at + 46, nameLength));
        // An overrun from these lengths is caught by the next round or by the check after the
        // loop.
        at += 46 + nameLength + extra + comment;

        if (qint64(local) + 30 > directoryAt || u32(archive, local) != 0x04034b50u)
            return failed(problem, QStringLiteral("bad local header of %1").arg(entry.name));
        // Local fields left at zero, with the real values in a data descriptor after the data,
        // count as a difference.
        if (u16(archive, local + 8) != entry.method || u32(archive, local + 14) != entry.crc
            || u32(archive, local + 18) != entry.packedSize || u32(archive, local + 22) != entry.size
            || QString::fromUtf8(archive.mid(local + 30, u16(archive, local + 26))) != entry.name)
            return failed(problem, QStringLiteral("local header of %1 differs from the directory").arg(entry.name));
        // The local extra field may differ in length from the directory's, so its own length is
        // used.
        const qsizetype data = local + 30 + u16(archive, local + 26) + u16(archive, local + 28);
        if (data + entry.packedSize > directoryAt)
            return failed(problem, QStringLiteral("data of %1 runs into the directory").arg(entry.name));
        entry.packed = archive.mid(data, entry.packedSize);
        if (entry.method != 0 && entry.method != 8)
            return failed(problem, QStringLiteral("unknown method for %1").arg(entry.name));
        // A deflated entry's CRC covers the unpacked bytes, which are not produced here.
        if (entry.method == 0 && (entry.size != entry.packedSize || crc32(entry.packed) != entry.crc))
            return failed(problem, QStringLiteral("stored %1 fails its CRC").arg(entry.name));
        entries.append(entry);
    }
    // Catches bytes left over after the last record, as when the count is too small.
    if (at != end)
        return failed(problem, QStringLiteral("directory size is wrong"));
    return entries;
}

bool pythonZipAccepts(const QString &path, QString *problem)
{
    // testzip() reads every member and checks its CRC-32; it names the first bad one.
    const QString script = QStringLiteral("import sys, zipfile\n"
                                          "with zipfile.ZipFile(sys.argv[1]) as z:\n"
                                          "    sys.exit(1 if z.testzip() is not None else 0)\n");
    return run(QStringLiteral("python3"), { QStringLiteral("-c"), script, path }, problem);
}

bool unzipAccepts(const QString &path, QString *problem)
{
    return run(QStringLiteral("unzip"), { QStringLiteral("-tq"), path }, problem);
}

QByteArray pythonZipMember(const QString &path, const QString &member, QString *problem)
{
    QByteArray output;
    // The binary buffer bypasses Python's text encoding, so the member's bytes arrive as they are.
    const QString script = QStringLiteral("import sys, zipfile\n"
                                          "with zipfile.ZipFile(sys.argv[1]) as z:\n"
                                          "    sys.stdout.buffer.write(z.read(sys.argv[2]))\n");
    if (!run(QStringLiteral("python3"), { QStringLiteral("-c"), script, path, member }, problem, &output))
        return QByteArray();
    return output;
}

} // namespace ExportFiles
