#include "history/postgres_copy.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QString>
#include <QVariant>

#include <libpq-fe.h>

#include <algorithm>

namespace morva {

namespace {

PGconn* connectionOf(QSqlDatabase& db)
{
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    // The driver's handle names libpq's connection by its struct.
    if (!handle.isValid() ||
        (qstrcmp(handle.typeName(), "PGconn*") != 0 && qstrcmp(handle.typeName(), "pg_conn*") != 0))
        return nullptr;
    return *static_cast<PGconn* const*>(handle.constData());
}

QSqlError errorOf(PGconn* conn, PGresult* result)
{
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    const char* message = result && *PQresultErrorMessage(result) ? PQresultErrorMessage(result) : PQerrorMessage(conn);
    return QSqlError(QStringLiteral("COPY"), QString::fromUtf8(message).trimmed(), QSqlError::StatementError,
                     state ? QString::fromLatin1(state) : QString());
}

} // namespace

PostgresCopy::PostgresCopy(QSqlDatabase& db, const char* into)
    : m_db(db)
    , m_statement(QByteArray("COPY ") + into + " FROM STDIN")
{
}

void PostgresCopy::separate()
{
    if (m_rowStarted)
        m_data.append('\t');
    m_rowStarted = true;
}

void PostgresCopy::field(qint64 value)
{
    separate();
    m_data.append(QByteArray::number(value));
}

void PostgresCopy::field(const QString& text)
{
    separate();
    // The text format's escapes: a backslash, and the characters that end a field or a row. The
    // connection speaks UTF-8; a NUL cannot be stored and is replaced before it gets here.
    const QByteArray utf8 = text.toUtf8();
    for (const char c : utf8) {
        switch (c) {
        case '\\':
            m_data.append("\\\\", 2);
            break;
        case '\t':
            m_data.append("\\t", 2);
            break;
        case '\n':
            m_data.append("\\n", 2);
            break;
        case '\r':
            m_data.append("\\r", 2);
            break;
        default:
            m_data.append(c);
        }
    }
}

void PostgresCopy::endRow()
{
    m_data.append('\n');
    m_rowStarted = false;
    ++m_rows;
}

bool PostgresCopy::send(QSqlError* error)
{
    if (m_rows == 0)
        return true;
    PGconn* conn = connectionOf(m_db);
    if (!conn) {
        *error =
            QSqlError(QStringLiteral("COPY"), QStringLiteral("no PostgreSQL connection"), QSqlError::ConnectionError);
        return false;
    }
    PGresult* started = PQexec(conn, m_statement.constData());
    if (PQresultStatus(started) != PGRES_COPY_IN) {
        *error = errorOf(conn, started);
        PQclear(started);
        // A statement that did start something else is read to its end, so the connection is usable.
        while (PGresult* rest = PQgetResult(conn))
            PQclear(rest);
        return false;
    }
    PQclear(started);
    // In pieces: libpq takes an int's worth at a time.
    constexpr qsizetype Piece = 1 << 20;
    bool ok = true;
    for (qsizetype at = 0; ok && at < m_data.size(); at += Piece)
        ok = PQputCopyData(conn, m_data.constData() + at, int(std::min(Piece, m_data.size() - at))) == 1;
    ok = PQputCopyEnd(conn, ok ? nullptr : "the rows could not be sent") == 1 && ok;
    bool said = false;
    while (PGresult* result = PQgetResult(conn)) {
        if (PQresultStatus(result) != PGRES_COMMAND_OK && !said) {
            *error = errorOf(conn, result);
            said = true;
        }
        PQclear(result);
    }
    if (!ok && !said)
        *error = errorOf(conn, nullptr);
    return ok && !said;
}

} // namespace morva
