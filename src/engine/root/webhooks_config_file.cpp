/*
 * Reads and writes the [WEBHOOKS] section of the configuration. Hooks are numbered from 1 in keys
 * through webhook_rules::hookKey. Loading reports hooks that have a problem and gives a JSON hook
 * with no stored secret a fresh one. Saving rebuilds the section from the configuration, keeps a
 * problem hook's keys as the old file had them, and copies over any key it did not write itself.
 */
#include "root/webhooks_config_file.h"

#include "config/ini_file.h"

#include <QRandomGenerator>

namespace morva {

namespace {

const QByteArray Section = "WEBHOOKS";

// 32 random bytes as hex: typed into the receiver's settings as it is.
QByteArray newSecret()
{
    // The 32 bytes are filled as eight 32-bit words and become 64 hex characters.
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
    return bytes.toHex();
}

} // namespace

WebhooksLoaded LoadWebhooks(TWebhooksConfig& config, const IniFile& ini, const SecretReader& readSecret)
{
    WebhooksLoaded loaded;
    config = webhook_rules::read(ini);
    for (qsizetype i = 0; i < config.Hooks.size(); ++i) {
        TWebhook& hook = config.Hooks[i];
        const int n = int(i) + 1;
        const QByteArray stored = hook.SecretStored.stored;
        // Only a non-empty stored secret is passed to the caller's reader.
        if (!stored.isEmpty())
            hook.Secret = readSecret(stored, hook.SecretStored, "[WEBHOOKS] " + webhook_rules::hookKey(n, "Secret"));
        if (!hook.Problem.isEmpty()) {
            loaded.problems.append("[WEBHOOKS] Hook" + QByteArray::number(n) + ": " + hook.Problem.toUtf8() +
                                   "; the hook is not used");
        } else if (hook.Format == WebhookFormat::Json && stored.isEmpty()) {
            hook.Secret = newSecret();
            loaded.secretsMade.append(n);
        }
    }
    return loaded;
}

void SaveWebhooks(const TWebhooksConfig& config, IniFile& out, const IniFile& old, const SecretWriter& writeSecret)
{
    // A configuration with no hooks never adds the section to a file that lacked it.
    if (config.Hooks.isEmpty() && !old.hasSection(Section))
        return;
    out.setValue(Section, "Count", QByteArray::number(config.Hooks.size()));
    out.setValue(Section, "AdminCallPattern", config.AdminCallPattern);
    for (qsizetype i = 0; i < config.Hooks.size(); ++i) {
        const TWebhook& hook = config.Hooks[i];
        const int n = int(i) + 1;
        for (const char* key : {"URL", "Format", "Events", "Secret"}) {
            const QByteArray name = webhook_rules::hookKey(n, key);
            QByteArray value;
            if (!hook.Problem.isEmpty())
                value = old.value(Section, name, {});
            else if (qstrcmp(key, "URL") == 0)
                value = hook.URL;
            else if (qstrcmp(key, "Format") == 0)
                value = webhook_rules::formatText(hook.Format);
            else if (qstrcmp(key, "Events") == 0)
                value = webhook_rules::eventsText(hook.Events);
            else
                value = writeSecret(hook.Secret, hook.SecretStored);
            // Empty values are left out unless the key already existed, so clearing a field still
            // overwrites the old value.
            if (!value.isEmpty() || old.hasKey(Section, name))
                out.setValue(Section, name, value);
        }
    }
    // Keys the program does not know stay as they were.
    for (const QByteArray& key : old.keys(Section))
        if (!out.hasKey(Section, key))
            out.setValue(Section, key, old.value(Section, key, {}));
}

} // namespace morva
