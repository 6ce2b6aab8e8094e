/*
 * Walks the item tree of a window and returns a line of text for each layout defect. The tree is
 * first flattened to the shown items, each of which is cut down to the part its clipping ancestors
 * leave. Texts are checked on their own as they are met, while controls are also gathered with
 * their rectangle and layer for a pairwise overlap check at the end. Types are recognised by class
 * name along the meta-object chain.
 */
#include "layoutcheck.h"

#include <QQuickItem>

#include <cstring>

namespace {

// Half a pixel of rounding either way is layout arithmetic, not a defect.
constexpr qreal tolerance = 1.5;

bool inherits(const QObject *object, const char *className)
{
    // Climbing the superclasses lets an item with a class generated from QML match through its C++
    // base.
    for (const QMetaObject *meta = object->metaObject(); meta; meta = meta->superClass()) {
        if (std::strcmp(meta->className(), className) == 0)
            return true;
    }
    return false;
}

bool isControl(const QQuickItem *item)
{
    // Check boxes, radio buttons and switches are covered by QQuickAbstractButton, which they
    // derive from.
    for (const char *type : { "QQuickAbstractButton", "QQuickComboBox", "QQuickTextField", "QQuickTextArea",
             "QQuickSpinBox", "QQuickSlider" }) {
        if (inherits(item, type))
            return true;
    }
    return false;
}

// The pop-up an item is shown in, or null for the window itself: controls of different layers
// overlap on purpose (a dialog over the screen).
const QQuickItem *layerOf(const QQuickItem *item)
{
    // The nearest pop-up wins, so a pop-up nested in another forms a layer of its own.
    for (const QQuickItem *at = item; at; at = at->parentItem()) {
        if (inherits(at, "QQuickPopupItem"))
            return at;
    }
    return nullptr;
}

qreal effectiveOpacity(const QQuickItem *item)
{
    // An item's opacity() leaves out its ancestors. An item at 0.1 inside a parent at 0.05 passes
    // the check in collect() twice, yet its product of 0.005 counts as invisible.
    qreal opacity = 1;
    for (const QQuickItem *at = item; at; at = at->parentItem())
        opacity *= at->opacity();
    return opacity;
}

QRectF sceneRect(const QQuickItem *item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// What of the item is left after every ancestor that clips, a scroll view's viewport included.
QRectF visibleRect(const QQuickItem *item)
{
    QRectF rect = sceneRect(item);
    for (const QQuickItem *at = item->parentItem(); at && !rect.isEmpty(); at = at->parentItem()) {
        // A Flickable does not clip by default, so it is matched by type as well: content scrolled
        // outside its viewport is not counted as visible.
        if (at->clip() || inherits(at, "QQuickFlickable"))
            rect &= sceneRect(at);
    }
    return rect;
}

QString describe(const QQuickItem *item)
{
    QStringList names;
    // Gathers at most three names going upwards and prepends each, so the outermost comes first,
    // as in "dialog/form/save".
    for (const QQuickItem *at = item; at && names.size() < 3; at = at->parentItem()) {
        // A pop-up's item carries no name of its own; the pop-up it belongs to does.
        const QObject *named = inherits(at, "QQuickPopupItem") && at->parent() ? at->parent() : at;
        if (!named->objectName().isEmpty())
            names.prepend(named->objectName());
    }
    QString type = QString::fromLatin1(item->metaObject()->className());
    // Classes generated from QML carry a suffix after an underscore, so "Button_QMLTYPE_12" is
    // reported as "Button".
    type = type.section(u'_', 0, 0);
    QString text = item->property("text").toString();
    if (text.size() > 60)
        text = text.left(57) + QStringLiteral("...");
    QString described = names.join(u'/') + QStringLiteral(" (") + type;
    if (!text.isEmpty())
        described += QStringLiteral(" \"") + text + u'"';
    return described + u')';
}

QString number(qreal value)
{
    return QString::number(value, 'f', 1);
}

struct Placed
{
    const QQuickItem *item;
    QRectF rect;
    const QQuickItem *layer;
};

void collect(QQuickItem *item, QList<QQuickItem *> &shown)
{
    // Leaving here skips the whole subtree, which loses nothing: children of a hidden or
    // transparent item cannot be seen either.
    if (!item->isVisible() || item->opacity() <= 0.01)
        return;
    shown.append(item);
    const QList<QQuickItem *> children = item->childItems();
    for (QQuickItem *child : children)
        collect(child, shown);
}

void checkText(const QQuickItem *item, QStringList &defects)
{
    if (item->property("text").toString().trimmed().isEmpty())
        return;
    const bool elides = item->property("elide").toInt() != Qt::ElideNone;
    const qreal width = item->width();
    const qreal height = item->height();
    const qreal contentWidth = item->property("contentWidth").toReal();
    const qreal contentHeight = item->property("contentHeight").toReal();
    // The chain reports at most one defect per text. In an item 100 wide, content of 101 passes
    // and content of 102 is reported.
    if (item->property("truncated").toBool() && !elides)
        defects.append(
            QStringLiteral("text cut off: %1 loses lines to its line limit without an elide").arg(describe(item)));
    else if (!elides && contentWidth > width + tolerance)
        defects.append(QStringLiteral("text cut off: %1 is %2 wide in %3")
                           .arg(describe(item), number(contentWidth), number(width)));
    else if (!elides && contentHeight > height + tolerance)
        defects.append(QStringLiteral("text cut off: %1 is %2 high in %3")
                           .arg(describe(item), number(contentHeight), number(height)));
}

// A read-only one-line field (a combo box's current text) shows only what fits.
void checkReadOnlyLine(const QQuickItem *item, QStringList &defects)
{
    if (!item->property("readOnly").toBool() || item->property("text").toString().trimmed().isEmpty())
        return;
    const qreal contentWidth = item->property("contentWidth").toReal();
    // A text input has no elide to excuse the overflow, and with a single line only the width
    // matters.
    if (contentWidth > item->width() + tolerance)
        defects.append(QStringLiteral("text cut off: %1 is %2 wide in %3")
                           .arg(describe(item), number(contentWidth), number(item->width())));
}

} // namespace

QStringList LayoutCheck::defects(QQuickWindow *window)
{
    QStringList found;
    // A missing window is itself a defect, so a test that expects an empty list cannot pass
    // without one.
    if (!window)
        return { QStringLiteral("no window") };
    QList<QQuickItem *> shown;
    collect(window->contentItem(), shown);
    const QRectF bounds(0, 0, window->width(), window->height());

    QList<Placed> controls;
    for (QQuickItem *item : std::as_const(shown)) {
        const QRectF rect = visibleRect(item);
        if (rect.width() < 1 || rect.height() < 1 || effectiveOpacity(item) <= 0.01)
            continue;
        if (inherits(item, "QQuickText"))
            checkText(item, found);
        else if (inherits(item, "QQuickTextInput"))
            checkReadOnlyLine(item, found);
        if (!isControl(item))
            continue;
        // Tests the clipped rectangle, so a control partly scrolled out of a viewport is judged by
        // its visible part. In a window 800 wide, a right edge at 801 passes and one at 802 is
        // reported.
        if (!bounds.adjusted(-tolerance, -tolerance, tolerance, tolerance).contains(rect))
            found.append(QStringLiteral("control outside the window: %1 at %2,%3 %4x%5 in %6x%7")
                             .arg(describe(item), number(rect.x()), number(rect.y()), number(rect.width()),
                                 number(rect.height()), number(bounds.width()), number(bounds.height())));
        controls.append({ item, rect, layerOf(item) });
    }
    for (qsizetype i = 0; i < controls.size(); ++i) {
        for (qsizetype j = i + 1; j < controls.size(); ++j) {
            const Placed &a = controls[i];
            const Placed &b = controls[j];
            // A control may contain another, such as a combo box and the text field inside it, and
            // that is no overlap.
            if (a.layer != b.layer || a.item->isAncestorOf(b.item) || b.item->isAncestorOf(a.item))
                continue;
            const QRectF overlap = a.rect & b.rect;
            // Both sides must exceed the tolerance: neighbours sharing a strip 1 pixel wide and 40
            // high pass, while a shared area of 2 by 40 is reported.
            if (overlap.width() > tolerance && overlap.height() > tolerance)
                found.append(
                    QStringLiteral("controls overlap: %1 and %2 by %3x%4")
                        .arg(describe(a.item), describe(b.item), number(overlap.width()), number(overlap.height())));
        }
    }
    return found;
}
