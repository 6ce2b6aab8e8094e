#pragma once

#include <QObject>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

// What the window tells assistive technology beyond what its items report by themselves:
// - the interface language, which the bus gives out as the application's locale, so that a screen
//   reader picks a Hebrew voice for Hebrew texts (it asks the application, not each text);
// - the name of a pop-up, which Qt 6.4 gives only to a dialog with a title;
// - where the keyboard is in a list that the keyboard drives from another control (the command
//   palette's list from its search field, a combo box's open list from the combo), which Qt reports
//   only for the item that holds the focus itself.
// Does nothing while no assistive technology listens.
class ScreenReader : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // "he" for Hebrew, anything else for English.
    Q_INVOKABLE void setLanguage(const QString &language);
    // Names a pop-up (a Popup or Menu, which takes no Accessible of its own) for screen readers.
    Q_INVOKABLE void name(QObject *popup, const QString &name);
    // The item stands for the keyboard's place now: a focus event is sent for it. The item reports
    // itself focused through its own Accessible.focused.
    Q_INVOKABLE void follow(QQuickItem *item);
};
