#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

#include <optional>

namespace morva {

// A request's header block as the connection guard reads it: enough to bound the body, and to take a
// WebSocket upgrade before the HTTP server sees it.
struct HttpHead {
    QByteArray method;
    QByteArray target;                           // as sent: path and query
    QList<QPair<QByteArray, QByteArray>> fields; // names in lower case, values trimmed

    // The first field's value by its lower-case name; null when absent.
    QByteArray value(const QByteArray& name) const;
    bool has(const QByteArray& name) const;
    // The target without its query.
    QByteArray path() const;

    // The block up to (not including) the blank line; nothing when the request line is malformed.
    static std::optional<HttpHead> parse(const QByteArray& block);
};

} // namespace morva
