/*
 * Qt Test cases for the main window, each building a window on a fresh engine, mostly through
 * WindowFixture, which provides the window, its engine, a scripted prompter and a server accessor.
 * A few cases build the Engine and MainWindow by hand, or use EngineFixture's simulated server
 * over loopback, when they need servers created after the window or a live connection. The cases
 * check several ways the GUI and the engine stay in step. The tab bar tracks the server table, and
 * the connection bar writes into the current server as it is edited. The console views mirror
 * their ServerConsole models in batches, and the splitter and info panel keep their geometry
 * rules. Mouse clicks and geometry checks come only after the window is shown and
 * qWaitForWindowExposed returns, and QTRY_ checks wait for timers and layout to settle.
 */
#include "support/engine_fixture.h"
#include "support/window_fixture.h"

#include "gui/command_line_box.h"
#include "gui/connection_bar.h"
#include "gui/info_panel.h"
#include "gui/irc_page.h"
#include "gui/player_list_view.h"
#include "gui/server_console_view.h"
#include "gui/server_tab_bar.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTextBlock>
#include <QTextDocument>
#include <QToolButton>

using namespace morva;
using morva::test::WindowFixture;

namespace {

// Collects the tab texts in index order so a case can compare the whole bar with one QStringList;
// an empty bar gives an empty list.
QStringList captions(const ServerTabBar* tabs)
{
    QStringList out;
    for (int i = 0; i < tabs->count(); ++i)
        out << tabs->tabText(i);
    return out;
}

// Returns the first top-level action whose text matches exactly, or nullptr; submenus are not
// searched.
QAction* menuAction(QMenu* menu, const QString& text)
{
    for (QAction* a : menu->actions())
        if (a->text() == text)
            return a;
    return nullptr;
}

} // namespace

// Each private slot is one case run by QTEST_MAIN; every case makes its own fixture, so no case
// depends on another having run first.
class TestMainWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void windowBasics()
    {
        WindowFixture f;
        QCOMPARE(f.window.windowTitle(), QStringLiteral("MORVA v1.2.7 (Build 14)"));
        QCOMPARE(f.window.size(), QSize(722, 541));
        QCOMPARE(f.window.minimumSize(), QSize(722, 424));
        // A fresh engine starts with exactly one server, which the bar shows as Server1.
        QCOMPARE(f.engine.servers().count(), 1);
        QCOMPARE(captions(f.window.tabBar()), QStringList{"Server1"});
        // With no pings received yet the average ping label shows a question mark.
        QCOMPARE(f.window.averagePing()->text(), QStringLiteral("?"));
    }

    void ircConsoleIsBlackWithLime()
    {
        WindowFixture f;
        const QPalette p = f.window.ircPage()->console()->palette();
        QCOMPARE(p.color(QPalette::Active, QPalette::Base), QColor(Qt::black));
        QCOMPARE(p.color(QPalette::Active, QPalette::Text), QColor(0, 255, 0));
    }

    void firstShowingTakesTheServerAsLoaded()
    {
        test::ScriptedPrompter prompter;
        QTemporaryDir home;
        VirtualTime time;
        Engine engine(DataDir(home.path()), time, time, prompter);
        MainWindow w(engine);
        // Tabs loaded after the window was made, as the start-up does.
        for (const char* host : {"10.0.0.1", "10.0.0.2"}) {
            const int i = engine.servers().create();
            engine.servers().at(i).setHost(host);
        }
        // Server 1 is made current before the first show, so the checks after show() prove the
        // window picks up both late tabs, the current index and the current server's host.
        engine.servers().setCurrent(1);
        w.show();
        QCOMPARE(captions(w.tabBar()), (QStringList{"Server1", "Server2"}));
        QCOMPARE(w.tabBar()->currentIndex(), 1);
        QCOMPARE(w.connectionBar()->host()->currentText(), QStringLiteral("10.0.0.2"));
        // Loading the second server into the bar must not write its host back into the first
        // server.
        QCOMPARE(engine.servers().at(0).connection().host(), QByteArray("10.0.0.1"));
    }

    void addAndCloseTabs()
    {
        WindowFixture f;
        f.window.addTab();
        f.window.addTab();
        QCOMPARE(captions(f.window.tabBar()), (QStringList{"Server1", "Server2", "Server3"}));
        QCOMPARE(f.engine.servers().current(), 0); // the selection does not move to a new tab
        f.window.closeTab(1);
        QCOMPARE(captions(f.window.tabBar()), (QStringList{"Server1", "Server3"}));
        // After closing index 1 the former third server moves down to index 1 and keeps the name
        // Server3.
        QCOMPARE(f.server(1).name(), QByteArray("Server3"));
        f.window.addTab();
        // Names are not unique: the expected caption matches a name built from the new tab count
        // (three tabs, Server3), not from the highest number in use.
        QCOMPARE(captions(f.window.tabBar()), (QStringList{"Server1", "Server3", "Server3"}));
    }

    void closingTheSelectedFirstTabSelectsTheOther()
    {
        WindowFixture f;
        f.window.addTab();
        // The line goes into server 1's model before tab 0 closes, so the check below proves the
        // surviving console moves to index 0 with its content.
        f.server(1).console().append("second");
        f.window.closeTab(0);
        QCOMPARE(f.engine.servers().count(), 1);
        QCOMPARE(f.engine.servers().current(), 0);
        QCOMPARE(f.window.tabBar()->currentIndex(), 0);
        QCOMPARE(captions(f.window.tabBar()), QStringList{"Server2"});
        // flush() lays out the model's pending lines at once instead of waiting for the view's
        // timer.
        f.window.console(0)->flush();
        QCOMPARE(f.window.console(0)->toPlainText(), QStringLiteral("second"));
        f.window.closeTab(0); // the only tab stays
        QCOMPARE(f.engine.servers().count(), 1);
    }

    void tabMenuActsOnTheLastPressedTab()
    {
        WindowFixture f;
        f.window.addTab();
        f.window.addTab();
        f.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        ServerTabBar* tabs = f.window.tabBar();
        // A right click at the centre of tab 2 records it as the pressed tab and opens the tab
        // menu without changing the current tab.
        QTest::mouseClick(tabs, Qt::RightButton, {}, tabs->tabRect(2).center());
        // The menu is hidden straight away so the case does not block on it; its actions are still
        // triggered directly below.
        tabs->tabMenu()->hide();
        QCOMPARE(tabs->currentIndex(), 0);
        // Close Tab acts on the pressed tab (index 2), not the current one, so Server3 goes and
        // the selection stays on 0.
        menuAction(tabs->tabMenu(), "Close Tab")->trigger();
        QCOMPARE(captions(tabs), (QStringList{"Server1", "Server2"}));
        QCOMPARE(tabs->currentIndex(), 0);
    }

    void tooManyTabsAreRefused()
    {
        WindowFixture f;
        // Fills the table up to ServerTable::MaxServers; the check below expects that bound to be
        // 101 tabs.
        while (f.engine.servers().count() < ServerTable::MaxServers)
            f.window.addTab();
        QCOMPARE(f.window.tabBar()->count(), 101);
        // One more add is refused: the count stays at 101 and the prompter records exactly one
        // message that names the limit.
        f.window.addTab();
        QCOMPARE(f.window.tabBar()->count(), 101);
        QCOMPARE(f.prompter.messages.size(), 1);
        QVERIFY(f.prompter.messages.first().contains("101"));
    }

    // Each row gives the text typed into the rename editor, how editing ends, and the name
    // expected afterwards on tab 1 and on server 1.
    void rename_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("how"); // 0 Enter, 1 Escape, 2 focus moves away
        QTest::addColumn<QString>("name");
        QTest::newRow("enter applies") << "Public CTF" << 0 << "Public CTF";
        QTest::newRow("focus loss applies") << "Clan War" << 2 << "Clan War";
        QTest::newRow("escape keeps the name") << "Other" << 1 << "Server2";
        // Empty text confirmed with Enter is treated like a cancel and keeps the old name.
        QTest::newRow("empty keeps the name") << "" << 0 << "Server2";
    }
    void rename()
    {
        QFETCH(QString, typed);
        QFETCH(int, how);
        QFETCH(QString, name);
        WindowFixture f;
        f.window.addTab();
        f.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        ServerTabBar* tabs = f.window.tabBar();
        QTest::mouseClick(tabs, Qt::RightButton, {}, tabs->tabRect(1).center());
        tabs->tabMenu()->hide();
        // Rename Server opens an inline editor on the pressed tab, prefilled with that tab's
        // current name.
        menuAction(tabs->tabMenu(), "Rename Server")->trigger();
        QLineEdit* editor = tabs->nameEditor();
        QVERIFY(editor->isVisible());
        QCOMPARE(editor->text(), QStringLiteral("Server2"));
        editor->setText(typed);
        if (how == 0)
            QTest::keyClick(editor, Qt::Key_Return);
        else if (how == 1)
            QTest::keyClick(editor, Qt::Key_Escape);
        else
            f.window.playerList()->setFocus();
        // A QTRY_ wait lets the editor close through the event loop, for example after the focus
        // change is delivered.
        QTRY_VERIFY(!editor->isVisible());
        QCOMPARE(tabs->tabText(1), name);
        // The server keeps the name as Latin-1 bytes; tab text and model must agree after every
        // way of ending the edit.
        QCOMPARE(f.server(1).name(), name.toLatin1());
        // Only the edited tab changes.
        QCOMPARE(tabs->tabText(0), QStringLiteral("Server1"));
    }

    void tabSwitchKeepsTheFieldsOfEachServer()
    {
        WindowFixture f;
        f.window.addTab();
        ConnectionBar* bar = f.window.connectionBar();
        bar->host()->setEditText("10.0.0.9");
        bar->port()->setText("abc"); // not a number: the server keeps its port
        bar->password()->setText("pw1");
        // Switching tabs leaves server 0 holding the bar's fields and loads server 1's into the
        // bar; server 1 has no password, so that field empties.
        f.window.selectTab(1);
        QCOMPARE(f.server(0).connection().host(), QByteArray("10.0.0.9"));
        // The unparsable port text leaves server 0 at the port it already had, 23073.
        QCOMPARE(f.server(0).connection().port(), quint16(23073));
        QCOMPARE(f.server(0).password(), QByteArray("pw1"));
        QCOMPARE(bar->password()->text(), QString());
        // Edited while tab 1 is current, this value reaches server 1, as the port check further
        // down shows.
        bar->port()->setText("24000");
        f.window.selectTab(0);
        QCOMPARE(bar->host()->currentText(), QStringLiteral("10.0.0.9"));
        // Coming back shows the stored port, not the rejected text "abc".
        QCOMPARE(bar->port()->text(), QStringLiteral("23073"));
        QCOMPARE(bar->password()->text(), QStringLiteral("pw1"));
        QCOMPARE(f.server(1).connection().port(), quint16(24000));
        QCOMPARE(f.engine.servers().current(), 0);
    }

    // The boxes are the server: a save (exit, settings OK) or a start-up connect sees every edit at once.
    void fieldEditsReachTheServerAtOnce()
    {
        WindowFixture f;
        ConnectionBar* bar = f.window.connectionBar();
        bar->host()->setFocus();
        bar->host()->lineEdit()->selectAll();
        // Typed with key clicks into the combo's line edit, as a user would, rather than set
        // programmatically.
        QTest::keyClicks(bar->host()->lineEdit(), "10.0.0.7");
        bar->port()->selectAll();
        QTest::keyClicks(bar->port(), "24001");
        QTest::keyClicks(bar->password(), "typed");
        // No tab switch or save happens in between: each edit is already in server 0.
        QCOMPARE(f.server(0).connection().host(), QByteArray("10.0.0.7"));
        QCOMPARE(f.server(0).connection().port(), quint16(24001));
        QCOMPARE(f.server(0).password(), QByteArray("typed"));
        bar->port()->setText("x1");
        // A port that does not parse leaves the last good value, 24001.
        QCOMPARE(f.server(0).connection().port(), quint16(24001));
    }

    // A change made elsewhere (the web console applies settings values) shows in the bar at once, and
    // the echo of the bar's own edit leaves the cursor where the user types.
    void theBarFollowsAddressChangesMadeElsewhere()
    {
        WindowFixture f;
        f.window.addTab();
        ConnectionBar* bar = f.window.connectionBar();
        SettingsValues v = f.engine.settingsValues(0);
        v.Connection.Host = "10.0.0.42";
        v.Connection.Port = NumberText(24042);
        // The case expects applySettings to return false for these values before it looks at the
        // bar.
        QVERIFY(!f.engine.applySettings(0, v));
        QCOMPARE(bar->host()->currentText(), QStringLiteral("10.0.0.42"));
        QCOMPARE(bar->port()->text(), QStringLiteral("24042"));
        v = f.engine.settingsValues(1);
        v.Connection.Host = "10.0.0.43";
        QVERIFY(!f.engine.applySettings(1, v));
        QCOMPARE(bar->host()->currentText(), QStringLiteral("10.0.0.42")); // another tab's
        bar->host()->lineEdit()->setFocus();
        bar->host()->lineEdit()->setCursorPosition(3);
        QTest::keyClicks(bar->host()->lineEdit(), "1");
        QCOMPARE(f.server(0).connection().host(), QByteArray("10.10.0.42"));
        QCOMPARE(bar->host()->lineEdit()->cursorPosition(), 4);
    }

    void connectionControlsFollowTheCurrentServer()
    {
        test::EngineFixture e;
        // s is the index addServer returns; the later checks on tab 0 and server 0 expect it to be
        // the first server, and the extra create() gives a second tab to switch to.
        const int s = e.addServer();
        e.engine->servers().create();
        MainWindow w(*e.engine);
        w.show();
        ConnectionBar* bar = w.connectionBar();
        // Points the bar at the simulator on loopback, with its port and password.
        bar->setFields("127.0.0.1", e.sim.port(), "secret");
        QCOMPARE(bar->connectButton()->text(), QStringLiteral("Connect"));
        QVERIFY(!w.commandLineBox()->isEnabled());
        QTest::keyClick(bar->password(), Qt::Key_Return);                     // Enter in a field toggles
        QCOMPARE(bar->connectButton()->text(), QStringLiteral("Disconnect")); // also while connecting
        // While connecting or connected, the address fields are locked.
        QVERIFY(!bar->host()->isEnabled());
        // The connection completes asynchronously; up to five seconds are allowed.
        QTRY_VERIFY_WITH_TIMEOUT(e.server(s).connected(), 5000);
        QVERIFY(w.commandLineBox()->isEnabled());
        QVERIFY(bar->refreshButton()->isEnabled());
        QCOMPARE(w.tabBar()->tabTextColor(0), QColor(128, 0, 0)); // selected and connected
        w.selectTab(1);
        QCOMPARE(bar->connectButton()->text(), QStringLiteral("Connect"));
        QVERIFY(bar->port()->isEnabled());
        // Once tab 1 is current, the connected but unselected tab 0 is black and the selected,
        // disconnected tab 1 is grey.
        QCOMPARE(w.tabBar()->tabTextColor(0), QColor(0, 0, 0));
        QCOMPARE(w.tabBar()->tabTextColor(1), QColor(128, 128, 128));
        w.selectTab(0);
        // The auto-reconnect action writes through to the current server's autoRetry flag.
        bar->autoReconnectAction()->trigger();
        QVERIFY(e.server(0).autoRetry());
        QVERIFY(menuAction(bar->connectionMenu(), "Connect on startup")->isCheckable());
        // toggle() on a connected server disconnects at once: the checks right after it do not
        // wait.
        bar->toggle();
        QVERIFY(!e.server(s).connected());
        QCOMPARE(bar->connectButton()->text(), QStringLiteral("Connect"));
        QVERIFY(!w.commandLineBox()->isEnabled());
    }

    void closingAConnectedTabAsks()
    {
        test::EngineFixture e;
        test::ScriptedPrompter prompter;
        // A second engine with its own prompter shares the fixture's home directory, clock and
        // simulator, so the confirmation answers can be scripted.
        Engine engine(DataDir(e.home.path()), e.time, e.time, prompter);
        engine.servers().create();
        MainWindow w(engine);
        w.show();
        w.addTab();
        Server& s = engine.servers().at(1);
        s.setHost("127.0.0.1");
        s.setPort(e.sim.port());
        s.setPassword("secret");
        // connectStored connects with the fields stored on server 1, not with whatever the bar
        // shows.
        engine.connections().connectStored(1);
        QTRY_VERIFY_WITH_TIMEOUT(s.connected(), 5000);
        // Waits until the simulator counts one admin session, so the close below meets a live
        // connection.
        QTRY_COMPARE_WITH_TIMEOUT(e.sim.adminCount(), 1, 5000);
        // A "no" answer keeps the tab, and the question text is compared word for word.
        prompter.answers = {false};
        w.closeTab(1);
        QCOMPARE(engine.servers().count(), 2);
        QCOMPARE(prompter.asked.value(0).text, QByteArray("You are still connected. Close this tab anyway?"));
        prompter.answers = {true};
        w.closeTab(1);
        QCOMPARE(engine.servers().count(), 1);
        // Closing a connected tab ends its session: the simulator's admin count falls back to
        // zero.
        QTRY_COMPARE_WITH_TIMEOUT(e.sim.adminCount(), 0, 5000);
    }

    void splitterKeepsItsMinimums()
    {
        WindowFixture f;
        f.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        QSplitter* sp = f.window.splitter();
        // total is the combined height of the list pane (0) and the console pane (1) at the shown
        // size.
        const int total = sp->sizes().value(0) + sp->sizes().value(1);
        const int top = sp->y(); // PanelPos counts from the page's top, the list starts here
        // A position far above the minimum is clamped so the list keeps 100 pixels.
        f.window.setPanelPos(10);
        QCOMPARE(sp->sizes().value(0), 100);
        // A position at the very bottom is clamped so the console keeps its minimum of 84.
        f.window.setPanelPos(top + total);
        QCOMPARE(sp->sizes().value(1), 84);

        // Shrinking the window takes from the console first, then from the player list.
        f.window.setPanelPos(top + 150);
        QCOMPARE(f.window.panelPos(), top + 150);
        f.window.resize(722, 541);
        QTRY_COMPARE(f.window.height(), 541);
        const int consoleBefore = sp->sizes().value(1);
        // The console needs more than 20 pixels above its minimum so the 20-pixel shrink is taken
        // from it alone.
        QVERIFY(consoleBefore > 84 + 20);
        f.window.resize(722, 541 - 20);
        QTRY_COMPARE(f.window.height(), 521);
        QCOMPARE(sp->sizes().value(0), 150);
        QCOMPARE(sp->sizes().value(1), consoleBefore - 20);
        // With the console 20 above its minimum, shrinking by 50 leaves it at 84 and the list gives 30.
        const int list = sp->sizes().value(0) + sp->sizes().value(1) - 84 - 20;
        f.window.setPanelPos(top + list);
        f.window.resize(722, 521 - 50);
        QTRY_COMPARE(f.window.height(), 471);
        QCOMPARE(sp->sizes().value(1), 84);
        QCOMPARE(sp->sizes().value(0), list - 30);
        // At the window's smallest size both keep their minimums.
        f.window.setPanelPos(1000);
        f.window.resize(722, 424);
        QTRY_COMPARE(f.window.height(), 424);
        QCOMPARE(sp->sizes().value(1), 84);
        QVERIFY(sp->sizes().value(0) >= 100);
        // The command line stays as wide as the player list.
        QCOMPARE(f.window.commandLineBox()->width(), f.window.playerList()->width());
    }

    void consoleKeepsTheModelsLinesInBatches()
    {
        WindowFixture f;
        ServerConsole& model = f.server(0).console();
        model.setMaxLines(50);
        ServerConsoleView* view = f.window.console(0);
        for (int i = 1; i <= 120; ++i)
            model.append("line " + QByteArray::number(i), i % 2 ? colour::Lime : colour::Aqua);
        QCOMPARE(view->pendingLines(), 50); // nothing laid out yet, the surplus never is
        view->flush();
        QCOMPARE(view->document()->blockCount(), 50);
        QCOMPARE(view->document()->firstBlock().text(), QStringLiteral("line 71"));
        QCOMPARE(view->document()->lastBlock().text(), QStringLiteral("line 120"));
        model.append("line 121");
        QTRY_COMPARE(view->pendingLines(), 0); // the timer lays it out
        QCOMPARE(view->document()->blockCount(), 50);
        QCOMPARE(view->document()->firstBlock().text(), QStringLiteral("line 72"));
        const QTextCharFormat aqua = view->document()->lastBlock().previous().begin().fragment().charFormat();
        QCOMPARE(aqua.foreground().color(), QColor(0, 255, 255));
    }

    // The model drops lines by bytes too, many at once: the widget holds the model's lines exactly,
    // whether the lines leaving were laid out already, still waiting, or all there were.
    void consoleFollowsTheModelsDrops()
    {
        WindowFixture f;
        ServerConsole& model = f.server(0).console();
        model.clear();
        model.setMaxBytes(10 * 1000);
        ServerConsoleView* view = f.window.console(0);
        view->flush();
        // True when the document holds exactly the model's lines, in order, with nothing pending;
        // an empty model must give an empty document and no pending lines.
        const auto same = [&] {
            QTextDocument* doc = view->document();
            if (model.count() == 0)
                return doc->isEmpty() && view->pendingLines() == 0;
            if (doc->blockCount() != model.count() || view->pendingLines() != 0)
                return false;
            QTextBlock b = doc->firstBlock();
            for (qsizetype i = 0; i < model.count(); ++i, b = b.next())
                if (b.text() != QString::fromLatin1(model.text(i)))
                    return false;
            return true;
        };
        // Builds a line of exactly length bytes: the number, a colon, then one repeated letter;
        // for n = 1 and length 999 that is "1:" followed by 997 'b's.
        const auto line = [](int n, qsizetype length) {
            const QByteArray head = QByteArray::number(n) + ':';
            return head + QByteArray(length - head.size(), char('a' + n % 26));
        };
        for (int n = 1; n <= 30; ++n)
            model.append(line(n, 999));
        QCOMPARE(model.count(), 10);        // 1000 bytes each with the line feed
        QCOMPARE(view->pendingLines(), 10); // the lines gone before the batch are never laid out
        view->flush();
        QVERIFY(same());
        QVERIFY(view->document()->firstBlock().text().startsWith(QStringLiteral("21:")));

        // Laid-out and waiting lines leave in one go.
        for (int n = 31; n <= 35; ++n)
            model.append(line(n, 999));
        model.setMaxLines(3);
        QCOMPARE(view->pendingLines(), 3);
        view->flush();
        QVERIFY(same());
        model.setMaxLines(ServerConsole::DefaultMaxLines);
        model.append(line(36, 999));
        QTRY_VERIFY(same()); // the timer lays it out

        // One line larger than the bound: everything shown leaves, it alone stays.
        model.append(line(37, 20000));
        QCOMPARE(model.count(), 1);
        view->flush();
        QVERIFY(same());
        QCOMPARE(view->shownLines(), 1);
        for (int n = 38; n <= 40; ++n)
            model.append(line(n, 3000));
        view->flush();
        QVERIFY(same());
        QCOMPARE(model.count(), 3);
        model.clear();
        // clear() must empty the view as well, with no flush needed.
        QVERIFY(same());
        model.append("after");
        view->flush();
        QVERIFY(same());
    }

    void consoleMouseAndKeys()
    {
        WindowFixture f;
        f.server(0).console().append("hello world");
        f.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        ServerConsoleView* view = f.window.console(0);
        view->flush();
        QApplication::clipboard()->setText("old");
        // A left press on the view holds server 0's reading until the button is released.
        QTest::mousePress(view->viewport(), Qt::LeftButton, {}, QPoint(3, 5));
        QVERIFY(f.server(0).readingPaused());
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, QPoint(3, 5));
        QVERIFY(!f.server(0).readingPaused());
        QCOMPARE(QApplication::clipboard()->text(), QString()); // a plain click copies empty text
        // After the click, focus moves to the player list.
        QVERIFY(f.window.playerList()->hasFocus());

        view->setFocus();
        // Return in the console moves focus to the Connect button without pressing it.
        QTest::keyClick(view, Qt::Key_Return);
        QVERIFY(f.window.connectionBar()->connectButton()->hasFocus());
        QCOMPARE(f.window.connectionBar()->connectButton()->text(), QStringLiteral("Connect")); // not pressed
        QCOMPARE(f.server(0).console().lines().size(), size_t(1));
    }

    // Only a held left button holds the server's reading; whatever takes the release ends the hold.
    void consolePauseEndsWithoutTheRelease_data()
    {
        // Each row names a way the press or hold ends without a release reaching the view.
        QTest::addColumn<QString>("how");
        QTest::newRow("right button: never holds") << "right";
        QTest::newRow("focus moves elsewhere") << "focus";
        QTest::newRow("tab switch") << "tab";
    }

    void consolePauseEndsWithoutTheRelease()
    {
        QFETCH(QString, how);
        WindowFixture f;
        f.engine.servers().create();
        // Waits for the window to become active so the setFocus calls below really move focus.
        QVERIFY(QTest::qWaitForWindowActive(&f.window));
        ServerConsoleView* view = f.window.console(0);
        view->setFocus();
        if (how == QLatin1String("right")) {
            // A right press never starts a hold, so the check below must already pass.
            QTest::mousePress(view->viewport(), Qt::RightButton, {}, QPoint(3, 5));
        } else {
            QTest::mousePress(view->viewport(), Qt::LeftButton, {}, QPoint(3, 5));
            QVERIFY(f.server(0).readingPaused());
            if (how == QLatin1String("focus"))
                f.window.playerList()->setFocus();
            else
                f.window.selectTab(1);
        }
        // Every path ends with reading resumed, though no release was ever sent.
        QVERIFY(!f.server(0).readingPaused());
    }

    void infoBoxExpandsOverTheCommandBox()
    {
        WindowFixture f;
        f.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        InfoPanel* info = f.window.infoPanel();
        const QRect box = info->commandBox()->geometry();
        // Collapsed, the info box ends right above the command box.
        QCOMPARE(info->infoBox()->height(), info->collapsedHeight());
        QCOMPARE(info->infoBox()->geometry().bottom() + 1, box.top());
        QEvent enter(QEvent::Enter);
        // Sending an Enter event to the more link expands the info box down to the command box's
        // bottom and underlines the link.
        QApplication::sendEvent(info->moreLink(), &enter);
        QVERIFY(info->isExpanded());
        QCOMPARE(info->infoBox()->geometry().bottom(), box.bottom());
        QVERIFY(info->moreLink()->font().underline());
        // The lowest row, Voting percent, must fit inside the expanded box.
        QVERIFY(info->value("Voting percent:")->geometry().bottom() < info->infoBox()->height());
        f.window.resize(722, 600); // a resize keeps it expanded
        // The resize moves the command box, so the expanded box is compared with the new geometry
        // once the layout settles.
        QTRY_COMPARE(info->infoBox()->geometry().bottom(), info->commandBox()->geometry().bottom());
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(info->moreLink(), &leave);
        QCOMPARE(info->infoBox()->height(), info->collapsedHeight());
        // The "i" key toggles.
        f.window.playerList()->setFocus();
        QTest::keyClick(f.window.playerList(), Qt::Key_I);
        QVERIFY(info->isExpanded());
        QTest::keyClick(f.window.playerList(), Qt::Key_I);
        QVERIFY(!info->isExpanded());
    }
};

// QTEST_MAIN creates the QApplication the widgets need and runs every private slot in turn.
QTEST_MAIN(TestMainWindow)
#include "tst_main_window.moc"
