/*
 * Tests DecodeUU, which reads legacy stored passwords, and PasswordVault, which turns passwords
 * into a protected "$MORVA1$" form using a key file and back again. init points MORVA_KEY_FILE at
 * a path named for the test, and each test calls PasswordVault::shared() after that, so it uses
 * that test's key. reveal takes a Legacy mode that says how a value without the protected prefix
 * is read: UU-decoded, or as plain text.
 */
#include "config/password_vault.h"
#include "config/uu_decode.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using morva::DecodeUU;
using morva::PasswordVault;

class TestPasswordVault : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;

private Q_SLOTS:
    // The first character gives the byte count, and trailing padding may be spaces, back-quotes or
    // absent. When the count is larger than the data, only what is there is decoded, and a zero
    // count gives nothing.
    void uuDecode_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QByteArray>("clear");
        QTest::newRow("empty") << QByteArray() << QByteArray();
        QTest::newRow("six bytes") << QByteArray("&<V5C<F5T") << QByteArray("secret");
        QTest::newRow("one byte, spaces") << QByteArray("!80  ") << QByteArray("a");
        QTest::newRow("one byte, back-quotes") << QByteArray("!80``") << QByteArray("a");
        QTest::newRow("ten bytes with space") << QByteArray("*<&%S<R!W;W)D(0``") << QByteArray("pass word!");
        QTest::newRow("zero bytes inside") << QByteArray("\"``$`") << QByteArray("\0\1", 2);
        QTest::newRow("zero bytes, spaces") << QByteArray("\"  $ ") << QByteArray("\0\1", 2);
        QTest::newRow("padding dropped") << QByteArray("!80") << QByteArray("a");
        QTest::newRow("count larger than data") << QByteArray("M<V5C") << QByteArray("sec");
        QTest::newRow("count only") << QByteArray("&") << QByteArray();
        QTest::newRow("zero count") << QByteArray("`<V5C") << QByteArray();
    }
    void uuDecode()
    {
        QFETCH(QByteArray, line);
        QFETCH(QByteArray, clear);
        QCOMPARE(DecodeUU(line), clear);
    }

    void init()
    {
        QVERIFY(m_dir.isValid());
        qputenv("MORVA_KEY_FILE", m_dir.filePath(QString::fromLatin1(QTest::currentTestFunction()) + ".key").toUtf8());
    }

    void protectedFormHidesThePassword_data()
    {
        QTest::addColumn<QByteArray>("clear");
        QTest::newRow("short") << QByteArray("secret");
        // 32 bytes, the size of one pad block.
        QTest::newRow("exactly a pad block") << QByteArray(32, 'x');
        QTest::newRow("8-bit and separators") << QByteArray("p\xe4ss=w;o[r]d\x01");
        QTest::newRow("long") << QByteArray(300, 'q');
    }
    void protectedFormHidesThePassword()
    {
        QFETCH(QByteArray, clear);
        PasswordVault& vault = PasswordVault::shared();
        const auto stored = vault.protect(clear);
        QVERIFY(stored);
        QVERIFY(PasswordVault::isProtected(*stored));
        QVERIFY(stored->startsWith("$MORVA1$"));
        // Neither the clear text nor its Base64 appears in the stored value, and it has no line
        // breaks, so it fits on one INI line.
        QVERIFY(!stored->contains(clear));
        QVERIFY(!stored->contains(clear.toBase64()));
        QVERIFY(!stored->contains('\n') && !stored->contains('\r'));
        const auto again = vault.protect(clear);
        QVERIFY(again && *again != *stored); // a fresh nonce every time
        // The legacy mode has no effect on a protected value: both modes give back the clear text.
        QCOMPARE(vault.reveal(*stored, PasswordVault::Legacy::UU), clear);
        QCOMPARE(vault.reveal(*again, PasswordVault::Legacy::Plain), clear);
    }

    void lengthIsHiddenWithinABlock()
    {
        PasswordVault& vault = PasswordVault::shared();
        // One byte and ten bytes give stored values of the same size, so the length shows only to
        // within a block.
        QCOMPARE(vault.protect("a")->size(), vault.protect("abcdefghij")->size());
    }

    void keyFileIsOwnerOnly()
    {
        PasswordVault& vault = PasswordVault::shared();
        QVERIFY(!QFile::exists(vault.keyFile()));
        // Reading a protected value never creates a key that could not open it anyway.
        QVERIFY(!vault.reveal("$MORVA1$AAAA", PasswordVault::Legacy::UU));
        QVERIFY(!QFile::exists(vault.keyFile()));
        QVERIFY(vault.protect("x"));
        QFile key(vault.keyFile());
        QVERIFY(key.exists());
        // The key is 32 bytes.
        QCOMPARE(key.size(), 32);
        // The user bits are masked off because Qt reports them separately for the current user;
        // what remains must be exactly owner read and write.
        QCOMPARE(key.permissions() & ~(QFile::ReadUser | QFile::WriteUser), QFile::ReadOwner | QFile::WriteOwner);
    }

    void legacyFormsAndEmpty()
    {
        PasswordVault& vault = PasswordVault::shared();
        QCOMPARE(vault.reveal("&<V5C<F5T", PasswordVault::Legacy::UU), QByteArray("secret"));
        QCOMPARE(vault.reveal("&<V5C<F5T", PasswordVault::Legacy::Plain), QByteArray("&<V5C<F5T"));
        QCOMPARE(vault.reveal({}, PasswordVault::Legacy::UU), QByteArray());
        // An empty password is stored as an empty value, and neither this nor reading an empty
        // value creates the key file.
        QCOMPARE(vault.protect({}), QByteArray());
        QVERIFY(!QFile::exists(vault.keyFile()));
    }

    void otherKeyOrTamperingReadsAsNothing()
    {
        const auto stored = PasswordVault::shared().protect("secret");
        QVERIFY(stored);
        QByteArray flipped = *stored;
        // Changing one character near the end gives nothing from reveal, as do text that is not
        // Base64 and the bare prefix.
        flipped[flipped.size() - 3] = flipped.at(flipped.size() - 3) == 'A' ? 'B' : 'A';
        QVERIFY(!PasswordVault::shared().reveal(flipped, PasswordVault::Legacy::UU));
        QVERIFY(!PasswordVault::shared().reveal("$MORVA1$not base64!", PasswordVault::Legacy::UU));
        QVERIFY(!PasswordVault::shared().reveal("$MORVA1$", PasswordVault::Legacy::UU));

        // A new MORVA_KEY_FILE makes shared() use another key, and a value stored with the first
        // key does not open with it.
        qputenv("MORVA_KEY_FILE", m_dir.filePath("another.key").toUtf8());
        PasswordVault& other = PasswordVault::shared();
        QVERIFY(other.protect("prime the other key"));
        QVERIFY(!other.reveal(*stored, PasswordVault::Legacy::UU));
    }

    void brokenKeyFileIsNotReplaced()
    {
        PasswordVault& vault = PasswordVault::shared();
        QFile key(vault.keyFile());
        QVERIFY(key.open(QIODevice::WriteOnly));
        key.write("short");
        key.close();
        // A key file of the wrong size makes protect fail and set lastError, and the file is left
        // as it was.
        QVERIFY(!vault.protect("secret"));
        QVERIFY(!vault.lastError().isEmpty());
        QVERIFY(key.open(QIODevice::ReadOnly));
        QCOMPARE(key.readAll(), QByteArray("short"));
    }
};

QTEST_GUILESS_MAIN(TestPasswordVault)
#include "tst_password_vault.moc"
