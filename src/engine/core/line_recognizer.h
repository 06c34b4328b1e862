#pragma once

#include "core/refresh_image.h"

#include <QByteArray>
#include <QList>

#include <optional>

namespace morva {

// What a server line means, from its bytes alone: no server, socket, event or timer. The pipeline
// applies the answers in the order the stages below are listed. Every function takes the line in
// its classic form; `p` is that form behind the console's time prefix "(hh:mm:ss) ".

// Answers to the queries sent after login, the login itself and the refresh marker (no prefix).
struct ServerReply {
    bool loggedIn = false;       // contains "Succesfully logged in": the session's OnConnect
    bool loginExact = false;     // exactly "Succesfully logged in.": announce it, send the opening queries
    bool refreshFollows = false; // exactly "REFRESHX": a packet follows, nothing else of the line counts
    std::optional<QByteArray> maxPlayers;
    std::optional<QByteArray> friendlyFire; // "on" or "off"
    std::optional<QByteArray> bonus;        // the frequency's word
    std::optional<quint8> votingPercent;
    std::optional<QByteArray> respawn;    // "Respawn time is ..." replaces the info box text
    std::optional<QByteArray> maxRespawn; // "Maximum Respawn time is ..." is added to it
};
ServerReply RecognizeReply(const QByteArray& line);

// Lines that start the team tools.
struct Triggers {
    bool swapTeams = false;    // "/swapteams" echoed
    bool nextMap = false;      // "Next map:", looked for only when the tab swaps automatically
    bool skillBalance = false; // "/skillbalance" echoed
    bool balance = false;      // "/balance" echoed
};
Triggers RecognizeTriggers(const QByteArray& p, bool autoSwap);

// Chat: who spoke (entries of the server's refresh image), the colour, and the edits the console
// shows (a server message loses its marker byte; a /say or /pm echo is only coloured).
struct Speech {
    int entry = 0;
    QByteArray message;
    bool team = false;
};
struct ChatLine {
    quint32 colour = 0;
    QList<Speech> speeches;
    bool sayEcho = false;       // a /say or /pm echo: what it says is not read as a server notice
    bool serverMessage = false; // remove the marker byte after the time prefix of both lines
    bool kill = false;          // "(n) A killed (m) B with W": the team-kill count reads it
    bool muted = false;
};
// The speeches are listed only when asked for (the tab's "OnPlayerSpeak" is on): the rest is the same.
ChatLine RecognizeChat(const QByteArray& p, const RefreshImage& image, bool withSpeeches = true);
// The matched line after the chat stage's edits (the later stages read this one).
QByteArray ApplyChatEdits(QByteArray line, const ChatLine& chat);

// Lines the console hides on request.
bool IsLobbyLine(const QByteArray& p);
bool IsKillLine(const QByteArray& p);

// The program's own commands, typed on the server console or sent by another admin.
struct PseudoCommand {
    enum class Kind { KickAll, SpectAll, SetTeamAll, Load };
    Kind kind;
    QByteArray argument; // KickAll: the new password (may be empty); SetTeamAll: the team; Load: the name
};
QList<PseudoCommand> RecognizePseudoCommands(const QByteArray& p);
// A "/load" name that may name a script in the script folder.
bool IsLoadableScriptName(const QByteArray& name);

// Server notices the events and player checks follow.
struct Notice {
    enum class Kind {
        AdminConnected,    // first: the admin's address, second: "true" or "false"
        AdminDisconnected, //
        TimeLeft,          // first: minutes
        JoinRequest,       // first: IP, second: port
        PlayerLeft,        // first: name
        PlayerJoined,      // first: name, second: IP
        NameBanned,        // first: the pattern
        NameUnbanned,      // first: the pattern
    };
    Kind kind;
    QByteArray first;
    QByteArray second;
    friend bool operator==(const Notice&, const Notice&) = default;
};
QList<Notice> RecognizeNotices(const QByteArray& p);

} // namespace morva
