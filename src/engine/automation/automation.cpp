/*
 * Builds the engine's automation parts and passes the two calls of the script seam to the runner
 * and the interpreter.
 */
#include "automation/automation.h"

#include "automation/admin_alert.h"
#include "automation/auto_messages.h"
#include "automation/engine_script_host.h"
#include "automation/event_runner.h"
#include "automation/script_interpreter.h"
#include "automation/team_balance.h"
#include "core/engine_core.h"

namespace morva {

// Members are built in the header's declaration order. The host dereferences m_alert, the
// interpreter m_host and the runner m_interpreter, so reordering the fields would hand a part a
// null reference.
Automation::Automation(EngineCore& engine, QObject* parent)
    : ScriptRunner(parent)
    , m_alert(std::make_unique<AdminAlert>())
    , m_host(std::make_unique<EngineScriptHost>(engine, *m_alert))
    , m_interpreter(std::make_unique<ScriptInterpreter>(*m_host))
    , m_runner(std::make_unique<EventRunner>(engine, *m_interpreter))
    , m_balance(std::make_unique<TeamBalance>(engine))
    , m_messages(std::make_unique<AutoMessages>(engine))
{
}

Automation::~Automation() = default;

void Automation::runScript(const QList<QByteArray>& names, const QList<QByteArray>& values, const QByteArray& file,
                           int server)
{
    m_runner->runEvent(names, values, file, server);
}

void Automation::resetCondition()
{
    m_interpreter->resetCondition();
}

} // namespace morva
