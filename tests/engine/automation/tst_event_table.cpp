// The event table against what uses it: the configuration file's keys, and the variables each event's
// raiser really hands over (run on the simulated server, a real IRC server and the engine's start and
// close), which is what the script checker, the editor and the reference know.
#include "engine/irc/irc_bot_fixture.h"
#include "support/engine_fixture.h"
#include "support/irc_test_client.h"
#include "support/ngircd_fixture.h"

#include "admin/watchlist.h"
#include "automation/script_catalog.h"
#include "config/event_table.h"
#include "config/ini_file.h"
#include "root/config_file.h"

#include <QFile>

using namespace morva;
using morva::test::Bot;
using morva::test::BotBound;
using morva::test::EngineFixture;
using morva::test::IrcTestClient;
using morva::test::NgircdFixture;
using soldatsim::SimServer;

namespace {

// The names a raiser handed over must be the table's, in its order: every variable the table says
// is always there, and those it gives only sometimes where the server said them.
void compareWithTable(const EventInfo& e, QList<QByteArray> given, bool everyVariable)
{
    // The event's name labels every failure message below and is the key for the catalog lookup.
    const QByteArray name = e.nameBytes();
    // Only the global OnIRCMessage may lead with "$$" names. For any other event such names stay
    // in the list and fail the comparison.
    if (e.number == EvOnIRCMessage && e.section == EventSection::Global)
        while (!given.isEmpty() && given.first().startsWith("$$")) // the message's words come first
            given.removeFirst();
    // Expected is built in table order, so order is checked as well as membership. For example,
    // take a table $A (always), $B (sometimes), $C (always). Given "$A $C", the expected list is
    // "$A $C" and the check passes. Given "$C $A", the expected list is still "$A $C", so the
    // check fails on order.
    QList<QByteArray> expected;
    for (const EventVariable& v : e.variables) {
        // The name is built from its pointer and its length, not from a terminator.
        const QByteArray variable(v.name.data(), qsizetype(v.name.size()));
        if (v.always || everyVariable)
            expected << variable;
        else if (given.contains(variable))
            expected << variable;
    }
    // QFAIL returns only from this helper, which is why each caller checks currentTestFailed.
    if (given != expected)
        QFAIL(qPrintable(name + ": handed over " + given.join(' ') + ", the table says " + expected.join(' ')));
    // Each handed-over name must also be known to the script catalog for this event. A missing
    // catalog entry stops here before the loop dereferences it.
    const ScriptEventInfo* info = ScriptCatalog::event(name);
    QVERIFY2(info, name.constData());
    for (const QByteArray& v : given)
        QVERIFY2(ScriptCatalog::knownFor(*info, v), (name + " " + v).constData());
}

// Seated before the connect, so the first refresh lists a player who can later chat and leave.
soldatsim::SimPlayer major()
{
    soldatsim::SimPlayer p;
    p.name = "Major";
    p.team = 1;
    p.number = 3;
    p.hwid = "0A1B2C3D4E5";
    p.ip = {10, 0, 0, 1};
    return p;
}

} // namespace

class TestEventTable : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Besides fixed counts, each entry must be found both by section and number and by its
    // lowercased name, so name lookup ignores case.
    void numbersAndNames()
    {
        // The numbers are the configuration keys' and must stay; the names are what users type.
        QCOMPARE(EventCount, 19);
        // Server events are numbered 2 to 13 without gaps, which is 12. The other 7 of the 19 are
        // global, matching GlobalEventSlots.
        QCOMPARE(eventsOf(EventSection::Server).size(), 12);
        QCOMPARE(FirstServerEvent, 2);
        QCOMPARE(LastServerEvent, 13);
        QCOMPARE(GlobalEventSlots, 7);
        for (const EventInfo& e : EventTable) {
            // Lookups return pointers into EventTable, so the entry is compared by address.
            QCOMPARE(findEvent(e.section, e.number), &e);
            QCOMPARE(findEvent(e.nameBytes().toLower()), &e);
        }
        // Numbers are looked up only within a section: a global event's number finds nothing among
        // server events.
        QVERIFY(!findEvent(EventSection::Server, EvOnLoad));
        QVERIFY(!findEvent(EventSection::Global, EvOnWatch + 1));
        QVERIFY(!findEvent("OnNothing"));
    }

    // Every event's switch and script survive the configuration file under the keys of its section.
    void configurationKeysRoundTrip()
    {
        EngineFixture f;
        // Global events' keys go in [ADMIN] and server events' keys go in [EVENTS0], for tab 0.
        // Both use the same EventOnN and EventFileN names, so only the section tells them apart.
        QByteArray admin = "[ADMIN]\r\n";
        QByteArray events = "[EVENTS0]\r\n";
        for (const EventInfo& e : EventTable) {
            const QByteArray keys = "EventOn" + QByteArray::number(e.number) + "=1\r\nEventFile" +
                                    QByteArray::number(e.number) + "=script\\" + e.nameBytes() + ".txt\r\n";
            (e.section == EventSection::Global ? admin : events) += keys;
        }
        QFile file(ConfigPath(*f.engine));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // One [TAB0] server is needed so that [EVENTS0] has a server to attach to.
        file.write(admin + "[TAB0]\r\nName=A\r\nHost=127.0.0.1\r\nPort=23073\r\n" + events);
        file.close();
        LoadConfig(*f.engine, ConfigPath(*f.engine));
        QCOMPARE(f.engine->servers().count(), 1);
        for (const EventInfo& e : EventTable) {
            const bool global = e.section == EventSection::Global;
            const TConfigGlobal& c = f.engine->config();
            const Server& s = f.server(0);
            // Global switches are read from the config's EventOn array, indexed by event number.
            // Server switches are read from the server.
            QVERIFY2(global ? c.EventOn[size_t(e.number)] : s.eventOn(e.number), e.name.data());
            QCOMPARE(global ? c.EventFile.value(e.number) : s.eventFile(e.number), "script\\" + e.nameBytes() + ".txt");
        }
        // The file is deleted first, so what is checked next can only come from SaveConfig.
        QVERIFY(QFile::remove(ConfigPath(*f.engine)));
        QVERIFY(SaveConfig(*f.engine, ConfigPath(*f.engine)));
        IniFile ini;
        QVERIFY(ini.load(ConfigPath(*f.engine)));
        for (const EventInfo& e : EventTable) {
            const QByteArray section = e.section == EventSection::Global ? "ADMIN" : "EVENTS0";
            // The empty default makes a missing key compare unequal.
            QCOMPARE(ini.value(section, "EventFile" + QByteArray::number(e.number), {}),
                     "script\\" + e.nameBytes() + ".txt");
            QCOMPARE(ini.value(section, "EventOn" + QByteArray::number(e.number), {}), QByteArray("1"));
        }
    }

    void serverEventsHandOverTheTablesVariables_data()
    {
        QTest::addColumn<int>("dialect");
        QTest::addColumn<bool>("everyVariable");
        QTest::addColumn<QList<QByteArray>>("notRaised");
        // Only OpenSoldat's lines name the hardware and a refusal's reason; it tells of no other admin.
        QTest::newRow("classic") << int(SimServer::Dialect::Classic) << false << QList<QByteArray>{};
        QTest::newRow("OpenSoldat") << int(SimServer::Dialect::OpenSoldat) << true
                                    << QList<QByteArray>{"OnAdminConnect", "OnAdminDisconnect"};
    }

    void serverEventsHandOverTheTablesVariables()
    {
        QFETCH(int, dialect);
        QFETCH(bool, everyVariable);
        QFETCH(QList<QByteArray>, notRaised);
        EngineFixture f;
        f.sim.setDialect(SimServer::Dialect(dialect));
        f.sim.addPlayer(major());
        const int s = f.addServer();
        // Waiting for both the OnConnect and OnRefresh runs makes sure the session is up before
        // the simulated events start.
        f.engine->connections().connectStored(s);
        QTRY_VERIFY_WITH_TIMEOUT(!f.runsOf("OnConnect.txt").isEmpty() && !f.runsOf("OnRefresh.txt").isEmpty(), 5000);
        QVERIFY(f.engine->watchlist().watch("Newbie", 0, "watched", {}).ok); // "OnWatch" when Newbie joins
        // The refused join request, with its reason, comes before the player's actual join.
        f.sim.joinRequest("83.12.200.7", 23073, "ABCDEF12345", "server full");
        f.sim.join("Newbie", "83.12.200.7", 23073, "ABCDEF12345");
        f.sim.chat("Major", "hello");
        f.sim.adminConnected("10.0.0.7");
        f.sim.adminDisconnected();
        f.sim.timeLeft(5);
        f.sim.leave("Major");
        // The leave is the last event sent, and the test takes its script run as the sign that
        // every earlier line has been handled.
        QTRY_VERIFY_WITH_TIMEOUT(!f.runsOf("OnPlayerLeave.txt").isEmpty(), 5000);
        f.engine->connections().disconnectServer(s);

        for (const EventInfo* e : eventsOf(EventSection::Server)) {
            const QList<EngineFixture::Run> runs = f.runsOf(e->nameBytes() + ".txt");
            // Every server event must have run unless the dialect's row lists it, and none of the
            // listed ones may have run.
            QVERIFY2(runs.isEmpty() == notRaised.contains(e->nameBytes()), e->name.data());
            for (const EngineFixture::Run& r : runs) {
                QCOMPARE(r.server, s);
                compareWithTable(*e, r.names, everyVariable);
                // This stops the test at the first event that does not match, instead of piling up
                // failures.
                if (QTest::currentTestFailed())
                    return;
            }
        }
    }

    void startAndCloseHandOverTheTablesVariables()
    {
        EngineFixture f;
        QFile file(ConfigPath(*f.engine));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Events 0 and 1 are the engine's start and close events, switched on in [ADMIN] with
        // their own script files.
        file.write("[ADMIN]\r\nEventOn0=1\r\nEventFile0=load.txt\r\nEventOn1=1\r\nEventFile1=exit.txt\r\n");
        file.close();
        // startUp loads the file written above, so load.txt runs once, and raiseOnExit runs
        // exit.txt once.
        f.engine->startUp();
        f.engine->raiseOnExit();
        QCOMPARE(f.runsOf("load.txt").size(), 1);
        QCOMPARE(f.runsOf("exit.txt").size(), 1);
        compareWithTable(*findEvent(EventSection::Global, EvOnLoad), f.runsOf("load.txt").at(0).names, true);
        compareWithTable(*findEvent(EventSection::Global, EvOnExit), f.runsOf("exit.txt").at(0).names, true);
    }

    void ircEventsHandOverTheTablesVariables()
    {
        NgircdFixture irc;
        // A real IRC server with one channel, which the user and the bot both join.
        QVERIFY2(irc.start({{"#chan", {}}}), qPrintable(irc.errorString()));
        IrcTestClient user("tableusr");
        // The user joins first, so the bot later sees the user's channel message.
        QVERIFY(user.connectTo(irc.port(), BotBound) && user.join("#chan", {}, BotBound));
        Bot bot(irc.port(), "tablebot");
        QVERIFY(bot.up());
        // A prefixed command raises OnIRCMessage, and its words come as "$$" names.
        QVERIFY(user.say("#chan", "!status now"));
        QTRY_VERIFY_WITH_TIMEOUT(!bot.raised(EvOnIRCMessage).isEmpty(), BotBound);
        // Parting raises OnIRCPart, and toggling the connection raises OnIRCDisconnect.
        QVERIFY(bot.relay.sendIrcCommand("/part #chan"));
        QTRY_VERIFY_WITH_TIMEOUT(!bot.raised(EvOnIRCPart).isEmpty(), BotBound);
        bot.relay.toggleIrcConnection();
        QTRY_VERIFY_WITH_TIMEOUT(!bot.raised(EvOnIRCDisconnect).isEmpty(), BotBound);

        for (const EventInfo* e : eventsOf(EventSection::Global)) {
            if (e->number == EvOnLoad || e->number == EvOnExit)
                continue; // the engine's own, above
            const QList<test::RaisedEvent> raised = bot.raised(e->number);
            // Every global event other than start and close must have been raised at least once by
            // the steps above.
            QVERIFY2(!raised.isEmpty(), e->name.data());
            for (const test::RaisedEvent& r : raised) {
                compareWithTable(*e, r.names, true);
                if (QTest::currentTestFailed())
                    return;
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestEventTable)
#include "tst_event_table.moc"
