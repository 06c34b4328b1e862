#include "core/wildcard.h"

#include <QRandomGenerator>
#include <QTest>

using morva::BenneVan;

namespace {

// The plain recursive definition the fast matcher must agree with.
bool reference(QByteArrayView p, QByteArrayView t)
{
    if (p.isEmpty())
        return t.isEmpty();
    if (p[0] == '*') {
        for (qsizetype k = 0; k <= t.size(); ++k)
            if (reference(p.sliced(1), t.sliced(k)))
                return true;
        return false;
    }
    if (t.isEmpty())
        return false;
    if (p[0] != '?' && p[0] != t[0])
        return false;
    return reference(p.sliced(1), t.sliced(1));
}

} // namespace

class TestWildcard : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cases_data()
    {
        QTest::addColumn<QByteArray>("pattern");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("match");
        QTest::newRow("empty both") << QByteArray() << QByteArray() << true;
        QTest::newRow("empty pattern") << QByteArray() << QByteArray("x") << false;
        QTest::newRow("star empty") << QByteArray("*") << QByteArray() << true;
        QTest::newRow("star any") << QByteArray("*") << QByteArray("anything") << true;
        QTest::newRow("double star") << QByteArray("**") << QByteArray("ab") << true;
        QTest::newRow("? empty") << QByteArray("?") << QByteArray() << false;
        QTest::newRow("? one") << QByteArray("?") << QByteArray("a") << true;
        QTest::newRow("? two") << QByteArray("?") << QByteArray("ab") << false;
        QTest::newRow("case") << QByteArray("a*") << QByteArray("A") << false;
        QTest::newRow("say") << QByteArray("(??:??:??) /say *") << QByteArray("(12:34:56) /say hello") << true;
        QTest::newRow("say no space") << QByteArray("(??:??:??) /say *") << QByteArray("(12:34:56) /say") << false;
        QTest::newRow("short time") << QByteArray("(??:??:??) /say *") << QByteArray("(1:34:56) /say x") << false;
        QTest::newRow("login") << QByteArray("*Succesfully logged in*") << QByteArray("Succesfully logged in.") << true;
        QTest::newRow("max players") << QByteArray("Max players is *") << QByteArray("Max players is 16") << true;
        QTest::newRow("leading space") << QByteArray("Max players is *") << QByteArray(" Max players is 16") << false;
        QTest::newRow("kill") << QByteArray("(??:??:??) (?) * killed (?) * with *")
                              << QByteArray("(20:01:02) (1) Alpha killed (2) Bravo with Ak-74") << true;
        QTest::newRow("drive path") << QByteArray("*:\\*") << QByteArray("C:\\scripts\\a.txt") << true;
        QTest::newRow("relative path") << QByteArray("*:\\*") << QByteArray("script\\a.txt") << false;
        QTest::newRow("name wildcard") << QByteArray("(??:??:??) [A*]*") << QByteArray("(10:00:00) [Anna] hi") << true;
        QTest::newRow("byte 129") << QByteArray("(??:??:??) \x81<*") << QByteArray("(10:00:00) \x81<x>") << true;
        QTest::newRow("star then literal") << QByteArray("*ab") << QByteArray("aab") << true;
        QTest::newRow("literal ?") << QByteArray("a?c") << QByteArray("a?c") << true;
    }
    void cases()
    {
        QFETCH(QByteArray, pattern);
        QFETCH(QByteArray, text);
        QFETCH(bool, match);
        QCOMPARE(BenneVan(pattern, text), match);
    }

    void agreesWithReference()
    {
        auto* rng = QRandomGenerator::global();
        const char alphabet[] = {'a', 'b', '*', '?'};
        for (int i = 0; i < 40000; ++i) {
            QByteArray p, t;
            const int pl = rng->bounded(8), tl = rng->bounded(9);
            for (int k = 0; k < pl; ++k)
                p.append(alphabet[rng->bounded(4)]);
            for (int k = 0; k < tl; ++k)
                t.append(alphabet[rng->bounded(3) == 0 ? 1 : rng->bounded(2)]);
            if (BenneVan(p, t) != reference(p, t))
                QFAIL(qPrintable(
                    QStringLiteral("pattern '%1' text '%2'").arg(QString::fromLatin1(p), QString::fromLatin1(t))));
        }
    }

    void manyStarsStayFast()
    {
        // A player named with 24 '*' put into a chat pattern must still answer at once.
        const QByteArray pattern = "(??:??:??) [" + QByteArray(24, '*') + "]x";
        const QByteArray text = "(10:00:00) [" + QByteArray(1000, 'a') + "]";
        QVERIFY(!BenneVan(pattern, text));
    }
};

QTEST_GUILESS_MAIN(TestWildcard)
#include "tst_wildcard.moc"
