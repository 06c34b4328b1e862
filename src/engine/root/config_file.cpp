/*
 * Reads and writes the bot's INI file: ADMIN, IRC and WEB sections for global settings, and per
 * tab the numbered TAB, AUTOMESSAGE, EVENTS and TIMERS sections. LoadConfig fills the engine in a
 * fixed order, ADMIN first so the saved tab index is known when tabs auto-connect. SaveConfig
 * builds a new file from the engine, writes known keys first, then copies keys and sections it
 * does not know from the old file, and drops old tab sections so only existing tabs remain. One
 * PasswordIo per load or save decrypts and protects secrets and reports all failures at its end.
 */
#include "root/config_file.h"

#include "automation/script_timers.h"
#include "config/event_table.h"
#include "config/ini_file.h"
#include "config/password_vault.h"
#include "core/connection_manager.h"
#include "core/engine_core.h"
#include "core/server_groups.h"
#include "core/web_settings_text.h"
#include "history/postgres_uri.h"
#include "root/favourites.h"
#include "root/name_lists.h"

#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>

#include <climits>

namespace morva {

namespace {

const QByteArray Admin = "ADMIN";
const QByteArray Irc = "IRC";
const QByteArray Web = "WEB";
// The service bot that takes the login command on QuakeNet, the network the IRC relay targets.
const QByteArray DefaultABot = "Q@CServe.quakenet.org";
// Stored when a date does not parse: old enough that an update check is due.
const QDate ZeroDate(1899, 12, 30);

QByteArray num(qint64 v)
{
    return QByteArray::number(v);
}
QByteArray flag(bool on)
{
    return on ? "1" : "0";
}
QByteArray indexed(const char* key, int k)
{
    // indexed("TAB", 3) gives "TAB3".
    return QByteArray(key) + QByteArray::number(k);
}

// A text value that is empty counts as missing.
std::optional<QByteArray> readText(const IniFile& ini, const QByteArray& section, const QByteArray& key)
{
    auto v = ini.value(section, key);
    if (!v || v->isEmpty())
        return std::nullopt;
    return v;
}

std::optional<int> readInt(const IniFile& ini, const QByteArray& section, const QByteArray& key)
{
    const auto v = readText(ini, section, key);
    if (!v)
        return std::nullopt;
    bool ok = false;
    // The text is trimmed first, so " 42 " reads 42; anything toInt rejects counts as missing.
    const int n = v->trimmed().toInt(&ok);
    return ok ? std::optional<int>(n) : std::nullopt;
}

// Seconds that become milliseconds: values that would overflow or run backwards count as missing.
std::optional<int> readSeconds(const IniFile& ini, const QByteArray& section, const QByteArray& key)
{
    const auto v = readInt(ini, section, key);
    // The bound is INT_MAX / 1000, 2147483: that value still fits as milliseconds, 2147484 counts
    // as missing.
    if (!v || *v < 0 || *v > INT_MAX / 1000)
        return std::nullopt;
    return v;
}

bool readBool(const IniFile& ini, const QByteArray& section, const QByteArray& key)
{
    // Only "1" after trimming is true; "-1", "true" or a missing key read as false.
    return ini.value(section, key).value_or(QByteArray()).trimmed() == "1";
}

QDate parseDate(const QByteArray& text)
{
    const QString s = QString::fromLatin1(text.trimmed());
    // ISO first, then the system's short format, then each fixed format in turn until one gives a
    // valid date. Day-first comes before month-first, so "03/04/2024" is the 3rd of April.
    QDate d = QDate::fromString(s, Qt::ISODate);
    if (!d.isValid())
        d = QLocale::system().toDate(s, QLocale::ShortFormat);
    for (const char* format :
         {"dd.MM.yyyy", "d.M.yyyy", "dd/MM/yyyy", "d/M/yyyy", "M/d/yyyy", "dd-MM-yyyy", "yyyy/MM/dd"}) {
        if (d.isValid())
            break;
        d = QDate::fromString(s, QString::fromLatin1(format));
    }
    return d;
}

// Passwords: read once per load or save, failures reported once.
struct PasswordIo {
    PasswordVault& vault = PasswordVault::shared();
    QList<QByteArray> unreadable; // "tab "Name" Pass", "IRC Key", ...
    bool unprotected = false;

    QByteArray read(const std::optional<QByteArray>& stored, PasswordVault::Legacy legacy, StoredSecret& kept,
                    const QByteArray& field)
    {
        // A missing key reveals an empty value; kept holds the stored form, the clear text and
        // whether it failed, for write to compare at the next save.
        const auto clear = vault.reveal(stored.value_or(QByteArray()), legacy);
        kept = StoredSecret{stored.value_or(QByteArray()), clear.value_or(QByteArray()), !clear};
        // Failures are gathered by field name and told once by report.
        if (!clear)
            unreadable.append(field);
        return kept.loaded;
    }
    // An unchanged password keeps its stored form when it cannot be decrypted here, when it is already
    // protected, or when no key can be had to protect a legacy form: the file held it that way before.
    QByteArray write(const QByteArray& clear, const StoredSecret& kept)
    {
        // Unchanged needs a stored form: a password the user never had always goes through
        // protect.
        const bool unchanged = !kept.stored.isEmpty() && clear == kept.loaded;
        if (unchanged && (kept.unreadable || PasswordVault::isProtected(kept.stored)))
            return kept.stored;
        const auto stored = vault.protect(clear);
        // A legacy form that cannot be protected now keeps its stored form; a new or changed one
        // is written empty and reported.
        if (!stored && unchanged)
            return kept.stored;
        unprotected = unprotected || !stored;
        return stored.value_or(QByteArray());
    }
    void report(Prompter& prompter) const
    {
        // Both kinds of failure are told at most once per load or save, not once per password.
        if (!unreadable.isEmpty())
            prompter.message(Prompter::Kind::Warning,
                             "These stored passwords could not be decrypted: " + unreadable.join(", ") +
                                 ". The key file looked for is " + vault.keyFile().toLocal8Bit() + " (" +
                                 vault.lastError().toLocal8Bit() +
                                 "). They are kept in the file as they are until you enter new ones; "
                                 "restore that key file to use them again.");
        if (unprotected)
            prompter.message(Prompter::Kind::Error, "Passwords could not be protected and were not saved: " +
                                                        vault.lastError().toLocal8Bit() + ".");
    }
};

void loadAdmin(EngineCore& engine, const IniFile& ini)
{
    TConfigGlobal& c = engine.config();
    c.Refresh = readBool(ini, Admin, "Refresh");
    // 5 seconds by default; a missing, negative or too large value gives 5000 ms.
    c.RefreshTimeMs = readSeconds(ini, Admin, "RefreshTime").value_or(5) * 1000;
    // Applied right away, so the interval read above takes effect before the tabs are loaded.
    engine.applyRefreshInterval();
    c.MinToTray = readBool(ini, Admin, "MinToTray");
    // Negative values become 0.
    c.HistoryDays = std::max(0, readInt(ini, Admin, "HistoryDays").value_or(90));
    c.HistoryMaxMB = std::max(0, readInt(ini, Admin, "HistoryMaxMB").value_or(2048));
    c.PlayersOnTab = readBool(ini, Admin, "PlayersOnTab");
    // A stored "0" is the user's choice and survives a restart; anything else keeps the check on.
    c.AutoUpdate = ini.value(Admin, "AutoUpdate").value_or(QByteArray()).trimmed() != "0";
    // Only the low byte is kept: 258 gives 2.
    c.UpdateFrequency = quint8(readInt(ini, Admin, "UpdateFrequency").value_or(2) & 0xFF);
    if (const auto d = readText(ini, Admin, "LastUpdate")) {
        const QDate date = parseDate(*d);
        // A missing date counts from today; one that does not parse takes ZeroDate.
        c.LastUpdate = date.isValid() ? date : ZeroDate;
    } else {
        c.LastUpdate = engine.clock().now().date();
    }
    // These stay empty when missing, and saveAdmin then writes no key for them.
    c.Left = readInt(ini, Admin, "Left");
    c.Top = readInt(ini, Admin, "Top");
    c.Width = readInt(ini, Admin, "Width");
    c.Height = readInt(ini, Admin, "Height");
    c.PanelPos = readInt(ini, Admin, "PanelPos");
    c.TabIndex = readInt(ini, Admin, "TabIndex").value_or(0);
    c.AutoSort = readBool(ini, Admin, "AutoSort");
    // One file and switch per global event, keyed by the event's number.
    for (const EventInfo* e : eventsOf(EventSection::Global)) {
        const int k = e->number;
        c.EventFile[k] = readText(ini, Admin, indexed("EventFile", k)).value_or(QByteArray());
        c.EventOn[size_t(k)] = readBool(ini, Admin, indexed("EventOn", k));
    }
    c.UpdateServer = readText(ini, Admin, "UpdateServer").value_or(QByteArray());
    c.UpdateKey = readText(ini, Admin, "UpdateKey").value_or(QByteArray());
}

// The shared history's keys. A password typed into the URI by hand is taken, and moves into the
// encrypted HistoryDatabasePass at the next save.
void loadHistoryStore(TConfigGlobal& c, const IniFile& ini, PasswordIo& passwords)
{
    const QString uri = QString::fromUtf8(readText(ini, Admin, "HistoryDatabase").value_or(QByteArray()).trimmed());
    const QString typed = PostgresUri::passwordOf(uri);
    c.HistoryDatabase = PostgresUri::withoutPassword(uri).toUtf8();
    // The stored password is read even when the URI holds one, so a bad stored form is still
    // reported.
    c.HistoryDatabasePass = passwords.read(readText(ini, Admin, "HistoryDatabasePass"), PasswordVault::Legacy::Plain,
                                           c.HistoryDatabasePassStored, "HistoryDatabasePass");
    // A typed password wins and its StoredSecret is emptied, so the next save finds no stored form
    // and protects the password afresh.
    if (!typed.isEmpty()) {
        c.HistoryDatabasePass = typed.toUtf8();
        c.HistoryDatabasePassStored = StoredSecret();
    }
    c.InstanceName = readText(ini, Admin, "InstanceName").value_or(QByteArray()).trimmed();
}

void loadIrc(TIRCConfig& irc, const IniFile& ini, PasswordIo& passwords)
{
    // Only a present, non-empty key overwrites; anything else keeps the field as it was.
    auto text = [&](const char* key, QByteArray& field) {
        if (const auto v = readText(ini, Irc, key))
            field = *v;
    };
    text("IP", irc.IP);
    if (const auto port = readInt(ini, Irc, "Port"))
        irc.Port = *port;
    // TLS and QNetAuth are always overwritten: a missing key turns them off.
    irc.TLS = readBool(ini, Irc, "TLS");
    text("TLSFingerprint", irc.TLSFingerprint);
    text("Nick", irc.Nick);
    text("AltNick", irc.AltNick);
    text("Channel", irc.Channel);
    // The vault is asked only when the key is there, so a missing key leaves Key and KeyStored
    // untouched.
    if (const auto key = readText(ini, Irc, "Key"))
        irc.Key = passwords.read(key, PasswordVault::Legacy::Plain, irc.KeyStored, "IRC Key");
    text("Prefix", irc.Prefix);
    irc.QNetAuth = readBool(ini, Irc, "QNetAuth");
    text("QUser", irc.QUser);
    if (const auto pass = readText(ini, Irc, "QPass"))
        irc.QPass = passwords.read(pass, PasswordVault::Legacy::Plain, irc.QPassStored, "IRC QPass");
    text("ABot", irc.ABot);
    text("ACmd", irc.ACmd);
}

// A port that is not one keeps the default (--check-config names it); so does an empty address.
void loadWeb(TWebConfig& web, const IniFile& ini)
{
    // Reset first, so nothing from an earlier load survives.
    web = TWebConfig();
    web.Enabled = readBool(ini, Web, "Enabled");
    if (const auto address = readText(ini, Web, "Address"); address && !address->trimmed().isEmpty())
        web.Address = address->trimmed();
    if (const auto port = readText(ini, Web, "Port"))
        web.Port = web_text::port(*port).value_or(web.Port);
    // The file names are taken as they are, an empty value included.
    web.CertFile = ini.value(Web, "CertFile").value_or(QByteArray()).trimmed();
    web.KeyFile = ini.value(Web, "KeyFile").value_or(QByteArray()).trimmed();
    web.ModeratorCommands = web_text::splitList(ini.value(Web, "ModeratorCommands").value_or(QByteArray()));
    web.RequireTotp = web_text::splitRoles(ini.value(Web, "RequireTotp").value_or(QByteArray()));
    // A limit that is not one keeps its default (--check-config names it): never none by mistake.
    if (const auto limit = ini.value(Web, "MaxBanModerator"))
        web.MaxBanModerator = web_text::banLimit(*limit).value_or(web.MaxBanModerator);
    if (const auto limit = ini.value(Web, "MaxBanAdmin"))
        web.MaxBanAdmin = web_text::banLimit(*limit).value_or(web.MaxBanAdmin);
}

void loadTab(EngineCore& engine, const IniFile& ini, int n, int server, bool perServerEvents, PasswordIo& passwords,
             QList<QByteArray>& droppedGroups)
{
    Server& s = engine.servers().at(server);
    const QByteArray tab = indexed("TAB", n);
    // The settings are copied, changed and applied once, so each read lands together.
    ServerSettings v = s.settings();
    v.SavePass = readBool(ini, tab, "SavePass");
    v.Logging = readBool(ini, tab, "Logging");
    v.AutoSwap = readBool(ini, tab, "AutoSwap");
    v.AutoBalance = readBool(ini, tab, "AutoBalance");
    if (const auto diff = readInt(ini, tab, "BalanceDiff"))
        v.BalanceDiff = NumberText(*diff);
    v.HideLobby = readBool(ini, tab, "HideLobby");
    v.HideKills = readBool(ini, tab, "HideKills");
    // On unless the key is "0", missing included; saveTab writes it only when off.
    v.History = ini.value(tab, "History").value_or("1").trimmed() != "0";
    if (const auto delay = readSeconds(ini, tab, "AutoMsgDelay"))
        v.AutoMsgSeconds = NumberText(*delay);
    v.AutoMsg = readBool(ini, tab, "AutoMsg");
    v.AutoRetry = readBool(ini, tab, "AutoRetry");
    v.AutoConnect = readBool(ini, tab, "AutoConnect");
    const QByteArray messages = indexed("AUTOMESSAGE", n);
    // AUTOMESSAGEn keys run 0, 1, 2, ... and stop at the first one missing or empty.
    for (int k = 0;; ++k) {
        const auto text = readText(ini, messages, num(k));
        if (!text)
            break;
        v.AutoMsgList.append(*text);
    }
    s.applySettings(v); // every number here is one already

    // A tab without a name keeps the one it was made with.
    s.rename(readText(ini, tab, "Name").value_or(QByteArray()));
    quint16 port = s.port();
    if (const auto text = readText(ini, tab, "Port"))
        port = ConnectionManager::parsePort(*text).value_or(port);
    s.setEndpoint(readText(ini, tab, "Host").value_or(QByteArray()), port, s.password());
    StoredSecret stored;
    const QByteArray pass =
        passwords.read(readText(ini, tab, "Pass"), PasswordVault::Legacy::UU, stored, "tab \"" + s.name() + "\" Pass");
    s.setStoredPassword(pass, stored);
    QStringList refusals;
    // Groups that are refused are not fatal: each one is named with its section and told by
    // LoadConfig in one warning.
    s.setGroups(
        server_groups::parseLenient(QString::fromUtf8(ini.value(tab, "Groups").value_or(QByteArray())), &refusals));
    for (const QString& refused : refusals)
        droppedGroups.append("[" + tab + "] Groups: " + refused.toUtf8());

    if (s.autoConnect())
        engine.connections().connectAtStartup(server, n == engine.config().TabIndex);

    // Only a file with an EVENTS0 section has per-tab events; otherwise the tab keeps the events
    // it was made with.
    if (perServerEvents) {
        const QByteArray events = indexed("EVENTS", n);
        for (const EventInfo* e : eventsOf(EventSection::Server))
            s.setEvent(e->number, readBool(ini, events, indexed("EventOn", e->number)),
                       readText(ini, events, indexed("EventFile", e->number)).value_or(QByteArray()));
    }

    const QByteArray timers = indexed("TIMERS", n);
    // Timers run from TimerName0 and stop at the first name missing or empty; a negative interval
    // becomes 0, Loop keeps its low byte and any non-zero Enabled, "-1" included, turns the timer
    // on.
    for (int k = 0;; ++k) {
        const auto name = readText(ini, timers, indexed("TimerName", k));
        if (!name)
            break;
        const int interval = qMax(0, readInt(ini, timers, indexed("Interval", k)).value_or(0));
        addScriptTimer(engine, server, *name, readText(ini, timers, indexed("ScriptFile", k)).value_or(QByteArray()),
                       readInt(ini, timers, indexed("Loop", k)).value_or(0) & 0xFF, interval,
                       readInt(ini, timers, indexed("Enabled", k)).value_or(0) != 0);
    }
}

void firstRunDefaults(EngineCore& engine)
{
    TConfigGlobal& c = engine.config();
    c.Refresh = true;
    c.AutoSort = true;
    c.MinToTray = true;
    // Runs after the tabs are made, so the current server exists; only its settings and events
    // change.
    Server& s = engine.servers().currentServer();
    ServerSettings v = s.settings();
    v.SavePass = true;
    v.Logging = true;
    v.HideLobby = true;
    s.applySettings(v);
    s.setEvent(EvOnPlayerSpeak, true, "script\\OnPlayerSpeak.txt");
    s.setEvent(EvOnData, true, "script\\OnData.txt");
    c.IRC.Prefix = "!";
    c.IRC.ACmd = "AUTH";
    c.IRC.ABot = DefaultABot;
}

// Known keys first, in their order, then the keys the program does not know, as they were.
void rewriteSection(IniFile& out, const IniFile& old, const QByteArray& section,
                    const QList<std::pair<QByteArray, QByteArray>>& known)
{
    // out starts empty for the section, so the known values replace old ones; old keys are copied
    // only when not already written.
    for (const auto& [key, value] : known)
        out.setValue(section, key, value);
    for (const QByteArray& key : old.keys(section))
        if (!out.hasKey(section, key))
            out.setValue(section, key, old.value(section, key, {}));
}

void saveAdmin(EngineCore& engine, IniFile& out, const IniFile& old, PasswordIo& passwords)
{
    const TConfigGlobal& c = engine.config();
    QList<std::pair<QByteArray, QByteArray>> keys{
        {"Refresh", flag(c.Refresh)},
        {"RefreshTime", num(c.RefreshTimeMs / 1000)},
        {"MinToTray", flag(c.MinToTray)},
        {"AutoSort", flag(c.AutoSort)},
        {"PlayersOnTab", flag(c.PlayersOnTab)},
        {"AutoUpdate", flag(c.AutoUpdate)},
        {"UpdateFrequency", num(c.UpdateFrequency)},
        {"LastUpdate", c.LastUpdate.isValid() ? c.LastUpdate.toString(Qt::ISODate).toLatin1() : QByteArray()},
        {"TabIndex", num(engine.servers().current())},
    };
    const std::pair<const char*, const std::optional<int>*> bounds[] = {
        {"Left", &c.Left}, {"Top", &c.Top}, {"Width", &c.Width}, {"Height", &c.Height}, {"PanelPos", &c.PanelPos}};
    // Window bounds never set are left out instead of written as 0.
    for (const auto& [key, value] : bounds)
        if (value->has_value())
            keys.append({key, num(**value)});
    for (const EventInfo* e : eventsOf(EventSection::Global)) {
        const int k = e->number;
        keys.append({indexed("EventFile", k), c.EventFile.value(k)});
        keys.append({indexed("EventOn", k), flag(c.EventOn[size_t(k)])});
    }
    keys.append({"UpdateServer", c.UpdateServer});
    keys.append({"UpdateKey", c.UpdateKey});
    // Written once changed from the defaults, so files of earlier releases stay as they were.
    if (c.HistoryDays != 90 || old.hasKey(Admin, "HistoryDays"))
        keys.append({"HistoryDays", num(c.HistoryDays)});
    if (c.HistoryMaxMB != 2048 || old.hasKey(Admin, "HistoryMaxMB"))
        keys.append({"HistoryMaxMB", num(int(c.HistoryMaxMB))});
    if (!c.HistoryDatabase.isEmpty() || old.hasKey(Admin, "HistoryDatabase"))
        keys.append({"HistoryDatabase", c.HistoryDatabase});
    if (!c.HistoryDatabasePass.isEmpty() || old.hasKey(Admin, "HistoryDatabasePass"))
        keys.append({"HistoryDatabasePass", passwords.write(c.HistoryDatabasePass, c.HistoryDatabasePassStored)});
    if (!c.InstanceName.isEmpty() || old.hasKey(Admin, "InstanceName"))
        keys.append({"InstanceName", c.InstanceName});
    rewriteSection(out, old, Admin, keys);
}

void saveIrc(const TIRCConfig& irc, IniFile& out, const IniFile& old, PasswordIo& passwords)
{
    rewriteSection(out, old, Irc,
                   {{"IP", irc.IP},
                    {"Port", num(irc.Port)},
                    {"Nick", irc.Nick},
                    {"AltNick", irc.AltNick},
                    {"Prefix", irc.Prefix},
                    {"Channel", irc.Channel},
                    {"Key", passwords.write(irc.Key, irc.KeyStored)},
                    {"QNetAuth", flag(irc.QNetAuth)},
                    {"QUser", irc.QUser},
                    {"QPass", passwords.write(irc.QPass, irc.QPassStored)},
                    {"ABot", irc.ABot},
                    {"ACmd", irc.ACmd},
                    {"TLS", flag(irc.TLS)},
                    {"TLSFingerprint", irc.TLSFingerprint}});
}

// Written once it differs from the defaults (or the file had it), like the history's limits: a file of
// an earlier release that never used the web console stays as it was, and that release's check finds
// no section it does not know.
void saveWeb(const TWebConfig& web, IniFile& out, const IniFile& old)
{
    // Nothing is written while every setting is the default and the old file had no WEB section.
    if (web == TWebConfig() && !old.hasSection(Web))
        return;
    rewriteSection(out, old, Web,
                   {{"Enabled", flag(web.Enabled)},
                    {"Address", web.Address},
                    {"Port", num(web.Port)},
                    {"CertFile", web.CertFile},
                    {"KeyFile", web.KeyFile},
                    {"ModeratorCommands", web_text::joinList(web.ModeratorCommands)},
                    {"RequireTotp", web_text::joinList(web.RequireTotp)},
                    {"MaxBanModerator", web_text::banLimitText(web.MaxBanModerator)},
                    {"MaxBanAdmin", web_text::banLimitText(web.MaxBanAdmin)}});
}

void saveTab(EngineCore& engine, IniFile& out, int n, PasswordIo& passwords)
{
    const Server& s = engine.servers().at(n);
    const QByteArray tab = indexed("TAB", n);
    out.setValue(tab, "SavePass", flag(s.savePass()));
    out.setValue(tab, "Logging", flag(s.logging()));
    out.setValue(tab, "AutoSwap", flag(s.autoSwap()));
    out.setValue(tab, "AutoBalance", flag(s.autoBalance()));
    out.setValue(tab, "BalanceDiff", num(s.balanceDiff()));
    out.setValue(tab, "HideLobby", flag(s.hideLobby()));
    out.setValue(tab, "HideKills", flag(s.hideKills()));
    if (!s.history())
        out.setValue(tab, "History", "0");
    out.setValue(tab, "AutoMsg", flag(s.autoMessageTimer().isEnabled()));
    out.setValue(tab, "AutoMsgDelay", num(s.autoMessageTimer().interval() / 1000));

    const QByteArray timers = indexed("TIMERS", n);
    for (size_t k = 0; k < s.timers().size(); ++k) {
        const ScriptTimer& t = s.timers()[k];
        const int i = int(k);
        out.setValue(timers, indexed("TimerName", i), t.Name);
        out.setValue(timers, indexed("ScriptFile", i), t.ScriptFile);
        out.setValue(timers, indexed("Interval", i), num(t.Ticker->interval()));
        // "-1" for on; the loader takes any non-zero value as enabled.
        out.setValue(timers, indexed("Enabled", i), t.Ticker->isEnabled() ? "-1" : "0");
        out.setValue(timers, indexed("Loop", i), num(t.Loop));
    }
    const QByteArray messages = indexed("AUTOMESSAGE", n);
    // Loading stops at the first empty key, so an empty message would lose every later one.
    int stored = 0;
    for (const QByteArray& message : s.autoMessages())
        if (!message.trimmed().isEmpty())
            out.setValue(messages, num(stored++), message);
    const QByteArray events = indexed("EVENTS", n);
    for (const EventInfo* e : eventsOf(EventSection::Server)) {
        const int k = e->number;
        out.setValue(events, indexed("EventFile", k), s.eventFile(k));
        out.setValue(events, indexed("EventOn", k), flag(s.eventOn(k)));
    }

    out.setValue(tab, "Name", s.name());
    out.setValue(tab, "Host", s.connection().host());
    out.setValue(tab, "Port", num(s.connection().port()));
    // With SavePass off the key is written empty and the vault is not asked.
    out.setValue(tab, "Pass", s.savePass() ? passwords.write(s.password(), s.storedPassword()) : QByteArray());
    out.setValue(tab, "AutoRetry", flag(s.autoRetry()));
    out.setValue(tab, "AutoConnect", flag(s.autoConnect()));
    if (!s.groups().isEmpty())
        out.setValue(tab, "Groups", s.groups().join(u',').toUtf8());
}

bool isTabSection(const QByteArray& name)
{
    // Case-insensitive: "tab12" and "EVENTS0" match, "TABS" and "TAB" without a number do not.
    static const QRegularExpression pattern(QStringLiteral("^(AUTOMESSAGE|EVENTS|TIMERS|TAB)[0-9]+$"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern.match(QString::fromLatin1(name)).hasMatch();
}

} // namespace

QString ConfigPath(const EngineCore& engine)
{
    return engine.dataDir().filePath(QStringLiteral("morva.ini"));
}

void LoadConfig(EngineCore& engine, const QString& path)
{
    // Favourites are cleared before anything is read; ReadFavourites fills them again at the end.
    engine.config().Favourites.clear();
    IniFile ini;
    // A missing file still loads, with every value at its default, and firstRunDefaults then
    // applies.
    const bool existed = ini.load(path);
    PasswordIo passwords;
    loadAdmin(engine, ini);
    loadHistoryStore(engine.config(), ini, passwords);
    loadIrc(engine.config().IRC, ini, passwords);
    loadWeb(engine.config().Web, ini);

    ServerTable& servers = engine.servers();
    const bool perServerEvents = ini.hasSection("EVENTS0");
    int loaded = 0;
    QList<QByteArray> droppedGroups;
    // Tabs are read from TAB0 up to the first missing number; when the table refuses a new server,
    // reading stops.
    for (int n = 0; ini.hasSection(indexed("TAB", n)); ++n) {
        const int server = servers.create();
        if (server < 0)
            break;
        loadTab(engine, ini, n, server, perServerEvents, passwords, droppedGroups);
        ++loaded;
    }
    // At least one tab always exists.
    if (loaded == 0)
        servers.create();

    const int tabIndex = engine.config().TabIndex;
    // An index with no tab behind it falls back to the first tab.
    servers.setCurrent(servers.valid(tabIndex) ? tabIndex : 0);
    if (!existed)
        firstRunDefaults(engine);
    passwords.report(engine.prompter());
    if (!droppedGroups.isEmpty())
        engine.prompter().message(Prompter::Kind::Warning, "These groups in " + path.toLocal8Bit() +
                                                               " were left out: " + droppedGroups.join("; ") + ".");

    ReadFavourites(engine);
    ReadNameLists(engine);
}

HistoryStoreSettings ReadHistoryStoreSettings(const QString& path)
{
    IniFile ini;
    ini.load(path);
    // A fresh TConfigGlobal, so the running configuration is not touched.
    PasswordIo passwords; // what cannot be decrypted is told by LoadConfig
    TConfigGlobal c;
    loadHistoryStore(c, ini, passwords);
    HistoryStoreSettings s;
    // The password is put back into the URI for the history store.
    s.database =
        PostgresUri::withPassword(QString::fromUtf8(c.HistoryDatabase), QString::fromUtf8(c.HistoryDatabasePass));
    s.instance = QString::fromUtf8(c.InstanceName);
    return s;
}

bool SaveConfig(EngineCore& engine, const QString& path)
{
    IniFile old;
    // The old file, when there is one, is the source for every key and section the program does
    // not know.
    old.load(path);
    IniFile out;
    PasswordIo passwords;
    saveAdmin(engine, out, old, passwords);
    saveIrc(engine.config().IRC, out, old, passwords);
    saveWeb(engine.config().Web, out, old);
    // ADMIN, IRC and WEB are already written, and tab sections are rebuilt from the servers below,
    // so a removed tab leaves none of its sections behind.
    for (const QByteArray& section : old.sections()) {
        if (out.hasSection(section) || isTabSection(section))
            continue;
        for (const QByteArray& key : old.keys(section))
            out.setValue(section, key, old.value(section, key, {}));
    }
    for (int n = 0; n < engine.servers().count(); ++n)
        saveTab(engine, out, n, passwords);
    // Reported before saving, so a password that could not be protected is told even when the save
    // fails.
    passwords.report(engine.prompter());
    if (!out.save(path)) {
        engine.prompter().message(Prompter::Kind::Error, "The configuration could not be saved to " +
                                                             path.toLocal8Bit() + ". The previous file was kept.");
        return false;
    }
    return true;
}

} // namespace morva
