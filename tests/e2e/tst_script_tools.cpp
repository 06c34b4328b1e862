/*
 * Writes a script file into a temporary folder and runs the built program's --check-script,
 * --try-script, --help-scripts and --help on it. Each run compares the exit status and looks for
 * expected text in standard output and standard error. script writes every row's content to the
 * same path, so each row starts from its own content. tools substitutes that path for the FILE
 * placeholder, runs the program in the temporary folder and checks that no chat.txt was left
 * there. Rows cover sound scripts, warnings, unknown events and variables, a missing file,
 * variable overrides and a code-page script.
 */
#include "support/test_paths.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using morva::test::binaryDir;

// The script tools of the command line, run as a user runs them.
class TestScriptTools : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;

    // Truncates and rewrites script.txt for each row. It returns an empty string when the file
    // cannot be opened, which tools treats as a failure. The file is closed when f goes out of
    // scope, before the program starts, so the content is on disk.
    QString script(const QByteArray& content)
    {
        const QString path = m_dir.filePath(QStringLiteral("script.txt"));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return {};
        f.write(content);
        return path;
    }

private Q_SLOTS:
    void tools_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("args"); // "FILE" stands for the script's path
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("out");
        QTest::addColumn<QByteArray>("err");

        const QString file = QStringLiteral("FILE");
        QTest::newRow("check: sound") << QByteArray("/say hi $PLAYER_NAME\r\n")
                                      << QStringList{QStringLiteral("--check-script"), file} << 0
                                      << QByteArray("script.txt: no findings\n") << QByteArray();
        // The third line spells endiff, so the if stays open; with --event this row expects status
        // 1, while the warnings-only row below still expects 0.
        QTest::newRow("check: an error for the event")
            << QByteArray("if $MESSAGE = x\r\n/say $PLAYER_NAME\r\nendiff\r\n")
            << QStringList{QStringLiteral("--check-script"), file, QStringLiteral("--event"), QStringLiteral("OnLoad")}
            << 1
            << QByteArray("script.txt:1: warning: if without endif: the condition holds to the end of the script\n")
            << QByteArray();
        QTest::newRow("check: warnings only")
            << QByteArray("endif\n") << QStringList{QStringLiteral("--check-script"), file} << 0
            << QByteArray("script.txt:1: warning: endif without an if: ignored\n") << QByteArray();
        // Status 2 marks a usage mistake rather than a finding; out is empty, which any output
        // contains, so only the status and the error text are checked.
        QTest::newRow("check: unknown event") << QByteArray("/say x")
                                              << QStringList{QStringLiteral("--check-script"), file,
                                                             QStringLiteral("--event"), QStringLiteral("OnNothing")}
                                              << 2 << QByteArray() << QByteArray("unknown event \"OnNothing\"");
        // The path names a file that is never written; script still writes script.txt, which this
        // row does not use.
        QTest::newRow("check: no such file")
            << QByteArray() << QStringList{QStringLiteral("--check-script"), m_dir.filePath(QStringLiteral("none"))}
            << 2 << QByteArray() << QByteArray("cannot read");
        QTest::newRow("try: a chat line with --set")
            << QByteArray("if $MESSAGE = !admin*\r\nIRCmsg $PLAYER_NAME: $MESSAGE\r\n/say called\r\nendif\r\n"
                          "WRITEFILE chat.txt $MESSAGE\r\n")
            << QStringList{QStringLiteral("--try-script"), file,
                           QStringLiteral("--event"),      QStringLiteral("OnPlayerSpeak"),
                           QStringLiteral("--set"),        QStringLiteral("$MESSAGE=!admin now"),
                           QStringLiteral("--set"),        QStringLiteral("PLAYER_NAME=Zed")}
            << 0
            << QByteArray("line 2: IRC      Zed: !admin now\nline 3: server   /say called\n"
                          "line 5: file     chat.txt: !admin now\n")
            << QByteArray();
        // The script holds the single byte \xe9 and the --set value is UTF-8; the expected output
        // carries both as the UTF-8 pair \xc3\xa9.
        QTest::newRow("try: code-page script, UTF-8 out")
            << QByteArray("/say caf\xe9 $PLAYER_NAME")
            << QStringList{QStringLiteral("--try-script"), file,
                           QStringLiteral("--event"),      QStringLiteral("OnPlayerJoin"),
                           QStringLiteral("--set"),        QStringLiteral("PLAYER_NAME=Zo\u00e9")}
            << 0 << QByteArray("line 1: server   /say caf\xc3\xa9 Zo\xc3\xa9\n") << QByteArray();
        QTest::newRow("try: needs an event")
            << QByteArray("/say x") << QStringList{QStringLiteral("--try-script"), file} << 2 << QByteArray()
            << QByteArray("--try-script needs --event NAME");
        // OnLoad offers no $PLAYER_NAME, so setting it is a usage error with status 2.
        QTest::newRow("try: a variable the event lacks")
            << QByteArray("/say x") << QStringList{QStringLiteral("--try-script"), file,
                                                   QStringLiteral("--event"),      QStringLiteral("OnLoad"),
                                                   QStringLiteral("--set"),        QStringLiteral("$PLAYER_NAME=x")}
            << 2 << QByteArray() << QByteArray("OnLoad has no variable $PLAYER_NAME");
        QTest::newRow("help: the reference") << QByteArray() << QStringList{QStringLiteral("--help-scripts")} << 0
                                             << QByteArray("## Cookbook") << QByteArray();
        QTest::newRow("help: the usage names the tools")
            << QByteArray() << QStringList{QStringLiteral("--help")} << 0
            << QByteArray("--try-script FILE --event NAME") << QByteArray();
    }

    void tools()
    {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, out);
        QFETCH(QByteArray, err);
        const QString path = script(content);
        // A row whose script cannot be written stops here, before the program starts.
        QVERIFY(!path.isEmpty());
        args.replaceInStrings(QStringLiteral("FILE"), path);

        QProcess morva;
        // The working folder is the temporary folder, so a relative file the script might write,
        // such as chat.txt, would land where the last check looks.
        morva.setWorkingDirectory(m_dir.path());
        morva.start(binaryDir() + QStringLiteral("/src/app/morva"), args);
        QVERIFY(morva.waitForFinished(60000));
        // Both channels are read after exit; the checks use contains, so expectations name part of
        // the output and an empty one matches anything.
        const QByteArray stdOut = morva.readAllStandardOutput();
        const QByteArray stdErr = morva.readAllStandardError();
        QCOMPARE(morva.exitStatus(), QProcess::NormalExit);
        QCOMPARE(morva.exitCode(), exitCode);
        QVERIFY2(stdOut.contains(out), stdOut.constData());
        QVERIFY2(stdErr.contains(err), stdErr.constData());
        // A dry run writes nothing.
        QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("chat.txt"))));
    }
};

QTEST_GUILESS_MAIN(TestScriptTools)
#include "tst_script_tools.moc"
