#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

namespace morva {

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

// The headers every answer of the console carries: its own scripts, styles and connections only,
// never framed, no sniffing, no referrer; and nothing under /api is kept by a cache.
HeaderList securityHeaders(bool api);

// A whole answer written straight to a socket by the connection guard, which has taken the socket
// from the HTTP server: the status, the security headers, a JSON error body, and "Connection: close".
QByteArray closingResponse(int status, const QByteArray& error, const HeaderList& extra = {});

QByteArray reasonPhrase(int status);

} // namespace morva
