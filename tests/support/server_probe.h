#pragma once

#include "core/server.h"

#include <QByteArray>
#include <QList>

namespace morva::test {

// A server's script timers by name, in their order.
inline QList<QByteArray> timerNames(const Server& server)
{
    QList<QByteArray> names;
    for (const ScriptTimer& t : server.timers())
        names.append(t.Name);
    return names;
}

} // namespace morva::test
