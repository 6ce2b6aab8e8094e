#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

// Small helpers shared by the tests.
namespace TestUtil {

// Reads a whole file; an empty array when it cannot be read.
QByteArray readFile(const QString &path);

// Parses a JSON object from bytes; an empty object when the bytes are not one.
QJsonObject jsonObject(const QByteArray &bytes);

// A JSON object from its text; an empty object when the text is not one. For test tables.
QJsonObject json(const char *text);

// A copy of the object with one key set, or removed.
QJsonObject with(QJsonObject object, const QString &key, const QJsonValue &value);
QJsonObject without(QJsonObject object, const QString &key);

// The POSIX permission bits of a file (e.g. 0600), or -1 when it does not exist.
int fileMode(const QString &path);

// For a test's child process: writes `line` to standard output at once, then waits for the parent's
// next line on standard input; true when that line is `answer`.
bool tellAndAwait(const char *line, const QByteArray &answer = QByteArrayLiteral("go"));

} // namespace TestUtil
