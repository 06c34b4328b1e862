#pragma once

#include "config/web_role.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace morva {

// An account of the web console as the store holds it. Nothing here is a secret in the clear: the
// password is an Argon2id hash, the TOTP secret is protected like the settings' passwords (the key
// file outside the data directory), the recovery codes are hashes.
struct WebAccount {
    QString name;
    WebRole role = WebRole::Viewer;
    QByteArray passwordHash;          // crypto_pwhash_str ("$argon2id$...")
    QByteArray totpSecret;            // PasswordVault-protected base32 secret; empty: no second factor
    qint64 totpLastStep = -1;         // the time step of the last code accepted: each code counts once
    QList<QByteArray> recoveryHashes; // hex BLAKE2b of the unused recovery codes
    QStringList groups;               // the server groups it may act on; empty: every server

    bool totpOn() const { return !totpSecret.isEmpty(); }
};

// An API token: only a hash of its value is kept.
struct WebToken {
    QString name;
    WebRole role = WebRole::Viewer;
    QDateTime created;                // UTC
    std::optional<QDateTime> expires; // UTC; none: until revoked
    QByteArray hash;                  // hex BLAKE2b of the value
    QStringList groups;               // the server groups it may act on; empty: every server
};

// What enrolling in TOTP shows the user once.
struct TotpEnrolment {
    QByteArray secret;               // base32
    QByteArray uri;                  // otpauth://totp/...
    QList<QByteArray> recoveryCodes; // ten codes "ABCD-EFGH-IJKL-MNOP"
};

// Who a valid API token speaks for.
struct TokenIdentity {
    QString name;
    WebRole role = WebRole::Viewer;
    QStringList groups;
};

// The web console's accounts and API tokens in "web-accounts.json" of the data directory (JSON,
// owner-only, replaced atomically). Used on one thread, except the static password functions,
// which are pure and thread-safe (the server checks passwords on a worker thread).
//
// The file is shared with the command-line tools, which change it while the service runs: load()
// may be called again to take their changes, and save() refuses to write over a file that changed
// since it was read (load again, redo the change, save). Mutating calls change only memory; a
// failed one leaves it as it was and says why in lastError(). Checks that spend a one-time code
// or a recovery code change memory too: save after them.
class AccountStore {
public:
    explicit AccountStore(QString path);

    // "web-accounts.json" in the data directory `root`.
    static QString defaultPath(const QString& dataRoot);
    const QString& path() const { return m_path; }

    // Reads the file; a missing (or empty) file is an empty store. On failure (unreadable, not JSON,
    // a bad entry) `error` says why, the store stays as it was, and save() refuses until a load
    // succeeds: an unreadable file is never written over.
    bool load(QString& error);
    // Writes the file atomically and owner-only (0600). False with `error` on failure, or when the
    // file changed on disk since the last load.
    bool save(QString& error);

    const QString& lastError() const { return m_error; }

    // 1 to 32 of A-Z a-z 0-9 . _ -
    static bool validName(const QString& name);
    // "eu, CTF" -> {"eu", "ctf"}: server group names as servers take them (core/server_groups.h: 1 to
    // 32 of a-z 0-9 _ -, kept in lower case, repeats dropped); empty text: no limit. Nothing, with the
    // reason in `error`, for a bad name or "all" (every server is what no limit means).
    static std::optional<QStringList> parseGroups(const QString& text, QString& error);

    // Accounts.
    bool addUser(const QString& name, WebRole role, const QByteArray& password, const QStringList& groups = {});
    bool setPassword(const QString& name, const QByteArray& password);
    // The last owner is neither demoted nor removed: the console would have nobody to manage it.
    bool setRole(const QString& name, WebRole role);
    // The groups an account or token may act on (as parseGroups makes them; empty: every server).
    bool setGroups(const QString& name, const QStringList& groups);
    bool setTokenGroups(const QString& name, const QStringList& groups);
    bool removeUser(const QString& name);
    const QList<WebAccount>& users() const { return m_users; }
    std::optional<WebAccount> find(const QString& name) const;

    // An Argon2id hash of the password (see the .cpp for its cost). Empty if hashing failed.
    static QByteArray hashPassword(const QByteArray& password);
    // Whether the password matches the stored hash. Pure and thread-safe.
    static bool checkPasswordHash(const QByteArray& storedHash, const QByteArray& password);
    // A valid hash of a random password, made once: checking an unknown user's password against it
    // costs what a real check costs, so the time does not tell which names exist.
    static QByteArray dummyHash();

    // Second factor. Enrolling (again) makes a new secret and ten new recovery codes; the account
    // uses them once saved.
    std::optional<TotpEnrolment> enrolTotp(const QString& name);
    bool disableTotp(const QString& name);
    // A 6-digit code of the step of `unixTime` or the one before or after, newer than the last one
    // accepted; or an unused recovery code (any case, dashes and spaces ignored), which is spent.
    bool checkSecondFactor(const QString& name, const QByteArray& code, qint64 unixTime);

    // API tokens. The value ("morva_" + 43 base64url characters) is returned once: only its hash
    // is kept. Empty on failure (bad or taken name).
    QByteArray createToken(const QString& name, WebRole role, std::optional<QDateTime> expires = std::nullopt,
                           const QStringList& groups = {});
    bool revokeToken(const QString& name);
    const QList<WebToken>& tokens() const { return m_tokens; }
    // The token's name and role when the value is a token's that has not expired at `now`.
    std::optional<TokenIdentity> checkToken(const QByteArray& value, const QDateTime& now) const;

private:
    WebAccount* account(const QString& name);
    bool fail(const QString& error);
    bool isLastOwner(const WebAccount& account) const;
    static QString lastOwnerRefusal(const QString& name, const char* what);

    QString m_path;
    QList<WebAccount> m_users;
    QList<WebToken> m_tokens;
    bool m_loaded = false;   // a load succeeded: saving may write the file
    QByteArray m_diskDigest; // the file's bytes as last read or written (hashed); empty: no file
    QString m_error;
};

} // namespace morva
