/*
 * Makes a self-signed server certificate and its private key with OpenSSL, and writes them as a
 * pair for the --make-cert tool. makeSelfSignedPair builds everything in memory: an EC key, then a
 * certificate with a random serial, subject, subjectAltName and extensions, signed with that key,
 * then both turned into PEM through memory BIOs. runMakeCert first refuses if either file is
 * already there, then picks the names and calls it. Only after that does it create the folder and
 * write the key before the certificate, removing the key again if the certificate fails, so the
 * folder ends with both files or neither.
 */
#include "web_cert.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QSysInfo>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>

namespace morva {

namespace {

// A unique_ptr whose deleter calls the given OpenSSL free function, so every early return below
// releases what was made so far; the lambda in decltype needs C++20.
template <typename T, void (*Free)(T*)> using Owned = std::unique_ptr<T, decltype([](T* p) { Free(p); })>;

// ERR_get_error pops the oldest error in this thread's queue, which is why makeSelfSignedPair
// clears the queue before it starts.
QByteArray opensslError(const char* what)
{
    char text[256] = {};
    ERR_error_string_n(ERR_get_error(), text, sizeof text);
    return QByteArray(what) + ": " + text;
}

bool addExtension(X509* cert, int nid, const QByteArray& value)
{
    X509V3_CTX ctx;
    // No config database: the extension values are literal strings, never references into a config
    // section.
    X509V3_set_ctx_nodb(&ctx);
    // The certificate is both issuer and subject, as it signs itself; the subject_key_identifier
    // "hash" value reads the public key through this context.
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.constData());
    if (!ext)
        return false;
    // X509_add_ext stores its own copy, so the extension made here is freed either way.
    const bool ok = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return ok;
}

QByteArray pemOf(BIO* bio)
{
    char* data = nullptr;
    // BIO_get_mem_data only points into the BIO's buffer; the QByteArray copies it, so the BIO may
    // be freed afterwards.
    const long size = BIO_get_mem_data(bio, &data);
    return QByteArray(data, qsizetype(size));
}

// A plain host name (letters, digits, dots, dashes), else nothing: it goes into a certificate.
bool plainHostName(const QString& name)
{
    // 253 is the longest DNS name. For example "my-pc.lan" passes, while "my_pc" (underscore) and
    // names with non-ASCII letters fail.
    if (name.isEmpty() || name.size() > 253)
        return false;
    for (const QChar c : name)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('.') && c != QLatin1Char('-'))
            return false;
    return true;
}

bool writeNew(const QString& path, const QByteArray& bytes, QFile::Permissions mode)
{
    QFile f(path);
    // NewOnly makes the open fail when the path exists, so nothing is overwritten, and `mode` is
    // applied as the file is created.
    if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly, mode))
        return false;
    // A short write or failed flush removes the file, so no half-written PEM is left to block a
    // later run.
    if (f.write(bytes) != bytes.size() || !f.flush()) {
        f.close();
        f.remove();
        return false;
    }
    return true;
}

} // namespace

std::optional<SelfSignedPair> makeSelfSignedPair(const QStringList& names, int days, QByteArray& error)
{
    // Clears stale errors, so opensslError reports a failure of this call.
    ERR_clear_error();
    Owned<EVP_PKEY, EVP_PKEY_free> key(EVP_EC_gen("P-256"));
    if (!key) {
        error = opensslError("no EC key");
        return std::nullopt;
    }
    Owned<X509, X509_free> cert(X509_new());
    Owned<BIGNUM, BN_free> serial(BN_new());
    // A random 127-bit serial: positive, and no two certificates of this tool share one.
    if (!cert || !serial || !BN_rand(serial.get(), 127, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) ||
        !BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert.get())) || !X509_set_version(cert.get(), 2) ||
        !X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0) ||
        !X509_gmtime_adj(X509_getm_notAfter(cert.get()), long(days) * 24 * 60 * 60) ||
        !X509_set_pubkey(cert.get(), key.get())) {
        error = opensslError("no certificate");
        return std::nullopt;
    }
    X509_NAME* subject = X509_get_subject_name(cert.get());
    // With an empty list the CN falls back to "localhost", although the subjectAltName is then
    // empty.
    const QByteArray common = names.value(0, QStringLiteral("localhost")).toUtf8();
    X509_NAME_add_entry_by_txt(subject, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("MORVA"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(common.constData()),
                               -1, -1, 0);
    // Issuer equals subject, as in any self-signed certificate.
    X509_set_issuer_name(cert.get(), subject);
    QByteArrayList alt;
    for (const QString& name : names)
        alt += (QHostAddress(name).isNull() ? "DNS:" : "IP:") + name.toUtf8();
    // A server's certificate, no CA (browsers refuse a CA's as a server's), and no keyUsage: one
    // without keyCertSign would make TLS libraries, Qt's among them, doubt it signed itself.
    if (!addExtension(cert.get(), NID_subject_alt_name, alt.join(',')) ||
        !addExtension(cert.get(), NID_basic_constraints, "critical,CA:FALSE") ||
        !addExtension(cert.get(), NID_ext_key_usage, "serverAuth") ||
        !addExtension(cert.get(), NID_subject_key_identifier, "hash") ||
        !X509_sign(cert.get(), key.get(), EVP_sha256())) {
        error = opensslError("no signed certificate");
        return std::nullopt;
    }
    Owned<BIO, BIO_free_all> certBio(BIO_new(BIO_s_mem()));
    Owned<BIO, BIO_free_all> keyBio(BIO_new(BIO_s_mem()));
    if (!certBio || !keyBio || !PEM_write_bio_X509(certBio.get(), cert.get()) ||
        !PEM_write_bio_PrivateKey(keyBio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr)) {
        error = opensslError("no PEM");
        return std::nullopt;
    }
    return SelfSignedPair{pemOf(certBio.get()), pemOf(keyBio.get())};
}

int runMakeCert(const QString& root)
{
    const QString certPath = QDir(root).filePath(QStringLiteral("web-cert.pem"));
    const QString keyPath = QDir(root).filePath(QStringLiteral("web-key.pem"));
    for (const QString& path : {certPath, keyPath})
        if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) {
            std::fprintf(stderr,
                         "morva: %s exists; nothing was written. Remove both web-cert.pem and web-key.pem to make "
                         "a new pair.\n",
                         qPrintable(QDir::toNativeSeparators(path)));
            return 1;
        }
    QStringList names{QStringLiteral("localhost"), QStringLiteral("127.0.0.1")};
    const QString host = QSysInfo::machineHostName();
    // The machine name is added only when it is plain and not already listed, ignoring case.
    if (plainHostName(host) && !names.contains(host, Qt::CaseInsensitive))
        names.append(host);
    QByteArray error;
    const auto pair = makeSelfSignedPair(names, 365, error);
    if (!pair) {
        std::fprintf(stderr, "morva: the certificate could not be made: %s\n", error.constData());
        return 1;
    }
    // The folder is created only once the pair exists, so a failed OpenSSL step leaves nothing on
    // disk.
    if (!QDir().mkpath(root)) {
        std::fprintf(stderr, "morva: %s cannot be created\n", qPrintable(QDir::toNativeSeparators(root)));
        return 1;
    }
    // The key is owner-only from its first byte on.
    if (!writeNew(keyPath, pair->privateKey, QFile::ReadOwner | QFile::WriteOwner)) {
        std::fprintf(stderr, "morva: %s cannot be written\n", qPrintable(QDir::toNativeSeparators(keyPath)));
        return 1;
    }
    if (!writeNew(certPath, pair->certificate,
                  QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther)) {
        // Without the key's removal, the next run would stop at the existence check with only half
        // a pair.
        QFile::remove(keyPath);
        std::fprintf(stderr, "morva: %s cannot be written\n", qPrintable(QDir::toNativeSeparators(certPath)));
        return 1;
    }
    std::printf("Certificate: %s\nPrivate key: %s\n"
                "A self-signed certificate for %s, valid 365 days: browsers warn about it until you accept it.\n"
                "To serve the web console over HTTPS, set in morva.ini:\n"
                "[WEB]\nCertFile=%s\nKeyFile=%s\n",
                qPrintable(QDir::toNativeSeparators(certPath)), qPrintable(QDir::toNativeSeparators(keyPath)),
                qPrintable(names.join(QStringLiteral(", "))), qPrintable(QDir::toNativeSeparators(certPath)),
                qPrintable(QDir::toNativeSeparators(keyPath)));
    return 0;
}

} // namespace morva
