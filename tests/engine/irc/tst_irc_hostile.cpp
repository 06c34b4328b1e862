#include "automation/automation.h"
#include "core/virtual_time.h"
#include "irc/irc_relay.h"
#include "root/engine.h"
#include "support/irc_test_client.h"
#include "support/ngircd_fixture.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace morva;
using morva::test::IrcTestClient;
using morva::test::NgircdFixture;

namespace {

constexpr int Bound = 10000; // every wait on a real socket ends by then

// A bot whose "OnIRCMessage" script really runs, on a real IRC server, with a channel user.
struct ScriptedBot {
    QTemporaryDir home;
    VirtualTime time; // starts at 12:00:00
    DeclinePrompter prompter;
    Engine engine{DataDir(home.path()), time, time, prompter};
    Automation automation{engine};
    IrcRelay relay{engine};
    QByteArray nick;

    ScriptedBot(quint16 port, QByteArray botNick, const QList<QByteArray>& script)
        : nick(std::move(botNick))
    {
        engine.setScriptRunner(&automation);
        engine.setChannel(&relay);
        engine.servers().create();
        TIRCConfig& c = engine.config().IRC;
        c.IP = "127.0.0.1";
        c.Port = port;
        c.Nick = nick;
        c.AltNick = nick + "_";
        c.Channel = "#chan";
        engine.config().EventOn[EvOnIRCMessage] = true;
        engine.config().EventFile[EvOnIRCMessage] = "script\\irc.txt";
        QDir(home.path()).mkpath("script");
        QFile f(home.filePath("script/irc.txt"));
        if (f.open(QIODevice::WriteOnly))
            f.write(script.join("\r\n") + "\r\n");
    }
    bool up()
    {
        QSignalSpy joined(&relay.client(), &IrcClient::joined);
        relay.toggleIrcConnection();
        return joined.wait(Bound);
    }
    QByteArray said(const QByteArray& text) const { return ":" + nick + "!* PRIVMSG #chan :" + text; }
};

} // namespace

class tst_IrcHostile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QVERIFY2(m_irc.start({{"#chan", {}}}), qPrintable(m_irc.errorString())); }

    // Channel messages from a stranger: each row states what the bot must not say, and the bot
    // must answer "!status" at once afterwards.
    void hostileMessages_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QByteArray>("echo"); // what the bot repeats of it: the words as they came

        QByteArray words;
        for (int i = 2; i <= 40; ++i)
            words += "$$" + QByteArray::number(i) + "$$" + QByteArray::number(i) + ' ';
        words.chop(1);
        // Expanded again, every word would double the line: 2^39 bytes.
        QTest::newRow("each word names the next twice") << words << words.left(words.indexOf(' '));
        QTest::newRow("a word names a built-in") << QByteArray("$BOTNICK$VERSION x") << QByteArray("$BOTNICK$VERSION");
        // A 0x01 from outside would make the bot's message a CTCP request.
        QTest::newRow("CTCP marks inside a word") << QByteArray("\x01VERSION\x01 x") << QByteArray("VERSION");
    }

    void hostileMessages()
    {
        QFETCH(QByteArray, message);
        QFETCH(QByteArray, echo);
        auto u = user();
        QVERIFY(u);
        ScriptedBot bot(
            m_irc.port(), nick("bot"),
            {"if $$1 = !status", "IRCmsg status ok", "endif", "if $$1 <> !status", "IRCmsg echo $$1", "endif"});
        QVERIFY(bot.up());
        QVERIFY(u->say("#chan", message));
        const QByteArray got = u->waitForLine(bot.said("echo *"), Bound);
        QCOMPARE(got.mid(got.indexOf(" :echo ") + 7), echo);
        QVERIFY(!got.contains('\x01'));
        bot.time.advance(IrcClient::MessageSpacingMs);
        QVERIFY(u->say("#chan", "!status"));
        QVERIFY(!u->waitForLine(bot.said("status ok"), Bound).isEmpty());
    }

    // A relay that falls behind: at most MaxQueued lines wait, the newest are dropped with one note,
    // and what is sent keeps its order.
    void queueIsBounded()
    {
        auto u = user();
        QVERIFY(u);
        QList<QByteArray> script;
        for (int i = 1; i <= 60; ++i)
            script << "IRCmsg line " + QByteArray::number(i);
        ScriptedBot bot(m_irc.port(), nick("bot"), script);
        QVERIFY(bot.up());
        QSignalSpy dropped(&bot.relay.client(), &IrcClient::messagesDropped);
        QVERIFY(u->say("#chan", "go"));
        QVERIFY(!u->waitForLine(bot.said("line 1"), Bound).isEmpty());
        // One line went out at once; the queue holds the bound, no more.
        QCOMPARE(bot.relay.client().queuedMessages(), IrcClient::MaxQueued);
        for (int i = 2; i <= 51; ++i) {
            bot.time.advance(IrcClient::MessageSpacingMs);
            QVERIFY2(!u->waitForLine(bot.said("line " + QByteArray::number(i)), Bound).isEmpty(),
                     QByteArray::number(i).constData());
        }
        QCOMPARE(bot.relay.client().queuedMessages(), 0);
        QCOMPARE(dropped.count(), 1);
        QCOMPARE(dropped.at(0).at(0).value<qsizetype>(), 9);
        QVERIFY(bot.relay.console().lines().contains("(12:00:00) * 9 lines not sent: the IRC send queue was full."));
        bot.time.advance(IrcClient::MessageSpacingMs);
        QVERIFY(u->say("#chan", "after"));
        QVERIFY(!u->waitForLine(bot.said("line 1"), Bound).isEmpty()); // the bot still answers
        QVERIFY(!u->hasLine(bot.said("line 52")));
    }

    // Lines go out in the order they were queued, and the QUIT of KILL (or of closing the program)
    // comes after them.
    void quitFollowsTheQueue()
    {
        auto u = user();
        QVERIFY(u);
        ScriptedBot bot(m_irc.port(), nick("bot"),
                        {"if $$1 = two", "IRCmsg one", "IRCmsg two", "endif", "if $$1 = bye", "IRCmsg Bye 1",
                         "IRCmsg Bye 2", "KILL", "endif"});
        QVERIFY(bot.up());
        QVERIFY(u->say("#chan", "two"));
        QVERIFY(!u->waitForLine(bot.said("one"), Bound).isEmpty());
        bot.time.advance(IrcClient::MessageSpacingMs);
        QVERIFY(!u->waitForLine(bot.said("two"), Bound).isEmpty());
        bot.time.advance(IrcClient::MessageSpacingMs);

        QVERIFY(u->say("#chan", "bye"));
        QVERIFY(!u->waitForLine(bot.said("Bye 1"), Bound).isEmpty());
        QVERIFY(QTest::qWaitFor([&] { return bot.relay.client().isQuitting(); }, Bound)); // KILL ran
        QVERIFY(bot.relay.client().isConnected());
        QSignalSpy disconnected(&bot.relay.client(), &IrcClient::disconnected);
        bot.time.advance(IrcClient::MessageSpacingMs);
        QVERIFY(!u->waitForLine(bot.said("Bye 2"), Bound).isEmpty());
        QVERIFY(!u->waitForLine(":" + bot.nick + "!* QUIT :*Enough fun for me today.*", Bound).isEmpty());
        QCOMPARE(disconnected.count(), 1);
        QVERIFY(!bot.relay.engaged());
    }

    void quitWaitsAtMostItsLimit()
    {
        auto u = user();
        QVERIFY(u);
        QList<QByteArray> script;
        for (int i = 1; i <= 30; ++i)
            script << "IRCmsg line " + QByteArray::number(i);
        script << "KILL";
        ScriptedBot bot(m_irc.port(), nick("bot"), script);
        QVERIFY(bot.up());
        QVERIFY(u->say("#chan", "go"));
        QVERIFY(QTest::qWaitFor([&] { return bot.relay.client().isQuitting(); }, Bound));
        QSignalSpy disconnected(&bot.relay.client(), &IrcClient::disconnected);
        // One line per spacing, as the server sees them in real use, until the limit.
        for (int waited = IrcClient::MessageSpacingMs; waited < IrcClient::QuitWaitMs;
             waited += IrcClient::MessageSpacingMs) {
            bot.time.advance(IrcClient::MessageSpacingMs);
            QVERIFY(!u->waitForLine(bot.said("line *"), Bound).isEmpty());
        }
        QCOMPARE(disconnected.count(), 0);
        bot.time.advance(IrcClient::MessageSpacingMs);
        QCOMPARE(disconnected.count(), 1);
        QVERIFY(!u->waitForLine(":" + bot.nick + "!* QUIT :*Enough fun for me today.*", Bound).isEmpty());
        QVERIFY(!u->hasLine(bot.said("line 30")));
    }

private:
    QByteArray nick(const char* stem) { return stem + QByteArray::number(++m_counter); }
    std::unique_ptr<IrcTestClient> user()
    {
        auto u = std::make_unique<IrcTestClient>(nick("usr"));
        if (!u->connectTo(m_irc.port(), Bound) || !u->join("#chan", {}, Bound))
            return nullptr;
        return u;
    }

    NgircdFixture m_irc;
    int m_counter = 0;
};

QTEST_GUILESS_MAIN(tst_IrcHostile)
#include "tst_irc_hostile.moc"
