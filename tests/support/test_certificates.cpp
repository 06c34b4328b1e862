/*
 * Drives the openssl command as a child process in the object's own temporary folder.
 * makeAuthority() writes DH parameters and a self-signed CA key and certificate. issue() either
 * self-signs, or writes a request and an extension file and has the CA sign them, so a signed
 * issue needs makeAuthority() first. Every step goes through run(), which stores openssl's stderr
 * in m_error on failure, and fingerprint() trims what fingerprintLine() returns.
 */
#include "support/test_certificates.h"

#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QStandardPaths>

namespace morva::test {

namespace {

constexpr int Bound = 30000; // a key and a certificate take milliseconds; this only stops a hang

// The key arguments used by every request: a new P-256 EC key, with -nodes leaving the key file
// unencrypted.
const QStringList EcKey = {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                           QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};

QString altName(const QString& host)
{
    return QHostAddress(host).isNull() ? QStringLiteral("DNS:") + host
                                       : QStringLiteral("IP:") + host + QStringLiteral(",DNS:") + host;
}

} // namespace

bool TestCertificates::available()
{
    return !QStandardPaths::findExecutable(QString::fromLatin1(Program)).isEmpty();
}

bool TestCertificates::run(const QStringList& args, QByteArray* out)
{
    QProcess p;
    p.setWorkingDirectory(m_dir.path());
    p.start(QString::fromLatin1(Program), args);
    // waitForFinished() also returns false when the program never started, so a missing openssl
    // takes the same error path.
    if (!p.waitForFinished(Bound) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        m_error = QStringLiteral("openssl %1 failed: %2")
                      .arg(args.join(u' '), QString::fromLocal8Bit(p.readAllStandardError()));
        return false;
    }
    // Stdout is read only after a successful exit.
    if (out)
        *out = p.readAllStandardOutput();
    return true;
}

bool TestCertificates::makeAuthority()
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return false;
    }
    // The DH parameters come first, and a failure here stops before any CA files are made.
    if (!run({QStringLiteral("genpkey"), QStringLiteral("-genparam"), QStringLiteral("-algorithm"),
              QStringLiteral("DH"), QStringLiteral("-pkeyopt"), QStringLiteral("group:ffdhe2048"),
              QStringLiteral("-out"), QStringLiteral("dh.pem")}))
        return false;
    // The CA is valid for two days and marked as an authority that may sign certificates and
    // revocation lists.
    return run(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + EcKey +
               QStringList{QStringLiteral("-keyout"), QStringLiteral("ca.key"), QStringLiteral("-out"),
                           QStringLiteral("ca.pem"), QStringLiteral("-days"), QStringLiteral("2"),
                           QStringLiteral("-subj"), QStringLiteral("/CN=MORVA Test Authority"),
                           QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:TRUE"),
                           QStringLiteral("-addext"), QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")});
}

std::optional<TestCertificates::Pair> TestCertificates::issue(const QString& name, const QString& host, bool selfSigned)
{
    // Both paths come from the stem, so "srv" gives srv.pem and srv.key in the folder.
    const Pair pair{m_dir.filePath(name + QStringLiteral(".pem")), m_dir.filePath(name + QStringLiteral(".key"))};
    const QString subject = QStringLiteral("/CN=") + host;
    if (selfSigned) {
        if (!run(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + EcKey +
                 QStringList{QStringLiteral("-keyout"), pair.key, QStringLiteral("-out"), pair.cert,
                             QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"), subject,
                             QStringLiteral("-addext"), QStringLiteral("subjectAltName=") + altName(host)}))
            return std::nullopt;
        return pair;
    }
    // For a signed certificate, the extensions go in a file, a request is made with a new key, and
    // ca.key signs it. -CAcreateserial makes the serial file on first use.
    const QString request = m_dir.filePath(name + QStringLiteral(".csr"));
    const QString extensions = m_dir.filePath(name + QStringLiteral(".ext"));
    QFile ext(extensions);
    if (!ext.open(QIODevice::WriteOnly) ||
        ext.write("basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\nsubjectAltName=" + altName(host).toLatin1() +
                  "\n") < 0) {
        m_error = QStringLiteral("cannot write %1").arg(extensions);
        return std::nullopt;
    }
    ext.close();
    if (!run(QStringList{QStringLiteral("req")} + EcKey +
             QStringList{QStringLiteral("-keyout"), pair.key, QStringLiteral("-out"), request, QStringLiteral("-subj"),
                         subject}) ||
        !run({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), request, QStringLiteral("-CA"),
              authorityCert(), QStringLiteral("-CAkey"), m_dir.filePath(QStringLiteral("ca.key")),
              QStringLiteral("-CAcreateserial"), QStringLiteral("-out"), pair.cert, QStringLiteral("-days"),
              QStringLiteral("2"), QStringLiteral("-extfile"), extensions}))
        return std::nullopt;
    return pair;
}

QByteArray TestCertificates::fingerprintLine(const QString& cert)
{
    QByteArray out;
    if (!run({QStringLiteral("x509"), QStringLiteral("-noout"), QStringLiteral("-fingerprint"),
              QStringLiteral("-sha256"), QStringLiteral("-in"), cert},
             &out))
        return {};
    return out.trimmed();
}

QByteArray TestCertificates::fingerprint(const QString& cert)
{
    const QByteArray line = fingerprintLine(cert);
    // "sha256 Fingerprint=AB:CD" gives "AB:CD". Without an '=', indexOf returns -1, so the whole
    // line comes back, and an empty line stays empty.
    return line.mid(line.indexOf('=') + 1);
}

} // namespace morva::test
