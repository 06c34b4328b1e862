/*
 * Checks that the config-name checker accepts every section and key the saver writes, and rejects
 * names the loader does not read. The first test fills an engine fixture so the optional parts are
 * written too, saves through SaveConfig, reloads the file with IniFile and passes each section and
 * key to IsKnownConfigSection and IsKnownConfigKey. The second is data-driven: each row pairs a
 * section and key with whether the checker should know them.
 */
#include "automation/script_timers.h"
#include "config/config_keys.h"
#include "config/ini_file.h"
#include "root/config_file.h"
#include "support/engine_fixture.h"

#include <QTest>

using namespace morva;

class TestConfigKeys : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A key the loader reads but the check calls unknown would send admins hunting for nothing.
    void everyKeyASaveWritesIsKnown()
    {
        // The fixture owns the engine and a temporary home folder; config() is changed in place,
        // so the save below sees these values.
        test::EngineFixture f;
        TConfigGlobal& c = f.engine->config();
        // Every window and IRC field gets a value here, so each of their keys has something to
        // write.
        c.Left = 1;
        c.Top = 2;
        c.Width = 3;
        c.Height = 4;
        c.PanelPos = 5;
        c.IRC.IP = "irc.example.org";
        c.IRC.Key = "k";
        c.IRC.QPass = "p";
        c.IRC.TLS = true;
        c.IRC.TLSFingerprint = "AB";
        c.UpdateServer = "https://updates.example.org/";
        c.Web.Enabled = true; // [WEB] is written once it differs from the defaults
        TWebhook hook;        // [WEBHOOKS] once there is a hook
        hook.URL = "https://hooks.example.org/in";
        hook.Events = webhook_rules::allEvents();
        hook.Secret = "s";
        f.engine->webhooksConfig().Hooks = {hook};
        // Two servers give two numbered sets of per-server sections, each with a script timer, a
        // two-entry automatic message list and a group, so numbered timer and message keys appear
        // in the file.
        for (int i = 0; i < 2; ++i) {
            const int s = f.addServer();
            addScriptTimer(*f.engine, s, "t" + QByteArray::number(i), "script\\t.txt", 1, 1000, true);
            f.server(s).editSettings([&](ServerSettings& v) { v.AutoMsgList = {"a", "b"}; });
            f.server(s).setGroups({"eu"});
        }
        const QString path = f.home.filePath(QStringLiteral("morva.ini"));
        QVERIFY(SaveConfig(*f.engine, path));
        IniFile ini;
        QVERIFY(ini.load(path));
        // A lower bound rather than an exact count: the check fails only when whole sections go
        // missing.
        QVERIFY(ini.sections().size() >= 11);
        QVERIFY(ini.hasSection("WEB"));
        QVERIFY(ini.hasSection("WEBHOOKS"));
        // Every written name must pass; QVERIFY2 puts the section, and the key where there is one,
        // in the failure message.
        for (const QByteArray& section : ini.sections()) {
            QVERIFY2(IsKnownConfigSection(section), section);
            for (const QByteArray& key : ini.keys(section))
                QVERIFY2(IsKnownConfigKey(section, key), section + " " + key);
        }
    }

    // The rows probe the edges. Names match regardless of letter case. A numbered section needs
    // digits and nothing after them. Event keys have a range per section: ADMIN takes EventOn6 but
    // not 7, and EVENTS takes EventFile2 and EventOn13 but not EventFile1 or EventOn14. Timer keys
    // need an unsigned number, and AUTOMESSAGE keys must be numbers.
    void namesOutsideTheLoadersReach_data()
    {
        QTest::addColumn<QByteArray>("section");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<bool>("known");
        QTest::newRow("letter case ignored") << QByteArray("tab3") << QByteArray("autoconnect") << true;
        QTest::newRow("misspelt key") << QByteArray("TAB0") << QByteArray("AutoConect") << false;
        QTest::newRow("section without number") << QByteArray("TAB") << QByteArray("Name") << false;
        QTest::newRow("section with a word after") << QByteArray("TAB1x") << QByteArray("Name") << false;
        QTest::newRow("unknown section") << QByteArray("Unrelated") << QByteArray("Name") << false;
        QTest::newRow("global event 6") << QByteArray("ADMIN") << QByteArray("EventOn6") << true;
        QTest::newRow("global event 7") << QByteArray("ADMIN") << QByteArray("EventOn7") << false;
        QTest::newRow("server event 2") << QByteArray("EVENTS0") << QByteArray("EventFile2") << true;
        QTest::newRow("server event 1") << QByteArray("EVENTS0") << QByteArray("EventFile1") << false;
        QTest::newRow("server event 13 (OnWatch)") << QByteArray("EVENTS0") << QByteArray("EventOn13") << true;
        QTest::newRow("server event 14") << QByteArray("EVENTS0") << QByteArray("EventOn14") << false;
        QTest::newRow("timer key without number") << QByteArray("TIMERS0") << QByteArray("TimerName") << false;
        QTest::newRow("timer key with sign") << QByteArray("TIMERS0") << QByteArray("Loop-1") << false;
        QTest::newRow("automatic message") << QByteArray("AUTOMESSAGE2") << QByteArray("7") << true;
        QTest::newRow("automatic message, not a number") << QByteArray("AUTOMESSAGE2") << QByteArray("x") << false;
        QTest::newRow("IRC TLS") << QByteArray("IRC") << QByteArray("TLSFingerprint") << true;
        QTest::newRow("IRC key of a tab") << QByteArray("IRC") << QByteArray("Host") << false;
        QTest::newRow("web, letter case ignored") << QByteArray("web") << QByteArray("requiretotp") << true;
        QTest::newRow("web key of IRC") << QByteArray("WEB") << QByteArray("TLS") << false;
    }

    // Only IsKnownConfigKey is called, so the "unknown section" row expects false from the key
    // check alone.
    void namesOutsideTheLoadersReach()
    {
        QFETCH(QByteArray, section);
        QFETCH(QByteArray, key);
        QFETCH(bool, known);
        QCOMPARE(IsKnownConfigKey(section, key), known);
    }
};

QTEST_GUILESS_MAIN(TestConfigKeys)
#include "tst_config_keys.moc"
