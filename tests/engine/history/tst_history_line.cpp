#include "history/history_line.h"
#include "history/session_log_parser.h"

#include <QTest>

using namespace morva;

Q_DECLARE_METATYPE(morva::LineKind)

class TestHistoryLine : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void linesLoseTheirTimeAndColourAndGetAKind_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<LineKind>("kind");
        QTest::newRow("chat") << QByteArray("(12:00:01) [Bob] hi all") << QByteArray("[Bob] hi all") << LineKind::Chat;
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
    void linesLoseTheirTimeAndColourAndGetAKind()
    {
        QFETCH(QByteArray, line);
        QFETCH(QByteArray, text);
        QFETCH(LineKind, kind);
        QCOMPARE(historyText(line), text);
        QCOMPARE(classifyLine(text), kind);
        QCOMPARE(lineKindFromName(lineKindName(kind)), int(kind));
    }

    void secretsAreMasked_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QByteArray>("stored");
        QTest::newRow("password") << QByteArray("/password s3cret") << QByteArray("/password ***");
        QTest::newRow("any case") << QByteArray("/PassWord s3cret x") << QByteArray("/PassWord ***");
        QTest::newRow("opensoldat form") << QByteArray("/sv_password s3cret") << QByteArray("/sv_password ***");
        QTest::newRow("kickall sets one") << QByteArray("/kickall s3cret") << QByteArray("/kickall ***");
        QTest::newRow("kickall alone") << QByteArray("/kickall") << QByteArray("/kickall");
        QTest::newRow("password alone") << QByteArray("/password") << QByteArray("/password");
        QTest::newRow("other command") << QByteArray("/say password s3cret") << QByteArray("/say password s3cret");
    }
    void secretsAreMasked()
    {
        QFETCH(QByteArray, line);
        QFETCH(QByteArray, stored);
        QCOMPARE(redactSecrets(line), stored);
    }

    void ircSecretsAreMasked_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QByteArray>("stored");
        QTest::newRow("bot password") << QByteArray("[bot] PRIVMSG Q :AUTH me qpw1")
                                      << QByteArray("[bot] PRIVMSG Q :AUTH ***");
        QTest::newRow("identify") << QByteArray("[bot] PRIVMSG NickServ :identify hunter2")
                                  << QByteArray("[bot] PRIVMSG NickServ :identify ***");
        QTest::newRow("channel key") << QByteArray("[bot] JOIN #c chkey9") << QByteArray("[bot] JOIN #c ***");
        QTest::newRow("plain talk") << QByteArray("<ann> hello") << QByteArray("<ann> hello");
    }
    void ircSecretsAreMasked()
    {
        QFETCH(QByteArray, line);
        QFETCH(QByteArray, stored);
        QCOMPARE(redactIrcSecrets(line, {"qpw1", "chkey9", QByteArray()}), stored);
    }

    void joinLinesGiveNameAndIp_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("ip");
        QTest::newRow("plain") << QByteArray("Bob joining game (1.2.3.4:23073)") << QByteArray("Bob")
                               << QByteArray("1.2.3.4");
        QTest::newRow("spaces in name") << QByteArray("Big Bob  joining game (10.0.0.2:1)") << QByteArray("Big Bob")
                                        << QByteArray("10.0.0.2");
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
        QCOMPARE(parseSessionDate(text).value_or(QDateTime()), date);
    }

    void sessionLogsBecomeDatedRecords()
    {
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
        QCOMPARE(p.skipped, 2);
        QStringList texts;
        QList<qint64> times;
        for (const LineRecord& l : p.lines) {
            texts.append(l.text);
            times.append(l.time);
            QCOMPARE(l.server.name, QStringLiteral("Tab One"));
        }
        QCOMPARE(texts, (QStringList{"Connecting to 10.1.1.1:23073...", "Bob joining game (1.2.3.4:23073)",
                                     "/password ***", "[Bob] past<CR>midnight", "a line without time", "last"}));
        auto at = [](int d, int h, int m, int s) {
            return QDateTime(QDate(2026, 12, d), QTime(h, m, s)).toSecsSinceEpoch();
        };
        QCOMPARE(times, (QList<qint64>{at(15, 23, 59, 0), at(15, 23, 59, 30), at(15, 23, 59, 40), at(16, 0, 0, 10),
                                       at(16, 0, 0, 10), at(17, 8, 0, 1)}));
        QCOMPARE(p.lines[0].server.endpoint, QStringLiteral("10.1.1.1:23073"));
        QCOMPARE(p.lines[3].kind, LineKind::Chat);
        QCOMPARE(p.lines[5].server.endpoint, QString());
        QCOMPARE(p.players.size(), 1);
        QCOMPARE(p.players[0].name, QStringLiteral("Bob"));
        QCOMPARE(p.players[0].ip, QStringLiteral("1.2.3.4"));
        QVERIFY(p.players[0].joined);
    }
};

QTEST_GUILESS_MAIN(TestHistoryLine)
#include "tst_history_line.moc"
