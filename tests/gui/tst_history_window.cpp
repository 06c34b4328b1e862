/*
 * Drives the history window of a main window whose engine has its services enabled. Lines are fed
 * in through logLine, through lineSent signals emitted under a SendOrigin, or written straight
 * into the SQLite store. The tests then run searches, context, player pages and the audit, and
 * read back tables and labels. Answers arrive asynchronously, so each step waits on
 * HistoryWindow::answered or polls a label with a timeout before reading results. Rig owns the
 * temporary home, virtual time, engine and window, built in that order.
 */
#include "support/scripted_prompter.h"

#include "admin/player_notes.h"
#include "core/refresh_view.h"
#include "core/send_origin.h"
#include "core/server_connection.h"
#include "core/virtual_time.h"
#include "gui/history_window.h"
#include "gui/main_window.h"
#include "gui/player_list_view.h"
#include "gui/window_tools.h"
#include "history/history.h"
#include "history/sqlite_history_store.h"
#include "root/engine.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

using namespace morva;

namespace {

// A window over an engine with its services, so it keeps a history.
struct Rig {
    QTemporaryDir home;
    VirtualTime time;
    test::ScriptedPrompter prompter;
    Engine engine{DataDir(home.path()), time, time, prompter};
    // The comma operator runs enableServices() before the server is created, and both run before
    // the window member is built, so the window starts over an engine that already keeps a
    // history; first holds create()'s result.
    int first = (engine.enableServices(), engine.servers().create());
    MainWindow window{engine};

    Rig()
    {
        // The tests expect this name in the hits' server column and use it to label the line
        // written straight into the store.
        engine.servers().at(0).rename("Alpha");
        window.show();
    }
    HistoryWindow* history() { return window.tools()->history(); }
    bool waitAnswers(int n)
    {
        // The spy is created inside the call, so only answers emitted after it count; the result
        // is false if n answers do not arrive within 10 s.
        QSignalSpy spy(history(), &HistoryWindow::answered);
        return QTest::qWaitFor([&] { return spy.size() >= n; }, 10000);
    }
    // A missing cell yields an empty string, so the list always has one entry per row and lines up
    // with the other columns.
    QStringList column(QTableWidget* t, int c)
    {
        QStringList out;
        for (int r = 0; r < t->rowCount(); ++r)
            out.append(t->item(r, c) ? t->item(r, c)->text() : QString());
        return out;
    }
};

} // namespace

class TestHistoryWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void ctrlFSearchesAndAHitOpensItsContext()
    {
        Rig r;
        r.engine.logLine(0, "(12:00:00) [Bob] before");
        r.engine.logLine(0, "(12:00:01) [Bob] hello window");
        r.engine.logLine(0, "(12:00:02) [Ann] after");
        r.window.activateWindow();
        // The window must be active before Ctrl+F is sent to it.
        QVERIFY(QTest::qWaitForWindowActive(&r.window));
        QTest::keyClick(&r.window, Qt::Key_F, Qt::ControlModifier);
        HistoryWindow* h = r.history();
        QVERIFY(h && h->isVisible());
        QCOMPARE(h->pages()->currentIndex(), int(HistoryWindow::SearchPage));
        // Typed in capitals, while the stored text is lower case, so the single hit shows the
        // search ignores case.
        QTest::keyClicks(h->searchWords(), QStringLiteral("HELLO"));
        // The spy starts after the words are typed, so its count begins with the search answer.
        QSignalSpy answered(h, &HistoryWindow::answered);
        QTest::keyClick(h->searchWords(), Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(h->hitCount()->text(), QStringLiteral("1 hit(s)"), 10000);
        QCOMPARE(r.column(h->hits(), 3), QStringList{"[Bob] hello window"});
        QCOMPARE(r.column(h->hits(), 1), QStringList{"Alpha"});
        QCOMPARE(r.column(h->hits(), 2), QStringList{"chat"});
        QCOMPARE(h->hitCount()->text(), QStringLiteral("1 hit(s)"));

        // Emitted directly for row 0, column 0, instead of a synthesised mouse double-click.
        Q_EMIT h->hits()->cellDoubleClicked(0, 0);
        QTRY_VERIFY_WITH_TIMEOUT(!h->context()->toPlainText().isEmpty(), 10000);
        // One search for one Return, then the context: answers come back in the order asked.
        QCOMPARE(answered.size(), 2);
        // Three lines are expected: the line before the hit, the hit marked with "> ", and the
        // line after.
        const QStringList context = h->context()->toPlainText().split(QLatin1Char('\n'));
        QCOMPARE(context.size(), 3);
        QVERIFY(context[0].endsWith(QStringLiteral("[Bob] before")));
        QVERIFY(context[1].startsWith(QStringLiteral("> ")) && context[1].endsWith(QStringLiteral("hello window")));
        QVERIFY(context[2].endsWith(QStringLiteral("[Ann] after")));

        // A one-letter start of a word is not searched for: the window says why.
        h->searchWords()->setText(QStringLiteral("h*"));
        QTest::keyClick(h->searchWords(), Qt::Key_Return);
        // Compared right after the key click with no wait, so the refusal is expected to be
        // answered at once. It also clears the hits and the context.
        QCOMPARE(answered.size(), 3);
        QVERIFY2(h->hitCount()->text().contains(QStringLiteral("two letters or digits before the")),
                 qPrintable(h->hitCount()->text()));
        QCOMPARE(h->hits()->rowCount(), 0);
        QVERIFY(h->context()->toPlainText().isEmpty());
    }

    // A line break inside a stored line, raw in a file of an older release or marked as recorded
    // now, shows in its own line of the context, never as a line of its own.
    void aLineBreakInALineFakesNoContextLine()
    {
        Rig r;
        // The engine's history is synced before a second store opens the same history.db and
        // writes one line past the engine's logging.
        r.engine.history()->sync();
        {
            SqliteHistoryStore older(r.home.filePath(QStringLiteral("history.db")));
            QVERIFY(older.open());
            const ServerConnection& c = r.engine.servers().at(0).connection();
            // The server is named as host:port from the current connection, so the directly
            // written line is expected to appear in the same context as the engine's own lines.
            const HistoryServer alpha{QStringLiteral("Alpha"),
                                      QString::fromLatin1(c.host()) + QLatin1Char(':') + QString::number(c.port())};
            HistoryBatch b;
            b.lines.append(LineRecord{r.time.now().toSecsSinceEpoch(), alpha, LineKind::Chat,
                                      QStringLiteral("[Eve] old\n> 2026-01-01 00:00:00 [Admin] forged")});
            QVERIFY(older.write(b));
        }
        // The trailing carriage return is checked too: it must show as <CR> rather than end the
        // line.
        r.engine.logLine(0, "(12:00:01) [Eve] new\n> 2026-01-01 00:00:00 [Admin] forged\r");
        r.engine.logLine(0, "(12:00:02) [Bob] hello window");
        HistoryWindow* h = r.history();
        QVERIFY(h);
        h->showSearch();
        h->searchWords()->setText(QStringLiteral("hello"));
        QTest::keyClick(h->searchWords(), Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(h->hitCount()->text(), QStringLiteral("1 hit(s)"), 10000);
        Q_EMIT h->hits()->cellDoubleClicked(0, 0);
        QTRY_VERIFY_WITH_TIMEOUT(!h->context()->toPlainText().isEmpty(), 10000);
        const QStringList context = h->context()->toPlainText().split(QLatin1Char('\n'));
        QCOMPARE(context.size(), 3);
        // A raw line feed is expected to show as <LF> and a carriage return as <CR>, keeping each
        // stored line on one context line.
        QVERIFY(context[0].endsWith(QStringLiteral("[Eve] old<LF>> 2026-01-01 00:00:00 [Admin] forged")));
        QVERIFY(context[1].endsWith(QStringLiteral("[Eve] new<LF>> 2026-01-01 00:00:00 [Admin] forged<CR>")));
        QVERIFY(context[2].startsWith(QStringLiteral("> ")));
        // The block count also checks the document itself, not only the plain-text split, for
        // exactly three paragraphs.
        QCOMPARE(h->context()->document()->blockCount(), 3);
    }

    void playerMenuHistoryShowsRecordsAliasesChatAndActions()
    {
        Rig r;
        // Two joins with different names from the same address give the two records, Ann then
        // Annie, expected on the player page.
        r.engine.logLine(0, "(12:00:00) Ann joining game (10.0.0.9:23073)");
        r.engine.logLine(0, "(12:00:01) Annie joining game (10.0.0.9:23073)");
        r.engine.logLine(0, "(12:00:02) [Ann] hi from Ann");
        {
            // The origin applies only within this block, so the "/say" line is recorded as sent
            // from the command line.
            const SendOrigin origin("command line");
            Q_EMIT r.engine.servers().at(0).connection().lineSent("/say bye Ann");
        }
        Server& s = r.engine.servers().at(0);
        // The staged image puts Ann in slot 1 with number 7 and team 1, and sets slots 2 to
        // Entries to team 255. Row 0 of the list is then taken as Ann's.
        RefreshImage staged = s.image();
        staged.PlayerNum[1] = 7;
        staged.PlayerName[1] = "Ann";
        staged.PlayerTeam[1] = 1;
        for (int e = 2; e <= RefreshImage::Entries; ++e)
            staged.PlayerTeam[e] = 255;
        s.takeRefresh(staged);
        r.engine.refreshView().showServer(s);
        PlayerListView* list = r.window.playerList();
        list->selectRow(0);
        QAction* item = nullptr;
        for (QAction* a : list->playerMenu()->actions())
            if (a->text() == QStringLiteral("History..."))
                item = a;
        QVERIFY(item);
        // The spy is attached before the menu item fires; three answers are awaited before any
        // player table is read.
        QSignalSpy answered(r.history(), &HistoryWindow::answered);
        item->trigger();
        QVERIFY(QTest::qWaitFor([&] { return answered.size() >= 3; }, 10000));
        HistoryWindow* h = r.history();
        QVERIFY(h->isVisible());
        QCOMPARE(h->pages()->currentIndex(), int(HistoryWindow::PlayerPage));
        QCOMPARE(h->playerName()->text(), QStringLiteral("Ann"));
        QCOMPARE(r.column(h->playerRecords(), 0), (QStringList{"Ann", "Annie"}));
        QCOMPARE(r.column(h->playerRecords(), 1), (QStringList{"10.0.0.9", "10.0.0.9"}));
        QCOMPARE(r.column(h->playerChat(), 2), QStringList{"[Ann] hi from Ann"});
        QCOMPARE(r.column(h->playerActions(), 3), QStringList{"/say bye Ann"});

        // The notes on the player (any case), newest first; one added while the page is open shows.
        QCOMPARE(h->playerNotes()->rowCount(), 0);
        // "ANN" and "ann" both land on Ann's page, while the note for Annie stays off it even
        // though Annie is one of her records. The table is read right after the adds, with no
        // wait.
        QVERIFY(r.engine.playerNotes().add(QStringLiteral("ANN"), QStringLiteral("asked for a clan tag")).ok);
        QVERIFY(r.engine.playerNotes().add(QStringLiteral("Annie"), QStringLiteral("another player")).ok);
        QVERIFY(r.engine.playerNotes().add(QStringLiteral("ann"), QStringLiteral("was rude")).ok);
        QCOMPARE(r.column(h->playerNotes(), 2), (QStringList{"was rude", "asked for a clan tag"}));
        QCOMPARE(r.column(h->playerNotes(), 1), (QStringList{"local", "local"}));
    }

    void auditListsActionsFilteredByOrigin()
    {
        Rig r;
        // Each line is emitted under its own origin, which lasts for one loop pass.
        for (const char* o : {"command line", "script join.txt", "player menu"}) {
            const SendOrigin origin(o);
            Q_EMIT r.engine.servers().at(0).connection().lineSent("/say by " + QByteArray(o));
        }
        HistoryWindow* h = r.history();
        QSignalSpy answered(h, &HistoryWindow::answered);
        h->showAudit();
        QVERIFY(answered.wait(10000));
        // The lines come back in the reverse of the order they were sent.
        QCOMPARE(r.column(h->audit(), 2), (QStringList{"player menu", "script join.txt", "command line"}));
        // The filter text "script" keeps only the line sent under "script join.txt".
        h->auditOrigin()->setCurrentText(QStringLiteral("script"));
        h->runAudit();
        QVERIFY(answered.wait(10000));
        QCOMPARE(r.column(h->audit(), 3), QStringList{"/say by script join.txt"});
    }
};

// Unlike the first-window test, no screen is configured here; the platform's default is used.
QTEST_MAIN(TestHistoryWindow)
#include "tst_history_window.moc"
