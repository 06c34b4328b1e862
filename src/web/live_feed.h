#pragma once

#include "web/web_identity.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QObject>
#include <QTimer>

#include <bitset>
#include <deque>
#include <memory>
#include <vector>

class QAbstractSocket;
class QWebSocket;

namespace morva {

class Engine;
struct ConsoleLine;

// The live feed of the web console: every server's console lines and the IRC console's, kept in
// bounded rings with sequence numbers that only grow (one counter for all of them), and pushed over
// WebSockets to the clients that subscribed, with the player lists and the server list.
//
// The engine never waits on a client: lines go out in one frame per client every flush (a JSON array
// of messages); a client whose unsent bytes are past a bound gets no lines meanwhile, only a
// "missed" message per tab once it has drained, so it refetches what it missed; player lists and the
// server list are coalesced to the latest. A client that stays past the bound too long is dropped.
class LiveFeed final : public QObject {
    Q_OBJECT
public:
    struct Limits {
        int ringLines = 1000;                 // lines held per tab (and for IRC)
        qsizetype ringBytes = 512 * 1024;     // bytes of text held per tab (and for IRC); the newest stays
        int flushMs = 50;                     // lines are batched this long
        qint64 maxPendingBytes = 256 * 1024;  // a client's unsent bytes past which it gets no lines
        qsizetype maxFrameBytes = 256 * 1024; // one flush's frame to a client (at least one message)
        int stalledCloseMs = 60000;           // a client past the bound this long is dropped
        qsizetype maxClientMessage = 4096;    // a larger message from a client closes it
        int maxClients = 256;                 // more are refused (closed at once)
    };

    explicit LiveFeed(Engine& engine, QObject* parent = nullptr);
    ~LiveFeed() override;

    // Takes an open, already authorised socket; it is deleted when it closes. `wire` is the TCP (or
    // TLS) socket it was upgraded from: the feed writes its frames there whole, one copy of a frame
    // for every client that gets the same (QWebSocket would convert and copy a text message for each
    // client). Without it they go through the QWebSocket.
    void addClient(QWebSocket* socket, const WebIdentity& who, QAbstractSocket* wire = nullptr);
    int clientCount() const;

    // {lines: [{seq, text, colour}], next, gap}: tab's lines with a sequence number above `after`
    // (0: every line held), oldest first; `next` is what to pass as `after` the next time; `gap` is
    // true when lines after `after` have already left the ring. An empty object for an unknown tab.
    QJsonObject consoleSince(int tab, qint64 after) const;
    // {lines: [{seq, text}], next, gap}, the same for the IRC console.
    QJsonObject ircSince(qint64 after) const;

    const Limits& limits() const { return m_limits; }
    void setLimits(const Limits& limits);

    // Diagnostics: the bytes a client's socket has not sent yet, summed; and clients now past the bound.
    qint64 pendingBytes() const;
    int congestedClients() const;

Q_SIGNALS:
    // After each flush.
    void flushed();

private:
    struct Entry {
        qint64 seq;
        QByteArray text;
        quint32 rgb;
    };
    struct Ring {
        std::deque<Entry> entries;
        qsizetype bytes = 0;
        qint64 droppedUpTo = 0;    // the highest sequence number that left the ring
        qint64 flushedUpTo = 0;    // lines up to this one went to the clients
        qint64 lostUnflushed = -1; // lines above flushedUpTo left before a flush: refetch after this
        QMetaObject::Connection link;
    };
    struct Client;
    struct NewLine {
        qint64 seq;
        int tab; // index, -1 for IRC
        QByteArray message;
    };
    // One flush's frame for a client: the bytes for its wire, and the text for a QWebSocket (made
    // only if a client has no wire).
    struct Frame {
        QByteArray wire;
        QString text;
    };
    static bool wants(const Client& c, const NewLine& l);
    Frame frameFor(Client& c, const std::vector<NewLine>& fresh);
    static void send(Client& c, Frame& frame);
    template <typename Make> static QJsonObject linesSince(const Ring& ring, qint64 last, qint64 after, Make make);
    using TabBits = std::bitset<101>;

    void addTab(int index);
    void removeTab(int index);
    void append(Ring& ring, qint64 seq, const QByteArray& text, quint32 rgb);
    void onServerLine(Ring& ring, const ConsoleLine& line);
    void onIrcLine(const QByteArray& line);
    void markPlayers(int index);
    void markServers();
    void schedule(int ms);
    void flush();
    QByteArray playersMessage(int index);
    QByteArray serversMessage();
    void receive(Client& c, const QString& text);
    void drop(Client& c);

    Engine& m_engine;
    Limits m_limits;
    qint64 m_seq = 0;
    std::vector<std::unique_ptr<Ring>> m_tabs; // one per server, in tab order
    Ring m_irc;
    std::vector<std::unique_ptr<Client>> m_clients;
    TabBits m_playersDirty;
    bool m_serversDirty = false;
    std::vector<int> m_playerCounts; // per tab, the count last sent in the server list
    // Built once per flush, shared by every client.
    std::vector<QByteArray> m_playersCache;
    TabBits m_playersCached;
    QByteArray m_serversCache;
    QTimer m_timer;
};

} // namespace morva
