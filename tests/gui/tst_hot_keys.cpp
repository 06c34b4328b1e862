#include "support/modal_driver.h"
#include "support/window_fixture.h"

#include "admin/command_box_performer.h"
#include "admin/hot_key_table.h"
#include "core/connection_manager.h"
#include "core/refresh_view.h"
#include "core/send_origin.h"
#include "core/server_connection.h"
#include "gui/command_line_box.h"
#include "gui/connection_bar.h"
#include "gui/dialog_prompter.h"
#include "gui/hot_keys.h"
#include "gui/info_panel.h"
#include "gui/name_picker.h"
#include "gui/param_dialog_box.h"
#include "gui/player_list_view.h"
#include "gui/server_console_view.h"
#include "gui/server_tab_bar.h"
#include "gui/window_tools.h"
#include "soldat-sim/sim_server.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

using namespace morva;
using morva::test::ModalDriver;

namespace {

// The window as the program runs it: the engine's questions are real dialogs over the window, and the
// current server is connected to a simulated server.
struct DialogWindow {
    QTemporaryDir home;
    VirtualTime time;
    DialogPrompter prompter;
    Engine engine{DataDir(home.path()), time, time, prompter};
    int firstServer = engine.servers().create();
    MainWindow window{engine};
    soldatsim::SimServer sim{"secret"};

    DialogWindow()
    {
        prompter.setParent(&window);
        // Players the server reports in every refresh answer: what the list shows holds while a dialog
        // is open and answers arrive under it.
        sim.addPlayer({.name = "Major", .team = 1, .number = 7});
        sim.addPlayer({.name = "Joe", .team = 2, .number = 9});
        sim.listen();
        window.show();
    }

    void startConnect()
    {
        Server& s = engine.servers().at(0);
        s.setHost("127.0.0.1");
        s.setPort(sim.port());
        s.setPassword("secret");
        window.connectionBar()->setFields("127.0.0.1", sim.port(), "secret");
        engine.connections().connectStored(0);
    }

    bool connect()
    {
        startConnect();
        return QTest::qWaitFor([&] { return sim.receivedLines().contains("/maxrespawntime"); }, 5000);
    }

    bool received(const QByteArray& line)
    {
        return QTest::qWaitFor([&] { return sim.receivedLines().contains(line); }, 5000);
    }

    // The player list's row showing a player; -1 when none does.
    int rowOf(const QString& name)
    {
        PlayerListView* list = window.playerList();
        for (int r = 0; r < list->model()->rowCount(); ++r)
            if (list->model()->index(r, RefreshView::ColName).data().toString() == name)
                return r;
        return -1;
    }

    // Waits until a refresh answer has put the server's players into the list.
    bool showsPlayers()
    {
        return QTest::qWaitFor([&] { return rowOf(QStringLiteral("Major")) >= 0 && rowOf(QStringLiteral("Joe")) >= 0; },
                               5000);
    }
};

ParamDialogBox* paramBox(QWidget* modal)
{
    return qobject_cast<ParamDialogBox*>(modal);
}

} // namespace

class TestHotKeys : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void kickThroughTheDialogLandsInTheHistory()
    {
        DialogWindow f;
        QVERIFY(f.connect());
        f.window.playerList()->setFocus();
        QString label, caption, lineWhileAsking;
        ModalDriver driver([&](QWidget* modal) {
            ParamDialogBox* box = paramBox(modal);
            if (!box) {
                modal->close();
                return;
            }
            label = box->label()->text();
            caption = box->windowTitle();
            lineWhileAsking = f.window.commandLineBox()->currentText();
            QTest::keyClicks(box->paramValue(), "5");
            QTest::keyClick(box->paramValue(), Qt::Key_Return);
        });
        QTest::keyClick(f.window.playerList(), 'k');
        QVERIFY(driver.acted());
        QVERIFY(!driver.leftOpen());
        QCOMPARE(label, QStringLiteral("Enter player number or name to kick:"));
        QCOMPARE(caption, QStringLiteral("Parameter Input"));
        QCOMPARE(lineWhileAsking, QStringLiteral("/kick "));
        QVERIFY(f.received("/kick 5"));
        QCOMPARE(f.window.commandLine().history().value(0), QByteArray("/kick 5"));
        QCOMPARE(f.window.commandLineBox()->currentText(), QString());
    }

    // An admin alert of another server while the kick number is asked: the kick still goes to the
    // server it was begun on, and the alert's tab comes forward once the dialog has closed.
    void alertWaitsForTheOpenDialog()
    {
        DialogWindow f;
        QVERIFY(f.connect());
        const int other = f.engine.servers().create();
        int currentWhileAsking = -1;
        ModalDriver driver([&](QWidget* modal) {
            f.engine.servers().requestCurrent(other);
            QCoreApplication::processEvents();
            currentWhileAsking = f.engine.servers().current();
            QTest::keyClicks(paramBox(modal)->paramValue(), "5");
            QTest::keyClick(paramBox(modal)->paramValue(), Qt::Key_Return);
        });
        QTest::keyClick(f.window.playerList(), 'k');
        QVERIFY(driver.acted());
        QCOMPARE(currentWhileAsking, 0);
        QVERIFY(f.received("/kick 5"));
        QTRY_COMPARE_WITH_TIMEOUT(f.engine.servers().current(), other, 5000);
        QCOMPARE(f.window.tabBar()->currentIndex(), other);
    }

    void cancelledParameterEmptiesTheCommandLine()
    {
        DialogWindow f;
        QVERIFY(f.connect());
        ModalDriver driver([&](QWidget* modal) { QTest::keyClick(paramBox(modal)->paramValue(), Qt::Key_Escape); });
        QTest::keyClick(f.window.playerList(), 'T'); // capitals work too
        QVERIFY(driver.acted());
        QVERIFY(!driver.leftOpen());
        QCOMPARE(f.window.commandLineBox()->currentText(), QString());
        QVERIFY(f.window.commandLine().history().isEmpty());
    }

    void singleKeys()
    {
        DialogWindow f;
        InfoPanel* info = f.window.infoPanel();
        PlayerListView* players = f.window.playerList();
        CommandLineBox* cmd = f.window.commandLineBox();

        // "i" toggles the info box once, whatever else listens to the list's keys.
        QVERIFY(!info->isExpanded());
        QTest::keyClick(players, 'i');
        QVERIFY(info->isExpanded());
        QTest::keyClick(f.window.infoPanel()->performButton(), 'i');
        QVERIFY(!info->isExpanded());

        // Not connected: "/" and "k" do nothing, "c" connects.
        QTest::keyClick(players, '/');
        QCOMPARE(cmd->currentText(), QString());
        Server& s = f.engine.servers().at(0);
        f.window.connectionBar()->setFields("127.0.0.1", f.sim.port(), "secret");
        s.setAutoRetry(true);
        QTest::keyClick(players, 'c');
        QVERIFY(s.connection().isConnecting());
        QTest::keyClick(players, 'C'); // while the connect is under way: nothing to do
        QVERIFY(f.received("/maxrespawntime"));
        QTRY_VERIFY_WITH_TIMEOUT(s.connected(), 5000);
        QCOMPARE(s.retryTimer().tag, 0);

        // "/" puts itself into an empty command line only.
        QTest::keyClick(players, '/');
        QCOMPARE(cmd->currentText(), QStringLiteral("/"));
        // The window's own focus widget: that does not depend on the desktop activating the window.
        QVERIFY(f.window.focusWidget() == cmd || f.window.focusWidget() == cmd->lineEdit());
        cmd->setEditText(QStringLiteral("/say"));
        QTest::keyClick(players, '/');
        QCOMPARE(cmd->currentText(), QStringLiteral("/say"));

        // "z" needs a selected player and asks for the message to that player.
        QVERIFY(f.showsPlayers());
        QString label;
        {
            ModalDriver driver([&](QWidget* modal) {
                label = paramBox(modal)->label()->text();
                QTest::keyClicks(paramBox(modal)->paramValue(), "hi");
                QTest::keyClick(paramBox(modal)->paramValue(), Qt::Key_Enter);
            });
            players->selectRow(f.rowOf(QStringLiteral("Joe")));
            QTest::keyClick(players, 'z');
            QVERIFY(driver.acted());
        }
        QCOMPARE(label, QStringLiteral("Private Message to Joe:"));
        QVERIFY(f.received("/pm 9 hi"));

        // Alt with a letter is not a hot key.
        {
            ModalDriver none([](QWidget* modal) { modal->close(); });
            QTest::keyClick(players, 'k', Qt::AltModifier);
            QVERIFY(!none.acted());
        }

        // "d" disconnects.
        QTest::keyClick(players, 'd');
        QTRY_VERIFY_WITH_TIMEOUT(!s.connected(), 5000);
    }

    // Every hot key that sends a command sends it the way a typed command goes: through the command
    // line (its history, the server's own command names, a refresh after), counted as the hot key's.
    void commandsTakeTheCommandLinePath_data()
    {
        QTest::addColumn<bool>("openSoldat");
        QTest::newRow("classic") << false;
        QTest::newRow("OpenSoldat") << true;
    }

    void commandsTakeTheCommandLinePath()
    {
        QFETCH(bool, openSoldat);
        struct Expected {
            QByteArray answer; // typed into the parameter dialog; none asked when empty
            QByteArray typed;  // as the command line's history keeps it
            QByteArray classic;
            QByteArray openSoldat;
        };
        const QHash<int, Expected> expected{
            {'z', {"hi there", "/pm 9 hi there", "/pm 9 hi there", "/pm 9 \"hi there\""}},
            {'b', {"5", "/ban 5", "/ban 5", "/ban 5"}},
            {'k', {"5", "/kick 5", "/kick 5", "/kick 5"}},
            {'p', {"pw", "/password pw", "/password pw", "/sv_password pw"}},
            {'t', {"hello", "/say hello", "/say hello", "/say hello"}},
            {Qt::Key_R, {{}, "/recompile", "/recompile", "/recompile"}},
        };
        DialogWindow f;
        f.sim.setDialect(openSoldat ? soldatsim::SimServer::Dialect::OpenSoldat
                                    : soldatsim::SimServer::Dialect::Classic);
        f.startConnect();
        QVERIFY(f.showsPlayers());
        QList<QPair<QByteArray, QByteArray>> sent; // each line sent with who sent it
        QObject::connect(&f.engine.servers().at(0).connection(), &ServerConnection::lineSent,
                         [&](const QByteArray& line) {
                             sent.append({line, SendOrigin::current()});
                         });
        PlayerListView* players = f.window.playerList();
        int commands = 0;
        for (const HotKey& key : hotKeys()) {
            if (!*key.command)
                continue;
            ++commands;
            const QByteArray name = key.command;
            QVERIFY2(expected.contains(key.key), name.constData());
            const Expected& e = expected.value(key.key);
            players->setFocus();
            players->selectRow(f.rowOf(QStringLiteral("Joe")));
            {
                ModalDriver driver([&](QWidget* modal) {
                    QTest::keyClicks(paramBox(modal)->paramValue(), QString::fromLatin1(e.answer));
                    QTest::keyClick(paramBox(modal)->paramValue(), Qt::Key_Return);
                });
                if (key.ctrl)
                    QTest::keyClick(players, Qt::Key(key.key), Qt::ControlModifier);
                else
                    QTest::keyClick(players, char(key.key));
                QCOMPARE(driver.acted(), !e.answer.isEmpty());
            }
            const QByteArray line = openSoldat ? e.openSoldat : e.classic;
            QVERIFY2(f.received(line), line.constData());
            QCOMPARE(f.window.commandLine().history().value(0), e.typed);
            QVERIFY(sent.contains(QPair<QByteArray, QByteArray>(line, "hot key")));
            QTRY_VERIFY_WITH_TIMEOUT(
                f.sim.receivedLines().mid(f.sim.receivedLines().lastIndexOf(line)).contains("REFRESHX"), 5000);
        }
        QCOMPARE(commands, int(expected.size()));
    }

    void ctrlKeys()
    {
        DialogWindow f;
        QVERIFY(f.connect());
        QVERIFY(f.showsPlayers());
        PlayerListView* players = f.window.playerList();
        ConnectionBar* bar = f.window.connectionBar();
        QClipboard* clip = QApplication::clipboard();

        // Ctrl+C in the player list is consumed: the list would otherwise copy the current cell.
        players->selectRow(0);
        clip->setText(QStringLiteral("before"));
        QTest::keyClick(players, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(clip->text(), QStringLiteral("before"));

        // Ctrl+Insert copies the whole text of the Host box and the command line, never the password.
        bar->host()->setEditText(QStringLiteral("10.1.2.3"));
        QTest::keyClick(bar->host(), Qt::Key_Insert, Qt::ControlModifier);
        QCOMPARE(clip->text(), QStringLiteral("10.1.2.3"));
        f.window.commandLineBox()->setEditText(QStringLiteral("/say x"));
        QTest::keyClick(f.window.commandLineBox(), Qt::Key_Insert, Qt::ControlModifier);
        QCOMPARE(clip->text(), QStringLiteral("/say x"));
        bar->password()->setText(QStringLiteral("topsecret"));
        bar->password()->selectAll();
        QTest::keyClick(bar->password(), Qt::Key_Insert, Qt::ControlModifier);
        QCOMPARE(clip->text(), QStringLiteral("/say x"));
        QCOMPARE(bar->password()->text(), QStringLiteral("topsecret"));

        // Ctrl held in the password box shows the password; letting go masks it.
        QTest::keyPress(bar->password(), Qt::Key_Control, Qt::ControlModifier);
        QCOMPARE(bar->password()->echoMode(), QLineEdit::Normal);
        QTest::keyRelease(bar->password(), Qt::Key_Control, Qt::NoModifier);
        QCOMPARE(bar->password()->echoMode(), QLineEdit::Password);

        // Ctrl+R asks the server to recompile its scripts.
        QTest::keyClick(players, Qt::Key_R, Qt::ControlModifier);
        QVERIFY(f.received("/recompile"));

        // Ctrl with Home / End / Page keys scrolls the current console.
        ServerConsoleView* console = f.window.console(0);
        for (int i = 0; i < 300; ++i)
            f.engine.servers().at(0).console().append("line " + QByteArray::number(i));
        console->flush();
        QScrollBar* bar2 = console->verticalScrollBar();
        QVERIFY(bar2->maximum() > bar2->pageStep());
        QTest::keyClick(players, Qt::Key_Home, Qt::ControlModifier);
        QCOMPARE(bar2->value(), 0);
        QTest::keyClick(players, Qt::Key_PageDown, Qt::ControlModifier);
        QCOMPARE(bar2->value(), bar2->pageStep());
        QTest::keyClick(players, Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(bar2->value(), bar2->maximum());
        QTest::keyClick(players, Qt::Key_PageUp, Qt::ControlModifier);
        // A page up, give or take the partly shown last line.
        QVERIFY(bar2->value() <= bar2->maximum() - bar2->pageStep() + 1);
        QVERIFY(bar2->value() >= bar2->maximum() - bar2->pageStep() - 1);
    }

    void pickerAndCaptionThroughTheRealDialog()
    {
        DialogWindow f;
        QVERIFY(f.connect());
        f.engine.config().BotNames = {"Boogie Man", "Sniper"};
        CommandBoxPerformer& performer = f.window.tools()->performer();
        QStringList names;
        QString pickerCaption;
        bool pickerShown = false;
        ModalDriver driver([&](QWidget* modal) {
            ParamDialogBox* box = paramBox(modal);
            NamePicker* picker = box->picker();
            pickerShown = picker->isVisible();
            pickerCaption = picker->windowTitle();
            for (int i = 0; i < picker->list()->count(); ++i)
                names << picker->list()->item(i)->text();
            QListWidget* list = picker->list();
            // As a real click does: the picker's window takes the keyboard, then Enter goes wherever
            // the focus is after the double-click.
            picker->activateWindow();
            list->setFocus();
            QTRY_VERIFY_WITH_TIMEOUT(list->hasFocus(), 2000);
            const QRect r = list->visualItemRect(list->item(1));
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, r.center());
            QTRY_VERIFY_WITH_TIMEOUT(!list->hasFocus(), 2000);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        });
        QVERIFY(performer.perform(QList<QByteArray>{"/addbot $INPUT('Add bot','Bot name:'):$LOADBOTS"}));
        QVERIFY(driver.acted());
        QVERIFY(pickerShown);
        QCOMPARE(pickerCaption, QStringLiteral("Default Bot Names"));
        QCOMPARE(names, (QStringList{"Boogie Man", "Sniper"}));
        QVERIFY(f.received("/addbot Sniper"));
        ParamDialogBox* box = f.prompter.paramDialogBox();
        QVERIFY(!box->picker()->isVisible()); // closes with the dialog

        // The next hot key's dialog keeps that caption and shows no picker; Enter on a picker name works.
        QString caption;
        bool pickerAgain = true;
        {
            ModalDriver again([&](QWidget* modal) {
                caption = modal->windowTitle();
                pickerAgain = paramBox(modal)->picker()->isVisible();
                paramBox(modal)->button(2)->click(); // "Cancel"
            });
            QTest::keyClick(f.window.playerList(), 'b');
            QVERIFY(again.acted());
        }
        QCOMPARE(caption, QStringLiteral("Add bot"));
        QVERIFY(!pickerAgain);

        ModalDriver byEnter([&](QWidget* modal) {
            QListWidget* list = paramBox(modal)->picker()->list();
            paramBox(modal)->picker()->activateWindow();
            list->setFocus();
            QTRY_VERIFY_WITH_TIMEOUT(list->hasFocus(), 2000);
            list->setCurrentRow(0);
            QTest::keyClick(list, Qt::Key_Return);
            QTRY_VERIFY_WITH_TIMEOUT(!list->hasFocus(), 2000);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        });
        QVERIFY(performer.perform(QList<QByteArray>{"/addbot $INPUT('Add bot','Bot name:'):$LOADBOTS"}));
        QVERIFY(f.received("/addbot Boogie Man"));
    }

    void dialogButtons_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<int>("gameType");
        QTest::addColumn<int>("button"); // -1: Escape in the picker list
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QByteArray>("sent");
        const QByteArray ff = "/friendlyfire $TOGGLE('Friendly fire','Set friendly fire:')";
        const QByteArray team = "/setteam$TEAMSELECT 3";
        QTest::newRow("toggle On") << ff << 3 << 0 << QStringList{"On", "Off", "Cancel"}
                                   << QByteArray("/friendlyfire 1");
        QTest::newRow("toggle Off") << ff << 3 << 1 << QStringList{"On", "Off", "Cancel"}
                                    << QByteArray("/friendlyfire 0");
        QTest::newRow("toggle Cancel") << ff << 3 << 3 << QStringList{"On", "Off", "Cancel"} << QByteArray();
        QTest::newRow("ctf Bravo") << team << 3 << 1 << QStringList{"Alpha", "Bravo"} << QByteArray("/setteam2 3");
        QTest::newRow("teammatch Delta") << team << 2 << 3 << QStringList{"Alpha", "Bravo", "Charlie", "Delta"}
                                         << QByteArray("/setteam4 3");
        QTest::newRow("Escape in the picker cancels") << QByteArray("/map $INPUT('Change map','Map name:'):$LOADMAPS")
                                                      << 5 << -1 << QStringList{"Ok", "Cancel"} << QByteArray();
    }

    void dialogButtons()
    {
        QFETCH(QByteArray, line);
        QFETCH(int, gameType);
        QFETCH(int, button);
        QFETCH(QStringList, shown);
        QFETCH(QByteArray, sent);
        DialogWindow f;
        QVERIFY(f.connect());
        RefreshImage staged = f.engine.servers().at(0).image();
        staged.GameType = quint8(gameType);
        f.engine.servers().at(0).takeRefresh(staged);
        f.engine.config().MapNames = {"inf_Abel", "ctf_Ash"};
        QStringList visible;
        bool editShown = true;
        ModalDriver driver([&](QWidget* modal) {
            ParamDialogBox* box = paramBox(modal);
            for (int i = 0; i < 4; ++i)
                if (box->button(i)->isVisible())
                    visible << box->button(i)->text();
            editShown = box->paramValue()->isVisible();
            if (button < 0)
                QTest::keyClick(box->picker()->list(), Qt::Key_Escape);
            else
                box->button(button)->click();
        });
        f.sim.clearReceivedLines();
        f.window.tools()->performer().perform(QList<QByteArray>{line, "/say end"});
        QVERIFY(driver.acted());
        QCOMPARE(visible, shown);
        QCOMPARE(editShown, button < 0);
        f.engine.sendToServer(0, "/marker");
        QVERIFY(f.received("/marker"));
        QList<QByteArray> got = f.sim.receivedLines();
        got.removeAll("/marker");
        // Built step by step: a conditional between two list temporaries trips GCC's dangling-pointer
        // warning at -O3.
        QList<QByteArray> expected;
        if (!sent.isEmpty())
            expected << sent << "/say end";
        QCOMPARE(got, expected);
    }
};

QTEST_MAIN(TestHotKeys)
#include "tst_hot_keys.moc"
