#include "irc_bot_fixture.h"

#include "core/virtual_time.h"
#include "irc/irc_relay.h"
#include "root/engine.h"
#include "support/ngircd_fixture.h"
#include "support/test_certificates.h"

#include <QSignalSpy>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <optional>

using namespace morva;
using morva::test::Bot;
using morva::test::NgircdFixture;
using morva::test::TestCertificates;

namespace {

constexpr int Bound = morva::test::BotBound;

// A loopback server for what a real IRC server cannot be made to send; with a certificate, over TLS.
class RawServer final : public QTcpServer {
public:
    std::optional<TestCertificates::Pair> tls;

protected:
    void incomingConnection(qintptr fd) override
    {
        if (!tls) {
            QTcpServer::incomingConnection(fd);
            return;
        }
        auto* s = new QSslSocket(this);
        s->setSocketDescriptor(fd);
        s->setLocalCertificate(tls->cert);
        s->setPrivateKey(tls->key, QSsl::Ec);
        s->startServerEncryption();
        addPendingConnection(s);
    }
};

} // namespace

// An IRC server that goes away before the bot is registered: the console says so once, the bot is
// down and stays down (no retry, no late time limit), and a working server is joined afterwards.
class tst_IrcFaults : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QVERIFY2(m_irc.start({{"#chan", {}}}), qPrintable(m_irc.errorString())); }
    void serverVanishesWhileRegistering_data();
    void serverVanishesWhileRegistering();
    void overlongLineIsDropped_data();
    void overlongLineIsDropped();

private:
    NgircdFixture m_irc;
    TestCertificates m_certs;
    int m_counter = 0;
};

void tst_IrcFaults::serverVanishesWhileRegistering_data()
{
    QTest::addColumn<QByteArray>("sent");         // what the server sends before it goes
    QTest::addColumn<QList<QByteArray>>("shown"); // the complete lines among it
    QTest::addColumn<bool>("reset");              // gone with a reset instead of a close
    QTest::addColumn<bool>("listenerGone");

    const QByteArray notice = ":irc.test NOTICE * :*** Looking up your hostname";
    QTest::newRow("closes after the registration lines") << QByteArray() << QList<QByteArray>{} << false << false;
    QTest::newRow("closes after a notice") << notice + "\r\n" << QList<QByteArray>{notice} << false << false;
    // A welcome cut short has no line end: it is not a line, so it is neither shown nor acted on.
    QTest::newRow("closes inside the welcome")
        << notice + "\r\n:irc.test 001 bot :Welc" << QList<QByteArray>{notice} << false << false;
    QTest::newRow("resets with the registration unread") << QByteArray() << QList<QByteArray>{} << true << false;
    QTest::newRow("stops listening too") << notice + "\r\n" << QList<QByteArray>{notice} << false << true;
}

void tst_IrcFaults::serverVanishesWhileRegistering()
{
    QFETCH(QByteArray, sent);
    QFETCH(QList<QByteArray>, shown);
    QFETCH(bool, reset);
    QFETCH(bool, listenerGone);

    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    const quint16 port = server.serverPort();
    QTcpSocket* peer = nullptr;
    QSignalSpy accepted(&server, &QTcpServer::newConnection);
    connect(&server, &QTcpServer::newConnection, this, [&] { peer = server.nextPendingConnection(); });
    const QByteArray botNick = "bot" + QByteArray::number(++m_counter);
    Bot bot(port, botNick);
    QSignalSpy locked(&bot.relay, &IrcRelay::fieldsLocked);

    bot.relay.toggleIrcConnection();
    QTRY_VERIFY_WITH_TIMEOUT(peer && peer->peek(4096).contains("\r\nUSER "), Bound);
    QTRY_VERIFY_WITH_TIMEOUT(peer->peek(4096).endsWith("\r\n"), Bound);
    QCOMPARE(peer->peek(4096), "NICK " + botNick + "\r\nUSER morva 0 * :MORVA Bot\r\n");
    if (!reset)
        peer->readAll(); // a close with nothing unread is an orderly one
    if (!sent.isEmpty()) {
        peer->write(sent);
        QVERIFY(peer->waitForBytesWritten(Bound));
        QTRY_COMPARE_WITH_TIMEOUT(bot.relay.console().lines().size(), 1 + shown.size(), Bound);
    }
    if (reset)
        peer->abort();
    else
        peer->disconnectFromHost();
    if (listenerGone)
        server.close();

    QTRY_VERIFY_WITH_TIMEOUT(bot.consoleHas("(12:00:00) * Disconnected."), Bound);
    const QList<QByteArray> expected =
        QList<QByteArray>{"(12:00:00) * Connecting to 127.0.0.1:" + QByteArray::number(port)} + shown +
        QList<QByteArray>{"(12:00:00) * Disconnected."};
    QCOMPARE(bot.relay.console().lines(), expected);
    QVERIFY(!bot.relay.engaged());
    QCOMPARE(locked.count(), 2);
    QCOMPARE(locked.at(1).at(0).toBool(), false);
    QVERIFY(!bot.engine.channel()->isConnected());
    QCOMPARE(bot.raised(EvOnIRCDisconnect).size(), 1);
    for (const QByteArray& line : bot.sent)
        QVERIFY2(!line.startsWith("JOIN"), line.constData());

    // No retry and no late time limit: the console stays as it is and nobody calls again.
    bot.time.advance(IrcClient::ConnectTimeoutMs + IrcClient::RegisterTimeoutMs);
    QVERIFY(!accepted.wait(200));
    QCOMPARE(accepted.count(), 1);
    QCOMPARE(bot.relay.console().lines(), expected);
    QCOMPARE(bot.relay.client().state(), IrcClient::State::Down);

    // A working server afterwards is joined as usual (a minute later in virtual time).
    bot.engine.config().IRC.Port = m_irc.port();
    QVERIFY(bot.up());
    QVERIFY(bot.consoleHas("(12:01:00) * Now talking in #chan"));
}

// A server that sends far more than a line may hold: what passes the bound is dropped up to the
// line's end with one note, no more than the bound is ever held, and the next line is read as usual.
void tst_IrcFaults::overlongLineIsDropped_data()
{
    QTest::addColumn<bool>("tls");
    QTest::newRow("plain") << false;
    QTest::newRow("TLS") << true;
}

void tst_IrcFaults::overlongLineIsDropped()
{
    QFETCH(bool, tls);
    RawServer server;
    if (tls) {
        QVERIFY2(TestCertificates::available(), "the openssl command is missing (scripts/setup installs it)");
        QVERIFY2(m_certs.makeAuthority(), qPrintable(m_certs.errorString()));
        server.tls = m_certs.issue(QStringLiteral("self"), QStringLiteral("127.0.0.1"), true);
        QVERIFY2(server.tls, qPrintable(m_certs.errorString()));
    }
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    QTcpSocket* peer = nullptr;
    connect(&server, &QTcpServer::newConnection, this, [&] { peer = server.nextPendingConnection(); });
    const QByteArray botNick = "bot" + QByteArray::number(++m_counter);
    Bot bot(server.serverPort(), botNick);
    if (tls) {
        bot.engine.config().IRC.TLS = true;
        bot.engine.config().IRC.TLSFingerprint = m_certs.fingerprintLine(server.tls->cert);
    }
    bot.relay.toggleIrcConnection();
    QTRY_VERIFY_WITH_TIMEOUT(peer && peer->peek(4096).contains("\r\nUSER ") && peer->peek(4096).endsWith("\r\n"),
                             Bound);
    peer->readAll();
    // Sampled after each read of the bot's socket, once the bot has dealt with it.
    auto* socket = bot.relay.client().findChild<QTcpSocket*>();
    QVERIFY(socket);
    qsizetype most = 0;
    connect(socket, &QTcpSocket::readyRead, this, [&] { most = std::max(most, bot.relay.client().bufferedBytes()); });
    const auto send = [&](const QByteArray& bytes) {
        peer->write(bytes);
        QVERIFY(peer->waitForBytesWritten(Bound));
    };
    send(":irc.test 001 " + botNick + " :Welcome\r\n");
    QTRY_VERIFY_WITH_TIMEOUT(bot.relay.client().isRegistered(), Bound);

    const QByteArray note = "(12:00:00) * A line from the IRC server longer than " +
                            QByteArray::number(IrcClient::MaxLineBytes) + " bytes was dropped.";
    const QByteArray flood = ":x!u@h PRIVMSG #chan :" + QByteArray(20000 - 22, 'a');
    for (qsizetype at = 0; at < flood.size(); at += 2500)
        send(flood.mid(at, 2500));
    // Noted as soon as the bound is passed, before the line ends (it may never end).
    QTRY_VERIFY_WITH_TIMEOUT(bot.consoleHas(note), Bound);
    send(QByteArray(5000, 'b') + "\r\n:friend!u@h PRIVMSG #chan :after\r\n");
    QTRY_COMPARE_WITH_TIMEOUT(bot.raised(EvOnIRCMessage).size(), 1, Bound);
    QCOMPARE(bot.raised(EvOnIRCMessage).at(0).value("$MESSAGE"), "after");
    QCOMPARE(bot.relay.console().lines().count(note), 1);
    for (const QByteArray& line : bot.relay.console().lines())
        QVERIFY2(!line.contains("aaaa") && !line.contains("bbbb"), line.left(60).constData());
    QVERIFY(most > 0);
    QVERIFY2(most < IrcClient::MaxLineBytes, QByteArray::number(most).constData());
    QCOMPARE(bot.relay.client().bufferedBytes(), 0);

    // A line of exactly the bound, line end included, is still a line.
    const QByteArray longest = ":friend!u@h PRIVMSG #chan :";
    send(longest + QByteArray(IrcClient::MaxLineBytes - longest.size() - 2, 'c') + "\r\n");
    QTRY_COMPARE_WITH_TIMEOUT(bot.raised(EvOnIRCMessage).size(), 2, Bound);
    QCOMPARE(bot.relay.console().lines().count(note), 1);
}

QTEST_GUILESS_MAIN(tst_IrcFaults)
#include "tst_irc_faults.moc"
