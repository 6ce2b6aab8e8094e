#include "controlaccessible.h"

#include <QtQuick/private/qaccessiblequickitem_p.h>
#include <QtQuick/private/qquickaccessibleattached_p.h>
#include <QtQuick/private/qquickitem_p.h>

#include <QAccessible>
#include <QQuickItem>

namespace {

bool isButton(const QObject *object)
{
    return object->inherits("QQuickAbstractButton");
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
        return state;
    }

    // The role the item's Accessible object holds, as Qt 6.4 ignores it on labels and text fields
    // (a heading stays "label", a search field "text").
    QAccessible::Role role() const override
    {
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
        return QAccessibleQuickItem::text(kind);
    }

    QStringList actionNames() const override
    {
        QStringList names = QAccessibleQuickItem::actionNames();
        if (isButton(item()) && !names.contains(pressAction()))
            names.prepend(pressAction());
        return names;
    }

    void doAction(const QString &name) override
    {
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

QAccessibleInterface *controlAccessibleFactory(const QString &, QObject *object)
{
    // Asked for the most derived class first, so this answers before Qt's own factory for items;
    // pages keep Qt's interface, which orders their header, content and footer.
    auto *item = qobject_cast<QQuickItem *>(object);
    if (!item || !QQuickItemPrivate::get(item)->isAccessible || object->inherits("QQuickPage"))
        return nullptr;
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
