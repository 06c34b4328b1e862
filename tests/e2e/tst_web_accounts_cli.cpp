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

#include <sys/stat.h>

using morva::AccountStore;
using morva::WebRole;
using morva::test::binaryDir;

namespace {

unsigned modeOf(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? unsigned(st.st_mode & 0777) : 0xffff;
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// The account tools as an admin or a setup script runs them: the built program, a data folder of
// its own, the password on standard input, no display.
class TestWebAccountsCli : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_scratch;
    QString m_home;

    struct Run {
        int exitCode = -1;
        QByteArray out;
        QByteArray err;
    };

    Run run(QStringList args, const QByteArray& input = {})
    {
        QProcess morva;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "MORVA_HOME"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("MORVA_KEY_FILE"), m_scratch.filePath(QStringLiteral("secret.key")));
        morva.setProcessEnvironment(env);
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

    QString storePath() const { return m_home + QStringLiteral("/web-accounts.json"); }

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
        QVERIFY(m_scratch.isValid());
        // This process reads the one-time code secrets the program protected: the same key.
        qputenv("MORVA_KEY_FILE", QFile::encodeName(m_scratch.filePath(QStringLiteral("secret.key"))));
    }

    void init()
    {
        m_home = m_scratch.filePath(QString::fromLatin1(QTest::currentTestFunction()) + QLatin1Char('-') +
                                    QString::fromLatin1(QTest::currentDataTag()));
    }

    // Add, list, change the password, remove: the file is owner-only and holds no password.
    void accountLifeCycle()
    {
        Run r = run({"--add-user", "anna", "--role", "owner"}, "first secret\n");
        QVERIFY2(r.exitCode == 0, r.err.constData());
        QCOMPARE(r.out, QByteArray("Account anna (owner) added.\n"));
        r = run({"--add-user=bob", "--role=moderator"}, "bobs secret\r\n");
        QVERIFY2(r.exitCode == 0, r.err.constData());
        QCOMPARE(modeOf(storePath()), 0600u);
        const QByteArray bytes = readAll(storePath());
        QVERIFY(!bytes.isEmpty() && !bytes.contains("first secret") && !bytes.contains("bobs secret"));

        r = run({"--list-users"});
        QCOMPARE(r.exitCode, 0);
        const QList<QByteArray> lines = r.out.split('\n');
        QCOMPARE(lines.value(0).simplified(), QByteArray("anna owner"));
        QCOMPARE(lines.value(1).simplified(), QByteArray("bob moderator"));

        QVERIFY(AccountStore::checkPasswordHash(stored().find(QStringLiteral("anna"))->passwordHash, "first secret"));
        // The line end of a Windows-made script is not part of the password.
        QVERIFY(AccountStore::checkPasswordHash(stored().find(QStringLiteral("bob"))->passwordHash, "bobs secret"));
        r = run({"--passwd", "anna"}, "second secret\n");
        QVERIFY2(r.exitCode == 0, r.err.constData());
        const QByteArray hash = stored().find(QStringLiteral("anna"))->passwordHash;
        QVERIFY(AccountStore::checkPasswordHash(hash, "second secret"));
        QVERIFY(!AccountStore::checkPasswordHash(hash, "first secret"));

        r = run({"--remove-user", "anna"});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        r = run({"--remove-user", "bob"});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        r = run({"--list-users"});
        QCOMPARE(r.out, QByteArray("No accounts.\n"));
    }

    // From a pipe the enrolment is saved at once: URI, QR code and ten recovery codes printed,
    // and a code of the printed secret passes; --off turns it off.
    void totpEnrolment()
    {
        QCOMPARE(run({"--add-user", "anna", "--role", "admin"}, "pw\n").exitCode, 0);
        Run r = run({"--totp", "anna"});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        const QRegularExpression uri(QStringLiteral("^otpauth://totp/MORVA:anna\\?secret=([A-Z2-7]{32})&issuer=MORVA&"
                                                    "algorithm=SHA1&digits=6&period=30$"),
                                     QRegularExpression::MultilineOption);
        const auto match = uri.match(QString::fromUtf8(r.out));
        QVERIFY2(match.hasMatch(), r.out.constData());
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
        QVERIFY(!readAll(storePath()).contains(secret));
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        QVERIFY(store.checkSecondFactor(QStringLiteral("anna"),
                                        morva::totp::totpAt(*morva::totp::base32Decode(secret), now), now));
        QVERIFY(store.checkSecondFactor(QStringLiteral("anna"), codes[4], now));

        QVERIFY(run({"--list-users"}).out.contains("totp"));
        r = run({"--totp", "anna", "--off"});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        QVERIFY(!stored().find(QStringLiteral("anna"))->totpOn());
        QVERIFY(!run({"--list-users"}).out.contains("totp"));
    }

    // A token is printed once, listed with its role and expiry, valid until removed.
    void tokens()
    {
        Run r = run({"--add-token", "ci-bot", "--role", "moderator", "--expires", "7"});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        const QByteArray value = r.out.split('\n').value(0);
        QVERIFY2(QRegularExpression(QStringLiteral("^morva_[A-Za-z0-9_-]{43}$"))
                     .match(QString::fromLatin1(value))
                     .hasMatch(),
                 r.out.constData());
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

    // A pair that Qt's TLS loads, for localhost and 127.0.0.1, the key owner-only; never written over.
    void makeCert()
    {
        Run r = run({"--make-cert"});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        const QString certPath = m_home + QStringLiteral("/web-cert.pem");
        const QString keyPath = m_home + QStringLiteral("/web-key.pem");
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
        QVERIFY(cert.expiryDate() > QDateTime::currentDateTimeUtc().addDays(364));
        QVERIFY(cert.expiryDate() < QDateTime::currentDateTimeUtc().addDays(366));
        const QSslKey key(readAll(keyPath), QSsl::Ec);
        QVERIFY(!key.isNull());
        QCOMPARE(cert.publicKey().algorithm(), QSsl::Ec);
        QCOMPARE(key.type(), QSsl::PrivateKey);

        const QByteArray certBytes = readAll(certPath);
        const QByteArray keyBytes = readAll(keyPath);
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
        QTest::newRow("unknown role") << QStringList{"--add-user", "eve", "--role", "god"} << QByteArray("pw\n")
                                      << QByteArray("unknown role \"god\"");
        QTest::newRow("no role") << QStringList{"--add-user", "eve"} << QByteArray("pw\n")
                                 << QByteArray("--add-user needs --role ROLE");
        QTest::newRow("name taken") << QStringList{"--add-user", "anna", "--role", "viewer"} << QByteArray("pw\n")
                                    << QByteArray("already an account named anna");
        QTest::newRow("bad name") << QStringList{"--add-user", "a/b", "--role", "viewer"} << QByteArray("pw\n")
                                  << QByteArray("not a valid name");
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
        QTest::newRow("totp of nobody") << QStringList{"--totp", "nobody"} << QByteArray()
                                        << QByteArray("no account named nobody");
        QTest::newRow("token bad role") << QStringList{"--add-token", "t", "--role", "root"} << QByteArray()
                                        << QByteArray("unknown role \"root\"");
        QTest::newRow("token bad expiry") << QStringList{"--add-token", "t", "--role", "viewer", "--expires", "0"}
                                          << QByteArray() << QByteArray("--expires takes a number of days");
        QTest::newRow("remove unknown token")
            << QStringList{"--remove-token", "t"} << QByteArray() << QByteArray("no token named t");
    }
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
        QVERIFY(QDir().mkpath(m_home));
        QFile f(storePath());
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write("{ not json") == 10);
        f.close();
        Run r = run({"--add-user", "anna", "--role", "owner"}, "pw\n");
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains("is not a web accounts file"), r.err.constData());
        r = run({"--list-users"});
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(readAll(storePath()), QByteArray("{ not json"));
    }
};

QTEST_GUILESS_MAIN(TestWebAccountsCli)
#include "tst_web_accounts_cli.moc"
