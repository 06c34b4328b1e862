#include "copy_history.h"

#include "history/history_copy.h"
#include "history/postgres_history_store.h"
#include "history/postgres_uri.h"
#include "history/sql_history_reader.h"
#include "root/config_file.h"

#include "config/data_dir.h"
#include "history/sqlite_history_store.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>

#include <cstdio>
#include <memory>

namespace morva {

namespace {

bool isDatabaseUri(const QString& where)
{
    return where.startsWith(QLatin1String("postgresql://")) || where.startsWith(QLatin1String("postgres://"));
}

// The store and a reader of one place; null with `error` when it cannot be used.
struct Place {
    std::unique_ptr<HistoryStore> store;
    std::unique_ptr<HistoryReader> reader;
};

// A database URI is only checked for syntax here, while mustExist applies only to files: the
// source must already be a regular file, but the target may be missing.
Place placeOf(const QString& where, bool mustExist, const QString& instance, QString& error)
{
    if (isDatabaseUri(where)) {
        QString why;
        if (!PostgresUri::parse(where, &why)) {
            error = QStringLiteral("not a PostgreSQL URI: ") + why;
            return {};
        }
        return {std::make_unique<PostgresHistoryStore>(where, instance), SqlHistoryReader::postgres(where, instance)};
    }
    if (mustExist && !QFileInfo(where).isFile()) {
        error = where + QStringLiteral(": no such file");
        return {};
    }
    return {std::make_unique<SqliteHistoryStore>(where), SqlHistoryReader::sqlite(where)};
}

} // namespace

int runCopyHistory(int argc, char** argv, const QString& from, const QString& to, const QString& home)
{
    QCoreApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("MORVA"));
    // Records copied into a database name the service whose data directory is given, as it would.
    QString instance =
        home.isEmpty()
            ? QString()
            : ReadHistoryStoreSettings(DataDir::resolve(home).filePath(QStringLiteral("morva.ini"))).instance;
    // Also covers no --home, and an InstanceName that is blank or only spaces.
    if (instance.trimmed().isEmpty())
        instance = PostgresHistoryStore::defaultInstance();
    // The plain string test catches identical URIs. For files, the canonical paths catch two
    // spellings of one file, such as "./h.db" and "h.db". canonicalFilePath is empty for a missing
    // file, so exists() stops two missing paths from counting as equal.
    if (from == to ||
        (!isDatabaseUri(from) && QFileInfo(from).canonicalFilePath() == QFileInfo(to).canonicalFilePath() &&
         QFileInfo(to).exists())) {
        std::fprintf(stderr, "morva: --copy-history needs two different histories\n");
        return 1;
    }
    QString error;
    Place source = placeOf(from, true, instance, error);
    // The target is built only when the source worked, so `error` keeps the source's message.
    Place target = source.reader ? placeOf(to, false, instance, error) : Place{};
    // Testing target.store covers both failures, because target stays empty when the source
    // failed.
    if (!target.store) {
        std::fprintf(stderr, "morva: cannot copy the history: %s\n", qPrintable(error));
        return 1;
    }
    QElapsedTimer sinceLine;
    sinceLine.start();
    qint64 done = 0;
    // The callback keeps the latest count so a failure can say how far the copy got, and it prints
    // a line only once 2000 ms have passed since the last one.
    const bool ok = copyHistory(*source.reader, *target.reader, *target.store, error, [&](qint64 records) {
        done = records;
        if (sinceLine.elapsed() >= 2000) {
            sinceLine.restart();
            std::fprintf(stderr, "morva: copied %lld records\n", static_cast<long long>(records));
        }
    });
    if (!ok) {
        std::fprintf(stderr, "morva: cannot copy the history (%lld records copied): %s\n", static_cast<long long>(done),
                     qPrintable(error));
        return 1;
    }
    // The final count is printed even when the copy took under two seconds.
    std::fprintf(stderr, "morva: copied %lld records\n", static_cast<long long>(done));
    return 0;
}

} // namespace morva
