/*
 * Runs the built program's account, token and certificate tools against a data folder of each
 * test's own. Passwords go in on standard input or, through a pseudo-terminal, as a person types
 * them. Results are read back with AccountStore and the TOTP helpers linked into the test. run and
 * startOnTerminal both append --home with the current folder and use an environment without
 * display variables and with a shared key file. initTestCase sets the same key for this process,
 * and init picks a fresh folder per test function and data row. Terminal holds the pty master,
 * makes the slave the child's terminal and gathers what it shows.
 */
#include "support/test_paths.h"
#include "web/account_store.h"
#include "web/totp.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslKey>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

using morva::AccountStore;
using morva::WebRole;
using morva::test::binaryDir;

namespace {

// Returns the permission bits of path, such as 0600 for an owner-only file, or 0xffff when stat
// fails, which no nine-bit mode can equal, so a missing file fails a compare with 0600u.
unsigned modeOf(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? unsigned(st.st_mode & 0777) : 0xffff;
}

// The whole file, or an empty array when it cannot be opened; tests compare it before and after a
// run to show the file was left unchanged.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A pseudo-terminal for the program's standard input, output and error: what a person at a terminal
// sees, and what they type.
class Terminal {
public:
    // Opens the master without making it this process's controlling terminal, and records the
    // slave's path only when granting and unlocking succeed; ok() reports that.
    Terminal()
    {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (m_master >= 0 && ::grantpt(m_master) == 0 && ::unlockpt(m_master) == 0)
            m_slave = QByteArray(::ptsname(m_master));
    }
    // Only the master is owned here; the slave is opened inside the child, so nothing else needs
    // closing.
    ~Terminal()
    {
        if (m_master >= 0)
            ::close(m_master);
    }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    bool ok() const { return !m_slave.isEmpty(); }

    // Makes the terminal the started program's controlling terminal and its three standard files.
    void attach(QProcess& process) const
    {
        const QByteArray slave = m_slave;
        // The modifier runs in the child before exec: setsid starts a new session with no
        // controlling terminal, so TIOCSCTTY can make the slave one. The path is captured by value
        // so the lambda does not refer to this object. A slave that cannot be opened ends the
        // child with status 127.
        process.setChildProcessModifier([slave] {
            ::setsid();
            const int fd = ::open(slave.constData(), O_RDWR);
            if (fd < 0)
                ::_exit(127);
            ::ioctl(fd, TIOCSCTTY, 0);
            ::dup2(fd, 0);
            ::dup2(fd, 1);
            ::dup2(fd, 2);
            // When open returned 0, 1 or 2 the descriptor is itself one of the standard files and
            // must stay open.
            if (fd > 2)
                ::close(fd);
        });
    }

    // Everything shown so far, once it holds `text` (false after the bound).
    bool waitFor(const QByteArray& text, int boundMs = 60000)
    {
        // Reads chunks from the master until the text appears anywhere in everything seen, so a
        // prompt split across reads still matches. A poll timeout or a read of nothing or an error
        // returns false.
        QDeadlineTimer deadline(boundMs);
        while (!m_seen.contains(text)) {
            pollfd p{m_master, POLLIN, 0};
            // The remaining time is kept at 1 ms or more, so poll never gets 0, which would return
            // at once, as the deadline runs out.
            if (::poll(&p, 1, int(qMax<qint64>(1, deadline.remainingTime()))) <= 0)
                return false;
            char chunk[4096];
            const ssize_t n = ::read(m_master, chunk, sizeof chunk);
            if (n <= 0)
                return false; // the program ended
            m_seen.append(chunk, qsizetype(n));
        }
        return true;
    }
    // Sends the bytes as if typed at the keyboard; a failed write fails the current test.
    void type(const QByteArray& line) { QCOMPARE_GE(::write(m_master, line.constData(), size_t(line.size())), 0); }
    const QByteArray& seen() const { return m_seen; }

private:
    int m_master = -1;
    QByteArray m_slave;
    // Never cleared, so a later waitFor also matches output shown before an earlier one.
    QByteArray m_seen;
};

} // namespace

// The account tools as an admin or a setup script runs them: the built program, a data folder of
// its own, the password on standard input, no display.
class TestWebAccountsCli : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_scratch;
    // Data folder of the current test, set by init under the scratch folder.
    QString m_home;

    // exitCode stays -1 after a crash or a kill, which no test expects.
    struct Run {
        int exitCode = -1;
        QByteArray out;
        QByteArray err;
    };

    // args is taken by value so --home can be appended. input is written and the channel closed
    // before waiting, so a tool reading a password sees end of input after it; an empty input
    // means no password at all, as the "no password" row expects.
    Run run(QStringList args, const QByteArray& input = {})
    {
        QProcess morva;
        morva.setProcessEnvironment(environment());
        args << QStringLiteral("--home") << m_home;
        morva.start(binaryDir() + QStringLiteral("/src/app/morva"), args);
        morva.write(input);
        morva.closeWriteChannel();
        Run r;
        if (!morva.waitForFinished(60000)) {
            morva.kill();
            morva.waitForFinished();
            r.err = "did not end";
            return r;
        }
        if (morva.exitStatus() == QProcess::NormalExit)
            r.exitCode = morva.exitCode();
        r.out = morva.readAllStandardOutput();
        r.err = morva.readAllStandardError();
        return r;
    }

    // Points MORVA_KEY_FILE at the scratch folder's key so every run, and this process after
    // initTestCase, use one key.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "MORVA_HOME"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("MORVA_KEY_FILE"), m_scratch.filePath(QStringLiteral("secret.key")));
        return env;
    }

    // Starts the program on a terminal; the caller plays the person.
    void startOnTerminal(QProcess& morva, Terminal& terminal, QStringList args)
    {
        // attach must come before start, because the modifier takes effect when the child is
        // created.
        morva.setProcessEnvironment(environment());
        terminal.attach(morva);
        args << QStringLiteral("--home") << m_home;
        morva.start(binaryDir() + QStringLiteral("/src/app/morva"), args);
    }

    // The exit status, or -1 for a timeout or a crash; called after the terminal dialogue has been
    // played.
    static int finished(QProcess& morva)
    {
        if (!morva.waitForFinished(60000) || morva.exitStatus() != QProcess::NormalExit)
            return -1;
        return morva.exitCode();
    }

    QString storePath() const { return m_home + QStringLiteral("/web-accounts.json"); }

    // Loads the accounts file the program wrote; a load error is only logged and the store is
    // returned anyway.
    AccountStore stored()
    {
        AccountStore store(storePath());
        QString error;
        if (!store.load(error))
            qWarning("%s", qPrintable(error));
        return store;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Stops the whole run early if the scratch folder could not be made.
        QVERIFY(m_scratch.isValid());
        // This process reads the one-time code secrets the program protected: the same key.
        qputenv("MORVA_KEY_FILE", QFile::encodeName(m_scratch.filePath(QStringLiteral("secret.key"))));
    }

    void init()
    {
        // Functions without data have an empty tag, giving a folder such as accountLifeCycle-;
        // each mistakesFail row gets one such as mistakesFail-unknown role, so every test starts
        // with no accounts.
        m_home = m_scratch.filePath(QString::fromLatin1(QTest::currentTestFunction()) + QLatin1Char('-') +
                                    QString::fromLatin1(QTest::currentDataTag()));
    }

    // Add, list, change the password, remove: the file is owner-only and holds no password.
    void accountLifeCycle()
    {
        Run r = run({"--add-user", "anna", "--role", "owner"}, "first secret\n");
        QVERIFY2(r.exitCode == 0, r.err.constData());
        QCOMPARE(r.out, QByteArray("Account anna (owner) added.\n"));
        // Options are also accepted in name=value form, and this password arrives with a Windows
        // line end.
        r = run({"--add-user=bob", "--role=moderator"}, "bobs secret\r\n");
        QVERIFY2(r.exitCode == 0, r.err.constData());
        // Checked after the second write, so rewriting the file keeps it owner-only.
        QCOMPARE(modeOf(storePath()), 0600u);
        const QByteArray bytes = readAll(storePath());
        // Only hashes are stored: neither plain password appears among the file's bytes.
        QVERIFY(!bytes.isEmpty() && !bytes.contains("first secret") && !bytes.contains("bobs secret"));

        r = run({"--list-users"});
        QCOMPARE(r.exitCode, 0);
        const QList<QByteArray> lines = r.out.split('\n');
        // simplified collapses the column padding, leaving name and role with one space between
        // them.
        QCOMPARE(lines.value(0).simplified(), QByteArray("anna owner"));
        QCOMPARE(lines.value(1).simplified(), QByteArray("bob moderator"));

        QVERIFY(AccountStore::checkPasswordHash(stored().find(QStringLiteral("anna"))->passwordHash, "first secret"));
        // The line end of a Windows-made script is not part of the password.
        QVERIFY(AccountStore::checkPasswordHash(stored().find(QStringLiteral("bob"))->passwordHash, "bobs secret"));
        r = run({"--passwd", "anna"}, "second secret\n");
        QVERIFY2(r.exitCode == 0, r.err.constData());
        const QByteArray hash = stored().find(QStringLiteral("anna"))->passwordHash;
        QVERIFY(AccountStore::checkPasswordHash(hash, "second secret"));
        // After --passwd the old password no longer matches the stored hash.
        QVERIFY(!AccountStore::checkPasswordHash(hash, "first secret"));

        r = run({"--remove-user", "bob"});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        r = run({"--list-users"});
        QCOMPARE(r.out.simplified(), QByteArray("anna owner"));
        // The last owner stays (see mistakesFail); with another owner she can go.
        QCOMPARE(run({"--add-user", "carl", "--role", "owner"}, "carls secret\n").exitCode, 0);
        r = run({"--remove-user", "anna"});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        r = run({"--list-users"});
        QCOMPARE(r.out.simplified(), QByteArray("carl owner"));
    }

    // From a pipe the enrolment is saved at once: URI, QR code and ten recovery codes printed,
    // and a code of the printed secret passes; --off turns it off.
    void totpEnrolment()
    {
        // --totp works only on an existing account, as the "totp of nobody" row shows.
        QCOMPARE(run({"--add-user", "anna", "--role", "admin"}, "pw\n").exitCode, 0);
        Run r = run({"--totp", "anna"});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        // The URI must fill a whole line: a secret of 32 base32 characters, which is 160 bits, and
        // fixed parameters. The secret is captured to compute a code below.
        const QRegularExpression uri(QStringLiteral("^otpauth://totp/MORVA:anna\\?secret=([A-Z2-7]{32})&issuer=MORVA&"
                                                    "algorithm=SHA1&digits=6&period=30$"),
                                     QRegularExpression::MultilineOption);
        const auto match = uri.match(QString::fromUtf8(r.out));
        QVERIFY2(match.hasMatch(), r.out.constData());
        // Recovery codes are lines of two spaces and four dash-separated groups of four base32
        // characters; globalMatch collects each, trimmed, and exactly ten must appear.
        const QRegularExpression code(QStringLiteral("^  [A-Z2-7]{4}-[A-Z2-7]{4}-[A-Z2-7]{4}-[A-Z2-7]{4}$"),
                                      QRegularExpression::MultilineOption);
        QList<QByteArray> codes;
        for (auto it = code.globalMatch(QString::fromUtf8(r.out)); it.hasNext();)
            codes << it.next().captured().trimmed().toLatin1();
        QCOMPARE(codes.size(), 10);
        // The QR code: rows of equal width in half blocks, the finder pattern's top edge inked.
        QVERIFY(r.out.contains("\u2588\u2580\u2580\u2580\u2580\u2580\u2588"));
        QVERIFY(!r.out.contains("\x1b[")); // no colours into a pipe

        AccountStore store = stored();
        QVERIFY(store.find(QStringLiteral("anna"))->totpOn());
        const QByteArray secret = match.captured(1).toLatin1();
        // The printed base32 secret does not appear as such in the file; the program stores it
        // protected with the shared key.
        QVERIFY(!readAll(storePath()).contains(secret));
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        // Both a code computed from the printed secret for the current time and the fifth recovery
        // code pass as a second factor.
        QVERIFY(store.checkSecondFactor(QStringLiteral("anna"),
                                        morva::totp::totpAt(*morva::totp::base32Decode(secret), now), now));
        QVERIFY(store.checkSecondFactor(QStringLiteral("anna"), codes[4], now));

        QVERIFY(run({"--list-users"}).out.contains("totp"));
        r = run({"--totp", "anna", "--off"});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        QVERIFY(!stored().find(QStringLiteral("anna"))->totpOn());
        QVERIFY(!run({"--list-users"}).out.contains("totp"));
    }

    // On a terminal the password is asked twice and never shown; two that differ change nothing.
    void passwordOnATerminal()
    {
        {
            // Each block destroys its Terminal and QProcess at its end, before the store is read.
            Terminal terminal;
            QVERIFY(terminal.ok());
            QProcess morva;
            startOnTerminal(morva, terminal, {"--add-user", "anna", "--role", "viewer"});
            QVERIFY2(terminal.waitFor("Password for anna: "), terminal.seen().constData());
            terminal.type("typed secret\n");
            QVERIFY2(terminal.waitFor("The same again: "), terminal.seen().constData());
            terminal.type("typed secret\n");
            QVERIFY2(terminal.waitFor("added."), terminal.seen().constData());
            QCOMPARE(finished(morva), 0);
            // The typed password was never echoed: seen holds all the terminal output, and the
            // password is not in it.
            QVERIFY2(!terminal.seen().contains("typed secret"), terminal.seen().constData());
        }
        QVERIFY(AccountStore::checkPasswordHash(stored().find(QStringLiteral("anna"))->passwordHash, "typed secret"));
        {
            Terminal terminal;
            QProcess morva;
            startOnTerminal(morva, terminal, {"--passwd", "anna"});
            QVERIFY2(terminal.waitFor("Password for anna: "), terminal.seen().constData());
            terminal.type("new one\n");
            QVERIFY2(terminal.waitFor("The same again: "), terminal.seen().constData());
            // The second entry differs by one letter, so the program says they differ, exits 1,
            // and the stored hash still matches the first password.
            terminal.type("new onf\n");
            QVERIFY2(terminal.waitFor("differ"), terminal.seen().constData());
            QCOMPARE(finished(morva), 1);
        }
        QVERIFY(AccountStore::checkPasswordHash(stored().find(QStringLiteral("anna"))->passwordHash, "typed secret"));
    }

    // On a terminal the enrolment is saved only once a current code from the app is typed; the QR
    // code is drawn black on white whatever the terminal's colours.
    void totpOnATerminalAsksForACode()
    {
        QCOMPARE(run({"--add-user", "anna", "--role", "owner"}, "pw\n").exitCode, 0);
        {
            Terminal terminal;
            QProcess morva;
            startOnTerminal(morva, terminal, {"--totp", "anna"});
            QVERIFY2(terminal.waitFor("to confirm"), terminal.seen().constData());
            QVERIFY(terminal.seen().contains("\x1b[30;47m"));
            // An empty line instead of a code cancels: exit 1, and the enrolment stays off.
            terminal.type("\n");
            QVERIFY2(terminal.waitFor("cancelled"), terminal.seen().constData());
            QCOMPARE(finished(morva), 1);
        }
        QVERIFY(!stored().find(QStringLiteral("anna"))->totpOn());
        Terminal terminal;
        QProcess morva;
        startOnTerminal(morva, terminal, {"--totp", "anna"});
        QVERIFY2(terminal.waitFor("to confirm"), terminal.seen().constData());
        // The secret is read back from what the terminal showed, since the test has no other copy
        // of it.
        const auto secret =
            QRegularExpression(QStringLiteral("Secret: ([A-Z2-7]{32})")).match(QString::fromUtf8(terminal.seen()));
        QVERIFY(secret.hasMatch());
        const QByteArray key = *morva::totp::base32Decode(secret.captured(1).toLatin1());
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        // A code from two minutes ago is not the current one.
        terminal.type(morva::totp::totpAt(key, now - 120) + "\n");
        QVERIFY2(terminal.waitFor("not the current code"), terminal.seen().constData());
        // The time is read again, because time has passed since now was taken.
        terminal.type(morva::totp::totpAt(key, QDateTime::currentSecsSinceEpoch()) + "\n");
        QVERIFY2(terminal.waitFor("from now on"), terminal.seen().constData());
        QCOMPARE(finished(morva), 0);
        QVERIFY(stored().find(QStringLiteral("anna"))->totpOn());
    }

    // A token is printed once, listed with its role and expiry, valid until removed.
    void tokens()
    {
        // --expires counts days: the token checks at now and fails eight days later.
        Run r = run({"--add-token", "ci-bot", "--role", "moderator", "--expires", "7"});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        const QByteArray value = r.out.split('\n').value(0);
        // The prefix morva_ and 43 URL-safe base64 characters, the unpadded length for 32 bytes.
        QVERIFY2(QRegularExpression(QStringLiteral("^morva_[A-Za-z0-9_-]{43}$"))
                     .match(QString::fromLatin1(value))
                     .hasMatch(),
                 r.out.constData());
        // mid(6) drops the six-character prefix: the secret part of the token is not in the file.
        QVERIFY(!readAll(storePath()).contains(value.mid(6)));
        const QDateTime now = QDateTime::currentDateTimeUtc();
        auto id = stored().checkToken(value, now);
        QVERIFY(id && id->name == QStringLiteral("ci-bot") && id->role == WebRole::Moderator);
        QVERIFY(!stored().checkToken(value, now.addDays(8)));

        r = run({"--list-users"});
        QVERIFY2(r.out.contains("Tokens:\nci-bot") && r.out.contains("moderator") && r.out.contains("expires"),
                 r.out.constData());
        QCOMPARE(run({"--remove-token", "ci-bot"}).exitCode, 0);
        QVERIFY(!stored().checkToken(value, now));
    }

    // --groups limits an account or a token to servers of those groups: kept in lower case, listed,
    // carried by the token; without it, every server.
    void groups()
    {
        // Groups are split on commas, trimmed, lowercased and kept once each in first-seen order:
        // " EU,ctf ,eu" becomes eu,ctf.
        Run r = run({"--add-user", "mia", "--role", "moderator", "--groups", " EU,ctf ,eu"}, "mias secret\n");
        QVERIFY2(r.exitCode == 0, r.err.constData());
        QCOMPARE(r.out, QByteArray("Account mia (moderator, groups eu,ctf) added.\n"));
        QCOMPARE(run({"--add-user", "anna", "--role", "owner"}, "pw\n").exitCode, 0);
        r = run({"--add-token", "eu-bot", "--role", "moderator", "--groups=eu"});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        const QByteArray value = r.out.split('\n').value(0);

        QCOMPARE(stored().find(QStringLiteral("mia"))->groups, (QStringList{"eu", "ctf"}));
        QCOMPARE(stored().find(QStringLiteral("anna"))->groups, QStringList());
        const auto id = stored().checkToken(value, QDateTime::currentDateTimeUtc());
        QVERIFY(id && id->groups == QStringList{"eu"});
        r = run({"--list-users"});
        const QList<QByteArray> lines = r.out.split('\n');
        QCOMPARE(lines.value(0).simplified(), QByteArray("mia moderator groups eu,ctf"));
        QCOMPARE(lines.value(1).simplified(), QByteArray("anna owner"));
        QVERIFY2(lines.value(3).startsWith("eu-bot") && lines.value(3).endsWith(", groups eu"), r.out.constData());
    }

    // A pair that Qt's TLS loads, for localhost and 127.0.0.1, the key owner-only; never written over.
    void makeCert()
    {
        Run r = run({"--make-cert"});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        const QString certPath = m_home + QStringLiteral("/web-cert.pem");
        const QString keyPath = m_home + QStringLiteral("/web-key.pem");
        // Both paths are printed as lines ready to copy into the settings.
        QVERIFY(r.out.contains("CertFile=" + QFile::encodeName(certPath) + '\n'));
        QVERIFY(r.out.contains("KeyFile=" + QFile::encodeName(keyPath) + '\n'));
        QCOMPARE(modeOf(keyPath), 0600u);

        const QList<QSslCertificate> certs = QSslCertificate::fromPath(certPath);
        QCOMPARE(certs.size(), 1);
        const QSslCertificate& cert = certs.first();
        QVERIFY(cert.isSelfSigned());
        const auto alt = cert.subjectAlternativeNames();
        QVERIFY(alt.values(QSsl::DnsEntry).contains(QStringLiteral("localhost")));
        QVERIFY(alt.values(QSsl::IpAddressEntry).contains(QStringLiteral("127.0.0.1")));
        // The expiry is checked to lie between 364 and 366 days from now, so the certificate is
        // valid for one year.
        QVERIFY(cert.expiryDate() > QDateTime::currentDateTimeUtc().addDays(364));
        QVERIFY(cert.expiryDate() < QDateTime::currentDateTimeUtc().addDays(366));
        const QSslKey key(readAll(keyPath), QSsl::Ec);
        QVERIFY(!key.isNull());
        QCOMPARE(cert.publicKey().algorithm(), QSsl::Ec);
        QCOMPARE(key.type(), QSsl::PrivateKey);

        const QByteArray certBytes = readAll(certPath);
        const QByteArray keyBytes = readAll(keyPath);
        // A second run is refused with status 1 while either file exists. After the certificate is
        // removed the key is still byte for byte the same, and no certificate is written.
        r = run({"--make-cert"});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.startsWith("morva: ") && r.err.contains("exists"), r.err.constData());
        QVERIFY(QFile::remove(certPath)); // one of the two left: still refused
        r = run({"--make-cert"});
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(readAll(keyPath), keyBytes);
        QVERIFY(!QFile::exists(certPath));
        QVERIFY(certBytes.startsWith("-----BEGIN CERTIFICATE-----"));
    }

    // Each mistake ends with status 1 and a message, and changes nothing.
    void mistakesFail_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("says");
        // Each row runs after mistakesFail has added the owner anna in a fresh folder, so "name
        // taken" and "remove the last owner" refer to that account.
        QTest::newRow("unknown role") << QStringList{"--add-user", "eve", "--role", "god"} << QByteArray("pw\n")
                                      << QByteArray("unknown role \"god\"");
        QTest::newRow("no role") << QStringList{"--add-user", "eve"} << QByteArray("pw\n")
                                 << QByteArray("--add-user needs --role ROLE");
        QTest::newRow("name taken") << QStringList{"--add-user", "anna", "--role", "viewer"} << QByteArray("pw\n")
                                    << QByteArray("already an account named anna");
        QTest::newRow("bad name") << QStringList{"--add-user", "a/b", "--role", "viewer"} << QByteArray("pw\n")
                                  << QByteArray("not a valid name");
        // A lone newline is an empty password and gets its own message, unlike an input with no
        // bytes at all.
        QTest::newRow("empty password") << QStringList{"--add-user", "eve", "--role", "viewer"} << QByteArray("\n")
                                        << QByteArray("would let anyone in");
        QTest::newRow("no password") << QStringList{"--add-user", "eve", "--role", "viewer"} << QByteArray()
                                     << QByteArray("no password");
        QTest::newRow("passwd of nobody")
            << QStringList{"--passwd", "nobody"} << QByteArray("pw\n") << QByteArray("no account named nobody");
        QTest::newRow("empty new password")
            << QStringList{"--passwd", "anna"} << QByteArray("\n") << QByteArray("would let anyone in");
        QTest::newRow("remove nobody") << QStringList{"--remove-user", "nobody"} << QByteArray()
                                       << QByteArray("no account named nobody");
        QTest::newRow("remove the last owner")
            << QStringList{"--remove-user", "anna"} << QByteArray()
            << QByteArray("anna is the last owner and cannot be removed: add another owner first");
        QTest::newRow("totp of nobody") << QStringList{"--totp", "nobody"} << QByteArray()
                                        << QByteArray("no account named nobody");
        QTest::newRow("token bad role") << QStringList{"--add-token", "t", "--role", "root"} << QByteArray()
                                        << QByteArray("unknown role \"root\"");
        QTest::newRow("token bad expiry") << QStringList{"--add-token", "t", "--role", "viewer", "--expires", "0"}
                                          << QByteArray() << QByteArray("--expires takes a number of days");
        QTest::newRow("bad group") << QStringList{"--add-user", "eve", "--role", "viewer", "--groups", "eu,e u"}
                                   << QByteArray("pw\n") << QByteArray("--groups: 'e u' is not a group name");
        // Group names are lowercased before the check, so ALL meets the reserved name all.
        QTest::newRow("group all") << QStringList{"--add-token", "t", "--role", "viewer", "--groups", "ALL"}
                                   << QByteArray() << QByteArray("--groups: \"all\" is every server");
        QTest::newRow("remove unknown token")
            << QStringList{"--remove-token", "t"} << QByteArray() << QByteArray("no token named t");
    }
    // The file's bytes before and after must match, with status 1 and nothing on standard output.
    void mistakesFail()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, says);
        QCOMPARE(run({"--add-user", "anna", "--role", "owner"}, "pw\n").exitCode, 0);
        const QByteArray before = readAll(storePath());
        const Run r = run(args, input);
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.startsWith("morva: ") && r.err.contains(says), r.err.constData());
        QCOMPARE(r.out, QByteArray());
        QCOMPARE(readAll(storePath()), before);
    }

    // A file the tools cannot read is reported and left as it is.
    void unreadableFileIsLeftAlone()
    {
        // The folder is made here because no tool has run yet in this test.
        QVERIFY(QDir().mkpath(m_home));
        QFile f(storePath());
        // 10 is the byte count of "{ not json".
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write("{ not json") == 10);
        f.close();
        Run r = run({"--add-user", "anna", "--role", "owner"}, "pw\n");
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains("is not a web accounts file"), r.err.constData());
        r = run({"--list-users"});
        // Listing fails too, and after both runs the file still holds its original bytes.
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(readAll(storePath()), QByteArray("{ not json"));
    }
};

QTEST_GUILESS_MAIN(TestWebAccountsCli)
#include "tst_web_accounts_cli.moc"
