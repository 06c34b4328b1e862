#pragma once

#include <QByteArray>

#include <functional>

namespace morva {

class PlayerChecks;
class Prompter;
class ServerDialect;

// The player menu's actions on one row of the player list. Each builds a command and hands it to the
// submitter (the command line's Enter), asking its parameter through the prompter first. An action
// on an address does nothing for a bot, whatever asked for it. Refreshes go on while a question is
// open: an answer given after the player has left the list is not sent (another player may hold the
// number by then), and the present check says so to the user.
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

    // The menu's entries, as far as the player and the server decide whether they are offered.
    enum class Action {
        Kick,
        BanName,
        BanIp,
        BanTimedIp,
        AdminAdd,
        AdminRemove,
        MoveToTeam,
        Kill,
        PrivateMessage,
        Mute,
        Unmute,
        CopyName,
        CopyIp,
        History,
    };
    // Whether the menu offers the action for this player on a server of this dialect. A bot (IP
    // "Bot") has no address to ban, make an admin or copy. A timed IP ban on OpenSoldat, which has
    // none, is MORVA's: the command line's "/tempban" there is the ban list's.
    static bool offers(Action action, const Player& p, const ServerDialect& dialect);
    static bool isBot(const Player& p) { return p.ip == "Bot"; }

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
