#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <span>
#include <string_view>

namespace morva {

// Per-server event numbers: the index into a server's EventFile and EventOn, and the N of the
// EventFileN / EventOnN keys of its [EVENTSn] section.
enum ServerEvent {
    EvOnConnect = 2,
    EvOnDisconnect = 3,
    EvOnJoinRequest = 4,
    EvOnPlayerJoin = 5,
    EvOnPlayerLeave = 6,
    EvOnPlayerSpeak = 7,
    EvOnAdminConnect = 8,
    EvOnAdminDisconnect = 9,
    EvOnTimeLeft = 10,
    EvOnData = 11,
    EvOnRefresh = 12,
    EvOnWatch = 13,
};

// Global event numbers: the index into the global configuration's event lists, and the N of the
// EventFileN / EventOnN keys of [ADMIN].
enum GlobalEvent {
    EvOnLoad = 0,
    EvOnExit = 1,
    EvOnIRCMessage = 2,
    EvOnIRCJoin = 3,
    EvOnIRCPart = 4,
    EvOnIRCConnect = 5,
    EvOnIRCDisconnect = 6,
};

enum class EventSection { Global, Server };

// One variable an event's raiser hands its script, with a value it could plausibly have (the
// reference shows it, the dry run uses it until the user types another).
struct EventVariable {
    std::string_view name;
    std::string_view example;
    // False: only when the server says it (a hardware id, a refusal's reason).
    bool always = true;
};

struct EventInfo {
    EventSection section;
    int number;
    std::string_view name; // as scripts, the settings page and the reference spell it
    // The event's own variables, in the order the raiser hands them over (the built-ins follow).
    std::span<const EventVariable> variables;

    QByteArray nameBytes() const { return QByteArray(name.data(), qsizetype(name.size())); }
};

namespace event_variables {
inline constexpr EventVariable ServerAddress[] = {{"$SERVER_IP", "127.0.0.1"}, {"$SERVER_PORT", "23073"}};
inline constexpr EventVariable JoinRequest[] = {{"$PLAYER_IP", "10.1.2.3"},
                                                {"$PLAYER_PORT", "23073"},
                                                {"$SERVER_IP", "127.0.0.1"},
                                                {"$SERVER_PORT", "23073"},
                                                {"$PLAYER_HWID", "4C3E8A1F0B2", false},
                                                {"$REASON", "banned", false}};
inline constexpr EventVariable PlayerJoin[] = {{"$PLAYER_NAME", "Major"},
                                               {"$PLAYER_IP", "10.1.2.3"},
                                               {"$SERVER_IP", "127.0.0.1"},
                                               {"$SERVER_PORT", "23073"},
                                               {"$PLAYER_HWID", "4C3E8A1F0B2", false}};
inline constexpr EventVariable PlayerLeave[] = {
    {"$PLAYER_NAME", "Major"}, {"$SERVER_IP", "127.0.0.1"}, {"$SERVER_PORT", "23073"}};
inline constexpr EventVariable PlayerSpeak[] = {{"$MESSAGE", "!admin please"},
                                                {"$PLAYER_NAME", "Major"},
                                                {"$PLAYER_NUM", "3"},
                                                {"$PLAYER_SCORE", "12"},
                                                {"$PLAYER_DEATHS", "8"},
                                                {"$PLAYER_RATE", "1.50"},
                                                {"$PLAYER_PING", "45"},
                                                {"$PLAYER_TEAM", "1"},
                                                {"$PLAYER_IP", "10.1.2.3"},
                                                {"$SERVER_IP", "127.0.0.1"},
                                                {"$SERVER_PORT", "23073"},
                                                {"$TEAMCHAT", "false"},
                                                {"$PLAYER_HWID", "4C3E8A1F0B2", false}};
inline constexpr EventVariable AdminConnect[] = {
    {"$ADMIN_IP", "10.0.0.7"}, {"$SERVER_IP", "127.0.0.1"}, {"$SERVER_PORT", "23073"}, {"$LOGIN_SUCCESS", "true"}};
inline constexpr EventVariable TimeLeft[] = {
    {"$TIME_LEFT", "5"}, {"$SERVER_IP", "127.0.0.1"}, {"$SERVER_PORT", "23073"}};
inline constexpr EventVariable Data[] = {
    {"$DATA", "[Major] !admin please"}, {"$SERVER_IP", "127.0.0.1"}, {"$SERVER_PORT", "23073"}};
// "$$1", "$$2" ... (the message's words) come before these.
// A watched player seen (the watchlist): on joining, in a refresh or saying watched words.
inline constexpr EventVariable WatchHit[] = {{"$WATCH_ID", "5f0c2a9e-1b7d-4c39-9a52-3e8d7b6f1c04"},
                                             {"$WATCH_TARGET", "name:Major*"},
                                             {"$WATCH_REASON", "teamkills"},
                                             {"$WATCH_WHAT", "joined"},
                                             {"$PLAYER_NAME", "Major"},
                                             {"$PLAYER_IP", "10.1.2.3"},
                                             {"$SERVER_IP", "127.0.0.1"},
                                             {"$SERVER_PORT", "23073"}};
inline constexpr EventVariable IrcMessage[] = {{"$SENDER_NAME", "Alice"},
                                               {"$SENDER_IDENT", "alice"},
                                               {"$SENDER_HOST", "irc.example.org"},
                                               {"$CHANNEL", "#morva"},
                                               {"$MESSAGE", "!status now"}};
inline constexpr EventVariable IrcChannel[] = {{"$CHANNEL_NAME", "#morva"}};
inline constexpr EventVariable IrcServer[] = {{"$SERVER_IP", "irc.example.org"}, {"$SERVER_PORT", "6667"}};
} // namespace event_variables

// Every event once, in the order the settings page lists them. Everything that counts, names or
// walks the events reads this.
inline constexpr EventInfo EventTable[] = {
    {EventSection::Global, EvOnLoad, "OnLoad", {}},
    {EventSection::Global, EvOnExit, "OnExit", {}},
    {EventSection::Server, EvOnConnect, "OnConnect", event_variables::ServerAddress},
    {EventSection::Server, EvOnDisconnect, "OnDisconnect", event_variables::ServerAddress},
    {EventSection::Server, EvOnJoinRequest, "OnJoinRequest", event_variables::JoinRequest},
    {EventSection::Server, EvOnPlayerJoin, "OnPlayerJoin", event_variables::PlayerJoin},
    {EventSection::Server, EvOnPlayerLeave, "OnPlayerLeave", event_variables::PlayerLeave},
    {EventSection::Server, EvOnPlayerSpeak, "OnPlayerSpeak", event_variables::PlayerSpeak},
    {EventSection::Server, EvOnAdminConnect, "OnAdminConnect", event_variables::AdminConnect},
    {EventSection::Server, EvOnAdminDisconnect, "OnAdminDisconnect", event_variables::ServerAddress},
    {EventSection::Server, EvOnTimeLeft, "OnTimeLeft", event_variables::TimeLeft},
    {EventSection::Server, EvOnData, "OnData", event_variables::Data},
    {EventSection::Server, EvOnRefresh, "OnRefresh", event_variables::ServerAddress},
    {EventSection::Server, EvOnWatch, "OnWatch", event_variables::WatchHit},
    {EventSection::Global, EvOnIRCMessage, "OnIRCMessage", event_variables::IrcMessage},
    {EventSection::Global, EvOnIRCJoin, "OnIRCJoin", event_variables::IrcChannel},
    {EventSection::Global, EvOnIRCPart, "OnIRCPart", event_variables::IrcChannel},
    {EventSection::Global, EvOnIRCConnect, "OnIRCConnect", event_variables::IrcServer},
    {EventSection::Global, EvOnIRCDisconnect, "OnIRCDisconnect", event_variables::IrcServer},
};

inline constexpr int EventCount = int(std::size(EventTable));

constexpr int firstEventNumber(EventSection section)
{
    int first = -1;
    for (const EventInfo& e : EventTable)
        if (e.section == section && (first < 0 || e.number < first))
            first = e.number;
    return first;
}

constexpr int lastEventNumber(EventSection section)
{
    int last = -1;
    for (const EventInfo& e : EventTable)
        if (e.section == section && e.number > last)
            last = e.number;
    return last;
}

// The lists of a section are indexed by event number: this many entries.
constexpr int eventSlots(EventSection section)
{
    return lastEventNumber(section) + 1;
}

inline constexpr int FirstServerEvent = firstEventNumber(EventSection::Server);
inline constexpr int LastServerEvent = lastEventNumber(EventSection::Server);
inline constexpr int ServerEventSlots = eventSlots(EventSection::Server);
inline constexpr int GlobalEventSlots = eventSlots(EventSection::Global);

// The event of that section and number; null when there is none.
const EventInfo* findEvent(EventSection section, int number);
// Case-insensitive; null when no event has that name.
const EventInfo* findEvent(QByteArrayView name);
// The events of a section, in table order.
QList<const EventInfo*> eventsOf(EventSection section);

} // namespace morva
