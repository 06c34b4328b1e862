/*
 * Decides whether a section and key of the configuration file are among those the loader knows. A
 * section is classed by its upper-cased name: ADMIN, IRC and WEB must match exactly, while TIMERS,
 * AUTOMESSAGE, EVENTS and TAB must be followed by a plain number. Keys are then matched without
 * regard to case, either against a fixed list or as a stem followed by a number within a range.
 */
#include "config/config_keys.h"

#include "config/event_table.h"

#include <QList>

namespace morva {

namespace {

enum class Kind { Admin, Irc, Web, Tab, Timers, AutoMessage, Events, Unknown };

// A number without sign or blanks, as the loader builds its section and key names.
bool isNumber(const QByteArray& text, int* value = nullptr)
{
    // At most 9 digits, so toInt cannot overflow: 999999999 fits in a 32-bit int.
    if (text.isEmpty() || text.size() > 9)
        return false;
    for (const char c : text)
        if (c < '0' || c > '9')
            return false;
    if (value)
        *value = text.toInt();
    return true;
}

Kind kindOf(const QByteArray& section)
{
    const QByteArray s = section.toUpper();
    if (s == "ADMIN")
        return Kind::Admin;
    if (s == "IRC")
        return Kind::Irc;
    if (s == "WEB")
        return Kind::Web;
    // Because the name is upper-cased first, "tab12" is classed as Tab, while "Tab" alone or
    // "Tab1a" is Unknown since the rest must be all digits.
    const std::pair<const char*, Kind> numbered[] = {
        {"TIMERS", Kind::Timers}, {"AUTOMESSAGE", Kind::AutoMessage}, {"EVENTS", Kind::Events}, {"TAB", Kind::Tab}};
    for (const auto& [stem, kind] : numbered)
        if (s.startsWith(stem) && isNumber(s.mid(qsizetype(qstrlen(stem)))))
            return kind;
    return Kind::Unknown;
}

bool inList(const QByteArray& key, const QList<QByteArray>& names)
{
    for (const QByteArray& n : names)
        if (key.compare(n, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// stem followed by a number from first to last.
bool isIndexed(const QByteArray& key, const QList<QByteArray>& stems, int first, int last)
{
    for (const QByteArray& stem : stems) {
        int n = 0;
        // The key must be longer than its stem, so "EventOn" alone fails; "eventon05" reads as 5
        // and passes if 5 is in range, since leading zeros are allowed.
        if (key.size() > stem.size() && key.left(stem.size()).compare(stem, Qt::CaseInsensitive) == 0 &&
            isNumber(key.mid(stem.size()), &n) && n >= first && n <= last)
            return true;
    }
    return false;
}

} // namespace

bool IsKnownConfigSection(const QByteArray& section)
{
    return kindOf(section) != Kind::Unknown;
}

bool IsKnownConfigKey(const QByteArray& section, const QByteArray& key)
{
    switch (kindOf(section)) {
    case Kind::Admin:
        // Global EventFile and EventOn keys accept only numbers in the global event range.
        return inList(key, {"Refresh",     "RefreshTime",     "MinToTray",    "AutoSort",        "PlayersOnTab",
                            "AutoUpdate",  "UpdateFrequency", "LastUpdate",   "TabIndex",        "Left",
                            "Top",         "Width",           "Height",       "PanelPos",        "UpdateServer",
                            "UpdateKey",   "HistoryDays",     "HistoryMaxMB", "HistoryDatabase", "HistoryDatabasePass",
                            "InstanceName"}) ||
               isIndexed(key, {"EventFile", "EventOn"}, firstEventNumber(EventSection::Global),
                         lastEventNumber(EventSection::Global));
    case Kind::Irc:
        return inList(key, {"IP", "Port", "Nick", "AltNick", "Prefix", "Channel", "Key", "QNetAuth", "QUser", "QPass",
                            "ABot", "ACmd", "TLS", "TLSFingerprint"});
    case Kind::Web:
        return inList(key, {"Enabled", "Address", "Port", "CertFile", "KeyFile", "ModeratorCommands", "RequireTotp",
                            "MaxBanModerator", "MaxBanAdmin"});
    case Kind::Tab:
        return inList(key, {"SavePass", "Logging", "AutoSwap", "AutoBalance", "BalanceDiff", "HideLobby", "HideKills",
                            "AutoMsg", "AutoMsgDelay", "Name", "Host", "Port", "Pass", "AutoRetry", "AutoConnect",
                            "History", "Groups"});
    case Kind::Timers:
        // Timer keys accept any number from 0 to 100000, e.g. "Loop42".
        return isIndexed(key, {"TimerName", "ScriptFile", "Interval", "Enabled", "Loop"}, 0, 100000);
    case Kind::AutoMessage:
        // Any plain number of up to nine digits is a known key here, whatever its value.
        return isNumber(key);
    case Kind::Events:
        return isIndexed(key, {"EventFile", "EventOn"}, FirstServerEvent, LastServerEvent);
    // An unknown section has no known keys, so this falls through to false.
    case Kind::Unknown:
        break;
    }
    return false;
}

} // namespace morva
