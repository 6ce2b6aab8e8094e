#include "desktop/startfonts.h"

#include <QTextLayout>

#include <cmath>

namespace StartFonts {

const QList<Size> &firstFrame()
{
    // Tokens of the theme's type scale.
    static const QList<Size> sizes {
        { 11.5, QFont::Normal }, // xs
        { 11.5, QFont::Medium }, // xs
        { 12.5, QFont::Normal }, // sm
        { 13, QFont::Normal }, // base
        { 13, QFont::Medium }, // base
        { 15, QFont::DemiBold }, // lg
        { 18, QFont::Normal }, // xxl - 4: the timer's description
        { 68, QFont::Light, true }, // clock
    };
    return sizes;
}

double pointSize(double designPixels)
{
    return std::round(designPixels * 0.75 * 2) / 2;
}

QList<std::function<void()>> steps(const QFont &applicationFont)
{
    // A digit reaches the numeral face, a Latin letter the Latin face, a Hebrew letter the numeral
    // face's engine for Hebrew and the Hebrew face.
    static const QStringList samples { QStringLiteral("0"), QStringLiteral("a"), QStringLiteral("\u05D0") };
    QList<std::function<void()>> work;
    for (const Size &size : firstFrame()) {
        QFont font = applicationFont;
        font.setPointSizeF(pointSize(size.designPixels));
        font.setWeight(size.weight);
        for (const QString &sample : size.numeralsOnly ? samples.first(1) : samples) {
            work.append([font, sample] {
                QTextLayout layout(sample, font);
                layout.beginLayout();
                layout.createLine();
                layout.endLayout();
            });
        }
    }
    return work;
}

} // namespace StartFonts
