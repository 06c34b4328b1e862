/*
 * Table-driven tests for parsing moderation targets and duration text. parses() runs each text
 * through parseModTarget, which gives either a ModTarget or a refusal string. A refusal must
 * contain the row's reason word. A target's writtenForm must equal the canonical text and parse
 * back to an equal target. matches() checks matchesPlayer against a name, address and hardware id,
 * takesWords() drains a string with repeated takeWord calls, and durations() and formats() check
 * parseDuration and formatDuration, where every accepted duration must also survive formatting and
 * re-parsing.
 */
#include "admin/duration_text.h"
#include "admin/mod_target.h"

#include <QTest>

using namespace morva;

// Registers ModTarget::Kind as a Qt meta type, which QVariant-based machinery such as QTest data
// columns needs for a custom type.
Q_DECLARE_METATYPE(ModTarget::Kind)

class TestModTarget : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void parses_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("chatAllowed");
        QTest::addColumn<QString>("written"); // empty: refused
        QTest::addColumn<QString>("reason");  // a word the refusal holds
        // A bare dotted quad with no prefix is read as an address, and surrounding spaces are
        // trimmed, as the next row shows.
        QTest::newRow("bare address") << "1.2.3.4" << false << "ip:1.2.3.4"
                                      << "";
        QTest::newRow("bare range") << " 10.0.0.0/8 " << false << "ip:10.0.0.0/8"
                                    << "";
        QTest::newRow("/32 written as the address") << "ip:1.2.3.4/32" << false << "ip:1.2.3.4"
                                                    << "";
        QTest::newRow("prefix any case") << "IP:192.168.0.0/16" << false << "ip:192.168.0.0/16"
                                         << "";
        QTest::newRow("/1") << "ip:128.0.0.0/1" << false << "ip:128.0.0.0/1"
                            << "";
        // Leading zeros are read as decimal, not octal: "010" is written as 10.
        QTest::newRow("leading zeros") << "010.001.0.1" << false << "ip:10.1.0.1"
                                       << "";
        // A /0 range spans all 2^32 addresses, so it is refused like a name made only of
        // wildcards.
        QTest::newRow("/0 is every player") << "0.0.0.0/0" << false << ""
                                            << "every address";
        // Host bits below the prefix are refused rather than silently masked.
        QTest::newRow("host bits set") << "10.1.2.3/8" << false << ""
                                       << "10.0.0.0/8";
        QTest::newRow("octet over 255") << "300.1.1.1" << false << ""
                                        << "not an IPv4";
        QTest::newRow("three octets") << "1.2.3" << false << ""
                                      << "not an IPv4";
        QTest::newRow("prefix over 32") << "1.2.3.4/33" << false << ""
                                        << "not an IPv4";
        QTest::newRow("empty prefix") << "1.2.3.4/" << false << ""
                                      << "not an IPv4";
        QTest::newRow("wildcard address") << "10.0.*.*" << false << ""
                                          << "not an IPv4";
        QTest::newRow("ip: with a name") << "ip:bob" << false << ""
                                         << "not an IPv4";
        // Text that is neither an address nor prefixed falls through to a name target, kept in the
        // case it was typed.
        QTest::newRow("bare name") << "Bob" << false << "name:Bob"
                                   << "";
        QTest::newRow("name with wildcards") << "*Cheat?r*" << false << "name:*Cheat?r*"
                                             << "";
        // The explicit "name:" prefix stops dotted text from being read as an address.
        QTest::newRow("name: prefix keeps an address-like name") << "name:1.2.3.4" << false << "name:1.2.3.4"
                                                                 << "";
        QTest::newRow("name with spaces") << "name: Big Bob* " << false << "name:Big Bob*"
                                          << "";
        QTest::newRow("only wildcards") << "*?*" << false << ""
                                        << "every player";
        QTest::newRow("empty name") << "name:" << false << ""
                                    << "empty";
        // Names are bounded at 48 characters: 49 are refused and exactly 48 are accepted.
        QTest::newRow("over the bound") << QString(49, QLatin1Char('a')) << false << ""
                                        << "longer than 48";
        QTest::newRow("at the bound") << QString(48, QLatin1Char('a')) << false
                                      << "name:" + QString(48, QLatin1Char('a')) << "";
        QTest::newRow("control character") << "name:Bo\tb" << false << ""
                                           << "control";
        // The "hwid:" prefix is matched in any case, but the value keeps the case it was typed in.
        // At most 11 characters are allowed, so the 12-character "A1B2C3D4E5F6" is refused.
        QTest::newRow("hwid") << "hwid:A1B2C3D4E5F" << false << "hwid:A1B2C3D4E5F"
                              << "";
        QTest::newRow("hwid any case prefix") << "HwId:abc" << false << "hwid:abc"
                                              << "";
        QTest::newRow("hwid too long") << "hwid:A1B2C3D4E5F6" << false << ""
                                       << "at most 11";
        QTest::newRow("hwid with a space") << "hwid:A1 B2" << false << ""
                                           << "printable";
        QTest::newRow("hwid empty") << "hwid:" << false << ""
                                    << "empty";
        // Chat targets depend on the chatAllowed flag; without it the refusal mentions the
        // watchlist.
        QTest::newRow("chat allowed") << "chat:free admin" << true << "chat:free admin"
                                      << "";
        QTest::newRow("chat not allowed") << "chat:free admin" << false << ""
                                          << "watchlist";
        QTest::newRow("chat empty") << "chat:" << true << ""
                                    << "empty";
        QTest::newRow("empty") << "  " << false << ""
                               << "empty";
    }
    // An empty written column means a refusal is expected, so only the alternative and the reason
    // substring are checked.
    void parses()
    {
        QFETCH(QString, text);
        QFETCH(bool, chatAllowed);
        QFETCH(QString, written);
        QFETCH(QString, reason);
        const auto parsed = parseModTarget(text, chatAllowed);
        if (written.isEmpty()) {
            QVERIFY2(std::holds_alternative<QString>(parsed), qPrintable(text));
            QVERIFY2(std::get<QString>(parsed).contains(reason), qPrintable(std::get<QString>(parsed)));
            return;
        }
        // An unexpected refusal fails the row with the refusal text itself as the message.
        if (const QString* refusal = std::get_if<QString>(&parsed))
            QFAIL(qPrintable(*refusal));
        QCOMPARE(writtenForm(std::get<ModTarget>(parsed)), written);
        // The written form reads back as the same target.
        const auto again = parseModTarget(written, chatAllowed);
        // The round trip uses the same chat flag, so a canonical form that the parser would read
        // differently fails here.
        QVERIFY(std::holds_alternative<ModTarget>(again));
        QCOMPARE(std::get<ModTarget>(again), std::get<ModTarget>(parsed));
    }

    void matches_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("ip");
        QTest::addColumn<QByteArray>("hwid");
        QTest::addColumn<bool>("match");
        QTest::newRow("exact name any case")
            << "name:BoB" << QByteArray("bob") << QByteArray("1.1.1.1") << QByteArray() << true;
        QTest::newRow("name is whole") << "name:Bob" << QByteArray("Bobby") << QByteArray("1.1.1.1") << QByteArray()
                                       << false;
        QTest::newRow("star") << "name:*cheat*" << QByteArray("xXCHEATERXx") << QByteArray() << QByteArray() << true;
        QTest::newRow("question mark is one")
            << "name:b?b" << QByteArray("bob") << QByteArray() << QByteArray() << true;
        QTest::newRow("question mark not none")
            << "name:b?b" << QByteArray("bb") << QByteArray() << QByteArray() << false;
        QTest::newRow("address") << "1.2.3.4" << QByteArray("x") << QByteArray("1.2.3.4") << QByteArray() << true;
        QTest::newRow("other address") << "1.2.3.4" << QByteArray("x") << QByteArray("1.2.3.5") << QByteArray()
                                       << false;
        QTest::newRow("/8 first") << "10.0.0.0/8" << QByteArray("x") << QByteArray("10.0.0.0") << QByteArray() << true;
        QTest::newRow("/8 last") << "10.0.0.0/8" << QByteArray("x") << QByteArray("10.255.255.255") << QByteArray()
                                 << true;
        QTest::newRow("/8 past") << "10.0.0.0/8" << QByteArray("x") << QByteArray("11.0.0.0") << QByteArray() << false;
        QTest::newRow("/1 high half") << "128.0.0.0/1" << QByteArray("x") << QByteArray("200.1.1.1") << QByteArray()
                                      << true;
        QTest::newRow("/1 low half") << "128.0.0.0/1" << QByteArray("x") << QByteArray("127.255.255.255")
                                     << QByteArray() << false;
        QTest::newRow("/31") << "192.168.1.2/31" << QByteArray("x") << QByteArray("192.168.1.3") << QByteArray()
                             << true;
        QTest::newRow("/31 outside") << "192.168.1.2/31" << QByteArray("x") << QByteArray("192.168.1.4") << QByteArray()
                                     << false;
        // An address target never matches a player without an address, even when the player's name
        // is that address text.
        QTest::newRow("ip target, no address")
            << "1.2.3.4" << QByteArray("1.2.3.4") << QByteArray() << QByteArray() << false;
        QTest::newRow("hwid any case") << "hwid:abC12" << QByteArray("x") << QByteArray() << QByteArray("ABC12")
                                       << true;
        // Hardware ids compare whole and in any case; a target that is a prefix of the player's id
        // does not match.
        QTest::newRow("hwid exact, not a prefix")
            << "hwid:ABC" << QByteArray("x") << QByteArray() << QByteArray("ABC12") << false;
        QTest::newRow("hwid unknown") << "hwid:ABC" << QByteArray("x") << QByteArray() << QByteArray() << false;
        // Chat targets describe words said, not a player, so matchesPlayer is false even for a
        // matching name.
        QTest::newRow("chat never a player")
            << "chat:bob" << QByteArray("bob") << QByteArray() << QByteArray() << false;
    }
    void matches()
    {
        QFETCH(QString, target);
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, ip);
        QFETCH(QByteArray, hwid);
        QFETCH(bool, match);
        // Parsing with chat allowed lets the chat row yield a target, and every row here must
        // parse.
        const auto parsed = parseModTarget(target, true);
        QVERIFY(std::holds_alternative<ModTarget>(parsed));
        QCOMPARE(matchesPlayer(std::get<ModTarget>(parsed), name, ip, hwid), match);
    }

    // Words split on runs of spaces. Double quotes group words and are dropped, even right after a
    // kind prefix. An unclosed quote stays in the word and splitting goes on as normal.
    void takesWords_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("words");
        QTest::newRow("plain") << "Bob 2h  cheating a lot" << QStringList{"Bob", "2h", "cheating", "a", "lot"};
        QTest::newRow("quoted") << "\"Big Bob*\" 1d" << QStringList{"Big Bob*", "1d"};
        QTest::newRow("quoted after a kind") << "name:\"Big Bob\" x" << QStringList{"name:Big Bob", "x"};
        QTest::newRow("unclosed quote is a word") << "\"Big Bob" << QStringList{"\"Big", "Bob"};
    }
    void takesWords()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, words);
        QStringList got;
        QString rest = text;
        // takeWord removes the leading word from rest; the first empty word ends the loop.
        for (QString w = takeWord(rest); !w.isEmpty(); w = takeWord(rest))
            got.append(w);
        QCOMPARE(got, words);
    }

    // A duration is one positive integer with one unit letter (s, m, h, d or w) in any case. The
    // bound is ten years as 3653 days, so 3653 × 86400 = 315,619,200 seconds is accepted and 3654d
    // is refused.
    void durations_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("seconds"); // -1: refused
        QTest::newRow("seconds") << "30s" << qint64(30);
        QTest::newRow("minutes") << "10m" << qint64(600);
        QTest::newRow("hours any case") << "2H" << qint64(7200);
        QTest::newRow("days") << "7d" << qint64(7 * 86400);
        QTest::newRow("weeks") << "2w" << qint64(14 * 86400);
        QTest::newRow("ten years") << "3653d" << qint64(3653) * 86400;
        QTest::newRow("past ten years") << "3654d" << qint64(-1);
        QTest::newRow("huge number") << "99999999999s" << qint64(-1);
        QTest::newRow("zero") << "0m" << qint64(-1);
        QTest::newRow("no unit") << "30" << qint64(-1);
        QTest::newRow("unknown unit") << "3y" << qint64(-1);
        QTest::newRow("two units") << "1h30m" << qint64(-1);
        QTest::newRow("negative") << "-5m" << qint64(-1);
        QTest::newRow("fraction") << "1.5h" << qint64(-1);
        QTest::newRow("empty") << "" << qint64(-1);
        QTest::newRow("a word") << "cheating" << qint64(-1);
    }
    void durations()
    {
        QFETCH(QString, text);
        QFETCH(qint64, seconds);
        const std::optional<qint64> parsed = parseDuration(text);
        // value_or(-1) folds a refusal into the column's sentinel, so one compare covers both
        // outcomes.
        QCOMPARE(parsed.value_or(-1), seconds);
        // For each accepted row, formatDuration's output must itself be text that parseDuration
        // reads back to the same number of seconds.
        if (parsed)
            QCOMPARE(parseDuration(formatDuration(*parsed)), parsed);
    }

    // The rows never show more than two units, the larger first. For example, 3600 + 3540 + 30 =
    // 7170 seconds is "1h 59m" with the 30 seconds dropped. Weeks are used only for whole weeks:
    // 10 days stays "10d", while 14 days is "2w".
    void formats_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << qint64(0) << "0s";
        QTest::newRow("seconds") << qint64(45) << "45s";
        QTest::newRow("minute and seconds") << qint64(90) << "1m 30s";
        QTest::newRow("whole hours") << qint64(7200) << "2h";
        QTest::newRow("hours and minutes, seconds dropped") << qint64(3600 + 59 * 60 + 30) << "1h 59m";
        QTest::newRow("days and hours") << qint64(86400 + 3 * 3600) << "1d 3h";
        QTest::newRow("ten days, not weeks") << qint64(10 * 86400) << "10d";
        QTest::newRow("whole weeks") << qint64(14 * 86400) << "2w";
    }
    void formats()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, text);
        QCOMPARE(formatDuration(seconds), text);
    }
};

// QTEST_GUILESS_MAIN builds a main without a GUI application. The moc include is needed because
// the Q_OBJECT class is defined in this .cpp file.
QTEST_GUILESS_MAIN(TestModTarget)
#include "tst_mod_target.moc"
