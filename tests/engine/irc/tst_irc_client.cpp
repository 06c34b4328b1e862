#include "core/virtual_time.h"
#include "irc/irc_client.h"
#include "support/irc_test_client.h"
#include "support/ngircd_fixture.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

using morva::IrcClient;
using morva::VirtualTime;
using morva::test::IrcTestClient;
using morva::test::NgircdFixture;

namespace {

constexpr int Bound = 10000; // every wait on a real socket ends by then

// Signals of the client in arrival order, as "name:args" texts, so order can be checked.
class Recorder : public QObject {
public:
    explicit Recorder(IrcClient& c)
    {
        connect(&c, &IrcClient::lineReceived, this, [this](const QByteArray& l) { events << "in:" + l; });
        connect(&c, &IrcClient::lineSent, this, [this](const QByteArray& l) { events << "out:" + l; });
        connect(&c, &IrcClient::joined, this, [this](const QByteArray& ch) { events << "joined:" + ch; });
        connect(&c, &IrcClient::namesReceived, this, [this](const QByteArray& ch, const QList<QByteArray>& n) {
            events << "names:" + ch + ":" + n.join(',');
        });
        connect(&c, &IrcClient::errorReceived, this, [this](const QByteArray& t) { events << "error:" + t; });
    }
    qsizetype indexOf(const QByteArray& prefix) const
    {
        for (qsizetype i = 0; i < events.size(); ++i)
            if (events.at(i).startsWith(prefix))
                return i;
        return -1;
    }
    QList<QByteArray> sent() const
    {
        QList<QByteArray> out;
        for (const QByteArray& e : events)
            if (e.startsWith("out:"))
                out << e.mid(4);
        return out;
    }
    QList<QByteArray> events;
};

// A loopback server for what a real IRC server cannot be made to do on demand: silence, odd line ends.
class SilentServer {
public:
    SilentServer()
    {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, [this] { peer = server.nextPendingConnection(); });
    }
    QTcpServer server;
    QTcpSocket* peer = nullptr;
};

// A listening socket whose accept queue is full, so that a further connect hangs unanswered.
class FullBacklog {
public:
    FullBacklog()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(m_fd, 0) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        port = ntohs(a.sin_port);
        for (auto& f : m_fillers)
            f.connectToHost(QHostAddress::LocalHost, port);
        (void)QTest::qWaitFor([this] { return m_fillers[0].state() == QAbstractSocket::ConnectedState; }, Bound);
    }
    ~FullBacklog()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    quint16 port = 0;

private:
    int m_fd = -1;
    QTcpSocket m_fillers[2];
};

} // namespace

class tst_IrcClient : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void registersAndJoins_data();
    void registersAndJoins();
    void answersServerPing();
    void nicknameRefused_data();
    void nicknameRefused();
    void answersCtcp_data();
    void answersCtcp();
    void messagesReachSignals_data();
    void messagesReachSignals();
    void channelMembership();
    void serverClosesConnection();
    void sentLinesCannotCarryASecondLine();
    void queuedMessagesAreSpaced();
    void closingDropsTheQueue();

    void connectFails_data();
    void connectFails();
    void connectTimeLimit();
    void registrationTimeLimit();
    void lineEnds_data();
    void lineEnds();

private:
    QByteArray nextNick(const char* stem) { return stem + QByteArray::number(++m_counter); }
    std::unique_ptr<IrcClient> makeBot(const QByteArray& nick, const QByteArray& alt = {});
    bool bringUp(IrcClient& bot);
    std::unique_ptr<IrcTestClient> makeUser(const QByteArray& channel = {});

    NgircdFixture m_irc;
    VirtualTime m_time;
    int m_counter = 0;
};

void tst_IrcClient::initTestCase()
{
    if (!NgircdFixture::available())
        QFAIL("ngircd is missing: run scripts/setup");
    QVERIFY2(m_irc.start({{"#chan", {}}, {"#keyed", "secret"}}), qPrintable(m_irc.errorString()));
}

void tst_IrcClient::cleanupTestCase()
{
    m_irc.stop();
}

std::unique_ptr<IrcClient> tst_IrcClient::makeBot(const QByteArray& nick, const QByteArray& alt)
{
    auto bot = std::make_unique<IrcClient>(m_time);
    bot->setHost("127.0.0.1");
    bot->setPort(m_irc.port());
    bot->setNick(nick);
    bot->setAltNick(alt);
    return bot;
}

bool tst_IrcClient::bringUp(IrcClient& bot)
{
    QSignalSpy registered(&bot, &IrcClient::registered);
    bot.connectToServer();
    return registered.wait(Bound) && bot.isRegistered();
}

std::unique_ptr<IrcTestClient> tst_IrcClient::makeUser(const QByteArray& channel)
{
    auto user = std::make_unique<IrcTestClient>(nextNick("tst"));
    if (!user->connectTo(m_irc.port(), Bound))
        return nullptr;
    if (!channel.isEmpty() && !user->join(channel, channel == "#keyed" ? "secret" : QByteArray(), Bound))
        return nullptr;
    return user;
}

void tst_IrcClient::registersAndJoins_data()
{
    QTest::addColumn<QByteArray>("channel");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<bool>("joins");

    QTest::newRow("no key") << QByteArray("#chan") << QByteArray() << true;
    QTest::newRow("channel key") << QByteArray("#keyed") << QByteArray("secret") << true;
    QTest::newRow("wrong key is an error reply") << QByteArray("#keyed") << QByteArray("wrong") << false;
}

void tst_IrcClient::registersAndJoins()
{
    QFETCH(QByteArray, channel);
    QFETCH(QByteArray, key);
    QFETCH(bool, joins);

    auto user = makeUser(channel);
    QVERIFY(user);
    const QByteArray nick = nextNick("bot");
    auto bot = makeBot(nick);
    Recorder rec(*bot);
    QSignalSpy connected(bot.get(), &IrcClient::connected);
    QVERIFY(bringUp(*bot));
    QCOMPARE(connected.count(), 1);
    QCOMPARE(bot->currentNick(), nick);
    QCOMPARE(rec.sent().mid(0, 2), (QList<QByteArray>{"NICK " + nick, "USER morva 0 * :MORVA Bot"}));

    QSignalSpy joined(bot.get(), &IrcClient::joined);
    QSignalSpy errors(bot.get(), &IrcClient::errorReceived);
    QVERIFY(bot->sendLine(key.isEmpty() ? "JOIN " + channel : "JOIN " + channel + " " + key));
    if (!joins) {
        QVERIFY(errors.wait(Bound));
        QVERIFY2(errors.at(0).at(0).toByteArray().startsWith(channel + " Cannot join"),
                 errors.at(0).at(0).toByteArray().constData());
        QCOMPARE(joined.count(), 0);
        QVERIFY(bot->isConnected());
        return;
    }
    QVERIFY(joined.wait(Bound));
    QCOMPARE(joined.at(0).at(0).toByteArray(), channel);
    QVERIFY(!user->waitForLine(":" + nick + "!~morva@* JOIN *" + channel, Bound).isEmpty());

    // The raw line comes before what it means; the server's names list follows the join.
    QTRY_VERIFY_WITH_TIMEOUT(rec.indexOf("names:" + channel) >= 0, Bound);
    QVERIFY(rec.indexOf("in::" + nick + "!") < rec.indexOf("joined:"));
    const QByteArray names = rec.events.at(rec.indexOf("names:" + channel));
    QVERIFY2(names.contains(nick) && names.contains(user->nick()) && !names.contains('@'), names.constData());
    QCOMPARE(errors.count(), 0);
}

void tst_IrcClient::answersServerPing()
{
    // The server welcomes no client before it has answered its PING.
    auto bot = makeBot(nextNick("bot"));
    Recorder rec(*bot);
    QVERIFY(bringUp(*bot));
    const qsizetype ping = rec.indexOf("in:PING :");
    QVERIFY(ping >= 0);
    const QByteArray token = rec.events.at(ping).mid(QByteArray("in:PING :").size());
    const qsizetype pong = rec.events.indexOf("out:PONG :" + token);
    QVERIFY(pong > ping);
    QVERIFY(pong < rec.indexOf("in::irc.morva.test 001 "));
}

void tst_IrcClient::nicknameRefused_data()
{
    QTest::addColumn<bool>("altTaken");
    QTest::addColumn<bool>("altEmpty");
    QTest::addColumn<bool>("registers");

    QTest::newRow("alternative accepted") << false << false << true;
    QTest::newRow("alternative refused too") << true << false << false;
    QTest::newRow("no alternative") << false << true << false;
}

void tst_IrcClient::nicknameRefused()
{
    QFETCH(bool, altTaken);
    QFETCH(bool, altEmpty);
    QFETCH(bool, registers);

    auto holder = makeUser();
    QVERIFY(holder);
    auto altHolder = altTaken ? makeUser() : nullptr;
    const QByteArray alt = altEmpty ? QByteArray() : altTaken ? altHolder->nick() : nextNick("alt");

    auto bot = makeBot(holder->nick(), alt);
    Recorder rec(*bot);
    QSignalSpy registered(bot.get(), &IrcClient::registered);
    QSignalSpy disconnected(bot.get(), &IrcClient::disconnected);
    bot->connectToServer();
    if (registers) {
        QVERIFY(registered.wait(Bound));
        QCOMPARE(bot->currentNick(), alt);
        QCOMPARE(rec.sent().count("NICK " + alt), 1);
        QCOMPARE(disconnected.count(), 0);
    } else {
        QVERIFY(disconnected.wait(Bound));
        QCOMPARE(registered.count(), 0);
        QCOMPARE(bot->state(), IrcClient::State::Down);
        // The alternative is tried once, and only when there is one.
        QCOMPARE(rec.sent().count("NICK " + alt), altEmpty ? 0 : 1);
        const QList<QByteArray> sent = rec.sent();
        QCOMPARE(std::count_if(sent.cbegin(), sent.cend(), [](const QByteArray& l) { return l.startsWith("NICK "); }),
                 altEmpty ? 1 : 2);
    }
    QVERIFY(rec.indexOf("error:") >= 0);
}

void tst_IrcClient::answersCtcp_data()
{
    QTest::addColumn<QByteArray>("query");
    QTest::addColumn<QByteArray>("reply");

    QTest::newRow("VERSION") << QByteArray("VERSION")
                             << QByteArray("VERSION MORVA Bot Version 1.1b by the MORVA developers");
    QTest::newRow("CLIENTINFO") << QByteArray("CLIENTINFO")
                                << QByteArray("CLIENTINFO MORVA Server Commander Bot by the MORVA developers");
    QTest::newRow("FINGER") << QByteArray("FINGER") << QByteArray("FINGER ouch :S don't PIITB");
    QTest::newRow("lower case query") << QByteArray("version")
                                      << QByteArray("VERSION MORVA Bot Version 1.1b by the MORVA developers");
}

void tst_IrcClient::answersCtcp()
{
    QFETCH(QByteArray, query);
    QFETCH(QByteArray, reply);

    auto user = makeUser();
    QVERIFY(user);
    const QByteArray nick = nextNick("bot");
    auto bot = makeBot(nick);
    QVERIFY(bringUp(*bot));
    QSignalSpy messages(bot.get(), &IrcClient::messageReceived);
    QVERIFY(user->say(nick, "\x01" + query + "\x01"));
    const QByteArray got = user->waitForLine(":" + nick + "!* NOTICE " + user->nick() + " :*", Bound);
    QCOMPARE(got.mid(got.indexOf(" :") + 2), "\x01" + reply + "\x01");
    // The query is still a message the bot saw.
    QTRY_COMPARE_WITH_TIMEOUT(messages.count(), 1, Bound);
    QCOMPARE(messages.at(0).at(4).toByteArray(), "\x01" + query + "\x01");
}

void tst_IrcClient::messagesReachSignals_data()
{
    QTest::addColumn<bool>("toChannel");
    QTest::newRow("channel message") << true;
    QTest::newRow("private message") << false;
}

void tst_IrcClient::messagesReachSignals()
{
    QFETCH(bool, toChannel);

    auto user = makeUser("#chan");
    QVERIFY(user);
    const QByteArray nick = nextNick("bot");
    auto bot = makeBot(nick);
    QVERIFY(bringUp(*bot));
    QSignalSpy joined(bot.get(), &IrcClient::joined);
    QVERIFY(bot->sendLine("JOIN #chan"));
    QVERIFY(joined.wait(Bound));

    QSignalSpy messages(bot.get(), &IrcClient::messageReceived);
    QSignalSpy raw(bot.get(), &IrcClient::lineReceived);
    const QByteArray target = toChannel ? QByteArray("#chan") : nick;
    QVERIFY(user->say(target, "hello  all :)"));
    QVERIFY(messages.wait(Bound));
    const QList<QVariant> m = messages.at(0);
    QCOMPARE(m.at(0).toByteArray(), user->nick());
    QCOMPARE(m.at(1).toByteArray(), "~" + user->nick());
    QCOMPARE(m.at(2).toByteArray(), QByteArray("127.0.0.1"));
    QCOMPARE(m.at(3).toByteArray(), target);
    QCOMPARE(m.at(4).toByteArray(), QByteArray("hello  all :)"));
    QCOMPARE(raw.constLast().at(0).toByteArray(),
             ":" + user->nick() + "!~" + user->nick() + "@127.0.0.1 PRIVMSG " + target + " :hello  all :)");
}

void tst_IrcClient::channelMembership()
{
    auto op = makeUser();
    QVERIFY(op);
    const QByteArray room = "#room" + QByteArray::number(++m_counter);
    QVERIFY(op->join(room)); // made by op, who is its operator
    const QByteArray nick = nextNick("bot");
    auto bot = makeBot(nick);
    QVERIFY(bringUp(*bot));
    QSignalSpy joined(bot.get(), &IrcClient::joined);
    QSignalSpy others(bot.get(), &IrcClient::userJoined);
    QSignalSpy left(bot.get(), &IrcClient::left);
    QVERIFY(bot->sendLine("JOIN " + room));
    QVERIFY(joined.wait(Bound));

    auto guest = makeUser(room);
    QVERIFY(guest);
    QTRY_COMPARE_WITH_TIMEOUT(others.count(), 1, Bound);
    QCOMPARE(others.at(0), (QList<QVariant>{guest->nick(), room}));
    QCOMPARE(joined.count(), 1);

    QVERIFY(op->send("KICK " + room + " " + nick + " :out"));
    QVERIFY(left.wait(Bound));
    QCOMPARE(left.at(0).at(0).toByteArray(), room);

    QVERIFY(bot->sendLine("JOIN " + room));
    QVERIFY(joined.wait(Bound));
    QVERIFY(bot->sendLine("PART " + room));
    QVERIFY(left.wait(Bound));
    QCOMPARE(left.count(), 2);
    // Someone else leaving is not the bot leaving.
    QVERIFY(guest->send("PART " + room));
    QVERIFY(!op->waitForLine(":" + guest->nick() + "!* PART " + room + "*", Bound).isEmpty());
    QCOMPARE(left.count(), 2);
}

void tst_IrcClient::serverClosesConnection()
{
    auto oper = makeUser();
    QVERIFY(oper);
    QVERIFY(oper->becomeOperator());
    const QByteArray nick = nextNick("bot");
    auto bot = makeBot(nick);
    QVERIFY(bringUp(*bot));
    QSignalSpy disconnected(bot.get(), &IrcClient::disconnected);
    QVERIFY(oper->send("KILL " + nick + " :enough"));
    QVERIFY(disconnected.wait(Bound));
    QCOMPARE(disconnected.count(), 1);
    QCOMPARE(bot->state(), IrcClient::State::Down);
    QVERIFY(!bot->sendLine("PRIVMSG #chan :still here?"));
    QVERIFY(!bot->queueMessage("#chan", "still here?"));
    // Down means a new connect can start.
    QVERIFY(bringUp(*bot));
}

void tst_IrcClient::sentLinesCannotCarryASecondLine()
{
    auto user = makeUser();
    QVERIFY(user);
    const QByteArray nick = nextNick("bot");
    auto bot = makeBot(nick);
    QVERIFY(bringUp(*bot));
    QSignalSpy disconnected(bot.get(), &IrcClient::disconnected);
    QVERIFY(bot->queueMessage(user->nick(), "hi\r\nQUIT :injected"));
    QVERIFY(bot->sendLine("PRIVMSG " + user->nick() + " :there\nQUIT"));
    QCOMPARE(user->waitForLine(":" + nick + "!*", Bound).split(' ').mid(1).join(' '),
             "PRIVMSG " + user->nick() + " :hi");
    QCOMPARE(user->waitForLine(":" + nick + "!*", Bound).split(' ').mid(1).join(' '),
             "PRIVMSG " + user->nick() + " :there");
    QVERIFY(!disconnected.wait(300));
    QVERIFY(bot->isRegistered());
}

void tst_IrcClient::queuedMessagesAreSpaced()
{
    auto user = makeUser();
    QVERIFY(user);
    const QByteArray nick = nextNick("bot");
    auto bot = makeBot(nick);
    QVERIFY(bringUp(*bot));
    Recorder rec(*bot);
    const QByteArray to = user->nick();

    // Three lines at once: the first goes now, the others wait their turn without blocking.
    for (const char* text : {"one", "two", "three"})
        QVERIFY(bot->queueMessage(to, text));
    QCOMPARE(rec.sent(), (QList<QByteArray>{"PRIVMSG " + to + " :one"}));
    QCOMPARE(bot->queuedMessages(), 2);
    m_time.advance(IrcClient::MessageSpacingMs - 1);
    QCOMPARE(rec.sent().size(), 1);
    m_time.advance(1);
    QCOMPARE(rec.sent().constLast(), "PRIVMSG " + to + " :two");
    m_time.advance(IrcClient::MessageSpacingMs - 1);
    QCOMPARE(rec.sent().size(), 2);
    m_time.advance(1);
    QCOMPARE(rec.sent().constLast(), "PRIVMSG " + to + " :three");
    QCOMPARE(bot->queuedMessages(), 0);

    for (const char* text : {"one", "two", "three"})
        QVERIFY(!user->waitForLine(":" + nick + "!* PRIVMSG " + to + " :" + text, Bound).isEmpty());

    // Once the spacing has passed, the next line goes at once again.
    m_time.advance(IrcClient::MessageSpacingMs);
    QVERIFY(bot->queueMessage(to, "four"));
    QCOMPARE(rec.sent().constLast(), "PRIVMSG " + to + " :four");
}

void tst_IrcClient::closingDropsTheQueue()
{
    auto bot = makeBot(nextNick("bot"));
    QVERIFY(!bot->queueMessage("#chan", "down")); // nothing is queued while down
    QCOMPARE(bot->queuedMessages(), 0);
    QVERIFY(bringUp(*bot));
    Recorder rec(*bot);
    for (const char* text : {"one", "two", "three"})
        QVERIFY(bot->queueMessage("#chan", text));
    QCOMPARE(bot->queuedMessages(), 2);
    QSignalSpy disconnected(bot.get(), &IrcClient::disconnected);
    bot->disconnectFromServer();
    QCOMPARE(disconnected.count(), 1);
    QCOMPARE(bot->queuedMessages(), 0);
    m_time.advance(10 * IrcClient::MessageSpacingMs);
    QCOMPARE(rec.sent().size(), 1);
}

void tst_IrcClient::connectFails_data()
{
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<int>("port");

    QTest::newRow("nothing listening") << QByteArray("127.0.0.1") << -1;
    QTest::newRow("port 0") << QByteArray("127.0.0.1") << 0;
    QTest::newRow("empty host") << QByteArray() << 6667;
    QTest::newRow("unknown host") << QByteArray("no.such.host.invalid") << 6667;
}

void tst_IrcClient::connectFails()
{
    QFETCH(QByteArray, host);
    QFETCH(int, port);
    if (port < 0) { // a port that was free a moment ago
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    IrcClient bot(m_time);
    bot.setHost(host);
    bot.setPort(port);
    bot.setNick("bot");
    QSignalSpy failed(&bot, &IrcClient::connectFailed);
    QSignalSpy connected(&bot, &IrcClient::connected);
    QSignalSpy disconnected(&bot, &IrcClient::disconnected);
    bot.connectToServer();
    QCOMPARE(failed.count(), 0); // reported after the call, never inside it
    QVERIFY(failed.wait(Bound));
    QCOMPARE(bot.state(), IrcClient::State::Down);
    QCOMPARE(connected.count() + disconnected.count(), 0);
    QVERIFY(!bot.sendLine("NICK x"));
    // A second try starts afresh and fails the same way.
    bot.connectToServer();
    QVERIFY(failed.wait(Bound));
    QCOMPARE(failed.count(), 2);
}

void tst_IrcClient::connectTimeLimit()
{
    FullBacklog hang;
    QVERIFY(hang.port != 0);
    IrcClient bot(m_time);
    bot.setHost("127.0.0.1");
    bot.setPort(hang.port);
    bot.setNick("bot");
    QSignalSpy failed(&bot, &IrcClient::connectFailed);
    QSignalSpy connected(&bot, &IrcClient::connected);
    bot.connectToServer();
    QVERIFY(!failed.wait(300)); // the connect really hangs
    QCOMPARE(bot.state(), IrcClient::State::Connecting);
    m_time.advance(IrcClient::ConnectTimeoutMs - 1);
    QCOMPARE(failed.count(), 0);
    m_time.advance(1);
    QCOMPARE(failed.count(), 1);
    QCOMPARE(bot.state(), IrcClient::State::Down);
    QVERIFY(!connected.wait(100));
    QCOMPARE(failed.count(), 1);
}

void tst_IrcClient::registrationTimeLimit()
{
    SilentServer silent;
    IrcClient bot(m_time);
    bot.setHost("127.0.0.1");
    bot.setPort(silent.server.serverPort());
    bot.setNick("bot");
    QSignalSpy connected(&bot, &IrcClient::connected);
    QSignalSpy disconnected(&bot, &IrcClient::disconnected);
    bot.connectToServer();
    QVERIFY(connected.wait(Bound));
    QCOMPARE(bot.state(), IrcClient::State::Registering);
    m_time.advance(IrcClient::RegisterTimeoutMs - 1);
    QCOMPARE(disconnected.count(), 0);
    m_time.advance(1);
    QCOMPARE(disconnected.count(), 1);
    QCOMPARE(bot.state(), IrcClient::State::Down);
}

void tst_IrcClient::lineEnds_data()
{
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QList<QByteArray>>("lines");

    const QList<QByteArray> welcome{"PING :tok", ":srv 001 bot :Welcome"};
    QTest::newRow("LF") << QList<QByteArray>{"PING :tok\n:srv 001 bot :Welcome\n"} << welcome;
    QTest::newRow("CR LF") << QList<QByteArray>{"PING :tok\r\n:srv 001 bot :Welcome\r\n"} << welcome;
    QTest::newRow("mixed, split across reads")
        << QList<QByteArray>{"PING :t", "ok\r", "\n:srv 001 bot :Wel", "come\n"} << welcome;
    QTest::newRow("empty lines are skipped")
        << QList<QByteArray>{"\r\n\nPING :tok\r\n\r\n:srv 001 bot :Welcome\n\n"} << welcome;
}

void tst_IrcClient::lineEnds()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QList<QByteArray>, lines);

    SilentServer srv;
    IrcClient bot(m_time);
    bot.setHost("127.0.0.1");
    bot.setPort(srv.server.serverPort());
    bot.setNick("bot");
    Recorder rec(bot);
    QSignalSpy received(&bot, &IrcClient::lineReceived);
    QSignalSpy registered(&bot, &IrcClient::registered);
    bot.connectToServer();
    QTRY_VERIFY_WITH_TIMEOUT(srv.peer, Bound);
    for (const QByteArray& c : chunks) {
        srv.peer->write(c);
        srv.peer->flush();
        (void)QTest::qWaitFor([&] { return srv.peer->bytesToWrite() == 0; }, Bound);
        QCoreApplication::processEvents();
    }
    QTRY_COMPARE_WITH_TIMEOUT(received.count(), lines.size(), Bound);
    for (qsizetype i = 0; i < lines.size(); ++i)
        QCOMPARE(received.at(i).at(0).toByteArray(), lines.at(i));
    QVERIFY(registered.count() == 1 && bot.isRegistered());
    QVERIFY(rec.sent().contains("PONG :tok"));
}

QTEST_GUILESS_MAIN(tst_IrcClient)
#include "tst_irc_client.moc"
