#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <array>
#include <optional>

namespace morva {

// The interpreted fields of one refresh packet. Entries are 1-based as admins count them
// (index 0 is unused), so PlayerName[1] is the first entry of the packet.
struct RefreshImage {
    static constexpr int Entries = 32;
    static constexpr qsizetype PacketSize = 1576;         // the classic servers' packet
    static constexpr qsizetype ExtendedPacketSize = 1992; // OpenSoldat's: HWIDs, caps and more
    static constexpr int MaxNameLength = 24;
    static constexpr int MaxMapLength = 16;
    static constexpr int MaxHwidLength = 11;

    std::array<QByteArray, 33> PlayerName{};
    std::array<quint8, 33> PlayerTeam{};
    std::array<quint16, 33> PlayerScore{};
    std::array<quint16, 33> PlayerDeaths{};
    std::array<qint32, 33> PlayerPing{};
    std::array<quint8, 33> PlayerNum{};
    std::array<std::array<quint8, 4>, 33> PlayerIP{};
    std::array<quint16, 5> TeamScore{}; // 1 Alpha .. 4 Delta
    QByteArray CurrentMap;
    qint32 TimeLimitTicks = 0;
    qint32 TimeLeftTicks = 0;
    quint16 ScoreLimit = 0;
    quint8 GameType = 0;
    quint8 MaxPlayers = 0;
    QByteArray NextMap;
    // Known only from the extended packet (Extended true); zero and empty otherwise.
    bool Extended = false;
    std::array<QByteArray, 33> PlayerHwid{};
    std::array<quint8, 33> PlayerCaps{};
    quint8 MaxSpectators = 0;
    bool Passworded = false;

    // Decodes a packet of exactly PacketSize or ExtendedPacketSize bytes; a name, HWID or map whose
    // length byte exceeds its maximum is cut to the maximum. Any other size gives no image.
    static std::optional<RefreshImage> decode(QByteArrayView packet);

    bool holdsPlayer(int e) const { return PlayerTeam[e] < 6; }
    bool listed(int e) const { return PlayerTeam[e] < 6 && PlayerNum[e] >= 1 && PlayerNum[e] <= 32; }
    QByteArray ipText(int e) const;
};

} // namespace morva
