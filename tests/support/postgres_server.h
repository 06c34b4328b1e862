#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace morva::test {

// A real PostgreSQL 15 server of the test's own: a cluster made with initdb in a temporary folder,
// listening on a private Unix socket in that folder and on 127.0.0.1 at a free port, stopped (and
// the folder removed) when this goes. PostgreSQL refuses to run as root, so a root test runs it as
// the "postgres" user (or "nobody") in a folder that user owns. The server is a child of the test
// that dies with it, so a crashed test leaves no server behind.
//
// Start it once per test program (initdb takes seconds) and give each test a database of its own
// with createDatabase().
class PostgresServer final {
public:
    static constexpr const char* BinDir = "/usr/lib/postgresql/15/bin";
    // The cluster's superuser and its password (needed over TCP only; the socket trusts everyone).
    static constexpr const char* User = "morva";
    static constexpr const char* Password = "morva-test-pass";

    PostgresServer() = default;
    ~PostgresServer();
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    // Whether the server's programs are installed; a test skips with unavailableReason() when not.
    static bool available();
    static QString unavailableReason();

    // Makes the cluster (first time only) and starts the server, waiting at most timeoutMs until it
    // accepts connections. After stop() it starts again on the same data, socket and port. False
    // with errorString() when it could not.
    bool start(int timeoutMs = 60000);
    // A fast shutdown (clients cut off, data kept); waits until the server has gone.
    void stop();
    bool isRunning() const { return m_process && m_process->state() == QProcess::Running; }

    quint16 port() const { return m_port; }
    QString socketDir() const;

    // Creates a database (a fresh unique name when none is given) and returns its name, or an
    // empty string with errorString().
    QString createDatabase(const QString& name = {});
    // URIs in the form MORVA's HistoryDatabase takes: through the private socket (no password
    // needed) or through TCP on 127.0.0.1 (with the password when asked).
    QString socketUri(const QString& database) const;
    QString tcpUri(const QString& database, bool withPassword = true) const;

    // Runs SQL through psql on the socket; the output (unaligned, tuples only) goes to `out`.
    bool sql(const QString& database, const QString& statement, QByteArray* out = nullptr);

    QString errorString() const { return m_error; }
    // What the server logged, for failure messages.
    QByteArray output() const;

private:
    bool initCluster(int timeoutMs);
    // Runs a program as the server's user, waiting for it; its merged output goes to `out`.
    bool runAsServerUser(const QString& program, const QStringList& args, int timeoutMs, QByteArray* out);
    QStringList asServerUser(const QString& program, const QStringList& args) const;

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
    int m_databases = 0;
    QString m_error;
    mutable QByteArray m_output;
    // The user the server runs as when this test runs as root (0: run as ourselves).
    unsigned m_uid = 0;
    unsigned m_gid = 0;
};

} // namespace morva::test
