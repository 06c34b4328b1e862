/*
 * Checks the one-time-code helpers against published test vectors: base32 encoding and decoding,
 * refusal of text that no encoding produces, HOTP for successive counters, TOTP at fixed times in
 * eight and six digits, the thirty-second time step, and the otpauth URI built for an account.
 * Each slot calls the totp functions directly and shares no state with the others.
 */
#include "web/totp.h"

#include <QTest>

using namespace morva;

class TestTotp : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // RFC 4648's own examples, and the bytes come back from the text with or without padding.
    void base32RoundTrips_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("empty") << QByteArray() << QByteArray();
        QTest::newRow("f") << QByteArray("f") << QByteArray("MY");
        QTest::newRow("fo") << QByteArray("fo") << QByteArray("MZXQ");
        QTest::newRow("foo") << QByteArray("foo") << QByteArray("MZXW6");
        QTest::newRow("foob") << QByteArray("foob") << QByteArray("MZXW6YQ");
        QTest::newRow("fooba") << QByteArray("fooba") << QByteArray("MZXW6YTB");
        QTest::newRow("foobar") << QByteArray("foobar") << QByteArray("MZXW6YTBOI");
        // Five 0xff bytes are 40 one bits, exactly eight 5-bit groups of value 31, each the
        // alphabet's last character; no padding is needed.
        QTest::newRow("all bits") << QByteArray(5, '\xff') << QByteArray("77777777");
        QTest::newRow("RFC 6238 key") << QByteArray("12345678901234567890")
                                      << QByteArray("GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ");
    }
    void base32RoundTrips()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, text);
        QCOMPARE(totp::base32Encode(bytes), text);
        QCOMPARE(totp::base32Decode(text), std::optional<QByteArray>(bytes));
        // Decoding also accepts lower case.
        QCOMPARE(totp::base32Decode(text.toLower()), std::optional<QByteArray>(bytes));
        // The pad count is (8 - size % 8) % 8: "MY" gets six '=', "MZXW6YTB" of eight gets none,
        // and the empty text stays empty.
        const QByteArray padded = text + QByteArray((8 - text.size() % 8) % 8, '=');
        QCOMPARE(totp::base32Decode(padded), std::optional<QByteArray>(bytes));
    }

    void base32RefusesWhatNoEncodingGives_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("digit 1") << QByteArray("MZXW1");
        QTest::newRow("digit 0") << QByteArray("MZ0Q");
        QTest::newRow("digit 8") << QByteArray("MZX8");
        QTest::newRow("space inside") << QByteArray("MZ XQ");
        // Unpadded lengths of 1, 3 or 6 modulo 8 cannot come from whole bytes, so they are refused
        // rather than truncated.
        QTest::newRow("one character") << QByteArray("M");
        QTest::newRow("three characters") << QByteArray("MZX");
        QTest::newRow("six characters") << QByteArray("MZXW6Y");
        // Bits left over after the last whole byte must be zero; the last character here sets one
        // of them.
        QTest::newRow("stray bits after one byte") << QByteArray("MZ");    // "MY" is "f"
        QTest::newRow("stray bits after two bytes") << QByteArray("MZXR"); // "MZXQ" is "fo"
        // '=' may only end the text.
        QTest::newRow("padding inside") << QByteArray("MY==MY==");
    }
    void base32RefusesWhatNoEncodingGives()
    {
        QFETCH(QByteArray, text);
        QCOMPARE(totp::base32Decode(text), std::nullopt);
    }

    // RFC 4226 appendix D: the secret "12345678901234567890", counters 0 to 9.
    void hotpMatchesTheRfc()
    {
        const QByteArray key = "12345678901234567890";
        const QList<QByteArray> expected = {"755224", "287082", "359152", "969429", "338314",
                                            "254676", "287922", "162583", "399871", "520489"};
        for (int i = 0; i < expected.size(); ++i)
            QCOMPARE(totp::hotp(key, quint64(i)), expected[i]);
    }

    // RFC 6238 appendix B, SHA1: eight digits there; six digits are their last six.
    void totpMatchesTheRfc_data()
    {
        QTest::addColumn<qint64>("time");
        QTest::addColumn<QByteArray>("eight");
        QTest::newRow("59") << qint64(59) << QByteArray("94287082");
        QTest::newRow("1111111109") << qint64(1111111109) << QByteArray("07081804");
        QTest::newRow("1111111111") << qint64(1111111111) << QByteArray("14050471");
        QTest::newRow("1234567890") << qint64(1234567890) << QByteArray("89005924");
        QTest::newRow("2000000000") << qint64(2000000000) << QByteArray("69279037");
        // A time past the 32-bit range checks that the step counter is computed in 64 bits.
        QTest::newRow("20000000000") << qint64(20000000000) << QByteArray("65353130");
    }
    void totpMatchesTheRfc()
    {
        QFETCH(qint64, time);
        QFETCH(QByteArray, eight);
        const QByteArray key = "12345678901234567890";
        QCOMPARE(totp::totpAt(key, time, 8), eight);
        // With no digit count the code has six digits, which equal the last six of the eight-digit
        // code because both are the same number reduced modulo a power of ten.
        QCOMPARE(totp::totpAt(key, time), eight.right(6));
    }

    void timeStepsAreThirtySeconds()
    {
        QCOMPARE(totp::timeStep(0), 0);
        QCOMPARE(totp::timeStep(29), 0);
        QCOMPARE(totp::timeStep(30), 1);
        QCOMPARE(totp::timeStep(59), 1);
        // One second before zero is step -1, not 0: the division floors instead of truncating
        // toward zero as C++ integer division does.
        QCOMPARE(totp::timeStep(-1), -1);
    }

    void uriNamesTheAccountPercentEncoded()
    {
        QCOMPARE(totp::otpauthUri(QStringLiteral("anna"), "JBFHX9CSUMMI2IFV"),
                 QByteArray("otpauth://totp/MORVA:anna?secret=JBFHX9CSUMMI2IFV&issuer=MORVA&algorithm=SHA1&"
                            "digits=6&period=30"));
        const QByteArray odd = totp::otpauthUri(QStringLiteral("a b&c?d:é"), "AA");
        // Each character that could break the label or the query, space, &, ? and :, is
        // percent-encoded, and é goes as its UTF-8 bytes.
        QVERIFY2(odd.startsWith("otpauth://totp/MORVA:a%20b%26c%3Fd%3A%C3%A9?secret=AA&"), odd.constData());
    }
};

QTEST_GUILESS_MAIN(TestTotp)
#include "tst_totp.moc"
