/*
 * Tests IniFile: parsing bytes into sections and keys, lookups, edits in place, serialization with
 * CRLF line ends, and loading and saving files. Lookups ignore letter case in section and key
 * names but keep the spelling that is stored. Duplicate sections merge, and the first of two
 * duplicate keys wins. The failed-save test caps the process's file size so a write stops part
 * way, then checks that the old file survives and no other file is left.
 */
#include "config/ini_file.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>

using morva::IniFile;

class TestIniFile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The rows cover these cases: the key is trimmed but the value is kept raw, the value starts
    // after the first '=', and a line without '=' or before any section yields no key.
    void lookup_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("section");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<bool>("present");
        QTest::addColumn<QByteArray>("value");
        QTest::newRow("plain") << QByteArray("[A]\r\nk=v\r\n") << QByteArray("A") << QByteArray("k") << true
                               << QByteArray("v");
        QTest::newRow("section case") << QByteArray("[Admin]\nRefresh=1\n") << QByteArray("ADMIN")
                                      << QByteArray("refresh") << true << QByteArray("1");
        QTest::newRow("value after first =")
            << QByteArray("[A]\nPass=a=b==\n") << QByteArray("a") << QByteArray("PASS") << true << QByteArray("a=b==");
        QTest::newRow("key trimmed, value raw") << QByteArray("[A]\n  Name \t= x y \n") << QByteArray("A")
                                                << QByteArray("Name") << true << QByteArray(" x y ");
        QTest::newRow("empty value present")
            << QByteArray("[A]\nk=\n") << QByteArray("A") << QByteArray("k") << true << QByteArray();
        QTest::newRow("key without =") << QByteArray("[A]\nk\n") << QByteArray("A") << QByteArray("k") << false
                                       << QByteArray();
        QTest::newRow("before any section")
            << QByteArray("k=1\n[A]\nj=2\n") << QByteArray("A") << QByteArray("k") << false << QByteArray();
        QTest::newRow("duplicate sections merge") << QByteArray("[A]\nx=1\n[B]\ny=2\n[a]\nz=3\n") << QByteArray("A")
                                                  << QByteArray("z") << true << QByteArray("3");
        QTest::newRow("first duplicate key wins")
            << QByteArray("[A]\nx=1\n[a]\nX=2\n") << QByteArray("A") << QByteArray("x") << true << QByteArray("1");
        QTest::newRow("8-bit bytes kept") << QByteArray("[A]\nName=\xe9t\xe9\r\n") << QByteArray("A")
                                          << QByteArray("Name") << true << QByteArray("\xe9t\xe9");
        QTest::newRow("missing section") << QByteArray("[A]\nk=v\n") << QByteArray("B") << QByteArray("k") << false
                                         << QByteArray();
    }
    void lookup()
    {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, section);
        QFETCH(QByteArray, key);
        QFETCH(bool, present);
        QFETCH(QByteArray, value);
        // Parses from bytes; no file is involved.
        const IniFile ini = IniFile::parse(file);
        const auto got = ini.value(section, key);
        QCOMPARE(got.has_value(), present);
        if (present)
            QCOMPARE(*got, value);
        // The fallback comes back only when the key is absent; a present empty value still returns
        // empty.
        QCOMPARE(ini.value(section, key, "fallback"), present ? value : QByteArray("fallback"));
    }

    void orderAndUnknownKeysSurvive()
    {
        const QByteArray text = "[ADMIN]\r\nZeta=1\r\nAlpha=2\r\nUnknown=keep me\r\n\r\n[IRC]\r\nIP=a\r\n\r\n"
                                "[TAB0]\r\nName=x\r\n";
        IniFile ini = IniFile::parse(text);
        QCOMPARE(ini.sections(), (QList<QByteArray>{"ADMIN", "IRC", "TAB0"}));
        QCOMPARE(ini.keys("admin"), (QList<QByteArray>{"Zeta", "Alpha", "Unknown"}));
        // Serializing an unchanged parse gives back the text byte for byte, with CRLF line ends
        // and a blank line between sections.
        QCOMPARE(ini.serialize(), text);

        ini.setValue("admin", "alpha", "3"); // replaced in place, stored name kept
        ini.setValue("ADMIN", "New", "4");
        // A new section is appended after the existing ones.
        ini.setValue("Extra", "k", "v");
        QCOMPARE(ini.keys("ADMIN"), (QList<QByteArray>{"Zeta", "Alpha", "Unknown", "New"}));
        QCOMPARE(ini.value("ADMIN", "Alpha"), QByteArray("3"));
        QCOMPARE(ini.sections().last(), QByteArray("Extra"));

        ini.eraseKey("admin", "ZETA");
        ini.eraseSection("tab0");
        QCOMPARE(ini.sections(), (QList<QByteArray>{"ADMIN", "IRC", "Extra"}));
        QVERIFY(!ini.hasKey("ADMIN", "Zeta"));
        QVERIFY(!ini.hasSection("TAB0"));
    }

    void writesCrLfAndReadsItBack()
    {
        IniFile ini;
        ini.setValue("S", "a", "1");
        ini.setValue("T", "b", "2");
        const QByteArray bytes = ini.serialize();
        // Sections are separated by one blank line, with none after the last.
        QCOMPARE(bytes, QByteArray("[S]\r\na=1\r\n\r\n[T]\r\nb=2\r\n"));
        QCOMPARE(IniFile::parse(bytes).serialize(), bytes);
    }

    void lineBreaksInValuesCannotForgeKeys()
    {
        IniFile ini;
        // The expected result shows that serialize turns each CR and each LF in a value into a
        // space, so the value cannot start a new line and forge a section.
        ini.setValue("TAB0", "Name", "evil\r\n[TAB1]\r\nHost=x");
        const IniFile back = IniFile::parse(ini.serialize());
        QVERIFY(!back.hasSection("TAB1"));
        QCOMPARE(back.value("TAB0", "Name"), QByteArray("evil  [TAB1]  Host=x"));
    }

    void loadAndSaveFiles()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath("a.ini");
        IniFile missing;
        // load on a missing path returns false and leaves the object empty.
        QVERIFY(!missing.load(path));
        QVERIFY(missing.isEmpty());

        IniFile ini;
        ini.setValue("A", "k", "v");
        QVERIFY(ini.save(path));
        IniFile back;
        QVERIFY(back.load(path));
        // Lookups ignore letter case after a save and load as well.
        QCOMPARE(back.value("a", "K"), QByteArray("v"));
    }

    void failedSaveLeavesOldFile()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath("a.ini");
        IniFile old;
        old.setValue("A", "k", "old");
        QVERIFY(old.save(path));
        IniFile next;
        // A 64 KiB value, far larger than the 1024-byte limit set below.
        next.setValue("A", "k", QByteArray(64 * 1024, 'n'));
        // A disk that fills up half way through the write (root ignores folder permissions, not this).
        rlimit saved{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
        // Writing past RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default; with the
        // signal ignored, the write fails with an error instead.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        small.rlim_cur = 1024;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        const bool ok = next.save(path);
        // The limit and the handler are restored before any check, so a failure cannot leave them
        // in place.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);
        QVERIFY(!ok);
        IniFile back;
        QVERIFY(back.load(path));
        QCOMPARE(back.value("A", "k"), QByteArray("old"));
        // Only a.ini is left in the folder after the failed save.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"a.ini"});
    }
};

QTEST_GUILESS_MAIN(TestIniFile)
#include "tst_ini_file.moc"
