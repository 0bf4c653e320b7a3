/*
 * Draws the icon from vector shapes and cleans tooltip text. Each size is rendered afresh instead
 * of scaled from a bitmap, so edges stay sharp, and Icon() bundles the rendered sizes into one
 * QIcon.
 */
#include "app/TrayIconArt.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

QImage TrayIconArt::Render(int size, bool running)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Coordinates below are on a 32-unit grid: at size 64 the factor is 2 and the square spans
    // pixels 2 to 62.
    const qreal s = size / 32.0;
    p.scale(s, s);
    p.setPen(Qt::NoPen);
    p.setBrush(running ? QColor(0x16, 0xa3, 0x4a) : QColor(0x47, 0x55, 0x69));
    p.drawRoundedRect(QRectF(1, 1, 30, 30), 8, 8);
    QPainterPath wave;
    wave.moveTo(6, 18);
    wave.cubicTo(10, 10, 14, 10, 16, 16);
    wave.cubicTo(18, 22, 22, 22, 26, 14);
    p.setPen(QPen(Qt::white, 3.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(wave);
    return image;
}

QIcon TrayIconArt::Icon(bool running)
{
    QIcon icon;
    for (int size : {16, 20, 22, 24, 32, 48, 64, 128})
        icon.addPixmap(QPixmap::fromImage(Render(size, running)));
    return icon;
}

QString TrayIconArt::TooltipText(const QString& text)
{
    constexpr int MaxLength = 120;
    QString out;
    out.reserve(qMin(text.size(), qsizetype(MaxLength)));
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool bidiControl = (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069) || u == 0x200E || u == 0x200F || u == 0x061C;
        if (bidiControl)
            continue;
        // A blank instead of nothing keeps words apart; simplified() then merges runs, so "a\r\nb"
        // ends as "a b".
        out += (c.category() == QChar::Other_Control || u == 0x2028 || u == 0x2029) ? QChar(u' ') : c;
    }
    out = out.simplified();
    // 121 characters become 119 plus the ellipsis, exactly 120.
    if (out.size() > MaxLength)
        out = out.left(MaxLength - 1) + QChar(0x2026);
    return out;
}
