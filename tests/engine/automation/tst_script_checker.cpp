/*
 * Runs ScriptChecker::check over table rows, each pairing a script with the findings it should
 * produce, and checks that ScriptSource splits content into the same lines that
 * EventRunner::scriptLines runs. A findings row names an event, looked up through
 * ScriptCatalog::event, or leaves it empty so that no event is given. Expected entries are matched
 * to the findings one to one, in the order the checker reports them, by line number, exact
 * severity name and a substring of the message. The source-line tests tie the checker's numbering
 * to the runner: every line of the content counts, skipped lines keep their number, and the text
 * of the unskipped lines must equal the runner's list.
 */
#include "automation/event_runner.h"
#include "automation/script_catalog.h"
#include "automation/script_checker.h"
#include "automation/script_source.h"

#include <QTest>

using namespace morva;

namespace {

// "line:severity:part of the message", one per expected finding, in line order.
using Expected = QList<QByteArray>;

// Renders each finding as "line:severity: message" on its own line, so a failing QVERIFY2 prints
// everything the checker reported, not just the first mismatch.
QByteArray show(const QList<ScriptFinding>& findings)
{
    QByteArray out;
    for (const ScriptFinding& f : findings)
        out += QByteArray::number(f.line) + ":" + ScriptChecker::severityName(f.severity) + ": " + f.message + "\n";
    return out;
}

} // namespace

class TestScriptChecker : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row is a script, an event name (empty means no event) and the expected findings, listed
    // in the order check() returns them, since findings() pairs them by index.
    void findings_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<QByteArray>("event");
        QTest::addColumn<Expected>("expected");

        // CRLF line ends, a comment line, keywords in upper case and bare "kill" must raise
        // nothing on OnPlayerJoin, which supplies both variables used.
        QTest::newRow("a sound script") << QByteArray("# greet\r\n/say Hi $PLAYER_NAME\r\nif $PLAYER_IP = 10.*\r\n"
                                                      "write LAN\r\nelse\r\nwrite far\r\nENDIF\r\nHIDE LOG\r\nkill\r\n")
                                        << QByteArray("OnPlayerJoin") << Expected{};
        QTest::newRow("endiff is unknown and leaves the if open")
            << QByteArray("if $MESSAGE = x\n/say y\nendiff\n") << QByteArray("OnPlayerSpeak")
            << Expected{"1:warning:if without endif", "3:error:did you mean \"endif\"?"};
        QTest::newRow("end if") << QByteArray("end if") << QByteArray() << Expected{"1:error:did you mean \"endif\"?"};
        QTest::newRow("say without its slash")
            << QByteArray("say hello") << QByteArray() << Expected{"1:error:server commands begin with \"/\""};
        QTest::newRow("statements without their text")
            << QByteArray("IRCmsg\nADMINmsg\nwrite\nif\nWRITEFILE\nWRITEFILE chat.txt") << QByteArray()
            << Expected{"1:error:\"IRCmsg\" needs a text",
                        "2:error:\"ADMINmsg\" needs a text",
                        "3:error:\"write\" needs a text",
                        "4:error:if needs a condition",
                        "5:error:WRITEFILE needs a file name and a text",
                        "6:error:WRITEFILE needs a file name"};
        QTest::newRow("variable the event does not supply") << QByteArray("/say $PLAYER_NAME") << QByteArray("OnLoad")
                                                            << Expected{"1:error:OnLoad does not supply $PLAYER_NAME"};
        // With no event, info is null and a variable of any event is accepted, including an IRC
        // word such as $$3.
        QTest::newRow("without an event any event's variable counts")
            << QByteArray("/say $PLAYER_NAME $ADMIN_IP $CHANNEL_NAME $$3") << QByteArray() << Expected{};
        QTest::newRow("unknown, misspelt and glued variables")
            << QByteArray("/say $NOSUCH\nwrite $player_name\nIRCmsg $PLAYER_NAMES\n/say costs $5 and $ alone")
            << QByteArray("OnPlayerJoin")
            << Expected{"1:error:unknown variable $NOSUCH", "2:error:did you mean $PLAYER_NAME?",
                        "3:warning:\"$PLAYER_NAME\" in it is replaced and \"S\" stays"};
        QTest::newRow("IRC words belong to OnIRCMessage")
            << QByteArray("IRCmsg $$1 $$12 $CHANNEL") << QByteArray("OnIRCMessage") << Expected{};
        QTest::newRow("IRC words elsewhere")
            << QByteArray("/say $$1") << QByteArray("OnPlayerSpeak") << Expected{"1:error:does not supply $$1"};
        QTest::newRow("ISSET asks about a variable the event may lack")
            << QByteArray("if ISSET $PLAYER_NAME\nendif\nif NOT ISSET $NOPE\nendif\nif ISSET\nendif")
            << QByteArray("OnLoad") << Expected{"3:error:unknown variable $NOPE", "5:error:ISSET needs a variable"};
        QTest::newRow("conditions closed twice, else alone, nested")
            << QByteArray("endif\nelse\nif $MAP = a*\nif $MAP = b*\nendif\n") << QByteArray("Timer")
            << Expected{"1:warning:endif without an if", "2:warning:else outside an if",
                        "4:warning:the one on line 3 held"};
        QTest::newRow("conditions that always hold")
            << QByteArray("if $MAP\nendif\nif ctf_* = $MAP\nendif") << QByteArray("Timer")
            << Expected{"1:warning:no comparison", "3:warning:left side of a comparison must be a variable"};
        QTest::newRow("skip mark hides its lines up to endif")
            << QByteArray("{ off\nendiff $NOPE\nendif\n/say on") << QByteArray("Timer") << Expected{"1:note:skip mark"};
        QTest::newRow("skip mark never closed") << QByteArray("/say x\n{") << QByteArray()
                                                << Expected{"2:note:skip mark", "2:warning:skip mark without endif"};
        // "***" and "?$?" are lines the runner skips, so they are warned about; the blank line is
        // not reported at all.
        QTest::newRow("lines the runner skips") << QByteArray("***\n?$?\n   \n/say ok") << QByteArray()
                                                << Expected{"1:warning:never run", "2:warning:never run"};
        QTest::newRow("a line that begins with a variable")
            << QByteArray("$MESSAGE") << QByteArray("OnPlayerSpeak") << Expected{"1:error:begins with a variable"};
        QTest::newRow("timer forms")
            << QByteArray("TIMER t 3 60\nTIMER t  0 60 a.txt\nTIMER t x 60 a.txt\nTIMER t 256 60 script\\a.txt\n"
                          "TIMER t 1 0 script\\a.txt\nTIMER  1 60 script\\a.txt\nTIMER t 1 60 \nTIMER t 1 99999999 a\n"
                          "TIMER t $ALPHA_PLAYERS 60 script\\b c.txt")
            << QByteArray("Timer")
            << Expected{"1:error:TIMER needs a name",      "2:error:repeat value \"\" is not a whole number",
                        "3:error:repeat value \"x\"",      "4:warning:256 counts as 0",
                        "5:warning:the timer never ticks", "6:warning:no name",
                        "7:error:TIMER needs a name",      "8:error:interval is too long"};
        QTest::newRow("file name rules")
            << QByteArray("TIMER t 1 60 ..\\a.txt\nTIMER t 1 60 $MAP.txt\nTIMER t 1 60 script\\$MAP.txt\n"
                          "WRITEFILE C:\\x.txt text\nWRITEFILE \\x.txt text\nWRITEFILE /x.txt text\n"
                          "WRITEFILE logs/../../x.txt text\nWRITEFILE script\\$MAP.txt text\n"
                          "WRITEFILE maps\\$MAP.txt text\nWRITEFILE script\\notes.txt $MAP")
            << QByteArray("Timer")
            << Expected{"1:error:has a \"..\" step: no timer",
                        "2:error:does not begin with \"script\\\"",
                        "4:error:contains \":\": nothing is written",
                        "5:error:begins with",
                        "6:error:begins with",
                        "7:error:\"..\" step",
                        "8:error:names a file in the \"script\" folder"};
        QTest::newRow("a line over 64 KiB")
            << QByteArray("/say " + QByteArray(70000, 'x') + "\n/say $NOPE") << QByteArray()
            << Expected{"1:error:longer than 65536 bytes", "2:error:unknown variable $NOPE"};
    }

    void findings()
    {
        QFETCH(QByteArray, script);
        QFETCH(QByteArray, event);
        QFETCH(Expected, expected);
        // An empty event means no event at all; a named event must exist in the catalog, otherwise
        // the row itself is misspelt.
        const ScriptEventInfo* info = event.isEmpty() ? nullptr : ScriptCatalog::event(event);
        QVERIFY(event.isEmpty() || info);
        const QList<ScriptFinding> found = ScriptChecker::check(script, info);
        // The count is compared first, printing every finding, because the loop below indexes both
        // lists by the same position.
        QVERIFY2(found.size() == expected.size(), show(found).constData());
        for (qsizetype i = 0; i < found.size(); ++i) {
            // The message text follows the first two colons, and may contain colons itself, so it
            // is cut by length instead of taken from parts: for "1:error:has a \"..\" step: no
            // timer" the offset is 1 + 5 + 2 = 8.
            const QList<QByteArray> parts = expected.at(i).split(':');
            const QByteArray part = expected.at(i).mid(parts.at(0).size() + parts.at(1).size() + 2);
            QVERIFY2(found.at(i).line == parts.at(0).toInt() &&
                         ScriptChecker::severityName(found.at(i).severity) == parts.at(1) &&
                         found.at(i).message.contains(part),
                     (expected.at(i) + " <> " + show({found.at(i)})).constData());
        }
        // hasError must agree with the expectations: true exactly when some expected entry has the
        // error severity. join() adds no separator, but every entry's severity still sits between
        // two colons.
        QCOMPARE(ScriptChecker::hasError(found), expected.join().contains(":error:"));
    }

    // The checker and the dry run number the lines the event runner runs, and run the same ones.
    void sourceLinesAreTheRunnersLines_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("line ends") << QByteArray("a\r\nb\rc\nd\r\n\r\n");
        QTest::newRow("spaces and tabs") << QByteArray("   x  \n      \n\t y \t\n");
        QTest::newRow("wildcard lines") << QByteArray("***\n?$?\n*$*x\n$\n");
        QTest::newRow("no final line end") << QByteArray("if a\nendif");
    }

    // Gathers the text of the lines ScriptSource does not mark as skipped and requires exactly the
    // list the event runner would run, in the same order.
    void sourceLinesAreTheRunnersLines()
    {
        QFETCH(QByteArray, content);
        QList<QByteArray> run;
        for (const ScriptSourceLine& l : ScriptSource::lines(content))
            if (!l.skipped)
                run.append(l.text);
        QCOMPARE(run, EventRunner::scriptLines(content));
    }

    // Empty lines are left out but still counted, CRLF counts as one line end, "***" is kept with
    // its number and marked skipped, and leading spaces are cut from "  b".
    void sourceLineNumbersCountEveryLine()
    {
        const QList<ScriptSourceLine> lines = ScriptSource::lines("a\r\n\r\n***\n  b");
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines.at(0).number, 1);
        QCOMPARE(lines.at(1).number, 3);
        QVERIFY(lines.at(1).skipped);
        QCOMPARE(lines.at(2).number, 4);
        QCOMPARE(lines.at(2).text, QByteArray("b"));
    }
};

// QTEST_GUILESS_MAIN builds main without a GUI application; the .moc include is needed because the
// Q_OBJECT class is declared in this .cpp.
QTEST_GUILESS_MAIN(TestScriptChecker)
#include "tst_script_checker.moc"
