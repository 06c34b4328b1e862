#include "root/engine.h"

#include "admin/ban_list.h"
#include "admin/command_box_file.h"
#include "admin/command_line.h"
#include "admin/player_notes.h"
#include "admin/watchlist.h"
#include "automation/admin_alert.h"
#include "automation/automation.h"
#include "automation/down_alarm.h"
#include "core/connection_manager.h"
#include "core/player_list_model.h"
#include "history/history.h"
#include "history/moderation_sync.h"
#include "history/postgres_history_store.h"
#include "irc/irc_relay.h"
#include "root/config_file.h"
#include "root/moderation_history.h"
#include "root/shared_history_settings.h"
#include "webhooks/webhooks.h"

namespace morva {

Engine::Engine(DataDir dir, Clock& clock, TimerFactory& timers, Prompter& prompter, QObject* parent)
    : EngineCore(std::move(dir), clock, timers, prompter, parent)
    , m_moderationStore(std::make_unique<ModerationHistory>())
    , m_watchlist(std::make_unique<Watchlist>(*this))
    , m_playerNotes(std::make_unique<PlayerNotes>(*this))
{
    // Watched players online come first in the player list (the current tab's).
    playerList().setPinned([this](const RefreshView::Row& r) {
        return m_watchlist->watched(servers().current(), r.cells[RefreshView::ColName], r.cells[RefreshView::ColIP],
                                    r.hwid);
    });
    connect(m_watchlist.get(), &Watchlist::changed, &playerList(), &PlayerListModel::pinnedChanged);
}

Engine::~Engine()
{
    // Connections close without running events or scripts while the engine goes away; the history
    // goes first so it records nothing of the services' ending.
    for (int i = 0; i < servers().count(); ++i)
        servers().at(i).connection().blockSignals(true);
    m_moderationSync.reset();
    m_history.reset();
    m_webhooks.reset();
    m_downAlarm.reset();
    m_banList.reset();
    playerList().setPinned(nullptr);
    m_playerNotes.reset();
    m_watchlist.reset();
    m_commandLine.reset();
    m_irc.reset();
    m_automation.reset();
}

std::optional<QByteArray> Engine::applySettings(int k, const SettingsValues& values)
{
    if (auto refused = shared_history_settings::refusal(config(), values.Global))
        return refused;
    if (auto refused = EngineCore::applySettings(k, values))
        return refused;
    shared_history_settings::take(config(), values.Global);
    return std::nullopt;
}

QFuture<QString> Engine::testHistoryDatabase(const GlobalSettings& edited)
{
    return shared_history_settings::probe(shared_history_settings::probeUri(config(), edited));
}

void Engine::enableServices()
{
    if (!m_automation) {
        m_automation = std::make_unique<Automation>(*this);
        setScriptRunner(m_automation.get());
        // A hit told by the watchlist is a desktop alert too (the IRC line and "OnWatch" are its own).
        AdminAlert* alert = &m_automation->adminAlert();
        connect(m_watchlist.get(), &Watchlist::hit, alert,
                [this, alert](const ModEntry& e, int tab, const WatchHit& h) {
                    if (servers().valid(tab))
                        alert->raise(servers().at(tab).name(), Watchlist::describe(e, h));
                });
    }
    if (!m_irc) {
        m_irc = std::make_unique<IrcRelay>(*this);
        setChannel(m_irc.get());
    }
    if (!m_commandLine) {
        m_commandLine = std::make_unique<CommandLine>(*this);
        m_commandLine->addLocalCommand(m_watchlist.get());
        m_commandLine->addLocalCommand(m_playerNotes.get());
    }
    if (!m_history) {
        // The store is chosen by [ADMIN] HistoryDatabase, read now: the history opens it on its worker
        // before the rest of the configuration is loaded (unless one was given to use instead).
        std::unique_ptr<HistoryStore> store = std::move(m_historyStore);
        if (!store) {
            const HistoryStoreSettings where = ReadHistoryStoreSettings(ConfigPath(*this));
            if (!where.database.isEmpty())
                store = std::make_unique<PostgresHistoryStore>(where.database, where.instance);
        }
        m_history = std::make_unique<History>(*this, std::move(store));
        History* history = m_history.get();
        m_moderationStore->setHistory(history);
        if (history->shared()) {
            // Before the lists read their entries: it first asks where the store stands.
            m_moderationSync = std::make_unique<ModerationSync>(*history, timerFactory());
            m_moderationStore->setSync(m_moderationSync.get());
            connect(m_moderationSync.get(), &ModerationSync::entryChanged, this, [this](const ModEntry& e) {
                if (e.kind == ModKind::Watch)
                    m_watchlist->applyStored(e);
                else if (e.kind == ModKind::Note)
                    m_playerNotes->applyStored(e);
                else if (m_banList)
                    m_banList->applyStored(e);
            });
        }
        // Their records from the history now; in memory only when it keeps nothing this run.
        m_watchlist->setStore(m_moderationStore.get());
        m_playerNotes->setStore(m_moderationStore.get());
        connect(&m_irc->console(), &IrcConsole::lineAppended, history, &History::recordIrcLine);
        CommandLine* cmd = m_commandLine.get();
        connect(cmd, &CommandLine::submitted, history, &History::recordCommand);
        history->restoreCommands([cmd](const QList<QByteArray>& older) { cmd->restoreHistory(older); });
    }
    if (!m_downAlarm) {
        m_downAlarm = std::make_unique<DownAlarm>(*this);
        // The desktop alert of a server going down and coming back (the IRC line is the alarm's own).
        AdminAlert* alert = &m_automation->adminAlert();
        connect(m_downAlarm.get(), &DownAlarm::alarm, alert, [this, alert](int tab, qint64 since) {
            if (servers().valid(tab))
                alert->raise(servers().at(tab).name(),
                             "Down: not seen well since " + QDateTime::fromSecsSinceEpoch(since)
                                                                .toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))
                                                                .toLatin1());
        });
        connect(m_downAlarm.get(), &DownAlarm::allClear, alert, [this, alert](int tab, qint64 downSeconds) {
            if (servers().valid(tab))
                alert->raise(servers().at(tab).name(), "Back after " + QByteArray::number(downSeconds) + " s down.");
        });
    }
    if (!m_banList) {
        m_banList = std::make_unique<BanList>(*this, m_moderationStore.get());
        m_banList->setGroupsOf(
            [this](int tab) { return servers().valid(tab) ? servers().at(tab).groups() : QStringList(); });
        m_commandLine->addLocalCommand(m_banList.get());
    }
    if (!m_webhooks) {
        m_webhooks = std::make_unique<Webhooks>(*this, m_webhooksConfig);
        Webhooks* hooks = m_webhooks.get();
        connect(m_banList.get(), &BanList::entryChanged, hooks, &Webhooks::banChanged);
        connect(m_watchlist.get(), &Watchlist::hit, hooks, &Webhooks::watchHit);
        connect(m_downAlarm.get(), &DownAlarm::alarm, hooks, &Webhooks::serverDown);
        connect(m_downAlarm.get(), &DownAlarm::allClear, hooks, &Webhooks::serverUp);
        hooks->reload();
    }
}

void Engine::useHistoryStore(std::unique_ptr<HistoryStore> store)
{
    m_historyStore = std::move(store);
}

ModerationStore& Engine::moderationStore()
{
    return *m_moderationStore;
}

void Engine::startUp()
{
    ShowNextLine = true;
    LogNextLine = true;
    LoadConfig(*this, ConfigPath(*this));
    LoadCommandBox(*this);
    // A signing secret made just now is kept at once: the receiver is set up with it, and a run
    // that ended without saving would make another at the next start.
    for (const TWebhook& h : m_webhooksConfig.Hooks)
        if (h.Problem.isEmpty() && !h.Secret.isEmpty() && h.SecretStored.stored.isEmpty()) {
            SaveConfig(*this, ConfigPath(*this));
            break;
        }
    if (m_webhooks) {
        m_webhooks->reload();
        m_webhooks->started();
    }
    raiseGlobalEvent(EvOnLoad, {}, {});
}

void Engine::raiseOnExit()
{
    raiseGlobalEvent(EvOnExit, {}, {});
}

bool Engine::closeDown()
{
    if (m_webhooks)
        m_webhooks->stopping();
    for (int i = 0; i < servers().count(); ++i)
        if (servers().at(i).connected() || servers().at(i).connection().isConnecting())
            connections().closeForTabRemoval(i);
    if (m_irc && m_irc->client().isConnected())
        m_irc->toggleIrcConnection();
    const bool saved = SaveConfig(*this, ConfigPath(*this));
    return SaveCommandBox(*this) && saved;
}

} // namespace morva
