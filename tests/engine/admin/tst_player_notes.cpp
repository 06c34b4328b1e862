// Player notes: the commands' answers and refusals, what is kept (every change, nothing deleted) and
// read back from the store.
#include "support/engine_fixture.h"
#include "support/memory_moderation_store.h"

#include "admin/command_line.h"
#include "admin/player_notes.h"
#include "core/acting_admin.h"
#include "core/moderation_json.h"

#include <QRegularExpression>

using namespace morva;
using morva::test::EngineFixture;
using morva::test::MemoryModerationStore;

class TestPlayerNotes : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row types its lines in order into one server's command line. The answer is a regular
    // expression for the last console line, and onBob is the count of notes in force on Bob
    // afterwards. Names compare in any case, so "Bob one" and "bob two" are both listed under
    // "BOB". The quoted-name row leaves Bob himself with none.
    void commandsAnswerAndRefuse_data()
    {
        QTest::addColumn<QByteArrayList>("typed");
        QTest::addColumn<QString>("answer"); // a pattern for the last console line
        QTest::addColumn<int>("onBob");      // Bob's notes in force after it
        QTest::newRow("a note") << QByteArrayList{"/mnote Bob teamkilled twice"} << "Note \\w{8} on Bob kept$" << 1;
        QTest::newRow("listed, any case") << QByteArrayList{"/mnote Bob one", "/MNOTE bob two", "/mnotes BOB"}
                                          << "^\\(12:00:00\\) 2 notes on BOB$" << 2;
        QTest::newRow("a quoted name") << QByteArrayList{"/mnote \"Big Bob\" hi", "/mnotes \"big bob\""}
                                       << "1 notes on big bob$" << 0;
        QTest::newRow("no text") << QByteArrayList{"/mnote Bob"} << "Usage: /mnote NAME TEXT" << 0;
        // 501 characters is one past the 500-character bound on a note.
        QTest::newRow("over 500 characters")
            << QByteArrayList{"/mnote Bob " + QByteArray(501, 'x')} << "A note is at most 500 characters" << 0;
        QTest::newRow("a control character")
            << QByteArrayList{"/mnote Bob a\x01z"} << "A note is one line without control characters" << 0;
        QTest::newRow("removed by id") << QByteArrayList{"/mnote Bob one", "/munnote %ID% spelling"}
                                       << "Note \\w{8} on Bob removed$" << 0;
        QTest::newRow("an id that is no note")
            << QByteArrayList{"/munnote 0123456789"} << "No note in force has the id '0123456789'" << 0;
    }
    void commandsAnswerAndRefuse()
    {
        QFETCH(QByteArrayList, typed);
        QFETCH(QString, answer);
        QFETCH(int, onBob);
        EngineFixture f;
        MemoryModerationStore store;
        PlayerNotes& notes = f.engine->playerNotes();
        notes.setStore(&store);
        CommandLine commandLine(*f.engine);
        commandLine.addLocalCommand(&notes);
        const int s = f.addServer();
        for (QByteArray t : typed) {
            if (t.contains("%ID%"))
                t.replace("%ID%", notes.notesFor("Bob").value(0).id.left(8).toLatin1());
            // submitTo accepts every line, refusals included; a refusal shows only in the console
            // answer.
            QVERIFY(commandLine.submitTo(s, t));
        }
        const QString last = QString::fromLatin1(f.consoleTexts(s).last());
        QVERIFY2(QRegularExpression(answer).match(last).hasMatch(), qPrintable(last));
        // Asking with "bOB" also checks that notesFor ignores case.
        QCOMPARE(notes.notesFor("bOB").size(), onBob);
    }

    // Newest first; a removed note is lifted, kept with both changes; a second service on the same
    // store reads the notes in force, and keeps one written before the store answered.
    void keptAndReadBack()
    {
        EngineFixture f;
        MemoryModerationStore store;
        PlayerNotes& notes = f.engine->playerNotes();
        notes.setStore(&store);
        QVERIFY(notes.add("Major", "first").ok);
        // Advancing the clock gives the second note a later time, so the newest-first order is
        // fixed.
        f.time.advance(1000);
        const ModOutcome second = notes.add("major", "second");
        QVERIFY(second.ok);
        QCOMPARE(second.entry.kind, ModKind::Note);
        // The target keeps the case typed for this note, not that of the earlier "Major" note.
        QCOMPARE(second.entry.target, QStringLiteral("name:major"));
        // With no ActingAdmin in force, the entry is recorded as admin "local" from the command
        // line.
        QCOMPARE(second.entry.admin, QStringLiteral("local"));
        QCOMPARE(second.entry.origin, QStringLiteral("command line"));
        const QList<ModEntry> both = notes.notesFor("MAJOR");
        QCOMPARE(both.size(), 2);
        QCOMPARE(both.at(0).reason, QStringLiteral("second"));
        QCOMPARE(both.at(1).reason, QStringLiteral("first"));

        QVERIFY(notes.remove(both.at(1).id, "wrong player").ok);
        QCOMPARE(notes.notesFor("Major").size(), 1);
        // The store still holds both entries: removing lifts the note in place rather than
        // deleting it.
        QCOMPARE(store.saved.size(), 2); // nothing deleted
        QList<ModChange> changes;
        // changes answers through a callback bound to the notes object, so the test waits for it
        // with QTRY.
        notes.changes(both.at(1).id, &notes, [&](const QList<ModChange>& c) { changes = c; });
        QTRY_COMPARE_WITH_TIMEOUT(changes.size(), 2, 5000);
        QCOMPARE(changes.at(0).action, QStringLiteral("made"));
        QVERIFY(changes.at(0).before.isEmpty());
        QCOMPARE(changes.at(1).action, QStringLiteral("lifted"));
        QCOMPARE(changes.at(1).why, QStringLiteral("wrong player"));
        QCOMPARE(entryFromJsonText(changes.at(1).before)->lifted, 0);
        // Before lifting, lifted is 0; after, it is the engine clock's time in seconds.
        QCOMPARE(entryFromJsonText(changes.at(1).after)->lifted, f.time.now().toSecsSinceEpoch());

        // This second service loads from the store asynchronously. "Ann", added before loading
        // finished, must still be there afterwards, and only the note in force on Major is read
        // back.
        PlayerNotes again(*f.engine);
        again.setStore(&store);
        QVERIFY(again.add("Ann", "before the store answered").ok);
        QTRY_COMPARE_WITH_TIMEOUT(again.notesFor("Major").size(), 1, 5000);
        QCOMPARE(again.notesFor("Major").first().reason, QStringLiteral("second"));
        QCOMPARE(again.notesFor("Ann").size(), 1);
    }

    // The actor's rules, one case each way: a viewer writes nothing, a moderator cannot remove an
    // owner's note.
    void actorRules()
    {
        EngineFixture f;
        PlayerNotes& notes = f.engine->playerNotes();
        const ModOutcome made = notes.add("Bob", "by the owner");
        QVERIFY(made.ok);
        Actor moderator;
        moderator.name = "mod";
        moderator.rank = Actor::Moderator;
        {
            // The moderator acts only while this guard lives, which the braces bound.
            const ActingAdmin acting(moderator);
            QVERIFY(notes.add("Bob", "by a moderator").ok);
            // The note was made with no acting admin, so a moderator's removal is refused for
            // rank.
            const ModOutcome o = notes.remove(made.entry.id, {});
            QVERIFY(!o.ok);
            QVERIFY2(o.message.contains("higher role"), qPrintable(o.message));
        }
        Actor viewer = moderator;
        viewer.rank = Actor::Viewer;
        const ActingAdmin acting(viewer);
        QVERIFY(!notes.add("Bob", "by a viewer").ok);
        // The two notes are the owner's and the moderator's; the viewer's add left nothing.
        QCOMPARE(notes.notesFor("Bob").size(), 2);
    }
};

QTEST_GUILESS_MAIN(TestPlayerNotes)
#include "tst_player_notes.moc"
