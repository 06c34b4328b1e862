/*
 * Checks how the client handles two server dialects: the classic admin protocol and the extended
 * one returned by ServerDialect::openSoldat(). revealedBy detects the extended server from its
 * greeting lines. Each dialect has its own packet size and opening queries. toClassic maps
 * incoming extended lines to classic text, with the HWID and reason split off. translate rewrites
 * outgoing classic commands, or withholds them with a notice. RefreshImage::decode reads the
 * 1992-byte refresh packet field by field. The two translation tests also run the classic dialect
 * over every row and expect it to pass the input through unchanged.
 */
#include "core/refresh_image.h"
#include "core/server_dialect.h"

#include <QTest>
#include <QtEndian>

using morva::ClassicLine;
using morva::RefreshImage;
using morva::ServerDialect;

namespace {

// Returns the dialect reference that openSoldat() gives, so rows stay short.
const ServerDialect& open()
{
    return ServerDialect::openSoldat();
}

// OpenSoldat's 1992-byte packet written field by field at the places the server uses.
struct OpenSoldatPacket {
    // Starts zero-filled at the full extended size, so any slot a test does not write decodes as
    // zero. decode rejects any other length near this one.
    QByteArray bytes = QByteArray(1992, '\0');
    // char(v) keeps only the low byte, so callers pass values from 0 to 255.
    void u8(int at, int v) { bytes[at] = char(v); }
    // Multi-byte fields are written little-endian at the given byte offset, which need not be
    // aligned.
    void u16(int at, quint16 v) { qToLittleEndian(v, bytes.data() + at); }
    void i32(int at, qint32 v) { qToLittleEndian(v, bytes.data() + at); }
    void f32(int at, float v) { qToLittleEndian(v, bytes.data() + at); }
    // Writes a length byte at `at` and then the bytes. replace swaps t.size() bytes for t.size()
    // bytes, so the array stays 1992 bytes long.
    void text(int at, const QByteArray& t)
    {
        u8(at, int(t.size()));
        bytes.replace(at + 1, t.size(), t);
    }
    // Entry e = 1..32.
    void player(int e, const QByteArray& name, const QByteArray& hwid, int team, quint16 kills, int caps,
                quint16 deaths, qint32 ping, int number, std::array<quint8, 4> ip)
    {
        // Slots are zero-based. For e=2, i=1, so the name goes at 25, the hwid at 812, the team at
        // 1185 and the kills at 1218.
        const int i = e - 1;
        // Each name slot is 25 bytes (a length byte plus the text). 32 slots fill bytes 0 to 799.
        text(i * 25, name);
        // HWID slots are 12 bytes each. 800 + 32 × 12 = 1184, which is where the team bytes begin.
        text(800 + i * 12, hwid);
        u8(1184 + i, team);
        // Kills and deaths are 16-bit. The 32 kill slots end at 1279, just before the caps bytes
        // at 1280.
        u16(1216 + 2 * i, kills);
        u8(1280 + i, caps);
        u16(1312 + 2 * i, deaths);
        // Ping is a signed 32-bit value. 1376 + 32 × 4 = 1504, where the player numbers start.
        i32(1376 + 4 * i, ping);
        u8(1504 + i, number);
        // Four address bytes per player, in order, from 1536 up to 1663.
        for (int b = 0; b < 4; ++b)
            u8(1536 + 4 * i + b, ip[size_t(b)]);
        f32(1664 + 4 * i, 123.5f); // positions: carried, not shown
        // The second coordinate array starts at 1792 and ends at 1919, just before the flag
        // positions.
        f32(1792 + 4 * i, -7.25f);
    }
};

} // namespace

// Qt Test fixture. Each private slot is a test, and each *_data slot supplies the rows that QFETCH
// reads in the slot of the same name.
class TestServerDialect : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A line reveals the extended server only when it equals a greeting exactly. Trailing text or
    // a chat prefix must leave it unrecognised.
    void revealedByBannerAndLoginReply_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("openSoldat");
        QTest::newRow("banner") << QByteArray("OpenSoldat Admin Connection Established.") << true;
        QTest::newRow("older 2.x banner") << QByteArray("Soldat Admin Connection Established.") << true;
        QTest::newRow("welcome") << QByteArray("Welcome, you are in command of the server now.") << true;
        QTest::newRow("classic login") << QByteArray("Succesfully logged in.") << false;
        QTest::newRow("banner with more") << QByteArray("OpenSoldat Admin Connection Established. x") << false;
        QTest::newRow("chat quoting it") << QByteArray("[Bob] Welcome, you are in command of the server now.") << false;
    }
    void revealedByBannerAndLoginReply()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, openSoldat);
        // revealedBy returns the revealed dialect, or null. The classic login reply reveals
        // nothing.
        const ServerDialect* d = ServerDialect::revealedBy(line);
        QCOMPARE(d != nullptr, openSoldat);
        if (d)
            QCOMPARE(d->kind(), ServerDialect::Kind::OpenSoldat);
    }

    // The two refresh formats differ in size: 1576 bytes for classic, 1992 for extended. The
    // opening queries are the same five settings in the same order, under each dialect's command
    // names.
    void packetSizes()
    {
        QCOMPARE(ServerDialect::classic().packetSize(), qsizetype(1576));
        QCOMPARE(open().packetSize(), qsizetype(1992));
        QCOMPARE(ServerDialect::classic().openingQueries(),
                 (QList<QByteArray>{"/friendlyfire", "/bonus", "/vote%", "/respawntime", "/maxrespawntime"}));
        QCOMPARE(open().openingQueries(),
                 (QList<QByteArray>{"/sv_friendlyfire", "/sv_bonus_frequency", "/sv_votepercent", "/sv_respawntime",
                                    "/sv_respawntime_maxwave"}));
    }

    void echoSuffixRemoved_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("bare command") << QByteArray("/balance (127.0.0.1)") << QByteArray("/balance");
        QTest::newRow("with argument") << QByteArray("/kickall newpass (1.2.3.4)") << QByteArray("/kickall newpass");
        QTest::newRow("ipv6") << QByteArray("/say hi (::1)") << QByteArray("/say hi");
        QTest::newRow("only the last") << QByteArray("/say (10.0.0.1) (10.0.0.2)") << QByteArray("/say (10.0.0.1)");
        QTest::newRow("words in brackets") << QByteArray("/say see (bad)") << QByteArray("/say see (bad)");
        QTest::newRow("number in brackets") << QByteArray("/say (42)") << QByteArray("/say (42)");
        QTest::newRow("no space") << QByteArray("/say x(1.2.3.4)") << QByteArray("/say x(1.2.3.4)");
        QTest::newRow("empty brackets") << QByteArray("/say ()") << QByteArray("/say ()");
        QTest::newRow("no echo") << QByteArray("/balance") << QByteArray("/balance");
    }
    void echoSuffixRemoved()
    {
        QFETCH(QByteArray, line);
        QFETCH(QByteArray, expected);
        QCOMPARE(ServerDialect::withoutEchoSuffix(line), expected);
    }

    // Each row gives a raw extended line, the classic text expected from it, and the HWID and
    // reason split off it. The lambda's defaults fill the rows that carry neither.
    void linesInClassicForm_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("carriesHwid");
        QTest::addColumn<QByteArray>("hwid");
        QTest::addColumn<QByteArray>("reason");
        auto row = [](const char* tag, const QByteArray& line, const QByteArray& text, bool carries = false,
                      const QByteArray& hwid = {}, const QByteArray& reason = {}) {
            QTest::newRow(tag) << line << text << carries << hwid << reason;
        };
        row("welcome", "Welcome, you are in command of the server now.", "Succesfully logged in.");
        row("rejected", "Invalid password.", "Invalid server password. Cannot login.");
        row("banner stays", "OpenSoldat Admin Connection Established.", "OpenSoldat Admin Connection Established.");
        row("echo", "/kickall newpass (127.0.0.1)", "/kickall newpass");
        row("echo of another admin's classic query", "/friendlyfire (10.0.0.2)", "/friendlyfire");
        row("opening query with argument", "/bonus 3 (127.0.0.1)", "/bonus 3");
        // Setting replies drop the bracketed description and put the quoted value into classic
        // wording. Both the "is" form and the "is now set to:" form are read.
        row("friendly fire", "sv_friendlyfire is \"0\" (Enables friendly fire)", "Friendly Fire is 0");
        row("friendly fire set", "sv_friendlyfire is now set to: \"1\"", "Friendly Fire is 1");
        row("bonus", "sv_bonus_frequency is \"3\" (The interval of bonuses occurring ingame.)",
            "Current bonus frequency is 3");
        row("voting", "sv_votepercent is \"60\" (Percentage of players in favor of a map/kick vote to let it pass)",
            "Voting percent is 60");
        // Tick values are divided by 60 to get seconds: 180 gives 3, 90 gives 1.5 and 240 gives 4.
        row("respawn ticks", "sv_respawntime is \"180\" (Respawn time in ticks (60 ticks = 1 second))",
            "Respawn time is 3 seconds");
        row("respawn fraction", "sv_respawntime is \"90\" (Respawn time in ticks (60 ticks = 1 second))",
            "Respawn time is 1.5 seconds");
        row("max wave", "sv_respawntime_maxwave is \"240\" (Max wave respawn time in ticks (60 ticks = 1 second))",
            "Maximum Respawn time is 4 seconds");
        // Two kinds of line pass through untouched: a setting the client never asks about, and a
        // reply whose quoted value never closes.
        row("min wave not asked", "sv_respawntime_minwave is \"120\" (Min wave respawn time)",
            "sv_respawntime_minwave is \"120\" (Min wave respawn time)");
        row("max players", "sv_maxplayers is \"24\" (Max number of players that can play on server)",
            "Max players is 24");
        row("max players set", "sv_maxplayers is now set to: \"20\"", "Max players changed to 20");
        row("unterminated value", "sv_votepercent is \"60", "sv_votepercent is \"60");
        // The HWID after the address is cut off and returned with carriesHwid set. A name may
        // itself hold brackets, so the join is found from the end.
        row("join", "Major joining game (83.12.200.7:23073) HWID:0A1B2C3D4E5", "Major joining game (83.12.200.7:23073)",
            true, "0A1B2C3D4E5");
        row("join, name with brackets", "a (b) joining game (1.2.3.4:5) HWID:X", "a (b) joining game (1.2.3.4:5)", true,
            "X");
        // In a join request the HWID follows a "|" after the address. A bracketed reason before
        // the dots goes to reason and is dropped from the text.
        row("join request", "83.12.200.7:23073|0A1B2C3D4E5 requesting game...", "83.12.200.7:23073 requesting game...",
            true, "0A1B2C3D4E5");
        row("join request with reason", "1.2.3.4:5|ABC requesting game (server full)...",
            "1.2.3.4:5 requesting game...", true, "ABC", "server full");
        row("classic join request", "1.2.3.4:5 requesting game...", "1.2.3.4:5 requesting game...");
        // Team chat loses the space before the bracket to match the classic "(TEAM)[" form. Muted
        // lines stay as they are.
        row("team chat of a person", "(TEAM) [Major] go go go", "(TEAM)[Major] go go go");
        row("team chat of a bot", "(TEAM)[Kruger] go", "(TEAM)[Kruger] go");
        row("muted", "(MUTED) [Major] hi", "(MUTED) [Major] hi");
        // "has left spectators" is rewritten in the classic "spectator team." wording. Team lines
        // already in classic form are kept.
        row("left spectators", "Major has left spectators", "Major has left spectator team.");
        row("left alpha", "Major has left alpha team.", "Major has left alpha team.");
        row("chat", "[Major] gg", "[Major] gg");
    }
    void linesInClassicForm()
    {
        QFETCH(QByteArray, line);
        QFETCH(QByteArray, text);
        QFETCH(bool, carriesHwid);
        QFETCH(QByteArray, hwid);
        QFETCH(QByteArray, reason);
        // toClassic returns text, carriesHwid, hwid and reason, and all four are compared for
        // every row.
        const ClassicLine c = open().toClassic(line);
        QCOMPARE(c.text, text);
        QCOMPARE(c.carriesHwid, carriesHwid);
        QCOMPARE(c.hwid, hwid);
        QCOMPARE(c.reason, reason);
        // The classic dialect takes every line as it is.
        const ClassicLine same = ServerDialect::classic().toClassic(line);
        QCOMPARE(same.text, line);
        QVERIFY(!same.carriesHwid);
    }

    // Each row gives a classic command, the line the extended server receives, and whether a
    // notice is expected. An empty sent line with the notice set means nothing goes out.
    void renamedCommandsTranslated_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<bool>("notice");
        auto row = [](const char* tag, const QByteArray& line, const QByteArray& sent, bool notice = false) {
            QTest::newRow(tag) << line << sent << notice;
        };
        // A rename keeps everything after the command name byte for byte, even a double space.
        row("password", "/password secret", "/sv_password secret");
        row("kickall's password keeps its spaces", "/password  newpass", "/sv_password  newpass");
        row("password query", "/password", "/sv_password");
        row("max players", "/maxplayers 20", "/sv_maxplayers 20");
        row("limit", "/limit 30", "/sv_killlimit 30");
        // Minutes become ticks at 60 ticks per second: 15 × 60 × 60 = 54000. Seconds work the same
        // way: 5 × 60 = 300.
        row("time limit in minutes", "/timelimit 15", "/sv_timelimit 54000");
        row("time limit query", "/timelimit", "/sv_timelimit");
        row("friendly fire", "/friendlyfire 1", "/sv_friendlyfire 1");
        row("bonus", "/bonus", "/sv_bonus_frequency");
        row("vote", "/vote% 70", "/sv_votepercent 70");
        row("respawn seconds", "/respawntime 5", "/sv_respawntime 300");
        row("max respawn seconds", "/maxrespawntime 10", "/sv_respawntime_maxwave 600");
        // Minutes and seconds become whole ticks; a decimal number too, with either separator.
        row("time limit, decimal", "/timelimit 2.5", "/sv_timelimit 9000");
        row("respawn, decimal", "/respawntime 1.5", "/sv_respawntime 90");
        row("max respawn, below one", "/maxrespawntime 0.5", "/sv_respawntime_maxwave 30");
        row("respawn, comma", "/respawntime 1,5", "/sv_respawntime 90");
        row("respawn, no leading digit", "/respawntime .25", "/sv_respawntime 15");
        // Values round to the nearest tick: 1.01 × 60 = 60.6, which gives 61. A comma separator
        // reads as a point, so 1,5 gives 90, and .25 gives 15.
        row("respawn, to the nearest tick", "/respawntime 1.01", "/sv_respawntime 61");
        row("time limit, spaces around", "/timelimit  3 ", "/sv_timelimit 10800");
        row("time limit, zero", "/timelimit 0", "/sv_timelimit 0");
        // What OpenSoldat would read as 0, or ignore, is not sent.
        row("respawn with a unit", "/respawntime 2s", "", true);
        row("respawn not a number", "/respawntime x", "", true);
        row("time limit with more words", "/timelimit 10 extra", "", true);
        row("respawn negative", "/respawntime -1", "", true);
        row("time limit, two separators", "/timelimit 1.2.3", "", true);
        row("time limit, only a separator", "/timelimit .", "", true);
        // 600000 minutes would be 600000 × 3600 = 2,160,000,000 ticks, and the row expects that to
        // be refused.
        row("time limit beyond the server's ticks", "/timelimit 600000", "", true);
        row("time limit, exponent", "/timelimit 1e3", "", true);
        // Count settings refuse decimals, words and exponents, yet a leading plus sign passes
        // through unchanged.
        row("limit, decimal", "/limit 2.5", "", true);
        row("limit, word", "/limit ten", "", true);
        row("bonus, word", "/bonus x", "", true);
        row("vote, exponent", "/vote% 1e3", "", true);
        row("max players, decimal", "/maxplayers 2.5", "", true);
        row("limit, signed", "/limit +5", "/sv_killlimit +5");
        // The server's own word "true" is passed on, but "on" is refused.
        row("friendly fire, word", "/friendlyfire on", "", true);
        row("friendly fire, OpenSoldat's word", "/friendlyfire true", "/sv_friendlyfire true");
        // The game mode is set only when the server starts; asking for it works.
        row("game mode", "/gamemode 3", "", true);
        row("game mode query", "/gamemode", "/sv_gamemode");
        // A player is killed with /pkill; OpenSoldat's /kill does nothing from the admin port.
        row("kill", "/kill 3", "/pkill 3");
        row("kill, any case", "/KILL 3", "/pkill 3");
        // A private message goes as one quoted word; a quote inside is doubled.
        row("pm", "/pm 1 hello there friend", "/pm 1 \"hello there friend\"");
        row("pm, one word", "/pm 1 hi", "/pm 1 \"hi\"");
        // Each inner quote is doubled and the whole message is wrapped in quotes, so say "hi" now
        // becomes "say ""hi"" now".
        row("pm, quote inside", "/pm 1 say \"hi\" now", "/pm 1 \"say \"\"hi\"\" now\"");
        row("pm, quoted words inside", "/pm 1 \"Hi\" he said \"bye\"", "/pm 1 \"\"\"Hi\"\" he said \"\"bye\"\"\"");
        row("pm, only a quote", "/pm 1 \"", "/pm 1 \"\"\"\"");
        // A message that is already wrapped, with only doubled quotes inside, is sent as it is.
        // One whose inner quotes are single, as in the "Hi" … "bye" row, is wrapped and doubled
        // again.
        row("pm, already quoted", "/pm 1 \"hello there\"", "/pm 1 \"hello there\"");
        row("pm, already quoted with doubled quote", "/pm 1 \"a \"\"b\"\"\"", "/pm 1 \"a \"\"b\"\"\"");
        // Runs of spaces between command, target and message collapse to one. Spaces inside the
        // message, including a trailing one, stay.
        row("pm, spaces between", "/pm  2   two  spaces ", "/pm 2 \"two  spaces \"");
        row("pm, backslash kept", "/pm 1 a\\b", "/pm 1 \"a\\b\"");
        row("pm without a message", "/pm 1", "/pm 1");
        row("pm without anything", "/pm", "/pm");
        // When the target is a quoted name, the whole line is sent unchanged, message included.
        row("pm to a quoted name", "/pm \"Major Tom\" hi", "/pm \"Major Tom\" hi");
        row("pm, any case", "/PM 1 a b", "/pm 1 \"a b\"");
        row("realistic", "/realistic 1", "/sv_realisticmode 1");
        row("survival", "/survival 0", "/sv_survivalmode 0");
        row("advance", "/advance 1", "/sv_advancemode 1");
        // Some commands are plain renames, such as loadconf and unbanip.
        row("load config", "/loadconf", "/loadcon");
        row("unban ip", "/unbanip 1.2.3.4", "/unban 1.2.3.4");
        row("any case", "/PASSWORD x", "/sv_password x");
        // Commands with no counterpart here produce only a notice.
        row("tempban", "/tempban 5 1.2.3.4", "", true);
        row("shutdown", "/shutdown", "", true);
        // Other commands, /kickall, longer words that start like a known name, chat and the empty
        // line all go out unchanged.
        row("kept", "/kick 3", "/kick 3");
        row("pseudo command kept", "/kickall newpass", "/kickall newpass");
        row("longer name kept", "/passwords", "/passwords");
        row("refresh kept", "REFRESHX", "REFRESHX");
        row("chat kept", "hello /password", "hello /password");
        row("empty line kept", "", "");
    }
    void renamedCommandsTranslated()
    {
        QFETCH(QByteArray, line);
        QFETCH(QByteArray, sent);
        QFETCH(bool, notice);
        // translate yields the line to send, which may be empty, and a notice, which is empty when
        // nothing was withheld.
        const morva::OutgoingLine out = open().translate(line);
        QCOMPARE(out.line, sent);
        QCOMPARE(!out.notice.isEmpty(), notice);
        if (notice) { // one line that names what was not sent
            // The notice must name the command in lower case without its slash. "/respawntime -1"
            // splits to "/respawntime", which becomes "respawntime".
            QVERIFY(out.notice.contains(line.split(' ').first().toLower().mid(1)));
            QVERIFY(!out.notice.contains('\n'));
        }
        // The classic dialect sends every line verbatim and gives no notice.
        const morva::OutgoingLine classic = ServerDialect::classic().translate(line);
        QCOMPARE(classic.line, line);
        QVERIFY(classic.notice.isEmpty());
    }

    // Builds an extended packet with two players and the trailing game fields, then checks each
    // value. Player 2 uses extremes: 65535 kills, 255 caps, and a ping of 70000, which needs more
    // than 16 bits.
    void extendedPacketDecoded()
    {
        OpenSoldatPacket p;
        p.player(1, "Kruger", "", 1, 7, 2, 3, 0, 1, {0, 0, 0, 0});
        p.player(2, "Major", "0A1B2C3D4E5", 2, 65535, 255, 258, 70000, 32, {83, 12, 200, 7});
        // Team byte 255 is written for slots 3 to 32, and holdsPlayer is expected to be false for
        // each of them below.
        for (int e = 3; e <= 32; ++e)
            p.u8(1184 + e - 1, 255);
        for (int i = 0; i < 4; ++i)
            p.f32(1920 + 4 * i, 1.0f); // flag positions: carried, not shown
        // There are four 16-bit team scores from 1936 to 1943. The value 513 needs both bytes read
        // in little-endian order.
        p.u16(1936, 4);
        p.u16(1938, 1);
        p.u16(1940, 0);
        p.u16(1942, 513);
        // The map is a length byte plus 16 bytes (1944 to 1960), so the time limit starts at 1961.
        p.text(1944, "ctf_Ash");
        // Time limit and time left are 32-bit ticks at 1961 and 1965. The score limit is 16-bit at
        // 1969. Game type, max players, max spectators and the password flag then take one byte
        // each, up to 1974.
        p.i32(1961, 36000);
        p.i32(1965, 3659);
        p.u16(1969, 10);
        p.u8(1971, 3);
        p.u8(1972, 24);
        p.u8(1973, 10);
        p.u8(1974, 1);
        // The next map's length byte is at 1975, and its 16 bytes end at 1991, the packet's last
        // byte.
        p.text(1975, "ctf_Run");

        // Player arrays are indexed from 1 to 32 and team scores from 1, in the same order as the
        // packet slots.
        const std::optional<RefreshImage> r = RefreshImage::decode(p.bytes);
        QVERIFY(r);
        QVERIFY(r->Extended);
        QCOMPARE(r->PlayerName[1], QByteArray("Kruger"));
        QCOMPARE(r->PlayerHwid[1], QByteArray());
        QCOMPARE(r->PlayerTeam[1], quint8(1));
        QCOMPARE(r->PlayerScore[1], quint16(7));
        QCOMPARE(r->PlayerCaps[1], quint8(2));
        QCOMPARE(r->PlayerDeaths[1], quint16(3));
        QCOMPARE(r->PlayerNum[1], quint8(1));
        // ipText joins the four bytes with dots, so slot 1's bytes print as 0.0.0.0.
        QCOMPARE(r->ipText(1), QByteArray("0.0.0.0"));
        QCOMPARE(r->PlayerName[2], QByteArray("Major"));
        QCOMPARE(r->PlayerHwid[2], QByteArray("0A1B2C3D4E5"));
        QCOMPARE(r->PlayerTeam[2], quint8(2));
        QCOMPARE(r->PlayerScore[2], quint16(65535));
        QCOMPARE(r->PlayerCaps[2], quint8(255));
        QCOMPARE(r->PlayerDeaths[2], quint16(258));
        QCOMPARE(r->PlayerPing[2], 70000);
        QCOMPARE(r->PlayerNum[2], quint8(32));
        QCOMPARE(r->ipText(2), QByteArray("83.12.200.7"));
        // listed is checked for the two written slots, and holdsPlayer is checked false for the
        // slots marked 255.
        QVERIFY(r->listed(1) && r->listed(2));
        for (int e = 3; e <= 32; ++e)
            QVERIFY(!r->holdsPlayer(e));
        QCOMPARE(r->TeamScore[1], quint16(4));
        QCOMPARE(r->TeamScore[2], quint16(1));
        QCOMPARE(r->TeamScore[4], quint16(513));
        QCOMPARE(r->CurrentMap, QByteArray("ctf_Ash"));
        QCOMPARE(r->TimeLimitTicks, 36000);
        QCOMPARE(r->TimeLeftTicks, 3659);
        QCOMPARE(r->ScoreLimit, quint16(10));
        QCOMPARE(r->GameType, quint8(3));
        QCOMPARE(r->MaxPlayers, quint8(24));
        QCOMPARE(r->MaxSpectators, quint8(10));
        QVERIFY(r->Passworded);
        QCOMPARE(r->NextMap, QByteArray("ctf_Run"));
    }

    // A length byte larger than its slot is clipped to the slot, rather than reading into the next
    // field or past the end.
    void extendedPacketLimits()
    {
        OpenSoldatPacket p;
        p.u8(800, 200); // a HWID length beyond its 11 bytes
        p.bytes.replace(801, 11, "ABCDEFGHIJK");
        p.u8(1975, 255); // the next map's length at the very end of the packet
        const std::optional<RefreshImage> r = RefreshImage::decode(p.bytes);
        QVERIFY(r);
        // The claimed length of 200 yields only the 11 bytes the slot holds.
        QCOMPARE(r->PlayerHwid[1], QByteArray("ABCDEFGHIJK"));
        // Length 255 at 1975 is clipped to the 16 bytes left in the packet.
        QCOMPARE(r->NextMap.size(), 16);
        // The password byte at 1974 was left at zero.
        QVERIFY(!r->Passworded);
        // One byte short of 1992, or one byte over, yields no image at all.
        QVERIFY(!RefreshImage::decode(p.bytes.left(1991)));
        QVERIFY(!RefreshImage::decode(p.bytes + '\0'));
        // The classic packet knows none of the extended fields.
        const std::optional<RefreshImage> classic = RefreshImage::decode(QByteArray(1576, '\0'));
        QVERIFY(classic && !classic->Extended);
    }
};

// Supplies main with a non-GUI application object and runs every slot of the fixture.
QTEST_GUILESS_MAIN(TestServerDialect)
#include "tst_server_dialect.moc"
