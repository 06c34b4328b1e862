// The watchlist against simulated servers: who is a hit (joining, in a refresh, saying watched words),
// how often a hit is told (alert, IRC line on a real ngircd, "OnWatch" run as a real script), what is
// recorded, expiry on the engine's clock, the commands' answers and refusals, the bound, and the
// player list's pinned order.
#include "support/engine_fixture.h"
#include "support/irc_test_client.h"
#include "support/memory_moderation_store.h"
#include "support/ngircd_fixture.h"

#include "admin/command_line.h"
#include "admin/player_notes.h"
#include "admin/watchlist.h"
#include "automation/admin_alert.h"
#include "automation/automation.h"
#include "core/acting_admin.h"
#include "core/moderation_json.h"
#include "core/player_list_model.h"
#include "irc/irc_client.h"
#include "irc/irc_relay.h"

#include <QDir>
#include <QRegularExpression>
#include <QSignalSpy>

using namespace morva;
using morva::test::EngineFixture;
using morva::test::IrcTestClient;
using morva::test::MemoryModerationStore;
using morva::test::NgircdFixture;
using soldatsim::SimServer;

namespace {

constexpr int Bound = 10000;

struct Told {
    ModEntry entry;
    int tab;
    WatchHit hit;
};

// An engine whose watchlist keeps its records in the store seam's memory contract, a simulated
// server, and what the watchlist told.
struct WatchFixture : EngineFixture {
    MemoryModerationStore store;
    QList<Told> told;

    WatchFixture()
    {
        list().setStore(&store);
        QObject::connect(&list(), &Watchlist::hit, [this](const ModEntry& e, int tab, const WatchHit& h) {
            told.append({e, tab, h});
        });
    }
    Watchlist& list() { return engine->watchlist(); }

    // Server 0 on the simulator with these players in the game, connected and showing them.
    int connectWith(const QList<soldatsim::SimPlayer>& players)
    {
        for (const soldatsim::SimPlayer& p : players)
            sim.addPlayer(p);
        const int s = addServer();
        engine->connections().connectStored(s);
        // Logged in (in either dialect) and the first packet applied.
        if (!QTest::qWaitFor([&] { return !runsOf("OnRefresh.txt").isEmpty(); }, 5000))
            return -1;
        const bool shown = QTest::qWaitFor(
            [&] {
                int n = 0;
                for (int e = 1; e <= RefreshImage::Entries; ++e)
                    n += server(s).image().PlayerTeam[e] <= 5 && !server(s).image().PlayerName[e].isEmpty();
                return n == players.size();
            },
            5000);
        return shown ? s : -1;
    }
    // Asks for a refresh and waits for its "OnRefresh".
    bool refreshed(int s)
    {
        const qsizetype before = runsOf("OnRefresh.txt").size();
        engine->requestRefresh(s);
        return QTest::qWaitFor([&] { return runsOf("OnRefresh.txt").size() > before; }, 5000);
    }
    // A line the simulator sends, and a marker line behind it: the pipeline has handled the first
    // once the marker is in the console.
    bool handled(int s, const std::function<void()>& send)
    {
        static int n = 0;
        const QByteArray marker = "marker " + QByteArray::number(++n);
        send();
        sim.sendLine(marker);
        return QTest::qWaitFor(
            [&] {
                const QList<QByteArray> lines = consoleTexts(s);
                return std::any_of(lines.cbegin(), lines.cend(),
                                   [&](const QByteArray& l) { return l.endsWith(marker); });
            },
            5000);
    }
};

soldatsim::SimPlayer player(const QByteArray& name, soldatsim::Ipv4 ip, const QByteArray& hwid = {}, quint8 team = 1)
{
    soldatsim::SimPlayer p;
    p.name = name;
    p.team = team;
    p.ip = ip;
    p.hwid = hwid;
    return p;
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestWatchlist : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A watched name joining, with the real pieces: one desktop alert, one IRC line in the channel of a
    // real ngircd, "OnWatch" run as a script that writes its variables, and the hit listed with the
    // entry. The same player seen again within a minute is recorded, never told again; a minute later
    // it is told once more.
    void watchedJoinIsToldOnceAMinute()
    {
        NgircdFixture irc;
        QVERIFY2(irc.start({{"#chan", {}}}), qPrintable(irc.errorString()));
        IrcTestClient user("watcher");
        QVERIFY(user.connectTo(irc.port(), Bound) && user.join("#chan", {}, Bound));

        EngineFixture f;
        f.engine->enableServices(); // the real automation runs the scripts from here on
        TIRCConfig& c = f.engine->config().IRC;
        c.IP = "127.0.0.1";
        c.Port = irc.port();
        c.Nick = "watchbot";
        c.AltNick = "watchbot_";
        c.Channel = "#chan";
        QSignalSpy joined(&f.engine->irc()->client(), &IrcClient::joined);
        f.engine->irc()->toggleIrcConnection();
        QVERIFY(joined.wait(Bound));

        QVERIFY(QDir(f.home.path()).mkpath("script"));
        QFile script(f.home.path() + "/script/OnWatch.txt");
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("WRITEFILE watch.txt $WATCH_ID|$WATCH_TARGET|$WATCH_REASON|$WATCH_WHAT|$PLAYER_NAME|$PLAYER_IP|"
                     "$SERVER_IP|$SERVER_PORT\r\n");
        script.close();
        const int s = f.engine->servers().create();
        f.server(s).setHost("127.0.0.1");
        f.server(s).setPort(f.sim.port());
        f.server(s).setPassword("secret");
        QVERIFY(f.server(s).rename("Main"));
        f.server(s).setEvent(EvOnWatch, true, "script\\OnWatch.txt");
        QVERIFY(f.connectAndLogin(s));

        QVERIFY(f.engine->commandLine()->submitTo(s, "/mwatch Newb* 1h teamkills"));
        const QList<ModEntry> entries = f.engine->watchlist().entries({});
        QCOMPARE(entries.size(), 1);
        const ModEntry watch = entries.first();
        QCOMPARE(watch.target, QStringLiteral("name:Newb*"));
        QCOMPARE(watch.reason, QStringLiteral("teamkills"));
        QCOMPARE(watch.end, watch.start + 3600);
        QCOMPARE(watch.origin, QStringLiteral("command line"));
        QVERIFY(f.consoleTexts(s).last().contains("Watching name:Newb* for 1h on every server"));

        AdminAlert& alert = f.engine->automation()->adminAlert();
        QSignalSpy alerts(&alert, &AdminAlert::alertRaised);
        const QString written = f.home.path() + "/watch.txt";
        const auto rejoin = [&] {
            f.sim.leave("Newbie");
            f.sim.addPlayer(player("Newbie", {83, 12, 200, 7}));
            f.sim.join("Newbie", "83.12.200.7", 23073);
        };
        f.sim.addPlayer(player("Newbie", {83, 12, 200, 7}));
        f.sim.join("Newbie", "83.12.200.7", 23073);
        const QByteArray told = "Watched Newbie (83.12.200.7) joined on Main [name:Newb*: teamkills]";
        QTRY_COMPARE_WITH_TIMEOUT(alerts.count(), 1, Bound);
        f.time.advance(IrcClient::MessageSpacingMs); // behind the bot's "Connected to ..." line
        QVERIFY(!user.waitForLine(":watchbot!* PRIVMSG #chan :" + told, Bound).isEmpty());
        QCOMPARE(alert.lines().last(), told);
        QCOMPARE(readAll(written), watch.id.toLatin1() + "|name:Newb*|teamkills|joined|Newbie|83.12.200.7|127.0.0.1|" +
                                       QByteArray::number(f.sim.port()) + "\r\n");

        // In the next refresh too, and back within the minute: recorded, not told.
        f.engine->requestRefresh(s);
        rejoin();
        QTRY_VERIFY_WITH_TIMEOUT(f.consoleTexts(s).last().contains("Newbie joining game"), Bound);
        QCOMPARE(alerts.count(), 1);
        QCOMPARE(readAll(written).count('\n'), 1);
        // A minute on: told again, once.
        f.time.advance(Watchlist::NotifySeconds * 1000);
        rejoin();
        QVERIFY(!user.waitForLine(":watchbot!* PRIVMSG #chan :" + told, Bound).isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(alerts.count(), 2, Bound);
        QCOMPARE(readAll(written).count('\n'), 2);
        f.time.advance(IrcClient::MessageSpacingMs);
        f.engine->announceToChannel("the last line");
        QVERIFY(!user.waitForLine(":watchbot!* PRIVMSG #chan :the last line", Bound).isEmpty());
        QCOMPARE(std::count_if(user.lines().cbegin(), user.lines().cend(),
                               [&](const QByteArray& l) { return l.endsWith(" :" + told); }),
                 2);

        // The entry lists its hits, newest first: the three joins (the refresh saw a player told already).
        QVERIFY(f.engine->commandLine()->submitTo(s, "/mwatches " + watch.id.left(8).toLatin1()));
        QTRY_VERIFY_WITH_TIMEOUT(f.consoleTexts(s).last().contains("3 hits listed for " + watch.id.left(8).toLatin1()),
                                 Bound);
        const QList<QByteArray> lines = f.consoleTexts(s);
        QVERIFY2(lines.at(lines.size() - 4).contains("hit 2026-12-15 12:01:00 Newbie (83.12.200.7) on Main: joined"),
                 lines.at(lines.size() - 4).constData());
        QVERIFY2(lines.at(lines.size() - 2).contains("hit 2026-12-15 12:00:00 Newbie (83.12.200.7) on Main: joined"),
                 lines.at(lines.size() - 2).constData());
    }

    // Who is a hit on joining, by each kind of target, in both dialects (only OpenSoldat names the
    // hardware).
    void joiningPlayersAgainstTargets_data()
    {
        QTest::addColumn<int>("dialect");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QStringList>("scope"); // the server is in groups eu and ctf
        QTest::addColumn<bool>("hit");
        const int classic = int(SimServer::Dialect::Classic), open = int(SimServer::Dialect::OpenSoldat);
        const QStringList every;
        QTest::newRow("name pattern, any case") << classic << "MAJ?R*" << every << true;
        QTest::newRow("another name") << classic << "Minor" << every << false;
        QTest::newRow("exact address") << classic << "83.12.200.7" << every << true;
        QTest::newRow("range") << open << "ip:83.12.0.0/16" << every << true;
        QTest::newRow("range without the address") << open << "ip:83.13.0.0/16" << every << false;
        QTest::newRow("hardware id, any case") << open << "hwid:abcdef12345" << every << true;
        QTest::newRow("hardware id on a classic server") << classic << "hwid:ABCDEF12345" << every << false;
        QTest::newRow("chat words are not a player") << classic << "chat:Major" << every << false;
        QTest::newRow("scoped to a group of the server") << classic << "Major" << QStringList{"US", "CTF"} << true;
        QTest::newRow("scoped to another group") << classic << "Major" << QStringList{"us"} << false;
        QTest::newRow("@all") << classic << "Major" << QStringList{"all"} << true;
    }
    void joiningPlayersAgainstTargets()
    {
        QFETCH(int, dialect);
        QFETCH(QString, target);
        QFETCH(QStringList, scope);
        QFETCH(bool, hit);
        WatchFixture f;
        f.sim.setDialect(SimServer::Dialect(dialect));
        const int s = f.connectWith({});
        QVERIFY(s >= 0);
        f.server(s).setGroups({"eu", "ctf"});
        const ModOutcome made = f.list().watch(target, 0, QStringLiteral("why"), scope);
        QVERIFY2(made.ok, qPrintable(made.message));
        QVERIFY(f.handled(s, [&] { f.sim.join("Major", "83.12.200.7", 23073, "ABCDEF12345"); }));
        QCOMPARE(f.told.size(), hit ? 1 : 0);
        QCOMPARE(f.list().watched(s, "Major", "83.12.200.7",
                                  dialect == int(SimServer::Dialect::OpenSoldat) ? "ABCDEF12345" : ""),
                 hit && !target.startsWith("chat:"));
        if (!hit)
            return;
        QCOMPARE(f.told.first().tab, s);
        QCOMPARE(f.told.first().entry.id, made.entry.id);
        QCOMPARE(f.told.first().hit.player, QStringLiteral("Major"));
        QCOMPARE(f.told.first().hit.ip, QStringLiteral("83.12.200.7"));
        QCOMPARE(f.told.first().hit.what, QStringLiteral("joined"));
        QTRY_COMPARE_WITH_TIMEOUT(f.store.hitLog.size(), 1, Bound);
        QCOMPARE(f.store.hitLog.first(), f.told.first().hit);
        const QList<EngineFixture::Run> runs = f.runsOf("OnWatch.txt");
        QCOMPARE(runs.size(), 1);
        QCOMPARE(runs.first().value("$WATCH_TARGET"), made.entry.target.toLatin1());
    }

    // A chat watch: every word in the line, whole words, any case, any order; team chat counts.
    void chatWords_data()
    {
        QTest::addColumn<QString>("words");
        QTest::addColumn<QByteArray>("said");
        QTest::addColumn<bool>("team");
        QTest::addColumn<bool>("hit");
        QTest::newRow("both words") << "free hacks" << QByteArray("get FREE hacks here") << false << true;
        QTest::newRow("any order, punctuation") << "free hacks" << QByteArray("hacks! for free.") << false << true;
        QTest::newRow("team chat") << "free hacks" << QByteArray("free hacks") << true << true;
        QTest::newRow("one word missing") << "free hacks" << QByteArray("free food") << false << false;
        QTest::newRow("not whole words") << "free hacks" << QByteArray("freehacks hackers") << false << false;
        QTest::newRow("one word") << "aimbot" << QByteArray("nice AIMBOT lol") << false << true;
    }
    void chatWords()
    {
        QFETCH(QString, words);
        QFETCH(QByteArray, said);
        QFETCH(bool, team);
        QFETCH(bool, hit);
        WatchFixture f;
        const int s = f.connectWith({player("Major", {10, 0, 0, 1}), player("Minor", {10, 0, 0, 2})});
        QVERIFY(s >= 0);
        f.server(s).setEvent(EvOnPlayerSpeak, false, {}); // chat is followed without that event too
        QVERIFY(f.list().watch("chat:" + words, 0, {}, {}).ok);
        QVERIFY(f.handled(s, [&] { team ? f.sim.teamChat("Major", said) : f.sim.chat("Major", said); }));
        QCOMPARE(f.told.size(), hit ? 1 : 0);
        if (hit) {
            QCOMPARE(f.told.first().hit.player, QStringLiteral("Major"));
            QCOMPARE(f.told.first().hit.ip, QStringLiteral("10.0.0.1"));
            QCOMPARE(f.told.first().hit.what, QString::fromLatin1(said));
            QCOMPARE(f.runsOf("OnWatch.txt").first().value("$WATCH_WHAT"), said);
        }
    }

    // A player already there is a hit in the next refresh, once a session however many refreshes
    // follow; a new session tells it again. The player list shows watched players first.
    void refreshHitsOnceASession()
    {
        WatchFixture f;
        const int s =
            f.connectWith({player("Ann", {10, 0, 0, 1}), player("Bob", {10, 0, 0, 2}), player("Cid", {10, 0, 0, 3})});
        QVERIFY(s >= 0);
        f.engine->servers().setCurrent(s);
        PlayerListModel& model = f.engine->playerList();
        model.sort(RefreshView::ColName, Qt::AscendingOrder);
        const auto names = [&] {
            QList<QByteArray> out;
            for (int r = 0; r < model.rowCount(); ++r)
                out << model.index(r, 0).data(PlayerListModel::NameRole).toByteArray();
            return out;
        };
        QCOMPARE(names(), (QList<QByteArray>{"Ann", "Bob", "Cid"}));

        const ModOutcome made = f.list().watch("ip:10.0.0.3", 0, {}, {});
        QVERIFY(made.ok);
        QCOMPARE(names(), (QList<QByteArray>{"Cid", "Ann", "Bob"})); // pinned at once, before any refresh
        QVERIFY(f.told.isEmpty());
        for (int i = 0; i < 3; ++i)
            QVERIFY(f.refreshed(s));
        QCOMPARE(f.told.size(), 1);
        QCOMPARE(f.told.first().hit.player, QStringLiteral("Cid"));
        QCOMPARE(f.told.first().hit.what, QStringLiteral("in a refresh"));
        QCOMPARE(names(), (QList<QByteArray>{"Cid", "Ann", "Bob"}));

        f.engine->connections().disconnectServer(s);
        QVERIFY(f.connectAndLogin(s));
        QVERIFY(f.refreshed(s));
        QTRY_COMPARE_WITH_TIMEOUT(f.store.hitLog.size(), 2, Bound);
        QCOMPARE(f.told.size(), 1); // recorded, but within the minute

        QVERIFY(f.list().unwatch(made.entry.id.left(8), QStringLiteral("cleared")).ok);
        QCOMPARE(names(), (QList<QByteArray>{"Ann", "Bob", "Cid"}));
    }

    // An entry with an end runs out on the engine's clock: lifted at its end, a change "expired" by
    // "morva", no hit after it, listed with the ended ones.
    void expiryOnTheEnginesClock()
    {
        WatchFixture f;
        const int s = f.connectWith({});
        QVERIFY(s >= 0);
        QSignalSpy changed(&f.list(), &Watchlist::changed);
        const ModOutcome made = f.list().watch("Major", 600, QStringLiteral("spam"), {});
        QVERIFY(made.ok);
        f.time.advance(599 * 1000);
        QCOMPARE(f.list().entries({}).size(), 1);
        f.time.advance(1000);
        QVERIFY(f.list().entries({}).isEmpty());
        QCOMPARE(changed.count(), 2);
        QVERIFY(f.handled(s, [&] { f.sim.join("Major", "10.0.0.1", 23073); }));
        QVERIFY(f.told.isEmpty());

        QList<ModChange> changes;
        f.list().changes(made.entry.id, &f.list(), [&](const QList<ModChange>& c) { changes = c; });
        QTRY_COMPARE_WITH_TIMEOUT(changes.size(), 2, Bound);
        QCOMPARE(changes.at(0).action, QStringLiteral("made"));
        QCOMPARE(changes.at(0).admin, QStringLiteral("local"));
        QCOMPARE(changes.at(1).action, QStringLiteral("expired"));
        QCOMPARE(changes.at(1).admin, QStringLiteral("morva"));
        QVERIFY(changes.at(1).before.contains("\"lifted\":0"));
        QVERIFY(changes.at(1).after.contains(QStringLiteral("\"lifted\":%1").arg(made.entry.end)));
        QList<ModEntry> ended;
        f.list().ended(&f.list(), [&](const QList<ModEntry>& e) { ended = e; });
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, Bound);
        QCOMPARE(ended.first().lifted, made.entry.end);
    }

    // Typed commands: what the console answers, and the refusals with their reasons.
    void commandsAnswerAndRefuse_data()
    {
        QTest::addColumn<QByteArrayList>("typed");
        QTest::addColumn<QString>("answer"); // a pattern for the last console line
        QTest::addColumn<int>("inForce");
        QTest::newRow("watch with a duration and a reason")
            << QByteArrayList{"/MWATCH \"Big Bob*\" 2d said things"}
            << "Watching name:Big Bob\\* for 2d on every server \\(\\w{8}\\)$" << 1;
        QTest::newRow("no duration: the rest is the reason")
            << QByteArrayList{"/mwatch 10.0.0.0/8 soon", "/mwatches soon"}
            << "^\\(12:00:00\\) 1 watch entries in force$" << 1;
        QTest::newRow("list line") << QByteArrayList{"/mwatch hwid:AB12 3h x", "/mwatches"} << "" << 1;
        QTest::newRow("usage") << QByteArrayList{"/mwatch"} << "Usage: /mwatch TARGET" << 0;
        QTest::newRow("a target that is nothing")
            << QByteArrayList{"/mwatch 300.1.1.1"} << "'300.1.1.1' is not an IPv4 address or range" << 0;
        QTest::newRow("a watch of every player") << QByteArrayList{"/mwatch *"} << "matches every player" << 0;
        QTest::newRow("the same twice") << QByteArrayList{"/mwatch Bob", "/mwatch name:BOB"}
                                        << "'name:BOB' is watched already" << 1;
        QTest::newRow("a reason over 500 characters")
            << QByteArrayList{"/mwatch Bob 1h " + QByteArray(501, 'x')} << "A reason is at most 500 characters" << 0;
        QTest::newRow("lifted by target")
            << QByteArrayList{"/mwatch \"chat:free hacks\"", "/munwatch \"chat:free hacks\" done"}
            << "No longer watching chat:free hacks" << 0;
        QTest::newRow("lifting what is not there")
            << QByteArrayList{"/munwatch Nobody"} << "No watch entry in force is 'Nobody'" << 0;
        QTest::newRow("empty list") << QByteArrayList{"/mwatches"} << "No watch entries in force$" << 0;
    }
    void commandsAnswerAndRefuse()
    {
        QFETCH(QByteArrayList, typed);
        QFETCH(QString, answer);
        QFETCH(int, inForce);
        WatchFixture f;
        CommandLine commandLine(*f.engine);
        commandLine.addLocalCommand(&f.list());
        const int s = f.addServer();
        for (const QByteArray& t : typed)
            QVERIFY(commandLine.submitTo(s, t));
        QVERIFY(!f.sim.receivedLines().contains(typed.first())); // never sent to a server
        QCOMPARE(f.list().entries({}).size(), inForce);
        if (answer.isEmpty()) {
            const ModEntry e = f.list().entries({}).first();
            QCOMPARE(f.consoleTexts(s).mid(f.consoleTexts(s).size() - 2),
                     (QList<QByteArray>{"(12:00:00) " + e.id.left(8).toLatin1() +
                                            " hwid:AB12 until 2026-12-15 15:00:00, every server, by local "
                                            "(command line): x",
                                        "(12:00:00) 1 watch entries in force"}));
            return;
        }
        const QString last = QString::fromLatin1(f.consoleTexts(s).last());
        QVERIFY2(QRegularExpression(answer).match(last).hasMatch(), qPrintable(last));
    }

    // Kept in the real history: a second run on the same data directory reads the entries in force
    // (not the lifted one) and the notes back, and lists the hits and changes of the first run.
    void keptInTheHistory()
    {
        EngineFixture f;
        f.engine->enableServices();
        f.engine->setScriptRunner(&f.runner); // scripts recorded again
        const int s = f.addServer();
        QVERIFY(f.connectAndLogin(s));
        const ModOutcome kept = f.engine->watchlist().watch("Major", 0, "kept", {"eu"});
        QVERIFY(kept.ok);
        const ModOutcome lifted = f.engine->watchlist().watch("Minor", 0, "lifted", {});
        QVERIFY(f.engine->watchlist().unwatch(lifted.entry.id, "done").ok);
        QVERIFY(f.engine->playerNotes().add("Major", "a note").ok);
        f.server(s).setGroups({"eu"});
        f.sim.join("Major", "10.0.0.9", 23073);
        QTRY_VERIFY_WITH_TIMEOUT(f.runsOf("OnWatch.txt").size() == 1, Bound);

        f.engine.reset();
        f.engine = std::make_unique<Engine>(DataDir(f.home.path()), f.time, f.time, f.prompter);
        f.engine->enableServices();
        QTRY_COMPARE_WITH_TIMEOUT(f.engine->watchlist().entries({}).size(), 1, Bound);
        QVERIFY(f.engine->watchlist().entries({}).first() == kept.entry);
        QTRY_COMPARE_WITH_TIMEOUT(f.engine->playerNotes().notesFor("major").size(), 1, Bound);
        QList<WatchHit> hits;
        f.engine->watchlist().hits(kept.entry.id, 10, f.engine.get(), [&](const QList<WatchHit>& h) { hits = h; });
        QTRY_COMPARE_WITH_TIMEOUT(hits.size(), 1, Bound);
        QCOMPARE(hits.first().player, QStringLiteral("Major"));
        QCOMPARE(hits.first().ip, QStringLiteral("10.0.0.9"));
        QList<ModEntry> ended;
        f.engine->watchlist().ended(f.engine.get(), [&](const QList<ModEntry>& e) { ended = e; });
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, Bound);
        QCOMPARE(ended.first().id, lifted.entry.id);
        QList<ModChange> changes;
        f.engine->watchlist().changes(lifted.entry.id, f.engine.get(), [&](const QList<ModChange>& c) { changes = c; });
        QTRY_COMPARE_WITH_TIMEOUT(changes.size(), 2, Bound);
        QCOMPARE(changes.at(1).why, QStringLiteral("done"));
    }

    // An edit changes what it names, keeps the entry before and after, and refuses an end that has
    // passed or a group that is no group; a new end re-times the expiry.
    void editKeepsBeforeAndAfter()
    {
        WatchFixture f;
        f.addServer();
        const ModOutcome made = f.list().watch("Bob", 3600, QStringLiteral("first"), {});
        QVERIFY(made.ok);
        const qint64 now = f.time.now().toSecsSinceEpoch();
        QVERIFY(!f.list().edit(made.entry.id, now, {}, {}, {}).ok);
        const ModOutcome badGroup = f.list().edit(made.entry.id, {}, {}, QStringList{"no group!"}, {});
        QVERIFY(!badGroup.ok);
        const ModOutcome edited =
            f.list().edit(made.entry.id.left(8), now + 60, QStringLiteral("second"), QStringList{"EU"}, "shorter");
        QVERIFY2(edited.ok, qPrintable(edited.message));
        QCOMPARE(edited.entry.end, now + 60);
        QCOMPARE(edited.entry.reason, QStringLiteral("second"));
        QCOMPARE(edited.entry.groups, QStringList{"eu"});
        QCOMPARE(f.list().entries("second").size(), 1);
        QList<ModChange> changes;
        f.list().changes(made.entry.id, &f.list(), [&](const QList<ModChange>& c) { changes = c; });
        QTRY_COMPARE_WITH_TIMEOUT(changes.size(), 2, Bound);
        QCOMPARE(changes.at(1).action, QStringLiteral("edited"));
        QCOMPARE(changes.at(1).why, QStringLiteral("shorter"));
        QCOMPARE(*entryFromJsonText(changes.at(1).before), made.entry);
        QCOMPARE(*entryFromJsonText(changes.at(1).after), edited.entry);
        f.time.advance(60 * 1000);
        QVERIFY(f.list().entries({}).isEmpty());
    }

    // The actor's rules are the ban list's; one case here: a moderator cannot lift an admin's watch,
    // nor a viewer make one.
    void actorRules()
    {
        WatchFixture f;
        f.addServer();
        const ModOutcome made = f.list().watch("Bob", 0, {}, {});
        QVERIFY(made.ok);
        QCOMPARE(made.entry.rank, Actor::Owner);
        Actor moderator;
        moderator.name = "mod";
        moderator.rank = Actor::Moderator;
        {
            const ActingAdmin acting(moderator);
            const ModOutcome o = f.list().unwatch(made.entry.id, {});
            QVERIFY(!o.ok);
            QVERIFY2(o.message.contains("higher role"), qPrintable(o.message));
        }
        Actor viewer = moderator;
        viewer.rank = Actor::Viewer;
        const ActingAdmin acting(viewer);
        QVERIFY(!f.list().watch("Ann", 0, {}, {}).ok);
        QCOMPARE(f.list().entries({}).size(), 1);
    }

    // At most 10,000 entries in force; the next is refused with the reason, and room comes back
    // when one is lifted.
    void boundedList()
    {
        WatchFixture f;
        f.addServer();
        for (int i = 0; i < Watchlist::MaxEntries; ++i)
            QVERIFY(f.list().watch(QStringLiteral("ip:10.%1.%2.1").arg(i / 256).arg(i % 256), 0, {}, {}).ok);
        const ModOutcome full = f.list().watch("Bob", 0, {}, {});
        QVERIFY(!full.ok);
        QCOMPARE(full.message, QStringLiteral("The watchlist is full (10,000 entries in force): lift some first"));
        QVERIFY(f.list().unwatch("ip:10.0.0.1", {}).ok);
        QVERIFY(f.list().watch("Bob", 0, {}, {}).ok);
    }
};

QTEST_GUILESS_MAIN(TestWatchlist)
#include "tst_watchlist.moc"
