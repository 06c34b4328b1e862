/*
 * Tests the pure functions that turn a raw console or log line into stored history text. They
 * strip the time prefix and colour code, give the line a kind, mask secrets in game and IRC lines,
 * and mark line breaks. They also read join lines and session dates, and turn a whole session log
 * into dated line and player records. Most checks come in pairs: a `_data` slot adds rows, and
 * QTest runs the slot of the same name once per row, fetching the columns by name. No engine,
 * store or worker is built here, so each function is checked on its own input and output.
 */
#include "history/history_line.h"
#include "history/session_log_parser.h"

#include <QTest>

using namespace morva;

// LineKind must be a registered meta-type before it can be a QTest column, be fetched with QFETCH
// and be printed by QCOMPARE on a mismatch.
Q_DECLARE_METATYPE(morva::LineKind)

class TestHistoryLine : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The expected text is the line minus its leading "(hh:mm:ss) " and any colour code, so "(1",
    // too short to be a time prefix, is kept whole and classed Other.
    void linesLoseTheirTimeAndColourAndGetAKind_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<LineKind>("kind");
        QTest::newRow("chat") << QByteArray("(12:00:01) [Bob] hi all") << QByteArray("[Bob] hi all") << LineKind::Chat;
        // A "(MUTED) " marker still classes the line as Chat, while "(TEAM)" right before the name
        // gives TeamChat instead.
        QTest::newRow("muted chat") << QByteArray("(12:00:01) (MUTED) [Bob] hi") << QByteArray("(MUTED) [Bob] hi")
                                    << LineKind::Chat;
        QTest::newRow("team chat") << QByteArray("(12:00:01) (TEAM)[Bob] go") << QByteArray("(TEAM)[Bob] go")
                                   << LineKind::TeamChat;
        QTest::newRow("join") << QByteArray("(12:00:01) Bob joining game (1.2.3.4:23073)")
                              << QByteArray("Bob joining game (1.2.3.4:23073)") << LineKind::JoinLeave;
        QTest::newRow("leave") << QByteArray("(12:00:01) Bob has left the game.")
                               << QByteArray("Bob has left the game.") << LineKind::JoinLeave;
        QTest::newRow("kill") << QByteArray("(12:00:01) (1) Bob killed (2) Ann with Ak-74")
                              << QByteArray("(1) Bob killed (2) Ann with Ak-74") << LineKind::Kill;
        // The literal is split after "\x03" because a hex escape swallows every hex digit that
        // follows; written as "\x032(" it would become one character and the colour code would
        // vanish from the input.
        QTest::newRow("echoed say, coloured") << QByteArray("\x03"
                                                            "2(12:00:01) /say hello")
                                              << QByteArray("/say hello") << LineKind::Admin;
        QTest::newRow("admin connected") << QByteArray("(12:00:01) Admin connected (1.2.3.4).")
                                         << QByteArray("Admin connected (1.2.3.4).") << LineKind::Admin;
        QTest::newRow("other") << QByteArray("(12:00:01) Next map: ctf_Ash") << QByteArray("Next map: ctf_Ash")
                               << LineKind::Other;
        QTest::newRow("no time prefix") << QByteArray("Session Start: x") << QByteArray("Session Start: x")
                                        << LineKind::Other;
        QTest::newRow("short") << QByteArray("(1") << QByteArray("(1") << LineKind::Other;
    }
    // The kind is taken from the stripped text, not the raw line. The last check round-trips the
    // kind through its name; lineKindFromName answers an int, hence the cast.
    void linesLoseTheirTimeAndColourAndGetAKind()
    {
        QFETCH(QByteArray, line);
        QFETCH(QByteArray, text);
        QFETCH(LineKind, kind);
        QCOMPARE(historyText(line), text);
        QCOMPARE(classifyLine(text), kind);
        QCOMPARE(lineKindFromName(lineKindName(kind)), int(kind));
    }

    // One rule for both dialects: a command naming a password, and a server's reply about a setting
    // whose name holds "password", as the real OpenSoldat server words them.
    void secretsAreMasked_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QByteArray>("stored");
        // Once a password command is recognised, case-insensitively, everything after the verb
        // becomes a single "***". Extra words and a trailing address go with it, and two spaces
        // collapse to one.
        QTest::newRow("password") << QByteArray("/password s3cret") << QByteArray("/password ***");
        QTest::newRow("any case") << QByteArray("/PassWord s3cret x") << QByteArray("/PassWord ***");
        QTest::newRow("opensoldat form") << QByteArray("/sv_password s3cret") << QByteArray("/sv_password ***");
        QTest::newRow("echo with address")
            << QByteArray("/sv_password s3cret (127.0.0.1)") << QByteArray("/sv_password ***");
        QTest::newRow("admin password") << QByteArray("/sv_adminpassword s3cret")
                                        << QByteArray("/sv_adminpassword ***");
        QTest::newRow("kickall sets one") << QByteArray("/kickall s3cret") << QByteArray("/kickall ***");
        QTest::newRow("kickall's second space") << QByteArray("/password  s3cret") << QByteArray("/password ***");
        QTest::newRow("admin login") << QByteArray("/adminlog s3cret") << QByteArray("/adminlog ***");
        // A verb with nothing after it stays as typed, and "/say" is left alone because its verb
        // is not a password command, whatever its words are.
        QTest::newRow("kickall alone") << QByteArray("/kickall") << QByteArray("/kickall");
        QTest::newRow("password alone") << QByteArray("/password") << QByteArray("/password");
        QTest::newRow("other command") << QByteArray("/say password s3cret") << QByteArray("/say password s3cret");
        // In server replies the quoted value is masked up to the last closing quote, so quotes,
        // brackets and spaces inside a password cannot end the mask early. A reply cut off before
        // its closing quote has everything after the opening quote masked.
        QTest::newRow("set") << QByteArray("sv_password is now set to: \"s3cret\"")
                             << QByteArray("sv_password is now set to: \"***\"");
        QTest::newRow("queried") << QByteArray("sv_password is \"s3cret\" (Sets game password)")
                                 << QByteArray("sv_password is \"***\" (Sets game password)");
        QTest::newRow("admin password queried") << QByteArray("sv_adminpassword is \"s3cret\" (Sets admin password)")
                                                << QByteArray("sv_adminpassword is \"***\" (Sets admin password)");
        QTest::newRow("quotes and spaces inside") << QByteArray("sv_password is \"a\" (b c\" (Sets game password)")
                                                  << QByteArray("sv_password is \"***\" (Sets game password)");
        QTest::newRow("set with a quote inside")
            << QByteArray("sv_password is now set to: \"ab\"cd\"") << QByteArray("sv_password is now set to: \"***\"");
        // In the listed form the value is the field between the first two " : " separators, here
        // the two words "two words".
        QTest::newRow("listed") << QByteArray(
                                       "sv_password                    : two words : [ M SV ] : Sets game password")
                                << QByteArray("sv_password                    : *** : [ M SV ] : Sets game password");
        QTest::newRow("reply cut short") << QByteArray("SV_Password is \"s3cret") << QByteArray("SV_Password is \"***");
        // An empty value is kept as it is, so the stored line still shows that no password is set.
        QTest::newRow("no password set") << QByteArray("sv_password is \"\" (Sets game password)")
                                         << QByteArray("sv_password is \"\" (Sets game password)");
        QTest::newRow("none listed") << QByteArray("sv_password                    :  : [ M SV ] : Sets game password")
                                     << QByteArray("sv_password                    :  : [ M SV ] : Sets game password");
        // Only settings whose own name holds "password" are masked; a description that mentions
        // it, or ordinary chat, is not.
        QTest::newRow("a setting about passwords")
            << QByteArray("sv_lockedmode is \"0\" (admins will not be able to type /password)")
            << QByteArray("sv_lockedmode is \"0\" (admins will not be able to type /password)");
        QTest::newRow("other setting") << QByteArray("sv_maxplayers is now set to: \"16\"")
                                       << QByteArray("sv_maxplayers is now set to: \"16\"");
        QTest::newRow("chat") << QByteArray("[Bob] my password is \"hunter2\"")
                              << QByteArray("[Bob] my password is \"hunter2\"");
    }
    // Both paths must agree: the bare text through redactSecrets, and the full console line
    // through historyLineText.
    void secretsAreMasked()
    {
        QFETCH(QByteArray, line);
        QFETCH(QByteArray, stored);
        QCOMPARE(redactSecrets(line), stored);
        // As logged: time, colour and line breaks as the console shows them.
        QCOMPARE(historyLineText("(12:00:01) " + line), stored);
    }

    void storedLinesMarkLineBreaks()
    {
        // Line breaks become visible markers while tabs stay as they are. The second check shows
        // masking covers a break inside a secret, so no "<LF>b" is stored after the "***".
        QCOMPARE(historyLineText("\x03"
                                 "2(12:00:01) /say a\r\nb\tc"),
                 QByteArray("/say a<CR><LF>b\tc"));
        QCOMPARE(historyLineText("(12:00:01) /password a\nb"), QByteArray("/password ***"));
        // oneLine works on QString and also marks the Unicode line and paragraph separators.
        QCOMPARE(oneLine(QStringLiteral("a\nb\rc\u2028d\u2029e\tf")), QStringLiteral("a<LF>b<CR>c<LS>d<PS>e\tf"));
    }

    // Typed in the IRC box as "[NICK] COMMAND": all after the verb is masked, or all after the target
    // of a message to a service; talk in the bot's channel stays. Received: only private messages
    // and channel keys.
    void ircSecretsAreMasked_data()
    {
        // The nick given is "bot" and the bot's channel "#chan". Only typed lines from "[bot]" are
        // masked, which is why the "[bob]" row below stays whole.
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QByteArray>("stored");
        QTest::newRow("pass") << QByteArray("[bot] PASS pw1") << QByteArray("[bot] PASS ***");
        QTest::newRow("oper") << QByteArray("[bot] OPER name pw1") << QByteArray("[bot] OPER ***");
        QTest::newRow("authenticate") << QByteArray("[bot] authenticate PLAIN") << QByteArray("[bot] authenticate ***");
        // A message to a service keeps its target and masks all after it. A message to a channel
        // other than the bot's, as in the "another channel" row, loses the target as well.
        QTest::newRow("register") << QByteArray("[bot] PRIVMSG NickServ :REGISTER pw1 me@mail")
                                  << QByteArray("[bot] PRIVMSG NickServ ***");
        QTest::newRow("set password") << QByteArray("[bot] PRIVMSG NickServ :SET PASSWORD pw1")
                                      << QByteArray("[bot] PRIVMSG NickServ ***");
        QTest::newRow("ghost") << QByteArray("[bot] privmsg nickserv :GHOST nick pw1")
                               << QByteArray("[bot] privmsg nickserv ***");
        QTest::newRow("login") << QByteArray("[bot] PRIVMSG Q@CServe.quakenet.org :LOGIN user pw1")
                               << QByteArray("[bot] PRIVMSG Q@CServe.quakenet.org ***");
        QTest::newRow("identify") << QByteArray("[bot] PRIVMSG NickServ :identify pw1")
                                  << QByteArray("[bot] PRIVMSG NickServ ***");
        QTest::newRow("auth") << QByteArray("[bot] NOTICE Q :AUTH user pw1") << QByteArray("[bot] NOTICE Q ***");
        QTest::newRow("nickserv command")
            << QByteArray("[bot] NICKSERV IDENTIFY pw1") << QByteArray("[bot] NICKSERV ***");
        QTest::newRow("join with key") << QByteArray("[bot] JOIN #other key1") << QByteArray("[bot] JOIN ***");
        QTest::newRow("another channel") << QByteArray("[bot] PRIVMSG #other :hi") << QByteArray("[bot] PRIVMSG ***");
        // A typed ":x" prefix is skipped before the verb is looked at.
        QTest::newRow("typed prefix") << QByteArray("[bot] :x PASS pw1") << QByteArray("[bot] :x PASS ***");
        QTest::newRow("verb alone") << QByteArray("[bot] QUIT") << QByteArray("[bot] QUIT");
        // "#Chan" matches "#chan", so the channel comparison ignores case and the talk is kept.
        QTest::newRow("bot's channel") << QByteArray("[bot] PRIVMSG #Chan :my pass is pw1")
                                       << QByteArray("[bot] PRIVMSG #Chan :my pass is pw1");
        QTest::newRow("another nick's line") << QByteArray("[bob] PASS pw1") << QByteArray("[bob] PASS pw1");
        // Received private messages and notices to the bot's nick are masked after the target,
        // while messages to a channel are not.
        QTest::newRow("received private")
            << QByteArray(":ann!a@h PRIVMSG bot :identify pw1") << QByteArray(":ann!a@h PRIVMSG bot ***");
        QTest::newRow("received notice") << QByteArray(":NickServ!s@h NOTICE bot :password accepted")
                                         << QByteArray(":NickServ!s@h NOTICE bot ***");
        QTest::newRow("received in channel") << QByteArray(":ann!a@h PRIVMSG #chan :i will identify later")
                                             << QByteArray(":ann!a@h PRIVMSG #chan :i will identify later");
        // A mode string with "k" has its parameters masked, here both the limit and the key. The
        // 324 reply is treated the same, and a mode without "k" is kept.
        QTest::newRow("key set") << QByteArray(":op!o@h MODE #chan +lk 10 key1")
                                 << QByteArray(":op!o@h MODE #chan +lk ***");
        QTest::newRow("key reply") << QByteArray(":irc.test 324 bot #chan +kn key1")
                                   << QByteArray(":irc.test 324 bot #chan +kn ***");
        QTest::newRow("other mode") << QByteArray(":op!o@h MODE #chan +o bot")
                                    << QByteArray(":op!o@h MODE #chan +o bot");
        QTest::newRow("event") << QByteArray("* Now talking in #chan") << QByteArray("* Now talking in #chan");
        // A short secret is no longer cut out of other words.
        QTest::newRow("plain talk") << QByteArray(":ann!a@h PRIVMSG #chan :a b")
                                    << QByteArray(":ann!a@h PRIVMSG #chan :a b");
    }
    void ircSecretsAreMasked()
    {
        QFETCH(QByteArray, line);
        QFETCH(QByteArray, stored);
        // The two trailing arguments are the own nick and the bot's channel that the rows above
        // rely on.
        QCOMPARE(redactIrcLine(line, "bot", "#chan"), stored);
    }

    // Rows where name is empty expect no result at all, which the test checks through has_value.
    void joinLinesGiveNameAndIp_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("ip");
        QTest::newRow("plain") << QByteArray("Bob joining game (1.2.3.4:23073)") << QByteArray("Bob")
                               << QByteArray("1.2.3.4");
        // Spaces before the phrase are trimmed from the name, and the IP is the part before the
        // colon.
        QTest::newRow("spaces in name") << QByteArray("Big Bob  joining game (10.0.0.2:1)") << QByteArray("Big Bob")
                                        << QByteArray("10.0.0.2");
        // The last " joining game (" is the one that counts, so a name may itself hold the phrase.
        QTest::newRow("name with the phrase") << QByteArray("x joining game (y joining game (5.6.7.8:9)")
                                              << QByteArray("x joining game (y") << QByteArray("5.6.7.8");
        QTest::newRow("no name") << QByteArray(" joining game (1.2.3.4:1)") << QByteArray() << QByteArray();
        QTest::newRow("not a join") << QByteArray("Bob has left the game.") << QByteArray() << QByteArray();
    }
    void joinLinesGiveNameAndIp()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, ip);
        const auto j = parseJoinLine(text);
        QCOMPARE(j.has_value(), !name.isEmpty());
        if (j) {
            QCOMPARE(j->name, name);
            QCOMPARE(j->ip, ip);
        }
    }

    // Rows expecting a null QDateTime are the ones where parseSessionDate answers nothing. An
    // unknown month, an impossible day, an hour of 25 and too few fields all do so, while extra
    // spaces are allowed.
    void sessionDates_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QDateTime>("date");
        QTest::newRow("english") << QByteArray("Tue Dec 15 13:37:54 2026")
                                 << QDateTime(QDate(2026, 12, 15), QTime(13, 37, 54));
        QTest::newRow("extra spaces") << QByteArray(" Mon  Jan 05 00:00:00 2026 ")
                                      << QDateTime(QDate(2026, 1, 5), QTime(0, 0));
        QTest::newRow("bad month") << QByteArray("Tue Foo 15 13:37:54 2026") << QDateTime();
        QTest::newRow("bad day") << QByteArray("Tue Feb 30 13:37:54 2026") << QDateTime();
        QTest::newRow("bad time") << QByteArray("Tue Dec 15 25:37:54 2026") << QDateTime();
        QTest::newRow("short") << QByteArray("Dec 15") << QDateTime();
    }
    void sessionDates()
    {
        QFETCH(QByteArray, text);
        QFETCH(QDateTime, date);
        // value_or maps "no date" to the null QDateTime that the failing rows expect.
        QCOMPARE(parseSessionDate(text).value_or(QDateTime()), date);
    }

    void sessionLogsBecomeDatedRecords()
    {
        // The log mixes CRLF and bare LF endings, starts before any session, has a session whose
        // start date cannot be read, and crosses midnight.
        const QByteArray log = "(09:00:00) before any session\r\n"
                               "Session Start: Tue Dec 15 23:59:00 2026\r\n"
                               "(23:59:00) Connecting to 10.1.1.1:23073...\r\n"
                               "(23:59:30) Bob joining game (1.2.3.4:23073)\r\n"
                               "\x03"
                               "2(23:59:40) /password hunter2\r\n"
                               "(00:00:10) [Bob] past\rmidnight\r\n"
                               "a line without time\r\n"
                               "Session Close: Wed Dec 16 00:01:00 2026\r\n"
                               "\r\n"
                               "Session Start: Blah\r\n"
                               "(10:00:00) undated\n"
                               "Session Start: Thu Dec 17 08:00:00 2026\n"
                               "(08:00:01) last";
        const ParsedSessionLog p = parseSessionLog(log, QStringLiteral("Tab One"));
        // The two skipped lines are "before any session" and "undated", both outside a session
        // with a readable date. The Start and Close lines and the blank line become no records and
        // are not counted.
        QCOMPARE(p.skipped, 2);
        QStringList texts;
        QList<qint64> times;
        for (const LineRecord& l : p.lines) {
            texts.append(l.text);
            times.append(l.time);
            QCOMPARE(l.server.name, QStringLiteral("Tab One"));
        }
        // The password is masked, and the lone CR inside the chat line is marked rather than
        // splitting it.
        QCOMPARE(texts, (QStringList{"Connecting to 10.1.1.1:23073...", "Bob joining game (1.2.3.4:23073)",
                                     "/password ***", "[Bob] past<CR>midnight", "a line without time", "last"}));
        auto at = [](int d, int h, int m, int s) {
            return QDateTime(QDate(2026, 12, d), QTime(h, m, s)).toSecsSinceEpoch();
        };
        // Each time of day joins its session's date. "(00:00:10)" after 23:59:40 falls on the
        // 16th, and the line without a time takes that same time.
        QCOMPARE(times, (QList<qint64>{at(15, 23, 59, 0), at(15, 23, 59, 30), at(15, 23, 59, 40), at(16, 0, 0, 10),
                                       at(16, 0, 0, 10), at(17, 8, 0, 1)}));
        QCOMPARE(p.lines[0].server.endpoint, QStringLiteral("10.1.1.1:23073"));
        QCOMPARE(p.lines[3].kind, LineKind::Chat);
        QCOMPARE(p.lines[5].server.endpoint, QString());
        // Only the join line yields a player, with its name, its IP and joined set.
        QCOMPARE(p.players.size(), 1);
        QCOMPARE(p.players[0].name, QStringLiteral("Bob"));
        QCOMPARE(p.players[0].ip, QStringLiteral("1.2.3.4"));
        QVERIFY(p.players[0].joined);
    }
};

// The test class is declared in this .cpp with Q_OBJECT, so its moc output must be included here.
// The macro builds a main around a QCoreApplication.
QTEST_GUILESS_MAIN(TestHistoryLine)
#include "tst_history_line.moc"
