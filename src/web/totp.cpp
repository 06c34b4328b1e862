/*
 * Implements RFC 4648 base32 and the HOTP and TOTP codes of RFCs 4226 and 6238 over HMAC-SHA1.
 * totpAt turns a Unix time into a step count with timeStep and passes it to hotp as the counter.
 * otpauthUri builds the enrollment URI from a secret that is already base32-encoded.
 */
#include "web/totp.h"

#include <QMessageAuthenticationCode>
#include <QUrl>

namespace morva::totp {

namespace {

constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

int base32Value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a';
    if (c >= '2' && c <= '7')
        return c - '2' + 26;
    return -1;
}

} // namespace

QByteArray base32Encode(QByteArrayView bytes)
{
    QByteArray out;
    // Five bits per character, rounded up: 1 byte needs 2 characters, and 5 bytes need 8.
    out.reserve((bytes.size() * 8 + 4) / 5);
    quint32 buffer = 0;
    int bits = 0;
    for (const char byte : bytes) {
        buffer = (buffer << 8) | quint8(byte);
        bits += 8;
        while (bits >= 5) {
            out += Alphabet[(buffer >> (bits - 5)) & 31];
            bits -= 5;
        }
    }
    // Leftover bits are shifted up and padded with zeros. After one byte, 3 bits remain and become
    // the top bits of the second character.
    if (bits > 0)
        out += Alphabet[(buffer << (5 - bits)) & 31];
    return out;
}

std::optional<QByteArray> base32Decode(QByteArrayView text)
{
    while (text.endsWith('='))
        text.chop(1);
    // 8 characters carry 5 bytes; a group of 1, 3 or 6 characters ends no byte sequence.
    const qsizetype rest = text.size() % 8;
    // A valid final group has 0, 2, 4, 5 or 7 characters, for 0 to 4 trailing bytes; no byte
    // string encodes to the other counts.
    if (rest == 1 || rest == 3 || rest == 6)
        return std::nullopt;
    QByteArray out;
    out.reserve(text.size() * 5 / 8);
    quint32 buffer = 0;
    int bits = 0;
    // base32Value maps a to z the same as A to Z. Two characters carry 10 bits, so they give one
    // byte and leave 2 bits, which the check after the loop requires to be zero.
    for (const char c : text) {
        const int v = base32Value(c);
        if (v < 0)
            return std::nullopt;
        buffer = (buffer << 5) | quint32(v);
        bits += 5;
        if (bits >= 8) {
            out += char((buffer >> (bits - 8)) & 0xff);
            bits -= 8;
        }
    }
    // The bits left over only fill the last character: a canonical encoding has them zero.
    if (buffer & ((1u << bits) - 1))
        return std::nullopt;
    return out;
}

QByteArray hotp(QByteArrayView key, quint64 counter, int digits)
{
    QByteArray message(8, '\0');
    // The counter is written big-endian: counter 1 becomes seven zero bytes followed by 0x01.
    for (int i = 7; i >= 0; --i) {
        message[i] = char(counter & 0xff);
        counter >>= 8;
    }
    const QByteArray mac = QMessageAuthenticationCode::hash(message, key.toByteArray(), QCryptographicHash::Sha1);
    // Dynamic truncation: four bytes at the offset the last nibble names, top bit cleared.
    const int offset = mac.at(mac.size() - 1) & 0x0f;
    // SHA-1 gives 20 bytes and offset is at most 15, so offset + 3 stays inside the MAC.
    const quint32 binary = (quint32(quint8(mac[offset]) & 0x7f) << 24) | (quint32(quint8(mac[offset + 1])) << 16) |
                           (quint32(quint8(mac[offset + 2])) << 8) | quint32(quint8(mac[offset + 3]));
    quint32 modulus = 1;
    for (int i = 0; i < digits; ++i)
        modulus *= 10;
    // For 6 digits the modulus is 1000000, and a remainder of 1234 comes out as "001234".
    return QByteArray::number(binary % modulus).rightJustified(digits, '0');
}

qint64 timeStep(qint64 unixTime)
{
    // This is floor division for negative times too: -1 and -30 both give step -1, where plain
    // division would give 0 for -1.
    return unixTime >= 0 ? unixTime / Period : -((-unixTime + Period - 1) / Period);
}

QByteArray totpAt(QByteArrayView key, qint64 unixTime, int digits)
{
    return hotp(key, quint64(timeStep(unixTime)), digits);
}

QByteArray otpauthUri(const QString& account, QByteArrayView secretBase32)
{
    return "otpauth://totp/MORVA:" + QUrl::toPercentEncoding(account) + "?secret=" + secretBase32.toByteArray() +
           "&issuer=MORVA&algorithm=SHA1&digits=" + QByteArray::number(Digits) +
           "&period=" + QByteArray::number(Period);
}

} // namespace morva::totp
