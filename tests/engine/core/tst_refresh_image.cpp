/*
 * Checks that RefreshImage::decode turns a fixed-size refresh packet, built byte by byte with
 * PacketBytes, into per-entry player arrays and game-wide fields. The one full packet from
 * fullPacket feeds the field-by-field check. The table-driven tests each build a fresh
 * PacketBytes, change one thing and decode again. Together they fix which entries count as held or
 * listed, how length-prefixed texts are cut to their room, and that any size other than the exact
 * packet size yields an empty optional.
 */
#include "core/refresh_image.h"
#include "support/packet_bytes.h"

#include <QTest>

using morva::RefreshImage;
using morva::test::PacketBytes;

namespace {

using Ip = std::array<quint8, 4>;

// Players in entries 1, 2 and 5 (3 and 4 empty), a bot among them, and noise wherever a decoder
// must not look: past each name's length, and in the two regions that are never interpreted.
PacketBytes fullPacket()
{
    PacketBytes f;
    f.player(1, "Anna", 1, 300, 2, 45, 3, {83, 12, 200, 7});
    f.u8(PacketBytes::nameAt(1) + 5, 'X'); // after "Anna": not part of the name
    // 65535 is the top of a 16-bit score, and a ping of 70000 fits only in a field wider than 16
    // bits. Deaths of 258 has both bytes set, so a swapped byte order would read it as 513.
    f.player(2, "Bob the Builder", 2, 65535, 258, 70000, 1, {10, 0, 0, 2});
    // Entry 5 has an all-zero address and number 32, the highest number that listedNeedsANumber
    // shows still listed.
    f.player(5, "Major", 4, 7, 0, -1, 32, {0, 0, 0, 0});
    // Every unused entry gets team 255 as an empty slot; entry 4 is then given team 6, which
    // decode must also treat as holding no player.
    for (int e = 3; e <= 32; ++e)
        if (e != 5)
            f.u8(PacketBytes::teamAt(e), 255);
    f.u8(PacketBytes::teamAt(4), 6);
    // Bytes 1248 up to 1519 are filled with 0xAB; any value read from them would show up in the
    // decoded fields.
    for (int i = 1248; i < 1520; ++i)
        f.u8(i, 0xAB);
    f.u16(PacketBytes::teamScoreAt(1), 7);
    f.u16(PacketBytes::teamScoreAt(2), 3);
    f.u16(PacketBytes::teamScoreAt(3), 0);
    // 513 also has both bytes non-zero, so team scores are checked for byte order too.
    f.u16(PacketBytes::teamScoreAt(4), 513);
    f.text(PacketBytes::CurrentMap, "ctf_Ash");
    f.i32(PacketBytes::TimeLimit, 36000);
    f.i32(PacketBytes::TimeLeft, -120);
    f.u16(PacketBytes::ScoreLimit, 1000);
    f.u8(PacketBytes::GameType, 3);
    f.u8(PacketBytes::MaxPlayers, 24);
    // Noise in the second region that is never interpreted.
    f.u16(1557, 0xFFFF);
    f.text(PacketBytes::NextMap, "ctf_Run");
    return f;
}

} // namespace

class TestRefreshImage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void decodesEveryField()
    {
        const std::optional<RefreshImage> r = RefreshImage::decode(fullPacket().bytes());
        QVERIFY(r);

        QCOMPARE(r->PlayerName[1], QByteArray("Anna"));
        QCOMPARE(r->PlayerTeam[1], quint8(1));
        QCOMPARE(r->PlayerScore[1], quint16(300));
        QCOMPARE(r->PlayerDeaths[1], quint16(2));
        QCOMPARE(r->PlayerPing[1], 45);
        QCOMPARE(r->PlayerNum[1], quint8(3));
        QCOMPARE(r->PlayerIP[1], (Ip{83, 12, 200, 7}));
        // ipText joins the four address bytes with dots, in stored order.
        QCOMPARE(r->ipText(1), QByteArray("83.12.200.7"));

        QCOMPARE(r->PlayerName[2], QByteArray("Bob the Builder"));
        QCOMPARE(r->PlayerTeam[2], quint8(2));
        QCOMPARE(r->PlayerScore[2], quint16(65535));
        QCOMPARE(r->PlayerDeaths[2], quint16(258));
        QCOMPARE(r->PlayerPing[2], 70000);
        QCOMPARE(r->PlayerNum[2], quint8(1));
        QCOMPARE(r->ipText(2), QByteArray("10.0.0.2"));

        QCOMPARE(r->PlayerName[5], QByteArray("Major"));
        QCOMPARE(r->PlayerTeam[5], quint8(4));
        QCOMPARE(r->PlayerScore[5], quint16(7));
        QCOMPARE(r->PlayerPing[5], -1);
        QCOMPARE(r->PlayerNum[5], quint8(32));
        QCOMPARE(r->ipText(5), QByteArray("0.0.0.0"));

        // Only entries 1, 2 and 5 hold a player and are listed; entry 4's team 6 and the 255
        // elsewhere both count as empty.
        for (int e = 1; e <= 32; ++e) {
            const bool used = e == 1 || e == 2 || e == 5;
            QVERIFY2(r->holdsPlayer(e) == used, qPrintable(QString("entry %1").arg(e)));
            QVERIFY2(r->listed(e) == used, qPrintable(QString("entry %1").arg(e)));
        }
        QCOMPARE(r->PlayerTeam[3], quint8(255));
        QCOMPARE(r->PlayerTeam[4], quint8(6));
        // Nothing was written to entry 3's name, so it decodes empty.
        QVERIFY(r->PlayerName[3].isEmpty());

        QCOMPARE(r->TeamScore[1], quint16(7));
        QCOMPARE(r->TeamScore[2], quint16(3));
        QCOMPARE(r->TeamScore[3], quint16(0));
        QCOMPARE(r->TeamScore[4], quint16(513));
        QCOMPARE(r->CurrentMap, QByteArray("ctf_Ash"));
        QCOMPARE(r->TimeLimitTicks, 36000);
        QCOMPARE(r->TimeLeftTicks, -120);
        QCOMPARE(r->ScoreLimit, quint16(1000));
        QCOMPARE(r->GameType, quint8(3));
        QCOMPARE(r->MaxPlayers, quint8(24));
        QCOMPARE(r->NextMap, QByteArray("ctf_Run"));
    }

    // Each row gives the team and player number written to entry 1, with the expected holdsPlayer
    // and listed results. Team 5 still holds a player and team 6 does not, and a held entry is
    // listed only with a number from 1 to 32.
    void listedNeedsANumber_data()
    {
        QTest::addColumn<int>("team");
        QTest::addColumn<int>("number");
        QTest::addColumn<bool>("holds");
        QTest::addColumn<bool>("listed");
        QTest::newRow("spectator") << 5 << 1 << true << true;
        QTest::newRow("team 6") << 6 << 1 << false << false;
        QTest::newRow("number 0") << 1 << 0 << true << false;
        QTest::newRow("number 33") << 1 << 33 << true << false;
    }
    void listedNeedsANumber()
    {
        QFETCH(int, team);
        QFETCH(int, number);
        QFETCH(bool, holds);
        QFETCH(bool, listed);
        PacketBytes f;
        f.player(1, "x", team, 0, 0, 0, number, {1, 1, 1, 1});
        const std::optional<RefreshImage> r = RefreshImage::decode(f.bytes());
        QVERIFY(r);
        QCOMPARE(r->holdsPlayer(1), holds);
        QCOMPARE(r->listed(1), listed);
    }

    // Length bytes beyond the field's room are cut to the room, never read past it.
    void overlongLengthsClamped_data()
    {
        QTest::addColumn<int>("at");
        QTest::addColumn<int>("length");
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<QByteArray>("expected");
        const QByteArray chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123";
        // A name has room for 24 characters and a map for 16, so every row expects the first 24 or
        // 16 letters whatever the length byte says. The rows with lengths of exactly 24 and 16
        // check the boundary itself.
        QTest::newRow("name 30") << PacketBytes::nameAt(1) << 30 << QByteArray("name1") << chars.left(24);
        QTest::newRow("name 24") << PacketBytes::nameAt(1) << 24 << QByteArray("name1") << chars.left(24);
        // Entry 32's name and the next map sit at the ends of their areas. An unclamped 255 would
        // run into the following fields or past the end of the 1576-byte packet.
        QTest::newRow("last name 255") << PacketBytes::nameAt(32) << 255 << QByteArray("name32") << chars.left(24);
        QTest::newRow("map 20") << PacketBytes::CurrentMap << 20 << QByteArray("map") << chars.left(16);
        QTest::newRow("map 16") << PacketBytes::CurrentMap << 16 << QByteArray("map") << chars.left(16);
        QTest::newRow("next map 255 at the end") << PacketBytes::NextMap << 255 << QByteArray("next") << chars.left(16);
    }
    void overlongLengthsClamped()
    {
        QFETCH(int, at);
        QFETCH(int, length);
        QFETCH(QByteArray, field);
        QFETCH(QByteArray, expected);
        PacketBytes f;
        // The characters fill the field's room exactly; what follows belongs to the next field.
        f.text(at, length, expected);
        const std::optional<RefreshImage> r = RefreshImage::decode(f.bytes());
        QVERIFY(r);
        // Picks the decoded field named by the row; anything other than name1, name32 or map falls
        // through to NextMap.
        const QByteArray got = field == "name1"    ? r->PlayerName[1]
                               : field == "name32" ? r->PlayerName[32]
                               : field == "map"    ? r->CurrentMap
                                                   : r->NextMap;
        QCOMPARE(got, expected);
    }

    void wrongSizesRejected_data()
    {
        QTest::addColumn<int>("size");
        // A packet is exactly 1576 bytes. Both neighbouring sizes, an empty buffer and two packets
        // back to back (2 × 1576 = 3152) must all give no image.
        QTest::newRow("empty") << 0;
        QTest::newRow("one short") << 1575;
        QTest::newRow("one long") << 1577;
        QTest::newRow("two packets") << 3152;
    }
    void wrongSizesRejected()
    {
        QFETCH(int, size);
        QByteArray bytes = fullPacket().bytes();
        // resize either cuts the full packet or pads it with zero bytes to the row's size.
        bytes.resize(size, '\0');
        QVERIFY(!RefreshImage::decode(bytes));
    }
};

QTEST_GUILESS_MAIN(TestRefreshImage)
#include "tst_refresh_image.moc"
