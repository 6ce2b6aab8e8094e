#include "shell/startmemory.h"

#include "desktop/processmemory.h"

#include <QAbstractItemModel>
#include <QPointer>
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
    // frameSwapped may come from the render thread, and be delivered once the list is gone.
    const QPointer<QAbstractItemModel> list
        = window ? window->findChild<QAbstractItemModel *>(QStringLiteral("entryPresentation")) : nullptr;
    if (!list)
        return;
    QObject::connect(
        window, &QQuickWindow::frameSwapped, watch,
        [list, once] {
            if (list && list->rowCount() > 0)
                once();
        },
        Qt::QueuedConnection);
}
