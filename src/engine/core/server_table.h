#pragma once

#include "core/server.h"

#include <QObject>

#include <memory>
#include <vector>

namespace morva {

class TimerFactory;

// The fixed table of up to 101 servers; server i belongs to tab i. Servers are held by pointer so
// that removing one moves the later servers down with their objects (and open connections) intact.
class ServerTable final : public QObject {
    Q_OBJECT
public:
    static constexpr int MaxServers = 101;

    explicit ServerTable(TimerFactory& timers, QObject* parent = nullptr);
    ~ServerTable() override;

    int count() const { return int(m_servers.size()); }
    bool isFull() const { return count() >= MaxServers; }
    Server& at(int i) { return *m_servers.at(size_t(i)); }
    const Server& at(int i) const { return *m_servers.at(size_t(i)); }
    bool valid(int i) const { return i >= 0 && i < count(); }

    // Appends server n = count() with fresh objects and the defaults; -1 when the table is full.
    int create();
    // Removes server k; later servers move down by one. Its connection is closed without notifications.
    void remove(int k);

    int current() const { return m_current; }
    void setCurrent(int i);
    Server& currentServer() { return at(m_current); }
    // Something other than the user wants server i shown (an admin alert): the window selects it when
    // no dialog is open, the headless runner at once.
    void requestCurrent(int i);

    int playerCount(int i) const { return valid(i) ? at(i).playerCount() : 0; }
    // Servers whose connection has exactly this host text and port, in index order.
    std::vector<int> serversByEndpoint(const QByteArray& host, quint16 port) const;
    // The tabs (0-based, in order) of the servers in a group, any case; "all": every tab.
    std::vector<int> groupMembers(const QString& group) const;
    int indexOf(const ServerConnection* client) const;
    int indexOf(const Server* server) const;
    int indexOfRetryTimer(const Timer* t) const;
    int indexOfAutoMsgTimer(const Timer* t) const;

Q_SIGNALS:
    void serverCreated(int index);
    void serverRemoved(int index);
    void currentChanged(int index);
    void currentRequested(int index);
    // A server's caption changed (Server::setCaption or a rename), by its index now.
    void captionChanged(int index, const QByteArray& caption);
    // A server's groups changed (Server::setGroups), by its index now.
    void groupsChanged(int index);

private:
    TimerFactory& m_timers;
    std::vector<std::unique_ptr<Server>> m_servers;
    int m_current = 0;
};

} // namespace morva
