/*
 * Checks a data directory's configuration without starting the program, building two lists of
 * lines: what was found and what is a problem. run() clears both lists, then, only when morva.ini
 * exists and can be read, loads it and runs the admin, tab, IRC, web and unknown-key checks in
 * that order; the favourites and name-list checks always run. Along the way it opens script files,
 * decrypts stored passwords through the shared vault and probes a configured PostgreSQL history
 * database. report() turns the two lists into text, and run() returns true only when the problem
 * list stays empty.
 */
#include "config_check.h"

#include "automation/script_catalog.h"
#include "automation/script_checker.h"
#include "config/config_global.h"
#include "config/config_keys.h"
#include "config/event_table.h"
#include "config/password_vault.h"
#include "config/web_role.h"
#include "core/server_groups.h"
#include "core/text_codec.h"
#include "core/web_settings_text.h"
#include "history/postgres_history_store.h"
#include "history/postgres_uri.h"
#include "irc/irc_client.h"
#include "root/name_lists.h"

#include <QFile>
#include <QFileInfo>

#include <tuple>

namespace morva {

namespace {

QByteArray num(qint64 n)
{
    return QByteArray::number(n);
}

// Builds numbered section and key names: indexed("TAB", 3) gives "TAB3" and indexed("EventOn", 5)
// gives "EventOn5".
QByteArray indexed(const char* key, int k)
{
    return QByteArray(key) + num(k);
}

// A switch is on only when its trimmed value is exactly "1"; a missing key reads as empty and so
// as off, and " 1 " is on while "yes" is off.
bool on(const IniFile& ini, const QByteArray& section, const QByteArray& key)
{
    return ini.value(section, key).value_or(QByteArray()).trimmed() == "1";
}

} // namespace

ConfigCheck::ConfigCheck(DataDir dir)
    : m_dir(std::move(dir))
{
}

// Opens the file only to test it; on failure it records a problem carrying Qt's error text and
// returns false.
bool ConfigCheck::readable(const QString& path, const QByteArray& what)
{
    QFile f(path);
    if (f.open(QIODevice::ReadOnly))
        return true;
    m_problems << what + " " + path.toLocal8Bit() + " cannot be read: " + f.errorString().toLocal8Bit();
    return false;
}

bool ConfigCheck::run()
{
    // Both lists are cleared so that a second run reports only its own findings.
    m_found.clear();
    m_problems.clear();
    const QString config = m_dir.filePath(QStringLiteral("morva.ini"));
    m_found << "Data directory: " + m_dir.root().toLocal8Bit();
    // A missing configuration is a problem, yet the favourites and name lists below are still
    // checked.
    if (!QFileInfo::exists(config)) {
        m_problems << "configuration " + config.toLocal8Bit() + " does not exist";
    } else if (readable(config, "configuration")) {
        m_ini.load(config);
        m_found << "Configuration: " + config.toLocal8Bit();
        // Whether EVENTS0 exists decides if each tab has its own EVENTS section; it must be set
        // before checkTabs reads it.
        m_perServerEvents = m_ini.hasSection("EVENTS0");
        checkAdmin();
        checkTabs();
        checkIrc();
        checkWeb();
        checkUnknown();
    }
    checkFavourites();
    checkNameLists();
    return m_problems.isEmpty();
}

void ConfigCheck::checkScript(const QByteArray& file, const QByteArray& user, const QByteArray& event)
{
    // A switched-on user with an empty file name is reported without touching the disk.
    if (file.isEmpty()) {
        m_problems << user + " is switched on but names no script";
        return;
    }
    const QString path = m_dir.filePath(file);
    // readable() runs first so that the reason a script cannot be opened lands in the problem
    // list; the second open then reads it.
    if (!readable(path, "script of " + user + ":"))
        return;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return;
    // What --check-script says of it for its event; its errors are lines that will not do what they say.
    const QList<ScriptFinding> findings = ScriptChecker::check(f.readAll(), ScriptCatalog::event(event));
    // Only error findings become problems, each as "path:line: message"; warnings are dropped.
    for (const ScriptFinding& finding : findings)
        if (finding.severity == ScriptFinding::Severity::Error)
            m_problems << "script of " + user + ": " + path.toLocal8Bit() + ':' + num(finding.line) + ": " +
                              fromServer(finding.message).toLocal8Bit();
}

void ConfigCheck::checkPassword(const QByteArray& where, const QByteArray& stored, bool uuLegacy)
{
    PasswordVault& vault = PasswordVault::shared();
    // Tab and favourite passwords may still be in the old UU form, so the caller picks the legacy
    // decoding; any reveal that fails becomes a problem naming the key file.
    if (vault.reveal(stored, uuLegacy ? PasswordVault::Legacy::UU : PasswordVault::Legacy::Plain))
        return;
    m_problems << where + ": the password cannot be decrypted with the key file " + vault.keyFile().toLocal8Bit() +
                      " (missing, or from another installation)";
}

void ConfigCheck::checkAdmin()
{
    QList<QByteArray> events;
    // Walks the global events, listing each switched-on one as "name (file)" and checking its
    // script against that event.
    for (const EventInfo* e : eventsOf(EventSection::Global)) {
        if (!on(m_ini, "ADMIN", indexed("EventOn", e->number)))
            continue;
        const QByteArray file = m_ini.value("ADMIN", indexed("EventFile", e->number), {});
        const QByteArray name = e->nameBytes();
        events << name + " (" + file + ")";
        checkScript(file, "event " + name, name);
    }
    m_found << "Global events switched on: " + (events.isEmpty() ? QByteArray("none") : events.join(", "));
    checkHistoryStore();
}

void ConfigCheck::checkHistoryStore()
{
    const QString uri = QString::fromUtf8(m_ini.value("ADMIN", "HistoryDatabase", {}).trimmed());
    // With no HistoryDatabase set, history goes to history.db in the data directory and nothing is
    // probed.
    if (uri.isEmpty()) {
        m_found << "History: " + m_dir.filePath(QStringLiteral("history.db")).toLocal8Bit();
        return;
    }
    QString why;
    const std::optional<PostgresUri> parsed = PostgresUri::parse(uri, &why);
    // A URI that does not parse is reported with the parser's reason, and no connection is tried.
    if (!parsed) {
        m_problems << "HistoryDatabase: " + why.toUtf8();
        return;
    }
    const QByteArray instance = m_ini.value("ADMIN", "InstanceName", {}).trimmed();
    m_found << "History: PostgreSQL " + parsed->display().toUtf8() + ", instance \"" +
                   (instance.isEmpty() ? PostgresHistoryStore::defaultInstance().toUtf8() : instance) + "\"";
    // The password: typed into the URI, else the encrypted key, else PGPASSFILE / ~/.pgpass.
    QString password = parsed->password;
    const QByteArray stored = m_ini.value("ADMIN", "HistoryDatabasePass", {});
    // The stored key is used only when the URI carries no password; a failed decryption records a
    // problem and leaves the password empty for the probe.
    if (password.isEmpty() && !stored.isEmpty()) {
        checkPassword("HistoryDatabasePass", stored, false);
        password = QString::fromUtf8(
            PasswordVault::shared().reveal(stored, PasswordVault::Legacy::Plain).value_or(QByteArray()));
    }
    // The probe returns an empty text when the database answers, otherwise the reason it did not.
    if (const QString problem = PostgresHistoryStore::probe(PostgresUri::withPassword(uri, password));
        !problem.isEmpty())
        m_problems << "the history database " + parsed->display().toUtf8() + " does not answer: " + problem.toUtf8();
    else
        m_found << "History database answers";
}

void ConfigCheck::checkTabs()
{
    int tabs = 0;
    // Tabs are counted from TAB0 up to the first gap: TAB0, TAB1 and TAB3 count as two tabs, and
    // TAB3 is never checked.
    for (int n = 0; m_ini.hasSection(indexed("TAB", n)); ++n)
        ++tabs;
    m_found << "Tabs: " + num(tabs);
    for (int n = 0; n < tabs; ++n) {
        const QByteArray tab = indexed("TAB", n);
        // Labels count from one, so section TAB0 is reported as "tab 1".
        const QByteArray label = "tab " + num(n + 1);
        QByteArray line = "  " + label + ": \"" + m_ini.value(tab, "Name", {}) + "\" " + m_ini.value(tab, "Host", {}) +
                          ":" + m_ini.value(tab, "Port", {});
        if (on(m_ini, tab, "AutoConnect"))
            line += ", connect on startup";
        if (on(m_ini, tab, "AutoRetry"))
            line += ", reconnect";
        if (on(m_ini, tab, "Logging"))
            line += ", session log";
        const QByteArray pass = m_ini.value(tab, "Pass", {});
        line += pass.isEmpty() ? ", no stored password" : ", password stored";
        QStringList refusals;
        // The lenient parse keeps the groups it accepts and collects each refused name, which is
        // reported as a problem while the rest stay listed.
        const QStringList groups =
            server_groups::parseLenient(QString::fromUtf8(m_ini.value(tab, "Groups", {})), &refusals);
        if (!groups.isEmpty())
            line += ", groups " + server_groups::text(groups).toUtf8();
        m_found << line;
        for (const QString& refused : refusals)
            m_problems << "[" + tab + "] Groups: " + refused.toUtf8() + " (left out)";
        if (!pass.isEmpty())
            checkPassword("[" + tab + "] Pass", pass, true);

        // Per-tab events are listed only in the per-server layout, where EVENTS0 exists.
        if (m_perServerEvents) {
            const QByteArray section = indexed("EVENTS", n);
            QList<QByteArray> events;
            for (const EventInfo* e : eventsOf(EventSection::Server)) {
                if (!on(m_ini, section, indexed("EventOn", e->number)))
                    continue;
                const QByteArray file = m_ini.value(section, indexed("EventFile", e->number), {});
                const QByteArray name = e->nameBytes();
                events << name + " (" + file + ")";
                checkScript(file, label + " event " + name, name);
            }
            m_found << "    events: " + (events.isEmpty() ? QByteArray("none") : events.join(", "));
        }

        const QByteArray timers = indexed("TIMERS", n);
        // Timers are read from index 0 until the first empty TimerName; a missing Enabled reads as
        // "0", so off.
        for (int k = 0;; ++k) {
            const QByteArray name = m_ini.value(timers, indexed("TimerName", k), {});
            if (name.isEmpty())
                break;
            const QByteArray file = m_ini.value(timers, indexed("ScriptFile", k), {});
            const bool enabled = m_ini.value(timers, indexed("Enabled", k), "0").trimmed().toInt() != 0;
            m_found << "    timer \"" + name + "\": every " + m_ini.value(timers, indexed("Interval", k), "0") +
                           " ms, " + file + (enabled ? ", on" : ", off");
            // Only enabled timers have their scripts checked, against the timer event.
            if (enabled)
                checkScript(file, label + " timer \"" + name + "\"", ScriptCatalog::TimerEvent);
        }
        int messages = 0;
        // Automatic messages are keys "0", "1", … of AUTOMESSAGEn, counted until the first empty
        // one.
        while (!m_ini.value(indexed("AUTOMESSAGE", n), num(messages), {}).isEmpty())
            ++messages;
        if (messages > 0)
            m_found << "    automatic messages: " + num(messages);
    }
}

void ConfigCheck::checkIrc()
{
    const QByteArray ip = m_ini.value("IRC", "IP", {});
    if (ip.isEmpty()) {
        m_found << "IRC: no server";
    } else {
        QByteArray line = "IRC: " + ip + ":" + m_ini.value("IRC", "Port", {});
        if (on(m_ini, "IRC", "TLS"))
            line += m_ini.value("IRC", "TLSFingerprint", {}).isEmpty() ? QByteArray(" with TLS")
                                                                       : QByteArray(" with TLS, a pinned certificate");
        line += ", nickname " + m_ini.value("IRC", "Nick", {}) + ", channel " + m_ini.value("IRC", "Channel", {});
        if (on(m_ini, "IRC", "QNetAuth"))
            line += ", AUTH as " + m_ini.value("IRC", "QUser", {});
        m_found << line;
    }
    // The pin is checked even when no IRC server is set; a value that does not normalise is a
    // problem.
    const QByteArray pin = m_ini.value("IRC", "TLSFingerprint", {});
    if (!pin.isEmpty() && IrcClient::normalizedFingerprint(pin).isEmpty())
        m_problems << "[IRC] TLSFingerprint is not a SHA-256 fingerprint (64 hex digits)";
    // These stored IRC secrets are never in the UU form, so only plain legacy decoding applies.
    for (const char* key : {"Key", "QPass"}) {
        const QByteArray stored = m_ini.value("IRC", key, {});
        if (!stored.isEmpty())
            checkPassword("[IRC] " + QByteArray(key), stored, false);
    }
}

void ConfigCheck::checkWeb()
{
    const QByteArray section = "WEB";
    auto text = [&](const char* key) { return m_ini.value(section, key, {}).trimmed(); };
    const QByteArray portText = text("Port");
    const auto port = web_text::port(portText);
    // An empty Port is not a problem; a Port that does not parse is reported, and the default port
    // is shown instead.
    if (!portText.isEmpty() && !port)
        m_problems << "[WEB] Port '" + portText + "' is not a port (1 to 65535); " + num(web_text::DefaultPort) +
                          " is used";
    QByteArray address = text("Address");
    // An empty Address takes the built-in default; a given one must be an IP address or
    // "localhost".
    if (address.isEmpty())
        address = TWebConfig().Address;
    else if (!web_text::isListenAddress(address))
        m_problems << "[WEB] Address '" + address +
                          "' is neither an IP address nor \"localhost\" (the console listens on an address, not a "
                          "host name)";
    const QByteArray cert = text("CertFile");
    const QByteArray key = text("KeyFile");
    // TLS counts as configured only when both CertFile and KeyFile are set.
    const bool tls = !cert.isEmpty() && !key.isEmpty();
    const bool enabled = on(m_ini, section, "Enabled");
    m_found << "Web console: " + QByteArray(enabled ? "on, " : "off, ") + address + ':' +
                   num(port.value_or(web_text::DefaultPort)) +
                   (tls ? ", HTTPS with " + cert + " and " + key : QByteArray(", without TLS"));
    const QList<QByteArray> commands = web_text::splitList(text("ModeratorCommands"));
    if (!commands.isEmpty())
        m_found << "  moderator commands: " + commands.join(", ");
    const QList<QByteArray> roles = web_text::splitRoles(text("RequireTotp"));
    if (!roles.isEmpty())
        m_found << "  one-time code required for: " + roles.join(", ");
    for (const QByteArray& role : roles)
        if (!roleNamed(role))
            m_problems << "[WEB] RequireTotp names no role: '" + role + "' (owner, admin, moderator, viewer)";
    QByteArray limits;
    for (const auto& [key, fallback, role] : {std::tuple{"MaxBanModerator", TWebConfig().MaxBanModerator, "moderator"},
                                              std::tuple{"MaxBanAdmin", TWebConfig().MaxBanAdmin, "admin"}}) {
        const auto typed = m_ini.value(section, key);
        // A missing key takes the built-in limit; a zero limit is shown as "no limit".
        auto limit = typed ? web_text::banLimit(*typed) : std::optional<qint64>(fallback);
        // limit is empty only when the key was present but did not parse, so typed always holds a
        // value here; the problem is recorded and the fallback is used.
        if (!limit) {
            m_problems << "[WEB] " + QByteArray(key) + " '" + typed->trimmed() +
                              "' is not a duration (a whole number and s, m, h, d or w: 12h, 1d; empty for no "
                              "limit); " +
                              (fallback ? web_text::banLimitText(fallback) : QByteArray("no limit")) + " is used";
            limit = fallback;
        }
        limits += (limits.isEmpty() ? "" : ", ") + QByteArray(role) + ' ' +
                  (*limit ? web_text::banLimitText(*limit) : QByteArray("no limit"));
    }
    m_found << "  longest ban from the web: " + limits;

    // Exactly one of the two files set is a problem; when both are set, each is tested for reading
    // relative to the data directory.
    if (cert.isEmpty() != key.isEmpty()) {
        m_problems << "[WEB] CertFile and KeyFile go together: TLS needs both";
    } else if (tls) {
        readable(m_dir.filePath(cert), "[WEB] CertFile");
        readable(m_dir.filePath(key), "[WEB] KeyFile");
    }
    // A console switched on without TLS and on a non-loopback address is reported, since it is
    // then served only on loopback.
    if (enabled && !tls && !web_text::isLoopback(address))
        m_problems << "[WEB] without CertFile and KeyFile the console is served only on a loopback address, not on " +
                          address;
}

void ConfigCheck::checkUnknown()
{
    for (const QByteArray& section : m_ini.sections()) {
        // An unknown section is reported once and its keys are not checked one by one.
        if (!IsKnownConfigSection(section)) {
            m_problems << "morva.ini: unknown section [" + section + "]";
            continue;
        }
        for (const QByteArray& key : m_ini.keys(section))
            if (!IsKnownConfigKey(section, key))
                m_problems << "morva.ini: unknown key " + key + " in [" + section + "]";
    }
}

void ConfigCheck::checkFavourites()
{
    const QString path = m_dir.filePath(QStringLiteral("fav_servers.ini"));
    // No favourites file is not a problem.
    if (!QFileInfo::exists(path)) {
        m_found << "Favourites: none (no fav_servers.ini)";
        return;
    }
    if (!readable(path, "favourites"))
        return;
    IniFile fav;
    fav.load(path);
    m_found << "Favourites: " + num(fav.sections().size());
    for (const QByteArray& s : fav.sections()) {
        const QByteArray pass = fav.value(s, "Pass", {});
        // Favourite passwords are checked with the UU legacy decoding, like tab passwords.
        if (!pass.isEmpty())
            checkPassword("fav_servers.ini [" + s + "] Pass", pass, true);
    }
}

void ConfigCheck::checkNameLists()
{
    // Each list is paired with the limit passed to ReadNameList, and the count shown is the size
    // of what it returns.
    const std::pair<const char*, int> lists[] = {{"botlist.txt", 50}, {"maplist.txt", 100}};
    for (const auto& [name, limit] : lists) {
        const QString path = m_dir.filePath(QString::fromLatin1(name));
        if (!QFileInfo::exists(path)) {
            // A missing name list is noted as found, not as a problem.
            m_found << QByteArray(name) + ": missing (made empty at the next start)";
            continue;
        }
        if (readable(path, "name list"))
            m_found << QByteArray(name) + ": " + num(ReadNameList(path, limit).size()) + " names";
    }
}

QByteArray ConfigCheck::report() const
{
    QByteArray out;
    for (const QByteArray& line : m_found)
        out += line + '\n';
    for (const QByteArray& line : m_problems)
        out += "Problem: " + line + '\n';
    // The summary counts the problems: one gives "1 problem.", three give "3 problems.", and none
    // gives "No problems found.".
    out += m_problems.isEmpty() ? QByteArray("No problems found.\n")
                                : num(m_problems.size()) + (m_problems.size() == 1 ? " problem.\n" : " problems.\n");
    return out;
}

} // namespace morva
