#pragma once

#include <QLoggingCategory>

// Causes the program handles without telling the user in detail (why a socket closed, why a file
// could not be written). Off by default; QT_LOGGING_RULES="morva.*.info=true" prints them all on
// standard error, "morva.connection.info=true" one area.
Q_DECLARE_LOGGING_CATEGORY(lcConnection) // morva.connection: game server sockets
Q_DECLARE_LOGGING_CATEGORY(lcIrc)        // morva.irc: the IRC bot's socket and TLS
Q_DECLARE_LOGGING_CATEGORY(lcFiles)      // morva.files: session logs and saved files
Q_DECLARE_LOGGING_CATEGORY(lcUpdate)     // morva.update: downloads
Q_DECLARE_LOGGING_CATEGORY(lcHistory)    // morva.history: the history file
