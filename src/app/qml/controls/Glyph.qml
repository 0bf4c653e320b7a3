import QtQuick

// The small line icons of the shell, drawn here so that no icon font or
// image of another product is needed.
Canvas {
    id: glyph
    property string name: ""
    property color color: "black"
    implicitWidth: 16
    implicitHeight: 16
    onNameChanged: requestPaint()
    onColorChanged: requestPaint()
    onWidthChanged: requestPaint()
    onHeightChanged: requestPaint()

    onPaint: {
        const ctx = getContext("2d");
        ctx.reset();
        const s = Math.min(width, height) / 16;
        ctx.save();
        ctx.translate((width - 16 * s) / 2, (height - 16 * s) / 2);
        ctx.scale(s, s);
        ctx.strokeStyle = glyph.color;
        ctx.fillStyle = glyph.color;
        ctx.lineWidth = 1.5;
        ctx.lineCap = "round";
        ctx.lineJoin = "round";
        ctx.beginPath();
        switch (glyph.name) {
        case "back":
            ctx.moveTo(10, 3); ctx.lineTo(5, 8); ctx.lineTo(10, 13);
            break;
        case "close":
            ctx.moveTo(4, 4); ctx.lineTo(12, 12); ctx.moveTo(12, 4); ctx.lineTo(4, 12);
            break;
        case "compact":
            ctx.rect(2.5, 6.5, 11, 5); ctx.moveTo(5, 3.5); ctx.lineTo(11, 3.5);
            break;
        case "expand":
            ctx.rect(2.5, 2.5, 11, 11); ctx.moveTo(5.5, 5.5); ctx.lineTo(10.5, 5.5);
            break;
        case "copy":
            ctx.rect(5.5, 5.5, 8, 8); ctx.moveTo(3, 10.5); ctx.lineTo(2.5, 10.5); ctx.lineTo(2.5, 2.5);
            ctx.lineTo(10.5, 2.5); ctx.lineTo(10.5, 3);
            break;
        case "check":
            ctx.moveTo(3, 8.5); ctx.lineTo(6.5, 12); ctx.lineTo(13, 4.5);
            break;
        case "power":
            ctx.arc(8, 8.5, 5.5, -Math.PI * 0.3, Math.PI * 1.3, false); ctx.moveTo(8, 2); ctx.lineTo(8, 8);
            break;
        case "clear":
            ctx.moveTo(3, 4.5); ctx.lineTo(13, 4.5); ctx.moveTo(6, 4.5); ctx.lineTo(6.5, 13.5); ctx.lineTo(9.5, 13.5);
            ctx.lineTo(10, 4.5); ctx.moveTo(6.5, 2.5); ctx.lineTo(9.5, 2.5);
            break;
        case "settings":
            ctx.arc(8, 8, 2.5, 0, Math.PI * 2, false);
            for (let i = 0; i < 8; ++i) {
                const a = i * Math.PI / 4;
                ctx.moveTo(8 + Math.cos(a) * 4.5, 8 + Math.sin(a) * 4.5);
                ctx.lineTo(8 + Math.cos(a) * 6.5, 8 + Math.sin(a) * 6.5);
            }
            break;
        case "route":
            ctx.arc(4, 12, 1.8, 0, Math.PI * 2, false); ctx.moveTo(13.8, 4); ctx.arc(12, 4, 1.8, 0, Math.PI * 2, false);
            ctx.moveTo(5.5, 11); ctx.bezierCurveTo(9, 10, 7, 5, 10.5, 4.8);
            break;
        case "eye":
            ctx.moveTo(1.5, 8); ctx.bezierCurveTo(4, 3.5, 12, 3.5, 14.5, 8); ctx.bezierCurveTo(12, 12.5, 4, 12.5, 1.5, 8);
            ctx.moveTo(10.2, 8); ctx.arc(8, 8, 2.2, 0, Math.PI * 2, false);
            break;
        case "eyeoff":
            ctx.moveTo(1.5, 8); ctx.bezierCurveTo(4, 3.5, 12, 3.5, 14.5, 8); ctx.bezierCurveTo(12, 12.5, 4, 12.5, 1.5, 8);
            ctx.moveTo(3, 13); ctx.lineTo(13, 3);
            break;
        case "refresh":
            ctx.arc(8, 8, 5, -Math.PI * 0.1, Math.PI * 1.6, false); ctx.moveTo(13.2, 3); ctx.lineTo(13, 7.2); ctx.lineTo(9, 6.4);
            break;
        case "edit":
            ctx.moveTo(3, 13); ctx.lineTo(3.5, 10.5); ctx.lineTo(10.5, 3.5); ctx.lineTo(12.5, 5.5); ctx.lineTo(5.5, 12.5);
            ctx.closePath();
            break;
        case "add":
            ctx.moveTo(8, 3); ctx.lineTo(8, 13); ctx.moveTo(3, 8); ctx.lineTo(13, 8);
            break;
        case "list":
            ctx.moveTo(3, 4.5); ctx.lineTo(13, 4.5); ctx.moveTo(3, 8); ctx.lineTo(13, 8); ctx.moveTo(3, 11.5); ctx.lineTo(13, 11.5);
            break;
        case "folder":
            ctx.moveTo(2, 12.5); ctx.lineTo(2, 3.5); ctx.lineTo(6, 3.5); ctx.lineTo(7.5, 5); ctx.lineTo(14, 5); ctx.lineTo(14, 12.5);
            ctx.closePath();
            break;
        case "program":
            ctx.rect(2.5, 3, 11, 10); ctx.moveTo(2.5, 5.5); ctx.lineTo(13.5, 5.5); ctx.moveTo(5, 8); ctx.lineTo(7, 9.5);
            ctx.lineTo(5, 11);
            break;
        case "preview":
            ctx.moveTo(1.5, 8); ctx.bezierCurveTo(4, 3.5, 12, 3.5, 14.5, 8); ctx.bezierCurveTo(12, 12.5, 4, 12.5, 1.5, 8);
            ctx.moveTo(10.2, 8); ctx.arc(8, 8, 2.2, 0, Math.PI * 2, false);
            break;
        default:
            ctx.arc(8, 8, 3, 0, Math.PI * 2, false);
            break;
        }
        ctx.stroke();
        ctx.restore();
    }
}
