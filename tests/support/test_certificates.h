#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>

namespace morva::test {

// Throw-away certificates made with the openssl command in a temporary folder: a certificate
// authority, server certificates it signed, and self-signed ones. Nothing outside the folder is
// touched, and nothing here is trusted by the system.
class TestCertificates final {
public:
    struct Pair {
        QString cert; // PEM
        QString key;  // PEM, unencrypted
    };

    static constexpr const char* Program = "openssl";
    static bool available();

    // Makes the authority; false with errorString() when openssl failed.
    bool makeAuthority();
    QString authorityCert() const { return m_dir.filePath(QStringLiteral("ca.pem")); }
    // Diffie-Hellman parameters for a server (the standard ffdhe2048 group), made with the authority.
    QString dhParameters() const { return m_dir.filePath(QStringLiteral("dh.pem")); }

    // A server certificate for host (an IP address or a DNS name), signed by the authority or by
    // itself. name is the file stem in the folder.
    std::optional<Pair> issue(const QString& name, const QString& host, bool selfSigned);

    // What `openssl x509 -fingerprint -sha256` prints, e.g. "sha256 Fingerprint=AB:CD:...".
    QByteArray fingerprintLine(const QString& cert);
    // Its colon-separated hex pairs alone.
    QByteArray fingerprint(const QString& cert);

    QString errorString() const { return m_error; }

private:
    bool run(const QStringList& args, QByteArray* out = nullptr);

    QTemporaryDir m_dir;
    QString m_error;
};

} // namespace morva::test
