/*
 * Runs a private ngircd for tests. start writes a configuration, MOTD, help and optional TLS files
 * into a fresh temporary folder, launches the server in the foreground and reads its merged output
 * until it reports listening on each chosen port. A failed attempt is torn down by stop and
 * retried with a new folder and new ports, up to five times. stop ends the process, keeps its last
 * output and deletes the folder; the destructor calls it too.
 */
#include "support/ngircd_fixture.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QTcpServer>

namespace morva::test {

namespace {

quint16 freePort()
{
    // Listening on port 0 lets the system pick a free port. The probe closes on return, leaving
    // that number for ngircd to claim.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

bool writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

} // namespace

NgircdFixture::~NgircdFixture()
{
    stop();
}

bool NgircdFixture::available()
{
    return QFileInfo(QString::fromLatin1(Program)).isExecutable();
}

bool NgircdFixture::start(const QList<Channel>& channels, int timeoutMs)
{
    // Stopping first makes a second start replace a running server instead of leaking it.
    stop();
    if (!available()) {
        m_error = QStringLiteral("%1 is not installed").arg(QString::fromLatin1(Program));
        return false;
    }
    // The free port can be taken between probing and listening: try a few.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (startOnce(channels, timeoutMs))
            return true;
        stop();
    }
    return false;
}

bool NgircdFixture::writeConfig(const QList<Channel>& channels)
{
    const QString base = m_dir->path();
    // Started as root, ngircd switches to "nobody", which must still write its PID file here.
    const QString run = base + QStringLiteral("/run");
    QDir().mkpath(run);
    // The folder itself may be entered by everyone but written only by its owner; run alone is
    // writable by all.
    QFile::setPermissions(base, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther |
                                    QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup);
    QFile::setPermissions(run, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther |
                                   QFile::WriteOther | QFile::ExeOther | QFile::ReadGroup | QFile::WriteGroup |
                                   QFile::ExeGroup);
    if (!writeFile(base + QStringLiteral("/motd.txt"), "MORVA test server\n") ||
        !writeFile(base + QStringLiteral("/help.txt"), "MORVA test server: no help here.\n"))
        return false;

    QByteArray conf;
    conf += "[Global]\n";
    conf += QByteArray("Name = ") + ServerName + "\n";
    conf += "Info = MORVA test server\n";
    conf += "AdminInfo1 = MORVA tests\nAdminInfo2 = localhost\nAdminEMail = nobody@localhost\n";
    conf += "Listen = 127.0.0.1\n";
    conf += "Ports = " + QByteArray::number(m_port) + "\n";
    conf += "PidFile = " + run.toLocal8Bit() + "/ngircd.pid\n";
    conf += "MotdFile = " + base.toLocal8Bit() + "/motd.txt\n";
    conf += "HelpFile = " + base.toLocal8Bit() + "/help.txt\n";
    conf += "[Limits]\n";
    conf += "MaxConnectionsIP = 0\nMaxPenaltyTime = 0\nPingTimeout = 120\nPongTimeout = 20\nConnectRetry = 60\n";
    conf += "[Options]\n";
    // Every client must answer a PING before it is welcomed, so each registration proves PING works.
    conf += "Ident = no\nPAM = no\nDNS = no\nRequireAuthPing = yes\n";
    conf += "[Operator]\n";
    conf += QByteArray("Name = ") + OperName + "\nPassword = " + OperPassword + "\n";
    // TLS is set up only after setTls gave a certificate; otherwise the configuration has no [SSL]
    // section and tlsPort stays 0.
    if (!m_tlsCert.isEmpty()) {
        // Readable after ngircd has dropped its privileges; these are throw-away test keys.
        const QString cert = base + QStringLiteral("/tls-cert.pem");
        const QString key = base + QStringLiteral("/tls-key.pem");
        const QString dh = base + QStringLiteral("/tls-dh.pem");
        if (!QFile::copy(m_tlsCert, cert) || !QFile::copy(m_tlsKey, key) || !QFile::copy(m_tlsDh, dh))
            return false;
        for (const QString& f : {cert, key, dh})
            QFile::setPermissions(f, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
        conf += "[SSL]\n";
        conf += "CertFile = " + cert.toLocal8Bit() + "\nKeyFile = " + key.toLocal8Bit() + "\n";
        conf += "DHFile = " + dh.toLocal8Bit() + "\n";
        // This Ports line sits in the [SSL] section, so it names the TLS port, not the plain one.
        conf += "Ports = " + QByteArray::number(m_tlsPort) + "\n";
    }
    for (const Channel& c : channels) {
        // Each channel is declared in the configuration so it exists, with its +k key, before any
        // client joins.
        conf += "[Channel]\nName = " + c.name + "\n";
        if (!c.key.isEmpty())
            conf += "Modes = +k " + c.key + "\n";
    }
    return writeFile(base + QStringLiteral("/ngircd.conf"), conf);
}

bool NgircdFixture::startOnce(const QList<Channel>& channels, int timeoutMs)
{
    // Each attempt gets a new folder; the assignment drops the previous one, which deletes it.
    m_dir = std::make_unique<QTemporaryDir>();
    m_port = freePort();
    m_tlsPort = m_tlsCert.isEmpty() ? 0 : freePort();
    // Two separate probes may hand back the same free number, so the TLS port must be non-zero and
    // differ from the plain one.
    const bool tlsPortOk = m_tlsCert.isEmpty() || (m_tlsPort != 0 && m_tlsPort != m_port);
    if (!m_dir->isValid() || m_port == 0 || !tlsPortOk || !writeConfig(channels)) {
        m_error = QStringLiteral("cannot prepare the ngircd folder or port");
        return false;
    }
    m_output.clear();
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    m_process->setWorkingDirectory(m_dir->path());
    // --nodaemon keeps ngircd as this child, so QProcess can read its output and stop it; -f names
    // the configuration just written.
    m_process->start(QString::fromLatin1(Program), {QStringLiteral("--nodaemon"), QStringLiteral("-f"),
                                                    m_dir->filePath(QStringLiteral("ngircd.conf"))});
    if (!m_process->waitForStarted(timeoutMs)) {
        m_error = QStringLiteral("ngircd did not start: ") + m_process->errorString();
        return false;
    }
    // ngircd says so once its socket is listening; waiting on its output needs no sleep.
    const QByteArray ready = "Now listening on [127.0.0.1]:" + QByteArray::number(m_port);
    const QByteArray tlsReady = "Now listening on [127.0.0.1]:" + QByteArray::number(m_tlsPort);
    QDeadlineTimer deadline(timeoutMs);
    // With TLS, both listening lines must appear; when m_tlsPort is 0, only the plain one is
    // awaited.
    while (!m_output.contains(ready) || (m_tlsPort != 0 && !m_output.contains(tlsReady))) {
        // An exited process or a passed deadline ends the wait, with everything the server printed
        // put into the error text.
        if (m_process->state() != QProcess::Running || deadline.hasExpired()) {
            m_output += m_process->readAll();
            m_error = QStringLiteral("ngircd did not listen on port %1:\n%2")
                          .arg(m_port)
                          .arg(QString::fromLocal8Bit(m_output));
            return false;
        }
        // Waits for new output no longer than the time left, and never for less than 1 ms.
        m_process->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        m_output += m_process->readAll();
    }
    return true;
}

void NgircdFixture::stop()
{
    if (m_process) {
        if (m_process->state() != QProcess::NotRunning) {
            m_process->terminate();
            // terminate asks the server to quit; kill follows only if it is still running 5
            // seconds later.
            if (!m_process->waitForFinished(5000)) {
                m_process->kill();
                m_process->waitForFinished(5000);
            }
        }
        // Output gathered here stays in m_output after the process is gone, so output() can still
        // show it.
        m_output += m_process->readAll();
        m_process.reset();
    }
    m_dir.reset();
}

} // namespace morva::test
