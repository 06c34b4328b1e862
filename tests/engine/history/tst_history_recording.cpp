/*
 * Drives the engine end to end against a simulated game server, and against a real game server or
 * IRC server where one is installed, then checks what its history records. Each test builds a Rig
 * over a fresh numbered data directory. The rig owns a virtual clock, a recording prompter, the
 * simulated server and the engine with its services; it adds and connects server tabs and turns
 * the history's callback queries into plain return values. Raw file bytes and a separate SQLite
 * connection are read back, so a secret that reached the file is caught even where the queries
 * would mask it.
 */
#include "admin/command_box_performer.h"
#include "admin/command_line.h"
#include "admin/player_actions.h"
#include "automation/auto_messages.h"
#include "automation/automation.h"
#include "automation/script_timers.h"
#include "automation/team_balance.h"
#include "core/connection_manager.h"
#include "core/virtual_time.h"
#include "history/history.h"
#include "history/log_import.h"
#include "history/sqlite_history_store.h"
#include "irc/irc_relay.h"
#include "root/engine.h"
#include "soldat-sim/sim_server.h"
#include "support/ngircd_fixture.h"
#include "support/opensoldat_server.h"
#include "support/recording_prompter.h"

#include <optional>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using namespace morva;
using morva::test::NgircdFixture;
using morva::test::OpenSoldatServer;
using morva::test::RecordingPrompter;

namespace {

// Every byte of the history file and its write-ahead log in a data directory.
QByteArray historyBytes(const QString& home)
{
    QByteArray bytes;
    // The pattern takes the main file and the companions SQLite keeps beside it in WAL mode, so
    // text that so far sits only in the write-ahead log is checked too.
    for (const QString& name : QDir(home).entryList({QStringLiteral("history.db*")}, QDir::Files)) {
        QFile f(home + QLatin1Char('/') + name);
        // A file that cannot be opened adds nothing rather than failing the read.
        if (f.open(QIODevice::ReadOnly))
            bytes += f.readAll();
    }
    return bytes;
}

// What a history file holds, read with a connection of its own: "kind|text" of every line in order,
// or "name|ip" of every player.
QStringList storedRows(const QString& file, const QString& sql)
{
    QStringList out;
    // Qt keys connections by name, so naming it after the file keeps readers of two different
    // files from replacing each other.
    const QString name = QStringLiteral("reader-") + file;
    {
        // The inner scope destroys db and q before removeDatabase runs, since Qt wants no handle
        // left on a connection it removes.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        if (db.open()) {
            QSqlQuery q(db);
            q.exec(sql);
            while (q.next())
                out.append(q.value(0).toString() + QLatin1Char('|') + q.value(1).toString());
        }
    }
    // Removing the connection lets the same file be read again later under the same name.
    QSqlDatabase::removeDatabase(name);
    return out;
}
QStringList storedLines(const QString& file)
{
    // The kind column is stored as a number, so rows come back as "<number>|text".
    return storedRows(file, QStringLiteral("SELECT kind, text FROM lines ORDER BY id"));
}
QStringList storedPlayers(const QString& file)
{
    // Sorting by name makes the list independent of the order players were seen in.
    return storedRows(file, QStringLiteral("SELECT name, ip FROM players ORDER BY name"));
}

// An engine with every service (and so its history) over a data directory, and a simulated server.
struct Rig {
    QString home;
    VirtualTime time;
    RecordingPrompter prompter;
    soldatsim::SimServer sim;
    // Declared last, so it is destroyed first, before the clock, prompter and simulated server it
    // was built over.
    std::unique_ptr<Engine> engine;

    // The default password serves both the simulated server and addServer, so a plain rig logs in;
    // everyAdminActionCarriesItsOrigin checks that it never shows up in a stored action.
    Rig(const QString& dir, const QByteArray& password = "secret")
        : home(dir)
        , sim(password)
    {
        // Both clock arguments get the same VirtualTime, which the tests move with advance().
        engine = std::make_unique<Engine>(DataDir(home), time, time, prompter);
        engine->enableServices();
        // The simulated server listens before any tab is added, so addServer can read its port.
        sim.listen();
    }

    History& history() { return *engine->history(); }
    Server& slot(int i) { return engine->servers().at(i); }

    int addServer(const QByteArray& name, const QByteArray& pass = "secret")
    {
        // create() returns the index of the new tab, which slot() and the other helpers take.
        const int i = engine->servers().create();
        slot(i).rename(name);
        slot(i).setHost("127.0.0.1");
        slot(i).setPort(sim.port());
        slot(i).setPassword(pass);
        return i;
    }

    // Makes the tab current before connecting, then gives the login reply five seconds; it returns
    // false on timeout so callers can QVERIFY it.
    bool connect(int i)
    {
        engine->servers().setCurrent(i);
        engine->connections().connectStored(i);
        return QTest::qWaitFor([&] { return consoleHas(i, "Succesfully logged in."); }, 5000);
    }

    bool consoleHas(int i, const QByteArray& text)
    {
        // Matches by substring on each console line, so a caller may pass part of a line.
        for (const auto& l : slot(i).console().lines())
            if (l.text.contains(text))
                return true;
        return false;
    }

    // Waits for the answer of a history query.
    template <typename R, typename Ask> R answer(Ask ask)
    {
        // History queries answer through a callback, so the result lands here and the loop below
        // waits for it.
        std::optional<R> r;
        // The receiver is handed to the query as the callback's context and lives only as long as
        // this wait.
        QObject receiver;
        ask(&receiver, [&](const R& x) { r = x; });
        // A missing answer ends the run at once instead of returning an empty value.
        if (!QTest::qWaitFor([&] { return r.has_value(); }, 10000))
            qFatal("no answer from the history");
        return *r;
    }

    SearchResult search(const QString& words)
    {
        SearchQuery q;
        q.words = words;
        // Only the words are set; every other filter keeps the SearchQuery default.
        return answer<SearchResult>([&](QObject* o, auto done) { history().search(q, o, done); });
    }
    QStringList actions()
    {
        ActionFilter f;
        // A limit of 1000 keeps any action of a test from being cut off.
        f.limit = 1000;
        const auto rows = answer<QList<ActionRow>>([&](QObject* o, auto done) { history().actions(f, o, done); });
        QStringList out;
        // The store lists actions newest first; walking backwards gives them in the order they
        // were sent.
        for (auto it = rows.crbegin(); it != rows.crend(); ++it)
            out.append(it->origin + QLatin1Char('|') + it->line);
        return out;
    }
    QStringList players(const QString& pattern)
    {
        const auto rows =
            answer<QList<PlayerRecord>>([&](QObject* o, auto done) { history().players(pattern, o, done); });
        QStringList out;
        for (const PlayerRecord& p : rows)
            out.append(p.name + QLatin1Char('@') + p.ip + QLatin1Char('@') + p.server);
        return out;
    }
    void writeFile(const QString& name, const QByteArray& bytes)
    {
        QFile f(home + QLatin1Char('/') + name);
        // QVERIFY in a void helper fails the running test and returns from here.
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QByteArray readFile(const QString& name)
    {
        QFile f(home + QLatin1Char('/') + name);
        // A missing file reads as empty, so callers can test contains() without checking for it
        // first.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

soldatsim::SimPlayer simPlayer(const QByteArray& name, quint8 team, quint8 number, soldatsim::Ipv4 ip)
{
    soldatsim::SimPlayer p;
    p.name = name;
    p.team = team;
    p.number = number;
    p.ip = ip;
    return p;
}

} // namespace

// Each test gets its own numbered subdirectory under one temporary directory, so no store or log
// carries over.
class TestHistoryRecording : public QObject {
    Q_OBJECT

    QTemporaryDir m_tmp;
    QString m_home;
    int m_n = 0;

private Q_SLOTS:
    void init()
    {
        // The counter runs from 1, and init() runs before each test and each data row.
        m_home = m_tmp.filePath(QString::number(++m_n));
        QDir().mkpath(m_home);
    }

    void recordsConsoleLinesPlayersAndAliasesEvenWithoutALog()
    {
        Rig r(m_home);
        const int s = r.addServer("Alpha");
        // With the session log turned off, the history alone has to keep the lines.
        r.slot(s).editSettings([&](ServerSettings& v) { v.Logging = false; });
        // Resident is on the server before the login, so it can only be recorded from the server's
        // player list, not from a join line.
        r.sim.addPlayer(simPlayer("Resident", 1, 3, {10, 0, 0, 7}), 1);
        QVERIFY(r.connect(s));
        // Bob and Robert share an address, which makes Robert an alias that a search for Bob
        // returns as well.
        r.sim.join("Bob", "10.0.0.1", 23073);
        r.sim.chat("Bob", "hello history");
        r.sim.teamChat("Bob", "team words");
        r.sim.join("Robert", "10.0.0.1", 23073);
        r.sim.join("Other", "10.0.0.2", 23073);
        // Other joins last, so its line in the console means the earlier lines were handled.
        QVERIFY(QTest::qWaitFor([&] { return r.consoleHas(s, "Other joining"); }, 5000));
        // History writes run apart from the console, so the test waits until the player record can
        // be queried.
        QVERIFY(QTest::qWaitFor([&] { return !r.players("resident").isEmpty(); }, 5000));

        // Upper case and the reversed word order still find the line: every word has to appear, in
        // any case and any order.
        const SearchResult hit = r.search(QStringLiteral("HISTORY hello"));
        QCOMPARE(hit.total, 1);
        QCOMPARE(hit.hits[0].text, QStringLiteral("[Bob] hello history"));
        QCOMPARE(hit.hits[0].server, QStringLiteral("Alpha"));
        QCOMPARE(hit.hits[0].kind, LineKind::Chat);
        // The stored time is the virtual clock's second, which has not moved since the line came.
        QCOMPARE(hit.hits[0].time, r.time.now().toSecsSinceEpoch());
        QCOMPARE(r.search(QStringLiteral("team")).hits.value(0).kind, LineKind::TeamChat);
        // The login reply is stored as an ordinary console line.
        QCOMPARE(r.search(QStringLiteral("logged")).total, 1);

        // The exact name comes first, then Robert, found through the shared address 10.0.0.1.
        QCOMPARE(r.players(QStringLiteral("bob")), (QStringList{"Bob@10.0.0.1@Alpha", "Robert@10.0.0.1@Alpha"}));
        QCOMPARE(r.players(QStringLiteral("Res*")), QStringList{"Resident@10.0.0.7@Alpha"});
        QVERIFY(!QFile::exists(m_home + QStringLiteral("/logs/Alpha.txt")));
    }

    // Each refresh the server answers is one count for the charts, bots included; a tab with history
    // off counts nothing.
    void eachRefreshRecordsThePlayerCount()
    {
        Rig r(m_home);
        const int s = r.addServer("Alpha");
        const int quiet = r.addServer("Quiet");
        r.slot(quiet).editSettings([&](ServerSettings& v) { v.History = false; });
        r.sim.addPlayer(simPlayer("Resident", 1, 3, {10, 0, 0, 7}), 1);
        // The bot, with an all-zero address, still counts: two players before Late arrives.
        r.sim.addPlayer(simPlayer("Bot", 2, 4, {0, 0, 0, 0}), 2);
        QVERIFY(r.connect(s));
        QVERIFY(r.connect(quiet));
        // No time passes until the advance below, so every sample taken during the login carries
        // this second.
        const qint64 first = r.time.now().toSecsSinceEpoch();
        const auto samples = [&] {
            return r.answer<QList<PlayerSample>>(
                [&](QObject* o, auto done) { r.history().playerSamples(SampleQuery{}, o, done); });
        };
        // The first sample of the login marks that recording has begun.
        QVERIFY(QTest::qWaitFor([&] { return !samples().isEmpty(); }, 5000));
        // 90 seconds later Late joins, so the next refresh counts three.
        r.time.advance(90 * 1000);
        r.sim.addPlayer(simPlayer("Late", 1, 5, {10, 0, 0, 8}), 3);
        r.engine->requestRefresh(s);
        // The refresh of the history-off tab must add no sample; the loop below checks that every
        // sample is Alpha's.
        r.engine->requestRefresh(quiet);
        // Only the refresh after the advance can carry the time first + 90.
        QVERIFY(QTest::qWaitFor([&] { return samples().last().time == first + 90; }, 5000));
        // The login's refreshes, then the one asked for.
        const HistoryServer alpha{QStringLiteral("Alpha"), QStringLiteral("127.0.0.1:%1").arg(r.sim.port())};
        const QList<PlayerSample> all = samples();
        QVERIFY(all.size() >= 2);
        // Every sample but the last is the login's count of 2 at the first second; the last is 3
        // at first + 90.
        for (qsizetype i = 0; i < all.size(); ++i)
            QCOMPARE(all[i], (i + 1 < all.size() ? PlayerSample{first, alpha, 2} : PlayerSample{first + 90, alpha, 3}));
        // A step asks for the highest of each.
        SampleQuery bucketed;
        bucketed.server = QStringLiteral("Alpha");
        bucketed.stepSeconds = 3600;
        const auto hourly =
            r.answer<QList<PlayerSample>>([&](QObject* o, auto done) { r.history().playerSamples(bucketed, o, done); });
        // The step start is the second rounded down to the hour, for example 7250 - 7250 % 3600 =
        // 7200, and the highest count in it is 3.
        QCOMPARE(hourly, (QList<PlayerSample>{{first - first % 3600, alpha, 3}}));
    }

    void aTabWithHistoryOffRecordsNothing()
    {
        Rig r(m_home);
        const int s = r.addServer("Quiet");
        // History off for the tab, with the session log left at its setting.
        r.slot(s).editSettings([&](ServerSettings& v) { v.History = false; });
        QVERIFY(r.connect(s));
        r.sim.chat("Bob", "not kept");
        QVERIFY(QTest::qWaitFor([&] { return r.consoleHas(s, "not kept"); }, 5000));
        // A command typed on the command line is not recorded as an action either.
        r.engine->commandLine()->submit("/say not kept either");
        QCOMPARE(r.search(QStringLiteral("kept")).total, 0);
        QVERIFY(r.actions().isEmpty());
        // The session log still gets the chat line the history leaves out.
        QVERIFY(r.readFile(QStringLiteral("logs/Quiet.txt")).contains("not kept"));
    }

    // Every way a line reaches a server is recorded with who sent it; the login is not.
    void everyAdminActionCarriesItsOrigin()
    {
        Rig r(m_home);
        const int s = r.addServer("Alpha");
        r.sim.addPlayer(simPlayer("Ann", 1, 4, {10, 0, 0, 4}), 1);
        QVERIFY(r.connect(s));
        // Ann has to be in the tab's player list before the menu kick and the command sent to
        // every player, which both name her by number 4.
        QVERIFY(QTest::qWaitFor([&] { return r.slot(s).image().PlayerName[1] == "Ann"; }, 5000));
        // say.txt is the script that runScript, the timer and the IRC event all run, each under
        // its own origin.
        r.writeFile(QStringLiteral("say.txt"), "/say from script\r\n");
        // A banned name with a star, which EvilBob matches when he joins at the end.
        r.writeFile(QStringLiteral("bannames.txt"), "Evil*\r\n");
        Engine& e = *r.engine;
        Automation& a = *e.automation();

        e.commandLine()->submit("/say typed");
        // The menu sends its line through the command line, yet the action is recorded as coming
        // from the player menu.
        PlayerActions menu(e.prompter(), e.playerChecks(),
                           [&](const QByteArray& l) { return e.commandLine()->submit(l); });
        menu.kick(PlayerActions::Player{"4", "Ann", "10.0.0.4"});
        CommandBoxPerformer box(e);
        box.perform(QList<QByteArray>{"/say from box"});
        e.runScript("say.txt", s);
        // Moving the clock by 1000 after adding the timer is what makes "tick" run say.txt.
        addScriptTimer(e, s, "tick", "say.txt", 1, 1000, true);
        r.time.advance(1000);
        // The automatic message list is set first, so the call below has a line to say.
        r.slot(s).editSettings([&](ServerSettings& v) { v.AutoMsgList = {"auto words"}; });
        a.autoMessages().sayNextAutoMessage(&r.slot(s).autoMessageTimer());
        // Per the expected list, mode 0 records a swap and mode 1 a balance, each with its own
        // /say line.
        a.teamBalance().SwapTeams(0, s);
        a.teamBalance().SwapTeams(1, s);
        // The player's number is appended, so Ann's line goes out as "/setteam5 4".
        e.sendToEveryPlayer("/setteam5", s);
        // Turning the IRC event on and pointing it at say.txt makes the faked channel message run
        // the script under the sender's nick.
        e.config().EventOn[EvOnIRCMessage] = true;
        e.config().EventFile[EvOnIRCMessage] = "say.txt";
        Q_EMIT e.irc()->client().lineReceived(":nick!u@h PRIVMSG #chan :hi");
        r.sim.join("EvilBob", "10.0.0.9", 23073);
        // The kick of the banned name is the last action, so once the server has it every earlier
        // one has been sent.
        QVERIFY(QTest::qWaitFor([&] { return r.sim.receivedLines().contains("/kick Evil*"); }, 5000));

        const QStringList got = r.actions();
        const QStringList expected{
            "command line|/say typed",         "player menu|/kick 4",          "command box|/say from box",
            "script say.txt|/say from script", "timer tick|/say from script",  "automatic message|/say auto words",
            "swap|/say Teams Swapped.",        "balance|/say Teams balanced.", "group command|/setteam5 4",
            "irc nick|/say from script",       "banned names|/kick Evil*"};
        QStringList seen; // each expected action, in order, whatever else the pieces sent between them
        // A line is kept when it is expected and differs from the last one kept, so a script that
        // runs more than once still counts once.
        for (const QString& line : got)
            if (expected.contains(line) && (seen.isEmpty() || seen.last() != line))
                seen.append(line);
        QCOMPARE(seen, expected);
        // Neither the login password nor REFRESHX appears in any recorded action.
        for (const QString& line : got)
            QVERIFY2(!line.contains(QStringLiteral("secret")) && !line.contains(QStringLiteral("REFRESHX")),
                     qPrintable(line));
    }

    void theDatabaseNeverHoldsAPassword()
    {
        // The login password doubles as the simulated server's password, so it is sent during the
        // login.
        const QByteArray login = "Pw9xQzLogin";
        {
            Rig r(m_home, login);
            const int s = r.addServer("Alpha", login);
            QVERIFY(r.connect(s));
            // Both password commands have to be stored with the password masked.
            r.engine->commandLine()->submit("/password Nw7newpass");
            r.engine->commandLine()->submit("/sv_password Nw7svpass");
            // Per the comments below, "/kickall" with an argument also sets that argument as the
            // game password.
            r.engine->commandLine()->submit("/kickall Nw7kickpass");
            // The echo of "/kickall", then that of the password it sets.
            QVERIFY(QTest::qWaitFor(
                [&] {
                    // Two console lines holding the new password mean the server has answered; the
                    // console keeps them unmasked.
                    return std::count_if(r.slot(s).console().lines().begin(), r.slot(s).console().lines().end(),
                                         [](const ConsoleLine& l) { return l.text.contains("Nw7kickpass"); }) == 2;
                },
                5000));
            const QStringList actions = r.actions();
            QVERIFY(actions.contains(QStringLiteral("command line|/password ***")));
            QVERIFY(actions.contains(QStringLiteral("command line|/sv_password ***")));
            // The server's echoes too, and the new password that "/kickall" sets.
            const SearchResult echoes = r.search(QStringLiteral("password"));
            // Three stored lines hold "password", and each one ends masked.
            QCOMPARE(echoes.total, 3);
            for (const SearchHit& h : echoes.hits)
                QVERIFY2(h.text.endsWith(QStringLiteral(" ***")), qPrintable(h.text));
            // sync() puts every pending write in the file before the rig goes and the raw bytes
            // are read.
            r.history().sync();
        }
        // The rig is gone by now, so the files read here are complete.
        const QByteArray bytes = historyBytes(m_home);
        QVERIFY(bytes.size() > 0);
        for (const QByteArray& secret :
             {login, QByteArray("Nw7newpass"), QByteArray("Nw7svpass"), QByteArray("Nw7kickpass")})
            QVERIFY2(!bytes.contains(secret), secret.constData());
    }

    // The real server answers a set and a queried password with lines of its own, and lists them:
    // none of it reaches the file, nor the admin password it reports when asked.
    void theRealServersPasswordRepliesNeverReachTheFile()
    {
        // The test is skipped when no real game server can be started here.
        if (OpenSoldatServer::runServer().isEmpty())
            QSKIP("the OpenSoldat server (../shared/opensoldat/run-server) is not installed");
        OpenSoldatServer server;
        const quint16 port = OpenSoldatServer::freePort();
        QVERIFY(port != 0);
        const QByteArray admin = "Ad7adminpw";
        if (!server.start(port, admin))
            QSKIP(qPrintable(server.skipReason()));
        {
            Rig r(m_home);
            // The real server's welcome differs from the simulated one's, so the tab is connected
            // by hand instead of through Rig::connect.
            const int s = r.addServer("Real", admin);
            r.slot(s).setPort(port);
            r.engine->servers().setCurrent(s);
            r.engine->connections().connectStored(s);
            QVERIFY(QTest::qWaitFor([&] { return r.consoleHas(s, "Welcome, you are in command"); }, 15000));
            // Counts the console lines holding text, so a reply that several commands share can
            // still be waited for.
            auto count = [&](const QByteArray& text) {
                return std::count_if(r.slot(s).console().lines().begin(), r.slot(s).console().lines().end(),
                                     [&](const ConsoleLine& l) { return l.text.contains(text); });
            };
            auto answered = [&](const QByteArray& command, const QByteArray& reply) {
                // Counting before the command and waiting for more avoids taking an earlier reply
                // for this one.
                const auto before = count(reply);
                r.engine->commandLine()->submit(command);
                return QTest::qWaitFor([&] { return count(reply) > before; }, 10000);
            };
            QVERIFY(answered("/password Gp1first", "sv_password is now set to:"));
            // Without an argument the command asks for the password, and the server reports it.
            QVERIFY(answered("/password", "(Sets game password)"));
            QVERIFY(answered("/sv_password \"Gp2 two words\"", "sv_password is now set to:"));
            // "/kickall" sets the password it is given once every player is kicked.
            QVERIFY(answered("/kickall Gp3kick", "sv_password is now set to:"));
            QVERIFY(answered("/sv_password", "(Sets game password)"));
            QVERIFY(answered("/sv_adminpassword", "(Sets admin password)"));
            QVERIFY(answered("/cvarlist password", "Sets admin password"));
            // The console keeps the real value; only what reaches the file is masked.
            QVERIFY(r.consoleHas(s, "\"Gp3kick\" (Sets game password)"));
            // Every write is in the file before it is read with a connection of its own.
            r.history().sync();

            const QStringList stored = storedLines(m_home + QStringLiteral("/history.db"));
            // Each kind of password reply is stored with the value masked as ***.
            for (const char* masked :
                 {"sv_password is now set to: \"***\"", "sv_password is \"***\" (Sets game password)",
                  "sv_adminpassword is \"***\" (Sets admin password)", "/sv_password ***"})
                QVERIFY2(std::any_of(stored.begin(), stored.end(),
                                     [&](const QString& l) { return l.endsWith(QLatin1String(masked)); }),
                         masked);
            // In a "/cvarlist" row the value sits between the name and the flags, and it is stored
            // masked there.
            QVERIFY(std::any_of(stored.begin(), stored.end(), [](const QString& l) {
                return l.contains(QLatin1String("sv_password ")) && l.contains(QLatin1String(": *** : [ M SV ]"));
            }));
        }
        const QByteArray bytes = historyBytes(m_home);
        QVERIFY(bytes.size() > 0);
        // "Gp2" also catches each word of the quoted two-word password.
        for (const QByteArray& secret : {admin, QByteArray("Gp1first"), QByteArray("Gp2"), QByteArray("Gp3kick")})
            QVERIFY2(!bytes.contains(secret), secret.constData());
    }

    // Lines typed in the IRC box, and the bot's own login (service password, channel key).
    void ircSecretsNeverReachTheFile()
    {
        if (!NgircdFixture::available())
            QSKIP("ngircd is not installed");
        NgircdFixture irc;
        // The channel has a key, which the bot sends when it joins and which must not reach the
        // file.
        QVERIFY2(irc.start({{"#chan", "Kc9chankey"}}), qPrintable(irc.errorString()));
        // The short markers catch each typed secret, which all begin with one of them, for example
        // "Ip1pass".
        const QList<QByteArray> secrets{"Kc9chankey", "Qa9service", "Ip1", "Ip2", "Ip3", "Ip4",
                                        "Ip5",        "Ip6",        "Ip7", "Ip8", "Ip9"};
        {
            Rig r(m_home);
            TIRCConfig& c = r.engine->config().IRC;
            c.IP = "127.0.0.1";
            c.Port = irc.port();
            c.Nick = "hbot";
            c.AltNick = "hbot_";
            c.Channel = "#chan";
            c.Key = "Kc9chankey";
            // With this on, the bot logs in to the service bot Q with QUser and QPass, which puts
            // the service password on the connection.
            c.QNetAuth = true;
            c.ABot = "Q";
            c.ACmd = "AUTH";
            c.QUser = "morva";
            c.QPass = "Qa9service";
            IrcRelay& relay = *r.engine->irc();
            // The spy is set before connecting, so the join cannot be missed.
            QSignalSpy joined(&relay.client(), &IrcClient::joined);
            relay.toggleIrcConnection();
            QVERIFY(joined.wait(10000));
            // Each command carries a secret in its own place; the "/PING" is sent last so that its
            // answer marks the end of the burst.
            for (const char* typed :
                 {"/PASS Ip1pass", "/OPER tester Ip2oper", "/AUTHENTICATE Ip3auth",
                  "/PRIVMSG NickServ :REGISTER Ip4 me@x.org", "/PRIVMSG NickServ :SET PASSWORD Ip5",
                  "/PRIVMSG NickServ :GHOST hbot Ip6", "/PRIVMSG Q :LOGIN morva Ip7", "/NICKSERV IDENTIFY Ip8",
                  "/MODE #chan +k Ip9", "talk in the channel", "/PING last"})
                QVERIFY2(relay.sendIrcCommand(typed), typed);
            // A PONG ending in "last" means the server has answered every command before it.
            const bool answered = QTest::qWaitFor(
                [&] {
                    const QList<QByteArray>& lines = relay.console().lines();
                    return std::any_of(lines.begin(), lines.end(),
                                       [](const QByteArray& l) { return l.contains("PONG") && l.endsWith("last"); });
                },
                30000); // the server answers a burst of commands slowly, as it does a flood
            // On failure the message shows the last 3000 characters of the IRC console.
            QVERIFY2(answered, relay.console().lines().join('\n').right(3000).constData());
            QCOMPARE(r.search(QStringLiteral("talk in the channel")).total, 1);
            // The PASS line is stored with the bot's nick and its argument masked.
            QCOMPARE(r.search(QStringLiteral("hbot PASS")).hits.value(0).text, QStringLiteral("[hbot] PASS ***"));
            // The NickServ REGISTER line cannot be found in the history.
            QCOMPARE(r.search(QStringLiteral("REGISTER")).total, 0);
        }
        const QByteArray bytes = historyBytes(m_home);
        // The plain channel line reaches the file, so the secret checks below look at a history
        // that does record the channel.
        QVERIFY(bytes.contains("talk in the channel"));
        for (const QByteArray& secret : secrets)
            QVERIFY2(!bytes.contains(secret), secret.constData());
    }

    // A line recorded as it came and the same line read back from the session log are one text:
    // line breaks marked as in the console and the log, TABs kept, secrets masked.
    void liveAndImportedLinesAreTheSame()
    {
        {
            Rig r(m_home);
            const int s = r.addServer("Alpha");
            QVERIFY(r.connect(s));
            r.sim.join("Tab\tBob", "10.0.0.3", 23073);
            // The tab in the name and the line break and tab in the chat text test how stored text
            // marks control characters.
            r.sim.chat("Tab\tBob", "one\nfake\trow");
            r.sim.sendLine("lone\rcarriage");
            r.sim.sendLine("sv_password is now set to: \"Lv1reply\"");
            // A "/cvarlist" row for the game password, with the value in its middle field.
            r.sim.sendLine("sv_password                    : Lv2listed : [ M SV ] : Sets game password");
            r.engine->commandLine()->submit("/password Lv3typed");
            // The echo of the typed command has to arrive before the closing line is sent.
            QVERIFY(QTest::qWaitFor([&] { return r.consoleHas(s, "/password Lv3typed"); }, 5000));
            r.sim.sendLine("last line");
            // The closing line is the last one sent, so when it shows every earlier line has been
            // handled.
            QVERIFY(QTest::qWaitFor([&] { return r.consoleHas(s, "last line"); }, 5000));
            // Every write is in the file before the rig closes and the session log is imported.
            r.history().sync();
        }
        const QString imported = m_home + QStringLiteral("/imported");
        QVERIFY(QDir().mkpath(imported));
        {
            // The import goes into a store of its own in a subdirectory, so the two files can be
            // compared whole.
            SqliteHistoryStore store(imported + QStringLiteral("/history.db"));
            QVERIFY(store.open());
            // One session log, that of Alpha, is imported; the progress callback is ignored.
            QCOMPARE(importSessionLogs(store, m_home + QStringLiteral("/logs"), [](const QString&) {}).files, 1);
        }
        const QStringList live = storedLines(m_home + QStringLiteral("/history.db"));
        // Same kinds, same texts, same order: the import gives back exactly what live recording
        // stored.
        QCOMPARE(storedLines(imported + QStringLiteral("/history.db")), live);
        // Builds the "<kind number>|" prefix that storedLines gives each row.
        const auto kind = [](LineKind k) { return QString::number(int(k)) + QLatin1Char('|'); };
        for (const QString& line :
             {kind(LineKind::Chat) + QStringLiteral("[Tab\tBob] one<LF>fake\trow"),
              kind(LineKind::JoinLeave) + QStringLiteral("Tab\tBob joining game (10.0.0.3:23073)"),
              kind(LineKind::Other) + QStringLiteral("lone<CR>carriage"),
              kind(LineKind::Other) + QStringLiteral("sv_password is now set to: \"***\""),
              kind(LineKind::Admin) + QStringLiteral("/password ***")})
            QVERIFY2(live.contains(line), qPrintable(line + QStringLiteral(" in:\n") + live.join(QLatin1Char('\n'))));
        // The import finds the player, address and all, from the join line in the log.
        QCOMPARE(storedPlayers(imported + QStringLiteral("/history.db")), QStringList{"Tab\tBob|10.0.0.3"});
        QVERIFY(storedPlayers(m_home + QStringLiteral("/history.db")).contains(QStringLiteral("Tab\tBob|10.0.0.3")));
        // Neither file holds any of the three secrets in any form.
        const QByteArray bytes = historyBytes(m_home) + historyBytes(imported);
        for (const char* secret : {"Lv1reply", "Lv2listed", "Lv3typed"})
            QVERIFY2(!bytes.contains(secret), secret);
    }

    // Pruned text is overwritten in the file, not left in its free space.
    void prunedTextLeavesNoTrace()
    {
        const QString file = m_home + QStringLiteral("/history.db");
        const HistoryServer server{QStringLiteral("Alpha"), QStringLiteral("127.0.0.1:23073")};
        {
            SqliteHistoryStore store(file);
            QVERIFY(store.open());
            HistoryBatch batch;
            // 50 lines and 50 actions at seconds 1000 to 1049, each with a marked text, all older
            // than the cutoff of 2000 below.
            for (int i = 0; i < 50; ++i) {
                batch.lines.append(
                    LineRecord{1000 + i, server, LineKind::Other, QStringLiteral("Sd1Pruned line %1").arg(i)});
                batch.actions.append(ActionRecord{1000 + i, server, QStringLiteral("command line"),
                                                  QStringLiteral("/say Sd2Pruned %1").arg(i)});
            }
            // The line at 5000 is newer than the cutoff and has to stay.
            batch.lines.append(LineRecord{5000, server, LineKind::Other, QStringLiteral("Kept line")});
            QVERIFY(store.write(batch));
        }
        // The marked text is in the file before pruning, so its absence later proves it was
        // removed.
        QVERIFY(historyBytes(m_home).contains("Sd1Pruned"));
        {
            SqliteHistoryStore store(file);
            QVERIFY(store.open());
            // pruneStep works in bounded steps and returns true while there is more to do, so it
            // is called until it returns false.
            while (store.pruneStep(2000, 0)) {
            }
        }
        // The store has been closed, so the raw bytes include whatever it left in the file's free
        // pages.
        const QByteArray bytes = historyBytes(m_home);
        QVERIFY(bytes.contains("Kept line"));
        QVERIFY(!bytes.contains("Sd1Pruned"));
        QVERIFY(!bytes.contains("Sd2Pruned"));
    }

    void theCommandLineHistorySurvivesARestart()
    {
        {
            Rig r(m_home);
            r.addServer("Alpha");
            r.addServer("Bravo");
            r.engine->commandLine()->submit("/say one");
            // The second command goes to Bravo, and it is a password command, which has to come
            // back masked.
            r.engine->servers().setCurrent(1);
            r.engine->commandLine()->submit("/password two");
        }
        // A second rig over the same directory stands for a restart.
        Rig r(m_home);
        // The stored history loads in the background, so the test waits for both lines.
        QVERIFY(QTest::qWaitFor([&] { return r.engine->commandLine()->history().size() == 2; }, 5000));
        // Both tabs' commands, newest first, with the password masked.
        QCOMPARE(r.engine->commandLine()->history(), (QList<QByteArray>{"/password ***", "/say one"}));
    }

    // The web console sends to the tab it names while the window shows another: the command line
    // history is that tab's.
    void aCommandSubmittedToAnotherTabIsRecordedForThatTab()
    {
        Rig r(m_home);
        r.addServer("Alpha");
        const int bravo = r.addServer("Bravo");
        r.engine->servers().setCurrent(0);
        // submitTo sends to the named tab without making it current.
        QVERIFY(r.engine->commandLine()->submitTo(bravo, "/say to bravo"));
        // The window stays on Alpha.
        QCOMPARE(r.engine->servers().current(), 0);
        std::optional<QStringList> alpha, bravoLines;
        // Each answer arrives through its callback; both have to come before the comparison.
        r.history().commands(QStringLiteral("Alpha"), this, [&](const QStringList& l) { alpha = l; });
        r.history().commands(QStringLiteral("Bravo"), this, [&](const QStringList& l) { bravoLines = l; });
        QTRY_VERIFY_WITH_TIMEOUT(alpha && bravoLines, 5000);
        QCOMPARE(*bravoLines, QStringList{QStringLiteral("/say to bravo")});
        QVERIFY(alpha->isEmpty());
    }

    // A history that cannot be used says so once and stays off; the session log goes on.
    void aStoreThatCannotBeUsedStopsHistoryNotTheLog_data()
    {
        // Row 0 blocks the file from ever opening; row 1 locks it after the history is already
        // running.
        QTest::addColumn<int>("fault");
        QTest::newRow("cannot be opened") << 0;
        QTest::newRow("locked while running") << 1;
    }
    void aStoreThatCannotBeUsedStopsHistoryNotTheLog()
    {
        QFETCH(int, fault);
        // A directory where the file should be makes opening fail.
        if (fault == 0)
            QVERIFY(QDir().mkpath(m_home + QStringLiteral("/history.db")));
        Rig r(m_home);
        const int s = r.addServer("Alpha");
        QVERIFY(r.connect(s));
        QSqlDatabase other;
        std::unique_ptr<QSqlQuery> lock;
        if (fault == 1) {
            // sync() makes sure the file and its tables exist before another connection takes the
            // lock.
            r.history().sync();
            other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("locker"));
            other.setDatabaseName(m_home + QStringLiteral("/history.db"));
            QVERIFY(other.open());
            lock = std::make_unique<QSqlQuery>(other);
            // An exclusive transaction holding a write keeps every other writer out until the
            // rollback below.
            QVERIFY(lock->exec(QStringLiteral("BEGIN EXCLUSIVE")));
            QVERIFY(lock->exec(QStringLiteral("INSERT INTO meta(key, value) VALUES('x', 'y')")));
        }
        r.sim.chat("Bob", "first words");
        QVERIFY(QTest::qWaitFor([&] { return r.consoleHas(s, "first words"); }, 5000));
        // flush() pushes the pending line into the locked file, where the write fails.
        r.history().flush();
        // Up to 15 seconds, long enough for the history to give up on the lock.
        QVERIFY(QTest::qWaitFor([&] { return !r.history().active(); }, 15000));
        r.sim.chat("Bob", "second words");
        QVERIFY(QTest::qWaitFor([&] { return r.consoleHas(s, "second words"); }, 5000));
        r.history().sync();
        // Exactly one message, although lines kept coming after the failure.
        QCOMPARE(r.prompter.messages.size(), 1);
        QVERIFY(r.prompter.messages[0].text.contains("history cannot be used"));
        // Nothing is searchable, not even the line written before the lock.
        QCOMPARE(r.search(QStringLiteral("words")).total, 0);
        // The session log has both lines, before and after the failure.
        const QByteArray log = r.readFile(QStringLiteral("logs/Alpha.txt"));
        QVERIFY(log.contains("first words") && log.contains("second words"));
        // The query is reset and the handle dropped before removeDatabase, which Qt wants with no
        // handle left on the connection.
        if (lock) {
            lock->exec(QStringLiteral("ROLLBACK"));
            lock.reset();
            other.close();
            other = QSqlDatabase();
            QSqlDatabase::removeDatabase(QStringLiteral("locker"));
        }
    }

    void aDamagedFileIsReplacedWithAMessage()
    {
        {
            QFile f(m_home + QStringLiteral("/history.db"));
            QVERIFY(f.open(QIODevice::WriteOnly));
            // 4096 bytes of one repeated value, which SQLite cannot read as a database.
            f.write(QByteArray(4096, '\x5a'));
        }
        Rig r(m_home);
        const int s = r.addServer("Alpha");
        QVERIFY(r.connect(s));
        r.sim.chat("Bob", "kept again");
        QVERIFY(QTest::qWaitFor([&] { return r.consoleHas(s, "kept again"); }, 5000));
        // The new file records lines normally after the replacement.
        QCOMPARE(r.search(QStringLiteral("kept")).total, 1);
        // One message says the old file was damaged.
        QCOMPARE(r.prompter.messages.size(), 1);
        QVERIFY(r.prompter.messages[0].text.contains("damaged"));
        // The damaged file is kept beside the new one under a history-damaged name.
        QCOMPARE(QDir(m_home).entryList({QStringLiteral("history-damaged-*.db")}).size(), 1);
    }
};

// A GUI-less main runs every slot of the class, each data row on its own.
QTEST_GUILESS_MAIN(TestHistoryRecording)
#include "tst_history_recording.moc"
