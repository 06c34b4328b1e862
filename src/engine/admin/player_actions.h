#pragma once

#include <QByteArray>

#include <functional>

namespace morva {

class PlayerChecks;
class Prompter;

// The player menu's actions on one row of the player list. Each builds a command and hands it to the
// submitter (the command line's Enter), asking its parameter through the prompter first. Refreshes go
// on while a question is open: an answer given after the player has left the list is not sent (another
// player may hold the number by then), and the present check says so to the user.
class PlayerActions final {
public:
    struct Player {
        QByteArray number; // the "#" cell
        QByteArray name;   // the "Player Name" cell
        QByteArray ip;     // the "IP" cell
    };
    using Submit = std::function<bool(const QByteArray&)>;
    // True while the player is still listed; otherwise tells the user the player has left. None: always.
    using Present = std::function<bool(const Player&)>;

    PlayerActions(Prompter& prompter, PlayerChecks& checks, Submit submit, Present present = {});

    void kick(const Player& p);
    void banName(const Player& p);
    void banIp(const Player& p);
    void banTimedIp(const Player& p);
    void adminAdd(const Player& p);
    void adminRemove(const Player& p);
    // Team digit 0 none, 1 Alpha .. 4 Delta, 5 spectator.
    void moveToTeam(const Player& p, int team);
    void kill(const Player& p);
    void privateMessage(const Player& p);
    void mute(const Player& p);
    void unmute(const Player& p);

private:
    Prompter& m_prompter;
    PlayerChecks& m_checks;
    Submit m_submit;
    Present m_present;

    bool stillPresent(const Player& p) const { return !m_present || m_present(p); }
};

} // namespace morva
