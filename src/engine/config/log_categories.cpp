#include "config/log_categories.h"

// Warnings and above only by default: the info messages are the detail asked for by a rule.
Q_LOGGING_CATEGORY(lcConnection, "morva.connection", QtWarningMsg)
Q_LOGGING_CATEGORY(lcIrc, "morva.irc", QtWarningMsg)
Q_LOGGING_CATEGORY(lcFiles, "morva.files", QtWarningMsg)
Q_LOGGING_CATEGORY(lcUpdate, "morva.update", QtWarningMsg)
Q_LOGGING_CATEGORY(lcHistory, "morva.history", QtWarningMsg)
