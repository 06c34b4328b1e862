/*
 * Checks, applies and tests edits to the shared-history database settings. The URI is always
 * trimmed before use. The password is taken out of the URI and kept separately. The connection
 * test rebuilds a full URI and tries it on a pool thread, returning a future.
 */
#include "root/shared_history_settings.h"

#include "history/postgres_history_store.h"
#include "history/postgres_uri.h"

#include <QPromise>
#include <QThreadPool>

#include <memory>

namespace morva::shared_history_settings {

namespace {

QString trimmed(const QByteArray& text)
{
    return QString::fromUtf8(text).trimmed();
}

// Precedence: a non-empty password typed in its field wins, then a password inside the URI.
// Otherwise, a field that is present but empty clears the password, and a field that is absent
// keeps the configured one.
QByteArray keptPassword(const TConfigGlobal& config, const GlobalSettings& edited)
{
    if (edited.HistoryDatabasePass && !edited.HistoryDatabasePass->isEmpty())
        return *edited.HistoryDatabasePass;
    const QString inUri = PostgresUri::passwordOf(trimmed(edited.HistoryDatabase));
    if (!inUri.isEmpty())
        return inUri.toUtf8();
    return edited.HistoryDatabasePass.value_or(config.HistoryDatabasePass);
}

} // namespace

QString uriProblem(const QByteArray& uri)
{
    const QString text = trimmed(uri);
    QString why;
    if (!text.isEmpty() && !PostgresUri::parse(text, &why))
        return why;
    return {};
}

std::optional<QByteArray> refusal(const TConfigGlobal& config, const GlobalSettings& edited)
{
    // Comparison is on trimmed text, so a change in surrounding spaces alone is not checked.
    if (trimmed(edited.HistoryDatabase) == trimmed(config.HistoryDatabase))
        return std::nullopt;
    if (const QString why = uriProblem(edited.HistoryDatabase); !why.isEmpty())
        return "Shared database: " + why.toUtf8() + '.';
    return std::nullopt;
}

void take(TConfigGlobal& config, const GlobalSettings& edited)
{
    const QByteArray password = keptPassword(config, edited);
    config.HistoryDatabase = PostgresUri::withoutPassword(trimmed(edited.HistoryDatabase)).toUtf8();
    // Its stored form stays while it is the same (StoredSecret); a new one is encrypted at the save.
    config.HistoryDatabasePass = password;
    config.InstanceName = edited.InstanceName.trimmed();
}

QString probeUri(const TConfigGlobal& config, const GlobalSettings& edited)
{
    return PostgresUri::withPassword(trimmed(edited.HistoryDatabase), QString::fromUtf8(keptPassword(config, edited)));
}

QFuture<QString> probe(const QString& uri)
{
    // Shared by the task and nobody else once it runs: the answer reaches whoever still watches the future.
    auto promise = std::make_shared<QPromise<QString>>();
    QFuture<QString> future = promise->future();
    // The promise is started before the task is queued, so the returned future already reports
    // itself as running.
    promise->start();
    QThreadPool::globalInstance()->start([promise, uri] {
        promise->addResult(PostgresHistoryStore::probe(uri));
        promise->finish();
    });
    return future;
}

QString defaultInstance()
{
    return PostgresHistoryStore::defaultInstance();
}

} // namespace morva::shared_history_settings
