#pragma once

#include "soldat-sim/game_state.h"

#include <QByteArray>

namespace soldatsim {

constexpr qsizetype RefreshPacketSize = 1576;
constexpr qsizetype OpenSoldatPacketSize = 1992;

// The 1576-byte little-endian refresh packet for state. Regions the admin console does not read
// stay zero; names longer than 24 bytes and maps longer than 16 are cut so that no field spills
// into its neighbour.
QByteArray encodeRefreshPacket(const GameState& state);

// OpenSoldat's 1992-byte packet: the same fields in other places, plus HWIDs, caps, the spectator
// limit and whether the game has a password. Players fill the first entries, as OpenSoldat sends them.
QByteArray encodeOpenSoldatPacket(const GameState& state);

} // namespace soldatsim
