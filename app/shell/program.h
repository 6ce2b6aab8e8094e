#pragma once

#include "controller/controller.h"
#include "shell/tray.h"

#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QString>

#include <memory>
#include <optional>

class QQuickWindow;
class ReadOnlyProbe;

// The program's parts as main() makes them once the command line is read and no other instance runs,
// in its order and on its threads: the fonts, the control style, the Controller, the QML engine and
// the window; then what needs the window (the session's end, the tray, the read-only probe) and, from
// the window's first frame on, the update check and the connection. Tests and benchmarks make the
// program through it too, so that what they run is what main() runs.
//
// Destroyed in the reverse order of the making: the probe, the tray, the window with its engine, the
// Controller (whose end writes what it holds).
class Program
{
public:
    // The whole making up to the window, which window() then holds, or null when it could not be
    // loaded. With `probeFile` the read-only probe runs: the Controller is read-only from the start and
    // start() arms the probe, which writes its result there.
    explicit Program(const std::optional<QString> &probeFile = std::nullopt);
    ~Program();
    Program(const Program &) = delete;
    Program &operator=(const Program &) = delete;

    Controller &controller() { return *m_controller; }
    QQuickWindow *window() const { return m_window; }
    // Whether the desktop offers a system tray, taken once while the window was made.
    bool trayAvailable() const { return m_trayAvailable; }

    // The rest of the start, once there is a window: the desktop session's end writes what the
    // Controller holds first, the tray and its menu, the armed probe, and from the first frame (or a
    // second on, when none comes) the daily update check and the connection to `server`, or without
    // it to the address kept in the settings (the built-in one the first time). The option wins even
    // when empty or invalid; the connection then refuses it.
    void start(const std::optional<QString> &server);
    // Null before start().
    Tray *tray() { return m_tray ? &*m_tray : nullptr; }

    // What the program ends with once its event loop ended with `loopResult`: the probe's own code
    // where it runs.
    int exitCode(int loopResult) const;

    // The window goes, with its engine, as when main() returns; the Controller stays until the
    // Program goes.
    void endWindow();

private:
    std::optional<QString> m_probeFile;
    // Made after the engine, but outliving it: the window's bindings read it.
    std::optional<Controller> m_controller;
    std::optional<QQmlApplicationEngine> m_engine;
    std::optional<QQmlComponent> m_types;
    QQuickWindow *m_window = nullptr;
    bool m_trayAvailable = false;
    std::optional<Tray> m_tray;
    std::unique_ptr<ReadOnlyProbe> m_probe;
};
