#include "shell/program.h"

#include "controlaccessible.h"
#include "desktop/processmemory.h"
#include "desktop/startfonts.h"
#include "imageloading.h"
#include "network/serveraddress.h"
#include "shell/readonlyprobe.h"
#include "shell/sessionend.h"
#include "shell/startgraphics.h"
#include "shell/startmemory.h"

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QIcon>
#include <QImageReader>
#include <QQmlContext>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSettings>
#include <QSystemTrayIcon>
#include <QTimer>

#include <functional>
#include <latch>
#include <thread>

namespace {

void loadFonts()
{
    const QStringList faces { QStringLiteral("tallynum"), QStringLiteral("poppins"),
        QStringLiteral("noto_sans_hebrew") };
    const QStringList weights { QStringLiteral("light"), QStringLiteral("regular"), QStringLiteral("medium"),
        QStringLiteral("semibold") };
    for (const QString &face : faces) {
        for (const QString &weight : weights) {
            const QString file = QStringLiteral(":/qt/qml/Tallyway/fonts/%1_%2.ttf").arg(face, weight);
            if (QFile::exists(file))
                QFontDatabase::addApplicationFont(file);
        }
    }
}

// Runs `start` once on `context`'s thread, after the window's first frame or, when no frame comes,
// after firstFrameWait.
void afterFirstFrame(QQuickWindow *window, QObject *context, const std::function<void()> &start)
{
    constexpr int firstFrameWait = 1000;
    auto started = std::make_shared<bool>(false);
    auto once = [started, start] {
        if (*started)
            return;
        *started = true;
        start();
    };
    if (window) {
        // frameSwapped may come from a render thread; the start runs queued on the context's thread.
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = QObject::connect(
            window, &QQuickWindow::frameSwapped, context,
            [connection, once] {
                QObject::disconnect(*connection);
                once();
            },
            Qt::QueuedConnection);
    }
    QTimer::singleShot(window ? firstFrameWait : 0, context, once);
}

} // namespace

Program::Program(const std::optional<QString> &probeFile)
    : m_probeFile(probeFile)
{
    // The fonts are registered on a thread of their own (the font database may be used from any
    // thread) while this one sets up the engine and the Controller; nothing lays out text before they
    // are joined below. The window's first image has Qt Quick list the image formats, which loads
    // every image-format plugin, and the window's icon loads the icon engine for its format: both are
    // loaded on another thread, beside the set-up, instead of while the window is made. Neither thread
    // ends before the engine's loader thread has started (see warmNextThreadHeap below).
    std::latch loaderStarted(1);
    std::thread fonts([&loaderStarted] {
        loadFonts();
        loaderStarted.wait();
    });
    QIcon windowIcon;
    std::thread imageFormats([&windowIcon, &loaderStarted] {
        QImageReader::supportedImageFormats();
        windowIcon = QIcon(QStringLiteral(":/qt/qml/Tallyway/timer.svg"));
        loaderStarted.wait();
    });
    StartGraphics::choose();
    QFont font;
    font.setFamilies({ QStringLiteral("TallyNum"), QStringLiteral("Poppins"), QStringLiteral("Noto Sans Hebrew") });
    font.setPointSize(11);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    QApplication::setFont(font);
    installControlAccessibility();

    // The window's types load on the engine's own thread, started here; meanwhile this thread sets up
    // the Controller and the first frame's fonts, then waits for the types, and load() makes the window.
    // The Controller is made after the engine but outlives it, as the window's bindings read it.
    const QUrl mainUrl(QStringLiteral("qrc:/qt/qml/Tallyway/Main.qml"));
    // What this thread allocates up to the first frame and the stored list comes out of memory made
    // resident meanwhile on another core, and the engine's loader thread, the next thread to start,
    // takes over a heap made resident for it.
    const ProcessMemory::WarmHeap warmStartHeap = ProcessMemory::warmHeap(StartMemory::mainHeap);
    ProcessMemory::warmNextThreadHeap(StartMemory::loaderHeap);
    QQmlApplicationEngine &engine = m_engine.emplace();
    loaderStarted.count_down();
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent &types = m_types.emplace(&engine);
    types.loadUrl(mainUrl, QQmlComponent::Asynchronous);
    std::thread warmHeap(warmStartHeap.resident);

    Controller &controller = m_controller.emplace();
    if (m_probeFile)
        controller.setReadOnly(true);

    m_trayAvailable = QSystemTrayIcon::isSystemTrayAvailable();
    engine.rootContext()->setContextProperty(QStringLiteral("controller"), &controller);
    engine.rootContext()->setContextProperty(QStringLiteral("trayAvailable"), m_trayAvailable);
    fonts.join();
    // The first frame's fonts open while the types load. The engine's thread calls on this one now
    // and then (its imports are initialised here), so it is served between one face and the next.
    for (const auto &openFace : StartFonts::steps(font)) {
        QCoreApplication::processEvents();
        openFace();
    }
    // This thread now waits for the types, loaded on the engine's thread. On the core it leaves, a
    // thread takes the first touch of each page of the warmed heap (resident by then) ahead of the
    // window's making.
    warmHeap.join();
    std::thread touchHeap(warmStartHeap.touched);
    // load() installs the engine's file selector, which would then look every remaining file of the
    // window up in the resources once more while it loads; the types are left to finish first.
    while (types.isLoading())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    imageFormats.join();
    QApplication::setWindowIcon(windowIcon);
    // The types are loaded: the store thread loads the secret store's library on the core they leave.
    controller.prepareSecretStore();
    engine.load(mainUrl);
    touchHeap.join();
    const QList<QObject *> roots = engine.rootObjects();
    m_window = roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(roots.constFirst());
}

Program::~Program()
{
    // The engine's image thread ends before the engine goes with the window.
    if (m_engine)
        endImageLoading(*m_engine);
}

void Program::start(const std::optional<QString> &server)
{
    Controller &controller = *m_controller;
    SessionEnd::writeOutstandingFirst(controller);

    m_tray.emplace(&controller, m_window, m_trayAvailable);

    const QString address
        = server ? *server : QSettings().value(QStringLiteral("server"), ServerAddress::builtInDefault()).toString();

    if (m_probeFile) {
        m_probe = std::make_unique<ReadOnlyProbe>(&controller, m_window, *m_probeFile);
        m_probe->arm();
    }

    // The connection and the daily update check start once the window has shown its first frame:
    // the timer screen shows at once instead of after their set-up (settings writes, the network
    // stack, the key store). A window that is never drawn (started hidden, or a platform that does
    // not expose it) starts them after a short wait. The connection is the program's own: nobody
    // waits for it, and the stored workspace is usable as soon as the store is read.
    QQuickWindow *window = m_window;
    afterFirstFrame(window, &controller, [window, &controller, address] {
        StartMemory::releaseWarmHeapOnceListed(window);
        controller.checkForUpdates(false);
        controller.connectOnStart(address);
    });
}

int Program::exitCode(int loopResult) const
{
    return m_probe ? m_probe->exitCode(loopResult) : loopResult;
}

void Program::endWindow()
{
    if (!m_engine)
        return;
    endImageLoading(*m_engine);
    m_types.reset();
    m_engine.reset();
    m_window = nullptr;
}
