#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace morva {

// A self-signed certificate and its private key in PEM, for a first try of the web console's HTTPS.
struct SelfSignedPair {
    QByteArray certificate;
    QByteArray privateKey; // PKCS#8, not encrypted: the file is owner-only
};

// An EC P-256 key and a certificate for it, valid `days` days from now, subject CN the first name,
// subjectAltName every name (an IPv4 or IPv6 address as an IP entry, anything else as DNS). Nothing
// with `error` set when OpenSSL fails.
std::optional<SelfSignedPair> makeSelfSignedPair(const QStringList& names, int days, QByteArray& error);

// The tool --make-cert: writes web-cert.pem and web-key.pem into the data folder `root` (neither may
// exist), for localhost, 127.0.0.1 and this machine's name. Returns the exit code.
int runMakeCert(const QString& root);

} // namespace morva
