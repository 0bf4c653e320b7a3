/*
 * Draws a named icon as one stroked path. The outline is built in grid units at each paint, and
 * the painter is moved and scaled to fit the item, so line width grows with the shape. A new name
 * or colour signals its change and asks for a repaint.
 */
#include "app/Glyph.h"

#include <QPainter>
#include <QPen>

#include <cmath>
#include <numbers>

namespace {

constexpr double Pi = std::numbers::pi;

// An arc as a 2D canvas draws it: angles in radians, clockwise on screen from
// `from` to `to`, joined by a line to whatever the path drew last.
void arc(QPainterPath& path, double cx, double cy, double r, double from, double to)
{
    const QPointF start(cx + r * std::cos(from), cy + r * std::sin(from));
    // With a point already in the path, arcTo first draws a line to the arc's start. Callers that
    // want a separate ring therefore move to its rightmost point beforehand.
    if (path.elementCount() == 0)
        path.moveTo(start);
    // Qt counts degrees counter-clockwise, so start and sweep are both negated. From -0.3π to 1.3π
    // becomes a start of 54° and a sweep of -288°.
    path.arcTo(QRectF(cx - r, cy - r, 2 * r, 2 * r), -from * 180 / Pi, -(to - from) * 180 / Pi);
}

// Two curves between the corners at x = 1.5 and x = 14.5. The path ends at the left corner, so
// whatever follows must move away first.
void eye(QPainterPath& path)
{
    path.moveTo(1.5, 8);
    path.cubicTo(4, 3.5, 12, 3.5, 14.5, 8);
    path.cubicTo(12, 12.5, 4, 12.5, 1.5, 8);
}

} // namespace

Glyph::Glyph(QQuickItem* parent) : QQuickPaintedItem(parent)
{
    setImplicitSize(16, 16);
    setAntialiasing(true);
}

void Glyph::setName(const QString& name)
{
    if (m_name == name)
        return;
    m_name = name;
    emit nameChanged();
    update();
}

void Glyph::setColor(const QColor& color)
{
    if (m_color == color)
        return;
    m_color = color;
    emit colorChanged();
    update();
}

void Glyph::paint(QPainter* painter)
{
    // The shorter side decides: a 32×20 item gives s = 1.25, a 20×20 drawing with 6 units free at
    // the left and right.
    const double s = std::min(width(), height()) / 16;
    if (s <= 0)
        return;
    painter->setRenderHint(QPainter::Antialiasing);
    // The offset is in item units, so it must come before the scale, which would otherwise
    // multiply it.
    painter->translate((width() - 16 * s) / 2, (height() - 16 * s) / 2);
    painter->scale(s, s);
    QPen pen(m_color, 1.5);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    // Stroked and never filled, so closed shapes stay hollow.
    painter->strokePath(Path(m_name), pen);
}

QPainterPath Glyph::Path(const QString& name)
{
    QPainterPath p;
    // Names are compared exactly, case included.
    if (name == u"back") {
        p.moveTo(10, 3);
        p.lineTo(5, 8);
        p.lineTo(10, 13);
    } else if (name == u"close") {
        p.moveTo(4, 4);
        p.lineTo(12, 12);
        p.moveTo(12, 4);
        p.lineTo(4, 12);
    } else if (name == u"compact") {
        p.addRect(2.5, 6.5, 11, 5);
        p.moveTo(5, 3.5);
        p.lineTo(11, 3.5);
    } else if (name == u"expand") {
        p.addRect(2.5, 2.5, 11, 11);
        p.moveTo(5.5, 5.5);
        p.lineTo(10.5, 5.5);
    } else if (name == u"copy") {
        p.addRect(5.5, 5.5, 8, 8);
        p.moveTo(3, 10.5);
        p.lineTo(2.5, 10.5);
        p.lineTo(2.5, 2.5);
        p.lineTo(10.5, 2.5);
        p.lineTo(10.5, 3);
    } else if (name == u"check") {
        p.moveTo(3, 8.5);
        p.lineTo(6.5, 12);
        p.lineTo(13, 4.5);
    } else if (name == u"power") {
        // Runs clockwise from upper right through the bottom to upper left, leaving a gap of 72°
        // at the top for the upright line.
        arc(p, 8, 8.5, 5.5, -Pi * 0.3, Pi * 1.3);
        p.moveTo(8, 2);
        p.lineTo(8, 8);
    } else if (name == u"clear") {
        p.moveTo(3, 4.5);
        p.lineTo(13, 4.5);
        p.moveTo(6, 4.5);
        p.lineTo(6.5, 13.5);
        p.lineTo(9.5, 13.5);
        p.lineTo(10, 4.5);
        p.moveTo(6.5, 2.5);
        p.lineTo(9.5, 2.5);
    } else if (name == u"settings") {
        arc(p, 8, 8, 2.5, 0, Pi * 2);
        // Eight spokes, 45° apart, from radius 4.5 to 6.5, clear of the ring of radius 2.5.
        for (int i = 0; i < 8; ++i) {
            const double a = i * Pi / 4;
            p.moveTo(8 + std::cos(a) * 4.5, 8 + std::sin(a) * 4.5);
            p.lineTo(8 + std::cos(a) * 6.5, 8 + std::sin(a) * 6.5);
        }
    } else if (name == u"route") {
        arc(p, 4, 12, 1.8, 0, Pi * 2);
        // 13.8 is 12 + 1.8, where the second ring starts; without this move a line would join the
        // two rings.
        p.moveTo(13.8, 4);
        arc(p, 12, 4, 1.8, 0, Pi * 2);
        p.moveTo(5.5, 11);
        p.cubicTo(9, 10, 7, 5, 10.5, 4.8);
    } else if (name == u"eye" || name == u"preview") {
        eye(p);
        // 10.2 is 8 + 2.2, the start of the inner ring, so no line runs to it from the eye's
        // corner.
        p.moveTo(10.2, 8);
        arc(p, 8, 8, 2.2, 0, Pi * 2);
    } else if (name == u"eyeoff") {
        eye(p);
        p.moveTo(3, 13);
        p.lineTo(13, 3);
    } else if (name == u"refresh") {
        arc(p, 8, 8, 5, -Pi * 0.1, Pi * 1.6);
        p.moveTo(13.2, 3);
        p.lineTo(13, 7.2);
        p.lineTo(9, 6.4);
    } else if (name == u"edit") {
        p.moveTo(3, 13);
        p.lineTo(3.5, 10.5);
        p.lineTo(10.5, 3.5);
        p.lineTo(12.5, 5.5);
        p.lineTo(5.5, 12.5);
        p.closeSubpath();
    } else if (name == u"add") {
        p.moveTo(8, 3);
        p.lineTo(8, 13);
        p.moveTo(3, 8);
        p.lineTo(13, 8);
    } else if (name == u"list") {
        p.moveTo(3, 4.5);
        p.lineTo(13, 4.5);
        p.moveTo(3, 8);
        p.lineTo(13, 8);
        p.moveTo(3, 11.5);
        p.lineTo(13, 11.5);
    } else if (name == u"folder") {
        p.moveTo(2, 12.5);
        p.lineTo(2, 3.5);
        p.lineTo(6, 3.5);
        p.lineTo(7.5, 5);
        p.lineTo(14, 5);
        p.lineTo(14, 12.5);
        p.closeSubpath();
    } else if (name == u"program") {
        p.addRect(2.5, 3, 11, 10);
        p.moveTo(2.5, 5.5);
        p.lineTo(13.5, 5.5);
        p.moveTo(5, 8);
        p.lineTo(7, 9.5);
        p.lineTo(5, 11);
    } else {
        // An empty name, the default of a new item, also ends here.
        arc(p, 8, 8, 3, 0, Pi * 2);
    }
    return p;
}
