/*
 * Tests how the engine reads and writes its INI configuration file. Each test builds a Fixture: an
 * engine in virtual time over a temporary data directory. It writes a file with CRLF endings,
 * calls LoadConfig and checks the global, IRC, web and per-tab state. Most tests then call
 * SaveConfig, parse the result with IniFile and build a second engine with Fixture::restart to
 * check that the saved state comes back. Stored passwords depend on the key file named by
 * MORVA_KEY_FILE, which init sets before every test, so each engine must be built after that
 * variable is set.
 */
#include "automation/script_timers.h"
#include "config/ini_file.h"
#include "config/password_vault.h"
#include "core/virtual_time.h"
#include "core/web_settings_text.h"
#include "root/config_file.h"
#include "root/engine.h"
#include "soldat-sim/sim_server.h"
#include "support/recording_prompter.h"
#include "support/server_probe.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>
#include <sys/resource.h>

using namespace morva;
using morva::test::RecordingPrompter;

// QTest::addColumn<TWebConfig> and QFETCH need TWebConfig registered as a metatype, or the
// data-driven web tests do not compile.
Q_DECLARE_METATYPE(morva::TWebConfig)

namespace {

// A fresh engine in virtual time over its own data directory.
struct Fixture {
    // Deleted with its contents when the Fixture goes out of scope, so tests never see each
    // other's files.
    QTemporaryDir home;
    VirtualTime time;
    RecordingPrompter prompter;
    // Declared last, so it is built after home, time and prompter and destroyed before them, since
    // it is constructed from them.
    std::unique_ptr<Engine> engine = std::make_unique<Engine>(DataDir(home.path()), time, time, prompter);

    // ConfigPath picks the file inside the engine's data directory, so tests never hard-code its
    // name.
    QString path() const { return ConfigPath(*engine); }
    Server& server(int i) { return engine->servers().at(i); }
    void write(const QByteArray& text)
    {
        QFile f(path());
        // QVERIFY returns from write on failure, so the test goes on without a file but the
        // failure is still recorded.
        QVERIFY(f.open(QIODevice::WriteOnly));
        QByteArray crlf = text;
        // Test texts use plain LF; the file gets the CRLF endings that saved files also carry.
        crlf.replace("\n", "\r\n");
        f.write(crlf);
    }
    QByteArray read() const
    {
        QFile f(path());
        // A missing file reads as empty bytes, so comparisons against it fail rather than abort.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Another engine reading the same data directory, as after a restart.
    std::unique_ptr<Engine> restart(RecordingPrompter& p)
    {
        // Shares the directory and clock but reports to the caller's prompter, so messages from
        // this load are kept apart from the first engine's.
        auto e = std::make_unique<Engine>(DataDir(home.path()), time, time, p);
        LoadConfig(*e, path());
        return e;
    }
};

// Old-style file with deliberate problems: RefreshTime and a tab's Port are not numbers,
// LastUpdate is not a date, and TabIndex points past the tabs. BalanceDiff exceeds 8 bits, and
// Enabled1 is "yes". [AUTOMESSAGE0] skips key 2, [EVENTS1] has no [EVENTS0], and [TAB3] follows a
// missing [TAB2]. Custom, Extra and [Unrelated] are keys the program does not know. Pass, Key and
// QPass are in their old form, not vault ciphertexts.
const QByteArray LegacyFile = R"([ADMIN]
Refresh=1
RefreshTime=abc
MinToTray=0
AutoSort=1
PlayersOnTab=1
AutoUpdate=0
UpdateFrequency=1
LastUpdate=not a date
TabIndex=5
Left=10
Top=20
Width=800
Height=600
PanelPos=300
EventFile2=script\irc.txt
EventOn2=1
Custom=keep me
[IRC]
IP=irc.example.org
Port=6667
Nick=morva
Key=chankey
QPass=qsecret
QNetAuth=1
TLS=1
TLSFingerprint=AB:CD:EF
Extra=irc keep
[TAB0]
SavePass=1
Logging=0
AutoSwap=1
AutoBalance=1
BalanceDiff=300
HideLobby=0
HideKills=1
AutoMsg=1
AutoMsgDelay=90
Name=Alpha
Host=10.0.0.1
Port=abc
Pass=&<V5C<F5T
AutoRetry=1
AutoConnect=0
[TIMERS0]
TimerName0=t0
ScriptFile0=script\t0.txt
Interval0=1500
Enabled0=-1
Loop0=3
TimerName1=t1
Interval1=2000
Enabled1=yes
[AUTOMESSAGE0]
0=hello
1=world
3=after a gap
[EVENTS1]
EventFile2=script\conn.txt
EventOn2=1
[TAB1]
SavePass=0
Name=Bravo
Port=23074
Pass=!80``
[TAB3]
Name=Ghost
[Unrelated]
k=v
)";

// Ciphertexts differ on every save; everything else must not.
QByteArray withoutCiphertexts(QByteArray bytes)
{
    // Static so the pattern is compiled once. It matches the "$MORVA1$" prefix plus its base64
    // payload, so two saves can be compared with every ciphertext blanked out.
    static const QRegularExpression cipher(QStringLiteral("\\$MORVA1\\$[A-Za-z0-9+/=]+"));
    // Latin-1 maps each byte 0–255 to one character and back, so non-ASCII bytes survive the round
    // trip unchanged.
    return QString::fromLatin1(bytes).replace(cipher, QStringLiteral("<protected>")).toLatin1();
}

} // namespace

// Each private slot is one test function; a slot ending in _data supplies the rows for the slot of
// the same name.
class TestConfigFile : public QObject {
    Q_OBJECT
private:
    // One directory for every test's key file, living as long as the test object.
    QTemporaryDir m_keys;

private Q_SLOTS:
    void init()
    {
        QVERIFY(m_keys.isValid());
        // init runs before every test function and every data row. The key is named after the
        // function, so each function starts with a fresh key while rows of one function share it.
        qputenv("MORVA_KEY_FILE", m_keys.filePath(QString::fromLatin1(QTest::currentTestFunction()) + ".key").toUtf8());
    }

    void firstStartGetsDefaultsAndEmptyNameLists()
    {
        Fixture f;
        // No file exists yet, so this is a first start.
        LoadConfig(*f.engine, f.path());
        const TConfigGlobal& c = f.engine->config();
        // Even without a file there is one tab.
        QCOMPARE(f.engine->servers().count(), 1);
        QVERIFY(c.Refresh && c.AutoSort && c.MinToTray && c.AutoUpdate);
        QCOMPARE(c.RefreshTimeMs, 5000);
        QCOMPARE(c.UpdateFrequency, quint8(2));
        QCOMPARE(c.LastUpdate, QDate(2026, 12, 15));
        QCOMPARE(c.IRC.Prefix, QByteArray("!"));
        QCOMPARE(c.IRC.ACmd, QByteArray("AUTH"));
        QCOMPARE(c.IRC.ABot, QByteArray("Q@CServe.quakenet.org"));
        QVERIFY(!c.Left && !c.PanelPos);
        Server& s = f.server(0);
        QVERIFY(s.savePass() && s.logging() && s.hideLobby());
        QCOMPARE(s.eventFile(EvOnPlayerSpeak), QByteArray("script\\OnPlayerSpeak.txt"));
        QCOMPARE(s.eventFile(EvOnData), QByteArray("script\\OnData.txt"));
        QVERIFY(s.eventOn(EvOnPlayerSpeak) && s.eventOn(EvOnData));
        QCOMPARE(s.connection().port(), quint16(23073));
        // Both missing name lists are reported as information, and nothing else is said.
        QCOMPARE(f.prompter.texts(Prompter::Kind::Information),
                 (QList<QByteArray>{"Bot list file not found.", "Map list file not found."}));
        QCOMPARE(f.prompter.messages.size(), 2);
        // Loading creates both lists as empty files in the data directory.
        for (const char* name : {"botlist.txt", "maplist.txt"}) {
            QFile list(f.engine->dataDir().filePath(QString::fromLatin1(name)));
            QVERIFY(list.exists());
            QCOMPARE(list.size(), 0);
        }
        // LoadConfig only reads; the file appears only on SaveConfig.
        QVERIFY(!QFile::exists(f.path())); // loading writes nothing

        // The lists now exist: the next start says nothing.
        RecordingPrompter again;
        // The returned engine is dropped at once; only what its prompter heard matters.
        f.restart(again);
        QVERIFY(again.messages.isEmpty());
    }

    void legacyFileLoads()
    {
        Fixture f;
        f.write(LegacyFile);
        LoadConfig(*f.engine, f.path());
        const TConfigGlobal& c = f.engine->config();
        // Tabs are read while [TABn] exists: TAB0 and TAB1 load, TAB2 is missing, so "Ghost" in
        // [TAB3] never loads.
        QCOMPARE(f.engine->servers().count(), 2);   // [TAB3] follows a gap
        QCOMPARE(f.engine->servers().current(), 0); // TabIndex 5 does not exist
        QVERIFY(c.Refresh && !c.MinToTray && c.AutoSort && c.PlayersOnTab);
        // RefreshTime is stored in seconds and held in milliseconds: the default 5000 ms is saved
        // as "5".
        QCOMPARE(c.RefreshTimeMs, 5000); // "abc" counts as missing
        QVERIFY(!c.AutoUpdate);
        QCOMPARE(c.UpdateFrequency, quint8(1));
        QCOMPARE(c.LastUpdate, QDate(1899, 12, 30)); // unparsable: a check is due
        QCOMPARE(c.Left, 10);
        QCOMPARE(c.Height, 600);
        QCOMPARE(c.PanelPos, 300);
        QVERIFY(c.EventOn[EvOnIRCMessage]);
        QCOMPARE(c.EventFile.value(EvOnIRCMessage), QByteArray("script\\irc.txt"));
        QCOMPARE(c.IRC.IP, QByteArray("irc.example.org"));
        QCOMPARE(c.IRC.Port, 6667);
        QCOMPARE(c.IRC.Key, QByteArray("chankey"));
        QCOMPARE(c.IRC.QPass, QByteArray("qsecret"));
        QVERIFY(c.IRC.QNetAuth);
        QVERIFY(c.IRC.TLS);
        QCOMPARE(c.IRC.TLSFingerprint, QByteArray("AB:CD:EF"));
        // With a file present, keys it lacks stay empty instead of taking first-run values.
        QVERIFY(c.IRC.ABot.isEmpty()); // first-run defaults only without a file

        Server& a = f.server(0);
        QVERIFY(a.savePass() && !a.logging() && a.autoSwap() && a.autoBalance() && !a.hideLobby() && a.hideKills());
        // 300 does not fit in 8 bits: 300 − 256 = 44.
        QCOMPARE(a.balanceDiff(), quint8(44)); // 300 held in 8 bits
        QVERIFY(a.autoMessageTimer().isEnabled());
        // AutoMsgDelay is in seconds: 90 becomes a 90000 ms interval.
        QCOMPARE(a.autoMessageTimer().interval(), 90000);
        QCOMPARE(a.name(), QByteArray("Alpha"));
        QCOMPARE(a.caption(), QByteArray("Alpha"));
        QCOMPARE(a.connection().host(), QByteArray("10.0.0.1"));
        QCOMPARE(a.connection().port(), quint16(23073)); // "abc" leaves the default
        // The old-form Pass value is turned into the plain password on load.
        QCOMPARE(a.password(), QByteArray("secret"));
        QVERIFY(a.autoRetry() && !a.autoConnect());
        QCOMPARE(test::timerNames(a), (QList<QByteArray>{"t0", "t1"}));
        QCOMPARE(a.timers().size(), size_t(2));
        QCOMPARE(a.timers()[0].ScriptFile, QByteArray("script\\t0.txt"));
        QCOMPARE(a.timers()[0].Ticker->interval(), 1500);
        // Enabled0=-1 counts as on.
        QVERIFY(a.timers()[0].Ticker->isEnabled());
        QCOMPARE(a.timers()[0].Loop, quint8(3));
        QCOMPARE(a.timers()[1].Ticker->interval(), 2000);
        QVERIFY(!a.timers()[1].Ticker->isEnabled()); // "yes" does not parse
        // AUTOMESSAGE0 has keys 0, 1 and 3. Reading stops at the missing 2, so "after a gap" is
        // dropped.
        QCOMPARE(a.autoMessages(), (QList<QByteArray>{"hello", "world"}));

        Server& b = f.server(1);
        QCOMPARE(b.connection().port(), quint16(23074));
        QCOMPARE(b.password(), QByteArray("a"));
        // TAB1 has no BalanceDiff key and gets 2.
        QCOMPARE(b.balanceDiff(), quint8(2));
        QVERIFY(!b.savePass());
        // [EVENTS1] without [EVENTS0]: no tab reads its events.
        QVERIFY(!b.eventOn(EvOnConnect));
        QVERIFY(b.eventFile(EvOnConnect).isEmpty());
        QVERIFY(b.timers().empty());
        QVERIFY(f.prompter.texts(Prompter::Kind::Warning).isEmpty());
    }

    void saveProtectsPasswordsAndRewritesTabs()
    {
        Fixture f;
        f.write(LegacyFile);
        LoadConfig(*f.engine, f.path());
        // TAB1 has SavePass=0, so this password must not reach the file; its Pass is checked empty
        // below.
        f.server(1).setPassword("tab one secret"); // not stored: SavePass is off
        QVERIFY(SaveConfig(*f.engine, f.path()));
        const QByteArray bytes = f.read();
        // Neither a plain password nor any old form may remain. The secret is also the failure
        // message, naming which one leaked.
        for (const char* secret : {"secret", "chankey", "qsecret", "&<V5C<F5T", "!80``"})
            QVERIFY2(!bytes.contains(secret), secret);
        // CRLF endings are present and no two line feeds are adjacent.
        QVERIFY(bytes.contains("\r\n") && !bytes.contains("\n\n"));

        const IniFile ini = IniFile::parse(bytes);
        QVERIFY(ini.value("TAB0", "Pass", {}).startsWith("$MORVA1$"));
        QVERIFY(ini.value("IRC", "Key", {}).startsWith("$MORVA1$"));
        QVERIFY(ini.value("IRC", "QPass", {}).startsWith("$MORVA1$"));
        QCOMPARE(ini.value("TAB1", "Pass"), QByteArray(""));
        // ADMIN and IRC come first, then the unknown [Unrelated], then each tab's group. TIMERS
        // and AUTOMESSAGE appear only where the tab has entries, EVENTS0 is written though the
        // input had none, and TAB3 is gone.
        QCOMPARE(ini.sections(), (QList<QByteArray>{"ADMIN", "IRC", "Unrelated", "TAB0", "TIMERS0", "AUTOMESSAGE0",
                                                    "EVENTS0", "TAB1", "EVENTS1"}));
        QCOMPARE(ini.keys("ADMIN").mid(0, 14),
                 (QList<QByteArray>{"Refresh", "RefreshTime", "MinToTray", "AutoSort", "PlayersOnTab", "AutoUpdate",
                                    "UpdateFrequency", "LastUpdate", "TabIndex", "Left", "Top", "Width", "Height",
                                    "PanelPos"}));
        // Global event keys follow the fixed keys and are numbered from 0, whatever indexes the
        // input used; Custom is kept after them.
        QCOMPARE(ini.keys("ADMIN").mid(14, 2), (QList<QByteArray>{"EventFile0", "EventOn0"}));
        QCOMPARE(ini.value("ADMIN", "Custom"), QByteArray("keep me"));
        QCOMPARE(ini.value("IRC", "Extra"), QByteArray("irc keep"));
        // Keys absent from the input, such as AltNick or ACmd, are still written, in this order.
        QCOMPARE(ini.keys("IRC").mid(0, 14),
                 (QList<QByteArray>{"IP", "Port", "Nick", "AltNick", "Prefix", "Channel", "Key", "QNetAuth", "QUser",
                                    "QPass", "ABot", "ACmd", "TLS", "TLSFingerprint"}));
        QCOMPARE(ini.value("IRC", "TLS"), QByteArray("1"));
        QCOMPARE(ini.value("IRC", "TLSFingerprint"), QByteArray("AB:CD:EF"));
        QCOMPARE(ini.keys("TAB0"), (QList<QByteArray>{"SavePass", "Logging", "AutoSwap", "AutoBalance", "BalanceDiff",
                                                      "HideLobby", "HideKills", "AutoMsg", "AutoMsgDelay", "Name",
                                                      "Host", "Port", "Pass", "AutoRetry", "AutoConnect"}));
        QCOMPARE(ini.keys("TIMERS0").mid(0, 5),
                 (QList<QByteArray>{"TimerName0", "ScriptFile0", "Interval0", "Enabled0", "Loop0"}));
        // One EventOn and one EventFile per server event, no more.
        QCOMPARE(ini.keys("EVENTS0").size(), 2 * eventsOf(EventSection::Server).size()); // EventOnN and EventFileN
        // 5000 ms written back in seconds.
        QCOMPARE(ini.value("ADMIN", "RefreshTime"), QByteArray("5"));
        QCOMPARE(ini.value("ADMIN", "AutoUpdate"), QByteArray("0"));
        // TabIndex records the tab actually selected, not the out-of-range 5 that was read.
        QCOMPARE(ini.value("ADMIN", "TabIndex"), QByteArray("0"));
        // The wrapped value is what gets saved; the 300 is lost for good.
        QCOMPARE(ini.value("TAB0", "BalanceDiff"), QByteArray("44"));
        QCOMPARE(ini.value("TAB0", "AutoMsgDelay"), QByteArray("90"));
        QCOMPARE(ini.value("TIMERS0", "Interval0"), QByteArray("1500"));
        // Enabled is written as "-1" for on and "0" for off, so the unparsable "yes" becomes "0".
        QCOMPARE(ini.value("TIMERS0", "Enabled0"), QByteArray("-1"));
        QCOMPARE(ini.value("TIMERS0", "Enabled1"), QByteArray("0"));

        // After a restart the same state comes back and saves to the same file.
        RecordingPrompter p;
        auto second = f.restart(p);
        QCOMPARE(second->servers().at(0).password(), QByteArray("secret"));
        // Nothing was saved for tab 1, so its password is empty after the restart.
        QVERIFY(second->servers().at(1).password().isEmpty());
        QCOMPARE(second->config().IRC.QPass, QByteArray("qsecret"));
        QVERIFY(!second->config().AutoUpdate);
        QVERIFY(SaveConfig(*second, f.path()));
        // Loading then saving reproduces the first save except for fresh ciphertexts, so the
        // format is stable.
        QCOMPARE(withoutCiphertexts(f.read()), withoutCiphertexts(bytes));
    }

    // An empty message would end the list at the next start and lose every message after it.
    void emptyAutoMessagesAreNotStored()
    {
        Fixture f;
        LoadConfig(*f.engine, f.path());
        // Empty and whitespace-only entries are dropped on save, so the next load reads "one" and
        // "two" without stopping.
        f.server(0).editSettings([&](ServerSettings& v) { v.AutoMsgList = {"one", "", "  ", "two"}; });
        QVERIFY(SaveConfig(*f.engine, f.path()));
        RecordingPrompter p;
        auto second = f.restart(p);
        QCOMPARE(second->servers().at(0).autoMessages(), (QList<QByteArray>{"one", "two"}));
    }

    // A hand-edited difference below 2 would move players on every balance check.
    void balanceDiffBelowTwoLoadsAsTwo_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<int>("loaded");
        QTest::newRow("0") << QByteArray("0") << 2;
        QTest::newRow("1") << QByteArray("1") << 2;
        // 256 wraps to 0 in 8 bits and is then raised to 2.
        QTest::newRow("256 held in 8 bits") << QByteArray("256") << 2;
        // Values of 2 and above are kept.
        QTest::newRow("3") << QByteArray("3") << 3;
    }
    void balanceDiffBelowTwoLoadsAsTwo()
    {
        QFETCH(QByteArray, stored);
        QFETCH(int, loaded);
        Fixture f;
        f.write("[TAB0]\nBalanceDiff=" + stored + "\n");
        LoadConfig(*f.engine, f.path());
        QCOMPARE(int(f.server(0).balanceDiff()), loaded);
    }

    void deletedTimersLeaveNoSection()
    {
        Fixture f;
        f.write(LegacyFile);
        LoadConfig(*f.engine, f.path());
        // Removing index 1 before index 0 keeps the second index valid; the other order would
        // shift t1 to 0 and leave index 1 out of range.
        removeScriptTimer(*f.engine, 0, 1);
        removeScriptTimer(*f.engine, 0, 0);
        // Tab 1 gets a timer named "later" with a 60000 ms interval, checked after the restart.
        addScriptTimer(*f.engine, 1, "later", "script\\later.txt", 0, 60000, true);
        f.server(0).editSettings([](ServerSettings& v) { v.AutoMsgList.clear(); });
        QVERIFY(SaveConfig(*f.engine, f.path()));
        const IniFile ini = IniFile::parse(f.read());
        // A tab with no timers or messages gets no section at all rather than an empty one.
        QVERIFY(!ini.hasSection("TIMERS0"));
        QVERIFY(!ini.hasSection("AUTOMESSAGE0"));
        QVERIFY(ini.hasSection("TIMERS1"));
        RecordingPrompter p;
        auto second = f.restart(p);
        QVERIFY(second->servers().at(0).timers().empty());
        QCOMPARE(test::timerNames(second->servers().at(1)), QList<QByteArray>{"later"});
        QCOMPARE(second->servers().at(1).timers()[0].Ticker->interval(), 60000);
    }

    void selectedTabAndSwitches_data()
    {
        QTest::addColumn<QByteArray>("admin");
        QTest::addColumn<int>("current");
        QTest::addColumn<bool>("autoUpdate");
        QTest::addColumn<int>("refreshMs");
        // RefreshTime=2 seconds loads as 2000 ms.
        QTest::newRow("second tab") << QByteArray("TabIndex=1\nRefreshTime=2") << 1 << true << 2000;
        // A TabIndex past the last tab, or below 0, selects tab 0.
        QTest::newRow("tab beyond") << QByteArray("TabIndex=5\nAutoUpdate=1") << 0 << true << 5000;
        QTest::newRow("negative tab") << QByteArray("TabIndex=-1\nAutoUpdate=0") << 0 << false << 5000;
        // Empty values keep the defaults: AutoUpdate on and 5000 ms.
        QTest::newRow("empty values") << QByteArray("TabIndex=\nAutoUpdate=\nRefreshTime=") << 0 << true << 5000;
        // 2147483647 seconds times 1000 would overflow an int, so the default stays.
        QTest::newRow("overflowing seconds") << QByteArray("RefreshTime=2147483647") << 0 << true << 5000;
        QTest::newRow("negative seconds") << QByteArray("RefreshTime=-3") << 0 << true << 5000;
    }
    void selectedTabAndSwitches()
    {
        QFETCH(QByteArray, admin);
        QFETCH(int, current);
        QFETCH(bool, autoUpdate);
        QFETCH(int, refreshMs);
        Fixture f;
        f.write("[ADMIN]\n" + admin + "\n[TAB0]\nName=a\n[TAB1]\nName=b\n");
        LoadConfig(*f.engine, f.path());
        QCOMPARE(f.engine->servers().current(), current);
        QCOMPARE(f.engine->config().AutoUpdate, autoUpdate);
        QCOMPARE(f.engine->config().RefreshTimeMs, refreshMs);
        // Loading also sets the refresh timer, not only the stored value.
        QCOMPARE(f.engine->refreshTimer().interval(), refreshMs);
    }

    // [WEB]: a file without it reads as the defaults and saves without it; a section that is there is
    // rewritten with every key in order and keeps keys the program does not know.
    void webSectionRoundTrips_data()
    {
        QTest::addColumn<QByteArray>("web"); // the [WEB] section's lines; empty: no section
        QTest::addColumn<TWebConfig>("loaded");
        // Reference values: defaults, defaults with Enabled on, every key set, no moderator limit,
        // the highest port, and port 9000.
        const TWebConfig defaults;
        TWebConfig on;
        on.Enabled = true;
        TWebConfig every;
        every.Enabled = true;
        every.Address = "0.0.0.0";
        every.Port = 8443;
        every.CertFile = "web\\cert.pem";
        every.KeyFile = "/etc/morva/key.pem";
        every.ModeratorCommands = {"/map", "/restart"};
        every.RequireTotp = {"owner", "admin"};
        // Ban limits are held in seconds: 12 × 3600 = 43200 matches "12H".
        every.MaxBanModerator = 12 * 3600;
        // 2 × 7 × 86400 = 1209600 seconds matches " 2w ", padding and all.
        every.MaxBanAdmin = 2 * 7 * 86400;
        TWebConfig noLimits = defaults;
        noLimits.MaxBanModerator = 0;
        TWebConfig highest = defaults;
        highest.Port = 65535;
        TWebConfig padded = defaults;
        padded.Port = 9000;
        QTest::newRow("no section") << QByteArray() << defaults;
        QTest::newRow("defaults by hand, a key of a later release") << QByteArray("Enabled=0\nLater=kept") << defaults;
        // List values are trimmed, empty items dropped and repeats removed, keeping the first.
        // "/map , ,/restart,/map" gives {"/map", "/restart"}; "Owner,admin,owner" is lower-cased
        // to {"owner", "admin"}.
        QTest::newRow("every key") << QByteArray(
                                          "Enabled=1\nAddress=0.0.0.0\nPort=8443\nCertFile=web\\cert.pem\n"
                                          "KeyFile=/etc/morva/key.pem\nModeratorCommands= /map , ,/restart,/map\n"
                                          "RequireTotp=Owner,admin,owner\nMaxBanModerator=12H\nMaxBanAdmin= 2w ")
                                   << every;
        // An empty limit means no limit, held as 0.
        QTest::newRow("ban limits emptied: none") << QByteArray("MaxBanModerator=\nMaxBanAdmin=") << noLimits;
        // A limit that is not one never becomes "no limit" by mistake.
        QTest::newRow("ban limits not durations keep the defaults")
            << QByteArray("MaxBanModerator=forever\nMaxBanAdmin=0d") << defaults;
        // A port is accepted only if it is a whole number from 1 to 65535; anything else keeps the
        // default.
        QTest::newRow("port 0 keeps the default") << QByteArray("Enabled=1\nPort=0") << on;
        QTest::newRow("port 65536 keeps the default") << QByteArray("Enabled=1\nPort=65536") << on;
        QTest::newRow("port not a number keeps the default") << QByteArray("Enabled=1\nPort=80a") << on;
        QTest::newRow("highest port") << QByteArray("Port=65535") << highest;
        QTest::newRow("empty address, padded port") << QByteArray("Address=\nPort= 9000 ") << padded;
    }
    void webSectionRoundTrips()
    {
        QFETCH(QByteArray, web);
        QFETCH(TWebConfig, loaded);
        Fixture f;
        // The [WEB] section is written only when the row gives lines for it.
        f.write("[ADMIN]\nRefresh=1\n[IRC]\nNick=a\n" + (web.isEmpty() ? QByteArray() : "[WEB]\n" + web + "\n") +
                "[TAB0]\nName=a\n");
        LoadConfig(*f.engine, f.path());
        QVERIFY(f.engine->config().Web == loaded);
        QVERIFY(SaveConfig(*f.engine, f.path()));
        const QByteArray bytes = f.read();
        // Once every CRLF pair is removed, no bare LF may remain.
        QVERIFY(!bytes.contains("\n\n") && !QByteArray(bytes).replace("\r\n", "").contains('\n'));
        IniFile ini = IniFile::parse(bytes);
        const QList<QByteArray> keys{"Enabled",     "Address",         "Port",
                                     "CertFile",    "KeyFile",         "ModeratorCommands",
                                     "RequireTotp", "MaxBanModerator", "MaxBanAdmin"};
        // A file without [WEB] that loads as defaults is saved without it. After one change the
        // section appears, so loaded is changed to match for the restart check.
        if (web.isEmpty()) {
            QCOMPARE(ini.sections(), (QList<QByteArray>{"ADMIN", "IRC", "TAB0", "EVENTS0"}));
            // Once changed, the section follows [IRC].
            f.engine->config().Web.RequireTotp = {"owner"};
            loaded.RequireTotp = {"owner"};
            QVERIFY(SaveConfig(*f.engine, f.path()));
            ini = IniFile::parse(f.read());
            QCOMPARE(ini.value("WEB", "RequireTotp"), QByteArray("owner"));
        }
        QCOMPARE(ini.sections(), (QList<QByteArray>{"ADMIN", "IRC", "WEB", "TAB0", "EVENTS0"}));
        // Known keys come first in fixed order; an unknown key such as Later is kept after them.
        QCOMPARE(ini.keys("WEB").mid(0, keys.size()), keys);
        if (web.contains("Later"))
            QCOMPARE(ini.value("WEB", "Later"), QByteArray("kept"));
        QCOMPARE(ini.value("WEB", "Port"), QByteArray::number(loaded.Port));
        // The limit is written in the same text form web_text::banLimitText produces.
        QCOMPARE(ini.value("WEB", "MaxBanModerator"), web_text::banLimitText(loaded.MaxBanModerator));

        RecordingPrompter p;
        auto second = f.restart(p);
        QVERIFY(second->config().Web == loaded);
        const QByteArray saved = f.read();
        QVERIFY(SaveConfig(*second, f.path()));
        // A restarted engine saves exactly the same bytes, so [WEB] reads and writes without
        // drift.
        QCOMPARE(f.read(), saved);
    }

    // [WEB] Metrics and its token, [ADMIN] DownAlarmSeconds: written only once used, the token stored
    // encrypted whatever the file had, and read back the same.
    void metricsAndDownAlarmKeys_data()
    {
        QTest::addColumn<QByteArray>("admin"); // extra [ADMIN] lines
        QTest::addColumn<QByteArray>("web");   // [WEB] lines; empty: no section
        QTest::addColumn<int>("alarm");
        QTest::addColumn<bool>("metrics");
        QTest::addColumn<QByteArray>("token");
        // Without the key, DownAlarmSeconds is 120.
        QTest::newRow("none: the defaults, nothing written")
            << QByteArray() << QByteArray() << 120 << false << QByteArray();
        QTest::newRow("alarm off") << QByteArray("DownAlarmSeconds=0") << QByteArray() << 0 << false << QByteArray();
        QTest::newRow("alarm after 5 minutes")
            << QByteArray("DownAlarmSeconds= 300 ") << QByteArray() << 300 << false << QByteArray();
        // Negative values and "2m" keep 120: unlike ban limits, this key takes plain seconds only.
        QTest::newRow("alarm negative: the default")
            << QByteArray("DownAlarmSeconds=-5") << QByteArray() << 120 << false << QByteArray();
        QTest::newRow("alarm not a number: the default")
            << QByteArray("DownAlarmSeconds=2m") << QByteArray() << 120 << false << QByteArray();
        QTest::newRow("metrics without a token")
            << QByteArray() << QByteArray("Metrics=1") << 120 << true << QByteArray();
        QTest::newRow("metrics with a token typed in the file")
            << QByteArray() << QByteArray("Metrics=1\nMetricsToken=tok en") << 120 << true << QByteArray("tok en");
    }
    void metricsAndDownAlarmKeys()
    {
        QFETCH(QByteArray, admin);
        QFETCH(QByteArray, web);
        QFETCH(int, alarm);
        QFETCH(bool, metrics);
        QFETCH(QByteArray, token);
        Fixture f;
        f.write("[ADMIN]\nRefresh=1\n" + (admin.isEmpty() ? QByteArray() : admin + "\n") +
                (web.isEmpty() ? QByteArray() : "[WEB]\n" + web + "\n") + "[TAB0]\nName=a\n");
        LoadConfig(*f.engine, f.path());
        QCOMPARE(f.engine->config().DownAlarmSeconds, alarm);
        QCOMPARE(f.engine->config().Web.Metrics, metrics);
        QCOMPARE(f.engine->config().Web.MetricsToken, token);
        QVERIFY(SaveConfig(*f.engine, f.path()));
        const IniFile ini = IniFile::parse(f.read());
        // DownAlarmSeconds is written only when the input had it, with the value as loaded, so an
        // invalid entry is saved as 120.
        QCOMPARE(ini.hasKey("ADMIN", "DownAlarmSeconds"), !admin.isEmpty());
        if (!admin.isEmpty())
            QCOMPARE(ini.value("ADMIN", "DownAlarmSeconds"), QByteArray::number(alarm));
        QCOMPARE(ini.hasKey("WEB", "Metrics"), metrics);
        // The token is written only when non-empty, and then as vault ciphertext.
        QCOMPARE(ini.hasKey("WEB", "MetricsToken"), !token.isEmpty());
        if (!token.isEmpty()) {
            const QByteArray stored = ini.value("WEB", "MetricsToken", {});
            QVERIFY(PasswordVault::isProtected(stored));
            QVERIFY(!stored.contains(token));
        }
        RecordingPrompter p;
        auto second = f.restart(p);
        QCOMPARE(second->config().DownAlarmSeconds, alarm);
        QCOMPARE(second->config().Web.MetricsToken, token);
        // A token removed is written empty, not kept.
        if (!token.isEmpty()) {
            second->config().Web.MetricsToken.clear();
            QVERIFY(SaveConfig(*second, f.path()));
            // The default "absent" tells an empty value apart from a missing key: a removed token
            // leaves the key present but empty.
            QCOMPARE(IniFile::parse(f.read()).value("WEB", "MetricsToken", {"absent"}), QByteArray());
        }
    }

    // [TABn] Groups: read back as kept (lower case, in order, no repeats), written only when there are
    // some, a name that is none left out with a warning naming it.
    void groupsRoundTrip_data()
    {
        QTest::addColumn<QByteArray>("line");      // the tab's Groups line; empty: none
        QTest::addColumn<QStringList>("groups");   // as loaded
        QTest::addColumn<QByteArray>("written");   // as saved; empty: no key
        QTest::addColumn<QStringList>("warnings"); // parts of the one warning
        QTest::newRow("none") << QByteArray() << QStringList{} << QByteArray() << QStringList{};
        QTest::newRow("empty value") << QByteArray("Groups=") << QStringList{} << QByteArray() << QStringList{};
        // Items are trimmed, lower-cased, empty ones dropped and repeats removed, keeping the
        // first.
        QTest::newRow("kept in lower case, in order, once")
            << QByteArray("Groups= EU, ctf,,eu ,Clan_2-b") << QStringList{"eu", "ctf", "clan_2-b"}
            << QByteArray("eu,ctf,clan_2-b") << QStringList{};
        // Refused: a name with a space, the reserved "all", one with a dot, and 33 characters. 32
        // characters are still accepted.
        QTest::newRow("bad names left out")
            << QByteArray("Groups=eu,e u,all,x.y," + QByteArray(33, 'a') + "," + QByteArray(32, 'b'))
            << QStringList{"eu", QString(32, u'b')} << QByteArray("eu," + QByteArray(32, 'b'))
            << QStringList{"[TAB0] Groups: 'e u' is not a group name",
                           "[TAB0] Groups: 'all' is not a group name: 'all' already names every server",
                           "'x.y' is not a group name", "'" + QString(33, u'a') + "' is not a group name"};
        QTest::newRow("only bad names") << QByteArray("Groups=ALL") << QStringList{} << QByteArray()
                                        << QStringList{"'ALL' is not a group name"};
    }
    void groupsRoundTrip()
    {
        QFETCH(QByteArray, line);
        QFETCH(QStringList, groups);
        QFETCH(QByteArray, written);
        QFETCH(QStringList, warnings);
        Fixture f;
        f.write("[TAB0]\nName=a\n" + line + "\n[TAB1]\nName=b\n");
        LoadConfig(*f.engine, f.path());
        QCOMPARE(f.server(0).groups(), groups);
        QVERIFY(f.server(1).groups().isEmpty());
        const QList<QByteArray> said = f.prompter.texts(Prompter::Kind::Warning);
        // Every refused name goes into one warning, not one each.
        QCOMPARE(said.size(), warnings.isEmpty() ? 0 : 1);
        for (const QString& w : warnings)
            QVERIFY2(said.first().contains(w.toUtf8()), said.first());
        QVERIFY(SaveConfig(*f.engine, f.path()));
        const IniFile ini = IniFile::parse(f.read());
        // value returns std::nullopt for a missing key, so no groups means no Groups key.
        QCOMPARE(ini.value("TAB0", "Groups"), written.isEmpty() ? std::nullopt : std::optional<QByteArray>(written));
        QVERIFY(!ini.hasKey("TAB1", "Groups"));

        RecordingPrompter p;
        auto second = f.restart(p);
        QCOMPARE(second->servers().at(0).groups(), groups);
        // The saved file holds only valid names, so the next start is silent.
        QVERIFY(p.texts(Prompter::Kind::Warning).isEmpty());
    }

    void perServerEventsNeedEventsZero()
    {
        Fixture f;
        // Each section numbers its own events: index 2 is EvOnIRCMessage in [ADMIN] but
        // EvOnConnect in [EVENTS0].
        f.write("[ADMIN]\nEventOn2=1\n[TAB0]\nName=a\n[TAB1]\nName=b\n[EVENTS0]\nEventOn2=1\nEventFile2=c.txt\n"
                "[EVENTS1]\nEventOn12=1\nEventFile12=r.txt\n");
        LoadConfig(*f.engine, f.path());
        QVERIFY(f.engine->config().EventOn[EvOnIRCMessage]);
        QVERIFY(f.server(0).eventOn(EvOnConnect));
        QCOMPARE(f.server(0).eventFile(EvOnConnect), QByteArray("c.txt"));
        QVERIFY(f.server(1).eventOn(EvOnRefresh));
        QCOMPARE(f.server(1).eventFile(EvOnRefresh), QByteArray("r.txt"));
        // Settings in [EVENTS1] reach tab 1 only.
        QVERIFY(!f.server(0).eventOn(EvOnRefresh));
    }

    // A key file that is missing here (another machine, a reinstall) must not cost the stored
    // passwords: they are kept as they are until replaced, and work again once the key is back.
    void undecryptablePasswordsAreKeptUntilReplaced()
    {
        Fixture f;
        LoadConfig(*f.engine, f.path());
        // Adds a second tab, so two tab passwords are protected.
        f.engine->servers().create();
        f.server(0).rename("Alpha");
        f.server(0).setPassword("first");
        f.server(1).rename("Bravo");
        f.server(1).setPassword("second");
        f.engine->config().IRC.Key = "chan";
        QVERIFY(SaveConfig(*f.engine, f.path()));
        // Kept to switch back to the first key later.
        const QByteArray original = qgetenv("MORVA_KEY_FILE");

        const QString otherKey = m_keys.filePath("a-different-installation.key");
        qputenv("MORVA_KEY_FILE", otherKey.toUtf8());
        RecordingPrompter p;
        auto second = f.restart(p);
        QCOMPARE(second->servers().count(), 2);
        QVERIFY(second->servers().at(0).password().isEmpty());
        QVERIFY(second->servers().at(1).password().isEmpty());
        QVERIFY(second->config().IRC.Key.isEmpty());
        // A single warning names every field that could not be read and the key file used. QPass
        // is absent because it was never set.
        QCOMPARE(p.texts(Prompter::Kind::Warning).size(), 1);
        const QByteArray warning = p.texts(Prompter::Kind::Warning).first();
        for (const char* field : {"tab \"Alpha\" Pass", "tab \"Bravo\" Pass", "IRC Key"})
            QVERIFY2(warning.contains(field), warning.constData());
        QVERIFY2(warning.contains(otherKey.toUtf8()), warning.constData());
        QVERIFY(!warning.contains("IRC QPass"));
        // No message, of any kind, reveals a stored password.
        for (const QByteArray& text : p.texts())
            QVERIFY(!text.contains("first") && !text.contains("second") && !text.contains("chan"));

        // Only tab 1 is replaced; the other unreadable entries must go back to the file as they
        // were.
        second->servers().at(1).setPassword("replaced"); // entered anew on this machine: saved with this key
        QVERIFY(SaveConfig(*second, f.path()));
        // Unreadable entries do not make the save fail.
        QVERIFY(p.texts(Prompter::Kind::Error).isEmpty());

        qputenv("MORVA_KEY_FILE", original);
        RecordingPrompter q;
        auto third = f.restart(q);
        // Under the original key the untouched ciphertexts decrypt again, proving they were kept
        // as they were.
        QCOMPARE(third->servers().at(0).password(), QByteArray("first"));
        QCOMPARE(third->config().IRC.Key, QByteArray("chan"));
        // Tab 1's password was saved under the other key, so only it fails now, in one warning.
        QVERIFY(third->servers().at(1).password().isEmpty()); // protected under the other key now
        QCOMPARE(q.texts(Prompter::Kind::Warning).size(), 1);
        QVERIFY(q.texts(Prompter::Kind::Warning).first().contains("tab \"Bravo\" Pass"));
    }

    // No key can be made at all: the old plain forms stay in the file rather than being blanked.
    void legacyPasswordsStayWhenNoKeyCanBeMade()
    {
        Fixture f;
        f.write(LegacyFile);
        // The config file is not a folder, so nothing can be created below it and no key can be
        // made.
        qputenv("MORVA_KEY_FILE", QFile::encodeName(f.path()) + "/not-a-folder/secret.key");
        LoadConfig(*f.engine, f.path());
        QCOMPARE(f.server(0).password(), QByteArray("secret"));
        QVERIFY(SaveConfig(*f.engine, f.path()));
        IniFile saved;
        QVERIFY(saved.load(f.path()));
        // Without a key the old forms are written back exactly, not blanked or left as plain text.
        QCOMPARE(saved.value("TAB0", "Pass"), std::optional<QByteArray>("&<V5C<F5T"));
        QCOMPARE(saved.value("IRC", "Key"), std::optional<QByteArray>("chankey"));
        QCOMPARE(saved.value("IRC", "QPass"), std::optional<QByteArray>("qsecret"));
    }

    void failedSaveKeepsOldFileAndTellsUser()
    {
        Fixture f;
        f.write(LegacyFile);
        LoadConfig(*f.engine, f.path());
        const QByteArray before = f.read();
        // Only messages from the save should count.
        f.prompter.clear();
        rlimit saved{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
        // Going past RLIMIT_FSIZE raises SIGXFSZ, which by default ends the process; ignoring it
        // makes the write fail with an error instead.
        const auto handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        // 256 bytes is less than the saved file needs, so the write fails partway through.
        small.rlim_cur = 256; // the disk fills up in the middle of the write
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        const bool ok = SaveConfig(*f.engine, f.path());
        // Restored before any QVERIFY, which would return early and leave the limit and handler
        // changed.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, handler);
        QVERIFY(!ok);
        QCOMPARE(f.prompter.texts(Prompter::Kind::Error).size(), 1);
        // A failed save must leave the previous file untouched.
        QCOMPARE(f.read(), before);
    }

    void autoConnectConnectsWhileLoading()
    {
        // The simulated server expects the same password that the Pass value below loads as, as
        // seen in legacyFileLoads.
        soldatsim::SimServer sim("secret");
        QVERIFY(sim.listen());
        Fixture f;
        f.write("[TAB0]\nHost=127.0.0.1\nPort=" + QByteArray::number(sim.port()) +
                "\nPass=&<V5C<F5T\nAutoConnect=1\n[TAB1]\nHost=127.0.0.1\nPort=" + QByteArray::number(sim.port()) +
                "\nAutoConnect=0\n");
        LoadConfig(*f.engine, f.path());
        // QTRY_VERIFY_WITH_TIMEOUT keeps processing events for up to 5000 ms until the connection
        // is up, so connecting is started by LoadConfig itself.
        QTRY_VERIFY_WITH_TIMEOUT(f.server(0).connected(), 5000);
        // TAB1 points at the same server but has AutoConnect=0.
        QVERIFY(!f.server(1).connected());
    }

    void nameListsAreCapped()
    {
        Fixture f;
        QByteArray bots;
        // 60 names are written, more than the 50 kept.
        for (int i = 0; i < 60; ++i)
            bots += "Bot" + QByteArray::number(i) + "\r\n";
        QFile b(f.engine->dataDir().filePath(QStringLiteral("botlist.txt")));
        QVERIFY(b.open(QIODevice::WriteOnly));
        b.write(bots);
        b.close();
        QFile m(f.engine->dataDir().filePath(QStringLiteral("maplist.txt")));
        QVERIFY(m.open(QIODevice::WriteOnly));
        // Reading stops at the empty line; LF-only endings are accepted as well as CRLF.
        m.write("ctf_Ash\nctf_Run\n\nafter_empty\n");
        m.close();
        LoadConfig(*f.engine, f.path());
        QCOMPARE(f.engine->config().BotNames.size(), 50);
        // The first 50 are kept, so the last is Bot49.
        QCOMPARE(f.engine->config().BotNames.last(), QByteArray("Bot49"));
        QCOMPARE(f.engine->config().MapNames, (QList<QByteArray>{"ctf_Ash", "ctf_Run"}));
        // Both lists exist, so no "not found" information is shown.
        QVERIFY(f.prompter.texts(Prompter::Kind::Information).isEmpty());
    }
};

// Runs without a GUI but with a core application event loop, which the timers and sockets above
// need; the .moc include is required because a Q_OBJECT class is defined in this .cpp.
QTEST_GUILESS_MAIN(TestConfigFile)
#include "tst_config_file.moc"
