/*
 * Keeps the web console's accounts and API tokens in a JSON file and checks their credentials.
 * load() reads and checks the whole file, refusing it on any bad entry, and remembers a SHA-256
 * digest of its bytes. The add, set, enrol, remove, check and token methods change only the lists
 * in memory, and record why they failed in m_error through fail(). save() writes the lists back
 * while holding a lock file, only if the file on disk still has the digest that was read, and with
 * owner-only permissions. Passwords are hashed with Argon2id, recovery codes and tokens with a
 * fast BLAKE2b hash, and one-time code secrets are stored through the password vault.
 */
#include "web/account_store.h"

#include "config/atomic_write.h"
#include "config/password_vault.h"
#include "core/server_groups.h"
#include "web/totp.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>

#include <sodium.h>

#include <algorithm>

namespace morva {

namespace {

// load() refuses any file whose "format" field is not this value.
constexpr int Format = 1;
constexpr qsizetype MaxNameLength = 32;
constexpr qsizetype MaxGroups = 64;
constexpr qsizetype MaxPasswordBytes = 1024;
constexpr int RecoveryCodes = 10;
constexpr qsizetype RecoveryBytes = 10;   // 80 bits: 16 base32 characters
constexpr qsizetype TotpSecretBytes = 20; // the HMAC-SHA1 key size RFC 4226 recommends
constexpr qsizetype TokenBytes = 32;
// checkToken() refuses values without this prefix before it hashes anything.
constexpr QByteArrayView TokenPrefix = "morva_";
// Caps what load() will read into memory; a larger file is refused before it is read.
constexpr qint64 MaxFileBytes = 16 * 1024 * 1024;
constexpr QFile::Permissions OwnerOnly = QFile::ReadOwner | QFile::WriteOwner;

// Argon2id at libsodium's "interactive" cost: 2 passes over 64 MiB, one lane. That is some 50 to
// 100 ms of one core per check on a small server: slow enough that a stolen file is expensive to
// guess through, cheap enough that logins on a 2-core machine stay quick while the server bounds
// how many run at once (each holds 64 MiB while it runs). The parameters travel in each hash, so a
// later change applies to new passwords without breaking old ones.
constexpr unsigned long long PasswordOps = crypto_pwhash_OPSLIMIT_INTERACTIVE;
constexpr size_t PasswordMemory = crypto_pwhash_MEMLIMIT_INTERACTIVE;

bool sodiumReady()
{
    // A function-local static is initialized once and in a thread-safe way. sodium_init()
    // therefore runs on the first call only, and later calls reuse its result.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

QByteArray randomBytes(qsizetype n)
{
    QByteArray bytes(n, '\0');
    randombytes_buf(bytes.data(), size_t(n));
    return bytes;
}

// Hex BLAKE2b-256: for values with enough entropy of their own (recovery codes, tokens), where a
// slow hash adds nothing.
QByteArray fastHash(const QByteArray& value)
{
    unsigned char out[crypto_generichash_BYTES];
    crypto_generichash(out, sizeof out, reinterpret_cast<const unsigned char*>(value.constData()), size_t(value.size()),
                       nullptr, 0);
    // The 32-byte digest becomes 64 lower-case hex characters, which is exactly what isHex checks
    // for when a file is read.
    return QByteArray(reinterpret_cast<const char*>(out), sizeof out).toHex();
}

// Whether `hash` is among `hashes`, comparing every one in constant time.
qsizetype indexOfHash(const QList<QByteArray>& hashes, const QByteArray& hash)
{
    // The loop does not stop at a match, so the work done does not depend on where the hash sits
    // or whether it is there. If there are duplicates, the last one's index is returned.
    qsizetype found = -1;
    for (qsizetype i = 0; i < hashes.size(); ++i)
        if (hashes[i].size() == hash.size() &&
            sodium_memcmp(hashes[i].constData(), hash.constData(), size_t(hash.size())) == 0)
            found = i;
    return found;
}

QByteArray digestOf(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

// A recovery code as typed, in the form it was hashed in: upper case, no dashes or spaces.
QByteArray normalCode(const QByteArray& code)
{
    QByteArray out;
    for (const char c : code)
        if (c != '-' && c != ' ')
            out += c;
    // Example: "abcd-efgh ijkl" becomes "ABCDEFGHIJKL", the form the recovery codes were hashed
    // in.
    return out.toUpper();
}

bool isHex(const QByteArray& s, qsizetype size)
{
    if (s.size() != size)
        return false;
    // Only lower-case hex passes, matching what toHex() writes.
    for (const char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

QString timeText(const QDateTime& t)
{
    // Times are written in UTC so that timeOf() reads back the same instant.
    return t.toUTC().toString(Qt::ISODate);
}

std::optional<QDateTime> timeOf(const QJsonValue& v)
{
    const QDateTime t = QDateTime::fromString(v.toString(), Qt::ISODate);
    // A missing value or anything that is not an ISO date gives nullopt.
    if (!t.isValid())
        return std::nullopt;
    return t.toUTC();
}

QJsonObject userJson(const WebAccount& a)
{
    QJsonObject o{{"name", a.name},
                  {"role", QString::fromLatin1(roleName(a.role))},
                  {"password", QString::fromLatin1(a.passwordHash)}};
    // Written only when limited: a file without the field is read as "every server".
    if (!a.groups.isEmpty())
        o.insert("groups", QJsonArray::fromStringList(a.groups));
    // An account without one-time codes has no secret, last-step or recovery fields at all, and
    // readUser treats a missing "totp" field as codes being off.
    if (a.totpOn()) {
        QJsonArray recovery;
        for (const QByteArray& h : a.recoveryHashes)
            recovery.append(QString::fromLatin1(h));
        o.insert("totp", QString::fromLatin1(a.totpSecret));
        o.insert("totpLastStep", a.totpLastStep);
        o.insert("recovery", recovery);
    }
    return o;
}

QJsonObject tokenJson(const WebToken& t)
{
    QJsonObject o{{"name", t.name},
                  {"role", QString::fromLatin1(roleName(t.role))},
                  {"created", timeText(t.created)},
                  {"hash", QString::fromLatin1(t.hash)}};
    if (t.expires)
        o.insert("expires", timeText(*t.expires));
    if (!t.groups.isEmpty())
        o.insert("groups", QJsonArray::fromStringList(t.groups));
    return o;
}

// An entry's name and role, or why not.
bool readNameAndRole(const QJsonObject& o, const QString& kind, QString& name, WebRole& role, QString& why)
{
    name = o.value("name").toString();
    if (!AccountStore::validName(name)) {
        // Picks "an account" or "a token" for the message.
        why = (kind == QStringLiteral("account") ? QStringLiteral("an ") : QStringLiteral("a ")) + kind +
              QStringLiteral(" with a name that is not 1 to 32 of A-Z a-z 0-9 . _ -");
        return false;
    }
    const auto r = roleNamed(o.value("role").toString().toLatin1());
    if (!r) {
        why = kind + ' ' + name + QStringLiteral(" has no known role");
        return false;
    }
    role = *r;
    return true;
}

// An entry's groups: absent is every server (files written before groups existed). Anything that
// is not a list of valid names refuses the file: read wrongly, a limited account would be limitless.
bool readGroups(const QJsonObject& o, const QString& kind, const QString& name, QStringList& groups, QString& why)
{
    if (!o.contains("groups"))
        return true;
    const QJsonValue v = o.value("groups");
    QStringList typed;
    // A value that is not an array, or any entry that is not a string, clears ok and ends in the
    // refusal below.
    bool ok = v.isArray();
    for (const QJsonValue& g : v.toArray()) {
        ok = ok && g.isString();
        typed.append(g.toString());
    }
    QString error;
    const auto parsed = ok ? AccountStore::parseGroups(typed.join(QLatin1Char(',')), error) : std::nullopt;
    // Each entry must parse to exactly one name. Example: ["a,b"] joins to "a,b", which parses to
    // two names against one entry and is refused. An empty list is refused too, since written
    // files leave the field out instead.
    if (!parsed || parsed->size() != typed.size() || parsed->isEmpty()) {
        why = kind + ' ' + name + QStringLiteral(" has groups that are not a list of group names");
        return false;
    }
    groups = *parsed;
    return true;
}

std::optional<WebAccount> readUser(const QJsonValue& v, QString& why)
{
    const QJsonObject o = v.toObject();
    WebAccount a;
    if (!readNameAndRole(o, QStringLiteral("account"), a.name, a.role, why) ||
        !readGroups(o, QStringLiteral("account"), a.name, a.groups, why))
        return std::nullopt;
    a.passwordHash = o.value("password").toString().toLatin1();
    // Hashes made by crypto_pwhash_str begin with "$argon2", so any other value means the account
    // has no usable hash.
    if (!a.passwordHash.startsWith("$argon2")) {
        why = QStringLiteral("account ") + a.name + QStringLiteral(" has no password hash");
        return std::nullopt;
    }
    if (o.contains("totp")) {
        a.totpSecret = o.value("totp").toString().toLatin1();
        // A secret that the vault does not report as protected refuses the whole file.
        if (!PasswordVault::isProtected(a.totpSecret)) {
            why = QStringLiteral("account ") + a.name +
                  QStringLiteral(" has a one-time code secret that is not protected");
            return std::nullopt;
        }
        // A missing last step reads as -1, meaning no code has been accepted yet, so any current
        // step can pass.
        a.totpLastStep = qint64(o.value("totpLastStep").toDouble(-1));
        // A missing recovery list reads as empty. Each hash that is present must be 64 lower-case
        // hex characters.
        for (const QJsonValue& h : o.value("recovery").toArray()) {
            const QByteArray hash = h.toString().toLatin1();
            if (!isHex(hash, 2 * crypto_generichash_BYTES)) {
                why = QStringLiteral("account ") + a.name + QStringLiteral(" has a recovery code hash that is not one");
                return std::nullopt;
            }
            a.recoveryHashes.append(hash);
        }
    }
    return a;
}

std::optional<WebToken> readToken(const QJsonValue& v, QString& why)
{
    const QJsonObject o = v.toObject();
    WebToken t;
    if (!readNameAndRole(o, QStringLiteral("token"), t.name, t.role, why) ||
        !readGroups(o, QStringLiteral("token"), t.name, t.groups, why))
        return std::nullopt;
    const auto created = timeOf(o.value("created"));
    t.hash = o.value("hash").toString().toLatin1();
    // Both the creation time and the hash are required; the expiry is optional.
    if (!created || !isHex(t.hash, 2 * crypto_generichash_BYTES)) {
        why = QStringLiteral("token ") + t.name + QStringLiteral(" has no valid creation time or hash");
        return std::nullopt;
    }
    t.created = *created;
    if (o.contains("expires")) {
        t.expires = timeOf(o.value("expires"));
        if (!t.expires) {
            why = QStringLiteral("token ") + t.name + QStringLiteral(" has an expiry that is not a time");
            return std::nullopt;
        }
    }
    return t;
}

} // namespace

AccountStore::AccountStore(QString path)
    : m_path(std::move(path))
{
}

QString AccountStore::defaultPath(const QString& dataRoot)
{
    return QDir(dataRoot).filePath(QStringLiteral("web-accounts.json"));
}

bool AccountStore::validName(const QString& name)
{
    // Length counts UTF-16 units. Only ASCII passes the loop, so this equals the number of
    // characters.
    if (name.isEmpty() || name.size() > MaxNameLength)
        return false;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        const bool ok = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '.' ||
                        u == '_' || u == '-';
        if (!ok)
            return false;
    }
    return true;
}

std::optional<QStringList> AccountStore::parseGroups(const QString& text, QString& error)
{
    // The servers' own rule for names; "all" gets its own words here: it is what no limit means.
    QStringList parts;
    for (const QString& part : text.split(QLatin1Char(','))) {
        // A part that normalizes to "all" is refused with its own message before the general parse
        // runs.
        if (server_groups::normalized(part) == server_groups::All) {
            error = QStringLiteral("\"all\" is every server: leave the groups out for that");
            return std::nullopt;
        }
        // Parts are trimmed before they are joined again, so spaces around the commas never reach
        // server_groups::parse.
        parts.append(part.trimmed());
    }
    auto parsed = server_groups::parse(parts.join(QLatin1Char(',')));
    // parse returns either the list of names or a refusal message.
    if (const QString* refusal = std::get_if<QString>(&parsed)) {
        error = *refusal;
        return std::nullopt;
    }
    const QStringList groups = std::get<QStringList>(parsed);
    // Example: 65 names that parse correctly are still refused here.
    if (groups.size() > MaxGroups) {
        error = QStringLiteral("more than %1 groups").arg(MaxGroups);
        return std::nullopt;
    }
    return groups;
}

bool AccountStore::fail(const QString& error)
{
    m_error = error;
    return false;
}

bool AccountStore::load(QString& error)
{
    // A failed read leaves m_loaded false, and save() then refuses to write over a file it could
    // not read.
    m_loaded = false; // until this read succeeds
    QFile file(m_path);
    // A missing file counts as an empty store. Its digest stays empty, which matches the empty
    // digest save() computes when the file is still missing.
    if (!file.exists()) {
        m_users.clear();
        m_tokens.clear();
        m_diskDigest.clear();
        m_loaded = true;
        return true;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        error = m_path + QStringLiteral(" cannot be read: ") + file.errorString();
        return false;
    }
    // The size is checked before readAll, so an oversized file is never loaded into memory.
    if (file.size() > MaxFileBytes) {
        error = m_path + QStringLiteral(" is too large to be an accounts file");
        return false;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFile::NoError) {
        error = m_path + QStringLiteral(" cannot be read: ") + file.errorString();
        return false;
    }
    QList<WebAccount> users;
    QList<WebToken> tokens;
    // Empty: a save that was cut short right after making the file owner-only.
    if (!bytes.isEmpty()) {
        QJsonParseError parse;
        const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parse);
        const QString bad = m_path + QStringLiteral(" is not a web accounts file (left as it is): ");
        if (!doc.isObject()) {
            error = bad + (parse.error != QJsonParseError::NoError ? parse.errorString()
                                                                   : QStringLiteral("not a JSON object"));
            return false;
        }
        const QJsonObject root = doc.object();
        if (root.value("format").toInt() != Format) {
            error = bad + QStringLiteral("unknown format");
            return false;
        }
        QString why;
        // A missing "users" or "tokens" array reads as empty.
        for (const QJsonValue& v : root.value("users").toArray()) {
            const auto user = readUser(v, why);
            if (!user) {
                error = bad + why;
                return false;
            }
            users.append(*user);
        }
        for (const QJsonValue& v : root.value("tokens").toArray()) {
            const auto token = readToken(v, why);
            if (!token) {
                error = bad + why;
                return false;
            }
            tokens.append(*token);
        }
    }
    // The members are replaced only after every entry has passed, so a refused file leaves the
    // previous lists in memory.
    m_users = users;
    m_tokens = tokens;
    m_diskDigest = digestOf(bytes);
    m_loaded = true;
    return true;
}

bool AccountStore::save(QString& error)
{
    if (!m_loaded) {
        error = m_path + QStringLiteral(" was not read, so it is not written");
        return false;
    }
    // The tools and the service may both write: one at a time, and never over a change unseen.
    QLockFile lock(m_path + QStringLiteral(".lock"));
    // Waits up to 5 seconds for the lock. QLockFile unlocks when `lock` goes out of scope, so
    // every return below releases it.
    if (!lock.tryLock(5000)) {
        error = m_path + QStringLiteral(" is being changed by another program; try again");
        return false;
    }
    QFile file(m_path);
    QByteArray onDisk;
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly)) {
            error = m_path + QStringLiteral(" cannot be read: ") + file.errorString();
            return false;
        }
        onDisk = digestOf(file.readAll());
        file.close();
    }
    // Example: another program saved after this load, so its bytes give a different digest and
    // this save is refused instead of overwriting that change. If the file was deleted after a
    // non-empty read, the empty onDisk differs from the stored digest and the save is refused as
    // well.
    if (onDisk != m_diskDigest) {
        error = m_path + QStringLiteral(" changed since it was read; read it again and redo the change");
        return false;
    }
    QJsonArray users;
    for (const WebAccount& a : m_users)
        users.append(userJson(a));
    QJsonArray tokens;
    for (const WebToken& t : m_tokens)
        tokens.append(tokenJson(t));
    const QByteArray bytes =
        QJsonDocument(QJsonObject{{"format", Format}, {"users", users}, {"tokens", tokens}}).toJson();
    // The atomic write keeps the mode of the file it replaces: make that owner-only first, or make
    // an empty owner-only file, so the new one is never readable by others, not even for a moment.
    if (file.exists()) {
        if (!file.setPermissions(OwnerOnly)) {
            error = m_path + QStringLiteral(" cannot be made owner-only: ") + file.errorString();
            return false;
        }
    } else if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, OwnerOnly)) {
        error = m_path + QStringLiteral(" cannot be created: ") + file.errorString();
        return false;
    } else {
        file.close();
    }
    if (!WriteFileAtomically(m_path, bytes)) {
        error = m_path + QStringLiteral(" cannot be written");
        return false;
    }
    // The next save compares against the bytes this save wrote.
    m_diskDigest = digestOf(bytes);
    return true;
}

WebAccount* AccountStore::account(const QString& name)
{
    for (WebAccount& a : m_users)
        if (a.name == name)
            return &a;
    return nullptr;
}

std::optional<WebAccount> AccountStore::find(const QString& name) const
{
    for (const WebAccount& a : m_users)
        if (a.name == name)
            return a;
    return std::nullopt;
}

QByteArray AccountStore::hashPassword(const QByteArray& password)
{
    if (!sodiumReady())
        return {};
    char out[crypto_pwhash_STRBYTES];
    // On failure the result is empty, and callers treat an empty result as an error.
    if (crypto_pwhash_str(out, password.constData(), size_t(password.size()), PasswordOps, PasswordMemory) != 0)
        return {}; // out of memory
    return QByteArray(out);
}

bool AccountStore::checkPasswordHash(const QByteArray& storedHash, const QByteArray& password)
{
    // A hash that is empty, or too long to fit crypto_pwhash_STRBYTES with its terminator, is
    // refused before libsodium reads it. QByteArray always ends its data with a NUL, which the
    // verify call needs.
    if (!sodiumReady() || storedHash.isEmpty() || storedHash.size() >= crypto_pwhash_STRBYTES)
        return false;
    return crypto_pwhash_str_verify(storedHash.constData(), password.constData(), size_t(password.size())) == 0;
}

QByteArray AccountStore::dummyHash()
{
    // Made once from random bytes that are never kept, so no known password matches it. Checking
    // against it costs about as much as checking a real account.
    static const QByteArray hash = hashPassword(randomBytes(16).toHex());
    return hash;
}

namespace {

QString passwordProblem(const QByteArray& password)
{
    if (password.isEmpty())
        return QStringLiteral("the password is empty: an account without one would let anyone in");
    if (password.size() > MaxPasswordBytes)
        return QStringLiteral("the password is longer than 1024 bytes");
    return {};
}

} // namespace

bool AccountStore::addUser(const QString& name, WebRole role, const QByteArray& password, const QStringList& groups)
{
    if (!validName(name))
        return fail(QStringLiteral("\"") + name +
                    QStringLiteral("\" is not a valid name: use 1 to 32 of A-Z a-z 0-9 . _ -"));
    // Names are unique, so a second account with the same name is refused.
    if (account(name))
        return fail(QStringLiteral("there is already an account named ") + name);
    if (const QString problem = passwordProblem(password); !problem.isEmpty())
        return fail(problem);
    WebAccount a;
    a.name = name;
    a.role = role;
    a.groups = groups;
    a.passwordHash = hashPassword(password);
    if (a.passwordHash.isEmpty())
        return fail(QStringLiteral("the password could not be hashed (out of memory)"));
    m_users.append(a);
    return true;
}

bool AccountStore::setPassword(const QString& name, const QByteArray& password)
{
    WebAccount* a = account(name);
    if (!a)
        return fail(QStringLiteral("there is no account named ") + name);
    if (const QString problem = passwordProblem(password); !problem.isEmpty())
        return fail(problem);
    const QByteArray hash = hashPassword(password);
    if (hash.isEmpty())
        return fail(QStringLiteral("the password could not be hashed (out of memory)"));
    a->passwordHash = hash;
    return true;
}

bool AccountStore::setRole(const QString& name, WebRole role)
{
    WebAccount* a = account(name);
    if (!a)
        return fail(QStringLiteral("there is no account named ") + name);
    // Making an account Owner is always allowed. Only moving the one remaining owner to another
    // role is refused.
    if (role != WebRole::Owner && isLastOwner(*a))
        return fail(lastOwnerRefusal(name, "demoted"));
    a->role = role;
    return true;
}

bool AccountStore::setGroups(const QString& name, const QStringList& groups)
{
    WebAccount* a = account(name);
    if (!a)
        return fail(QStringLiteral("there is no account named ") + name);
    a->groups = groups;
    return true;
}

bool AccountStore::setTokenGroups(const QString& name, const QStringList& groups)
{
    for (WebToken& t : m_tokens)
        if (t.name == name) {
            t.groups = groups;
            return true;
        }
    return fail(QStringLiteral("there is no token named ") + name);
}

bool AccountStore::removeUser(const QString& name)
{
    for (qsizetype i = 0; i < m_users.size(); ++i)
        if (m_users[i].name == name) {
            if (isLastOwner(m_users[i]))
                return fail(lastOwnerRefusal(name, "removed"));
            m_users.removeAt(i);
            return true;
        }
    return fail(QStringLiteral("there is no account named ") + name);
}

bool AccountStore::isLastOwner(const WebAccount& account) const
{
    // Example: with owners a and b, neither is the last owner. Once b is removed, a is the last,
    // so removing or demoting a fails.
    if (account.role != WebRole::Owner)
        return false;
    for (const WebAccount& a : m_users)
        if (a.role == WebRole::Owner && a.name != account.name)
            return false;
    return true;
}

QString AccountStore::lastOwnerRefusal(const QString& name, const char* what)
{
    return QStringLiteral("%1 is the last owner and cannot be %2: add another owner first")
        .arg(name, QLatin1String(what));
}

std::optional<TotpEnrolment> AccountStore::enrolTotp(const QString& name)
{
    WebAccount* a = account(name);
    if (!a) {
        fail(QStringLiteral("there is no account named ") + name);
        return std::nullopt;
    }
    if (!sodiumReady()) {
        fail(QStringLiteral("the cryptography library could not start"));
        return std::nullopt;
    }
    TotpEnrolment e;
    // 20 random bytes encode to 32 base32 characters. The plain secret goes back to the caller in
    // e; only the vault-protected form is stored.
    e.secret = totp::base32Encode(randomBytes(TotpSecretBytes));
    e.uri = totp::otpauthUri(name, e.secret);
    PasswordVault& vault = PasswordVault::shared();
    const auto stored = vault.protect(e.secret);
    if (!stored) {
        fail(QStringLiteral("the one-time code secret cannot be protected: ") + vault.lastError());
        return std::nullopt;
    }
    QList<QByteArray> hashes;
    for (int i = 0; i < RecoveryCodes; ++i) {
        const QByteArray code = totp::base32Encode(randomBytes(RecoveryBytes));
        hashes.append(fastHash(code));
        // 16 base32 characters are shown as four groups of four. normalCode strips the dashes
        // again before a typed code is hashed.
        e.recoveryCodes.append(code.mid(0, 4) + '-' + code.mid(4, 4) + '-' + code.mid(8, 4) + '-' + code.mid(12, 4));
    }
    // The account is changed only after the vault and all the codes have succeeded, so a failure
    // leaves its old setup intact. New codes replace all old ones, and -1 lets the first code
    // pass.
    a->totpSecret = *stored;
    a->totpLastStep = -1;
    a->recoveryHashes = hashes;
    return e;
}

bool AccountStore::disableTotp(const QString& name)
{
    WebAccount* a = account(name);
    if (!a)
        return fail(QStringLiteral("there is no account named ") + name);
    a->totpSecret.clear();
    a->totpLastStep = -1;
    a->recoveryHashes.clear();
    return true;
}

bool AccountStore::checkSecondFactor(const QString& name, const QByteArray& code, qint64 unixTime)
{
    WebAccount* a = account(name);
    if (!a || !a->totpOn() || !sodiumReady())
        return fail(QStringLiteral("no one-time code is set up for this account"));
    const QByteArray typed = normalCode(code);
    // Exactly totp::Digits ASCII digits are checked as a time-based code; anything else is tried
    // as a recovery code.
    const bool sixDigits = typed.size() == totp::Digits &&
                           std::all_of(typed.begin(), typed.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (sixDigits) {
        PasswordVault& vault = PasswordVault::shared();
        const auto secret = vault.reveal(a->totpSecret, PasswordVault::Legacy::Plain);
        const auto key = secret ? totp::base32Decode(*secret) : std::nullopt;
        if (!key)
            return fail(QStringLiteral("the one-time code secret cannot be read: ") + vault.lastError());
        const qint64 now = totp::timeStep(unixTime);
        // The step before and after too: clocks drift and people type slowly. A step at or before
        // the last one accepted is refused, so a code seen over a shoulder is no use.
        for (qint64 step = now - 1; step <= now + 1; ++step) {
            // Example: if the last accepted step is 1000 and now is 1001, step 1000 is skipped and
            // steps 1001 and 1002 are tried.
            if (step <= a->totpLastStep || step < 0)
                continue;
            const QByteArray expected = totp::hotp(*key, quint64(step));
            if (sodium_memcmp(expected.constData(), typed.constData(), size_t(totp::Digits)) == 0) {
                // Recording the step makes every code from this step or an earlier one fail from
                // now on. Like every change here, it reaches the file only through save().
                a->totpLastStep = step;
                return true;
            }
        }
        return fail(QStringLiteral("wrong or used one-time code"));
    }
    const qsizetype i = indexOfHash(a->recoveryHashes, fastHash(typed));
    if (i < 0)
        return fail(QStringLiteral("wrong or used one-time code"));
    // A recovery code works once, because its hash is removed when it is used.
    a->recoveryHashes.removeAt(i);
    return true;
}

QByteArray AccountStore::createToken(const QString& name, WebRole role, std::optional<QDateTime> expires,
                                     const QStringList& groups)
{
    if (!validName(name)) {
        fail(QStringLiteral("\"") + name +
             QStringLiteral("\" is not a valid token name: use 1 to 32 of A-Z a-z 0-9 . _ -"));
        return {};
    }
    for (const WebToken& t : m_tokens)
        if (t.name == name) {
            fail(QStringLiteral("there is already a token named ") + name);
            return {};
        }
    if (!sodiumReady()) {
        fail(QStringLiteral("the cryptography library could not start"));
        return {};
    }
    // 32 random bytes in URL-safe base64 without padding give 43 characters after the prefix.
    const QByteArray value =
        TokenPrefix.toByteArray() +
        randomBytes(TokenBytes).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    WebToken t;
    t.name = name;
    t.role = role;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Milliseconds are dropped because Qt::ISODate does not write them, so the time saved reads
    // back as the same instant.
    t.created = now.addMSecs(-now.time().msec());
    if (expires)
        t.expires = expires->toUTC();
    t.hash = fastHash(value);
    t.groups = groups;
    m_tokens.append(t);
    // Only the hash is kept in the store; the value returned here is the only place the token
    // appears.
    return value;
}

bool AccountStore::revokeToken(const QString& name)
{
    for (qsizetype i = 0; i < m_tokens.size(); ++i)
        if (m_tokens[i].name == name) {
            m_tokens.removeAt(i);
            return true;
        }
    return fail(QStringLiteral("there is no token named ") + name);
}

std::optional<TokenIdentity> AccountStore::checkToken(const QByteArray& value, const QDateTime& now) const
{
    if (!value.startsWith(TokenPrefix) || !sodiumReady())
        return std::nullopt;
    const QByteArray hash = fastHash(value);
    const WebToken* match = nullptr;
    // Every token is compared and the loop does not stop at a match.
    for (const WebToken& t : m_tokens)
        if (sodium_memcmp(t.hash.constData(), hash.constData(), size_t(hash.size())) == 0)
            match = &t;
    // The expiry is inclusive: at the exact expiry time the token is already refused.
    if (!match || (match->expires && now >= *match->expires))
        return std::nullopt;
    return TokenIdentity{match->name, match->role, match->groups};
}

} // namespace morva
