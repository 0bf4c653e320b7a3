#include "app/Converters.h"

#include "app/ProtocolColorCache.h"
#include "storage/ProtocolColorStore.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QQmlEngine>

Converters::Converters(QObject* parent) : QObject(parent)
{
    m_subscription = ProtocolColorStore::ColorsChanged.Subscribe([this] {
        QMetaObject::invokeMethod(this, [this] {
            ++m_colorsVersion;
            emit colorsVersionChanged();
        });
    });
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
    return QStringLiteral("#%1%2%3")
        .arg(c.red(), 2, 16, QLatin1Char('0'))
        .arg(c.green(), 2, 16, QLatin1Char('0'))
        .arg(c.blue(), 2, 16, QLatin1Char('0'))
        .toUpper();
}

QColor Converters::protocolToBrush(const QVariant& value)
{
    const QString protocol = value.isNull() ? QString() : value.toString();
    return ProtocolColorCache::ColorFor(protocol);
}
