#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace morva::test {

// A refresh packet written field by field at the offsets admins' consoles read, byte by byte and
// independently of the simulator's encoder, so each side is checked against the layout itself.
class PacketBytes {
public:
    static constexpr int Size = 1576;

    PacketBytes()
        : m_bytes(Size, '\0')
    {
    }

    void u8(int at, int v) { m_bytes[at] = char(v & 0xff); }
    void u16(int at, int v)
    {
        u8(at, v);
        u8(at + 1, v >> 8);
    }
    void i32(int at, qint32 v)
    {
        const quint32 u = quint32(v);
        for (int k = 0; k < 4; ++k)
            u8(at + k, int(u >> (8 * k)));
    }
    // A length byte, then the characters; length and characters may disagree on purpose.
    void text(int at, int length, const QByteArray& chars)
    {
        u8(at, length);
        for (int i = 0; i < chars.size(); ++i)
            m_bytes[at + 1 + i] = chars[i];
    }
    void text(int at, const QByteArray& chars) { text(at, int(chars.size()), chars); }

    // Entry e (1..32) of the per-player tables.
    static int nameAt(int e) { return (e - 1) * 25; }
    static int teamAt(int e) { return 800 + (e - 1); }
    static int scoreAt(int e) { return 832 + 2 * (e - 1); }
    static int deathsAt(int e) { return 896 + 2 * (e - 1); }
    static int pingAt(int e) { return 960 + 4 * (e - 1); }
    static int numberAt(int e) { return 1088 + (e - 1); }
    static int ipAt(int e) { return 1120 + 4 * (e - 1); }
    static int teamScoreAt(int t) { return 1520 + 2 * (t - 1); } // 1 Alpha .. 4 Delta
    static constexpr int CurrentMap = 1528;
    static constexpr int TimeLimit = 1545;
    static constexpr int TimeLeft = 1549;
    static constexpr int ScoreLimit = 1553;
    static constexpr int GameType = 1555;
    static constexpr int MaxPlayers = 1556;
    static constexpr int NextMap = 1559;

    void player(int e, const QByteArray& name, int team, int score, int deaths, qint32 ping, int number,
                std::initializer_list<int> ip)
    {
        text(nameAt(e), name);
        u8(teamAt(e), team);
        u16(scoreAt(e), score);
        u16(deathsAt(e), deaths);
        i32(pingAt(e), ping);
        u8(numberAt(e), number);
        int k = 0;
        for (int b : ip)
            u8(ipAt(e) + k++, b);
    }

    const QByteArray& bytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
};

} // namespace morva::test
