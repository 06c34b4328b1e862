/*
 * Turns a request's header block into its method, target and fields, and looks fields up by their
 * lower-case name; value and has scan in order, so with a repeated name the first one answers.
 */
#include "web/http_head.h"

namespace morva {

QByteArray HttpHead::value(const QByteArray& name) const
{
    // A present field with a null value still comes back non-null, so a caller can tell an empty
    // value from an absent one.
    for (const auto& f : fields)
        if (f.first == name)
            return f.second.isNull() ? QByteArray("") : f.second;
    return QByteArray();
}

bool HttpHead::has(const QByteArray& name) const
{
    for (const auto& f : fields)
        if (f.first == name)
            return true;
    return false;
}

QByteArray HttpHead::path() const
{
    const qsizetype q = target.indexOf('?');
    return q < 0 ? target : target.left(q);
}

std::optional<HttpHead> HttpHead::parse(const QByteArray& block)
{
    QList<QByteArray> lines = block.split('\n');
    for (QByteArray& l : lines)
        if (l.endsWith('\r'))
            l.chop(1);
    // A client may send empty lines before the request line.
    while (!lines.isEmpty() && lines.first().isEmpty())
        lines.removeFirst();
    if (lines.isEmpty())
        return std::nullopt;
    // Split on single spaces: "GET  / HTTP/1.1" with two spaces gives four parts and is refused.
    const QList<QByteArray> request = lines.takeFirst().split(' ');
    if (request.size() != 3 || request[0].isEmpty() || request[1].isEmpty() || !request[2].startsWith("HTTP/"))
        return std::nullopt;
    HttpHead head;
    head.method = request[0];
    head.target = request[1];
    for (const QByteArray& l : lines) {
        const qsizetype colon = l.indexOf(':');
        if (colon <= 0)
            return std::nullopt;
        head.fields.append({l.left(colon).trimmed().toLower(), l.mid(colon + 1).trimmed()});
    }
    return head;
}

} // namespace morva
