#include "automation/script_file_name.h"

#include <QTest>

using namespace morva;

class TestScriptFileName : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void rules_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("holdsValue");
        QTest::addColumn<bool>("timer");
        QTest::addColumn<bool>("writeFile");

        // Every name: relative to the data directory.
        QTest::newRow("script file") << QByteArray("script\\remind.txt") << false << true << true;
        QTest::newRow("plain file") << QByteArray("chat.txt") << false << true << true;
        // ".." is only a parent step as a whole path step, not inside a name.
        QTest::newRow("dots inside a name") << QByteArray("x..y.txt") << false << true << true;
        QTest::newRow("parent step") << QByteArray("..\\x.txt") << false << false << false;
        QTest::newRow("parent step later") << QByteArray("a/../../x.txt") << false << false << false;
        QTest::newRow("drive") << QByteArray("C:\\x.txt") << false << false << false;
        // A colon is refused anywhere, not just as a drive letter.
        QTest::newRow("colon anywhere") << QByteArray("a:b.txt") << false << false << false;
        QTest::newRow("backslash first") << QByteArray("\\x.txt") << false << false << false;
        QTest::newRow("slash first") << QByteArray("/etc/x") << false << false << false;
        // An empty name and a bare "." name no file and are refused for both uses.
        QTest::newRow("empty") << QByteArray() << false << false << false;
        QTest::newRow("only a dot") << QByteArray(".") << false << false << false;

        // With a value inside: TIMER only in script\, WRITEFILE only outside it.
        QTest::newRow("value: script file") << QByteArray("script\\remind.txt") << true << true << false;
        // The script folder is matched in any case and behind either slash.
        QTest::newRow("value: script file, other case and slash")
            << QByteArray("Script/x.txt") << true << true << false;
        // A leading "./" step does not hide that the file lies in script\.
        QTest::newRow("value: script file after a dot step") << QByteArray("./script/x.txt") << true << true << false;
        // An empty step followed by ".." still counts as leaving the current folder, so both uses
        // refuse it.
        QTest::newRow("value: script file after an empty step") << QByteArray("logs//../x") << true << false << false;
        QTest::newRow("value: sub-folder of script") << QByteArray("script\\sub\\x.txt") << true << true << false;
        QTest::newRow("value: plain file") << QByteArray("chat.txt") << true << false << true;
        QTest::newRow("value: logs") << QByteArray("logs\\Bob.txt") << true << false << true;
        // A folder whose name only begins with "script" is not the script folder.
        QTest::newRow("value: a folder named like script") << QByteArray("scripts\\x.txt") << true << false << true;
        // The folder itself is not a file inside it, so TIMER refuses it and WRITEFILE accepts it.
        QTest::newRow("value: the folder itself") << QByteArray("script") << true << false << true;
        QTest::newRow("value: parent step") << QByteArray("script\\..\\..\\x") << true << false << false;
    }

    void rules()
    {
        QFETCH(QByteArray, name);
        QFETCH(bool, holdsValue);
        QFETCH(bool, timer);
        QFETCH(bool, writeFile);
        // Every row states both outcomes, so each name is checked for the two uses with the same
        // holdsValue.
        QCOMPARE(scriptFileNameAllowed(name, ScriptFileUse::Timer, holdsValue), timer);
        QCOMPARE(scriptFileNameAllowed(name, ScriptFileUse::WriteFile, holdsValue), writeFile);
    }
};

QTEST_GUILESS_MAIN(TestScriptFileName)
#include "tst_script_file_name.moc"
