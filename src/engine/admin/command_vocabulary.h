#pragma once

#include <QByteArray>
#include <QList>

namespace morva {

// The server console commands offered to the user by name, in the order they are offered. The
// command line accepts any text: this is a vocabulary, not a filter. The trailing spaces of
// "/kickall " and "/loadwep " belong to the names (a parameter follows).
const QList<QByteArray>& serverCommandNames();

} // namespace morva
