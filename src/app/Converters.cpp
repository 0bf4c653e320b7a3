/*
 * Turns values from QML bindings into visibility flags, colours and hex text, falling back to a
 * fixed result when the type does not fit. It also relays badge colour changes as a growing
 * version number and adjusts text colours until they contrast enough with their background.
 */
#include "app/Converters.h"

#include "app/ProtocolColorCache.h"
#include "storage/ProtocolColorStore.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QQmlEngine>

#include <algorithm>
#include <cmath>

Converters::Converters(QObject* parent) : QObject(parent)
{
    // The outer callback only passes the work on: invokeMethod runs the inner lambda in this
    // object's own thread, queued if the change was reported from another one.
    m_subscription = ProtocolColorStore::ColorsChanged.Subscribe([this] {
        QMetaObject::invokeMethod(this, [this] {
            ++m_colorsVersion;
            emit colorsVersionChanged();
        });
    });
    // The token is captured by value because destroyed() is emitted from the QObject destructor,
    // when this class's members are already gone.
    connect(this, &QObject::destroyed, [token = m_subscription] { ProtocolColorStore::ColorsChanged.Unsubscribe(token); });
}

Converters* Converters::create(QQmlEngine* engine, QJSEngine*)
{
    return new Converters(engine);
}

bool Converters::booleanToVisibility(const QVariant& value)
{
    return value.typeId() == QMetaType::Bool && value.toBool();
}

// A null, a number or a text is not a boolean true, so each of them gives true here.
bool Converters::inverseBooleanToVisibility(const QVariant& value)
{
    return !booleanToVisibility(value);
}

QColor Converters::runningStatusColor(const QVariant& value)
{
    return booleanToVisibility(value) ? QColor(0x22, 0xc5, 0x5e) : QColor(0x9c, 0xa3, 0xaf);
}

QColor Converters::colorToBrush(const QVariant& value)
{
    if (value.typeId() == QMetaType::QColor)
        return value.value<QColor>();
    return QColor(Qt::transparent);
}

QString Converters::colorToHexString(const QVariant& value)
{
    if (value.typeId() != QMetaType::QColor)
        return QStringLiteral("#000000");
    const QColor c = value.value<QColor>();
    // Each channel is padded to two digits, so red 5 becomes "05"; (34, 197, 94) gives "#22C55E".
    return QStringLiteral("#%1%2%3")
        .arg(c.red(), 2, 16, QLatin1Char('0'))
        .arg(c.green(), 2, 16, QLatin1Char('0'))
        .arg(c.blue(), 2, 16, QLatin1Char('0'))
        .toUpper();
}

namespace {

// Undoes the sRGB curve per channel, then weights the channels by how bright they look; black
// gives 0 and white 1.
double relativeLuminance(const QColor& color)
{
    const auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) + 0.0722 * channel(color.blueF());
}

} // namespace

double Converters::ContrastRatio(const QColor& a, const QColor& b)
{
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    // The order of the colours does not matter. Black on white gives 1.05 / 0.05 = 21, equal
    // colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor Converters::readableOn(const QColor& color, const QColor& background)
{
    constexpr double Readable = 4.5;
    if (!color.isValid() || !background.isValid() || ContrastRatio(color, background) >= Readable)
        return color;
    // At a luminance of 0.18 black gives 0.23 / 0.05 = 4.6 and white 1.05 / 0.23 = 4.56, so the
    // chosen direction can reach 4.5 on either side of the limit.
    const bool darken = relativeLuminance(background) > 0.18;
    const QColor hsl = color.toHsl();
    float hue = 0, saturation = 0, lightness = 0, alpha = 0;
    hsl.getHslF(&hue, &saturation, &lightness, &alpha);
    QColor candidate = color;
    // Fifty steps of 0.02 span the whole lightness range, which bounds the loop. For #808080 on
    // white the ratio goes from about 3.95 to 4.24 to 4.56, so it stops after two steps.
    for (int step = 0; step < 50 && ContrastRatio(candidate, background) < Readable; ++step) {
        lightness = darken ? std::max(0.0F, lightness - 0.02F) : std::min(1.0F, lightness + 0.02F);
        candidate = QColor::fromHslF(hue, saturation, lightness, alpha).toRgb();
    }
    return candidate;
}

QColor Converters::protocolToBrush(const QVariant& value)
{
    const QString protocol = value.isNull() ? QString() : value.toString();
    return ProtocolColorCache::ColorFor(protocol);
}
