#include "settings_fixture.h"

#include "automation/script_catalog.h"
#include "gui/settings/script_assist.h"
#include "gui/settings/script_completer.h"
#include "gui/settings/script_findings_panel.h"
#include "gui/settings/script_highlighter.h"
#include "gui/settings/script_reference_dialog.h"
#include "gui/settings/script_try_dialog.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QLabel>
#include <QTableWidget>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextLayout>

using namespace morva;
using Fixture = morva::test::SettingsFixture;

namespace {

// The format the highlighter gave to the character at `column` of line `line` (0-based).
QTextCharFormat formatAt(QPlainTextEdit* editor, int line, int column)
{
    const QTextBlock block = editor->document()->findBlockByNumber(line);
    for (const QTextLayout::FormatRange& r : block.layout()->formats())
        if (column >= r.start && column < r.start + r.length)
            return r.format;
    return {};
}

QStringList rows(QTreeWidget* panel)
{
    QStringList out;
    for (int i = 0; i < panel->topLevelItemCount(); ++i)
        out.append(panel->topLevelItem(i)->text(0) + QLatin1Char(' ') + panel->topLevelItem(i)->text(1));
    return out;
}

} // namespace

// The script editor's helps: findings, colours, completion, the reference and "Try".
class TestScriptAssist : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void findingsFollowTheTextAndTheEvent()
    {
        Fixture f;
        f.open(SettingsDialog::ScriptEditorTab);
        ScriptEditorPage* page = f.dialog.scriptEditorPage();
        ScriptAssist* assist = page->assist();
        // The file name tells the event the script is for.
        page->scriptFile()->setText(QStringLiteral("script\\OnLoad.txt"));
        QCOMPARE(assist->eventBox()->currentText(), QStringLiteral("OnLoad"));

        page->editor()->setFocus();
        QTest::keyClicks(page->editor(), "/say $PLAYER_NAME");
        QTest::keyClick(page->editor(), Qt::Key_Return);
        QTest::keyClicks(page->editor(), "endiff");
        QTRY_COMPARE_WITH_TIMEOUT(rows(assist->findings()), QStringList({"1 error", "2 error"}), 5000);
        QVERIFY(assist->findings()->topLevelItem(0)->text(2).contains("OnLoad does not supply $PLAYER_NAME"));

        assist->eventBox()->setCurrentIndex(0); // any event
        QCOMPARE(rows(assist->findings()), QStringList({"2 error"}));

        // A finding shows its line.
        page->editor()->moveCursor(QTextCursor::Start);
        Q_EMIT assist->findings()->itemClicked(assist->findings()->topLevelItem(0), 0);
        QCOMPARE(page->editor()->textCursor().blockNumber(), 1);

        // Findings are advice: the script is saved, and they are shown at once.
        QDir(f.home.path()).mkpath(QStringLiteral("script"));
        page->editor()->setPlainText(QStringLiteral("IRCmsg"));
        QVERIFY(page->saveScript());
        QCOMPARE(f.prompter.texts(Prompter::Kind::Information), QList<QByteArray>({"Script saved."}));
        QCOMPARE(rows(assist->findings()), QStringList({"1 error"}));
        QFile saved(f.home.filePath(QStringLiteral("script/OnLoad.txt")));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), QByteArray("IRCmsg\r\n"));
    }

    void colours_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<int>("line");
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("role");

        using Role = ScriptHighlighter::Role;
        QTest::newRow("keyword") << "OnLoad" << 0 << 1 << int(Role::Keyword);
        QTest::newRow("ISSET") << "OnLoad" << 0 << 4 << int(Role::Keyword);
        QTest::newRow("variable the event lacks") << "OnLoad" << 0 << 11 << int(Role::UnknownVariable);
        QTest::newRow("variable the event has") << "OnPlayerJoin" << 0 << 11 << int(Role::KnownVariable);
        QTest::newRow("built-in") << "OnLoad" << 1 << 6 << int(Role::KnownVariable);
        QTest::newRow("typo") << "" << 1 << 14 << int(Role::UnknownVariable);
        QTest::newRow("server command") << "OnLoad" << 1 << 2 << int(Role::Command);
        QTest::newRow("comment") << "OnLoad" << 2 << 3 << int(Role::Comment);
        QTest::newRow("indented keyword") << "OnLoad" << 3 << 3 << int(Role::Keyword);
    }

    void colours()
    {
        QFETCH(QString, event);
        QFETCH(int, line);
        QFETCH(int, column);
        QFETCH(int, role);
        Fixture f;
        ScriptEditorPage* page = f.dialog.scriptEditorPage();
        page->editor()->setPlainText(
            QStringLiteral("if ISSET $PLAYER_NAME\n/say $MAP $MAPP\n# $NOPE and HIDE\n  endif"));
        const int index = page->assist()->eventBox()->findText(event);
        page->assist()->eventBox()->setCurrentIndex(event.isEmpty() ? 0 : index);
        const QTextCharFormat got = formatAt(page->editor(), line, column);
        const QTextCharFormat want = ScriptHighlighter::format(ScriptHighlighter::Role(role));
        QCOMPARE(got.foreground().color(), want.foreground().color());
        QCOMPARE(got.fontItalic(), want.fontItalic());
    }

    void completesAsYouType()
    {
        Fixture f;
        f.open(SettingsDialog::ScriptEditorTab);
        QPlainTextEdit* editor = f.dialog.scriptEditorPage()->editor();
        QAbstractItemView* popup = f.dialog.scriptEditorPage()->assist()->completer()->completer()->popup();
        editor->setFocus();

        QTest::keyClicks(editor, "/sa");
        QVERIFY(popup->isVisible());
        QCOMPARE(popup->currentIndex().data().toString(), QStringLiteral("/say"));
        QTest::keyClick(editor, Qt::Key_Return);
        QVERIFY(!popup->isVisible());
        QCOMPARE(editor->toPlainText(), QStringLiteral("/say"));

        QTest::keyClicks(editor, " hi $player_nu");
        QVERIFY(popup->isVisible());
        QTest::keyClick(editor, Qt::Key_Tab);
        QCOMPARE(editor->toPlainText(), QStringLiteral("/say hi $PLAYER_NUM"));

        QTest::keyClicks(editor, " $SER");
        QVERIFY(popup->isVisible());
        QTest::keyClick(editor, Qt::Key_Escape);
        QVERIFY(!popup->isVisible());
        QCOMPARE(editor->toPlainText(), QStringLiteral("/say hi $PLAYER_NUM $SER"));

        // Loading a script opens no list; one letter is not enough.
        editor->setPlainText(QStringLiteral("/sa"));
        QVERIFY(!popup->isVisible());
        QTest::keyClick(editor, Qt::Key_End);
        QTest::keyClick(editor, Qt::Key_Return);
        QTest::keyClicks(editor, "w");
        QVERIFY(!popup->isVisible());
    }

    void documentationOpensTheSearchableReference()
    {
        Fixture f;
        f.open(SettingsDialog::ScriptEditorTab);
        ScriptEditorPage* page = f.dialog.scriptEditorPage();
        page->showScriptHelp();
        ScriptReferenceDialog* reference = page->assist()->referenceDialog();
        QVERIFY(reference && reference->isVisible());
        QVERIFY(reference->browser()->toPlainText().contains(QStringLiteral("A relay of chat to IRC")));

        QTest::keyClicks(reference->search(), "at most 50");
        QCOMPARE(reference->browser()->textCursor().selectedText(), QStringLiteral("at most 50"));
        QCOMPARE(reference->status()->text(), QStringLiteral("2 found"));
        const int first = reference->browser()->textCursor().position();
        QTest::keyClick(reference->search(), Qt::Key_Return);
        const int second = reference->browser()->textCursor().position();
        QVERIFY(second != first); // the reference names the bound twice
        QCOMPARE(reference->browser()->extraSelections().size(), 2);

        reference->search()->setText(QStringLiteral("no such words anywhere"));
        QVERIFY(reference->browser()->extraSelections().isEmpty());
    }

    void tryRunsWithTheTabsValuesAndSendsNothing()
    {
        Fixture f;
        f.open(SettingsDialog::ScriptEditorTab);
        Server& s = f.server(0);
        RefreshImage staged = s.image();
        staged.PlayerName[1] = "Zed";
        staged.PlayerTeam[1] = 2;
        staged.PlayerNum[1] = 4;
        staged.PlayerScore[1] = 3;
        staged.PlayerDeaths[1] = 2;
        staged.PlayerIP[1] = {192, 168, 0, 9};
        staged.CurrentMap = "ctf_Try";
        s.takeRefresh(staged);
        ScriptEditorPage* page = f.dialog.scriptEditorPage();
        page->scriptFile()->setText(QStringLiteral("script\\OnPlayerSpeak.txt"));
        page->editor()->setPlainText(QStringLiteral("if $MESSAGE = !map\n/say $PLAYER_NAME: $MAP on $SERVER_NAME "
                                                    "($PLAYER_RATE, $PLAYER_IP)\nendif\nWRITEFILE try.txt $MESSAGE\n"
                                                    "TIMER t 2 30 script\\t.txt"));
        page->assist()->tryButton()->click();
        ScriptTryDialog* dialog = page->assist()->tryDialog();
        QVERIFY(dialog && dialog->isVisible());
        QCOMPARE(dialog->eventBox()->currentText(), QStringLiteral("OnPlayerSpeak"));
        QTableWidget* values = dialog->values();
        QCOMPARE(values->item(0, 0)->text(), QStringLiteral("$MESSAGE"));
        QCOMPARE(values->item(0, 1)->text(), QStringLiteral("!admin please")); // the sample line
        QCOMPARE(values->item(1, 1)->text(), QStringLiteral("Zed"));           // the last refresh

        values->item(0, 1)->setText(QStringLiteral("!map"));
        dialog->run();
        QCOMPARE(dialog->result()->toPlainText(),
                 QStringLiteral("line 2: server   /say Zed: ctf_Try on Main (1.50, 192.168.0.9)\n"
                                "line 4: file     try.txt: !map\n"
                                "line 5: timer    t: script\\t.txt every 30 s, 2 times\n"));
        QVERIFY(!QFile::exists(f.home.filePath(QStringLiteral("try.txt"))));
        QCOMPARE(s.timerCount(), 0);

        // Another event gets its own variables.
        dialog->eventBox()->setCurrentText(QStringLiteral("Timer"));
        QCOMPARE(values->rowCount(), ScriptCatalog::builtins().size());
        QCOMPARE(values->item(2, 1)->text(), QStringLiteral("Main"));
    }
};

QTEST_MAIN(TestScriptAssist)
#include "tst_script_assist.moc"
