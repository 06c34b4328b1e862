#include "history/history_line.h"

#include "core/wildcard.h"

namespace morva {

namespace {

bool isTimePrefix(const QByteArray& line)
{
    return line.size() >= 11 && BenneVan("(??:??:??) ", QByteArrayView(line).first(11));
}

constexpr const char* KindNames[] = {"other", "chat", "team", "join", "kill", "admin"};

} // namespace

QByteArray historyText(const QByteArray& line)
{
    qsizetype start = 0;
    if (line.startsWith('\x03')) {
        start = 1;
        while (start < line.size() && start < 3 && line.at(start) >= '0' && line.at(start) <= '9')
            ++start;
    }
    QByteArray text = line.mid(start);
    if (isTimePrefix(text))
        text.remove(0, 11);
    return text;
}

LineKind classifyLine(const QByteArray& text)
{
    if (BenneVan("(TEAM)[*] *", text))
        return LineKind::TeamChat;
    if (BenneVan("[*] *", text) || BenneVan("(MUTED) [*] *", text))
        return LineKind::Chat;
    if (BenneVan("(?) * killed (?) * with *", text))
        return LineKind::Kill;
    if (BenneVan("* joining game (*:*)", text) || BenneVan("* has left the game.", text) ||
        BenneVan("* has left * team.", text) || BenneVan("* has joined * team.", text))
        return LineKind::JoinLeave;
    if (text.startsWith('/') || text.startsWith("Admin connected") || text.startsWith("Admin disconnected") ||
        text.startsWith("Admin failed to connect"))
        return LineKind::Admin;
    return LineKind::Other;
}

QByteArray redactSecrets(const QByteArray& text)
{
    static const QByteArray secretCommands[] = {"/password ", "/sv_password ", "/kickall "};
    if (!text.startsWith('/'))
        return text;
    const QByteArray lower = text.toLower();
    for (const QByteArray& c : secretCommands)
        if (lower.startsWith(c) && text.size() > c.size())
            return text.left(c.size()) + "***";
    return text;
}

QByteArray redactIrcSecrets(const QByteArray& text, const QList<QByteArray>& secrets)
{
    QByteArray out = text;
    for (const QByteArray& s : secrets)
        if (!s.isEmpty())
            out.replace(s, "***");
    // Passwords typed for the network's services: "IDENTIFY pass", "AUTH user pass".
    for (const QByteArray& word :
         {QByteArray(" IDENTIFY "), QByteArray(" :IDENTIFY "), QByteArray(" AUTH "), QByteArray(" :AUTH ")}) {
        const qsizetype at = out.toUpper().indexOf(word);
        if (at >= 0)
            out = out.left(at + word.size()) + "***";
    }
    return out;
}

std::optional<JoinLine> parseJoinLine(const QByteArray& text)
{
    if (!BenneVan("* joining game (*:*)", text))
        return std::nullopt;
    const qsizetype at = text.lastIndexOf(" joining game (");
    if (at < 0)
        return std::nullopt;
    QByteArray name = text.left(at);
    while (name.endsWith(' '))
        name.chop(1);
    const qsizetype open = at + 15;
    const qsizetype colon = text.lastIndexOf(':');
    if (name.isEmpty() || colon <= open)
        return std::nullopt;
    return JoinLine{name, text.mid(open, colon - open)};
}

QByteArray lineKindName(LineKind kind)
{
    const int k = int(kind);
    return k >= 0 && k < int(std::size(KindNames)) ? QByteArray(KindNames[k]) : QByteArray("other");
}

int lineKindFromName(const QByteArray& name)
{
    for (int k = 0; k < int(std::size(KindNames)); ++k)
        if (name.compare(KindNames[k], Qt::CaseInsensitive) == 0)
            return k;
    return -1;
}

} // namespace morva
