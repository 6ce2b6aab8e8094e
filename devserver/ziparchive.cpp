/*
 * Builds a ZIP archive in one growing byte buffer. Each add() appends a local header, the name and
 * the contents to m_body and notes in m_entries what the directory must repeat; finish() puts the
 * directory and its end record behind a copy of that body. The constructor fixes one date and time
 * that all entries share. Since finish() changes no member, it can be called again, and entries
 * may still be added afterwards.
 */
#include "ziparchive.h"

#include <QtEndian>

#include <array>

namespace {

constexpr quint16 stored = 0;
constexpr quint16 deflated = 8;
constexpr quint16 versionNeeded = 20;
// Flag bit 11 of the format: the entry name is UTF-8, matching the toUtf8() in add().
constexpr quint16 utf8Names = 0x0800;

// ZIP numbers are little endian, so the value is converted rather than copied in the machine's own
// byte order.
void put16(QByteArray &out, quint16 value)
{
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

void put32(QByteArray &out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

// The raw deflate stream of data: qCompress writes a four-byte length and a zlib stream, whose
// two-byte header and four-byte Adler-32 trailer ZIP does not want. Empty when it would not help.
QByteArray deflate(const QByteArray &data)
{
    if (data.size() < 64)
        return QByteArray();
    const QByteArray zlib = qCompress(data, 6);
    // With nothing between the six leading bytes and the trailer, the length below would be zero
    // or negative, and mid() takes -1 to mean everything up to the end.
    if (zlib.size() <= 4 + 2 + 4)
        return QByteArray();
    return zlib.mid(4 + 2, zlib.size() - 4 - 2 - 4);
}

} // namespace

ZipArchive::ZipArchive(const QDateTime &modified)
{
    // The MS-DOS form counts years from 1980, so its first day stands in for a missing date.
    const QDateTime moment = modified.isValid() ? modified : QDateTime(QDate(1980, 1, 1), QTime(0, 0));
    const QDate date = moment.date();
    const QTime time = moment.time();
    const int year = qBound(1980, date.year(), 2107);
    // Seven bits of year, four of month, five of day: 2024-03-15 gives 44 << 9 | 3 << 5 | 15 =
    // 22639. The bound of 2107 keeps the year offset within 127.
    m_date = quint16(((year - 1980) << 9) | (date.month() << 5) | date.day());
    m_time = quint16((time.hour() << 11) | (time.minute() << 5) | (time.second() / 2));
}

quint32 ZipArchive::crc32(const QByteArray &data)
{
    // Built once, on the first call: each element is the CRC effect of one byte value, so the loop
    // below takes a single lookup per byte instead of eight shifts.
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> built {};
        for (quint32 i = 0; i < 256; ++i) {
            quint32 c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            built[i] = c;
        }
        return built;
    }();
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : data)
        crc = table[(crc ^ quint8(byte)) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

bool ZipArchive::add(const QString &name, const QByteArray &data)
{
    const QByteArray encodedName = name.toUtf8();
    const QByteArray packed = deflate(data);
    const bool compress = !packed.isEmpty() && packed.size() < data.size();
    const QByteArray &written = compress ? packed : data;
    const qint64 limit = 0xFFFFFFFFll;
    // Tested before anything is appended, so a refusal leaves the archive as it was. The limits
    // also keep the narrowing casts below exact; 30 is the fixed part of a local header.
    if (encodedName.isEmpty() || encodedName.size() > 0xFFFF || data.size() >= limit
        || m_body.size() + 30 + encodedName.size() + written.size() >= limit || m_entries.size() >= 0xFFFF)
        return false;

    Entry entry;
    entry.name = encodedName;
    // Taken over the original data, not the packed bytes, because a reader checks it after
    // unpacking.
    entry.crc = crc32(data);
    entry.size = quint32(data.size());
    entry.packedSize = quint32(written.size());
    entry.method = compress ? deflated : stored;
    // Must be read before the header is appended: the directory points at the header's first byte.
    entry.offset = quint32(m_body.size());

    put32(m_body, 0x04034b50u);
    put16(m_body, versionNeeded);
    put16(m_body, utf8Names);
    put16(m_body, entry.method);
    put16(m_body, m_time);
    put16(m_body, m_date);
    put32(m_body, entry.crc);
    put32(m_body, entry.packedSize);
    put32(m_body, entry.size);
    put16(m_body, quint16(encodedName.size()));
    put16(m_body, 0);
    m_body += encodedName;
    m_body += written;
    m_entries.append(entry);
    return true;
}

QByteArray ZipArchive::finish() const
{
    QByteArray directory;
    for (const Entry &entry : m_entries) {
        put32(directory, 0x02014b50u);
        put16(directory, versionNeeded); // made by: MS-DOS attributes, version 2.0
        put16(directory, versionNeeded);
        put16(directory, utf8Names);
        put16(directory, entry.method);
        put16(directory, m_time);
        put16(directory, m_date);
        put32(directory, entry.crc);
        put32(directory, entry.packedSize);
        put32(directory, entry.size);
        put16(directory, quint16(entry.name.size()));
        put16(directory, 0); // extra field
        put16(directory, 0); // comment
        put16(directory, 0); // disk
        put16(directory, 0); // internal attributes
        put32(directory, 0); // external attributes
        put32(directory, entry.offset);
        directory += entry.name;
    }
    // Appending detaches this copy, so m_body keeps its size and still gives the directory's
    // offset below.
    QByteArray archive = m_body;
    archive += directory;
    put32(archive, 0x06054b50u);
    put16(archive, 0);
    put16(archive, 0);
    put16(archive, quint16(m_entries.size()));
    put16(archive, quint16(m_entries.size()));
    put32(archive, quint32(directory.size()));
    put32(archive, quint32(m_body.size()));
    put16(archive, 0);
    return archive;
}
