#pragma once

#include <QByteArray>

namespace morva {

// One field of a row of the headless output, so a row stays one line of tab-separated fields
// whatever a server, a player or an IRC user put in the text: a backslash becomes "\\", a TAB "\t",
// a CR "\r" and an LF "\n". Every other byte stays. Reversible: read "\\", "\t", "\r", "\n" back.
QByteArray headlessField(const QByteArray& utf8);

} // namespace morva
