// Draws MORVA's icon (the shapes of packaging/morva.svg) as PNG files of the given sizes:
//   morva-icon OUTDIR SIZE... writes OUTDIR/SIZExSIZE/morva.png
#include <QColor>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPen>

#include <cstdio>
#include <cstdlib>

namespace {

// The icon is drawn on a 64-unit grid and scaled to size: at 256 pixels the scale is 4, so the
// 60-unit rounded square becomes 240 pixels.
QImage draw(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // Filling with transparent keeps the corners outside the rounded square clear.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 64.0, size / 64.0);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x1d, 0x2b, 0x38));
    p.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);
    QPen green(QColor(0x3d, 0xdc, 0x5a), 4, Qt::SolidLine, Qt::RoundCap);
    p.setPen(green);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(32, 32), 18, 18);
    p.drawLine(QPointF(32, 7), QPointF(32, 21));
    p.drawLine(QPointF(32, 43), QPointF(32, 57));
    p.drawLine(QPointF(7, 32), QPointF(21, 32));
    p.drawLine(QPointF(43, 32), QPointF(57, 32));
    // The yellow dot is filled with no outline and drawn last, on top of the ring and its four
    // lines.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xf0, 0xc4, 0x19));
    p.drawEllipse(QPointF(32, 32), 5, 5);
    return image;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fputs("usage: morva-icon OUTDIR SIZE...\n", stderr);
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    for (int i = 2; i < argc; ++i) {
        // atoi gives 0 for a non-number, which the size check below refuses.
        const int size = std::atoi(argv[i]);
        const QString dir = out + QStringLiteral("/%1x%1").arg(size);
        // The first size that fails stops the run with exit code 1; icons already written stay on
        // disk.
        if (size <= 0 || !QDir().mkpath(dir) || !draw(size).save(dir + QStringLiteral("/morva.png"), "PNG")) {
            std::fprintf(stderr, "morva-icon: cannot write the %s pixel icon to %s\n", argv[i], qPrintable(dir));
            return 1;
        }
    }
    return 0;
}
