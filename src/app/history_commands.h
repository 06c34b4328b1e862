#pragma once

#include "history/history_records.h"

#include <QByteArray>
#include <QList>
#include <QObject>

#include <functional>

namespace morva {

class History;
class PlayerNotes;

// The headless runner's history commands, answered on standard output as tab-separated UTF-8, every
// text field escaped by headlessField():
//   "#search WORDS" -> "search\t<server>\t<time>\t<line>"... then "search\t\t\t<N> hits"
//   "#player NAME"  -> "player\t<name>\t<ip>\t<server>\t<first>\t<last>\t<sessions>\t<notes>"... then
//                      "player\t<N> records"; <notes>: the player's notes in force, newest first, each
//                      "<time> <admin>: <text>", one per line inside the field (so "\n" between them)
//   "#audit [N]"    -> "audit\t<time>\t<server>\t<origin>\t<line>"... (oldest first) then "audit\t<N> actions"
// Without a usable history every answer is just its count line with 0.
class HistoryCommands final : public QObject {
    Q_OBJECT
public:
    using Output = std::function<void(const QByteArray&)>;
    HistoryCommands(History* history, const PlayerNotes* notes, Output out, QObject* parent = nullptr);

    // True when the line (as typed, UTF-8) is one of these commands; the answer follows later.
    bool handle(const QByteArray& line);

    static QList<QByteArray> formatSearch(const SearchResult& result);
    static QList<QByteArray> formatPlayers(const QList<PlayerRecord>& records, const PlayerNotes* notes);
    static QList<QByteArray> formatActions(const QList<ActionRow>& newestFirst);
    static QByteArray timeText(qint64 secs);

    static constexpr int DefaultAuditCount = 20;
    static constexpr int MaxAuditCount = 10000;

private:
    void emitLines(const QList<QByteArray>& lines);

    History* m_history;
    const PlayerNotes* m_notes;
    Output m_out;
};

} // namespace morva
