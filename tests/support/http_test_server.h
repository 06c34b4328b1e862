#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QTcpServer>

namespace morva::test {

// A tiny HTTP/1.0 server on 127.0.0.1 serving bytes from a map by path ("/update.dat"); anything
// else gets 404. Every request's path is recorded, so a test sees what was fetched.
class HttpTestServer final : public QObject {
    Q_OBJECT
public:
    explicit HttpTestServer(QObject* parent = nullptr);

    bool listen();
    quint16 port() const { return m_server.serverPort(); }
    // "http://127.0.0.1:<port>"
    QByteArray baseUrl() const;

    QHash<QByteArray, QByteArray> files;
    // Paths whose requests are read and never answered (a server that hangs).
    QList<QByteArray> held;
    // Paths answered with their full headers but only this many bytes of the body, the connection
    // then held open (a download caught halfway).
    QHash<QByteArray, qint64> partial;
    QList<QByteArray> requests;

private:
    QTcpServer m_server;

    void onConnection();
};

} // namespace morva::test
