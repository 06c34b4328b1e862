/*
 * Reads the scripting reference bundled as a Qt resource and pulls its cookbook scripts out of the
 * markdown. Each block fenced as "```morva EVENT" becomes one script, titled by the nearest "### "
 * heading above it.
 */
#include "automation/scripting_reference.h"

#include <QFile>

namespace morva {

QByteArray ScriptingReference::markdown()
{
    QFile file(QStringLiteral(":/docs/SCRIPTING.md"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QList<CookbookScript> ScriptingReference::cookbook(const QByteArray& markdown)
{
    static const QByteArray fence = "```morva ";
    QList<CookbookScript> out;
    QByteArray heading;
    const QList<QByteArray> lines = markdown.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        if (line.startsWith("### ")) {
            heading = line.mid(4);
            continue;
        }
        if (!line.startsWith(fence))
            continue;
        CookbookScript s;
        s.title = heading;
        s.event = line.mid(fence.size()).trimmed();
        // Body lines keep their own indentation, and a fence that is never closed takes every line
        // to the end.
        for (++i; i < lines.size() && lines.at(i).trimmed() != "```"; ++i)
            s.script += lines.at(i) + '\n';
        out.append(s);
    }
    return out;
}

} // namespace morva
