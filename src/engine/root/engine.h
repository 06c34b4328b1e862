#pragma once

#include "config/webhooks_config.h"
#include "core/engine_core.h"

#include <QFuture>

#include <memory>

namespace morva {

class Automation;
class BanList;
class CommandLine;
class DownAlarm;
class History;
class HistoryStore;
class ModerationSync;
class IrcRelay;
class ModerationHistory;
class ModerationStore;
class PlayerNotes;
class Watchlist;
class Webhooks;

// The composition root: the engine's core plus the services above it. It builds the automation, the
// IRC bot, the command line and the history, installs them on the core's seams and wires their
// signals to each other, and runs start-up and closing in their order. The window and the headless
// runner hold one Engine and only talk to it; the services themselves see only the core.
class Engine final : public EngineCore {
    Q_OBJECT
public:
    Engine(DataDir dir, Clock& clock, TimerFactory& timers, Prompter& prompter, QObject* parent = nullptr);
    ~Engine() override;

    // Automation (scripts, timers, balance, messages, alerts), the IRC bot, the command line and the
    // history, built and wired here; tests that bring their own pieces leave them out.
    void enableServices();
    // The store the history uses instead of history.db in the data directory (before enableServices).
    void useHistoryStore(std::unique_ptr<HistoryStore> store);
    Automation* automation() { return m_automation.get(); }
    IrcRelay* irc() { return m_irc.get(); }
    CommandLine* commandLine() { return m_commandLine.get(); }
    History* history() { return m_history.get(); }
    DownAlarm* downAlarm() { return m_downAlarm.get(); }
    // The [WEBHOOKS] deliveries: admin calls, bans, watch hits, down and up, start and stop.
    Webhooks* webhooks() { return m_webhooks.get(); }
    // [WEBHOOKS] as the configuration file has it (read by LoadConfig, written by SaveConfig).
    TWebhooksConfig& webhooksConfig() { return m_webhooksConfig; }
    // Where the ban list, the watchlist and the notes keep their records: the history once the
    // services are enabled (nothing is kept before, or when the history is off).
    ModerationStore& moderationStore();
    // MORVA's own ban list, on the command line and enforced on every server (after enableServices()).
    BanList& banList() { return *m_banList; }
    // The watchlist and the player notes: always there (in memory until enableServices gives them
    // the history's store).
    Watchlist& watchlist() { return *m_watchlist; }
    PlayerNotes& playerNotes() { return *m_playerNotes; }

    // The core's settings and the shared history's keys (root/shared_history_settings.h), whose URI is
    // checked before anything is taken.
    std::optional<QByteArray> applySettings(int k, const SettingsValues& values) override;
    // Tries the database the edited shared-history values name, off this thread: the future's result is
    // empty when it answered, else why not.
    QFuture<QString> testHistoryDatabase(const GlobalSettings& edited);

    // Start-up shared by the window and the headless runner: the one-shot flags, the configuration
    // (tabs, servers connecting, favourites, name lists), the command box, the webhooks told, then "OnLoad".
    void startUp();
    // Closing, in order: the webhooks told (a short wait for their deliveries), every connected server closed with
    // "Session Close: " in its log, the IRC bot quit, the configuration and the command box saved. "OnExit" is raised
    // by raiseOnExit() first, before the window asks about open connections.
    void raiseOnExit();
    bool closeDown();

private:
    // First, so it outlives every service that saves through it.
    std::unique_ptr<ModerationHistory> m_moderationStore;
    std::unique_ptr<Automation> m_automation;
    std::unique_ptr<IrcRelay> m_irc;
    std::unique_ptr<CommandLine> m_commandLine;
    std::unique_ptr<HistoryStore> m_historyStore; // until the history takes it
    std::unique_ptr<History> m_history;
    std::unique_ptr<ModerationSync> m_moderationSync; // with a shared store only
    std::unique_ptr<DownAlarm> m_downAlarm;
    std::unique_ptr<BanList> m_banList;
    std::unique_ptr<Watchlist> m_watchlist;
    std::unique_ptr<PlayerNotes> m_playerNotes;
    std::unique_ptr<Webhooks> m_webhooks;
    TWebhooksConfig m_webhooksConfig;
};

} // namespace morva
