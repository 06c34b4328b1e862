/*
 * Checks, normalizes and parses the names servers are grouped by, and picks a group prefix off a
 * typed line; every function goes through normalized(), so " EU " and "eu" are one name, and
 * parse() builds on parseLenient().
 */
#include "core/server_groups.h"

#include <algorithm>

namespace morva::server_groups {

QString nameRefusal(const QString& typed)
{
    const QString name = normalized(typed);
    const bool allowed = std::all_of(name.begin(), name.end(), [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'-';
    });
    // The name is checked after trimming and lowering, so "EU " passes as "eu", while a non-ASCII
    // letter, which normalized() leaves as it is, is refused.
    if (name.isEmpty() || name.size() > MaxNameLength || !allowed)
        return QStringLiteral("'%1' is not a group name: 1 to %2 of a-z, 0-9, _ and -").arg(typed).arg(MaxNameLength);
    if (name == All)
        return QStringLiteral("'%1' is not a group name: 'all' already names every server").arg(typed);
    return {};
}

QString normalized(const QString& name)
{
    // Only ASCII letters are lowered: "İ" must not turn into a name that passes.
    QString out = name.trimmed();
    for (QChar& c : out)
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + ('a' - 'A'));
    return out;
}

QStringList parseLenient(const QString& text, QStringList* refusals)
{
    QStringList groups;
    // Example: "EU, eu,,ctf" gives {"eu", "ctf"}: the empty item is skipped and the second "eu" is
    // a repeat once lowered.
    for (const QString& typed : text.split(u',')) {
        const QString item = typed.trimmed();
        if (item.isEmpty())
            continue;
        if (const QString refused = nameRefusal(item); !refused.isEmpty()) {
            if (refusals)
                refusals->append(refused);
            continue;
        }
        const QString name = normalized(item);
        if (!groups.contains(name))
            groups.append(name);
    }
    return groups;
}

std::variant<QStringList, QString> parse(const QString& text)
{
    QStringList refusals;
    QStringList groups = parseLenient(text, &refusals);
    // Every item is still read, but only the first refusal is reported and the good names are
    // dropped.
    if (!refusals.isEmpty())
        return refusals.first();
    return groups;
}

std::optional<std::pair<QString, QByteArray>> groupText(const QByteArray& text)
{
    if (!text.startsWith('@'))
        return std::nullopt;
    const qsizetype space = text.indexOf(' ');
    // The name runs from after "@" to the first space or the end: "@eu" alone gives {"eu", empty
    // text}.
    const QString name = QString::fromUtf8(space < 0 ? text.mid(1) : text.mid(1, space - 1));
    const QString group = normalized(name);
    // A name with blanks around it other than a space (a tab) is refused here, and "all" is let
    // through although nameRefusal() refuses it, since it addresses every server.
    if (name.isEmpty() || name != name.trimmed() || (group != All && !nameRefusal(name).isEmpty()))
        return std::nullopt;
    return std::pair{group, space < 0 ? QByteArray() : text.mid(space + 1)};
}

QString text(const QStringList& groups)
{
    return groups.join(QStringLiteral(", "));
}

} // namespace morva::server_groups
