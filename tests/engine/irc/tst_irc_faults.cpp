#include "irc_bot_fixture.h"

#include "core/virtual_time.h"
#include "irc/irc_relay.h"
#include "root/engine.h"
#include "support/ngircd_fixture.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

using namespace morva;
using morva::test::Bot;
using morva::test::NgircdFixture;

namespace {

constexpr int Bound = morva::test::BotBound;

} // namespace

// An IRC server that goes away before the bot is registered: the console says so once, the bot is
// down and stays down (no retry, no late time limit), and a working server is joined afterwards.
class tst_IrcFaults : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QVERIFY2(m_irc.start({{"#chan", {}}}), qPrintable(m_irc.errorString())); }
    void serverVanishesWhileRegistering_data();
    void serverVanishesWhileRegistering();

private:
    NgircdFixture m_irc;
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

    bot.relay.IRCConnectClick();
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
    QCOMPARE(bot.raised(IrcRelay::OnIRCDisconnect).size(), 1);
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

QTEST_GUILESS_MAIN(tst_IrcFaults)
#include "tst_irc_faults.moc"
