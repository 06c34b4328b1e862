#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

namespace morva {

// A server line in the classic form the line pipeline recognises, with what only the server's own
// form carries. The console still shows the line as received.
struct ClassicLine {
    QByteArray text;
    bool carriesHwid = false; // a join or join request that names the player's hardware id
    QByteArray hwid;
    QByteArray reason; // a join request's reason, when the server gave one
};

// A line on its way to a server, as that server understands it.
struct OutgoingLine {
    QByteArray line;   // what to send (an empty line is a line too)
    QByteArray notice; // when set, nothing is sent: the console says this instead
};

// The admin protocol a server speaks. Two families answer on the admin port: the classic servers
// and OpenSoldat. What differs between them (login replies, packet size, echo suffix, line forms,
// renamed commands) is kept here as tables and pure functions; a connection starts classic, and a
// server line that only OpenSoldat sends (its banner, its login reply) switches it.
class ServerDialect final {
public:
    enum class Kind { Classic, OpenSoldat };

    static const ServerDialect& classic();
    static const ServerDialect& openSoldat();
    // The dialect a line gives away, or nullptr for a line that tells nothing.
    static const ServerDialect* revealedBy(QByteArrayView line);

    Kind kind() const { return m_kind; }
    QByteArray name() const;
    // Bytes of the refresh packet after a "REFRESHX" line.
    qsizetype packetSize() const;
    // The settings asked for once the server's first line has said which dialect it speaks.
    QList<QByteArray> openingQueries() const;
    // The classic form of a line received from this server.
    ClassicLine toClassic(const QByteArray& line) const;
    // A line typed, scripted or sent by the program, translated for this server.
    OutgoingLine translate(const QByteArray& line) const;

    // An echoed command without the " (IP)" of the admin who gave it.
    static QByteArray withoutEchoSuffix(const QByteArray& line);

private:
    explicit ServerDialect(Kind kind)
        : m_kind(kind)
    {
    }
    Kind m_kind;
};

} // namespace morva
