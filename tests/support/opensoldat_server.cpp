/*
 * Starts and stops a real OpenSoldat server through an external run-server script. start runs the
 * script to completion and reads back the server's process id and folder. stop signals that
 * process, waits until it is gone or a zombie, then removes the folder. Why a start failed is kept
 * in m_skipReason.
 */
#include "support/opensoldat_server.h"

#include "support/test_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTest>
#include <QUdpSocket>

#include <csignal>

namespace morva::test {

namespace {

// A process that is gone, or a zombie nobody has reaped yet (the server's parent shell has ended).
bool processGone(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray s = stat.readAll();
    // The state letter follows the last ')' and one space, since the command name in parentheses
    // may itself contain ')'; Z marks a zombie.
    const qsizetype close = s.lastIndexOf(')');
    return close < 0 || s.mid(close + 2, 1) == "Z";
}

bool waitGone(qint64 pid, int ms)
{
    return QTest::qWaitFor([pid] { return processGone(pid); }, ms);
}

} // namespace

OpenSoldatServer::~OpenSoldatServer()
{
    stop();
}

QString OpenSoldatServer::runServer()
{
    QString dir = qEnvironmentVariable("MORVA_OPENSOLDAT_DIR");
    if (dir.isEmpty())
        dir = sourceDir() + QStringLiteral("/../shared/opensoldat");
    const QString script = QDir(dir).absoluteFilePath(QStringLiteral("run-server"));
    // An empty result means the script is missing or not executable.
    return QFileInfo(script).isExecutable() ? script : QString();
}

quint16 OpenSoldatServer::freePort()
{
    // A port counts only when it is free for both TCP and UDP. Both probes close on return, and
    // after 20 failed picks the result is 0.
    for (int attempt = 0; attempt < 20; ++attempt) {
        QTcpServer tcp;
        if (!tcp.listen(QHostAddress::Any, 0))
            continue;
        QUdpSocket udp;
        if (udp.bind(QHostAddress::Any, tcp.serverPort()))
            return tcp.serverPort();
    }
    return 0;
}

bool OpenSoldatServer::start(quint16 port, const QByteArray& adminPassword, const QStringList& arguments)
{
    const QString script = runServer();
    if (script.isEmpty()) {
        m_skipReason = QStringLiteral("the OpenSoldat server (../shared/opensoldat/run-server) is not installed");
        return false;
    }
    QProcess run;
    run.start(script, QStringList{QString::number(port), QString::fromLatin1(adminPassword)} + arguments);
    // The script must exit with status 0 within 60 seconds, while the server it launched keeps
    // running; its pid is read from the script's output.
    if (!run.waitForFinished(60000) || run.exitCode() != 0) {
        run.kill();
        m_skipReason = QStringLiteral("the OpenSoldat server did not start: ") +
                       QString::fromLocal8Bit(run.readAllStandardError()).trimmed();
        return false;
    }
    // "pid PID dir DIR"
    const QList<QByteArray> words = run.readAllStandardOutput().trimmed().split(' ');
    if (words.size() != 4 || words[0] != "pid" || words[2] != "dir") {
        m_skipReason = QStringLiteral("run-server said something unexpected");
        return false;
    }
    m_pid = words[1].toLongLong();
    m_dir = QString::fromLocal8Bit(words[3]);
    m_port = port;
    return m_pid > 0;
}

void OpenSoldatServer::stop()
{
    if (m_pid <= 0)
        return;
    ::kill(pid_t(m_pid), SIGTERM);
    // SIGTERM gets 10 seconds; SIGKILL follows and gets 5 more.
    if (!waitGone(m_pid, 10000)) {
        ::kill(pid_t(m_pid), SIGKILL);
        waitGone(m_pid, 5000);
    }
    m_pid = 0;
    // The folder is deleted only when it lies in the system temp folder under an "opensoldat."
    // prefix, so any other DIR reported is left alone.
    if (m_dir.startsWith(QDir::tempPath() + QStringLiteral("/opensoldat.")))
        QDir(m_dir).removeRecursively();
    m_dir.clear();
}

} // namespace morva::test
