// morva-sign: the maintainers' side of the update check.
//
//   morva-sign keygen DIR                 writes DIR/morva-update.pub (the base64 public key, the
//                                         value of UpdateKey in morva.ini) and DIR/morva-update.key
//                                         (the secret key, base64, readable by its owner only)
//   morva-sign sign SECRETKEYFILE VERSION FILE...
//                                         writes FILE.sig beside each FILE, to publish next to it:
//                                         the 64-byte Ed25519 signature of the file's bytes bound to
//                                         its file name and to VERSION, exactly as the update list
//                                         announces them ("v1.2.7.15|http://host/path/NAME^")
#include "update/update_signature.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

#include <sodium.h>

#include <cstdio>

namespace {

bool isListVersion(const QByteArray& version)
{
    // "v" and four dot-separated parts, with neither "|" nor "^" that would end it early in a list line.
    return version.startsWith('v') && version.count('.') >= 3 && !version.contains('|') && !version.contains('^') &&
           !version.contains('/') && !version.split('.').contains(QByteArray());
}

int fail(const QString& text)
{
    std::fprintf(stderr, "morva-sign: %s\n", qPrintable(text));
    return 1;
}

int usage()
{
    std::fprintf(stderr, "usage: morva-sign keygen DIR\n"
                         "       morva-sign sign SECRETKEYFILE VERSION FILE...\n");
    return 2;
}

bool writeNew(const QString& path, const QByteArray& bytes, QFileDevice::Permissions permissions)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return false;
    // Set before the rename, so the secret is never readable by others, not even for a moment.
    return file.setPermissions(permissions) && file.commit();
}

int keygen(const QString& dirName)
{
    const QDir dir(dirName);
    if (!dir.exists())
        return fail(QStringLiteral("no such folder: %1").arg(dirName));
    const QString pubPath = dir.filePath(QStringLiteral("morva-update.pub"));
    const QString keyPath = dir.filePath(QStringLiteral("morva-update.key"));
    // A lost secret key cannot sign updates for installed programs any more: never overwrite one.
    if (QFile::exists(pubPath) || QFile::exists(keyPath))
        return fail(QStringLiteral("a key already exists in %1").arg(dirName));

    QByteArray publicKey(crypto_sign_PUBLICKEYBYTES, '\0');
    QByteArray secretKey(crypto_sign_SECRETKEYBYTES, '\0');
    crypto_sign_keypair(reinterpret_cast<unsigned char*>(publicKey.data()),
                        reinterpret_cast<unsigned char*>(secretKey.data()));
    const bool ok = writeNew(keyPath, secretKey.toBase64() + '\n', QFile::ReadOwner | QFile::WriteOwner) &&
                    writeNew(pubPath, publicKey.toBase64() + '\n',
                             QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    sodium_memzero(secretKey.data(), size_t(secretKey.size()));
    if (!ok)
        return fail(QStringLiteral("cannot write the key files in %1").arg(dirName));
    std::printf("UpdateKey=%s\n", publicKey.toBase64().constData());
    return 0;
}

int sign(const QString& keyPath, const QByteArray& version, const QStringList& files)
{
    // The list's own form of a version: a signature for any other text could never be used.
    if (!isListVersion(version))
        return fail(QStringLiteral("%1 is not a version as the update list writes it (v1.2.7.15)")
                        .arg(QString::fromLocal8Bit(version)));
    QFile keyFile(keyPath);
    if (!keyFile.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot read %1").arg(keyPath));
    QByteArray secretKey = QByteArray::fromBase64(keyFile.readAll().trimmed());
    if (secretKey.size() != crypto_sign_SECRETKEYBYTES)
        return fail(QStringLiteral("%1 is not a secret key made by morva-sign keygen").arg(keyPath));

    int status = 0;
    for (const QString& path : files) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            status = fail(QStringLiteral("cannot read %1").arg(path));
            continue;
        }
        const QByteArray data = file.readAll();
        const QByteArray signature =
            morva::UpdateSignature::sign(data, QFileInfo(path).fileName().toLocal8Bit(), version, secretKey);
        QSaveFile out(path + QStringLiteral(".sig"));
        if (!out.open(QIODevice::WriteOnly) || out.write(signature) != signature.size() || !out.commit())
            status = fail(QStringLiteral("cannot write %1.sig").arg(path));
    }
    sodium_memzero(secretKey.data(), size_t(secretKey.size()));
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));
    if (sodium_init() < 0)
        return fail(QStringLiteral("libsodium cannot start"));
    if (args.size() == 2 && args[0] == QLatin1String("keygen"))
        return keygen(args[1]);
    if (args.size() >= 4 && args[0] == QLatin1String("sign"))
        return sign(args[1], args[2].toLocal8Bit(), args.mid(3));
    return usage();
}
