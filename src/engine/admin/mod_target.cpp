/*
 * Parses and applies the targets of bans, watch entries and exemptions. parseModTarget picks the
 * kind from an optional prefix, or from the text's look, and hands it to that kind's parser, which
 * builds a ModTarget or returns the refusal text. writtenForm turns a target back into its
 * prefixed text, and matchesPlayer tests a player against it. parseIpv4 reads dotted addresses
 * both for typed ranges and for players' addresses, and takeWord splits command arguments while
 * honouring double quotes.
 */
#include "admin/mod_target.h"

#include "core/refresh_image.h"
#include "core/wildcard.h"

namespace morva {

namespace {

// Flags C0 control characters and DEL; anything from space upward, non-ASCII included, passes.
bool hasControl(const QString& text)
{
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    return false;
}

// Text made only of digits, dots, wildcards and a slash with a dot in it is an address meant as
// one: "300.1.1.1" is a mistyped address, never silently a name.
bool looksLikeAddress(const QString& text)
{
    if (!text.contains(QLatin1Char('.')))
        return false;
    for (const QChar c : text)
        if (!(c.isDigit() || c == QLatin1Char('.') || c == QLatin1Char('/') || c == QLatin1Char('*')))
            return false;
    return true;
}

QString notAnAddress(const QString& text)
{
    return QStringLiteral("'%1' is not an IPv4 address or range (like 1.2.3.4 or 10.0.0.0/8)").arg(text);
}

std::variant<ModTarget, QString> parseIp(const QString& text)
{
    const qsizetype slash = text.indexOf(QLatin1Char('/'));
    const QString addressText = slash < 0 ? text : text.left(slash);
    const std::optional<quint32> address = parseIpv4(addressText.toLatin1());
    if (!address)
        return notAnAddress(text);
    int prefix = 32;
    if (slash >= 0) {
        const QString bits = text.mid(slash + 1);
        bool ok = false;
        prefix = bits.toInt(&ok);
        // Refused: a non-number, an empty or signed length, more than two characters such as
        // "024", or a value over 32.
        if (!ok || bits.isEmpty() || !bits.front().isDigit() || bits.size() > 2 || prefix < 0 || prefix > 32)
            return notAnAddress(text);
        if (prefix == 0)
            return QStringLiteral("'%1' is every address: a ban or watch on it would hold on every player").arg(text);
    }
    // Prefix 32 is set apart because shifting a 32-bit value by 32 bits is undefined in C++; for
    // 24 the mask is 0xffffff00.
    const quint32 mask = prefix == 32 ? 0xffffffffu : ~(0xffffffffu >> prefix);
    if ((*address & mask) != *address) {
        const quint32 network = *address & mask;
        return QStringLiteral("'%1' has host bits set: the range is written %2.%3.%4.%5/%6")
            .arg(text)
            .arg(network >> 24)
            .arg((network >> 16) & 0xff)
            .arg((network >> 8) & 0xff)
            .arg(network & 0xff)
            .arg(prefix);
    }
    ModTarget t;
    t.kind = ModTarget::Ip;
    t.address = *address;
    t.prefix = prefix;
    t.text = QStringLiteral("%1.%2.%3.%4")
                 .arg(*address >> 24)
                 .arg((*address >> 16) & 0xff)
                 .arg((*address >> 8) & 0xff)
                 .arg(*address & 0xff);
    if (prefix < 32)
        t.text += QStringLiteral("/%1").arg(prefix);
    return t;
}

std::variant<ModTarget, QString> parseName(const QString& text)
{
    if (text.isEmpty())
        return QStringLiteral("The name pattern is empty");
    if (hasControl(text))
        return QStringLiteral("A name pattern cannot hold control characters");
    if (text.size() > MaxNamePatternLength)
        return QStringLiteral("The name pattern is longer than %1 characters").arg(MaxNamePatternLength);
    bool literal = false;
    // At least one character must be neither '*' nor '?', so "*?" is refused while "*bob*" is
    // taken.
    for (const QChar c : text)
        literal = literal || (c != QLatin1Char('*') && c != QLatin1Char('?'));
    if (!literal)
        return QStringLiteral("'%1' matches every player: name at least one character").arg(text);
    ModTarget t;
    t.kind = ModTarget::Name;
    t.text = text;
    return t;
}

std::variant<ModTarget, QString> parseHwid(const QString& text)
{
    if (text.isEmpty())
        return QStringLiteral("The HWID is empty");
    if (text.size() > RefreshImage::MaxHwidLength)
        return QStringLiteral("'%1' is not a HWID: at most %2 characters").arg(text).arg(RefreshImage::MaxHwidLength);
    // Only printable ASCII without space, codes 0x21 to 0x7e, is accepted.
    for (const QChar c : text)
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7f)
            return QStringLiteral("'%1' is not a HWID: printable characters without spaces only").arg(text);
    ModTarget t;
    t.kind = ModTarget::Hwid;
    t.text = text;
    return t;
}

} // namespace

std::optional<quint32> parseIpv4(QByteArrayView text)
{
    quint32 value = 0;
    int parts = 0;
    qsizetype i = 0;
    while (parts < 4) {
        int digits = 0;
        quint32 part = 0;
        // Reading stops after a fourth digit so the check below can refuse it; leading zeros are
        // accepted, so "010" reads as 10.
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 4) {
            part = part * 10 + quint32(text[i] - '0');
            ++digits;
            ++i;
        }
        if (digits == 0 || digits > 3 || part > 255)
            return std::nullopt;
        value = (value << 8) | part;
        ++parts;
        if (parts < 4) {
            if (i >= text.size() || text[i] != '.')
                return std::nullopt;
            ++i;
        }
    }
    // Any text left over, such as a "/8" or a trailing space, makes the whole text fail.
    if (i != text.size())
        return std::nullopt;
    return value;
}

std::variant<ModTarget, QString> parseModTarget(const QString& input, bool chatAllowed)
{
    const QString text = input.trimmed();
    if (text.isEmpty())
        return QStringLiteral("The target is empty: a name pattern, an IPv4 address or range, hwid:ID");
    // Requiring colon > 0 means a text starting with ':' has no kind.
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    const QString kind = colon > 0 ? text.left(colon).toLower() : QString();
    const QString rest = colon > 0 ? text.mid(colon + 1).trimmed() : QString();
    // An unknown kind such as "big:bob" falls through to the checks below with the whole text,
    // colon included.
    if (kind == QLatin1String("name"))
        return parseName(rest);
    if (kind == QLatin1String("ip"))
        return parseIp(rest);
    if (kind == QLatin1String("hwid"))
        return parseHwid(rest);
    if (kind == QLatin1String("chat")) {
        if (!chatAllowed)
            return QStringLiteral("A chat target is for the watchlist only");
        if (rest.isEmpty())
            return QStringLiteral("The chat words are empty");
        if (hasControl(rest))
            return QStringLiteral("Chat words cannot hold control characters");
        if (rest.size() > MaxChatWordsLength)
            return QStringLiteral("The chat words are longer than %1 characters").arg(MaxChatWordsLength);
        ModTarget t;
        t.kind = ModTarget::Chat;
        t.text = rest;
        return t;
    }
    // Only text that looks like an address goes to parseIp; everything else, colons included,
    // becomes a name pattern.
    if (looksLikeAddress(text))
        return parseIp(text);
    return parseName(text);
}

QString writtenForm(const ModTarget& target)
{
    switch (target.kind) {
    case ModTarget::Name:
        return QStringLiteral("name:") + target.text;
    case ModTarget::Ip:
        return QStringLiteral("ip:") + target.text;
    case ModTarget::Hwid:
        return QStringLiteral("hwid:") + target.text;
    case ModTarget::Chat:
        return QStringLiteral("chat:") + target.text;
    }
    return {};
}

bool matchesPlayer(const ModTarget& target, const QByteArray& name, const QByteArray& ip, const QByteArray& hwid)
{
    switch (target.kind) {
    case ModTarget::Name:
        // Both the pattern and the name are lowered before BenneVan sees them.
        return BenneVan(target.text.toLatin1().toLower(), name.toLower());
    case ModTarget::Ip: {
        const std::optional<quint32> address = parseIpv4(ip);
        if (!address)
            return false;
        // The player's address is masked with the target's prefix and compared with the stored
        // network, whose host bits parseIp has already cleared; a player address that does not
        // parse never matches.
        const quint32 mask = target.prefix >= 32 ? 0xffffffffu : ~(0xffffffffu >> target.prefix);
        return (*address & mask) == target.address;
    }
    case ModTarget::Hwid:
        // An unknown, empty HWID never matches; otherwise the comparison ignores case.
        return !hwid.isEmpty() && hwid.compare(target.text.toLatin1(), Qt::CaseInsensitive) == 0;
    case ModTarget::Chat:
        return false;
    }
    return false;
}

QString takeWord(QString& rest)
{
    rest = rest.trimmed();
    if (rest.isEmpty())
        return {};
    // A quote opens the word itself or follows a kind: "Big Bob*", name:"Big Bob*".
    qsizetype open = -1;
    if (rest.front() == QLatin1Char('"')) {
        open = 0;
    } else {
        const qsizetype colon = rest.indexOf(QLatin1Char(':'));
        // A kind before the quote counts only when every character before the colon is a letter,
        // as in name:"Big Bob*".
        if (colon > 0 && colon + 1 < rest.size() && rest[colon + 1] == QLatin1Char('"')) {
            bool letters = true;
            for (qsizetype i = 0; i < colon; ++i)
                letters = letters && rest[i].isLetter();
            if (letters)
                open = colon + 1;
        }
    }
    if (open >= 0) {
        const qsizetype close = rest.indexOf(QLatin1Char('"'), open + 1);
        // Without a closing quote, the word is split at the next space as usual and keeps its
        // quote.
        if (close > 0) {
            // The quotes are dropped and any kind is kept: name:"Big Bob*" 2h yields name:Big Bob*
            // and leaves "2h".
            const QString word = rest.left(open) + rest.mid(open + 1, close - open - 1);
            rest = rest.mid(close + 1).trimmed();
            return word;
        }
    }
    QString word;
    const qsizetype space = rest.indexOf(QLatin1Char(' '));
    word = space < 0 ? rest : rest.left(space);
    rest = space < 0 ? QString() : rest.mid(space + 1).trimmed();
    return word;
}

} // namespace morva
