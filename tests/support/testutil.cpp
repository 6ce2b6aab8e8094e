#include "testutil.h"

#include <QFile>
#include <QJsonDocument>
#include <QTest>
#include <QtGui/private/qguiapplication_p.h>

#include <cstdio>
#include <sys/stat.h>

namespace TestUtil {

QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QJsonObject jsonObject(const QByteArray &bytes)
{
    return QJsonDocument::fromJson(bytes).object();
}

QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

QJsonObject with(QJsonObject object, const QString &key, const QJsonValue &value)
{
    object.insert(key, value);
    return object;
}

QJsonObject without(QJsonObject object, const QString &key)
{
    object.remove(key);
    return object;
}

int fileMode(const QString &path)
{
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 07777);
}

bool tellAndAwait(const char *line, const QByteArray &answer)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
    QFile input;
    return input.open(stdin, QIODevice::ReadOnly) && input.readLine().trimmed() == answer;
}

void endDesktopSession()
{
    QGuiApplicationPrivate::instance()->commitData();
}

QByteArray nextLine(QProcess &child)
{
    while (!child.canReadLine() && child.state() != QProcess::NotRunning)
        QTest::qWait(10);
    return child.canReadLine() ? child.readLine().trimmed() : QByteArray();
}

} // namespace TestUtil
