/*
 * Tests LineFramer, which cuts a byte stream into lines ended only by CR LF and caps each line at
 * a maximum length, so a long line comes out in pieces. Each piece is flagged by whether it starts
 * a line and whether CR LF ended it. `framing` appends chunks one read at a time and drains
 * `takeLine` after each one. It then expects the unended remainder from `takeRest`, after which
 * nothing stays buffered. Further tests cover taking a counted run of packet bytes after a line,
 * and `showLineBreaks`, which makes CR and LF visible.
 */
#include "core/line_framer.h"

#include <QTest>

using namespace morva;

using Chunks = QList<QByteArray>;

class TestLineFramer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Lines as "text|flags": s when it starts a line, e when CR LF ended it.
    void framing_data()
    {
        QTest::addColumn<int>("max");
        QTest::addColumn<Chunks>("chunks");
        QTest::addColumn<QList<QByteArray>>("lines");
        QTest::addColumn<QByteArray>("rest");

        QTest::newRow("CR LF ends a line")
            << 64 << Chunks{"one\r\ntwo\r\n"} << QList<QByteArray>{"one|se", "two|se"} << QByteArray();
        QTest::newRow("a lone LF or CR is a byte of the line")
            << 64 << Chunks{"x\n/kickall\r/y\r\n"} << QList<QByteArray>{"x\n/kickall\r/y|se"} << QByteArray();
        // "one\r" ends a read, so its CR waits for the next read. The "\n" completes CR LF. Later
        // "two\r" followed by "\r\n" leaves the first CR as a byte of the line "two\r".
        QTest::newRow("CR LF split between reads")
            << 64 << Chunks{"one\r", "\ntwo\r", "\r\n"} << QList<QByteArray>{"one|se", "two\r|se"} << QByteArray();
        QTest::newRow("empty lines") << 64 << Chunks{"\r\n\r\n"} << QList<QByteArray>{"|se", "|se"} << QByteArray();
        QTest::newRow("an unended line waits")
            << 64 << Chunks{"done\r\nhalf a li"} << QList<QByteArray>{"done|se"} << QByteArray("half a li");
        // With max 4, "abcdefghij" gives "abcd" (starts, does not end), then "efgh" (neither),
        // then "ij", which CR LF ends.
        QTest::newRow("a long line in pieces")
            << 4 << Chunks{"abcdefghij\r\n"} << QList<QByteArray>{"abcd|s", "efgh|", "ij|e"} << QByteArray();
        QTest::newRow("exactly the limit is one line")
            << 4 << Chunks{"abcd\r\nefgh", "\r\n"} << QList<QByteArray>{"abcd|se", "efgh|se"} << QByteArray();
        // "efgh" is exactly the bound, and CR LF follows it, so it carries the end flag itself
        // rather than being followed by an empty piece.
        QTest::newRow("a multiple of the limit has no empty last piece")
            << 4 << Chunks{"abcdefgh\r\n"} << QList<QByteArray>{"abcd|s", "efgh|e"} << QByteArray();
        // "abc\r" fills the bound of 4, but its CR may begin CR LF, so no piece is given until the
        // "\n" arrives. The line is then "abc", whole.
        QTest::newRow("a piece never splits CR LF")
            << 4 << Chunks{"abc\r", "\nx\r\n"} << QList<QByteArray>{"abc|se", "x|se"} << QByteArray();
        // "abcd" can go out because a line at least 8 bytes long cannot end within it. "efgh" is
        // held because CR LF right after it would end the line there.
        QTest::newRow("an unended long line gives what cannot end sooner")
            << 4 << Chunks{"abcdefgh"} << QList<QByteArray>{"abcd|s"} << QByteArray("efgh");
    }

    void framing()
    {
        QFETCH(int, max);
        QFETCH(Chunks, chunks);
        QFETCH(QList<QByteArray>, lines);
        QFETCH(QByteArray, rest);
        LineFramer framer(max);
        QList<QByteArray> got;
        for (const QByteArray& c : chunks) {
            framer.append(c);
            LineFramer::Line line;
            // Lines are drained after every append, so rows whose lines cross chunk boundaries
            // test what the framer holds between reads.
            while (framer.takeLine(line))
                got << line.text + '|' + (line.startsLine ? "s" : "") + (line.endsLine ? "e" : "");
        }
        QCOMPARE(got, lines);
        // `takeRest` hands back the unended bytes and clears them, which is why `buffered` must
        // read 0 on the next line.
        QCOMPARE(framer.takeRest(), rest);
        QCOMPARE(framer.buffered(), 0);
    }

    // A refresh packet after its line is taken by length, CR LF bytes inside it included.
    void packetBytesAfterALine()
    {
        LineFramer framer;
        // The length 6 is given because the packet holds CR and LF bytes that a plain string end
        // would not mark.
        framer.append(QByteArray("REFRESHX\r\n") + QByteArray("\r\n\n\r12", 6) + "next\r\n");
        LineFramer::Line line;
        QVERIFY(framer.takeLine(line));
        QVERIFY(line.whole());
        QByteArray packet;
        // Asking for more bytes than are buffered fails and consumes nothing: the next call still
        // gets all six.
        QVERIFY(!framer.takeBytes(100, packet));
        QVERIFY(framer.takeBytes(6, packet));
        QCOMPARE(packet, QByteArray("\r\n\n\r12"));
        QVERIFY(framer.takeLine(line));
        QCOMPARE(line.text, QByteArray("next"));
    }

    void lineBreaksShown()
    {
        // A CR LF pair is shown as both marks, CR first.
        QCOMPARE(LineFramer::showLineBreaks("a\nb\rc\r\n"), QByteArray("a<LF>b<CR>c<CR><LF>"));
        QCOMPARE(LineFramer::showLineBreaks("plain"), QByteArray("plain"));
    }
};

QTEST_GUILESS_MAIN(TestLineFramer)
#include "tst_line_framer.moc"
