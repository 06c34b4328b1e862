/*
 * Checks how command box entries are read from bytes, written to disk, loaded back and edited in
 * memory. ParseCommandBox turns file bytes into named entries, each with its command lines.
 * SaveCommandBox and LoadCommandBox move a list to and from a path, and the engine overloads do
 * the same through CommandBoxPath with a RecordingPrompter. The command_box functions add, edit
 * and remove entries in the engine's config. Each slot uses its own temporary directory.
 */
#include "admin/command_box.h"
#include "admin/command_box_file.h"
#include "core/virtual_time.h"
#include "root/engine.h"
#include "support/recording_prompter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace morva;
using morva::test::RecordingPrompter;

using Entries = QList<TCommandBox>;
// Registers the entry list type so QTest::addColumn and QFETCH can carry it as a data column.
Q_DECLARE_METATYPE(Entries)

namespace {

// Returns true only when the file opens and the full byte count is written, so a short write fails
// the QVERIFY around it.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Keeps only the entry names, in order, so a comparison checks which entries exist without
// comparing their commands.
QList<QByteArray> names(const Entries& entries)
{
    QList<QByteArray> out;
    for (const TCommandBox& e : entries)
        out.append(e.Name);
    return out;
}

} // namespace

class TestCommandBox : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void parse_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<Entries>("entries");
        // A heading such as "- Server" with an empty brace pair becomes an entry with no commands,
        // and the leading "#" line gives no entry.
        QTest::newRow("example") << QByteArray("# command box of the server admins\r\n- Server\r\n{\r\n}\r\n"
                                               "Shutdown server\r\n{\r\n$CONFIRM('Shut the server down?')\r\n"
                                               "/shutdown\r\n}\r\n")
                                 << Entries{{"- Server", {}},
                                            {"Shutdown server", {"$CONFIRM('Shut the server down?')", "/shutdown"}}};
        // The second entry has no opening brace, yet the lines after its name are still read as
        // its commands up to the closing brace.
        QTest::newRow("second without brace")
            << QByteArray("One\n{\n/a\n}\nTwo\n/b\n/c\n}\n") << Entries{{"One", {"/a"}}, {"Two", {"/b", "/c"}}};
        // The name loses its outer spaces and tab; inside the braces the blank line, the "#" line
        // and the stray "{" are skipped, and "\t/say hi  " is kept as "/say hi".
        QTest::newRow("comments, blanks and trimming inside")
            << QByteArray("  Name \t\r\n{\r\n   \r\n# not a command\r\n\t/say hi  \r\n{\r\n}\r\n")
            << Entries{{"Name", {"/say hi"}}};
        // The empty line where a name is expected is skipped, so the next line, "{", becomes the
        // name.
        QTest::newRow("empty name reads brace as name") << QByteArray("\r\n{\r\n/x\r\n}\r\n") << Entries{{"{", {"/x"}}};
        // With no closing brace and no final newline, the commands up to the end of the data still
        // belong to the last entry.
        QTest::newRow("unterminated last entry") << QByteArray("Last\n{\n/a") << Entries{{"Last", {"/a"}}};
        QTest::newRow("empty file") << QByteArray() << Entries{};
    }
    void parse()
    {
        QFETCH(QByteArray, file);
        QFETCH(Entries, entries);
        QCOMPARE(ParseCommandBox(file), entries);
    }

    // 105 entries are written but 101 are kept, E0 through E100, which is why the last name is
    // "E100".
    void atMost101Entries()
    {
        QByteArray file;
        for (int i = 0; i < 105; ++i)
            file += "E" + QByteArray::number(i) + "\r\n{\r\n/c\r\n}\r\n";
        const Entries entries = ParseCommandBox(file);
        QCOMPARE(entries.size(), 101);
        QCOMPARE(entries.last().Name, QByteArray("E100"));
    }

    void saveAndReadBack()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("CommandBox.txt");
        const Entries written{{"- Maps", {}},
                              {"", {"/a"}},
                              {"Odd lines", {"  /spaced  ", "# hash", "{", "", "/kept"}},
                              {"Plain", {"/x", "/y"}}};
        QVERIFY(SaveCommandBox(written, path));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The first 25 bytes show CRLF line ends and that the empty name leaves only empty lines
        // between "- Maps"'s closing brace and the next "{".
        QCOMPARE(f.readAll().left(25), QByteArray("- Maps\r\n{\r\n}\r\n\r\n\r\n{\r\n/a\r\n"));
        Entries read;
        LoadCommandBox(read, path);
        // What cannot be stored: the empty name becomes "{", comments, braces and blank command lines
        // drop out, and command lines lose their outer spaces.
        QCOMPARE(
            read,
            (Entries{{"- Maps", {}}, {"{", {"/a"}}, {"Odd lines", {"/spaced", "/kept"}}, {"Plain", {"/x", "/y"}}}));
    }

    // Loading a missing path replaces the list with three command-less entries whose names spell a
    // message naming the path; the stale entry is gone and no file is created.
    void missingFileGivesMessageEntries()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("CommandBox.txt");
        Entries entries{{"stale", {"/x"}}};
        LoadCommandBox(entries, path);
        QCOMPARE(names(entries), (QList<QByteArray>{path.toLocal8Bit(), "not exists. Commands", "wasn't loaded."}));
        QVERIFY(entries.at(0).Commands.isEmpty());
        QVERIFY(!QFile::exists(path));
        // Saved like any entries, they come back as entries of the file.
        QVERIFY(SaveCommandBox(entries, path));
        Entries again;
        LoadCommandBox(again, path);
        QCOMPARE(again, entries);
    }

    // A file that is there but cannot be read is not the missing file: it is said, and its content is
    // not replaced by the stand-in entries at exit.
    void unreadableFileIsSaidAndNotWrittenOver()
    {
        QTemporaryDir dir;
        VirtualTime time;
        RecordingPrompter prompter;
        Engine engine(DataDir(dir.path()), time, time, prompter);
        const QString path = CommandBoxPath(engine);
        QVERIFY(QDir().mkdir(path)); // a name that exists and cannot be read as a file, even by root
        LoadCommandBox(engine);
        // The directory cannot be read as a file, so the box stays empty and exactly one error
        // naming the path is shown.
        QVERIFY(engine.config().CommandBox.isEmpty());
        QCOMPARE(prompter.texts(Prompter::Kind::Error).size(), 1);
        QVERIFY(prompter.texts(Prompter::Kind::Error).first().contains(path.toLocal8Bit()));
        // The entry added after the failed load must not end up on disk: saving still reports
        // success, the directory stays and no file appears.
        command_box::add(engine.config().CommandBox, "typed later", {"/x"});
        QVERIFY(SaveCommandBox(engine));
        QVERIFY(QFileInfo(path).isDir());
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList());
    }

    void editingInMemory()
    {
        QTemporaryDir dir;
        VirtualTime time;
        RecordingPrompter prompter;
        Engine engine(DataDir(dir.path()), time, time, prompter);
        QVERIFY(writeFile(CommandBoxPath(engine), "A\n{\n/a\n}\nB\n{\n/b\n}\nC\n{\n/c\n}\n"));
        LoadCommandBox(engine);
        Entries& box = engine.config().CommandBox;
        QCOMPARE(names(box), (QList<QByteArray>{"A", "B", "C"}));

        // remove asks first with the entry name in quotes; a refused answer returns false and
        // keeps all three entries.
        QVERIFY(!command_box::remove(box, 1, prompter)); // No
        QCOMPARE(prompter.questions, QList<QByteArray>{"Remove command: \"B\"?"});
        QCOMPARE(box.size(), 3);
        prompter.answers = {true};
        // With a yes answer the same call removes index 1 and the later entry moves down into its
        // place.
        QVERIFY(command_box::remove(box, 1, prompter));
        QCOMPARE(names(box), (QList<QByteArray>{"A", "C"}));
        QCOMPARE(box.at(1).Commands, QList<QByteArray>{"/c"}); // item 1 performs the former third entry

        // edit stores the name and commands as given, empty command line included; an index past
        // the end, 5, returns false.
        QVERIFY(command_box::edit(box, 0, "A2", {"/one", "", "/two"}));
        QCOMPARE(box.at(0), (TCommandBox{"A2", {"/one", "", "/two"}}));
        QVERIFY(!command_box::edit(box, 5, "x", {}));
        // add appends and returns the new index: two entries remain after the removal, so it is 2.
        QCOMPARE(command_box::add(box, "New Command", {"/n"}), 2);

        // Reload forgets the unsaved changes: the file still holds B.
        LoadCommandBox(engine);
        QCOMPARE(names(box), (QList<QByteArray>{"A", "B", "C"}));

        // Filling up to MaxEntries shows add returns -1 once the box is full, and the size stays
        // at 101.
        while (box.size() < TCommandBox::MaxEntries)
            QVERIFY(command_box::add(box, "n", {}) >= 0);
        QCOMPARE(command_box::add(box, "one too many", {}), -1);
        QCOMPARE(box.size(), 101);

        // Saving then loading by path gives back the same list, the many command-less "n" entries
        // included.
        QVERIFY(SaveCommandBox(engine));
        Entries back;
        LoadCommandBox(back, CommandBoxPath(engine));
        QCOMPARE(back, box);
    }
};

QTEST_GUILESS_MAIN(TestCommandBox)
#include "tst_command_box.moc"
