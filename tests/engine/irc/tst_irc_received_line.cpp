/*
 * Tests IrcReceivedLine, which cuts a PRIVMSG line into sender name, ident, host, channel and
 * message, splits a message into words with double-quote grouping, and quotes a single word back.
 * Each test pairs a _data table with a check that makes one call per row. cut finds its markers
 * independently of each other, so rows with markers in an odd order show the parts it yields
 * rather than a rejection.
 */
#include "irc/irc_received_line.h"

#include <QTest>

using morva::IrcReceivedLine;
using Words = QList<QByteArray>;

class tst_IrcReceivedLine : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cut_data();
    void cut();
    void words_data();
    void words();
    void quoted_data();
    void quoted();
};

void tst_IrcReceivedLine::cut_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("cuts");
    QTest::addColumn<Words>("parts"); // name, ident, host, channel, message

    QTest::newRow("channel message") << QByteArray(":bob!u@h PRIVMSG #chan :hello all") << true
                                     << Words{"bob", "u", "h", "#chan", "hello all"};
    QTest::newRow("private message") << QByteArray(":bob!~u@1.2.3.4 PRIVMSG morva :hi") << true
                                     << Words{"bob", "~u", "1.2.3.4", "morva", "hi"};
    QTest::newRow("message of spaces") << QByteArray(":bob!u@h PRIVMSG #c :   ") << true
                                       << Words{"bob", "u", "h", "#c", "   "};
    // The message starts after the first ' :', so a later ' :' stays inside it.
    QTest::newRow("first ' :' ends the target")
        << QByteArray(":bob!u@h PRIVMSG #c :a :b") << true << Words{"bob", "u", "h", "#c", "a :b"};
    // The name runs to the first '!' and the host starts after the first '@'. With '@' before '!',
    // the ident between them is empty and the host keeps the '!'.
    QTest::newRow("'@' before '!' gives an empty ident")
        << QByteArray(":b@x!u@h PRIVMSG #c :m") << true << Words{"b@x", "", "x!u@h", "#c", "m"};
    // Without both '!' and '@' in the prefix the line is refused, even for PRIVMSG, and the JOIN
    // row below is refused although its prefix has them.
    QTest::newRow("server notice") << QByteArray(":irc.test NOTICE * :hello") << false << Words{};
    QTest::newRow("prefix without ! and @") << QByteArray(":irc.test PRIVMSG #c :hi") << false << Words{};
    QTest::newRow("join") << QByteArray(":bob!u@h JOIN :#chan") << false << Words{};
    // The name runs from the leading ':' to the first '!', so it takes in the server text. The
    // first ' :' comes before 'PRIVMSG ', so the channel between them is empty and the message is
    // everything after that ' :'. cut still returns true.
    QTest::newRow("markers out of order give an empty cut")
        << QByteArray(":irc.test 001 morva :Welcome bob!u@h PRIVMSG x :y") << true
        << Words{"irc.test 001 morva :Welcome bob", "u", "h", "", "Welcome bob!u@h PRIVMSG x :y"};
    QTest::newRow("PING") << QByteArray("PING :irc.test") << false << Words{};
}

void tst_IrcReceivedLine::cut()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, cuts);
    QFETCH(Words, parts);
    IrcReceivedLine c;
    QCOMPARE(IrcReceivedLine::cut(line, c), cuts);
    // The fields are compared only when cut succeeds, so rows that do not cut carry no parts.
    if (cuts)
        QCOMPARE((Words{c.senderName, c.senderIdent, c.senderHost, c.channel, c.message}), parts);
}

void tst_IrcReceivedLine::words_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<Words>("words");

    QTest::newRow("two words") << QByteArray("hello all") << Words{"hello", "all"};
    // Tabs and the 0x01 control byte separate words just as spaces do.
    QTest::newRow("runs of blanks and tabs") << QByteArray("  a \t\x01 b  ") << Words{"a", "b"};
    QTest::newRow("quoted words keep their blank") << QByteArray("say \"two words\"") << Words{"say", "two words"};
    // A word that opens with a quote runs to the next lone quote, and a doubled quote inside it
    // gives one quote.
    QTest::newRow("doubled quote stands for one") << QByteArray("\"a \"\"b\"\" c\" d") << Words{"a \"b\" c", "d"};
    QTest::newRow("quote inside a word is plain") << QByteArray("a\"b c\"") << Words{"a\"b", "c\""};
    // A closing quote ends the word even when no blank follows it.
    QTest::newRow("text after a closing quote is the next word") << QByteArray("\"ab\"cd") << Words{"ab", "cd"};
    QTest::newRow("unclosed quote runs to the end") << QByteArray("x \"open end") << Words{"x", "open end"};
    // Empty quotes give an empty word, while blanks alone give none.
    QTest::newRow("empty quotes") << QByteArray("\"\" z") << Words{"", "z"};
    QTest::newRow("only spaces") << QByteArray("    ") << Words{};
    QTest::newRow("empty") << QByteArray() << Words{};
    // Bytes from 0x80 up are word bytes, not blanks.
    QTest::newRow("high bytes are not blanks") << QByteArray("\xe9t\xe9 ok") << Words{"\xe9t\xe9", "ok"};
}

void tst_IrcReceivedLine::words()
{
    QFETCH(QByteArray, message);
    QTEST(IrcReceivedLine::words(message), "words");
}

// quoted wraps a word in quotes when it holds a blank, a quote or a control byte, doubling any
// quote inside. A plain or empty word comes back unchanged.
void tst_IrcReceivedLine::quoted_data()
{
    QTest::addColumn<QByteArray>("word");
    QTest::addColumn<QByteArray>("passed");

    QTest::newRow("plain") << QByteArray("hello") << QByteArray("hello");
    QTest::newRow("blank") << QByteArray("two words") << QByteArray("\"two words\"");
    QTest::newRow("quote") << QByteArray("a\"b") << QByteArray("\"a\"\"b\"");
    // The literal is split because 'b' is a hex digit and would otherwise join the \x02 escape.
    QTest::newRow("control byte") << QByteArray("a\x02"
                                                "b")
                                  << QByteArray("\"a\x02"
                                                "b\"");
    QTest::newRow("empty") << QByteArray() << QByteArray();
}

void tst_IrcReceivedLine::quoted()
{
    QFETCH(QByteArray, word);
    QTEST(IrcReceivedLine::quoted(word), "passed");
}

QTEST_GUILESS_MAIN(tst_IrcReceivedLine)
#include "tst_irc_received_line.moc"
