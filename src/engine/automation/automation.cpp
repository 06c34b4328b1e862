#include "automation/automation.h"

#include "automation/admin_alert.h"
#include "automation/auto_messages.h"
#include "automation/engine_script_host.h"
#include "automation/event_runner.h"
#include "automation/script_interpreter.h"
#include "automation/team_balance.h"
#include "core/engine.h"

#include <QPointer>

namespace morva {

Automation::Automation(Engine& engine, QObject* parent)
    : QObject(parent)
    , m_alert(std::make_unique<AdminAlert>())
    , m_host(std::make_unique<EngineScriptHost>(engine, *m_alert))
    , m_interpreter(std::make_unique<ScriptInterpreter>(*m_host))
    , m_runner(std::make_unique<EventRunner>(engine, *m_interpreter))
    , m_balance(std::make_unique<TeamBalance>(engine))
    , m_messages(std::make_unique<AutoMessages>(engine))
{
    // The seams hold only a guarded pointer, so whichever of engine and automation goes first,
    // nothing calls into a destroyed object and the destructor need not touch the engine.
    QPointer<Automation> self(this);
    engine.eventOccure = [self](const QList<QByteArray>& names, const QList<QByteArray>& values, const QByteArray& file,
                                int slot) {
        if (self)
            self->m_runner->EventOccure(names, values, file, slot);
    };
    engine.resetScriptCondition = [self] {
        if (self)
            self->m_interpreter->resetCondition();
    };
}

Automation::~Automation() = default;

} // namespace morva
