#pragma once

#include <QQuickItem>
#include <QQuickWindow>
#include <QtQuickTest/quicktest.h>

// Scrolls every flickable that holds the item (a screen's scroll view, a dialog's scrolling content)
// so that the item is in view, as a user would before clicking it; items outside the visible part of
// a scroll view cannot be clicked.
inline void scrollIntoView(QQuickItem *item)
{
    if (!item)
        return;
    for (QQuickItem *parent = item->parentItem(); parent; parent = parent->parentItem()) {
        if (!parent->inherits("QQuickFlickable"))
            continue;
        auto *content = parent->property("contentItem").value<QQuickItem *>();
        if (!content)
            continue;
        const qreal top = item->mapToItem(content, QPointF(0, 0)).y();
        const qreal viewTop = parent->property("contentY").toReal();
        if (top >= viewTop && top + item->height() <= viewTop + parent->height())
            continue;
        const qreal room = parent->property("contentHeight").toReal() - parent->height();
        parent->setProperty("contentY", qBound<qreal>(0, top - 40, qMax<qreal>(0, room)));
    }
    // A list lays out the rows that come into view when it is polished.
    if (item->window())
        QQuickTest::qWaitForPolish(item->window());
}
