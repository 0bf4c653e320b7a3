/*
 * Computes eased values from progress alone, keeping nothing between calls, so progress may run in
 * any order. A key-frame track finds the segment that holds t, eases within it, through the Bézier
 * solver when the frame has control points, and blends the two frame values.
 */
#include "app/Easings.h"

#include <QQmlEngine>

#include <algorithm>
#include <cmath>

Easings* Easings::create(QQmlEngine* engine, QJSEngine*)
{
    // The engine is the parent, so the singleton is destroyed with it.
    return new Easings(engine);
}

double Easings::cubicBezier(double t, double x1, double y1, double x2, double y2)
{
    t = std::clamp(t, 0.0, 1.0);
    // One coordinate at parameter s; the term of the start point is left out because that point is
    // 0.
    const auto coord = [](double s, double a, double b) {
        const double u = 1 - s;
        return 3 * u * u * s * a + 3 * u * s * s * b + s * s * s;
    };
    // Find the curve parameter whose x is t (x is monotonic for x1, x2 in [0, 1]).
    double lo = 0, hi = 1, s = t;
    // Forty halvings narrow the interval to 2^-40.
    for (int i = 0; i < 40; ++i) {
        s = (lo + hi) / 2;
        if (coord(s, x1, x2) < t)
            lo = s;
        else
            hi = s;
    }
    return coord(s, y1, y2);
}

double Easings::outCubic(double t)
{
    t = std::clamp(t, 0.0, 1.0);
    return 1 - std::pow(1 - t, 3);
}

double Easings::inCubic(double t)
{
    t = std::clamp(t, 0.0, 1.0);
    return t * t * t;
}

double Easings::keyFrames(double t, const QVariantList& frames)
{
    if (frames.isEmpty())
        return 0;
    double prevProgress = 0;
    double prevValue = frames.first().toList().value(1).toDouble();
    for (const QVariant& f : frames) {
        const QVariantList frame = f.toList();
        const double progress = frame.value(0).toDouble();
        const double value = frame.value(1).toDouble();
        // With frames [0, 0] and [0.5, 10], t = 0.25 gives local 0.5 and the value 5.
        if (t <= progress) {
            const double span = progress - prevProgress;
            // A segment of no length counts as finished, which avoids dividing by zero.
            const double local = span > 0 ? (t - prevProgress) / span : 1;
            double eased = local;
            if (frame.size() == 3 && frame.at(2).toString() == QStringLiteral("step"))
                eased = local >= 1 ? 1 : 0;
            else if (frame.size() >= 6)
                eased = cubicBezier(local, frame.at(2).toDouble(), frame.at(3).toDouble(), frame.at(4).toDouble(), frame.at(5).toDouble());
            return prevValue + (value - prevValue) * eased;
        }
        prevProgress = progress;
        prevValue = value;
    }
    // Past the last frame its value holds.
    return prevValue;
}
