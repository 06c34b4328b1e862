#pragma once

#include <QByteArray>
#include <QString>

namespace morva {

// Server texts (player names, console lines) are Central European bytes (Windows-1250); the window
// shows them through this table, and passwords typed in the window go back through it.
QString fromServer(const QByteArray& bytes);
QByteArray toServer(const QString& text);

} // namespace morva
