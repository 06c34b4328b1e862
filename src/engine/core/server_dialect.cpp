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

// How a renamed command's argument is read before it goes to OpenSoldat.
enum class Arg {
    Text,    // passed on as typed
    Whole,   // a whole number (OpenSoldat reads anything else as 0)
    Switch,  // 0 or 1 (or OpenSoldat's own true/false)
    Minutes, // a number of minutes, sent as ticks
    Seconds, // a number of seconds, sent as ticks
    AtStart, // a value can only be given when the server starts; a query is fine
    Message, // a player's number and a message, which OpenSoldat reads as one quoted word
    Missing, // OpenSoldat has nothing like it
};

struct Rename {
    const char* from;
    const char* to;
    Arg arg;
};

const Rename Renames[] = {
    {"/password", "/sv_password", Arg::Text},
    {"/maxplayers", "/sv_maxplayers", Arg::Whole},
    {"/limit", "/sv_killlimit", Arg::Whole},
    {"/timelimit", "/sv_timelimit", Arg::Minutes},
    {"/friendlyfire", "/sv_friendlyfire", Arg::Switch},
    {"/bonus", "/sv_bonus_frequency", Arg::Whole},
    {"/vote%", "/sv_votepercent", Arg::Whole},
    {"/respawntime", "/sv_respawntime", Arg::Seconds},
    {"/maxrespawntime", "/sv_respawntime_maxwave", Arg::Seconds},
    {"/gamemode", "/sv_gamemode", Arg::AtStart},
    {"/realistic", "/sv_realisticmode", Arg::Switch},
    {"/survival", "/sv_survivalmode", Arg::Switch},
    {"/advance", "/sv_advancemode", Arg::Switch},
    {"/loadconf", "/loadcon", Arg::Text},
    {"/unbanip", "/unban", Arg::Text},
    {"/kill", "/pkill", Arg::Text}, // OpenSoldat's "/kill" is a player's own, and does nothing here
    {"/pm", "/pm", Arg::Message},
    {"/tempban", nullptr, Arg::Missing},
    {"/shutdown", nullptr, Arg::Missing},
};

constexpr qint64 MaxTicks = 2147483647; // OpenSoldat keeps ticks in a signed 32-bit number

bool isWhole(const QByteArray& v)
{
    qsizetype i = (v.startsWith('+') || v.startsWith('-')) ? 1 : 0;
    if (i == v.size())
        return false;
    for (; i < v.size(); ++i)
        if (v[i] < '0' || v[i] > '9')
            return false;
    return true;
}

// Minutes or seconds as typed ("2", "2.5", "2,5", ".5") in ticks; nothing for any other text, a
// negative number or more ticks than the server holds.
std::optional<qint64> ticksOf(const QByteArray& v, int perUnit)
{
    qsizetype digits = 0, separators = 0;
    for (char ch : v) {
        if (ch >= '0' && ch <= '9')
            ++digits;
        else if (ch == '.' || ch == ',')
            ++separators;
        else
            return std::nullopt;
    }
    if (digits == 0 || separators > 1)
        return std::nullopt;
    QByteArray text = v;
    text.replace(',', '.');
    const double ticks = text.toDouble() * perUnit;
    if (!(ticks <= double(MaxTicks)))
        return std::nullopt;
    return qint64(ticks + 0.5);
}

// A message that is already one quoted word for the server: "..." with any quote inside doubled.
bool isQuotedWord(const QByteArray& m)
{
    if (m.size() < 2 || !m.startsWith('"') || !m.endsWith('"'))
        return false;
    for (qsizetype i = 1; i < m.size() - 1; ++i) {
        if (m[i] != '"')
            continue;
        if (i + 1 >= m.size() - 1 || m[i + 1] != '"')
            return false;
        ++i;
    }
    return true;
}

// "/pm N message": OpenSoldat reads the message as one word, so it goes quoted, a quote in it
// doubled (the server reads "" inside quotes as one quote).
QByteArray privateMessage(const QByteArray& line, const QByteArray& rest)
{
    const QByteArray& args = rest;
    qsizetype from = 0;
    while (from < args.size() && args[from] == ' ')
        ++from;
    const qsizetype gap = args.indexOf(' ', from);
    if (from == args.size() || gap < 0 || args[from] == '"')
        return line; // no message, or a target this translation does not read: as typed
    const QByteArray target = args.mid(from, gap - from);
    qsizetype at = gap;
    while (at < args.size() && args[at] == ' ')
        ++at;
    const QByteArray message = args.mid(at);
    if (message.isEmpty())
        return line;
    if (isQuotedWord(message))
        return "/pm " + target + ' ' + message;
    return "/pm " + target + " \"" + QByteArray(message).replace('"', "\"\"") + '"';
}

OutgoingLine notSent(const QByteArray& text)
{
    return {QByteArray(), text};
}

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
    const QByteArray value = rest.trimmed();
    for (const Rename& r : Renames) {
        if (word != r.from)
            continue;
        const QByteArray from = r.from;
        const QByteArray to = r.to ? QByteArray(r.to) : QByteArray();
        const QByteArray typed = "\"" + value + "\"";
        // Without a value a setting's command is a query, sent as such.
        const bool setting = r.arg != Arg::Text && r.arg != Arg::Message && r.arg != Arg::Missing;
        if (setting && value.isEmpty())
            return {to, {}};
        switch (r.arg) {
        case Arg::Text:
            return {to + rest, {}};
        case Arg::Whole:
            if (!isWhole(value))
                return notSent("Not sent: " + from + " takes a whole number on OpenSoldat, not " + typed + ".");
            return {to + ' ' + value, {}};
        case Arg::Switch: {
            const QByteArray v = value.toLower();
            if (!isWhole(value) && v != "true" && v != "false")
                return notSent("Not sent: " + from + " takes 0 or 1 on OpenSoldat, not " + typed + ".");
            return {to + ' ' + value, {}};
        }
        case Arg::Minutes:
        case Arg::Seconds: {
            const bool minutes = r.arg == Arg::Minutes;
            const int perUnit = minutes ? 3600 : 60;
            if (const auto ticks = ticksOf(value, perUnit))
                return {to + ' ' + QByteArray::number(*ticks), {}};
            return notSent("Not sent: " + from + " takes a number of " + (minutes ? "minutes" : "seconds") +
                           " from 0 to " + QByteArray::number(MaxTicks / perUnit) + " (such as " +
                           (minutes ? "2.5" : "1.5") + ") on OpenSoldat, not " + typed + ".");
        }
        case Arg::AtStart:
            return notSent("Not sent: OpenSoldat sets the game mode only when the server starts: start it with "
                           "-sv_gamemode " +
                           value + " or put sv_gamemode " + value + " in its server.cfg.");
        case Arg::Message:
            return {privateMessage(line, rest), {}};
        case Arg::Missing:
            return notSent("OpenSoldat has no " + from + " command; nothing was sent.");
        }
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

QList<QByteArray> ServerDialect::openingQueries() const
{
    if (m_kind == Kind::Classic)
        return {"/friendlyfire", "/bonus", "/vote%", "/respawntime", "/maxrespawntime"};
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
