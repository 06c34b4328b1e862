#pragma once

#include "soldat-sim/game_state.h"
#include "soldat-sim/refresh_encoder.h"

#include <QByteArray>

// A refresh packet with `players` players in the two first teams, named prefix + number + suffix.
inline QByteArray refreshPacketWith(int players, const QByteArray& prefix = "Player ", const QByteArray& suffix = {})
{
    soldatsim::GameState game;
    for (int i = 0; i < players; ++i) {
        soldatsim::SimPlayer p;
        p.name = prefix + QByteArray::number(i + 1) + suffix;
        p.team = quint8(1 + i % 2);
        p.score = quint16(i * 3);
        p.deaths = quint16(i);
        p.ping = 40 + i;
        p.ip = {10, 0, quint8(i), 1};
        game.place(p);
    }
    return soldatsim::encodeRefreshPacket(game);
}
