// The server object's own rules and the settings values the engine applies: what the settings pages,
// the tab bar and the window used to do themselves.
#include "automation/script_timers.h"
#include "support/engine_fixture.h"

#include <QSignalSpy>

using namespace morva;
using morva::test::EngineFixture;

// Tests how a server and the engine take, refuse and read back settings, and how server tabs are
// added and removed. Each slot builds a fresh EngineFixture and adds a server. It then changes
// values through Server::editSettings, EngineCore::applySettings or ApplyTimerRow and checks the
// config, the server's getters, its timers and the signals caught by QSignalSpy. A refusal comes
// back as a message in an optional, and no message means the values were applied. The data-driven
// slots pair a _data table with a body that reads its row through QFETCH. Most round trips read
// settingsValues back and apply them again, expecting no refusal and no second change signal.
class TestServer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row pairs the typed text with the stored value: a number is cut to 8 bits, then
    // anything under 2 is raised to 2. For example, 300 mod 256 gives 44, and 257 mod 256 gives 1,
    // which is then raised to 2.
    void balanceDiffKeptInEightBits_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("stored");
        QTest::newRow("0 becomes 2") << "0" << 2;
        QTest::newRow("1 becomes 2") << "1" << 2;
        QTest::newRow("2 stays") << "2" << 2;
        QTest::newRow("7 stays") << "7" << 7;
        QTest::newRow("300 wraps to 44") << "300" << 44;
        QTest::newRow("257 wraps to 1, then 2") << "257" << 2;
        // Leading blanks are accepted before the digits, so "  9" is stored as 9.
        QTest::newRow("blanks before") << "  9" << 9;
    }
    void balanceDiffKeptInEightBits()
    {
        QFETCH(QString, text);
        QFETCH(int, stored);
        EngineFixture f;
        Server& s = f.server(f.addServer());
        // The edit is expected to give a false result, meaning it was taken without refusal, even
        // when the typed value is then corrected.
        QVERIFY(!s.editSettings([&](ServerSettings& v) { v.BalanceDiff = NumberText(text); }));
        QCOMPARE(int(s.balanceDiff()), stored);
        // The settings read back hold the corrected number and not the typed text, so reopening
        // the page shows what is in force.
        QCOMPARE(s.settings().BalanceDiff, NumberText(stored));
    }

    void messagesDropEmptyLinesAndTheIntervalRestartsOnlyWhenChanged()
    {
        EngineFixture f;
        Server& s = f.server(f.addServer());
        QVERIFY(!s.editSettings([](ServerSettings& v) {
            // The empty string and the blank-only "  " are both dropped, which leaves two messages
            // in their order.
            v.AutoMsgList = {"one", "", "  ", "two", ""};
            v.AutoMsg = true;
            v.AutoMsgSeconds = NumberText(30);
        }));
        QCOMPARE(s.autoMessages(), (QList<QByteArray>{"one", "two"}));
        QVERIFY(s.autoMessageTimer().isEnabled());
        // A period of 30 seconds becomes a 30000 ms timer interval.
        QCOMPARE(s.autoMessageTimer().interval(), 30000);
        // A running period goes on when the same interval is applied again.
        f.time.advance(20000);
        // HideKills is unrelated, but the edit re-applies the same 30-second interval while 20
        // seconds of the period have run.
        QVERIFY(!s.editSettings([](ServerSettings& v) { v.HideKills = true; }));
        QSignalSpy ticks(&s.autoMessageTimer(), &Timer::timeout);
        f.time.advance(10000);
        // One tick at 30 seconds in total shows the period kept its start, because a restart at 20
        // seconds would have pushed the tick to 50.
        QCOMPARE(ticks.count(), 1);
    }

    void loggingOffClosesTheLogAndARenameOpensTheNewOne()
    {
        EngineFixture f;
        const int i = f.addServer();
        Server& s = f.server(i);
        QSignalSpy captions(&f.engine->servers(), &ServerTable::captionChanged);
        // A logged line leaves the server's log open, as the check below shows.
        f.engine->logLine(i, "first");
        QVERIFY(s.log().isOpen());
        // An empty name is refused with a false result, and the default name stays.
        QVERIFY(!s.rename(QByteArray()));
        QCOMPARE(s.name(), QByteArray("Server1"));
        QVERIFY(s.rename("Alpha"));
        QCOMPARE(s.caption(), QByteArray("Alpha"));
        // The rename is announced once through the table's captionChanged, carrying the server's
        // index.
        QCOMPARE(captions.count(), 1);
        QCOMPARE(captions.at(0).at(0).toInt(), i);
        // The rename closes the old log, so the next line opens a file under the new name in the
        // fixture's home.
        QVERIFY(!s.log().isOpen());
        f.engine->logLine(i, "second");
        QVERIFY(QFile::exists(f.home.filePath(QStringLiteral("logs/Alpha.txt"))));
        QVERIFY(s.log().isOpen());
        // Turning Logging off closes the open log at once, without waiting for another line.
        QVERIFY(!s.editSettings([](ServerSettings& v) { v.Logging = false; }));
        QVERIFY(!s.log().isOpen());
    }

    // The settings dialog's order: IRC, web, global, the server, the events; a number that is not one stops
    // there, what came before stays in force and the rest is not applied.
    void badNumberStopsWhereItStands_data()
    {
        // markersTaken counts the leading entries of the taken list that must be applied. The
        // entries are in the order applySettings handles them, so a bad field leaves exactly the
        // markers before it in force.
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("markersTaken");
        // The IRC address is applied before the port and the nick after it, so a bad port leaves
        // only marker 0.
        QTest::newRow("IRC port") << "irc port" << 1;
        QTest::newRow("web port") << "web port" << 2;
        // With 4, the IRC address, nick, web commands and tray switch are taken but the history
        // size is not. This shows the refresh seconds are read before HistoryMaxMB.
        QTest::newRow("refresh seconds") << "refresh" << 4;
        QTest::newRow("history days") << "history days" << 4;
        QTest::newRow("down alarm seconds") << "down alarm" << 5;
        // With 6, autoSwap is taken but the messages are not, so the server's BalanceDiff is read
        // between those two.
        QTest::newRow("balance difference") << "balancediff" << 6;
        QTest::newRow("message seconds") << "message seconds" << 7;
        // With an empty field nothing is bad, so all 9 markers are applied, including the load
        // event.
        QTest::newRow("none") << "" << 9;
    }
    void badNumberStopsWhereItStands()
    {
        QFETCH(QString, field);
        QFETCH(int, markersTaken);
        EngineFixture f;
        const int i = f.addServer();
        // The page values for server i are copied here, so this changes nothing until they are
        // applied.
        SettingsValues v = f.engine->settingsValues(i);
        v.Irc.IP = "irc.example.org";
        v.Irc.Nick = "newnick";
        v.Web.ModeratorCommands = "/map";
        v.Global.MinToTray = true;
        v.Global.HistoryMaxMB = NumberText(500); // after the days
        v.Server.AutoSwap = true;
        v.Server.AutoMsgList = {"msg"};
        v.Server.HideKills = true;
        v.GlobalEvents[EvOnLoad] = EventSetting{true, "start.txt"};
        // The text "12x" is not a whole integer, and the refusal quotes it back as typed.
        const NumberText bad(QStringLiteral("12x"));
        if (field == "irc port")
            v.Irc.Port = bad;
        else if (field == "web port")
            v.Web.Port = bad;
        else if (field == "refresh")
            v.Global.RefreshSeconds = bad;
        else if (field == "history days")
            v.Global.HistoryDays = bad;
        else if (field == "down alarm")
            v.Global.DownAlarmSeconds = bad;
        else if (field == "balancediff")
            v.Server.BalanceDiff = bad;
        else if (field == "message seconds")
            v.Server.AutoMsgSeconds = bad;

        const auto refused = f.engine->applySettings(i, v);
        // value_or(QByteArray()) turns "applied" into an empty array, so one compare covers both
        // refusal and success.
        QCOMPARE(refused.value_or(QByteArray()),
                 field.isEmpty() ? QByteArray() : QByteArray("'12x' is not a valid integer value"));
        const TConfigGlobal& c = f.engine->config();
        const Server& s = f.server(i);
        // Each entry is true only when that marked value reached the config or the server.
        const QList<bool> taken = {c.IRC.IP == "irc.example.org",
                                   c.IRC.Nick == "newnick",
                                   c.Web.ModeratorCommands == QList<QByteArray>{"/map"},
                                   c.MinToTray,
                                   c.HistoryMaxMB == 500,
                                   s.autoSwap(),
                                   s.autoMessages() == QList<QByteArray>{"msg"},
                                   s.hideKills(),
                                   c.EventOn[EvOnLoad] && c.EventFile.value(EvOnLoad) == "start.txt"};
        // The first markersTaken entries must be true and the rest false, which shows nothing
        // after the bad field was applied.
        for (int k = 0; k < taken.size(); ++k)
            QVERIFY2(taken[k] == (k < markersTaken), qPrintable(QStringLiteral("marker %1").arg(k)));
    }

    // The web settings go in whole or not at all; a change is announced once, so a running console
    // restarts only when something changed.
    void webSettingsAreCheckedAsOne_data()
    {
        QTest::addColumn<QByteArray>("address");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QByteArray>("cert");
        QTest::addColumn<QByteArray>("key");
        // In these rows the key " " is refused as missing, while rows with neither file are
        // applied.
        QTest::addColumn<QByteArray>("refusal"); // empty: applied
        const QByteArray none;
        QTest::newRow("IPv4 any") << QByteArray("0.0.0.0") << "8443" << QByteArray("web\\cert.pem")
                                  << QByteArray("web\\key.pem") << none;
        // The address and port are trimmed, so " ::1 " and " 9000" are accepted.
        QTest::newRow("IPv6 loopback, blanks") << QByteArray(" ::1 ") << " 9000" << none << none << none;
        QTest::newRow("localhost, any case") << QByteArray("LocalHost") << "65535" << none << none << none;
        // Ports outside 1 to 65535 are refused with the number quoted as typed.
        QTest::newRow("port 0") << QByteArray("127.0.0.1") << "0" << none << none
                                << QByteArray("The web console's port must be from 1 to 65535, not 0.");
        QTest::newRow("port 65536") << QByteArray("127.0.0.1") << "65536" << none << none
                                    << QByteArray("The web console's port must be from 1 to 65535, not 65536.");
        QTest::newRow("port negative") << QByteArray("127.0.0.1") << "-80" << none << none
                                       << QByteArray("The web console's port must be from 1 to 65535, not -80.");
        // An empty port fails the integer parse before any range check, so the message is the
        // parse refusal.
        QTest::newRow("port empty") << QByteArray("127.0.0.1") << "" << none << none
                                    << QByteArray("'' is not a valid integer value");
        const QByteArray notAnAddress =
            " is neither an IP address nor \"localhost\": the web console listens on an address, not a host name.";
        // The console listens on an address: a name it would have to look up is refused here, not at start.
        QTest::newRow("host name") << QByteArray("console.example-clan.org") << "8023" << none << none
                                   << "'console.example-clan.org'" + notAnAddress;
        QTest::newRow("address with a blank")
            << QByteArray("my host") << "8023" << none << none << "'my host'" + notAnAddress;
        QTest::newRow("address out of range")
            << QByteArray("127.0.0.300") << "8023" << none << none << "'127.0.0.300'" + notAnAddress;
        // A blank-only address is trimmed to empty, which is why the message quotes ''.
        QTest::newRow("address empty") << QByteArray("  ") << "8023" << none << none << "''" + notAnAddress;
        // Some texts that are neither an IP address nor localhost are refused even though they
        // look close to host names, such as a label ending in '-'.
        QTest::newRow("label ending in '-'")
            << QByteArray("a-.example.org") << "8023" << none << none << "'a-.example.org'" + notAnAddress;
        QTest::newRow("certificate without key")
            << QByteArray("127.0.0.1") << "8023" << QByteArray("cert.pem") << QByteArray(" ")
            << QByteArray("The web console's TLS needs both a certificate file and a key file (or neither of them).");
    }
    void webSettingsAreCheckedAsOne()
    {
        QFETCH(QByteArray, address);
        QFETCH(QString, port);
        QFETCH(QByteArray, cert);
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, refusal);
        EngineFixture f;
        const int i = f.addServer();
        // Counts how often the engine announces a change of web settings.
        QSignalSpy changed(f.engine.get(), &EngineCore::webSettingsChanged);
        SettingsValues v = f.engine->settingsValues(i);
        // A newly added server's page starts with default web settings.
        QCOMPARE(v.Web, WebSettings());
        v.Web.Enabled = true;
        v.Web.Address = address;
        v.Web.Port = NumberText(port);
        v.Web.CertFile = cert;
        v.Web.KeyFile = key;
        // The comma list has blanks, an empty item and a repeat, and is expected to be stored as
        // "/map" and "/restart" only.
        v.Web.ModeratorCommands = " /map, /restart,,/map ";
        // TOTP roles are lowercased and kept once each in first-seen order, so Owner, admin, owner
        // becomes owner, admin.
        v.Web.RequireTotp = {"Owner", "admin", "owner"};

        const auto refused = f.engine->applySettings(i, v);
        const TWebConfig& web = f.engine->config().Web;
        if (!refusal.isEmpty()) {
            QCOMPARE(refused.value_or(QByteArray()), refusal);
            // A refusal leaves the whole web config at its defaults, so not even Enabled is taken.
            QCOMPARE(web, TWebConfig());
            QCOMPARE(changed.count(), 0);
            return;
        }
        // value_or("applied") turns success into a marker, so a failed compare prints the refusal
        // message.
        QCOMPARE(refused.value_or("applied"), QByteArray("applied"));
        QCOMPARE(changed.count(), 1);
        QVERIFY(web.Enabled);
        QCOMPARE(web.Address, address.trimmed());
        // The stored port is the trimmed text's number, so " 9000" gives 9000.
        QCOMPARE(int(web.Port), port.trimmed().toInt());
        QCOMPARE(web.CertFile, cert);
        QCOMPARE(web.KeyFile, key);
        QCOMPARE(web.ModeratorCommands, (QList<QByteArray>{"/map", "/restart"}));
        QCOMPARE(web.RequireTotp, (QList<QByteArray>{"owner", "admin"}));
        // Read back as the page shows it; applying that again changes nothing and says nothing.
        const SettingsValues back = f.engine->settingsValues(i);
        // The page shows the commands joined by commas with no blanks.
        QCOMPARE(back.Web.ModeratorCommands, QByteArray("/map,/restart"));
        QCOMPARE(back.Web.Port, NumberText(port.trimmed().toInt()));
        // Applying the read-back values gives no refusal and no second webSettingsChanged, as the
        // next check confirms.
        QVERIFY(!f.engine->applySettings(i, back));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(f.engine->settingsValues(i), back);
    }

    // The groups are read with the server's address, before anything is taken: a name that is none
    // changes nothing at all; good ones are kept in lower case, in order, once, and shown as "eu, ctf".
    void groupsAreAppliedOrRefused_data()
    {
        QTest::addColumn<QByteArray>("typed");
        QTest::addColumn<QStringList>("groups"); // after
        QTest::addColumn<QByteArray>("refusal"); // empty: applied
        const QByteArray none;
        QTest::newRow("two, any case, blanks, a repeat")
            << QByteArray(" EU ,ctf,, eu") << QStringList{"eu", "ctf"} << none;
        QTest::newRow("every allowed character") << QByteArray("a_-9") << QStringList{"a_-9"} << none;
        // 32 characters is the longest accepted group name, and 33 is refused.
        QTest::newRow("32 characters") << QByteArray(32, 'x') << QStringList{QString(32, u'x')} << none;
        // Only separators and blanks clear the groups, and this is accepted, not refused.
        QTest::newRow("none") << QByteArray(" , ") << QStringList{} << none;
        QTest::newRow("33 characters") << QByteArray(33, 'x') << QStringList{"old"}
                                       << "'" + QByteArray(33, 'x') +
                                              "' is not a group name: 1 to 32 of a-z, 0-9, _ and -.";
        // The refusal quotes the offending item after trimming but in its typed case, as 'e u' and
        // 'All' show.
        QTest::newRow("a blank inside") << QByteArray("eu, e u") << QStringList{"old"}
                                        << QByteArray("'e u' is not a group name: 1 to 32 of a-z, 0-9, _ and -.");
        QTest::newRow("a dot") << QByteArray("x.y") << QStringList{"old"}
                               << QByteArray("'x.y' is not a group name: 1 to 32 of a-z, 0-9, _ and -.");
        // Bytes outside ASCII are refused and quoted back unchanged.
        QTest::newRow("not ASCII") << QByteArray("\xc3\xa9u") << QStringList{"old"}
                                   << QByteArray("'\xc3\xa9u' is not a group name: 1 to 32 of a-z, 0-9, _ and -.");
        // 'all' is reserved in any case, and the valid "eu" before it is not taken either.
        QTest::newRow("all is every server") << QByteArray("eu, All") << QStringList{"old"}
                                             << QByteArray("'All' is not a group name: 'all' already names every "
                                                           "server.");
    }
    void groupsAreAppliedOrRefused()
    {
        QFETCH(QByteArray, typed);
        QFETCH(QStringList, groups);
        QFETCH(QByteArray, refusal);
        EngineFixture f;
        const int i = f.addServer();
        // The groups are preset to "old", so a refused page can be seen to leave them untouched.
        f.server(i).setGroups({"old"});
        QSignalSpy changed(&f.engine->servers(), &ServerTable::groupsChanged);
        SettingsValues v = f.engine->settingsValues(i);
        QCOMPARE(v.Connection.Groups, QByteArray("old"));
        v.Connection.Groups = typed;
        // The nick changes on the same page, and the check at 271 shows a refused groups value
        // keeps the still-empty nick from being applied.
        v.Irc.Nick = "newnick";
        const auto refused = f.engine->applySettings(i, v);
        QCOMPARE(refused.value_or(QByteArray()), refusal);
        QCOMPARE(f.server(i).groups(), groups);
        QCOMPARE(f.engine->config().IRC.Nick.isEmpty(), !refusal.isEmpty());
        // groupsChanged fires once with the server's index on success, and never on a refusal.
        QCOMPARE(changed.count(), refusal.isEmpty() ? 1 : 0);
        if (refusal.isEmpty()) {
            QCOMPARE(changed.first().first().toInt(), i);
            const SettingsValues back = f.engine->settingsValues(i);
            // The page shows kept groups joined by ", ", for example "eu, ctf".
            QCOMPARE(back.Connection.Groups, groups.join(QStringLiteral(", ")).toUtf8());
            // Reapplying the shown text changes nothing, so no second groupsChanged is sent.
            QVERIFY(!f.engine->applySettings(i, back));
            QCOMPARE(changed.count(), 1);
        }
    }

    // The longest bans of the web console's moderators and admins: durations as typed, empty for no
    // limit; one that is not a duration refuses the page and changes nothing.
    void webBanLimits_data()
    {
        QTest::addColumn<QByteArray>("moderator");
        QTest::addColumn<QByteArray>("admin");
        QTest::addColumn<qint64>("moderatorSeconds");
        QTest::addColumn<qint64>("adminSeconds");
        // Both shown texts are compared as one string, joined by '|'.
        QTest::addColumn<QByteArray>("shown"); // moderator's then admin's, as the page shows them again
        QTest::addColumn<QByteArray>("refusal");
        const QByteArray none;
        // The defaults are a one-day moderator limit of 86400 seconds and no admin limit, which is
        // stored as 0.
        QTest::newRow("defaults") << QByteArray("1d") << none << qint64(86400) << qint64(0) << QByteArray("1d|")
                                  << none;
        // Units are case-insensitive and blanks are trimmed: 90M is 5400 seconds, and 2W is
        // 1209600 seconds.
        QTest::newRow("every unit, any case, blanks") << QByteArray(" 90M ") << QByteArray("2W") << qint64(5400)
                                                      << qint64(14 * 86400) << QByteArray("90m|2w") << none;
        // 7200 seconds is shown as 2h and 172800 seconds as 2d, while 5400 seconds stays 90m
        // because it is not a whole number of hours.
        QTest::newRow("seconds shown in the largest whole unit")
            << QByteArray("7200s") << QByteArray("48h") << qint64(7200) << qint64(172800) << QByteArray("2h|2d")
            << none;
        QTest::newRow("no limits") << none << QByteArray(" ") << qint64(0) << qint64(0) << QByteArray("|") << none;
        // 3653 days is the largest limit accepted, and 3654 days is refused.
        QTest::newRow("ten years") << QByteArray("3653d") << none << qint64(3653) * 86400 << qint64(0)
                                   << QByteArray("3653d|") << none;
        const QByteArray notOne = "' is not a duration: a whole number and s, m, h, d or w (12h, 1d), at most ten "
                                  "years; empty for no limit.";
        // A bare number is refused because a unit is required, and the message names the field and
        // quotes the text.
        QTest::newRow("no unit") << QByteArray("60") << none << qint64(0) << qint64(0) << none
                                 << "The web console's MaxBanModerator '60" + notOne;
        // Zero is refused as a duration, because an empty field is how no limit is written.
        QTest::newRow("zero") << QByteArray("1d") << QByteArray("0h") << qint64(0) << qint64(0) << none
                              << "The web console's MaxBanAdmin '0h" + notOne;
        QTest::newRow("past ten years") << QByteArray("3654d") << none << qint64(0) << qint64(0) << none
                                        << "The web console's MaxBanModerator '3654d" + notOne;
        QTest::newRow("two units") << QByteArray("1d2h") << none << qint64(0) << qint64(0) << none
                                   << "The web console's MaxBanModerator '1d2h" + notOne;
        QTest::newRow("negative") << QByteArray("-1d") << none << qint64(0) << qint64(0) << none
                                  << "The web console's MaxBanModerator '-1d" + notOne;
    }
    void webBanLimits()
    {
        QFETCH(QByteArray, moderator);
        QFETCH(QByteArray, admin);
        QFETCH(qint64, moderatorSeconds);
        QFETCH(qint64, adminSeconds);
        QFETCH(QByteArray, shown);
        QFETCH(QByteArray, refusal);
        EngineFixture f;
        const int i = f.addServer();
        SettingsValues v = f.engine->settingsValues(i);
        QCOMPARE(v.Web.MaxBanModerator, QByteArray("1d"));
        QCOMPARE(v.Web.MaxBanAdmin, QByteArray());
        v.Web.MaxBanModerator = moderator;
        v.Web.MaxBanAdmin = admin;
        const auto refused = f.engine->applySettings(i, v);
        const TWebConfig& web = f.engine->config().Web;
        if (!refusal.isEmpty()) {
            QCOMPARE(refused.value_or(QByteArray()), refusal);
            // On refusal the whole web config stays at its defaults, including the valid limit
            // given alongside.
            QCOMPARE(web, TWebConfig());
            return;
        }
        QCOMPARE(refused.value_or("applied"), QByteArray("applied"));
        // Limits are stored as seconds, so "1d" is 86400.
        QCOMPARE(web.MaxBanModerator, moderatorSeconds);
        QCOMPARE(web.MaxBanAdmin, adminSeconds);
        const SettingsValues back = f.engine->settingsValues(i);
        QCOMPARE(back.Web.MaxBanModerator + '|' + back.Web.MaxBanAdmin, shown);
    }

    // The metrics switch, the token never shown (only whether one is held) and kept unless a new one
    // or an empty one is given; the down alarm's seconds, 0 or more.
    void metricsTokenAndDownAlarm()
    {
        EngineFixture f;
        const int i = f.addServer();
        SettingsValues v = f.engine->settingsValues(i);
        // The down alarm starts at 120 seconds on a new server's page.
        QCOMPARE(v.Global.DownAlarmSeconds.text(), QStringLiteral("120"));
        // A new server shows metrics off, no token given and none held.
        QVERIFY(!v.Web.Metrics && !v.Web.MetricsToken && !v.Web.MetricsTokenHeld);
        v.Web.Metrics = true;
        // The token's blanks are trimmed, so it is stored as "t0ken".
        v.Web.MetricsToken = QByteArray(" t0ken ");
        v.Global.DownAlarmSeconds = NumberText(0);
        QSignalSpy restarts(f.engine.get(), &EngineCore::webSettingsChanged);
        QCOMPARE(f.engine->applySettings(i, v).value_or("applied"), QByteArray("applied"));
        // The metrics switch and token count as web settings, so applying them announces one
        // change.
        QCOMPARE(restarts.size(), 1);
        QVERIFY(f.engine->config().Web.Metrics);
        QCOMPARE(f.engine->config().Web.MetricsToken, QByteArray("t0ken"));
        QCOMPARE(f.engine->config().DownAlarmSeconds, 0);

        SettingsValues back = f.engine->settingsValues(i);
        QVERIFY(back.Web.Metrics && back.Web.MetricsTokenHeld);
        // The page never shows the held token and reports only MetricsTokenHeld.
        QCOMPARE(back.Web.MetricsToken, std::optional<QByteArray>());
        // Applied again as shown: the token stays, nothing changed.
        QCOMPARE(f.engine->applySettings(i, back).value_or("applied"), QByteArray("applied"));
        QCOMPARE(f.engine->config().Web.MetricsToken, QByteArray("t0ken"));
        // An absent token leaves the held one in place, so this apply changes nothing and sends no
        // signal.
        QCOMPARE(restarts.size(), 1);
        // An empty array, unlike an absent value, clears the held token.
        back.Web.MetricsToken = QByteArray();
        QCOMPARE(f.engine->applySettings(i, back).value_or("applied"), QByteArray("applied"));
        QCOMPARE(f.engine->config().Web.MetricsToken, QByteArray());
        QVERIFY(!f.engine->settingsValues(i).Web.MetricsTokenHeld);

        back.Global.DownAlarmSeconds = NumberText(-1);
        // A negative down alarm is refused with the same message as unparseable text, and the
        // stored 0 stays.
        QCOMPARE(f.engine->applySettings(i, back).value_or("applied"), QByteArray("'-1' is not a valid integer value"));
        QCOMPARE(f.engine->config().DownAlarmSeconds, 0);
    }

    void valuesRoundTripAndARefreshIntervalIsAppliedAtOnce()
    {
        EngineFixture f;
        const int i = f.addServer();
        const SettingsValues before = f.engine->settingsValues(i);
        // Applying unchanged page values gives no refusal, and reading them back matches exactly.
        QVERIFY(!f.engine->applySettings(i, before));
        QCOMPARE(f.engine->settingsValues(i), before);

        SettingsValues v = before;
        v.Global.RefreshSeconds = NumberText(12);
        v.ServerEvents[EvOnData] = EventSetting{true, "data.txt"};
        QVERIFY(!f.engine->applySettings(i, v));
        // The new refresh period is already on the engine's timer right after applying: 12 seconds
        // becomes 12000 ms.
        QCOMPARE(f.engine->refreshTimer().interval(), 12000);
        QVERIFY(f.server(i).eventOn(EvOnData));
        QCOMPARE(f.server(i).eventFile(EvOnData), QByteArray("data.txt"));
        // The changed event and refresh period read back exactly as applied.
        QCOMPARE(f.engine->settingsValues(i), v);
    }

    // The Timers page's row: applied at once in its order, a new row only when both numbers are numbers.
    void timerRowsApplyInTheirOrder_data()
    {
        QTest::addColumn<QString>("repeat");
        QTest::addColumn<QString>("interval");
        // Empty means the row was applied.
        QTest::addColumn<QByteArray>("refusal");
        QTest::addColumn<int>("loop");
        QTest::addColumn<int>("intervalMs");
        QTest::addColumn<QByteArray>("file");
        QTest::newRow("both numbers") << "3"
                                      << "20" << QByteArray() << 3 << 20000 << QByteArray("new.txt");
        // The interval is read before the repeat count and the script file, so a bad interval
        // leaves the repeat at 5 and the file as old.txt.
        QTest::newRow("bad interval: name and switch stay, nothing later")
            << "3"
            << "x" << QByteArray("'x' is not a valid integer value") << 5 << 60000 << QByteArray("old.txt");
        // A bad repeat still lets the new interval and file through, so the file is taken even
        // when the repeat count is refused.
        QTest::newRow("bad repeat: all but the repeat taken")
            << "y"
            << "20" << QByteArray("'y' is not a valid integer value") << 5 << 20000 << QByteArray("new.txt");
        // A negative interval gives the integer-value refusal, not a separate range message.
        QTest::newRow("negative interval")
            << "3"
            << "-1" << QByteArray("'-1' is not a valid integer value") << 5 << 60000 << QByteArray("old.txt");
    }
    void timerRowsApplyInTheirOrder()
    {
        QFETCH(QString, repeat);
        QFETCH(QString, interval);
        QFETCH(QByteArray, refusal);
        QFETCH(int, loop);
        QFETCH(int, intervalMs);
        QFETCH(QByteArray, file);
        EngineFixture f;
        const int i = f.addServer();
        // The timer starts with a repeat count of 5, a 60000 ms interval and old.txt, which are
        // the values the refused rows expect to keep.
        addScriptTimer(*f.engine, i, "t", "old.txt", 5, 60000, true);
        // The interval is in seconds, so "20" becomes 20000 ms, and the false switch turns the
        // ticker off.
        const ScriptTimerSettings row{"renamed", false, NumberText(repeat), NumberText(interval), "new.txt"};
        QCOMPARE(ApplyTimerRow(*f.engine, i, 0, row, false).value_or(QByteArray()), refusal);
        const ScriptTimer& t = f.server(i).timers().at(0);
        QCOMPARE(t.Name, QByteArray("renamed"));
        // The name and the off switch are applied even when a later cell of the row is refused.
        QVERIFY(!t.Ticker->isEnabled());
        QCOMPARE(int(t.Loop), loop);
        QCOMPARE(t.Ticker->interval(), intervalMs);
        QCOMPARE(t.ScriptFile, file);

        // A new row with the same cells becomes a timer only when nothing was refused.
        QCOMPARE(ApplyTimerRow(*f.engine, i, 1, row, true).value_or(QByteArray()), refusal);
        // A refused new row leaves no timer behind, so the count grows only when the row was
        // applied.
        QCOMPARE(f.server(i).timerCount(), refusal.isEmpty() ? 2 : 1);
    }

    void tabsAreAddedUpToTheLimitAndAConnectedOneClosesOnlyWhenTheUserAgrees()
    {
        EngineFixture f;
        ServerTable& servers = f.engine->servers();
        // addServer returns each new tab's index in turn, starting at 0.
        for (int k = 0; k < ServerTable::MaxServers; ++k)
            QCOMPARE(f.engine->addServer(), k);
        // Once the table is full, addServer returns -1 and the count stays at MaxServers.
        QCOMPARE(f.engine->addServer(), -1);
        QCOMPARE(servers.count(), ServerTable::MaxServers);
        while (servers.count() > 2)
            QVERIFY(f.engine->removeServer(servers.count() - 1));

        // The current one goes: its neighbour becomes current first.
        servers.setCurrent(1);
        QSignalSpy current(&servers, &ServerTable::currentChanged);
        const Server* first = &servers.at(0);
        // Pointing the endpoint at the simulator's port lets connectAndLogin succeed for tab 1.
        servers.at(1).setEndpoint("127.0.0.1", f.sim.port(), "secret");
        QVERIFY(f.connectAndLogin(1));
        QVERIFY(!f.engine->removeServer(1)); // the prompter declines "You are still connected. ..."
        QCOMPARE(servers.count(), 2);
        f.engine->connections().disconnectServer(1);
        // Once the server is disconnected, the same removal is accepted.
        QVERIFY(f.engine->removeServer(1));
        QCOMPARE(servers.count(), 1);
        // The remaining tab's Server keeps its address, so a reference taken before the removal
        // still points at it.
        QCOMPARE(&servers.at(0), first);
        QCOMPARE(servers.current(), 0);
        // Exactly one currentChanged is sent, for the move to the neighbour.
        QCOMPARE(current.count(), 1);
        QVERIFY(!f.engine->removeServer(0)); // never the last tab
    }
};

// The tests run under a QCoreApplication with no GUI, so timers and signals work without windows.
QTEST_GUILESS_MAIN(TestServer)
#include "tst_server.moc"
