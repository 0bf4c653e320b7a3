#pragma once

#include <QColor>
#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

// The views' value converters, one QML singleton. "Visibility" is QML's
// `visible`: true for Visible, false for Collapsed.
class Converters : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QColor runningColor READ runningColor CONSTANT)
    Q_PROPERTY(QColor stoppedColor READ stoppedColor CONSTANT)
    Q_PROPERTY(int colorsVersion READ colorsVersion NOTIFY colorsVersionChanged)
public:
    static Converters* create(QQmlEngine*, QJSEngine*);

    // Only a real boolean true counts (not the text "true", not a number).
    Q_INVOKABLE static bool booleanToVisibility(const QVariant& value);
    Q_INVOKABLE static bool inverseBooleanToVisibility(const QVariant& value);
    // The running indicator: true gives the running colour, anything else the stopped one.
    Q_INVOKABLE static QColor runningStatusColor(const QVariant& value);
    // A colour gives itself; anything else transparent.
    Q_INVOKABLE static QColor colorToBrush(const QVariant& value);
    // "#RRGGBB" (alpha dropped); "#000000" for anything that is no colour.
    Q_INVOKABLE static QString colorToHexString(const QVariant& value);
    // The protocol's badge colour ("" for null), one shared object per colour.
    Q_INVOKABLE static QColor protocolToBrush(const QVariant& value);
    // `color` as text on `background`: itself when it reads well enough (4.5:1),
    // else the same hue darkened (light background) or lightened (dark one)
    // until it does. Coloured labels such as the protocol names stay legible
    // whatever colours the user picked and whichever theme is on.
    Q_INVOKABLE static QColor readableOn(const QColor& color, const QColor& background);
    // The contrast ratio of two opaque colours, from 1 to 21.
    static double ContrastRatio(const QColor& a, const QColor& b);

    QColor runningColor() const { return QColor(0x22, 0xc5, 0x5e); }
    QColor stoppedColor() const { return QColor(0x9c, 0xa3, 0xaf); }
    // Bumped when the badge colours change, so bindings that pass it along re-evaluate.
    int colorsVersion() const { return m_colorsVersion; }

signals:
    void colorsVersionChanged();

private:
    explicit Converters(QObject* parent = nullptr);
    int m_colorsVersion = 0;
    int m_subscription = 0;
};
