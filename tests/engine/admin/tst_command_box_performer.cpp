/*
 * Drives CommandBoxPerformer against a simulated Soldat server and checks which command lines
 * reach the server and which questions are asked on the way. BasicFixture builds an engine in a
 * temporary data folder and points one stored server at a SimServer. sentBy collects what the
 * server received between an action and a trailing marker line. A DialogScriptPrompter answers
 * from its steps list and records the confirmations, inputs and dialogs it was shown; GoOnPrompter
 * answers everything as an admin going on would. The game type that decides team buttons and map
 * pickers is set by editing the current server's image and passing it back through takeRefresh.
 */
#include "support/dialog_script_prompter.h"

#include "admin/command_box_file.h"
#include "admin/command_box_performer.h"
#include "core/connection_manager.h"
#include "core/server_console.h"
#include "core/virtual_time.h"
#include "root/engine.h"
#include "root/name_lists.h"
#include "soldat-sim/sim_server.h"

#include <QFile>
#include <QHash>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace morva;
using morva::test::DialogScriptPrompter;

namespace {

// An engine whose questions come from a script (or another prompter), one server pointed at a simulated
// server.
template <typename AnswersFrom = DialogScriptPrompter> struct BasicFixture {
    // Members are initialized in declaration order, so home, time and prompter exist before engine
    // takes them, and engine before performer and server use it.
    QTemporaryDir home;
    VirtualTime time;
    AnswersFrom prompter;
    Engine engine{DataDir(home.path()), time, time, prompter};
    // The simulated server expects the same password, "secret", that the constructor stores on the
    // engine's server.
    soldatsim::SimServer sim{"secret"};
    CommandBoxPerformer performer{engine};
    // Index of the one stored server; the constructor gives it the sim's host, port and password.
    int server = engine.servers().create();

    BasicFixture()
    {
        sim.listen();
        Server& s = engine.servers().at(server);
        s.setHost("127.0.0.1");
        s.setPort(sim.port());
        s.setPassword("secret");
    }

    Server& current() { return engine.servers().currentServer(); }

    bool connect()
    {
        // Returns false if either wait runs past 5 s, so tests can QVERIFY the connection before
        // acting.
        engine.connections().connectStored(server);
        // The opening queries end with "/maxrespawntime"; nothing else is sent until a test acts.
        return QTest::qWaitFor([&] { return current().connected(); }, 5000) &&
               QTest::qWaitFor([&] { return sim.receivedLines().contains("/maxrespawntime"); }, 5000);
    }

    // The lines the server received from now until a marker sent after them.
    QList<QByteArray> sentBy(const std::function<void()>& act)
    {
        // Clearing first means only lines sent by act can come before the marker. The marker is
        // sent after act, so every earlier line precedes it. If it never arrives within 5 s, one
        // diagnostic line is returned so the comparison fails visibly.
        sim.clearReceivedLines();
        act();
        engine.sendToServer(server, "/marker");
        if (!QTest::qWaitFor([&] { return sim.receivedLines().contains("/marker"); }, 5000))
            return {"(marker never arrived)"};
        QList<QByteArray> out;
        for (const QByteArray& l : sim.receivedLines()) {
            if (l == "/marker")
                break;
            out.append(l);
        }
        return out;
    }

    // Writes into the engine's data folder, where the performer looks for "bannames.txt".
    void writeFile(const QString& name, const QByteArray& bytes)
    {
        QFile f(home.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
};

using Fixture = BasicFixture<>;

// Answers every command box question as an admin who goes on would: OK, the first name a picker
// offers (else "7"), Bravo for a team, Off for a switch.
class GoOnPrompter final : public Prompter {
public:
    QList<QByteArray> messages;
    QList<ParamDialog> dialogs;

    void message(Kind, const QByteArray& text, const QByteArray&) override { messages.append(text); }
    bool yesNo(const QByteArray&, const QByteArray&) override { return true; }
    std::optional<QByteArray> input(const QByteArray&, const QByteArray&, const QByteArray&) override
    {
        return QByteArray("7");
    }
    bool confirm(const QByteArray&) override { return true; }
    // A dialog without an edit box is answered Ok with its own value, which means Bravo for a team
    // and Off for a toggle. With an edit box the answer is the picker's first name when it is on
    // and has names, else "7".
    ParamAnswer parameterDialog(const ParamDialog& d) override
    {
        dialogs.append(d);
        if (!d.editShown)
            return {ParamResult::Ok, d.value};
        return {ParamResult::Ok, d.pickerEnabled && !d.pickerNames.isEmpty() ? d.pickerNames.first() : QByteArray("7")};
    }
};

// Button text for a button that is not shown, used when comparing button arrays.
const QByteArray Hidden(ParamDialog::Hidden);

} // namespace

class TestCommandBoxPerformer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row gives an entry's command lines, the game type set before it runs, the scripted
    // answers, the lines the server must receive and perform's return value.
    void entries_data()
    {
        QTest::addColumn<QList<QByteArray>>("lines");
        QTest::addColumn<int>("gameType");
        QTest::addColumn<QList<QByteArray>>("steps");
        QTest::addColumn<QList<QByteArray>>("sent");
        QTest::addColumn<bool>("completed");

        using L = QList<QByteArray>;
        const L shutdown{"$CONFIRM('Shut the server down?')", "/shutdown"};
        const QByteArray team = "/setteam$TEAMSELECT 3";
        const QByteArray addbot = "/addbot $INPUT('Add bot','Bot name:'):$LOADBOTS";
        const QByteArray ff = "/friendlyfire $TOGGLE('Friendly fire','Set friendly fire:')";

        // A cancelled confirm stops the entry before its next line, so nothing is sent and perform
        // returns false.
        QTest::newRow("confirm cancelled") << shutdown << 3 << L{"confirm:cancel"} << L{} << false;
        QTest::newRow("confirm ok") << shutdown << 3 << L{"confirm:ok"} << L{"/shutdown"} << true;
        QTest::newRow("cancel stops after earlier sends")
            << L{"/say one", "$CONFIRM('Go on?')", "/say two"} << 3 << L{"confirm:cancel"} << L{"/say one"} << false;
        // The team dialog's yes, ok, cancel and no answers pick teams 1 to 4. On game type 3 ok
        // gives Bravo, so the macro becomes "2" right after "/setteam".
        QTest::newRow("team on ctf: Bravo") << L{team} << 3 << L{"dialog:ok"} << L{"/setteam2 3"} << true;
        // Game type 0 asks nothing and the macro turns into empty text.
        QTest::newRow("team on deathmatch: no dialog") << L{team} << 0 << L{} << L{"/setteam 3"} << true;
        QTest::newRow("team on teammatch: Alpha") << L{team} << 2 << L{"dialog:yes"} << L{"/setteam1 3"} << true;
        QTest::newRow("team on teammatch: Charlie") << L{team} << 2 << L{"dialog:cancel"} << L{"/setteam3 3"} << true;
        QTest::newRow("team on teammatch: Delta") << L{team} << 2 << L{"dialog:no"} << L{"/setteam4 3"} << true;
        // A dialog closed without a button leaves the macro empty, and the entry still completes.
        QTest::newRow("team dialog closed otherwise") << L{team} << 5 << L{"dialog:none"} << L{"/setteam 3"} << true;
        // Each $TEAMSELECT asks on its own, in order: yes gives 1, then ok gives 2.
        QTest::newRow("two team choices in a line")
            << L{"/x $TEAMSELECT $TEAMSELECT"} << 6 << L{"dialog:yes", "dialog:ok"} << L{"/x 1 2"} << true;
        // A picker input sends the chosen name in place of the whole macro, including its
        // ":$LOADBOTS" suffix.
        QTest::newRow("bot picked") << L{addbot, "/say added"} << 3 << L{"dialog:ok=Boogie Man"}
                                    << L{"/addbot Boogie Man", "/say added"} << true;
        QTest::newRow("bot cancelled: later lines do not run")
            << L{addbot, "/say added"} << 3 << L{"dialog:cancel"} << L{} << false;
        QTest::newRow("bot dialog closed otherwise") << L{addbot} << 3 << L{"dialog:none"} << L{} << false;
        QTest::newRow("map on infiltration") << L{"/map $INPUT('Change map','Map name:'):$LOADMAPS"} << 5
                                             << L{"dialog:ok=inf_Abel"} << L{"/map inf_Abel"} << true;
        // In the toggle dialog yes means On and sends 1, ok means Off and sends 0, and no is its
        // Cancel button.
        QTest::newRow("toggle on") << L{ff} << 3 << L{"dialog:yes"} << L{"/friendlyfire 1"} << true;
        QTest::newRow("toggle off") << L{ff} << 3 << L{"dialog:ok"} << L{"/friendlyfire 0"} << true;
        QTest::newRow("toggle cancelled") << L{ff, "/say x"} << 3 << L{"dialog:no"} << L{} << false;
        QTest::newRow("simple input") << L{"/say $INPUT('Say','Message:') !"} << 3 << L{"input=hi all"}
                                      << L{"/say hi all !"} << true;
        QTest::newRow("simple input cancelled")
            << L{"/say $INPUT('Say','Message:')", "/say x"} << 3 << L{"input:cancel"} << L{} << false;
        // Two inputs in one line are asked left to right, each answer replacing its own macro.
        QTest::newRow("two inputs in a line") << L{"/tempban $INPUT('Ban','Minutes:') $INPUT('Ban','IP:')"} << 3
                                              << L{"input=5", "input=1.2.3.4"} << L{"/tempban 5 1.2.3.4"} << true;
        // The team choice is asked before the input. Inputs are asked before toggles, and picker
        // inputs before simple ones, whatever order they are written in.
        QTest::newRow("team then input, in that order") << L{"/setteam$TEAMSELECT $INPUT('Move','Player:')"} << 3
                                                        << L{"dialog:yes", "input=7"} << L{"/setteam1 7"} << true;
        QTest::newRow("input before toggle whatever the order written")
            << L{"/x $TOGGLE('T','t:') $INPUT('I','i:')"} << 3 << L{"input=a", "dialog:yes"} << L{"/x 1 a"} << true;
        QTest::newRow("picker input before simple input") << L{"/x $INPUT('S','s:') $INPUT('B','b:'):$LOADBOTS"} << 3
                                                          << L{"dialog:ok=S", "dialog:ok=B"} << L{"/x S B"} << true;
        // A line without "/" is not sent, but "SHUTDOWN" in capitals is sent as written; lowercase
        // "shutdown" is not.
        QTest::newRow("no slash: not sent") << L{"say hello", "/say sent"} << 3 << L{} << L{"/say sent"} << true;
        QTest::newRow("SHUTDOWN only in capitals") << L{"SHUTDOWN", "shutdown"} << 3 << L{} << L{"SHUTDOWN"} << true;
        // A $INPUT without quoted arguments still asks once, then stops the entry with nothing
        // sent.
        QTest::newRow("malformed input asks once and stops")
            << L{"/say $INPUT(a,b)", "/say x"} << 3 << L{"input=x"} << L{} << false;
        // Without its closing parenthesis the macro is not recognised and is sent as plain text.
        QTest::newRow("input without its parenthesis is plain text")
            << L{"/say $INPUT('a','b'"} << 3 << L{} << L{"/say $INPUT('a','b'"} << true;
    }

    void entries()
    {
        QFETCH(QList<QByteArray>, lines);
        QFETCH(int, gameType);
        QFETCH(QList<QByteArray>, steps);
        QFETCH(QList<QByteArray>, sent);
        QFETCH(bool, completed);

        Fixture f;
        f.engine.config().BotNames = {"Boogie Man", "Sniper"};
        f.engine.config().MapNames = {"ctf_Ash", "inf_Abel", "Arena"};
        QVERIFY(f.connect());
        // Changing a copy of the image and passing it to takeRefresh sets the game type without
        // waiting for the server to report it.
        RefreshImage staged = f.current().image();
        staged.GameType = quint8(gameType);
        f.current().takeRefresh(staged);
        f.prompter.steps = steps;
        bool done = false;
        QCOMPARE(f.sentBy([&] { done = f.performer.perform(lines); }), sent);
        QCOMPARE(done, completed);
        QCOMPARE(f.prompter.mismatches, QList<QByteArray>{});
        // An empty steps list means every scripted answer was used; mismatches must stay empty as
        // well.
        QCOMPARE(f.prompter.steps, QList<QByteArray>{}); // every scripted answer was asked for
    }

    // The demo's data folder (scripts/demo, which "scripts/run --demo" copies): its command box and name
    // lists load without a message, and every entry runs to its end with each question answered,
    // sending each of its command lines with every macro resolved.
    void demoCommandBoxRuns()
    {
        BasicFixture<GoOnPrompter> f;
        for (const char* name : {"CommandBox.txt", "maplist.txt", "botlist.txt"})
            QVERIFY(QFile::copy(QStringLiteral(MORVA_SOURCE_DIR "/scripts/demo/") + QLatin1String(name),
                                f.home.filePath(QLatin1String(name))));
        ReadNameLists(f.engine);
        LoadCommandBox(f.engine);
        QCOMPARE(f.prompter.messages, QList<QByteArray>{});
        QVERIFY(!f.engine.config().CommandBoxUnreadable);
        const QList<TCommandBox> box = f.engine.config().CommandBox;
        // The demo box holds 13 entries, each run once below.
        QCOMPARE(box.size(), 13);
        QVERIFY(!f.engine.config().MapNames.isEmpty() && !f.engine.config().BotNames.isEmpty());

        QVERIFY(f.connect());
        QTRY_COMPARE_WITH_TIMEOUT(f.current().image().GameType, quint8(3), 5000); // the map picker offers "ctf_" maps
        QHash<QByteArray, QList<QByteArray>> sentFor;
        for (int i = 0; i < box.size(); ++i) {
            bool done = false;
            const QList<QByteArray> sent = f.sentBy([&] { done = f.performer.perform(i); });
            QVERIFY2(done, box[i].Name.constData());
            // Only lines starting with "/" are sent, each exactly once, and no "$" or "')" from a
            // macro may be left in them.
            const auto commands = std::count_if(box[i].Commands.begin(), box[i].Commands.end(),
                                                [](const QByteArray& c) { return c.startsWith('/'); });
            QCOMPARE(sent.size(), qsizetype(commands));
            for (const QByteArray& line : sent)
                QVERIFY2(!line.contains('$') && !line.contains("')"), line.constData());
            sentFor.insert(box[i].Name, sent);
        }
        // "7" is GoOnPrompter's typed answer; "ctf_Ash" and "Admiral" are the first names the map
        // and bot pickers offer from the demo lists, and Bravo gives "/setteam2".
        QCOMPARE(sentFor.value("Kick with a reason"), (QList<QByteArray>{"/say Kicking: 7", "/kick 7"}));
        QCOMPARE(sentFor.value("Map vote"), QList<QByteArray>{"/say Map vote: type /votemap ctf_Ash to vote for it"});
        QCOMPARE(sentFor.value("Move a player to a team"), QList<QByteArray>{"/setteam2 7"});
        QCOMPARE(sentFor.value("Add a bot"), QList<QByteArray>{"/addbot Admiral"});
    }

    void performsEntryOfTheBox()
    {
        Fixture f;
        QVERIFY(f.connect());
        // perform(index) runs the entry at that index in the engine's CommandBox; an index past
        // the end or below zero returns false.
        f.engine.config().CommandBox = {{"- Server", {}}, {"Hello", {"/say hello", "/say again"}}};
        QCOMPARE(f.sentBy([&] { QVERIFY(f.performer.perform(1)); }), (QList<QByteArray>{"/say hello", "/say again"}));
        QCOMPARE(f.sentBy([&] { QVERIFY(f.performer.perform(0)); }), QList<QByteArray>{}); // a heading runs too
        QVERIFY(!f.performer.perform(2));
        QVERIFY(!f.performer.perform(-1));
    }

    void questionTexts()
    {
        // Not connected, and every line starts with "x", so only the questions matter here, not
        // what is sent.
        Fixture f;
        f.prompter.steps = {"confirm:ok", "dialog:yes", "dialog:ok", "input=x", "dialog:cancel"};
        RefreshImage staged = f.current().image();
        staged.GameType = 2;
        f.current().takeRefresh(staged);
        f.performer.perform(
            QList<QByteArray>{"$CONFIRM( ' Really? ')", "x$TEAMSELECT", "x $INPUT('Add bot','Bot name:'):$LOADBOTS",
                              "x $INPUT( 'Say it' , 'Text:')", "x $TOGGLE('Friendly fire','Set friendly fire:')"});
        QCOMPARE(f.prompter.mismatches, QList<QByteArray>{});
        // Spaces inside the quotes are trimmed, so "' Really? '" asks "Really?" and the input gets
        // "Say it" and "Text:".
        QCOMPARE(f.prompter.confirmations, QList<QByteArray>{"Really?"});
        QCOMPARE(f.prompter.inputs.value(0), (QPair<QByteArray, QByteArray>("Say it", "Text:")));
        // Three dialogs: team, bot picker and toggle; the simple $INPUT goes through input() and
        // is not counted.
        QCOMPARE(f.prompter.dialogs.size(), 3);

        const ParamDialog team = f.prompter.dialogs.at(0);
        QCOMPARE(team.caption, QByteArray("Team selection"));
        QCOMPARE(team.label, QByteArray("Select Team:"));
        // Button slots follow the yes, ok, cancel, no answers, which is why a toggle's On is the
        // first slot and its Cancel the last.
        QCOMPARE(team.buttons, (std::array<QByteArray, 4>{"Alpha", "Bravo", "Charlie", "Delta"}));
        QVERIFY(!team.editShown);
        QVERIFY(!team.pickerEnabled);

        const ParamDialog bot = f.prompter.dialogs.at(1);
        QCOMPARE(bot.caption, QByteArray("Add bot"));
        QCOMPARE(bot.label, QByteArray("Bot name:"));
        QCOMPARE(bot.buttons, (std::array<QByteArray, 4>{Hidden, "Ok", "Cancel", Hidden}));
        QVERIFY(bot.editShown);
        QVERIFY(bot.pickerEnabled);
        QCOMPARE(bot.pickerCaption, QByteArray("Default Bot Names"));

        const ParamDialog toggle = f.prompter.dialogs.at(2);
        QCOMPARE(toggle.caption, QByteArray("Friendly fire"));
        QCOMPARE(toggle.label, QByteArray("Set friendly fire:"));
        QCOMPARE(toggle.buttons, (std::array<QByteArray, 4>{"On", "Off", Hidden, "Cancel"}));
        QVERIFY(!toggle.editShown);
        QVERIFY(!toggle.pickerEnabled);

        staged = f.current().image();
        staged.GameType = 3;
        f.current().takeRefresh(staged);
        f.prompter.steps = {"dialog:ok"};
        f.performer.perform(QList<QByteArray>{"x$TEAMSELECT"});
        // Game type 3 leaves only the Alpha and Bravo buttons shown.
        QCOMPARE(f.prompter.dialogs.last().buttons, (std::array<QByteArray, 4>{"Alpha", "Bravo", Hidden, Hidden}));
    }

    void editBoxEmptiedPerLineOnly()
    {
        Fixture f;
        f.prompter.steps = {"dialog:ok=first", "dialog:ok=second", "dialog:ok=third"};
        f.performer.perform(
            QList<QByteArray>{"x $INPUT('a','b'):$LOADBOTS $INPUT('c','d'):$LOADBOTS", "x $INPUT('e','f'):$LOADBOTS"});
        QCOMPARE(f.prompter.dialogs.size(), 3);
        // The edit box starts empty on each line but keeps the last answer for the next picker in
        // the same line.
        QCOMPARE(f.prompter.dialogs.at(0).value, QByteArray());
        QCOMPARE(f.prompter.dialogs.at(1).value, QByteArray("first")); // the same line keeps the text
        QCOMPARE(f.prompter.dialogs.at(2).value, QByteArray());
    }

    void mapPicker_data()
    {
        QTest::addColumn<int>("gameType");
        QTest::addColumn<QList<QByteArray>>("offered");
        // Other game types get only the names with none of "ctf_", "inf_" or "htf_" in them.
        const QList<QByteArray> plain{"Arena", "CTF_Big", "Bunker"}; // the test is case-sensitive
        QTest::newRow("deathmatch") << 0 << plain;
        QTest::newRow("pointmatch") << 1 << plain;
        QTest::newRow("teammatch") << 2 << plain;
        QTest::newRow("rambomatch") << 4 << plain;
        QTest::newRow("capture the flag") << 3 << QList<QByteArray>{"ctf_Ash", "my_ctf_Run"};
        QTest::newRow("infiltration") << 5 << QList<QByteArray>{"inf_Abel"};
        // Names after the first empty one, "ctf_After" and "After", are never offered.
        QTest::newRow("hold the flag") << 6 << QList<QByteArray>{"htf_Arch"};
        // An unknown type leaves the picker as the previous dialog left it (the bot names).
        QTest::newRow("unknown type") << 7 << QList<QByteArray>{"Boogie Man"};
    }

    void mapPicker()
    {
        QFETCH(int, gameType);
        QFETCH(QList<QByteArray>, offered);
        Fixture f;
        f.engine.config().BotNames = {"Boogie Man"};
        // Case-sensitive, anywhere in the name; the list ends at its first empty name.
        f.engine.config().MapNames = {"ctf_Ash",    "Arena",  "inf_Abel", "htf_Arch",  "CTF_Big",
                                      "my_ctf_Run", "Bunker", "",         "ctf_After", "After"};
        f.prompter.steps = {"dialog:cancel", "dialog:cancel"};
        // The first run opens the bot picker and is cancelled, leaving that picker state for an
        // unknown game type to keep.
        f.performer.perform(QList<QByteArray>{"x $INPUT('a','b'):$LOADBOTS"});
        RefreshImage staged = f.current().image();
        staged.GameType = quint8(gameType);
        f.current().takeRefresh(staged);
        // This is the second of the two cancelled dialogs, the one that shows the map picker.
        f.performer.perform(QList<QByteArray>{"/map $INPUT('Change map','Map name:'):$LOADMAPS"});
        QCOMPARE(f.prompter.dialogs.size(), 2);
        const ParamDialog d = f.prompter.dialogs.at(1);
        QCOMPARE(d.pickerNames, offered);
        QCOMPARE(d.pickerCaption, QByteArray(gameType == 7 ? "Default Bot Names" : "Default Maps"));
        QVERIFY(d.pickerEnabled);
        QCOMPARE(f.prompter.mismatches, QList<QByteArray>{});
    }

    void botAndBanPickers()
    {
        Fixture f;
        f.engine.config().BotNames = {"Boogie Man", "Sniper", "", "Hidden"};
        const QByteArray bots = "x $INPUT('a','b'):$LOADBOTS";
        const QByteArray bans = "x $INPUT('a','b'):$LOADBANS";
        f.prompter.steps = {"dialog:cancel", "dialog:cancel"};
        f.performer.perform(QList<QByteArray>{bots});
        // Bot names end at the first empty name, so "Hidden" is not offered.
        QCOMPARE(f.prompter.dialogs.last().pickerNames, (QList<QByteArray>{"Boogie Man", "Sniper"}));

        // No "bannames.txt": the picker stays on, empty.
        f.performer.perform(QList<QByteArray>{bans});
        QCOMPARE(f.prompter.dialogs.last().pickerCaption, QByteArray("Banned Names"));
        QCOMPARE(f.prompter.dialogs.last().pickerNames, QList<QByteArray>{});
        QVERIFY(f.prompter.dialogs.last().pickerEnabled);

        // Every line, empty ones included.
        f.writeFile("bannames.txt", "Cheater\r\n\r\nSp*mmer\r\n");
        f.prompter.steps = {"dialog:cancel"};
        f.performer.perform(QList<QByteArray>{bans});
        // Ban names come from "bannames.txt" in the data folder, one per line, empty lines kept.
        QCOMPARE(f.prompter.dialogs.last().pickerNames, (QList<QByteArray>{"Cheater", "", "Sp*mmer"}));
        QVERIFY(f.prompter.dialogs.last().pickerEnabled);

        // An empty file: the picker is not shown.
        f.writeFile("bannames.txt", "");
        f.prompter.steps = {"dialog:cancel"};
        f.performer.perform(QList<QByteArray>{bans});
        QCOMPARE(f.prompter.dialogs.last().pickerNames, QList<QByteArray>{});
        QVERIFY(!f.prompter.dialogs.last().pickerEnabled);
        QCOMPARE(f.prompter.mismatches, QList<QByteArray>{});
    }

    void hotKeyParameterKeepsTheLastCaption()
    {
        Fixture f;
        f.prompter.steps = {"dialog:ok=5"};
        // askParameter opens an edit dialog with the given label, Ok and Cancel buttons and no
        // picker, and returns the typed text on Ok.
        QCOMPARE(f.performer.askParameter("Enter player number or name to kick:"), std::optional<QByteArray>("5"));
        ParamDialog d = f.prompter.dialogs.last();
        QCOMPARE(d.caption, QByteArray("Parameter Input"));
        QCOMPARE(d.label, QByteArray("Enter player number or name to kick:"));
        QCOMPARE(d.buttons, (std::array<QByteArray, 4>{Hidden, "Ok", "Cancel", Hidden}));
        QVERIFY(d.editShown);
        QVERIFY(!d.pickerEnabled);

        f.prompter.steps = {"dialog:ok=Bot", "dialog:cancel"};
        f.performer.perform(QList<QByteArray>{"x $INPUT('Add bot','Bot name:'):$LOADBOTS"});
        // After a picker dialog the hot key dialog keeps that caption and its hidden name list but
        // clears the value; cancel returns nullopt.
        QCOMPARE(f.performer.askParameter("Enter message:"), std::nullopt);
        d = f.prompter.dialogs.last();
        QCOMPARE(d.caption, QByteArray("Add bot"));
        QCOMPARE(d.value, QByteArray()); // emptied for the hot key
        QVERIFY(!d.pickerEnabled);
        QCOMPARE(d.pickerCaption, QByteArray("Default Bot Names")); // the list stays, hidden

        f.prompter.steps = {"dialog:no"};
        // A no answer also returns nullopt.
        QCOMPARE(f.performer.askParameter("Enter message:"), std::nullopt);
    }

    void joinAndClear()
    {
        Fixture f;
        f.current().setHost("game.example");
        f.current().setPort(23073);
        f.current().console().append("old line");
        QSignalSpy join(&f.performer, &CommandBoxPerformer::joinRequested);
        // Only the exact "$JOINSOLDAT" emits joinRequested, so the copy with a trailing space adds
        // nothing; CLEAR empties the console. The entry completes without a connection.
        QVERIFY(f.performer.perform(QList<QByteArray>{"$JOINSOLDAT", "CLEAR", "$JOINSOLDAT "}));
        QCOMPARE(join.size(), 1);
        QCOMPARE(join.at(0).at(0).toByteArray(), QByteArray("soldat://game.example:23073"));
        QVERIFY(f.current().console().lines().empty());
    }

    void failedSendStopsTheEntry()
    {
        Fixture f; // not connected
        f.prompter.steps = {"confirm:ok"};
        // The unsent "/say a" stops the entry, so the confirm is never asked and perform returns
        // false.
        QVERIFY(!f.performer.perform(QList<QByteArray>{"/say a", "$CONFIRM('Next?')"}));
        QCOMPARE(f.prompter.confirmations, QList<QByteArray>{});
        // A line without "/" sends nothing, so it cannot fail, and the entry completes.
        QVERIFY(f.performer.perform(QList<QByteArray>{"say only text"}));
    }
};

QTEST_GUILESS_MAIN(TestCommandBoxPerformer)
#include "tst_command_box_performer.moc"
