/*
 * Tests the free functions that read console lines. `RecognizeReply` reads replies to queries and
 * login. `RecognizeTriggers` finds team actions. `RecognizeChat` with `ApplyChatEdits` gives
 * colour, speakers, kill and echo flags and the shown text, checked against a `RefreshImage`. The
 * remaining tests cover the lobby and kill checks, pseudo commands, loadable script names and
 * notices. Every function except `RecognizeReply` gets lines carrying the console's time prefix
 * from `at`. Each data row states the expected result as a compact string or list, which the test
 * rebuilds from the returned struct and compares.
 */
#include "core/line_recognizer.h"
#include "core/server_console.h"

#include <QTest>

using namespace morva;

// Registered so that `QList<Notice>` can be a QTest data column.
Q_DECLARE_METATYPE(morva::Notice)

namespace {

// A line as the console prefixes it.
QByteArray at(const QByteArray& line)
{
    // The prefix matters: the "without time" trigger row shows that a bare "/balance" is not
    // recognised.
    return "(12:34:56) " + line;
}

// Entries 1..3 in play (a name with wildcard characters among them), 4 empty with team 255 ending
// the list, 5 a name past the end that only team chat still looks at.
RefreshImage image()
{
    // Every entry not set below keeps team 255. Entry 4 is the first such, and entry 5 lies after
    // it.
    RefreshImage r;
    r.PlayerTeam.fill(255);
    r.PlayerName[1] = "Major";
    r.PlayerTeam[1] = 1;
    // A name made of wildcard characters, which the chat rows expect to match only literally, as
    // entry 2.
    r.PlayerName[2] = "[*]?";
    r.PlayerTeam[2] = 2;
    r.PlayerName[3] = "Major Tom";
    r.PlayerTeam[3] = 5;
    // Ghost keeps team 255 and lies past entry 4, so plain chat does not find it but team chat
    // does.
    r.PlayerName[5] = "Ghost";
    return r;
}

// Formats speeches as "team 1:go" or "1:hi", joined by '|'. No speeches give an empty string,
// matching the "" rows.
QString describe(const QList<Speech>& speeches)
{
    QStringList out;
    for (const Speech& s : speeches)
        out.append(QStringLiteral("%1%2:%3")
                       .arg(s.team ? QStringLiteral("team ") : QString())
                       .arg(s.entry)
                       .arg(QString::fromLatin1(s.message)));
    return out.join(QLatin1Char('|'));
}

} // namespace

class TestLineRecognizer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void replies_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("facts");
        // The spelling is as the server prints it. The exact line sets `loginExact`; found inside
        // a longer line, only `loggedIn` is set.
        QTest::newRow("login") << QByteArray("Succesfully logged in.") << "loggedIn loginExact";
        QTest::newRow("login inside a line") << QByteArray("x Succesfully logged in!") << "loggedIn";
        QTest::newRow("refresh") << QByteArray("REFRESHX") << "refresh";
        // A refresh follows only when the line is exactly "REFRESHX"; a trailing space gives no
        // facts at all.
        QTest::newRow("refresh with more") << QByteArray("REFRESHX ") << "";
        QTest::newRow("max players") << QByteArray("Max players is 16") << "max=16";
        QTest::newRow("max players changed") << QByteArray("Max players changed to 24") << "max=24";
        QTest::newRow("friendly fire off") << QByteArray("Friendly Fire is 0") << "ff=off";
        QTest::newRow("friendly fire on") << QByteArray("Friendly Fire is 1") << "ff=on";
        // Frequency 3 reads as "normal". A value of 6 or a non-number leaves `bonus` unset.
        QTest::newRow("bonus") << QByteArray("Current bonus frequency is 3") << "bonus=normal";
        QTest::newRow("bonus out of range") << QByteArray("Current bonus frequency is 6") << "";
        QTest::newRow("bonus not a number") << QByteArray("Current bonus frequency is x") << "";
        QTest::newRow("voting") << QByteArray("Voting percent is 65") << "vote=65";
        // The percent is kept as a byte: 300 − 256 = 44.
        QTest::newRow("voting wraps to a byte") << QByteArray("Voting percent is 300") << "vote=44";
        // The expected value is "5 ", trailing space included.
        QTest::newRow("respawn") << QByteArray("Respawn time is 5 seconds") << "respawn=5 ";
        QTest::newRow("maximum respawn") << QByteArray("Maximum Respawn time is 10 seconds") << "maxRespawn=10 ";
        QTest::newRow("nothing") << QByteArray("Hello") << "";
    }
    void replies()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, facts);
        // Replies are matched on the bare line, without the console's time prefix.
        const ServerReply r = RecognizeReply(line);
        QStringList got;
        if (r.loggedIn)
            got << "loggedIn";
        if (r.loginExact)
            got << "loginExact";
        if (r.refreshFollows)
            got << "refresh";
        if (r.maxPlayers)
            got << "max=" + QString::fromLatin1(*r.maxPlayers);
        if (r.friendlyFire)
            got << "ff=" + QString::fromLatin1(*r.friendlyFire);
        if (r.bonus)
            got << "bonus=" + QString::fromLatin1(*r.bonus);
        if (r.votingPercent)
            got << "vote=" + QString::number(*r.votingPercent);
        if (r.respawn)
            got << "respawn=" + QString::fromLatin1(*r.respawn);
        if (r.maxRespawn)
            got << "maxRespawn=" + QString::fromLatin1(*r.maxRespawn);
        QCOMPARE(got.join(QLatin1Char(' ')), facts);
    }

    void triggers_data()
    {
        QTest::addColumn<QByteArray>("p");
        QTest::addColumn<bool>("autoSwap");
        QTest::addColumn<QString>("facts");
        QTest::newRow("swap") << at("/swapteams") << false << "swap";
        // "/swapteams" must be the whole rest of the line; any further text means no trigger.
        QTest::newRow("swap with more") << at("/swapteams now") << false << "";
        // "Next map" counts as a trigger only when `autoSwap` is passed true.
        QTest::newRow("next map") << at("Next map: ctf_Ash") << true << "next";
        QTest::newRow("next map, no automatic swap") << at("Next map: ctf_Ash") << false << "";
        QTest::newRow("skill balance") << at("/skillbalance") << false << "skill";
        QTest::newRow("balance") << at("/balance") << false << "balance";
        QTest::newRow("without time") << QByteArray("/balance") << false << "";
    }
    void triggers()
    {
        QFETCH(QByteArray, p);
        QFETCH(bool, autoSwap);
        QFETCH(QString, facts);
        const Triggers t = RecognizeTriggers(p, autoSwap);
        QStringList got;
        if (t.swapTeams)
            got << "swap";
        if (t.nextMap)
            got << "next";
        if (t.skillBalance)
            got << "skill";
        if (t.balance)
            got << "balance";
        QCOMPARE(got.join(QLatin1Char(' ')), facts);
    }

    void chat_data()
    {
        QTest::addColumn<QByteArray>("p");
        QTest::addColumn<quint32>("colour");
        QTest::addColumn<QString>("speeches");
        QTest::addColumn<QByteArray>("edited");
        QTest::addColumn<bool>("kill");
        // A known speaker's chat is Aqua and names the speaker by entry index.
        QTest::newRow("player") << at("[Major] hello all") << colour::Aqua << "1:hello all" << at("[Major] hello all")
                                << false;
        QTest::newRow("a name with wildcard characters")
            << at("[[*]?] gg") << colour::Aqua << "2:gg" << at("[[*]?] gg") << false;
        // "Major Tom" does not stop at the shorter name "Major" (entry 1); it is entry 3.
        QTest::newRow("a longer name is another player")
            << at("[Major Tom] hi") << colour::Aqua << "3:hi" << at("[Major Tom] hi") << false;
        // A speaker past the end of the list, or unknown, gives Lime, as a plain line does, and no
        // speech.
        QTest::newRow("past the end of the list")
            << at("[Ghost] boo") << colour::Lime << "" << at("[Ghost] boo") << false;
        QTest::newRow("unknown speaker") << at("[Nobody] hi") << colour::Lime << "" << at("[Nobody] hi") << false;
        QTest::newRow("team") << at("(TEAM)[Major] go") << colour::SkyBlue << "team 1:go" << at("(TEAM)[Major] go")
                              << false;
        // Team chat still looks past the list's end, finding Ghost as entry 5.
        QTest::newRow("team past the end of the list")
            << at("(TEAM)[Ghost] go") << colour::SkyBlue << "team 5:go" << at("(TEAM)[Ghost] go") << false;
        // Coloured, and kept as the text it is: no colour code goes into the line.
        QTest::newRow("say echo") << at("/say hi") << colour::Yellow << "" << at("/say hi") << false;
        QTest::newRow("pm echo") << at("/pm 1 \"hi there\"") << colour::Yellow << "" << at("/pm 1 \"hi there\"")
                                 << false;
        QTest::newRow("muted") << at("(MUTED) [Major] x") << colour::Silver << "" << at("(MUTED) [Major] x") << false;
        QTest::newRow("kill") << at("(1) Major killed (2) [*]? with Ak-74") << colour::Lime << ""
                              << at("(1) Major killed (2) [*]? with Ak-74") << true;
        // The byte before "<server>" is dropped by `ApplyChatEdits`, and the line is coloured
        // Yellow.
        QTest::newRow("server message") << at("\x81<server> restart") << colour::Yellow << "" << at("<server> restart")
                                        << false;
        QTest::newRow("plain") << at("Hello") << colour::Lime << "" << at("Hello") << false;
    }
    void chat()
    {
        QFETCH(QByteArray, p);
        QFETCH(quint32, colour);
        QFETCH(QString, speeches);
        QFETCH(QByteArray, edited);
        QFETCH(bool, kill);
        const ChatLine c = RecognizeChat(p, image());
        QCOMPARE(c.colour, colour);
        QCOMPARE(describe(c.speeches), speeches);
        // Without speeches asked for, the same line and colour, no speakers.
        const ChatLine quiet = RecognizeChat(p, image(), false);
        QCOMPARE(quiet.colour, colour);
        QVERIFY(quiet.speeches.isEmpty());
        // Edits are checked with both results to show they do not depend on speeches being asked
        // for.
        QCOMPARE(ApplyChatEdits(p, quiet), edited);
        QCOMPARE(ApplyChatEdits(p, c), edited);
        QCOMPARE(c.kill, kill);
        // `sayEcho` must be true exactly for the rows whose tag ends in " echo", the /say and /pm
        // echoes.
        QCOMPARE(c.sayEcho, QByteArray(QTest::currentDataTag()).endsWith(" echo"));
    }

    void hiddenKinds()
    {
        // The "@" is required: the same words with "at" are not a lobby line.
        QVERIFY(IsLobbyLine(at("Registering server @ 1.2.3.4:23073")));
        QVERIFY(IsLobbyLine(at("Game server added to lobby server @ x")));
        QVERIFY(!IsLobbyLine(at("Registering server at x")));
        QVERIFY(IsKillLine(at("(2) A killed (1) B with Knife")));
        // Only a one-digit killer number in parentheses is recognised here; "(12)" is not.
        QVERIFY(!IsKillLine(at("(12) A killed (1) B with Knife")));
    }

    void pseudoCommands_data()
    {
        QTest::addColumn<QByteArray>("p");
        QTest::addColumn<QString>("commands");
        QTest::newRow("kickall") << at("/kickall") << "kickall:";
        QTest::newRow("kickall and password") << at("/kickall secret") << "kickall: secret";
        // One trailing byte gives an empty argument. With "/kickall secret" the argument keeps its
        // leading space.
        QTest::newRow("kickall, one byte after") << at("/kickall ") << "kickall:";
        QTest::newRow("spectall") << at("/spectall") << "spectall:";
        // Unlike /kickall, /spectall followed by more text is not a pseudo command.
        QTest::newRow("spectall with more") << at("/spectall x") << "";
        QTest::newRow("setteamall") << at("/setteamall 2") << "setteamall:2";
        QTest::newRow("load") << at("/load warmup") << "load:warmup";
        QTest::newRow("none") << at("/kick 3") << "";
    }
    void pseudoCommands()
    {
        QFETCH(QByteArray, p);
        QFETCH(QString, commands);
        QStringList got;
        for (const PseudoCommand& c : RecognizePseudoCommands(p)) {
            // Names are listed in the order of `c.kind`'s values, which the expected strings
            // depend on.
            static const char* names[] = {"kickall", "spectall", "setteamall", "load"};
            got << QString::fromLatin1(names[int(c.kind)]) + QLatin1Char(':') + QString::fromLatin1(c.argument);
        }
        QCOMPARE(got.join(QLatin1Char('|')), commands);
    }

    void loadableNames_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("loadable");
        QTest::newRow("plain") << QByteArray("warmup") << true;
        QTest::newRow("empty") << QByteArray() << false;
        // Refused names: empty, containing a backslash or slash, a drive colon, or ".." anywhere.
        QTest::newRow("backslash") << QByteArray("..\\x") << false;
        QTest::newRow("slash") << QByteArray("a/b") << false;
        QTest::newRow("drive") << QByteArray("c:x") << false;
        QTest::newRow("dots") << QByteArray("a..b") << false;
    }
    void loadableNames()
    {
        QFETCH(QByteArray, name);
        QFETCH(bool, loadable);
        QCOMPARE(IsLoadableScriptName(name), loadable);
    }

    void notices_data()
    {
        using K = Notice::Kind;
        QTest::addColumn<QByteArray>("p");
        QTest::addColumn<QList<Notice>>("notices");
        QTest::newRow("admin connected") << at("Admin connected (10.0.0.9).")
                                         << QList<Notice>{{K::AdminConnected, "10.0.0.9", "true"}};
        // Without an address in parentheses, `first` becomes the fixed text "Old Server :(" and
        // `second` stays "true".
        QTest::newRow("admin connected, old server")
            << at("Admin connected") << QList<Notice>{{K::AdminConnected, "Old Server :(", "true"}};
        // A failed admin login is still `AdminConnected`, told apart by `second` being "false".
        QTest::newRow("admin failed") << at("Admin failed to connect (10.0.0.9).")
                                      << QList<Notice>{{K::AdminConnected, "10.0.0.9", "false"}};
        QTest::newRow("admin disconnected")
            << at("Admin disconnected.") << QList<Notice>{{K::AdminDisconnected, {}, {}}};
        QTest::newRow("time left") << at("Time Left: 5 minutes") << QList<Notice>{{K::TimeLeft, "5", {}}};
        QTest::newRow("join request") << at("1.2.3.4:23073 requesting game...")
                                      << QList<Notice>{{K::JoinRequest, "1.2.3.4", "23073"}};
        QTest::newRow("left a team") << at("Major has left alpha team.") << QList<Notice>{{K::PlayerLeft, "Major", {}}};
        QTest::newRow("left the game") << at("Major Tom has left the game.")
                                       << QList<Notice>{{K::PlayerLeft, "Major Tom", {}}};
        // The name is trimmed of the doubled space before "joining". `second` is the address
        // without its port.
        QTest::newRow("joined") << at("Major Tom  joining game (1.2.3.4:23073)")
                                << QList<Notice>{{K::PlayerJoined, "Major Tom", "1.2.3.4"}};
        // A colon inside the name does not disturb taking the address from the parentheses.
        QTest::newRow("joined, a colon in the name")
            << at("a:b joining game (1.2.3.4:23073)") << QList<Notice>{{K::PlayerJoined, "a:b", "1.2.3.4"}};
        QTest::newRow("banname") << at("/banname Cheat*") << QList<Notice>{{K::NameBanned, "Cheat*", {}}};
        QTest::newRow("unbanname") << at("/unbanname Cheat*") << QList<Notice>{{K::NameUnbanned, "Cheat*", {}}};
        QTest::newRow("nothing") << at("Major joined") << QList<Notice>{};
    }
    void notices()
    {
        QFETCH(QByteArray, p);
        QFETCH(QList<Notice>, notices);
        const QList<Notice> got = RecognizeNotices(p);
        // Sizes are compared first so the loop can index both lists with the same i; kinds are
        // compared as ints.
        QCOMPARE(got.size(), notices.size());
        for (qsizetype i = 0; i < got.size(); ++i) {
            QCOMPARE(int(got[i].kind), int(notices[i].kind));
            QCOMPARE(got[i].first, notices[i].first);
            QCOMPARE(got[i].second, notices[i].second);
        }
    }
};

QTEST_GUILESS_MAIN(TestLineRecognizer)
#include "tst_line_recognizer.moc"
