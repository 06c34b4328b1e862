#include "core/server_console.h"

#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <deque>

using namespace morva;

namespace {

// Lines of many lengths and colours, including empty ones, NUL and 8-bit bytes and line breaks.
ConsoleLine made(int n)
{
    QByteArray text = "(12:00:00) line " + QByteArray::number(n) + QByteArray(n % 97, char('a' + n % 26));
    if (n % 50 == 0)
        text.clear();
    if (n % 31 == 0)
        text.append(QByteArray("\0\x81\xfe", 3));
    if (n % 37 == 0)
        text.append("\r\nforged");
    const quint32 colours[] = {colour::Lime, colour::Aqua, colour::Yellow, 0x123456};
    return {text, colours[(n / 3) % 4]};
}

QByteArray shown(QByteArray text)
{
    return text.replace("\r", "<CR>").replace("\n", "<LF>");
}

// The lines the console must hold: the last max of those appended.
void compareHeld(const ServerConsole& console, const std::deque<ConsoleLine>& expected)
{
    QCOMPARE(console.count(), qsizetype(expected.size()));
    QCOMPARE(console.lines().size(), expected.size());
    qsizetype i = 0;
    for (const ConsoleLine& line : console.lines()) {
        QCOMPARE(line.text, expected[size_t(i)].text);
        QCOMPARE(line.rgb, expected[size_t(i)].rgb);
        QCOMPARE(console.text(i), QByteArrayView(expected[size_t(i)].text));
        ++i;
    }
}

} // namespace

class TestServerConsole : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Appended lines come back byte for byte, in their colours, with line breaks shown; the oldest leave
    // the top one per line beyond the limit, across the console's internal chunk boundaries.
    void keepsTheLastLinesInOrder_data()
    {
        QTest::addColumn<int>("max");
        QTest::addColumn<int>("appended");
        const int chunk = int(ServerConsole::ChunkLines);
        QTest::newRow("under the limit") << 20000 << 3 * chunk + 5;
        QTest::newRow("one line") << 1 << 2 * chunk + 3;
        QTest::newRow("a chunk less one") << chunk - 1 << 3 * chunk;
        QTest::newRow("one chunk") << chunk << 3 * chunk + 1;
        QTest::newRow("a chunk and one") << chunk + 1 << 4 * chunk - 1;
        QTest::newRow("odd limit") << 777 << 5 * chunk + 17;
    }
    void keepsTheLastLinesInOrder()
    {
        QFETCH(int, max);
        QFETCH(int, appended);
        ServerConsole console;
        console.setMaxLines(max);
        QSignalSpy appendedSpy(&console, &ServerConsole::lineAppended);
        QSignalSpy dropped(&console, &ServerConsole::linesDropped);
        std::deque<ConsoleLine> expected;
        for (int n = 0; n < appended; ++n) {
            const ConsoleLine line = made(n);
            console.append(line.text, line.rgb);
            expected.push_back({shown(line.text), line.rgb});
            if (qsizetype(expected.size()) > max)
                expected.pop_front();
            QCOMPARE(console.text(console.count() - 1), QByteArrayView(expected.back().text));
        }
        compareHeld(console, expected);
        QCOMPARE(appendedSpy.size(), appended);
        const ConsoleLine last = appendedSpy.last().at(0).value<ConsoleLine>();
        QCOMPARE(last.text, expected.back().text);
        QCOMPARE(last.rgb, expected.back().rgb);
        QCOMPARE(dropped.size(), qMax(0, appended - max));
        for (const QList<QVariant>& d : dropped)
            QCOMPARE(d.at(0).value<qsizetype>(), qsizetype(1));
    }

    // A lower limit drops the excess at once in one signal; clearing empties the console and it fills
    // again from the start.
    void lowerLimitAndClear()
    {
        ServerConsole console;
        std::deque<ConsoleLine> expected;
        for (int n = 0; n < 3000; ++n) {
            const ConsoleLine line = made(n);
            console.append(line.text, line.rgb);
            expected.push_back({shown(line.text), line.rgb});
        }
        QSignalSpy dropped(&console, &ServerConsole::linesDropped);
        console.setMaxLines(1500);
        QCOMPARE(dropped.size(), 1);
        QCOMPARE(dropped.first().at(0).value<qsizetype>(), qsizetype(1500));
        expected.erase(expected.begin(), expected.begin() + 1500);
        compareHeld(console, expected);

        QSignalSpy cleared(&console, &ServerConsole::cleared);
        console.clear();
        QCOMPARE(cleared.size(), 1);
        QCOMPARE(console.count(), 0);
        QVERIFY(console.lines().empty());
        QVERIFY(console.text(0).isEmpty());
        console.append("again", colour::Silver);
        compareHeld(console, {{"again", colour::Silver}});
    }

    // Long lines: at most maxBytes() of lines are held (a line feed counted for each), the oldest
    // leaving first, the newest always kept; the memory stays near the bound whatever the lengths.
    void keepsABoundOfBytes_data()
    {
        QTest::addColumn<qsizetype>("maxBytes");
        QTest::addColumn<QList<qsizetype>>("lengths"); // of the lines appended, in turn
        QTest::addColumn<int>("appended");

        const qsizetype piece = 64 * 1024; // a server's line without CR LF, cut
        QTest::newRow("pieces of a line past 16 MB") << ServerConsole::DefaultMaxBytes << QList<qsizetype>{piece}
                                                     << 2 * int(ServerConsole::DefaultMaxBytes / piece);
        QTest::newRow("pieces and short lines")
            << ServerConsole::DefaultMaxBytes << QList<qsizetype>{piece, 20, piece, piece, 0, 300} << 1500;
        QTest::newRow("lines of the bound and one more")
            << qsizetype(1000) << QList<qsizetype>{999, 1000, 5, 998, 1} << 40;
        QTest::newRow("every line above the bound") << qsizetype(100) << QList<qsizetype>{150, 3000} << 10;
        QTest::newRow("short lines, a small bound") << qsizetype(5000) << QList<qsizetype>{17, 3, 40} << 5000;
    }
    void keepsABoundOfBytes()
    {
        QFETCH(qsizetype, maxBytes);
        QFETCH(QList<qsizetype>, lengths);
        QFETCH(int, appended);
        ServerConsole console;
        console.setMaxBytes(maxBytes);
        QSignalSpy dropped(&console, &ServerConsole::linesDropped);
        std::deque<ConsoleLine> expected;
        qsizetype expectedBytes = 0;
        qsizetype droppedSum = 0;
        for (int n = 0; n < appended; ++n) {
            QByteArray text = QByteArray::number(n) + ':';
            text.append(
                QByteArray(std::max<qsizetype>(0, lengths[n % lengths.size()] - text.size()), char('a' + n % 26)));
            const quint32 rgb = n % 3 ? colour::Lime : colour::Yellow;
            console.append(text, rgb);
            expected.push_back({text, rgb});
            expectedBytes += text.size() + 1;
            while (qsizetype(expected.size()) > ServerConsole::DefaultMaxLines ||
                   (expectedBytes > maxBytes && expected.size() > 1)) {
                expectedBytes -= expected.front().text.size() + 1;
                expected.pop_front();
            }
            QCOMPARE(console.bytes(), expectedBytes);
            QCOMPARE(console.count(), qsizetype(expected.size()));
            QCOMPARE(console.text(console.count() - 1), QByteArrayView(text));
            QVERIFY(console.bytes() <= maxBytes || console.count() == 1);
            // What the texts cost beyond the bound: the first chunk's gone lines and the last's room.
            QVERIFY2(console.allocatedBytes() <= std::max(maxBytes, console.bytes()) + 4 * ServerConsole::ChunkBytes,
                     QByteArray::number(console.allocatedBytes()).constData());
            if (!dropped.isEmpty()) {
                QCOMPARE(dropped.size(), 1); // one signal per append at most
                droppedSum += dropped.takeFirst().at(0).value<qsizetype>();
            }
            QCOMPARE(droppedSum, n + 1 - console.count());
        }
        compareHeld(console, expected);
    }

    // A lower byte bound drops the excess at once, in one signal, and keeps the newest line even when
    // it alone is larger.
    void lowerByteBound()
    {
        ServerConsole console;
        for (int n = 0; n < 100; ++n)
            console.append(QByteArray::number(n).rightJustified(99, '.'));
        QCOMPARE(console.bytes(), 100 * 100);
        QSignalSpy dropped(&console, &ServerConsole::linesDropped);
        console.setMaxBytes(2550);
        QCOMPARE(dropped.size(), 1);
        QCOMPARE(dropped.first().at(0).value<qsizetype>(), 75);
        QCOMPARE(console.count(), 25);
        QCOMPARE(console.text(0).toByteArray(), QByteArray("75").rightJustified(99, '.'));
        console.setMaxBytes(10);
        QCOMPARE(console.count(), 1);
        QCOMPARE(console.text(0).toByteArray(), QByteArray("99").rightJustified(99, '.'));
        QCOMPARE(console.bytes(), 100);
    }

    // Every block of short lines has one size, so a freed block is what the next chunk takes: a
    // console turning over does not fragment the heap. A long line has a block of its own size, and
    // a block left mostly empty before it gives back its room.
    void blocksOfShortLinesHaveOneSize()
    {
        ServerConsole one;
        one.append("x");
        const qsizetype block = one.allocatedBytes();
        QVERIFY(block >= 1024);
        ServerConsole console;
        console.setMaxLines(3 * ServerConsole::ChunkLines + 7);
        for (int n = 0; n < 10 * int(ServerConsole::ChunkLines); ++n) {
            console.append("load " + QByteArray::number(n) + ' ' + QByteArray(n % 50, 'p'));
            QCOMPARE(console.allocatedBytes() % block, 0);
        }
        QVERIFY(console.allocatedBytes() >= 4 * block);

        ServerConsole mixed;
        mixed.append("short");
        const QByteArray longLine(block, 'l');
        mixed.append(longLine);
        QCOMPARE(mixed.allocatedBytes(), qsizetype(sizeof "short") + longLine.size() + 1);
        mixed.append("short again");
        QCOMPARE(mixed.allocatedBytes(), qsizetype(sizeof "short") + longLine.size() + 1 + block);
    }
};

QTEST_GUILESS_MAIN(TestServerConsole)
#include "tst_server_console.moc"
