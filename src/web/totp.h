#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace morva::totp {

// One-time codes of RFC 4226 (HOTP) and RFC 6238 (TOTP) with HMAC-SHA1, the only algorithm every
// authenticator app reads, and the base32 of RFC 4648 their secrets are written in.

constexpr int Digits = 6;
constexpr qint64 Period = 30; // seconds per time step

// RFC 4648 base32 (A-Z2-7) without the "=" padding, as authenticator apps take it.
QByteArray base32Encode(QByteArrayView bytes);
// The bytes of a base32 text: upper or lower case, trailing "=" padding optional. Nothing for a
// character outside the alphabet, a length no encoding has, or stray bits in the last character.
std::optional<QByteArray> base32Decode(QByteArrayView text);

// The HOTP value of `key` at `counter`, `digits` decimal digits with leading zeros.
QByteArray hotp(QByteArrayView key, quint64 counter, int digits = Digits);
// The time step of a Unix time (floor(t / 30); before 1970: negative).
qint64 timeStep(qint64 unixTime);
// The TOTP value of `key` at a Unix time.
QByteArray totpAt(QByteArrayView key, qint64 unixTime, int digits = Digits);

// "otpauth://totp/MORVA:NAME?secret=...&issuer=MORVA&algorithm=SHA1&digits=6&period=30", NAME
// percent-encoded.
QByteArray otpauthUri(const QString& account, QByteArrayView secretBase32);

} // namespace morva::totp
