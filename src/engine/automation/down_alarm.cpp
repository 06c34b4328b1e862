#include "automation/down_alarm.h"

namespace morva {

DownAlarm::DownAlarm(EngineCore& engine, QObject* parent)
    : QObject(parent)
    , m_engine(engine)
{
}

} // namespace morva
