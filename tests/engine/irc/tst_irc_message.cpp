/*
 * Checks the IRC line parser with data-driven rows. parse_data and ctcp_data each list raw lines
 * with the fields they must yield, and parse and ctcp run every row through IrcMessage::parse,
 * comparing each getter with its column via QTEST. The parse rows cover prefixes with and without
 * ident or host, numerics, trailing and plain last parameters, line endings, and input that must
 * be rejected or taken as it is. The CTCP rows check that a leading 0x01 mark in a PRIVMSG or
 * NOTICE trailing makes a CTCP message, while the same text in a PART, or without the mark, does
 * not.
 */
#include "irc/irc_message.h"

#include <QTest>

using morva::IrcMessage;

class tst_IrcMessage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void parse_data();
    void parse();
    void ctcp_data();
    void ctcp();
};

using Params = QList<QByteArray>;

// One row per case, with the columns in the order parse checks the getters. numeric is -1 for any
// command that is not exactly three digits. A trailing parameter, when present, is the last entry
// of params, and hasTrailing is set.
void tst_IrcMessage::parse_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QByteArray>("prefix");
    QTest::addColumn<QByteArray>("nick");
    QTest::addColumn<QByteArray>("ident");
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<int>("numeric");
    QTest::addColumn<Params>("params");
    QTest::addColumn<bool>("hasTrailing");

    // The nick!ident@host prefix is split at '!' and '@', the CR LF is dropped, and the trailing
    // text keeps its inner space.
    QTest::newRow("channel privmsg, CR LF")
        << QByteArray(":bob!u@h.example PRIVMSG #chan :hello all\r\n") << true << QByteArray("bob!u@h.example")
        << QByteArray("bob") << QByteArray("u") << QByteArray("h.example") << QByteArray("PRIVMSG") << -1
        << Params{"#chan", "hello all"} << true;
    QTest::newRow("private privmsg, LF only")
        << QByteArray(":bob!~u@1.2.3.4 PRIVMSG morva :hi\n") << true << QByteArray("bob!~u@1.2.3.4")
        << QByteArray("bob") << QByteArray("~u") << QByteArray("1.2.3.4") << QByteArray("PRIVMSG") << -1
        << Params{"morva", "hi"} << true;
    // Only the first ' :' starts the trailing, so later colons and doubled spaces belong to the
    // text.
    QTest::newRow("trailing keeps colons and double spaces")
        << QByteArray(":a!b@c PRIVMSG #c :x :y  z") << true << QByteArray("a!b@c") << QByteArray("a") << QByteArray("b")
        << QByteArray("c") << QByteArray("PRIVMSG") << -1 << Params{"#c", "x :y  z"} << true;
    // A colon with nothing after it still gives a parameter: an empty last entry, with hasTrailing
    // true.
    QTest::newRow("empty trailing") << QByteArray(":a!b@c PRIVMSG #c :") << true << QByteArray("a!b@c")
                                    << QByteArray("a") << QByteArray("b") << QByteArray("c") << QByteArray("PRIVMSG")
                                    << -1 << Params{"#c", ""} << true;
    // A prefix with neither '!' nor '@' lands whole in nick, and ident and host stay empty.
    QTest::newRow("server notice") << QByteArray(":irc.test NOTICE * :*** Looking up your hostname\r\n") << true
                                   << QByteArray("irc.test") << QByteArray("irc.test") << QByteArray() << QByteArray()
                                   << QByteArray("NOTICE") << -1 << Params{"*", "*** Looking up your hostname"} << true;
    // Numerics are read as numbers, so '001' gives 1.
    QTest::newRow("welcome 001") << QByteArray(":irc.test 001 morva :Welcome to IRC morva!~morva@127.0.0.1") << true
                                 << QByteArray("irc.test") << QByteArray("irc.test") << QByteArray() << QByteArray()
                                 << QByteArray("001") << 1 << Params{"morva", "Welcome to IRC morva!~morva@127.0.0.1"}
                                 << true;
    QTest::newRow("names 353") << QByteArray(":irc.test 353 morva = #chan :@op +voiced morva") << true
                               << QByteArray("irc.test") << QByteArray("irc.test") << QByteArray() << QByteArray()
                               << QByteArray("353") << 353 << Params{"morva", "=", "#chan", "@op +voiced morva"}
                               << true;
    QTest::newRow("end of names 366") << QByteArray(":irc.test 366 morva #chan :End of NAMES list") << true
                                      << QByteArray("irc.test") << QByteArray("irc.test") << QByteArray()
                                      << QByteArray() << QByteArray("366") << 366
                                      << Params{"morva", "#chan", "End of NAMES list"} << true;
    QTest::newRow("nick in use 433 before registration")
        << QByteArray(":irc.test 433 * morva :Nickname already in use") << true << QByteArray("irc.test")
        << QByteArray("irc.test") << QByteArray() << QByteArray() << QByteArray("433") << 433
        << Params{"*", "morva", "Nickname already in use"} << true;
    // With no prefix, prefix, nick, ident and host all stay empty.
    QTest::newRow("PING without prefix") << QByteArray("PING :irc.test\r\n") << true << QByteArray() << QByteArray()
                                         << QByteArray() << QByteArray() << QByteArray("PING") << -1
                                         << Params{"irc.test"} << true;
    // Without a colon the last word is still a parameter, and only hasTrailing tells the two forms
    // apart, as the two JOIN rows below also show.
    QTest::newRow("PING token without colon")
        << QByteArray("PING 12345") << true << QByteArray() << QByteArray() << QByteArray() << QByteArray()
        << QByteArray("PING") << -1 << Params{"12345"} << false;
    QTest::newRow("JOIN with colon") << QByteArray(":morva!~morva@127.0.0.1 JOIN :#chan") << true
                                     << QByteArray("morva!~morva@127.0.0.1") << QByteArray("morva")
                                     << QByteArray("~morva") << QByteArray("127.0.0.1") << QByteArray("JOIN") << -1
                                     << Params{"#chan"} << true;
    QTest::newRow("JOIN without colon") << QByteArray(":bob!u@h JOIN #chan") << true << QByteArray("bob!u@h")
                                        << QByteArray("bob") << QByteArray("u") << QByteArray("h") << QByteArray("JOIN")
                                        << -1 << Params{"#chan"} << false;
    QTest::newRow("PART with reason") << QByteArray(":bob!u@h PART #chan :bye now") << true << QByteArray("bob!u@h")
                                      << QByteArray("bob") << QByteArray("u") << QByteArray("h") << QByteArray("PART")
                                      << -1 << Params{"#chan", "bye now"} << true;
    QTest::newRow("KICK") << QByteArray(":op!o@h KICK #chan morva :go away") << true << QByteArray("op!o@h")
                          << QByteArray("op") << QByteArray("o") << QByteArray("h") << QByteArray("KICK") << -1
                          << Params{"#chan", "morva", "go away"} << true;
    // The command is upper-cased, and runs of spaces count as one separator, so no empty
    // parameters appear.
    QTest::newRow("lower-case command, runs of spaces")
        << QByteArray(":bob!u@h   privmsg   #chan   :x") << true << QByteArray("bob!u@h") << QByteArray("bob")
        << QByteArray("u") << QByteArray("h") << QByteArray("PRIVMSG") << -1 << Params{"#chan", "x"} << true;
    // With '@' but no '!', ident stays empty and the host is what follows '@'.
    QTest::newRow("nick@host without ident")
        << QByteArray(":bob@h QUIT") << true << QByteArray("bob@h") << QByteArray("bob") << QByteArray()
        << QByteArray("h") << QByteArray("QUIT") << -1 << Params{} << false;
    QTest::newRow("ERROR") << QByteArray("ERROR :Closing connection\r\n") << true << QByteArray() << QByteArray()
                           << QByteArray() << QByteArray() << QByteArray("ERROR") << -1 << Params{"Closing connection"}
                           << true;
    // Four digits stay as the command text but give no numeric.
    QTest::newRow("four digits are no numeric")
        << QByteArray(":s 0012 x") << true << QByteArray("s") << QByteArray("s") << QByteArray() << QByteArray()
        << QByteArray("0012") << -1 << Params{"x"} << false;
    // The next four rows have no command and are all invalid, yet a prefix that was read is still
    // reported, as 'prefix only' shows.
    QTest::newRow("empty line") << QByteArray("\r\n") << false << QByteArray() << QByteArray() << QByteArray()
                                << QByteArray() << QByteArray() << -1 << Params{} << false;
    QTest::newRow("prefix only") << QByteArray(":lonely") << false << QByteArray("lonely") << QByteArray("lonely")
                                 << QByteArray() << QByteArray() << QByteArray() << -1 << Params{} << false;
    QTest::newRow("bare colon") << QByteArray(":") << false << QByteArray() << QByteArray() << QByteArray()
                                << QByteArray() << QByteArray() << -1 << Params{} << false;
    QTest::newRow("spaces only") << QByteArray("    ") << false << QByteArray() << QByteArray() << QByteArray()
                                 << QByteArray() << QByteArray() << -1 << Params{} << false;
    // The length 9 is passed because the text holds a NUL byte, which would otherwise end the
    // QByteArray after one byte. The bytes up to the first space become the command unchanged, so
    // the row counts as valid.
    QTest::newRow("binary garbage") << QByteArray("\xff\x00\x01 !@ :\x02", 9) << true << QByteArray() << QByteArray()
                                    << QByteArray() << QByteArray() << QByteArray("\xff\x00\x01", 3) << -1
                                    << Params{"!@", "\x02"} << true;
}

// Every getter is checked against its column for every row, the invalid ones included.
void tst_IrcMessage::parse()
{
    QFETCH(QByteArray, line);
    const IrcMessage m = IrcMessage::parse(line);
    QTEST(m.isValid(), "valid");
    QTEST(m.prefix(), "prefix");
    QTEST(m.nick(), "nick");
    QTEST(m.ident(), "ident");
    QTEST(m.host(), "host");
    QTEST(m.command(), "command");
    QTEST(m.numeric(), "numeric");
    QTEST(m.params(), "params");
    QTEST(m.hasTrailing(), "hasTrailing");
    // Whatever ending the input had, line() must come back without a final CR or LF, even for the
    // empty-line row.
    QVERIFY(!m.line().endsWith('\n') && !m.line().endsWith('\r'));
}

// Each row gives a raw line, whether it is CTCP, and the expected command and arguments, both
// empty when it is not.
void tst_IrcMessage::ctcp_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("isCtcp");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("args");

    QTest::newRow("VERSION request") << QByteArray(":bob!u@h PRIVMSG morva :\x01VERSION\x01") << true
                                     << QByteArray("VERSION") << QByteArray();
    // The literal is split because 'c' is a hex digit and would otherwise join the \x01 escape,
    // and the same holds for 'A' in ACTION below. The command is upper-cased, and a missing
    // closing mark is accepted.
    QTest::newRow("lower case, no closing mark") << QByteArray(":bob!u@h PRIVMSG morva :\x01"
                                                               "clientinfo")
                                                 << true << QByteArray("CLIENTINFO") << QByteArray();
    // The arguments are the text after the first space, without the closing mark.
    QTest::newRow("ACTION with text") << QByteArray(":bob!u@h PRIVMSG #chan :\x01"
                                                    "ACTION waves hi\x01")
                                      << true << QByteArray("ACTION") << QByteArray("waves hi");
    // NOTICE lines carry CTCP too, as replies do.
    QTest::newRow("reply in NOTICE") << QByteArray(":m!u@h NOTICE bob :\x01VERSION MORVA Bot\x01") << true
                                     << QByteArray("VERSION") << QByteArray("MORVA Bot");
    QTest::newRow("plain message") << QByteArray(":bob!u@h PRIVMSG #chan :VERSION") << false << QByteArray()
                                   << QByteArray();
    // A mark with no command after it is not CTCP.
    QTest::newRow("lone mark") << QByteArray(":bob!u@h PRIVMSG #chan :\x01") << false << QByteArray() << QByteArray();
    // A PART reason shaped like CTCP is not taken as one.
    QTest::newRow("not a message") << QByteArray(":bob!u@h PART #chan :\x01VERSION\x01") << false << QByteArray()
                                   << QByteArray();
}

// The CTCP getters are checked on every row, so a non-CTCP line must give an empty command and
// empty arguments.
void tst_IrcMessage::ctcp()
{
    QFETCH(QByteArray, line);
    const IrcMessage m = IrcMessage::parse(line);
    QTEST(m.isCtcp(), "isCtcp");
    QTEST(m.ctcpCommand(), "command");
    QTEST(m.ctcpArgs(), "args");
}

QTEST_GUILESS_MAIN(tst_IrcMessage)
#include "tst_irc_message.moc"
