// Writes the program's icon, as the window and tray draw it, for installation:
// one PNG per hicolor size, and the multi-size icon file the launcher entry
// the program writes for itself points at.
//
//   export_icons <hicolor folder> <icon name> <icon file>

#include "app/TrayIconArt.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSaveFile>
#include <QtEndian>

#include <cstdio>
#include <vector>

namespace {

void appendLe16(QByteArray& out, quint16 v)
{
    const quint16 le = qToLittleEndian(v);
    out.append(reinterpret_cast<const char*>(&le), sizeof le);
}

void appendLe32(QByteArray& out, quint32 v)
{
    const quint32 le = qToLittleEndian(v);
    out.append(reinterpret_cast<const char*>(&le), sizeof le);
}

// One frame as an uncompressed 32-bit device-independent bitmap, the frame
// format every reader of icon files knows: BGRA rows bottom-up, then an
// all-clear AND mask (the alpha channel carries the shape).
QByteArray bitmapFrame(const QImage& art)
{
    const QImage image = art.convertToFormat(QImage::Format_ARGB32);
    const int size = image.width();
    const int maskStride = ((size + 31) / 32) * 4;
    QByteArray out;
    appendLe32(out, 40);
    appendLe32(out, quint32(size));
    appendLe32(out, quint32(size * 2)); // colour rows and mask rows
    appendLe16(out, 1);
    appendLe16(out, 32);
    appendLe32(out, 0); // uncompressed
    appendLe32(out, quint32(size * size * 4 + size * maskStride));
    appendLe32(out, 0);
    appendLe32(out, 0);
    appendLe32(out, 0);
    appendLe32(out, 0);
    for (int y = size - 1; y >= 0; --y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < size; ++x) {
            const QRgb p = row[x];
            out.append(char(qBlue(p)));
            out.append(char(qGreen(p)));
            out.append(char(qRed(p)));
            out.append(char(qAlpha(p)));
        }
    }
    out.append(QByteArray(size * maskStride, '\0'));
    return out;
}

QByteArray iconFile(const std::vector<int>& sizes)
{
    std::vector<QByteArray> frames;
    for (int size : sizes)
        frames.push_back(bitmapFrame(TrayIconArt::Render(size, false)));
    QByteArray out;
    appendLe16(out, 0);
    appendLe16(out, 1); // icon
    appendLe16(out, quint16(sizes.size()));
    quint32 offset = quint32(6 + 16 * sizes.size());
    for (size_t i = 0; i < sizes.size(); ++i) {
        out.append(char(sizes[i] >= 256 ? 0 : sizes[i])); // 0 stands for 256
        out.append(char(sizes[i] >= 256 ? 0 : sizes[i]));
        out.append(char(0)); // no palette
        out.append(char(0));
        appendLe16(out, 1);
        appendLe16(out, 32);
        appendLe32(out, quint32(frames[i].size()));
        appendLe32(out, offset);
        offset += quint32(frames[i].size());
    }
    for (const QByteArray& frame : frames)
        out.append(frame);
    return out;
}

bool writeFile(const QString& path, const QByteArray& content)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size() && file.commit();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: export_icons <hicolor folder> <icon name> <icon file>\n");
        return 2;
    }
    const QString hicolor = QFile::decodeName(argv[1]);
    const QString name = QFile::decodeName(argv[2]);
    const QString ico = QFile::decodeName(argv[3]);

    for (int size : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        const QString path = QStringLiteral("%1/%2x%2/apps/%3.png").arg(hicolor).arg(size).arg(name);
        if (!TrayIconArt::Render(size, false).save(&buffer, "PNG") || !writeFile(path, png)) {
            std::fprintf(stderr, "export_icons: cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    if (!writeFile(ico, iconFile({16, 24, 32, 48, 64, 128}))) {
        std::fprintf(stderr, "export_icons: cannot write %s\n", qPrintable(ico));
        return 1;
    }
    return 0;
}
