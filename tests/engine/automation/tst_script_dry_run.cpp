/*
 * Runs ScriptDryRun over the ten cookbook scripts parsed out of ScriptingReference::markdown(),
 * with example variable tables from ScriptCatalog, and compares the described effects with what
 * each recipe should do. tryScript ties the pieces together: event lookup, then
 * ScriptCatalog::exampleTable merging the row's overrides into the event's example values, then
 * the dry run over those names and values. Other tests check that the reference names every
 * catalog event and variable, that a run stops at the first failing line and reports it, that
 * every statement kind is recorded without being performed, and how example tables are ordered and
 * what they accept.
 */
#include "automation/script_catalog.h"
#include "automation/script_checker.h"
#include "automation/script_dry_run.h"
#include "automation/scripting_reference.h"

#include <QDir>
#include <QTest>

using namespace morva;

namespace {

using Values = QList<QByteArray>; // "$NAME=value" ...
using Lines = QList<QByteArray>;

// Splits each "$NAME=value" at its first '=', so the value may itself hold '=' or be empty, as in
// "$BOTNICK=".
QList<ScriptVariable> given(const Values& values)
{
    QList<ScriptVariable> out;
    for (const QByteArray& v : values) {
        const qsizetype eq = v.indexOf('=');
        out.append({v.left(eq), v.mid(eq + 1)});
    }
    return out;
}

// The effects of a run as the report shows them, without line numbers.
Lines described(const ScriptDryRunResult& r)
{
    // Only the described text of each effect is kept; line numbers are checked separately where a
    // test needs them.
    Lines out;
    for (const ScriptEffect& e : r.effects)
        out.append(ScriptDryRun::describe(e));
    return out;
}

// An unknown event or values the catalog rejects return a default-constructed result instead of
// running the script.
ScriptDryRunResult tryScript(const QByteArray& script, const QByteArray& event, const Values& values)
{
    const ScriptEventInfo* info = ScriptCatalog::event(event);
    if (!info)
        return {};
    QList<QByteArray> names;
    QList<QByteArray> table;
    // Fills names and table as parallel lists: the event's variables with their example values and
    // the built-ins, with the given values put in their place.
    if (!ScriptCatalog::exampleTable(*info, given(values), names, table))
        return {};
    return ScriptDryRun::run(script, names, table);
}

} // namespace

class TestScriptDryRun : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Relative file names resolve against the temporary directory, so the check that "dry.txt" was
    // not created looks there.
    void initTestCase() { QDir::setCurrent(QDir::tempPath()); }

    // Every script of the reference's cookbook, taken from the bundled reference, does what its
    // text promises, for the example values and for the values that change its course.
    void cookbook_data()
    {
        // A row is a recipe number counted from 1, value overrides (empty keeps the catalog's
        // examples) and the expected effects in order, each a kind padded to a fixed column and
        // its text.
        QTest::addColumn<int>("recipe");
        QTest::addColumn<Values>("values");
        QTest::addColumn<Lines>("effects");

        QTest::newRow("1 welcome, LAN") << 1 << Values{}
                                        << Lines{"server   /say Welcome to Server1, Major!",
                                                 "console  LAN player Major"};
        // Moving $PLAYER_IP out of the example's 10.x range switches the welcome's console line to
        // its other branch.
        QTest::newRow("1 welcome, from afar")
            << 1 << Values{"$PLAYER_IP=192.168.0.5"}
            << Lines{"server   /say Welcome to Server1, Major!", "console  Player Major from 192.168.0.5"};
        // Server number 1 and an empty $BOTNICK must not change the outcome of recipe 1.
        QTest::newRow("1 welcome, tab 1 and no bot nick")
            << 1 << Values{"$SERVER_NUM=1", "$BOTNICK="}
            << Lines{"server   /say Welcome to Server1, Major!", "console  LAN player Major"};
        QTest::newRow("2 admin call") << 2 << Values{}
                                      << Lines{"alert    Major calls an admin",
                                               "IRC      [Server1] Major calls an admin: !admin please",
                                               "server   /say An admin has been called, Major."};
        QTest::newRow("2 other chat") << 2 << Values{"$MESSAGE=hello !admin"} << Lines{};
        // Recipe 3 decides by $CLOCK: minutes 00, 03 and 56 each give a different message, and
        // minute 01 gives none.
        QTest::newRow("3 rotation, minute 0")
            << 3 << Values{"$CLOCK=14:00:11"} << Lines{"server   /say Visit our forum: forum.example.org"};
        QTest::newRow("3 rotation, minute 3")
            << 3 << Values{"$CLOCK=14:03:59"} << Lines{"server   /say Type !admin to call an admin."};
        QTest::newRow("3 rotation, minute 6, no bot nick")
            << 3 << Values{"$CLOCK=09:56:00", "$BOTNICK="} << Lines{"server   /say Now ctf_Ash, next ctf_Run."};
        QTest::newRow("3 rotation, other minutes") << 3 << Values{"$CLOCK=14:01:00"} << Lines{};
        QTest::newRow("4 banned word") << 4 << Values{"$MESSAGE=you cheater!"}
                                       << Lines{"server   /say Major is banned for his language.",
                                                "server   /banip 10.1.2.3",
                                                "file     bans.txt: 14:02:11 Server1 Major 10.1.2.3: you cheater!"};
        QTest::newRow("4 clean chat") << 4 << Values{"$MESSAGE=you cheat"} << Lines{};
        QTest::newRow("5 public chat relayed") << 5 << Values{} << Lines{"IRC      [Server1] Major: !admin please"};
        // Team chat, with another player rate, is not relayed at all.
        QTest::newRow("5 team chat kept") << 5 << Values{"$TEAMCHAT=true", "$PLAYER_RATE=1.5"} << Lines{};
        QTest::newRow("6 status") << 6 << Values{}
                                  << Lines{"IRC      Server1: ctf_Ash, Alpha 7 - Bravo 5, next ctf_Run"};
        QTest::newRow("6 other message") << 6 << Values{"$MESSAGE=hello !status"} << Lines{};
        QTest::newRow("7 admin login") << 7 << Values{} << Lines{"file     admins.txt: 14:02:11 Server1 10.0.0.7 true"};
        QTest::newRow("7 failed login") << 7 << Values{"$LOGIN_SUCCESS=false"}
                                        << Lines{"alert    Failed admin login from 10.0.0.7",
                                                 "file     admins.txt: 14:02:11 Server1 10.0.0.7 false"};
        // Recipe 8 only speaks at one minute left: five and ten minutes give nothing.
        QTest::newRow("8 five minutes") << 8 << Values{} << Lines{};
        QTest::newRow("8 ten minutes") << 8 << Values{"$TIME_LEFT=10"} << Lines{};
        QTest::newRow("8 one minute") << 8 << Values{"$TIME_LEFT=1"}
                                      << Lines{"server   /say One minute left on ctf_Ash. Next: ctf_Run"};
        QTest::newRow("9 join request hidden") << 9 << Values{"$DATA=10.1.2.3:23073 requesting game..."}
                                               << Lines{"hide     the next server line is not shown"};
        QTest::newRow("9 chat shown") << 9 << Values{} << Lines{};
        QTest::newRow("10 chat log") << 10 << Values{}
                                     << Lines{"file     chatlog.txt: 14:02:11 [Server1] Major: !admin please"};
    }

    void cookbook()
    {
        QFETCH(int, recipe);
        QFETCH(Values, values);
        QFETCH(Lines, effects);
        // The cookbook is parsed from the bundled markdown each time; exactly ten recipes are
        // expected and each title must start with its number and ". ".
        const QList<CookbookScript> book = ScriptingReference::cookbook(ScriptingReference::markdown());
        QCOMPARE(book.size(), 10);
        const CookbookScript& s = book.at(recipe - 1);
        QVERIFY(s.title.startsWith(QByteArray::number(recipe) + ". "));
        const ScriptDryRunResult r = tryScript(s.script, s.event, values);
        QCOMPARE(described(r), effects);
        // An endedAt of 0 means no line ended the run with an error.
        QCOMPARE(r.endedAt, 0);
        // The cookbook shows no script the checker would warn about.
        const QList<ScriptFinding> findings = ScriptChecker::check(s.script, ScriptCatalog::event(s.event));
        QVERIFY2(findings.isEmpty(), findings.value(0).message.constData());
    }

    // The reference names every event and every variable the program supplies.
    void referenceCoversTheCatalog()
    {
        // Each event must have its own "### name" heading and each of its variables a table row
        // "`name` | example"; built-ins only need to appear in backticks.
        const QByteArray doc = ScriptingReference::markdown();
        QVERIFY(doc.startsWith("# MORVA scripting reference"));
        for (const ScriptEventInfo& e : ScriptCatalog::events()) {
            QVERIFY2(doc.contains("\n### " + e.name + "\n"), e.name.constData());
            for (const ScriptVariable& v : e.variables)
                QVERIFY2(doc.contains("`" + v.name + "` | " + v.example), (e.name + " " + v.name).constData());
        }
        for (const ScriptVariable& v : ScriptCatalog::builtins())
            QVERIFY2(doc.contains("`" + v.name + "`"), v.name.constData());
    }

    void runEndsAtAFailingLineAndReportsIt()
    {
        const ScriptDryRunResult r = tryScript("/say one\n\nTIMER t  0 60 a.txt\n/say two\n", "Timer", Values{});
        QCOMPARE(described(r), Lines{"server   /say one"});
        QCOMPARE(r.effects.at(0).line, 1);
        QCOMPARE(r.endedAt, 3);
        // The report gives every effect with its line and, last, the line where the run ended.
        QCOMPARE(ScriptDryRun::report(r),
                 QByteArray("line 1: server   /say one\nline 3: the run ends here (an error ends a script)\n"));
    }

    void everyStatementIsRecordedAndNothingDone()
    {
        const QByteArray script = "write hi $PLAYER_NAME\r\nIRCmsg irc\r\nADMINmsg alert\r\nTIMER news 256 120 "
                                  "script\\news.txt\r\nKILL\r\nHIDE\r\nHIDE LOG\r\nCLEAR\r\nWRITEFILE dry.txt $MESSAGE"
                                  "\r\nWRITEFILE ..\\x.txt no\r\n$MESSAGE\r\n/say $MESSAGE\r\n";
        const ScriptDryRunResult r = tryScript(script, "OnPlayerSpeak", Values{"$MESSAGE=/kick 3"});
        QCOMPARE(described(r),
                 (Lines{"console  hi Major", "IRC      irc", "alert    alert",
                        "timer    news: script\\news.txt every 120 s, without end",
                        "kill     the IRC bot connects or disconnects", "hide     the next server line is not shown",
                        "hide log the next server line is not logged", "clear    the console is emptied",
                        "file     dry.txt: /kick 3", "server   /say /kick 3"}));
        // The described timer says "without end" for 256, yet the effect keeps the repeat value as
        // written.
        QCOMPARE(r.effects.at(3).loop, 256);
        QCOMPARE(r.effects.last().line, 12);
        // The dry run only records WRITEFILE: nothing appears in the working directory set in
        // initTestCase.
        QVERIFY(!QFile::exists(QStringLiteral("dry.txt")));
    }

    void exampleTables_data()
    {
        QTest::addColumn<QByteArray>("event");
        QTest::addColumn<Values>("values");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<Lines>("firstNames");

        // A lower-case event name is still found, an override of a built-in is accepted, and the
        // event's own variables come first in the order the event supplies them.
        QTest::newRow("speak, in the raiser's order") << QByteArray("onplayerspeak") << Values{"$VERSION=x"} << true
                                                      << Lines{"$MESSAGE", "$PLAYER_NAME", "$PLAYER_NUM"};
        QTest::newRow("timer: built-ins only")
            << QByteArray("Timer") << Values{} << true << Lines{"$VERSION", "$CLOCK"};
        // With no IRC words given, they are taken from $MESSAGE: "!kick  Bob now" yields three
        // words despite the double space, placed before the event's other variables.
        QTest::newRow("IRC words from the message") << QByteArray("OnIRCMessage") << Values{"$MESSAGE=!kick  Bob now"}
                                                    << true << Lines{"$$1", "$$2", "$$3", "$SENDER_NAME"};
        // When $$1 is given, no other words are derived from the message.
        QTest::newRow("IRC words given") << QByteArray("OnIRCMessage") << Values{"$$1=!x"} << true
                                         << Lines{"$$1", "$SENDER_NAME"};
        QTest::newRow("a name the event lacks") << QByteArray("OnLoad") << Values{"$PLAYER_NAME=x"} << false << Lines{};
    }

    void exampleTables()
    {
        QFETCH(QByteArray, event);
        QFETCH(Values, values);
        QFETCH(bool, accepted);
        QFETCH(Lines, firstNames);
        const ScriptEventInfo* info = ScriptCatalog::event(event);
        QVERIFY(info);
        QList<QByteArray> names;
        QList<QByteArray> table;
        QByteArray bad;
        // The optional last argument receives the first rejected name, here the override the event
        // does not supply.
        QCOMPARE(ScriptCatalog::exampleTable(*info, given(values), names, table, &bad), accepted);
        if (!accepted) {
            QCOMPARE(bad, given(values).at(0).name);
            return;
        }
        // Names and values stay parallel, one value per name.
        QCOMPARE(names.size(), table.size());
        QCOMPARE(names.mid(0, firstNames.size()), firstNames);
        const auto words =
            std::count_if(names.begin(), names.end(), [](const QByteArray& n) { return n.startsWith("$$"); });
        // The table holds each event variable, each built-in and each IRC word once, and nothing
        // else.
        QCOMPARE(names.size(), info->variables.size() + ScriptCatalog::builtins().size() + words);
        // Every given value lands at the position of its own name.
        for (const ScriptVariable& v : given(values))
            QCOMPARE(table.at(names.indexOf(v.name)), v.example);
    }
};

QTEST_GUILESS_MAIN(TestScriptDryRun)
#include "tst_script_dry_run.moc"
