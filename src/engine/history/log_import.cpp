#include "history/log_import.h"

#include "history/history_store.h"
#include "history/session_log_parser.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace morva {

LogImportSummary importSessionLogs(HistoryStore& store, const QString& logsDir,
                                   const std::function<void(const QString&)>& progress)
{
    LogImportSummary sum;
    const QFileInfoList files =
        QDir(logsDir).entryInfoList({QStringLiteral("*.txt")}, QDir::Files | QDir::Readable, QDir::Name);
    // Asked once: the same cut-off applies to every file.
    const qint64 liveSince = store.liveSince();
    int n = 0;
    for (const QFileInfo& info : files) {
        ++n;
        const QString key = QStringLiteral("logs/") + info.fileName();
        // For example "(3/12)" for the third of twelve files.
        const QString counter = QStringLiteral("(%1/%2)").arg(n).arg(files.size());
        if (store.wasImported(key)) {
            ++sum.alreadyDone;
            progress(QStringLiteral("%1 %2: imported before, skipped").arg(counter, info.fileName()));
            continue;
        }
        QFile f(info.filePath());
        if (!f.open(QIODevice::ReadOnly)) {
            ++sum.failed;
            progress(QStringLiteral("%1 %2: cannot be read").arg(counter, info.fileName()));
            continue;
        }
        const ParsedSessionLog parsed = parseSessionLog(f.readAll(), info.completeBaseName());
        HistoryBatch batch;
        batch.imported = true;
        batch.importKey = key;
        qint64 skipped = parsed.skipped;
        for (const LineRecord& l : parsed.lines) {
            // liveSince 0 means nothing was recorded live, so every line is kept; with liveSince
            // 1000, a line at 999 is kept and one at 1000 is skipped.
            if (liveSince > 0 && l.time >= liveSince)
                ++skipped;
            else
                batch.lines.append(l);
        }
        for (const PlayerSighting& p : parsed.players)
            if (liveSince <= 0 || p.time < liveSince)
                batch.players.append(p);
        if (!store.write(batch)) {
            ++sum.failed;
            progress(QStringLiteral("%1 %2: not imported (%3)").arg(counter, info.fileName(), store.lastError()));
            continue;
        }
        ++sum.files;
        sum.lines += batch.lines.size();
        // The parser's skipped lines are added only when the file's write succeeded.
        sum.skipped += skipped;
        progress(QStringLiteral("%1 %2: %3 lines").arg(counter, info.fileName()).arg(batch.lines.size()));
    }
    return sum;
}

} // namespace morva
