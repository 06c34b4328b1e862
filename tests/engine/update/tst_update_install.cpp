// How downloaded files reach the program's folder: each is written to a staging file there as it
// arrives, the update is bounded in names and size, a stop or any failure installs nothing, and an
// older release is never installed over the running one.
#include "update/update_list.h"
#include "update_fixture.h"

#include <QFileInfo>

using namespace morva;
using namespace morva::test;

namespace {

const QByteArray OlderNote =
    "Update: the update list offers v1.2.7.9, an older release than this v1.2.7.14; it is not installed.";

QByteArray duplicateText(const QByteArray& name)
{
    return "The update list names the file " + name + " more than once. Nothing was installed.";
}

} // namespace

class TestUpdateInstall : public QObject, private UpdateFixture {
    Q_OBJECT

    QList<qint64> stagedSizes() const
    {
        QList<qint64> sizes;
        for (const QString& name : staged())
            sizes.append(QFileInfo(installed(name)).size());
        std::sort(sizes.begin(), sizes.end());
        return sizes;
    }
    // Everything in the program's folder but the executable is as the test left it.
    void verifyFolderUntouched(const QStringList& files)
    {
        QCOMPARE(readFile(exe), QByteArray("old executable"));
        QVERIFY(!QFile::exists(exe + "_old"));
        QVERIFY(staged().isEmpty());
        QCOMPARE(QDir(installDir).entryList(QDir::Files | QDir::Hidden, QDir::Name), files);
    }

private Q_SLOTS:
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    void duplicateNamesRefused_data()
    {
        QTest::addColumn<QList<QByteArray>>("names");
        QTest::addColumn<QByteArray>("twice");
        QTest::newRow("the same line twice") << QList<QByteArray>{"a.txt", "a.txt"} << QByteArray("a.txt");
        QTest::newRow("letter case aside") << QList<QByteArray>{"a.txt", "A.TXT"} << QByteArray("A.TXT");
        QTest::newRow("the executable around another file")
            << QList<QByteArray>{"MORVA.exe", "b.txt", "MORVA.exe"} << QByteArray("MORVA.exe");
    }

    // A genuinely signed file listed many times was fetched as often, each copy installed over the
    // last: the list is refused before anything is asked or downloaded.
    void duplicateNamesRefused()
    {
        QFETCH(QList<QByteArray>, names);
        QFETCH(QByteArray, twice);
        QList<QByteArray> lines;
        for (const QByteArray& name : names) {
            publish(name, "new " + name, "v1.2.9.0");
            lines.append(line("v1.2.9.0", name));
        }
        setList(lines);
        prompter.answers = {true, true};

        const UpdateResult result = runCheck();
        QCOMPARE(result.duplicate, QString::fromLatin1(twice));
        QVERIFY(result.installed.isEmpty());
        QVERIFY(prompter.questions.isEmpty());
        QVERIFY(filesFetched().isEmpty());
        QCOMPARE(prompter.texts(Prompter::Kind::Error), QList<QByteArray>{duplicateText(twice)});
        verifyFolderUntouched({"MORVA.exe"});
    }

    void sizeBounds_data()
    {
        QTest::addColumn<QList<int>>("sizes");
        QTest::addColumn<QByteArray>("tooLarge");
        QTest::newRow("one file past the bound of a file") << QList<int>{100001} << QByteArray("f0.dat");
        QTest::newRow("the second file takes the update past its bound")
            << QList<int>{80000, 80000} << QByteArray("f1.dat");
        QTest::newRow("the third, with the executable first")
            << QList<int>{-60000, 60000, 30001} << QByteArray("f2.dat");
        QTest::newRow("exactly at both bounds") << QList<int>{100000, 50000} << QByteArray();
    }

    // One file may hold 100000 bytes here and the whole update 150000 (the shipped bounds are 256
    // and 512 MB); past either, nothing is installed and the staged files are gone. A negative size
    // stands for the executable.
    void sizeBounds()
    {
        QFETCH(QList<int>, sizes);
        QFETCH(QByteArray, tooLarge);
        check->setSizeLimits(100000, 150000);
        QList<QByteArray> lines;
        QStringList names;
        for (qsizetype i = 0; i < sizes.size(); ++i) {
            const QByteArray name = sizes[i] < 0 ? QByteArray("MORVA.exe") : "f" + QByteArray::number(i) + ".dat";
            publish(name, QByteArray(std::abs(sizes[i]), char('a' + i)), "v1.2.9.0");
            lines.append(line("v1.2.9.0", name));
            names.append(QString::fromLatin1(name));
        }
        setList(lines);
        prompter.answers = {true, false};

        const UpdateResult result = runCheck();
        QCOMPARE(result.tooLarge, QString::fromLatin1(tooLarge));
        if (tooLarge.isEmpty()) {
            QCOMPARE(result.installed, names);
            for (qsizetype i = 0; i < sizes.size(); ++i)
                QCOMPARE(QFileInfo(installed(names[i])).size(), qint64(std::abs(sizes[i])));
            return;
        }
        QVERIFY(result.installed.isEmpty());
        QCOMPARE(prompter.texts(Prompter::Kind::Error),
                 QList<QByteArray>{"The update file " + tooLarge +
                                   " is too large: one file may hold 100000 bytes and a whole update 150000 "
                                   "bytes. Nothing was installed."});
        verifyFolderUntouched({"MORVA.exe"});
        // Reading ended at the file too large.
        QVERIFY(!server->requests.contains("/files/" + tooLarge + ".sig"));
    }

    // A stop (the window closing) during the downloads used to install what had arrived. Now the
    // download in progress ends at once, nothing is installed and the staged files are removed.
    // Before the stop, the part of the file that arrived is already on the disk beside its place.
    void stopMidDownloadInstallsNothing()
    {
        publish("a.txt", "new a", "v1.2.9.0");
        publish("b.dat", QByteArray(1 << 20, 'b'), "v1.2.9.0");
        server->partial.insert("/files/b.dat", 300000);
        writeFile(installed("a.txt"), "old a");
        setList({line("v1.2.9.0", "a.txt"), line("v1.2.9.0", "b.dat")});
        prompter.answers = {true};
        QSignalSpy finished(check.get(), &UpdateCheck::finished);

        check->start();
        QTRY_COMPARE_WITH_TIMEOUT(stagedSizes(), (QList<qint64>{5, 300000}), 20000);
        QVERIFY(!QFile::exists(installed("b.dat")));
        check->requestStop();
        // Far sooner than the transfer time-out (30 s) of the held download.
        QVERIFY(finished.wait(20000));
        const UpdateResult result = finished.first().first().value<UpdateResult>();
        QVERIFY(result.stopped);
        QVERIFY(result.installed.isEmpty());
        QCOMPARE(readFile(installed("a.txt")), QByteArray("old a"));
        verifyFolderUntouched({"MORVA.exe", "a.txt"});
        QCOMPARE(prompter.questions, QList<QByteArray>{AskText});
        QVERIFY(prompter.texts().isEmpty());
    }

    void failureInstallsNothing_data()
    {
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QString>("fault");
        for (const char* first : {"a.txt", "MORVA.exe"}) {
            for (const char* fault : {"second file missing", "second signature missing",
                                      "second signed with another key", "a folder in the second file's place"})
                QTest::addRow("%s first, %s", first, fault) << QByteArray(first) << QString::fromLatin1(fault);
        }
    }

    // Whether the second file fails to arrive, to verify or to be put in place, the first one is not
    // installed (or is taken back) and the files it would replace stay as they were.
    void failureInstallsNothing()
    {
        QFETCH(QByteArray, first);
        QFETCH(QString, fault);
        publish(first, "new first", "v1.2.9.0");
        publish("b.dat", "new b", "v1.2.9.0");
        writeFile(installed("a.txt"), "old a");
        if (fault == "second file missing")
            server->files.remove("/files/b.dat");
        else if (fault == "second signature missing")
            server->files.remove("/files/b.dat.sig");
        else if (fault == "second signed with another key")
            server->files["/files/b.dat.sig"] = otherKeys.sign("new b", "b.dat", "v1.2.9.0");
        else
            QVERIFY(QDir(installDir).mkdir("b.dat"));
        setList({line("v1.2.9.0", first), line("v1.2.9.0", "b.dat")});
        prompter.answers = {true, false};

        const UpdateResult result = runCheck();
        QVERIFY(result.failed);
        QVERIFY(result.installed.isEmpty());
        QVERIFY(!result.restartNeeded);
        QCOMPARE(readFile(installed("a.txt")), QByteArray("old a"));
        verifyFolderUntouched({"MORVA.exe", "a.txt"});
        QVERIFY(!prompter.questions.contains(RestartText));
        QCOMPARE(QFileInfo(installed("b.dat")).isDir(), fault.startsWith("a folder"));
    }

    void olderReleaseNeverInstalled_data()
    {
        QTest::addColumn<QList<QByteArray>>("lines");
        QTest::addColumn<QStringList>("installs");
        QTest::newRow("alone") << QList<QByteArray>{"v1.2.7.9 MORVA.exe"} << QStringList();
        QTest::newRow("after a newer release, ending the list")
            << QList<QByteArray>{"v1.2.8.0 a.txt", "v1.2.7.9 MORVA.exe", "v1.2.9.0 c.txt"} << QStringList{"a.txt"};
    }

    // "v1.2.7.9" is newer than "v1.2.7.14" as text, which still decides what the list offers, but a
    // genuinely signed old release is not installed: the console is told in one line.
    void olderReleaseNeverInstalled()
    {
        QFETCH(QList<QByteArray>, lines);
        QFETCH(QStringList, installs);
        QList<QByteArray> list;
        for (const QByteArray& entry : lines) {
            const QList<QByteArray> parts = entry.split(' ');
            publish(parts[1], "release " + parts[0], parts[0]);
            list.append(line(parts[0], parts[1]));
        }
        setList(list);
        prompter.answers = {true, false};
        QSignalSpy notes(check.get(), &UpdateCheck::note);

        const UpdateResult result = runCheck();
        QCOMPARE(result.installed, installs);
        QCOMPARE(readFile(exe), QByteArray("old executable"));
        QVERIFY(!result.restartNeeded);
        QCOMPARE(notes.size(), 1);
        QCOMPARE(notes.first().first().toByteArray(), OlderNote);
        QVERIFY(!server->requests.contains("/files/MORVA.exe"));
        QVERIFY(!server->requests.contains("/files/c.txt"));
        QCOMPARE(prompter.questions.isEmpty(), installs.isEmpty());
        QCOMPARE(prompter.texts().first(), UpToDateText);
        for (const QString& name : installs)
            QCOMPARE(readFile(installed(name)), QByteArray("release v1.2.8.0"));
    }

    void olderReleaseComparesNumbers_data()
    {
        QTest::addColumn<QByteArray>("listVersion");
        QTest::addColumn<bool>("older");
        QTest::newRow("9 is below 14") << QByteArray("v1.2.7.9") << true;
        QTest::newRow("the same") << QByteArray("v1.2.7.14") << false;
        QTest::newRow("15") << QByteArray("v1.2.7.15") << false;
        QTest::newRow("140") << QByteArray("v1.2.7.140") << false;
        QTest::newRow("leading zeros, lower") << QByteArray("v1.2.7.013") << true;
        QTest::newRow("leading zeros, the same") << QByteArray("v01.2.7.014") << false;
        QTest::newRow("capital V") << QByteArray("V1.2.7.10") << true;
        QTest::newRow("newer minor, lower build") << QByteArray("v1.3.0.0") << false;
        QTest::newRow("older minor, higher build") << QByteArray("v1.1.99.99") << true;
        QTest::newRow("letters after the number") << QByteArray("v1.2.7.14a") << false;
        QTest::newRow("no number counts as 0") << QByteArray("v1.2.7.x") << true;
        QTest::newRow("a fifth part") << QByteArray("v1.2.7.14.1") << false;
        QTest::newRow("numbers past 64 bits") << QByteArray("v1.2.6.99999999999999999999999") << true;
        QTest::newRow("a huge major") << QByteArray("v99999999999999999999999.0.0.0") << false;
    }

    void olderReleaseComparesNumbers()
    {
        QFETCH(QByteArray, listVersion);
        QFETCH(bool, older);
        QCOMPARE(isOlderRelease(UpdateCheck::OwnVersion, listVersion), older);
    }

    // A check that never ended (a crash) left its staging files; the next accepted one removes them.
    void leftoverStagingFilesRemoved()
    {
        const QString prefix = installed(QLatin1String(UpdateStaging::Prefix));
        writeFile(prefix + "Ab12Cd", "half a file");
        writeFile(prefix + "Ab12Cd-previous", "a file moved aside");
        publish("a.txt", "new a", "v1.2.9.0");
        setList({line("v1.2.9.0", "a.txt")});
        prompter.answers = {true};

        const UpdateResult result = runCheck();
        QCOMPARE(result.installed, QStringList{"a.txt"});
        QVERIFY(staged().isEmpty());
        QCOMPARE(readFile(installed("a.txt")), QByteArray("new a"));
    }
};

QTEST_GUILESS_MAIN(TestUpdateInstall)
#include "tst_update_install.moc"
