/*
 * Exercises the settings dialog's Events, Timers and Script Editor pages through SettingsFixture,
 * which supplies the engine, a fake clock, a recording prompter and queues of answers for the open
 * and save file choosers. Each test opens the dialog on one tab, drives the page's slots or real
 * key and mouse events, and checks both the widgets and the engine's Server state. Timer edits
 * reach the server as they are made, while event and script changes wait for accept. A script that
 * cannot be written keeps the dialog open and applies nothing. Tests that need focus to move away
 * first wait for the dialog to become the active window.
 */
#include "settings_fixture.h"
#include "support/server_probe.h"

#include "gui/settings/script_assist.h"

#include <QLabel>
#include <QSignalSpy>

using namespace morva;
using Fixture = morva::test::SettingsFixture;
using morva::test::writeFile;

// The Events, Timers and Script Editor pages in detail: in-place editors, timer cells, script files.
class TestSettingsScriptPages : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void eventInPlaceEditor();
    void scriptThatCannotBeWrittenKeepsDialogOpen();
    void timersPageActsAtOnce();
    void timerColumnByClickPosition_data();
    void timerColumnByClickPosition();
    void timerCellEditorAndLimit();
    void newScriptAsksBeforeOverwriting();
    void okKeepsChangesMadeOutsideTheEditor();
    void loadScriptStoresRelativeOrFullNames();
    void commandListInsertAndDocumentation();
    void scriptEditorLabelsAndEventFollowTheEventsPage();
};

// The in-place box opens over the script column of the current row. Return writes its text into
// that column, while Escape and losing focus both hide it without writing.
void TestSettingsScriptPages::eventInPlaceEditor()
{
    Fixture f;
    f.open(SettingsDialog::EventsTab);
    QTreeWidget* list = f.events();
    InPlaceEdit* edit = f.dialog.eventsPage()->scriptFileEdit();
    list->setCurrentItem(list->topLevelItem(3));
    f.dialog.eventsPage()->editScriptFileInPlace();
    QVERIFY(edit->isVisible());
    // The box starts just right of column 0: column 0's width, plus the row's left edge, plus a
    // 2-pixel offset.
    QCOMPARE(edit->x(), list->columnWidth(0) + list->visualItemRect(list->topLevelItem(3)).left() + 2);
    QCOMPARE(edit->width(), 287);
    QTest::keyClicks(edit, "down.txt");
    QTest::keyClick(edit, Qt::Key_Return);
    QVERIFY(!edit->isVisible());
    QCOMPARE(list->topLevelItem(3)->text(1), QStringLiteral("down.txt"));
    QVERIFY2(f.dialog.isVisible(), "Enter in the box must not press OK");

    f.dialog.eventsPage()->editScriptFileInPlace();
    edit->setText("other.txt");
    QTest::keyClick(edit, Qt::Key_Escape);
    QVERIFY(!edit->isVisible());
    QVERIFY2(f.dialog.isVisible(), "Escape in the box must not press Cancel");
    QCOMPARE(list->topLevelItem(3)->text(1), QStringLiteral("down.txt"));

    // Leaving the box hides it and drops its text.
    QVERIFY(QTest::qWaitForWindowActive(&f.dialog));
    // Focus checks need an active window, hence the wait just above. QTRY polls because focus
    // changes arrive through the event loop.
    f.dialog.eventsPage()->editScriptFileInPlace();
    QTRY_VERIFY_WITH_TIMEOUT(edit->hasFocus(), 2000);
    edit->setText("left.txt");
    f.dialog.okButton()->setFocus();
    QTRY_VERIFY_WITH_TIMEOUT(!edit->isVisible(), 2000);
    // Still the text committed by Return, not "left.txt".
    QCOMPARE(list->topLevelItem(3)->text(1), QStringLiteral("down.txt"));
}

// Saving to a folder that does not exist fails with one error. Accept then stops before applying
// or saving any setting.
void TestSettingsScriptPages::scriptThatCannotBeWrittenKeepsDialogOpen()
{
    Fixture f;
    f.open(SettingsDialog::ScriptEditorTab);
    ScriptEditorPage* editor = f.dialog.scriptEditorPage();
    editor->scriptFile()->setText("nofolder\\x.txt");
    editor->editor()->setPlainText("/say hi");
    QVERIFY(!editor->saveScript());
    QCOMPARE(f.prompter.messages.size(), 1);
    QCOMPARE(f.prompter.messages[0].kind, Prompter::Kind::Error);
    // The backslash typed in the name shows up as a slash in the message.
    QVERIFY(f.prompter.messages[0].text.contains("nofolder/x.txt"));

    f.check("hideKills")->setChecked(true);
    f.dialog.accept();
    QVERIFY2(f.dialog.isVisible(), "the script's text would be lost");
    // The checked box never reached the server, so the failed script save comes before any setting
    // is taken over.
    QVERIFY(!f.server(0).hideKills());
    QVERIFY(!f.configSaved());
}

// Adds, edits and deletes on the Timers page change the server's timers at once.
void TestSettingsScriptPages::timersPageActsAtOnce()
{
    Fixture f;
    // Server 0, name "a", script "a.txt", loop 3, interval 120000 ms, disabled. The row shows the
    // interval in seconds (120000 / 1000 = "120") and the disabled state as an unchecked box.
    addScriptTimer(f.engine, 0, "a", "a.txt", 3, 120000, false);
    f.open(SettingsDialog::TimersTab);
    TimersPage* page = f.dialog.timersPage();
    QTreeWidgetItem* first = f.timers()->topLevelItem(0);
    QCOMPARE(QStringList({first->text(0), first->text(1), first->text(2), first->text(3)}),
             QStringList({"a", "3", "120", "a.txt"}));
    QCOMPARE(first->checkState(0), Qt::Unchecked);

    page->addTimerRow();
    page->addTimerRow();
    Server& s = f.server(0);
    // A new row is named "Timer" plus its 1-based position, so the second and third rows become
    // Timer2 and Timer3, each with loop 1, 60 s, enabled and no script.
    QCOMPARE(test::timerNames(s), QList<QByteArray>({"a", "Timer2", "Timer3"}));
    QCOMPARE(s.timers()[1].Loop, quint8(1));
    QCOMPARE(s.timers()[1].Ticker->interval(), 60000);
    QVERIFY(s.timers()[1].Ticker->isEnabled());
    QVERIFY(s.timers()[1].ScriptFile.isEmpty());

    // A bad repeat cell stops applying after the interval; an interval applied again keeps its period.
    f.timers()->topLevelItem(1)->setText(2, "30");
    QCOMPARE(s.timers()[1].Ticker->interval(), 30000);
    // Counting timeouts shows whether a later edit restarts the ticker.
    QSignalSpy ticks(s.timers()[1].Ticker.get(), &Timer::timeout);
    f.time.advance(20000);
    f.timers()->topLevelItem(1)->setText(0, "renamed");
    QCOMPARE(s.timers()[size_t(1)].Name, QByteArray("renamed"));
    f.time.advance(10000);
    // 20 s before and 10 s after the rename make one 30 s period, so the rename did not restart
    // the count.
    QCOMPARE(ticks.size(), 1);
    f.timers()->topLevelItem(1)->setText(1, "x");
    // A non-number in the loop cell is reported once and leaves the previous value of 1.
    QCOMPARE(f.prompter.texts(Prompter::Kind::Error), QList<QByteArray>({"'x' is not a valid integer value"}));
    QCOMPARE(s.timers()[1].Loop, quint8(1));
    f.timers()->topLevelItem(1)->setText(1, "256");
    // Loop is a quint8, and 256 is stored as 0 (256 mod 256).
    QCOMPARE(s.timers()[1].Loop, quint8(0));

    // Deleting the middle timer keeps the others with their own values.
    f.timers()->setCurrentItem(f.timers()->topLevelItem(1));
    page->deleteTimerRow();
    QCOMPARE(test::timerNames(s), QList<QByteArray>({"a", "Timer3"}));
    QCOMPARE(f.timers()->topLevelItemCount(), 2);
    QCOMPARE(s.timers()[0].ScriptFile, QByteArray("a.txt"));
    QCOMPARE(s.timers()[0].Loop, quint8(3));

    // "Edit Timer" on a row without a script names one after the timer and opens the editor.
    f.timers()->setCurrentItem(f.timers()->topLevelItem(1));
    // Row 1 is now Timer3, which has no script, so the third menu entry offers a new one.
    QCOMPARE(page->menuForCurrentRow()->actions().at(2)->text(), QStringLiteral("New Script"));
    page->editTimerScript();
    // The new name is relative to the data directory, uses a backslash and is "On" plus the
    // timer's name.
    QCOMPARE(s.timers()[1].ScriptFile, QByteArray("script\\OnTimer3.txt"));
    QCOMPARE(f.dialog.scriptEditorPage()->scriptFile()->text(), QStringLiteral("script\\OnTimer3.txt"));
    QCOMPARE(f.dialog.pages()->currentIndex(), int(SettingsDialog::ScriptEditorTab));

    // "Load Script" from the menu: relative name, check mark, applied; a cancelled choice still applies.
    f.timers()->setCurrentItem(f.timers()->topLevelItem(0));
    // The queued path stands for the user's choice in the open dialog. A path under the data
    // directory is stored relative, with a backslash.
    f.openAnswers << f.path("script/tick.txt");
    page->loadTimerScriptFromFile();
    QCOMPARE(s.timers()[0].ScriptFile, QByteArray("script\\tick.txt"));
    QVERIFY(s.timers()[0].Ticker->isEnabled());
    s.timers()[0].Ticker->setEnabled(false);
    // The queue is now empty, so the chooser counts as cancelled, yet the timer is enabled again.
    page->loadTimerScriptFromFile();
    QVERIFY(s.timers()[0].Ticker->isEnabled());

    // The timers are already in force: "Cancel" changes nothing.
    f.dialog.reject();
    QCOMPARE(test::timerNames(s), QList<QByteArray>({"a", "Timer3"}));
}

// Pixel ranges of the Timers columns: 0–145 name, 146–192 loop, 193–240 interval, 241–420 script.
void TestSettingsScriptPages::timerColumnByClickPosition_data()
{
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("column");
    QTest::newRow("0") << 0 << 0;
    QTest::newRow("145") << 145 << 0;
    QTest::newRow("146") << 146 << 1;
    QTest::newRow("192") << 192 << 1;
    QTest::newRow("193") << 193 << 2;
    QTest::newRow("240") << 240 << 2;
    QTest::newRow("241") << 241 << 3;
    QTest::newRow("420") << 420 << 3;
    // Past the last column, columnAt returns its second argument, here -1. A caller passing the
    // current column therefore keeps it.
    QTest::newRow("421 keeps the column") << 421 << -1;
}

void TestSettingsScriptPages::timerColumnByClickPosition()
{
    QFETCH(int, x);
    QFETCH(int, column);
    QCOMPARE(TimersPage::columnAt(x, -1), column);
}

// Edits the interval cell in place, committing once with keypad Enter and once by losing focus. It
// then fills server 0 up to Server::MaxTimers and checks that adding a row does nothing.
void TestSettingsScriptPages::timerCellEditorAndLimit()
{
    Fixture f;
    addScriptTimer(f.engine, 0, "a", "a.txt", 1, 60000, true);
    f.dialog.resize(700, 500);
    f.open(SettingsDialog::TimersTab);
    QVERIFY(QTest::qWaitForWindowActive(&f.dialog));
    TimersPage* page = f.dialog.timersPage();
    const QRect row = f.timers()->visualItemRect(f.timers()->topLevelItem(0));
    // x = 200 falls in 193–240, the interval column in columnAt's table.
    QTest::mouseClick(f.timers()->viewport(), Qt::LeftButton, {}, QPoint(200, row.center().y()));
    QCOMPARE(page->currentColumn(), int(TimersPage::IntervalColumn));
    page->editCurrentCell();
    InPlaceEdit* edit = page->timerEdit();
    QVERIFY(edit->isVisible());
    QCOMPARE(edit->text(), QStringLiteral("60"));
    // The box spans the interval column: 240 − 193 = 47 pixels.
    QCOMPARE(edit->width(), 47);
    edit->setText("15");
    QTest::keyClick(edit, Qt::Key_Enter);
    QVERIFY(!edit->isVisible());
    QVERIFY(f.dialog.isVisible());
    QCOMPARE(f.timers()->topLevelItem(0)->text(2), QStringLiteral("15"));
    // "15" seconds becomes 15 × 1000 = 15000 ms on the ticker at once.
    QCOMPARE(f.server(0).timers()[0].Ticker->interval(), 15000);

    // Leaving the box writes and applies too.
    page->editCurrentCell();
    QTRY_VERIFY_WITH_TIMEOUT(edit->hasFocus(), 2000);
    edit->setText("25");
    // Moving focus to OK takes it from the box. QTRY waits for the box to close.
    f.dialog.okButton()->setFocus();
    QTRY_VERIFY_WITH_TIMEOUT(!edit->isVisible(), 2000);
    QCOMPARE(f.server(0).timers()[0].Ticker->interval(), 25000);

    // A server holds at most 101 timers: no row is added beyond.
    while (f.server(0).timers().size() < size_t(Server::MaxTimers))
        addScriptTimer(f.engine, 0, "t", "", 0, 1000, false);
    // The timers were added behind the page's back, so the page reloads from the engine's settings
    // before adding a row.
    page->load(f.engine.settingsValues(0));
    page->addTimerRow();
    QCOMPARE(f.timers()->topLevelItemCount(), Server::MaxTimers);
    QCOMPARE(f.server(0).timers().size(), size_t(Server::MaxTimers));
}

// A script appended to by WRITEFILE or edited elsewhere between two openings: the editor shows the
// file as it is now, and OK writes it only when its text was changed in the editor.
void TestSettingsScriptPages::okKeepsChangesMadeOutsideTheEditor()
{
    // Files are written with CRLF line ends. The editor shows them with plain newlines and writes
    // CRLF back.
    Fixture f;
    writeFile(f.path("script/a.txt"), "/say one\r\n");
    f.open(SettingsDialog::ScriptEditorTab);
    ScriptEditorPage* editor = f.dialog.scriptEditorPage();
    editor->openScript("script\\a.txt");
    // Nothing was typed, so accept leaves the file as it is.
    f.dialog.accept();
    QVERIFY(!f.dialog.isVisible());

    writeFile(f.path("script/a.txt"), "/say one\r\n/say two\r\n");
    f.open(SettingsDialog::GeneralTab);
    // Reopening the dialog, even on another tab, reloads the open script from disk.
    QCOMPARE(editor->editor()->toPlainText(), QStringLiteral("/say one\n/say two\n"));
    QFile::remove(f.path("script/a.txt"));
    writeFile(f.path("script/a.txt"), "/say three\r\n");
    f.dialog.accept();
    QCOMPARE(f.fileBytes("script/a.txt"), QByteArray("/say three\r\n")); // not touched

    f.open(SettingsDialog::ScriptEditorTab);
    QCOMPARE(editor->editor()->toPlainText(), QStringLiteral("/say three\n"));
    editor->editor()->moveCursor(QTextCursor::Start);
    // Typing marks the text as changed, so the next accept writes it.
    QTest::keyClicks(editor->editor(), "# ");
    f.dialog.accept();
    QCOMPARE(f.fileBytes("script/a.txt"), QByteArray("# /say three\r\n"));
}

// The save chooser's answer names the new script. An existing file triggers a yes/no question: no
// leaves the name and text as they were, and yes takes the name and clears the editor without
// writing anything.
void TestSettingsScriptPages::newScriptAsksBeforeOverwriting()
{
    Fixture f;
    writeFile(f.path("script/a.txt"), "keep\r\n");
    f.open(SettingsDialog::ScriptEditorTab);
    ScriptEditorPage* editor = f.dialog.scriptEditorPage();
    editor->scriptFile()->setText("script\\old.txt");
    editor->editor()->setPlainText("text");

    f.saveAnswers << f.path("script/a.txt");
    // Answers are used in the order the prompter asks.
    f.prompter.answers << false;
    editor->newScript();
    // The question names only the file, not its folder.
    QCOMPARE(f.prompter.questions, QList<QByteArray>({"Are you sure you want to overwrite a.txt"}));
    QCOMPARE(editor->scriptFile()->text(), QStringLiteral("script\\old.txt"));
    QCOMPARE(editor->editor()->toPlainText(), QStringLiteral("text"));

    f.saveAnswers << f.path("script/a.txt");
    f.prompter.answers << true;
    editor->newScript();
    QCOMPARE(editor->scriptFile()->text(), QStringLiteral("script\\a.txt"));
    QVERIFY(editor->editor()->toPlainText().isEmpty());
    QCOMPARE(f.fileBytes("script/a.txt"), QByteArray("keep\r\n")); // nothing written yet

    // A new name asks nothing.
    f.prompter.clear();
    f.saveAnswers << f.path("script/b.txt");
    editor->newScript();
    QVERIFY(f.prompter.questions.isEmpty());
    QCOMPARE(editor->scriptFile()->text(), QStringLiteral("script\\b.txt"));
}

// A file chosen under the data directory is stored as a relative backslash name. One outside it
// keeps its full path as the chooser gave it.
void TestSettingsScriptPages::loadScriptStoresRelativeOrFullNames()
{
    Fixture f;
    QTemporaryDir elsewhere;
    writeFile(f.path("script/in.txt"), "/say in\r\n");
    writeFile(elsewhere.path() + "/out.txt", "/say out\r\n");
    f.open(SettingsDialog::ScriptEditorTab);
    ScriptEditorPage* editor = f.dialog.scriptEditorPage();

    // The two queued answers serve the next two loadScript calls, in order.
    f.openAnswers << f.path("script/in.txt") << elsewhere.path() + "/out.txt";
    editor->loadScript();
    QCOMPARE(editor->scriptFile()->text(), QStringLiteral("script\\in.txt"));
    QCOMPARE(editor->editor()->toPlainText(), QStringLiteral("/say in\n"));
    editor->loadScript();
    QCOMPARE(editor->scriptFile()->text(), elsewhere.path() + "/out.txt");
    QCOMPARE(editor->editor()->toPlainText(), QStringLiteral("/say out\n"));

    // A full path is saved where it points.
    editor->editor()->setPlainText("/say changed");
    // Saving adds the CRLF line end the text lacked.
    QVERIFY(editor->saveScript(true));
    QFile out(elsewhere.path() + "/out.txt");
    QVERIFY(out.open(QIODevice::ReadOnly));
    QCOMPARE(out.readAll(), QByteArray("/say changed\r\n"));

    // A cancelled choice changes nothing.
    editor->loadScript();
    // The third call found the queue empty, which acts as a cancelled choice.
    QCOMPARE(editor->scriptFile()->text(), elsewhere.path() + "/out.txt");
}

// The command list holds commands, a blank separator, script keywords, another blank and
// variables. Insert puts the chosen item's text, trailing spaces included, in place of the
// selection.
void TestSettingsScriptPages::commandListInsertAndDocumentation()
{
    Fixture f;
    f.open(SettingsDialog::ScriptEditorTab);
    ScriptEditorPage* editor = f.dialog.scriptEditorPage();
    QComboBox* commands = editor->commandList();
    QCOMPARE(commands->currentText(), QStringLiteral("/say"));
    QCOMPARE(commands->maxVisibleItems(), 25);
    const QStringList& items = ScriptEditorPage::commandItems();
    QCOMPARE(commands->count(), items.size());
    // 38 commands, a blank, 8 keywords, a blank and 33 variables make 81 entries, with the blanks
    // at 38 and 47.
    QCOMPARE(items.size(), 38 + 1 + 8 + 1 + 33);
    QCOMPARE(items.mid(0, 6), QStringList({"/say", "/shutdown", "/addbot", "/kick", "/kicklast", "/kickall "}));
    QCOMPARE(items.at(31), QStringLiteral("/loadwep "));
    QCOMPARE(items.at(37), QStringLiteral("/gamemode"));
    QCOMPARE(items.mid(38, 10),
             QStringList({"", "if ", "endif", "else", " = ", " <> ", "write ", "IRCmsg ", "ADMINmsg ", ""}));
    QCOMPARE(items.at(48), QStringLiteral("$PLAYER_NAME"));
    QCOMPARE(items.count(QStringLiteral("$PLAYER_IP")), 2);
    QCOMPARE(items.last(), QStringLiteral("$MAP"));

    // "Insert" replaces the selection; an empty command inserts nothing.
    editor->editor()->setPlainText("X stays");
    QTextCursor cursor = editor->editor()->textCursor();
    cursor.setPosition(0);
    cursor.setPosition(1, QTextCursor::KeepAnchor);
    editor->editor()->setTextCursor(cursor);
    commands->setCurrentIndex(commands->findText(QStringLiteral("ADMINmsg ")));
    editor->insertCommand();
    // "ADMINmsg " ends in a space, so two spaces come before the kept "stays".
    QCOMPARE(editor->editor()->toPlainText(), QStringLiteral("ADMINmsg  stays"));
    // Index 38 is the blank separator.
    commands->setCurrentIndex(38);
    editor->insertCommand();
    QCOMPARE(editor->editor()->toPlainText(), QStringLiteral("ADMINmsg  stays"));

    // "Documentation" opens the scripting reference (tested with the editor's other helps).
    editor->showScriptHelp();
    QVERIFY(f.prompter.texts(Prompter::Kind::Information).isEmpty());
}

QTEST_MAIN(TestSettingsScriptPages)
#include "tst_settings_script_pages.moc"

// "Script for:" shows the event a script is attached to on the Events page (as the page stands, not
// yet taken back), whatever the file is called; a file attached to nothing is taken for the event it
// is named after, or keeps the choice. Each label stands right above what it names.
void TestSettingsScriptPages::scriptEditorLabelsAndEventFollowTheEventsPage()
{
    // Checks that the editor's event choice tracks the Events page's current rows, then that the
    // labels sit where the layout puts them.
    Fixture f;
    writeFile(f.path("script/chat.txt"), "/say $MESSAGE\r\n");
    f.open(SettingsDialog::EventsTab);
    QTreeWidget* list = f.events();
    const QList<QTreeWidgetItem*> speak = list->findItems(QStringLiteral("OnPlayerSpeak"), Qt::MatchExactly);
    QCOMPARE(speak.size(), 1);
    // The row's file is changed on the page only, not applied, and editScript follows it.
    speak[0]->setText(1, QStringLiteral("script\\chat.txt"));
    list->setCurrentItem(speak[0]);
    f.dialog.eventsPage()->editScript();
    ScriptEditorPage* editor = f.dialog.scriptEditorPage();
    QComboBox* event = editor->assist()->eventBox();
    QCOMPARE(f.dialog.pages()->currentWidget(), editor);
    QCOMPARE(editor->editor()->toPlainText(), QStringLiteral("/say $MESSAGE\n"));
    QCOMPARE(event->currentText(), QStringLiteral("OnPlayerSpeak"));

    const struct {
        const char* file;
        const char* event;
    } cases[] = {
        {"script\\OnData.txt", "OnData"},     // attached to nothing: named after its event
        {"script\\notes.txt", "OnData"},      // neither: the choice stays
        {"script/chat.txt", "OnPlayerSpeak"}, // the same file as the row's
        {"script\\OnRefresh.txt", "OnRefresh"},
    };
    // Each name set in the file box picks the event again at once. The "script/chat.txt" case
    // shows that a slash and a backslash compare equal.
    for (const auto& c : cases) {
        editor->scriptFile()->setText(QString::fromLatin1(c.file));
        QCOMPARE(event->currentText(), QString::fromLatin1(c.event));
    }
    // The script moved to another row meanwhile: shown again under the same name, it follows.
    editor->scriptFile()->setText(QStringLiteral("script\\chat.txt"));
    // chat.txt now belongs to OnPlayerJoin instead.
    speak[0]->setText(1, QString());
    const QList<QTreeWidgetItem*> join = list->findItems(QStringLiteral("OnPlayerJoin"), Qt::MatchExactly);
    QCOMPARE(join.size(), 1);
    join[0]->setText(1, QStringLiteral("script\\chat.txt"));
    editor->openScript("script\\chat.txt");
    QCOMPARE(event->currentText(), QStringLiteral("OnPlayerJoin"));

    // Finds a label under the editor page by its exact text, or returns null.
    auto label = [&](const QString& text) {
        for (QLabel* l : editor->findChildren<QLabel*>())
            if (l->text() == text)
                return l;
        return static_cast<QLabel*>(nullptr);
    };
    QLabel* forLabel = label(QStringLiteral("Script for:"));
    QLabel* contentLabel = label(QStringLiteral("Script Content:"));
    QVERIFY(forLabel && contentLabel);
    // Tops are mapped into the editor page's coordinates so that widgets in different layouts can
    // be compared.
    const auto top = [&](const QWidget* w) { return w->mapTo(editor, QPoint(0, 0)).y(); };
    const auto bottom = [&](const QWidget* w) { return top(w) + w->height(); };
    QVERIFY(editor->isVisible());
    QVERIFY2(bottom(event) <= top(contentLabel), "the event choice stands above the content's label");
    // "Script for:" and the event box share a line: their tops differ by less than the box's
    // height.
    QVERIFY(qAbs(top(forLabel) - top(event)) < event->height());
    QVERIFY2(bottom(contentLabel) <= top(editor->editor()), "the content's label stands above the editor");
    // The gap between the content label and the editor is less than one label height.
    QVERIFY(top(editor->editor()) - bottom(contentLabel) < contentLabel->height());
    // With the editor as buddy, the label's shortcut moves focus to the editor.
    QCOMPARE(contentLabel->buddy(), editor->editor());
}
