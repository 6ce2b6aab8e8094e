#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// Reading back the files that report exports write, without the program that produced them:
// CSV by RFC 4180, ZIP archives by their central directory, and the archive checks of `unzip` and
// Python's zipfile module.
namespace ExportFiles {

// Lines of cells; *ok false when a quoted cell is left open or a quote stands inside a bare cell.
QList<QStringList> parseCsv(const QString &text, bool *ok);

struct ZipEntry
{
    QString name;
    quint16 method = 0; // 0 stored, 8 deflated
    quint32 crc = 0;
    quint32 packedSize = 0;
    quint32 size = 0;
    QByteArray packed; // the entry's bytes as they stand in the archive
};

// The entries named by the central directory, each checked against its local header; an empty
// list and *problem when the archive is not well formed. Stored entries have their CRC-32 checked.
QList<ZipEntry> readZip(const QByteArray &archive, QString *problem);

// Python's zipfile testzip() and "unzip -tq" on the file: true when the tool accepts it. A tool
// that is not installed is a failure too (scripts/install-deps.sh installs both), never a pass;
// *problem says which.
bool pythonZipAccepts(const QString &path, QString *problem);
bool unzipAccepts(const QString &path, QString *problem);
// One member of an archive, read through Python's zipfile (which checks its CRC-32); empty with
// *problem when Python is missing or the member cannot be read.
QByteArray pythonZipMember(const QString &path, const QString &member, QString *problem = nullptr);

} // namespace ExportFiles
