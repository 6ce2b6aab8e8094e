// The renderer the window is drawn with: Qt Quick's software renderer on an X display whose OpenGL
// can only be emulated on the processor, Qt's own choice otherwise. The choice is made once per
// process, so each case runs this program again as a child: under an X server of its own (xvfb-run,
// which has no graphics hardware and offers no direct rendering) or offscreen, with and without the
// user's own choice in the environment. The child makes a window as the program does and reports what
// its first frame was drawn with, and what OpenGL renders with on that display.
#include "shell/startgraphics.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QProcess>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <cstring>

namespace {

const char *apiName(QSGRendererInterface::GraphicsApi api)
{
    switch (api) {
    case QSGRendererInterface::Software:
        return "software";
    case QSGRendererInterface::OpenGL:
        return "opengl";
    default:
        return "other";
    }
}

// The OpenGL renderer's name (GL_RENDERER) of a context made on this platform; empty when none can be
// made.
QString openGlRenderer()
{
    QOpenGLContext context;
    if (!context.create())
        return {};
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (!surface.isValid() || !context.makeCurrent(&surface))
        return {};
    const auto *name = reinterpret_cast<const char *>(context.functions()->glGetString(GL_RENDERER));
    const QString renderer = name ? QString::fromLatin1(name) : QString();
    context.doneCurrent();
    return renderer;
}

bool isSoftwareRasterizer(const QString &renderer)
{
    return renderer.contains(QLatin1String("llvmpipe")) || renderer.contains(QLatin1String("softpipe"))
        || renderer.contains(QLatin1String("Software Rasterizer"));
}

// The child: chooses as the program does, then prints the OpenGL renderer's name and shows a window,
// and prints what the window's first frame was drawn with.
int runChild(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    StartGraphics::choose();
    std::printf("renderer %s\n", qPrintable(openGlRenderer()));
    QQuickWindow window;
    window.resize(320, 240);
    bool drawn = false;
    QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&] {
        if (!drawn)
            std::printf("drawn %s\n", apiName(window.rendererInterface()->graphicsApi()));
        drawn = true;
        app.quit();
    });
    window.show();
    QTimer::singleShot(30000, &app, &QCoreApplication::quit);
    app.exec();
    return drawn ? 0 : 1;
}

} // namespace

class TestStartGraphics : public QObject
{
    Q_OBJECT

private slots:
    void windowDrawnWith_data();
    void windowDrawnWith();
};

void TestStartGraphics::windowDrawnWith_data()
{
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("variable");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("drawn");
    // Xvfb has no graphics hardware: Mesa emulates OpenGL there.
    QTest::newRow("emulated OpenGL on a display") << "xcb"
                                                  << ""
                                                  << "" << QByteArray("software");
    QTest::newRow("the user's renderer on a display") << "xcb"
                                                      << "QSG_RHI_BACKEND"
                                                      << "opengl" << QByteArray("opengl");
    QTest::newRow("the user's Qt Quick backend on a display") << "xcb"
                                                              << "QT_QUICK_BACKEND"
                                                              << "rhi" << QByteArray("opengl");
    QTest::newRow("offscreen, left to Qt") << "offscreen"
                                           << ""
                                           << "" << QByteArray("software");
}

void TestStartGraphics::windowDrawnWith()
{
    QFETCH(QString, platform);
    QFETCH(QString, variable);
    QFETCH(QString, value);
    QFETCH(QByteArray, drawn);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QT_QUICK_BACKEND"));
    environment.remove(QStringLiteral("QSG_RHI_BACKEND"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    if (!variable.isEmpty())
        environment.insert(variable, value);
    QStringList arguments { QCoreApplication::applicationFilePath(), QStringLiteral("--child") };
    QString program = arguments.takeFirst();
    if (platform == u"xcb") {
        const QString xvfbRun = QStandardPaths::findExecutable(QStringLiteral("xvfb-run"));
        QVERIFY2(!xvfbRun.isEmpty(), "xvfb-run (package xvfb) is needed");
        arguments.prepend(program);
        arguments = QStringList { QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 640x480x24") }
            + arguments;
        program = xvfbRun;
    }
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(program, arguments);
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitCode(), 0);
    const QList<QByteArray> lines = child.readAllStandardOutput().split('\n');
    if (platform == u"xcb") {
        // What the choice rests on: OpenGL on a display without direct rendering is the emulation.
        const QByteArray renderer = lines.value(0);
        QVERIFY2(renderer.startsWith("renderer ") && isSoftwareRasterizer(QString::fromLatin1(renderer.mid(9))),
            renderer.constData());
    }
    QCOMPARE(lines.value(1), "drawn " + drawn);
}

int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--child") == 0)
        return runChild(argc, argv);
    QCoreApplication app(argc, argv);
    TestStartGraphics test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_start_graphics.moc"
