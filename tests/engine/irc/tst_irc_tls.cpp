/*
 * Runs the bot's IRC client against a local ngircd over TLS and checks which certificates it
 * accepts. It accepts ones chained to a test authority named through SSL_CERT_FILE that match the
 * host, and ones whose SHA-256 fingerprint is pinned in IRC.TLSFingerprint. initTestCase must run
 * first, since it makes the authority and the four certificate pairs that every row looks up by
 * name in m_pairs. Each connection case starts a fresh server and bot, presses Connect through
 * connectAndSettle, then reads the console lines and the bot's sent lines to tell a join from a
 * refusal. A plain-text server and the fingerprint normalizer are checked on their own.
 */
#include "irc_bot_fixture.h"

#include "irc/irc_client.h"
#include "irc/irc_relay.h"
#include "support/ngircd_fixture.h"
#include "support/test_certificates.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <map>

using morva::IrcClient;
using morva::test::Bot;
using morva::test::BotBound;
using morva::test::NgircdFixture;
using morva::test::TestCertificates;

namespace {

// Sets an environment variable for one scope and restores what was there.
class ScopedEnv {
public:
    // The old value, and whether the variable existed at all, are captured in the initializer list
    // before the body changes anything. That lets the destructor restore a set-but-empty variable
    // as distinct from an absent one.
    ScopedEnv(const char* name, const QByteArray& value)
        : m_name(name)
        , m_had(qEnvironmentVariableIsSet(name))
        , m_old(qgetenv(name))
    {
        // An empty value unsets the variable rather than setting it empty; this is how a row asks
        // for no SSL_CERT_FILE at all.
        if (value.isEmpty())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~ScopedEnv()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the string literal passed
    // here does.
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

// Presses Connect and waits until the bot is in its channel or the attempt has ended.
bool connectAndSettle(Bot& bot)
{
    // Both spies are attached before the toggle, so a signal emitted during toggleIrcConnection
    // itself is still recorded.
    QSignalSpy joined(&bot.relay.client(), &IrcClient::joined);
    QSignalSpy failed(&bot.relay.client(), &IrcClient::connectFailed);
    bot.relay.toggleIrcConnection();
    // Returns false only if neither signal came within BotBound. A refusal also counts as settled,
    // so the caller tells success from failure by the console.
    return QTest::qWaitFor([&] { return !joined.isEmpty() || !failed.isEmpty(); }, BotBound);
}

} // namespace

class tst_IrcTls : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void connectsOnlyToAVerifiedOrPinnedServer_data();
    void connectsOnlyToAVerifiedOrPinnedServer();
    void aServerThatDoesNotSpeakTlsFailsPlainly();
    void pinnedFingerprintForms_data();
    void pinnedFingerprintForms();

private:
    TestCertificates m_certs;
    std::map<QString, TestCertificates::Pair> m_pairs;
};

void tst_IrcTls::initTestCase()
{
    QVERIFY2(TestCertificates::available(), "the openssl command is missing (scripts/setup installs it)");
    QVERIFY2(m_certs.makeAuthority(), qPrintable(m_certs.errorString()));
    const struct {
        const char* name;
        const char* host;
        bool selfSigned;
    } made[] = {{"signed", "127.0.0.1", false},
                {"othername", "irc.elsewhere.test", false},
                {"selfsigned", "127.0.0.1", true},
                {"othersigned", "127.0.0.1", true}};
    for (const auto& m : made) {
        const auto pair = m_certs.issue(QString::fromLatin1(m.name), QString::fromLatin1(m.host), m.selfSigned);
        QVERIFY2(pair, qPrintable(m_certs.errorString()));
        // Keyed by the same names the data rows use in the served and pinOf columns.
        m_pairs[QString::fromLatin1(m.name)] = *pair;
    }
}

void tst_IrcTls::connectsOnlyToAVerifiedOrPinnedServer_data()
{
    QTest::addColumn<QString>("served");      // the certificate the server shows
    QTest::addColumn<bool>("trustAuthority"); // SSL_CERT_FILE names the test authority
    QTest::addColumn<QString>("pinOf");       // the pinned fingerprint is this certificate's; "" none; "!" not SHA-256
    QTest::addColumn<QByteArray>("refusedFor"); // part of the refusal's reason; empty: it connects

    QTest::newRow("signed by a trusted authority") << "signed" << true << "" << QByteArray();
    QTest::newRow("authority unknown to the system") << "signed" << false << "" << QByteArray("issuer");
    QTest::newRow("self-signed") << "selfsigned" << true << "" << QByteArray("self-signed");
    QTest::newRow("signed for another host name") << "othername" << true << "" << QByteArray("host name");
    // A matching pin stands in for the usual checks. With SSL_CERT_FILE unset, a pinned
    // self-signed or wrong-host certificate is still accepted.
    QTest::newRow("self-signed and pinned") << "selfsigned" << false << "selfsigned" << QByteArray();
    QTest::newRow("pinned, another host name") << "othername" << false << "othername" << QByteArray();
    // Pinning a different certificate leaves the usual verdict in place, so the refusal gives the
    // self-signed reason.
    QTest::newRow("self-signed, another one pinned")
        << "selfsigned" << false << "othersigned" << QByteArray("self-signed");
    QTest::newRow("self-signed, pin of the wrong length") << "selfsigned" << false << "!" << QByteArray("self-signed");
}

void tst_IrcTls::connectsOnlyToAVerifiedOrPinnedServer()
{
    QFETCH(QString, served);
    QFETCH(bool, trustAuthority);
    QFETCH(QString, pinOf);
    QFETCH(QByteArray, refusedFor);

    const TestCertificates::Pair pair = m_pairs.at(served);
    NgircdFixture irc;
    irc.setTls(pair.cert, pair.key, m_certs.dhParameters());
    QVERIFY2(irc.start({{"#chan", {}}}), qPrintable(irc.errorString()));
    // The guard lives to the end of the test, so the variable stays as set through the whole
    // connection and is restored afterwards.
    const ScopedEnv bundle("SSL_CERT_FILE", trustAuthority ? m_certs.authorityCert().toLocal8Bit() : QByteArray());

    Bot bot(irc.tlsPort(), "tlsbot");
    bot.engine.config().IRC.TLS = true;
    // The form `openssl x509 -fingerprint` prints is what an admin pastes.
    const bool malformedPin = pinOf == QStringLiteral("!");
    // fingerprint() gives the colon-separated form, so 59 characters is 20 bytes: 40 hex digits
    // plus 19 colons. The client must reject that as not SHA-256.
    if (malformedPin)
        bot.engine.config().IRC.TLSFingerprint = m_certs.fingerprint(pair.cert).left(59); // SHA-1's length
    else if (!pinOf.isEmpty())
        bot.engine.config().IRC.TLSFingerprint = m_certs.fingerprintLine(m_pairs.at(pinOf).cert);
    QVERIFY(connectAndSettle(bot));

    const QList<QByteArray> lines = bot.relay.console().lines();
    // Every case, refused or not, first logs the attempt with the server's TLS port.
    QCOMPARE(lines.value(0), QByteArray("(12:00:00) * Connecting to 127.0.0.1:") + QByteArray::number(irc.tlsPort()));
    if (refusedFor.isEmpty()) {
        QVERIFY2(bot.consoleHas("(12:00:00) * Now talking in #chan"), lines.join('\n'));
        QVERIFY(bot.relay.engaged());
        // Registration, the server's PING (answered) and the JOIN went through the encrypted connection.
        QCOMPARE(bot.sent.value(0), QByteArray("NICK tlsbot"));
        QCOMPARE(bot.sent.value(1), QByteArray("USER morva 0 * :MORVA Bot"));
        // The PONG's argument echoes the server's PING, so only its prefix is compared.
        QVERIFY2(bot.sent.value(2).startsWith("PONG :"), bot.sent.join('\n'));
        QCOMPARE(bot.sent.value(3), QByteArray("JOIN #chan"));
        return;
    }
    // A pin that cannot match is said so before the attempt, not left to look like a mismatch.
    const int at = malformedPin ? 2 : 1;
    QCOMPARE(lines.size(), at + 2);
    if (malformedPin)
        QCOMPARE(lines.at(1), QByteArray("(12:00:00) * The accepted certificate is not a SHA-256 fingerprint (64 hex "
                                         "digits); it is ignored."));
    const QByteArray refused = lines.at(at);
    QVERIFY2(refused.startsWith("(12:00:00) * Certificate of 127.0.0.1 refused: "), refused);
    QVERIFY2(refused.contains(refusedFor), refused);
    // The fingerprint shown is the served certificate's, as openssl computes it.
    QVERIFY2(refused.endsWith(". SHA-256 fingerprint: " + m_certs.fingerprint(pair.cert)), refused);
    QCOMPARE(lines.at(at + 1), QByteArray("(12:00:00) * Connection failed."));
    // A refusal must leave the relay disengaged and the client disconnected.
    QVERIFY(!bot.relay.engaged());
    QVERIFY(!bot.relay.client().isConnected());
    QVERIFY2(bot.sent.isEmpty(), bot.sent.join('\n')); // not a byte of IRC to an unverified server
}

void tst_IrcTls::aServerThatDoesNotSpeakTlsFailsPlainly()
{
    QTcpServer plain;
    QVERIFY(plain.listen(QHostAddress::LocalHost, 0));
    // The server sends a plain IRC notice where a TLS handshake is expected, so the client's
    // handshake cannot succeed. The socket is a child of the server and is freed with it.
    QObject::connect(&plain, &QTcpServer::newConnection, [&] {
        QTcpSocket* s = plain.nextPendingConnection();
        s->write(":irc.plain.test NOTICE * :*** Looking up your hostname\r\n");
    });
    Bot bot(plain.serverPort(), "tlsbot");
    bot.engine.config().IRC.TLS = true;
    QVERIFY(connectAndSettle(bot));
    const QList<QByteArray> lines = bot.relay.console().lines();
    QCOMPARE(lines.mid(0, 2),
             (QList<QByteArray>{"(12:00:00) * Connecting to 127.0.0.1:" + QByteArray::number(plain.serverPort()),
                                "(12:00:00) * Connection failed."}));
    // Then why, as the TLS library says it.
    QCOMPARE(lines.size(), 3);
    // The prefix is 21 characters, so a longer line shows the library gave a non-empty reason.
    QVERIFY2(lines.at(2).startsWith("(12:00:00) * Reason: ") && lines.at(2).size() > 21, lines.at(2));
    QVERIFY(bot.sent.isEmpty());
}

void tst_IrcTls::pinnedFingerprintForms_data()
{
    QTest::addColumn<QByteArray>("typed");
    QTest::addColumn<QByteArray>("compared");
    // The same 32 bytes appear twice: as 64 bare hex digits in mixed case, and as uppercase colon
    // pairs. Every accepted form normalizes to the pairs.
    const QByteArray hex = "0123456789abcdef0123456789ABCDEF0123456789abcdef0123456789ABCDEF";
    const QByteArray pairs = "01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:"
                             "89:AB:CD:EF";
    QTest::newRow("openssl's line") << "sha256 Fingerprint=" + pairs << pairs;
    QTest::newRow("bare hex, mixed case") << hex << pairs;
    // Blanks at both ends, and one inside after the first four pairs (12 characters), are dropped.
    QTest::newRow("blanks around and between") << " " + pairs.left(12) + " " + pairs.mid(12) + " " << pairs;
    // Dropping the last three characters removes ":EF", leaving 31 bytes. Any rejected form
    // normalizes to an empty array.
    QTest::newRow("one byte short") << pairs.left(pairs.size() - 3) << QByteArray();
    QTest::newRow("one byte long") << pairs + ":00" << QByteArray();
    // Replacing A with G turns pairs such as AB into GB, which is not hex.
    QTest::newRow("not hex") << QByteArray(pairs).replace('A', 'G') << QByteArray();
    QTest::newRow("SHA-1 length") << hex.left(40) << QByteArray();
    QTest::newRow("empty") << QByteArray() << QByteArray();
}

void tst_IrcTls::pinnedFingerprintForms()
{
    QFETCH(QByteArray, typed);
    QFETCH(QByteArray, compared);
    QCOMPARE(IrcClient::normalizedFingerprint(typed), compared);
}

QTEST_GUILESS_MAIN(tst_IrcTls)
#include "tst_irc_tls.moc"
