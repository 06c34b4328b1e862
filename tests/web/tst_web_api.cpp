// The console's API against a running WebConsole on loopback, with a real account file, a real
// history and a server on soldat-sim: roles, login, CSRF, one-time codes, API tokens, the audit of web
// actions and the live socket's handshake.
#include "web_fixture.h"

#include "history/history.h"
#include "web/live_feed.h"
#include "web/web_api.h"

#include <QDir>
#include <QFile>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QWebSocket>

using namespace morva;
using morva::test::WebClient;

// All slots share one fixture built in initTestCase and run in declaration order, so state carries
// over: accounts, logged-in clients, tokens, tabs added by earlier slots and the fixture's virtual
// clock. aTokenEndsWithItsExpiry reads the token bearerTokens stored, and the slots that advance
// the clock come last so that earlier sessions and tokens do not expire under the other slots.
class TestWebApi : public QObject {
    Q_OBJECT
private:
    // Holds the running engine, simulated server, web console and clock; cleanupTestCase clears
    // the clients first, then resets this.
    std::unique_ptr<test::WebFixture> m;
    // Code secret of the first admin account; initTestCase needs it because the config makes the
    // Admin role log in with a code.
    QByteArray m_adminSecret;
    // Stays empty unless bearerTokens ran; the live socket test and aTokenEndsWithItsExpiry send
    // it as a bearer token.
    QByteArray m_expiring;                              // a token valid for a day
    // Keys are owner, admin, moderator and viewer, as initTestCase stores them; each client keeps
    // its own cookie and CSRF value.
    std::map<QString, std::unique_ptr<WebClient>> m_as; // logged in, by role name

    // std::map::at throws std::out_of_range for a key initTestCase did not store.
    WebClient& as(const QString& role) { return *m_as.at(role); }

    // The query is appended as given, so the caller percent-encodes it; a reply without an actions
    // array yields an empty one.
    QJsonArray audit(WebClient& c, const QString& query)
    {
        const auto a = c.get(QStringLiteral("/api/history/audit?") + query);
        return a.object().value(QLatin1String("actions")).toArray();
    }
    // The origin must match exactly while the line need only contain the text; only the rows that
    // a limit of 200 returns are searched.
    bool auditHas(WebClient& c, const QString& origin, const QString& line)
    {
        const QJsonArray rows = audit(c, QStringLiteral("limit=200"));
        for (const QJsonValue& v : rows)
            if (v[QLatin1String("origin")].toString() == origin && v[QLatin1String("line")].toString().contains(line))
                return true;
        return false;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m = std::make_unique<test::WebFixture>();
        QVERIFY(m->connectServer());
        // Seven accounts: one owner, two admins, one moderator and three viewers; the second admin
        // is never enrolled for codes, and one viewer exists only to be locked out.
        QVERIFY(m->addUser(QStringLiteral("olga"), WebRole::Owner));
        QVERIFY(m->addUser(QStringLiteral("adele"), WebRole::Admin));
        QVERIFY(m->addUser(QStringLiteral("adam"), WebRole::Admin));
        QVERIFY(m->addUser(QStringLiteral("mo"), WebRole::Moderator));
        QVERIFY(m->addUser(QStringLiteral("vic"), WebRole::Viewer));
        QVERIFY(m->addUser(QStringLiteral("lock"), WebRole::Viewer));
        QVERIFY(m->addUser(QStringLiteral("tina"), WebRole::Viewer));
        // Only the first admin is enrolled; aRoleThatNeedsACodeRefusesAnAccountWithout relies on
        // the second having no secret.
        m_adminSecret = m->enrol(QStringLiteral("adele"));
        QVERIFY(!m_adminSecret.isEmpty());
        TWebConfig config;
        config.RequireTotp = {"Admin"}; // as a person may type it in the settings
        config.ModeratorCommands = {"/map"};
        // An empty string means the console started; anything else is its error and shows in the
        // failure.
        QCOMPARE(m->start(config), QString());
        // These three roles are not in RequireTotp, so a password alone logs them in.
        const QList<QPair<QString, QString>> logins{{"owner", "olga"}, {"moderator", "mo"}, {"viewer", "vic"}};
        for (const auto& login : logins) {
            auto c = std::make_unique<WebClient>(m->base());
            QCOMPARE(c->login(login.second, QString::fromLatin1(test::WebFixture::Password)).status, 200);
            m_as[login.first] = std::move(c);
        }
        auto admin = std::make_unique<WebClient>(m->base());
        // The admin must give a current code from the enrolled secret, or the login is refused
        // under RequireTotp.
        QCOMPARE(admin
                     ->login(QStringLiteral("adele"), QString::fromLatin1(test::WebFixture::Password),
                             m->code(m_adminSecret))
                     .status,
                 200);
        m_as[QStringLiteral("admin")] = std::move(admin);
    }

    void cleanupTestCase()
    {
        m_as.clear();
        m.reset();
    }

    // One row per role and endpoint, with the status that role should get, so the role policy is
    // checked again through the HTTP layer.
    void roleTable_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        const QByteArray kick = R"({"text":"/kick 1"})";
        const QByteArray ban = R"({"text":"/ban 10.0.0.9"})";
        const QByteArray map = R"({"text":"/map ctf_Ash"})";
        const QByteArray say = R"({"text":"hello all"})";
        const QString cmd = QStringLiteral("/api/servers/1/command");
        const QString account = QStringLiteral("/api/accounts");
        for (const char* role : {"owner", "admin", "moderator", "viewer"}) {
            const QString r = QString::fromLatin1(role);
            const bool viewer = r == QLatin1String("viewer");
            const bool moderator = r == QLatin1String("moderator");
            const bool owner = r == QLatin1String("owner");
            QTest::addRow("%s reads the servers", role)
                << r << QByteArray("GET") << "/api/servers" << QByteArray() << 200;
            QTest::addRow("%s reads a console", role)
                << r << QByteArray("GET") << "/api/servers/1/console?after=0" << QByteArray() << 200;
            QTest::addRow("%s reads the audit", role)
                << r << QByteArray("GET") << "/api/history/audit" << QByteArray() << 200;
            // Chat needs SendCommand, refused to viewers only; a ban needs an admin, and /map
            // passes for moderators only because initTestCase put it in ModeratorCommands.
            QTest::addRow("%s says", role) << r << QByteArray("POST") << cmd << say << (viewer ? 403 : 200);
            QTest::addRow("%s kicks", role) << r << QByteArray("POST") << cmd << kick << (viewer ? 403 : 200);
            QTest::addRow("%s bans", role)
                << r << QByteArray("POST") << cmd << ban << (viewer || moderator ? 403 : 200);
            QTest::addRow("%s changes the map (a moderator command)", role)
                << r << QByteArray("POST") << cmd << map << (viewer ? 403 : 200);
            QTest::addRow("%s lists accounts", role)
                << r << QByteArray("GET") << account << QByteArray() << (owner ? 200 : 403);
            QTest::addRow("%s lists tokens", role)
                << r << QByteArray("GET") << "/api/tokens" << QByteArray() << (owner ? 200 : 403);
            // Reading settings and reading or checking scripts need an admin; changing settings or
            // saving scripts needs the owner.
            QTest::addRow("%s reads a server's settings", role) << r << QByteArray("GET") << "/api/servers/1/settings"
                                                                << QByteArray() << (viewer || moderator ? 403 : 200);
            QTest::addRow("%s changes a server's settings", role)
                << r << QByteArray("POST") << "/api/servers/1/settings" << QByteArray(R"({"hideKills":false})")
                << (owner ? 200 : 403);
            QTest::addRow("%s reads a script", role) << r << QByteArray("GET") << "/api/scripts/OnPlayerJoin.txt"
                                                     << QByteArray() << (viewer || moderator ? 403 : 200);
            QTest::addRow("%s checks a script", role)
                << r << QByteArray("POST") << "/api/scripts/role.txt"
                << QByteArray(R"({"text":"/say hi","check":true})") << (viewer || moderator ? 403 : 200);
            QTest::addRow("%s saves a script", role) << r << QByteArray("POST") << "/api/scripts/role.txt"
                                                     << QByteArray(R"({"text":"/say hi"})") << (owner ? 200 : 403);
            // The name carries the role so each row asks for a distinct name; only the owner's row
            // creates an account, and it is a viewer.
            QTest::addRow("%s adds an account", role)
                << r << QByteArray("POST") << account
                << QByteArray("{\"name\":\"new_") + role + "\",\"role\":\"viewer\",\"password\":\"pw-new-account\"}"
                << (owner ? 200 : 403);
        }
    }

    void roleTable()
    {
        QFETCH(QString, role);
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        const auto a = as(role).call(method, path, body);
        QVERIFY2(a.status == status,
                 qPrintable(QString::number(a.status) + QLatin1Char(' ') + QString::fromUtf8(a.body)));
        // A refusal must still explain itself with an error field in the JSON body.
        if (status == 403)
            QVERIFY(a.object().contains(QLatin1String("error")));
    }

    void aWebCommandReachesTheServerAndTheAuditNamesItsUser()
    {
        // Occurrences are counted rather than tested for presence, because an earlier slot may
        // already have sent the same line to the simulated server.
        const qsizetype before = m->f.sim.receivedLines().count("/kick 7");
        QCOMPARE(as("moderator").post(QStringLiteral("/api/servers/1/command"), {{"text", "/kick 7"}}).status, 200);
        // The command reaches the server asynchronously, so the count is polled for up to five
        // seconds.
        QTRY_VERIFY_WITH_TIMEOUT(m->f.sim.receivedLines().count("/kick 7") > before, 5000);
        // The audit origin is "web " followed by the account name, and a viewer can read it.
        QVERIFY(auditHas(as("viewer"), QStringLiteral("web mo"), QStringLiteral("/kick 7")));
        // The audit can be filtered by that origin.
        const QJsonArray mine = audit(as("viewer"), QStringLiteral("origin=web%20mo&q=kick%207"));
        // Both filters apply together: the origin with its space as %20, and q matching text in
        // the line; every returned row must carry that origin.
        QVERIFY(!mine.isEmpty());
        for (const QJsonValue& v : mine)
            QCOMPARE(v[QLatin1String("origin")].toString(), QStringLiteral("web mo"));
    }

    void aWebCommandGoesToItsTabNotTheCurrentOne()
    {
        // A second tab is added and made current, so a command sent to the current tab instead of
        // tab 1 would not reach the simulated server.
        const int other = m->f.engine->servers().create();
        m->f.engine->servers().setCurrent(other);
        const qsizetype before = m->f.sim.receivedLines().count("/kick 8");
        QCOMPARE(as("admin").post(QStringLiteral("/api/servers/1/command"), {{"text", "/kick 8"}}).status, 200);
        QTRY_VERIFY_WITH_TIMEOUT(m->f.sim.receivedLines().count("/kick 8") > before, 5000);
        // Sending through the API leaves the current tab unchanged.
        QCOMPARE(m->f.engine->servers().current(), other);
        // Tab numbers in the path must name an existing tab; 9 does not.
        QCOMPARE(as("admin").post(QStringLiteral("/api/servers/9/command"), {{"text", "/kick 8"}}).status, 404);
    }

    void withoutASessionEveryCallButLoginIs401_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::newRow("me") << QByteArray("GET") << "/api/me";
        QTest::newRow("servers") << QByteArray("GET") << "/api/servers";
        QTest::newRow("a server") << QByteArray("GET") << "/api/servers/1";
        QTest::newRow("console") << QByteArray("GET") << "/api/servers/1/console";
        QTest::newRow("command") << QByteArray("POST") << "/api/servers/1/command";
        QTest::newRow("irc") << QByteArray("GET") << "/api/irc";
        QTest::newRow("audit") << QByteArray("GET") << "/api/history/audit";
        QTest::newRow("accounts") << QByteArray("GET") << "/api/accounts";
        QTest::newRow("logout") << QByteArray("POST") << "/api/logout";
        QTest::newRow("unknown") << QByteArray("GET") << "/api/nothing";
    }

    void withoutASessionEveryCallButLoginIs401()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        WebClient anon(m->base());
        // POSTs carry a well-formed body so that the 401 cannot come from a body error; the
        // unknown path also answers 401, not 404, so routes cannot be told apart before login.
        QCOMPARE(anon.call(method, path, method == "POST" ? QByteArray(R"({"text":"/kick 1"})") : QByteArray()).status,
                 401);
        // A made-up cookie is no session either.
        QCOMPARE(anon.call(method, path, QByteArray(), {{"Cookie", "morva_session=" + QByteArray(64, 'a')}}).status,
                 401);
    }

    // csrf() reads the token column: "right" and "other" select the moderator's own value and the
    // viewer session's value, and anything else is sent as written.
    void csrf_data()
    {
        QTest::addColumn<bool>("send");
        QTest::addColumn<QByteArray>("token");
        QTest::addColumn<int>("status");
        QTest::newRow("missing") << false << QByteArray() << 403;
        QTest::newRow("wrong") << true << QByteArray(64, '0') << 403;
        QTest::newRow("another session's") << true << QByteArray("other") << 403;
        // Only the session's own token passes; a token from another live session counts as a wrong
        // one.
        QTest::newRow("right") << true << QByteArray("right") << 200;
    }

    void csrf()
    {
        QFETCH(bool, send);
        QFETCH(QByteArray, token);
        QFETCH(int, status);
        WebClient& c = as("moderator");
        QByteArray value = token;
        if (token == "right")
            value = c.csrf;
        else if (token == "other")
            value = as("viewer").csrf;
        // The client would otherwise add its own header. It is switched back on before the
        // compare, because a failing QCOMPARE returns at once and would leave it off for later
        // slots.
        c.sendCsrf = false;
        const auto extra = send ? QList<QPair<QByteArray, QByteArray>>{{"X-CSRF-Token", value}}
                                : QList<QPair<QByteArray, QByteArray>>{};
        // The text is plain chat, which moderators may send, so only the CSRF check decides the
        // status.
        const auto a = c.call("POST", QStringLiteral("/api/servers/1/command"), R"({"text":"csrf check"})", extra);
        c.sendCsrf = true;
        QCOMPARE(a.status, status);
    }

    void badBodiesAndUnknownTabs_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::newRow("not JSON") << QByteArray("POST") << "/api/servers/1/command" << QByteArray("{text:") << 400;
        QTest::newRow("an array") << QByteArray("POST") << "/api/servers/1/command" << QByteArray("[1]") << 400;
        QTest::newRow("no text") << QByteArray("POST") << "/api/servers/1/command" << QByteArray("{}") << 400;
        QTest::newRow("text not a string")
            << QByteArray("POST") << "/api/servers/1/command" << QByteArray(R"({"text":5})") << 400;
        // This body parses, so the refusal is a 403 from the policy, which rejects a line break
        // for every role, not a 400.
        QTest::newRow("a line break in the text")
            << QByteArray("POST") << "/api/servers/1/command" << QByteArray(R"({"text":"hi\n/ban 1.2.3.4"})") << 403;
        QTest::newRow("unknown tab") << QByteArray("GET") << "/api/servers/42" << QByteArray() << 404;
        // Tabs are numbered from 1 in the path, so 0 is unknown.
        QTest::newRow("tab 0") << QByteArray("GET") << "/api/servers/0/console" << QByteArray() << 404;
        QTest::newRow("not a tab") << QByteArray("GET") << "/api/servers/x" << QByteArray() << 404;
        // A login body that is not JSON is refused even when the caller already has a session.
        QTest::newRow("login not JSON") << QByteArray("POST") << "/api/login" << QByteArray("user=a") << 400;
    }

    void badBodiesAndUnknownTabs()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        const auto a = as("moderator").call(method, path, body);
        QCOMPARE(a.status, status);
        // Each refusal here carries its message as a string in error.
        QVERIFY(a.object().value(QLatin1String("error")).isString());
    }

    void aBodyThatIsNotJsonTypedIsRefused()
    {
        // A form of another site can post text/plain without asking; the API takes JSON only.
        const auto a = as("moderator")
                           .call("POST", QStringLiteral("/api/servers/1/command"), R"({"text":"x"})",
                                 {{"Content-Type", "text/plain"}});
        // Refused with 415 although the body itself is valid JSON.
        QCOMPARE(a.status, 415);
    }

    void meAndTheServers()
    {
        const auto me = as("moderator").get(QStringLiteral("/api/me"));
        QCOMPARE(me.status, 200);
        // The role comes back in lower case, and the csrf value must equal the one the client
        // keeps and sends.
        QCOMPARE(me.object().value(QLatin1String("user")).toString(), QStringLiteral("mo"));
        QCOMPARE(me.object().value(QLatin1String("role")).toString(), QStringLiteral("moderator"));
        QCOMPARE(me.object().value(QLatin1String("csrf")).toString().toLatin1(), as("moderator").csrf);
        // API replies are marked not to be stored and may not be framed by another page.
        QCOMPARE(me.header("Cache-Control"), QByteArray("no-store"));
        QVERIFY(me.header("Content-Security-Policy").contains("frame-ancestors 'none'"));
        const auto list = as("viewer").get(QStringLiteral("/api/servers"));
        QCOMPARE(list.status, 200);
        // The first tab is the one the fixture connected, named alpha, and it reports connected;
        // its console already has lines after 0.
        QCOMPARE(list.json.array().first()[QLatin1String("name")].toString(), QStringLiteral("alpha"));
        QCOMPARE(list.json.array().first()[QLatin1String("connected")].toBool(), true);
        const auto console = as("viewer").get(QStringLiteral("/api/servers/1/console?after=0"));
        QVERIFY(!console.object().value(QLatin1String("lines")).toArray().isEmpty());
    }

    void theSessionCookieIsHttpOnlyAndStrict()
    {
        WebClient c(m->base());
        const auto a = c.login(QStringLiteral("vic"), QString::fromLatin1(test::WebFixture::Password));
        QCOMPARE(a.status, 200);
        const QByteArray cookie = a.header("Set-Cookie");
        QVERIFY(cookie.startsWith("morva_session="));
        QVERIFY(cookie.contains("HttpOnly"));
        QVERIFY(cookie.contains("SameSite=Strict"));
        QVERIFY(cookie.contains("Path=/"));
        QVERIFY(!cookie.contains("Secure")); // not under plain HTTP on loopback
        // The value is 32 random bytes, hex.
        QCOMPARE(cookie.mid(14, cookie.indexOf(';') - 14).size(), 64);
    }

    void logoutEndsTheSession()
    {
        WebClient c(m->base());
        QCOMPARE(c.login(QStringLiteral("vic"), QString::fromLatin1(test::WebFixture::Password)).status, 200);
        QCOMPARE(c.get(QStringLiteral("/api/me")).status, 200);
        // Kept before logout, so the replay below sends the ended session's value.
        const QByteArray cookie = c.cookieHeader();
        QCOMPARE(c.post(QStringLiteral("/api/logout"), {}).status, 200);
        QCOMPARE(c.get(QStringLiteral("/api/me")).status, 401);
        // The old cookie, sent again by hand, is dead too.
        WebClient replay(m->base());
        QCOMPARE(replay.call("GET", QStringLiteral("/api/me"), {}, {{"Cookie", cookie}}).status, 401);
    }

    void wrongPasswordsAndUnknownUsers()
    {
        WebClient c(m->base());
        // Both attempts use the same client and the same wrong password, so only whether the
        // account exists differs.
        const auto wrong = c.login(QStringLiteral("tina"), QStringLiteral("nope"));
        QCOMPARE(wrong.status, 401);
        const auto unknown = c.login(QStringLiteral("nobody"), QStringLiteral("nope"));
        QCOMPARE(unknown.status, 401);
        // The same answer either way: the answer does not tell which names exist.
        QCOMPARE(wrong.body, unknown.body);
        // The known account's failure is audited under its own name with the address; the unknown
        // one is audited under plain web, with no name.
        QVERIFY(auditHas(as("viewer"), QStringLiteral("web tina"), QStringLiteral("login failed from 127.0.0.1")));
        QVERIFY(auditHas(as("viewer"), QStringLiteral("web"), QStringLiteral("login failed for an unknown account")));
        // No password in the audit.
        for (const QJsonValue& v : audit(as("viewer"), QStringLiteral("limit=500")))
            QVERIFY(!v[QLatin1String("line")].toString().contains(QLatin1String("nope")));
    }

    void totpIsAskedForCheckedAndSpentOnce()
    {
        WebClient c(m->base());
        const QString pw = QString::fromLatin1(test::WebFixture::Password);
        // This viewer's role is not in RequireTotp, yet once enrolled the account needs a code
        // too.
        const QByteArray secret = m->enrol(QStringLiteral("tina"));
        QVERIFY(!secret.isEmpty());
        auto a = c.login(QStringLiteral("tina"), pw);
        // Password alone answers 401 with totp true, which tells the login page to ask for a code.
        QCOMPARE(a.status, 401);
        QCOMPARE(a.object().value(QLatin1String("totp")).toBool(), true);
        // A code made with an offset of 10 * 60 gets the same answer as no code at all.
        a = c.login(QStringLiteral("tina"), pw, m->code(secret, 10 * 60));
        QCOMPARE(a.status, 401);
        QCOMPARE(a.object().value(QLatin1String("totp")).toBool(), true);
        const QString code = m->code(secret);
        QCOMPARE(c.login(QStringLiteral("tina"), pw, code).status, 200);
        QCOMPARE(c.get(QStringLiteral("/api/me")).status, 200);
        // The same code again: refused, it was spent.
        WebClient again(m->base());
        // A fresh client, so the refusal comes from the spent code and not from an existing
        // session.
        QCOMPARE(again.login(QStringLiteral("tina"), pw, code).status, 401);
    }

    void aRoleThatNeedsACodeRefusesAnAccountWithout()
    {
        WebClient c(m->base());
        const auto a = c.login(QStringLiteral("adam"), QString::fromLatin1(test::WebFixture::Password));
        // 403 rather than 401: the password was right, but the role needs a code and the account
        // has none; the error names the command that enrols it, and no session is left behind.
        QCOMPARE(a.status, 403);
        QVERIFY(a.object().value(QLatin1String("error")).toString().contains(QLatin1String("morva --totp adam")));
        QCOMPARE(c.get(QStringLiteral("/api/me")).status, 401);
    }

    void bearerTokens()
    {
        WebClient& owner = as("owner");
        const auto made =
            owner.post(QStringLiteral("/api/tokens"), {{"name", "bot1"}, {"role", "moderator"}, {"days", 1}});
        QCOMPARE(made.status, 200);
        const QByteArray value = made.object().value(QLatin1String("token")).toString().toLatin1();
        QVERIFY(!value.isEmpty());
        // Shown once: the list does not hold it.
        QVERIFY(!owner.get(QStringLiteral("/api/tokens")).body.contains(value));

        WebClient bot(m->base());
        bot.bearer = value;
        // The bearer header alone authenticates, and /api/me marks the caller as a token.
        const auto me = bot.get(QStringLiteral("/api/me"));
        QCOMPARE(me.status, 200);
        QCOMPARE(me.object().value(QLatin1String("token")).toBool(), true);
        // No CSRF token for a bearer, and the role still counts.
        QCOMPARE(bot.post(QStringLiteral("/api/servers/1/command"), {{"text", "/kick 5"}}).status, 200);
        // The token has the moderator role, so a ban is refused as it would be for a moderator's
        // session.
        QCOMPARE(bot.post(QStringLiteral("/api/servers/1/command"), {{"text", "/ban 10.1.1.1"}}).status, 403);
        QTRY_VERIFY_WITH_TIMEOUT(m->f.sim.receivedLines().contains("/kick 5"), 5000);
        // Audit origins are "token " plus the token's name for its own commands, and the owner's
        // web origin for creating and revoking it.
        QVERIFY(auditHas(owner, QStringLiteral("token bot1"), QStringLiteral("/kick 5")));
        QVERIFY(auditHas(owner, QStringLiteral("web olga"), QStringLiteral("token created: bot1")));

        WebClient forged(m->base());
        // One extra character is enough for the lookup to fail.
        forged.bearer = value + "x";
        QCOMPARE(forged.get(QStringLiteral("/api/me")).status, 401);

        // This token, with no days given, only shows that a DELETE by name ends it at once.
        const auto made2 = owner.post(QStringLiteral("/api/tokens"), {{"name", "bot2"}, {"role", "viewer"}});
        WebClient bot2(m->base());
        bot2.bearer = made2.object().value(QLatin1String("token")).toString().toLatin1();
        QCOMPARE(bot2.get(QStringLiteral("/api/me")).status, 200);
        QCOMPARE(owner.call("DELETE", QStringLiteral("/api/tokens/bot2")).status, 200);
        QCOMPARE(bot2.get(QStringLiteral("/api/me")).status, 401);
        QVERIFY(auditHas(owner, QStringLiteral("web olga"), QStringLiteral("token revoked: bot2")));

        const auto made3 =
            owner.post(QStringLiteral("/api/tokens"), {{"name", "bot3"}, {"role", "viewer"}, {"days", 1}});
        // Kept for the live socket rows and for aTokenEndsWithItsExpiry, which need a token that
        // expires a day after it was made.
        m_expiring = made3.object().value(QLatin1String("token")).toString().toLatin1();
        QVERIFY(!m_expiring.isEmpty());
    }

    // The owner edits a tab's connection settings and events through the engine; a refused value
    // changes nothing, and the password is taken but never shown.
    void theOwnerEditsAServersSettings()
    {
        WebClient& owner = as("owner");
        // k is the engine's index of the new tab; the path numbers tabs from 1, hence k + 1.
        const int k = m->f.addServer("old-pass-1");
        const QString url = QStringLiteral("/api/servers/%1/settings").arg(k + 1);
        const SettingsValues before = m->f.engine->settingsValues(k);
        // An admin may read settings; the stored password is reported only as passwordStored,
        // never as text.
        auto a = as("admin").get(url);
        QCOMPARE(a.status, 200);
        QCOMPARE(a.object().value(QLatin1String("host")).toString(), QStringLiteral("127.0.0.1"));
        // The port comes back as a string.
        QCOMPARE(a.object().value(QLatin1String("port")).toString(), QString::number(m->f.sim.port()));
        QCOMPARE(a.object().value(QLatin1String("passwordStored")).toBool(), true);
        QVERIFY(!a.body.contains("old-pass-1"));
        const QJsonArray events = a.object().value(QLatin1String("events")).toArray();
        QVERIFY(!events.isEmpty());
        QCOMPARE(events.first()[QLatin1String("event")].toString(), QStringLiteral("OnConnect"));
        QCOMPARE(events.first()[QLatin1String("on")].toBool(), true);

        // A body for the owner to send, and the start of the error it must produce.
        struct Refused {
            QJsonObject body;
            QString says;
        };
        // Some bodies pair a bad field with a valid host, and afterwards settingsValues must still
        // equal before, so nothing is applied when any field is refused. An event's file must be a
        // bare script name, the event must exist, and unknown keys are refused.
        const QList<Refused> refused{
            {{{"port", "70000"}, {"host", "10.9.9.9"}}, "A server's port must be from 1 to 65535, not 70000."},
            {{{"port", "80a"}}, "'80a' is not a valid integer value"},
            {{{"name", "  "}}, "A server needs a name."},
            {{{"balanceDiff", "two"}, {"host", "10.9.9.9"}}, "'two' is not a valid integer value"},
            {{{"events", QJsonArray{QJsonObject{{"event", "OnPlayerJoin"}, {"file", "../morva.ini"}}}}},
             "an event's file is the name of a script"},
            {{{"events", QJsonArray{QJsonObject{{"event", "OnLoad"}, {"on", true}}}}}, "no such event: OnLoad"},
            {{{"colour", "red"}}, "no such setting: colour"},
        };
        for (const Refused& r : refused) {
            a = owner.post(url, r.body);
            QCOMPARE(a.status, 400);
            QVERIFY2(a.object().value(QLatin1String("error")).toString().startsWith(r.says), a.body.constData());
            QCOMPARE(m->f.engine->settingsValues(k), before);
        }

        // Fields are sent in one order, but the audit line below lists them sorted by name:
        // autoRetry, events, globalEvents, host, name, password, port.
        a = owner.post(url, {{"name", "bravo"},
                             {"host", "10.0.0.5"},
                             {"port", 23075},
                             {"password", "new-pass-2"},
                             {"autoRetry", true},
                             {"events", QJsonArray{QJsonObject{{"event", "OnPlayerJoin"}, {"on", false}},
                                                   QJsonObject{{"event", "OnPlayerSpeak"}, {"file", "speak.txt"}}}},
                             {"globalEvents", QJsonArray{QJsonObject{{"event", "OnLoad"}, {"on", true}}}}});
        QVERIFY2(a.status == 200, a.body.constData());
        QVERIFY(!a.body.contains("new-pass-2"));
        const Server& s = m->f.server(k);
        QCOMPARE(s.name(), QByteArray("bravo"));
        QCOMPARE(s.host(), QByteArray("10.0.0.5"));
        QCOMPARE(s.port(), quint16(23075));
        QCOMPARE(s.password(), QByteArray("new-pass-2"));
        QVERIFY(s.autoRetry());
        QVERIFY(!s.eventOn(EvOnPlayerJoin));
        // A bare file name is stored inside the script folder with a backslash separator.
        QCOMPARE(s.eventFile(EvOnPlayerSpeak), QByteArray("script\\speak.txt"));
        // globalEvents changes the engine's config rather than this tab.
        QVERIFY(m->f.engine->config().EventOn[EvOnLoad]);
        // Reading back still withholds the password.
        const auto back = owner.get(url);
        QVERIFY(!back.body.contains("new-pass-2"));
        QCOMPARE(back.object().value(QLatin1String("name")).toString(), QStringLiteral("bravo"));
        // Saved as the settings dialog saves: the engine's own file, the password never in the clear.
        QFile ini(m->f.engine->dataDir().filePath(QStringLiteral("morva.ini")));
        QVERIFY(ini.open(QIODevice::ReadOnly));
        const QByteArray file = ini.readAll();
        // The new host is in the settings file, and the password is not there as plain text.
        QVERIFY(file.contains("Host=10.0.0.5"));
        QVERIFY(!file.contains("new-pass-2"));
        // The audit names what changed, never a value.
        QVERIFY(
            auditHas(owner, QStringLiteral("web olga"),
                     QStringLiteral("settings of tab %1 (bravo) changed: autoRetry, events, globalEvents, host, name, "
                                    "password, port")
                         .arg(k + 1)));
        // No audit row contains the new password.
        for (const QJsonValue& v : audit(owner, QStringLiteral("limit=500")))
            QVERIFY(!v[QLatin1String("line")].toString().contains(QLatin1String("new-pass")));
    }

    // The groups field of a server's settings: shown as typed ("eu, ctf"), changed by the owner only
    // through the engine (kept in lower case, a name that is none refused with nothing taken), listed
    // with the server, and a command sent to a group is audited with its sender and the group.
    void theOwnerEditsAServersGroups()
    {
        WebClient& owner = as("owner");
        const int k = m->f.addServer();
        const QString url = QStringLiteral("/api/servers/%1/settings").arg(k + 1);
        const SettingsValues before = m->f.engine->settingsValues(k);
        // The first body mixes a bad group name with a valid host, and the second gives groups as
        // a number; either message is accepted for either body, and neither may change anything.
        for (const QJsonObject& body :
             {QJsonObject{{"groups", "eu, b@d"}, {"host", "10.9.9.9"}}, QJsonObject{{"groups", 3}}}) {
            const auto a = owner.post(url, body);
            QCOMPARE(a.status, 400);
            const QString says = a.object().value(QLatin1String("error")).toString();
            QVERIFY2(says == QLatin1String("'b@d' is not a group name: 1 to 32 of a-z, 0-9, _ and -.") ||
                         says == QLatin1String("groups is a text: \"eu, ctf\""),
                     qPrintable(says));
            QCOMPARE(m->f.engine->settingsValues(k), before);
        }
        // Changing groups is an owner action, like any settings change.
        QCOMPARE(as("admin").post(url, {{"groups", "eu"}}).status, 403);
        // Trimmed, lower-cased and without duplicates: " EU,ctf, eu" becomes eu and ctf in their
        // first order, shown back joined by ", ".
        auto a = owner.post(url, {{"groups", " EU,ctf, eu"}});
        QVERIFY2(a.status == 200, a.body.constData());
        QCOMPARE(m->f.server(k).groups(), (QStringList{"eu", "ctf"}));
        QCOMPARE(a.object().value(QLatin1String("groups")).toString(), QStringLiteral("eu, ctf"));
        // A tab added without a name carries Server and its tab number, which the audit quotes.
        QVERIFY(auditHas(owner, QStringLiteral("web olga"),
                         QStringLiteral("settings of tab %1 (Server%1) changed: groups").arg(k + 1)));
        const QJsonArray list = as("viewer").get(QStringLiteral("/api/servers")).json.array();
        // The list is in tab order, so index k is this tab; tab 1 at index 0 has no groups and
        // gives an empty array.
        QCOMPARE(list.at(k)[QLatin1String("groups")].toArray(), (QJsonArray{"eu", "ctf"}));
        QCOMPARE(list.at(0)[QLatin1String("groups")].toArray(), QJsonArray());

        // Tab 1 is connected and in no group: "@all" reaches it, with the sender and the group in the audit.
        a = as("moderator").post(QStringLiteral("/api/servers/1/command"), {{"text", "@all /kick 9"}});
        QVERIFY2(a.status == 200, a.body.constData());
        // The audit origin adds the group to the sender; it is polled because the entry may appear
        // after the reply.
        QTRY_VERIFY_WITH_TIMEOUT(auditHas(owner, QStringLiteral("web mo @all"), QStringLiteral("/kick 9")), 5000);
        // A command a moderator may not send is not hidden by a group.
        QCOMPARE(as("moderator").post(QStringLiteral("/api/servers/1/command"), {{"text", "@all /ban 9"}}).status, 403);
    }

    // A script is checked before it is saved: one with an error is not saved unless forced; a name
    // never leaves the scripts' folder.
    void scriptsAreCheckedThenSaved()
    {
        WebClient& owner = as("owner");
        const QString folder = m->f.engine->dataDir().filePath(QStringLiteral("script"));
        const QJsonObject bad{{"text", "/say hello $NOPE\n"}, {"event", "OnPlayerJoin"}};
        auto a = owner.post(QStringLiteral("/api/scripts/greet.txt"), bad);
        QCOMPARE(a.status, 422);
        QCOMPARE(a.object().value(QLatin1String("saved")).toBool(), false);
        const QJsonArray findings = a.object().value(QLatin1String("findings")).toArray();
        QCOMPARE(findings.size(), 1);
        QCOMPARE(findings.first()[QLatin1String("severity")].toString(), QStringLiteral("error"));
        QCOMPARE(findings.first()[QLatin1String("line")].toInt(), 1);
        QVERIFY(findings.first()[QLatin1String("message")].toString().contains(QLatin1String("$NOPE")));
        QVERIFY(!QFile::exists(folder + QStringLiteral("/greet.txt")));
        QVERIFY(!auditHas(owner, QStringLiteral("web olga"), QStringLiteral("script greet.txt saved")));

        a = owner.post(QStringLiteral("/api/scripts/greet.txt"),
                       {{"text", "/say hello $PLAYER_NAME\n/say welcome"}, {"event", "OnPlayerJoin"}});
        QVERIFY2(a.status == 200, a.body.constData());
        QCOMPARE(a.object().value(QLatin1String("saved")).toBool(), true);
        QCOMPARE(a.object().value(QLatin1String("findings")).toArray().size(), 0);
        QFile f(folder + QStringLiteral("/greet.txt"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Lines are written with CRLF and a final line end; reading back through the API gives LF
        // and keeps the final one.
        QCOMPARE(f.readAll(), QByteArray("/say hello $PLAYER_NAME\r\n/say welcome\r\n"));
        QVERIFY(auditHas(owner, QStringLiteral("web olga"), QStringLiteral("script greet.txt saved")));
        a = as("admin").get(QStringLiteral("/api/scripts/greet.txt"));
        QCOMPARE(a.object().value(QLatin1String("text")).toString(),
                 QStringLiteral("/say hello $PLAYER_NAME\n/say welcome\n"));
        QCOMPARE(a.object().value(QLatin1String("exists")).toBool(), true);

        // force saves despite the error, but the findings are still returned and the audit says
        // so.
        QJsonObject forced = bad;
        forced.insert(QStringLiteral("force"), true);
        a = owner.post(QStringLiteral("/api/scripts/forced.txt"), forced);
        QCOMPARE(a.status, 200);
        QCOMPARE(a.object().value(QLatin1String("findings")).toArray().size(), 1);
        QVERIFY(QFile::exists(folder + QStringLiteral("/forced.txt")));
        QVERIFY(
            auditHas(owner, QStringLiteral("web olga"), QStringLiteral("script forced.txt saved despite its errors")));

        // What a name out of the folder could reach stays as it was: the settings file, the folder.
        auto snapshot = [&] {
            QFile ini(m->f.engine->dataDir().filePath(QStringLiteral("morva.ini")));
            const QByteArray bytes = ini.open(QIODevice::ReadOnly) ? ini.readAll() : QByteArray("no file");
            return bytes + QDir(folder).entryList(QDir::AllEntries | QDir::Hidden).join(QLatin1Char(' ')).toUtf8();
        };
        const QByteArray before = snapshot();
        // Percent-encoded names that decode to a parent path, an absolute path, a backslash, a
        // drive colon, a sub-folder and a hidden file; each GET and each POST must be 400.
        for (const char* name : {"..%2Fmorva.ini", "%2E%2E%2Fmorva.ini", "%2Ftmp%2Fx.txt", "a%5Cb.txt", "c%3A.txt",
                                 "sub%2Fx.txt", ".hidden"}) {
            const QString url = QStringLiteral("/api/scripts/") + QLatin1String(name);
            QVERIFY2(owner.get(url).status == 400, name);
            QVERIFY2(owner.post(url, {{"text", "/say x"}}).status == 400, name);
        }
        QCOMPARE(snapshot(), before);
    }

    // initTestCase adds a single owner, and roleTable's new account is a viewer, so this is the
    // last owner.
    void theLastOwnerIsNeverRemoved()
    {
        const auto a = as("owner").call("DELETE", QStringLiteral("/api/accounts/olga"));
        QCOMPARE(a.status, 400);
        QVERIFY2(a.object().value(QLatin1String("error")).toString().contains(QLatin1String("last owner")),
                 a.body.constData());
        QCOMPARE(as("owner").get(QStringLiteral("/api/me")).status, 200);
        // The account is still in the console's list, and its session still works above.
        QVERIFY(m->f.engine && m->web->accounts().find(QStringLiteral("olga")));
    }

    void removingAnAccountEndsItsSessions()
    {
        WebClient c(m->base());
        QVERIFY(m->addUser(QStringLiteral("gone"), WebRole::Viewer));
        QCOMPARE(c.login(QStringLiteral("gone"), QString::fromLatin1(test::WebFixture::Password)).status, 200);
        QCOMPARE(as("owner").call("DELETE", QStringLiteral("/api/accounts/gone")).status, 200);
        // The removed account's session is refused at its next request, not left to expire.
        QCOMPARE(c.get(QStringLiteral("/api/me")).status, 401);
        QVERIFY(auditHas(as("owner"), QStringLiteral("web olga"), QStringLiteral("account removed: gone")));
    }

    void theLiveSocketNeedsASessionAndTheConsolesOrigin_data()
    {
        QTest::addColumn<QByteArray>("credential");
        QTest::addColumn<QByteArray>("origin");
        QTest::addColumn<bool>("accepted");
        // A cookie session needs the console's own Origin exactly, port included; a token needs no
        // Origin but is refused with a foreign one.
        QTest::newRow("own origin") << QByteArray("cookie") << QByteArray("own") << true;
        QTest::newRow("foreign origin") << QByteArray("cookie") << QByteArray("http://evil.example") << false;
        QTest::newRow("another port") << QByteArray("cookie") << QByteArray("http://127.0.0.1:1") << false;
        QTest::newRow("no origin") << QByteArray("cookie") << QByteArray() << false;
        QTest::newRow("no session") << QByteArray() << QByteArray("own") << false;
        QTest::newRow("a token, no origin") << QByteArray("token") << QByteArray() << true;
        QTest::newRow("a token, foreign origin") << QByteArray("token") << QByteArray("http://evil.example") << false;
        QTest::newRow("a forged token") << QByteArray("forged") << QByteArray() << false;
    }

    void theLiveSocketNeedsASessionAndTheConsolesOrigin()
    {
        QFETCH(QByteArray, credential);
        QFETCH(QByteArray, origin);
        QFETCH(bool, accepted);
        QNetworkRequest request(QUrl(QStringLiteral("ws://127.0.0.1:%1/api/live").arg(m->web->port())));
        if (credential == "cookie")
            request.setRawHeader("Cookie", as("viewer").cookieHeader());
        else if (credential == "token" || credential == "forged")
            request.setRawHeader("Authorization", "Bearer " + m_expiring + (credential == "forged" ? "x" : ""));
        // The handshake carries the Origin the socket is made with (none when empty).
        QWebSocket ws(origin == "own" ? m->base() : QString::fromLatin1(origin));
        QSignalSpy connected(&ws, &QWebSocket::connected);
        QSignalSpy closed(&ws, &QWebSocket::disconnected);
        ws.open(request);
        // Waits up to 20 seconds for either outcome; the socket counts as accepted exactly when
        // connected fired once.
        QVERIFY(QTest::qWaitFor([&] { return connected.size() + closed.size() > 0; }, 20000));
        QCOMPARE(connected.size() == 1, accepted);
        if (accepted)
            QTRY_COMPARE_WITH_TIMEOUT(m->web->feed().clientCount(), 1, 5000);
        ws.abort();
        // Aborting must bring the count back to 0, so no row leaves a client behind for the next.
        QTRY_COMPARE_WITH_TIMEOUT(m->web->feed().clientCount(), 0, 5000);
    }

    // Last: these move the virtual clock.
    void loginRateLimitAndLockOut()
    {
        WebClient c(m->base());
        const QString pw = QString::fromLatin1(test::WebFixture::Password);
        // Four wrong passwords are ordinary failures.
        for (int i = 0; i < 4; ++i)
            QCOMPARE(c.login(QStringLiteral("lock"), QStringLiteral("wrong")).status, 401);
        // The fifth failure locks the account.
        QCOMPARE(c.login(QStringLiteral("lock"), QStringLiteral("wrong")).status, 401);
        // After the fifth, even the right password gets 429 with a positive Retry-After.
        const auto locked = c.login(QStringLiteral("lock"), pw);
        QCOMPARE(locked.status, 429);
        QVERIFY(locked.header("Retry-After").toInt() > 0);
        QVERIFY(auditHas(as("owner"), QStringLiteral("web lock"), QStringLiteral("locked out")));
        // Another account from the same address still logs in.
        QCOMPARE(WebClient(m->base()).login(QStringLiteral("vic"), pw).status, 200);
        // After the lock-out the right password works again.
        m->f.time.advance(16 * 60 * 1000);
        // The lock has ended within 16 minutes of virtual time.
        QCOMPARE(c.login(QStringLiteral("lock"), pw).status, 200);
    }

    void sessionsExpire()
    {
        WebClient c(m->base());
        QCOMPARE(c.login(QStringLiteral("vic"), QString::fromLatin1(test::WebFixture::Password)).status, 200);
        // The idle limit lies between 29 and 31 minutes: two idle gaps of 29 pass because each
        // request restarts the idle time, and a gap of 31 does not.
        m->f.time.advance(29 * 60 * 1000);
        QCOMPARE(c.get(QStringLiteral("/api/me")).status, 200);
        m->f.time.advance(29 * 60 * 1000);
        QCOMPARE(c.get(QStringLiteral("/api/me")).status, 200); // used: the idle time started again
        m->f.time.advance(31 * 60 * 1000);
        QCOMPARE(c.get(QStringLiteral("/api/me")).status, 401);
        // Used all the time, a session still ends after 12 hours.
        QCOMPARE(c.login(QStringLiteral("vic"), QString::fromLatin1(test::WebFixture::Password)).status, 200);
        // Steps of 29 minutes keep the session under the idle limit, so only the 12-hour cap can
        // end it.
        for (int i = 0; i < 26; ++i) {
            m->f.time.advance(29 * 60 * 1000);
            if (c.get(QStringLiteral("/api/me")).status != 200) {
                // 25 x 29 minutes is the first step past 12 hours.
                QCOMPARE(i, 24);
                return;
            }
        }
        QFAIL("a session lived past 12 hours");
    }

    void aTokenEndsWithItsExpiry()
    {
        WebClient bot(m->base());
        bot.bearer = m_expiring;
        QVERIFY(!m_expiring.isEmpty());
        // Made for a day, about fifteen hours ago: still good; a day later it is not.
        QCOMPARE(bot.get(QStringLiteral("/api/me")).status, 200);
        // Earlier slots advanced the clock by 16 + 89 + 725 = 830 minutes after this token was
        // made, under a day; another 24 hours passes its expiry.
        m->f.time.advance(24LL * 3600 * 1000);
        QCOMPARE(bot.get(QStringLiteral("/api/me")).status, 401);
    }
};

// QtTest runs the slots in declaration order, which the shared state above relies on.
QTEST_MAIN(TestWebApi)
#include "tst_web_api.moc"
