/*
 * Gives the fixed list of global event names, built once on first use and returned by reference.
 */
#include "config/config_global.h"

namespace morva {

const QList<QByteArray>& TConfigGlobal::globalEventNames()
{
    static const QList<QByteArray> names{"OnLoad",    "OnExit",       "OnIRCMessage",   "OnIRCJoin",
                                         "OnIRCPart", "OnIRCConnect", "OnIRCDisconnect"};
    return names;
}

} // namespace morva
