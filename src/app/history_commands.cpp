/*
 * Answers the history commands on headless input, "#search words", "#player name" and "#audit
 * [count]". Each query goes to History with a callback, and the results are formatted as
 * tab-separated rows and passed line by line to the Output given at construction. Every answer
 * ends with a summary row holding the count. When there is no history or the argument is empty,
 * that summary row is still written, so a reader waiting for it always gets it. Any other line is
 * left to the caller.
 */
#include "history_commands.h"

#include "headless_field.h"

#include "admin/player_notes.h"
#include "history/history.h"

#include <QDateTime>

#include <cstdio>

namespace morva {

namespace {

// Every text field of a row, escaped so a stored TAB or line break cannot add or shift a row.
QByteArray utf8(const QString& s)
{
    return headlessField(s.toUtf8());
}

// A store shared by several services names the one that made each record: one more field, last, so
// readers of a single service's rows see them unchanged.
QByteArray instanceField(const QString& instance)
{
    // An instance "east" adds "<TAB>east", and an empty instance adds nothing.
    return instance.isEmpty() ? QByteArray() : '\t' + utf8(instance);
}

} // namespace

HistoryCommands::HistoryCommands(History* history, const PlayerNotes* notes, Output out, QObject* parent)
    : QObject(parent)
    , m_history(history)
    , m_notes(notes)
    , m_out(std::move(out))
{
}

QByteArray HistoryCommands::timeText(qint64 secs)
{
    // Local time to the second; the stored value is in seconds since the epoch.
    return QDateTime::fromSecsSinceEpoch(secs).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8();
}

QList<QByteArray> HistoryCommands::formatSearch(const SearchResult& result)
{
    QList<QByteArray> out;
    for (const SearchHit& h : result.hits)
        out.append("search\t" + utf8(h.server) + '\t' + timeText(h.time) + '\t' + utf8(h.text) +
                   instanceField(h.instance));
    // Three empty fields put the count under the text column; total can be larger than the number
    // of hits listed.
    out.append("search\t\t\t" + QByteArray::number(result.total) + " hits");
    return out;
}

QList<QByteArray> HistoryCommands::formatPlayers(const QList<PlayerRecord>& records, const PlayerNotes* notes)
{
    QList<QByteArray> out;
    for (const PlayerRecord& p : records) {
        QStringList written;
        // Each note reads "time admin: reason", and the notes are joined with line breaks that
        // utf8() escapes as "\n", so they stay in one field.
        if (notes)
            for (const ModEntry& n : notes->notesFor(p.name))
                written.append(QString::fromUtf8(timeText(n.start)) + QLatin1Char(' ') + n.admin +
                               QStringLiteral(": ") + n.reason);
        out.append("player\t" + utf8(p.name) + '\t' + utf8(p.ip) + '\t' + utf8(p.server) + '\t' +
                   timeText(p.firstSeen) + '\t' + timeText(p.lastSeen) + '\t' + QByteArray::number(p.sessions) + '\t' +
                   utf8(written.join(QLatin1Char('\n'))) + instanceField(p.instance));
    }
    // The summary has a single field after the word, unlike the search summary.
    out.append("player\t" + QByteArray::number(records.size()) + " records");
    return out;
}

QList<QByteArray> HistoryCommands::formatActions(const QList<ActionRow>& newestFirst)
{
    QList<QByteArray> out;
    // The rows come newest first and are printed oldest first, so the newest action is the last
    // row before the summary.
    for (auto it = newestFirst.crbegin(); it != newestFirst.crend(); ++it)
        out.append("audit\t" + timeText(it->time) + '\t' + utf8(it->server) + '\t' + utf8(it->origin) + '\t' +
                   utf8(it->line) + instanceField(it->instance));
    out.append("audit\t" + QByteArray::number(newestFirst.size()) + " actions");
    return out;
}

void HistoryCommands::emitLines(const QList<QByteArray>& lines)
{
    for (const QByteArray& l : lines)
        m_out(l + '\n');
}

bool HistoryCommands::handle(const QByteArray& line)
{
    // The argument is decoded as UTF-8 and trimmed; "#search" alone gives an empty string, so only
    // the summary row is written.
    const auto argument = [&](const char* command) -> std::optional<QString> {
        const QByteArray c(command);
        if (line == c)
            return QString();
        if (line.startsWith(c + ' '))
            return QString::fromUtf8(line.mid(c.size() + 1)).trimmed();
        return std::nullopt;
    };
    if (const auto words = argument("#search")) {
        SearchQuery q;
        q.words = *words;
        // A script reads the count as a figure: it waits for the exact one.
        q.exactTotal = true;
        // The problem goes to standard error, while standard output gets only the "0 hits"
        // summary, so the reply keeps its usual ending.
        const QString problem = History::searchProblem(q.words);
        if (!problem.isEmpty())
            std::fprintf(stderr, "morva: error: %s\n", problem.toUtf8().constData());
        if (!m_history || q.words.isEmpty() || !problem.isEmpty())
            emitLines(formatSearch({}));
        else
            m_history->search(q, this, [this](const SearchResult& r) { emitLines(formatSearch(r)); });
        return true;
    }
    if (const auto name = argument("#player")) {
        if (!m_history || name->isEmpty())
            emitLines(formatPlayers({}, m_notes));
        else
            m_history->players(*name, this,
                               [this](const QList<PlayerRecord>& r) { emitLines(formatPlayers(r, m_notes)); });
        return true;
    }
    if (const auto count = argument("#audit")) {
        bool ok = false;
        const int n = count->toInt(&ok);
        ActionFilter f;
        // "#audit 50" asks for min(50, MaxAuditCount), while "#audit", "#audit x" and "#audit -3"
        // all use DefaultAuditCount.
        f.limit = ok && n > 0 ? std::min(n, MaxAuditCount) : DefaultAuditCount;
        if (!m_history)
            emitLines(formatActions({}));
        else
            m_history->actions(f, this, [this](const QList<ActionRow>& r) { emitLines(formatActions(r)); });
        return true;
    }
    // False lets the caller try its own commands on the line.
    return false;
}

} // namespace morva
