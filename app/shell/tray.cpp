#include "shell/tray.h"

#include "controller/controller.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QWindow>

Tray::Texts Tray::texts(const QVariantMap &timer, const QString &language)
{
    const bool hebrew = language == u"he";
    const bool exists = !timer.value(QStringLiteral("id")).toString().isEmpty();
    const bool paused = !timer.value(QStringLiteral("paused_at")).toString().isEmpty();

    Texts texts;
    texts.timerExists = exists;
    texts.show = QStringLiteral("Tallyway");
    texts.direction = hebrew ? Qt::RightToLeft : Qt::LeftToRight;
    if (hebrew) {
        texts.pauseOrResume = paused ? QStringLiteral("המשך טיימר") : QStringLiteral("השהה טיימר");
        texts.stop = QStringLiteral("עצור טיימר");
        texts.quit = QStringLiteral("יציאה");
    } else {
        texts.pauseOrResume = paused ? QStringLiteral("Resume timer") : QStringLiteral("Pause timer");
        texts.stop = QStringLiteral("Stop timer");
        texts.quit = QStringLiteral("Quit");
    }
    texts.toolTip = QStringLiteral("Tallyway");
    if (exists) {
        const QString state = hebrew ? (paused ? QStringLiteral("מושהה") : QStringLiteral("פעיל"))
                                     : (paused ? QStringLiteral("paused") : QStringLiteral("running"));
        texts.toolTip += QStringLiteral(" \u00B7 ") + state;
    }
    return texts;
}

Tray::Tray(Controller *controller, QWindow *window, bool available)
    : m_controller(controller)
    , m_window(window)
    , m_available(available)
    , m_icon(std::make_unique<QSystemTrayIcon>(QApplication::windowIcon()))
    , m_menu(std::make_unique<QMenu>())
{
    m_show = m_menu->addAction(QStringLiteral("Tallyway"));
    m_pause = m_menu->addAction(QString());
    m_stop = m_menu->addAction(QString());
    m_menu->addSeparator();
    m_quit = m_menu->addAction(QString());

    connect(m_show, &QAction::triggered, this, &Tray::showWindow);
    connect(m_pause, &QAction::triggered, m_controller, &Controller::pauseOrResumeCurrent);
    connect(m_stop, &QAction::triggered, m_controller, &Controller::stop);
    connect(m_quit, &QAction::triggered, qApp, &QCoreApplication::quit);
    connect(m_controller, &Controller::changed, this, &Tray::refresh);
    refresh();

    m_icon->setContextMenu(m_menu.get());
    connect(m_icon.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            showWindow();
    });

    if (m_available) {
        QApplication::setQuitOnLastWindowClosed(false);
        m_icon->show();
    }
}

Tray::~Tray()
{
    // The menu first, then the icon that points to it.
    if (m_icon)
        m_icon->setContextMenu(nullptr);
    m_menu.reset();
    m_icon.reset();
}

void Tray::showWindow()
{
    if (!m_window)
        return;
    m_window->show();
    m_window->raise();
    m_window->requestActivate();
}

void Tray::refresh()
{
    const Texts current = texts(m_controller->timer(), m_controller->uiLanguage());
    m_pause->setEnabled(current.timerExists);
    m_stop->setEnabled(current.timerExists);
    m_pause->setText(current.pauseOrResume);
    m_stop->setText(current.stop);
    m_quit->setText(current.quit);
    m_icon->setToolTip(current.toolTip);
    // The menu is a widget of its own, outside the window's mirrored items: without this it would
    // follow the application's direction. Its texts are aligned by the application's direction too
    // (a widget's own direction does not reach its painter), and the window's items never read it.
    m_menu->setLayoutDirection(current.direction);
    if (QGuiApplication::layoutDirection() != current.direction)
        QGuiApplication::setLayoutDirection(current.direction);
}
