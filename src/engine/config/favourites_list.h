#pragma once

#include <QByteArray>
#include <QList>

namespace morva {

// The favourite servers as four lists kept in step: entry i is the i-th section of
// "fav_servers.ini" in file order. Passwords are held in clear, in memory only.
struct TFavourites {
    QList<QByteArray> Names;
    QList<QByteArray> Hosts;
    QList<QByteArray> Ports; // as typed
    QList<QByteArray> Passes;

    int count() const { return int(Hosts.size()); }
    void clear()
    {
        Names.clear();
        Hosts.clear();
        Ports.clear();
        Passes.clear();
    }
};

} // namespace morva
