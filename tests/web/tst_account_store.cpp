/*
 * Tests AccountStore, the JSON file of web console accounts and API tokens, through save and load
 * round trips in a fresh subfolder per test under one temporary directory. initTestCase must run
 * first: it points MORVA_KEY_FILE at a key inside that directory and sets a permissive umask
 * before any store exists. The tests check password hashing, the last-owner rule, name and group
 * validation, TOTP codes with recovery codes, and token expiry and revocation. They also check
 * that the file holds no secret and is owner-only, and that a file which failed to read or changed
 * since it was read is never written over.
 */
#include "web/account_store.h"
#include "web/totp.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace morva;

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    // Returns a fixed marker when the file cannot be opened, so comparisons show the failure
    // instead of matching an empty result.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

bool writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // True only if the file opened, its old content was truncated and every byte was written.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

unsigned modeOf(const QString& path)
{
    struct stat st {};
    // Masking with 0777 keeps only the permission bits, so a result compares directly with 0600.
    // 0xffff is no permission value and stands for a failed stat.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? unsigned(st.st_mode & 0777) : 0xffff;
}

// The code an authenticator app shows for the enrolment's secret at `time`.
QByteArray codeAt(const TotpEnrolment& e, qint64 time)
{
    // Decodes the Base32 secret the store handed out and dereferences the result without a check,
    // so the enrolment must hold a valid secret.
    return totp::totpAt(*totp::base32Decode(e.secret), time);
}

constexpr qint64 Now = 1800000000; // a time step boundary plus 0 (1800000000 / 30 is whole)

} // namespace

class TestAccountStore : public QObject {
    Q_OBJECT
private:
    // One temporary directory serves the whole run, and each test works in its own numbered
    // subfolder.
    QTemporaryDir m_dir;
    // Incremented before use, so the first path is case1.
    int m_case = 0;

    // A fresh file path for each test.
    QString freshPath() { return m_dir.filePath(QStringLiteral("case%1/web-accounts.json").arg(++m_case)); }

    // Creates the parent folder, then loads. A path with no file yet loads as an empty store. A
    // failed load aborts the run with qFatal, since no test can go on without a store.
    AccountStore loaded(const QString& path)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        AccountStore store(path);
        QString error;
        if (!store.load(error))
            qFatal("load failed: %s", qPrintable(error));
        return store;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The key the TOTP secrets are protected with is this test's own, never the user's.
        qputenv("MORVA_KEY_FILE", QFile::encodeName(m_dir.filePath(QStringLiteral("secret.key"))));
        // A permissive umask: the store must make its file owner-only by itself.
        ::umask(022);
    }

    // Whatever the file holds, no password, TOTP secret, recovery code or token value is in it;
    // it is owner-only; what was saved comes back.
    void fileHoldsNoSecretAndIsOwnerOnly()
    {
        // The second name uses each punctuation character a name may hold.
        const QString path = freshPath();
        AccountStore store = loaded(path);
        QVERIFY(store.addUser(QStringLiteral("anna"), WebRole::Owner, "correct horse battery"));
        QVERIFY(store.addUser(QStringLiteral("bo.b-2_"), WebRole::Moderator, "hunter22"));
        const auto enrolment = store.enrolTotp(QStringLiteral("anna"));
        QVERIFY2(enrolment, qPrintable(store.lastError()));
        const QByteArray token = store.createToken(QStringLiteral("bot"), WebRole::Viewer);
        // The token's value starts with the six-character prefix, and token.mid(6) below is the
        // part after it.
        QVERIFY(token.startsWith("morva_"));
        QString error;
        QVERIFY2(store.save(error), qPrintable(error));

        // Under umask 022 a plain new file would be 0644, so 0600 shows the store sets the mode
        // itself.
        QCOMPARE(modeOf(path), 0600u);
        const QByteArray bytes = readAll(path);
        QVERIFY(bytes.contains("anna") && bytes.contains("bo.b-2_") && bytes.contains("bot"));
        // Each secret is also searched in other forms it could be kept in: the secret in lower
        // case, the token without its prefix, and each recovery code without dashes.
        QList<QByteArray> secrets = {"correct horse battery",     "hunter22", enrolment->secret,
                                     enrolment->secret.toLower(), token,      token.mid(6)};
        for (const QByteArray& code : enrolment->recoveryCodes)
            secrets << code << QByteArray(code).replace("-", "");
        for (const QByteArray& secret : secrets)
            QVERIFY2(!bytes.contains(secret), secret.constData());
        // Passwords are kept as argon2id encoded hashes.
        QVERIFY(bytes.contains("$argon2id$"));

        AccountStore again = loaded(path);
        QCOMPARE(again.users().size(), 2);
        const auto anna = again.find(QStringLiteral("anna"));
        // Ten recovery hashes are kept, one for each of the ten codes handed out.
        QVERIFY(anna && anna->role == WebRole::Owner && anna->totpOn() && anna->recoveryHashes.size() == 10);
        const auto bob = again.find(QStringLiteral("bo.b-2_"));
        QVERIFY(bob && bob->role == WebRole::Moderator && !bob->totpOn());
        QVERIFY(AccountStore::checkPasswordHash(anna->passwordHash, "correct horse battery"));
        // After the reload, the TOTP secret read back with the test's key still yields the code
        // the enrolment's secret gives.
        QVERIFY(again.checkSecondFactor(QStringLiteral("anna"), codeAt(*enrolment, Now), Now));
        const auto identity = again.checkToken(token, QDateTime::currentDateTimeUtc());
        QVERIFY(identity && identity->name == QStringLiteral("bot") && identity->role == WebRole::Viewer);

        // A file someone loosened is owner-only again after the next save.
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
        // Adding read for others made the file 0604. Saving must bring it back to 0600.
        QVERIFY(again.save(error));
        QCOMPARE(modeOf(path), 0600u);
    }

    void passwords()
    {
        AccountStore store = loaded(freshPath());
        QVERIFY(store.addUser(QStringLiteral("anna"), WebRole::Admin, "first one"));
        const QByteArray hash = store.find(QStringLiteral("anna"))->passwordHash;
        QVERIFY(AccountStore::checkPasswordHash(hash, "first one"));
        QVERIFY(!AccountStore::checkPasswordHash(hash, "first on"));
        QVERIFY(!AccountStore::checkPasswordHash(hash, "First one"));
        QVERIFY(!AccountStore::checkPasswordHash(hash, ""));
        // An empty hash or a malformed one only fails the check.
        QVERIFY(!AccountStore::checkPasswordHash("", "first one"));
        QVERIFY(!AccountStore::checkPasswordHash("$argon2id$garbage", "first one"));
        // The dummy is a real hash that no typed password matches.
        QVERIFY(AccountStore::dummyHash().startsWith("$argon2id$"));
        QVERIFY(!AccountStore::checkPasswordHash(AccountStore::dummyHash(), ""));
        QVERIFY(!AccountStore::checkPasswordHash(AccountStore::dummyHash(), "first one"));

        QVERIFY(store.setPassword(QStringLiteral("anna"), "second one"));
        const QByteArray changed = store.find(QStringLiteral("anna"))->passwordHash;
        QVERIFY(AccountStore::checkPasswordHash(changed, "second one"));
        QVERIFY(!AccountStore::checkPasswordHash(changed, "first one"));

        // An empty password is refused, and the previous hash stays, as the check two lines on
        // shows.
        QVERIFY(!store.setPassword(QStringLiteral("anna"), ""));
        QVERIFY2(store.lastError().contains(QStringLiteral("empty")), qPrintable(store.lastError()));
        QVERIFY(AccountStore::checkPasswordHash(store.find(QStringLiteral("anna"))->passwordHash, "second one"));
        QVERIFY(!store.addUser(QStringLiteral("anna"), WebRole::Viewer, "x"));
        QVERIFY(store.lastError().contains(QStringLiteral("already")));
        QVERIFY(!store.addUser(QStringLiteral("eve"), WebRole::Viewer, ""));
        QVERIFY(!store.setPassword(QStringLiteral("nobody"), "x"));
        QVERIFY(store.lastError().contains(QStringLiteral("no account named nobody")));

        QVERIFY(store.setRole(QStringLiteral("anna"), WebRole::Viewer));
        QCOMPARE(store.find(QStringLiteral("anna"))->role, WebRole::Viewer);
        QVERIFY(store.removeUser(QStringLiteral("anna")));
        QVERIFY(!store.find(QStringLiteral("anna")));
        // A second removal of the same name fails.
        QVERIFY(!store.removeUser(QStringLiteral("anna")));
    }

    // The console always keeps an owner: the last one is neither removed nor demoted, another one is.
    void theLastOwnerStays()
    {
        // Anna is the only owner, so she can be neither removed nor demoted. Setting her to Owner
        // again is allowed. Once Bob is also an owner she can be demoted, which leaves Bob the
        // last owner, until Anna is promoted again and Bob can go.
        AccountStore store = loaded(freshPath());
        QVERIFY(store.addUser(QStringLiteral("anna"), WebRole::Owner, "pw-anna"));
        QVERIFY(store.addUser(QStringLiteral("bob"), WebRole::Admin, "pw-bob"));
        QVERIFY(!store.removeUser(QStringLiteral("anna")));
        QCOMPARE(store.lastError(),
                 QStringLiteral("anna is the last owner and cannot be removed: add another owner first"));
        QVERIFY(!store.setRole(QStringLiteral("anna"), WebRole::Admin));
        QCOMPARE(store.lastError(),
                 QStringLiteral("anna is the last owner and cannot be demoted: add another owner first"));
        QCOMPARE(store.find(QStringLiteral("anna"))->role, WebRole::Owner);
        QVERIFY(store.setRole(QStringLiteral("anna"), WebRole::Owner));
        QVERIFY(store.setRole(QStringLiteral("bob"), WebRole::Owner));
        QVERIFY(store.setRole(QStringLiteral("anna"), WebRole::Viewer));
        QVERIFY(!store.removeUser(QStringLiteral("bob")));
        QVERIFY(store.setRole(QStringLiteral("anna"), WebRole::Owner));
        QVERIFY(store.removeUser(QStringLiteral("bob")));
        QCOMPARE(store.users().size(), 1);
    }

    void namesAreChecked_data()
    {
        // Valid names are 1 to 32 ASCII letters, digits, dots, underscores and dashes.
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("valid");
        QTest::newRow("letters") << QStringLiteral("Anna") << true;
        QTest::newRow("all kinds") << QStringLiteral("a.B_c-9") << true;
        QTest::newRow("32 characters") << QString(32, QLatin1Char('x')) << true;
        QTest::newRow("33 characters") << QString(33, QLatin1Char('x')) << false;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("space") << QStringLiteral("an na") << false;
        QTest::newRow("slash") << QStringLiteral("a/b") << false;
        QTest::newRow("colon") << QStringLiteral("a:b") << false;
        QTest::newRow("non-ASCII letter") << QStringLiteral("jörg") << false;
        QTest::newRow("line feed") << QStringLiteral("a\nb") << false;
    }
    void namesAreChecked()
    {
        QFETCH(QString, name);
        QFETCH(bool, valid);
        // validName, addUser and createToken all apply the same name rule, so an invalid name
        // yields false, false and an empty token.
        QCOMPARE(AccountStore::validName(name), valid);
        AccountStore store = loaded(freshPath());
        QCOMPARE(store.addUser(name, WebRole::Viewer, "pw"), valid);
        QCOMPARE(!store.createToken(name, WebRole::Viewer).isEmpty(), valid);
    }

    void groupsAreParsed_data()
    {
        // Groups are trimmed and lower-cased. Blank items and repeats are dropped, keeping the
        // first occurrence. Unlike names, a dot is not allowed, and "all" is refused in any case.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("groups"); // {"!"}: refused
        QTest::addColumn<QString>("says");
        QTest::newRow("none") << QString() << QStringList() << QString();
        QTest::newRow("blanks only") << QStringLiteral(" , ,") << QStringList() << QString();
        QTest::newRow("lower case, order kept, repeats dropped")
            << QStringLiteral(" EU, ctf,eu ,Ctf") << QStringList{"eu", "ctf"} << QString();
        QTest::newRow("all kinds") << QStringLiteral("a_b-9") << QStringList{"a_b-9"} << QString();
        QTest::newRow("32 characters") << QString(32, QLatin1Char('g')) << QStringList{QString(32, QLatin1Char('g'))}
                                       << QString();
        QTest::newRow("33 characters") << QString(33, QLatin1Char('g')) << QStringList{"!"}
                                       << QStringLiteral("is not a group name");
        QTest::newRow("space inside") << QStringLiteral("eu, e u") << QStringList{"!"}
                                      << QStringLiteral("'e u' is not a group name: 1 to 32 of a-z, 0-9, _ and -");
        QTest::newRow("dot") << QStringLiteral("eu.west") << QStringList{"!"} << QStringLiteral("not a group name");
        QTest::newRow("non-ASCII") << QStringLiteral("süd") << QStringList{"!"} << QStringLiteral("not a group name");
        QTest::newRow("all is every server")
            << QStringLiteral("eu,ALL") << QStringList{"!"} << QStringLiteral("\"all\" is every server");
    }
    void groupsAreParsed()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, groups);
        QFETCH(QString, says);
        QString error;
        const auto parsed = AccountStore::parseGroups(text, error);
        // The sentinel row expects parseGroups to give nothing and an error containing the row's
        // text.
        if (groups == QStringList{"!"}) {
            QVERIFY(!parsed);
            QVERIFY2(error.contains(says), qPrintable(error));
        } else {
            QVERIFY2(parsed, qPrintable(error));
            QCOMPARE(*parsed, groups);
        }
    }

    // An account's and a token's groups survive a save and a load; a file written before groups
    // existed reads as every server; groups that are not a list of names refuse the file, never
    // read as "no limit".
    void groupsAreKept()
    {
        // A user added without groups and the token named "all" have no limit. A token may be
        // named "all"; only group names reserve it.
        const QString path = freshPath();
        AccountStore store = loaded(path);
        QVERIFY(store.addUser(QStringLiteral("anna"), WebRole::Owner, "pw-anna"));
        QVERIFY(store.addUser(QStringLiteral("mia"), WebRole::Moderator, "pw-mia", {"eu", "ctf"}));
        // std::nullopt means the token never expires.
        const QByteArray bot = store.createToken(QStringLiteral("bot"), WebRole::Moderator, std::nullopt, {"eu"});
        QVERIFY(!bot.isEmpty());
        QVERIFY(!store.createToken(QStringLiteral("all"), WebRole::Viewer).isEmpty());
        QString error;
        QVERIFY(store.save(error));
        // Unlimited is no field at all: the file stays what an earlier release reads.
        const QJsonObject file = QJsonDocument::fromJson(readAll(path)).object();
        // Entries keep their insertion order in the file: anna then mia, and bot then all.
        QVERIFY(!file.value("users").toArray().at(0).toObject().contains("groups"));
        QCOMPARE(file.value("users").toArray().at(1).toObject().value("groups").toArray(), (QJsonArray{"eu", "ctf"}));
        QVERIFY(!file.value("tokens").toArray().at(1).toObject().contains("groups"));

        AccountStore again = loaded(path);
        QCOMPARE(again.find(QStringLiteral("mia"))->groups, (QStringList{"eu", "ctf"}));
        QCOMPARE(again.find(QStringLiteral("anna"))->groups, QStringList());
        QCOMPARE(again.checkToken(bot, QDateTime::currentDateTimeUtc())->groups, QStringList{"eu"});
        QCOMPARE(again.tokens()[1].groups, QStringList());
        // An empty list removes mia's limit, which is saved as no field at all.
        QVERIFY(again.setGroups(QStringLiteral("mia"), {}));
        QVERIFY(again.setGroups(QStringLiteral("anna"), {"us"}));
        QVERIFY(again.setTokenGroups(QStringLiteral("bot"), {"ctf", "us"}));
        QVERIFY(!again.setGroups(QStringLiteral("nobody"), {"eu"}));
        QVERIFY(!again.setTokenGroups(QStringLiteral("nobody"), {"eu"}));
        QVERIFY(again.save(error));
        AccountStore third = loaded(path);
        QCOMPARE(third.find(QStringLiteral("mia"))->groups, QStringList());
        QCOMPARE(third.find(QStringLiteral("anna"))->groups, QStringList{"us"});
        // tokens()[0] is bot, its groups replaced by setTokenGroups.
        QCOMPARE(third.tokens()[0].groups, (QStringList{"ctf", "us"}));

        // As an earlier release wrote it: no groups anywhere.
        const QString old = freshPath();
        QVERIFY(QDir().mkpath(QFileInfo(old).absolutePath()));
        // The hash comes from the store, so the old-style file is valid apart from having no
        // groups and no tokens key.
        const QByteArray hash = AccountStore::hashPassword("pw");
        QVERIFY(writeAll(old, "{\"format\": 1, \"users\": [{\"name\": \"a\", \"role\": \"moderator\", "
                              "\"password\": \"" +
                                  hash + "\"}]}"));
        const auto a = loaded(old).find(QStringLiteral("a"));
        QVERIFY(a && a->role == WebRole::Moderator && a->groups.isEmpty());
    }

    // A code counts once, within one step either side; a recovery code is spent by its use; both
    // survive a save and a load.
    void secondFactor()
    {
        // Until enrolTotp, no code is accepted.
        const QString path = freshPath();
        AccountStore store = loaded(path);
        QVERIFY(store.addUser(QStringLiteral("anna"), WebRole::Owner, "pw"));
        QVERIFY(!store.checkSecondFactor(QStringLiteral("anna"), "000000", Now)); // not enrolled
        const auto e = store.enrolTotp(QStringLiteral("anna"));
        QVERIFY(e);
        // 32 Base32 characters carry 32 × 5 / 8 = 20 bytes of secret.
        QCOMPARE(e->secret.size(), 32);
        QCOMPARE(e->uri, totp::otpauthUri(QStringLiteral("anna"), e->secret));
        QCOMPARE(e->recoveryCodes.size(), 10);
        for (const QByteArray& code : e->recoveryCodes)
            QVERIFY2(code.size() == 19 && code[4] == '-' && code[9] == '-' && code[14] == '-', code.constData());
        QCOMPARE(QSet<QByteArray>(e->recoveryCodes.begin(), e->recoveryCodes.end()).size(), 10);

        const QString anna = QStringLiteral("anna");
        // The check accepts codes for the step before Now and for Now, but not for two steps
        // either way.
        QVERIFY(!store.checkSecondFactor(anna, codeAt(*e, Now - 60), Now)); // two steps old
        QVERIFY(!store.checkSecondFactor(anna, codeAt(*e, Now + 60), Now)); // two steps ahead
        QVERIFY(!store.checkSecondFactor(anna, "12345", Now));
        QVERIFY(store.checkSecondFactor(anna, codeAt(*e, Now - 30), Now)); // one step old
        QVERIFY(store.checkSecondFactor(anna, codeAt(*e, Now), Now));
        // Now + 5 is still in Now's step, so the code just used is refused, and so is the older
        // step's code. Once a step is used, nothing at or before it is accepted again.
        QVERIFY(!store.checkSecondFactor(anna, codeAt(*e, Now), Now + 5));  // the same code again
        QVERIFY(!store.checkSecondFactor(anna, codeAt(*e, Now - 30), Now)); // an older one
        QString error;
        QVERIFY(store.save(error));

        AccountStore again = loaded(path);
        // The last used step was saved, so the reloaded store still refuses it and accepts the
        // next step.
        QVERIFY(!again.checkSecondFactor(anna, codeAt(*e, Now), Now)); // used before the save
        QVERIFY(again.checkSecondFactor(anna, codeAt(*e, Now + 30), Now + 30));

        // Recovery codes: as shown, or typed in lower case without dashes; each once.
        QVERIFY(again.checkSecondFactor(anna, e->recoveryCodes[3], Now));
        QVERIFY(!again.checkSecondFactor(anna, e->recoveryCodes[3], Now));
        // A recovery code is matched after removing dashes and ignoring case.
        const QByteArray typed = QByteArray(e->recoveryCodes[7]).replace("-", "").toLower();
        QVERIFY(again.checkSecondFactor(anna, typed, Now));
        QVERIFY(!again.checkSecondFactor(anna, "AAAA-AAAA-AAAA-AAAA", Now));
        // Ten codes minus the two used leave eight hashes.
        QCOMPARE(again.find(anna)->recoveryHashes.size(), 8);
        QVERIFY(again.save(error));
        AccountStore third = loaded(path);
        // A spent code stays spent after a save and load, while an unused one still works.
        QVERIFY(!third.checkSecondFactor(anna, e->recoveryCodes[3], Now));
        QVERIFY(third.checkSecondFactor(anna, e->recoveryCodes[0], Now));

        // Enrolling again replaces the secret and the codes; turning it off removes them.
        const auto next = third.enrolTotp(anna);
        QVERIFY(next && next->secret != e->secret);
        QVERIFY(!third.checkSecondFactor(anna, e->recoveryCodes[1], Now));
        QVERIFY(third.checkSecondFactor(anna, next->recoveryCodes[1], Now));
        QVERIFY(third.disableTotp(anna));
        QVERIFY(!third.find(anna)->totpOn());
        // A code for Now + 60 is newer than any step used. Only the disabled TOTP refuses it.
        QVERIFY(!third.checkSecondFactor(anna, codeAt(*next, Now + 60), Now + 60));
    }

    // Tokens: the value once, checked by its hash; a wrong, expired or revoked one is refused.
    void tokens()
    {
        // Tokens are kept only as hashes, so a value can only be checked, not read back.
        const QString path = freshPath();
        AccountStore store = loaded(path);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const QByteArray bot = store.createToken(QStringLiteral("bot"), WebRole::Moderator);
        const QByteArray week = store.createToken(QStringLiteral("week"), WebRole::Admin, now.addDays(7));
        // The six-character prefix plus 43 characters from the URL-safe Base64 alphabet, checked
        // character by character below.
        QCOMPARE(bot.size(), 6 + 43);
        for (const char c : bot.mid(6))
            QVERIFY(std::isalnum(uchar(c)) || c == '-' || c == '_');
        QVERIFY(bot != week);
        // Token names are unique.
        QVERIFY(store.createToken(QStringLiteral("bot"), WebRole::Viewer).isEmpty());
        QVERIFY(store.lastError().contains(QStringLiteral("already")));
        QString error;
        QVERIFY(store.save(error));

        AccountStore again = loaded(path);
        QCOMPARE(again.tokens().size(), 2);
        QVERIFY(!again.tokens()[0].expires);
        // The expiry is saved to whole seconds, so the milliseconds of now are dropped.
        QCOMPARE(again.tokens()[1].expires, std::optional<QDateTime>(now.addDays(7).addMSecs(-now.time().msec())));
        auto id = again.checkToken(bot, now);
        QVERIFY(id && id->name == QStringLiteral("bot") && id->role == WebRole::Moderator);
        // Six days in the token is valid, and one second past its seven days it is refused.
        id = again.checkToken(week, now.addDays(6));
        QVERIFY(id && id->name == QStringLiteral("week") && id->role == WebRole::Admin);
        QVERIFY(!again.checkToken(week, now.addDays(7).addSecs(1)));
        // Changing one character after the prefix to a different letter must be enough to refuse
        // the token.
        QVERIFY(!again.checkToken(QByteArray(bot).replace(10, 1, bot[10] == 'A' ? "B" : "A"), now));
        // A token without its prefix is refused.
        QVERIFY(!again.checkToken(bot.mid(6), now));
        QVERIFY(!again.checkToken(QByteArray(), now));

        QVERIFY(again.revokeToken(QStringLiteral("bot")));
        QVERIFY(!again.checkToken(bot, now));
        QVERIFY(!again.revokeToken(QStringLiteral("bot")));
        QVERIFY(again.save(error));
        // The revocation was saved: after a reload bot stays refused and week still works.
        QVERIFY(!loaded(path).checkToken(bot, now));
        QVERIFY(loaded(path).checkToken(week, now));
    }

    // A file that cannot be read as accounts is reported by name and never written over.
    void unreadableFileIsLeftAlone_data()
    {
        // Each row gives the file's bytes and a fragment the load error must contain. Empty bytes
        // mean a folder is put in place of the file.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("says");
        QTest::newRow("not JSON") << QByteArray("{\"format\": 1, \"users\": [") << QStringLiteral("not a web accounts");
        QTest::newRow("not an object") << QByteArray("[1, 2]") << QStringLiteral("not a JSON object");
        QTest::newRow("other format") << QByteArray("{\"format\": 2}") << QStringLiteral("unknown format");
        QTest::newRow("unknown role")
            << QByteArray(
                   "{\"format\": 1, \"users\": [{\"name\": \"a\", \"role\": \"god\", \"password\": \"$argon2id$x\"}]}")
            << QStringLiteral("account a has no known role");
        QTest::newRow("bad name") << QByteArray("{\"format\": 1, \"users\": [{\"name\": \"a b\", \"role\": \"owner\", "
                                                "\"password\": \"$argon2id$x\"}]}")
                                  << QStringLiteral("an account with a name that is not 1 to 32");
        // A password field that is no argon2id hash refuses the whole file.
        QTest::newRow("clear password")
            << QByteArray(
                   "{\"format\": 1, \"users\": [{\"name\": \"a\", \"role\": \"owner\", \"password\": \"secret\"}]}")
            << QStringLiteral("no password hash");
        QTest::newRow("clear TOTP secret")
            << QByteArray("{\"format\": 1, \"users\": [{\"name\": \"a\", \"role\": \"owner\", "
                          "\"password\": \"$argon2id$x\", \"totp\": \"JBSWY3DPEHPK3PXP\"}]}")
            << QStringLiteral("not protected");
        // A token whose hash field holds a token-shaped value refuses the file.
        QTest::newRow("token without hash")
            << QByteArray("{\"format\": 1, \"tokens\": [{\"name\": \"t\", \"role\": \"owner\", \"created\": "
                          "\"2026-01-01T00:00:00Z\", \"hash\": \"morva_abc\"}]}")
            << QStringLiteral("token t");
        QTest::newRow("groups not a list")
            << QByteArray("{\"format\": 1, \"users\": [{\"name\": \"a\", \"role\": \"owner\", "
                          "\"password\": \"$argon2id$x\", \"groups\": \"eu\"}]}")
            << QStringLiteral("account a has groups that are not a list of group names");
        QTest::newRow("a bad group name")
            << QByteArray("{\"format\": 1, \"users\": [{\"name\": \"a\", \"role\": \"owner\", "
                          "\"password\": \"$argon2id$x\", \"groups\": [\"eu\", \"e u\"]}]}")
            << QStringLiteral("account a has groups");
        // The 64-character hash is an accepted shape, so the refusal comes from the empty list. No
        // limit must be written as no field.
        QTest::newRow("an empty group list")
            << QByteArray("{\"format\": 1, \"tokens\": [{\"name\": \"t\", \"role\": \"owner\", \"created\": "
                          "\"2026-01-01T00:00:00Z\", \"hash\": \"" +
                          QByteArray(64, 'a') + "\", \"groups\": []}]}")
            << QStringLiteral("token t has groups");
        QTest::newRow("a folder in its place") << QByteArray() << QStringLiteral("cannot be read");
    }
    void unreadableFileIsLeftAlone()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, says);
        const QString path = freshPath();
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        // Empty bytes select the folder case instead of writing a file.
        const bool folder = bytes.isEmpty();
        QVERIFY(folder ? QDir().mkpath(path) : writeAll(path, bytes));
        AccountStore store(path);
        QString error;
        QVERIFY(!store.load(error));
        // The error names the path as well as the reason.
        QVERIFY2(error.contains(path) && error.contains(says), qPrintable(error));
        QVERIFY(store.users().isEmpty());
        // The store still accepts edits in memory after a failed load, but saving is refused and
        // the file or folder is left as it was.
        QVERIFY(store.addUser(QStringLiteral("anna"), WebRole::Owner, "pw"));
        QString saveError;
        QVERIFY(!store.save(saveError));
        QVERIFY2(saveError.contains(QStringLiteral("not read")), qPrintable(saveError));
        if (folder)
            QVERIFY(QFileInfo(path).isDir());
        else
            QCOMPARE(readAll(path), bytes);
    }

    // A file spoilt after a good read is not written over either: the next read fails and saving
    // stops until a read succeeds again.
    void fileSpoiltLaterIsLeftAlone()
    {
        // Saving works after the first good load, then the file is overwritten with broken JSON
        // behind the store's back.
        const QString path = freshPath();
        AccountStore store = loaded(path);
        QVERIFY(store.addUser(QStringLiteral("anna"), WebRole::Owner, "pw"));
        QString error;
        QVERIFY(store.save(error));
        QVERIFY(writeAll(path, "{ spoilt"));
        QVERIFY(!store.load(error));
        // A failed load keeps the accounts already in memory.
        QVERIFY(store.find(QStringLiteral("anna"))); // what was read before still answers
        QVERIFY(!store.save(error));
        QVERIFY2(error.contains(QStringLiteral("was not read")), qPrintable(error));
        QCOMPARE(readAll(path), QByteArray("{ spoilt"));
    }

    // The tools and the service share the file: a save never writes over a change it has not seen.
    void saveRefusesToOverwriteAnUnseenChange()
    {
        // Both stores read the same missing file. The tool saves first, so the service's save
        // would lose Anna and is refused. After the service reloads, adding Bob succeeds again,
        // which shows the reload replaced the unsaved Bob in memory.
        const QString path = freshPath();
        AccountStore service = loaded(path);
        AccountStore tool = loaded(path);
        QVERIFY(tool.addUser(QStringLiteral("anna"), WebRole::Owner, "pw"));
        QString error;
        QVERIFY(tool.save(error));
        QVERIFY(service.addUser(QStringLiteral("bob"), WebRole::Viewer, "pw"));
        QVERIFY(!service.save(error));
        QVERIFY2(error.contains(QStringLiteral("changed since it was read")), qPrintable(error));
        QVERIFY(service.load(error));
        QVERIFY(service.addUser(QStringLiteral("bob"), WebRole::Viewer, "pw"));
        QVERIFY2(service.save(error), qPrintable(error));
        AccountStore both = loaded(path);
        QVERIFY(both.find(QStringLiteral("anna")) && both.find(QStringLiteral("bob")));
    }
};

QTEST_GUILESS_MAIN(TestAccountStore)
#include "tst_account_store.moc"
