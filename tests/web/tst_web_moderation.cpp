// Rights by group and the moderation routes, against a running WebConsole on loopback: each account
// (a role, with or without a group limit) allowed or refused per action on servers of groups eu and
// us, the engine's refusals passed on in its words, and a ban made, listed, edited and lifted with its
// changes.
#include "web_fixture.h"

#include "admin/ban_list.h"
#include "core/acting_admin.h"

using namespace morva;
using morva::test::WebClient;

// Test object whose slots Qt runs in declaration order. Bans from earlier rows stay in force and
// sessions stay logged in, so later tests must tolerate what earlier ones left behind.
class TestWebModeration : public QObject {
    Q_OBJECT
private:
    // The fixture holds the engine, the simulator, the fake clock and the console; tab 1 is its
    // connected server.
    std::unique_ptr<test::WebFixture> m;
    std::map<QString, std::unique_ptr<WebClient>> m_as; // logged in, by account name
    int m_us = -1;                                      // a second server, in group "us", not connected

    // Calling at() on an unknown name throws, so a mistyped account in a data row fails instead of
    // creating a client.
    WebClient& as(const QString& name) { return *m_as.at(name); }

    // A ban made for the web's actor as the engine sees it; its id.
    QString banAs(const Actor& actor, const QString& target)
    {
        // Kept alive across the ban call, so the ban is made while actor is the acting admin.
        const ActingAdmin acting(actor);
        // Duration 0 gives end 0, a ban until lifted; aLowerRoleCannotChangeAHigherRolesBan relies
        // on this to detect an applied edit.
        const ModOutcome made = m->f.engine->banList().ban(target, 0, QStringLiteral("by hand"), {});
        // An empty id means the engine refused the ban.
        return made.ok ? made.entry.id : QString();
    }

private Q_SLOTS:
    void initTestCase()
    {
        m = std::make_unique<test::WebFixture>();
        QVERIFY(m->connectServer());
        // Tab 1 goes in eu, matching the rows that call it eu.
        m->f.server(m->tab).setGroups({"eu"});
        m_us = m->f.addServer();
        // Tab 2 holds us and ctf, so mctf reaches it through ctf alone.
        m->f.server(m_us).setGroups({"us", "ctf"});
        // One account per role and limit: unlimited owner, admin, moderator and viewer, plus an
        // owner and a moderator limited to eu and a moderator limited to ctf and eu.
        const QList<std::tuple<QString, WebRole, QStringList>> accounts{
            {"olga", WebRole::Owner, {}},        {"oeu", WebRole::Owner, {"eu"}},
            {"adam", WebRole::Admin, {}},        {"mo", WebRole::Moderator, {}},
            {"meu", WebRole::Moderator, {"eu"}}, {"mctf", WebRole::Moderator, {"ctf", "eu"}},
            {"vic", WebRole::Viewer, {}},
        };
        for (const auto& [name, role, groups] : accounts)
            QVERIFY(m->addUser(name, role, groups));
        TWebConfig config;
        config.MaxBanAdmin = 30 * 86400; // the moderators keep the default day
        // The config is set before start, so the 30-day admin limit holds from the first request.
        QCOMPARE(m->start(config), QString());
        // Each account logs in once here, and its session is reused by every later test.
        for (const auto& [name, role, groups] : accounts) {
            auto c = std::make_unique<WebClient>(m->base());
            QCOMPARE(c->login(name, QString::fromLatin1(test::WebFixture::Password)).status, 200);
            m_as[name] = std::move(c);
        }
    }

    void cleanupTestCase()
    {
        m_as.clear();
        m.reset();
    }

    // Account x action: the status, and words the answer's error holds. Tab 1 is in eu, tab 2 in us
    // and ctf.
    void rights_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("says");
        const QString eu = QStringLiteral("/api/servers/1/command");
        const QString us = QStringLiteral("/api/servers/2/command");
        const QString bans = QStringLiteral("/api/bans");
        // The same refusal text is expected for every out-of-group attempt by meu, whether kick,
        // chat or group broadcast.
        const QString onlyEu = QStringLiteral("meu may act only on servers of the groups eu");
        QTest::newRow("moderator of eu kicks on eu")
            << "meu" << eu << QByteArray(R"({"text":"/kick 9"})") << 200 << QString();
        QTest::newRow("moderator of eu kicks on us")
            << "meu" << us << QByteArray(R"({"text":"/kick 9"})") << 403 << onlyEu;
        QTest::newRow("moderator of eu says on us")
            << "meu" << us << QByteArray(R"({"text":"hello"})") << 403 << onlyEu;
        QTest::newRow("moderator of eu sends to @all")
            << "meu" << eu << QByteArray(R"({"text":"@all /say hi"})") << 403 << onlyEu;
        // Broadcasting to a group outside the account's own is refused even from a server it may
        // use.
        QTest::newRow("moderator of eu sends to @us from eu")
            << "meu" << eu << QByteArray(R"({"text":"@US /say hi"})") << 403 << onlyEu;
        // The server sent from must also be in the account's groups, even when the target group is
        // its own.
        QTest::newRow("moderator of eu sends to @eu from us")
            << "meu" << us << QByteArray(R"({"text":"@eu /say hi"})") << 403 << onlyEu;
        QTest::newRow("moderator of eu sends to @eu from eu")
            << "meu" << eu << QByteArray(R"({"text":"@eu /say hi"})") << 200 << QString();
        QTest::newRow("moderator of ctf and eu kicks on us (ctf)")
            << "mctf" << us << QByteArray(R"({"text":"/kick 9"})") << 200 << QString();
        QTest::newRow("unlimited moderator sends to @all")
            << "mo" << us << QByteArray(R"({"text":"@all /say hi"})") << 200 << QString();
        // The group limit binds an owner too: oeu may change eu's settings but not us's.
        QTest::newRow("owner of eu changes us's settings")
            << "oeu"
            << "/api/servers/2/settings" << QByteArray(R"({"hideKills":true})") << 403
            << QStringLiteral("oeu may act only on servers of the groups eu");
        QTest::newRow("owner of eu changes eu's settings")
            << "oeu"
            << "/api/servers/1/settings" << QByteArray(R"({"hideKills":true})") << 200 << QString();
        // Bans: the role first, then the engine's limits in its words.
        QTest::newRow("viewer bans") << "vic" << bans << QByteArray(R"({"target":"Eve","duration":"1h"})") << 403
                                     << QStringLiteral("the role viewer may not do this");
        QTest::newRow("moderator bans for a day")
            << "mo" << bans << QByteArray(R"({"target":"ip:10.9.0.1","duration":"1d"})") << 200 << QString();
        // 25h is past the moderator's default limit of one day, so the engine refuses with 400.
        QTest::newRow("moderator bans past the limit")
            << "mo" << bans << QByteArray(R"({"target":"ip:10.9.0.2","duration":"25h"})") << 400
            << QStringLiteral("Your bans last at most 1d");
        // No duration means until lifted, which is past any finite limit.
        QTest::newRow("moderator bans until lifted") << "mo" << bans << QByteArray(R"({"target":"ip:10.9.0.3"})") << 400
                                                     << QStringLiteral("Your bans last at most 1d");
        // The 30-day limit set in initTestCase allows exactly 30d and refuses 31d.
        QTest::newRow("admin bans for its limit")
            << "adam" << bans << QByteArray(R"({"target":"ip:10.9.0.4","duration":"30d"})") << 200 << QString();
        QTest::newRow("admin bans past its limit")
            << "adam" << bans << QByteArray(R"({"target":"ip:10.9.0.5","duration":"31d"})") << 400
            << QStringLiteral("Your bans last at most 30d");
        // The owner has no ban limit, which /api/me reports as maxBan 0.
        QTest::newRow("owner bans until lifted")
            << "olga" << bans << QByteArray(R"({"target":"ip:10.9.0.6"})") << 200 << QString();
        // Groups may be one string; "EU" is accepted for an account limited to eu, so names are
        // matched regardless of case.
        QTest::newRow("moderator of eu bans on eu")
            << "meu" << bans << QByteArray(R"({"target":"ip:10.9.0.7","duration":"1h","groups":"EU"})") << 200
            << QString();
        // A ban with no groups applies everywhere, which an account limited to groups may not
        // make.
        QTest::newRow("moderator of eu bans everywhere")
            << "meu" << bans << QByteArray(R"({"target":"ip:10.9.0.8","duration":"1h"})") << 400
            << QStringLiteral("You may act on @eu only, not everywhere");
        QTest::newRow("moderator of eu bans on @all")
            << "meu" << bans << QByteArray(R"({"target":"ip:10.9.0.8","duration":"1h","groups":["all"]})") << 400
            << QStringLiteral("You may act on @eu only, not everywhere");
        QTest::newRow("moderator of eu bans on us")
            << "meu" << bans << QByteArray(R"({"target":"ip:10.9.0.8","duration":"1h","groups":["us"]})") << 400
            << QStringLiteral("You may act on @eu only, not @us");
        // Exemptions need at least an admin; the role check answers 403.
        QTest::newRow("moderator exempts") << "mo"
                                           << "/api/exemptions" << QByteArray(R"({"player":"Eve","reason":"known"})")
                                           << 403 << QStringLiteral("the role moderator may not do this");
        QTest::newRow("admin exempts") << "adam"
                                       << "/api/exemptions" << QByteArray(R"({"player":"Eve","reason":"known"})") << 200
                                       << QString();
    }
    void rights()
    {
        QFETCH(QString, who);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, says);
        // The body is sent raw, so rows can carry JSON of the wrong types.
        const auto a = as(who).call("POST", path, body);
        QVERIFY2(a.status == status,
                 qPrintable(QString::number(a.status) + QLatin1Char(' ') + QString::fromUtf8(a.body)));
        const QString error = a.object().value(QLatin1String("error")).toString();
        // An empty says is contained in any text, so rows that expect success pass this check too.
        QVERIFY2(error.contains(says), qPrintable(error));
        // Only successful bans are checked for a message starting "Banned: ".
        if (status == 200 && path.endsWith(QLatin1String("bans")))
            QVERIFY(a.object().value(QLatin1String("message")).toString().startsWith(QLatin1String("Banned: ")));
    }

    // A lower role cannot lift, shorten or edit a higher role's ban; the same role and higher can.
    void aLowerRoleCannotChangeAHigherRolesBan_data()
    {
        // Holds an Actor rank constant, turned into the maker's rank.
        QTest::addColumn<int>("makerRank");
        QTest::addColumn<QString>("who");
        QTest::addColumn<QString>("call"); // "lift" or "edit"
        QTest::addColumn<bool>("allowed");
        QTest::newRow("moderator lifts the owner's") << Actor::Owner << "mo"
                                                     << "lift" << false;
        QTest::newRow("moderator shortens the owner's") << Actor::Owner << "mo"
                                                        << "edit" << false;
        QTest::newRow("admin lifts the owner's") << Actor::Owner << "adam"
                                                 << "lift" << false;
        QTest::newRow("moderator lifts an admin's") << Actor::Admin << "mo"
                                                    << "lift" << false;
        QTest::newRow("owner lifts an admin's") << Actor::Admin << "olga"
                                                << "lift" << true;
        QTest::newRow("moderator lifts a moderator's") << Actor::Moderator << "mo"
                                                       << "lift" << true;
        QTest::newRow("moderator shortens a moderator's") << Actor::Moderator << "mo"
                                                          << "edit" << true;
        QTest::newRow("viewer lifts a moderator's") << Actor::Moderator << "vic"
                                                    << "lift" << false;
    }
    void aLowerRoleCannotChangeAHigherRolesBan()
    {
        QFETCH(int, makerRank);
        QFETCH(QString, who);
        QFETCH(QString, call);
        QFETCH(bool, allowed);
        // A static counter gives each row a new target address, since bans from earlier rows stay
        // in force.
        static int n = 0;
        const QString target = QStringLiteral("ip:10.8.0.%1").arg(++n);
        Actor maker;
        maker.name = QStringLiteral("maker");
        maker.rank = makerRank;
        const QString id = banAs(maker, target);
        QVERIFY(!id.isEmpty());
        // lift posts to <id>/lift; edit posts to the ban's own path.
        const QString path = QStringLiteral("/api/bans/") + id + (call == QLatin1String("lift") ? "/lift" : "");
        // The same body serves both calls: as an edit it sets a 1h duration, shortening the ban
        // made until lifted; the lift uses its reason.
        const auto a = as(who).post(path, {{"duration", "1h"}, {"reason", "no more"}});
        if (allowed) {
            QVERIFY2(a.status == 200, a.body.constData());
        } else {
            // The viewer is refused by role with 403 before the engine sees the call; the other
            // roles reach the engine, which refuses with 400 and names the maker.
            QVERIFY2(a.status == (who == QLatin1String("vic") ? 403 : 400), a.body.constData());
            if (a.status == 400)
                QCOMPARE(a.object().value(QLatin1String("error")).toString(),
                         target + QStringLiteral(" was made by a higher role (maker): you cannot lift, shorten or "
                                                 "edit it"));
        }
        const QList<ModEntry> inForce = m->f.engine->banList().entries(ModKind::Ban, target);
        // Only an allowed lift removes the ban from those in force; a refused call or an edit
        // leaves exactly one.
        QCOMPARE(inForce.size(), allowed && call == QLatin1String("lift") ? 0 : 1);
        if (!inForce.isEmpty())
            QCOMPARE(inForce.first().end != 0, allowed);
    }

    // Bad input is answered 400 with the reason, and nothing is made.
    void badInput_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("says");
        // An empty says only requires that some error text is present.
        QTest::newRow("no target") << "/api/bans" << QByteArray(R"({"duration":"1h"})") << QString();
        QTest::newRow("an address that is none") << "/api/bans" << QByteArray(R"({"target":"ip:300.1.2.3"})")
                                                 << QStringLiteral("'300.1.2.3' is not an IPv4 address or range");
        QTest::newRow("a target that is a number")
            << "/api/bans" << QByteArray(R"({"target":7})") << QStringLiteral("target is a text");
        QTest::newRow("a duration that is none")
            << "/api/bans" << QByteArray(R"({"target":"Eve","duration":"2x"})") << QStringLiteral("2x");
        QTest::newRow("a bad group") << "/api/bans" << QByteArray(R"({"target":"Eve","groups":"eu, e u"})")
                                     << QStringLiteral("'e u' is not a group name");
        QTest::newRow("groups that are a number") << "/api/bans" << QByteArray(R"({"target":"Eve","groups":3})")
                                                  << QStringLiteral("groups is a list of group names");
        QTest::newRow("a reason of two lines")
            << "/api/bans" << QByteArray(R"({"target":"Eve","reason":"a\nb"})")
            << QStringLiteral("The reason must be one line without control characters");
        // For lift, the unknown path segment appears in the error as a name target; for edit, it
        // appears as an id.
        QTest::newRow("lifting a ban that is none")
            << "/api/bans/0123456789/lift" << QByteArray("{}") << QStringLiteral("No ban in force for name:0123456789");
        QTest::newRow("editing a ban that is none") << "/api/bans/0123456789" << QByteArray(R"({"reason":"x"})")
                                                    << QStringLiteral("No ban in force with the id '0123456789'");
        QTest::newRow("an exemption of a pattern")
            << "/api/exemptions" << QByteArray(R"({"player":"Bo*","reason":"r"})")
            << QStringLiteral("An exemption names one player: 'Bo*' holds wildcards");
    }
    void badInput()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(QString, says);
        // Counting every ban, with empty text, before and after proves the refused call made
        // nothing.
        const qsizetype before = m->f.engine->banList().entries(ModKind::Ban, QString()).size();
        // Sent as the unlimited owner, so rights never cause the 400.
        const auto a = as("olga").call("POST", path, body);
        QCOMPARE(a.status, 400);
        const QString error = a.object().value(QLatin1String("error")).toString();
        QVERIFY2(!error.isEmpty() && error.contains(says), qPrintable(error));
        QCOMPARE(m->f.engine->banList().entries(ModKind::Ban, QString()).size(), before);
    }

    // A ban's life through the API: made, found by its words, edited, lifted, ended; each change listed
    // with who, why and the entry before and after; the web's origin in the audit.
    void aBanIsMadeListedEditedAndLifted()
    {
        WebClient& owner = as("olga");
        // A pattern with a wildcard; it comes back as the target name:Cheater*.
        auto a = owner.post(QStringLiteral("/api/bans"),
                            {{"target", "Cheater*"}, {"duration", "2h"}, {"reason", "aimbot"}, {"groups", "eu"}});
        QVERIFY2(a.status == 200, a.body.constData());
        const QJsonObject entry = a.object().value(QLatin1String("entry")).toObject();
        const QString id = entry.value(QLatin1String("id")).toString();
        QCOMPARE(entry.value(QLatin1String("target")).toString(), QStringLiteral("name:Cheater*"));
        QCOMPARE(entry.value(QLatin1String("admin")).toString(), QStringLiteral("olga"));
        // The origin "web olga" is what marks the change as made through the web.
        QCOMPARE(entry.value(QLatin1String("origin")).toString(), QStringLiteral("web olga"));
        QCOMPARE(entry.value(QLatin1String("groups")).toArray(), QJsonArray{"eu"});
        const qint64 now = m->f.time.now().toSecsSinceEpoch();
        // 2h gives end = now + 7200; the exact match relies on the fixture clock not moving
        // between the post and this read.
        QCOMPARE(qint64(entry.value(QLatin1String("end")).toDouble()), now + 7200);

        // Searched by its reason, read by a viewer.
        auto list = as("vic").get(QStringLiteral("/api/bans?text=AIMBOT")).object().value("bans").toArray();
        QCOMPARE(list.size(), 1);
        QCOMPARE(list.at(0)[QLatin1String("id")].toString(), id);
        QVERIFY(
            as("vic").get(QStringLiteral("/api/bans?text=nobody-has-this")).object().value("bans").toArray().isEmpty());

        // An empty duration turns the ban into one until lifted, so end reads 0.
        a = owner.post(QStringLiteral("/api/bans/") + id,
                       {{"duration", ""}, {"reason", "aimbot, twice"}, {"why", "seen again"}});
        QVERIFY2(a.status == 200, a.body.constData());
        QCOMPARE(a.object().value("entry").toObject().value("end").toDouble(), 0.0);
        a = owner.post(QStringLiteral("/api/bans/") + id + QStringLiteral("/lift"), {{"reason", "appeal granted"}});
        QVERIFY2(a.status == 200, a.body.constData());
        // After the lift, neither the web listing nor the engine's entries in force find the ban.
        QVERIFY(owner.get(QStringLiteral("/api/bans?text=aimbot")).object().value("bans").toArray().isEmpty());
        QVERIFY(m->f.engine->banList().entries(ModKind::Ban, QStringLiteral("aimbot")).isEmpty());

        // Lifted bans move to the ended list, which a viewer may read.
        a = as("vic").get(QStringLiteral("/api/bans/ended"));
        QCOMPARE(a.status, 200);
        bool ended = false;
        for (const QJsonValue& v : a.object().value("bans").toArray())
            ended = ended || v[QLatin1String("id")].toString() == id;
        QVERIFY(ended);

        a = as("vic").get(QStringLiteral("/api/bans/") + id + QStringLiteral("/changes"));
        QCOMPARE(a.status, 200);
        const QJsonArray changes = a.object().value("changes").toArray();
        QStringList actions;
        for (const QJsonValue& c : changes)
            actions << c[QLatin1String("action")].toString();
        // Each step of the ban's life is recorded as one change, in the order it happened.
        QCOMPARE(actions, (QStringList{"made", "edited", "lifted"}));
        const QJsonObject edited = changes.at(1).toObject();
        QCOMPARE(edited.value("admin").toString(), QStringLiteral("olga"));
        QCOMPARE(edited.value("origin").toString(), QStringLiteral("web olga"));
        QCOMPARE(edited.value("why").toString(), QStringLiteral("seen again"));
        QCOMPARE(edited.value("before").toObject().value("reason").toString(), QStringLiteral("aimbot"));
        QCOMPARE(edited.value("after").toObject().value("reason").toString(), QStringLiteral("aimbot, twice"));
        QCOMPARE(changes.at(2)[QLatin1String("why")].toString(), QStringLiteral("appeal granted"));
        // The change that made the ban has no entry before it, so before is null.
        QVERIFY(changes.at(0)[QLatin1String("before")].isNull());
    }

    // An exemption made by an admin, listed, lifted.
    void anExemptionIsMadeAndLifted()
    {
        WebClient& admin = as("adam");
        auto a = admin.post(QStringLiteral("/api/exemptions"), {{"player", "Good Guy"}, {"reason", "clan member"}});
        QVERIFY2(a.status == 200, a.body.constData());
        const QString id = a.object().value("entry").toObject().value("id").toString();
        auto list = as("vic").get(QStringLiteral("/api/exemptions?text=good")).object().value("exemptions").toArray();
        QCOMPARE(list.size(), 1);
        QCOMPARE(list.at(0)[QLatin1String("target")].toString(), QStringLiteral("name:Good Guy"));
        // A moderator may not lift an exemption either.
        QCOMPARE(as("mo").post(QStringLiteral("/api/exemptions/") + id + QStringLiteral("/lift"), {}).status, 403);
        a = admin.post(QStringLiteral("/api/exemptions/") + id + QStringLiteral("/lift"), {{"reason", "left"}});
        QVERIFY2(a.status == 200, a.body.constData());
        QVERIFY(as("vic")
                    .get(QStringLiteral("/api/exemptions?text=good"))
                    .object()
                    .value("exemptions")
                    .toArray()
                    .isEmpty());
    }

    // A watch entry through the API: made within the actor's groups, listed, edited, its changes and
    // (no) hits listed, lifted; a limited moderator refused every server, a viewer refused at all.
    void aWatchEntryIsMadeListedAndLifted()
    {
        // With no groups the watch would apply everywhere, which meu may not do; the error names
        // its allowed groups.
        auto a = as("meu").post(QStringLiteral("/api/watchlist"), {{"target", "chat:wallhack"}, {"reason", "asks"}});
        QCOMPARE(a.status, 400);
        QVERIFY2(a.object().value("error").toString().contains(QStringLiteral("groups eu only")), a.body.constData());
        // A viewer is refused by role with 403 before any group check.
        QCOMPARE(as("vic").post(QStringLiteral("/api/watchlist"), {{"target", "Spy*"}}).status, 403);
        // Giving groups within meu's own, plus a 7-day duration, makes the same watch acceptable.
        a = as("meu").post(QStringLiteral("/api/watchlist"),
                           {{"target", "chat:wallhack"}, {"reason", "asks"}, {"groups", "eu"}, {"duration", "7d"}});
        QVERIFY2(a.status == 200, a.body.constData());
        const QJsonObject entry = a.object().value("entry").toObject();
        const QString id = entry.value("id").toString();
        QCOMPARE(entry.value("kind").toString(), QStringLiteral("watch"));
        QCOMPARE(entry.value("origin").toString(), QStringLiteral("web meu"));
        auto list = as("vic").get(QStringLiteral("/api/watchlist?text=wallhack")).object().value("watches").toArray();
        QCOMPARE(list.size(), 1);
        QCOMPARE(list.at(0)[QLatin1String("target")].toString(), QStringLiteral("chat:wallhack"));

        a = as("meu").post(QStringLiteral("/api/watchlist/") + id, {{"reason", "asks for one"}, {"why", "clearer"}});
        QVERIFY2(a.status == 200, a.body.constData());
        // Hits come back as an array even when the watch has matched nothing.
        a = as("vic").get(QStringLiteral("/api/watchlist/") + id + QStringLiteral("/hits"));
        QCOMPARE(a.status, 200);
        QVERIFY(a.object().value("hits").isArray());
        a = as("meu").post(QStringLiteral("/api/watchlist/") + id + QStringLiteral("/lift"), {{"reason", "done"}});
        QVERIFY2(a.status == 200, a.body.constData());
        QVERIFY(as("vic")
                    .get(QStringLiteral("/api/watchlist?text=wallhack"))
                    .object()
                    .value("watches")
                    .toArray()
                    .isEmpty());
        // The watch list records its changes like bans do: made, edited, lifted, in order.
        QStringList actions;
        for (const QJsonValue& c : as("vic")
                                       .get(QStringLiteral("/api/watchlist/") + id + QStringLiteral("/changes"))
                                       .object()
                                       .value("changes")
                                       .toArray())
            actions << c[QLatin1String("action")].toString();
        QCOMPARE(actions, (QStringList{"made", "edited", "lifted"}));
        bool ended = false;
        for (const QJsonValue& v :
             as("vic").get(QStringLiteral("/api/watchlist/ended")).object().value("watches").toArray())
            ended = ended || v[QLatin1String("id")].toString() == id;
        QVERIFY(ended);
    }

    // Notes on a player: read by every role, added by a moderator, removed by an admin (kept, marked).
    void notesAreAddedReadAndRemoved()
    {
        // A viewer may read notes but not add them.
        QCOMPARE(as("vic").post(QStringLiteral("/api/notes"), {{"player", "Joe"}, {"text", "x"}}).status, 403);
        auto a = as("mo").post(QStringLiteral("/api/notes"), {{"player", "Joe"}, {"text", "rude in chat"}});
        QVERIFY2(a.status == 200, a.body.constData());
        const QString id = a.object().value("entry").toObject().value("id").toString();
        // An empty player name is refused with 400 and the engine's words.
        a = as("mo").post(QStringLiteral("/api/notes"), {{"player", ""}, {"text", "nobody"}});
        QCOMPARE(a.status, 400);
        QCOMPARE(a.object().value("error").toString(), QStringLiteral("Name the player the note is about"));
        // Listing notes needs a player; without one the answer is 400.
        QCOMPARE(as("vic").get(QStringLiteral("/api/notes")).status, 400);
        // The player name matches regardless of case: JOE finds Joe.
        auto notes = as("vic").get(QStringLiteral("/api/notes?player=JOE")).object().value("notes").toArray();
        QCOMPARE(notes.size(), 1);
        QCOMPARE(notes.at(0)[QLatin1String("reason")].toString(), QStringLiteral("rude in chat"));
        QCOMPARE(notes.at(0)[QLatin1String("admin")].toString(), QStringLiteral("mo"));
        // A moderator may add a note but only an admin may remove one.
        QCOMPARE(as("mo").post(QStringLiteral("/api/notes/") + id + QStringLiteral("/remove"), {}).status, 403);
        a = as("adam").post(QStringLiteral("/api/notes/") + id + QStringLiteral("/remove"), {{"why", "apologised"}});
        QVERIFY2(a.status == 200, a.body.constData());
        // Removed notes are left out of the listing.
        QVERIFY(as("vic").get(QStringLiteral("/api/notes?player=Joe")).object().value("notes").toArray().isEmpty());
    }

    // A server's list on the web puts watched players first, marked, and the rest in the list's sort.
    void watchedPlayersComeFirst()
    {
        const QList<QByteArray> names{"Ann", "Bea", "Zed"};
        for (int i = 0; i < names.size(); ++i) {
            soldatsim::SimPlayer p;
            p.name = names[i];
            p.number = quint8(20 + i);
            // Scores 30, 20 and 10, so Zed has the lowest score.
            p.score = quint16(30 - 10 * i); // Zed scores least
            p.ip = {10, 7, 0, quint8(i + 1)};
            QVERIFY(m->f.sim.addPlayer(p, 20 + i) != 0);
        }
        // A watch on a bare address made by the unlimited owner, so it applies to every server.
        QCOMPARE(as("olga").post(QStringLiteral("/api/watchlist"), {{"target", "10.7.0.3"}, {"reason", "alt"}}).status,
                 200);
        QJsonArray players;
        // Each poll asks the engine to refresh tab 1 so the new players reach the list; it stops
        // once at least three players are listed.
        const auto listed = [&] {
            m->f.engine->requestRefresh(m->tab);
            players = as("vic").get(QStringLiteral("/api/servers/1")).object().value("players").toArray();
            return players.size() >= 3;
        };
        QVERIFY(QTest::qWaitFor(listed, 10000));
        QCOMPARE(players.at(0)[QLatin1String("name")].toString(), QStringLiteral("Zed"));
        // Despite the lowest score, Zed comes first and is the only player marked as watched.
        QCOMPARE(players.at(0)[QLatin1String("watched")].toBool(), true);
        for (int i = 1; i < players.size(); ++i)
            QCOMPARE(players.at(i)[QLatin1String("watched")].toBool(), false);
    }

    // What a session says of itself: its groups and its longest ban.
    void meTellsTheLimits()
    {
        const QJsonObject me = as("meu").get(QStringLiteral("/api/me")).object();
        // meu's limit comes back as the lower-case group it was given.
        QCOMPARE(me.value("groups").toArray(), QJsonArray{"eu"});
        // A moderator keeps the default day, 86400 s, because initTestCase raised only the admin
        // limit; the owner's 0 means no limit, and empty groups mean no group limit.
        QCOMPARE(me.value("maxBan").toDouble(), 86400.0);
        const QJsonObject owner = as("olga").get(QStringLiteral("/api/me")).object();
        QCOMPARE(owner.value("groups").toArray(), QJsonArray());
        QCOMPARE(owner.value("maxBan").toDouble(), 0.0);
    }

    // The owner sets an account's and a token's groups; they count at the account's next request.
    void theOwnerSetsGroups()
    {
        WebClient& owner = as("olga");
        const QString path = QStringLiteral("/api/accounts/mo");
        // "e u" is not a group name, so the change is refused with 400.
        auto a = owner.post(path, {{"groups", "e u"}});
        QCOMPARE(a.status, 400);
        // Only the owner may set an account's groups; meu is refused with 403.
        QCOMPARE(as("meu").post(path, {{"groups", "eu"}}).status, 403);
        // Groups may also be given as an array; "US" is stored as "us", as the account listing
        // shows below.
        a = owner.post(path, {{"groups", QJsonArray{"US"}}});
        QVERIFY2(a.status == 200, a.body.constData());
        const QString eu = QStringLiteral("/api/servers/1/command");
        // The new groups apply to mo's existing session at its next request, without a new login.
        QCOMPARE(as("mo").post(eu, {{"text", "/kick 9"}}).status, 403);
        QCOMPARE(as("mo").post(QStringLiteral("/api/servers/2/command"), {{"text", "/kick 9"}}).status, 200);
        const QJsonArray accounts = owner.get(QStringLiteral("/api/accounts")).json.array();
        bool listed = false;
        for (const QJsonValue& v : accounts)
            listed = listed || (v[QLatin1String("name")] == QStringLiteral("mo") &&
                                v[QLatin1String("groups")].toArray() == QJsonArray{"us"});
        QVERIFY(listed);
        // An empty string clears the groups, returning mo to every server.
        QVERIFY(owner.post(path, {{"groups", ""}}).status == 200);
        QCOMPARE(as("mo").post(eu, {{"text", "/kick 9"}}).status, 200);

        // A token limited to eu, by its bearer header.
        a = owner.post(QStringLiteral("/api/tokens"), {{"name", "eu-bot"}, {"role", "moderator"}, {"groups", "eu"}});
        QVERIFY2(a.status == 200, a.body.constData());
        WebClient bot(m->base());
        bot.bearer = a.object().value("token").toString().toLatin1();
        QCOMPARE(bot.post(QStringLiteral("/api/servers/2/command"), {{"text", "/kick 9"}}).status, 403);
        QCOMPARE(bot.post(eu, {{"text", "/kick 9"}}).status, 200);
        // Changing the token's groups applies to its next request: the same bearer is now refused
        // on eu.
        QCOMPARE(owner.post(QStringLiteral("/api/tokens/eu-bot"), {{"groups", "us"}}).status, 200);
        QCOMPARE(bot.post(eu, {{"text", "/kick 9"}}).status, 403);
        // An unknown token name answers 404.
        QCOMPARE(owner.post(QStringLiteral("/api/tokens/nobody"), {{"groups", "us"}}).status, 404);
    }
};

QTEST_GUILESS_MAIN(TestWebModeration)
#include "tst_web_moderation.moc"
