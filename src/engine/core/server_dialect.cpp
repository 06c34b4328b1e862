#include "core/server_dialect.h"

#include "core/refresh_image.h"

#include <optional>

namespace morva {

namespace {

const QByteArray OpenSoldatBanner = "OpenSoldat Admin Connection Established.";
const QByteArray OlderBanner = "Soldat Admin Connection Established.";
const QByteArray OpenSoldatWelcome = "Welcome, you are in command of the server now.";
const QByteArray ClassicLoggedIn = "Succesfully logged in.";
const QByteArray ClassicRejected = "Invalid server password. Cannot login.";

// Ticks of 1/60 s as whole or fractional seconds; text that is no number stays as it is.
QByteArray ticksToSeconds(const QByteArray& ticks)
{
    bool ok = false;
    const qint64 t = ticks.toLongLong(&ok);
    if (!ok)
        return ticks;
    return t % 60 == 0 ? QByteArray::number(t / 60) : QByteArray::number(double(t) / 60.0, 'g', 6);
}

// OpenSoldat's settings whose value the classic servers reported in a sentence of their own.
struct CvarReply {
    const char* cvar;
    const char* query;   // the classic reply to the query, before the value
    const char* changed; // the classic reply to a change, before the value; null: as the query
    const char* unit;    // after the value
    bool ticks;          // the value is in ticks, the classic reply in seconds
};

const CvarReply CvarReplies[] = {
    {"sv_friendlyfire", "Friendly Fire is ", nullptr, "", false},
    {"sv_bonus_frequency", "Current bonus frequency is ", nullptr, "", false},
    {"sv_votepercent", "Voting percent is ", nullptr, "", false},
    {"sv_respawntime", "Respawn time is ", nullptr, " seconds", true},
    {"sv_respawntime_maxwave", "Maximum Respawn time is ", nullptr, " seconds", true},
    {"sv_maxplayers", "Max players is ", "Max players changed to ", "", false},
};

// `NAME is "VALUE" (DESCRIPTION)` or `NAME is now set to: "VALUE"`.
std::optional<QByteArray> cvarReply(const QByteArray& line)
{
    for (const CvarReply& r : CvarReplies) {
        const QByteArray name = r.cvar;
        const QByteArray asked = name + " is \"";
        const QByteArray set = name + " is now set to: \"";
        const bool isSet = line.startsWith(set);
        if (!isSet && !line.startsWith(asked))
            continue;
        const qsizetype from = isSet ? set.size() : asked.size();
        const qsizetype to = line.indexOf('"', from);
        if (to < 0)
            return std::nullopt;
        QByteArray value = line.mid(from, to - from);
        if (r.ticks)
            value = ticksToSeconds(value);
        return QByteArray(isSet && r.changed ? r.changed : r.query) + value + r.unit;
    }
    return std::nullopt;
}

// "NAME joining game (IP:PORT) HWID:XXXXXXXXXXX"
bool joinLine(const QByteArray& line, ClassicLine& out)
{
    const qsizetype at = line.lastIndexOf(") HWID:");
    if (at < 0 || !line.left(at).contains(" joining game ("))
        return false;
    out.text = line.left(at + 1);
    out.carriesHwid = true;
    out.hwid = line.mid(at + 7);
    return true;
}

// "IP:PORT|HWID requesting game..." or "IP:PORT|HWID requesting game (REASON)..."
bool joinRequestLine(const QByteArray& line, ClassicLine& out)
{
    const QByteArray marker = " requesting game";
    const qsizetype at = line.indexOf(marker);
    if (at < 0 || !line.endsWith("..."))
        return false;
    const QByteArray who = line.left(at);
    const QByteArray tail = line.mid(at + marker.size());
    const qsizetype bar = who.indexOf('|');
    if (bar < 0 || (tail != "..." && !(tail.startsWith(" (") && tail.endsWith(")..."))))
        return false;
    out.text = who.left(bar) + marker + "...";
    out.carriesHwid = true;
    out.hwid = who.mid(bar + 1);
    if (tail != "...")
        out.reason = tail.mid(2, tail.size() - 6);
    return true;
}

struct Rename {
    const char* from;
    const char* to; // null: OpenSoldat has nothing like it
    int factor;     // a number argument is multiplied (seconds or minutes to ticks)
};

const Rename Renames[] = {
    {"/password", "/sv_password", 1},
    {"/maxplayers", "/sv_maxplayers", 1},
    {"/limit", "/sv_killlimit", 1},
    {"/timelimit", "/sv_timelimit", 3600},
    {"/friendlyfire", "/sv_friendlyfire", 1},
    {"/bonus", "/sv_bonus_frequency", 1},
    {"/vote%", "/sv_votepercent", 1},
    {"/respawntime", "/sv_respawntime", 60},
    {"/maxrespawntime", "/sv_respawntime_maxwave", 60},
    {"/gamemode", "/sv_gamemode", 1},
    {"/realistic", "/sv_realisticmode", 1},
    {"/survival", "/sv_survivalmode", 1},
    {"/advance", "/sv_advancemode", 1},
    {"/loadconf", "/loadcon", 1},
    {"/unbanip", "/unban", 1},
    {"/tempban", nullptr, 1},
    {"/shutdown", nullptr, 1},
};

// The queries a connection sends with its password before the server has said who it is.
const QList<QByteArray> ClassicQueries = {"/friendlyfire", "/bonus", "/vote%", "/respawntime", "/maxrespawntime"};

ClassicLine openSoldatToClassic(const QByteArray& line)
{
    ClassicLine out;
    out.text = line;
    if (line == OpenSoldatWelcome) {
        out.text = ClassicLoggedIn;
    } else if (line == "Invalid password.") {
        out.text = ClassicRejected;
    } else if (line.startsWith('/')) {
        out.text = ServerDialect::withoutEchoSuffix(line);
        // Sent with the password before the server was known; OpenSoldat only echoes them.
        out.quiet = out.text != line && ClassicQueries.contains(out.text);
    } else if (const auto reply = cvarReply(line)) {
        out.text = *reply;
    } else if (line.startsWith("(TEAM) [")) {
        out.text = "(TEAM)" + line.mid(7); // people's team chat has a space, bots' has none
    } else if (line.endsWith(" has left spectators")) {
        out.text = line.left(line.size() - 10) + "spectator team.";
    } else if (!joinLine(line, out)) {
        joinRequestLine(line, out);
    }
    return out;
}

OutgoingLine openSoldatTranslate(const QByteArray& line)
{
    const qsizetype space = line.indexOf(' ');
    const QByteArray word = (space < 0 ? line : line.left(space)).toLower();
    const QByteArray rest = space < 0 ? QByteArray() : line.mid(space);
    for (const Rename& r : Renames) {
        if (word != r.from)
            continue;
        if (!r.to)
            return {QByteArray(), "OpenSoldat has no " + QByteArray(r.from) + " command; nothing was sent."};
        bool ok = false;
        const qint64 n = rest.trimmed().toLongLong(&ok);
        if (ok && r.factor != 1)
            return {r.to + (" " + QByteArray::number(n * r.factor)), {}};
        return {r.to + rest, {}};
    }
    return {line, {}};
}

} // namespace

const ServerDialect& ServerDialect::classic()
{
    static const ServerDialect d(Kind::Classic);
    return d;
}

const ServerDialect& ServerDialect::openSoldat()
{
    static const ServerDialect d(Kind::OpenSoldat);
    return d;
}

const ServerDialect* ServerDialect::revealedBy(QByteArrayView line)
{
    if (line == OpenSoldatBanner || line == OlderBanner || line == OpenSoldatWelcome)
        return &openSoldat();
    return nullptr;
}

QByteArray ServerDialect::name() const
{
    return m_kind == Kind::OpenSoldat ? "OpenSoldat" : "classic";
}

qsizetype ServerDialect::packetSize() const
{
    return m_kind == Kind::OpenSoldat ? RefreshImage::ExtendedPacketSize : RefreshImage::PacketSize;
}

QList<QByteArray> ServerDialect::queriesAfterLogin() const
{
    if (m_kind == Kind::Classic)
        return {};
    return {"/sv_friendlyfire", "/sv_bonus_frequency", "/sv_votepercent", "/sv_respawntime", "/sv_respawntime_maxwave"};
}

ClassicLine ServerDialect::toClassic(const QByteArray& line) const
{
    if (m_kind == Kind::Classic) {
        ClassicLine same;
        same.text = line;
        return same;
    }
    return openSoldatToClassic(line);
}

OutgoingLine ServerDialect::translate(const QByteArray& line) const
{
    if (m_kind == Kind::Classic)
        return {line, {}};
    return openSoldatTranslate(line);
}

QByteArray ServerDialect::withoutEchoSuffix(const QByteArray& line)
{
    if (!line.endsWith(')'))
        return line;
    const qsizetype open = line.lastIndexOf(" (");
    if (open < 0)
        return line;
    const QByteArrayView ip = QByteArrayView(line).sliced(open + 2, line.size() - open - 3);
    bool digit = false, separator = false;
    for (char ch : ip) {
        const bool hex = (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
        if (!hex && ch != '.' && ch != ':')
            return line;
        digit = digit || (ch >= '0' && ch <= '9');
        separator = separator || ch == '.' || ch == ':';
    }
    return digit && separator ? line.left(open) : line;
}

} // namespace morva
