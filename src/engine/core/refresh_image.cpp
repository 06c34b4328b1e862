#include "core/refresh_image.h"

#include <QtEndian>

namespace morva {

namespace {

QByteArray lengthPrefixed(QByteArrayView p, qsizetype at, int max)
{
    const int len = qMin(int(quint8(p[at])), max);
    return p.sliced(at + 1, len).toByteArray();
}

template <typename T> T le(QByteArrayView p, qsizetype at) { return qFromLittleEndian<T>(p.data() + at); }

} // namespace

std::optional<RefreshImage> RefreshImage::decode(QByteArrayView p)
{
    if (p.size() != PacketSize)
        return std::nullopt;
    RefreshImage r;
    for (int e = 1; e <= Entries; ++e) {
        const int i = e - 1;
        r.PlayerName[e] = lengthPrefixed(p, i * 25, MaxNameLength);
        r.PlayerTeam[e] = quint8(p[800 + i]);
        r.PlayerScore[e] = le<quint16>(p, 832 + 2 * i);
        r.PlayerDeaths[e] = le<quint16>(p, 896 + 2 * i);
        r.PlayerPing[e] = le<qint32>(p, 960 + 4 * i);
        r.PlayerNum[e] = quint8(p[1088 + i]);
        for (int b = 0; b < 4; ++b)
            r.PlayerIP[e][b] = quint8(p[1120 + 4 * i + b]);
    }
    for (int t = 1; t <= 4; ++t)
        r.TeamScore[t] = le<quint16>(p, 1520 + 2 * (t - 1));
    r.CurrentMap = lengthPrefixed(p, 1528, MaxMapLength);
    r.TimeLimitTicks = le<qint32>(p, 1545);
    r.TimeLeftTicks = le<qint32>(p, 1549);
    r.ScoreLimit = le<quint16>(p, 1553);
    r.GameType = quint8(p[1555]);
    r.MaxPlayers = quint8(p[1556]);
    r.NextMap = lengthPrefixed(p, 1559, MaxMapLength);
    return r;
}

QByteArray RefreshImage::ipText(int e) const
{
    const auto& ip = PlayerIP[e];
    return QByteArray::number(ip[0]) + '.' + QByteArray::number(ip[1]) + '.' + QByteArray::number(ip[2]) +
           '.' + QByteArray::number(ip[3]);
}

} // namespace morva
