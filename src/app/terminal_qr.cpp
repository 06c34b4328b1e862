/*
 * Encodes text as a QR code with libqrencode and draws it as text, packing two rows of modules
 * into each line with Unicode half blocks.
 */
#include "terminal_qr.h"

#include <qrencode.h>

#include <memory>

namespace morva {

QByteArray terminalQrCode(const QByteArray& text, bool colours)
{
    const std::unique_ptr<QRcode, void (*)(QRcode*)> code(
        QRcode_encodeString(text.constData(), 0, QR_ECLEVEL_M, QR_MODE_8, 1), QRcode_free);
    if (!code)
        return {};
    constexpr int Quiet = 4;
    const int width = code->width;
    const int side = width + 2 * Quiet;
    // Shifts padded coordinates onto the code, so the quiet zone and anything outside the code
    // read as light. The low bit of each data byte marks a dark module.
    const auto dark = [&](int x, int y) {
        x -= Quiet;
        y -= Quiet;
        return x >= 0 && y >= 0 && x < width && y < width && (code->data[y * width + x] & 1);
    };
    QByteArray out;
    // QR widths are odd, so side is odd as well. For width 21, side is 29, which gives 15 lines;
    // the last line pairs row 28 with row 29, which reads as light.
    for (int y = 0; y < side; y += 2) {
        if (colours)
            out += "\x1b[30;47m";
        for (int x = 0; x < side; ++x) {
            const bool top = dark(x, y);
            const bool bottom = dark(x, y + 1);
            out += top && bottom ? "\u2588" : top ? "\u2580" : bottom ? "\u2584" : " ";
        }
        if (colours)
            out += "\x1b[0m";
        out += '\n';
    }
    return out;
}

} // namespace morva
