#include "windowharness.h"

#include "controlaccessible.h"
#include "imageloading.h"

#include <QtQuickTest/quicktest.h>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlExpression>
#include <QQmlNetworkAccessManagerFactory>
#include <QQuickStyle>
#include <QSet>
#include <QTcpSocket>
#include <QTest>

namespace {

// Messages come from whichever thread gives them (the engine's type loader, the image reader, the
// threads that work for the Controller), so the warnings and the handler they are passed on to are
// only touched under this lock.
QMutex g_lock;
QStringList g_warnings;
QtMessageHandler g_forward = nullptr;

void addWarning(const QString &text)
{
    const QMutexLocker locked(&g_lock);
    g_warnings.append(text);
}

// Qt's own messages that tell nothing about the window:
// - its animation timer, now and then, stops once more a driver that the window's render loop
//   already stopped (a dialog closing is enough);
// - with accessibility on, Qt hands every key to the accessibility registry first and gives it
//   100 ms to answer; on a loaded machine the answer comes later, and Qt then delivers the waiting
//   keys itself, saying so, and says so again when the late answer comes.
bool qtNoise(QtMsgType type, const QString &text)
{
    return type == QtWarningMsg
        && (text == u"QUnifiedTimer::stopAnimationDriver: driver is not running"
            || text.startsWith(u"QSpiApplication::keyEventError  \"org.freedesktop.DBus.Error.NoReply\"")
            || text == u"QSpiApplication::notifyKeyboardListenerCallback with no queued key called");
}

void recordMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    QtMessageHandler forward = nullptr;
    {
        const QMutexLocker locked(&g_lock);
        if ((type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg) && !qtNoise(type, text))
            g_warnings.append(text);
        forward = g_forward;
    }
    if (forward)
        forward(type, context, text);
}

} // namespace

struct WindowHarness::Requests
{
    mutable QMutex lock;
    QList<QUrl> urls;
};

// Network managers that write down every address they are asked for, as they are asked (the image
// reader asks on a thread of its own).
class WindowHarness::RecordingFactory : public QQmlNetworkAccessManagerFactory
{
public:
    explicit RecordingFactory(std::shared_ptr<Requests> requests)
        : m_requests(std::move(requests))
    {
    }
    QNetworkAccessManager *create(QObject *parent) override { return new Manager(m_requests, parent); }

private:
    class Manager : public QNetworkAccessManager
    {
    public:
        Manager(std::shared_ptr<Requests> requests, QObject *parent)
            : QNetworkAccessManager(parent)
            , m_requests(std::move(requests))
        {
        }

    protected:
        QNetworkReply *createRequest(Operation operation, const QNetworkRequest &request, QIODevice *data) override
        {
            {
                const QMutexLocker locked(&m_requests->lock);
                m_requests->urls.append(request.url());
            }
            return QNetworkAccessManager::createRequest(operation, request, data);
        }

    private:
        std::shared_ptr<Requests> m_requests;
    };

    std::shared_ptr<Requests> m_requests;
};

WindowHarness::WindowHarness(QObject *controller, bool trayAvailable)
    : m_requests(std::make_shared<Requests>())
    , m_factory(std::make_unique<RecordingFactory>(m_requests))
{
    {
        const QMutexLocker locked(&g_lock);
        g_warnings.clear();
        g_forward = qInstallMessageHandler(recordMessage);
        m_previousHandler = g_forward;
    }
    // The style can be chosen only before the first engine of the process loads any control.
    if (QQuickStyle::name() != u"Material")
        QQuickStyle::setStyle(QStringLiteral("Material"));
    m_engine = std::make_unique<QQmlApplicationEngine>();
    m_engine->setNetworkAccessManagerFactory(m_factory.get());
    QObject::connect(m_engine.get(), &QQmlEngine::warnings, m_engine.get(), [](const QList<QQmlError> &errors) {
        for (const QQmlError &error : errors)
            addWarning(error.toString());
    });
    m_engine->rootContext()->setContextProperty(QStringLiteral("controller"), controller);
    m_engine->rootContext()->setContextProperty(QStringLiteral("trayAvailable"), trayAvailable);
    m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
}

WindowHarness::~WindowHarness()
{
    // As the program does when it quits.
    endImageLoading(*m_engine);
    m_engine.reset();
    const QMutexLocker locked(&g_lock);
    qInstallMessageHandler(m_previousHandler);
    g_forward = nullptr;
}

void WindowHarness::prepareApplication()
{
    QFont font = QGuiApplication::font();
    font.setPointSize(11);
    QGuiApplication::setFont(font);
    QGuiApplication::setQuitOnLastWindowClosed(false);
    installControlAccessibility();
}

bool WindowHarness::load()
{
    m_engine->load(QUrl(QStringLiteral("qrc:/qt/qml/Tallyway/Main.qml")));
    if (m_engine->rootObjects().isEmpty())
        return false;
    m_window = qobject_cast<QQuickWindow *>(m_engine->rootObjects().constFirst());
    if (!m_window)
        return false;
    m_window->show();
    m_window->requestActivate();
    return QTest::qWaitForWindowExposed(m_window) && QTest::qWaitForWindowActive(m_window);
}

QObject *WindowHarness::object(const QString &objectName) const
{
    QObject *found = find(objectName);
    if (!found && m_window)
        addWarning(QStringLiteral("no object named ") + objectName);
    return found;
}

QObject *WindowHarness::find(const QString &objectName) const
{
    return find(m_window, objectName);
}

QObject *WindowHarness::find(QQuickWindow *window, const QString &objectName)
{
    if (!window)
        return nullptr;
    // Items made by a Loader or shown in a pop-up hang in the visual tree only, so walk both trees.
    QList<QObject *> queue { window, window->contentItem() };
    QSet<QObject *> seen;
    while (!queue.isEmpty()) {
        QObject *next = queue.takeFirst();
        if (!next || seen.contains(next))
            continue;
        seen.insert(next);
        if (next->objectName() == objectName && next != window)
            return next;
        queue.append(next->children());
        if (auto *item = qobject_cast<QQuickItem *>(next)) {
            for (QQuickItem *child : item->childItems())
                queue.append(child);
        }
    }
    if (!window->objectName().isEmpty() && window->objectName() == objectName)
        return window;
    return nullptr;
}

QVariant WindowHarness::read(const QString &objectName, const char *property) const
{
    QObject *found = object(objectName);
    return found ? plain(found->property(property)) : QVariant();
}

void WindowHarness::write(const QString &objectName, const char *property, const QVariant &value)
{
    if (QObject *found = object(objectName))
        found->setProperty(property, value);
}

QQuickItem *WindowHarness::item(const QString &objectName) const
{
    return qobject_cast<QQuickItem *>(object(objectName));
}

QVariant WindowHarness::evaluate(const QString &expression) const
{
    if (!m_window)
        return {};
    QQmlExpression script(qmlContext(m_window), m_window, expression);
    bool undefined = false;
    const QVariant result = script.evaluate(&undefined);
    if (script.hasError())
        addWarning(script.error().toString());
    return plain(result);
}

QVariant WindowHarness::plain(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<QJSValue>())
        return value.value<QJSValue>().toVariant();
    return value;
}

void WindowHarness::setDarkAppearance(bool dark)
{
    if (!m_window)
        return;
    if (auto *appearance = m_window->property("darkTheme").value<QObject *>())
        appearance->setProperty("checked", dark);
    else
        addWarning(QStringLiteral("the window has no darkTheme"));
}

void WindowHarness::click(QQuickItem *item)
{
    if (!item || !m_window)
        return;
    // Layouts place their items when the window polishes; click where the item is after that.
    QQuickTest::qWaitForPolish(m_window);
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
}

QString WindowHarness::screenshot(const QString &name)
{
    if (!m_window)
        return {};
    const QString folder = QStringLiteral(TALLYWAY_BINARY_DIR "/screenshots");
    if (!QDir().mkpath(folder))
        return {};
    const QImage image = m_window->grabWindow();
    const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".png");
    if (image.isNull() || !image.save(path))
        return {};
    return path;
}

QList<QUrl> WindowHarness::requested() const
{
    const QMutexLocker locked(&m_requests->lock);
    return m_requests->urls;
}

bool WindowHarness::imagesAskedFor(const QUrl &control, int timeoutMs)
{
    if (!m_window)
        return false;
    const QUrl source(QStringLiteral("qrc:/harness/ImagesAskedFor.qml"));
    QQmlComponent component(m_engine.get());
    component.setData("import QtQuick\nImage { visible: false }", source);
    std::unique_ptr<QQuickItem> image(qobject_cast<QQuickItem *>(component.create()));
    if (!image)
        return false;
    image->setParentItem(m_window->contentItem());
    image->setProperty("source", control);
    // Image.Ready or Image.Error: the reader took the control, and with it whatever waited.
    const bool ended = QTest::qWaitFor(
        [&] {
            const int status = image->property("status").toInt();
            return status == 1 || status == 3;
        },
        timeoutMs);
    image.reset();
    const QMutexLocker locked(&g_lock);
    g_warnings.removeIf([&source](const QString &text) { return text.startsWith(source.toString()); });
    return ended;
}

QStringList WindowHarness::warnings() const
{
    const QMutexLocker locked(&g_lock);
    return g_warnings;
}

void WindowHarness::clearWarnings()
{
    const QMutexLocker locked(&g_lock);
    g_warnings.clear();
}

FetchListener::FetchListener()
{
    m_server.listen(QHostAddress::LocalHost);
    QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            ++m_connections;
            socket->abort();
            socket->deleteLater();
        }
    });
}

QString FetchListener::image(const QString &path) const
{
    return QStringLiteral("<img src=\"%1\">").arg(url(path).toString());
}

QUrl FetchListener::url(const QString &path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1/%2").arg(m_server.serverPort()).arg(path));
}
