#include "core/line_recognizer.h"

#include "core/server_console.h"
#include "core/wildcard.h"

namespace morva {

namespace {

QByteArray bonusWord(int n)
{
    static const char* words[] = {"off", "very few", "few", "normal", "much", "lots"};
    return n >= 0 && n <= 5 ? QByteArray(words[n]) : QByteArray();
}

QByteArray removeFirst(QByteArray text, const QByteArray& what)
{
    const qsizetype at = text.indexOf(what);
    if (at >= 0)
        text.remove(at, what.size());
    return text;
}

// "(1.2.3.4)." as the server ends an admin notice; older servers give no address.
QByteArray adminAddress(const QByteArray& rest)
{
    return BenneVan("(*).", rest) ? rest.mid(1, rest.size() - 3) : QByteArray("Old Server :(");
}

// Offsets below count from the start of a prefixed line: "(hh:mm:ss) " is 11 bytes.
constexpr qsizetype Prefix = 11;

// A pattern "(??:??:??) X" matches a line exactly when the line has the time prefix's shape and X
// matches the rest: the shape is checked once per line instead of by each of a score of patterns.
struct Prefixed {
    explicit Prefixed(QByteArrayView p)
        : ok(p.size() >= Prefix && p[0] == '(' && p[3] == ':' && p[6] == ':' && p[9] == ')' && p[10] == ' ')
        , rest(ok ? p.sliced(Prefix) : QByteArrayView())
    {
    }
    // Whether the line matches "(??:??:??) " followed by pattern.
    bool operator()(const char* pattern) const { return ok && BenneVan(pattern, rest); }
    bool ok;
    QByteArrayView rest;
};

// Whether a chat line, already known to start as head's pattern does (head is `at` bytes), has
// the player's name there followed by `after` (tail is `after` plus '*'). A name holding '*' or
// '?' is a pattern itself, as it always was; any other name is compared directly, without
// building a pattern for every player of every chat line.
bool namedAt(const QByteArray& line, qsizetype at, const QByteArray& name, const char* head, QByteArrayView after,
             const char* tail)
{
    if (name.contains('*') || name.contains('?'))
        return BenneVan(head + name + tail, line);
    const QByteArrayView view(line);
    return view.size() >= at + name.size() + after.size() && view.sliced(at, name.size()) == name &&
           view.sliced(at + name.size(), after.size()) == after;
}

} // namespace

ServerReply RecognizeReply(const QByteArray& line)
{
    ServerReply r;
    r.loggedIn = line.contains("Succesfully logged in"); // "*Succesfully logged in*" without the scan
    r.loginExact = line == "Succesfully logged in.";
    r.refreshFollows = line == "REFRESHX";
    if (BenneVan("Max players is *", line))
        r.maxPlayers = line.mid(15);
    if (BenneVan("Friendly Fire is *", line))
        r.friendlyFire = line.mid(17) == "0" ? QByteArray("off") : QByteArray("on");
    if (BenneVan("Current bonus frequency is *", line)) {
        bool ok = false;
        const QByteArray word = bonusWord(line.mid(27).toInt(&ok));
        if (ok && !word.isEmpty())
            r.bonus = word;
    }
    if (BenneVan("Voting percent is *", line)) {
        bool ok = false;
        const int v = line.mid(18).toInt(&ok);
        if (ok)
            r.votingPercent = quint8(v & 0xFF);
    }
    if (BenneVan("Respawn time is *", line))
        r.respawn = removeFirst(line.mid(16), "seconds");
    if (BenneVan("Maximum Respawn time is * seconds", line))
        r.maxRespawn = removeFirst(line.mid(24), "seconds");
    if (BenneVan("Max players changed to *", line))
        r.maxPlayers = line.mid(23);
    return r;
}

Triggers RecognizeTriggers(const QByteArray& p, bool autoSwap)
{
    Triggers t;
    const Prefixed is(p);
    t.swapTeams = is("/swapteams");
    t.nextMap = autoSwap && is("Next map:*");
    t.skillBalance = is("/skillbalance");
    t.balance = is("/balance");
    return t;
}

ChatLine RecognizeChat(const QByteArray& p, const RefreshImage& image, bool withSpeeches)
{
    ChatLine c;
    c.colour = colour::Lime;
    const QByteArray& line = p;
    const Prefixed is(p);
    if (is("[*]*")) {
        for (int e = 1; e <= RefreshImage::Entries && (e == 1 || image.PlayerTeam[e] <= 6); ++e) {
            const QByteArray& name = image.PlayerName[e];
            if (!namedAt(line, Prefix + 1, name, "(??:??:??) [", "]", "]*"))
                continue;
            if (withSpeeches)
                c.speeches.append(Speech{e, line.mid(Prefix + 1 + name.size() + 2), false});
            c.colour = colour::Aqua;
        }
    } else if (is("/say *") || is("/pm *")) {
        // Shown and logged as text like every other line: no colour code goes into its bytes.
        c.colour = colour::Yellow;
        c.sayEcho = true;
    }
    if (is("(TEAM)[*] *")) {
        for (int e = 1; e <= RefreshImage::Entries; ++e) {
            const QByteArray& name = image.PlayerName[e];
            if (withSpeeches && namedAt(line, Prefix + 7, name, "(??:??:??) (TEAM)[", "] ", "] *"))
                c.speeches.append(Speech{e, line.mid(Prefix + 7 + name.size() + 2), true});
        }
        c.colour = colour::SkyBlue;
    }
    if (is("(MUTED) [*] *")) {
        c.muted = true;
        c.colour = colour::Silver;
    }
    c.kill = IsKillLine(line);
    if (is("\x81<*")) {
        c.serverMessage = true;
        c.colour = colour::Yellow;
    }
    return c;
}

QByteArray ApplyChatEdits(QByteArray line, const ChatLine& chat)
{
    if (chat.serverMessage)
        line.remove(Prefix, 1);
    return line;
}

bool IsLobbyLine(const QByteArray& p)
{
    const Prefixed is(p);
    return is("Registering server @ *") || is("Game server added to lobby server @ *");
}

bool IsKillLine(const QByteArray& p)
{
    return Prefixed(p)("(?) * killed (?) * with *");
}

QList<PseudoCommand> RecognizePseudoCommands(const QByteArray& p)
{
    QList<PseudoCommand> out;
    const Prefixed is(p);
    if (is("/kickall*"))
        out.append({PseudoCommand::Kind::KickAll, p.size() > 20 ? p.mid(19) : QByteArray()});
    if (is("/spectall"))
        out.append({PseudoCommand::Kind::SpectAll, QByteArray()});
    if (is("/setteamall *"))
        out.append({PseudoCommand::Kind::SetTeamAll, p.mid(23)});
    if (is("/load *"))
        out.append({PseudoCommand::Kind::Load, p.mid(17)});
    return out;
}

bool IsLoadableScriptName(const QByteArray& name)
{
    return !name.isEmpty() && !name.contains('\\') && !name.contains('/') && !name.contains(':') &&
           !name.contains("..");
}

QList<Notice> RecognizeNotices(const QByteArray& p)
{
    QList<Notice> out;
    using K = Notice::Kind;
    const Prefixed is(p);
    if (is("Admin connected*"))
        out.append({K::AdminConnected, adminAddress(p.mid(27)), "true"});
    if (is("Admin failed to connect *"))
        out.append({K::AdminConnected, adminAddress(p.mid(35)), "false"});
    if (is("Admin disconnected."))
        out.append({K::AdminDisconnected, QByteArray(), QByteArray()});
    if (is("Time Left: * minutes"))
        out.append({K::TimeLeft, removeFirst(p.mid(22), " minutes"), QByteArray()});
    if (is("*:* requesting game...")) {
        const QByteArray r = p.mid(Prefix).chopped(19);
        const qsizetype colon = r.indexOf(':');
        out.append({K::JoinRequest, r.left(colon), r.mid(colon + 1)});
    }
    if (is("* has left * team.")) {
        const QByteArray r = p.mid(Prefix);
        out.append({K::PlayerLeft, r.left(r.indexOf(" has left")), QByteArray()});
    }
    if (is("* has left the game."))
        out.append({K::PlayerLeft, p.mid(Prefix).chopped(19), QByteArray()});
    if (is("* joining game (*:*)")) {
        const QByteArray r = p.mid(Prefix);
        QByteArray name = r.left(r.indexOf("joining game"));
        while (name.endsWith(' '))
            name.chop(1);
        const qsizetype open = r.indexOf("joining game (") + 14;
        const qsizetype colon = r.lastIndexOf(':');
        out.append({K::PlayerJoined, name, r.mid(open, colon - open)});
    }
    if (is("/banname *"))
        out.append({K::NameBanned, p.mid(20), QByteArray()});
    if (is("/unbanname *"))
        out.append({K::NameUnbanned, p.mid(22), QByteArray()});
    return out;
}

} // namespace morva
