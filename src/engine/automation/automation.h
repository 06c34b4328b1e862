#pragma once

#include "core/engine_seams.h"

#include <memory>

namespace morva {

class AdminAlert;
class AutoMessages;
class EngineCore;
class EngineScriptHost;
class EventRunner;
class ScriptInterpreter;
class TeamBalance;

// The automation of one engine: the script interpreter and its runner (the engine's script seam,
// installed by the composition root), team balance and swap, automatic messages and the admin alert
// model. It may be destroyed before or after the engine: the engine holds the seam by guarded pointer.
class Automation final : public ScriptRunner {
    Q_OBJECT
public:
    explicit Automation(EngineCore& engine, QObject* parent = nullptr);
    ~Automation() override;

    void runScript(const QList<QByteArray>& names, const QList<QByteArray>& values, const QByteArray& file,
                   int server) override;
    void resetCondition() override;

    ScriptInterpreter& interpreter() { return *m_interpreter; }
    EventRunner& runner() { return *m_runner; }
    TeamBalance& teamBalance() { return *m_balance; }
    AutoMessages& autoMessages() { return *m_messages; }
    AdminAlert& adminAlert() { return *m_alert; }

private:
    std::unique_ptr<AdminAlert> m_alert;
    std::unique_ptr<EngineScriptHost> m_host;
    std::unique_ptr<ScriptInterpreter> m_interpreter;
    std::unique_ptr<EventRunner> m_runner;
    std::unique_ptr<TeamBalance> m_balance;
    std::unique_ptr<AutoMessages> m_messages;
};

} // namespace morva
