#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>

#include <memory>
#include <unordered_map>
#include <vector>

namespace morva {

class EngineCore;
class ServerConnection;
class Timer;
struct ClassicLine;

// Reads every server's output and interprets it line by line: replies to the opening queries, the
// refresh packet, chat, joins and leaves, admin notices and the program's pseudo-commands; shows,
// colours and logs each line and raises the events. Lines are handled as soon as they arrive, in
// order per server; under a flood the event loop regains control at least every SliceMs.
class LinePipeline final : public QObject {
    Q_OBJECT
public:
    static constexpr int SliceMs = 10;
    static constexpr int PacketTimeoutMs = 10000;

    explicit LinePipeline(EngineCore& engine, QObject* parent = nullptr);
    ~LinePipeline() override;

    // One line as received from server i, without its line end; whole is false for a piece of a line
    // too long to take at once. False when the server must not be read further now (a refresh packet
    // follows, or the session ended).
    bool processLine(int server, const QByteArray& line, bool whole = true);
    // The packetSize() bytes that followed a "REFRESHX" line (the size is the server's dialect's).
    void processPacket(int server, const QByteArray& packet);

    // Asks for a pass over every server soon (a console released by the mouse).
    void wake();
    // A pass over every server now, in slices; used by tests and benchmarks.
    void pumpNow();

Q_SIGNALS:
    // After each pass of the pump that handled at least one line (benchmarks and tests wait on it).
    void drained();
    // A refresh packet was applied to a server's image (the history records its players).
    void packetApplied(int server);
    // A player asking to join (OpenSoldat's join request: no name yet) or joining (the join line) a
    // server, with what the line tells of them; the ban list and the watchlist check it.
    void playerJoining(int server, const QByteArray& name, const QByteArray& ip, const QByteArray& hwid);
    // A player said something in chat (team chat too): the speaker's name as the refresh packet has
    // it and the text after the name. Worked out only while something is connected to it, so the
    // chat lines cost nothing more when nobody listens.
    void chatSaid(int server, const QByteArray& name, const QByteArray& text);
    // The server's triggers for team balance and swap.
    void swapTriggered(int server);
    void skillBalanceRequested(int server);
    void balanceRequested(int server);
    void autoBalanceSeen(int server);

protected:
    // Counts who listens to chatSaid, so a line asks a plain number rather than the signal's lock.
    void connectNotify(const QMetaMethod& signal) override;
    void disconnectNotify(const QMetaMethod& signal) override;

private:
    struct ServerState {
        bool awaitingPacket = false;
        std::unique_ptr<Timer> packetDeadline;
    };
    ServerState& state(ServerConnection* c);
    // Length of the refresh packet that follows a "REFRESHX" line on this connection.
    qsizetype packetSize(const ServerConnection* c) const;
    void showAndLog(int server, const QByteArray& p, quint32 colour);
    void sendOpeningQueries(ServerConnection* c, const QByteArray& line);
    void raiseOnData(int server, const ServerConnection* c, const QByteArray& line);
    bool drainServer(int server, int budget, const QElapsedTimer& slice);
    void markDue(ServerConnection* c);
    void schedule();
    void pump();
    void onPacketTimeout(ServerConnection* c);

    void stageCaption(int server);
    bool stageReplies(int server, const QByteArray& line);
    void stageTriggers(int server, const QByteArray& p);
    quint32 stageChat(int server, QByteArray& p, QByteArray& shown, bool& sayEcho);
    void stagePseudoCommands(int server, const QByteArray& p);
    void stageNotices(int server, const QByteArray& p, const ClassicLine& classic);
    void raiseSpeak(int server, int entry, const QByteArray& message, bool team);

    EngineCore& m_engine;
    std::unordered_map<ServerConnection*, ServerState> m_states;
    // Connections with lines or news waiting, in the order they get their next turn.
    std::vector<ServerConnection*> m_due;
    bool m_fullPass = false;
    bool m_scheduled = false;
    int m_chatListeners = 0;
};

} // namespace morva
