#include "screenreader.h"

#include <QtQuick/private/qquickaccessibleattached_p.h>
#include <QtQuickTemplates2/private/qquickpopup_p.h>

#include <QAccessible>
#include <QLocale>
#include <QQuickItem>

void ScreenReader::setLanguage(const QString &language)
{
    // The accessibility bus answers the application's locale with the default one; nothing else in
    // the window formats by it.
    QLocale::setDefault(language == u"he" ? QLocale(QLocale::Hebrew, QLocale::Israel)
                                          : QLocale(QLocale::English, QLocale::UnitedStates));
}

void ScreenReader::follow(QQuickItem *item)
{
    if (!item || !QAccessible::isActive())
        return;
    QAccessibleEvent event(item, QAccessible::Focus);
    QAccessible::updateAccessibility(&event);
}

void ScreenReader::name(QObject *popup, const QString &name)
{
    auto *shown = qobject_cast<QQuickPopup *>(popup);
    QQuickItem *item = shown ? shown->popupItem() : nullptr;
    if (!item)
        return;
    auto *attached
        = qobject_cast<QQuickAccessibleAttached *>(qmlAttachedPropertiesObject<QQuickAccessibleAttached>(item, true));
    if (attached)
        attached->setName(name);
}
