#include "settings_fixture.h"
#include "support/fake_seams.h"
#include "support/postgres_server.h"

#include "gui/settings/history_page.h"
#include "gui/settings/web_page.h"

#include "config/password_vault.h"
#include "history/postgres_uri.h"

#include <QLabel>
#include <QPushButton>
#include <QSysInfo>
#include <QTcpServer>
#include <QTcpSocket>

using namespace morva;
using Fixture = morva::test::SettingsFixture;
using morva::test::PostgresServer;

// The configuration dialog as a whole: filling, taking back, saving, discarding.
class TestSettingsDialog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void openingFillsCaptionsAndValues();
    void okTakesEverythingBackAndSaves();
    void balanceDiffKeptInEightBits_data();
    void balanceDiffKeptInEightBits();
    void badNumberStopsTakingBack_data();
    void badNumberStopsTakingBack();
    void serverSettingsBelongToTheTabThatWasCurrent();
    void cancelAndEscapeDiscardEdits();
    void eventsPageRowsAndTakingBackOnOk();
    void editScriptOnEmptyOnDataRowCreatesFileOnSave();
    void okWithEmptyScriptNameSavesNothingSilently();
    void timerUncheckedThenCancelStaysStopped();
    void ircFieldsLockedWhileConnected();
    void webPageRoundTripsThroughTheEngine();
    void groupsFieldRoundTripsThroughTheEngine();
    void metricsTokenAndDownAlarmThroughTheEngine();
    void sharedDatabaseSavedWithItsPasswordEncrypted_data();
    void sharedDatabaseSavedWithItsPasswordEncrypted();
    void badSharedDatabaseUriRefusesOk_data();
    void badSharedDatabaseUriRefusesOk();
    void testConnectionAnswersOffTheGuiThread_data();
    void testConnectionAnswersOffTheGuiThread();
    void testAnswerForEditedFieldsIsDropped();

private:
    // A real PostgreSQL for the connection test, started by the first test that needs it.
    bool startPostgres();
    PostgresServer m_pg;
    QString m_pgProblem;
    bool m_pgTried = false;
};

void TestSettingsDialog::openingFillsCaptionsAndValues()
{
    Fixture f;
    f.engine.config().RefreshTimeMs = 7000;
    f.engine.applyRefreshInterval();
    f.engine.config().IRC.Port = 6667;
    f.engine.config().IRC.Nick = "bot";
    f.server(0).editSettings([&](ServerSettings& v) { v.BalanceDiff = NumberText(int(3)); });
    f.server(0).editSettings([&](ServerSettings& v) { v.AutoMsgList = {"hello", "bye"}; });
    f.server(0).autoMessageTimer().setInterval(90000);
    f.server(0).autoMessageTimer().setEnabled(true);
    f.open();

    QCOMPARE(f.dialog.objectName(), QStringLiteral("TSettings1"));
    QCOMPARE(f.dialog.windowTitle(), QStringLiteral("Configuration of Main"));
    QStringList pages;
    for (int i = 0; i < f.dialog.pages()->count(); ++i)
        pages << f.dialog.pages()->tabText(i);
    QCOMPARE(pages, QStringList({"General", "IRC", "Web", "Events", "Timers", "Script Editor", "History", "About"}));
    QCOMPARE(f.check("savelog")->text(), QStringLiteral("save message log to \"logs\\Main.txt\""));
    QCOMPARE(f.check("hideRegistered")->text(), QStringLiteral("hide \"Registering Server\" messages"));
    QCOMPARE(f.box("refresh")->text(), QStringLiteral("7"));
    QCOMPARE(f.box("IRCPort")->text(), QStringLiteral("6667"));
    QCOMPARE(f.box("IRCNick")->text(), QStringLiteral("bot"));
    QCOMPARE(f.box("balancediff")->text(), QStringLiteral("3"));
    QCOMPARE(f.box("AutoMsgTime")->text(), QStringLiteral("90"));
    QVERIFY(f.check("autosay")->isChecked());
    QCOMPARE(f.child<QPlainTextEdit>("AutoMsgList")->toPlainText(), QStringLiteral("hello\nbye"));
    QCOMPARE(f.child<QComboBox>("updatefreq")->currentText(), QStringLiteral("day"));
    QCOMPARE(f.box("IRCKey")->echoMode(), QLineEdit::Password);
    QCOMPARE(f.box("QNetPass")->echoMode(), QLineEdit::Password);

    // The page shown last comes back; the caption and the log name follow the current tab.
    f.dialog.pages()->setCurrentIndex(SettingsDialog::TimersTab);
    f.dialog.reject();
    f.engine.servers().setCurrent(1);
    f.open();
    QCOMPARE(f.dialog.pages()->currentIndex(), int(SettingsDialog::TimersTab));
    QCOMPARE(f.dialog.windowTitle(), QStringLiteral("Configuration of Other"));
    QCOMPARE(f.check("savelog")->text(), QStringLiteral("save message log to \"logs\\Other.txt\""));
    f.dialog.reject();
    f.open(SettingsDialog::AboutTab);
    QCOMPARE(f.dialog.pages()->currentIndex(), int(SettingsDialog::AboutTab));
    QPlainTextEdit* about = f.child<QPlainTextEdit>("AboutBox");
    QVERIFY(about->toPlainText().contains("MORVA v1.2.7 (Build 14)"));
    QVERIFY(about->toPlainText().contains("the MORVA developers"));
    // A click into the text hands the focus to "OK".
    QVERIFY(QTest::qWaitForWindowActive(&f.dialog));
    f.dialog.cancelButton()->setFocus();
    QTest::mouseClick(about->viewport(), Qt::LeftButton, {}, QPoint(10, 10));
    QTRY_VERIFY_WITH_TIMEOUT(f.dialog.okButton()->hasFocus(), 2000);
}

void TestSettingsDialog::okTakesEverythingBackAndSaves()
{
    Fixture f;
    f.server(0).editSettings([&](ServerSettings& v) { v.AutoMsgList = {"old"}; });
    f.open();
    f.box("IRCServer")->setText("irc.example.org");
    f.box("IRCPort")->setText("6668");
    f.check("IRCTLS")->setChecked(true);
    f.box("IRCTLSFingerprint")->setText(" ab:cd ");
    f.box("prefix")->setText("?");
    f.check("QNetAuth")->setChecked(true);
    f.box("QNetUser")->setText("me");
    f.check("Auto")->setChecked(true);
    f.box("refresh")->setText("9");
    f.check("mintotray")->setChecked(true);
    f.check("PlayersOnTab")->setChecked(true);
    f.child<QComboBox>("updatefreq")->setCurrentIndex(1);
    f.check("savepass")->setChecked(false);
    f.check("hideKills")->setChecked(true);
    f.check("autobalance")->setChecked(true);
    f.box("balancediff")->setText("4");
    f.check("autosay")->setChecked(true);
    f.box("AutoMsgTime")->setText("45");
    f.child<QPlainTextEdit>("AutoMsgList")->setPlainText("one\ntwo\n");
    QTest::mouseClick(f.dialog.okButton(), Qt::LeftButton);

    QCOMPARE(f.dialog.result(), int(QDialog::Accepted));
    QVERIFY(!f.dialog.isVisible());
    const TConfigGlobal& c = f.engine.config();
    QCOMPARE(c.IRC.IP, QByteArray("irc.example.org"));
    QCOMPARE(c.IRC.Port, 6668);
    QVERIFY(c.IRC.TLS);
    QCOMPARE(c.IRC.TLSFingerprint, QByteArray("ab:cd"));
    QCOMPARE(c.IRC.Prefix, QByteArray("?"));
    QVERIFY(c.IRC.QNetAuth);
    QCOMPARE(c.IRC.QUser, QByteArray("me"));
    QVERIFY(c.Refresh && c.MinToTray && c.PlayersOnTab);
    QCOMPARE(c.UpdateFrequency, quint8(1));
    QCOMPARE(f.engine.refreshTimer().interval(), 9000);
    const Server& s = f.server(0);
    QVERIFY(!s.savePass() && s.hideKills() && s.autoBalance());
    QCOMPARE(s.balanceDiff(), quint8(4));
    QVERIFY(s.autoMessageTimer().isEnabled());
    QCOMPARE(s.autoMessageTimer().interval(), 45000);
    QCOMPARE(s.autoMessages(), QList<QByteArray>({"one", "two"}));
    QVERIFY(f.prompter.messages.isEmpty());

    // The file holds the new values at once.
    const IniFile ini = f.ini();
    QCOMPARE(ini.value("ADMIN", "RefreshTime", ""), QByteArray("9"));
    QCOMPARE(ini.value("IRC", "Port", ""), QByteArray("6668"));
    QCOMPARE(ini.value("TAB0", "AutoMsgDelay", ""), QByteArray("45"));
    QCOMPARE(ini.value("AUTOMESSAGE0", "1", ""), QByteArray("two"));

    // An empty message box leaves the server without messages.
    f.open();
    f.child<QPlainTextEdit>("AutoMsgList")->clear();
    f.dialog.accept();
    QVERIFY(f.server(0).autoMessages().isEmpty());
    QVERIFY(!f.ini().hasSection("AUTOMESSAGE0"));
}

void TestSettingsDialog::balanceDiffKeptInEightBits_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("stored");
    // The box is bound to the engine's rule (its whole table is the engine's test): one row shows it.
    QTest::newRow("300 wraps to 44") << "300" << 44;
}

void TestSettingsDialog::balanceDiffKeptInEightBits()
{
    QFETCH(QString, text);
    QFETCH(int, stored);
    Fixture f;
    f.open();
    f.box("balancediff")->setText(text);
    f.dialog.accept();
    QCOMPARE(int(f.server(0).balanceDiff()), stored);
    QCOMPARE(f.ini().value("TAB0", "BalanceDiff", ""), QByteArray::number(stored));
}

void TestSettingsDialog::badNumberStopsTakingBack_data()
{
    // Markers changed on every page, in taking-back order: IRC server (before the port), nickname
    // (after it, before the web page), minimize to tray (before the refresh box), auto swap (before balancediff),
    // messages (before AutoMsgTime), hide kills (after it).
    QTest::addColumn<QByteArray>("box");
    QTest::addColumn<int>("markersTaken");
    QTest::newRow("IRCPort") << QByteArray("IRCPort") << 1;
    QTest::newRow("WebPort") << QByteArray("WebPort") << 2;
    QTest::newRow("refresh") << QByteArray("refresh") << 3;
    QTest::newRow("balancediff") << QByteArray("balancediff") << 4;
    QTest::newRow("AutoMsgTime") << QByteArray("AutoMsgTime") << 5;
}

void TestSettingsDialog::badNumberStopsTakingBack()
{
    QFETCH(QByteArray, box);
    QFETCH(int, markersTaken);
    Fixture f;
    f.open();
    f.box("IRCServer")->setText("irc.example.org");
    f.box("IRCNick")->setText("newnick");
    f.check("mintotray")->setChecked(true);
    f.check("autoswap")->setChecked(true);
    f.child<QPlainTextEdit>("AutoMsgList")->setPlainText("msg");
    f.check("hideKills")->setChecked(true);
    f.events()->topLevelItem(0)->setCheckState(0, Qt::Checked);
    f.box(box.constData())->setText("12x");
    f.dialog.accept();

    QCOMPARE(f.prompter.texts(Prompter::Kind::Error), QList<QByteArray>({"'12x' is not a valid integer value"}));
    QVERIFY(!f.dialog.isVisible());
    const QList<bool> taken = {f.engine.config().IRC.IP == "irc.example.org",
                               f.engine.config().IRC.Nick == "newnick",
                               f.engine.config().MinToTray,
                               f.server(0).autoSwap(),
                               f.server(0).autoMessages() == QList<QByteArray>{"msg"},
                               f.server(0).hideKills()};
    for (int i = 0; i < taken.size(); ++i)
        QVERIFY2(taken[i] == (i < markersTaken), qPrintable(QStringLiteral("marker %1").arg(i)));
    // Neither the events nor the file.
    QVERIFY(!f.engine.config().EventOn[0]);
    QVERIFY(!f.configSaved());
}

void TestSettingsDialog::serverSettingsBelongToTheTabThatWasCurrent()
{
    Fixture f;
    f.engine.servers().setCurrent(1);
    f.open();
    f.check("autoswap")->setChecked(true);
    f.box("balancediff")->setText("5");
    f.events()->topLevelItem(2)->setCheckState(0, Qt::Checked); // OnConnect
    // The tab changing while the dialog is up does not move the edits.
    f.engine.servers().setCurrent(0);
    f.dialog.accept();
    QVERIFY(f.server(1).autoSwap());
    QCOMPARE(f.server(1).balanceDiff(), quint8(5));
    QVERIFY(f.server(1).eventOn(EvOnConnect));
    QVERIFY(!f.server(0).autoSwap());
    QCOMPARE(f.server(0).balanceDiff(), quint8(2));
    QVERIFY(!f.server(0).eventOn(EvOnConnect));

    f.open();
    QVERIFY(!f.check("autoswap")->isChecked());
    QCOMPARE(f.box("balancediff")->text(), QStringLiteral("2"));
    QCOMPARE(f.events()->topLevelItem(2)->checkState(0), Qt::Unchecked);
}

void TestSettingsDialog::cancelAndEscapeDiscardEdits()
{
    Fixture f;
    for (bool escape : {false, true}) {
        f.open();
        f.box("IRCNick")->setText("x");
        f.check("Auto")->setChecked(true);
        f.check("hideKills")->setChecked(true);
        f.events()->topLevelItem(11)->setText(1, "script\\x.txt");
        if (escape)
            QTest::keyClick(&f.dialog, Qt::Key_Escape);
        else
            QTest::mouseClick(f.dialog.cancelButton(), Qt::LeftButton);
        QCOMPARE(f.dialog.result(), int(QDialog::Rejected));
        QVERIFY(!f.dialog.isVisible());
        QVERIFY(f.engine.config().IRC.Nick.isEmpty());
        QVERIFY(!f.engine.config().Refresh);
        QVERIFY(!f.server(0).hideKills());
        QVERIFY(f.server(0).eventFile(EvOnData).isEmpty());
        QVERIFY(!f.configSaved());
    }
    f.open();
    QVERIFY(f.events()->topLevelItem(11)->text(1).isEmpty());
}

void TestSettingsDialog::eventsPageRowsAndTakingBackOnOk()
{
    Fixture f;
    f.engine.config().EventFile[EvOnIRCDisconnect] = "irc_down.txt";
    f.engine.config().EventOn[EvOnIRCDisconnect] = true;
    f.server(0).setEvent(EvOnPlayerSpeak, true, "script\\OnPlayerSpeak.txt");
    f.open();

    QTreeWidget* list = f.events();
    QStringList names;
    for (int r = 0; r < list->topLevelItemCount(); ++r)
        names << list->topLevelItem(r)->text(0);
    QCOMPARE(names, QStringList({"OnLoad", "OnExit", "OnConnect", "OnDisconnect", "OnJoinRequest", "OnPlayerJoin",
                                 "OnPlayerLeave", "OnPlayerSpeak", "OnAdminConnect", "OnAdminDisconnect", "OnTimeLeft",
                                 "OnData", "OnRefresh", "OnWatch", "OnIRCMessage", "OnIRCJoin", "OnIRCPart",
                                 "OnIRCConnect", "OnIRCDisconnect"}));
    QCOMPARE(list->headerItem()->text(0), QStringLiteral("Event"));
    QCOMPARE(list->headerItem()->text(1), QStringLiteral("Script file"));
    QCOMPARE(list->topLevelItem(7)->text(1), QStringLiteral("script\\OnPlayerSpeak.txt"));
    QCOMPARE(list->topLevelItem(7)->checkState(0), Qt::Checked);
    QCOMPARE(list->topLevelItem(18)->text(1), QStringLiteral("irc_down.txt"));

    list->setCurrentItem(list->topLevelItem(10));
    QCOMPARE(f.dialog.eventsPage()->description()->toPlainText(),
             QStringLiteral("Occurs when a \"Time Left\" message is received from a server. Parameteres: $TIME_LEFT, "
                            "$SERVER_IP, $SERVER_PORT, $SERVER_NAME, $SERVER_NUM"));
    QCOMPARE(EventsPage::descriptions().size(), EventCount);
    QCOMPARE(EventsPage::descriptions().last(),
             QStringLiteral("Occurs when MORVA disconnects to IRC server. Parameteres: $SERVER_IP, $SERVER_PORT"));

    // The menu's second entry follows the row; "Clear Script" and "Load Script" act on the row.
    list->setCurrentItem(list->topLevelItem(7));
    QCOMPARE(f.dialog.eventsPage()->menuForCurrentRow()->actions().at(1)->text(), QStringLiteral("Edit Script"));
    f.dialog.eventsPage()->clearScript();
    QVERIFY(list->topLevelItem(7)->text(1).isEmpty());
    QCOMPARE(list->topLevelItem(7)->checkState(0), Qt::Unchecked);
    QCOMPARE(f.dialog.eventsPage()->menuForCurrentRow()->actions().at(1)->text(), QStringLiteral("New Script"));

    list->setCurrentItem(list->topLevelItem(0)); // OnLoad
    f.openAnswers << f.path("script/start.txt");
    f.dialog.eventsPage()->chooseScriptFile();
    QCOMPARE(list->topLevelItem(0)->text(1), QStringLiteral("script\\start.txt"));
    QCOMPARE(list->topLevelItem(0)->checkState(0), Qt::Checked);
    list->topLevelItem(14)->setCheckState(0, Qt::Checked); // OnIRCMessage
    list->topLevelItem(14)->setText(1, "irc.txt");
    list->topLevelItem(12)->setCheckState(0, Qt::Checked); // OnRefresh
    list->topLevelItem(12)->setText(1, "refresh.txt");
    // Nothing reaches the events before "OK".
    QVERIFY(!f.engine.config().EventOn[EvOnLoad]);
    QVERIFY(f.server(0).eventOn(EvOnPlayerSpeak));

    f.dialog.accept();
    const TConfigGlobal& c = f.engine.config();
    QVERIFY(c.EventOn[EvOnLoad]);
    QCOMPARE(c.EventFile.value(EvOnLoad), QByteArray("script\\start.txt"));
    QVERIFY(c.EventOn[EvOnIRCMessage]);
    QCOMPARE(c.EventFile.value(EvOnIRCMessage), QByteArray("irc.txt"));
    QCOMPARE(c.EventFile.value(EvOnIRCDisconnect), QByteArray("irc_down.txt"));
    QVERIFY(!f.server(0).eventOn(EvOnPlayerSpeak));
    QVERIFY(f.server(0).eventFile(EvOnPlayerSpeak).isEmpty());
    QVERIFY(f.server(0).eventOn(EvOnRefresh));
    QCOMPARE(f.server(0).eventFile(EvOnRefresh), QByteArray("refresh.txt"));
    // Per-server and global event 2 are different keys in different sections.
    const IniFile ini = f.ini();
    QCOMPARE(ini.value("ADMIN", "EventOn2", ""), QByteArray("1"));
    QCOMPARE(ini.value("EVENTS0", "EventOn2", ""), QByteArray("0"));
    QCOMPARE(ini.value("EVENTS0", "EventFile12", ""), QByteArray("refresh.txt"));
}

void TestSettingsDialog::editScriptOnEmptyOnDataRowCreatesFileOnSave()
{
    Fixture f;
    QDir(f.home.path()).mkpath("script");
    f.open(SettingsDialog::EventsTab);
    QTreeWidget* list = f.events();
    list->setCurrentItem(list->topLevelItem(11));
    QCOMPARE(list->topLevelItem(11)->text(0), QStringLiteral("OnData"));
    QCOMPARE(f.dialog.eventsPage()->menuForCurrentRow()->actions().at(1)->text(), QStringLiteral("New Script"));
    f.dialog.eventsPage()->editScript();

    QCOMPARE(list->topLevelItem(11)->text(1), QStringLiteral("script\\OnData.txt"));
    QCOMPARE(list->topLevelItem(11)->checkState(0), Qt::Checked);
    QCOMPARE(f.dialog.pages()->currentIndex(), int(SettingsDialog::ScriptEditorTab));
    ScriptEditorPage* editor = f.dialog.scriptEditorPage();
    QCOMPARE(editor->scriptFile()->text(), QStringLiteral("script\\OnData.txt"));
    QVERIFY(editor->editor()->toPlainText().isEmpty());
    QVERIFY(!QFile::exists(f.path("script/OnData.txt")));

    editor->editor()->setPlainText("if $DATA = x*\n/say seen");
    QVERIFY(editor->saveScript());
    QCOMPARE(f.fileBytes("script/OnData.txt"), QByteArray("if $DATA = x*\r\n/say seen\r\n"));
    QCOMPARE(f.prompter.texts(Prompter::Kind::Information), QList<QByteArray>({"Script saved."}));

    // "OK" saves the editor again, silently, and attaches the script to the event.
    editor->editor()->appendPlainText("endif");
    f.dialog.accept();
    QCOMPARE(f.prompter.messages.size(), 1);
    QCOMPARE(f.fileBytes("script/OnData.txt"), QByteArray("if $DATA = x*\r\n/say seen\r\nendif\r\n"));
    QVERIFY(f.server(0).eventOn(EvOnData));
    QCOMPARE(f.server(0).eventFile(EvOnData), QByteArray("script\\OnData.txt"));

    // An existing file is loaded into the editor by "Edit Script".
    f.open(SettingsDialog::EventsTab);
    editor->editor()->clear();
    list->setCurrentItem(list->topLevelItem(11));
    f.dialog.eventsPage()->editScript();
    QCOMPARE(editor->editor()->toPlainText(), QStringLiteral("if $DATA = x*\n/say seen\nendif\n"));
}

void TestSettingsDialog::okWithEmptyScriptNameSavesNothingSilently()
{
    Fixture f;
    f.open(SettingsDialog::ScriptEditorTab);
    ScriptEditorPage* editor = f.dialog.scriptEditorPage();
    editor->editor()->setPlainText("/say unsaved");
    QVERIFY(editor->scriptFile()->text().isEmpty());
    f.dialog.accept();
    QVERIFY(f.prompter.messages.isEmpty());
    QCOMPARE(f.dialog.result(), int(QDialog::Accepted));
    QVERIFY(f.configSaved());
    QVERIFY(!QDir(f.path("script")).exists());
    const QStringList texts = QDir(f.home.path()).entryList({"*.txt"}, QDir::Files);
    QVERIFY2(texts.isEmpty(), qPrintable(texts.join(' ')));

    // "Save Script" itself asks for a name.
    editor->saveScript();
    QCOMPARE(f.prompter.texts(Prompter::Kind::Error),
             QList<QByteArray>({"Please specify a file name for your script!"}));
}

void TestSettingsDialog::timerUncheckedThenCancelStaysStopped()
{
    Fixture f;
    addScriptTimer(f.engine, 0, "ads", "script\\ads.txt", 0, 30000, true);
    f.open(SettingsDialog::TimersTab);
    QTreeWidgetItem* row = f.timers()->topLevelItem(0);
    QCOMPARE(row->checkState(0), Qt::Checked);
    row->setCheckState(0, Qt::Unchecked);
    QVERIFY(!f.server(0).timers()[0].Ticker->isEnabled());
    f.dialog.reject();
    QVERIFY(!f.server(0).timers()[0].Ticker->isEnabled());
    f.open();
    QCOMPARE(f.timers()->topLevelItem(0)->checkState(0), Qt::Unchecked);
}

void TestSettingsDialog::ircFieldsLockedWhileConnected()
{
    Fixture f;
    f.engine.enableServices();
    SettingsDialog dialog(f.engine);
    dialog.prepare(SettingsDialog::IrcTab);
    auto field = [&](const char* name) { return dialog.findChild<QWidget*>(QLatin1String(name)); };
    const char* locked[] = {"IRCServer",  "IRCPort",    "IRCTLS",  "IRCTLSFingerprint", "IRCNick",
                            "IRCAltNick", "IRCChannel", "IRCKey",  "QNetAuth",          "QNetBot",
                            "QNetCmd",    "QNetUser",   "QNetPass"};
    for (const char* name : locked)
        QVERIFY2(field(name)->isEnabled(), name);

    Q_EMIT f.engine.irc()->fieldsLocked(true);
    for (const char* name : locked)
        QVERIFY2(!field(name)->isEnabled(), name);
    QVERIFY(field("prefix")->isEnabled());
    Q_EMIT f.engine.irc()->fieldsLocked(false);
    QVERIFY(field("IRCServer")->isEnabled());

    // Opened while the bot is up: locked from the start.
    test::FakeChannel up;
    f.engine.setChannel(&up);
    dialog.prepare();
    QVERIFY(!field("IRCNick")->isEnabled());
    QVERIFY(field("prefix")->isEnabled());
}

QTEST_MAIN(TestSettingsDialog)
#include "tst_settings_dialog.moc"

// The Web page loads the engine's web settings, hands its edits back for the engine to check and
// apply, and a port that is not one is refused with the engine's words, nothing taken.
void TestSettingsDialog::webPageRoundTripsThroughTheEngine()
{
    Fixture f;
    TWebConfig& web = f.engine.config().Web;
    web.ModeratorCommands = {"/map", "/restart"};
    web.RequireTotp = {"admin"};
    f.open(SettingsDialog::WebTab);
    QCOMPARE(f.dialog.pages()->currentWidget(), f.dialog.webPage());
    QVERIFY(!f.check("WebEnabled")->isChecked());
    QCOMPARE(f.box("WebAddress")->text(), QStringLiteral("127.0.0.1"));
    QCOMPARE(f.box("WebPort")->text(), QStringLiteral("8023"));
    QCOMPARE(f.box("WebModeratorCommands")->text(), QStringLiteral("/map,/restart"));
    QCOMPARE(f.box("WebMaxBanModerator")->text(), QStringLiteral("1d"));
    QCOMPARE(f.box("WebMaxBanAdmin")->text(), QString());
    QVERIFY(f.check("WebTotp_admin")->isChecked());
    QVERIFY(!f.check("WebTotp_owner")->isChecked());
    QVERIFY(!f.dialog.hasChanged());
    const QString note = f.child<QLabel>("WebNote")->text();
    QVERIFY(note.contains("morva --add-user NAME --role ROLE") && note.contains("morva --make-cert"));
    QVERIFY(note.contains("loopback"));

    f.check("WebEnabled")->setChecked(true);
    f.box("WebPort")->setText("70000");
    f.dialog.accept();
    QCOMPARE(f.prompter.texts(Prompter::Kind::Error),
             QList<QByteArray>({"The web console's port must be from 1 to 65535, not 70000."}));
    QVERIFY(!web.Enabled);
    QVERIFY(!f.configSaved());

    f.prompter.messages.clear();
    f.open(SettingsDialog::WebTab);
    f.box("WebMaxBanAdmin")->setText("forever");
    f.dialog.accept();
    QCOMPARE(f.prompter.texts(Prompter::Kind::Error),
             QList<QByteArray>({"The web console's MaxBanAdmin 'forever' is not a duration: a whole number and s, m, "
                                "h, d or w (12h, 1d), at most ten years; empty for no limit."}));
    QVERIFY(!f.configSaved());

    f.prompter.messages.clear();
    f.open(SettingsDialog::WebTab);
    f.check("WebEnabled")->setChecked(true);
    f.box("WebAddress")->setText("0.0.0.0");
    f.box("WebPort")->setText("8443");
    f.openAnswers = {f.path("web/cert.pem"), QStringLiteral("/etc/morva/key.pem")};
    QTest::mouseClick(f.dialog.webPage()->certBrowseButton(), Qt::LeftButton);
    QTest::mouseClick(f.dialog.webPage()->keyBrowseButton(), Qt::LeftButton);
    QCOMPARE(f.box("WebCertFile")->text(), QStringLiteral("web\\cert.pem"));
    QCOMPARE(f.box("WebKeyFile")->text(), QStringLiteral("/etc/morva/key.pem"));
    f.box("WebModeratorCommands")->setText(" /map, /kick ");
    f.box("WebMaxBanModerator")->setText("12h");
    f.box("WebMaxBanAdmin")->setText("4w");
    f.check("WebTotp_owner")->setChecked(true);
    f.check("WebTotp_admin")->setChecked(false);
    QVERIFY(f.dialog.hasChanged());
    f.dialog.accept();

    QVERIFY(f.prompter.messages.isEmpty());
    QVERIFY(web.Enabled);
    QCOMPARE(web.Address, QByteArray("0.0.0.0"));
    QCOMPARE(web.Port, quint16(8443));
    QCOMPARE(web.CertFile, QByteArray("web\\cert.pem"));
    QCOMPARE(web.KeyFile, QByteArray("/etc/morva/key.pem"));
    QCOMPARE(web.ModeratorCommands, (QList<QByteArray>{"/map", "/kick"}));
    QCOMPARE(web.RequireTotp, QList<QByteArray>{"owner"});
    const IniFile ini = f.ini();
    QCOMPARE(ini.value("WEB", "Port", ""), QByteArray("8443"));
    QCOMPARE(ini.value("WEB", "RequireTotp", ""), QByteArray("owner"));
    QCOMPARE(web.MaxBanModerator, qint64(12 * 3600));
    QCOMPARE(web.MaxBanAdmin, qint64(28 * 86400));
    QCOMPARE(ini.value("WEB", "MaxBanAdmin", ""), QByteArray("4w"));
    f.open(SettingsDialog::WebTab);
    QCOMPARE(f.box("WebModeratorCommands")->text(), QStringLiteral("/map,/kick"));
    QVERIFY(!f.dialog.hasChanged());
}

// The Web page's metrics switch and token (never shown once saved: "New token" shows a new one once,
// "Remove token" leaves none) and the General page's down alarm, checked and applied by the engine.
void TestSettingsDialog::metricsTokenAndDownAlarmThroughTheEngine()
{
    Fixture f;
    TWebConfig& web = f.engine.config().Web;
    f.open(SettingsDialog::WebTab);
    QVERIFY(!f.check("WebMetrics")->isChecked());
    QCOMPARE(f.box("WebMetricsToken")->text(), QString());
    f.check("WebMetrics")->setChecked(true);
    QTest::mouseClick(f.child<QPushButton>("WebMetricsNewToken"), Qt::LeftButton);
    const QString token = f.box("WebMetricsToken")->text();
    QVERIFY(token.size() >= 16);
    QCOMPARE(f.box("WebMetricsToken")->echoMode(), QLineEdit::Normal);
    f.dialog.accept();
    QVERIFY(f.prompter.messages.isEmpty());
    QVERIFY(web.Metrics);
    QCOMPARE(web.MetricsToken, token.toLatin1());
    const QByteArray stored = f.ini().value("WEB", "MetricsToken", "");
    QVERIFY(PasswordVault::isProtected(stored) && !stored.contains(token.toLatin1()));

    f.open(SettingsDialog::WebTab);
    QCOMPARE(f.box("WebMetricsToken")->text(), QString());
    QCOMPARE(f.box("WebMetricsToken")->echoMode(), QLineEdit::Password);
    QVERIFY(!f.dialog.hasChanged());
    f.dialog.accept();
    QCOMPARE(web.MetricsToken, token.toLatin1());
    f.open(SettingsDialog::WebTab);
    QTest::mouseClick(f.child<QPushButton>("WebMetricsRemoveToken"), Qt::LeftButton);
    f.dialog.accept();
    QCOMPARE(web.MetricsToken, QByteArray());

    f.open();
    QCOMPARE(f.box("DownAlarmSeconds")->text(), QStringLiteral("120"));
    f.box("DownAlarmSeconds")->setText("2m");
    f.dialog.accept();
    QCOMPARE(f.prompter.texts(Prompter::Kind::Error), QList<QByteArray>({"'2m' is not a valid integer value"}));
    QCOMPARE(f.engine.config().DownAlarmSeconds, 120);
    f.prompter.messages.clear();
    f.open();
    f.box("DownAlarmSeconds")->setText("0");
    f.dialog.accept();
    QVERIFY(f.prompter.messages.isEmpty());
    QCOMPARE(f.engine.config().DownAlarmSeconds, 0);
    QCOMPARE(f.ini().value("ADMIN", "DownAlarmSeconds", ""), QByteArray("0"));
}

// The General page's groups field shows the server's groups and hands what is typed to the engine,
// which keeps them in lower case without repeats, or refuses a name that is none before taking anything.
void TestSettingsDialog::groupsFieldRoundTripsThroughTheEngine()
{
    Fixture f;
    f.server(0).setGroups({"eu"});
    f.open();
    QCOMPARE(f.box("groups")->text(), QStringLiteral("eu"));
    QVERIFY(!f.dialog.hasChanged());
    f.box("groups")->setText(" EU, ctf,eu ");
    QVERIFY(f.dialog.hasChanged());
    f.dialog.accept();
    QVERIFY(f.prompter.messages.isEmpty());
    QCOMPARE(f.server(0).groups(), (QStringList{"eu", "ctf"}));
    QVERIFY(f.server(1).groups().isEmpty());
    QCOMPARE(f.ini().value("TAB0", "Groups", ""), QByteArray("eu,ctf"));
    f.open();
    QCOMPARE(f.box("groups")->text(), QStringLiteral("eu, ctf"));
    QVERIFY(!f.dialog.hasChanged());

    f.check("autoswap")->setChecked(true);
    f.box("IRCNick")->setText("newnick");
    f.box("groups")->setText("eu, all");
    f.dialog.accept();
    QCOMPARE(f.prompter.texts(Prompter::Kind::Error),
             QList<QByteArray>({"'all' is not a group name: 'all' already names every server."}));
    QCOMPARE(f.server(0).groups(), (QStringList{"eu", "ctf"}));
    QVERIFY(!f.server(0).autoSwap());
    QVERIFY(f.engine.config().IRC.Nick.isEmpty());
}

// The History page's shared database: the URI is written without its password, the password (typed in its
// field, or into the URI, or the one held) only encrypted, and the instance name trimmed; the engine reads
// them back as the history will at the next start.
void TestSettingsDialog::sharedDatabaseSavedWithItsPasswordEncrypted_data()
{
    QTest::addColumn<QByteArray>(
        "held"); // a password held before the dialog opens (with URI postgresql://morva@db.example/fleet)
    QTest::addColumn<QString>("uri");      // typed
    QTest::addColumn<QString>("password"); // typed in the password field
    QTest::addColumn<bool>("remove");      // "Remove password" clicked first
    QTest::addColumn<QString>("instance"); // typed
    QTest::addColumn<QByteArray>("storedUri");
    QTest::addColumn<QByteArray>("storedPassword"); // in clear, as read back
    QTest::addColumn<QByteArray>("storedInstance");
    const QString fleet = QStringLiteral("postgresql://morva@db.example/fleet");
    QTest::newRow("password in its field")
        << QByteArray() << "postgresql://morva@db.example:5432/fleet"
        << "s3cret-pw" << false << "eu-1" << QByteArray("postgresql://morva@db.example:5432/fleet")
        << QByteArray("s3cret-pw") << QByteArray("eu-1");
    QTest::newRow("password typed into the URI moves")
        << QByteArray() << " postgresql://morva:s3cret-pw@db.example/fleet "
        << "" << false << " eu-2 " << fleet.toUtf8() << QByteArray("s3cret-pw") << QByteArray("eu-2");
    QTest::newRow("held password kept") << QByteArray("old-pw") << fleet << "" << false << "" << fleet.toUtf8()
                                        << QByteArray("old-pw") << QByteArray();
    QTest::newRow("typed password replaces the held one")
        << QByteArray("old-pw") << fleet << "new-pw" << false << "eu-3" << fleet.toUtf8() << QByteArray("new-pw")
        << QByteArray("eu-3");
    QTest::newRow("held password removed")
        << QByteArray("old-pw") << fleet << "" << true << "" << fleet.toUtf8() << QByteArray() << QByteArray();
    QTest::newRow("empty keeps the local file") << QByteArray() << ""
                                                << "" << false << "" << QByteArray() << QByteArray() << QByteArray();
}

void TestSettingsDialog::sharedDatabaseSavedWithItsPasswordEncrypted()
{
    QFETCH(QByteArray, held);
    QFETCH(QString, uri);
    QFETCH(QString, password);
    QFETCH(bool, remove);
    QFETCH(QString, instance);
    QFETCH(QByteArray, storedUri);
    QFETCH(QByteArray, storedPassword);
    QFETCH(QByteArray, storedInstance);
    Fixture f;
    if (!held.isEmpty()) {
        f.engine.config().HistoryDatabase = "postgresql://morva@db.example/fleet";
        f.engine.config().HistoryDatabasePass = held;
    }
    f.open(SettingsDialog::HistoryTab);
    // A held password is never shown, only said to be there.
    QCOMPARE(f.box("HistoryDatabasePass")->text(), QString());
    QCOMPARE(f.box("HistoryDatabasePass")->echoMode(), QLineEdit::Password);
    QCOMPARE(f.box("HistoryDatabasePass")->placeholderText().startsWith("set"), !held.isEmpty());
    const QString host = QSysInfo::machineHostName().trimmed();
    QCOMPARE(f.box("InstanceName")->placeholderText(), host.isEmpty() ? QStringLiteral("morva") : host);
    QVERIFY(!f.dialog.hasChanged());

    if (remove)
        QTest::mouseClick(f.child<QPushButton>("HistoryDatabasePassRemove"), Qt::LeftButton);
    f.box("HistoryDatabase")->setText(uri);
    f.box("HistoryDatabasePass")->setText(password);
    f.box("InstanceName")->setText(instance);
    QVERIFY(f.dialog.historyPage()->databaseProblem()->isHidden());
    f.dialog.accept();
    QVERIFY2(f.prompter.messages.isEmpty(), f.prompter.messages.value(0).text.constData());

    const IniFile ini = f.ini();
    QCOMPARE(ini.value("ADMIN", "HistoryDatabase", ""), storedUri);
    QCOMPARE(ini.value("ADMIN", "InstanceName", ""), storedInstance);
    const QByteArray stored = ini.value("ADMIN", "HistoryDatabasePass", "");
    QCOMPARE(stored.isEmpty(), storedPassword.isEmpty());
    if (!storedPassword.isEmpty()) {
        QVERIFY(PasswordVault::isProtected(stored));
        for (const QByteArray& clear : {storedPassword, held, password.toUtf8()})
            if (!clear.isEmpty())
                QVERIFY2(!f.fileBytes("morva.ini").contains(clear), clear.constData());
    }
    // As the history reads them at start.
    const HistoryStoreSettings read = ReadHistoryStoreSettings(ConfigPath(f.engine));
    QCOMPARE(PostgresUri::withoutPassword(read.database).toUtf8(), storedUri);
    QCOMPARE(PostgresUri::passwordOf(read.database).toUtf8(), storedPassword);
    QCOMPARE(read.instance.toUtf8(), storedInstance);

    f.open(SettingsDialog::HistoryTab);
    QCOMPARE(f.box("HistoryDatabase")->text().toUtf8(), storedUri);
    QCOMPARE(f.box("HistoryDatabasePass")->text(), QString());
    QCOMPARE(f.box("HistoryDatabasePass")->placeholderText().startsWith("set"), !storedPassword.isEmpty());
    QCOMPARE(f.box("InstanceName")->text().toUtf8(), storedInstance);
    QVERIFY(!f.dialog.hasChanged());
}

void TestSettingsDialog::badSharedDatabaseUriRefusesOk_data()
{
    QTest::addColumn<QString>("uri");
    QTest::addColumn<QString>("reason");
    QTest::newRow("another scheme") << "mysql://morva@db.example/fleet"
                                    << "not a PostgreSQL URI (it starts with postgresql://)";
    QTest::newRow("no database") << "postgresql://morva@db.example"
                                 << "no database named (postgresql://user@host/DBNAME)";
    QTest::newRow("no user") << "postgresql://db.example/fleet"
                             << "no user named (postgresql://USER@host/dbname)";
    QTest::newRow("port not a number") << "postgresql://morva@db.example/fleet?port=x"
                                       << "the port \"x\" is not a number";
}

// A URI that is none is said beside the field as it is typed, and OK takes nothing and saves nothing.
void TestSettingsDialog::badSharedDatabaseUriRefusesOk()
{
    QFETCH(QString, uri);
    QFETCH(QString, reason);
    Fixture f;
    f.open(SettingsDialog::HistoryTab);
    HistoryPage* page = f.dialog.historyPage();
    QVERIFY(page->databaseProblem()->isHidden());
    f.box("IRCNick")->setText("newnick");
    f.box("InstanceName")->setText("eu-1");
    f.box("HistoryDatabase")->setText(uri);
    QVERIFY(!page->databaseProblem()->isHidden());
    QCOMPARE(page->databaseProblem()->text(), reason);
    QTest::mouseClick(page->testButton(), Qt::LeftButton);
    QCOMPARE(page->testAnswer()->text(), QStringLiteral("Not tried: ") + reason);
    QVERIFY(page->testButton()->isEnabled());

    f.dialog.accept();
    QCOMPARE(f.prompter.texts(Prompter::Kind::Error), QList<QByteArray>({"Shared database: " + reason.toUtf8() + "."}));
    QVERIFY(f.engine.config().HistoryDatabase.isEmpty());
    QVERIFY(f.engine.config().InstanceName.isEmpty());
    QVERIFY(f.engine.config().IRC.Nick.isEmpty());
    QVERIFY(!f.configSaved());

    // Mended, the problem goes.
    f.open(SettingsDialog::HistoryTab);
    f.box("HistoryDatabase")->setText(uri);
    QVERIFY(!page->databaseProblem()->isHidden());
    f.box("HistoryDatabase")->setText("postgresql://morva@db.example/fleet");
    QVERIFY(page->databaseProblem()->isHidden());

    // One the file already holds is said too, but holds up no other edit (it is only read at start).
    f.prompter.messages.clear();
    f.engine.config().HistoryDatabase = uri.toUtf8();
    f.open(SettingsDialog::HistoryTab);
    QCOMPARE(page->databaseProblem()->text(), reason);
    f.box("IRCNick")->setText("newnick");
    f.dialog.accept();
    QVERIFY(f.prompter.messages.isEmpty());
    QCOMPARE(f.engine.config().IRC.Nick, QByteArray("newnick"));
    QCOMPARE(f.ini().value("ADMIN", "HistoryDatabase", ""), uri.toUtf8());
}

bool TestSettingsDialog::startPostgres()
{
    if (!m_pgTried) {
        m_pgTried = true;
        if (!PostgresServer::available())
            m_pgProblem = PostgresServer::unavailableReason();
        else if (!m_pg.start())
            m_pgProblem = QStringLiteral("PostgreSQL did not start: ") + m_pg.errorString();
    }
    return m_pgProblem.isEmpty();
}

// A port on 127.0.0.1 where nothing listens.
static quint16 closedPort()
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost))
        return 0;
    return server.serverPort();
}

void TestSettingsDialog::testConnectionAnswersOffTheGuiThread_data()
{
    QTest::addColumn<QString>("target"); // "server": the test's PostgreSQL over TCP; "closed": a closed port;
                                         // "hangUp": a listener that hangs up
    QTest::addColumn<QByteArray>("held");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("answer"); // the start of the answer
    QTest::addColumn<QString>("why");    // and what it says
    const QString password = QString::fromLatin1(PostgresServer::Password);
    QTest::newRow("typed password") << "server" << QByteArray() << password << "Connected"
                                    << "";
    QTest::newRow("held password") << "server" << QByteArray(PostgresServer::Password) << ""
                                   << "Connected"
                                   << "";
    QTest::newRow("wrong password") << "server" << QByteArray(PostgresServer::Password) << "not-it"
                                    << "Not connected: "
                                    << "password authentication failed";
    QTest::newRow("closed port") << "closed" << QByteArray() << password << "Not connected: "
                                 << "refused";
    // A listener of this thread that hangs up on each connection: the test reaches it only while the dialog's
    // thread is free, so a test run on that thread would wait out connect_timeout instead.
    QTest::newRow("hung up on by this thread") << "hangUp" << QByteArray() << password << "Not connected: "
                                               << "closed the connection";
}

// "Test connection" tries the URI with the password OK would keep on another thread (the dialog goes on
// at once, the button waits) and says what came back.
void TestSettingsDialog::testConnectionAnswersOffTheGuiThread()
{
    QFETCH(QString, target);
    QFETCH(QByteArray, held);
    QFETCH(QString, typed);
    QFETCH(QString, answer);
    QFETCH(QString, why);
    QString uri;
    QTcpServer hangUp;
    if (target == QLatin1String("hangUp")) {
        QVERIFY(hangUp.listen(QHostAddress::LocalHost));
        connect(&hangUp, &QTcpServer::newConnection, &hangUp, [&hangUp] {
            while (QTcpSocket* socket = hangUp.nextPendingConnection())
                socket->abort();
        });
        uri = QStringLiteral("postgresql://morva@127.0.0.1:%1/fleet?sslmode=disable&connect_timeout=20")
                  .arg(hangUp.serverPort());
    } else if (target == QLatin1String("server")) {
        if (!startPostgres())
            QSKIP(qPrintable(m_pgProblem));
        const QString database = m_pg.createDatabase();
        QVERIFY2(!database.isEmpty(), qPrintable(m_pg.errorString()));
        uri = m_pg.tcpUri(database, false);
    } else {
        const quint16 port = closedPort();
        QVERIFY(port != 0);
        uri = QStringLiteral("postgresql://morva@127.0.0.1:%1/fleet").arg(port);
    }
    Fixture f;
    f.engine.config().HistoryDatabase = uri.toUtf8();
    f.engine.config().HistoryDatabasePass = held;
    f.open(SettingsDialog::HistoryTab);
    HistoryPage* page = f.dialog.historyPage();
    f.box("HistoryDatabasePass")->setText(typed);
    QTest::mouseClick(page->testButton(), Qt::LeftButton);
    QCOMPARE(page->testAnswer()->text(), QStringLiteral("Trying..."));
    QVERIFY(!page->testButton()->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(page->testButton()->isEnabled(), 30000);
    const QString said = page->testAnswer()->text();
    QVERIFY2(said.startsWith(answer) && said.contains(why), qPrintable(said));
    QVERIFY2(!said.contains(QLatin1String(PostgresServer::Password)), qPrintable(said));
    // Testing takes nothing: the edits are still only on the page.
    QCOMPARE(f.engine.config().HistoryDatabasePass, held);
    QVERIFY(!f.configSaved());
}

// An answer for fields edited since the test began is not shown for the new ones.
void TestSettingsDialog::testAnswerForEditedFieldsIsDropped()
{
    const quint16 port = closedPort();
    QVERIFY(port != 0);
    Fixture f;
    f.open(SettingsDialog::HistoryTab);
    HistoryPage* page = f.dialog.historyPage();
    f.box("HistoryDatabase")->setText(QStringLiteral("postgresql://morva@127.0.0.1:%1/fleet").arg(port));
    QTest::mouseClick(page->testButton(), Qt::LeftButton);
    QCOMPARE(page->testAnswer()->text(), QStringLiteral("Trying..."));
    f.box("HistoryDatabase")->setText(QStringLiteral("postgresql://morva@127.0.0.1:%1/other").arg(port));
    QCOMPARE(page->testAnswer()->text(), QString());
    QTRY_VERIFY_WITH_TIMEOUT(page->testButton()->isEnabled(), 30000);
    QCOMPARE(page->testAnswer()->text(), QString());
    QTest::mouseClick(page->testButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(page->testButton()->isEnabled(), 30000);
    QVERIFY2(page->testAnswer()->text().startsWith("Not connected: "), qPrintable(page->testAnswer()->text()));

    // Nothing named: nothing to try.
    f.box("HistoryDatabase")->clear();
    QTest::mouseClick(page->testButton(), Qt::LeftButton);
    QCOMPARE(page->testAnswer()->text(),
             QStringLiteral("No shared database named: the history is kept in the local file."));
}
