/*
 * Decodes a raw refresh packet into a RefreshImage, choosing one of two fixed layouts by the
 * packet's exact length. Each layout gives where each field's array starts; decode() reads entry i
 * at that start plus i times the field's width, and skips fields whose start is -1, which then
 * keep their zero or empty defaults.
 */
#include "core/refresh_image.h"

#include <QtEndian>

namespace morva {

namespace {

// Where each field of a refresh packet lies; -1 for a field the layout does not carry. Both
// layouts have 32 entries and the same encodings, only the places differ.
struct PacketLayout {
    // The exact packet length for which this layout is chosen.
    qsizetype size;
    int names, hwids, teams, scores, caps, deaths, pings, numbers, ips;
    int teamScores, map, timeLimit, timeLeft, scoreLimit, gameType, maxPlayers, maxSpectators, passworded, nextMap;
};

// Values follow the member order of PacketLayout: size, then names, hwids, teams, scores and so
// on.
constexpr PacketLayout ClassicLayout = {RefreshImage::PacketSize,
                                        0,
                                        -1,
                                        800,
                                        832,
                                        -1,
                                        896,
                                        960,
                                        1088,
                                        1120,
                                        1520,
                                        1528,
                                        1545,
                                        1549,
                                        1553,
                                        1555,
                                        1556,
                                        -1,
                                        -1,
                                        1559};
constexpr PacketLayout ExtendedLayout = {RefreshImage::ExtendedPacketSize,
                                         0,
                                         800,
                                         1184,
                                         1216,
                                         1280,
                                         1312,
                                         1376,
                                         1504,
                                         1536,
                                         1936,
                                         1944,
                                         1961,
                                         1965,
                                         1969,
                                         1971,
                                         1972,
                                         1973,
                                         1974,
                                         1975};

// Reads a length byte as unsigned, caps it at max, then takes that many bytes after it. A name
// slot is 25 bytes, so a length byte of 30 still yields only 24 bytes and stays inside the slot.
QByteArray lengthPrefixed(QByteArrayView p, qsizetype at, int max)
{
    const int len = qMin(int(quint8(p[at])), max);
    return p.sliced(at + 1, len).toByteArray();
}

// Reads a little-endian integer at any byte offset, whatever its alignment.
template <typename T> T le(QByteArrayView p, qsizetype at)
{
    return qFromLittleEndian<T>(p.data() + at);
}

} // namespace

std::optional<RefreshImage> RefreshImage::decode(QByteArrayView p)
{
    // Only exact sizes match; in both layouts the last field, the next map, ends exactly at the
    // packet's end, so every read below stays inside the packet.
    const PacketLayout* layout = p.size() == ClassicLayout.size    ? &ClassicLayout
                                 : p.size() == ExtendedLayout.size ? &ExtendedLayout
                                                                   : nullptr;
    if (!layout)
        return std::nullopt;
    const PacketLayout& l = *layout;
    RefreshImage r;
    // The classic layout has no HWIDs, so a present hwids offset marks the extended packet.
    r.Extended = l.hwids >= 0;
    for (int e = 1; e <= Entries; ++e) {
        const int i = e - 1;
        // Names take 25 bytes each (a length byte plus 24), so 32 names fill the first 800 bytes.
        // The other arrays step by their type's width: 1 byte for teams, numbers and caps, 2 for
        // scores and deaths, and 4 for pings and addresses.
        r.PlayerName[e] = lengthPrefixed(p, l.names + i * 25, MaxNameLength);
        r.PlayerTeam[e] = quint8(p[l.teams + i]);
        r.PlayerScore[e] = le<quint16>(p, l.scores + 2 * i);
        r.PlayerDeaths[e] = le<quint16>(p, l.deaths + 2 * i);
        r.PlayerPing[e] = le<qint32>(p, l.pings + 4 * i);
        r.PlayerNum[e] = quint8(p[l.numbers + i]);
        for (int b = 0; b < 4; ++b)
            r.PlayerIP[e][b] = quint8(p[l.ips + 4 * i + b]);
        if (l.hwids >= 0)
            r.PlayerHwid[e] = lengthPrefixed(p, l.hwids + i * 12, MaxHwidLength);
        if (l.caps >= 0)
            r.PlayerCaps[e] = quint8(p[l.caps + i]);
    }
    for (int t = 1; t <= 4; ++t)
        r.TeamScore[t] = le<quint16>(p, l.teamScores + 2 * (t - 1));
    r.CurrentMap = lengthPrefixed(p, l.map, MaxMapLength);
    r.TimeLimitTicks = le<qint32>(p, l.timeLimit);
    r.TimeLeftTicks = le<qint32>(p, l.timeLeft);
    r.ScoreLimit = le<quint16>(p, l.scoreLimit);
    r.GameType = quint8(p[l.gameType]);
    r.MaxPlayers = quint8(p[l.maxPlayers]);
    if (l.maxSpectators >= 0)
        r.MaxSpectators = quint8(p[l.maxSpectators]);
    if (l.passworded >= 0)
        r.Passworded = p[l.passworded] != 0;
    r.NextMap = lengthPrefixed(p, l.nextMap, MaxMapLength);
    return r;
}

QByteArray RefreshImage::ipText(int e) const
{
    const auto& ip = PlayerIP[e];
    return QByteArray::number(ip[0]) + '.' + QByteArray::number(ip[1]) + '.' + QByteArray::number(ip[2]) + '.' +
           QByteArray::number(ip[3]);
}

} // namespace morva
