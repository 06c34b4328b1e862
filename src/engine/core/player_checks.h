#pragma once

#include "core/stamped_file.h"

#include <QByteArray>
#include <QList>

namespace morva {

class EngineCore;

// Guards on the players of every server: banned names kicked on joining, team kills counted,
// names cleaned of line feeds, and the ban-name list kept.
class PlayerChecks final {
public:
    explicit PlayerChecks(EngineCore& engine);

    // "<name> joining game (<address>:<port>)" on a server.
    void joinCheck(const QByteArray& name, const QByteArray& address, int server,
                   const QList<QByteArray>& moreNames = {}, const QList<QByteArray>& moreValues = {});
    // A prefixed kill line "(hh:mm:ss) (1) A killed (1) B with W".
    void killTracker(const QByteArray& prefixedLine);
    // Right after a refresh packet of the server, before it is shown.
    void nameFix(int server);
    // The ban-name list: add (append) or remove (every exact line) a name.
    void banNameChange(const QByteArray& name, bool add);

private:
    void countTeamKill(const QByteArray& killer);

    EngineCore& m_engine;
    StampedFile m_banFile;
    QList<QByteArray> m_banEntries; // its lines as last read
};

} // namespace morva
