#pragma once

#include "core/prompter.h"

#include <QByteArray>
#include <QList>
#include <QObject>

#include <optional>

namespace morva {

class EngineCore;

// Performs command box entries for the current server: the macros of each line are resolved through the
// Prompter's dialogs, in the order confirm, join, clear, team, input with names, input, toggle, and the
// resulting server commands are sent. It also keeps the parameter dialog's state, which persists between
// uses (caption, picker list), and asks the hot keys' single parameters through the same dialog.
class CommandBoxPerformer final : public QObject {
    Q_OBJECT
public:
    // Name picker sources (LoadBots 1 and 2).
    enum class BotSource { BotNames = 1, BannedNames = 2 };
    // Map picker filters (LoadMaps 1 to 4).
    enum MapFilter { NoSpecialMaps = 1, CaptureTheFlag = 2, Infiltration = 3, HoldTheFlag = 4 };

    explicit CommandBoxPerformer(EngineCore& engine, QObject* parent = nullptr);

    // Performs entry i of the engine's command box; false when there is no such entry or the entry was
    // stopped (a cancelled dialog, a failed send).
    bool perform(int entry);
    bool perform(const QList<QByteArray>& commands);

    // A hot key's parameter: the dialog with the prompt as its label, the caption as the last use left
    // it, the picker off. The text on Ok, nothing otherwise.
    std::optional<QByteArray> askParameter(const QByteArray& prompt);

    const ParamDialog& dialog() const { return m_dialog; }

    // The map filter for a game type; none for an unknown type (the picker keeps what it had).
    static std::optional<MapFilter> mapFilterFor(quint8 gameType);
    static QList<QByteArray> filterMaps(const QList<QByteArray>& maps, MapFilter filter);

    static QByteArray joinUrl(const QByteArray& host, quint16 port);

Q_SIGNALS:
    // "$JOINSOLDAT": the view hands the "soldat://" URL to the desktop's URL handler.
    void joinRequested(const QByteArray& url);

private:
    bool performLine(QByteArray line);
    bool selectTeams(QByteArray& line);
    bool inputWithNames(QByteArray& line);
    bool simpleInput(QByteArray& line);
    bool toggles(QByteArray& line);
    ParamResult ask();
    void loadBots(BotSource source);
    void loadMaps(MapFilter filter);

    EngineCore& m_engine;
    ParamDialog m_dialog;
};

} // namespace morva
