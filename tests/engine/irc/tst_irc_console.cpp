/*
 * Checks that IrcConsole keeps its lines within both a line bound and a byte bound as lines are
 * appended. Each data row sets the bounds, a repeating cycle of line lengths and an append count.
 * The test trims its own deque model from the front by the same rule, then compares bytes, line
 * count, newest line and the linesDropped total after every append.
 */
#include "irc/irc_console.h"

#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <deque>

using morva::IrcConsole;

class tst_IrcConsole : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A bot flooded by its server: at most maxLines() lines and maxBytes() bytes of them are held (a
    // line feed counted for each), the oldest leaving first in one signal per append, the newest
    // always kept.
    void keepsABoundOfLinesAndBytes_data()
    {
        QTest::addColumn<qsizetype>("maxLines");
        QTest::addColumn<qsizetype>("maxBytes");
        QTest::addColumn<QList<qsizetype>>("lengths"); // of the lines appended, in turn
        QTest::addColumn<int>("appended");

        const qsizetype longest = 8701; // an IRC line at its bound, without CR LF
        QTest::newRow("long lines past 16 MB")
            << IrcConsole::DefaultMaxLines << IrcConsole::DefaultMaxBytes << QList<qsizetype>{longest} << 2500;
        QTest::newRow("short lines past the line bound")
            << qsizetype(100) << IrcConsole::DefaultMaxBytes << QList<qsizetype>{30, 0, 60} << 350;
        QTest::newRow("both bounds in turn")
            << qsizetype(10) << qsizetype(3000) << QList<qsizetype>{50, 900, 10} << 200;
        QTest::newRow("a line above the bound") << qsizetype(10) << qsizetype(100) << QList<qsizetype>{20, 500} << 9;
    }
    void keepsABoundOfLinesAndBytes()
    {
        QFETCH(qsizetype, maxLines);
        QFETCH(qsizetype, maxBytes);
        QFETCH(QList<qsizetype>, lengths);
        QFETCH(int, appended);
        IrcConsole console;
        console.setMaxLines(maxLines);
        console.setMaxBytes(maxBytes);
        QSignalSpy dropped(&console, &IrcConsole::linesDropped);
        std::deque<QByteArray> expected;
        qsizetype expectedBytes = 0;
        qsizetype droppedSum = 0;
        for (int n = 0; n < appended; ++n) {
            QByteArray line = QByteArray::number(n) + ':';
            // Pads the "n:" prefix with 'x' to the row's length; where the prefix is already
            // longer, as with length 0, no padding is added.
            line.append(QByteArray(std::max<qsizetype>(0, lengths[n % lengths.size()] - line.size()), 'x'));
            console.append(line);
            expected.push_back(line);
            // Each line costs one extra byte for its line feed: a 20-byte line adds 21.
            expectedBytes += line.size() + 1;
            // Trims for the byte bound only while more than one line is held, so a single 500-byte
            // line stays above a bound of 100.
            while (qsizetype(expected.size()) > maxLines || (expectedBytes > maxBytes && expected.size() > 1)) {
                expectedBytes -= expected.front().size() + 1;
                expected.pop_front();
            }
            QCOMPARE(console.bytes(), expectedBytes);
            QCOMPARE(console.lines().size(), qsizetype(expected.size()));
            QCOMPARE(console.lines().constLast(), line);
            QVERIFY(console.bytes() <= maxBytes || console.lines().size() == 1);
            if (!dropped.isEmpty()) {
                // An append that drops lines emits exactly one signal, carrying how many it
                // dropped.
                QCOMPARE(dropped.size(), 1);
                droppedSum += dropped.takeFirst().at(0).value<qsizetype>();
            }
            // In the "short lines past the line bound" row, 350 appends with 100 held means 250
            // were dropped in total.
            QCOMPARE(droppedSum, n + 1 - console.lines().size());
        }
        QVERIFY(std::equal(expected.begin(), expected.end(), console.lines().begin(), console.lines().end()));
    }
};

QTEST_GUILESS_MAIN(tst_IrcConsole)
#include "tst_irc_console.moc"
