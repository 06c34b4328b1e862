#pragma once

#include <QString>

#include <optional>

namespace morva {

// A PostgreSQL connection URI as [ADMIN] HistoryDatabase holds it:
//   postgresql://user[:password]@host[:port]/dbname[?host=/socket/dir&port=N&sslmode=MODE&connect_timeout=S]
// ("postgres://" too). Without a password libpq looks in PGPASSFILE (or ~/.pgpass).
struct PostgresUri {
    QString user;
    QString password;
    QString host; // a name, an address, or a socket directory (starting with '/')
    int port = 5432;
    QString database;
    QString sslMode;        // empty: libpq's default
    int connectTimeout = 0; // seconds; 0: the store's own default

    // The URI parsed, or nothing with `error` saying why.
    static std::optional<PostgresUri> parse(const QString& text, QString* error);
    static bool isUri(const QString& text);

    // The URI without its password, for messages and --check-config.
    QString display() const;
    // The URI with the password left out (what the settings file keeps beside the encrypted one).
    static QString withoutPassword(const QString& text);
    // The password the URI carries in clear (empty if none).
    static QString passwordOf(const QString& text);
    // The URI with this password put in (the text unchanged when it is no URI).
    static QString withPassword(const QString& text, const QString& password);
};

} // namespace morva
