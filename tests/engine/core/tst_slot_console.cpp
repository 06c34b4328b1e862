#include "core/slot_console.h"

#include <QSignalSpy>
#include <QTest>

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
void compareHeld(const SlotConsole& console, const std::deque<ConsoleLine>& expected)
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

class TestSlotConsole : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Appended lines come back byte for byte, in their colours, with line breaks shown; the oldest leave
    // the top one per line beyond the limit, across the console's internal chunk boundaries.
    void keepsTheLastLinesInOrder_data()
    {
        QTest::addColumn<int>("max");
        QTest::addColumn<int>("appended");
        const int chunk = int(SlotConsole::ChunkLines);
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
        SlotConsole console;
        console.setMaxLines(max);
        QSignalSpy appendedSpy(&console, &SlotConsole::lineAppended);
        QSignalSpy dropped(&console, &SlotConsole::linesDropped);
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
        SlotConsole console;
        std::deque<ConsoleLine> expected;
        for (int n = 0; n < 3000; ++n) {
            const ConsoleLine line = made(n);
            console.append(line.text, line.rgb);
            expected.push_back({shown(line.text), line.rgb});
        }
        QSignalSpy dropped(&console, &SlotConsole::linesDropped);
        console.setMaxLines(1500);
        QCOMPARE(dropped.size(), 1);
        QCOMPARE(dropped.first().at(0).value<qsizetype>(), qsizetype(1500));
        expected.erase(expected.begin(), expected.begin() + 1500);
        compareHeld(console, expected);

        QSignalSpy cleared(&console, &SlotConsole::cleared);
        console.clear();
        QCOMPARE(cleared.size(), 1);
        QCOMPARE(console.count(), 0);
        QVERIFY(console.lines().empty());
        QVERIFY(console.text(0).isEmpty());
        console.append("again", colour::Silver);
        compareHeld(console, {{"again", colour::Silver}});
    }
};

QTEST_GUILESS_MAIN(TestSlotConsole)
#include "tst_slot_console.moc"
