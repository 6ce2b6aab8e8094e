#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

// A ZIP archive written into memory, enough for the packages of office documents: files only, no
// folders of their own, no ZIP64 (every file and the whole archive stay below 4 GiB), each entry
// deflated when that makes it smaller and stored otherwise, with its CRC-32.
class ZipArchive
{
public:
    // Entries carry this moment as their modification time (the MS-DOS form, two-second steps).
    explicit ZipArchive(const QDateTime &modified = QDateTime());

    // False when the archive would pass the limits above; nothing is added then.
    bool add(const QString &name, const QByteArray &data);
    // The whole archive: the entries, the central directory and its end record.
    QByteArray finish() const;

    static quint32 crc32(const QByteArray &data);

private:
    struct Entry
    {
        QByteArray name;
        quint32 crc = 0;
        quint32 size = 0;
        quint32 packedSize = 0;
        quint16 method = 0;
        quint32 offset = 0;
    };
    QByteArray m_body;
    QList<Entry> m_entries;
    quint16 m_time = 0;
    quint16 m_date = 0;
};
