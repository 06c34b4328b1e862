#pragma once

#include "config/webhooks_config.h"

#include <QByteArray>
#include <QList>

#include <functional>
#include <optional>

namespace morva {

class IniFile;

// [WEBHOOKS] of morva.ini, for the configuration's load and save. Secrets go through the same
// reading and writing as the passwords (given by the caller), so they are kept encrypted alike.
using SecretReader =
    std::function<QByteArray(const std::optional<QByteArray>& stored, StoredSecret& kept, const QByteArray& field)>;
using SecretWriter = std::function<QByteArray(const QByteArray& clear, const StoredSecret& kept)>;

struct WebhooksLoaded {
    // "[WEBHOOKS] Hook2: URL: ...; the hook is not used", one line per hook with a problem.
    QList<QByteArray> problems;
    // Hooks (their numbers) that had no secret and were given one.
    QList<int> secretsMade;
};

// Reads the section into `config`. A plain JSON hook without a secret gets a new random one (its
// SecretStored empty until saved; Engine::startUp saves it at once).
WebhooksLoaded LoadWebhooks(TWebhooksConfig& config, const IniFile& ini, const SecretReader& readSecret);

// Writes the section when there are hooks or the file had it. Hooks with a problem are written back
// with their keys as the old file had them.
void SaveWebhooks(const TWebhooksConfig& config, IniFile& out, const IniFile& old, const SecretWriter& writeSecret);

} // namespace morva
