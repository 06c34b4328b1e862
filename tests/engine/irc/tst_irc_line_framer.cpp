#include "irc/irc_client.h"
#include "irc/irc_line_framer.h"

#include <QTest>

using morva::IrcClient;
using morva::IrcLineFramer;

namespace {

// What comes out of the framer: "L:" and a line's text, or "T" for a line that passed the bound.
QList<QByteArray> drain(IrcLineFramer& framer, qsizetype bound)
{
    QList<QByteArray> out;
    QByteArray line;
    for (;;) {
        const IrcLineFramer::Next n = framer.next(line);
        if (n == IrcLineFramer::Next::Waiting)
            break;
        out << (n == IrcLineFramer::Next::Line ? "L:" + line : QByteArray("T"));
    }
    if (framer.buffered() >= bound)
        out << "held " + QByteArray::number(framer.buffered()); // a complete line or too much was kept
    return out;
}

} // namespace

class tst_IrcLineFramer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Every stream is fed in two pieces split at each byte, and byte by byte: the lines come out the
    // same, fewer than the bound bytes stay held, and no byte is searched twice.
    void cutsAtEveryBoundary_data()
    {
        QTest::addColumn<qsizetype>("bound");
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<QList<QByteArray>>("expected");
        QTest::addColumn<qsizetype>("held"); // bytes of an unended line left at the end

        using L = QList<QByteArray>;
        QTest::newRow("LF, CR LF and an unended tail")
            << qsizetype(8) << QByteArray("a\nb\r\nc") << L{"L:a", "L:b"} << qsizetype(1);
        QTest::newRow("empty lines") << qsizetype(8) << QByteArray("\n\r\n\n") << L{"L:", "L:", "L:"} << qsizetype(0);
        QTest::newRow("a CR elsewhere is a byte of the line")
            << qsizetype(8) << QByteArray("\ra\rb\r\r\n") << L{"L:\ra\rb\r"} << qsizetype(0);
        QTest::newRow("the bound with LF")
            << qsizetype(8) << QByteArray("1234567\nok\n") << L{"L:1234567", "L:ok"} << qsizetype(0);
        QTest::newRow("the bound with CR LF")
            << qsizetype(8) << QByteArray("123456\r\nok\n") << L{"L:123456", "L:ok"} << qsizetype(0);
        QTest::newRow("one over with LF")
            << qsizetype(8) << QByteArray("12345678\nok\n") << L{"T", "L:ok"} << qsizetype(0);
        QTest::newRow("one over with CR LF")
            << qsizetype(8) << QByteArray("1234567\r\nok\n") << L{"T", "L:ok"} << qsizetype(0);
        QTest::newRow("a line that never ends") << qsizetype(8) << QByteArray(40, 'x') << L{"T"} << qsizetype(0);
        QTest::newRow("long lines in a row, then short ones")
            << qsizetype(8) << QByteArray(20, 'x') + "\n" + QByteArray(9, 'y') + "\nz\n\nw" << L{"T", "T", "L:z", "L:"}
            << qsizetype(1);
        QTest::newRow("a long line's end, then the bound") << qsizetype(8) << QByteArray(9, 'x') + "\n1234567\n"
                                                           << L{"T", "L:1234567"} << qsizetype(0);
        QTest::newRow("tail just under the bound")
            << qsizetype(8) << QByteArray("ok\n1234567") << L{"L:ok"} << qsizetype(7);

        const QByteArray head = ":n!u@h PRIVMSG #chan :";
        const qsizetype text = IrcClient::MaxLineBytes - head.size() - 2;
        QTest::newRow("the protocol's bound")
            << IrcClient::MaxLineBytes
            << head + QByteArray(text, 'a') + "\r\n" + head + QByteArray(text + 1, 'b') + "\r\nPING :x\r\n"
            << L{"L:" + head + QByteArray(text, 'a'), "T", "L:PING :x"} << qsizetype(0);
    }
    void cutsAtEveryBoundary()
    {
        QFETCH(qsizetype, bound);
        QFETCH(QByteArray, stream);
        QFETCH(QList<QByteArray>, expected);
        QFETCH(qsizetype, held);

        const qsizetype step = stream.size() > 100 ? 97 : 1; // the long row: a split every few bytes
        for (qsizetype at = 0; at <= stream.size(); at += step) {
            IrcLineFramer framer(bound);
            framer.append(QByteArrayView(stream).first(at));
            QList<QByteArray> got = drain(framer, bound);
            framer.append(QByteArrayView(stream).sliced(at));
            got += drain(framer, bound);
            QVERIFY2(got == expected,
                     qPrintable("split at " + QString::number(at) + ": " + QString::fromLatin1(got.join('|'))));
            QCOMPARE(framer.buffered(), held);
            QVERIFY(framer.searched() <= stream.size());
        }

        IrcLineFramer framer(bound);
        QList<QByteArray> got;
        for (const char c : stream) {
            framer.append(QByteArrayView(&c, 1));
            got += drain(framer, bound);
        }
        QCOMPARE(got, expected);
        QCOMPARE(framer.buffered(), held);
        // Each byte searched once at most, however the stream is cut.
        QVERIFY2(framer.searched() <= stream.size(), QByteArray::number(framer.searched()).constData());

        framer.clear();
        QCOMPARE(framer.buffered(), 0);
        framer.append("after\n");
        QCOMPARE(drain(framer, bound), QList<QByteArray>{"L:after"});
    }
};

QTEST_GUILESS_MAIN(tst_IrcLineFramer)
#include "tst_irc_line_framer.moc"
