#pragma once

#include <QByteArray>
#include <QSqlError>

class QSqlDatabase;
class QString;

namespace morva {

// Rows sent to PostgreSQL by COPY ... FROM STDIN in its text format, on the connection Qt's driver
// holds (inside whatever transaction it has open). A busy fleet writes its lines this way: one COPY
// is parsed once, where an INSERT of many rows is a statement of thousands of literals.
class PostgresCopy final {
public:
    // `into` is the table with its columns, as in "lines(t, server, text)".
    PostgresCopy(QSqlDatabase& db, const char* into);

    void field(qint64 value);
    void field(const QString& text);
    void endRow();
    qsizetype rows() const { return m_rows; }

    // Sends the rows; false with the error (no SQLSTATE when the connection itself failed).
    bool send(QSqlError* error);

private:
    void separate();

    QSqlDatabase& m_db;
    QByteArray m_statement;
    QByteArray m_data;
    qsizetype m_rows = 0;
    bool m_rowStarted = false;
};

} // namespace morva
