/*
 * Runs a private PostgreSQL cluster for tests by launching initdb, postgres and psql as child
 * processes, with the server-side programs wrapped in setpriv. start() builds the cluster only
 * once through initCluster(): a temporary folder, a free port, the user to run as, a password
 * file, then initdb. It then launches postgres and reads its merged output until the ready line
 * appears or the deadline passes. stop() sends SIGINT and waits, with a kill as fallback, and the
 * collected log stays in m_output for output(). sql() and createDatabase() need a running server
 * and talk over the Unix socket in the cluster folder, while the URI builders only format strings.
 */
#include "support/postgres_server.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QTcpServer>
#include <QUrl>

#include <csignal>
#include <grp.h>
#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

namespace morva::test {

namespace {

// Builds an absolute path under the fixed PostgreSQL 15 bin folder, so "initdb" becomes BinDir +
// "/initdb" and PATH is never searched.
QString bin(const char* program)
{
    return QString::fromLatin1(PostgresServer::BinDir) + QLatin1Char('/') + QString::fromLatin1(program);
}

const char* const Programs[] = {"initdb", "postgres", "psql"};

// Listening on port 0 makes the OS pick an unused localhost port. The probe closes when it leaves
// scope, and 0 is returned when listening fails, which initCluster() treats as an error.
quint16 freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

// True only when the file opened and every byte was written. Truncate replaces any earlier
// content.
bool writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

} // namespace

// Stopping here comes before the members are destroyed, so the server is gone before the
// QTemporaryDir removes its folder.
PostgresServer::~PostgresServer()
{
    stop();
}

bool PostgresServer::available()
{
    return unavailableReason().isEmpty();
}

// Checks initdb, postgres and psql in that order and reports the first one missing, then checks
// setpriv. An empty result means everything is present, which is what available() tests.
QString PostgresServer::unavailableReason()
{
    for (const char* p : Programs) {
        if (!QFileInfo(bin(p)).isExecutable())
            return QStringLiteral("PostgreSQL 15 is not installed (%1 missing; scripts/setup installs postgresql-15)")
                .arg(bin(p));
    }
    if (!QFileInfo(QStringLiteral("/usr/bin/setpriv")).isExecutable())
        return QStringLiteral("setpriv (util-linux) is missing: needed to run PostgreSQL as another user");
    return {};
}

// Empty until initCluster() has made the folder.
QString PostgresServer::socketDir() const
{
    return m_dir ? m_dir->path() : QString();
}

QStringList PostgresServer::asServerUser(const QString& program, const QStringList& args) const
{
    // setpriv changes the user (when root) and makes the program die with this process: a test that
    // crashes leaves no server running. INT is PostgreSQL's fast shutdown.
    QStringList out;
    // m_uid is nonzero only when initCluster() picked another user because the test runs as root.
    // Otherwise setpriv only adds the death signal.
    if (m_uid != 0)
        out << QStringLiteral("--reuid=%1").arg(m_uid) << QStringLiteral("--regid=%1").arg(m_gid)
            << QStringLiteral("--clear-groups");
    out << QStringLiteral("--pdeathsig=INT") << QStringLiteral("--") << program << args;
    return out;
}

// Needs m_dir to be set. The start and finish waits each get timeoutMs, and `out` is filled even
// on timeout so the caller can report what was printed. Success means a normal exit with code 0.
bool PostgresServer::runAsServerUser(const QString& program, const QStringList& args, int timeoutMs, QByteArray* out)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setWorkingDirectory(m_dir->path());
    p.start(QStringLiteral("/usr/bin/setpriv"), asServerUser(program, args));
    const bool finished = p.waitForStarted(timeoutMs) && p.waitForFinished(timeoutMs);
    if (out)
        *out = p.readAll();
    if (!finished) {
        p.kill();
        p.waitForFinished(5000);
        return false;
    }
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool PostgresServer::initCluster(int timeoutMs)
{
    // A fresh folder and port on each call. start() calls this only while m_dir is null and resets
    // m_dir on failure, so a later start() retries from scratch.
    m_dir = std::make_unique<QTemporaryDir>();
    m_port = freePort();
    if (!m_dir->isValid() || m_port == 0) {
        m_error = QStringLiteral("cannot make the PostgreSQL folder or find a free port");
        return false;
    }
    // Reset first, so that a non-root run keeps 0, which asServerUser() reads as "no user switch".
    m_uid = m_gid = 0;
    if (::geteuid() == 0) {
        // The "postgres" user is preferred, with "nobody" as the fallback.
        const passwd* pw = ::getpwnam("postgres");
        if (!pw)
            pw = ::getpwnam("nobody");
        if (!pw) {
            m_error = QStringLiteral("running as root, and neither a postgres nor a nobody user exists");
            return false;
        }
        m_uid = pw->pw_uid;
        m_gid = pw->pw_gid;
    }
    const QString pwFile = m_dir->filePath(QStringLiteral("password"));
    // initdb reads the superuser's password from this file through --pwfile.
    if (!writeFile(pwFile, QByteArray(Password) + '\n')) {
        m_error = QStringLiteral("cannot write %1").arg(pwFile);
        return false;
    }
    // The folder and the password file must belong to the server's user, because initdb runs as
    // that user and has to create the data folder there and read the file.
    if (m_uid != 0) {
        const QByteArray dir = QFile::encodeName(m_dir->path());
        const QByteArray pw = QFile::encodeName(pwFile);
        if (::chown(dir.constData(), m_uid, m_gid) != 0 || ::chown(pw.constData(), m_uid, m_gid) != 0) {
            m_error = QStringLiteral("cannot hand %1 to the server's user").arg(m_dir->path());
            return false;
        }
    }
    QByteArray out;
    // The socket trusts every local user (the folder is private); TCP asks for the password, so both
    // ways MORVA connects are exercised. No sync: the cluster is thrown away.
    const QStringList args = {QStringLiteral("-D"),
                              m_dir->filePath(QStringLiteral("data")),
                              QStringLiteral("-U"),
                              QString::fromLatin1(User),
                              QStringLiteral("--pwfile=") + pwFile,
                              QStringLiteral("--auth-local=trust"),
                              QStringLiteral("--auth-host=scram-sha-256"),
                              QStringLiteral("-E"),
                              QStringLiteral("UTF8"),
                              QStringLiteral("--locale=C.UTF-8"),
                              QStringLiteral("--no-sync")};
    // On failure the error carries initdb's own merged output.
    if (!runAsServerUser(bin("initdb"), args, timeoutMs, &out)) {
        m_error = QStringLiteral("initdb failed:\n") + QString::fromLocal8Bit(out);
        return false;
    }
    return true;
}

bool PostgresServer::start(int timeoutMs)
{
    // An already running server is left as it is.
    if (isRunning())
        return true;
    if (!available()) {
        m_error = unavailableReason();
        return false;
    }
    // The cluster is made only once. After stop(), m_dir is kept, so a restart reuses the same
    // data, socket folder and port.
    if (!m_dir && !initCluster(timeoutMs)) {
        m_dir.reset();
        return false;
    }
    // The log is cleared so the ready check below only sees this run's output.
    m_output.clear();
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    m_process->setWorkingDirectory(m_dir->path());
    // Durability is not what these tests check: without fsync the server is quick on a busy machine.
    const QStringList args = {QStringLiteral("-D"), m_dir->filePath(QStringLiteral("data")),
                              QStringLiteral("-p"), QString::number(m_port),
                              QStringLiteral("-k"), m_dir->path(),
                              QStringLiteral("-c"), QStringLiteral("listen_addresses=127.0.0.1"),
                              QStringLiteral("-c"), QStringLiteral("fsync=off"),
                              QStringLiteral("-c"), QStringLiteral("synchronous_commit=off"),
                              QStringLiteral("-c"), QStringLiteral("full_page_writes=off"),
                              QStringLiteral("-c"), QStringLiteral("shared_buffers=32MB")};
    // -k puts the Unix socket in the cluster folder, which socketDir() returns and sql() passes to
    // psql as -h.
    m_process->start(QStringLiteral("/usr/bin/setpriv"), asServerUser(bin("postgres"), args));
    if (!m_process->waitForStarted(timeoutMs)) {
        m_error = QStringLiteral("PostgreSQL did not start: ") + m_process->errorString();
        m_process.reset();
        return false;
    }
    // The server says so once it accepts connections on both the socket and TCP.
    static const QByteArray Ready = "database system is ready to accept connections";
    // Output is gathered until the ready line shows up, and every wait is bounded by the time
    // left.
    QDeadlineTimer deadline(timeoutMs);
    while (!m_output.contains(Ready)) {
        // If the process exited or the time ran out, the rest of its output goes into the error,
        // and stop() cleans up the child.
        if (m_process->state() != QProcess::Running || deadline.hasExpired()) {
            m_output += m_process->readAll();
            m_error = QStringLiteral("PostgreSQL did not get ready on port %1:\n%2")
                          .arg(m_port)
                          .arg(QString::fromLocal8Bit(m_output));
            stop();
            return false;
        }
        // The wait is clamped to at least 1 ms, so it is never handed -1, which would wait without
        // end.
        m_process->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        m_output += m_process->readAll();
    }
    return true;
}

void PostgresServer::stop()
{
    if (!m_process)
        return;
    // SIGINT asks for a fast shutdown. If the server has not gone after 30 s it is killed, with 5
    // s more to reap it.
    if (m_process->state() != QProcess::NotRunning) {
        ::kill(pid_t(m_process->processId()), SIGINT);
        if (!m_process->waitForFinished(30000)) {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
    }
    // Whatever the server printed last is kept in m_output before the process object goes, so
    // output() still has it.
    m_output += m_process->readAll();
    m_process.reset();
}

QByteArray PostgresServer::output() const
{
    // A const method, so the pending process output is appended to the mutable m_output and kept
    // across calls.
    if (m_process)
        m_output += m_process->readAll();
    return m_output;
}

bool PostgresServer::sql(const QString& database, const QString& statement, QByteArray* out)
{
    if (!isRunning()) {
        m_error = QStringLiteral("the PostgreSQL server is not running");
        return false;
    }
    QProcess p;
    p.setProcessChannelMode(QProcess::SeparateChannels);
    // -X skips the psqlrc file, and -q -A -t give quiet, unaligned, tuples-only output.
    // ON_ERROR_STOP=1 makes a failing statement end psql with a nonzero exit code.
    p.start(bin("psql"), {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-A"), QStringLiteral("-t"),
                          QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-h"), socketDir(),
                          QStringLiteral("-p"), QString::number(m_port), QStringLiteral("-U"),
                          QString::fromLatin1(User), QStringLiteral("-d"), database, QStringLiteral("-c"), statement});
    // These bounds are fixed at 10 s to start and 60 s to finish, whatever timeout start() was
    // given.
    if (!p.waitForStarted(10000) || !p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished(5000);
        m_error = QStringLiteral("psql did not finish");
        return false;
    }
    if (out)
        *out = p.readAllStandardOutput();
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        m_error = QStringLiteral("psql failed: ") + QString::fromLocal8Bit(p.readAllStandardError());
        return false;
    }
    return true;
}

QString PostgresServer::createDatabase(const QString& name)
{
    // Unnamed databases are numbered by a per-object counter, giving morva_test_1 and then
    // morva_test_2. The name is double-quoted, so its case is kept, and the database is created
    // from the "postgres" database.
    const QString db = name.isEmpty() ? QStringLiteral("morva_test_%1").arg(++m_databases) : name;
    if (!sql(QStringLiteral("postgres"), QStringLiteral("CREATE DATABASE \"%1\"").arg(db)))
        return {};
    return db;
}

QString PostgresServer::socketUri(const QString& database) const
{
    return QStringLiteral("postgresql://%1@localhost:%2/%3?host=%4")
        .arg(QString::fromLatin1(User))
        .arg(m_port)
        .arg(database, QString::fromLatin1(QUrl::toPercentEncoding(socketDir(), "/")));
}

QString PostgresServer::tcpUri(const QString& database, bool withPassword) const
{
    // With the password the user part is "user:password". Without it, only the user name comes
    // before the @.
    const QString password = withPassword ? QStringLiteral(":") + QString::fromLatin1(Password) : QString();
    return QStringLiteral("postgresql://%1%2@127.0.0.1:%3/%4")
        .arg(QString::fromLatin1(User), password)
        .arg(m_port)
        .arg(database);
}

} // namespace morva::test
