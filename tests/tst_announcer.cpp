// The status line's announcer on its own: which texts it gathers into one announcement, how long
// they wait, and what it puts in view for a screen reader. Its clock is the test's, so that what is
// checked is the state after each step, never how long something took.
#include <QtQml/qqmlextensionplugin.h>

#include <QGuiApplication>
#include <QJSValue>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QQuickItem>
#include <QRegularExpression>
#include <QTest>

#include <memory>

Q_IMPORT_QML_PLUGIN(TallywayPlugin)

class TestAnnouncer : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void gathersAndSpaces_data();
    void gathersAndSpaces();

private:
    // The value of an expression in the announcer's scope; nothing when it failed (which warns, and
    // so fails the test).
    QVariant evaluate(const QString &expression);
    bool run(const QString &expression);
    QStringList waiting();

    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickItem> m_announcer;
};

void TestAnnouncer::init()
{
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    m_engine = std::make_unique<QQmlEngine>();
    m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(m_engine.get());
    component.setData("import Tallyway\nAnnouncer {}", QUrl(QStringLiteral("qrc:/qt/qml/Tallyway/AnnouncerProbe.qml")));
    m_announcer.reset(qobject_cast<QQuickItem *>(component.create()));
    QVERIFY2(m_announcer, qPrintable(component.errorString()));
    // The test's clock: it moves only when a step moves it.
    QVERIFY(run(QStringLiteral("now = function () { return 100000 }")));
}

void TestAnnouncer::cleanup()
{
    m_announcer.reset();
    m_engine.reset();
}

QVariant TestAnnouncer::evaluate(const QString &expression)
{
    QQmlExpression run(qmlContext(m_announcer.get()), m_announcer.get(), expression);
    const QVariant value = run.evaluate();
    if (run.hasError()) {
        qWarning("%s", qPrintable(run.error().toString()));
        return {};
    }
    return value.metaType() == QMetaType::fromType<QJSValue>() ? value.value<QJSValue>().toVariant() : value;
}

bool TestAnnouncer::run(const QString &expression)
{
    QQmlExpression run(qmlContext(m_announcer.get()), m_announcer.get(), expression);
    run.evaluate();
    if (run.hasError())
        qWarning("%s", qPrintable(run.error().toString()));
    return !run.hasError();
}

QStringList TestAnnouncer::waiting()
{
    return evaluate(QStringLiteral("waiting")).toStringList();
}

// Each step is one of:
//   "at:MS"       the clock stands at MS;
//   "hand:TEXT"   the text is handed over;
//   "read"        the gathering ends: what waits is put in view.
// Then: the texts waiting, how long the gathering waits for more (-1 when nothing waits), and the
// text in view (empty when none).
void TestAnnouncer::gathersAndSpaces_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("waiting");
    QTest::addColumn<int>("waitMs");
    QTest::addColumn<QString>("inView");

    QTest::newRow("a text waits for others") << QStringList { "hand:Saved securely on this device" }
                                             << QStringList { "Saved securely on this device" } << 250 << "";
    QTest::newRow("the same text twice in one gathering is read once")
        << QStringList { "hand:Saved securely on this device", "hand:Saved securely on this device" }
        << QStringList { "Saved securely on this device" } << 250 << "";
    QTest::newRow("the same text twice in one gathering, read")
        << QStringList { "hand:Saved securely on this device", "hand:Saved securely on this device", "read" }
        << QStringList {} << -1 << "Saved securely on this device";
    QTest::newRow("two texts in one gathering are read together, in order")
        << QStringList { "hand:Saved securely on this device", "hand:Server unavailable.", "read" } << QStringList {}
        << -1 << "Saved securely on this device. Server unavailable.";
    QTest::newRow("blank texts are not read") << QStringList { "hand:", "hand:   " } << QStringList {} << -1 << "";
    QTest::newRow("a text right after one in view waits for the spacing") << QStringList { "hand:First", "read",
        "at:100100", "hand:Second" } << QStringList { "Second" } << 900 << "First";
    QTest::newRow("a text well after one in view waits only to gather") << QStringList { "hand:First", "read",
        "at:104000", "hand:Second" } << QStringList { "Second" } << 250 << "First";
    QTest::newRow("the same words again after they were read are a new announcement") << QStringList {
        "hand:Saved securely on this device", "read", "at:103000", "hand:Saved securely on this device", "read"
    } << QStringList {} << -1 << "Saved securely on this device";
}

void TestAnnouncer::gathersAndSpaces()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, waiting);
    QFETCH(int, waitMs);
    QFETCH(QString, inView);

    for (const QString &step : std::as_const(steps)) {
        const QString verb = step.section(u':', 0, 0);
        const QString argument = step.section(u':', 1);
        if (verb == u"at")
            QVERIFY(run(QStringLiteral("now = function () { return %1 }").arg(argument.toLongLong())));
        else if (verb == u"hand")
            QVERIFY(run(QStringLiteral("announce(\"%1\")").arg(argument)));
        else if (verb == u"read")
            QVERIFY(run(QStringLiteral("gathered()")));
        else
            QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
    }
    QCOMPARE(this->waiting(), waiting);
    QCOMPARE(evaluate(QStringLiteral("waitMs")).toInt(), waitMs);
    QCOMPARE(evaluate(QStringLiteral("shown")).toString(), inView);
}

QTEST_MAIN(TestAnnouncer)
#include "tst_announcer.moc"
