#pragma once

#include <QJSValue>
#include <QObject>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStringList>
#include <QTcpServer>
#include <QUrl>
#include <QVariant>

#include <memory>

// Loads the real window `Main` of the module Tallyway the way the program does (Material style,
// context properties `controller` and `trayAvailable`) and collects every QML warning, from the
// engine and from the message handler, so that a test can fail on any of them.
//
//     FakeController fake;
//     WindowHarness harness(&fake);
//     QVERIFY(harness.load());
//     harness.click(harness.item("syncNow"));
//     QCOMPARE(harness.evaluate("duration(3725)").toString(), "01:02:05");
//     QVERIFY2(harness.warnings().isEmpty(), qPrintable(harness.warnings().join('\n')));
//
// One harness at a time: the message handler it installs is process-wide.
class WindowHarness
{
public:
    explicit WindowHarness(QObject *controller, bool trayAvailable = true);
    ~WindowHarness();

    // Call once per test program: the program's application font (11 points, so the window's font
    // scale is 1), and closing the last window ends nothing.
    static void prepareApplication();

    // Loads Main, shows it and makes it the active window; false when no window resulted.
    bool load();
    QQuickWindow *window() const { return m_window; }
    QQmlApplicationEngine &engine() { return *m_engine; }

    // The object with that objectName anywhere under the window (pop-ups and loaded items included);
    // a missing one is recorded as a warning, so the test fails.
    QObject *object(const QString &objectName) const;
    // The same without the warning, for an object that may rightly be absent.
    QObject *find(const QString &objectName) const;
    // The same in any window (the window itself only when nothing under it has that name).
    static QObject *find(QQuickWindow *window, const QString &objectName);
    QQuickItem *item(const QString &objectName) const;
    // A property of a named object (invalid when the object is missing), and writing one.
    QVariant read(const QString &objectName, const char *property) const;
    void write(const QString &objectName, const char *property, const QVariant &value);
    // Evaluates a JavaScript expression in the window's own scope (its ids and functions).
    QVariant evaluate(const QString &expression) const;
    // A window property or a member of a script object, as a plain QVariant (maps and lists unwrapped).
    static QVariant plain(const QVariant &value);

    // Light or dark, as the rail's toggle sets it (the settings screen's switch may not be made yet).
    void setDarkAppearance(bool dark);

    // A left click in the middle of the item.
    void click(QQuickItem *item);
    // Renders the window into a PNG under the build folder's screenshots/; returns the file path, or
    // an empty string when nothing could be grabbed or written.
    QString screenshot(const QString &name);

    QStringList warnings() const;
    void clearWarnings();

    // Every address the engine's network managers were asked for so far (the images of a text
    // included), on whichever thread they were asked.
    QList<QUrl> requested() const;
    // Returns once the engine's image reader has asked the network for every image it was given
    // before the call (a text asks for its images as it is laid out): an image of the helper's own,
    // from `control`, has come or failed by then, and the reader asks for all the images waiting when
    // it takes one. What the control's failure said is not kept as a warning. False after `timeoutMs`.
    bool imagesAskedFor(const QUrl &control, int timeoutMs = 20000);

private:
    struct Requests;
    class RecordingFactory;
    // Made before the engine and gone after it: the engine's network managers record into it.
    std::shared_ptr<Requests> m_requests;
    std::unique_ptr<RecordingFactory> m_factory;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    QQuickWindow *m_window = nullptr;
    QtMessageHandler m_previousHandler = nullptr;
};

// A loopback listener that counts every connection made to it (and drops it): text shown as markup
// would fetch an image from it, text shown plainly never does.
class FetchListener
{
public:
    FetchListener();
    bool listening() const { return m_server.isListening(); }
    int connections() const { return m_connections; }
    // An <img> element whose source is this listener, and the address of such a source.
    QString image(const QString &path = QStringLiteral("x")) const;
    QUrl url(const QString &path) const;

private:
    QTcpServer m_server;
    int m_connections = 0;
};
