// The window's fonts: twelve faces in the module's resources. Every text of the window uses the family list
// TallyNum, Poppins, Noto Sans Hebrew, so these tests load the faces the way start-up does and check what the
// window relies on: each face answers to its family and weight, TallyNum holds Poppins's digits at one width
// (a running clock must not jitter) and shares Poppins's vertical metrics (mixing them must not move the
// baseline), and the application font takes each character from the family meant for it.
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QHash>
#include <QRawFont>
#include <QtEndian>
#include <QTest>

namespace {

const QString kTallyNum = QStringLiteral("TallyNum");
const QString kPoppins = QStringLiteral("Poppins");
const QString kHebrew = QStringLiteral("Noto Sans Hebrew");

struct Face
{
    const char *file;
    QString family;
};

// In the order start-up loads them: family by family, light to semibold.
const QList<Face> &faces()
{
    static const QList<Face> list { { "tallynum", kTallyNum }, { "poppins", kPoppins },
        { "noto_sans_hebrew", kHebrew } };
    return list;
}

struct Weight
{
    const char *file;
    QFont::Weight weight;
};

const QList<Weight> &weights()
{
    static const QList<Weight> list { { "light", QFont::Light }, { "regular", QFont::Normal },
        { "medium", QFont::Medium }, { "semibold", QFont::DemiBold } };
    return list;
}

QString resourcePath(const char *face, const char *weight)
{
    return QStringLiteral(":/qt/qml/Tallyway/fonts/%1_%2.ttf").arg(QLatin1String(face), QLatin1String(weight));
}

QFont face(const QString &family, QFont::Weight weight, int pixelSize)
{
    QFont font(family);
    font.setWeight(weight);
    font.setPixelSize(pixelSize);
    return font;
}

// The application font exactly as start-up builds it.
QFont applicationFont()
{
    QFont font;
    font.setFamilies({ kTallyNum, kPoppins, kHebrew });
    font.setPointSize(11);
    return font;
}

void addWeightColumns()
{
    QTest::addColumn<QFont::Weight>("weight");
    for (const Weight &weight : weights())
        QTest::newRow(weight.file) << weight.weight;
}

} // namespace

class TestFonts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void resourceFileLoads_data();
    void resourceFileLoads();
    void familyAnswersForEachWeight_data();
    void familyAnswersForEachWeight();

    void tallyNumHoldsOnlyTheDigits_data();
    void tallyNumHoldsOnlyTheDigits();
    void tallyNumDigitsShareOneWidth_data();
    void tallyNumDigitsShareOneWidth();
    void tallyNumKeepsPoppinsVerticalMetrics_data();
    void tallyNumKeepsPoppinsVerticalMetrics();

    void applicationFontTakesEachCharacterFromItsFamily_data();
    void applicationFontTakesEachCharacterFromItsFamily();
    void clockKeepsItsWidthAsItCounts_data();
    void clockKeepsItsWidthAsItCounts();

private:
    QHash<QString, int> m_ids;
};

void TestFonts::initTestCase()
{
    for (const Face &f : faces()) {
        for (const Weight &w : weights()) {
            const QString path = resourcePath(f.file, w.file);
            m_ids.insert(path, QFontDatabase::addApplicationFont(path));
        }
    }
}

void TestFonts::resourceFileLoads_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("family");
    QTest::addColumn<QFont::Weight>("weight");
    for (const Face &f : faces()) {
        for (const Weight &w : weights()) {
            QTest::addRow("%s %s", f.file, w.file) << resourcePath(f.file, w.file) << f.family << w.weight;
        }
    }
}

void TestFonts::resourceFileLoads()
{
    QFETCH(QString, path);
    QFETCH(QString, family);
    QFETCH(QFont::Weight, weight);

    QVERIFY2(QFile::exists(path), qPrintable(path));
    const int id = m_ids.value(path, -1);
    QVERIFY2(id != -1, qPrintable(path));
    QCOMPARE(QFontDatabase::applicationFontFamilies(id).value(0), family);

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QRawFont raw(file.readAll(), 20);
    QVERIFY(raw.isValid());
    QCOMPARE(raw.familyName(), family);
    QCOMPARE(raw.style(), QFont::StyleNormal);
    // The weight class the file declares (OS/2 usWeightClass, big-endian at offset 4): the font database sorts
    // the four files of a family by it.
    const QByteArray os2 = raw.fontTable("OS/2");
    QVERIFY(os2.size() >= 6);
    QCOMPARE(qFromBigEndian<quint16>(os2.constData() + 4), quint16(weight));
}

void TestFonts::familyAnswersForEachWeight_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<QFont::Weight>("weight");
    for (const Face &f : faces()) {
        for (const Weight &w : weights())
            QTest::addRow("%s %s", f.file, w.file) << f.family << w.weight;
    }
}

// The window asks for weights by family name alone ("Poppins", medium); each must come from its own file,
// not from a neighbouring weight or a synthesised one.
void TestFonts::familyAnswersForEachWeight()
{
    QFETCH(QString, family);
    QFETCH(QFont::Weight, weight);

    const QFontInfo info(face(family, weight, 20));
    QCOMPARE(info.family(), family);
    QCOMPARE(info.weight(), int(weight));
}

void TestFonts::tallyNumHoldsOnlyTheDigits_data()
{
    QTest::addColumn<QString>("path");
    for (const Weight &w : weights())
        QTest::newRow(w.file) << resourcePath("tallynum", w.file);
}

// Anything but a digit must fall through to Poppins or Noto Sans Hebrew.
void TestFonts::tallyNumHoldsOnlyTheDigits()
{
    QFETCH(QString, path);

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QRawFont raw(file.readAll(), 20);
    QVERIFY(raw.isValid());
    for (char16_t digit = u'0'; digit <= u'9'; ++digit)
        QVERIFY2(raw.supportsCharacter(QChar(digit)), qPrintable(QString(QChar(digit))));
    for (const char16_t other : { u' ', u':', u'.', u'-', u'a', u'A', u'\u05D0', u'\u0660', u'\u2007' })
        QVERIFY2(!raw.supportsCharacter(QChar(other)), qPrintable(QString(QChar(other))));
}

void TestFonts::tallyNumDigitsShareOneWidth_data()
{
    addWeightColumns();
}

void TestFonts::tallyNumDigitsShareOneWidth()
{
    QFETCH(QFont::Weight, weight);

    for (const int pixelSize : { 13, 17, 40, 96 }) {
        const QFontMetricsF tally(face(kTallyNum, weight, pixelSize));
        const QFontMetricsF poppins(face(kPoppins, weight, pixelSize));
        qreal widestPoppins = 0;
        for (char16_t digit = u'0'; digit <= u'9'; ++digit)
            widestPoppins = qMax(widestPoppins, poppins.horizontalAdvance(QChar(digit)));
        // Poppins's own digits differ ("1" is half as wide), so an equal width here proves the face is ours.
        QVERIFY(poppins.horizontalAdvance(QChar(u'1')) < widestPoppins);
        for (char16_t digit = u'0'; digit <= u'9'; ++digit) {
            const QByteArray what = QByteArray::number(pixelSize) + "px digit " + char(digit);
            QVERIFY2(qFuzzyCompare(tally.horizontalAdvance(QChar(digit)), widestPoppins), what.constData());
        }
        QVERIFY(qFuzzyCompare(
            tally.horizontalAdvance(QStringLiteral("1111")), tally.horizontalAdvance(QStringLiteral("8086"))));
    }
}

void TestFonts::tallyNumKeepsPoppinsVerticalMetrics_data()
{
    addWeightColumns();
}

void TestFonts::tallyNumKeepsPoppinsVerticalMetrics()
{
    QFETCH(QFont::Weight, weight);

    for (const int pixelSize : { 13, 17, 40, 96 }) {
        const QFontMetricsF tally(face(kTallyNum, weight, pixelSize));
        const QFontMetricsF poppins(face(kPoppins, weight, pixelSize));
        const QByteArray what = QByteArray::number(pixelSize) + "px";
        QVERIFY2(tally.ascent() > 0, what.constData());
        QVERIFY2(qFuzzyCompare(tally.ascent(), poppins.ascent()), what.constData());
        QVERIFY2(qFuzzyCompare(tally.descent(), poppins.descent()), what.constData());
        QVERIFY2(qFuzzyCompare(tally.height(), poppins.height()), what.constData());
        QVERIFY2(qFuzzyCompare(1 + tally.leading(), 1 + poppins.leading()), what.constData());
        QVERIFY2(qFuzzyCompare(tally.lineSpacing(), poppins.lineSpacing()), what.constData());
    }
}

void TestFonts::applicationFontTakesEachCharacterFromItsFamily_data()
{
    QTest::addColumn<QString>("character");
    QTest::addColumn<QString>("family");
    QTest::newRow("digit one from TallyNum") << QStringLiteral("1") << kTallyNum;
    QTest::newRow("digit eight from TallyNum") << QStringLiteral("8") << kTallyNum;
    QTest::newRow("colon from Poppins") << QStringLiteral(":") << kPoppins;
    QTest::newRow("latin letter from Poppins") << QStringLiteral("m") << kPoppins;
    QTest::newRow("middle dot from Poppins") << QStringLiteral("\u00B7") << kPoppins;
    QTest::newRow("hebrew alef from Noto Sans Hebrew") << QStringLiteral("\u05D0") << kHebrew;
    QTest::newRow("hebrew shin from Noto Sans Hebrew") << QStringLiteral("\u05E9") << kHebrew;
}

void TestFonts::applicationFontTakesEachCharacterFromItsFamily()
{
    QFETCH(QString, character);
    QFETCH(QString, family);

    QFont expected(family);
    expected.setPointSize(11);
    const qreal advance = QFontMetricsF(applicationFont()).horizontalAdvance(character);
    QVERIFY(advance > 0);
    QCOMPARE(advance, QFontMetricsF(expected).horizontalAdvance(character));
    // Guard against a false match: the neighbouring families draw this character at another width.
    for (const QString &other : { kTallyNum, kPoppins }) {
        if (other == family)
            continue;
        QFont font(other);
        font.setPointSize(11);
        QRawFont raw = QRawFont::fromFont(font);
        if (raw.isValid() && raw.familyName() == other && raw.supportsCharacter(character.at(0)))
            QVERIFY(!qFuzzyCompare(advance, QFontMetricsF(font).horizontalAdvance(character)));
    }
}

void TestFonts::clockKeepsItsWidthAsItCounts_data()
{
    QTest::addColumn<QString>("clock");
    QTest::addColumn<QString>("sameWidthAs");
    QTest::newRow("0:00:00 and 1:11:11") << QStringLiteral("0:00:00") << QStringLiteral("1:11:11");
    QTest::newRow("0:47:12 and 0:47:13") << QStringLiteral("0:47:12") << QStringLiteral("0:47:13");
    QTest::newRow("9:59:59 and 1:00:00") << QStringLiteral("9:59:59") << QStringLiteral("1:00:00");
    QTest::newRow("12:00:00 and 11:11:11") << QStringLiteral("12:00:00") << QStringLiteral("11:11:11");
    QTest::newRow("100:00:00 and 111:11:11") << QStringLiteral("100:00:00") << QStringLiteral("111:11:11");
    QTest::newRow("duration 00:00:07 and 17:21:11") << QStringLiteral("00:00:07") << QStringLiteral("17:21:11");
}

// The timer's clock is drawn in the application font at many sizes; its width must not change from one second
// to the next.
void TestFonts::clockKeepsItsWidthAsItCounts()
{
    QFETCH(QString, clock);
    QFETCH(QString, sameWidthAs);

    for (const qreal points : { 9.75, 11.0, 27.0, 48.0 }) {
        for (const Weight &w : weights()) {
            QFont font = applicationFont();
            font.setPointSizeF(points);
            font.setWeight(w.weight);
            const QFontMetricsF metrics(font);
            const QByteArray what = QByteArray::number(points) + "pt " + w.file;
            QVERIFY2(qFuzzyCompare(metrics.horizontalAdvance(clock), metrics.horizontalAdvance(sameWidthAs)),
                what.constData());
        }
    }
}

QTEST_MAIN(TestFonts)
#include "tst_fonts.moc"
