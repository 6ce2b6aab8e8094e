#include "imageloading.h"

#include <QQmlEngine>
#include <QThread>

void endImageLoading(QQmlEngine &engine)
{
    const QList<QThread *> threads = engine.findChildren<QThread *>(Qt::FindDirectChildrenOnly);
    for (QThread *thread : threads) {
        if (!thread->inherits("QQuickPixmapReader"))
            continue;
        thread->quit();
        thread->wait();
    }
}
