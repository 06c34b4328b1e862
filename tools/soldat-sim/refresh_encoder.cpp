/*
 * Lays a GameState out as the fixed-size binary refresh packet of either dialect. Each packet
 * starts as zeros and is filled at fixed byte offsets, one array per field with 32 slots; texts
 * are stored as a length byte followed by the bytes, and numbers are little-endian.
 */
#include "soldat-sim/refresh_encoder.h"

#include <QtEndian>

namespace soldatsim {

namespace {

constexpr int NameRecord = 25;
constexpr int NoPlayerTeam = 255;

// Writes the length byte at at and the text after it; the rest of the field keeps the zeros the
// packet starts with. A 30-byte name with max 24 stores 24 and its first 24 bytes.
void putText(QByteArray& out, qsizetype at, const QByteArray& text, int max)
{
    const int len = int(qMin(text.size(), qsizetype(max)));
    out[at] = char(len);
    for (int i = 0; i < len; ++i)
        out[at + 1 + i] = text[i];
}

template <typename T> void putLe(QByteArray& out, qsizetype at, T value)
{
    qToLittleEndian<T>(value, out.data() + at);
}

} // namespace

QByteArray encodeRefreshPacket(const GameState& s)
{
    QByteArray out(RefreshPacketSize, '\0');
    for (int e = 1; e <= GameState::Entries; ++e) {
        const int i = e - 1;
        const SimPlayer* p = s.at(e);
        if (!p) {
            // An empty entry keeps its slot: team 255 and zeros in every other field.
            out[800 + i] = char(NoPlayerTeam);
            continue;
        }
        // Each name takes 25 bytes (1 length + 24), so 32 names fill 0..799 and the team bytes
        // start at 800.
        putText(out, i * NameRecord, p->name, 24);
        out[800 + i] = char(p->team);
        // Each array starts where the last one ends: teams 800+32=832 for scores, +64=896 for
        // deaths, +64=960 for pings, +128=1088 for numbers, +32=1120 for addresses.
        putLe<quint16>(out, 832 + 2 * i, p->score);
        putLe<quint16>(out, 896 + 2 * i, p->deaths);
        putLe<qint32>(out, 960 + 4 * i, p->ping);
        out[1088 + i] = char(p->number);
        for (int b = 0; b < 4; ++b)
            out[1120 + 4 * i + b] = char(p->ip[b]);
    }
    for (int t = 0; t < 4; ++t)
        putLe<quint16>(out, 1520 + 2 * t, s.teamScores[t]);
    putText(out, 1528, s.currentMap, 16);
    // The current map takes 17 bytes from 1528, so the time limit starts at 1545; the next map at
    // 1559 ends the packet at 1559+17=1576.
    putLe<qint32>(out, 1545, s.timeLimitTicks);
    putLe<qint32>(out, 1549, s.timeLeftTicks);
    putLe<quint16>(out, 1553, s.scoreLimit);
    out[1555] = char(s.gameType);
    out[1556] = char(s.maxPlayers);
    putText(out, 1559, s.nextMap, 16);
    return out;
}

QByteArray encodeOpenSoldatPacket(const GameState& s)
{
    QByteArray out(OpenSoldatPacketSize, '\0');
    int i = 0;
    // Players are packed into slots 0, 1, 2... in entry order, so gaps between entries vanish
    // here.
    for (int e = 1; e <= GameState::Entries; ++e) {
        const SimPlayer* p = s.at(e);
        if (!p)
            continue;
        putText(out, i * NameRecord, p->name, 24);
        // Hardware ids take 12 bytes each (1 + 11): 800 + 32*12 = 1184 is where teams start.
        putText(out, 800 + i * 12, p->hwid, 11);
        out[1184 + i] = char(p->team);
        putLe<quint16>(out, 1216 + 2 * i, p->score);
        out[1280 + i] = char(p->caps);
        putLe<quint16>(out, 1312 + 2 * i, p->deaths);
        putLe<qint32>(out, 1376 + 4 * i, p->ping);
        out[1504 + i] = char(p->number);
        for (int b = 0; b < 4; ++b)
            out[1536 + 4 * i + b] = char(p->ip[b]);
        ++i;
    }
    // Slots after the last player get team 255.
    for (; i < GameState::Entries; ++i)
        out[1184 + i] = char(NoPlayerTeam);
    for (int t = 0; t < 4; ++t)
        putLe<quint16>(out, 1936 + 2 * t, s.teamScores[t]);
    putText(out, 1944, s.currentMap, 16);
    putLe<qint32>(out, 1961, s.timeLimitTicks);
    putLe<qint32>(out, 1965, s.timeLeftTicks);
    putLe<quint16>(out, 1969, s.scoreLimit);
    out[1971] = char(s.gameType);
    out[1972] = char(s.maxPlayers);
    out[1973] = char(s.maxSpectators);
    out[1974] = char(s.gamePassword.isEmpty() ? 0 : 1);
    // The next map at 1975 takes 17 bytes, ending at 1992.
    putText(out, 1975, s.nextMap, 16);
    return out;
}

} // namespace soldatsim
