#include "windowtest.h"

#include <QTest>

void WindowTest::initTestCase()
{
    WindowHarness::prepareApplication();
}

bool WindowTest::loadWindow(QObject *controller, bool trayAvailable)
{
    m_harness = std::make_unique<WindowHarness>(controller, trayAvailable);
    return m_harness->load();
}

void WindowTest::closeWindow()
{
    if (!m_harness)
        return;
    const QStringList warnings = m_harness->warnings();
    m_harness.reset();
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
}

void FakeWindowTest::init()
{
    m_fake = std::make_unique<FakeController>();
    m_fake->useShellDefaults();
}

void FakeWindowTest::cleanup()
{
    closeWindow();
    m_fake.reset();
}
