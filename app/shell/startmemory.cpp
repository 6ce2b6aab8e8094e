#include "shell/startmemory.h"

#include "desktop/processmemory.h"

#include <QAbstractItemModel>
#include <QQuickWindow>
#include <QTimer>

#include <memory>
#include <utility>

void StartMemory::releaseWarmHeapOnceListed(QQuickWindow *window)
{
    constexpr int atMostMs = 10000;
    ProcessMemory::keepWarmHeap(listingHeap);
    onceListed(window, atMostMs, &ProcessMemory::releaseWarmHeap);
}

void StartMemory::onceListed(QQuickWindow *window, int atMostMs, std::function<void()> step)
{
    // What waits is connected to `watch`, and disconnected with it once the step has run.
    auto *watch = new QObject;
    const auto once = [watch, done = std::make_shared<bool>(false), step = std::move(step)] {
        if (std::exchange(*done, true))
            return;
        watch->deleteLater();
        step();
    };
    QTimer::singleShot(atMostMs, watch, once);
    auto *list = window ? window->findChild<QAbstractItemModel *>(QStringLiteral("entryPresentation")) : nullptr;
    if (!list)
        return;
    auto listed = std::make_shared<bool>(false);
    QObject::connect(list, &QAbstractItemModel::modelReset, watch, [list, listed] { *listed = list->rowCount() > 0; });
    // frameSwapped may come from the render thread.
    QObject::connect(
        window, &QQuickWindow::frameSwapped, watch,
        [listed, once] {
            if (*listed)
                once();
        },
        Qt::QueuedConnection);
}
