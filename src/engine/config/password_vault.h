#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace morva {

// Stored passwords. New saves write only "$MORVA1$" + base64(nonce + secretbox(padded password))
// under a random key kept in the user's configuration folder, outside the data directory, so a
// copied morva.ini or fav_servers.ini reveals nothing. Older files hold "Pass" UU-encoded and the
// IRC keys in plain text; both still read.
class PasswordVault {
public:
    enum class Legacy { UU, Plain };

    explicit PasswordVault(QString keyFile);
    ~PasswordVault();
    PasswordVault(const PasswordVault&) = delete;
    PasswordVault& operator=(const PasswordVault&) = delete;

    // $MORVA_KEY_FILE, else <user config>/morva/secret.key.
    static QString defaultKeyFile();
    // The vault of defaultKeyFile(); a new one when that path changes (tests switch keys).
    static PasswordVault& shared();

    static bool isProtected(const QByteArray& stored);

    // The clear password of a stored value: empty stays empty, the protected form is decrypted, the
    // legacy form decoded. No value when a protected form cannot be decrypted (key missing or other).
    std::optional<QByteArray> reveal(const QByteArray& stored, Legacy legacy);
    // The protected form; an empty password stays empty. No value when no key can be had.
    std::optional<QByteArray> protect(const QByteArray& clear);

    const QString& keyFile() const { return m_keyFile; }
    // Why the last key access failed (no secret in it).
    const QString& lastError() const { return m_error; }

private:
    bool loadKey(bool createIfMissing);

    QString m_keyFile;
    QByteArray m_key;
    QString m_error;
};

} // namespace morva
