#pragma once

#include "config/config_global.h"
#include "core/settings_values.h"

#include <QByteArray>
#include <QFuture>
#include <QString>

#include <optional>

namespace morva {

// The shared history's settings as a user edits them ([ADMIN] HistoryDatabase, HistoryDatabasePass,
// InstanceName): checked and taken into the configuration, and a connection test. The store is
// chosen when the engine starts (Engine::enableServices), so what is taken here holds from the next start.
namespace shared_history_settings {

// Why `uri` cannot name the shared database; empty when it can (an empty text keeps the local file).
QString uriProblem(const QByteArray& uri);
// The refusal for the edited values: a URI that is none. The one the configuration already holds passes
// as it is, so a hand-edited file never holds up the other settings (the history says what is wrong at start).
std::optional<QByteArray> refusal(const TConfigGlobal& config, const GlobalSettings& edited);
// Takes the edited values: the URI without a password; as the password the one typed in its field, else
// one typed into the URI (it moves into the encrypted key), else the one held or none when removed; the
// instance name trimmed.
void take(TConfigGlobal& config, const GlobalSettings& edited);
// The URI a connection test tries: the edited one with the password take() would keep, in clear (for the
// probe only: it is never shown).
QString probeUri(const TConfigGlobal& config, const GlobalSettings& edited);
// Tries `uri` on a pool thread, as the connect may wait for its timeout: the future's one result is
// empty when the database answered, else why not (never with the password).
QFuture<QString> probe(const QString& uri);
// What InstanceName stands for when empty: the host name.
QString defaultInstance();

} // namespace shared_history_settings
} // namespace morva
