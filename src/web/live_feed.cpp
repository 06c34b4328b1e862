/*
 * Pushes console lines, IRC lines, the server list and player lists to WebSocket clients. Each
 * server tab and the IRC console keeps a ring of recent lines numbered by one sequence shared by
 * all rings. While clients are connected, new lines arm a single-shot timer, and flush() gathers
 * the lines newer than each ring's flushedUpTo, makes each a JSON message once and builds for each
 * client a text frame holding a JSON array. A client past its write-buffer bound is told where it
 * started missing lines, to refetch them through consoleSince or ircSince, and is dropped if it
 * stays stalled.
 */
#include "web/live_feed.h"

#include "core/connection_manager.h"
#include "core/line_pipeline.h"
#include "core/server_console.h"
#include "core/text_codec.h"
#include "irc/irc_console.h"
#include "irc/irc_relay.h"
#include "root/engine.h"
#include "web/role_policy.h"
#include "web/server_json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QWebSocket>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <iterator>

namespace morva {

namespace {

QByteArray compact(const QJsonObject& o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// A server's text as a JSON string, quotes included: decoded as the window decodes it, then every
// quote, backslash and control character escaped. Every line goes through here, so it is written out
// rather than built as a JSON object; text in plain ASCII (nearly all of it) is its own UTF-8.
void appendJsonString(QByteArray& out, const QByteArray& serverText)
{
    static const char hex[] = "0123456789abcdef";
    const bool ascii = std::all_of(serverText.begin(), serverText.end(), [](char c) { return quint8(c) < 0x80; });
    const QByteArray utf8 = ascii ? serverText : fromServer(serverText).toUtf8();
    out.reserve(out.size() + utf8.size() + 2);
    out += '"';
    const char* run = utf8.constData(); // the start of what is copied as it is
    const char* const end = run + utf8.size();
    // Bytes needing no escape are not appended one by one: each escape first copies the run since
    // the previous one, and the tail is copied after the loop.
    for (const char* p = run; p != end; ++p) {
        const auto c = quint8(*p);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out.append(run, p - run);
        run = p + 1;
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else {
            const char escaped[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
            out.append(escaped, sizeof escaped);
        }
    }
    out.append(run, end - run);
    out += '"';
}

void appendNumber(QByteArray& out, qint64 n)
{
    char digits[24];
    // 24 bytes hold any qint64, whose longest form is 20 characters with its sign.
    const auto r = std::to_chars(std::begin(digits), std::end(digits), n);
    out.append(digits, r.ptr - digits);
}

QByteArray lineMessage(int tab, qint64 seq, const QByteArray& text, quint32 rgb)
{
    QByteArray m;
    m.reserve(text.size() + 80);
    // A server line carries its tab (1-based on the wire), sequence number and colour; an IRC line
    // (tab below zero) has neither tab nor colour. Tab 0, seq 42, rgb 0xff8000 and text hi give
    // {"type":"line","tab":1,"seq":42,"colour":"#ff8000","text":"hi"}.
    if (tab >= 0) {
        // The colour as colourName() writes it: '#' and six lower-case hex digits.
        static const char hex[] = "0123456789abcdef";
        // Only the low 24 bits of rgb are read, four at a time from the top.
        const char colour[] = {'#',
                               hex[(rgb >> 20) & 0xF],
                               hex[(rgb >> 16) & 0xF],
                               hex[(rgb >> 12) & 0xF],
                               hex[(rgb >> 8) & 0xF],
                               hex[(rgb >> 4) & 0xF],
                               hex[rgb & 0xF]};
        m += R"({"type":"line","tab":)";
        appendNumber(m, tab + 1);
        m += R"(,"seq":)";
        appendNumber(m, seq);
        m += R"(,"colour":")";
        m.append(colour, sizeof colour);
        m += R"(","text":)";
    } else {
        m += R"({"type":"irc","seq":)";
        appendNumber(m, seq);
        m += R"(,"text":)";
    }
    appendJsonString(m, text);
    m += '}';
    return m;
}

// A frame's payload is written after this many bytes, room for the largest WebSocket header.
constexpr qsizetype Headroom = 10;

// The payload after the headroom made one unmasked, final text frame, as a server sends it.
QByteArray framed(QByteArray out)
{
    const auto n = quint64(out.size() - Headroom);
    char head[Headroom];
    int h = 0;
    // 0x81 is the final bit and the text opcode; a server's frame is unmasked, so the length is
    // the header's last field.
    head[h++] = char(0x81);
    // The length takes one byte below 126, else 126 and two big-endian bytes up to 65535, else 127
    // and eight bytes: a 300-byte payload gets 81 7E 01 2C, with h = 4.
    if (n < 126) {
        head[h++] = char(n);
    } else if (n <= 0xFFFF) {
        head[h++] = char(126);
        head[h++] = char(n >> 8);
        head[h++] = char(n & 0xFF);
    } else {
        head[h++] = char(127);
        for (int i = 7; i >= 0; --i)
            head[h++] = char((n >> (8 * i)) & 0xFF);
    }
    // The header goes into the last h bytes of the headroom, right before the payload, so dropping
    // the unused Headroom - h leading bytes leaves header and payload joined; with h = 4 that
    // drops 6.
    std::memcpy(out.data() + Headroom - h, head, size_t(h));
    out.remove(0, Headroom - h); // moves the start, not the bytes
    return out;
}

} // namespace

struct LiveFeed::Client {
    QWebSocket* socket = nullptr;
    // The raw socket under the WebSocket, when one was given; QPointer clears it once that socket
    // is deleted, and send() then falls back to the QWebSocket.
    QPointer<QAbstractSocket> wire;
    WebIdentity who;
    TabBits subscribed;
    // Whether the client follows the IRC lines; only set when its role allows reading IRC.
    bool irc = false;
    TabBits pendingPlayers;
    // Fixed at addClient from the role: only such clients get the server list, at first and
    // whenever it changes.
    bool readsServers = false;
    bool pendingServers = false;
    // Per tab, what to pass as `after` to fetch the lines this client was not sent; -1: none missed.
    std::array<qint64, 101> missed;
    qint64 ircMissed = -1;
    // Per tab, the last line before the subscription: a subscription starts with the next line.
    std::array<qint64, 101> from{};
    qint64 ircFrom = 0;
    bool pendingAck = false; // the subscription is confirmed at the next flush
    // Its write buffer was past maxPendingBytes at the last flush; congestedFor runs from the
    // flush that first found it so and decides when it is dropped.
    bool congested = false;
    QElapsedTimer congestedFor;

    Client() { missed.fill(-1); }
    // Something is due whether or not new lines come: flush() schedules another flush while any
    // client owes.
    bool owes() const
    {
        return pendingServers || pendingAck || pendingPlayers.any() || ircMissed >= 0 ||
               std::any_of(missed.begin(), missed.end(), [](qint64 m) { return m >= 0; });
    }
};

LiveFeed::LiveFeed(Engine& engine, QObject* parent)
    : QObject(parent)
    , m_engine(engine)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &LiveFeed::flush);

    // Every existing server gets its ring in table order, so ring index i is server index i and
    // tab i + 1.
    ServerTable& servers = engine.servers();
    for (int i = 0; i < servers.count(); ++i)
        addTab(i);
    connect(&servers, &ServerTable::serverCreated, this, [this](int i) {
        addTab(i);
        markServers();
    });
    connect(&servers, &ServerTable::serverRemoved, this, [this](int i) {
        removeTab(i);
        markServers();
    });
    connect(&servers, &ServerTable::captionChanged, this, [this](int) { markServers(); });
    connect(&servers, &ServerTable::groupsChanged, this, [this](int) { markServers(); });
    connect(&engine.connections(), &ConnectionManager::serverConnectionChanged, this, [this](int i) {
        markServers();
        markPlayers(i);
    });
    // The server list is marked only when the player count changed, the player lists on every
    // packet; indices without a ring are ignored.
    connect(&engine.pipeline(), &LinePipeline::packetApplied, this, [this](int i) {
        if (i < 0 || size_t(i) >= m_playerCounts.size())
            return;
        const int count = m_engine.servers().playerCount(i);
        if (count != m_playerCounts[size_t(i)]) {
            m_playerCounts[size_t(i)] = count;
            markServers();
        }
        markPlayers(i);
    });
    // Without IRC the IRC ring stays empty and an IRC subscription receives no lines.
    if (engine.irc())
        connect(&engine.irc()->console(), &IrcConsole::lineAppended, this, &LiveFeed::onIrcLine);
}

LiveFeed::~LiveFeed()
{
    // Each socket is disconnected from the feed before it is deleted, so its disconnected signal
    // cannot reach drop() while the clients are torn down.
    for (auto& c : m_clients) {
        c->socket->disconnect(this);
        delete c->socket;
    }
}

void LiveFeed::setLimits(const Limits& limits)
{
    m_limits = limits;
    // The incoming size bound reaches the sockets already connected too; the other limits are read
    // where they are used.
    for (auto& c : m_clients) {
        c->socket->setMaxAllowedIncomingFrameSize(quint64(m_limits.maxClientMessage));
        c->socket->setMaxAllowedIncomingMessageSize(quint64(m_limits.maxClientMessage));
    }
}

// ---- the rings ----------------------------------------------------------------------------------

void LiveFeed::addTab(int index)
{
    // index may equal the tab count, which appends; the new ring starts flushed up to the current
    // sequence, having no older lines.
    if (index < 0 || index > int(m_tabs.size()))
        return;
    auto ring = std::make_unique<Ring>();
    ring->flushedUpTo = m_seq;
    Ring* r = ring.get();
    Server& server = m_engine.servers().at(index);
    // The slot holds the Ring's address, which stays put when m_tabs reallocates since the vector
    // holds unique_ptrs; link is kept so removeTab can cut the slot before the ring goes.
    ring->link = connect(&server.console(), &ServerConsole::lineAppended, this,
                         [this, r](const ConsoleLine& line) { onServerLine(*r, line); });
    m_tabs.insert(m_tabs.begin() + index, std::move(ring));
    m_playerCounts.insert(m_playerCounts.begin() + index, server.playerCount());
    // Tab numbers after it move up by one, and so do the clients' subscriptions: each keeps its server.
    for (auto& c : m_clients) {
        // Copied from the top down so each entry is read before it is overwritten: inserting at
        // index 1 of three tabs moves 2 to 3, then 1 to 2, and clears 1.
        for (int t = int(m_tabs.size()) - 1; t > index; --t) {
            c->subscribed[size_t(t)] = c->subscribed[size_t(t - 1)];
            c->pendingPlayers[size_t(t)] = c->pendingPlayers[size_t(t - 1)];
            c->missed[size_t(t)] = c->missed[size_t(t - 1)];
            c->from[size_t(t)] = c->from[size_t(t - 1)];
        }
        c->subscribed[size_t(index)] = false;
        c->pendingPlayers[size_t(index)] = false;
        c->missed[size_t(index)] = -1;
    }
    m_playersDirty[size_t(index)] = false;
}

void LiveFeed::removeTab(int index)
{
    if (index < 0 || index >= int(m_tabs.size()))
        return;
    disconnect(m_tabs[size_t(index)]->link);
    m_tabs.erase(m_tabs.begin() + index);
    m_playerCounts.erase(m_playerCounts.begin() + index);
    // Moves every bit above index down by one and clears the last, the tab count having shrunk by
    // one.
    const auto shiftDown = [index](TabBits& bits) {
        for (size_t t = size_t(index); t + 1 < bits.size(); ++t)
            bits[t] = bits[t + 1];
        bits[bits.size() - 1] = false;
    };
    shiftDown(m_playersDirty);
    for (auto& c : m_clients) {
        shiftDown(c->subscribed);
        shiftDown(c->pendingPlayers);
        std::move(c->missed.begin() + index + 1, c->missed.end(), c->missed.begin() + index);
        c->missed.back() = -1;
        std::move(c->from.begin() + index + 1, c->from.end(), c->from.begin() + index);
    }
}

void LiveFeed::append(Ring& ring, qint64 seq, const QByteArray& text, quint32 rgb)
{
    // Sequence numbers only grow, so each ring stays sorted by seq, which linesSince and flush
    // search with upper_bound.
    ring.entries.push_back(Entry{seq, text, rgb});
    ring.bytes += text.size() + 1;
    // Oldest lines go while the ring holds more than ringLines (at least one) or more than
    // ringBytes, a line counting its length plus one; the newest line always stays, even alone
    // past the byte bound.
    while (ring.entries.size() > 1 &&
           (ring.entries.size() > size_t(std::max(1, m_limits.ringLines)) || ring.bytes > m_limits.ringBytes)) {
        const Entry& gone = ring.entries.front();
        // droppedUpTo lets linesSince report a gap. A dropped line no flush has sent is lost to
        // the live clients: lostUnflushed keeps the point before the first such line, to refetch
        // from. With flushedUpTo 100, dropping 101 sets 100, and dropping 102 later keeps it.
        ring.droppedUpTo = gone.seq;
        if (gone.seq > ring.flushedUpTo && ring.lostUnflushed < 0)
            ring.lostUnflushed = gone.seq - 1;
        ring.bytes -= gone.text.size() + 1;
        ring.entries.pop_front();
    }
}

void LiveFeed::onServerLine(Ring& ring, const ConsoleLine& line)
{
    // One counter numbers server and IRC lines alike, so seq orders lines across rings; with no
    // client the line only waits in its ring.
    append(ring, ++m_seq, line.text, line.rgb);
    if (!m_clients.empty())
        schedule(m_limits.flushMs);
}

void LiveFeed::onIrcLine(const QByteArray& line)
{
    append(m_irc, ++m_seq, line, 0);
    if (!m_clients.empty())
        schedule(m_limits.flushMs);
}

template <typename Make> QJsonObject LiveFeed::linesSince(const Ring& ring, qint64 last, qint64 after, Make make)
{
    QJsonArray lines;
    // The first entry with a seq past after, or the first of all when after is zero or less. next
    // is the current sequence, the after of the next fetch; after 50 with droppedUpTo 60 returns
    // what the ring still has, all past 60, with gap true.
    auto it = std::upper_bound(ring.entries.begin(), ring.entries.end(), std::max<qint64>(after, 0),
                               [](qint64 seq, const Entry& e) { return seq < e.seq; });
    for (; it != ring.entries.end(); ++it)
        lines.append(make(*it));
    return QJsonObject{{"lines", lines}, {"next", last}, {"gap", after > 0 && ring.droppedUpTo > after}};
}

QJsonObject LiveFeed::consoleSince(int tab, qint64 after) const
{
    // tab is 1-based; any other value gives an empty object.
    if (tab < 1 || tab > int(m_tabs.size()))
        return {};
    const Ring& ring = *m_tabs[size_t(tab - 1)];
    return linesSince(ring, m_seq, after, [](const Entry& e) {
        return QJsonObject{{"seq", e.seq}, {"text", fromServer(e.text)}, {"colour", colourName(e.rgb)}};
    });
}

QJsonObject LiveFeed::ircSince(qint64 after) const
{
    return linesSince(m_irc, m_seq, after, [](const Entry& e) {
        return QJsonObject{{"seq", e.seq}, {"text", fromServer(e.text)}};
    });
}

// ---- clients ------------------------------------------------------------------------------------

void LiveFeed::addClient(QWebSocket* socket, const WebIdentity& who, QAbstractSocket* wire)
{
    if (!socket)
        return;
    // The feed owns the socket from here, kept or refused; a refused one, over maxClients or no
    // longer connected, is aborted and deleted later.
    socket->setParent(this);
    if (int(m_clients.size()) >= m_limits.maxClients || socket->state() != QAbstractSocket::ConnectedState) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    if (m_clients.empty()) {
        // Lines from before the first client went to nobody: the next flush starts here.
        for (auto& ring : m_tabs) {
            ring->flushedUpTo = m_seq;
            ring->lostUnflushed = -1;
        }
        m_irc.flushedUpTo = m_seq;
        m_irc.lostUnflushed = -1;
    }
    socket->setMaxAllowedIncomingFrameSize(quint64(m_limits.maxClientMessage));
    socket->setMaxAllowedIncomingMessageSize(quint64(m_limits.maxClientMessage));
    auto client = std::make_unique<Client>();
    Client* c = client.get();
    c->socket = socket;
    c->wire = wire;
    c->who = who;
    c->readsServers = allows(who.role, WebAction::ReadServers);
    // pendingServers makes the first flush send the list to a client allowed to read it.
    c->pendingServers = c->readsServers;
    m_clients.push_back(std::move(client));

    // The slots capture the Client's address; drop() disconnects the socket from the feed before
    // the Client is erased, so none of them runs on a freed Client.
    connect(socket, &QWebSocket::textMessageReceived, this, [this, c](const QString& text) { receive(*c, text); });
    connect(socket, &QWebSocket::disconnected, this, [this, c] { drop(*c); });
    connect(socket, &QWebSocket::bytesWritten, this, [this, c] {
        // Back under the bound: told what it missed at the next flush, which keeps its pace.
        if (c->congested && c->socket->bytesToWrite() <= m_limits.maxPendingBytes)
            schedule(m_limits.flushMs);
    });
    schedule(0); // the server list at once
}

int LiveFeed::clientCount() const
{
    return int(m_clients.size());
}

qint64 LiveFeed::pendingBytes() const
{
    qint64 sum = 0;
    for (const auto& c : m_clients)
        sum += c->socket->bytesToWrite();
    return sum;
}

int LiveFeed::congestedClients() const
{
    return int(std::count_if(m_clients.begin(), m_clients.end(), [](const auto& c) { return c->congested; }));
}

void LiveFeed::receive(Client& c, const QString& text)
{
    // The size is counted in UTF-16 units of the decoded text; anything that is not a JSON object
    // is ignored without an answer.
    if (text.size() > m_limits.maxClientMessage) {
        c.socket->close(QWebSocketProtocol::CloseCodeTooMuchData);
        return;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    if (!doc.isObject())
        return;
    const QJsonObject o = doc.object();
    // Commands never travel here; what the feed carries is read as the role allows.
    if (o.contains("subscribe") && o.value("subscribe").isArray() && allows(c.who.role, WebAction::ReadConsole) &&
        allows(c.who.role, WebAction::ReadServers)) {
        TabBits tabs;
        for (const QJsonValue& v : o.value("subscribe").toArray()) {
            // Non-numbers read as -1, and only whole numbers from 1 to the tab count are taken:
            // with three tabs, [2, 2.5, "3", 99] subscribes tab 2 alone.
            const double n = v.toDouble(-1);
            if (n >= 1 && n <= double(m_tabs.size()) && n == double(qint64(n)))
                tabs[size_t(n - 1)] = true;
        }
        // A newly subscribed tab gets its player list at the next flush; missed lines of a tab left go.
        c.pendingPlayers |= tabs & ~c.subscribed;
        // The list replaces the subscription. A tab not listed loses its missed marker; a tab
        // newly joined gets from set to the current sequence, so its live lines start after now
        // and older ones are fetched through consoleSince.
        for (size_t t = 0; t < tabs.size(); ++t) {
            if (!tabs[t])
                c.missed[t] = -1;
            else if (!c.subscribed[t])
                c.from[t] = m_seq;
        }
        c.pendingPlayers &= tabs;
        c.subscribed = tabs;
        c.pendingAck = true;
    }
    if (o.contains("irc") && o.value("irc").isBool()) {
        // A role without ReadIrc asking for true gets false, and is still sent the confirmation.
        const bool irc = o.value("irc").toBool() && allows(c.who.role, WebAction::ReadIrc);
        if (irc && !c.irc)
            c.ircFrom = m_seq;
        c.irc = irc;
        if (!c.irc)
            c.ircMissed = -1;
        c.pendingAck = true;
    }
    if (c.owes())
        schedule(m_limits.flushMs);
}

void LiveFeed::drop(Client& c)
{
    // Found by address; a Client no longer in the list is left alone.
    const auto it = std::find_if(m_clients.begin(), m_clients.end(), [&](const auto& p) { return p.get() == &c; });
    if (it == m_clients.end())
        return;
    QWebSocket* socket = c.socket;
    // abort and deleteLater rather than delete: drop can run inside one of the socket's own
    // signals.
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
    m_clients.erase(it);
}

bool LiveFeed::wants(const Client& c, const NewLine& l)
{
    // A line counts only when the client subscribed to its tab (or to IRC, tab below zero) before
    // the line was numbered.
    if (l.tab < 0)
        return c.irc && l.seq > c.ircFrom;
    return c.subscribed[size_t(l.tab)] && l.seq > c.from[size_t(l.tab)];
}

// ---- flushing -----------------------------------------------------------------------------------

void LiveFeed::markPlayers(int index)
{
    if (index < 0 || size_t(index) >= m_tabs.size())
        return;
    m_playersDirty[size_t(index)] = true;
    if (!m_clients.empty())
        schedule(m_limits.flushMs);
}

void LiveFeed::markServers()
{
    m_serversDirty = true;
    if (!m_clients.empty())
        schedule(m_limits.flushMs);
}

void LiveFeed::schedule(int ms)
{
    // Only ever brings the flush nearer: with 150 ms left, schedule(0) restarts at 0 while
    // schedule(300) leaves the 150.
    if (!m_timer.isActive() || m_timer.remainingTime() > ms)
        m_timer.start(ms);
}

QByteArray LiveFeed::playersMessage(int index)
{
    // Built at most once per flush for every client waiting on it; serverJson takes the 1-based
    // tab, and flush resets the cache.
    if (!m_playersCached[size_t(index)]) {
        QJsonObject o = serverJson(m_engine, index + 1);
        o.insert("type", "players");
        m_playersCache[size_t(index)] = compact(o);
        m_playersCached[size_t(index)] = true;
    }
    return m_playersCache[size_t(index)];
}

QByteArray LiveFeed::serversMessage()
{
    // An empty cache means not built yet in this flush.
    if (m_serversCache.isEmpty())
        m_serversCache = compact(QJsonObject{{"type", "servers"}, {"servers", serversJson(m_engine)}});
    return m_serversCache;
}

LiveFeed::Frame LiveFeed::frameFor(Client& c, const std::vector<NewLine>& fresh)
{
    // Headroom spare bytes for framed(), then the opening bracket; payload counts from the
    // bracket.
    QByteArray frame(Headroom, '\0');
    frame += '[';
    const auto add = [&](const QByteArray& message) {
        const qsizetype payload = frame.size() - Headroom;
        // A message that would take the array, with its comma and closing bracket, past
        // maxFrameBytes waits, unless it is the first: one message always goes, however large.
        if (payload > 1 && payload + message.size() + 2 > m_limits.maxFrameBytes)
            return false;
        if (payload > 1)
            frame += ',';
        frame += message;
        return true;
    };
    // Priority: list, confirmation, missed notices, lines, player lists. A flag is cleared only
    // when its message went in; what did not fit stays owed for the next flush.
    if (c.pendingServers && add(serversMessage()))
        c.pendingServers = false;
    if (c.pendingAck) {
        QJsonArray tabs;
        for (size_t t = 0; t < m_tabs.size(); ++t)
            if (c.subscribed[t])
                tabs.append(int(t) + 1);
        if (add(compact(QJsonObject{{"type", "subscribed"}, {"tabs", tabs}, {"irc", c.irc}})))
            c.pendingAck = false;
    }
    for (size_t t = 0; t < m_tabs.size(); ++t)
        if (c.missed[t] >= 0 &&
            add(compact(QJsonObject{{"type", "missed"}, {"tab", int(t) + 1}, {"next", c.missed[t]}})))
            c.missed[t] = -1;
    if (c.ircMissed >= 0 && add(compact(QJsonObject{{"type", "missed"}, {"irc", true}, {"next", c.ircMissed}})))
        c.ircMissed = -1;
    for (const NewLine& l : fresh) {
        qint64& missed = l.tab >= 0 ? c.missed[size_t(l.tab)] : c.ircMissed;
        if (!wants(c, l) || missed >= 0)
            continue;
        if (!add(l.message))
            missed = l.seq - 1; // the frame is full: it refetches from here
    }
    for (size_t t = 0; t < m_tabs.size(); ++t)
        if (c.pendingPlayers[t] && add(playersMessage(int(t))))
            c.pendingPlayers[t] = false;
    // Only the bracket: nothing to send, and the empty frame makes send() do nothing.
    if (frame.size() == Headroom + 1)
        return {};
    frame += ']';
    return {framed(std::move(frame)), QString()};
}

void LiveFeed::send(Client& c, Frame& frame)
{
    if (frame.wire.isEmpty() || c.socket->state() != QAbstractSocket::ConnectedState)
        return;
    if (c.wire && c.wire->state() == QAbstractSocket::ConnectedState) {
        // Whole frames only, between the QWebSocket's own: the socket keeps a reference to the bytes.
        c.wire->write(frame.wire);
        return;
    }
    // Without the raw socket the payload is decoded from the wire bytes, the header length read
    // from the second byte (127: 10 bytes, 126: 4, else 2), and kept in frame.text so a shared
    // frame is decoded once.
    if (frame.text.isNull()) {
        const qsizetype head = quint8(frame.wire[1]) == 127 ? 10 : quint8(frame.wire[1]) == 126 ? 4 : 2;
        frame.text = QString::fromUtf8(frame.wire.constData() + head, frame.wire.size() - head);
    }
    c.socket->sendTextMessage(frame.text);
}

void LiveFeed::flush()
{
    // The lines since the last flush, in order, each made a message once for every client.
    std::vector<NewLine> fresh;
    // Lines past flushedUpTo, each made a wire message here once, however many clients take it.
    const auto collect = [&](Ring& ring, int tab) {
        auto it = std::upper_bound(ring.entries.begin(), ring.entries.end(), ring.flushedUpTo,
                                   [](qint64 seq, const Entry& e) { return seq < e.seq; });
        for (; it != ring.entries.end(); ++it)
            fresh.push_back(NewLine{it->seq, tab, lineMessage(tab, it->seq, it->text, it->rgb)});
    };
    std::vector<qint64> lost(m_tabs.size(), -1);
    for (size_t t = 0; t < m_tabs.size(); ++t) {
        collect(*m_tabs[t], int(t));
        // A ring's lost marker is taken and cleared once per flush and given below to every client
        // subscribed to the tab.
        lost[t] = m_tabs[t]->lostUnflushed;
        m_tabs[t]->lostUnflushed = -1;
        m_tabs[t]->flushedUpTo = m_seq;
    }
    collect(m_irc, -1);
    const qint64 ircLost = m_irc.lostUnflushed;
    m_irc.lostUnflushed = -1;
    m_irc.flushedUpTo = m_seq;
    // Rings are gathered one after another; sorting by seq restores the order the lines arrived in
    // across tabs and IRC.
    std::sort(fresh.begin(), fresh.end(), [](const NewLine& a, const NewLine& b) { return a.seq < b.seq; });
    // With no fresh line firstFresh is past the current sequence, so no subscription counts as
    // newer than the fresh lines.
    const qint64 firstFresh = fresh.empty() ? m_seq + 1 : fresh.front().seq;

    // The list and player messages are built lazily in this flush from the state as it is now.
    m_playersCache.assign(m_tabs.size(), QByteArray());
    m_playersCached.reset();
    m_serversCache.clear();

    // A client with nothing of its own to be told (no list, confirmation or missed lines due, every
    // subscription older than the fresh lines) gets the frame of every such client that reads the
    // same tabs and waits for the same player lists: it is made once, and so is its outcome.
    struct Shared {
        bool valid = false;
        TabBits subscribed, players, playersAfter;
        bool irc = false;
        std::array<qint64, 101> missedAfter{};
        qint64 ircMissedAfter = -1;
        Frame frame;
    } shared;
    // A client qualifies when its frame depends only on its subscriptions, IRC flag and waiting
    // player lists: nothing of its own is due and wants() passes every fresh line of its tabs.
    // Such clients equal in those three share one built frame.
    const auto plain = [&](const Client& c) {
        if (c.pendingServers || c.pendingAck || c.ircMissed >= 0 || (c.irc && c.ircFrom >= firstFresh))
            return false;
        for (size_t t = 0; t < m_tabs.size(); ++t)
            if (c.missed[t] >= 0 || (c.subscribed[t] && c.from[t] >= firstFresh))
                return false;
        return true;
    };

    bool again = false, watch = false;
    // A copy: a client found stalled is dropped meanwhile.
    std::vector<Client*> clients;
    for (auto& c : m_clients)
        clients.push_back(c.get());
    for (Client* cp : clients) {
        if (std::none_of(m_clients.begin(), m_clients.end(), [cp](const auto& p) { return p.get() == cp; }))
            continue;
        Client& c = *cp;
        // The flush-wide dirty marks and lost markers become each client's own; an earlier missed
        // marker is kept, as fetching from it covers the newer loss too.
        c.pendingServers = c.pendingServers || (m_serversDirty && c.readsServers);
        c.pendingPlayers |= m_playersDirty & c.subscribed;
        for (size_t t = 0; t < lost.size(); ++t)
            if (lost[t] >= 0 && c.subscribed[t] && c.missed[t] < 0)
                c.missed[t] = lost[t];
        if (ircLost >= 0 && c.irc && c.ircMissed < 0)
            c.ircMissed = ircLost;

        // Each wanted fresh line only sets a missed marker at the first one per tab (its seq - 1);
        // the client is dropped once congested for stalledCloseMs, else watched.
        if (c.socket->bytesToWrite() > m_limits.maxPendingBytes) {
            // Past the bound: its lines are left out (it is told once it drains), its lists wait.
            if (!c.congested) {
                c.congested = true;
                c.congestedFor.start();
            }
            for (const NewLine& l : fresh) {
                if (!wants(c, l))
                    continue;
                qint64& missed = l.tab >= 0 ? c.missed[size_t(l.tab)] : c.ircMissed;
                if (missed < 0)
                    missed = l.seq - 1;
            }
            if (c.congestedFor.elapsed() >= m_limits.stalledCloseMs)
                drop(c);
            else
                watch = true;
            continue;
        }
        c.congested = false;

        if (!plain(c)) {
            Frame own = frameFor(c, fresh);
            send(c, own);
        } else if (shared.valid && shared.subscribed == c.subscribed && shared.irc == c.irc &&
                   shared.players == c.pendingPlayers) {
            // An equal plain client: the state frameFor left on the first one is copied rather
            // than recomputed, and the same bytes are sent.
            c.pendingPlayers = shared.playersAfter;
            c.missed = shared.missedAfter;
            c.ircMissed = shared.ircMissedAfter;
            send(c, shared.frame);
        } else {
            // One shared frame is kept at a time: a plain client of another kind builds a new one
            // and replaces it.
            shared.valid = true;
            shared.subscribed = c.subscribed;
            shared.irc = c.irc;
            shared.players = c.pendingPlayers;
            shared.frame = frameFor(c, fresh);
            shared.playersAfter = c.pendingPlayers;
            shared.missedAfter = c.missed;
            shared.ircMissedAfter = c.ircMissed;
            send(c, shared.frame);
        }
        again = again || c.owes();
    }
    // Cleared only after every client has taken them in.
    m_serversDirty = false;
    m_playersDirty.reset();
    m_playersCache.clear();
    m_serversCache.clear();
    // A client still owed: the usual pace. Only congested clients: look again within a second, or
    // sooner when stalledCloseMs is shorter, so a stalled client is dropped on time without new
    // lines.
    if (again)
        schedule(m_limits.flushMs);
    else if (watch)
        schedule(std::min(1000, m_limits.stalledCloseMs));
    // Emitted after every flush, whether anything was sent or not.
    Q_EMIT flushed();
}

} // namespace morva
