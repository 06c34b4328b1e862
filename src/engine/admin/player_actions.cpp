/*
 * Builds each player-menu command as text from the row's number, name or address and passes it to
 * the wrapped submitter; the name ban also hands the name to the player checks. Timed bans and
 * private messages first ask through the prompter, then check the player is still listed before
 * sending. Address actions return early for bots, matching what offers() leaves out of the menu.
 */
#include "admin/player_actions.h"

#include "core/player_checks.h"
#include "core/prompter.h"
#include "core/send_origin.h"
#include "core/server_dialect.h"

namespace morva {

PlayerActions::PlayerActions(Prompter& prompter, PlayerChecks& checks, Submit submit, Present present)
    : m_prompter(prompter)
    , m_checks(checks)
    , m_submit([submit = std::move(submit)](const QByteArray& line) {
        // The SendOrigin lives only for the length of this one submit call, so the "player menu"
        // origin is in place while the command is submitted and ends with the call.
        const SendOrigin origin("player menu");
        return submit(line);
    })
    , m_present(std::move(present))
{
}

bool PlayerActions::offers(Action action, const Player& p, const ServerDialect& dialect)
{
    switch (action) {
    case Action::BanTimedIp:
        // OpenSoldat has no timed ban of its own: its "/tempban" is MORVA's (the ban list's).
        return !isBot(p);
    case Action::BanIp:
    case Action::AdminAdd:
    case Action::AdminRemove:
    case Action::CopyIp:
        return !isBot(p);
    default:
        return true;
    }
}

void PlayerActions::kick(const Player& p)
{
    m_submit("/kick " + p.number);
}

void PlayerActions::banName(const Player& p)
{
    m_submit("/kick " + p.number);
    m_checks.banNameChange(p.name, true);
}

void PlayerActions::banIp(const Player& p)
{
    if (isBot(p))
        return;
    m_submit("/ban " + p.number);
}

void PlayerActions::banTimedIp(const Player& p)
{
    if (isBot(p))
        return;
    // The answer is used as typed; a cancelled box counts as an empty answer and the kick follows anyway.
    const QByteArray minutes =
        m_prompter.input("Time to ban IP in minutes", "Ban time in minutes").value_or(QByteArray());
    if (!stillPresent(p))
        return;
    m_submit("/tempban " + minutes + " " + p.ip);
    kick(p);
}

void PlayerActions::adminAdd(const Player& p)
{
    if (isBot(p))
        return;
    m_submit("/admip " + p.ip);
}

void PlayerActions::adminRemove(const Player& p)
{
    if (isBot(p))
        return;
    m_submit("/unadm " + p.ip);
}

void PlayerActions::moveToTeam(const Player& p, int team)
{
    // Only digits 0..5 make a command; any other team sends nothing. Example: team 2 for player
    // number "5" sends "/setteam2 5".
    if (team < 0 || team > 5)
        return;
    m_submit("/setteam" + QByteArray::number(team) + " " + p.number);
}

void PlayerActions::kill(const Player& p)
{
    m_submit("/kill " + p.number);
}

void PlayerActions::privateMessage(const Player& p)
{
    const QByteArray text = m_prompter.input("Private Message to " + p.name, "Message").value_or(QByteArray());
    // An empty answer, cancelled or typed, sends nothing here, unlike the timed ban.
    if (!text.isEmpty() && stillPresent(p))
        m_submit("/pm " + p.number + " " + text);
}

void PlayerActions::mute(const Player& p)
{
    m_submit("/gmute " + p.number);
}

void PlayerActions::unmute(const Player& p)
{
    m_submit("/ungmute " + p.number);
}

} // namespace morva
