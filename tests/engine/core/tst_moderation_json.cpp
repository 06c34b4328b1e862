/*
 * Checks the JSON form of moderation records: entries, changes and watch hits each go through
 * toJson and back through their fromJson function, and what comes back must equal what went in.
 * Data-driven rows build entries of four kinds from one shared helper and then vary single fields.
 * Refusal rows feed hand-written objects that entryFromJson must reject. The change test also
 * shows that a nested entry may arrive as an object or as text, and that an empty before entry is
 * written as null.
 */
#include "core/moderation_json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace morva;

// Registers ModEntry with Qt's meta-type system so it can be a QTest column and be read back with
// QFETCH; addColumn<ModEntry> needs this.
Q_DECLARE_METATYPE(morva::ModEntry)

namespace {

// Fills the fields every row shares; rows then change only the fields they test. The reason holds
// quotes, a dash and non-ASCII letters, so the round trips also cover escaping and UTF-8.
ModEntry entry(ModKind kind, const QString& target)
{
    ModEntry e;
    e.id = QStringLiteral("3f2a6c1e-0d5b-4b8e-9a51-7c2d1e0f4a11");
    e.kind = kind;
    e.target = target;
    e.reason = QStringLiteral("cheating, \"again\" — ünïcode");
    e.admin = QStringLiteral("alice");
    e.origin = QStringLiteral("web alice");
    e.rank = 1;
    e.start = 1765880000;
    return e;
}

// An input that isn't a JSON object gives an empty object here, so the refusal checks below must
// be well-formed JSON to test anything.
QJsonObject parse(const char* text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

} // namespace

class TestModerationJson : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void entryRoundTrip_data()
    {
        QTest::addColumn<ModEntry>("e");
        // Holds the text toJson must write for each kind, in lower case.
        QTest::addColumn<QString>("kindText");
        ModEntry ban = entry(ModKind::Ban, QStringLiteral("ip:10.0.0.0/8"));
        ban.groups = {QStringLiteral("eu"), QStringLiteral("ctf")};
        ban.end = 1765887200;
        ban.placed = {QStringLiteral("127.0.0.1:23073\t/unban 10.0.0.1")};
        QTest::newRow("ban") << ban << QStringLiteral("ban");
        ModEntry watch = entry(ModKind::Watch, QStringLiteral("chat:wall hack"));
        watch.lifted = 1765889999;
        QTest::newRow("watch") << watch << QStringLiteral("watch");
        ModEntry exempt = entry(ModKind::Exempt, QStringLiteral("name:Big Bob"));
        exempt.exemptFrom = QStringLiteral("b1");
        exempt.rank = 3;
        QTest::newRow("exempt") << exempt << QStringLiteral("exempt");
        ModEntry note = entry(ModKind::Note, QStringLiteral("name:Bob"));
        note.rank = 0;
        note.start = 9007199254740992; // the largest time a JSON number keeps exactly
        QTest::newRow("note") << note << QStringLiteral("note");
    }
    void entryRoundTrip()
    {
        QFETCH(ModEntry, e);
        QFETCH(QString, kindText);
        const QJsonObject o = toJson(e);
        QCOMPARE(o.value(QLatin1String("kind")).toString(), kindText);
        // Every key is written even when its field keeps a default (the watch row has no groups or
        // end), so the key set never varies; QJsonObject::keys() returns them sorted, hence the
        // alphabetical list.
        QCOMPARE(o.keys(), (QStringList{"admin", "end", "exemptFrom", "groups", "id", "kind", "lifted", "origin",
                                        "placed", "rank", "reason", "start", "target"}));
        // An empty optional here would mean the reader refused something the writer produced.
        QCOMPARE(entryFromJson(o), std::optional<ModEntry>(e));
        // Through text too, as a change keeps it.
        QCOMPARE(entryFromJsonText(entryJsonText(e)), std::optional<ModEntry>(e));
        // The text form is compact, with no line breaks.
        QVERIFY(!entryJsonText(e).contains(QLatin1Char('\n')));
    }

    void entryDefaultsAndRefusals_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("accepted");
        // Only id, kind and target are needed; the other fields take defaults, which the test body
        // checks.
        QTest::newRow("least") << QByteArray(R"({"id":"a","kind":"ban","target":"name:x"})") << true;
        QTest::newRow("kind any case") << QByteArray(R"({"id":"a","kind":"WATCH","target":"name:x"})") << true;
        // A null value counts as an absent field, not as a field of the wrong type.
        QTest::newRow("nulls are defaults")
            << QByteArray(R"({"id":"a","kind":"ban","target":"name:x","groups":null,"end":null})") << true;
        QTest::newRow("no kind") << QByteArray(R"({"id":"a","target":"name:x"})") << false;
        QTest::newRow("unknown kind") << QByteArray(R"({"id":"a","kind":"kick","target":"name:x"})") << false;
        QTest::newRow("kind as number") << QByteArray(R"({"id":"a","kind":0,"target":"name:x"})") << false;
        QTest::newRow("no id") << QByteArray(R"({"kind":"ban","target":"name:x"})") << false;
        // An id must be a non-empty string.
        QTest::newRow("empty id") << QByteArray(R"({"id":"","kind":"ban","target":"name:x"})") << false;
        QTest::newRow("no target") << QByteArray(R"({"id":"a","kind":"ban"})") << false;
        QTest::newRow("id as number") << QByteArray(R"({"id":7,"kind":"ban","target":"name:x"})") << false;
        // Times must be whole, non-negative numbers no larger than 2^53; "9", 1.5, -1 and 1e300
        // each break one of these rules.
        QTest::newRow("time as text") << QByteArray(R"({"id":"a","kind":"ban","target":"name:x","end":"9"})") << false;
        QTest::newRow("fractional time") << QByteArray(R"({"id":"a","kind":"ban","target":"name:x","start":1.5})")
                                         << false;
        QTest::newRow("negative time") << QByteArray(R"({"id":"a","kind":"ban","target":"name:x","lifted":-1})")
                                       << false;
        QTest::newRow("time past 2^53") << QByteArray(R"({"id":"a","kind":"ban","target":"name:x","end":1e300})")
                                        << false;
        // Rank 4 is refused while 3 is accepted (and is the default), so 3 is the highest rank
        // taken.
        QTest::newRow("rank above owner")
            << QByteArray(R"({"id":"a","kind":"ban","target":"name:x","rank":4})") << false;
        // Groups and placed must be arrays, and every item of groups must be a string.
        QTest::newRow("groups as text") << QByteArray(R"({"id":"a","kind":"ban","target":"name:x","groups":"eu"})")
                                        << false;
        QTest::newRow("number in groups")
            << QByteArray(R"({"id":"a","kind":"ban","target":"name:x","groups":["eu",1]})") << false;
        QTest::newRow("placed as object")
            << QByteArray(R"({"id":"a","kind":"ban","target":"name:x","placed":{}})") << false;
    }
    void entryDefaultsAndRefusals()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, accepted);
        const QJsonDocument doc = QJsonDocument::fromJson(json);
        QVERIFY(doc.isObject());
        const auto e = entryFromJson(doc.object());
        QCOMPARE(e.has_value(), accepted);
        if (e) {
            QCOMPARE(e->id, QStringLiteral("a"));
            // For the accepted rows, a missing rank reads as 3, a missing end as 0 and missing
            // groups as empty.
            QCOMPARE(e->rank, 3);
            QVERIFY(e->groups.isEmpty());
            QCOMPARE(e->end, 0);
        }
        // Chopping the last character removes the closing brace, so every row, accepted or not,
        // must fail as text.
        QVERIFY(!entryFromJsonText(QString::fromUtf8(json).chopped(1))); // cut short: not JSON
    }

    void changeRoundTrip()
    {
        ModEntry before = entry(ModKind::Ban, QStringLiteral("name:Bob*"));
        ModEntry after = before;
        after.lifted = before.start + 60;
        // Aggregate initialisation in field order: id, entry id, time, action, admin, origin, why,
        // then the before and after entries as JSON text.
        ModChange c{42,
                    before.id,
                    after.lifted,
                    QStringLiteral("lifted"),
                    QStringLiteral("bob"),
                    QStringLiteral("token bot"),
                    QStringLiteral("appeal accepted"),
                    entryJsonText(before),
                    entryJsonText(after)};
        const QJsonObject o = toJson(c);
        QCOMPARE(o.keys(),
                 (QStringList{"action", "admin", "after", "before", "entryId", "id", "origin", "time", "why"}));
        // The entries travel as objects, not as quoted text.
        QCOMPARE(entryFromJson(o.value(QLatin1String("after")).toObject()), std::optional<ModEntry>(after));
        QCOMPARE(changeFromJson(o), std::optional<ModChange>(c));

        ModChange made = c;
        made.id = 0;
        made.before.clear();
        // An empty before text is written as JSON null and reads back as empty text again; an id
        // of 0 round-trips too.
        QVERIFY(toJson(made).value(QLatin1String("before")).isNull());
        QCOMPARE(changeFromJson(toJson(made)), std::optional<ModChange>(made));

        // Text that holds the entry is taken as it is.
        QJsonObject asText = o;
        asText.insert(QLatin1String("before"), c.before);
        // The nested before object is replaced by the same entry as a string, and the result still
        // equals c.
        QCOMPARE(changeFromJson(asText), std::optional<ModChange>(c));

        // Both entryId and action are required, a negative id is refused, and an array is accepted
        // as neither an entry object nor entry text; the last check shows those two fields alone
        // suffice.
        QVERIFY(!changeFromJson(parse(R"({"action":"made"})")));
        QVERIFY(!changeFromJson(parse(R"({"entryId":"a"})")));
        QVERIFY(!changeFromJson(parse(R"({"entryId":"a","action":"made","id":-3})")));
        QVERIFY(!changeFromJson(parse(R"({"entryId":"a","action":"made","after":[1]})")));
        QVERIFY(changeFromJson(parse(R"({"entryId":"a","action":"made"})")));
    }

    void hitRoundTrip()
    {
        // Fields in order: entry id, time, server, player, IP and the matched text.
        const WatchHit h{QStringLiteral("w1"),      1765880000,
                         QStringLiteral("EU #1"),   QStringLiteral("Bob"),
                         QStringLiteral("1.2.3.4"), QStringLiteral("[Bob] wall hack on")};
        const QJsonObject o = toJson(h);
        QCOMPARE(o.keys(), (QStringList{"entryId", "ip", "player", "server", "time", "what"}));
        QCOMPARE(hitFromJson(o), std::optional<WatchHit>(h));
        // The entry id is required; time must be a number when present and reads as 0 when absent.
        QVERIFY(!hitFromJson(parse(R"({"player":"Bob"})")));
        QVERIFY(!hitFromJson(parse(R"({"entryId":"w1","time":"now"})")));
        QCOMPARE(hitFromJson(parse(R"({"entryId":"w1"})"))->time, 0);
    }
};

// Runs the slots under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestModerationJson)
#include "tst_moderation_json.moc"
