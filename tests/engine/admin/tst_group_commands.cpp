/*
 * Tests commands typed with an "@group" prefix through CommandLine::submitTo, over five tabs on
 * four simulated servers built by Groups. Each case brackets the submit with marker lines sent to
 * every connected tab, so the lines a simulator got between "/m0" and "/m1" are exactly what the
 * submit sent there. It also checks the origin recorded for each sent line, the runs of a fake
 * local command, the typing tab's console answer and history. Refusals are checked while an
 * ActingAdmin limited to groups is in force. A last test checks how setGroups normalises names and
 * which tabs groupMembers returns.
 */
#include "support/engine_fixture.h"

#include "admin/command_line.h"
#include "admin/local_command.h"
#include "core/acting_admin.h"
#include "core/send_origin.h"
#include "core/server_table.h"

#include <array>
#include <optional>

using namespace morva;
using morva::test::EngineFixture;
using soldatsim::SimServer;

namespace {

// A command of MORVA's own: records each run with its scope and who and where from it ran.
struct FakeLocal final : LocalCommand {
    QList<QByteArray> runs; // "tab|text|scope|origin|actor"
    // Claims any text starting with "/mfake" in any case, on any tab, so such lines run here
    // instead of being sent.
    bool handles(int, const QByteArray& text) const override { return text.toLower().startsWith("/mfake"); }
    void run(int tab, const QByteArray& text, const QStringList& scope) override
    {
        // Origin and actor are read while run executes, so they show the guards in force around
        // submitTo; an empty scope leaves an empty field, as in "4|/MFAKE||web alice @all|local".
        runs.append(QByteArray::number(tab) + '|' + text + '|' + scope.join(u',').toUtf8() + '|' +
                    SendOrigin::current() + '|' + ActingAdmin::current().name.toUtf8());
    }
};

// Five tabs over four simulated servers, the second speaking OpenSoldat's dialect:
//   tab 0 eu (sim 0), tab 1 eu+ctf (sim 1), tab 2 ctf (sim 2), tab 3 eu+offline (never connected),
//   tab 4 in no group (sim 3).
struct Groups : EngineFixture {
    // Three more simulators beside the fixture's own sim, giving four servers.
    SimServer simB{"secret"}, simC{"secret"}, simD{"secret"};
    std::array<SimServer*, 4> sims{&sim, &simB, &simC, &simD};
    // Sim 3 belongs to tab 4 because tab 3 shares its port but is never connected.
    std::array<int, 4> tabOfSim{0, 1, 2, 4};
    QList<QByteArray> origins; // of every line sent, as the audit sees them: "tab|line|origin"
    // The fixture base is built before this member, so engine already exists.
    CommandLine cmd{*engine};
    FakeLocal local;

    bool setUp()
    {
        // Set before connecting, so the tab 1 connection meets the OpenSoldat dialect from the
        // start.
        simB.setDialect(SimServer::Dialect::OpenSoldat);
        if (!simB.listen() || !simC.listen() || !simD.listen())
            return false;
        // Group names for tabs 0 to 4; "EU" tests case, and tab 4 has none.
        const QList<QStringList> groups{{"eu"}, {"EU", "ctf"}, {"ctf"}, {"eu", "offline"}, {}};
        // Port source per tab; tabs 3 and 4 both point at simD, and only tab 4 is connected below.
        const std::array<SimServer*, 5> at{&sim, &simB, &simC, &simD, &simD};
        for (int t = 0; t < 5; ++t) {
            const int i = addServer();
            server(i).setPort(at[size_t(t)]->port());
            server(i).setGroups(groups[t]);
            // Every added tab is watched, including the unconnected tab 3, so any line sent there
            // would also be recorded.
            watch(i);
        }
        for (int s = 0; s < 4; ++s) {
            const int t = tabOfSim[size_t(s)];
            engine->connections().connectStored(t);
            // Setup waits, up to 10 s per connected tab, for a status whose RespawnText contains "
            // - "; a timeout fails setUp and so the test.
            if (!QTest::qWaitFor([&] { return server(t).status().RespawnText.contains(" - "); }, 10000))
                return false;
        }
        // Without this, "/mfake" lines would go to the servers like any other command.
        cmd.addLocalCommand(&local);
        return true;
    }
    void watch(int t)
    {
        // The engine is the context object, so the connection is dropped when the engine is
        // destroyed; SendOrigin::current() is read when the signal arrives, recording the origin
        // then in force.
        QObject::connect(&server(t).connection(), &ServerConnection::lineSent, engine.get(),
                         [this, t](const QByteArray& line) {
                             origins.append(QByteArray::number(t) + '|' + line + '|' + SendOrigin::current());
                         });
    }
    // Sends a marker to every connected tab and waits until each simulator has it, so every line
    // sent before it has arrived.
    bool mark(const QByteArray& marker)
    {
        // Each connected tab gets the marker directly, outside any group; a failed send fails at
        // once.
        for (int t : tabOfSim)
            if (!engine->sendToServer(t, marker))
                return false;
        for (SimServer* s : sims)
            if (!QTest::qWaitFor([&] { return s->receivedLines().contains(marker); }, 5000))
                return false;
        return true;
    }
    // Returns the lines strictly between the first from and the first to; for [/m0, /say hi,
    // REFRESHX, /m1], a is 0 and b is 3, so mid(1, 2) gives the two middle lines.
    static QList<QByteArray> between(const QList<QByteArray>& lines, const QByteArray& from, const QByteArray& to)
    {
        const qsizetype a = lines.indexOf(from), b = lines.indexOf(to);
        return lines.mid(a + 1, b - a - 1);
    }
};

using Lines = QList<QByteArray>;

} // namespace

class TestGroupCommands : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void groupTexts_data()
    {
        QTest::addColumn<QByteArray>("outer");  // an origin already in force (the web console's); "" none
        QTest::addColumn<QStringList>("actor"); // the actor's groups; empty: the local administrator
        QTest::addColumn<int>("tab");           // typed on
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QList<Lines>>("got");  // what each simulator got, in order
        QTest::addColumn<QByteArray>("answer"); // in the typing tab's console; "" none
        QTest::addColumn<Lines>("runs");        // the fake local command's runs
        QTest::addColumn<QByteArray>("origin"); // of every command line sent
        QTest::addColumn<bool>("ok");
        const Lines none;
        // Every command that reaches a server is followed by REFRESHX, so expectations add it.
        auto got = [](const Lines& l) { return l + Lines{"REFRESHX"}; };

        // "Eu" matches tabs 0, 1 and 3 in any case; tab 3 is unconnected, so only sims 0 and 1 get
        // the command, the OpenSoldat one as "/pkill 3". Typing on tab 4, in no group, is allowed
        // for the local administrator.
        QTest::newRow("a group, any case, both dialects, connected members only")
            << QByteArray() << QStringList() << 4 << QByteArray("@Eu /kill 3")
            << QList<Lines>{got({"/kill 3"}), got({"/pkill 3"}), none, none} << QByteArray() << none
            << QByteArray("command line @eu") << true;
        QTest::newRow("another group from one of its members")
            << QByteArray() << QStringList() << 2 << QByteArray("@ctf /say hi")
            << QList<Lines>{none, got({"/say hi"}), got({"/say hi"}), none} << QByteArray() << none
            << QByteArray("command line @ctf") << true;
        // The outer origin stays and the group is appended to it.
        QTest::newRow("all, the web console's origin kept")
            << QByteArray("web alice") << QStringList() << 0 << QByteArray("@all /say hi")
            << QList<Lines>{got({"/say hi"}), got({"/say hi"}), got({"/say hi"}), got({"/say hi"})} << QByteArray()
            << none << QByteArray("web alice @all") << true;
        // Sim 0 gets the tempban, the OpenSoldat member gets nothing, and submitTo returns false
        // even though another member was sent the command.
        QTest::newRow("a member that lacks the command says so, the others get it")
            << QByteArray() << QStringList() << 4 << QByteArray("@eu /tempban 5 10.0.0.1")
            << QList<Lines>{got({"/tempban 5 10.0.0.1"}), none, none, none} << QByteArray() << none
            << QByteArray("command line @eu") << false;
        // Tab 3 is the only member and is unconnected, so nothing is sent and only the answer
        // appears.
        QTest::newRow("no member connected")
            << QByteArray() << QStringList() << 0 << QByteArray("@offline /say hi")
            << QList<Lines>{none, none, none, none} << QByteArray("No connected server in group 'offline'.") << none
            << QByteArray() << false;
        QTest::newRow("no such group") << QByteArray() << QStringList() << 0 << QByteArray("@nope /say hi")
                                       << QList<Lines>{none, none, none, none} << QByteArray("No group 'nope'.") << none
                                       << QByteArray() << false;
        // "@eu " alone is answered, not sent.
        QTest::newRow("nothing after the group")
            << QByteArray() << QStringList() << 0 << QByteArray("@eu ") << QList<Lines>{none, none, none, none}
            << QByteArray("Nothing to send: type a command after @eu.") << none << QByteArray() << false;
        // "bob!" is not a group name, so the whole line goes as typed to the typing tab only, and
        // the origin has no group.
        QTest::newRow("not a group name: sent as typed") << QByteArray() << QStringList() << 0 << QByteArray("@bob! hi")
                                                         << QList<Lines>{got({"@bob! hi"}), none, none, none}
                                                         << QByteArray() << none << QByteArray("command line") << true;

        // The local command runs once on the typing tab, not once per member, with the group in
        // lower case as scope and in the origin.
        QTest::newRow("own command once, scoped to the group, nothing sent")
            << QByteArray() << QStringList() << 4 << QByteArray("@EU /mfake x y")
            << QList<Lines>{none, none, none, none} << QByteArray() << Lines{"4|/mfake x y|eu|command line @eu|local"}
            << QByteArray() << true;
        // "@all" gives an empty scope, and the text after the prefix keeps its typed case.
        QTest::newRow("own command to all: no scope")
            << QByteArray("web alice") << QStringList() << 4 << QByteArray("@all /MFAKE")
            << QList<Lines>{none, none, none, none} << QByteArray() << Lines{"4|/MFAKE||web alice @all|local"}
            << QByteArray() << true;
        // Unlike a sent command, a local one runs even though no member is connected.
        QTest::newRow("own command to a group none of whose servers is connected")
            << QByteArray() << QStringList() << 0 << QByteArray("@offline /mfake")
            << QList<Lines>{none, none, none, none} << QByteArray()
            << Lines{"0|/mfake|offline|command line @offline|local"} << QByteArray() << true;
        QTest::newRow("own command without a group")
            << QByteArray() << QStringList() << 2 << QByteArray("/mfake") << QList<Lines>{none, none, none, none}
            << QByteArray() << Lines{"2|/mfake||command line|local"} << QByteArray() << true;
        // An unknown group stops the local command too.
        QTest::newRow("own command to no such group")
            << QByteArray() << QStringList() << 0 << QByteArray("@nope /mfake") << QList<Lines>{none, none, none, none}
            << QByteArray("No group 'nope'.") << none << QByteArray() << false;

        // An actor limited to groups: its own groups only, never all, never a tab outside them.
        QTest::newRow("limited: its group")
            << QByteArray("web mod") << QStringList{"eu"} << 0 << QByteArray("@eu /say hi")
            << QList<Lines>{got({"/say hi"}), got({"/say hi"}), none, none} << QByteArray() << none
            << QByteArray("web mod @eu") << true;
        // The actor's name replaces "local" in the run record.
        QTest::newRow("limited: its group's own command")
            << QByteArray("web mod") << QStringList{"ctf"} << 1 << QByteArray("@ctf /mfake")
            << QList<Lines>{none, none, none, none} << QByteArray() << Lines{"1|/mfake|ctf|web mod @ctf|mod"}
            << QByteArray() << true;
        // Even a limited actor with groups of its own may never use @all.
        QTest::newRow("limited: all refused")
            << QByteArray("web mod") << QStringList{"eu"} << 0 << QByteArray("@all /say hi")
            << QList<Lines>{none, none, none, none}
            << QByteArray("Refused: mod may act only on the group(s) eu, not on every server (@all).") << none
            << QByteArray() << false;
        QTest::newRow("limited: own command to all refused")
            << QByteArray("web mod") << QStringList{"eu"} << 0 << QByteArray("@all /mfake")
            << QList<Lines>{none, none, none, none}
            << QByteArray("Refused: mod may act only on the group(s) eu, not on every server (@all).") << none
            << QByteArray() << false;
        QTest::newRow("limited: another group refused")
            << QByteArray("web mod") << QStringList{"eu"} << 1 << QByteArray("@ctf /say hi")
            << QList<Lines>{none, none, none, none}
            << QByteArray("Refused: mod may act only on the group(s) eu, not on 'ctf'.") << none << QByteArray()
            << false;
        // Tab 2 is only in ctf, so a plain line typed there is refused for an actor limited to eu.
        QTest::newRow("limited: a tab of another group refused")
            << QByteArray("web mod") << QStringList{"eu"} << 2 << QByteArray("/say hi")
            << QList<Lines>{none, none, none, none} << QByteArray() << none << QByteArray() << false;
        // Tab 4 is in no group, so a limited actor is refused there, even for a local command.
        QTest::newRow("limited: a tab in no group refused")
            << QByteArray("web mod") << QStringList{"eu"} << 4 << QByteArray("/mfake")
            << QList<Lines>{none, none, none, none} << QByteArray() << none << QByteArray() << false;
        // A plain line on a tab of the actor's group goes through, with the outer origin
        // unchanged.
        QTest::newRow("limited: a tab of its group")
            << QByteArray("web mod") << QStringList{"ctf"} << 1 << QByteArray("/say hi")
            << QList<Lines>{none, got({"/say hi"}), none, none} << QByteArray() << none << QByteArray("web mod")
            << true;
    }
    void groupTexts()
    {
        QFETCH(QByteArray, outer);
        QFETCH(QStringList, actor);
        QFETCH(int, tab);
        QFETCH(QByteArray, text);
        QFETCH(QList<Lines>, got);
        QFETCH(QByteArray, answer);
        QFETCH(Lines, runs);
        QFETCH(QByteArray, origin);
        QFETCH(bool, ok);
        Groups g;
        QVERIFY(g.setUp());
        // The first marker separates setup traffic from what this submit sends.
        QVERIFY(g.mark("/m0"));
        const qsizetype consoleBefore = g.consoleTexts(tab).size();
        // From here only lines from this submit and the closing marker are recorded.
        g.origins.clear();
        bool submitted = false;
        {
            // Both guards end with this block, so the /m1 markers are sent with neither in force.
            const SendOrigin web(outer);
            // Left empty for the local administrator; when set, the actor is named "mod", as the
            // refusal texts expect.
            std::optional<ActingAdmin> acting;
            if (!actor.isEmpty()) {
                Actor a;
                a.name = QStringLiteral("mod");
                a.rank = Actor::Moderator;
                a.groups = actor;
                acting.emplace(a);
            }
            submitted = g.cmd.submitTo(tab, text);
        }
        QCOMPARE(submitted, ok);
        // Sent after the submit; once every simulator has it, all earlier lines have arrived.
        QVERIFY(g.mark("/m1"));
        for (int s = 0; s < 4; ++s)
            QCOMPARE(Groups::between(g.sims[size_t(s)]->receivedLines(), "/m0", "/m1"), got[s]);
        QCOMPARE(g.local.runs, runs);
        // Every command sent for it carries who sent it and to which group; the markers none.
        for (const QByteArray& sent : std::as_const(g.origins)) {
            // Lines from /m1 on are markers, not part of the submit.
            if (sent.contains("|/m1|"))
                break;
            // Refresh lines are skipped; every other line must end in the row's origin, the field
            // after the last '|'.
            if (!sent.contains("|REFRESHX|"))
                QCOMPARE(sent.mid(sent.lastIndexOf('|') + 1), origin);
        }
        const QList<QByteArray> shown = g.consoleTexts(tab).mid(consoleBefore);
        if (!answer.isEmpty())
            QVERIFY2(shown.contains("(12:00:00) " + answer), shown.join('\n'));
        // Remembered once, as typed, when it went anywhere; a refusal or an answer alone leaves it out.
        const bool went =
            !runs.isEmpty() || std::any_of(got.begin(), got.end(), [](const Lines& l) { return !l.isEmpty(); });
        // Remembered once, even when it reached several servers.
        QCOMPARE(g.cmd.history(), went ? QList<QByteArray>{text} : QList<QByteArray>{});
    }

    // The OpenSoldat member that lacks the command names it in its own console, not the typing tab's.
    void aMemberWithoutTheCommandSaysSoInItsConsole()
    {
        Groups g;
        QVERIFY(g.setUp());
        // Tab 1 is the OpenSoldat member of eu; only its console lines from here on are checked.
        const qsizetype before = g.consoleTexts(1).size();
        // Typed on tab 4, the group's classic member still gets it, but the call returns false.
        QVERIFY(!g.cmd.submitTo(4, "@eu /tempban 5 10.0.0.1"));
        const QList<QByteArray> shown = g.consoleTexts(1).mid(before);
        QVERIFY2(std::any_of(shown.begin(), shown.end(), [](const QByteArray& l) { return l.contains("/tempban"); }),
                 shown.join('\n'));
        // The typing tab's console must never mention the command.
        for (const QByteArray& l : g.consoleTexts(4))
            QVERIFY(!l.contains("/tempban"));
    }

    void groupMembers_data()
    {
        QTest::addColumn<QString>("group");
        QTest::addColumn<std::vector<int>>("members");
        // Tab 1's "EU" counts as eu; the expected members are tab indexes in ascending order.
        QTest::newRow("eu") << "eu" << std::vector<int>{0, 1, 3};
        QTest::newRow("any case") << "CTF" << std::vector<int>{1, 2};
        // "all", in any case, matches every tab, including tab 4 with no groups.
        QTest::newRow("all: every tab") << "ALL" << std::vector<int>{0, 1, 2, 3, 4};
        QTest::newRow("none") << "nope" << std::vector<int>{};
    }
    void groupMembers()
    {
        QFETCH(QString, group);
        QFETCH(std::vector<int>, members);
        EngineFixture f;
        // Tab 1 lists eu twice in two cases, and tab 2 has a name containing a space.
        const QList<QStringList> groups{{"eu"}, {"EU", "ctf", "eu"}, {"ctf", "bad name"}, {"eu", "offline"}, {}};
        for (const QStringList& g : groups)
            f.server(f.addServer()).setGroups(g);
        // Names are lower-cased and repeats dropped, keeping first-seen order.
        QCOMPARE(f.server(1).groups(), (QStringList{"eu", "ctf"}));
        QCOMPARE(f.server(2).groups(), QStringList{"ctf"}); // setGroups keeps only group names
        // The group name matches in any case; an unknown one gives an empty list.
        QCOMPARE(f.engine->servers().groupMembers(group), members);
    }
};

// Runs the tests under a core application without a GUI.
QTEST_GUILESS_MAIN(TestGroupCommands)
#include "tst_group_commands.moc"
