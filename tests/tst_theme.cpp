// Theme: the window's design tokens, light and dark. The window creates one instance and binds `dark` to the
// appearance switch, so these tests create one the same way and flip `dark`.
#include <QtQml/qqmlextensionplugin.h>

#include <QColor>
#include <QMetaProperty>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTest>

#include <memory>

// Drives a QML Theme object from C++ through Qt's property system and compares what it returns
// with tables of expected values. Qt Test calls a slot once for each row that its `_data` partner
// adds, and each call builds its own theme, so a flip of `dark` in one row can't leak into the
// next. What the rows do share is one QML engine and one list of warnings: init() empties the list
// and cleanup() requires it to be empty still, so a QML warning fails a row even when its values
// match. The import below links the statically built module in, which `import Tallyway` relies on.
Q_IMPORT_QML_PLUGIN(TallywayPlugin)

namespace {

// Filled from two sides, the message handler and the engine's warnings signal. One QML warning may
// therefore be listed twice, which makes no difference because cleanup() only asks whether the
// list is empty.
QStringList g_warnings;
// The handler that was in place before initTestCase(). recordWarning() passes messages on to it
// and cleanupTestCase() puts it back.
QtMessageHandler g_previousHandler = nullptr;

// Debug and info messages are left out of the list, so plain logging doesn't fail a test.
void recordWarning(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg)
        g_warnings.append(text);
    // Messages of each type are forwarded, recorded or not, so that they still reach the output
    // they would have reached without this handler.
    if (g_previousHandler)
        g_previousHandler(type, context, text);
}

// #AARRGGBB, alpha first, upper case: the form the tokens are written in.
QString argb(const QVariant &value)
{
    // QColor::name() writes lower-case digits, hence toUpper(). A colour property holding #AD3934
    // comes out as "#FFAD3934".
    return value.value<QColor>().name(QColor::HexArgb).toUpper();
}

// Brings an expected value into the same form as a value read from the theme. Six digits gain an
// opaque alpha, "#E6E8EC" becoming "#FFE6E8EC", while eight digits such as "#66FFFFFF" keep the
// alpha they have. Without this step the two spellings of an opaque colour would compare as
// different.
QString argb(const QString &token)
{
    return QColor::fromString(token).name(QColor::HexArgb).toUpper();
}

} // namespace

// Qt Test finds the private slots by name: the four at the top are its fixed hooks, and a slot
// ending in `_data` feeds the slot whose name it extends. Renaming a test without its partner
// would leave it with no rows, and its QFETCH calls would then fail.
class TestTheme : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void colourRoles_data();
    void colourRoles();
    void aliasesFollowTheirLabelRoles_data();
    void aliasesFollowTheirLabelRoles();
    void fixedColours_data();
    void fixedColours();
    void gradientLists_data();
    void gradientLists();
    void tables_data();
    void tables();
    void alphaComesFirst();
    void switchingEmitsEachChangeOnce();
    void startsLight();

private:
    std::unique_ptr<QObject> createTheme();
    QVariant token(QObject *theme, const QString &table, const QString &key);

    // Created once in initTestCase() and used by each component. The objects made from it are
    // locals of the test functions, so they are gone before cleanupTestCase() destroys the engine.
    std::unique_ptr<QQmlEngine> m_engine;
};

void TestTheme::initTestCase()
{
    // Installed before the engine exists, so messages from its construction already pass through
    // recordWarning().
    g_previousHandler = qInstallMessageHandler(recordWarning);
    m_engine = std::make_unique<QQmlEngine>();
    // Lets the engine look for modules in the compiled-in resources under /qt/qml as well as in
    // its default places.
    m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    // Script and binding errors arrive here as QQmlError objects, whose toString() includes the
    // URL and line. That is why the inline QML documents below are given URLs of their own.
    connect(m_engine.get(), &QQmlEngine::warnings, this, [](const QList<QQmlError> &errors) {
        for (const QQmlError &error : errors)
            g_warnings.append(error.toString());
    });
}

void TestTheme::cleanupTestCase()
{
    // The engine goes first, while recordWarning() is still installed, so messages from its
    // teardown take the same route as the others.
    m_engine.reset();
    qInstallMessageHandler(g_previousHandler);
}

// Runs before each data row, not just before each test function, so one row's warnings are not
// charged to the next.
void TestTheme::init()
{
    g_warnings.clear();
}

void TestTheme::cleanup()
{
    // A failure here counts against the row that has just run, and the message shows the collected
    // texts one per line.
    QVERIFY2(g_warnings.isEmpty(), qPrintable(g_warnings.join(QLatin1Char('\n'))));
}

// Returns a new theme in its initial state, owned by the caller, or null if the QML doesn't load.
// Callers check for null before they use it.
std::unique_ptr<QObject> TestTheme::createTheme()
{
    QQmlComponent component(m_engine.get());
    // The wrapper adds a script function to the Theme instance because size, radii and the
    // gradients are script values that C++ can't index directly. The double brackets look up the
    // property by name first, then the entry inside it.
    component.setData(R"(
        import Tallyway
        Theme {
            id: theme
            objectName: "clientTheme"
            function token(table, key) { return theme[table][key] }
        })",
        QUrl(QStringLiteral("qrc:/tst_theme/Probe.qml")));
    // The created object doesn't depend on the component, which is destroyed when this function
    // returns.
    std::unique_ptr<QObject> theme(component.create());
    // The warning also lands in g_warnings, so a theme that fails to load is reported with the QML
    // error and not just with a failed null check.
    if (!theme)
        qWarning("%s", qPrintable(component.errorString()));
    return theme;
}

// Reads one entry of a table or list through the script function that createTheme() adds, so it
// works only on objects from there. List positions are passed as strings, since "0" selects the
// first element of a script array. An entry that doesn't exist is undefined in script and comes
// back as an invalid QVariant, which tables() and gradientLists() use to test for absence.
QVariant TestTheme::token(QObject *theme, const QString &table, const QString &key)
{
    QVariant result;
    // An untyped QML function takes and returns QVariant as seen from C++. The arguments must be
    // declared as QVariant, not QString, or the call won't find the function.
    QMetaObject::invokeMethod(
        theme, "token", Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, table), Q_ARG(QVariant, key));
    return result;
}

// One row per colour, with the values expected while `dark` is false and true. Six digits mean
// opaque; eight start with the alpha. Several roles are meant to agree in both modes, such as
// canvas with bg1, danger with redInk and secondary with surfaceSoft, but each is written out, so
// a change to one shared colour needs an edit in each of its rows.
void TestTheme::colourRoles_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("light");
    QTest::addColumn<QString>("dark");

    QTest::newRow("canvas") << "canvas"
                            << "#E6E8EC"
                            << "#101216";
    QTest::newRow("surface") << "surface"
                             << "#F8F9FC"
                             << "#1D2029";
    QTest::newRow("surfaceSoft") << "surfaceSoft"
                                 << "#D6DAE3"
                                 << "#272C39";
    QTest::newRow("text") << "text"
                          << "#111216"
                          << "#F2F3F6";
    QTest::newRow("muted") << "muted"
                           << "#3C3F47"
                           << "#C5C9D2";
    QTest::newRow("line") << "line"
                          << "#BCC1CD"
                          << "#424956";
    QTest::newRow("controlBorder") << "controlBorder"
                                   << "#6C717D"
                                   << "#979CA8";
    // primary and its label swap lightness with the mode: near-black under white when light,
    // near-white under near-black when dark. The two rows have to change together to keep the
    // label readable.
    QTest::newRow("primary") << "primary"
                             << "#0D0E10"
                             << "#F2F3F6";
    QTest::newRow("primaryLabel") << "primaryLabel"
                                  << "#FFFFFF"
                                  << "#0D0E10";
    QTest::newRow("primarySoft") << "primarySoft"
                                 << "#D3DAED"
                                 << "#333F5C";
    QTest::newRow("focus") << "focus"
                           << "#111216"
                           << "#F2F3F6";
    QTest::newRow("danger") << "danger"
                            << "#AD3934"
                            << "#F4A6A2";
    QTest::newRow("dangerLabel") << "dangerLabel"
                                 << "#FFFFFF"
                                 << "#101216";
    QTest::newRow("secondary") << "secondary"
                               << "#D6DAE3"
                               << "#272C39";
    QTest::newRow("secondaryLabel") << "secondaryLabel"
                                    << "#111216"
                                    << "#F2F3F6";
    QTest::newRow("bg1") << "bg1"
                         << "#E6E8EC"
                         << "#101216";
    QTest::newRow("bg2") << "bg2"
                         << "#C6CDDB"
                         << "#181C27";
    // White at partial opacity in both modes: 0x66 is 102 of 255, or 40 percent, when light, and
    // 0x0B is 11 of 255, about 4 percent, when dark.
    QTest::newRow("glass") << "glass"
                           << "#66FFFFFF"
                           << "#0BFFFFFF";
    QTest::newRow("glass2") << "glass2"
                            << "#ADFFFFFF"
                            << "#17FFFFFF";
    QTest::newRow("glassBorder") << "glassBorder"
                                 << "#C7FFFFFF"
                                 << "#14FFFFFF";
    QTest::newRow("card") << "card"
                          << "#D6FBFBFD"
                          << "#0EFFFFFF";
    QTest::newRow("cardBorder") << "cardBorder"
                                << "#F2FFFFFF"
                                << "#12FFFFFF";
    QTest::newRow("btnHover") << "btnHover"
                              << "#F2FFFFFF"
                              << "#21FFFFFF";
    // The light value is a dark tint and the dark value a white one, so the border shows against
    // either background. The hairline and track rows follow the same pattern.
    QTest::newRow("btnBorder") << "btnBorder"
                               << "#1A111216"
                               << "#1CFFFFFF";
    QTest::newRow("ink2") << "ink2"
                          << "#3C3F47"
                          << "#C5C9D2";
    QTest::newRow("inkMuted") << "inkMuted"
                              << "#6C717D"
                              << "#979CA8";
    QTest::newRow("hairline") << "hairline"
                              << "#14111216"
                              << "#12FFFFFF";
    QTest::newRow("hairline2") << "hairline2"
                               << "#2B111216"
                               << "#2BFFFFFF";
    QTest::newRow("blue") << "blue"
                          << "#6F8DD9"
                          << "#7F9BE6";
    QTest::newRow("blueInk") << "blueInk"
                             << "#3D5CAE"
                             << "#B3C5F6";
    QTest::newRow("red") << "red"
                         << "#DF6A65"
                         << "#E7736E";
    QTest::newRow("redInk") << "redInk"
                            << "#AD3934"
                            << "#F4A6A2";
    // The `red` of the same mode at alpha 0x29, 41 of 255 or about 16 percent. A change to `red`
    // has to be repeated here.
    QTest::newRow("redSoft") << "redSoft"
                             << "#29DF6A65"
                             << "#29E7736E";
    QTest::newRow("track") << "track"
                           << "#0F111216"
                           << "#12FFFFFF";
    QTest::newRow("rowHover") << "rowHover"
                              << "#0A111216"
                              << "#0BFFFFFF";
    // The light value is bg2's light colour at alpha 0x73, about 45 percent. The dark value is a
    // colour of its own, not taken from bg2.
    QTest::newRow("overlay") << "overlay"
                             << "#73C6CDDB"
                             << "#8C08090C";
}

void TestTheme::colourRoles()
{
    QFETCH(QString, role);
    QFETCH(QString, light);
    QFETCH(QString, dark);

    auto theme = createTheme();
    QVERIFY(theme);
    const QMetaObject *meta = theme->metaObject();
    // Looked up in the meta-object first, because property() on an unknown name just returns an
    // invalid value, and the failure would then read as a wrong colour, not as a missing role.
    const int index = meta->indexOfProperty(role.toUtf8().constData());
    QVERIFY2(index >= 0, qPrintable(role));
    QVERIFY2(!meta->property(index).isWritable(), "only dark may be written");

    QCOMPARE(argb(theme->property(role.toUtf8().constData())), argb(light));
    theme->setProperty("dark", true);
    QCOMPARE(argb(theme->property(role.toUtf8().constData())), argb(dark));
    // Switching back shows that the role is still bound to `dark`, and that the first change
    // didn't leave a fixed value behind.
    theme->setProperty("dark", false);
    QCOMPARE(argb(theme->property(role.toUtf8().constData())), argb(light));
}

void TestTheme::aliasesFollowTheirLabelRoles_data()
{
    QTest::addColumn<QString>("alias");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("light");
    QTest::addColumn<QString>("dark");

    QTest::newRow("onPrimary") << "onPrimary"
                               << "primaryLabel"
                               << "#FFFFFF"
                               << "#0D0E10";
    QTest::newRow("onSecondary") << "onSecondary"
                                 << "secondaryLabel"
                                 << "#111216"
                                 << "#F2F3F6";
}

// Checks each alias against both the literal and the live value of its target. The literal pins
// the colour, and the comparison with the target still ties the two names together if both are
// recoloured.
void TestTheme::aliasesFollowTheirLabelRoles()
{
    QFETCH(QString, alias);
    QFETCH(QString, target);
    QFETCH(QString, light);
    QFETCH(QString, dark);

    auto theme = createTheme();
    QVERIFY(theme);
    const QByteArray name = alias.toUtf8();
    // setProperty() returns false for a read-only property, but also for an undeclared name, where
    // it adds a dynamic property holding the value. The next line tells the two apart: a dynamic
    // property would read back as green, not as the light colour.
    QVERIFY(!theme->setProperty(name.constData(), QColor(Qt::green)));
    QCOMPARE(argb(theme->property(name.constData())), argb(light));
    QCOMPARE(argb(theme->property(name.constData())), argb(theme->property(target.toUtf8().constData())));
    theme->setProperty("dark", true);
    QCOMPARE(argb(theme->property(name.constData())), argb(dark));
    QCOMPARE(argb(theme->property(name.constData())), argb(theme->property(target.toUtf8().constData())));
}

// These colours have one value column because they must not react to `dark`.
void TestTheme::fixedColours_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value");

    QTest::newRow("heroText") << "heroText"
                              << "#FFFFFF";
    QTest::newRow("heroMuted") << "heroMuted"
                               << "#BFFFFFFF";
    QTest::newRow("heroControlBorder") << "heroControlBorder"
                                       << "#57FFFFFF";
    QTest::newRow("heroShade") << "heroShade"
                               << "#3D0D0E10";
    QTest::newRow("heroLabelSurface") << "heroLabelSurface"
                                      << "#AD0D0E10";
    QTest::newRow("heroLabelHover") << "heroLabelHover"
                                    << "#C70D0E10";
}

void TestTheme::fixedColours()
{
    QFETCH(QString, name);
    QFETCH(QString, value);

    auto theme = createTheme();
    QVERIFY(theme);
    const QByteArray property = name.toUtf8();
    QCOMPARE(argb(theme->property(property.constData())), argb(value));
    theme->setProperty("dark", true);
    // The same expected value as before the switch, which is the point of the test.
    QCOMPARE(argb(theme->property(property.constData())), argb(value));
}

// recordingGradient repeats the two colours of stopGradient, yet each list is checked under its
// own name.
void TestTheme::gradientLists_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("colours");

    QTest::newRow("heroRunning") << "heroRunning" << QStringList { "#4D6FD6", "#6F8DD9", "#9BB0EE" };
    QTest::newRow("heroIdle") << "heroIdle" << QStringList { "#121318", "#1D2029", "#2A2F3D" };
    QTest::newRow("stopGradient") << "stopGradient" << QStringList { "#EF7B76", "#D9534D" };
    QTest::newRow("startGradient") << "startGradient" << QStringList { "#87A2EA", "#5B7BE0" };
    QTest::newRow("recordingGradient") << "recordingGradient" << QStringList { "#EF7B76", "#D9534D" };
}

void TestTheme::gradientLists()
{
    QFETCH(QString, name);
    QFETCH(QStringList, colours);

    auto theme = createTheme();
    QVERIFY(theme);
    // Compared as text, without argb(), so the list entries must match in spelling too: six
    // upper-case digits with no alpha.
    for (int i = 0; i < colours.size(); ++i)
        QCOMPARE(token(theme.get(), name, QString::number(i)).toString(), colours.at(i));
    // Reading one past the end fixes the length. For heroRunning, with three colours, key "3" must
    // yield nothing, so an extra stop would be noticed.
    QVERIFY(!token(theme.get(), name, QString::number(colours.size())).isValid());
    theme->setProperty("dark", true);
    for (int i = 0; i < colours.size(); ++i)
        QCOMPARE(token(theme.get(), name, QString::number(i)).toString(), colours.at(i));
}

void TestTheme::tables_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("key");
    // A QVariant column lets whole numbers, fractions and "nothing" share one table. An empty
    // QVariant() means that the key must not exist.
    QTest::addColumn<QVariant>("value");

    QTest::newRow("size.xs") << "size"
                             << "xs" << QVariant(11.5);
    QTest::newRow("size.sm") << "size"
                             << "sm" << QVariant(12.5);
    QTest::newRow("size.base") << "size"
                               << "base" << QVariant(13);
    // Guards against the value being stored as an integer, which would turn 13.5 into a whole
    // number.
    QTest::newRow("size.md stays fractional") << "size"
                                              << "md" << QVariant(13.5);
    QTest::newRow("size.lg") << "size"
                             << "lg" << QVariant(15);
    QTest::newRow("size.xl") << "size"
                             << "xl" << QVariant(17);
    QTest::newRow("size.xxl") << "size"
                              << "xxl" << QVariant(22);
    QTest::newRow("size.kpi") << "size"
                              << "kpi" << QVariant(38);
    QTest::newRow("size.clock") << "size"
                                << "clock" << QVariant(68);
    QTest::newRow("radii.xs") << "radii"
                              << "xs" << QVariant(8);
    QTest::newRow("radii.sm") << "radii"
                              << "sm" << QVariant(14);
    QTest::newRow("radii.md") << "radii"
                              << "md" << QVariant(16);
    QTest::newRow("radii.lg") << "radii"
                              << "lg" << QVariant(18);
    QTest::newRow("radii.xl") << "radii"
                              << "xl" << QVariant(22);
    QTest::newRow("radii.xxl") << "radii"
                               << "xxl" << QVariant(26);
    QTest::newRow("controls.minTarget") << "controls"
                                        << "minTarget" << QVariant(44);
    QTest::newRow("controls.iconSm") << "controls"
                                     << "iconSm" << QVariant(18);
    QTest::newRow("controls.iconButtonLg") << "controls"
                                           << "iconButtonLg" << QVariant(64);
    QTest::newRow("controls.mainButton") << "controls"
                                         << "mainButton" << QVariant(104);
    QTest::newRow("controls.rowMinHeight") << "controls"
                                           << "rowMinHeight" << QVariant(54);
    QTest::newRow("controls.railWidth") << "controls"
                                        << "railWidth" << QVariant(128);
    QTest::newRow("controls.focusWidth") << "controls"
                                         << "focusWidth" << QVariant(2);
    QTest::newRow("controls.focusGap") << "controls"
                                       << "focusGap" << QVariant(2);
    QTest::newRow("motion.fast") << "motion"
                                 << "fast" << QVariant(200);
    QTest::newRow("a key no table holds") << "size"
                                          << "huge" << QVariant();
    // "base" exists in size but not in radii, so this row shows that a lookup stays inside the
    // table it names.
    QTest::newRow("a key of another table") << "radii"
                                            << "base" << QVariant();
}

void TestTheme::tables()
{
    QFETCH(QString, table);
    QFETCH(QString, key);
    QFETCH(QVariant, value);

    auto theme = createTheme();
    QVERIFY(theme);
    // The tables don't depend on the appearance, so each row must give the same answer in both
    // modes.
    for (bool dark : { false, true }) {
        theme->setProperty("dark", dark);
        const QVariant actual = token(theme.get(), table, key);
        // Compared before the number, because an absent entry would convert to 0 and couldn't be
        // told from a real zero.
        QCOMPARE(actual.isValid(), value.isValid());
        // Both sides go through double, so 13 held as an integer on one side and as a
        // floating-point number on the other still match.
        if (value.isValid())
            QCOMPARE(actual.toDouble(), value.toDouble());
    }
}

// Reads the channels one by one. The other colour tests parse the expected text with QColor as
// well, so they compare two results of the same reading order; the numbers here are independent of
// it.
void TestTheme::alphaComesFirst()
{
    auto theme = createTheme();
    QVERIFY(theme);
    // rowHover "#0A111216": the colour #111216 at alpha 10 of 255, not #0A1112 at alpha 0x16.
    const QColor rowHover = theme->property("rowHover").value<QColor>();
    QCOMPARE(rowHover.alpha(), 0x0A);
    QCOMPARE(rowHover.red(), 0x11);
    QCOMPARE(rowHover.green(), 0x12);
    QCOMPARE(rowHover.blue(), 0x16);
    const QColor glass = theme->property("glass").value<QColor>();
    QCOMPARE(glass.alpha(), 0x66);
    // rgb() fills the top byte with an opaque alpha, so the mask keeps just the 24 colour bits,
    // which must be white.
    QCOMPARE(glass.rgb() & 0xFFFFFFu, 0xFFFFFFu);
}

void TestTheme::switchingEmitsEachChangeOnce()
{
    // Counted on the QML side, where the window's bindings listen: an alias reports its change through
    // the QML notifier of its target.
    QQmlComponent component(m_engine.get());
    // The counters sit in an object of their own that the handlers reach by id. A handler is named
    // "on" plus the capitalised signal, so the signal onPrimaryChanged gives onOnPrimaryChanged.
    // windowHighlightedText is bound to the alias to show that an outside binding is re-evaluated,
    // not just that the signal fires.
    component.setData(R"(
        import QtQuick
        import Tallyway
        QtObject {
            property QtObject counts: QtObject {
                id: counts
                property int canvas: 0
                property int onPrimary: 0
                property int onSecondary: 0
                property int heroText: 0
            }
            property Theme theme: Theme {
                id: theme
                onCanvasChanged: ++counts.canvas
                onOnPrimaryChanged: ++counts.onPrimary
                onOnSecondaryChanged: ++counts.onSecondary
                onHeroTextChanged: ++counts.heroText
            }
            readonly property color windowHighlightedText: theme.onPrimary
        })",
        QUrl(QStringLiteral("qrc:/tst_theme/Counter.qml")));
    std::unique_ptr<QObject> probe(component.create());
    QVERIFY2(probe, qPrintable(component.errorString()));
    // Both pointers are borrowed from properties of the probe and must not be used after it is
    // destroyed.
    QObject *theme = probe->property("theme").value<QObject *>();
    QObject *counts = probe->property("counts").value<QObject *>();
    QVERIFY(theme);
    QVERIFY(counts);

    // Creation may already have counted the first evaluation of each binding; only the switch counts here.
    const auto count = [&](const char *name) { return counts->property(name).toInt(); };
    // Later checks are relative to these starting counts. If canvas stood at 1 here, it must read
    // 2 after the switch to dark and 3 after the switch back.
    const int canvas = count("canvas");
    const int onPrimary = count("onPrimary");
    const int onSecondary = count("onSecondary");
    const int heroText = count("heroText");

    theme->setProperty("dark", true);
    // An exact count, so a role that passes through an intermediate value and signals twice fails
    // just as one that doesn't signal at all.
    QCOMPARE(count("canvas"), canvas + 1);
    QCOMPARE(count("onPrimary"), onPrimary + 1);
    QCOMPARE(count("onSecondary"), onSecondary + 1);
    // heroText is the same in both modes, so the switch must not announce a change for it.
    QCOMPARE(count("heroText"), heroText);
    QCOMPARE(argb(probe->property("windowHighlightedText")), argb(QStringLiteral("#0D0E10")));

    theme->setProperty("dark", false);
    // Still measured from the first baseline, hence plus two after two switches.
    QCOMPARE(count("canvas"), canvas + 2);
    QCOMPARE(count("onPrimary"), onPrimary + 2);
    QCOMPARE(count("heroText"), heroText);
    QCOMPARE(argb(probe->property("windowHighlightedText")), argb(QStringLiteral("#FFFFFF")));
}

// Nothing here sets `dark`, so it pins the default the theme has before anything is bound to it.
void TestTheme::startsLight()
{
    auto theme = createTheme();
    QVERIFY(theme);
    QCOMPARE(theme->property("dark").toBool(), false);
    QCOMPARE(argb(theme->property("canvas")), argb(QStringLiteral("#E6E8EC")));
    QCOMPARE(argb(theme->property("onPrimary")), argb(QStringLiteral("#FFFFFF")));
    // The name given in createTheme() reads back from the returned object, which shows that the
    // object is the Theme itself and that a user of the type can name it.
    QCOMPARE(theme->objectName(), QStringLiteral("clientTheme"));
}

// Supplies main(), which creates the application object before the tests run. The .moc include
// after it is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestTheme)
#include "tst_theme.moc"
