#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <array>
#include <optional>

namespace soldatsim {

using Ipv4 = std::array<quint8, 4>;

// One player as the server knows him. An address of 0.0.0.0 marks a bot.
struct SimPlayer {
    QByteArray name;
    quint8 team = 1; // 0 none, 1 Alpha, 2 Bravo, 3 Charlie, 4 Delta, 5 Spectator
    quint16 score = 0;
    quint16 deaths = 0;
    qint32 ping = 0;
    quint8 number = 0; // 1..32; 0 lets GameState pick the lowest free number
    Ipv4 ip{127, 0, 0, 1};
    QByteArray hwid{}; // OpenSoldat only: the player's hardware id, up to 11 characters
    quint8 caps = 0;   // OpenSoldat only: flags captured
};

// What the server reports in its refresh packet and its query replies. Players sit in packet
// entries 1..32 where the caller puts them, so gaps between players can be made on purpose.
struct GameState {
    static constexpr int Entries = 32;

    std::array<std::optional<SimPlayer>, Entries> entries{}; // index 0 is entry 1
    std::array<quint16, 4> teamScores{};                     // Alpha, Bravo, Charlie, Delta
    QByteArray currentMap = "ctf_Ash";
    QByteArray nextMap = "ctf_Run";
    qint32 timeLimitTicks = 36000; // sixtieths of a second
    qint32 timeLeftTicks = 36000;
    quint16 scoreLimit = 10;
    quint8 gameType = 3; // Capture the Flag
    quint8 maxPlayers = 16;
    quint8 maxSpectators = 10; // OpenSoldat only
    QByteArray gamePassword;   // OpenSoldat only: the players' password (sv_password)

    // Answers to the opening queries.
    bool friendlyFire = false;
    int bonusFrequency = 0; // 0..5
    int votePercent = 60;
    int respawnSeconds = 5;
    int maxRespawnSeconds = 10;

    // Puts p into entry (1..32), or into the first free entry when entry is 0. A number of 0 is
    // replaced by the lowest free one. Returns the entry used, or 0 when there was no room.
    int place(SimPlayer p, int entry = 0);
    bool removeEntry(int entry);
    SimPlayer* at(int entry);
    const SimPlayer* at(int entry) const;
    int entryOfNumber(int number) const;
    int entryOfName(QByteArrayView name) const;
    int playerCount() const;
    int freeNumber() const;

    static Ipv4 ipFromText(QByteArrayView text); // "a.b.c.d"; anything else gives 0.0.0.0
    static QByteArray ipText(const Ipv4& ip);
};

} // namespace soldatsim
