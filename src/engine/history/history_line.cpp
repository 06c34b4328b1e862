#include "history/history_line.h"

#include "core/line_framer.h"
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
    const qsizetype space = text.indexOf(' ');
    if (space <= 0)
        return text;
    const QByteArray name = text.left(space).toLower();
    if (text.startsWith('/')) {
        const bool secret = name.contains("password") || name == "/kickall" || name == "/adminlog";
        return secret && text.size() > space + 1 ? text.left(space + 1) + "***" : text;
    }
    if (!name.contains("password"))
        return text;
    // Where the value starts and ends in each form of reply; what follows it is the server's own.
    qsizetype from = -1;
    qsizetype to = -1;
    const QByteArrayView rest = QByteArrayView(text).sliced(space);
    if (rest.startsWith(" is now set to: \"")) {
        from = space + 17;
        to = text.endsWith('"') ? text.size() - 1 : text.size();
    } else if (rest.startsWith(" is \"")) {
        from = space + 5;
        to = text.lastIndexOf("\" (");
        if (to < from)
            to = text.size();
    } else {
        qsizetype colon = space;
        while (colon < text.size() && text.at(colon) == ' ')
            ++colon;
        if (colon < text.size() && text.at(colon) == ':' && colon + 1 < text.size() && text.at(colon + 1) == ' ') {
            from = colon + 2;
            to = text.lastIndexOf(" : [");
            if (to < from)
                to = text.size();
        }
    }
    if (from < 0 || to <= from)
        return text;
    return text.left(from) + "***" + text.mid(to);
}

QByteArray historyLineText(const QByteArray& line)
{
    return redactSecrets(historyText(LineFramer::showLineBreaks(line)));
}

namespace {

// The word of an IRC line that starts at or after `from`, and where it ends.
QByteArrayView wordAt(const QByteArray& line, qsizetype& from, qsizetype& end)
{
    while (from < line.size() && line.at(from) == ' ')
        ++from;
    end = line.indexOf(' ', from);
    if (end < 0)
        end = line.size();
    return QByteArrayView(line).sliced(from, end - from);
}

bool isChannel(QByteArrayView target)
{
    return !target.isEmpty() && QByteArrayView("#&+!").contains(target.front());
}

// `line` kept up to `end` and masked after it, when anything follows.
QByteArray maskedAfter(const QByteArray& line, qsizetype end)
{
    qsizetype next = end;
    while (next < line.size() && line.at(next) == ' ')
        ++next;
    return next < line.size() ? line.left(end) + " ***" : line;
}

QByteArray redactTyped(const QByteArray& command, const QByteArray& channel)
{
    qsizetype from = 0;
    qsizetype end = 0;
    if (command.startsWith(':')) // a prefix typed by hand
        from = command.indexOf(' ') < 0 ? command.size() : command.indexOf(' ');
    const QByteArray verb = wordAt(command, from, end).toByteArray().toUpper();
    const qsizetype verbEnd = end;
    if (verb == "PRIVMSG" || verb == "NOTICE") {
        from = verbEnd;
        const QByteArrayView target = wordAt(command, from, end);
        if (verb == "PRIVMSG" && !channel.isEmpty() && target.compare(channel, Qt::CaseInsensitive) == 0)
            return command;
        if (!target.isEmpty() && !isChannel(target))
            return maskedAfter(command, end);
    }
    return maskedAfter(command, verbEnd);
}

QByteArray redactReceived(const QByteArray& line)
{
    qsizetype from = 0;
    qsizetype end = 0;
    if (line.startsWith(':')) // the sender
        from = line.indexOf(' ') < 0 ? line.size() : line.indexOf(' ');
    const QByteArray verb = wordAt(line, from, end).toByteArray().toUpper();
    if (verb == "PRIVMSG" || verb == "NOTICE") {
        from = end;
        const QByteArrayView target = wordAt(line, from, end);
        return target.isEmpty() || isChannel(target) ? line : maskedAfter(line, end);
    }
    if (verb == "MODE" || verb == "324") {
        // The arguments after a mode word that sets a key.
        for (from = end; from < line.size(); from = end) {
            const QByteArrayView word = wordAt(line, from, end);
            if (word.startsWith(':'))
                break;
            if ((word.startsWith('+') || word.startsWith('-')) && word.contains('k'))
                return maskedAfter(line, end);
        }
    }
    return line;
}

} // namespace

QByteArray redactIrcLine(const QByteArray& text, const QByteArray& nick, const QByteArray& channel)
{
    const QByteArray typed = "[" + nick + "] ";
    if (text.startsWith(typed))
        return typed + redactTyped(text.mid(typed.size()), channel);
    return redactReceived(text);
}

QString oneLine(const QString& text)
{
    static const std::pair<QChar, const char*> marks[] = {
        {QLatin1Char('\r'), "<CR>"}, {QLatin1Char('\n'), "<LF>"}, {QChar(0x2028), "<LS>"}, {QChar(0x2029), "<PS>"}};
    QString out = text;
    for (const auto& [c, mark] : marks)
        out.replace(c, QLatin1String(mark));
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
