#pragma once

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

// The easing curves of the shell's animations, evaluated here so that a view
// animates one linear progress value and binds the eased values to it.
class Easings : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    static Easings* create(QQmlEngine*, QJSEngine*);

    // The cubic Bézier from (0,0) to (1,1) with the two control points, at time t.
    Q_INVOKABLE static double cubicBezier(double t, double x1, double y1, double x2, double y2);
    Q_INVOKABLE static double outCubic(double t); // 1 - (1 - t)^3
    Q_INVOKABLE static double inCubic(double t);  // t^3
    // A key-frame track at normalised progress t. Each frame is
    // [progress, value] (the first frame), or [progress, value, "step"],
    // [progress, value, "linear"] or [progress, value, x1, y1, x2, y2] (a
    // cubic Bézier for the segment ending at that frame).
    Q_INVOKABLE static double keyFrames(double t, const QVariantList& frames);

private:
    using QObject::QObject;
};
