#pragma once

// A click the way a user makes it, and when the window shows its answer.
//
// The click is sent from a thread of its own at a moment chosen beforehand, so a GUI thread that is
// busy at that moment takes it late, as it would take a user's: on a real X display through the X
// server (XTest, the input path of every real click), elsewhere queued to the GUI thread, which
// then hands it to the window as the platform would.
// What the window shows is read from the QML item the user sees change (a property of it) and from
// the first frame drawn after that change: the first frame whose synchronisation with the scene
// began after the change, at the moment that frame was swapped to the screen.
#include <QGuiApplication>
#include <QObject>
#include <QPointer>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <atomic>
#include <chrono>
#include <thread>

#include <dlfcn.h>
#include <time.h>

namespace Bench {

// The monotonic clock in nanoseconds: one clock for the clicking thread, the GUI thread and the
// render thread.
inline qint64 monotonicNs()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

class Clicker
{
public:
    // On the xcb platform the X server's test extension is used when libXtst can be loaded.
    explicit Clicker(QQuickWindow *window)
        : m_window(window)
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            return;
        m_x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        m_xtst = dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
        if (!m_x11 || !m_xtst)
            return;
        const auto openDisplay = reinterpret_cast<void *(*)(const char *)>(dlsym(m_x11, "XOpenDisplay"));
        m_flush = reinterpret_cast<int (*)(void *)>(dlsym(m_x11, "XFlush"));
        m_closeDisplay = reinterpret_cast<int (*)(void *)>(dlsym(m_x11, "XCloseDisplay"));
        m_motion
            = reinterpret_cast<int (*)(void *, int, int, int, unsigned long)>(dlsym(m_xtst, "XTestFakeMotionEvent"));
        m_button
            = reinterpret_cast<int (*)(void *, unsigned, int, unsigned long)>(dlsym(m_xtst, "XTestFakeButtonEvent"));
        if (openDisplay && m_flush && m_closeDisplay && m_motion && m_button)
            m_display = openDisplay(nullptr);
    }
    ~Clicker()
    {
        finish();
        if (m_display)
            m_closeDisplay(m_display);
        if (m_xtst)
            dlclose(m_xtst);
        if (m_x11)
            dlclose(m_x11);
    }
    Clicker(const Clicker &) = delete;
    Clicker &operator=(const Clicker &) = delete;

    // Whether clicks go through the X server.
    bool throughDisplay() const { return m_display != nullptr; }

    // Clicks the middle of `item` at the monotonic instant `atNs` (at once when that has passed);
    // returns at once. The item's place is read now, on the GUI thread.
    void clickAt(QQuickItem *item, qint64 atNs)
    {
        finish();
        m_sentAt = 0;
        const QPointF local = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        const QPoint global = item->mapToGlobal(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        m_thread = std::thread([this, local, global, atNs] {
            const qint64 wait = atNs - monotonicNs();
            if (wait > 0)
                std::this_thread::sleep_for(std::chrono::nanoseconds(wait));
            if (m_display) {
                m_motion(m_display, -1, global.x(), global.y(), 0);
                m_flush(m_display);
                m_sentAt = monotonicNs();
                m_button(m_display, 1, 1, 0);
                m_button(m_display, 1, 0, 0);
                m_flush(m_display);
            } else {
                // Queued behind whatever the GUI thread has to do, and then delivered as the
                // platform delivers a click (through the window system interface).
                m_sentAt = monotonicNs();
                QMetaObject::invokeMethod(
                    m_window,
                    [window = m_window, local] {
                        if (window)
                            QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, local.toPoint());
                    },
                    Qt::QueuedConnection);
            }
        });
    }
    // The monotonic instant the press was sent, 0 while it was not.
    qint64 sentAt() const { return m_sentAt; }
    void finish()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    QPointer<QQuickWindow> m_window;
    void *m_x11 = nullptr;
    void *m_xtst = nullptr;
    void *m_display = nullptr;
    int (*m_flush)(void *) = nullptr;
    int (*m_closeDisplay)(void *) = nullptr;
    int (*m_motion)(void *, int, int, int, unsigned long) = nullptr;
    int (*m_button)(void *, unsigned, int, unsigned long) = nullptr;
    std::thread m_thread;
    std::atomic<qint64> m_sentAt { 0 };
};

// Watches one property of one item of the window: when it last changed, and when the first frame
// holding that change was on the screen.
class ShownWatcher : public QObject
{
    Q_OBJECT

public:
    ShownWatcher(QQuickWindow *window, QObject *item, const char *property)
        : m_property(item, QString::fromLatin1(property))
    {
        m_property.connectNotifySignal(this, SLOT(propertyChanged()));
        // Both come on the render thread (or the GUI thread, for a render loop without one); a
        // frame's synchronisation comes before its swap and holds the GUI thread meanwhile.
        connect(
            window, &QQuickWindow::afterSynchronizing, this,
            [this] {
                if (m_changedAt.load() > 0 && !m_synchronised.load())
                    m_synchronised = true;
            },
            Qt::DirectConnection);
        connect(
            window, &QQuickWindow::frameSwapped, this,
            [this] {
                if (m_synchronised.load() && m_drawnAt.load() == 0)
                    m_drawnAt = monotonicNs();
            },
            Qt::DirectConnection);
    }

    QVariant value() const { return m_property.read(); }
    // Forgets the last change: the next one is the one looked for.
    void arm()
    {
        m_synchronised = false;
        m_drawnAt = 0;
        m_changedAt = 0;
    }
    qint64 changedAt() const { return m_changedAt.load(); }
    qint64 drawnAt() const { return m_drawnAt.load(); }

private Q_SLOTS:
    void propertyChanged()
    {
        if (m_changedAt.load() == 0)
            m_changedAt = monotonicNs();
    }

private:
    QQmlProperty m_property;
    std::atomic<qint64> m_changedAt { 0 };
    std::atomic<bool> m_synchronised { false };
    std::atomic<qint64> m_drawnAt { 0 };
};

} // namespace Bench
