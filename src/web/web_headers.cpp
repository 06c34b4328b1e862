/*
 * Builds the header lists and whole raw answers the console sends. securityHeaders gives the fixed
 * policy headers, adding Cache-Control only for API answers. closingResponse uses it with api set,
 * together with reasonPhrase, to put together a complete HTTP/1.1 error answer with a compact JSON
 * body, for code that writes to a socket directly.
 */
#include "web/web_headers.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace morva {

HeaderList securityHeaders(bool api)
{
    HeaderList h{
        {"Content-Security-Policy", "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
                                    "connect-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'self'"},
        {"X-Frame-Options", "DENY"},
        {"X-Content-Type-Options", "nosniff"},
        {"Referrer-Policy", "no-referrer"},
    };
    // Only API answers get no-store; static pages may be kept by a cache.
    if (api)
        h.append(qMakePair(QByteArray("Cache-Control"), QByteArray("no-store")));
    return h;
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 411:
        return "Length Required";
    case 413:
        return "Payload Too Large";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 503:
        return "Service Unavailable";
    default:
        // Any status not listed still gets a phrase, so the status line stays well formed; for
        // example, 418 gives "HTTP/1.1 418 Error".
        return "Error";
    }
}

QByteArray closingResponse(int status, const QByteArray& error, const HeaderList& extra)
{
    const QByteArray body =
        QJsonDocument(QJsonObject{{"error", QString::fromUtf8(error)}}).toJson(QJsonDocument::Compact);
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    // Extra headers come after the security headers and replace none of them; a name in both lists
    // is written twice.
    for (const auto& h : securityHeaders(true) + extra)
        out += h.first + ": " + h.second + "\r\n";
    // Content-Length is the byte size of the compact JSON; for example, {"error":"too many open
    // connections"} is 37 bytes.
    out += "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
    return out;
}

} // namespace morva
