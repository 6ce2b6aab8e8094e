#include "controlaccessible.h"

#include <QtQuick/private/qaccessiblequickitem_p.h>
#include <QtQuick/private/qquickaccessibleattached_p.h>
#include <QtQuick/private/qquickitem_p.h>
#include <QtQuickTemplates2/private/qquickoverlay_p.h>
#include <QtQuickTemplates2/private/qquickpage_p.h>

#include <QAccessible>
#include <QLocale>
#include <QQuickItem>
#include <QQuickWindow>

namespace {

bool isButton(const QObject *object)
{
    return object->inherits("QQuickAbstractButton");
}

bool isCombo(const QObject *object)
{
    return object->inherits("QQuickComboBox");
}

// Whether a pointer could reach the item: not while a modal dialog covers it. A modal pop-up lies
// in the window's overlay above its dimming layer, and everything under that layer (the window's
// screens, a pop-up opened before) takes no click; only what lies above the topmost layer does.
bool reachable(const QQuickItem *item)
{
    QQuickWindow *window = item->window();
    QQuickOverlay *overlay = window ? QQuickOverlay::overlay(window) : nullptr;
    if (!overlay)
        return true;
    const QList<QQuickItem *> layers = QQuickItemPrivate::get(overlay)->paintOrderChildItems();
    // Pop-ups are the overlay's pop-up items; any other visible layer is a modal pop-up's dimmer,
    // stacked right under its pop-up.
    qsizetype topDimmer = -1;
    for (qsizetype i = 0; i < layers.size(); ++i) {
        if (layers.at(i)->isVisible() && !layers.at(i)->inherits("QQuickPopupItem"))
            topDimmer = i;
    }
    if (topDimmer < 0)
        return true;
    for (qsizetype i = topDimmer + 1; i < layers.size(); ++i) {
        if (layers.at(i) == item || layers.at(i)->isAncestorOf(item))
            return true;
    }
    return false;
}

// A single-line text field, whatever role the screen gives it (the palette's search field is a
// combo box over its list of commands).
bool isTextInput(const QObject *object)
{
    return object->inherits("QQuickTextInput");
}

bool isPassword(const QObject *object)
{
    // TextInput's echo modes: Normal is 0; Password, NoEcho and PasswordEchoOnEdit all hide the text.
    return object->inherits("QQuickTextInput") && object->property("echoMode").toInt() != 0;
}

class ControlAccessible : public QAccessibleQuickItem
{
public:
    using QAccessibleQuickItem::QAccessibleQuickItem;

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleQuickItem::state();
        if (!item()->isEnabled()) {
            state.disabled = true;
            state.focusable = false;
        }
        // Qt reports every focus scope around the keyboard's place focused too (a list, a page, a
        // dialog's body); only the item that has the keys is, or one the screen marks as the
        // keyboard's place (Accessible.focused: a palette row the arrows reached).
        if (state.focused && item()->window() && item()->window()->activeFocusItem() != item()) {
            const QQuickAccessibleAttached *attached = QQuickAccessibleAttached::attachedProperties(item());
            state.focused = attached && attached->state().focused;
        }
        // A checkable button shown as one page tab of a group is the group's selected tab.
        if (role() == QAccessible::PageTab) {
            state.selectable = true;
            state.selected = item()->property("checked").toBool();
        }
        if (isCombo(item()))
            state.expandable = true;
        if (isCombo(item()) && comboOpen())
            state.expanded = true;
        return state;
    }

    // The role the item's Accessible object holds, as Qt 6.4 ignores it on labels and text fields
    // (a heading stays "label", a search field "text"). A control whose own role Qt writes over that
    // object when accessibility starts (a checkable button becomes a check box, a button box a tab
    // list) names its role in a property `accessibleRole` instead.
    QAccessible::Role role() const override
    {
        const QVariant own = item()->property("accessibleRole");
        if (own.isValid() && own.toInt() > 0)
            return QAccessible::Role(own.toInt());
        const QQuickAccessibleAttached *attached = QQuickAccessibleAttached::attachedProperties(item());
        if (attached && attached->role() != QAccessible::NoRole)
            return attached->role();
        return QAccessibleQuickItem::role();
    }

    // The text interface reads the value: for a password field that is one mask character per
    // character typed, as the field shows it.
    QString text(QAccessible::Text kind) const override
    {
        // Qt 6.4's Accessible object names no password field at all; the field's own accessible name
        // (UiField's, its placeholder unless the screen gives another) is no secret.
        if (kind == QAccessible::Name && isPassword(item())) {
            const QVariant own = item()->property("accessibleName");
            return (own.isValid() ? own : item()->property("placeholderText")).toString();
        }
        if (kind == QAccessible::Value && isPassword(item())) {
            const QString mask = item()->property("passwordCharacter").toString();
            return mask.left(1).repeated(item()->property("length").toInt());
        }
        // Qt 6.4 gives a field's text only under the role of an editable text.
        if (kind == QAccessible::Value && isTextInput(item()))
            return item()->property("text").toString();
        return QAccessibleQuickItem::text(kind);
    }

    // A combo box gives its value through the text interface, as a read-only text: what it shows. A
    // text field gives its text under any role: Qt 6.4 offers the interface only to an editable
    // text, and a field with another role (the palette's search field) could not be read back, while
    // Qt still sends its caret's moves, with a warning for each.
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface && (isCombo(item()) || isTextInput(item())))
            return static_cast<QAccessibleTextInterface *>(this);
        return QAccessibleQuickItem::interface_cast(type);
    }

    QString text(int startOffset, int endOffset) const override
    {
        if (!isCombo(item()))
            return QAccessibleQuickItem::text(startOffset, endOffset);
        const QString shown = comboText();
        if (startOffset < 0 || endOffset < startOffset || startOffset > shown.size())
            return QString();
        return shown.mid(startOffset, endOffset - startOffset);
    }

    int characterCount() const override
    {
        return isCombo(item()) ? int(comboText().size()) : QAccessibleQuickItem::characterCount();
    }

    // Every text is in the interface language, which a screen reader reads from the text's
    // attributes to choose its voice (the window's default locale, screenreader.h).
    QString attributes(int offset, int *startOffset, int *endOffset) const override
    {
        const QString own = QAccessibleQuickItem::attributes(offset, startOffset, endOffset);
        *startOffset = 0;
        *endOffset = characterCount();
        return own + QStringLiteral("language:") + QLocale().bcp47Name() + u';';
    }

    int cursorPosition() const override { return isCombo(item()) ? 0 : QAccessibleQuickItem::cursorPosition(); }

    int selectionCount() const override { return isCombo(item()) ? 0 : QAccessibleQuickItem::selectionCount(); }

    QString textAtOffset(
        int offset, QAccessible::TextBoundaryType type, int *startOffset, int *endOffset) const override
    {
        if (isCombo(item()))
            return QAccessibleTextInterface::textAtOffset(offset, type, startOffset, endOffset);
        return QAccessibleQuickItem::textAtOffset(offset, type, startOffset, endOffset);
    }

    QString textBeforeOffset(
        int offset, QAccessible::TextBoundaryType type, int *startOffset, int *endOffset) const override
    {
        if (isCombo(item()))
            return QAccessibleTextInterface::textBeforeOffset(offset, type, startOffset, endOffset);
        return QAccessibleQuickItem::textBeforeOffset(offset, type, startOffset, endOffset);
    }

    QString textAfterOffset(
        int offset, QAccessible::TextBoundaryType type, int *startOffset, int *endOffset) const override
    {
        if (isCombo(item()))
            return QAccessibleTextInterface::textAfterOffset(offset, type, startOffset, endOffset);
        return QAccessibleQuickItem::textAfterOffset(offset, type, startOffset, endOffset);
    }

    QStringList actionNames() const override
    {
        // What the item would refuse (disabled, or behind a modal dialog) it does not offer, so that a
        // client that asks for it all the same (by the number it read before) is told it failed: Qt
        // answers any action it lists with success, whatever doAction() then does.
        if (!item()->isEnabled() || !reachable(item()))
            return {};
        QStringList names = QAccessibleQuickItem::actionNames();
        if (isButton(item()) && !names.contains(pressAction()))
            names.prepend(pressAction());
        if (isCombo(item())) {
            // Opening the list is what a click on a combo box does.
            for (const QString &open : { pressAction(), showMenuAction() }) {
                if (!names.contains(open))
                    names.append(open);
            }
        }
        // A role that implies Press and a screen's own Press handler name it once.
        names.removeDuplicates();
        return names;
    }

    void doAction(const QString &name) override
    {
        // What a pointer cannot reach, behind a modal dialog, does nothing.
        if (!reachable(item()))
            return;
        if (isCombo(item()) && (name == pressAction() || name == showMenuAction())) {
            if (item()->isEnabled() && !comboOpen())
                QMetaObject::invokeMethod(comboPopup(), "open");
            return;
        }
        if (!isButton(item()) || (name != pressAction() && name != toggleAction())) {
            QAccessibleQuickItem::doAction(name);
            return;
        }
        // A handler the screen gave (Accessible.onPressAction, ...) goes first, as in Qt.
        if (QQuickAccessibleAttached *attached = QQuickAccessibleAttached::attachedProperties(item())) {
            if (attached->doAction(name))
                return;
        }
        click();
    }

private:
    QString comboText() const { return item()->property("displayText").toString(); }
    QObject *comboPopup() const { return item()->property("popup").value<QObject *>(); }
    bool comboOpen() const
    {
        const QObject *popup = comboPopup();
        return popup && popup->property("visible").toBool();
    }

    // What a click does, without the pointer: a checkable button changes its check state and says
    // it was toggled, then clicked() is emitted (a menu item triggers on it, a combo box's row is
    // chosen on it). A disabled button does nothing.
    void click()
    {
        QQuickItem *button = item();
        if (!button->isEnabled())
            return;
        if (button->property("checkable").toBool()) {
            // toggle() changes the state only; the user's toggle also emits toggled().
            QMetaObject::invokeMethod(button, "toggle");
            QMetaObject::invokeMethod(button, "toggled");
        }
        QMetaObject::invokeMethod(button, "clicked");
    }
};

// A page (a dialog's body among them) reads its header first and its footer last, as Qt's own
// interface for pages does, whatever order its items were made in.
class PageAccessible : public ControlAccessible
{
public:
    using ControlAccessible::ControlAccessible;

    QAccessibleInterface *child(int index) const override
    {
        const QList<QQuickItem *> children = orderedChildItems();
        return index >= 0 && index < children.size() ? QAccessible::queryAccessibleInterface(children.at(index))
                                                     : nullptr;
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return child ? int(orderedChildItems().indexOf(qobject_cast<QQuickItem *>(child->object()))) : -1;
    }

private:
    QList<QQuickItem *> orderedChildItems() const
    {
        const auto *page = static_cast<const QQuickPage *>(item());
        QList<QQuickItem *> children = childItems();
        const qsizetype header = children.indexOf(page->header());
        if (header > 0)
            children.move(header, 0);
        const qsizetype footer = children.indexOf(page->footer());
        if (footer >= 0 && footer != children.size() - 1)
            children.move(footer, children.size() - 1);
        return children;
    }
};

QAccessibleInterface *controlAccessibleFactory(const QString &, QObject *object)
{
    // Asked for the most derived class first, so this answers before Qt's own factory for items.
    auto *item = qobject_cast<QQuickItem *>(object);
    if (!item || !QQuickItemPrivate::get(item)->isAccessible)
        return nullptr;
    if (qobject_cast<QQuickPage *>(object))
        return new PageAccessible(item);
    return new ControlAccessible(item);
}

} // namespace

void installControlAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(controlAccessibleFactory);
        return true;
    }();
    Q_UNUSED(installed);
}
