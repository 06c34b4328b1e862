#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace morva::test {

// The real OpenSoldat dedicated server on 127.0.0.1, started through its run-server script
// (MORVA_OPENSOLDAT_DIR, else ../shared/opensoldat beside the source tree). Tests that cannot find
// or start it skip with skipReason().
class OpenSoldatServer final {
public:
    OpenSoldatServer() = default;
    ~OpenSoldatServer();
    OpenSoldatServer(const OpenSoldatServer&) = delete;
    OpenSoldatServer& operator=(const OpenSoldatServer&) = delete;

    // The run-server script, or empty when it is not there.
    static QString runServer();
    // A port free for both TCP (the admin port) and UDP (the game port).
    static quint16 freePort();

    // Starts the server; false with skipReason() set when that is not possible.
    bool start(quint16 port, const QByteArray& adminPassword, const QStringList& arguments = {});
    // Ends the server started last and waits until it has gone (bounded).
    void stop();
    bool running() const { return m_pid > 0; }
    quint16 port() const { return m_port; }
    const QString& skipReason() const { return m_skipReason; }

private:
    qint64 m_pid = 0;
    QString m_dir;
    quint16 m_port = 0;
    QString m_skipReason;
};

} // namespace morva::test
