/*
 * Tests the updater: parsing of update list lines, the text comparison of versions, signature
 * checking, the due-date rule, and whole checks run against a local HTTP server. UpdateFixture
 * supplies the server, the signing keys, the configuration, the install folder with its
 * executable, and a prompter that records what was said and answers from a queue. init and cleanup
 * build and tear it down around every test. A typical test publishes signed files, sets the list,
 * queues answers and calls runCheck. It then inspects the result, the prompter, the server's
 * request log and the files on disk. afterUpdateStartup is checked as the step the next program
 * start runs.
 */
#include "support/http_test_server.h"
#include "update/update_list.h"
#include "update/update_startup.h"
#include "update_fixture.h"

#include <QElapsedTimer>

using namespace morva;
using namespace morva::test;

class TestUpdateCheck : public QObject, private UpdateFixture {
    Q_OBJECT

private Q_SLOTS:
    // libsodium must be initialized before the fixture's keys sign or UpdateSignature verifies
    // anything; a negative return means initialization failed.
    void initTestCase() { QVERIFY(sodium_init() >= 0); }
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    // A valid line is "v" plus four dotted parts, a bar, an http URL and a closing caret. A row
    // whose line is refused leaves the other columns empty.
    void parseLine_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QByteArray>("version");
        QTest::addColumn<QByteArray>("url");
        QTest::addColumn<QByteArray>("fileName");
        QTest::newRow("plain") << QByteArray("v1.2.8.0|http://up.example/files/MORVA.exe^") << true
                               << QByteArray("v1.2.8.0") << QByteArray("http://up.example/files/MORVA.exe")
                               << QByteArray("MORVA.exe");
        // A trailing carriage return after the caret is tolerated, unlike the trailing space in
        // the "text after caret" row.
        QTest::newRow("CR LF end") << QByteArray("v1.2.8.0|http://h/a.txt^\r") << true << QByteArray("v1.2.8.0")
                                   << QByteArray("http://h/a.txt") << QByteArray("a.txt");
        // The URL keeps everything up to the final caret. The file name is the last path segment
        // of the text before the first caret, so it is x.zip, not z.
        QTest::newRow("name ends at the first caret")
            << QByteArray("v2.0.0.1|http://h/x.zip^y/z^") << true << QByteArray("v2.0.0.1")
            << QByteArray("http://h/x.zip^y/z") << QByteArray("x.zip");
        // The URL is kept as given, dot-dot segments included; only its last segment becomes the
        // file name.
        QTest::newRow("dot-dot segments leave only the last name")
            << QByteArray("v1.2.8.0|http://h/d/../../x.txt^") << true << QByteArray("v1.2.8.0")
            << QByteArray("http://h/d/../../x.txt") << QByteArray("x.txt");
        QTest::newRow("no leading v") << QByteArray("1.2.8.0|http://h/a.txt^") << false << QByteArray() << QByteArray()
                                      << QByteArray();
        QTest::newRow("three parts") << QByteArray("v1.2.8|http://h/a.txt^") << false << QByteArray() << QByteArray()
                                     << QByteArray();
        // Only http URLs are accepted; https makes the line invalid.
        QTest::newRow("https") << QByteArray("v1.2.8.0|https://h/a.txt^") << false << QByteArray() << QByteArray()
                               << QByteArray();
        QTest::newRow("no caret") << QByteArray("v1.2.8.0|http://h/a.txt") << false << QByteArray() << QByteArray()
                                  << QByteArray();
        QTest::newRow("text after caret")
            << QByteArray("v1.2.8.0|http://h/a.txt^ ") << false << QByteArray() << QByteArray() << QByteArray();
        QTest::newRow("empty") << QByteArray() << false << QByteArray() << QByteArray() << QByteArray();
        QTest::newRow("caret before bar")
            << QByteArray("v1^.2.8.0|http://h/a.txt^") << false << QByteArray() << QByteArray() << QByteArray();
        // Names that would leave the folder are refused like a malformed line.
        for (const char* name : {"..\\x.txt", "C:\\x.txt", "C:x.txt", "a\\b.txt", ".."})
            QTest::addRow("refused name %s", name) << QByteArray("v1.2.8.0|http://h/") + name + "^" << false
                                                   << QByteArray() << QByteArray() << QByteArray();
    }

    void parseLine()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, valid);
        // parseUpdateLine returns an empty optional for any refused line, so the other columns are
        // fetched only when the line parsed.
        const auto entry = parseUpdateLine(line);
        QCOMPARE(entry.has_value(), valid);
        if (!entry)
            return;
        QFETCH(QByteArray, version);
        QFETCH(QByteArray, url);
        QFETCH(QByteArray, fileName);
        QCOMPARE(entry->version, version);
        QCOMPARE(entry->url, url);
        QCOMPARE(entry->fileName, fileName);
    }

    void parseListKeepsOrderAndSkipsBadLines()
    {
        // The list mixes CRLF and LF endings. The junk line and the backslash name are dropped and
        // the rest keep their order, giving a.txt then c.txt.
        const QByteArray list = "junk\r\nv1.3.0.0|http://h/a.txt^\r\nv1.2.9.0|http://h/..\\b.txt^\n"
                                "v1.2.8.0|http://h/c.txt^";
        const QList<UpdateListEntry> entries = parseUpdateList(list);
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries[0].fileName, QByteArray("a.txt"));
        QCOMPARE(entries[1].fileName, QByteArray("c.txt"));
    }

    void versionComparesAsText_data()
    {
        QTest::addColumn<QByteArray>("listVersion");
        QTest::addColumn<bool>("upToDate");
        QTest::newRow("same") << QByteArray("v1.2.7.14") << true;
        QTest::newRow("same, other case") << QByteArray("V1.2.7.14") << true;
        QTest::newRow("9 is newer than 14 as text") << QByteArray("v1.2.7.9") << false;
        QTest::newRow("10 is older than 14 as text") << QByteArray("v1.2.7.10") << true;
        QTest::newRow("longer is newer") << QByteArray("v1.2.7.140") << false;
        QTest::newRow("shorter is older") << QByteArray("v1.2.7.1") << true;
        QTest::newRow("newer minor") << QByteArray("v1.3.0.0") << false;
        QTest::newRow("letters after digits") << QByteArray("v1.2.7.1a") << false;
    }

    void versionComparesAsText()
    {
        QFETCH(QByteArray, listVersion);
        QFETCH(bool, upToDate);
        // upToDate is true when the list's version is not newer than the own one.
        QCOMPARE(isUpToDate(UpdateCheck::OwnVersion, listVersion), upToDate);
    }

    void upToDateDownloadsNothing()
    {
        publish("a.txt", "new a", "v1.3.0.0");
        setList({"garbage", line("v1.2.7.14", "a.txt"), line("v1.3.0.0", "a.txt")});
        const UpdateResult result = runCheck();
        QVERIFY(result.upToDate);
        QCOMPARE(prompter.texts(), QList<QByteArray>{UpToDateText});
        QVERIFY(prompter.questions.isEmpty());
        // Only the list itself was requested, and the check still records today as LastUpdate.
        QCOMPARE(server->requests, QList<QByteArray>{"/update.dat"});
        QVERIFY(!QFile::exists(installed("a.txt")));
        QCOMPARE(config.LastUpdate, time.now().date());
    }

    void newerVersionsAskOnceAndInstallAll_data()
    {
        QTest::addColumn<bool>("ownVersionAfter");
        QTest::newRow("list ends") << false;
        QTest::newRow("own version follows") << true;
    }

    void newerVersionsAskOnceAndInstallAll()
    {
        QFETCH(bool, ownVersionAfter);
        // Two newer files, the second large enough to make the final progress report for it worth
        // checking.
        publish("a.txt", "new a", "v1.2.9.0");
        publish("b.dat", QByteArray(200000, 'b'), "v1.2.8.0");
        QList<QByteArray> lines{line("v1.2.9.0", "a.txt"), line("v1.2.8.0", "b.dat")};
        if (ownVersionAfter)
            lines << line("v1.2.7.14", "c.txt");
        setList(lines);
        // The installed a.txt is longer than the new one, so a write that kept the old tail would
        // fail the exact comparison below.
        writeFile(installed("a.txt"), "old a that is longer than the new one");
        // One true answer covers both files: the user is asked once per check, not once per file.
        prompter.answers = {true};
        QSignalSpy progress(check.get(), &UpdateCheck::progress);

        const UpdateResult result = runCheck();
        QCOMPARE(prompter.questions, QList<QByteArray>{AskText});
        QCOMPARE(readFile(installed("a.txt")), QByteArray("new a"));
        QCOMPARE(readFile(installed("b.dat")), QByteArray(200000, 'b'));
        QCOMPARE(result.installed, QStringList({"a.txt", "b.dat"}));
        QVERIFY(!result.failed);
        QVERIFY(!result.restartNeeded);
        QCOMPARE(readFile(exe), QByteArray("old executable"));
        // Reaching the own version's line also reports up to date before the finished message;
        // when the list simply ends, only the finished message appears.
        const QList<QByteArray> expected =
            ownVersionAfter ? QList<QByteArray>{UpToDateText, FinishedText} : QList<QByteArray>{FinishedText};
        QCOMPARE(prompter.texts(), expected);

        // The last report for the big file says all of it arrived.
        QList<QVariant> lastOfB;
        // Each progress signal carries the file name, the bytes received and the total. The last
        // one for b.dat must show 200000 of 200000.
        for (const QList<QVariant>& p : progress)
            if (p.at(0).toByteArray() == "b.dat")
                lastOfB = p;
        QVERIFY(!lastOfB.isEmpty());
        QCOMPARE(lastOfB.at(1).toLongLong(), 200000);
        QCOMPARE(lastOfB.at(2).toLongLong(), 200000);
    }

    void declinedDownloadsNothing()
    {
        publish("a.txt", "new a", "v1.2.9.0");
        publish("b.txt", "new b", "v1.2.8.0");
        setList({line("v1.2.9.0", "a.txt"), line("v1.2.8.0", "b.txt")});
        // Declining ends the check before any file is fetched and without a finished message.
        prompter.answers = {false};
        const UpdateResult result = runCheck();
        QCOMPARE(prompter.questions, QList<QByteArray>{AskText});
        QVERIFY(prompter.texts().isEmpty());
        QVERIFY(filesFetched().isEmpty());
        QVERIFY(!result.accepted);
        QVERIFY(!QFile::exists(installed("a.txt")));
        QVERIFY(!QFile::exists(installed("b.txt")));
    }

    void executableMovedAsideAndRestartOffered_data()
    {
        QTest::addColumn<bool>("restart");
        QTest::newRow("later") << false;
        QTest::newRow("now") << true;
    }

    void executableMovedAsideAndRestartOffered()
    {
        QFETCH(bool, restart);
        publish("MORVA.exe", "new executable", "v1.2.8.0");
        publish("changes.txt", "What is new", "v1.2.8.0");
        setList({line("v1.2.8.0", "MORVA.exe"), line("v1.2.8.0", "changes.txt")});
        // The first answer accepts the update; the second answers the restart question.
        prompter.answers = {true, restart};
        QSignalSpy restartSpy(check.get(), &UpdateCheck::restartRequested);

        const UpdateResult result = runCheck();
        QVERIFY(result.restartNeeded);
        QCOMPARE(readFile(exe), QByteArray("new executable"));
        // The old executable is kept under the _old suffix while the new one takes its name, and
        // the new file must be executable by its owner.
        QCOMPARE(readFile(exe + "_old"), QByteArray("old executable"));
        QVERIFY(QFile::permissions(exe) & QFile::ExeOwner);
        QCOMPARE(readFile(installed("changes.txt")), QByteArray("What is new"));
        QCOMPARE(prompter.questions, (QList<QByteArray>{AskText, RestartText}));
        if (restart) {
            // Restarting now emits restartRequested with the executable path, in place of the
            // finished message.
            QCOMPARE(restartSpy.size(), 1);
            QCOMPARE(restartSpy.first().first().toString(), exe);
            QVERIFY(prompter.texts().isEmpty());
        } else {
            QVERIFY(restartSpy.isEmpty());
            QCOMPARE(prompter.texts(), QList<QByteArray>{FinishedText});
        }

        // The next start shows the changes once and removes the old executable.
        RecordingPrompter next;
        // afterUpdateStartup returns true only when an _old executable exists. It then shows
        // changes.txt once and deletes the _old file, so a second call does nothing and shows
        // nothing more.
        QVERIFY(afterUpdateStartup(exe, next));
        QCOMPARE(next.texts(), QList<QByteArray>{"What is new"});
        QVERIFY(!QFile::exists(exe + "_old"));
        QVERIFY(!afterUpdateStartup(exe, next));
        QCOMPARE(next.texts().size(), 1);
    }

    void afterUpdateWithoutChangesShowsNothing()
    {
        writeFile(exe + "_old", "previous");
        QVERIFY(afterUpdateStartup(exe, prompter));
        QVERIFY(prompter.texts().isEmpty());
        QVERIFY(!QFile::exists(exe + "_old"));
        // changes.txt alone, without an old executable, is not shown.
        writeFile(installed("changes.txt"), "notes");
        // Without an _old executable, the call returns false and the notes stay unshown.
        QVERIFY(!afterUpdateStartup(exe, prompter));
        QVERIFY(prompter.texts().isEmpty());
    }

    void badSignatureReplacesNothing_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("fault");
        // Every fault is tried for both a plain file and the executable, 14 rows in all.
        for (const char* name : {"a.txt", "MORVA.exe"}) {
            for (const char* fault :
                 {"other key", "other bytes", "no signature", "short signature",
                  "bytes only, as earlier releases signed", "signed for another name", "signed for an older version"})
                QTest::addRow("%s, %s", name, fault) << QByteArray(name) << QString::fromLatin1(fault);
        }
    }

    // Anyone on the path can change the unsigned list: a file signed for another name or version
    // (a downgrade, "changes.txt" as the executable) is refused like a forged one, and nothing on
    // disk changes, not even the files before it in the list.
    void badSignatureReplacesNothing()
    {
        QFETCH(QByteArray, name);
        QFETCH(QString, fault);
        const QByteArray bytes = "evil bytes";
        const QByteArray version = "v1.2.9.0";
        publish(name, bytes, version);
        // A reference into the server's file map, so the branches below edit or replace the
        // published signature in place; the final branch, "no signature", removes it.
        QByteArray& sig = server->files["/files/" + name + ".sig"];
        if (fault == "other key")
            sig = otherKeys.sign(bytes, name, version);
        else if (fault == "other bytes")
            sig = keys.sign("good bytes", name, version);
        else if (fault == "short signature")
            sig.chop(1);
        else if (fault == "bytes only, as earlier releases signed")
            sig = keys.signBytesOnly(bytes);
        else if (fault == "signed for another name")
            sig = keys.sign(bytes, "changes.txt", version);
        else if (fault == "signed for an older version")
            sig = keys.sign(bytes, name, "v1.2.7.0");
        else
            server->files.remove("/files/" + name + ".sig");
        // first.txt is newer and listed before the bad file, so it is reached first; it must still
        // not be installed.
        publish("first.txt", "first", "v1.2.9.1");
        publish("later.txt", "later", "v1.2.8.0");
        writeFile(installed("a.txt"), "installed a");
        setList({line("v1.2.9.1", "first.txt"), line(version, name), line("v1.2.8.0", "later.txt")});
        // Answers for the update question and for a possible restart question.
        prompter.answers = {true, true};

        const UpdateResult result = runCheck();
        QVERIFY(result.failed);
        QVERIFY(!result.restartNeeded);
        QVERIFY(result.installed.isEmpty());
        QCOMPARE(readFile(installed("a.txt")), QByteArray("installed a"));
        QCOMPARE(readFile(exe), QByteArray("old executable"));
        QVERIFY(!QFile::exists(exe + "_old"));
        QVERIFY(!QFile::exists(installed("first.txt")));
        // Reading stopped at the bad file.
        QVERIFY(!server->requests.contains("/files/later.txt"));
        // Only the executable and the earlier a.txt remain: no extra file, hidden or not, was left
        // behind by the refused download.
        QCOMPARE(QDir(installDir).entryList(QDir::Files | QDir::Hidden).size(), 2);
        // A signature that does not fit is said, in one message of its own; a missing one is a
        // failed download, which ends the check as before.
        const QList<QByteArray> said =
            fault == "no signature" ? QList<QByteArray>{FinishedText} : QList<QByteArray>{refusedText(name)};
        QCOMPARE(prompter.texts(), said);
    }

    void namesWithPathsAreSkipped()
    {
        // Each name would place the file outside the folder or under another name. The server
        // holds them all with valid signatures, so only the name rule can refuse them.
        const QByteArray base = server->baseUrl();
        for (const char* name : {"..\\x.txt", "C:\\x.txt", "a\\b.txt", ".."}) {
            server->files.insert("/" + QByteArray(name), "payload");
            server->files.insert("/" + QByteArray(name) + ".sig", keys.sign("payload", name, "v1.2.9.0"));
        }
        setList({"v1.2.9.0|" + base + "/..\\x.txt^", "v1.2.9.0|" + base + "/C:\\x.txt^",
                 "v1.2.9.0|" + base + "/a\\b.txt^", "v1.2.9.0|" + base + "/..^"});
        prompter.answers = {true};
        const UpdateResult result = runCheck();
        // With every line refused there is nothing newer, so not even the update question is
        // asked.
        QVERIFY(prompter.questions.isEmpty());
        QVERIFY(prompter.texts().isEmpty());
        QVERIFY(filesFetched().isEmpty());
        QVERIFY(result.installed.isEmpty());
        // The temporary folder holds only the install folder, and that holds only the executable,
        // so nothing was written anywhere.
        QCOMPARE(QDir(tmp->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"install"});
        QCOMPARE(QDir(installDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"MORVA.exe"});
    }

    void dotDotUrlStillLandsInTheProgramFolder()
    {
        // Only the last name of the address counts, so the file stays in the program's folder.
        for (const QByteArray path : {"/files/../x.txt", "/x.txt"}) {
            // The file is served under both the dotted path and the path it resolves to, so the
            // download succeeds whichever form the client requests.
            server->files.insert(path, "x");
            server->files.insert(path + ".sig", keys.sign("x", "x.txt", "v1.2.9.0"));
        }
        setList({"v1.2.9.0|" + server->baseUrl() + "/files/../x.txt^"});
        prompter.answers = {true};
        const UpdateResult result = runCheck();
        QCOMPARE(result.installed, QStringList{"x.txt"});
        QCOMPARE(readFile(installed("x.txt")), QByteArray("x"));
        // tmp holds the install folder, so this is where the ../ would lead if it were applied to
        // the disk path.
        QVERIFY(!QFile::exists(tmp->filePath("x.txt")));
    }

    void endsQuietly_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::newRow("server unreachable") << "unreachable";
        QTest::newRow("no list on the server") << "no list";
        QTest::newRow("no server configured") << "no server";
        QTest::newRow("no key configured") << "no key";
        QTest::newRow("key not base64 of 32 bytes") << "bad key";
    }

    void endsQuietly()
    {
        QFETCH(QString, setting);
        publish("a.txt", "a", "v1.2.9.0");
        setList({line("v1.2.9.0", "a.txt")});
        // Listening and then closing yields a local port on which nothing answers.
        if (setting == "unreachable") {
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
            config.UpdateServer = "http://127.0.0.1:" + QByteArray::number(closed.serverPort());
            closed.close();
        } else if (setting == "no list") {
            server->files.remove("/update.dat");
        } else if (setting == "no server") {
            config.UpdateServer.clear();
        } else if (setting == "no key") {
            config.UpdateKey.clear();
        } else {
            // Only 31 bytes of the public key, one short of the 32 a key needs.
            config.UpdateKey = keys.publicKey.left(31).toBase64();
        }
        prompter.answers = {true};
        const UpdateResult result = runCheck();
        // Every one of these endings is silent: no question, no message and no download.
        QVERIFY(!result.accepted);
        QVERIFY(prompter.questions.isEmpty());
        QVERIFY(prompter.texts().isEmpty());
        QVERIFY(filesFetched().isEmpty());
        // Settings problems are caught before any request is made.
        if (setting == "no server" || setting == "no key" || setting == "bad key")
            QVERIFY(server->requests.isEmpty());
        // A new check may start once this one has ended.
        config.UpdateServer = server->baseUrl();
        config.UpdateKey = keys.publicKey.toBase64();
        server->files.insert("/update.dat", line("v1.2.7.14", "a.txt"));
        QVERIFY(runCheck().upToDate);
    }

    // "check updates now" with the shipped settings says what to fill in instead of nothing.
    void checkNowNamesTheMissingSettings_data()
    {
        QTest::addColumn<bool>("withServer");
        QTest::addColumn<bool>("withKey");
        QTest::newRow("neither") << false << false;
        QTest::newRow("no server") << false << true;
        QTest::newRow("no key") << true << false;
    }

    void checkNowNamesTheMissingSettings()
    {
        QFETCH(bool, withServer);
        QFETCH(bool, withKey);
        if (!withServer)
            config.UpdateServer.clear();
        if (!withKey)
            config.UpdateKey.clear();
        QSignalSpy finished(check.get(), &UpdateCheck::finished);
        // With a setting missing, checkNow only informs and returns. Nothing starts, no request is
        // sent, no finished signal comes, and LastUpdate keeps its starting value.
        check->checkNow();
        QVERIFY(!check->isRunning());
        const QList<QByteArray> told = prompter.texts(Prompter::Kind::Information);
        QCOMPARE(told.size(), 1);
        // The message names exactly the settings that are missing, each in double quotes.
        QCOMPARE(told.first().contains("\"UpdateServer\""), !withServer);
        QCOMPARE(told.first().contains("\"UpdateKey\""), !withKey);
        QCOMPARE(config.LastUpdate, QDate(2020, 1, 1));
        QVERIFY(server->requests.isEmpty());
        QVERIFY(finished.isEmpty());
    }

    void secondStartRefusedWhileRunning()
    {
        setList({line("v1.2.7.14", "a.txt")});
        QSignalSpy finished(check.get(), &UpdateCheck::finished);
        // start returns at once with the check running in the background, so a second start during
        // it only shows the busy message.
        check->start();
        QVERIFY(check->isRunning());
        check->start();
        QCOMPARE(prompter.texts(), QList<QByteArray>{"Update in process! Please wait ;)"});
        // Only the first start produces a finished signal.
        QVERIFY(finished.wait(20000));
        QCOMPARE(finished.size(), 1);
        QVERIFY(!check->isRunning());
    }

    void stopRequestEndsBeforeTheNextLine()
    {
        publish("a.txt", "a", "v1.2.9.0");
        setList({line("v1.2.9.0", "a.txt")});
        prompter.answers = {true};
        QSignalSpy finished(check.get(), &UpdateCheck::finished);
        check->start();
        // The list cannot arrive before this thread serves it, so the stop comes first.
        check->requestStop();
        QVERIFY(finished.wait(20000));
        // The result travels in the finished signal as an UpdateResult, marked as stopped.
        QVERIFY(finished.first().first().value<UpdateResult>().stopped);
        QVERIFY(prompter.questions.isEmpty());
        QVERIFY(filesFetched().isEmpty());
    }

    void hangingServer()
    {
        // The server holds the list request without ever answering it.
        server->held = {"/update.dat"};
        // A server that never answers ends the check after the transfer time-out...
        check->setTransferTimeout(300);
        const UpdateResult result = runCheck();
        QVERIFY(result.failed);
        QVERIFY(prompter.texts().isEmpty());

        // ... and the owner going away ends a download at once instead of waiting for it.
        check->setTransferTimeout(60000);
        server->requests.clear();
        check->start();
        QTRY_VERIFY_WITH_TIMEOUT(server->requests.contains("/update.dat"), 20000);
        QElapsedTimer clock;
        clock.start();
        // Destroying the check while the list request is held must return well within 20 seconds,
        // despite the 60-second time-out.
        check.reset();
        QVERIFY(clock.elapsed() < 20000);
    }

    void dueByFrequency_data()
    {
        QTest::addColumn<bool>("autoUpdate");
        QTest::addColumn<int>("frequency");
        QTest::addColumn<int>("daysAgo");
        QTest::addColumn<bool>("due");
        // Frequency 1 means weekly (due from 7 days), 0 monthly (from 30) and 2 daily (from 1).
        // Frequency 3 is never due, and neither is anything with AutoUpdate off.
        QTest::newRow("weekly, six days") << true << 1 << 6 << false;
        QTest::newRow("weekly, seven days") << true << 1 << 7 << true;
        QTest::newRow("monthly, 29 days") << true << 0 << 29 << false;
        QTest::newRow("monthly, 30 days") << true << 0 << 30 << true;
        QTest::newRow("daily, same day") << true << 2 << 0 << false;
        QTest::newRow("daily, yesterday") << true << 2 << 1 << true;
        QTest::newRow("unknown frequency") << true << 3 << 400 << false;
        QTest::newRow("switched off") << false << 2 << 400 << false;
        QTest::newRow("unreadable date") << true << 0 << -1 << true;
    }

    void dueByFrequency()
    {
        QFETCH(bool, autoUpdate);
        QFETCH(int, frequency);
        QFETCH(int, daysAgo);
        QFETCH(bool, due);
        const QDate today(2026, 3, 2);
        TConfigGlobal config;
        config.AutoUpdate = autoUpdate;
        config.UpdateFrequency = quint8(frequency);
        // A negative daysAgo stores a fixed old date, which the row treats as unreadable; it must
        // count as due.
        config.LastUpdate = daysAgo < 0 ? QDate(1899, 12, 30) : today.addDays(-daysAgo);
        QCOMPARE(updateDue(config, today), due);
    }

    void signatureKeySetting()
    {
        const QByteArray data = "file bytes";
        // Surrounding blanks and a CRLF are trimmed before the base64 key is decoded.
        const auto key = UpdateSignature::decodeKey("  " + keys.publicKey.toBase64() + "\r\n");
        QVERIFY(key.has_value());
        // The signature binds the bytes, the file name and the version; changing any one of them
        // makes verify fail.
        const QByteArray sig = keys.sign(data, "a.txt", "v1.2.9.0");
        QVERIFY(UpdateSignature::verify(data, "a.txt", "v1.2.9.0", sig, *key));
        QVERIFY(!UpdateSignature::verify(data + "x", "a.txt", "v1.2.9.0", sig, *key));
        QVERIFY(!UpdateSignature::verify(data, "b.txt", "v1.2.9.0", sig, *key));
        QVERIFY(!UpdateSignature::verify(data, "a.txt", "v1.2.9.1", sig, *key));
        // Name and version cannot trade characters: the signed form keeps them apart.
        QVERIFY(!UpdateSignature::verify(data, "a.txtv", "1.2.9.0", sig, *key));
        // A signature over the bytes alone is refused.
        QVERIFY(!UpdateSignature::verify(data, "a.txt", "v1.2.9.0", keys.signBytesOnly(data), *key));
        // Only base64 of exactly 32 bytes decodes. Hex of the same key, text that is not base64,
        // and 33 bytes all fail.
        QVERIFY(!UpdateSignature::decodeKey(keys.publicKey.toHex()).has_value());
        QVERIFY(!UpdateSignature::decodeKey("not base64 at all!").has_value());
        QVERIFY(!UpdateSignature::decodeKey(QByteArray(33, 'k').toBase64()).has_value());
    }
};

QTEST_GUILESS_MAIN(TestUpdateCheck)
#include "tst_update_check.moc"
