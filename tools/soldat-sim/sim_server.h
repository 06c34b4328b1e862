#pragma once

#include "soldat-sim/game_state.h"

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>

#include <optional>

class QTcpServer;
class QTcpSocket;

namespace soldatsim {

// A game server's remote-admin port on 127.0.0.1, driven in-process by tests and by the demo.
// Several admins may be connected at once; each must send the password as its first line.
// Server lines carry no time stamp and end in CR LF; they go to every logged-in admin.
class SimServer final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SimServer)
public:
    // How many packet bytes a stalled or cut refresh delivers after its "REFRESHX" line.
    static constexpr qsizetype StalledPacketBytes = 100;
    static constexpr qsizetype CutPacketBytes = 788;

    // The admin protocol spoken: the classic servers' or OpenSoldat's (banner, login replies, " (IP)"
    // after every echoed command, cvar queries, the 1992-byte packet, its own line forms).
    enum class Dialect { Classic, OpenSoldat };

    explicit SimServer(QByteArray password, QObject* parent = nullptr);
    ~SimServer() override;

    void setDialect(Dialect dialect) { m_dialect = dialect; }
    Dialect dialect() const { return m_dialect; }
    // The line a new admin connection gets before its password: by default OpenSoldat's banner for
    // that dialect and nothing for the classic one; an empty banner sends nothing.
    void setBanner(const QByteArray& banner) { m_banner = banner; }

    bool listen(quint16 port = 0); // 0: any free port
    quint16 port() const;

    GameState& state() { return m_state; }
    const GameState& state() const { return m_state; }

    // Players. Entries are 1..32; entry 0 means the first free one. Return the entry used or 0.
    int addPlayer(const SimPlayer& p, int entry = 0);
    bool movePlayer(int number, quint8 team);
    bool removePlayer(int number);
    bool renamePlayer(int number, const QByteArray& name);

    // Console lines as the game server prints them.
    void chat(const QByteArray& name, const QByteArray& text);
    void teamChat(const QByteArray& name, const QByteArray& text);
    void mutedChat(const QByteArray& name, const QByteArray& text);
    void kill(int killerTeam, const QByteArray& killer, int victimTeam, const QByteArray& victim,
              const QByteArray& weapon);
    void join(const QByteArray& name, const QByteArray& ip, quint16 port, const QByteArray& hwid = {});
    void joinRequest(const QByteArray& ip, quint16 port, const QByteArray& hwid = {}, const QByteArray& reason = {});
    void leave(const QByteArray& name); // also takes the player out of the game
    void adminConnected(const QByteArray& ip);
    void adminFailedToConnect(const QByteArray& ip);
    void adminDisconnected();
    void timeLeft(int minutes);
    void nextMap(const QByteArray& map);

    void sendLine(const QByteArray& line);          // any bytes, CR LF appended
    void sendRaw(const QByteArray& bytes);          // exactly these bytes
    void sendBurst(const QList<QByteArray>& lines); // all lines in one write
    void flush();                                   // what was written leaves now, not at the next event-loop turn
    qint64 unsentBytes() const;                     // written to the admins, not yet taken by the system

    // Faults: close every admin socket; answer the next refresh with only part of the packet and
    // then fall silent on that connection; or send half a packet and close.
    void dropConnections();
    void stallNextRefresh() { m_fault = Fault::Stall; }
    void cutNextRefresh() { m_fault = Fault::Cut; }

    const QList<QByteArray>& receivedLines() const { return m_received; }
    // OpenSoldat's own bans, as "/banip", "/banhw" and "/unban" left them.
    const QList<QByteArray>& bannedIps() const { return m_bannedIps; }
    const QList<QByteArray>& bannedHwids() const { return m_bannedHwids; }
    void clearReceivedLines() { m_received.clear(); }
    int adminCount() const;
    // Bytes written but not yet taken by the system (a client that does not read holds them here).
    qint64 pendingBytes() const;

Q_SIGNALS:
    void lineReceived(const QByteArray& line);
    void adminLoggedIn(const QHostAddress& from);
    void adminLeft();

private:
    enum class Fault { None, Stall, Cut };
    struct Admin {
        bool loggedIn = false;
        bool silent = false; // a stalled refresh: nothing more is sent
    };

    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);
    void handleLine(QTcpSocket* socket, QByteArray line);
    void handleCommand(QTcpSocket* socket, const QByteArray& line);
    void applyCommand(const QByteArray& line);
    void sendRefresh(QTcpSocket* socket);
    bool answerQuery(QTcpSocket* socket, const QByteArray& line);
    void handleOpenSoldatCommand(QTcpSocket* socket, const QByteArray& line);
    void kickPlayer(int number);
    void writeTo(QTcpSocket* socket, const QByteArray& bytes);

    QByteArray m_password;
    QTcpServer* m_server;
    QHash<QTcpSocket*, Admin> m_admins;
    GameState m_state;
    QList<QByteArray> m_received;
    QList<QByteArray> m_bannedIps;   // OpenSoldat's "/banip", "/unban", "/banlist"
    QList<QByteArray> m_bannedHwids; // "/banhw"
    Fault m_fault = Fault::None;
    Dialect m_dialect = Dialect::Classic;
    std::optional<QByteArray> m_banner;
};

} // namespace soldatsim
