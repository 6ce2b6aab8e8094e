#pragma once

#include "fakecontroller.h"
#include "windowharness.h"

#include <QObject>
#include <QVariant>

#include <memory>

// The fixture of the window tests: one window at a time, and every test fails on any QML warning its
// window gave. QtTest finds initTestCase(), init() and cleanup() by name, also in a base class; a
// test class that needs more there declares its own slot and calls the one here from it.
class WindowTest : public QObject
{
    Q_OBJECT

protected slots:
    void initTestCase();

protected:
    // Makes the window over that controller and loads it; false when no window resulted.
    bool loadWindow(QObject *controller, bool trayAvailable);
    // Closes the window, when one is open, and fails the test on the warnings it gave.
    void closeWindow();
    // A property of the window itself, such as `hebrew` or `timerActive`.
    QVariant windowProperty(const char *name) const { return m_harness->window()->property(name); }

    std::unique_ptr<WindowHarness> m_harness;
};

// The same over a FakeController made fresh for each test, with the shell's defaults; a test sets
// it up, then opens the window over it.
class FakeWindowTest : public WindowTest
{
    Q_OBJECT

protected slots:
    void init();
    // The window goes first, then the fake.
    void cleanup();

protected:
    // Opens the window over the fake as it stands now.
    bool open(bool trayAvailable = true) { return loadWindow(m_fake.get(), trayAvailable); }

    std::unique_ptr<FakeController> m_fake;
};
