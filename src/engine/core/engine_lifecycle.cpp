// Start-up and closing of the engine: the order both the window and the headless runner follow.
#include "core/engine.h"

#include "admin/command_box_file.h"
#include "admin/command_line.h"
#include "automation/automation.h"
#include "config/config_file.h"
#include "core/connection_manager.h"
#include "history/history.h"
#include "irc/irc_relay.h"

namespace morva {

void Engine::enableServices()
{
    // Each service is made only when its member is still empty, so a second call keeps the
    // existing ones.
    if (!m_automation)
        m_automation = std::make_unique<Automation>(*this);
    if (!m_irc)
        m_irc = std::make_unique<IrcRelay>(*this);
    if (!m_commandLine)
        m_commandLine = std::make_unique<CommandLine>(*this);
    if (!m_history)
        m_history = std::make_unique<History>(*this);
}

void Engine::startUp()
{
    // The one-shot flags are reset before loading so that a HIDE left over cannot hide the first
    // lines. OnLoad is raised only after the configuration and command box have loaded.
    ShowNextLine = true;
    LogNextLine = true;
    LoadConfig(*this, ConfigPath(*this));
    LoadCommandBox(*this);
    raiseGlobalEvent(EvOnLoad, {}, {});
}

bool Engine::anyConnected() const
{
    for (int i = 0; i < m_slots.count(); ++i)
        if (m_slots.at(i).connected())
            return true;
    return false;
}

void Engine::raiseOnExit()
{
    raiseGlobalEvent(EvOnExit, {}, {});
}

bool Engine::closeDown()
{
    for (int i = 0; i < m_slots.count(); ++i)
        if (m_slots.at(i).connected() || m_slots.at(i).Client->isConnecting())
            m_connections->closeForTabRemoval(i);
    // IRCConnectClick toggles the bot, so it is called only while connected, where it disconnects.
    if (m_irc && m_irc->client().isConnected())
        m_irc->IRCConnectClick();
    // The command box is saved even when saving the configuration failed. The result is true only
    // when both succeed.
    const bool saved = SaveConfig(*this, ConfigPath(*this));
    return SaveCommandBox(*this) && saved;
}

} // namespace morva
