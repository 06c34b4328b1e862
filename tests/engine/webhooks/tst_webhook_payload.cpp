// What a webhook receives and how [WEBHOOKS] is read and written, without the network: the URL rules,
// the plain JSON of each kind of notice, the Discord body with hostile player text (mentions, markdown,
// JSON breaking, Discord's length), the signature against the openssl command's HMAC, and the section's
// load and save with its secrets kept encrypted.
#include "config/config_keys.h"
#include "config/ini_file.h"
#include "config/password_vault.h"
#include "config/webhooks_config.h"
#include "root/webhooks_config_file.h"
#include "webhooks/webhook_payload.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

using namespace morva;

namespace {

// On bad JSON it warns and returns an empty object, so the comparisons that follow fail with the
// body shown instead of reading garbage.
QJsonObject parsed(const QByteArray& body)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        qWarning() << "not a JSON object:" << body << error.errorString();
    return doc.object();
}

// What the players could type to break out of a text or to reach everyone.
const QString Hostile = QStringLiteral("\"},\"content\":\"@everyone **pwned**\n@here <@&123> [x](http://evil) `code`");

// Reveals the stored bytes, reading unprotected text as plain. kept records the stored bytes, the
// clear text (empty if nothing could be revealed) and whether revealing failed. The clear text is
// returned as the secret.
SecretReader vaultReader()
{
    return [](const std::optional<QByteArray>& stored, StoredSecret& kept, const QByteArray&) {
        const auto clear = PasswordVault::shared().reveal(stored.value_or(QByteArray()), PasswordVault::Legacy::Plain);
        kept = StoredSecret{stored.value_or(QByteArray()), clear.value_or(QByteArray()), !clear};
        return kept.loaded;
    };
}

// A secret that is unchanged since loading and already protected is written back as the same
// stored bytes, so a load followed by a save does not encrypt it again. Anything else is protected
// anew; if protecting fails, the result is empty.
SecretWriter vaultWriter()
{
    return [](const QByteArray& clear, const StoredSecret& kept) {
        if (!kept.stored.isEmpty() && clear == kept.loaded && PasswordVault::isProtected(kept.stored))
            return kept.stored;
        return PasswordVault::shared().protect(clear).value_or(QByteArray());
    };
}

} // namespace

class TestWebhookPayload : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void urlRules_data()
    {
        QTest::addColumn<QByteArray>("url");
        // An empty problem means the URL is accepted. Otherwise the refusal must contain that
        // text.
        QTest::addColumn<QString>("problem"); // a part of the refusal; empty: taken
        QTest::newRow("https anywhere") << QByteArray("https://discord.com/api/webhooks/1/abc") << QString();
        QTest::newRow("https with a port") << QByteArray("https://hooks.example.org:8443/in") << QString();
        QTest::newRow("http to 127.0.0.1") << QByteArray("http://127.0.0.1:9000/hook") << QString();
        // Any 127.x.y.z address counts as this machine, not only 127.0.0.1.
        QTest::newRow("http to 127.1.2.3") << QByteArray("http://127.1.2.3/hook") << QString();
        QTest::newRow("http to ::1") << QByteArray("http://[::1]:9000/") << QString();
        // The host matches without regard to letter case.
        QTest::newRow("http to localhost") << QByteArray("http://LOCALHOST:9000/") << QString();
        QTest::newRow("http elsewhere") << QByteArray("http://hooks.example.org/in")
                                        << QStringLiteral("plain HTTP to another machine");
        QTest::newRow("http to a private address")
            << QByteArray("http://10.0.0.5/in") << QStringLiteral("plain HTTP to another machine");
        QTest::newRow("http to a name starting with 127")
            << QByteArray("http://127.0.0.1.evil.example/in") << QStringLiteral("plain HTTP to another machine");
        QTest::newRow("ftp") << QByteArray("ftp://127.0.0.1/in") << QStringLiteral("is not an https URL");
        QTest::newRow("file") << QByteArray("file:///etc/passwd") << QStringLiteral("is not a URL with a host");
        QTest::newRow("no scheme") << QByteArray("hooks.example.org/in") << QStringLiteral("is not a URL with a host");
        // A URL made only of spaces counts as no URL at all.
        QTest::newRow("empty") << QByteArray("  ") << QStringLiteral("no URL");
    }
    void urlRules()
    {
        QFETCH(QByteArray, url);
        QFETCH(QString, problem);
        const QString found = webhook_rules::urlProblem(url);
        if (problem.isEmpty())
            QVERIFY2(found.isEmpty(), qPrintable(found));
        else
            QVERIFY2(found.contains(problem), qPrintable(found));
    }

    void eventListsAndFormats()
    {
        QList<QByteArray> unknown;
        // Names are trimmed and matched without case. A repeat or an empty item is skipped, and
        // the first order is kept. Unknown names are collected: here "ban" a second time and ",,"
        // add nothing, and "bogus" is reported.
        QCOMPARE(webhook_rules::parseEvents(" Ban,UNBAN, ban ,,bogus,down", &unknown),
                 (QList<WebhookEvent>{WebhookEvent::Ban, WebhookEvent::Unban, WebhookEvent::Down}));
        QCOMPARE(unknown, QList<QByteArray>{"bogus"});
        // The text lists every event in a fixed order, and parsing it gives back the same list.
        QCOMPARE(webhook_rules::eventsText(webhook_rules::allEvents()),
                 QByteArray("admincall,ban,unban,watch,down,up,start,stop"));
        QCOMPARE(webhook_rules::parseEvents(webhook_rules::eventsText(webhook_rules::allEvents())),
                 webhook_rules::allEvents());
        QCOMPARE(webhook_rules::parseFormat("Discord"), std::optional(WebhookFormat::Discord));
        // An empty format means plain JSON. A name that is not known gives no format, not a
        // default.
        QCOMPARE(webhook_rules::parseFormat(""), std::optional(WebhookFormat::Json));
        QCOMPARE(webhook_rules::parseFormat("slack"), std::nullopt);
        // Discord's URLs carry the hook's token: never shown whole.
        QCOMPARE(webhook_rules::urlShown("https://user:pw@discord.com/api/webhooks/1/TOKEN?wait=true"),
                 QStringLiteral("https://discord.com/..."));
    }

    // The plain JSON: the common fields, null server and tab for MORVA's own start and stop, and a
    // player's text carried exactly, whatever it holds.
    void plainJson()
    {
        WebhookNotice n;
        n.event = WebhookEvent::AdminCall;
        n.time = 1797000000;
        n.server = QStringLiteral("Main \"EU\"");
        n.tab = 2;
        n.fields = QJsonObject{{QStringLiteral("player"), Hostile}, {QStringLiteral("text"), QStringLiteral("!admin")}};
        const QJsonObject o = parsed(webhook_payload::json(n));
        // The event goes in by its lowercase name. time is the whole number given, and the server
        // text is carried with its quotes.
        QCOMPARE(o.value("event").toString(), QStringLiteral("admincall"));
        QCOMPARE(o.value("time").toInteger(), 1797000000);
        QCOMPARE(o.value("server").toString(), QStringLiteral("Main \"EU\""));
        QCOMPARE(o.value("tab").toInt(), 2);
        QCOMPARE(o.value("player").toString(), Hostile);
        // Six keys are event, time, server and tab plus the two fields, so the notice's fields sit
        // at the top level beside the common ones, and no Discord "content" is added.
        QCOMPARE(o.keys().size(), 6);
        QVERIFY(!o.contains("content"));

        // A notice with no server and no tab set.
        WebhookNotice start;
        start.event = WebhookEvent::Stop;
        start.time = 5;
        const QJsonObject s = parsed(webhook_payload::json(start));
        QCOMPARE(s.value("event").toString(), QStringLiteral("stop"));
        // Both keys are present with a null value, not left out.
        QVERIFY(s.value("server").isNull() && s.contains("server"));
        QVERIFY(s.value("tab").isNull() && s.contains("tab"));
    }

    void discordEscape_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("escaped");
        // U+200B is zero-width. Put after "@", it keeps a mention from resolving while the text
        // still looks the same.
        const QString zw = QString(QChar(0x200B));
        QTest::newRow("everyone") << QStringLiteral("@everyone")
                                  << QStringLiteral("@") + zw + QStringLiteral("everyone");
        QTest::newRow("here inside") << QStringLiteral("hi @here!")
                                     << QStringLiteral("hi @") + zw + QStringLiteral("here!");
        // The angle brackets are escaped and the zero-width mark still follows the "@", so both
        // the mention markup and the mention are broken.
        QTest::newRow("role mention") << QStringLiteral("<@&123>")
                                      << QStringLiteral("\\<@") + zw + QStringLiteral("&123\\>");
        QTest::newRow("bold and italics") << QStringLiteral("**a** _b_") << QStringLiteral("\\*\\*a\\*\\* \\_b\\_");
        QTest::newRow("code, spoiler, strike")
            << QStringLiteral("`x` ||y|| ~~z~~") << QStringLiteral("\\`x\\` \\|\\|y\\|\\| \\~\\~z\\~\\~");
        QTest::newRow("masked link") << QStringLiteral("[x](http://e)") << QStringLiteral("\\[x\\]\\(http\\://e\\)");
        // The newline becomes a space, and the markers that would start a heading or a quote are
        // escaped.
        QTest::newRow("heading and quote") << QStringLiteral("# big\n> q") << QStringLiteral("\\# big \\> q");
        // The backslash itself is doubled before the "*" is escaped: a, \, * becomes a, \\, \*.
        QTest::newRow("backslash") << QStringLiteral("a\\*") << QStringLiteral("a\\\\\\*");
        QTest::newRow("plain") << QStringLiteral("Major 123") << QStringLiteral("Major 123");
    }
    void discordEscape()
    {
        QFETCH(QString, text);
        QFETCH(QString, escaped);
        QCOMPARE(webhook_payload::discordEscape(text), escaped);
    }

    // The whole Discord body: valid JSON whatever the player typed, mentions parsed by nobody, and
    // nothing of the text left able to mention.
    void discordBody()
    {
        WebhookNotice n;
        n.event = WebhookEvent::AdminCall;
        n.server = QStringLiteral("Main @everyone");
        n.tab = 1;
        n.title = QStringLiteral("Admin call");
        n.parts = QStringList{QStringLiteral("Major"), Hostile};
        const QJsonObject o = parsed(webhook_payload::discord(n));
        // Only these two keys are present; QJsonObject lists them in sorted order. The empty
        // "parse" array in allowed_mentions means no mention in the text is resolved.
        QCOMPARE(o.keys(), (QStringList{QStringLiteral("allowed_mentions"), QStringLiteral("content")}));
        QCOMPARE(o.value("allowed_mentions").toObject().value("parse").toArray(), QJsonArray());
        const QString content = o.value("content").toString();
        // The server name is escaped as well, so "Main @everyone" keeps its "@" but is followed by
        // the zero-width mark.
        QVERIFY2(content.startsWith(QStringLiteral("**Admin call** on Main @")), qPrintable(content));
        QVERIFY(!content.contains(QStringLiteral("@everyone")));
        QVERIFY(!content.contains(QStringLiteral("@here")));
        QVERIFY(!content.contains(u'\n'));
        QVERIFY(content.contains(QStringLiteral("\\*\\*pwned\\*\\*")));
        // The text that tried to close the JSON string stays inside content, with its colon
        // escaped like any other.
        QVERIFY(content.contains(QStringLiteral("\"},\"content\"\\:\"")));
    }

    void discordLength_data()
    {
        QTest::addColumn<QString>("part");
        // Each part is longer than Discord's limit: 5000 letters, 5000 characters that each need a
        // backslash, or 3000 emoji of two UTF-16 units each.
        QTest::newRow("letters") << QString(5000, u'a');
        QTest::newRow("escapes at the cut") << QString(5000, u'*');
        QTest::newRow("emoji at the cut") << QStringLiteral("\U0001F600").repeated(3000);
    }
    void discordLength()
    {
        QFETCH(QString, part);
        WebhookNotice n;
        n.title = QStringLiteral("Watched player");
        n.parts = QStringList{part};
        const QString content = parsed(webhook_payload::discord(n)).value("content").toString();
        QVERIFY(content.size() <= webhook_payload::DiscordMaxLength);
        // The cut may land up to two units short of the limit, where keeping one more unit would
        // split an escape pair or a surrogate pair.
        QVERIFY(content.size() >= webhook_payload::DiscordMaxLength - 2);
        QVERIFY(content.endsWith(QChar(0x2026)));
        const QString body = content.chopped(1);
        // The last unit before the ellipsis is never the first half of a surrogate pair.
        QVERIFY(!body.back().isHighSurrogate());
        qsizetype slashes = 0;
        // Counts the backslashes at the end. An odd count would leave one escape waiting for a
        // character, and that character would be the ellipsis.
        for (qsizetype i = body.size() - 1; i >= 0 && body[i] == u'\\'; --i)
            ++slashes;
        QCOMPARE(slashes % 2, 0); // no escape left open to take the ellipsis
    }

    // The receiver's check, done by the openssl command: HMAC-SHA256 of "<timestamp>.<body>".
    void signatureMatchesOpenssl()
    {
        // A fixed secret and stamp, so the command and the code hash the same bytes.
        const QByteArray secret = "9f5ba20053f3e4cffb35eb4710a66388";
        const QByteArray body = "{\"event\":\"ban\",\"text\":\"caf\\u00e9 \\\"x\\\"\"}";
        const qint64 stamp = 1797000123;
        QProcess openssl;
        // "openssl dgst -sha256 -hmac KEY" reads the message from standard input and prints the
        // digest in hex.
        openssl.start(QStringLiteral("openssl"), {QStringLiteral("dgst"), QStringLiteral("-sha256"),
                                                  QStringLiteral("-hmac"), QString::fromLatin1(secret)});
        QVERIFY(openssl.waitForStarted(10000));
        openssl.write(QByteArray::number(stamp) + '.' + body);
        openssl.closeWriteChannel();
        QVERIFY(openssl.waitForFinished(10000));
        const QByteArray out = openssl.readAllStandardOutput().trimmed();
        // The digest is the last word of the output: 64 hex characters for the 32 bytes of
        // SHA-256.
        const QByteArray hex = out.mid(out.lastIndexOf(' ') + 1);
        QCOMPARE(hex.size(), 64);
        QCOMPARE(webhook_payload::signature(secret, stamp, body), "sha256=" + hex);
        // One second more in the stamp changes the signature, so the time is part of what is
        // signed.
        QVERIFY(webhook_payload::signature(secret, stamp + 1, body) != "sha256=" + hex);
    }

    void knownKeys_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<bool>("known");
        QTest::newRow("Count") << QByteArray("Count") << true;
        // Key names match without regard to letter case.
        QTest::newRow("AdminCallPattern") << QByteArray("admincallpattern") << true;
        QTest::newRow("Hook1URL") << QByteArray("Hook1URL") << true;
        QTest::newRow("Hook20Secret") << QByteArray("HOOK20secret") << true;
        QTest::newRow("Hook3Events") << QByteArray("Hook3Events") << true;
        QTest::newRow("Hook2Format") << QByteArray("Hook2Format") << true;
        // Hook numbers run from 1 to 20. Numbers outside that range, a missing number and keys
        // that are not known per hook are all refused.
        QTest::newRow("Hook0URL") << QByteArray("Hook0URL") << false;
        QTest::newRow("Hook21URL") << QByteArray("Hook21URL") << false;
        QTest::newRow("HookURL") << QByteArray("HookURL") << false;
        QTest::newRow("Hook1Colour") << QByteArray("Hook1Colour") << false;
        QTest::newRow("Hook-1URL") << QByteArray("Hook-1URL") << false;
    }
    void knownKeys()
    {
        QFETCH(QByteArray, key);
        QFETCH(bool, known);
        QVERIFY(IsKnownConfigSection("Webhooks"));
        // The section name is also matched without regard to case.
        QCOMPARE(IsKnownConfigKey("WEBHOOKS", key), known);
    }

    // Load and save: a JSON hook without a secret gets one (encrypted when saved, the same after a
    // reload), a secret typed in clear is encrypted, a hook with a problem is not used but kept as
    // it was, unknown keys stay.
    void loadAndSave()
    {
        // Count=4 makes Hook5 lie beyond the hooks that are read. Hook3 is refused for plain HTTP
        // to another machine, and Hook4 for the unknown event "bann" and carries a key the code
        // does not know.
        const IniFile ini =
            IniFile::parse("[WEBHOOKS]\r\nCount=4\r\nAdminCallPattern=!help*\r\n"
                           "Hook1URL=https://127.0.0.1:9/in\r\nHook1Events=ban,unban\r\n"
                           "Hook2URL=https://discord.com/api/webhooks/1/t\r\nHook2Format=discord\r\n"
                           "Hook2Events=down, up\r\n"
                           "Hook3URL=http://hooks.example.org/in\r\nHook3Events=ban\r\nHook3Secret=typed\r\n"
                           "Hook4URL=https://127.0.0.1/x\r\nHook4Events=ban,bann\r\nHook4Colour=red\r\n"
                           "Hook5URL=https://beyond.count/\r\n");
        TWebhooksConfig config;
        const WebhooksLoaded loaded = LoadWebhooks(config, ini, vaultReader());
        QCOMPARE(config.Hooks.size(), 4);
        QCOMPARE(config.AdminCallPattern, QByteArray("!help*"));
        // Only Hook1 gets a secret made for it: a usable JSON hook without one. Hook2 is a Discord
        // hook, Hook3 typed its own, and Hook4 is not used.
        QCOMPARE(loaded.secretsMade, QList<int>{1});
        QCOMPARE(config.Hooks[0].Secret.size(), 64);
        QVERIFY(config.Hooks[0].Problem.isEmpty());
        QCOMPARE(config.Hooks[0].Events, (QList<WebhookEvent>{WebhookEvent::Ban, WebhookEvent::Unban}));
        QCOMPARE(config.Hooks[1].Format, WebhookFormat::Discord);
        QVERIFY(config.Hooks[1].Secret.isEmpty()); // Discord's are not signed
        QVERIFY(config.Hooks[2].Problem.contains(QStringLiteral("plain HTTP")));
        QVERIFY(config.Hooks[3].Problem.contains(QStringLiteral("no event named bann")));
        // Each refused hook gives one problem line, in hook order, saying which key is at fault
        // and that the hook is not used.
        QCOMPARE(loaded.problems.size(), 2);
        QVERIFY(loaded.problems[0].startsWith("[WEBHOOKS] Hook3: URL: "));
        QVERIFY(loaded.problems[0].endsWith("; the hook is not used"));
        // Only usable hooks count toward wants: Ban comes from Hook1 and Up from Hook2. Hook4's
        // "ban" adds nothing, and nothing asks for Watch.
        QVERIFY(config.wants(WebhookEvent::Ban) && config.wants(WebhookEvent::Up));
        QVERIFY(!config.wants(WebhookEvent::Watch));

        IniFile out;
        // The loaded file is passed along, so keys that were not understood, or belong to refused
        // hooks, can be copied over unchanged.
        SaveWebhooks(config, out, ini, vaultWriter());
        const QByteArray stored = out.value("WEBHOOKS", "Hook1Secret", {});
        QVERIFY(PasswordVault::isProtected(stored));
        // The made secret appears nowhere in the saved file in clear.
        QVERIFY(!out.serialize().contains(config.Hooks[0].Secret));
        // Events are written back in their own form: "down, up" becomes "down,up".
        QCOMPARE(out.value("WEBHOOKS", "Hook2Events", {}), QByteArray("down,up"));
        QVERIFY(!out.hasKey("WEBHOOKS", "Hook2Secret"));
        for (const char* key :
             {"Hook3URL", "Hook3Events", "Hook3Secret", "Hook4URL", "Hook4Events", "Hook4Colour", "Hook5URL"})
            QCOMPARE(out.value("WEBHOOKS", key, "<none>"), ini.value("WEBHOOKS", key, {}));

        TWebhooksConfig again;
        const WebhooksLoaded reloaded = LoadWebhooks(again, out, vaultReader());
        // On reload the stored secret decrypts to the same value, so no new one is made.
        QVERIFY(reloaded.secretsMade.isEmpty());
        QCOMPARE(again.Hooks[0].Secret, config.Hooks[0].Secret);
        IniFile twice;
        SaveWebhooks(again, twice, out, vaultWriter());
        // A second save gives the same file, because vaultWriter keeps the already protected
        // bytes.
        QCOMPARE(twice.serialize(), out.serialize());
    }

    // A file without the section stays without it; Count missing reads the hooks in a row.
    void sectionOnlyWhenUsed()
    {
        TWebhooksConfig config;
        // With no [WEBHOOKS] section there are no hooks, and the pattern keeps its default.
        LoadWebhooks(config, IniFile::parse("[ADMIN]\r\nRefresh=1\r\n"), vaultReader());
        QVERIFY(config.Hooks.isEmpty());
        QCOMPARE(config.AdminCallPattern, QByteArray("!admin*"));
        IniFile out;
        SaveWebhooks(config, out, IniFile(), vaultWriter());
        // Saving writes no section when there is nothing in it.
        QVERIFY(!out.hasSection("WEBHOOKS"));

        // Without Count, hooks are read from Hook1 until the first number that is missing: Hook3
        // is absent, so Hook4 is never reached.
        const TWebhooksConfig counted = webhook_rules::read(IniFile::parse(
            "[WEBHOOKS]\r\nHook1URL=https://a/\r\nHook1Events=up\r\nHook2URL=https://b/\r\nHook2Events=up\r\n"
            "Hook4URL=https://d/\r\n"));
        QCOMPARE(counted.Hooks.size(), 2);
    }
};

QTEST_GUILESS_MAIN(TestWebhookPayload)
#include "tst_webhook_payload.moc"
