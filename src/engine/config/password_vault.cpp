/*
 * Encrypts stored passwords with a libsodium secretbox under a random key kept in a key file.
 * loadKey reads that key on first use, and only protect lets it create the file. protect pads the
 * password, encrypts it under a fresh nonce and returns Prefix plus the base64 of nonce, MAC and
 * ciphertext. reveal undoes each step, and passes a value without the prefix through as legacy
 * text. shared hands out one vault for the current default key file path. m_error holds the reason
 * for the last failure.
 */
#include "config/password_vault.h"

#include "config/uu_decode.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sodium.h>

#include <memory>

namespace morva {

namespace {

// isProtected looks only at this prefix; reveal strips it before decoding.
constexpr QByteArrayView Prefix = "$MORVA1$";
constexpr size_t KeySize = crypto_secretbox_KEYBYTES;
// Padding hides a password's exact length.
constexpr size_t PadBlock = 32;
// Read and write for the owner, nothing for anyone else.
constexpr QFile::Permissions OwnerOnly = QFile::ReadOwner | QFile::WriteOwner;

bool sodiumReady()
{
    // The function-local static runs sodium_init once and caches the result, a failure included.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

} // namespace

PasswordVault::PasswordVault(QString keyFile)
    : m_keyFile(std::move(keyFile))
{
}

PasswordVault::~PasswordVault()
{
    // The key bytes are wiped before the QByteArray releases them.
    if (!m_key.isEmpty())
        sodium_memzero(m_key.data(), size_t(m_key.size()));
}

QString PasswordVault::defaultKeyFile()
{
    // MORVA_KEY_FILE wins; otherwise the file is "morva/secret.key" under the generic config
    // folder, or under ~/.config when Qt reports none.
    const QString env = qEnvironmentVariable("MORVA_KEY_FILE");
    if (!env.isEmpty())
        return env;
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/morva/secret.key");
}

PasswordVault& PasswordVault::shared()
{
    static std::unique_ptr<PasswordVault> vault;
    const QString path = defaultKeyFile();
    // A changed path, for example MORVA_KEY_FILE set between calls, replaces the vault, its loaded
    // key and its last error.
    if (!vault || vault->keyFile() != path)
        vault = std::make_unique<PasswordVault>(path);
    return *vault;
}

bool PasswordVault::isProtected(const QByteArray& stored)
{
    return stored.startsWith(Prefix);
}

bool PasswordVault::loadKey(bool createIfMissing)
{
    // Once loaded, the key stays for the object's lifetime.
    if (m_key.size() == qsizetype(KeySize))
        return true;
    if (!sodiumReady()) {
        m_error = QStringLiteral("the cryptography library could not start");
        return false;
    }
    QFile file(m_keyFile);
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly)) {
            m_error = QStringLiteral("cannot read ") + m_keyFile;
            return false;
        }
        // Reading one byte more than the key size makes a longer file fail too: 33 bytes read is
        // not KeySize.
        const QByteArray key = file.read(KeySize + 1);
        if (key.size() != qsizetype(KeySize)) {
            m_error = m_keyFile + QStringLiteral(" is not a key file");
            return false;
        }
        // Someone may have loosened it; the key is as secret as the passwords.
        if (file.permissions() & ~(OwnerOnly | QFile::ReadUser | QFile::WriteUser))
            file.setPermissions(OwnerOnly);
        m_key = key;
        return true;
    }
    if (!createIfMissing) {
        m_error = m_keyFile + QStringLiteral(" does not exist");
        return false;
    }
    // The parent folders are made first; if that fails, the open below fails.
    QDir().mkpath(QFileInfo(m_keyFile).absolutePath());
    QByteArray key(qsizetype(KeySize), '\0');
    // A fresh key comes from libsodium's random generator.
    randombytes_buf(key.data(), KeySize);
    // Created owner-only from the start, never readable by others even for a moment.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered, OwnerOnly) ||
        file.write(key) != key.size() || !file.flush()) {
        // On any failure the partial file is removed and the local key bytes are wiped.
        m_error = QStringLiteral("cannot create ") + m_keyFile;
        file.close();
        file.remove();
        sodium_memzero(key.data(), size_t(key.size()));
        return false;
    }
    file.close();
    m_key = key;
    sodium_memzero(key.data(), size_t(key.size()));
    return true;
}

std::optional<QByteArray> PasswordVault::protect(const QByteArray& clear)
{
    // An empty password stays empty and never creates a key file.
    if (clear.isEmpty())
        return QByteArray();
    if (!loadKey(true))
        return std::nullopt;
    // Rounds up to the next multiple of 32 with at least one byte to spare for sodium_pad's
    // marker: 5 bytes need 32, and 32 bytes need 64.
    const size_t room = (size_t(clear.size()) / PadBlock + 1) * PadBlock;
    QByteArray padded(qsizetype(room), '\0');
    memcpy(padded.data(), clear.constData(), size_t(clear.size()));
    size_t paddedLen = 0;
    if (sodium_pad(&paddedLen, reinterpret_cast<unsigned char*>(padded.data()), size_t(clear.size()), PadBlock, room) !=
        0)
        return std::nullopt;
    // The nonce comes first, then the MAC and ciphertext: a 5-byte password gives 24 + 16 + 32 =
    // 72 bytes, which is 96 base64 characters.
    QByteArray box(qsizetype(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + paddedLen), '\0');
    auto* nonce = reinterpret_cast<unsigned char*>(box.data());
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    // The encrypted output is written just after the nonce in the same buffer.
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(padded.constData()), paddedLen, nonce,
                          reinterpret_cast<const unsigned char*>(m_key.constData()));
    // The padded plaintext is wiped before it is freed.
    sodium_memzero(padded.data(), size_t(padded.size()));
    return Prefix.toByteArray() + box.toBase64();
}

std::optional<QByteArray> PasswordVault::reveal(const QByteArray& stored, Legacy legacy)
{
    if (stored.isEmpty())
        return QByteArray();
    // Values without the prefix come back UU-decoded or unchanged, as the caller's Legacy says.
    if (!isProtected(stored))
        return legacy == Legacy::UU ? DecodeUU(stored) : stored;
    // Aborting on bad characters makes malformed base64 fail instead of decoding part of it.
    const auto decoded =
        QByteArray::fromBase64Encoding(stored.mid(Prefix.size()), QByteArray::AbortOnBase64DecodingErrors);
    const QByteArray& box = decoded.decoded;
    const qsizetype minimum = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
    // At least one ciphertext byte must follow the nonce and MAC; loadKey(false) means reveal
    // never creates a key, so a missing file returns nullopt with m_error set.
    if (!decoded || box.size() <= minimum || !loadKey(false))
        return std::nullopt;
    const auto* nonce = reinterpret_cast<const unsigned char*>(box.constData());
    QByteArray padded(box.size() - minimum, '\0');
    // A failed MAC check means the key or the stored bytes differ from those used by protect.
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(padded.data()), nonce + crypto_secretbox_NONCEBYTES,
                                   size_t(box.size()) - crypto_secretbox_NONCEBYTES, nonce,
                                   reinterpret_cast<const unsigned char*>(m_key.constData())) != 0) {
        m_error = m_keyFile + QStringLiteral(" holds a different key");
        return std::nullopt;
    }
    size_t clearLen = 0;
    // Unpadding finds the marker byte; a block without one is rejected.
    if (sodium_unpad(&clearLen, reinterpret_cast<const unsigned char*>(padded.constData()), size_t(padded.size()),
                     PadBlock) != 0)
        return std::nullopt;
    QByteArray clear = padded.left(qsizetype(clearLen));
    sodium_memzero(padded.data(), size_t(padded.size()));
    return clear;
}

} // namespace morva
