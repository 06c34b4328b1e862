#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace morva::test {

// A real ngircd on 127.0.0.1 and a free port, with a configuration of its own in a temporary
// folder: no root needed, nothing outside that folder touched, stopped when this goes.
class NgircdFixture final {
public:
    struct Channel {
        QByteArray name;
        QByteArray key; // empty: no key
    };

    static constexpr const char* Program = "/usr/sbin/ngircd";
    static constexpr const char* ServerName = "irc.morva.test";
    // An IRC operator of this server (OPER), for killing a client from the server side.
    static constexpr const char* OperName = "tester";
    static constexpr const char* OperPassword = "testpass";

    NgircdFixture() = default;
    ~NgircdFixture();
    NgircdFixture(const NgircdFixture&) = delete;
    NgircdFixture& operator=(const NgircdFixture&) = delete;

    static bool available();

    // Also listen with TLS on a second port, with this certificate, key and DH parameters (PEM files;
    // without the parameters ngircd spends seconds making its own); set before start(). The files are
    // copied into the server's folder.
    void setTls(const QString& certFile, const QString& keyFile, const QString& dhFile)
    {
        m_tlsCert = certFile;
        m_tlsKey = keyFile;
        m_tlsDh = dhFile;
    }

    // Starts the server with these channels already made (so keys exist before anyone joins) and
    // waits, at most timeoutMs, until it listens. False with errorString() when it could not start.
    bool start(const QList<Channel>& channels = {}, int timeoutMs = 10000);
    void stop();
    bool isRunning() const { return m_process && m_process->state() == QProcess::Running; }

    quint16 port() const { return m_port; }
    // The TLS port; 0 without setTls().
    quint16 tlsPort() const { return m_tlsPort; }
    QString errorString() const { return m_error; }
    // What the server printed, for failure messages.
    QByteArray output() const { return m_output; }

private:
    bool startOnce(const QList<Channel>& channels, int timeoutMs);
    bool writeConfig(const QList<Channel>& channels);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
    quint16 m_tlsPort = 0;
    QString m_tlsCert;
    QString m_tlsKey;
    QString m_tlsDh;
    QString m_error;
    QByteArray m_output;
};

} // namespace morva::test
