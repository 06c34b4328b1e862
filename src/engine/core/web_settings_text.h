#pragma once

#include "config/config_global.h"

#include <QByteArray>
#include <QList>

#include <optional>

namespace morva {

class DataDir;

// The web console's settings as texts, read one way by the configuration file, the settings values
// and --check-config.
namespace web_text {

constexpr quint16 DefaultPort = 8023;

// A decimal port from 1 to 65535 (blanks around it allowed); nothing otherwise.
std::optional<quint16> port(const QByteArray& text);
// An address the console can listen on: an IPv4 or IPv6 address, or "localhost" (any case). A host
// name is not one: listening takes an address, and a name may stand for several or change.
bool isListenAddress(const QByteArray& text);
// A loopback address ("127.0.0.1", "::1", "localhost"): the only kind served without TLS.
bool isLoopback(const QByteArray& address);

// "a, b,,c " -> {"a", "b", "c"}: items trimmed, empty ones and repeats dropped, order kept.
QList<QByteArray> splitList(const QByteArray& text);
QByteArray joinList(const QList<QByteArray>& items);
// A list of role names as splitList reads it, in lower case ("Owner, admin" -> {"owner", "admin"}).
QList<QByteArray> splitRoles(const QByteArray& text);

// A ban limit: a positive whole number and one unit, s, m, h, d or w ("30m", "1d"; any case, blanks
// around it allowed), at most ten years, in seconds; empty text is 0, no limit. Nothing otherwise.
std::optional<qint64> banLimit(const QByteArray& text);
// The limit as banLimit reads it, in its largest whole unit ("1d", "90m"); 0 is empty.
QByteArray banLimitText(qint64 seconds);
// The refusal for a limit banLimit does not read, naming its key.
QByteArray banLimitRefusal(const char* key, const QByteArray& text);

// The settings as a console starts from them: CertFile and KeyFile named relative to the data
// directory, like every other file of the program, become full paths.
TWebConfig withFilesIn(const DataDir& dir, TWebConfig config);

} // namespace web_text
} // namespace morva
