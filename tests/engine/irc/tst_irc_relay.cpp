/*
 * Runs the IRC relay end to end against a real ngircd server started once for the whole class,
 * with test clients acting as other users on it. Each test builds a Bot from the fixture, which
 * bundles the engine, the relay, a virtual clock, the lines the bot sent and the script events it
 * raised, and brings it up with up(). The checks follow the relay's outputs: console lines, the
 * sent list, what a test user receives, Qt signals, and raised events with their names and values.
 * Console stamps all read 12:00:00 because the bot's clock only moves when a test advances it.
 */
#include "irc_bot_fixture.h"

#include "core/virtual_time.h"
#include "irc/irc_relay.h"
#include "root/engine.h"
#include "support/irc_test_client.h"
#include "support/ngircd_fixture.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace morva;
using morva::test::Bot;
using morva::test::IrcTestClient;
using morva::test::NgircdFixture;
using morva::test::RaisedEvent;

namespace {

// This is the timeout in milliseconds for every wait on the server, the same value the bot fixture
// uses.
constexpr int Bound = morva::test::BotBound;

} // namespace

class tst_IrcRelay : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();

    void connectsAndJoins_data();
    void connectsAndJoins();
    void messagesRaiseEvent_data();
    void messagesRaiseEvent();
    void commandLine();
    void announcementsAndMessages();
    void toggleDisconnects();
    void quitLeavesWhenTheProgramEndsRightAfter();
    void scriptToggleRunsAfterTheScript();
    void leavingRaisesPart();
    void serverClose();
    void connectFailure();

private:
    // The counter never resets, so every user and bot across the class gets a fresh nickname on
    // the one shared server.
    QByteArray nick(const char* stem) { return stem + QByteArray::number(++m_counter); }
    std::unique_ptr<IrcTestClient> user(const QByteArray& channel, const QByteArray& key = {});

    NgircdFixture m_irc;
    int m_counter = 0;
};

void tst_IrcRelay::initTestCase()
{
    // The two channels are created up front, and #keyed requires the key that the 'key' row of
    // connectsAndJoins supplies.
    QVERIFY2(m_irc.start({{"#chan", {}}, {"#keyed", "secret"}}), qPrintable(m_irc.errorString()));
}

// Connects a test user and, when channel is non-empty, joins it with key. It returns nullptr on
// any failure so callers can QVERIFY the pointer.
std::unique_ptr<IrcTestClient> tst_IrcRelay::user(const QByteArray& channel, const QByteArray& key)
{
    auto u = std::make_unique<IrcTestClient>(nick("usr"));
    if (!u->connectTo(m_irc.port(), Bound) || (!channel.isEmpty() && !u->join(channel, key, Bound)))
        return nullptr;
    return u;
}

void tst_IrcRelay::connectsAndJoins_data()
{
    QTest::addColumn<QByteArray>("channel");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<bool>("auth");

    QTest::newRow("no key") << QByteArray("#chan") << QByteArray() << false;
    QTest::newRow("key") << QByteArray("#keyed") << QByteArray("secret") << false;
    // With auth the bot logs in to a service bot before joining, and the test user plays that bot.
    QTest::newRow("service-bot login") << QByteArray("#chan") << QByteArray() << true;
}

void tst_IrcRelay::connectsAndJoins()
{
    QFETCH(QByteArray, channel);
    QFETCH(QByteArray, key);
    QFETCH(bool, auth);

    auto u = user(channel, key);
    QVERIFY(u);
    const QByteArray botNick = nick("bot");
    Bot bot(m_irc.port(), botNick);
    // The settings are changed before up() so the connection below runs with them.
    TIRCConfig& c = bot.engine.config().IRC;
    c.Channel = channel;
    c.Key = key;
    c.QNetAuth = auth;
    c.ABot = u->nick(); // the test user plays the service bot
    c.ACmd = "AUTH";
    c.QUser = "quser";
    c.QPass = "qpass";
    QCOMPARE(bot.engine.channel()->nick(), botNick); // the nickname is known before connecting
    QVERIFY(!bot.engine.channel()->isConnected());

    // The spy is made before connecting, because bringing the bot up must lock the fields exactly
    // once, with true.
    QSignalSpy locked(&bot.relay, &IrcRelay::fieldsLocked);
    QVERIFY(bot.up());
    const QByteArray port = QByteArray::number(m_irc.port());
    QCOMPARE(bot.relay.console().lines().first(), "(12:00:00) * Connecting to 127.0.0.1:" + port);
    QVERIFY(bot.relay.engaged());
    QCOMPARE(locked.count(), 1);
    QCOMPARE(locked.at(0).at(0).toBool(), true);
    QVERIFY(bot.engine.channel()->isConnected());

    // After the welcome: the optional login and mode, then the join, in this order.
    const qsizetype join = bot.sent.indexOf(key.isEmpty() ? "JOIN " + channel : "JOIN " + channel + " " + key);
    // With a key, the JOIN line carries it after the channel name.
    QVERIFY(join >= 0);
    const QList<QByteArray> beforeJoin = bot.sent.mid(0, join);
    if (auth) {
        // With auth, the two lines right before the JOIN are the login PRIVMSG to the service bot
        // and then the +x mode.
        QCOMPARE(bot.sent.mid(join - 2, 2),
                 (QList<QByteArray>{"PRIVMSG " + u->nick() + " :AUTH quser qpass", "MODE " + botNick + " +x"}));
        // The test user, standing in as the service bot, must actually receive the login, and '*'
        // stands for the bot's ident and host.
        QVERIFY(!u->waitForLine(":" + botNick + "!* PRIVMSG " + u->nick() + " :AUTH quser qpass", Bound).isEmpty());
    } else {
        // Without auth, no PRIVMSG or MODE may come before the JOIN.
        QVERIFY(std::none_of(beforeJoin.begin(), beforeJoin.end(),
                             [](const QByteArray& l) { return l.startsWith("PRIVMSG") || l.startsWith("MODE"); }));
    }
    QVERIFY(bot.consoleHas("(12:00:00) * Now talking in " + channel));
    // NAMES is requested only after the JOIN.
    QVERIFY(bot.sent.indexOf("NAMES " + channel) > join);
    // The '*' before the channel lets the server's JOIN echo match with or without a colon.
    QVERIFY(!u->waitForLine(":" + botNick + "!* JOIN *" + channel, Bound).isEmpty());

    // Raw lines stand in the console as received, without a time.
    QVERIFY(std::any_of(bot.relay.console().lines().begin(), bot.relay.console().lines().end(),
                        [](const QByteArray& l) { return l.startsWith(":irc.morva.test 001 "); }));
    // The user list arrives from the server, so it is polled until the test user appears.
    QTRY_VERIFY_WITH_TIMEOUT(bot.relay.users().contains(u->nick()), Bound);
    QVERIFY(bot.relay.users().contains(botNick));

    // The connect event fires once with the server's address and port, and the join event once
    // with only the channel name.
    QCOMPARE(bot.raised(EvOnIRCConnect).size(), 1);
    QCOMPARE(bot.raised(EvOnIRCConnect).at(0).value("$SERVER_IP"), QByteArray("127.0.0.1"));
    QCOMPARE(bot.raised(EvOnIRCConnect).at(0).value("$SERVER_PORT"), port);
    QCOMPARE(bot.raised(EvOnIRCJoin).size(), 1);
    QCOMPARE(bot.raised(EvOnIRCJoin).at(0).names, QList<QByteArray>{"$CHANNEL_NAME"});
    QCOMPARE(bot.raised(EvOnIRCJoin).at(0).values, QList<QByteArray>{channel});

    // Another user joining is shown, nothing more.
    auto late = user(channel, key);
    QVERIFY(late);
    QTRY_VERIFY_WITH_TIMEOUT(bot.consoleHas("(12:00:00) * " + late->nick() + " has joined " + channel), Bound);
    // Another user's join raises no second join event: only the bot's own join counts.
    QCOMPARE(bot.raised(EvOnIRCJoin).size(), 1);
}

void tst_IrcRelay::messagesRaiseEvent_data()
{
    QTest::addColumn<bool>("toChannel");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QList<QByteArray>>("words");

    QTest::newRow("channel") << true << QByteArray("hello all") << QList<QByteArray>{"hello", "all"};
    QTest::newRow("private") << false << QByteArray("hi") << QList<QByteArray>{"hi"};
    // The event word keeps its quotes as typed, so $$2 is the quoted text, not the bare two words.
    QTest::newRow("quoted words") << true << QByteArray("say \"two words\"")
                                  << QList<QByteArray>{"say", "\"two words\""};
    // The server trims trailing blanks, so "only blanks" arrives as control codes between blanks.
    QTest::newRow("no words") << true << QByteArray(" \x03 \x03") << QList<QByteArray>{};
}

void tst_IrcRelay::messagesRaiseEvent()
{
    QFETCH(bool, toChannel);
    QFETCH(QByteArray, text);
    QFETCH(QList<QByteArray>, words);

    auto u = user("#chan");
    QVERIFY(u);
    const QByteArray botNick = nick("bot");
    Bot bot(m_irc.port(), botNick);
    QVERIFY(bot.up());
    const QByteArray target = toChannel ? QByteArray("#chan") : botNick;
    QVERIFY(u->say(target, text));
    // Waits until the user's line has raised one message event.
    QTRY_COMPARE_WITH_TIMEOUT(bot.raised(EvOnIRCMessage).size(), 1, Bound);

    // The expected names are $$1 to $$n for the words, then the five sender fields. For 'hello
    // all' that gives $$1, $$2 and five more, seven in all.
    QList<QByteArray> names;
    for (int i = 1; i <= words.size(); ++i)
        names << "$$" + QByteArray::number(i);
    names << "$SENDER_NAME"
          << "$SENDER_IDENT"
          << "$SENDER_HOST"
          << "$CHANNEL"
          << "$MESSAGE";
    const RaisedEvent e = bot.raised(EvOnIRCMessage).at(0);
    QCOMPARE(e.names, names);
    // The values line up with the names: the user's ident arrives as its nick with a '~' in front,
    // and its host as 127.0.0.1.
    QCOMPARE(e.values, (words + QList<QByteArray>{u->nick(), "~" + u->nick(), "127.0.0.1", target, text}));
    // Notices and server lines show as raw lines only.
    QVERIFY(u->send("NOTICE #chan :just a notice"));
    // Waits until the notice is the newest console line, then checks that it raised no message
    // event.
    QTRY_VERIFY_WITH_TIMEOUT(bot.relay.console().lines().constLast().endsWith("NOTICE #chan :just a notice"), Bound);
    QCOMPARE(bot.raised(EvOnIRCMessage).size(), 1);
}

void tst_IrcRelay::commandLine()
{
    auto u = user("#chan");
    QVERIFY(u);
    const QByteArray botNick = nick("bot");
    Bot bot(m_irc.port(), botNick);
    // While the bot is down, the command is refused and not kept in history.
    QVERIFY(!bot.relay.sendIrcCommand("hello")); // Enter does nothing while down
    QVERIFY(bot.relay.commandHistory().isEmpty());
    QVERIFY(bot.up());

    // Waits for the server to confirm the /join before going on.
    QSignalSpy joined(&bot.relay.client(), &IrcClient::joined);
    QVERIFY(bot.relay.sendIrcCommand("/join #other"));
    QVERIFY(joined.wait(Bound));
    // Text without a leading '/' goes to the configured channel as a PRIVMSG. History keeps the
    // sent form, so '/join #other' is stored as 'join #other'.
    QVERIFY(bot.relay.sendIrcCommand("hi there"));
    QVERIFY(!u->waitForLine(":" + botNick + "!* PRIVMSG #chan :hi there", Bound).isEmpty());
    QCOMPARE(bot.relay.commandHistory(), (QList<QByteArray>{"join #other", "PRIVMSG #chan :hi there"}));
    QVERIFY(bot.consoleHas("(12:00:00) [" + botNick + "] join #other"));
    QVERIFY(bot.consoleHas("(12:00:00) [" + botNick + "] PRIVMSG #chan :hi there"));
    QVERIFY(bot.consoleHas("(12:00:00) * Now talking in #other"));
}

void tst_IrcRelay::announcementsAndMessages()
{
    auto u = user("#chan");
    QVERIFY(u);
    const QByteArray botNick = nick("bot");
    Bot bot(m_irc.port(), botNick);
    // Nothing sent while down may appear later, which the last check of this test confirms.
    bot.relay.announce("lost"); // while down: dropped, not kept for later
    QVERIFY(!bot.relay.sendIrcMessage("#chan", "lost"));
    QVERIFY(bot.up());

    // The first announcement after connecting goes out without the clock moving.
    bot.engine.announceToChannel("Connected to 10.0.0.1:23073");
    QVERIFY(!u->waitForLine(":" + botNick + "!* PRIVMSG #chan :Connected to 10.0.0.1:23073", Bound).isEmpty());

    // Announcements and script lines share one spaced queue, in the order they came.
    QVERIFY(bot.relay.sendIrcMessage("#chan", "first"));
    QVERIFY(bot.relay.sendIrcMessage("#chan", "second"));
    bot.engine.announceToChannel("Disconnected from 10.0.0.1");
    // Each queued line must be absent before its spacing has passed and arrive right after. This
    // proves one line per MessageSpacingMs and the order first, second, then the announcement.
    for (const QByteArray text : {"first", "second", "Disconnected from 10.0.0.1"}) {
        QVERIFY(!u->hasLine("*:" + text));
        bot.time.advance(IrcClient::MessageSpacingMs);
        QVERIFY2(!u->waitForLine(":" + botNick + "!* PRIVMSG #chan :" + text, Bound).isEmpty(), text.constData());
    }
    QVERIFY(!u->hasLine("*:lost"));
}

void tst_IrcRelay::toggleDisconnects()
{
    auto u = user("#chan");
    QVERIFY(u);
    const QByteArray botNick = nick("bot");
    Bot bot(m_irc.port(), botNick);
    QVERIFY(bot.up());
    // The spies start after up(), so they count only the disconnect.
    QSignalSpy locked(&bot.relay, &IrcRelay::fieldsLocked);
    QSignalSpy caption(&bot.relay, &IrcRelay::engagedChanged);
    // Toggling while up quits with a farewell text, and the '*' on each side allows for whatever
    // text surrounds it.
    bot.relay.toggleIrcConnection();
    QVERIFY(!u->waitForLine(":" + botNick + "!* QUIT :*Enough fun for me today.*", Bound).isEmpty());
    QVERIFY(bot.consoleHas("(12:00:00) * Disconnected."));
    QVERIFY(!bot.relay.engaged());
    // engagedChanged fires once, and fieldsLocked fires once with false, which unlocks the
    // settings.
    QCOMPARE(caption.count(), 1);
    QCOMPARE(locked.count(), 1);
    QCOMPARE(locked.at(0).at(0).toBool(), false);
    QCOMPARE(bot.raised(EvOnIRCDisconnect).size(), 1);
    QCOMPARE(bot.raised(EvOnIRCDisconnect).at(0).value("$SERVER_PORT"), QByteArray::number(m_irc.port()));
    QVERIFY(!bot.engine.channel()->isConnected());
}

// Closing down disconnects the bot and the event loop ends at once: the QUIT written just before
// must still reach the server, not die with the socket.
void tst_IrcRelay::quitLeavesWhenTheProgramEndsRightAfter()
{
    auto u = user("#chan");
    QVERIFY(u);
    const QByteArray botNick = nick("bot");
    {
        Bot bot(m_irc.port(), botNick);
        QVERIFY(bot.up());
        bot.relay.toggleIrcConnection();
    }
    QVERIFY(!u->waitForLine(":" + botNick + "!* QUIT :*Enough fun for me today.*", Bound).isEmpty());
}

void tst_IrcRelay::scriptToggleRunsAfterTheScript()
{
    const QByteArray botNick = nick("bot");
    Bot bot(m_irc.port(), botNick);
    QSignalSpy joined(&bot.relay.client(), &IrcClient::joined);
    bot.engine.channel()->toggle(); // KILL while down connects, once the script has returned
    // Right after the call nothing has happened yet: the state stays Down until the event loop
    // runs.
    QCOMPARE(bot.relay.client().state(), IrcClient::State::Down);
    QVERIFY(joined.wait(Bound));

    QSignalSpy disconnected(&bot.relay.client(), &IrcClient::disconnected);
    bot.engine.channel()->toggle();
    // The disconnect is deferred too: no signal and no event come at once, and both arrive once
    // the loop runs.
    QCOMPARE(disconnected.count(), 0);
    QVERIFY(bot.raised(EvOnIRCDisconnect).isEmpty());
    QVERIFY(disconnected.wait(Bound));
    QCOMPARE(bot.raised(EvOnIRCDisconnect).size(), 1);
}

void tst_IrcRelay::leavingRaisesPart()
{
    const QByteArray botNick = nick("bot");
    Bot bot(m_irc.port(), botNick);
    QVERIFY(bot.up());
    QVERIFY(bot.relay.sendIrcCommand("/part #chan"));
    // Leaving with /part raises the part event with the channel that was left.
    QTRY_COMPARE_WITH_TIMEOUT(bot.raised(EvOnIRCPart).size(), 1, Bound);
    QCOMPARE(bot.raised(EvOnIRCPart).at(0).values, QList<QByteArray>{"#chan"});
    QVERIFY(bot.engine.channel()->isConnected()); // leaving the channel keeps the connection
}

void tst_IrcRelay::serverClose()
{
    // An empty channel connects the user without joining, and the user then becomes an operator
    // who can kill the bot.
    auto oper = user({});
    QVERIFY(oper && oper->becomeOperator());
    const QByteArray botNick = nick("bot");
    Bot bot(m_irc.port(), botNick);
    QVERIFY(bot.up());
    QVERIFY(oper->send("KILL " + botNick + " :bye"));
    QTRY_VERIFY_WITH_TIMEOUT(bot.consoleHas("(12:00:00) * Disconnected."), Bound);
    QVERIFY(!bot.relay.engaged());
    QVERIFY(bot.raised(EvOnIRCPart).isEmpty()); // no rejoin, no part: just down
}

void tst_IrcRelay::connectFailure()
{
    // Listening on port 0 takes a free port, and closing it leaves a port nobody listens on, so
    // connecting there is refused.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 deadPort = probe.serverPort();
    probe.close();
    Bot bot(deadPort, nick("bot"));
    QSignalSpy locked(&bot.relay, &IrcRelay::fieldsLocked);
    // The failure line is followed by why, in the socket's words.
    for (int press = 1; press <= 2; ++press) { // a second press tries again
        bot.relay.toggleIrcConnection();
        // Each press adds three lines (attempt, failure, reason), so press 1 ends at 3 lines and
        // press 2 at 6.
        QTRY_COMPARE_WITH_TIMEOUT(bot.relay.console().lines().size(), 3 * press, Bound);
        QCOMPARE(bot.relay.console().lines().mid(3 * press - 3),
                 (QList<QByteArray>{"(12:00:00) * Connecting to 127.0.0.1:" + QByteArray::number(deadPort),
                                    "(12:00:00) * Connection failed.", "(12:00:00) * Reason: Connection refused"}));
        QVERIFY(!bot.relay.engaged());
    }
    // No address to try says so; an attempt the user gives up says nothing more.
    bot.engine.config().IRC.IP.clear();
    bot.relay.toggleIrcConnection();
    // This adds three more lines, up to 9, and only the last two, entries 7 and 8, are checked:
    // the failure and its reason.
    QTRY_COMPARE_WITH_TIMEOUT(bot.relay.console().lines().size(), 9, Bound);
    QCOMPARE(bot.relay.console().lines().mid(7),
             (QList<QByteArray>{"(12:00:00) * Connection failed.", "(12:00:00) * Reason: No host, or no port "
                                                                   "from 1 to 65535"}));
    bot.engine.config().IRC.IP = "127.0.0.1";
    // Starting and at once giving up adds two lines, the last a plain failure with no reason after
    // it.
    bot.relay.toggleIrcConnection();
    bot.relay.toggleIrcConnection();
    QTRY_COMPARE_WITH_TIMEOUT(bot.relay.console().lines().size(), 11, Bound);
    QCOMPARE(bot.relay.console().lines().last(), QByteArray("(12:00:00) * Connection failed."));
    // The bot never connected, so the fields were never locked and no event was raised.
    QCOMPARE(locked.count(), 0);
    QVERIFY(bot.events.isEmpty());
}

QTEST_GUILESS_MAIN(tst_IrcRelay)
#include "tst_irc_relay.moc"
