/*
 * Drives ScriptInterpreter line by line against RecordingHost, a ScriptHost that turns each call
 * into a text, so a row compares the effects of a whole script at once. Variable tables are built
 * as the runner builds them: event variables first, then the built-ins in a fixed order with a
 * row's overrides, and run() feeds the lines in order after resetting the condition, stopping at
 * the first line that fails. Table rows cover statements, conditions and values from players that
 * must not alter what a script does; smaller tests cover failed sends and the condition state kept
 * between runs. The last test runs random scripts through both the prepared path, a VariableTable
 * and ScriptLine, and reference::ReferenceInterpreter, and requires identical results line by
 * line.
 */
#include "automation/script_host.h"
#include "automation/script_interpreter.h"
#include "reference_interpreter.h"

#include <QRandomGenerator>
#include <QTest>

using namespace morva;

namespace {

// Records every statement's effect as one text, so a row compares the whole run at once.
struct RecordingHost final : ScriptHost {
    // Every host call appends one text in call order, which rows compare as a whole.
    QList<QByteArray> effects;
    // When set, every server command fails, which ends the run at that line.
    bool sendsFail = false;
    // Appending to exactly this name fails; statements() sets it to "bad.txt".
    QByteArray failingFile;

    void ircMessage(const QByteArray& t) override { effects << "irc " + t; }
    void adminAlert(int server, const QByteArray& t) override
    {
        effects << "alert " + QByteArray::number(server) + " " + t;
    }
    // The interval arrives in milliseconds: a script's 120 seconds is recorded as 120000.
    void addTimer(int server, const QByteArray& name, const QByteArray& file, int loop, int ms) override
    {
        effects << "timer " + QByteArray::number(server) + " " + name + "|" + file + "|" + QByteArray::number(loop) +
                       "|" + QByteArray::number(ms);
    }
    void ircToggle() override { effects << "kill"; }
    void hideNextLine() override { effects << "hide"; }
    void hideNextLog() override { effects << "hidelog"; }
    void clearConsole(int server) override { effects << "clear " + QByteArray::number(server); }
    void write(int server, const QByteArray& t) override { effects << "write " + t; }
    // Returning false for failingFile lets a row show that a failed write ends the run.
    bool appendToFile(const QByteArray& name, const QByteArray& line) override
    {
        if (name == failingFile)
            return false;
        effects << "file " + name + "|" + line;
        return true;
    }
    bool sendCommand(int server, const QByteArray& line) override
    {
        if (sendsFail)
            return false;
        effects << "send " + line;
        return true;
    }
    // Receives the line as written, before substitution, with the server it was meant for.
    void lineSkipped(int server, const QByteArray& line) override
    {
        effects << "skipped " + QByteArray::number(server) + " " + line;
    }
};

// The built-in variables in their fixed order, with values that begin none of the texts used
// below unless a row overrides them: tab 2 of 2 named Server2, prefix '!', bot nick 'Morva'.
QList<std::pair<QByteArray, QByteArray>> builtins()
{
    // Rows rely on this order and these values: the interpreter sees the built-ins in this
    // sequence, and several rows only pass because a value such as "!" or "Morva" stands at its
    // place.
    return {{"$VERSION", "MORVA version 1.2.7(Build 14)"},
            {"$CLOCK", "14:02:11"},
            {"$SERVER_NAME", "Server2"},
            {"$SERVER_NUM", "2"},
            {"$PREFIX", "!"},
            {"$BOTNICK", "Morva"},
            {"$SERVER_COUNT", "2"},
            {"$ALPHA_PLAYERS", "7"},
            {"$BRAVO_PLAYERS", "8"},
            {"$CHARLIE_PLAYERS", "9"},
            {"$DELTA_PLAYERS", "9"},
            {"$MAXPLAYERS", "16"},
            {"$ALPHA_SCORE", "9"},
            {"$BRAVO_SCORE", "9"},
            {"$CHARLIE_SCORE", "9"},
            {"$DELTA_SCORE", "9"},
            {"$NEXTMAP", "ctf_Run"},
            {"$MAP", "ctf_Ash"}};
}

using Vars = QList<QByteArray>; // name, value, name, value ...

// Parallel lists, names[i] with values[i]; the random test may leave one value fewer than names.
struct Table {
    QList<QByteArray> names;
    QList<QByteArray> values;
};

// Event variables first, then the built-ins with the row's overrides.
Table table(const Vars& event, const Vars& overrides)
{
    Table t;
    // Event variables come in name and value pairs; a trailing name without a value is dropped.
    for (qsizetype i = 0; i + 1 < event.size(); i += 2) {
        t.names << event.at(i);
        t.values << event.at(i + 1);
    }
    for (auto [name, value] : builtins()) {
        // An override counts only when found at an even index, that is as a name: with
        // {"$ALPHA_PLAYERS", "4"} the index is 0 and the value "4" replaces the default "7".
        const qsizetype o = overrides.indexOf(name);
        t.names << name;
        t.values << (o >= 0 && o % 2 == 0 ? overrides.at(o + 1) : value);
    }
    return t;
}

// A run as the runner does it: every line in order until one fails.
void run(ScriptInterpreter& in, const QList<QByteArray>& lines, const Table& t, int server = 1)
{
    // A run always starts outside any condition, so an if left open by an earlier run on the same
    // interpreter does not skip lines here.
    in.resetCondition();
    for (const QByteArray& l : lines)
        if (!in.ParseScript(l, t.names, t.values, server))
            return;
}

} // namespace

class TestScriptInterpreter : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void statements_data()
    {
        QTest::addColumn<QList<QByteArray>>("lines");
        QTest::addColumn<Vars>("event");
        QTest::addColumn<Vars>("overrides");
        QTest::addColumn<QList<QByteArray>>("effects");

        // A joining player's name and an IP in the 10.x range, used by several rows.
        const Vars join{"$PLAYER_NAME", "Major", "$PLAYER_IP", "10.1.2.3"};
        QTest::newRow("greeting, else after a matching if skips")
            << QList<QByteArray>{"# greet $PLAYER_NAME",
                                 "/say Welcome to $SERVER_NAME, $PLAYER_NAME!",
                                 "if $PLAYER_IP = 10.*",
                                 "write LAN player $PLAYER_NAME",
                                 "else",
                                 "IRCmsg $PLAYER_NAME joined $SERVER_NAME",
                                 "endif",
                                 "write after"}
            << join << Vars{}
            << QList<QByteArray>{"send /say Welcome to Server2, Major!", "write LAN player Major", "write after"};
        // With $MESSAGE equal to "hello" the <> test fails, so WRITEFILE is skipped; the timer
        // after endif runs with 120 seconds turned into 120000 ms.
        QTest::newRow("unequal test skips until endif, then a timer")
            << QList<QByteArray>{"if $MESSAGE <> hello", "WRITEFILE chat.txt $CLOCK $PLAYER_NAME: $MESSAGE", "endif",
                                 "TIMER reminder 3 120 script\\remind.txt"}
            << Vars{"$MESSAGE", "hello", "$PLAYER_NAME", "Bob"} << Vars{}
            << QList<QByteArray>{"timer 1 reminder|script\\remind.txt|3|120000"};
        // The expected effects show the else branch running after a held greater test as well.
        QTest::newRow("greater test holds and the following value leaves the else running")
            << QList<QByteArray>{"if $ALPHA_PLAYERS > $BRAVO_PLAYERS", "write more", "else", "write else", "endif"}
            << Vars{} << Vars{"$ALPHA_PLAYERS", "4", "$BRAVO_PLAYERS", "1"}
            << QList<QByteArray>{"write more", "write else"};
        // Keywords match in any case. "end if" is nothing, so the next Else still belongs to the
        // second IF, which held, and "write d" is skipped.
        QTest::newRow("keywords in any case; end if is nothing")
            << QList<QByteArray>{"If $PLAYER_NAME = x",
                                 "write a",
                                 "ELSE",
                                 "write b",
                                 "ENDIF",
                                 "IF $PLAYER_NAME = Bob",
                                 "write c",
                                 "end if",
                                 "Else",
                                 "write d",
                                 "Endif",
                                 "write e"}
            << Vars{"$PLAYER_NAME", "Bob"} << Vars{} << QList<QByteArray>{"write b", "write c", "write e"};
        // Overriding $SERVER_NUM to 1 makes a test on $ALPHA_PLAYERS equal to 10 fail, although
        // its value is exactly 10.
        QTest::newRow("an earlier built-in swallows the left side")
            << QList<QByteArray>{"if $ALPHA_PLAYERS = 10", "write equal", "endif"} << Vars{}
            << Vars{"$SERVER_NUM", "1", "$ALPHA_PLAYERS", "10"} << QList<QByteArray>{};
        // $PREFIX is "!" in the built-ins, and a compared value starting with it lets both
        // branches run.
        QTest::newRow("prefix value makes the else run as well")
            << QList<QByteArray>{"if $MESSAGE = !admin", "write then", "else", "write else", "endif"}
            << Vars{"$MESSAGE", "!admin"} << Vars{} << QList<QByteArray>{"write then", "write else"};
        // The same test on $ALPHA_PLAYERS passes or fails depending only on whether $BOTNICK is
        // empty, as the next row shows.
        QTest::newRow("an empty bot nick fails the equal test")
            << QList<QByteArray>{"if $ALPHA_PLAYERS = 4", "write four", "endif"} << Vars{}
            << Vars{"$BOTNICK", "", "$ALPHA_PLAYERS", "4"} << QList<QByteArray>{};
        QTest::newRow("with a bot nick the same test holds")
            << QList<QByteArray>{"if $ALPHA_PLAYERS = 4", "write four", "endif"} << Vars{}
            << Vars{"$ALPHA_PLAYERS", "4"} << QList<QByteArray>{"write four"};
        // A "?" value of $MESSAGE makes a plain equality on $SERVER_NAME fail, though Server2 is
        // its value.
        QTest::newRow("a value with wildcards is a pattern when the left side is sought")
            << QList<QByteArray>{"if $SERVER_NAME = Server2", "write same", "endif"} << Vars{"$MESSAGE", "?"} << Vars{}
            << QList<QByteArray>{};
        // An if on an unknown name holds, and with no endif its line still runs.
        QTest::newRow("unknown name holds")
            << QList<QByteArray>{"if $NOSUCH = 5", "write yes"} << Vars{} << Vars{} << QList<QByteArray>{"write yes"};
        QTest::newRow("isset with the variable")
            << QList<QByteArray>{"if ISSET $PLAYER_NAME",     "write set",   "endif",
                                 "if NOT ISSET $PLAYER_NAME", "write unset", "endif"}
            << join << Vars{} << QList<QByteArray>{"write set"};
        QTest::newRow("isset without the variable")
            << QList<QByteArray>{"if isset $PLAYER_NAME",     "write set",   "endif",
                                 "if not isset $PLAYER_NAME", "write unset", "endif"}
            << Vars{} << Vars{} << QList<QByteArray>{"write unset"};
        // Only "abc" and "4" hold against 3: 3 > 3 is false, as is 2 > 3.
        for (const char* name : {"abc", "4", "2", "3"}) {
            const bool holds = QByteArray(name) == "abc" || QByteArray(name) == "4";
            QTest::addRow("greater with player %s", name)
                << QList<QByteArray>{"if $PLAYER_NAME > 3", "write holds", "endif"} << Vars{"$PLAYER_NAME", name}
                << Vars{} << (holds ? QList<QByteArray>{"write holds"} : QList<QByteArray>{});
        }
        QTest::newRow("less test") << QList<QByteArray>{"if $PLAYER_NAME < 3", "write less", "endif",
                                                        "if $PLAYER_NAME < 1", "write no",   "endif"}
                                   << Vars{"$PLAYER_NAME", "2"} << Vars{} << QList<QByteArray>{"write less"};
        // The inner if is skipped with the outer one, and its endif closes both, so "write out"
        // runs.
        QTest::newRow("two ifs, one endif ends both")
            << QList<QByteArray>{"if $PLAYER_NAME = x", "if $PLAYER_NAME = Bob", "write inner", "endif", "write out"}
            << Vars{"$PLAYER_NAME", "Bob"} << Vars{} << QList<QByteArray>{"write out"};
        // Everything from the skip mark to endif is skipped, including a server command.
        QTest::newRow("skip mark until endif")
            << QList<QByteArray>{"{ note }", "write hidden", "/say hidden", "endif", "write shown"} << Vars{} << Vars{}
            << QList<QByteArray>{"write shown"};
        // A stray else and endif change nothing: both writes run.
        QTest::newRow("else and endif without an if are ignored")
            << QList<QByteArray>{"else", "write a", "endif", "write b"} << Vars{} << Vars{}
            << QList<QByteArray>{"write a", "write b"};
        QTest::newRow("a chat command stays a value")
            << QList<QByteArray>{"$MESSAGE", "write after", "/say $MESSAGE"} << Vars{"$MESSAGE", "/kick 3"} << Vars{}
            << QList<QByteArray>{"write after", "send /say /kick 3"};
        // Each value would read as a statement if put back into the line; none of them runs, and
        // the last line still does.
        QTest::newRow("values never become keywords")
            << QList<QByteArray>{"$A", "$B", "$C", "$D", "HIDE $E", "write$F", "$G 3 60 x.txt", "write done"}
            << Vars{"$A", "IF x", "$B", "KILL", "$C", "write hi", "$D", "WRITEFILE x.txt hi",
                    "$E", "LOG",  "$F", " y",   "$G", "TIMER t"}
            << Vars{} << QList<QByteArray>{"write done"};
        QTest::newRow("an if from a value does not open a condition")
            << QList<QByteArray>{"$A", "write x"} << Vars{"$A", "if a = b"} << Vars{} << QList<QByteArray>{"write x"};
        QTest::newRow("timer arguments from a value")
            << QList<QByteArray>{"TIMER $ARGS"} << Vars{"$ARGS", "t 2 30 script\\a b.txt"} << Vars{}
            << QList<QByteArray>{"timer 1 t|script\\a b.txt|2|30000"};
        // A repeat of 0 is passed on as 0. The second line has two spaces after the name, which
        // fails and ends the run.
        QTest::newRow("timer without end; two spaces end the run")
            << QList<QByteArray>{"TIMER t 0 60 script\\a.txt", "TIMER t  0 60 a.txt", "write never"} << Vars{} << Vars{}
            << QList<QByteArray>{"timer 1 t|script\\a.txt|0|60000"};
        // The repeat value is passed on as written, even 256; an interval of 1 second becomes 1000
        // ms.
        QTest::newRow("timer repeat passes on unchanged") << QList<QByteArray>{"timer t 256 1 a.txt"} << Vars{}
                                                          << Vars{} << QList<QByteArray>{"timer 1 t|a.txt|256|1000"};
        // 99999999 seconds times 1000 does not fit an int, and that ends the run with no timer
        // added.
        QTest::newRow("timer interval that overflows ends the run")
            << QList<QByteArray>{"TIMER t 1 99999999 a.txt", "write never"} << Vars{} << Vars{} << QList<QByteArray>{};
        // Three arguments are not a timer but not a failure either: the run goes on.
        QTest::newRow("timer needs four tokens")
            << QList<QByteArray>{"TIMER t 1 60", "write next"} << Vars{} << Vars{} << QList<QByteArray>{"write next"};
        // "write" alone and "writex" do nothing; only the one space after the keyword is cut, so
        // the next space stays in the text.
        QTest::newRow("write forms") << QList<QByteArray>{"write", "writex", "write  two spaces", "WRITE Upper"}
                                     << Vars{} << Vars{} << QList<QByteArray>{"write  two spaces", "write Upper"};
        // Each name that leaves the data directory is skipped without ending the run; only
        // logs\chat.txt and the name with ".." inside a word are written.
        QTest::newRow("write file inside the data directory only")
            << QList<QByteArray>{"WRITEFILE ..\\x.txt text",     "WRITEFILE C:\\x.txt text",
                                 "WRITEFILE /etc/x text",        "WRITEFILE \\x.txt text",
                                 "WRITEFILE a/../../x.txt text", "WRITEFILE logs\\chat.txt $PLAYER_NAME: hi",
                                 "writefile x..y.txt dots"}
            << Vars{"$PLAYER_NAME", "Bob"} << Vars{}
            << QList<QByteArray>{"file logs\\chat.txt|Bob: hi", "file x..y.txt|dots"};
        QTest::newRow("write file without text ends the run")
            << QList<QByteArray>{"WRITEFILE chat.txt", "write never"} << Vars{} << Vars{} << QList<QByteArray>{};
        QTest::newRow("write file failure ends the run")
            << QList<QByteArray>{"WRITEFILE bad.txt x", "write never"} << Vars{} << Vars{} << QList<QByteArray>{};
        // Extra words after HIDE LOG or KILL make the line do nothing; CLEAR and ADMINmsg pass on
        // the server, 1 here.
        QTest::newRow("flags, console, irc and alert statements")
            << QList<QByteArray>{"HIDE",
                                 "hide log",
                                 "Clear",
                                 "kill",
                                 "IRCmsg $PLAYER_NAME wants an admin",
                                 "ADMINmsg $PLAYER_NAME wants an admin",
                                 "HIDE LOG x",
                                 "KILL me"}
            << Vars{"$PLAYER_NAME", "Bob"} << Vars{}
            << QList<QByteArray>{
                   "hide", "hidelog", "clear 1", "kill", "irc Bob wants an admin", "alert 1 Bob wants an admin"};
        // A keyword without its argument does nothing and does not end the run.
        QTest::newRow("keyword alone is not a statement")
            << QList<QByteArray>{"IRCmsg", "ADMINmsg", "TIMER", "if"} << Vars{} << Vars{} << QList<QByteArray>{};
        // $$10 is read as $$1 followed by "0", so "one0" comes out, not "ten".
        QTest::newRow("tenth IRC word is the first word's variable plus 0")
            << QList<QByteArray>{"write $$10 $$2"}
            << Vars{"$$1", "one", "$$2", "two", "$$3", "3", "$$4", "4", "$$5",  "5",
                    "$$6", "6",   "$$7", "7",   "$$8", "8", "$$9", "9", "$$10", "ten"}
            << Vars{} << QList<QByteArray>{"write one0 two"};
        // A value is never searched for names again: chat or IRC text that names a variable stays text.
        QTest::newRow("a value naming its own variable stays as it is")
            << QList<QByteArray>{"write $A"} << Vars{"$A", "a$A"} << Vars{} << QList<QByteArray>{"write a$A"};
        // $B's value "$A" is not expanded, whether $B is used alone or right after $A.
        QTest::newRow("a value naming a later variable stays as it is")
            << QList<QByteArray>{"write $B", "write $A$B"} << Vars{"$A", "z", "$B", "$A"} << Vars{}
            << QList<QByteArray>{"write $A", "write z$A"};
        QTest::newRow("a value naming an earlier variable stays as it is")
            << QList<QByteArray>{"/say $B"} << Vars{"$A", "z", "$B", "$A $PLAYER_NAME"} << Vars{}
            << QList<QByteArray>{"send /say $A $PLAYER_NAME"};
    }

    void statements()
    {
        QFETCH(QList<QByteArray>, lines);
        QFETCH(Vars, event);
        QFETCH(Vars, overrides);
        QFETCH(QList<QByteArray>, effects);
        RecordingHost host;
        host.failingFile = "bad.txt";
        ScriptInterpreter in(host);
        run(in, lines, table(event, overrides));
        QCOMPARE(host.effects, effects);
    }

    // Values come from players and IRC users: each row states what such a value must not make the
    // script do, and the effects show that the script still does what it was written for.
    void hostileValues_data()
    {
        QTest::addColumn<QList<QByteArray>>("lines");
        QTest::addColumn<Vars>("event");
        QTest::addColumn<QList<QByteArray>>("effects");

        // Every IRC word names the next word's variable twice: once expanded again, the line doubles
        // per word (40 words would need 2^40 bytes).
        Vars words;
        QByteArray message;
        for (int i = 1; i <= 40; ++i) {
            const QByteArray next = "$$" + QByteArray::number(i + 1);
            words << "$$" + QByteArray::number(i) << next + next;
            message += next + next + ' ';
        }
        words << "$MESSAGE" << message;
        // $$1's value is not "!status", so the if fails, and "write $$1 $$2" prints the raw values
        // "$$2$$2 $$3$$3" with nothing expanded again.
        QTest::newRow("IRC words naming each other do not grow the line")
            << QList<QByteArray>{"if $$1 = !status", "IRCmsg status ok", "endif", "write $$1 $$2"} << words
            << QList<QByteArray>{"write $$2$$2 $$3$$3"};
        // Index 1 holds $$1's value; set to "!status", the same test now holds.
        Vars status = words;
        status[1] = "!status";
        QTest::newRow("the next !status is answered")
            << QList<QByteArray>{"if $$1 = !status", "IRCmsg status ok", "endif"} << status
            << QList<QByteArray>{"irc status ok"};

        // Twenty copies of a 4096-byte value push the line past 80000 bytes, so it is reported to
        // lineSkipped as written and the run ends there.
        const QByteArray data(4096, 'd');
        QByteArray twenty = "write";
        for (int i = 0; i < 20; ++i)
            twenty += " $DATA";
        QTest::newRow("a line past the bound is skipped and ends the run")
            << QList<QByteArray>{"write before", twenty, "/say never"} << Vars{"$DATA", data}
            << QList<QByteArray>{"write before", "skipped 1 " + twenty};
        // "write " takes 6 bytes, so the substituted line is exactly MaxLineLength long and still
        // runs.
        QTest::newRow("exactly at the bound still runs")
            << QList<QByteArray>{"write $DATA"} << Vars{"$DATA", QByteArray(ScriptInterpreter::MaxLineLength - 6, 'd')}
            << QList<QByteArray>{"write " + QByteArray(ScriptInterpreter::MaxLineLength - 6, 'd')};

        QTest::newRow("TIMER names from values run only scripts of the script folder")
            << QList<QByteArray>{"TIMER a 1 5 $$2", "TIMER b 1 5 $$3",
                                 "TIMER c 1 5 $$4", "TIMER d 1 5 script\\$$5.txt",
                                 "TIMER e 1 5 $$6", "write still running"}
            << Vars{"$$2",      "/etc/anything", "$$3",   "..\\..\\x", "$$4",
                    "chat.txt", "$$5",           "..\\x", "$$6",       "script\\remind.txt"}
            << QList<QByteArray>{"timer 1 e|script\\remind.txt|1|5000", "write still running"};
        QTest::newRow("literal TIMER names stay in the data directory")
            << QList<QByteArray>{"TIMER a 1 5 /etc/x.txt", "TIMER b 1 5 C:\\x.txt", "TIMER c 1 5 ..\\x.txt",
                                 "TIMER d 1 5 \\x.txt",    "TIMER e 1 5 other.txt", "TIMER f 1 5 script/a/b.txt"}
            << Vars{} << QList<QByteArray>{"timer 1 e|other.txt|1|5000", "timer 1 f|script/a/b.txt|1|5000"};
        QTest::newRow("WRITEFILE names from values never reach the script folder")
            << QList<QByteArray>{"WRITEFILE $$2 text",
                                 "WRITEFILE $$3 text",
                                 "WRITEFILE script\\$PLAYER_NAME.txt hi",
                                 "WRITEFILE ./$$2 text",
                                 "WRITEFILE logs\\$PLAYER_NAME.txt hi",
                                 "WRITEFILE script\\notes.txt $PLAYER_NAME"}
            << Vars{"$$2", "script\\evil.txt", "$$3", "Script/evil.txt", "$PLAYER_NAME", "Bob"}
            << QList<QByteArray>{"file logs\\Bob.txt|hi", "file script\\notes.txt|Bob"};
        // The 0x01 bytes written in the line reach IRC, while those in $MESSAGE's value are
        // removed, leaving "VERSION".
        QTest::newRow("no 0x01 from a value reaches IRC") << QList<QByteArray>{"IRCmsg \x01"
                                                                               "ACTION waves\x01 $MESSAGE"}
                                                          << Vars{"$MESSAGE", "\x01VERSION\x01"}
                                                          << QList<QByteArray>{"irc \x01"
                                                                               "ACTION waves\x01 VERSION"};
    }

    void hostileValues()
    {
        QFETCH(QList<QByteArray>, lines);
        QFETCH(Vars, event);
        QFETCH(QList<QByteArray>, effects);
        RecordingHost host;
        ScriptInterpreter in(host);
        const Table t = table(event, {});
        run(in, lines, t);
        QCOMPARE(host.effects, effects);
        // The memory a line takes is bounded whatever the values: measured on every line of the row.
        for (const QByteArray& l : lines) {
            // Substitution is measured apart from running: either it reports tooLong or the text
            // fits MaxLineLength, and fromValue is either empty or has one entry per byte of text.
            const auto sub = ScriptInterpreter::substitute(l, t.names, t.values);
            QVERIFY(sub.tooLong || sub.text.size() <= ScriptInterpreter::MaxLineLength);
            QVERIFY(sub.fromValue.isEmpty() || sub.fromValue.size() == sub.text.size());
        }
    }

    // The failed /say ends the run, so "write after" is never reached.
    void failedSendEndsTheRun()
    {
        RecordingHost host;
        host.sendsFail = true;
        ScriptInterpreter in(host);
        run(in, {"write before", "/say x", "write after"}, table({}, {}));
        QCOMPARE(host.effects, QList<QByteArray>{"write before"});
    }

    // LastLeft, LastRight and InIf stay as the last line left them; after the greater test
    // LastLeft is "1" and LastRight is empty.
    void comparisonStateCarriesOver()
    {
        RecordingHost host;
        ScriptInterpreter in(host);
        run(in, {"if $PLAYER_IP = 10.*"}, table({"$PLAYER_NAME", "Major", "$PLAYER_IP", "10.1.2.3"}, {}));
        QCOMPARE(in.LastLeft, QByteArray("10.1.2.3"));
        QCOMPARE(in.LastRight, QByteArray("10.*"));
        QVERIFY(in.InIf);

        run(in, {"if $ALPHA_PLAYERS > $BRAVO_PLAYERS"}, table({}, {"$ALPHA_PLAYERS", "4", "$BRAVO_PLAYERS", "1"}));
        QCOMPARE(in.LastLeft, QByteArray("1"));
        QCOMPARE(in.LastRight, QByteArray());

        // A new run starts outside any condition, but the last comparison is still there.
        in.Skipping = true;
        in.resetCondition();
        QVERIFY(!in.Skipping);
        QVERIFY(!in.InIf);
        QCOMPARE(in.LastLeft, QByteArray("1"));
    }

    // Lines are read and tables prepared ahead of a run for speed; on random scripts and tables
    // (wildcards, empty values, names inside names and values, keywords put in by values, lines
    // that grow past the bound) every line must do what the line-by-line reading did: same
    // effects, same result, same condition state, same substitution.
    void preparedLinesRunAsReadLineByLine()
    {
        // A fixed seed makes every failing round repeat on the next run.
        QRandomGenerator rng(20261215);
        // The pool holds names that are not variables, an empty name, a bare "$" and names
        // contained in other names.
        const QList<QByteArray> namePool{"$DATA", "$PLAYER_NAME", "$$1", "$$10", "$A", "$AB", "X", "",
                                         "$",     "$CLOCK",       "if",  "A$"};
        const QList<QByteArray> valuePool{"",
                                          "Bob",
                                          "10",
                                          "-3",
                                          "7",
                                          "*",
                                          "a*b",
                                          "?",
                                          "Bob*",
                                          "if x",
                                          "IF ",
                                          "/say hi",
                                          "=",
                                          "<>",
                                          "> 2",
                                          "$DATA",
                                          "$A",
                                          "\x01VERSION\x01",
                                          " spaced ",
                                          "ENDIF",
                                          "else",
                                          "12:00:01",
                                          "script\\x.txt",
                                          "HIDE",
                                          QByteArray(9000, 'v')};
        const QList<QByteArray> heads{"if ",
                                      "IF ",
                                      "If",
                                      "endif",
                                      "ENDIF",
                                      "else",
                                      "ELSE",
                                      "IRCmsg ",
                                      "ADMINmsg ",
                                      "TIMER ",
                                      "timer t 1 2 ",
                                      "KILL",
                                      "HIDE",
                                      "hide log",
                                      "CLEAR",
                                      "write ",
                                      "WRITEFILE ",
                                      "writefile logs\\f.txt ",
                                      "/",
                                      "/say ",
                                      "#",
                                      "{",
                                      "",
                                      "$DATA",
                                      "$A",
                                      "$$1"};
        const QList<QByteArray> parts{"$DATA",
                                      "$PLAYER_NAME",
                                      "$$1",
                                      "$$10",
                                      "$$1$$10",
                                      "$A",
                                      "$AB",
                                      "X",
                                      " = ",
                                      " <> ",
                                      " > ",
                                      " < ",
                                      "*",
                                      "?",
                                      "ISSET ",
                                      "NOT ISSET ",
                                      "5",
                                      "-2",
                                      " ",
                                      "Bob",
                                      "$CLOCK",
                                      "$SERVER_NAME",
                                      "$ALPHA_PLAYERS",
                                      "$BRAVO_PLAYERS",
                                      "\x01",
                                      "=",
                                      "<>",
                                      "$",
                                      "script\\t.txt",
                                      "$DATA$DATA$DATA$DATA$DATA$DATA$DATA$DATA"};
        // Picks one entry of a pool at random.
        auto pick = [&](const QList<QByteArray>& pool) { return pool.at(rng.bounded(int(pool.size()))); };
        int compared = 0;
        for (int round = 0; round < 3000; ++round) {
            Table t;
            // Zero to three event variables, placed before the built-ins as in real tables.
            const int eventVars = rng.bounded(4);
            for (int i = 0; i < eventVars; ++i) {
                t.names << pick(namePool);
                t.values << pick(valuePool);
            }
            // Empty values are common (no IRC nick, no next map) and begin every text: many of them.
            for (auto [name, value] : builtins()) {
                t.names << name;
                // One in six built-ins gets an empty value, one in six a random one, and the rest
                // keep their default.
                const int r = rng.bounded(6);
                t.values << (r == 0 ? QByteArray() : r == 1 ? pick(valuePool) : value);
            }
            // Leaves the last built-in with no value, so names is one longer than values.
            if (rng.bounded(8) == 0)
                t.values.removeLast(); // a name without a value
            QList<QByteArray> lines;
            // One to eight lines per round, each a head followed by up to four random parts.
            const int count = 1 + rng.bounded(8);
            for (int i = 0; i < count; ++i) {
                QByteArray l = pick(heads);
                const int n = rng.bounded(5);
                for (int k = 0; k < n; ++k)
                    l += pick(parts);
                lines << l;
            }
            RecordingHost newHost;
            RecordingHost oldHost;
            ScriptInterpreter prepared(newHost);
            reference::ReferenceInterpreter reference(oldHost);
            // The prepared table is built once per round and shared by every line, as in a run.
            const VariableTable table(t.names, t.values);
            for (const QByteArray& l : lines) {
                const auto a = ScriptInterpreter::substitute(l, table);
                const auto b = reference::ReferenceInterpreter::substitute(l, t.names, t.values);
                QCOMPARE(a.tooLong, b.tooLong);
                QCOMPARE(a.text, b.text);
                // An empty fromValue means no byte came from a value, so it is compared as
                // text.size() zero bytes against the other side.
                QCOMPARE(a.fromValue.isEmpty() ? QByteArray(a.text.size(), '\0') : a.fromValue,
                         b.fromValue.isEmpty() ? QByteArray(b.text.size(), '\0') : b.fromValue);
                const bool okA = prepared.ParseScript(ScriptLine(l), table, 1);
                const bool okB = reference.ParseScript(l, t.names, t.values, 1);
                QCOMPARE(okA, okB);
                QCOMPARE(newHost.effects, oldHost.effects);
                QCOMPARE(prepared.Skipping, reference.Skipping);
                QCOMPARE(prepared.InIf, reference.InIf);
                QCOMPARE(prepared.LastLeft, reference.LastLeft);
                QCOMPARE(prepared.LastRight, reference.LastRight);
                ++compared;
                // Like run(), a round stops at the first failing line, since a real run would end
                // there.
                if (!okA)
                    break;
            }
        }
        // Each round compares at least one line, so more than 3000 shows some rounds went past
        // their first line.
        QVERIFY(compared > 3000);
    }
};

// Builds main without a GUI application; the .moc include is needed because the Q_OBJECT class
// lives in this .cpp.
QTEST_GUILESS_MAIN(TestScriptInterpreter)
#include "tst_script_interpreter.moc"
