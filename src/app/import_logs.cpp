/*
 * Imports the session logs of the data directory into its history as a one-shot run, then exits
 * with a status. It resolves the data folder and takes the per-folder instance lock, so the import
 * never runs beside a MORVA using the same folder. It then opens the history settings in morva.ini
 * name: a local history.db when no database is set, otherwise a PostgreSQL store. The open store
 * goes to importSessionLogs with a callback that prints each progress line on standard error, and
 * the summary decides the exit code.
 */
#include "import_logs.h"

#include "single_instance.h"

#include "config/data_dir.h"
#include "history/log_import.h"
#include "history/postgres_history_store.h"
#include "history/sqlite_history_store.h"
#include "root/config_file.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>
#include <memory>

namespace morva {

int runImportLogs(int argc, char** argv, const QString& home)
{
    QCoreApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("MORVA"));
    const DataDir dir = DataDir::resolve(home);
    if (!dir.closeToOthers())
        std::fprintf(stderr, "morva: %s cannot be made owner-only\n", qPrintable(dir.root()));
    // The lock object lives until the function returns, so it is held across the whole import.
    SingleInstance instance(dir.root());
    if (!instance.acquired()) {
        std::fprintf(stderr, "morva: MORVA runs on %s; close it before importing logs\n", qPrintable(dir.root()));
        return 1;
    }
    QDir().mkpath(dir.root());
    // Into the history this service records to: a shared database when HistoryDatabase names one.
    const HistoryStoreSettings where = ReadHistoryStoreSettings(dir.filePath(QStringLiteral("morva.ini")));
    std::unique_ptr<HistoryStore> store;
    // An empty database setting selects the SQLite file inside the data folder.
    if (where.database.isEmpty())
        store = std::make_unique<SqliteHistoryStore>(dir.filePath(QStringLiteral("history.db")));
    else
        store = std::make_unique<PostgresHistoryStore>(where.database, where.instance);
    if (!store->open()) {
        std::fprintf(stderr, "morva: the history cannot be opened: %s\n", qPrintable(store->lastError()));
        return 1;
    }
    if (!store->notice().isEmpty())
        std::fprintf(stderr, "morva: %s\n", qPrintable(store->notice()));
    const LogImportSummary sum =
        importSessionLogs(*store, dir.filePath(QStringLiteral("logs")), [](const QString& line) {
            std::fprintf(stderr, "morva: import %s\n", line.toUtf8().constData());
        });
    std::fprintf(
        stderr, "morva: imported %lld lines from %d files (%d imported before, %d failed, %lld lines skipped)\n",
        static_cast<long long>(sum.lines), sum.files, sum.alreadyDone, sum.failed, static_cast<long long>(sum.skipped));
    // Only failed files give status 1; files imported on an earlier run count as done.
    return sum.failed == 0 ? 0 : 1;
}

} // namespace morva
