/*
 * Checks the web role policy table by table: for each action, and for each command text sent with
 * a fixed moderators' list, it asks allows() or commandAllowed() for each of the four roles and
 * compares the answer with a four-character pattern. Data slots add one row per case; the test
 * slots fetch the row and walk Roles in order, so the character at index i speaks for Roles[i]. A
 * last slot checks how entries of the moderators' list are matched and that they never reach
 * viewers.
 */
#include "web/role_policy.h"

#include <QTest>

using namespace morva;

namespace {

// The order here is the order of the pattern characters: index 0 owner, 1 admin, 2 moderator, 3
// viewer. Reordering it would test every row against the wrong roles without any error.
constexpr WebRole Roles[] = {WebRole::Owner, WebRole::Admin, WebRole::Moderator, WebRole::Viewer};

} // namespace

class TestRolePolicy : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each action against each role: the letters are owner, admin, moderator, viewer.
    void actionsPerRole_data()
    {
        QTest::addColumn<WebAction>("action");
        QTest::addColumn<QByteArray>("allowed"); // "OAMV" with '-' where refused
        // Only whether a character is '-' is read, so "OA--" means owner and admin allowed,
        // moderator and viewer refused; the letters themselves are never compared.
        QTest::newRow("read servers") << WebAction::ReadServers << QByteArray("OAMV");
        QTest::newRow("read console") << WebAction::ReadConsole << QByteArray("OAMV");
        QTest::newRow("read irc") << WebAction::ReadIrc << QByteArray("OAMV");
        QTest::newRow("read history") << WebAction::ReadHistory << QByteArray("OAMV");
        QTest::newRow("read audit") << WebAction::ReadAudit << QByteArray("OAMV");
        QTest::newRow("read settings") << WebAction::ReadSettings << QByteArray("OA--");
        QTest::newRow("send command") << WebAction::SendCommand << QByteArray("OAM-");
        QTest::newRow("edit settings") << WebAction::EditSettings << QByteArray("O---");
        QTest::newRow("edit scripts") << WebAction::EditScripts << QByteArray("O---");
        QTest::newRow("manage accounts") << WebAction::ManageAccounts << QByteArray("O---");
        QTest::newRow("manage tokens") << WebAction::ManageTokens << QByteArray("O---");
        QTest::newRow("read moderation") << WebAction::ReadModeration << QByteArray("OAMV");
        QTest::newRow("moderate") << WebAction::Moderate << QByteArray("OAM-");
        QTest::newRow("add a note") << WebAction::AddNote << QByteArray("OAM-");
        QTest::newRow("manage notes") << WebAction::ManageNotes << QByteArray("OA--");
        QTest::newRow("manage exemptions") << WebAction::ManageExempt << QByteArray("OA--");
    }
    void actionsPerRole()
    {
        QFETCH(WebAction, action);
        QFETCH(QByteArray, allowed);
        // Every action must also have a non-empty name, so an action added without one fails here.
        QVERIFY(!actionName(action).isEmpty());
        // The bound 4 must match both Roles and the pattern length; the failure message names the
        // role whose answer disagreed.
        for (int i = 0; i < 4; ++i)
            QVERIFY2(allows(Roles[i], action) == (allowed[i] != '-'), roleName(Roles[i]).constData());
    }

    // Texts against each role, with "/map" on the moderators' list.
    void commandsPerRole_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("allowed"); // "OAMV" with '-' where refused
        // Text without a leading slash is chat, allowed to every role except viewer.
        QTest::newRow("chat") << QByteArray("hello all") << QByteArray("OAM-");
        QTest::newRow("/say") << QByteArray("/say be nice") << QByteArray("OAM-");
        // The command word is matched without regard to case.
        QTest::newRow("/SAY in capitals") << QByteArray("/SAY be nice") << QByteArray("OAM-");
        QTest::newRow("/kick") << QByteArray("/kick 3") << QByteArray("OAM-");
        QTest::newRow("/kicklast") << QByteArray("/kicklast") << QByteArray("OAM-");
        // The whole command word is compared, not a prefix: /kick and /kicklast are moderator
        // commands, /kickall is not.
        QTest::newRow("/kickall") << QByteArray("/kickall newpass") << QByteArray("OA--");
        QTest::newRow("/tempban") << QByteArray("/tempban 60 10.0.0.7") << QByteArray("OAM-");
        // A moderator may tempban for 1 to 10080 minutes, which is 7 x 24 x 60, one week; 10081,
        // zero, a missing count, a negative one or a count too large for 64 bits leaves the
        // command to admins and owners.
        QTest::newRow("/tempban a week") << QByteArray("/tempban 10080 10.0.0.7") << QByteArray("OAM-");
        QTest::newRow("/tempban past a week") << QByteArray("/tempban 10081 10.0.0.7") << QByteArray("OA--");
        QTest::newRow("/tempban 0 minutes") << QByteArray("/tempban 0 10.0.0.7") << QByteArray("OA--");
        QTest::newRow("/tempban no minutes") << QByteArray("/tempban 10.0.0.7") << QByteArray("OA--");
        QTest::newRow("/tempban -5") << QByteArray("/tempban -5 10.0.0.7") << QByteArray("OA--");
        QTest::newRow("/tempban huge") << QByteArray("/tempban 99999999999999999999 10.0.0.7") << QByteArray("OA--");
        QTest::newRow("/ban") << QByteArray("/ban 3") << QByteArray("OA--");
        QTest::newRow("/banip") << QByteArray("/banip 10.0.0.7") << QByteArray("OA--");
        QTest::newRow("/banname") << QByteArray("/banname Joe") << QByteArray("OA--");
        QTest::newRow("/unbanip") << QByteArray("/unbanip 10.0.0.7") << QByteArray("OA--");
        // /setteam, /setteam2 and /setteam5 pass for moderators; /setteam6 and /setteamall do not.
        QTest::newRow("/setteam2") << QByteArray("/setteam2 4") << QByteArray("OAM-");
        QTest::newRow("/setteam5") << QByteArray("/setteam5 4") << QByteArray("OAM-");
        QTest::newRow("/setteam") << QByteArray("/setteam 4") << QByteArray("OAM-");
        QTest::newRow("/setteam6") << QByteArray("/setteam6 4") << QByteArray("OA--");
        QTest::newRow("/setteamall") << QByteArray("/setteamall 2") << QByteArray("OA--");
        QTest::newRow("/password") << QByteArray("/password x") << QByteArray("OA--");
        QTest::newRow("/shutdown") << QByteArray("/shutdown") << QByteArray("OA--");
        QTest::newRow("/adm") << QByteArray("/adm Joe") << QByteArray("OA--");
        // Allowed to moderators only because the list built in commandsPerRole names /map; /mapx
        // and /nextmap share letters with it but are different words and stay refused.
        QTest::newRow("listed /map") << QByteArray("/map ctf_Ash") << QByteArray("OAM-");
        QTest::newRow("listed /MAP in capitals") << QByteArray("/MAP ctf_Ash") << QByteArray("OAM-");
        QTest::newRow("/mapx is not /map") << QByteArray("/mapx ctf_Ash") << QByteArray("OA--");
        QTest::newRow("/nextmap is not /map") << QByteArray("/nextmap") << QByteArray("OA--");
        // Leading spaces are skipped before the command word is judged.
        QTest::newRow("command after spaces") << QByteArray("   /ban 3") << QByteArray("OA--");
        QTest::newRow("kick after spaces") << QByteArray("  /kick 3") << QByteArray("OAM-");
        // A control character anywhere, here LF, CR, NUL, tab or DEL, refuses the text for every
        // role, the owner too, so one request cannot carry a second line.
        QTest::newRow("two lines by LF") << QByteArray("/say hi\n/ban 3") << QByteArray("----");
        QTest::newRow("two lines by CR") << QByteArray("hi\r/shutdown") << QByteArray("----");
        // The explicit length 14 keeps the embedded NUL and the bytes after it; the plain char*
        // constructor would stop at the NUL and leave only "/say hi".
        QTest::newRow("NUL") << QByteArray("/say hi\0/ban 3", 14) << QByteArray("----");
        QTest::newRow("tab") << QByteArray("/say\thi") << QByteArray("----");
        QTest::newRow("DEL") << QByteArray("/say hi\x7f") << QByteArray("----");
        // A group sends the command after it: judged as that command.
        QTest::newRow("@all /ban") << QByteArray("@all /ban 3") << QByteArray("OA--");
        QTest::newRow("@EU /shutdown") << QByteArray("@EU /shutdown") << QByteArray("OA--");
        QTest::newRow("@eu /kick") << QByteArray("@eu /kick 3") << QByteArray("OAM-");
        QTest::newRow("@eu listed /map") << QByteArray("@eu /map ctf_Ash") << QByteArray("OAM-");
        QTest::newRow("@eu chat") << QByteArray("@eu hello all") << QByteArray("OAM-");
        // '!' cannot be part of a group name, so the whole text is chat and the /ban inside it is
        // never judged as a command.
        QTest::newRow("@ not a group: chat") << QByteArray("@bob! /ban 3") << QByteArray("OAM-");
        // Bytes of a UTF-8 name are not control characters here, unlike DEL.
        QTest::newRow("non-ASCII name") << QByteArray("/kick J\xc3\xb6rg") << QByteArray("OAM-");
        QTest::newRow("a group's ban") << QByteArray("@eu /ban 3") << QByteArray("OA--");
        QTest::newRow("every server's ban") << QByteArray("@all /BANIP 10.0.0.7") << QByteArray("OA--");
        // A group with nothing after it is judged like chat.
        QTest::newRow("a group, nothing more") << QByteArray("@eu") << QByteArray("OAM-");
        // The control-character rule still applies after a group.
        QTest::newRow("a group's two lines") << QByteArray("@eu /say hi\n/ban 3") << QByteArray("----");
        // The /m commands split: /mban, /munban, /mwatch and /mnote are for moderators, while
        // /mexempt, /munnote and /mdrift need an admin, in step with the note and exemption
        // actions above.
        QTest::newRow("/mban") << QByteArray("/mban Joe* 2h spam") << QByteArray("OAM-");
        QTest::newRow("a group's /mban") << QByteArray("@eu /MBAN 10.0.0.7 1d") << QByteArray("OAM-");
        QTest::newRow("/munban") << QByteArray("/munban Joe*") << QByteArray("OAM-");
        QTest::newRow("/mwatch") << QByteArray("/mwatch chat:aimbot") << QByteArray("OAM-");
        QTest::newRow("/mnote") << QByteArray("/mnote Joe was rude") << QByteArray("OAM-");
        QTest::newRow("/mexempt") << QByteArray("/mexempt Joe spam") << QByteArray("OA--");
        QTest::newRow("/munnote") << QByteArray("/munnote 3f2a") << QByteArray("OA--");
        QTest::newRow("/mdrift") << QByteArray("/mdrift fix") << QByteArray("OA--");
    }
    void commandsPerRole()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, allowed);
        // The empty and bare-slash entries must add nothing; with them in the list, every row also
        // shows that they do not widen a moderator's commands.
        const QList<QByteArray> listed = {"", "/", "/map ctf_Ash", "restart"};
        for (int i = 0; i < 4; ++i)
            QVERIFY2(commandAllowed(Roles[i], text, listed) == (allowed[i] != '-'), roleName(Roles[i]).constData());
    }

    // The owner's list may name commands with or without the slash; an empty list adds nothing.
    void moderatorListEntries()
    {
        // An entry matches with or without its slash, after trimming spaces and ignoring case.
        QVERIFY(commandAllowed(WebRole::Moderator, "/restart", {"restart"}));
        QVERIFY(commandAllowed(WebRole::Moderator, "/restart", {" /Restart "}));
        QVERIFY(!commandAllowed(WebRole::Moderator, "/restart", {}));
        // Entries that are empty or only a slash name no command and match nothing.
        QVERIFY(!commandAllowed(WebRole::Moderator, "/restart", {"", "/"}));
        // The list widens moderators only; a viewer stays refused for a listed command and for
        // plain chat.
        QVERIFY(!commandAllowed(WebRole::Viewer, "/restart", {"restart"}));
        QVERIFY(!commandAllowed(WebRole::Viewer, "hello", {}));
    }
};

QTEST_GUILESS_MAIN(TestRolePolicy)
#include "tst_role_policy.moc"
