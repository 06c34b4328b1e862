#pragma once

#include <QByteArray>
#include <QString>

namespace morva {

// Server texts (player names, console lines) are Central European bytes (Windows-1250); the window
// and the headless runner show them through this table, and text typed by the user goes back through it.
QString fromServer(const QByteArray& bytes);
QByteArray toServer(const QString& text);

} // namespace morva
