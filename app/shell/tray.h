#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <memory>

class Controller;
class QAction;
class QMenu;
class QSystemTrayIcon;
class QWindow;

// The tray icon and its menu: bring the window back, pause or resume and stop the running timer,
// quit. When the desktop offers a tray, closing the window only hides it (the window refuses the
// close) and the application keeps running; without one the icon stays hidden and closing the
// window ends the application.
//
// The texts and the menu's reading direction follow the interface language ("ui/language") and the
// timer and are refreshed on every Controller::changed().
class Tray : public QObject
{
    Q_OBJECT

public:
    // What the menu and the tooltip show for a projected timer in a language.
    struct Texts
    {
        bool timerExists = false; // entries 2 and 3 are enabled
        QString show; // entry 1: the product name in both languages
        QString pauseOrResume; // entry 2
        QString stop; // entry 3
        QString quit; // entry 4
        QString toolTip;
        // The menu reads right to left in Hebrew, as the window does.
        Qt::LayoutDirection direction = Qt::LeftToRight;
    };

    // timer: the projected running timer (the `timer` property); language: "he" gives Hebrew,
    // anything else English.
    static Texts texts(const QVariantMap &timer, const QString &language);

    // available: whether the desktop offers a tray, taken once at start. The window may be null
    // (then showing it does nothing).
    Tray(Controller *controller, QWindow *window, bool available);
    ~Tray() override;

    // Shows the window, raises it above the others and asks the window system for the focus.
    void showWindow();
    // Rebuilds the texts and enabled states from the Controller.
    void refresh();

    bool available() const { return m_available; }
    QSystemTrayIcon *icon() const { return m_icon.get(); }
    QMenu *menu() const { return m_menu.get(); }
    QAction *showAction() const { return m_show; }
    QAction *pauseAction() const { return m_pause; }
    QAction *stopAction() const { return m_stop; }
    QAction *quitAction() const { return m_quit; }

private:
    Controller *m_controller;
    QPointer<QWindow> m_window;
    bool m_available;
    // Declared icon first, menu second: the menu goes first when the tray ends.
    std::unique_ptr<QSystemTrayIcon> m_icon;
    std::unique_ptr<QMenu> m_menu;
    QAction *m_show = nullptr;
    QAction *m_pause = nullptr;
    QAction *m_stop = nullptr;
    QAction *m_quit = nullptr;
};
